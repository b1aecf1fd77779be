// The pin of a patcher toolbar and the watcher of the mouse over the window that slides an
// unpinned toolbar in when the mouse rests near its edge and out when it leaves.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "ui/toolbars/caption.h"

namespace zub::ui {

class PatcherToolbarComponent;

class PatcherToolbarPinComponent : public juce::Component, public ToolbarCaptionContainer {
 public:
  explicit PatcherToolbarPinComponent(PatcherToolbarComponent& toolbar);
  ~PatcherToolbarPinComponent() override;
  void paint(juce::Graphics& g) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  // A click on the pin: with Alt every toolbar of the window takes the opposite of this one's
  // state, else this one.
  void toggle(bool all);

 private:
  PatcherToolbarComponent& toolbar_;
  bool over_ = false;
};

class PatcherToolbarAreaListener : public juce::MouseListener,
                                   public juce::ComponentListener,
                                   private juce::Timer {
 public:
  static constexpr int kShowDelayMs = 150;
  static constexpr int kHideDelayMs = 400;

  explicit PatcherToolbarAreaListener(PatcherToolbarComponent& toolbar);
  ~PatcherToolbarAreaListener() override;

  // The activation test for the pointer at a screen point, the left button down or not.
  void activationTest(juce::Point<int> screen, bool leftButtonDown);
  // One tick of the timer (tests call it instead of waiting).
  void tick();
  bool isWaiting() const { return isTimerRunning(); }
  int waitingMs() const { return getTimerInterval(); }
  bool isPendingShow() const { return pendingShow_; }

  void mouseMove(const juce::MouseEvent& e) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;
  using juce::ComponentListener::componentMovedOrResized;

  // Where the pointer is on the screen (tests may fix it).
  using PointerSource = std::function<juce::Point<int>()>;
  static void setPointerSource(PointerSource source);

 private:
  void timerCallback() override { tick(); }
  void updateMouseInside(const juce::MouseEvent& e);
  juce::Point<int> pointer() const;

  PatcherToolbarComponent& toolbar_;
  juce::Component::SafePointer<juce::Component> frame_;
  bool pendingShow_ = false;
};

}  // namespace zub::ui
