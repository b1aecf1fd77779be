/*
 * Backs each desktop window with a toolkit component whose painting, hit testing and mouse events
 * are answered by methods looked up on an owner object at each event. The functions at the end
 * turn a handle back into its component and pass the call on. Every call to the owner first checks
 * that the owner still lives, and runs under a count of handlers in progress, which decides
 * whether a destroy deletes at once or waits. Fades share one timer: showing or hiding sets a
 * target and an end time, the timer derives the opacity from the clock, and the next paint applies
 * it.
 */
#include "graphics/gui/desktopui.h"

#include <algorithm>

#include "graphics/context.h"
#include "graphics/gui/desktopuicomponent.h"
#include "graphics/gui/input.h"
#include "graphics/gui/services.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "platform/display.h"

namespace zub::gui {

namespace {

// Made on the first call of names(), not during static initialisation, so no symbol is asked for
// before a window needs one.
struct Names {
  symbol* paint = gensym("paint");
  symbol* hittest = gensym("hittest");
  symbol* mousemove = gensym("mousemove");
  symbol* mouseenter = gensym("mouseenter");
  symbol* mouseleave = gensym("mouseleave");
  symbol* mousedown = gensym("mousedown");
  symbol* mousedrag = gensym("mousedrag");
  symbol* mouseup = gensym("mouseup");
  symbol* mousedoubleclick = gensym("mousedoubleclick");
  symbol* mousewheel = gensym("mousewheel");
};
const Names& names() {
  static const Names n;
  return n;
}

// The owner's method for the selector and the object to call it on; null when it has none.
method owner_method(object* owner, symbol* s, void** target) {
  const method m = object_method_direct_getmethod(owner, s);
  // A method that is nullfn counts as none, so hitTest falls back to the component's own test
  // instead of taking nullfn's answer.
  if (!m || m == zub::to_method(&nullfn)) return nullptr;
  *target = object_method_direct_getobject(owner, s);
  return *target ? m : nullptr;
}

// A running owner call that came from one of the toolkit's event handlers.
class InHandler {
 public:
  // Each scope must close before leaveHandler is called: with the count still raised, a destroy
  // asked for by the owner would not be carried out.
  explicit InHandler(int& depth) : depth_(depth) { ++depth_; }
  ~InHandler() { --depth_; }

 private:
  int& depth_;
};

constexpr int kFadeTimerMs = 33;

// The upper bound keeps a fade's end within reach of the signed distance in timerCallback: -5
// gives 0, 3000000000 gives 2147483647.
int32_t fade_time(long ms) { return int32_t(std::clamp<long>(ms, 0, INT32_MAX)); }

}  // namespace

// The owner must be alive here: its generation is noted now for liveOwner to compare later.
DesktopUIComponent::DesktopUIComponent(object* owner, t_jdesktopui_flags flags)
    : owner_(owner), flags_(flags), owner_life_(owner ? live_objects().generation(owner) : 0) {
  setOpaque(false);
  if (platform::display_exists())
    addToDesktop(juce::ComponentPeer::windowIsTemporary |
                 juce::ComponentPeer::windowIgnoresKeyPresses);
}

DesktopUIComponent::~DesktopUIComponent() { stopTimer(); }

// Comparing the generation as well as the address keeps a later object at the same address from
// being taken for the owner. Once destroying_ is set the answer is null, which cuts off all
// further owner calls.
object* DesktopUIComponent::liveOwner() const {
  if (!owner_ || destroying_) return nullptr;
  return live_objects().is_same(owner_, owner_life_) ? owner_ : nullptr;
}

uint32_t DesktopUIComponent::now() const {
  return zub::hook(&GuiServices::millisecond_counter)();
}

// shown_ holds the state itself because without a display the component's own visibility is left
// alone; startFadeIn relies on it.
void DesktopUIComponent::setShown(bool shown) {
  shown_ = shown;
  if (platform::display_exists()) setVisible(shown);
}

// A running fade keeps its end time, but its next tick divides by the new length: with 200 ms
// left, a fade-in changed from 500 to 1000 ms goes from opacity 0.6 to 0.8.
void DesktopUIComponent::setFadeTimes(long fadeIn, long fadeOut) {
  fade_in_ = fade_time(fadeIn);
  fade_out_ = fade_time(fadeOut);
}

void DesktopUIComponent::show(bool visible) {
  if (visible) {
    if (fade_in_ != 0) {
      startFadeIn();
      return;
    }
    // Shown at once: a fade-out still running would hide it again.
    stopTimer();
    fade_target_ = 1.0f;
    alpha_ = 1.0f;
    setShown(true);
    repaint();
    return;
  }
  if (fade_out_ != 0) {
    startFadeOut();
    return;
  }
  // A fade still running would otherwise go on changing the opacity of the hidden window.
  stopTimer();
  fade_target_ = 0.0f;
  setShown(false);
}

void DesktopUIComponent::startFadeIn() {
  fade_target_ = 1.0f;
  double fraction = 1.0;
  if (!shown_) {
    alpha_ = 0.0f;
    setShown(true);
  } else {
    // A fade-out may have started without a tick yet; stopping the timer cancels it.
    if (alpha_ == 1.0f) {
      stopTimer();
      return;
    }
    // Only the missing part of the fade is run, so the opacity does not jump: at 0.4 with a 500 ms
    // fade, 300 ms remain, and 1 - 300/500 is again 0.4.
    if (alpha_ > 0.0f && alpha_ < 1.0f) fraction = 1.0 - double(alpha_);
    repaint();
  }
  fade_end_ = now() + uint32_t(double(fade_in_) * fraction);
  startTimer(kFadeTimerMs);
}

// The window stays shown while it fades; timerCallback hides it when the opacity reaches 0.
void DesktopUIComponent::startFadeOut() {
  fade_target_ = 0.0f;
  fade_end_ = now() + uint32_t(fade_out_);
  startTimer(kFadeTimerMs);
  repaint();
}

// Opacity comes from the time left, not from counting ticks, so late ticks do not lengthen a fade.
// With 125 of 500 ms left, a fade-in is at 0.75 and a fade-out at 0.25.
void DesktopUIComponent::timerCallback() {
  // The counter wraps: what remains is the signed distance to the end, or 0 once it passed.
  const int32_t left = int32_t(fade_end_ - now());
  const double remaining = left > 0 ? double(left) : 0.0;
  if (fade_target_ != 0.0f) {
    // A fade time set to 0 while its fade runs ends that fade.
    alpha_ = fade_in_ > 0 ? float(1.0 - remaining / double(fade_in_)) : 1.0f;
  } else {
    alpha_ = fade_out_ > 0 ? float(remaining / double(fade_out_)) : 0.0f;
  }
  if (alpha_ <= 0.0f) {
    alpha_ = 0.0f;
    setShown(false);
    stopTimer();
    return;
  }
  // A finished fade-in needs no more steps.
  if (fade_target_ != 0.0f && alpha_ >= 1.0f) {
    alpha_ = 1.0f;
    stopTimer();
  }
  repaint();
}

// May delete the component before returning, so the caller must not use the handle afterwards.
void DesktopUIComponent::destroy() {
  if (handlers_ == 0) {
    delete this;
    return;
  }
  // Called from the owner's mouse method: the toolkit is still in its handler for this
  // component. Nothing more reaches the owner; the component goes once the handler is left.
  destroying_ = true;
  stopTimer();
  setShown(false);
}

void DesktopUIComponent::leaveHandler() {
  if (handlers_ != 0 || !destroying_) return;
  // Deletion waits for the message loop because the toolkit's handler is still on the stack. More
  // than one handler may post it; the safe pointer is null once the component is gone, and
  // deleting null does nothing.
  juce::MessageManager::callAsync([safe = juce::Component::SafePointer<juce::Component>(this)] {
    delete safe.getComponent();
  });
}

void DesktopUIComponent::paint(juce::Graphics& g) {
  // The context lives only for this paint; jdesktopui_get_jgraphics hands it out meanwhile.
  graphics_ = jgraphics_create_internal(g, juce::AffineTransform(), getWidth(), getHeight());
  if (object* owner = liveOwner()) {
    void* target = nullptr;
    if (method m = owner_method(owner, names().paint, &target)) {
      // The whole of the owner's drawing takes the fade's opacity.
      const bool faded = alpha_ < 1.0f;
      // The decision is kept in a constant because the owner's method may change alpha_, for
      // instance by showing the window, and the layer must be ended exactly when it was begun.
      if (faded) g.beginTransparencyLayer(alpha_);
      {
        InHandler in(handlers_);
        zub::invoke<void*>(m, target, handle());
      }
      if (faded) g.endTransparencyLayer();
    }
  }
  jgraphics_destroy(graphics_);
  graphics_ = nullptr;
  leaveHandler();
}

bool DesktopUIComponent::hitTest(int x, int y) {
  if (object* owner = liveOwner()) {
    void* target = nullptr;
    if (method m = owner_method(owner, names().hittest, &target)) {
      long hit;
      {
        InHandler in(handlers_);
        // The answer is kept in a local so that the handler count drops before leaveHandler runs.
        // The point goes out as two longs, while mouse messages carry doubles.
        hit = zub::invoke<long>(m, target, handle(), long(x), long(y));
      }
      leaveHandler();
      return hit != 0;
    }
  }
  return juce::Component::hitTest(x, y);
}

void DesktopUIComponent::forward(symbol* selector, const juce::MouseEvent& e) {
  const long modifiers = event_modifiers(e.mods);
  object* owner = liveOwner();
  if (!owner) return;
  void* target = nullptr;
  if (method m = owner_method(owner, selector, &target)) {
    {
      InHandler in(handlers_);
      zub::invoke<void*>(m, target, handle(), double(e.position.x), double(e.position.y),
                         modifiers);
    }
    leaveHandler();
  }
}

void DesktopUIComponent::mouseMove(const juce::MouseEvent& e) { forward(names().mousemove, e); }
void DesktopUIComponent::mouseEnter(const juce::MouseEvent& e) { forward(names().mouseenter, e); }
void DesktopUIComponent::mouseExit(const juce::MouseEvent& e) { forward(names().mouseleave, e); }
void DesktopUIComponent::mouseDown(const juce::MouseEvent& e) { forward(names().mousedown, e); }
void DesktopUIComponent::mouseDrag(const juce::MouseEvent& e) { forward(names().mousedrag, e); }
void DesktopUIComponent::mouseUp(const juce::MouseEvent& e) { forward(names().mouseup, e); }
void DesktopUIComponent::mouseDoubleClick(const juce::MouseEvent& e) {
  forward(names().mousedoubleclick, e);
}

void DesktopUIComponent::mouseWheelMove(const juce::MouseEvent& e,
                                        const juce::MouseWheelDetails& wheel) {
  const long modifiers = event_modifiers(e.mods);
  object* owner = liveOwner();
  if (!owner) return;
  void* target = nullptr;
  if (method m = owner_method(owner, names().mousewheel, &target)) {
    const double scale = double(scroll_multiplier());
    {
      InHandler in(handlers_);
      zub::invoke<void*>(m, target, handle(), double(e.position.x), double(e.position.y),
                         modifiers, double(wheel.deltaX) * scale, double(wheel.deltaY) * scale);
    }
    leaveHandler();
  }
}

}  // namespace zub::gui

using zub::gui::coord_round;
using zub::gui::DesktopUIComponent;

namespace {

// Negative sizes become 0: x 10.4, y 20.6, width -5, height 30 gives 10, 21, 0, 30.
juce::Rectangle<int> rounded(const t_rect& r) {
  return {coord_round(r.x), coord_round(r.y), std::max(0, coord_round(r.width)),
          std::max(0, coord_round(r.height))};
}

}  // namespace

// The component belongs to whoever holds the handle, until jdesktopui_destroy.
t_jdesktopui* jdesktopui_new(object* owner, t_jdesktopui_flags flags, t_rect rect) {
  auto* c = new DesktopUIComponent(owner, flags);
  c->setBounds(rounded(rect));
  return c->handle();
}

void jdesktopui_destroy(t_jdesktopui* x) {
  if (x) DesktopUIComponent::of(x)->destroy();
}

void jdesktopui_setvisible(t_jdesktopui* x, long visible) {
  if (x) DesktopUIComponent::of(x)->show(visible != 0);
}

void jdesktopui_setalwaysontop(t_jdesktopui* x, long flag) {
  if (x) DesktopUIComponent::of(x)->setAlwaysOnTop(flag != 0);
}

void jdesktopui_setrect(t_jdesktopui* x, t_rect rect) {
  if (x) DesktopUIComponent::of(x)->setBounds(rounded(rect));
}

t_rect* jdesktopui_getrect(t_jdesktopui* x, t_rect* rect) {
  if (!rect) return rect;
  *rect = t_rect{0.0, 0.0, 0.0, 0.0};
  if (!x) return rect;
  const juce::Rectangle<int> b = DesktopUIComponent::of(x)->getBounds();
  *rect = t_rect{double(b.getX()), double(b.getY()), double(b.getWidth()), double(b.getHeight())};
  return rect;
}

void jdesktopui_setposition(t_jdesktopui* x, double px, double py) {
  if (x) DesktopUIComponent::of(x)->setTopLeftPosition(coord_round(px), coord_round(py));
}

t_jdesktopui* jdesktopui_setfadetimes(t_jdesktopui* x, long fade_in_ms, long fade_out_ms) {
  if (x) DesktopUIComponent::of(x)->setFadeTimes(fade_in_ms, fade_out_ms);
  return x;
}

t_jgraphics* jdesktopui_get_jgraphics(t_jdesktopui* x) {
  return x ? DesktopUIComponent::of(x)->graphics() : nullptr;
}

void jdesktopui_redraw(t_jdesktopui* x) {
  if (x) DesktopUIComponent::of(x)->repaint();
}

void jdesktopui_redrawrect(t_jdesktopui* x, t_rect rect) {
  if (x) DesktopUIComponent::of(x)->repaint(rounded(rect));
}
