// The debugging decorations of a cord on screen, owned by its PatchlineComponent:
// - PatchlineBadgeComponent: a disc on the middle of the cord's longest segment with the number
//   of its watchpoint, coloured by the watchpoint's kind (monitor, break, both), or an "x" on a
//   disabled cord;
// - PatchlineMessageAnimation: a dot running along the cord while the message debugger is
//   stopped on it (start to badge, rest, again), and on to the end once it continues.
// Both live in the patcher component's badge layer, placed in canvas coordinates, and follow the
// cord through its change messages. The watchpoint's last message is shown through the cord
// view seam below.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>

#include "kernel/services.h"
#include "ui/patcherview/zoom.h"

namespace zub::ui {

class PatcherComponent;
class PatchlineComponent;

class PatchlineBadgeComponent : public ZoomableComponent, public juce::ChangeListener {
 public:
  static constexpr float s_size = 16.0f;
  static const juce::Colour monitorColour;
  static const juce::Colour breakColour;
  static const juce::Colour disabledColour;

  explicit PatchlineBadgeComponent(PatchlineComponent* cord);
  ~PatchlineBadgeComponent() override;

  void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;
  void changeListenerCallback(juce::ChangeBroadcaster*) override { updateComponentBounds(); }

  // What the badge shows now: its text, the watchpoint state (bit 1 monitor, bit 2 break) and
  // whether it draws at all.
  struct Look {
    bool drawn = false;
    bool disabled = false;
    long state = 0;
    std::string text;
    float fontHeight = 14.0f;
    float opacity = 0.4f;
  };
  Look look();

  // Distance along the cord's path of the point nearest to the badge's centre.
  float getPathPosition() const { return pathPosition_; }

 private:
  PatchlineComponent* cord_;
  juce::DropShadowEffect shadow_;
  float pathPosition_ = 0.0f;
};

class PatchlineMessageAnimation : public ZoomableComponent,
                                  public juce::ChangeListener,
                                  private juce::Timer {
 public:
  static constexpr int s_holdtime = 500;
  static constexpr int s_frameinterval = 20;
  static constexpr int s_traveltime = 250;
  static constexpr float s_dotsize = 14.0f;

  PatchlineMessageAnimation(PatchlineComponent* cord, PatchlineBadgeComponent* badge);
  ~PatchlineMessageAnimation() override;

  void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;
  void changeListenerCallback(juce::ChangeBroadcaster*) override;

  // Start to badge (or mid-cord), rest, again; badge to the cord's end, then gone.
  void triggerBreakpointAnimation();
  void triggerContinueAnimation();
  // One frame (the timer's callback; tests call it with the injected clock). May delete this.
  void tick();

  float getCurrentPosition() const { return current_; }
  bool isHolding() const { return holding_; }
  bool isBreakpoint() const { return breakpoint_; }
  int getTimerMs() const { return getTimerInterval(); }

  // The millisecond clock of the animations (the toolkit's counter unless tests set one).
  static void setClock(uint32_t (*clock)());

 private:
  void timerCallback() override { tick(); }
  void refreshPath();
  float badgeOrMiddle() const;

  PatchlineComponent* cord_;
  juce::Path path_;
  float start_ = 0, end_ = 0, current_ = 0;
  uint32_t startTime_ = 0;
  bool breakpoint_ = false;
  bool holding_ = false;
};

// The layer above the cords that holds badges and message animations.
juce::Component* patchline_badge_layer(PatcherComponent* pc);

// Shows the last message of the cord's watchpoint next to its badge (nothing when the watchpoint
// has none).
void patchline_show_watchpoint_message(PatchlineComponent* cord);

// The seam to the bubble window that shows a watchpoint's last message: the text and the badge
// it points at. The default does nothing until the bubble component exists.
struct CordViewServices {
  void (*show_watchpoint_bubble)(PatchlineComponent* cord, juce::Component* badge,
                                 const char* text);
};

}  // namespace zub::ui

namespace zub {
ZUB_SERVICE_TABLE(ui::CordViewServices)
}  // namespace zub
