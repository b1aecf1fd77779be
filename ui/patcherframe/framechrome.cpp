/*
 * Builds the chrome of a patcher window (find bar, tabs, four toolbars), owns it, and lends plain
 * pointers to the slots of the base frame, which does the layout. Because the slots own nothing, a
 * part leaves its slot before it is destroyed. Toolbar state reaches the base through the
 * component properties "pinned" and "hasitems", which syncToolbar writes. Changes therefore bring
 * the parts and properties up to date first and call the base version afterwards, since that lays
 * out or resizes from them.
 */
#include "ui/patcherframe/framechrome.h"

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "patcher/records.h"
#include "ui/patcherview/patcherview.h"

namespace zub::ui {

PatcherWindowFrameComponent::PatcherWindowFrameComponent(t_patcherview* view)
    : PatcherFrameComponent(view) {
  find_ = std::make_unique<FindComponent>(true);
  setBarComponent(kFindBar, find_.get());
  // The index is both the slot number and the toolbar's Position, so the two numberings must
  // agree.
  for (int pos = 0; pos < 4; ++pos) {
    toolbars_[pos] = std::make_unique<PatcherToolbarComponent>(
        *this, static_cast<PatcherToolbarComponent::Position>(pos));
    setToolbarComponent(pos, toolbars_[pos].get());
    // The slot shows a toolbar that has any child component, the overflow button included; this
    // sync hides one without items again.
    syncToolbar(*toolbars_[pos]);
  }
  // The tabs come with the view's first updateTabs, once the view holds this frame.
}

PatcherWindowFrameComponent::~PatcherWindowFrameComponent() {
  // The frame lets go of the parts before they go.
  setTabbedComponent(nullptr);
  tabs_.reset();
  for (int pos = 0; pos < 4; ++pos) setToolbarComponent(pos, nullptr);
  for (auto& t : toolbars_) t.reset();
  setBarComponent(kFindBar, nullptr);
  find_.reset();
}

void PatcherWindowFrameComponent::syncToolbar(PatcherToolbarComponent& t) {
  t.getProperties().set("pinned", t.isPinned());
  // The toolkit's toolbar always holds its (hidden) overflow button: count items instead.
  const bool items = t.getNumItems() > 0;
  t.getProperties().set("hasitems", items);
  // A hidden toolbar takes no room, so only a flip of visibility needs a new layout.
  if (t.isVisible() != items) {
    t.setVisible(items);
    layout();
  }
}

void PatcherWindowFrameComponent::setFindVisible(bool visible, bool selectAll) {
  if (find_) find_->setSelectAllVisible(selectAll);
  PatcherFrameComponent::setFindVisible(visible);
}

void PatcherWindowFrameComponent::updateTabs() {
  t_patcherview* v = getView();
  // A tab list without a first element counts as no tabs.
  const bool wanted = v && v->v_patcher && v->v_patcher->p_tabs && v->v_patcher->p_tabs->head;
  if (wanted && !tabs_) {
    tabs_ = std::make_unique<PatcherTabbedComponent>(v);
    setTabbedComponent(tabs_.get());
  }
  if (tabs_) tabs_->updateTabs();
  if (!wanted && tabs_) {
    // Emptying the slot first puts the patcher component back into the frame before the tabs are
    // destroyed.
    setTabbedComponent(nullptr);
    tabs_.reset();
  }
  PatcherFrameComponent::updateTabs();
}

int PatcherWindowFrameComponent::getTabIndexForView(t_patcherview* v) {
  return tabs_ ? tabs_->getIndexForPatcherview(v) : -1;
}

void PatcherWindowFrameComponent::setCurrentTabIndex(int index, bool notify) {
  // An index out of range is ignored, such as the -1 that getTabIndexForView gives without tabs.
  if (tabs_ && index >= 0 && index < tabs_->getNumTabs()) tabs_->setCurrentTabIndex(index, notify);
}

void PatcherWindowFrameComponent::toolbarChanged() {
  for (auto& t : toolbars_)
    if (t) {
      t->toolbarChanged();
      syncToolbar(*t);
    }
  PatcherFrameComponent::toolbarChanged();
}

void PatcherWindowFrameComponent::updateToolbarTimers() {
  for (auto& t : toolbars_)
    if (t) t->updateTimer();
}

PatcherToolbarComponent* PatcherWindowFrameComponent::getToolbar(int position) {
  return position >= 0 && position < 4 ? toolbars_[position].get() : nullptr;
}

t_patcherview* PatcherWindowFrameComponent::getActivePatcherview() {
  if (tabs_)
    if (t_patcherview* v = tabs_->getCurrentTabPatcherview()) return v;
  return getView();
}

bool PatcherWindowFrameComponent::showsBarsUnderTopToolbar() {
  return tabs_ != nullptr || isFindVisible() || isFormatPaletteVisible();
}

juce::Rectangle<int> PatcherWindowFrameComponent::getFrameScreenBounds() {
  return isShowing() ? juce::Component::getScreenBounds() : getBounds();
}

bool PatcherWindowFrameComponent::anyTopBarsHaveFocus() {
  // Relies on the Bar values running without a gap from the format palette to the message bar.
  for (int bar = kFormatPaletteBar; bar <= kMessageBar; ++bar)
    if (barContainer(Bar(bar)).hasKeyboardFocus(true)) return true;
  return false;
}

void PatcherWindowFrameComponent::notifyToolbarPinChanged(PatcherToolbarComponent* toolbar) {
  if (!toolbar) return;
  // The base reads "pinned" while it works out the new window size, so the property has to be
  // current first.
  syncToolbar(*toolbar);
  PatcherFrameComponent::notifyToolbarPinChanged(toolbar);
}

}  // namespace zub::ui
