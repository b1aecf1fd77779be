// Dynamic scroll bars: bars that lie over a viewport's content and show only while it scrolls.
//
// A manager attaches to any toolkit `Viewport` (the patcher canvas, a list's, a tree's) and
// lives as long as it. With dynamic scrolling on, the viewport's own bars are switched off (its
// content gets the whole area and still scrolls by wheel and keys) and the manager's two overlay
// bars follow the viewport's ranges: a bar shows while the content is scrolled with the wheel or
// the keys, while the pointer is over the place of a bar the content needs, and briefly when a
// bar becomes needed; 400 ms after the last such activity the bars fade out over 250 ms. Off,
// the viewport's own bars come back as they were.
//
// Time comes from an injectable millisecond counter; differences are taken in 32 bits, so they
// stay right across the counter's wrap.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace zub::ui {

class DynamicScrollBarManager;

// Listens to the viewport's mouse (its nested children included), its moves and resizes, and
// ticks while an indicator runs.
class DSBMMouseListener : public juce::MouseListener, public juce::Timer, public juce::ComponentListener {
 public:
  explicit DSBMMouseListener(DynamicScrollBarManager& manager);
  ~DSBMMouseListener() override;

  void mouseMove(const juce::MouseEvent& e) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
  void componentMovedOrResized(juce::Component& c, bool wasMoved, bool wasResized) override;
  void timerCallback() override;

  // The shared first step of every indicator: remember the view's size and the time, tick.
  void startIndicator();

  DynamicScrollBarManager& manager;
  uint32_t lastActivity = 0;
  bool buttonDown = false;
  int savedWidth = 0;
  int savedHeight = 0;

 private:
  void checkVisibility(const juce::MouseEvent& e, bool inside);
};

// The manager hears the viewport's keys as its key listener.
class DynamicScrollBarManager : public juce::KeyListener,
                                private juce::ComponentListener,
                                private juce::ScrollBar::Listener,
                                private juce::Timer {
 public:
  // The manager of the viewport, made on first use; it goes with the viewport. Dynamic scrolling
  // starts as the default look and feel's mouse-over scroll mode says.
  static DynamicScrollBarManager& attachTo(juce::Viewport& viewport);
  // The viewport's manager, or null when none is attached.
  static DynamicScrollBarManager* find(const juce::Viewport& viewport);
  // Asks the default look and feel again for every attached manager (after the preference that
  // chooses the mode changed).
  static void lookAndFeelChangedForAll();

  // Whether the look and feel asks for overlay bars. Default (null): the program's look and
  // feel's mouse-over scroll mode; no for any other look and feel.
  using ScrollModeQuery = bool (*)(juce::LookAndFeel& lookAndFeel);
  static void setMouseoverScrollModeQuery(ScrollModeQuery query);
  // The millisecond counter (default: the toolkit's approximate counter).
  using Clock = std::function<uint32_t()>;
  static void setClock(Clock clock);
  static uint32_t now();

  ~DynamicScrollBarManager() override;

  void enableDynamicScrolling(bool on);
  bool isDynamicScrollingEnabled() const { return enabled; }
  // The view computed its visible area: which bars its content needs.
  void updateDynamicScrolling(bool horizontalNeeded, bool verticalNeeded);
  // A button is down on the view or scrolling happened less than 401 ms ago.
  bool isScrollingNow() const;
  void updateVerticalDynamicScrollingForKeyboardEvent();
  void updateHorizontalDynamicScrollingForKeyboardEvent();
  void showVerticalScrollIndicator(bool show, int fadeMilliseconds);
  void showHorizontalScrollIndicator(bool show, int fadeMilliseconds);
  bool getHorizontalScrollBarVisibleOrLatentlyVisible() const { return horizontalLatentlyVisible; }
  bool getVerticalScrollBarVisibleOrLatentlyVisible() const { return verticalLatentlyVisible; }
  // Asks the default look and feel whether to be on, then lays out again.
  void lookAndFeelChanged();
  // Follows the viewport's ranges now (the manager also does it on every move and resize).
  void refresh();

  juce::ScrollBar& getHorizontalScrollBar() { return *horizontalScrollBar; }
  juce::ScrollBar& getVerticalScrollBar() { return *verticalScrollBar; }
  juce::Viewport& getViewport() { return viewport; }
  DSBMMouseListener* getMouseListener() { return mouseListener.get(); }
  bool isIndicatorShowing() const { return indicatorShowing; }
  void setIndicatorShowing(bool on) { indicatorShowing = on; }
  // A bar fading out (alpha below one until it is hidden).
  bool isFading(const juce::ScrollBar& bar) const;
  // Runs the timers' work now (tests drive time through the clock).
  void tick();
  // Up, Down, Page Up, Page Down, Home and End go to the vertical bar when it is needed, else
  // those and Left and Right to the horizontal one; nothing while dynamic scrolling is off.
  bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;

 private:
  explicit DynamicScrollBarManager(juce::Viewport& viewport);
  void showIndicator(juce::ScrollBar& bar, bool show, int fadeMilliseconds);
  void keyboardScroll(juce::ScrollBar& bar, bool latentlyVisible);
  void hookViewedComponent();
  void layoutBars();

  void componentMovedOrResized(juce::Component& c, bool wasMoved, bool wasResized) override;
  void componentChildrenChanged(juce::Component& c) override;
  void componentBeingDeleted(juce::Component& c) override;
  void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;
  void timerCallback() override;  // the fades

  struct Fade {
    bool running = false;
    uint32_t start = 0;
    int duration = 0;
  };

  std::unique_ptr<juce::ScrollBar> horizontalScrollBar;
  std::unique_ptr<juce::ScrollBar> verticalScrollBar;
  juce::Viewport& viewport;
  bool horizontalLatentlyVisible = false;
  bool verticalLatentlyVisible = false;
  bool indicatorShowing = false;
  bool enabled = false;
  std::unique_ptr<DSBMMouseListener> mouseListener;

  Fade horizontalFade, verticalFade;
  juce::Component::SafePointer<juce::Component> viewed_;
  juce::Component* holder_ = nullptr;
  bool ownBarsVertical_ = true, ownBarsHorizontal_ = true;
  bool syncing_ = false;
  bool viewportDying_ = false;
};

}  // namespace zub::ui
