// The frame of a patcher window with its chrome: the find bar, the window tabs and the four
// toolbars, made here and put into the frame's slots. The frame itself only lays out plain
// components; this class owns them and answers the view's and the toolbars' questions about
// them.
//
// Main thread only.
#pragma once

#include <memory>

#include "ui/patcherframe/patcherframe.h"
#include "ui/patcherview/tabs.h"
#include "ui/popups/findbar.h"
#include "ui/toolbars/toolbar.h"

namespace zub::ui {

class PatcherWindowFrameComponent : public PatcherFrameComponent, public PatcherToolbarHost {
 public:
  explicit PatcherWindowFrameComponent(t_patcherview* view);
  ~PatcherWindowFrameComponent() override;

  // ---- FramePart ----
  FindComponent* getFindComponent() override { return find_.get(); }
  void setFindVisible(bool visible, bool selectAll) override;
  using PatcherFrameComponent::setFindVisible;
  // Makes the tabbed component when the window patcher has tabs (and drops it when it has none
  // any more), and rebuilds its tabs.
  void updateTabs() override;
  bool hasTabs() override { return tabs_ != nullptr; }
  int getTabIndexForView(t_patcherview* v) override;
  void setCurrentTabIndex(int index, bool notify) override;
  void toolbarChanged() override;
  void updateToolbarTimers() override;

  PatcherTabbedComponent* getTabbedComponent() const { return tabs_.get(); }
  PatcherToolbarComponent* getToolbar(int position) override;

  // ---- PatcherToolbarHost ----
  t_patcherview* getActivePatcherview() override;
  bool showsBarsUnderTopToolbar() override;
  juce::Rectangle<int> getFrameScreenBounds() override;
  int getToolbarMode() override { return int(PatcherFrameComponent::getToolbarMode()); }
  juce::Rectangle<int> getBoundsForPatcherAndVisibleBars() override {
    return PatcherFrameComponent::getBoundsForPatcherAndVisibleBars();
  }
  int getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar() override {
    return PatcherFrameComponent::getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar();
  }
  int getHeightOfAllTopBars() override { return PatcherFrameComponent::getHeightOfAllTopBars(); }
  bool anyTopBarsHaveFocus() override;
  bool isAnimatingWindow() override { return isWindowAnimating(); }
  void cancelCurrentWindowAnimation() override {
    PatcherFrameComponent::cancelCurrentWindowAnimation();
  }
  void notifyToolbarPinChanged(PatcherToolbarComponent* toolbar) override;
  using PatcherFrameComponent::notifyToolbarPinChanged;
  juce::Component* getFrameComponent() override { return this; }

 private:
  // A toolbar shows when it holds items; its pin goes to the frame's "pinned" property.
  void syncToolbar(PatcherToolbarComponent& t);

  std::unique_ptr<FindComponent> find_;
  std::unique_ptr<PatcherTabbedComponent> tabs_;
  std::unique_ptr<PatcherToolbarComponent> toolbars_[4];
};

}  // namespace zub::ui
