// The tabs of a patcher window: when the window's patcher has a tab list, the window's frame
// shows a `PatcherTabbedComponent` above the patcher area. Each tab shows a patcher view: the
// window's own view for the window's own patcher, or a view made for the tab. A tab named "?"
// is a menu button, not a page. The frame, the view's commands and the find results ask it
// which view is current and which tab shows a view.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "graphics/gui/lookandfeel.h"
#include "kernel/runtime/types.h"

struct t_patcherview;

namespace zub::ui {

class PatcherTabbedComponent;

// A tab button; the one named "?" opens its menu on mouse-down and never becomes current.
class PatcherTabBarButton : public juce::TabBarButton {
 public:
  PatcherTabBarButton(const juce::String& name, juce::TabbedButtonBar& bar);
  void clicked(const juce::ModifierKeys& mods) override;
  bool isMenuButton() const { return menuButton_; }

 private:
  bool menuButton_;
};

class PatcherTabbedComponent : public juce::TabbedComponent, private juce::FocusChangeListener {
 public:
  explicit PatcherTabbedComponent(t_patcherview* windowView);
  ~PatcherTabbedComponent() override;

  // Rebuilds the tabs from the window patcher's tab list: tabs of the same records keep their
  // views; views made for records that are gone are freed; the tab that showed the current view
  // stays current (else the first).
  void updateTabs();
  // One record: its tab is added at the next index (its data made when it is new).
  void addPatchertabIfNeededElseUpdateName(object* tab);
  t_patcherview* getCurrentTabPatcherview();
  int getIndexForPatcherview(t_patcherview* v);
  t_patcherview* getPatcherviewForTab(int index);
  // The current tab's view is activated, the program's active window becomes the holder, and
  // the component that last had the keyboard in the page gets it back.
  void activateCurrentTabPatcherview();
  void deletePendingFreeOnAllTabData();
  // The number of tab records known (tabs of the latest rebuild).
  int getNumTabData() const { return int(tabData_.size()); }

  // The tabs of the overflow menu: (item id = index + 1, name), not the "?" tab and only tabs
  // whose button is hidden; shown and chosen by showExtraItemsMenu.
  std::vector<std::pair<int, juce::String>> getExtraItems();
  void showExtraItemsMenu();
  // The tab bar's context menu, and its one entry chosen: the window patcher's
  // "showrootpatcherontab" flips through its editing controller (undoable).
  juce::PopupMenu getTabBarMenu();
  void toggleShowRootPatcherOnTab();

  void currentTabChanged(int index, const juce::String& name) override;
  void popupMenuClickOnTab(int index, const juce::String& name) override;
  juce::TabBarButton* createTabButton(const juce::String& name, int index) override;
  void paint(juce::Graphics& g) override;

 private:
  struct TabData;
  class BarMouseListener;
  class TabsLookAndFeel;
  void globalFocusChanged(juce::Component* focused) override;
  TabData* dataForIndex(int index);

  t_patcherview* windowView_;
  object* holder_ = nullptr;
  std::vector<std::unique_ptr<TabData>> tabData_;
  int nextIndex_ = 0;
  bool suppressChanges_ = false;
  std::unique_ptr<TabsLookAndFeel> lookAndFeel_;
  std::unique_ptr<BarMouseListener> barListener_;
};

}  // namespace zub::ui
