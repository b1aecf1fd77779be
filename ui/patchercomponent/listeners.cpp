// The feedback listeners of a patcher component: assistance for inlets and outlets, the probe
// of a cord's value, the hover of a cord and the highlighted inlet or outlet of a box.
#include "ui/patchercomponent/listeners.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/gui/input.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/bogus.h"
#include "patcher/patchline.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/popups/jclue.h"

namespace zub::ui {

namespace {

// Turns pointer events of a patcher component into feedback through four independent listeners,
// handed out by the factories at the end. An event carries no box or cord, so a handler looks up
// the near component when it arrives. Boxes and cords that are followed later sit in SafePointers,
// so one deleted meanwhile reads as null. Three listeners run a timer: assistance waits before it
// shows a hint, the probe polls its cord, and the cord hover lingers after the pointer leaves.
// Their freeing callbacks stop the timer and drop what was kept. The delay, meter and probe text
// calculations are free functions that need no component.
uint32_t listeners_default_now() {
  return uint32_t(juce::Time::getMillisecondCounter());
}
// Asks the system for the modifier state of this moment instead of the state stored with the last
// event, so a key pressed without moving the pointer counts.
bool listeners_default_command() {
  return juce::ModifierKeys::getCurrentModifiersRealtime().isCommandDown();
}

long listeners_pref(const char* name) {
  return zub::hook(&AppServices::preference_long)(name);
}

BoxComponent* listeners_near_box(PatcherComponent* pc) {
  return pc ? BoxComponent::fromComponent(pc->getMouseNearComponent()) : nullptr;
}

// The cast yields null when the near component is a box or anything else that is not a cord, so
// callers test the result and need no check of the hit kind.
PatchlineComponent* listeners_near_line(PatcherComponent* pc) {
  return pc ? dynamic_cast<PatchlineComponent*>(pc->getMouseNearComponent()) : nullptr;
}

}  // namespace

// The one shared instance is returned by reference. The listeners read it at each event, so a
// replaced function takes effect at once, also for listeners that already exist.
ListenerInputs& listener_inputs() {
  static ListenerInputs inputs{&listeners_default_now, &listeners_default_command};
  return inputs;
}

int assistance_delay(bool sameBox, uint32_t sinceLastMs, bool inlet) {
  return sameBox && sinceLastMs < (inlet ? 2000u : 1000u) ? 200 : 750;
}

int probe_lit_segments(double value, int count, bool* clip) {
  // Cleared before the early return, so a NaN, an infinite value or an empty meter reports no
  // clipping.
  if (clip) *clip = false;
  if (!std::isfinite(value) || count <= 0) return 0;
  // The floor keeps the logarithm finite for zero and negative values. It stands for -120 dB,
  // which in a meter of 12 segments clamps to 0 lit.
  const double level = std::max(value, 0.000001);
  // With 12 segments, 1.0 gives 12.5, rounds to 13 and clamps to 12; 0.5 is about -6.02 dB, gives
  // 10.49 and lights 10; 0.1 gives 5.83 and lights 6. The tiny last term tips a level that lands
  // just under a rounding border upwards.
  const double lit = std::round(count + 0.5 + 20.0 * std::log10(level) / 3.0 + 1.5e-8);
  if (clip) *clip = level >= 1.0;
  return int(std::clamp(lit, 0.0, double(count)));
}

ProbeReading probe_reading(long count, const atom* atoms, long capacity) {
  ProbeReading r{};
  r.value = 0;
  // The count comes from the cord, so it is held between 0 and the capacity; null atoms count as
  // none. With nothing to read, the result is an empty text and the value 0.
  const long n = atoms ? std::clamp(count, 0L, std::max(0L, capacity)) : 0;
  if (n <= 0) return r;
  if (atoms[0].type == ATYPE_LONG || atoms[0].type == ATYPE_FLOAT) {
    std::snprintf(r.text, sizeof r.text, "%.4f", atom_getfloat(&atoms[0]));
  } else {
    long size = 0;
    char* text = nullptr;
    // atom_gettext allocates the text, which is freed here after at most 64 characters are copied.
    if (atom_gettext(int32_t(n), atoms, &size, &text, 0) == ERR_NONE && text) {
      std::snprintf(r.text, 65, "%s", text);
      sysmem_freeptr(text);
    }
  }
  // The text comes from the first atom, the value from the second, and only if that is a float. An
  // answer of 0.25 and 0.5 gives "0.2500" and 0.5; 0.25 alone gives the same text and the value 0.
  if (n >= 2 && atoms[1].type == ATYPE_FLOAT) r.value = atom_getfloat(&atoms[1]);
  return r;
}

namespace {

// ---- Assistance ----

// The hint of an inlet or outlet, shown while the pointer stays near it. The bubble window of
// the popups is not there yet: the hint goes to the Clue window, with the object's class name
// as headline.
class AssistanceComponent : public juce::Component {
 public:
  explicit AssistanceComponent(PatcherComponent& owner) : owner_(owner) {
    // The component is a child of the patcher component, so it lets clicks through to what lies
    // beneath.
    setInterceptsMouseClicks(false, false);
  }
  ~AssistanceComponent() override {
    // The Clue window is cleared only if this component wrote to it; one whose show() returned
    // early leaves the text alone.
    if (shown_) jclue_writetext(-1, "", "");
  }
  void show() {
    const long hit = owner_.getMouseNearHit();
    BoxComponent* bc = listeners_near_box(&owner_);
    // Checked again because the delay has passed since the pointer entered: it may by now be near
    // something other than an inlet (2) or an outlet (3).
    if (!bc || (hit != 2 && hit != 3)) return;
    char text[ASSIST_STRING_MAX];
    // Starts as an empty string, so the text is readable even if the object writes no assistance.
    text[0] = 0;
    char cold = 0;
    assist_getstring(bc->getBox(), hit == 2 ? ASSIST_INLET : ASSIST_OUTLET,
                     owner_.getMouseNearIndex(), text, &cold);
    symbol* cls = object_classname(bc->getBox());
    jclue_writetext(0, cls ? cls->name : "", text);
    shown_ = true;
  }

 private:
  PatcherComponent& owner_;
  bool shown_ = false;
};

class AssistanceListener final : public PatcherComponentListener, private juce::Timer {
 public:
  ~AssistanceListener() override {
    stopTimer();
    assistance_.reset();
  }
  void mouseEnterOutletArea(PatcherComponent* pc) override { entered(pc, false); }
  void mouseEnterInletArea(PatcherComponent* pc) override { entered(pc, true); }
  void mouseExitOutletArea(PatcherComponent*) override { left(); }
  void mouseExitInletArea(PatcherComponent*) override {
    left();
    // The timer may still be running. With pending_ null its next tick stops it and shows nothing.
    pending_ = nullptr;
  }
  void mouseConnectBegin(PatcherComponent*) override {
    connecting_ = true;
    assistance_.reset();
  }
  void mouseConnectEnd(PatcherComponent*) override {
    connecting_ = false;
    assistance_.reset();
  }
  void freeingPatcherComponent(PatcherComponent*) override {
    stopTimer();
    // The component is a child of the patcher component and refers to it, so it has to go first.
    assistance_.reset();
    pending_ = nullptr;
  }

 private:
  void entered(PatcherComponent* pc, bool inlet) {
    if (listener_inputs().commandDown()) return;
    BoxComponent* bc = listeners_near_box(pc);
    const uint32_t now = listener_inputs().now();
    // The unsigned difference stays right when the millisecond counter wraps. A null box never
    // counts as the same box, so the first entry waits 750 ms.
    const int delay = assistance_delay(bc && bc == lastBox_, now - lastEnter_, inlet);
    // Restarts a countdown already under way, so moving quickly across several inlets brings up
    // assistance for the last one.
    startTimer(delay);
    pending_ = pc;
    lastBox_ = bc;
    lastEnter_ = now;
    // Tells a cord being dragged from one begun by a click: the first connects on release, the
    // second on the next click, and the hint is worded to match.
    const bool down = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    const char* hint =
        inlet ? (!connecting_ ? "Drag to connect from this inlet"
                 : down       ? "Release mouse button to connect to highlighted inlet"
                              : "Click to connect to highlighted inlet")
              : (!connecting_ ? "Click and drag to connect from the outlet"
                 : down       ? "Release mouse button to connect to highlighted outlet"
                              : "Click and drag to connect to highlighted outlet");
    jclue_writetext(0, "connect", str_tr(hint));
  }
  void left() {
    assistance_.reset();
    jclue_writetext(-1, "", "");
  }
  void timerCallback() override {
    // Makes the timer fire once per entry; a JUCE timer would otherwise repeat.
    stopTimer();
    PatcherComponent* pc = pending_.getComponent();
    if (!pc) return;
    assistance_.reset();
    if (pc->getPresentation()) return;
    assistance_ = std::make_unique<AssistanceComponent>(*pc);
    // addChildComponent leaves the child invisible, so nothing is drawn. What matters is its
    // lifetime: destroying it clears the hint.
    pc->addChildComponent(assistance_.get());
    assistance_->show();
  }

  std::unique_ptr<AssistanceComponent> assistance_;
  bool connecting_ = false;
  juce::Component::SafePointer<PatcherComponent> pending_;
  BoxComponent* lastBox_ = nullptr;  // compared, never followed
  uint32_t lastEnter_ = 0;
};

// ---- Signal probe ----

class SignalProbeListener final : public PatcherComponentListener, private juce::Timer {
 public:
  ~SignalProbeListener() override { stopTimer(); }
  void mouseEnterLine(PatcherComponent* pc) override { entered(pc); }
  void mouseEnterLineLocked(PatcherComponent* pc) override { entered(pc); }
  void mouseExitLine(PatcherComponent*) override { left(); }
  void mouseExitLineLocked(PatcherComponent*) override { left(); }
  void freeingLine(PatcherComponent*, PatchlineComponent* c) override {
    // Another cord going away must not end the probe of this one.
    if (c && c == probed_.getComponent()) left();
  }
  void freeingPatcherComponent(PatcherComponent*) override { left(); }

 private:
  object* cord() {
    PatchlineComponent* c = probed_.getComponent();
    return c ? c->getObject() : nullptr;
  }
  ProbeReading read() {
    // Call with a live cord, as timerCallback does. The count goes in as the room in the array and
    // comes back as the length of the answer.
    atom atoms[16];
    long count = 16;
    if (object* o = cord()) object_method(o, gensym("getprobevalue"), id_, &count, atoms);
    return probe_reading(count, atoms, 16);
  }
  void entered(PatcherComponent* pc) {
    PatchlineComponent* c = listeners_near_line(pc);
    object* o = c ? c->getObject() : nullptr;
    if (!o) return;
    // Preset to -1, so a cord that leaves it untouched counts as one that cannot be probed.
    long id = -1;
    object_method(o, gensym("startprobe"), &id);
    if (id == -1) return;
    id_ = id;
    probed_ = c;
    atom atoms[16];
    long count = 16;
    object_method(o, gensym("getprobevalue"), id_, &count, atoms);
    if (count == 0) {
      // Without an answer the cord is forgotten, so that left() sends it no messages.
      probed_ = nullptr;
      return;
    }
    if (listeners_pref("probeenable")) {
      // The value bubble belongs to the popups, not there yet: the probe runs, the value is read
      // on every tick, nothing is drawn.
      probing_ = true;
      startTimer(100);
    } else {
      long redraw = 0;
      // With the preference off the cord shows the value itself and reports through redraw whether
      // it needs painting. The timer runs only if it does.
      zub::invoke<void*>(zgetfn(o, gensym("showprobe")), o, read().value, &redraw);
      if (redraw) {
        startTimer(100);
        c->repaint();
      }
    }
  }
  void left() {
    stopTimer();
    // Null once the cord's component is deleted; then no message goes out and just the state is
    // reset.
    object* o = cord();
    if (o && !listeners_pref("probeenable")) {
      long redraw = 0;
      object_method(o, gensym("exitprobe"), &redraw);
      if (redraw) probed_->repaint();
    }
    // probing_ holds what the preference was at entry, so endprobe is sent even if it was switched
    // off meanwhile.
    if (o && probing_) object_method(o, gensym("endprobe"));
    probing_ = false;
    probed_ = nullptr;
  }
  void timerCallback() override {
    object* o = cord();
    if (!o) return stopTimer();
    const ProbeReading r = read();
    lastValue_ = r.value;
    if (!listeners_pref("probeenable")) {
      long redraw = 0;
      if (::method m = zgetfn(o, gensym("showprobe"))) zub::invoke<void*>(m, o, r.value, &redraw);
      // probed_ is tested again because the call into the object may have led to the component's
      // deletion.
      if (redraw && probed_) probed_->repaint();
    }
  }

  juce::Component::SafePointer<PatchlineComponent> probed_;
  long id_ = -1;
  bool probing_ = false;
  double lastValue_ = 0;
};

// ---- Cord hover ----

class PatchlineHoverListener final : public PatcherComponentListener, private juce::Timer {
 public:
  explicit PatchlineHoverListener(PatcherComponent& owner) : owner_(owner) {}
  ~PatchlineHoverListener() override { stopTimer(); }
  void mouseEnterLine(PatcherComponent* pc) override {
    // Drops the previous cord and a pending exit timer, which would otherwise end the new hover
    // after at most 150 ms.
    end();
    PatchlineComponent* c = listeners_near_line(pc);
    if (!c) return;
    hovered_ = c;
    c->setMouseIsOver(true);
    const long seg = pc->getMouseNearIndex();
    object* o = c->getObject();
    long ac = 0;
    atom* av = nullptr;
    if (o && seg > 0 && object_attr_getvalueof(o, gensym("midpoints"), &ac, &av) == ERR_NONE && av) {
      // Segment i runs between midpoints i - 1 and i.
      const long n = ac / 2;
      // The points lie flat as x, y pairs. With 3 midpoints ac is 6 and n is 3: segment 1 reads
      // av[0] to av[3], segment 2 reads av[2] to av[5], and segment 3 has no second midpoint and
      // keeps the normal cursor.
      if (seg < n) {
        const double x0 = atom_getfloat(&av[2 * (seg - 1)]), y0 = atom_getfloat(&av[2 * seg - 1]);
        const double x1 = atom_getfloat(&av[2 * seg]), y1 = atom_getfloat(&av[2 * seg + 1]);
        // A segment is dragged across its direction: a vertical one gets the left-right cursor, a
        // horizontal one up-down, a slanted one all four.
        const auto cursor = x0 == x1   ? juce::MouseCursor::LeftRightResizeCursor
                            : y0 == y1 ? juce::MouseCursor::UpDownResizeCursor
                                       : juce::MouseCursor::UpDownLeftRightResizeCursor;
        if (pc->getContent()) pc->getContent()->setMouseCursor(cursor);
      }
      sysmem_freeptr(av);
    }
  }
  void mouseExitLine(PatcherComponent*) override {
    // The hover outlasts the exit by 150 ms; entering a box, inlet, outlet or another cord ends it
    // at once.
    if (hovered_) startTimer(150);
  }
  void mouseEnterOutletArea(PatcherComponent*) override { end(); }
  void mouseEnterInletArea(PatcherComponent*) override { end(); }
  void mouseEnterBox(PatcherComponent*) override { end(); }
  void freeingLine(PatcherComponent*, PatchlineComponent* c) override {
    if (c && c == hovered_.getComponent()) end();
  }
  void freeingPatcherComponent(PatcherComponent*) override { end(); }

 private:
  void timerCallback() override { end(); }
  void end() {
    if (PatchlineComponent* c = hovered_.getComponent()) c->setMouseIsOver(false);
    hovered_ = nullptr;
    // Uses owner_ because the timer calls end() without a patcher component at hand.
    if (owner_.getContent()) owner_.getContent()->setMouseCursor(juce::MouseCursor::NormalCursor);
    stopTimer();
  }

  PatcherComponent& owner_;
  juce::Component::SafePointer<PatchlineComponent> hovered_;
};

// ---- Inlet and outlet highlight ----

class BoxIOListener final : public PatcherComponentListener {
 public:
  void mouseEnterOutletArea(PatcherComponent* pc) override { hilite(pc, true); }
  void mouseEnterInletArea(PatcherComponent* pc) override { hilite(pc, false); }
  void mouseExitOutletArea(PatcherComponent* pc) override { clear(pc); }
  void mouseExitInletArea(PatcherComponent* pc) override { clear(pc); }
  void mouseEnterBox(PatcherComponent* pc) override {
    if (listener_inputs().commandDown()) return;
    BoxComponent* bc = listeners_near_box(pc);
    if (!bc) return;
    if (BoxComponent* old = hovered_.getComponent(); old && old != bc) old->setMouseOverBox(false);
    bc->setMouseOverBox(true);
    bc->repaint();
    hovered_ = bc;
  }
  void mouseExitBox(PatcherComponent*) override {
    // Works on the remembered box, not the near one, so the flag comes off the box that received
    // it.
    if (BoxComponent* bc = hovered_.getComponent()) {
      bc->setMouseOverBox(false);
      bc->repaint();
    }
    hovered_ = nullptr;
  }

 private:
  void hilite(PatcherComponent* pc, bool outlet) {
    if (listener_inputs().commandDown()) return;
    if (BoxComponent* bc = listeners_near_box(pc))
      bc->setHilitedInletOutlet(pc->getMouseNearIndex(), outlet);
  }
  void clear(PatcherComponent* pc) {
    // Does not ask for the Command key, so a highlight set before the key went down is still
    // removed.
    if (BoxComponent* bc = listeners_near_box(pc)) bc->setHilitedInletOutlet(-1, false);
  }

  juce::Component::SafePointer<BoxComponent> hovered_;
};

}  // namespace

std::unique_ptr<PatcherComponentListener> make_assistance_listener() {
  return std::make_unique<AssistanceListener>();
}
std::unique_ptr<PatcherComponentListener> make_signalprobe_listener() {
  return std::make_unique<SignalProbeListener>();
}
std::unique_ptr<PatcherComponentListener> make_patchline_listener(PatcherComponent& owner) {
  return std::make_unique<PatchlineHoverListener>(owner);
}
std::unique_ptr<PatcherComponentListener> make_boxio_listener() {
  return std::make_unique<BoxIOListener>();
}

}  // namespace zub::ui
