// The patcher frame: the content of a patcher window. Around the patcher component (or the tabbed
// component that takes its place) it arranges four toolbars (top, bottom, left, right), three
// stacked bars below the top toolbar (format palette, find bar, message bar), a drawer on the
// right behind a draggable divider, and an optional click screen. When a toolbar is pinned or
// unpinned, the drawer opens or closes or the toolbar mode changes, it resizes the window with an
// animation so that the patcher content stays where it is on the screen.
//
// The toolbars, bars and tabbed component are plain components put into slots: an empty slot is
// skipped by the layout. A toolbar says whether it is pinned through its component property
// "pinned" (true when absent).
//
// Main thread only. Animations run on the desktop's component animator, whose change broadcast
// tells the frame when they end.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "graphics/types.h"
#include "kernel/runtime/types.h"
#include "ui/patcherview/viewparts.h"

struct t_patcherview;

namespace zub::ui {

class PatcherFrameComponent;

// A sliding holder of one bar below the top toolbar. While it has lost its bar it draws the
// snapshot taken of it, so that it still shows while it slides out.
class PatcherFrameBarContainerComponent : public juce::Component {
 public:
  explicit PatcherFrameBarContainerComponent(PatcherFrameComponent& frame) : frame_(frame) {}
  void setBarComponent(juce::Component* bar);
  juce::Component* getBarComponent() const { return bar_.getComponent(); }
  bool isShown() const { return shown_; }
  // Slides in or out over the milliseconds (jumps for 0 or less); nothing when the shown state
  // does not change.
  void animateBar(bool show, int duration);
  // The bounds the container takes below the component above it (`above` is the bottom edge of
  // that component), between the side toolbars.
  juce::Rectangle<int> placeBelow(int left, int above, int right) const;
  void paint(juce::Graphics& g) override;
  void resized() override;

 private:
  PatcherFrameComponent& frame_;
  bool shown_ = false;
  juce::Component::SafePointer<juce::Component> bar_;
  juce::Image snapshot_;
};

class DividerComponent;

// The drawer at the right of the window: an optional bar at its top and a content.
class DrawerComponent : public juce::Component {
 public:
  explicit DrawerComponent(PatcherFrameComponent& frame) : frame_(frame) {}
  void setContent(juce::Component* content);
  juce::Component* getContent() const { return content_.getComponent(); }
  void setBar(juce::Component* bar);
  juce::Component* getBar() const { return bar_.getComponent(); }
  int rememberedWidth = 0;
  void resized() override;

 private:
  PatcherFrameComponent& frame_;
  juce::Component::SafePointer<juce::Component> bar_;
  juce::Component::SafePointer<juce::Component> content_;
};

// The draggable bar between the patcher and the drawer.
class DividerComponent : public juce::Component {
 public:
  static constexpr int kWidth = 6;
  DividerComponent(PatcherFrameComponent& frame, DrawerComponent& drawer);
  void paint(juce::Graphics& g) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;

 private:
  PatcherFrameComponent& frame_;
  DrawerComponent& drawer_;
  juce::Rectangle<int> dragStart_;
};

// The one child of the frame that holds all other parts but the divider, drawer and click
// screen; it keeps the keyboard focus inside the patcher.
class PatcherFrameComponentFocusContainer : public juce::Component,
                                            private juce::FocusChangeListener {
 public:
  explicit PatcherFrameComponentFocusContainer(PatcherFrameComponent& frame);
  ~PatcherFrameComponentFocusContainer() override;
  void focusGained(FocusChangeType cause) override;

 private:
  void globalFocusChanged(juce::Component* focused) override;
  PatcherFrameComponent& frame_;
  juce::Component::SafePointer<juce::Component> lastFocused_;
};

// A screen over the frame that sends "clickinscreen" to its object on a press.
class PatcherFrameClickScreenComponent : public juce::Component {
 public:
  PatcherFrameClickScreenComponent(PatcherFrameComponent& frame, object* target);
  void mouseDown(const juce::MouseEvent& e) override;
  object* target() const { return target_; }

 private:
  PatcherFrameComponent& frame_;
  object* target_;
};

class PatcherFrameComponent : public juce::Component,
                              public FramePart,
                              private juce::ComponentListener,
                              private juce::ChangeListener {
 public:
  // Toolbar positions.
  enum { kBottom = 0, kTop = 1, kLeft = 2, kRight = 3 };
  // Bars below the top toolbar, top to bottom.
  enum Bar { kFormatPaletteBar = 0, kFindBar = 1, kMessageBar = 2 };
  static constexpr int kAnimationMs = 200;
  static constexpr int kMinimumDrawerWidth = 50;

  explicit PatcherFrameComponent(t_patcherview* view);
  ~PatcherFrameComponent() override;

  // ---- FramePart ----
  juce::Component* component() override { return this; }
  void setBounds(int x, int y, int width, int height) override {
    juce::Component::setBounds(x, y, width, height);
  }
  bool getScreenBounds(t_rect* r) override;
  void getBoundsForPatcherComponentBounds(int x, int y, int width, int height, int* fx, int* fy,
                                          int* fwidth, int* fheight) override;
  bool getTabComponentScreenBounds(t_rect* r) override;
  void adjustPatcherRectForSave(t_rect* r) override;
  void updateTabs() override;
  void toolbarChanged() override;
  void setToolbarMode(long mode, bool animate) override;
  void updateObtrusiveErrors() override;
  void updateToolbarTimers() override;
  bool isFindVisible() override;

  using juce::Component::getScreenBounds;
  using juce::Component::setBounds;

  // ---- slots ----
  // A toolbar at a position (owned by the caller; null empties the slot). It is added to the
  // focus container, shown when it has children (items).
  void setToolbarComponent(int position, juce::Component* toolbar);
  juce::Component* getPatcherToolbarComponent(int position) const;
  void setBarComponent(Bar bar, juce::Component* c);
  PatcherFrameBarContainerComponent& barContainer(Bar bar) { return *bars_[bar]; }
  // The tabbed component that replaces the patcher component (owned by the caller; null gives
  // the place back to the patcher component).
  void setTabbedComponent(juce::Component* tabbed);

  // ---- layout ----
  void layout();
  void resized() override;
  void paint(juce::Graphics& g) override;
  int getToolbarHeightForLayout(int position) const;
  int getToolbarWidthForLayout(int position) const;
  int getHeightOfAllTopBars() const;
  int getHeightOfTopBarsThatCurrentlyConsumePatcherSpace() const;
  int getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar() const;
  bool isFormatPaletteVisible() const;
  void setFindVisible(bool visible);
  juce::Component* getMainComponent() const;
  juce::Rectangle<int> getBoundsForPatcherComponentBounds(juce::Rectangle<int> r) const;
  juce::Rectangle<int> getBoundsForPatcherAndVisibleBars() const;
  juce::Rectangle<int> getMonitorRectReducedByWindowBorders() const;
  long getToolbarMode() const { return toolbarMode_; }
  bool shouldToolbarBeShowing(int position) const;
  bool isToolbarPinned(int position) const;
  bool isFullScreenNow() const;

  // ---- window resizing ----
  void notifyToolbarPinChanged(juce::Component* toolbar);
  void updateWindowBounds();
  void cancelCurrentWindowAnimation();
  bool isWindowAnimating() const { return windowAnimating_; }
  bool isDrawerAnimating() const { return drawerAnimating_; }

  // ---- drawer ----
  void openDrawer(juce::Component* content);
  void closeDrawer(bool byDrag);
  void updateDrawerButtonState(symbol* s);
  int getDrawerWidth() const;
  bool isDrawerOpen() const { return drawerOpen_; }
  DrawerComponent* getDrawer() const { return drawer_.get(); }
  DividerComponent* getDivider() const { return divider_.get(); }
  void dividerBarDragStart();
  void dividerBarDragStop(juce::Rectangle<int> startBounds);
  // The drawer width the view's drawer controller keeps (its "drawerwidth"), brought into
  // 50 ... frame width.
  int storedDrawerWidth() const;
  void storeDrawerWidth(int width);

  // ---- click screen ----
  void addClickScreen(object* target, const int exclusions[4]);
  void removeClickScreen();
  void sizeClickScreen();
  PatcherFrameClickScreenComponent* getClickScreen() const { return clickScreen_.get(); }

  t_patcherview* getView() const { return view_; }
  PatcherFrameComponentFocusContainer& focusContainer() { return *focus_; }
  juce::Component* activePatcherComponent() const { return getMainComponent(); }

  // A resize by the user with Ctrl held goes to the drawer (the window layer tells).
  void setUserResizingDrawer(bool on) { userResizingDrawer_ = on; }

 private:
  void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;
  void changeListenerCallback(juce::ChangeBroadcaster* source) override;
  void animationEnded();
  juce::Component* topLevel() const;

  t_patcherview* view_;
  juce::Component::SafePointer<juce::Component> tabbed_;
  juce::Component::SafePointer<juce::Component> patcherComponent_;
  std::unique_ptr<PatcherFrameComponentFocusContainer> focus_;
  juce::Component::SafePointer<juce::Component> toolbars_[4];
  long toolbarMode_ = 1;
  std::unique_ptr<DividerComponent> divider_;
  std::unique_ptr<DrawerComponent> drawer_;
  bool windowAnimating_ = false;
  bool drawerAnimating_ = false;
  juce::Component::SafePointer<juce::Component> changing_;
  bool drawerOpen_ = false;
  bool fullScreenSeen_ = false;
  bool toolbarModeChanged_ = false;
  juce::Rectangle<int> contentScreenBounds_;
  bool contentSqueezed_ = false;
  bool closedByDrag_ = false;
  bool userResizingDrawer_ = false;
  bool inLayout_ = false;
  juce::Point<int> viewPositionBefore_, viewPositionAfter_;
  bool squeezeBookkept_ = false;
  std::unique_ptr<PatcherFrameClickScreenComponent> clickScreen_;
  int clickExclusions_[4] = {0, 0, 0, 0};  // top, left, bottom, right
  std::unique_ptr<PatcherFrameBarContainerComponent> bars_[3];
};

// Fills the view's seam: window views made from here on get a patcher frame.
void install_patcherframe();

}  // namespace zub::ui
