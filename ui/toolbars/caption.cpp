/*
 * Shows a small text label beside a target rectangle and takes it away once the pointer has left
 * that rectangle. A "show" message replaces any earlier label, converts the numbers and colours it
 * was given, and starts a delay; the first tick then makes the label visible, and later ticks
 * watch the pointer. Label and container point at each other: the container's pointer tells
 * whether a label lives, and hiding, self-removal and destruction all keep it right. The container
 * must therefore outlive its label.
 */
#include "ui/toolbars/caption.h"

#include <cmath>
#include <cstdint>

#include "graphics/toolkit.h"
#include "graphics/types.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "platform/display.h"

namespace zub::ui {

namespace {

// Empty unless a source is set; tick() then asks the real mouse instead.
ToolbarCaptionComponent::PointerSource& caption_pointer() {
  static ToolbarCaptionComponent::PointerSource source;
  return source;
}
bool g_caption_desktop = true;

// A number from outside made a sound coordinate.
int caption_coord(double d) {
  // Converting a NaN or an out-of-range double to int is undefined, so both are dealt with first:
  // 3e9 becomes 1000000, NaN becomes 0, 12.9 becomes 12. The limit also leaves room for the sums
  // in placement().
  if (!std::isfinite(d)) return 0;
  if (d > 1e6) return 1000000;
  if (d < -1e6) return -1000000;
  return int(d);
}

}  // namespace

void ToolbarCaptionContainer::hideCaption() {
  ToolbarCaptionComponent* c = caption;
  // Cleared before the delete, so the container never names a component that is being destroyed.
  caption = nullptr;
  delete c;
}

ToolbarCaptionComponent::ToolbarCaptionComponent(ToolbarCaptionContainer* container,
                                                 const juce::String& text,
                                                 juce::Rectangle<int> target, int side,
                                                 juce::Rectangle<int> constraint,
                                                 juce::Colour textColour,
                                                 juce::Colour backgroundColour, bool sideLines)
    : container_(container),
      text_(text),
      font_(juce::String::fromUTF8(systemfontsym()->name), 12.0f, juce::Font::bold),
      target_(target),
      side_(side),
      textColour_(textColour),
      backgroundColour_(backgroundColour),
      sideLines_(sideLines) {
  setAlwaysOnTop(true);
  setInterceptsMouseClicks(false, false);
  setWantsKeyboardFocus(false);
  setBounds(placement(textWidth(text_), target_, side_, constraint));
}

// Also covers a caption deleted without its container's help: the container's pointer is cleared,
// but only if it still names this caption and not a successor.
ToolbarCaptionComponent::~ToolbarCaptionComponent() {
  stopTimer();
  setVisible(false);
  if (isOnDesktop()) removeFromDesktop();
  if (container_ && container_->caption == this) container_->caption = nullptr;
}

int ToolbarCaptionComponent::textWidth(const juce::String& text) const {
  return int(std::ceil(font_.getStringWidthFloat(text)));
}

// Sides are 0 above, 1 below, 2 right, and left for the rest. With t = 46, a target at x 100 of
// width 20 and side 0, W is 60 and x is 100 - 30 + 10 = 80; a constraint ending at 120 then moves
// x to 60.
juce::Rectangle<int> ToolbarCaptionComponent::placement(int t, juce::Rectangle<int> target,
                                                        int side, juce::Rectangle<int> constraint) {
  // The 14 is a margin of 7 on each side of the text; paint() starts the text at 7, and setText()
  // adds the same 14.
  const int W = t + 14, H = kHeight;
  const int x = target.getX(), y = target.getY(), w = target.getWidth(), h = target.getHeight();
  juce::Rectangle<int> r;
  switch (side) {
    case 0:
      r = {x - W / 2 + w / 2, y - H, W, H};
      break;
    case 1:
      r = {x - W / 2 + w / 2, y + h, W, H};
      break;
    case 2:
      r = {x + w, y + (h - H) / 2, W, H};
      break;
    default:
      r = {x - W, y + (h - H) / 2, W, H};
      break;
  }
  // An empty constraint means no limit.
  if (constraint.isEmpty() || constraint.contains(r)) return r;
  if (r.getX() < constraint.getX())
    r.setX(constraint.getX());
  else if (r.getRight() > constraint.getRight())
    r.setX(constraint.getRight() - W);
  if (r.getY() < constraint.getY())
    r.setY(constraint.getY());
  else if (r.getBottom() > constraint.getBottom())
    r.setY(constraint.getBottom() - H);
  return r;
}

// Keeps the edge facing the target in place: the right edge for side 3, the left for side 2, the
// centre otherwise. On side 3, x 40 and width 60 growing to 80 gives x 20, so the right edge stays
// at 100.
void ToolbarCaptionComponent::setText(const juce::String& text) {
  if (text == text_) return;
  text_ = text;
  const int oldX = getX(), oldWidth = getWidth();
  const int width = textWidth(text_) + 14;
  int x = oldX;
  if (side_ == 3)
    x = oldX + oldWidth - width;
  else if (side_ != 2)
    x = int(oldX + oldWidth * 0.5 - width * 0.5);
  setBounds(x, getY(), width, kHeight);
  repaint();
}

void ToolbarCaptionComponent::appear() {
  // From here on tick() watches the pointer instead of showing the caption.
  shown_ = true;
  if (g_caption_desktop && platform::display_exists())
    addToDesktop(juce::ComponentPeer::windowIsTemporary |
                 juce::ComponentPeer::windowIgnoresMouseClicks |
                 juce::ComponentPeer::windowIgnoresKeyPresses);
  setVisible(true);
  // Restarts the timer at the watching interval, replacing the delay set by show().
  startTimer(kTickMs);
}

void ToolbarCaptionComponent::show(bool atOnce) {
  if (atOnce)
    appear();
  else
    startTimer(kDelayMs);
}

void ToolbarCaptionComponent::tick() {
  if (!shown_) {
    appear();
    return;
  }
  // The pointer is polled because the caption takes no mouse clicks itself and the target is only
  // a rectangle, in screen coordinates.
  const juce::Point<int> at =
      caption_pointer()
          ? caption_pointer()()
          : juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
  if (target_.contains(at)) return;
  stopTimer();
  // Either branch destroys this object, so nothing after it may touch a member. The caption must
  // have been made with new.
  if (container_ && container_->caption == this)
    container_->hideCaption();
  else
    delete this;
}

void ToolbarCaptionComponent::setPointerSource(PointerSource source) {
  caption_pointer() = std::move(source);
}
void ToolbarCaptionComponent::setUseDesktop(bool on) {
  g_caption_desktop = on;
}

void ToolbarCaptionComponent::paint(juce::Graphics& g) {
  g.fillAll(backgroundColour_);
  g.setColour(textColour_);
  g.setFont(font_);
  g.drawText(text_, juce::Rectangle<int>(7, 0, getWidth() - 7, getHeight()),
             juce::Justification::centredLeft, false);
  if (sideLines_) {
    g.setColour(juce::Colours::white);
    g.drawLine(0.0f, 0.0f, 0.0f, float(getHeight()), 1.0f);
    g.drawLine(float(getWidth()), 0.0f, float(getWidth()), float(getHeight()), 1.0f);
  }
}

// ---- the "caption" class

namespace {

struct t_caption {
  object ob;
  ToolbarCaptionComponent* shown;  // kept for the record: the container knows whether it lives
  ToolbarCaptionContainer* container;
};

zubclass* g_caption_class = nullptr;

void* caption_new(symbol*, long, atom*) {
  auto* x = static_cast<t_caption*>(object_alloc(g_caption_class));
  if (!x) return nullptr;
  x->shown = nullptr;
  x->container = new ToolbarCaptionContainer();
  return x;
}

void caption_free(t_caption* x) {
  if (x->container) {
    // The caption goes first, since its destructor still reads the container.
    x->container->hideCaption();
    delete x->container;
  }
  x->container = nullptr;
  x->shown = nullptr;
}

juce::Colour caption_colour(const t_jrgba* given, const char* named) {
  if (given)
    return juce::Colour::fromFloatRGBA(float(given->red), float(given->green), float(given->blue),
                                       float(given->alpha));
  // Black remains if the lookup leaves the colour unset.
  juce::Colour c = juce::Colours::black;
  jcolor_getjucecolor(gensym(named), c);
  return c;
}

void* caption_hide(t_caption* x) {
  if (x->container) x->container->hideCaption();
  x->shown = nullptr;
  return nullptr;
}

void* caption_show(t_caption* x, object* bounds, double tx, double ty, double tw, double th,
                   const char* text, const t_jrgba* textcolor, const t_jrgba* bgcolor, long side,
                   long sidelines) {
  if (!x->container) return nullptr;
  // One caption at a time: an earlier one still shown goes first.
  caption_hide(x);
  const juce::Rectangle<int> target(caption_coord(tx), caption_coord(ty), caption_coord(tw),
                                    caption_coord(th));
  juce::Rectangle<int> constraint;
  if (bounds && object_valid(bounds)) {
    double r[4] = {0, 0, 0, 0};
    // The rectangle counts only when all four values arrive; otherwise the constraint stays empty
    // and placement is unlimited.
    if (object_attr_getdouble_array(bounds, gensym("windowrect"), 4, r) == 4)
      constraint = {caption_coord(r[0]), caption_coord(r[1]), caption_coord(r[2]),
                    caption_coord(r[3])};
  }
  const int s = side >= 0 && side <= 3 ? int(side) : 0;
  auto* c = new ToolbarCaptionComponent(
      x->container, juce::String::fromUTF8(text ? text : ""), target, s, constraint,
      caption_colour(textcolor, "toolbar_enabled_off"),
      caption_colour(bgcolor, "toolbar_background_active"), sidelines != 0);
  // Set before the timer starts, so that hiding during the delay already finds the caption and
  // deletes it unseen.
  x->container->caption = c;
  x->shown = c;
  c->show(false);
  return nullptr;
}

}  // namespace

ToolbarCaptionComponent* caption_shown(object* x) {
  // The class check must precede the cast. The answer comes from the container because a caption
  // can remove itself on a tick, which leaves the object's own "shown" pointer stale.
  if (!g_caption_class || !x || object_valid_class(x) != g_caption_class) return nullptr;
  auto* c = reinterpret_cast<t_caption*>(x);
  return c->container ? c->container->caption : nullptr;
}

void caption_initclass() {
  if (g_caption_class) return;
  zubclass* c = class_new("caption", zub::to_method(&caption_new), zub::to_method(&caption_free),
                          long(sizeof(t_caption)), nullptr, ATYPE_GIMME, 0);
  // Doubles travel as doubles: "show" is called through its exact signature.
  class_addmethod(c, zub::to_method(&caption_show), "show", ATYPE_CANT, 0);
  zub::add_direct<&caption_hide>(c, "hide");
  class_register(gensym("nobox"), c);
  g_caption_class = c;
}

}  // namespace zub::ui
