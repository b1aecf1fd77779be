// Drops onto the canvas of a patcher component: what the component adds to its drop-target
// base. The toolkit's drag image follows the pointer as it is (the toolkit asks no offset of the
// target), so the snapping is applied to the drop point itself: the item lands on the grid.
#include <cmath>

#include "kernel/runtime/symbol.h"
#include "patcher/snapping.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patchercomponent/snapping.h"
#include "ui/popups/dragrecipient.h"
#include "ui/popups/jdrag.h"

namespace zub::ui {

namespace {

// A description that does not parse as a jdrag gives null and counts as no colour.
bool drops_is_colour(const juce::DragAndDropTarget::SourceDetails& d) {
  static symbol* const s_color = gensym("color");
  t_jdrag* drag = jdrag_fromstring(d.description.toString().toRawUTF8());
  return drag && jdrag_matchdragrole(drag, s_color, 0);
}

// The clamp to plus or minus 1e6 comes before the cast, which is undefined for values outside int.
// 12.9 gives 12, -12.9 gives -12, 5e9 gives 1000000, and NaN or an infinity gives 0.
int drops_trunc(double v) {
  if (!std::isfinite(v)) return 0;
  return int(std::trunc(std::fmax(-1e6, std::fmin(1e6, v))));
}

}  // namespace

// Turns a component position into whole canvas units. A colour skips the grid and keeps the spot
// under the pointer, where another item may be moved to a grid point.
juce::Point<int> PatcherComponent::dropPoint(int x, int y, bool colour) {
  double cx = 0, cy = 0;
  componentPositionToCanvas(this, x, y, &cx, &cy);
  bool grid = false;
  getEffectiveSnapSettings(*this, &grid, nullptr);
  if (!colour && grid) jpatcher_snappointtogrid(patcher_, &cx, &cy);
  return {drops_trunc(cx), drops_trunc(cy)};
}

// During a drop the base works with the canvas point made by dropPoint, which localPointToGlobal
// would misread as a component position. So x and y are ignored then, and the screen point saved
// before the drop is returned.
bool PatcherComponent::recipientToScreen(int x, int y, int* sx, int* sy) {
  if (droppingCanvas_) {
    *sx = dropScreen_.x;
    *sy = dropScreen_.y;
    return true;
  }
  const juce::Point<int> p = localPointToGlobal(juce::Point<int>(x, y));
  *sx = p.x;
  *sy = p.y;
  return true;
}

void PatcherComponent::itemDragExit(const SourceDetails& details) {
  DragRecipient::itemDragExit(details);
  if (snapper_) snapper_->freeAlignmentGuides(false);
}

void PatcherComponent::fileDragExit(const juce::StringArray& files) {
  DragRecipient::fileDragExit(files);
  if (snapper_) snapper_->freeAlignmentGuides(false);
}

void PatcherComponent::itemDropped(const SourceDetails& details) {
  if (snapper_) snapper_->freeAlignmentGuides(false);
  const juce::Point<int> at = details.localPosition.toInt();
  SourceDetails onCanvas(details.description, details.sourceComponent.get(),
                         dropPoint(at.x, at.y, drops_is_colour(details)));
  // Taken from the untouched component position and before the flag goes up, since
  // recipientToScreen reads it while the base handles the drop.
  dropScreen_ = localPointToGlobal(at);
  droppingCanvas_ = true;
  DragRecipient::itemDropped(onCanvas);
  droppingCanvas_ = false;
}

void PatcherComponent::filesDropped(const juce::StringArray& files, int x, int y) {
  if (snapper_) snapper_->freeAlignmentGuides(false);
  const juce::Point<int> at = dropPoint(x, y, false);
  dropScreen_ = localPointToGlobal(juce::Point<int>(x, y));
  droppingCanvas_ = true;
  DragRecipient::filesDropped(files, at.x, at.y);
  droppingCanvas_ = false;
}

namespace {

juce::DragAndDropTarget::SourceDetails drops_url(const juce::String& text, int x, int y) {
  return {translateURLIntoDragDescription(text), nullptr, {x, y}};
}

}  // namespace

bool PatcherComponent::isInterestedInTextDrag(const juce::String& text) {
  return DragRecipient::isInterestedInDragSource(drops_url(text, 0, 0));
}
void PatcherComponent::textDragEnter(const juce::String& text, int x, int y) {
  DragRecipient::itemDragEnter(drops_url(text, x, y));
}
void PatcherComponent::textDragMove(const juce::String& text, int x, int y) {
  DragRecipient::itemDragMove(drops_url(text, x, y));
}
void PatcherComponent::textDragExit(const juce::String& text) {
  // Goes through this class's own itemDragExit, unlike enter and move, so the alignment guides are
  // freed too.
  itemDragExit(drops_url(text, 0, 0));
}
void PatcherComponent::textDropped(const juce::String& text, int x, int y) {
  // Takes the path of an item drop, so the point is snapped and its screen position kept in the
  // same way.
  itemDropped(drops_url(text, x, y));
}

}  // namespace zub::ui
