/*
 * Draws a cord's debugging marks and shows its watchpoint's last message. The badge works out what
 * to show afresh in look() at each paint, and stores its distance along the path when its bounds
 * are asked for. The animation reads that distance as the place where its dot stops or sets off,
 * so the badge has to be placed before the animation is triggered or told of a change. A timer
 * drives the dot through tick(), and both components listen to the cord for changes of shape. The
 * message text leaves through a replaceable table of functions.
 */
#include "ui/cordcomponent/cordbadge.h"

#include <cstdio>

#include "graphics/path.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/trace.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/patchline.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"

namespace zub::ui {

namespace {

uint32_t (*g_cordanim_clock)() = nullptr;

uint32_t cordanim_now() {
  return g_cordanim_clock ? g_cordanim_clock() : juce::Time::getMillisecondCounter();
}

// The cord's path as a toolkit path (empty when the cord has none).
juce::Path cordbadge_path_of(t_jpatchline* cord) {
  static symbol* const s_getpath = gensym("getpath");
  if (!cord) return {};
  auto* p = static_cast<t_jpath*>(object_method(cord, s_getpath));
  return p ? jgraphics_juce_path_from_path(p) : juce::Path();
}

// Fills the bubble slot by default, so the slot holds a callable function before a real bubble is
// installed.
void cordbadge_no_bubble(PatchlineComponent*, juce::Component*, const char*) {}

}  // namespace

// ---- badge ----

const juce::Colour PatchlineBadgeComponent::monitorColour(234, 161, 88);
const juce::Colour PatchlineBadgeComponent::breakColour(221, 70, 82);
const juce::Colour PatchlineBadgeComponent::disabledColour(204, 219, 204);

// Registers with the cord through a plain pointer, so the badge must be destroyed while the cord
// component is still alive.
PatchlineBadgeComponent::PatchlineBadgeComponent(PatchlineComponent* cord)
    : ZoomableComponent(cord ? cord->getZoomController() : nullptr), cord_(cord) {
  shadow_.setShadowProperties(
      juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, {0, 0}));
  setComponentEffect(&shadow_);
  setInterceptsMouseClicks(false, false);
  if (cord_) cord_->addChangeListener(this);
}

PatchlineBadgeComponent::~PatchlineBadgeComponent() {
  // The component holds a bare pointer to shadow_, so it is detached before that member goes.
  setComponentEffect(nullptr);
  if (cord_) cord_->removeChangeListener(this);
}

// Centres the disc on the longest segment's midpoint: for (0,0) to (100,0) the box starts at
// (42,-8) and is 18 wide, the disc's 16 plus a margin of 2. It also refreshes pathPosition_, which
// is set nowhere else.
void PatchlineBadgeComponent::getBoundsCanvasRelative(double* x, double* y, double* width,
                                                      double* height) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (cord_) cord_->getLongestSegmentCanvasRelative(&x1, &y1, &x2, &y2);
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  if (x) *x = cx - s_size / 2;
  if (y) *y = cy - s_size / 2;
  if (width) *width = s_size + 2;
  if (height) *height = s_size + 2;
  static symbol* const s_getpath = gensym("getpath");
  if (cord_ && cord_->getCord())
    if (auto* p = static_cast<t_jpath*>(object_method(cord_->getCord(), s_getpath)))
      pathPosition_ = float(jgraphics_path_getnearestpoint(p, cx, cy, nullptr, nullptr));
}

// A locked patcher hides the badge of a hidden cord, and without tracing it shows badges on
// disabled cords alone. Without a patcher component the cord counts as unlocked. "Disabled" wins
// over a watchpoint: the text is "x" and state stays 0.
PatchlineBadgeComponent::Look PatchlineBadgeComponent::look() {
  static symbol* const s_disabled = gensym("disabled");
  Look l;
  t_jpatchline* cord = cord_ ? cord_->getCord() : nullptr;
  if (!cord) return l;
  l.disabled = object_attr_getlong(cord, s_disabled) != 0;
  const bool tracing = g_zub_trace.load(std::memory_order_relaxed);
  PatcherComponent* pc = cord_->getPatcherComponent();
  const bool locked = pc && pc->getLocked();
  if (locked && jpatchline_get_hidden(cord)) return l;
  if (!tracing && locked && !l.disabled) return l;
  l.drawn = true;
  if (l.disabled) {
    l.text = "x";
  } else if (object* w = cord->wiretap) {
    l.state = wiretap_get_flags(w);
    const long id = wiretap_get_id(w);
    if (id != -1) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%ld", id);
      l.text = buf;
    }
  }
  // A single character gets the larger type; "12" drops to 12 to fit the disc.
  l.fontHeight = l.text.size() <= 1 ? 14.0f : 12.0f;
  l.opacity = tracing ? 1.0f : 0.4f;
  return l;
}

void PatchlineBadgeComponent::paint(juce::Graphics& g, const juce::AffineTransform& transform) {
  const Look l = look();
  if (!l.drawn) return;
  g.addTransform(transform);
  const float s = s_size;
  const auto in = [&](juce::Colour c) { return c.withMultipliedAlpha(l.opacity); };
  // Both kinds at once give a monitor-coloured ring round a break-coloured centre: the inner disc
  // starts at 3.2 and is 9.6 across.
  if (l.state == 3 && !l.disabled) {
    g.setColour(in(monitorColour));
    g.fillEllipse(0, 0, s, s);
    g.setColour(in(breakColour));
    g.fillEllipse(0.2f * s, 0.2f * s, 0.6f * s, 0.6f * s);
  } else {
    // A disabled cord takes breakColour; disabledColour is the pale disc for a state with neither
    // bit set.
    g.setColour(in((l.state & 2) || l.disabled ? breakColour
                   : (l.state & 1)             ? monitorColour
                                               : disabledColour));
    g.fillEllipse(0, 0, s, s);
  }
  if (l.text.empty()) return;
  g.setFont(juce::Font("Arial", l.fontHeight, juce::Font::bold));
  g.setColour(in(l.state != 0 || l.disabled ? juce::Colours::white : juce::Colours::darkgrey));
  g.drawText(juce::String(l.text), juce::Rectangle<float>(0, 0, s, s),
             juce::Justification::centred, false);
}

// ---- message animation ----

void PatchlineMessageAnimation::setClock(uint32_t (*clock)()) { g_cordanim_clock = clock; }

PatchlineMessageAnimation::PatchlineMessageAnimation(PatchlineComponent* cord,
                                                     PatchlineBadgeComponent*)
    : ZoomableComponent(cord ? cord->getZoomController() : nullptr), cord_(cord) {
  setInterceptsMouseClicks(false, false);
  if (cord_) cord_->addChangeListener(this);
}

PatchlineMessageAnimation::~PatchlineMessageAnimation() {
  stopTimer();
  if (cord_) cord_->removeChangeListener(this);
}

void PatchlineMessageAnimation::refreshPath() {
  path_ = cordbadge_path_of(cord_ ? cord_->getCord() : nullptr);
}

// Asks the cord for its badge each time, so one made or removed since the last call is noticed.
// The fallback needs path_ to be fresh.
float PatchlineMessageAnimation::badgeOrMiddle() const {
  if (PatchlineBadgeComponent* badge = cord_ ? cord_->getBadge() : nullptr)
    return badge->getPathPosition();
  return path_.getLength() / 2;
}

void PatchlineMessageAnimation::getBoundsCanvasRelative(double* x, double* y, double* width,
                                                        double* height) {
  const juce::Point<float> p = path_.getPointAlongPath(current_);
  if (x) *x = p.x - s_dotsize / 2;
  if (y) *y = p.y - s_dotsize / 2;
  if (width) *width = s_dotsize + 2;
  if (height) *height = s_dotsize + 2;
}

void PatchlineMessageAnimation::paint(juce::Graphics& g, const juce::AffineTransform& transform) {
  g.addTransform(transform);
  g.setColour(juce::Colour(59, 182, 153).withAlpha(0.77f));
  // The box starts 7 before the path point and this disc spans 1 to 13, so its centre lies exactly
  // on the path.
  g.fillEllipse(1, 1, s_dotsize - 2, s_dotsize - 2);
}

// The path is read before end_, which may be half its length, and current_ is set before the
// bounds, which are computed from it. A call during a run starts over.
void PatchlineMessageAnimation::triggerBreakpointAnimation() {
  refreshPath();
  start_ = 0;
  end_ = badgeOrMiddle();
  startTime_ = cordanim_now();
  current_ = start_;
  breakpoint_ = true;
  holding_ = false;
  updateComponentBounds();
  startTimer(s_frameinterval);
}

void PatchlineMessageAnimation::triggerContinueAnimation() {
  refreshPath();
  start_ = badgeOrMiddle();
  end_ = path_.getLength();
  startTime_ = cordanim_now();
  current_ = start_;
  breakpoint_ = false;
  holding_ = false;
  updateComponentBounds();
  startTimer(s_frameinterval);
}

// While stopped, the dot travels for 250 ms, rests at end_ for 500 ms, then the tick that ends the
// rest puts it back at start_. Midway the position is linear: from 0 to 80, 100 ms gives 80 * 100
// / 250 = 32.
void PatchlineMessageAnimation::tick() {
  uint32_t elapsed = 0;
  if (holding_) {
    current_ = start_;
    startTime_ = cordanim_now();
    holding_ = false;
    startTimer(s_frameinterval);
  } else {
    // Unsigned subtraction stays right when the millisecond counter wraps past zero during a run.
    elapsed = cordanim_now() - startTime_;
  }
  if (elapsed >= uint32_t(s_traveltime)) {
    if (!breakpoint_) {
      // The cord's SafePointer turns null by itself. No member may be touched after this, hence
      // the immediate return.
      delete this;
      return;
    }
    holding_ = true;
    current_ = end_;
    startTimer(s_holdtime);
  } else {
    current_ = start_ + (end_ - start_) * float(elapsed) / float(s_traveltime);
  }
  updateComponentBounds();
}

// A travelling dot picks up the new end at its next tick, but a resting one may have up to 500 ms
// to wait, so it is moved here.
void PatchlineMessageAnimation::changeListenerCallback(juce::ChangeBroadcaster*) {
  refreshPath();
  if (breakpoint_) {
    end_ = badgeOrMiddle();
    if (holding_) {
      current_ = end_;
      updateComponentBounds();
    }
  } else {
    end_ = path_.getLength();
  }
}

// ---- layer and bubble ----

juce::Component* patchline_badge_layer(PatcherComponent* pc) {
  // The overlay layer lies above the cords in both the locked and the editing order.
  return pc ? pc->getOverlayLayer() : nullptr;
}

// The value array and the text both belong to this function once fetched and are freed here, even
// when the text is empty and no bubble is shown.
void patchline_show_watchpoint_message(PatchlineComponent* cord) {
  static symbol* const s_lastmessage = gensym("lastmessage");
  t_jpatchline* line = cord ? cord->getCord() : nullptr;
  object* w = line ? line->wiretap : nullptr;
  if (!w) return;
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(w, s_lastmessage, &ac, &av) != ERR_NONE) return;
  long size = 0;
  char* text = nullptr;
  if (av && ac > 0 && atom_gettext(int32_t(ac), av, &size, &text, 0) == ERR_NONE && text &&
      *text)
    zub::hook(&CordViewServices::show_watchpoint_bubble)(cord, cord->getBadge(), text);
  if (text) sysmem_freeptr(text);
  if (av) sysmem_freeptr(av);
}

}  // namespace zub::ui

namespace zub {

template <>
const ui::CordViewServices& service_defaults<ui::CordViewServices>() {
  static const ui::CordViewServices d{.show_watchpoint_bubble = ui::cordbadge_no_bubble};
  return d;
}
// The live table starts as a copy of the defaults on first use, so replacing an entry leaves the
// defaults as they were.
template <>
ui::CordViewServices& service_table<ui::CordViewServices>() {
  static ui::CordViewServices table = service_defaults<ui::CordViewServices>();
  return table;
}

}  // namespace zub
