// The patcher toolbars: up to four per window, one on each edge of the window's content. Each is
// a toolkit toolbar whose items come from the toolbar definition of the interface files that the
// active view's "toolbarid" selects (ui/toolbars/toolbarservices.h). The window's frame holds
// them and answers what they ask of it (`PatcherToolbarHost`).
//
// Item ids given to the toolkit: the definition's item at index i has id i + 1; the items named
// "-", " ", "--" and ":" are the separator bar (-1), the spacer (-2), the flexible spacer (-3)
// and a narrow spacer of a quarter of the thickness (-4, made by our factory); 1074 is the
// margin item of vertical toolbars; a horizontal toolbar ends with a blank 16-pixel item (1075,
// never offered) that keeps the items clear of the pin, because the toolkit's toolbar offers
// its items its whole length.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/runtime/types.h"

struct t_jtoolbaritem;
struct t_jpatcher;
struct t_patcherview;

namespace zub::ui {

class PatcherToolbarComponent;
class PatcherToolbarItemComponent;

// What a toolbar asks of the frame that holds it.
class PatcherToolbarHost {
 public:
  virtual ~PatcherToolbarHost() = default;
  // The view of the current tab (or the window's view); null without one.
  virtual t_patcherview* getActivePatcherview() = 0;
  // Whether tabs, the find bar or the format palette lie under the top toolbar.
  virtual bool showsBarsUnderTopToolbar() { return false; }
  // The frame's screen bounds: captions stay inside them.
  virtual juce::Rectangle<int> getFrameScreenBounds() { return {}; }

  // Pinned and sliding toolbars. The toolbar mode: 0 hidden, 1 always shown, 2 dynamic.
  virtual int getToolbarMode() { return 1; }
  // The rectangle of the patcher and the visible bars, in the frame's coordinates (the
  // toolbars' parent), and the heights of the top bars that hide with the top toolbar and of
  // all top bars.
  virtual juce::Rectangle<int> getBoundsForPatcherAndVisibleBars() { return {}; }
  virtual int getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar() { return 0; }
  virtual int getHeightOfAllTopBars() { return 0; }
  virtual bool anyTopBarsHaveFocus() { return false; }
  virtual bool isAnimatingWindow() { return false; }
  virtual void cancelCurrentWindowAnimation() {}
  // A toolbar's pin changed: the frame lays the window out again.
  virtual void notifyToolbarPinChanged(PatcherToolbarComponent* toolbar) { (void)toolbar; }
  // The frame's toolbar at a position (null when none), and the frame component itself, whose
  // mouse the toolbars watch.
  virtual PatcherToolbarComponent* getToolbar(int position) {
    (void)position;
    return nullptr;
  }
  virtual juce::Component* getFrameComponent() { return nullptr; }
};

class PatcherToolbarPinComponent;
class PatcherToolbarAreaListener;

class PatcherToolbarItemFactory : public juce::ToolbarItemFactory {
 public:
  enum { marginItemId = 1074, endItemId = 1075, narrowSpacerId = -4 };

  PatcherToolbarItemFactory(PatcherToolbarComponent& toolbar, symbol* toolbarid, int position);

  void getAllToolbarItemIds(juce::Array<int>& ids) override;
  void getDefaultItemSet(juce::Array<int>& ids) override;
  juce::ToolbarItemComponent* createItem(int itemId) override;
  // Refreshes the enabled and checked states of the toolbar's item components.
  void updateToolbar();

  // The spacer id of an item name, 0 for an ordinary item.
  static int spacerIdForName(const char* name);
  const std::vector<t_jtoolbaritem*>& items() const { return items_; }
  t_jtoolbaritem* itemForId(int id) const;

 private:
  PatcherToolbarComponent& toolbar_;
  int position_;
  std::vector<t_jtoolbaritem*> items_;
};

class PatcherToolbarComponent : public juce::Toolbar, private juce::Timer {
 public:
  enum Position { bottom = 0, top = 1, left = 2, right = 3 };
  static constexpr int kThickness = 34;
  static constexpr int kRefreshMs = 333;

  PatcherToolbarComponent(PatcherToolbarHost& host, Position position);
  ~PatcherToolbarComponent() override;

  Position getPosition() const { return position_; }
  bool isVerticalPosition() const { return position_ == left || position_ == right; }
  PatcherToolbarHost& getHost() { return host_; }
  t_patcherview* getActivePatcherview() { return host_.getActivePatcherview(); }
  symbol* getToolbarId() const { return toolbarid_; }

  // Rebuilds the items from the active view's toolbar id.
  void toolbarChanged();
  void init();
  void updateToolbar();
  // Starts the 333 ms refresh while the toolbar is shown in an active window outside an editing
  // transaction; otherwise refreshes once (not inside a transaction) and stops it.
  void updateTimer();
  bool isRefreshing() const { return isTimerRunning(); }
  PatcherToolbarItemComponent* getToolbarItemComponent(symbol* name);
  bool captionWouldBeOverTabs();
  bool isWindowActive();
  // While set, the window counts as active whatever the desktop says (tests off the desktop).
  static void setAssumeActiveWindow(bool on);

  // When the mouse last left an item (ms): the next item's caption then shows at once.
  int64_t lastCaptionExitTime = 0;

  // The edit menu for a click on the item component (null: on the bar itself): the item that
  // can be removed (null when none) and the items that can be added back.
  struct EditMenu {
    t_jtoolbaritem* removable = nullptr;
    std::vector<t_jtoolbaritem*> addable;
    bool offered() const { return removable || !addable.empty(); }
  };
  EditMenu getEditMenu(juce::Component* clicked);
  // Runs the menu's choice: 5000 removes, k adds the k-th item to add; then rebuilds.
  void chooseEditMenuItem(const EditMenu& menu, int choice);
  void showEditMenu(juce::Component* clicked, juce::Point<int> screen);

  // ---- pinning and sliding
  static constexpr int kActivationMargin = 4;
  // The patcher attribute that keeps the pin of this position, and its bit in
  // "toolbars_unpinned_last_save".
  symbol* getPinnedPatcherAttributeName() const;
  int getUnpinnedLastSaveBit() const;
  // The pin kept in the patcher: 1 pinned, 2 unpinned, 0 (never set) as at the last save.
  bool getPatcherToolbarPinnedAttribute();
  bool getPatcherToolbarPinnedLastSave(t_jpatcher* p);
  void setToolbarPinned(bool pinned, bool notify);
  void setAllToolbarsPinned(bool pinned);
  bool isPinned() const { return pinned_; }
  bool isShowing() const { return showing_; }
  void showDynamicToolbar(bool animate);
  void hideDynamicToolbar(bool animate);
  void lockDynamicToolbar(bool lock) { lockCount_ += lock ? 1 : -1; }
  bool shouldToolbarBeShowing();
  juce::Rectangle<int> getBoundsForDynamicLayout();
  // Whether a screen point lies in the zone that slides the unpinned toolbar in.
  bool isScreenPositionInActivationArea(juce::Point<int> screen);
  int findMidpointSpaceBetweenIcons();
  void positionPin();
  PatcherToolbarPinComponent* getPin() const { return pin_.get(); }
  PatcherToolbarAreaListener* getAreaListener() const { return areaListener_.get(); }
  bool isMouseInside() const { return mouseInside_; }
  void setMouseInside(bool inside);
  // Sliding without the toolkit's animator (tests).
  static void setAnimate(bool on);

  void paint(juce::Graphics& g) override;
  void resized() override;
  void moved() override { positionPin(); }
  void mouseDown(const juce::MouseEvent&) override {}

 private:
  class EditListener;
  void updateDynamicBounds(bool animate);
  bool pinned_ = true;
  bool showing_ = true;
  int lockCount_ = 0;
  bool mouseInside_ = false;
  std::unique_ptr<PatcherToolbarPinComponent> pin_;
  std::unique_ptr<PatcherToolbarAreaListener> areaListener_;
  void timerCallback() override { updateToolbar(); }

  PatcherToolbarHost& host_;
  Position position_;
  symbol* toolbarid_;
  std::unique_ptr<PatcherToolbarItemFactory> factory_;
  std::unique_ptr<EditListener> editListener_;
  bool windowActive_ = false;
};

}  // namespace zub::ui
