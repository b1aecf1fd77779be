// The program's one tooltip window.
//
// It is the toolkit's tooltip behaviour (a tip appears after the delay over a component that has
// one, follows the pointer from component to component, and goes when the pointer leaves) on a
// desktop component and timer of our own, because the toolkit's tooltip window has no hooks for
// what the program needs:
// - tracking: while it is on, mouse clicks and held buttons do not hide the tip;
// - `trackMouse`: the tip of a given component, shown at once;
// - the component whose tip shows is searched at the pointer by the components' bounds alone,
//   box components included (they take no clicks where they draw nothing), and a component
//   without a tip lets the tip of what lies behind it through.
// Size and drawing come from the look and feel (`getTooltipBounds`, `drawTooltip`).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace zub::ui {

class TrackingTooltipWindow : public juce::Component, private juce::Timer {
 public:
  TrackingTooltipWindow(juce::Component* parent, int delayMs);
  ~TrackingTooltipWindow() override;

  void startTracking();
  void stopTracking();
  void setTracking(bool on) { tracking_ = on; }
  bool isTracking() const { return tracking_; }
  virtual bool hideWhenMouseMoves() { return !tracking_; }
  virtual bool hideWhenMouseIsClicked() { return !tracking_; }
  // The component whose tip to show: the one at the main mouse position (see above).
  virtual juce::Component* getTooltipComponent();

  // Shows the component's tip at once (the component must be a tooltip client).
  void trackMouse(juce::Component* c);
  // A tooltip client whose tip is not empty.
  static bool HasTooltip(juce::Component* c);
  // Within the component, at a point of its own: the front-most component the search accepts.
  static juce::Component* findTooltipComponentAt(juce::Component* c, juce::Point<int> local);

  void hideTip();
  const juce::String& getTipShowing() const { return tipShowing_; }
  bool isTipShowing() const { return isVisible() && tipShowing_.isNotEmpty(); }

  // One turn of the timer's work (tests drive it with the clock below).
  void tick();
  using Clock = std::function<uint32_t()>;
  void setClock(Clock clock) { clock_ = std::move(clock); }
  // The pointer's screen position (tests may fix it).
  using PointerSource = std::function<juce::Point<int>()>;
  void setPointerSource(PointerSource source) { pointer_ = std::move(source); }

  void paint(juce::Graphics& g) override;

 private:
  void timerCallback() override { tick(); }
  void showTip(juce::Point<int> screenPos, const juce::String& tip);
  juce::String tipFor(juce::Component* c);
  uint32_t now() const;
  juce::Point<int> pointer() const;

  class ClickWatcher;
  std::unique_ptr<ClickWatcher> clicks_;

  bool tracking_ = false;
  int delayMs_;
  juce::String tipShowing_;
  juce::String lastTip_;
  juce::Component::SafePointer<juce::Component> lastComponent_;
  juce::Point<int> lastPointer_;
  uint32_t lastChange_ = 0;
  uint32_t lastHide_ = 0;
  bool clicked_ = false;
  bool manual_ = false;
  Clock clock_;
  PointerSource pointer_;
};

}  // namespace zub::ui
