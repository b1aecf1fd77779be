/*
 * Builds the component tree of one patcher view, sizes its scrollable canvas around the boxes, and
 * shows or hides boxes and cords to suit the view's locked and presentation state. Three spaces
 * meet here: canvas units as stored in the document, integer positions in the world component, and
 * positions in the content component that the viewport scrolls; the zoom controller converts
 * between them. Resizes, zooms, offset changes and visibility passes end up in doUpdateBounds,
 * which recomputes the canvas extent and then restores the scroll position. Boxes and cords are
 * found through two tables keyed by document object, so a request about an object without a
 * component here is answered with null, false or no action. The component tree is held by raw
 * pointers, which makes the order of the destructor's steps matter.
 */
#include "ui/patchercomponent/patchercomponent.h"

#include <algorithm>
#include <cmath>

#include "graphics/rounding.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/boxscaling.h"
#include "ui/patchercomponent/snapping.h"
#include "ui/patcherview/patcherview.h"
#include "ui/widgets/eventcontexts.h"

// jassert does its check in debug builds only, so in a release build a call from another thread
// goes on unnoticed.
#define ZUB_PC_ASSERT_MAIN_THREAD() jassert(juce::MessageManager::existsAndIsCurrentThread())

namespace zub::ui {

// Milliseconds, shared by all patcher components. It is the fade length of a visibility pass that
// is not animated, and a snapshot sets it to 0 for its own duration when asked for no fade.
int PatcherComponent::s_boxfadetime = 200;

namespace {

// Document coordinates made sound before they meet integer pixels.
double pc_coord(double v) {
  // NaN has to be caught first: its comparisons are all false, so clamp would hand it through, and
  // converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  // Infinities and huge values end at one million either way, which leaves room in an int for the
  // sums and zoom factors that follow.
  return std::clamp(v, -1e6, 1e6);
}

// Broadcasts through object_notify, whereas pc_send_view calls a method on the view itself.
void pc_notify_view(t_patcherview* v, const char* message) {
  if (v) object_notify(v, gensym(message), nullptr);
}

// The lookup with zgetfn comes first, so a view without a method for this message is left alone.
void pc_send_view(t_patcherview* v, const char* message) {
  symbol* s = gensym(message);
  if (v && zgetfn(v, s)) object_method(v, s);
}

// The largest picture a snapshot makes (pixels on a side).
constexpr int kSnapshotMaxSide = 16384;

}  // namespace

// ---- construction ----

PatcherComponent::PatcherComponent(t_jpatcher* patcher, t_patcherview* view)
    : DragRecipient(this),
      patcher_(patcher),
      view_(view),
      controller_(patcher ? jpatcher_get_controller(patcher) : nullptr),
      selectedBoxes_(this, "selectedboxes"),
      selectedLines_(this, "selectedlines") {
  ZUB_PC_ASSERT_MAIN_THREAD();
  // A static initialiser runs once per process, so the preference is defined with the first
  // patcher component and not again with later ones.
  static const bool defined = [] {
    zub::hook(&ViewParts::define_preference)(
        "patcher_boxsnapmargin", "long", "Box Snap Margin", "Patching",
        zub::to_method(&patchercomponent_getboxsnapmargin),
        zub::to_method(&patchercomponent_setboxsnapmargin));
    return true;
  }();
  (void)defined;
  // Keyboard focus belongs to content_; focusGained passes on any focus that still arrives here.
  setWantsKeyboardFocus(false);
  // Made before the child components, because queueUpdateBounds ignores requests while this handle
  // is null.
  updateBoundsQelem_ = qelem_new(this, zub::to_method(&PatcherComponent::updateBoundsQelemFn));
  // Room for the components of the first build, made at once.
  if (patcher_ && patcher_->p_boxes) {
    // A negative size is raised to 0 before the cast: -1 as a size_t would be the largest value
    // there is and reserve would throw.
    const size_t n = size_t(std::max<int32_t>(0, linklist_getsize(patcher_->p_boxes)));
    boxTable_.reserve(n);
    boxComponents_.reserve(n);
  }
  if (patcher_ && patcher_->p_lines) {
    const size_t n = size_t(std::max<int32_t>(0, linklist_getsize(patcher_->p_lines)));
    lineTable_.reserve(n);
    patchlineComponents_.reserve(n);
  }

  // The nesting is viewport, content, world, layers. These are raw pointers whose deletion is
  // spelled out in the destructor.
  content_ = new PatcherContentComponent(this);
  world_ = new PatcherWorldComponent();
  backgroundLayer_ = new PatcherLayerComponent(this);
  boxLayer_ = new PatcherLayerComponent(this);
  patchlineLayer_ = new PatcherLayerComponent(this);
  overlayLayer_ = new PatcherLayerComponent(this);
  patchingOverlayLayer_ = new PatcherLayerComponent(this);
  presentationOverlayLayer_ = new PatcherLayerComponent(this);
  // Cords are hit-tested by the gestures, never by the toolkit.
  patchlineLayer_->setInterceptsMouseClicks(false, false);

  zoom_ = std::make_unique<ZoomController>(this, world_);

  content_->addAndMakeVisible(world_);
  // The list is also the stacking order, back to front. updateVisibilityOfContent later moves the
  // cord layer according to the locked state.
  for (PatcherLayerComponent* layer :
       {backgroundLayer_, boxLayer_, patchlineLayer_, overlayLayer_, patchingOverlayLayer_,
        presentationOverlayLayer_})
    world_->addAndMakeVisible(layer);

  viewport_ = new PatcherViewport(this);
  addAndMakeVisible(viewport_);
  // The true gives the viewport ownership of content_, so deleting the viewport deletes the
  // content as well.
  viewport_->setViewedComponent(content_, true);
  // The world reaches kOrigin to each side of its middle, and the negative offset puts that middle
  // at the content's top left corner until doUpdateBounds moves the world.
  world_->setBounds(-ZoomController::kOrigin, -ZoomController::kOrigin,
                    2 * ZoomController::kOrigin, 2 * ZoomController::kOrigin);
  // Each layer fills the world from (0, 0), so a position in a layer and the same position in the
  // world have equal numbers.
  for (int i = 0; i < world_->getNumChildComponents(); ++i)
    world_->getChildComponent(i)->setBounds(world_->getLocalBounds());
  // Besides dropping old images, this is what first turns on the viewport's image buffer for a
  // patcher that has no p_box.
  freeCachedImages();
  snapper_ = std::make_unique<SizingSnapper>(*this);
  // The feedback listeners; the sizing feedback is the snapper's.
  addListener(make_assistance_listener());
  addListener(make_signalprobe_listener());
  addListener(make_patchline_listener(*this));
  addListener(make_boxio_listener());
}

// Gestures are closed and listeners told while the whole tree still stands. After that come the
// selections, the overlays, the cords, the boxes, and last the viewport with whatever it still
// holds. Moving a step up can leave a later one working on deleted components.
PatcherComponent::~PatcherComponent() {
  ZUB_PC_ASSERT_MAIN_THREAD();
  // A gesture under way ends with its view: its transaction is closed once.
  abandonPendingLine(true);
  endSizeBoxes();
  endMoveBoxes();
  endGestureTransaction();
  snapper_.reset();
  // Listeners hear of the end while the boxes and cords can still be reached; the list is then
  // emptied, so the teardown below calls none of them.
  tellListeners([this](PatcherComponentListener& l) { l.freeingPatcherComponent(this); });
  listeners_.clear();
  if (currentEditBox_) {
    BoxComponent* editing = currentEditBox_;
    // Cleared before endEdit runs, so code reached from there that asks for the edit box gets null
    // and does not end the same edit twice.
    currentEditBox_ = nullptr;
    editing->endEdit();
  }
  // The selections hold plain pointers: emptied without telling anyone.
  selectedBoxes_ = SelectedComponentSet(nullptr, "selectedboxes");
  selectedLines_ = SelectedComponentSet(nullptr, "selectedlines");
  // The overlays this component owns leave their layers before the layers delete what is left.
  patchlineHandles_.clear();
  paletteTarget_.reset();
  boxScaling_.reset();
  disableScreen_.reset();
  for (PatcherLayerComponent** layer :
       {&overlayLayer_, &patchingOverlayLayer_, &presentationOverlayLayer_}) {
    // A juce component leaves its parent when it is deleted, so the world no longer holds these
    // three layers when the viewport's deletion reaches it.
    delete *layer;
    *layer = nullptr;
  }
  // removeAllChildren detaches without deleting; the loop below does the deleting from the
  // component's own list.
  patchlineLayer_->removeAllChildren();
  while (!patchlineComponents_.empty()) {
    PatchlineComponent* c = patchlineComponents_.back();
    // Taken off the list before the delete, so anything that walks the list during the destructor
    // does not meet the dying component.
    patchlineComponents_.pop_back();
    delete c;
  }
  // Out of their layers in one sweep from the back, then deleted.
  backgroundLayer_->removeAllChildren();
  boxLayer_->removeAllChildren();
  while (!boxComponents_.empty()) {
    BoxComponent* bc = boxComponents_.back();
    boxComponents_.pop_back();
    delete bc;
  }
  boxTable_.clear();
  lineTable_.clear();
  delete viewport_;  // the canvas, the world and the remaining layers with it
  viewport_ = nullptr;
  content_ = nullptr;
  world_ = nullptr;
  // The zoom controller was made with a pointer to the world and supplies the animator for fades,
  // so it goes after the components.
  zoom_.reset();
  // Freed last, so a bounds update queued during the teardown still meets a valid handle.
  if (updateBoundsQelem_) qelem_free(updateBoundsQelem_);
}

// ---- state ----

bool PatcherComponent::getLocked() { return view_ ? view_->v_locked != 0 : true; }
// Without a view the component counts as locked and as not in presentation, so callers need no
// null test of their own.
bool PatcherComponent::getPresentation() { return view_ ? view_->v_presentation != 0 : false; }
bool PatcherComponent::hasOwner() { return view_ && view_->v_owner; }
bool PatcherComponent::getUnlockedInteraction() {
  return view_ && view_->v_unlockedinteraction;
}
// Without a view the setting is dropped and the getter keeps answering false.
void PatcherComponent::setUnlockedInteraction(bool on) {
  if (view_) view_->v_unlockedinteraction = on ? 1 : 0;
}

// Null comes back both for a null cord and for one that has no component in this view, so callers
// must test the result.
PatchlineComponent* PatcherComponent::patchlineComponentOf(t_jpatchline* line) const {
  if (!line) return nullptr;
  auto it = lineTable_.find(line);
  return it == lineTable_.end() ? nullptr : it->second;
}

// The same document box can be asked for when this view has no component for it; the answer is
// then null, and the methods below that take a t_jbox rely on testing for that.
BoxComponent* PatcherComponent::boxComponentOf(t_jbox* box) const {
  if (!box) return nullptr;
  auto it = boxTable_.find(box);
  return it == boxTable_.end() ? nullptr : it->second;
}

juce::Component* PatcherComponent::contentComponent() { return content_; }

juce::Colour PatcherComponent::getCurrentBackgroundColour() {
  // Opaque white is the answer when there is no patcher, and also when the editing colour reports
  // an error, in which case c is reset in case it was partly written.
  t_jrgba c{1, 1, 1, 1};
  if (patcher_) {
    if (getLocked())
      jpatcher_get_bgcolor(patcher_, &c);
    else if (jpatcher_get_editing_bgcolor(patcher_, &c) != 0)
      c = t_jrgba{1, 1, 1, 1};
  }
  // NaN becomes 0 before the clamp, which would let it through. For the alpha channel that means
  // fully transparent.
  auto unit = [](double v) { return std::isnan(v) ? 0.0f : float(std::clamp(v, 0.0, 1.0)); };
  return juce::Colour::fromFloatRGBA(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

void PatcherComponent::setDragAndDropActive(bool active) {
  // Repeated calls with the same state return here, so a drag that keeps reporting itself does not
  // repaint the content each time.
  if (active == dragAndDropActive_) return;
  dragAndDropActive_ = active;
  if (content_) content_->repaint();
}

object* PatcherComponent::getDragReceiver() { return reinterpret_cast<object*>(patcher_); }
void* PatcherComponent::getDragReference() { return view_; }

// ---- placement ----

void PatcherComponent::setBounds(int x, int y, int width, int height) {
  juce::Component::setBounds(x, y, std::max(0, width), std::max(0, height));
}

void PatcherComponent::getBounds(int* x, int* y, int* width, int* height) {
  // Any of the four outputs may be null when the caller does not want it.
  if (x) *x = getX();
  if (y) *y = getY();
  if (width) *width = getWidth();
  if (height) *height = getHeight();
}

namespace {
t_rect pc_rect(juce::Rectangle<int> r) {
  return t_rect{double(r.getX()), double(r.getY()), double(r.getWidth()), double(r.getHeight())};
}
}  // namespace

// Answers false and leaves *r untouched for a component nested in a tree that is not on the
// desktop, since it has no place on the screen yet.
bool PatcherComponent::getScreenBounds(t_rect* r) {
  if (!r) return false;
  if (getTopLevelComponent()->isOnDesktop()) {
    *r = pc_rect(juce::Component::getScreenBounds());
    return true;
  }
  // Before its window exists the component holds the place on the screen it is to take.
  if (getParentComponent()) return false;
  *r = pc_rect(juce::Component::getBounds());
  return true;
}

bool PatcherComponent::getTopLevelScreenBounds(t_rect* r) {
  // getTopLevelComponent answers the component itself when it has no parent, so top is not null
  // here.
  juce::Component* top = getTopLevelComponent();
  if (!r || !top->isOnDesktop()) return false;
  *r = pc_rect(top->getScreenBounds());
  return true;
}

void PatcherComponent::setTopLevelScreenBounds(const t_rect& r) {
  juce::Component* top = getTopLevelComponent();
  if (!top->isOnDesktop()) return;
  // The document's numbers pass through pc_coord before rounding, and a negative size becomes 0: a
  // width of -20 gives a window of width 0, not an inverted rectangle.
  top->setBounds(gfx::round_int(pc_coord(r.x)), gfx::round_int(pc_coord(r.y)),
                 gfx::round_int(std::max(0.0, pc_coord(r.width))),
                 gfx::round_int(std::max(0.0, pc_coord(r.height))));
}

bool PatcherComponent::getPeerBounds(t_rect* r) {
  juce::ComponentPeer* peer = getPeer();
  if (!r || !peer) return false;
  *r = pc_rect(peer->getBounds());
  return true;
}

bool PatcherComponent::setPeerBounds(int x, int y, int width, int height) {
  juce::ComponentPeer* peer = getPeer();
  if (!peer) return false;
  // Goes straight to the native window; the false states that these are not full-screen bounds.
  peer->setBounds({x, y, std::max(0, width), std::max(0, height)}, false);
  return true;
}

bool PatcherComponent::isFullScreen() {
  juce::ComponentPeer* peer = getPeer();
  return peer && peer->isFullScreen();
}

void PatcherComponent::initBoundsAndVisibility() {
  // The viewport must have its size first, as the visibility pass reads the visible area from it.
  resized();
  // After the first build every component was made in the view's present state, its notices
  // and bounds already given: the first pass redoes only what disagrees.
  const bool fresh = firstPassPending_;
  // Cleared before the pass runs, so just the first call counts as fresh and any later one redoes
  // all the components.
  firstPassPending_ = false;
  updateVisibilityOfContent(false, true, fresh);
}

// ---- the viewport ----

void PatcherComponent::setScrollBarsShown(bool vertical, bool horizontal) {
  if (viewport_) viewport_->setScrollBarsShown(vertical, horizontal);
}

void PatcherComponent::getViewportSize(int* width, int* height) {
  // Without a viewport the size is reported as 0 rather than left unset.
  if (width) *width = viewport_ ? viewport_->getWidth() : 0;
  if (height) *height = viewport_ ? viewport_->getHeight() : 0;
}

int PatcherComponent::getScrollBarThickness() {
  return viewport_ ? viewport_->getScrollBarThickness() : 0;
}
bool PatcherComponent::canShowHorizontalScrollBar() {
  return viewport_ && viewport_->isHorizontalScrollBarShown();
}
bool PatcherComponent::canShowVerticalScrollBar() {
  return viewport_ && viewport_->isVerticalScrollBarShown();
}

void PatcherComponent::getViewedSize(int* width, int* height) {
  if (width) *width = content_ ? content_->getWidth() : 0;
  if (height) *height = content_ ? content_->getHeight() : 0;
}

// The answer is in content positions, the space the viewport scrolls in. Clipped also cuts away
// what lies outside the top-level component, which matters for a patcher nested in a smaller
// window. Without a viewport all four values are 0.
void PatcherComponent::getVisibleArea(bool clipped, int* x, int* y, int* width, int* height) {
  juce::Rectangle<int> area;
  if (viewport_) {
    area = {viewport_->viewPositionX(), viewport_->viewPositionY(),
            viewport_->getMaximumVisibleWidth(), viewport_->getMaximumVisibleHeight()};
    if (clipped) {
      juce::Component* top = getTopLevelComponent();
      // A component that is its own top level and not on the desktop has no window to clip
      // against, so its area stays whole.
      if (top != this || isOnDesktop())
        area = area.getIntersection(content_->getLocalArea(top, top->getLocalBounds()));
    }
  }
  if (x) *x = area.getX();
  if (y) *y = area.getY();
  if (width) *width = area.getWidth();
  if (height) *height = area.getHeight();
}

void PatcherComponent::scrollViewportTo(int x, int y) {
  if (!viewport_) return;
  viewport_->setViewPosition(x, y);
  viewport_->constrainVisibleArea();
}

// Positions here are relative to content_, the same space as the viewport's view position. That is
// why visibleCanvasRect can pass view positions straight in.
void PatcherComponent::componentPositionToCanvas(int x, int y, double* cx, double* cy) {
  zoom_->componentPositionToCanvas(content_, x, y, cx, cy);
}

void PatcherComponent::canvasToComponentPosition(double cx, double cy, int* x, int* y) {
  zoom_->canvasToComponentPosition(content_, cx, cy, x, y);
}

void PatcherComponent::worldToCanvas(int x, int y, double* cx, double* cy) {
  zoom_->worldToCanvas(x, y, cx, cy);
}

void PatcherComponent::canvasToWorld(double cx, double cy, int* x, int* y) {
  zoom_->canvasToWorld(cx, cy, x, y);
}

// This overload takes positions relative to any component c, not to content_.
void PatcherComponent::componentPositionToCanvas(juce::Component* c, int x, int y, double* cx,
                                                 double* cy) {
  zoom_->componentPositionToCanvas(c, x, y, cx, cy);
}

void PatcherComponent::canvasToComponentPosition(juce::Component* c, double cx, double cy,
                                                 int* x, int* y) {
  zoom_->canvasToComponentPosition(c, cx, cy, x, y);
}

void PatcherComponent::screenToCanvas(int x, int y, double* cx, double* cy) {
  // A null source makes getLocalPoint read the point as a screen position. From there the path is
  // box layer, world, canvas; canvasToScreen walks it backwards.
  const juce::Point<int> local = boxLayer_->getLocalPoint(nullptr, juce::Point<int>(x, y));
  const juce::Point<int> w = world_->getLocalPoint(boxLayer_, local);
  zoom_->worldToCanvas(w.x, w.y, cx, cy);
}

void PatcherComponent::canvasToScreen(double cx, double cy, int* x, int* y) {
  juce::Point<int> w;
  // The canvas point becomes an integer world position here, so a round trip through
  // screenToCanvas can differ from the start by a rounding step.
  zoom_->canvasToWorld(cx, cy, &w.x, &w.y);
  const juce::Point<int> s = boxLayer_->localPointToGlobal(boxLayer_->getLocalPoint(world_, w));
  if (x) *x = s.x;
  if (y) *y = s.y;
}

// ---- selection and editing ----

void PatcherComponent::getSelectedBoxes(long* ac, atom** av) {
  // With either output missing nothing is written. Otherwise both are emptied first, so the caller
  // has defined values whatever the selection adds.
  if (!ac || !av) return;
  *ac = 0;
  *av = nullptr;
  selectedBoxes_.getSelectedObjects(ac, av, 0, 0);
}
void PatcherComponent::setSelectedBoxes(long ac, atom* av) {
  selectedBoxes_.setSelectedObjects(ac, av);
}
void PatcherComponent::getSelectedLines(long* ac, atom** av) {
  if (!ac || !av) return;
  *ac = 0;
  *av = nullptr;
  selectedLines_.getSelectedObjects(ac, av, 0, 0);
}
void PatcherComponent::setSelectedLines(long ac, atom* av) {
  selectedLines_.setSelectedObjects(ac, av);
}
// A box without a component in this view counts as not selected.
bool PatcherComponent::isSelected(t_jbox* box) {
  BoxComponent* bc = boxComponentOf(box);
  return bc && bc->isSelected();
}
void PatcherComponent::clearSelection() {
  selectedBoxes_.deselectAll();
  selectedLines_.deselectAll();
}

t_jbox* PatcherComponent::getEditBox() {
  return currentEditBox_ ? currentEditBox_->getBox() : nullptr;
}

juce::Component* PatcherComponent::boxComponentFromBox(t_jbox* box) {
  return boxComponentOf(box);
}

juce::Component* PatcherComponent::containedComponentOfBox(t_jbox* box) {
  BoxComponent* bc = boxComponentOf(box);
  return bc ? bc->getContainedComponent() : nullptr;
}

// A box without a component in this view is passed over silently, here and in the methods below
// that forward to a box component.
void PatcherComponent::setContainedComponentOfBox(t_jbox* box, juce::Component* c) {
  if (BoxComponent* bc = boxComponentOf(box)) bc->setContainedComponent(c);
}

void PatcherComponent::forgetContainedComponentOfBox(t_jbox* box) {
  if (BoxComponent* bc = boxComponentOf(box)) bc->forgetContainedComponent();
}

void PatcherComponent::startProgressOfBox(t_jbox* box, double* value) {
  if (BoxComponent* bc = boxComponentOf(box)) bc->startProgress(value);
}

void PatcherComponent::stopProgressOfBox(t_jbox* box) {
  if (BoxComponent* bc = boxComponentOf(box)) bc->stopProgress();
}

void PatcherComponent::addVisibleChild(juce::Component* c) {
  if (c) addAndMakeVisible(c);
}

void* PatcherComponent::nativeHandle() {
  juce::ComponentPeer* peer = getPeer();
  return peer ? peer->getNativeHandle() : nullptr;
}

// The search starts at the parent, so a component never finds its own view. For nested patchers
// the nearest enclosing one wins, and a top-level patcher gets null.
t_patcherview* PatcherComponent::enclosingView() {
  for (juce::Component* c = getParentComponent(); c; c = c->getParentComponent())
    if (auto* pc = dynamic_cast<PatcherComponent*>(c)) return pc->getView();
  return nullptr;
}

// The pointer leads into the box component itself and must not be kept beyond that component's
// life.
BoxLayerTable* PatcherComponent::layersOfBox(t_jbox* box) {
  BoxComponent* bc = boxComponentOf(box);
  return bc ? &bc->layers() : nullptr;
}

// Until the component is in a native window there is no peer to ask, and a factor of 1 is assumed.
double PatcherComponent::getDeviceScaleFactor() {
  juce::ComponentPeer* peer = getPeer();
  return peer ? peer->getPlatformScaleFactor() : 1.0;
}

void PatcherComponent::repaintContent() {
  if (content_) content_->repaint();
}

bool PatcherComponent::formatPaletteTargets(t_jbox* box) {
  static symbol* const s_target = gensym("formatpalette_istarget");
  // A view without this method is never asked, and its boxes are not targets.
  if (!view_ || !box || !zgetfn(view_, s_target)) return false;
  return object_method(view_, s_target, box) != nullptr;
}

// ---- geometry ----

void PatcherComponent::resized() {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
  ZUB_PC_ASSERT_MAIN_THREAD();
  // doUpdateBounds reads the viewport's size, so the viewport has to take the new bounds before
  // the call below.
  if (viewport_) viewport_->setBounds(getLocalBounds());
  pc_send_view(view_, "resizenotify");
  doUpdateBounds();
}

void PatcherComponent::updateBoundsQelemFn(PatcherComponent* pc) {
  // Cleared here as well as at the end of doUpdateBounds, because that method returns early while
  // updates are suspended. With the flag left set, queueUpdateBounds would refuse all later
  // requests.
  pc->boundsQueued_ = false;
  pc->doUpdateBounds();
}

void PatcherComponent::queueUpdateBounds() {
  // Many requests before the qelem runs collapse into one: the first sets it, and the others
  // return here until the flag is cleared.
  if (boundsQueued_ || !updateBoundsQelem_) return;
  boundsQueued_ = true;
  qelem_set(updateBoundsQelem_);
}

// Converts two opposite corners and takes the difference, so the size follows the zoom: a view 800
// pixels wide at zoom 2 covers about 400 canvas units.
t_rect PatcherComponent::visibleCanvasRect() {
  if (!viewport_) return t_rect{0, 0, 0, 0};
  const int vx = viewport_->viewPositionX(), vy = viewport_->viewPositionY();
  const int vw = viewport_->getMaximumVisibleWidth(), vh = viewport_->getMaximumVisibleHeight();
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  componentPositionToCanvas(vx, vy, &x0, &y0);
  componentPositionToCanvas(vx + vw, vy + vh, &x1, &y1);
  return t_rect{x0, y0, x1 - x0, y1 - y0};
}

// Finds a canvas rectangle that covers the boxes, the origin, the component's own size, the view's
// minimum span and the area now visible. content_ is given that size, and world_ is shifted so the
// rectangle's top left corner falls on the content's (0, 0). Since this moves content positions,
// the old visible corner is converted again and scrolled to, so the user sees no jump.
void PatcherComponent::doUpdateBounds() {
  ZUB_PC_ASSERT_MAIN_THREAD();
  if (boundsUpdateSuspended_ || !viewport_) return;
  ++boundsUpdates_;
  // Must be read before anything moves: it is both part of the new extent and the place to scroll
  // back to at the end.
  const t_rect vis = visibleCanvasRect();
  const double zoom = zoom_->getZoom();

  // The boxes of the view.
  const bool presentation = getPresentation();
  bool any = false;
  double bl = 0, bt = 0, br = 0, bb = 0;
  for (BoxComponent* bc : boxComponents_) {
    t_jbox* b = bc->getBox();
    // Hidden boxes still count towards the extent; the only ones left out are those not in the
    // presentation while it is shown.
    if (presentation && !b->b_presentation) continue;
    const t_rect& r = presentation ? b->b_presentation_rect : b->b_patching_rect;
    const double x0 = pc_coord(r.x), y0 = pc_coord(r.y);
    const double x1 = pc_coord(r.x + r.width), y1 = pc_coord(r.y + r.height);
    // The first box sets the extent instead of being merged with the zeros, so boxes that all end
    // at -50 give a right edge of -50 and not 0.
    if (!any) {
      bl = x0, bt = y0, br = x1, bb = y1;
      any = true;
    } else {
      bl = std::min(bl, x0), bt = std::min(bt, y0);
      br = std::max(br, x1), bb = std::max(bb, y1);
    }
  }
  const double boxRight = br, boxBottom = bb;

  // The origin always stays inside the canvas, so left and top are at most 0.
  double left = std::min(0.0, bl), top = std::min(0.0, bt);
  // The canvas is at least as large as the component at this zoom: 600 pixels at zoom 0.5 need
  // 1200 units.
  double right = std::max(getWidth() / zoom, boxRight);
  double bottom = std::max(getHeight() / zoom, boxBottom);
  if (view_) {
    // The span is x, y, width and height in canvas units, as updateOffset writes it. With both
    // sizes at 0 or below it is ignored.
    const double* m = view_->v_minimumviewspan;
    const double mx = pc_coord(m[0]), my = pc_coord(m[1]);
    const double mw = pc_coord(m[2]), mh = pc_coord(m[3]);
    if (mw > 0 || mh > 0) {
      left = std::min(left, mx);
      top = std::min(top, my);
      right = std::max(right, mx + mw);
      bottom = std::max(bottom, my + mh);
    }
  }
  // The visible area stays covered, so that it never jumps.
  left = std::min(left, vis.x);
  top = std::min(top, vis.y);
  right = std::max(right, vis.x + vis.width);
  bottom = std::max(bottom, vis.y + vis.height);

  // T is the thickness of a scroll bar. A bar on one axis takes room from the other, so an edge
  // may have to grow for boxes that would otherwise lie under it.
  if (zoom <= 1.0) {
    // Room for the scroll bars.
    const double VW = viewport_->getWidth(), VH = viewport_->getHeight();
    const double T = viewport_->getScrollBarThickness();
    const bool showH = viewport_->isHorizontalScrollBarShown();
    const bool showV = viewport_->isVerticalScrollBarShown();
    const double boxesW = double(gfx::round_biased(boxRight) - gfx::round_biased(left));
    const double boxesH = double(gfx::round_biased(boxBottom) - gfx::round_biased(top));
    const bool dynamic = true;
    bool A = false, B = false;
    if (right - left <= VW) {
      if (bottom - top <= VH || !showV) {
        A = true;
      } else if (VW - T < boxesW && showH) {
        // For example, a viewport of 400 by 400 with bars of 10 and a canvas 400 wide and 500 high
        // needs the vertical bar, which leaves 390 across. Boxes spanning 395 no longer fit, so
        // the right edge moves out by 10.
        right += T;
        B = true;
      }
    } else if (!showH) {
      A = true;
    } else if (dynamic && boxesH > VH - T && showV) {
      // The same case turned round: the canvas is too wide, the horizontal bar takes T from the
      // height, and boxes higher than VH - T push the bottom edge out.
      bottom += T;
      B = true;
    } else if (VH - T < boxesH) {
      if (showV) {
        bottom += T;
        B = true;
      } else {
        A = B = true;
      }
    } else {
      A = B = true;
    }
    if (!dynamic) {
      if (A && B) bottom -= T;
      if (!A && !B) right -= T;
    }
  }
  right = std::max(right, boxRight);
  bottom = std::max(bottom, boxBottom);

  int w0x = 0, w0y = 0, w1x = 0, w1y = 0;
  zoom_->canvasToWorld(left, top, &w0x, &w0y);
  zoom_->canvasToWorld(right, bottom, &w1x, &w1y);
  const int cw = std::max(0, w1x - w0x), ch = std::max(0, w1y - w0y);
  // Set only on a real change, so a pass that finds the same extent causes no resize callbacks.
  if (content_->getWidth() != cw || content_->getHeight() != ch) content_->setBounds(0, 0, cw, ch);
  // Puts the rectangle's corner at the content's (0, 0). With w0x at 9900, for example, the world
  // sits at x = -9900.
  world_->setTopLeftPosition(-w0x, -w0y);

  int nx = 0, ny = 0;
  // The corner that was visible may now have another content position. If the canvas grew by 100
  // pixels on the left, the view position must grow by 100 to show the same place.
  canvasToComponentPosition(vis.x, vis.y, &nx, &ny);
  viewport_->setViewPosition(nx, ny);
  viewport_->constrainVisibleArea();
  // This pass also serves any request still queued, so the qelem is cancelled and the flag cleared
  // for the next one.
  if (updateBoundsQelem_) qelem_unset(updateBoundsQelem_);
  boundsQueued_ = false;
}

// Scrolls so that the canvas point (-x, -y) is at the top left: an offset of (30, 20) shows the
// canvas from (-30, -20).
void PatcherComponent::updateOffset(double x, double y) {
  if (!viewport_) return;
  x = pc_coord(x);
  y = pc_coord(y);
  viewport_->clearUserScrolled();
  const double zoom = zoom_->getZoom();
  if (view_) {
    // Recording the wanted area as the minimum span makes the doUpdateBounds call below extend the
    // canvas over it; otherwise the position could lie outside the scrollable range.
    view_->v_minimumviewspan[0] = -x;
    view_->v_minimumviewspan[1] = -y;
    view_->v_minimumviewspan[2] = getWidth() / zoom;
    view_->v_minimumviewspan[3] = getHeight() / zoom;
  }
  doUpdateBounds();
  int px = 0, py = 0;
  canvasToComponentPosition(-x, -y, &px, &py);
  viewport_->setViewPosition(px, py, 0);
}

// Changes the zoom around a fixed point. An anchored call keeps the given canvas point at the same
// place in the view; otherwise the middle of the selected boxes is centred, or with no boxes
// selected, the middle of the present view is kept.
void PatcherComponent::ZoomTo(double zoom, bool anchored, t_pt point) {
  ZUB_PC_ASSERT_MAIN_THREAD();
  // NaN, infinity, zero and negative zooms are refused, since canvas sizes are later divided by
  // the zoom.
  if (!std::isfinite(zoom) || zoom <= 0 || !viewport_) return;
  // Values close to 1 snap to it, so 0.995 gives exactly 1 and repeated zoom steps do not miss it
  // by a rounding error.
  if (zoom > 0.99 && zoom < 1.01) zoom = 1.0;
  if (std::fabs(zoom_->getZoom() - zoom) < 0.001) return;
  const int vw = viewport_->getMaximumVisibleWidth(), vh = viewport_->getMaximumVisibleHeight();
  const int viewx = viewport_->viewPositionX(), viewy = viewport_->viewPositionY();
  t_pt anchor{pc_coord(point.x), pc_coord(point.y)};
  int ax0 = 0, ay0 = 0;
  if (anchored) {
    // The point's content position at the old zoom, needed after the change to work out how far it
    // moved.
    canvasToComponentPosition(anchor.x, anchor.y, &ax0, &ay0);
  } else if (selectedBoxes_.size() > 0) {
    bool any = false;
    double l = 0, t = 0, r = 0, b = 0;
    for (SelectableComponent* c : selectedBoxes_.items()) {
      BoxComponent* bc = BoxComponent::fromComponent(c);
      if (!bc) continue;
      const t_rect& q =
          getPresentation() ? bc->getBox()->b_presentation_rect : bc->getBox()->b_patching_rect;
      if (!any) {
        l = q.x, t = q.y, r = q.x + q.width, b = q.y + q.height;
        any = true;
      } else {
        l = std::min(l, q.x), t = std::min(t, q.y);
        r = std::max(r, q.x + q.width), b = std::max(b, q.y + q.height);
      }
    }
    anchor = t_pt{pc_coord((l + r) / 2), pc_coord((t + b) / 2)};
  } else {
    componentPositionToCanvas(viewx + gfx::round_int(vw / 2.0), viewy + gfx::round_int(vh / 2.0),
                              &anchor.x, &anchor.y);
  }
  zoom_->ZoomTo(zoom);
  // The old pixel position would stand for another canvas area at the new zoom, and doUpdateBounds
  // would stretch the canvas to keep that area covered. Starting from 0 avoids this.
  viewport_->setViewPosition(0, 0, 0);
  doUpdateBounds();
  int ax1 = 0, ay1 = 0;
  canvasToComponentPosition(anchor.x, anchor.y, &ax1, &ay1);
  // For the anchored case: with the view at 100 and the point at 300, it sits 200 into the view.
  // If the new zoom moves it to 600, the view goes to 100 + 600 - 300 = 400, and the point is
  // again 200 in.
  if (anchored)
    viewport_->setViewPosition(viewx + ax1 - ax0, viewy + ay1 - ay0);
  else
    viewport_->setViewPosition(ax1 - gfx::round_int(vw / 2.0), ay1 - gfx::round_int(vh / 2.0));
  viewport_->constrainVisibleArea();
  // Layers drawn at the old zoom have the wrong pixel size and must be drawn again.
  for (BoxComponent* bc : boxComponents_) bc->invalidateAllLayers();
  repaint();
}

// Brings the point to the top left corner of the view as far as the canvas allows, even if it is
// visible already; scrollViewportToShow moves only when it has to.
void PatcherComponent::scrollViewportToCanvas(t_pt point, bool animate) {
  if (!viewport_) return;
  int x = 0, y = 0;
  canvasToComponentPosition(pc_coord(point.x), pc_coord(point.y), &x, &y);
  viewport_->setViewPosition(x, y, animate ? s_scrollanimatetime : 0);
  viewport_->constrainVisibleArea();
}

void PatcherComponent::scrollViewportToShow(const t_rect& r, bool animate) {
  if (!viewport_) return;
  // The rectangle may belong to a box just placed or moved, so the canvas must take it in before
  // it can be scrolled to.
  doUpdateBounds();
  const t_rect vis = visibleCanvasRect();
  const double rx = pc_coord(r.x), ry = pc_coord(r.y);
  const double rw = pc_coord(r.width), rh = pc_coord(r.height);
  double nx = vis.x, ny = vis.y;
  // Scrolls by the least amount on each axis. With 0 to 400 visible and a rectangle from 380 to
  // 430, the new left edge is 380 + 50 - 400 = 30. One that starts left of the view is aligned to
  // its own left edge, even if it is too wide to fit.
  if (rx < vis.x)
    nx = rx;
  else if (rx + rw > vis.x + vis.width)
    nx = rx + rw - vis.width;
  if (ry < vis.y)
    ny = ry;
  else if (ry + rh > vis.y + vis.height)
    ny = ry + rh - vis.height;
  int px = 0, py = 0;
  canvasToComponentPosition(nx, ny, &px, &py);
  if (px != viewport_->viewPositionX() || py != viewport_->viewPositionY())
    viewport_->setViewPosition(px, py, animate ? s_scrollanimatetime : 0);
  viewport_->constrainVisibleArea();
}

// ---- visibility ----

void PatcherComponent::fadeIn(juce::Component* c, int ms) {
  if (c->isVisible()) return;
  // A fade makes sense only while the patcher itself is on screen; otherwise the component appears
  // at once.
  if (ms > 0 && c->isShowing() == false && isShowing()) {
    zoom_->getAnimator().fadeIn(c, ms);
  } else {
    // An earlier fade may have left the component transparent, so the alpha is restored before it
    // is shown.
    c->setAlpha(1.0f);
    c->setVisible(true);
  }
}

void PatcherComponent::fadeOut(juce::Component* c, int ms) {
  if (!c->isVisible()) return;
  if (ms > 0 && c->isShowing())
    zoom_->getAnimator().fadeOut(c, ms);
  else
    c->setVisible(false);
}

// b_hidden counts only while locked, so an unlocked view still shows hidden boxes. In presentation
// a box must also carry b_presentation.
bool PatcherComponent::boxVisibleInView(t_jbox* b, bool locked, bool presentation) {
  if (locked && b->b_hidden) return false;
  return !presentation || b->b_presentation;
}

// As the box library answers it (jbox_hiddenforview), from this view's own state.
bool PatcherComponent::hiddenForView(t_jbox* b) {
  if (getPresentation()) return !b->b_presentation;
  return getLocked() && b->b_hidden;
}

void PatcherComponent::applyBoxVisibility(BoxComponent* bc, bool locked, bool presentation,
                                          int fadeTime, bool updateBounds) {
  t_jbox* b = bc->getBox();
  if (!boxVisibleInView(b, locked, presentation)) {
    fadeOut(bc, fadeTime);
    bc->notify_locked(locked);
  } else {
    // A box about to appear learns the lock state first, so it is not painted in the old one.
    bc->notify_locked(locked);
    fadeIn(bc, fadeTime);
    bc->repaint();
  }
  if (updateBounds) bc->updateComponentBounds();
  // A locked box with b_ignoreclick takes no clicks, nor do its children, so the mouse reaches
  // what lies behind it. Unlocking makes it clickable again for editing.
  const bool clicks = !(locked && b->b_ignoreclick);
  bc->setInterceptsMouseClicks(clicks, clicks);
}

// Brings boxes, selections, layers and cords in line with the view's locked and presentation
// state, then rebuilds the canvas extent. With fresh set, components whose visibility is already
// right are not touched again, save for the click setting of boxes.
void PatcherComponent::updateVisibilityOfContent(bool animate, bool updateBounds, bool fresh) {
  ZUB_PC_ASSERT_MAIN_THREAD();
  int fade = 0;
  if (isShowing()) {
    // The fade stays 0 while the view is off screen. A pass that is not animated still fades
    // briefly by s_boxfadetime; an animated one uses the patcher's own time, capped at 10 seconds,
    // and Shift makes it seven times longer, so 500 ms becomes 3500.
    if (!animate) {
      fade = s_boxfadetime;
    } else {
      fade = patcher_ ? std::clamp(int(patcher_->p_boxanimatetime), 0, 10000) : 0;
      if (juce::ModifierKeys::currentModifiers.isShiftDown()) fade *= 7;
    }
  }
  if (viewport_) viewport_->repaint();
  if (isShowing()) grabContentFocus();
  const bool locked = getLocked(), presentation = getPresentation();
  // Bounds updates made through the zoom controller can animate from here on. The time has to go
  // back to 0 after the boxes and selections, or later moves would be animated too.
  if (animate) zoom_->setAnimationTime(fade);
  for (BoxComponent* bc : boxComponents_) {
    if (fresh && bc->isVisible() == boxVisibleInView(bc->getBox(), locked, presentation)) {
      const bool clicks = !(locked && bc->getBox()->b_ignoreclick);
      // The click setting depends on the lock state and not on visibility, so it is applied even
      // when the rest is skipped.
      bc->setInterceptsMouseClicks(clicks, clicks);
      continue;
    }
    applyBoxVisibility(bc, locked, presentation, fade, updateBounds);
  }
  // Paired with the enddrag below; a return added between the two would leave the view with a
  // start and no end.
  pc_notify_view(view_, "startdrag");
  selectedBoxes_.updateSelectionForView();
  selectedLines_.updateSelectionForView();
  pc_notify_view(view_, "enddrag");
  zoom_->setAnimationTime(0);
  // Cords above the boxes while editing, below them when locked.
  if (locked)
    patchlineLayer_->toBehind(boxLayer_);
  else
    patchlineLayer_->toBehind(overlayLayer_);
  patchlineLayer_->setVisible(true);
  patchingOverlayLayer_->setVisible(!presentation);
  presentationOverlayLayer_->setVisible(presentation);
  for (PatchlineComponent* c : patchlineComponents_) {
    t_jpatchline* l = c->getCord();
    // Cords are absent from the presentation altogether, while a hidden cord disappears only when
    // locked.
    const bool shown = !(presentation || (locked && l->hidden));
    if (fresh && c->isVisible() == shown) continue;
    if (!shown) {
      fadeOut(c, fade);
    } else {
      // Cords that are not shown are passed over here, so one coming back may have old bounds and
      // needs new ones before it fades in.
      c->updateComponentBounds();
      fadeIn(c, fade);
    }
  }
  if (patcher_) patchernotify_bglocked(patcher_);
  if (locked || presentation) content_->setMouseCursor(juce::MouseCursor::NormalCursor);

  // Scrolling to the canvas origin first lets the canvas shrink: doUpdateBounds keeps the visible
  // area covered, so from the old position it would hold on to space that the new state no longer
  // needs. Afterwards the old corner is sought again, as far as the new extent allows.
  const t_rect vis = visibleCanvasRect();
  int x = 0, y = 0;
  canvasToComponentPosition(0.0, 0.0, &x, &y);
  viewport_->setViewPosition(x, y);
  doUpdateBounds();
  canvasToComponentPosition(vis.x, vis.y, &x, &y);
  viewport_->setViewPosition(x, y);
  viewport_->constrainVisibleArea();
  content_->repaint();
}

// Switching the buffer off discards its image and switching it on starts an empty one, so the
// memory is released until the next paint.
void PatcherComponent::freeCachedImages() {
  for (BoxComponent* bc : boxComponents_) {
    t_jbox* b = bc->getBox();
    if (b && b->b_useimagebuffer) {
      bc->setBufferedToImage(false);
      bc->setBufferedToImage(true);
    }
  }
  if (viewport_) {
    viewport_->setBufferedToImage(false);
    // A patcher held by a box gets no viewport buffer of its own; it is left switched off.
    const bool embedded = patcher_ && patcher_->p_box;
    if (!embedded) viewport_->setBufferedToImage(true);
  }
}

void PatcherComponent::visibilityChanged() {
  // Acts only when the component is no longer on screen, which is when its cached pictures are of
  // no use.
  if (isShowing()) return;
  mouseNear_ = nullptr;
  freeCachedImages();
}

// A patcher can leave the screen without its own visible flag changing, for instance when it is
// taken out of its window, so this takes the same path.
void PatcherComponent::parentHierarchyChanged() { visibilityChanged(); }

// ---- hidden sets ----

namespace {

// Answers 0 with a newly allocated array that the caller then owns, or -1 for missing outputs, an
// empty list or a failed allocation. An empty list is therefore not told apart from a failure, but
// the outputs are emptied in both cases.
long pc_answer_list(const std::vector<object*>& list, long* ac, atom** av) {
  if (!ac || !av) return -1;
  *ac = 0;
  *av = nullptr;
  if (list.empty()) return -1;
  *av = static_cast<atom*>(sysmem_newptr(list.size() * sizeof(atom)));
  if (!*av) return -1;
  for (size_t i = 0; i < list.size(); ++i) atom_setobj(&(*av)[i], list[i]);
  *ac = long(list.size());
  return 0;
}

bool pc_listed(long ac, atom* av, void* x) {
  // A null array lists nothing, and atoms that are not objects are skipped.
  for (long i = 0; av && i < ac; ++i)
    if (atom_gettype(&av[i]) == ATYPE_OBJECT && atom_getobj(&av[i]) == x) return true;
  return false;
}

}  // namespace

long PatcherComponent::getHiddenBoxes(long* ac, atom** av) {
  std::vector<object*> hidden;
  for (BoxComponent* bc : boxComponents_)
    if (bc->getBox()->b_hidden) hidden.push_back(reinterpret_cast<object*>(bc->getBox()));
  return pc_answer_list(hidden, ac, av);
}

// The list is the complete hidden set, not an addition: boxes that are not in it are made visible,
// so an empty list unhides them all.
long PatcherComponent::setHiddenBoxes(long ac, atom* av) {
  static symbol* const s_hidden = gensym("hidden");
  // The loop runs over a copy, because setting an attribute can notify code that adds or removes
  // components.
  for (BoxComponent* bc : std::vector<BoxComponent*>(boxComponents_)) {
    t_jbox* b = bc->getBox();
    object_attr_setlong(b, s_hidden, pc_listed(ac, av, b) ? 1 : 0);
  }
  return 0;
}

long PatcherComponent::getHiddenLines(long* ac, atom** av) {
  std::vector<object*> hidden;
  for (PatchlineComponent* c : patchlineComponents_)
    if (jpatchline_get_hidden(c->getCord())) hidden.push_back(reinterpret_cast<object*>(c->getCord()));
  return pc_answer_list(hidden, ac, av);
}

long PatcherComponent::setHiddenLines(long ac, atom* av) {
  static symbol* const s_hidden = gensym("hidden");
  // As with the boxes, a copy is walked and cords not in the list have their hidden attribute
  // cleared.
  for (PatchlineComponent* c : std::vector<PatchlineComponent*>(patchlineComponents_))
    object_attr_setlong(c->getCord(), s_hidden, pc_listed(ac, av, c->getCord()) ? 1 : 0);
  return 0;
}

// Paints the content into an image after hiding what is not wanted, and puts visibility and
// selection back before returning. Null or empty rectangles mean the whole content. The result is
// a null image when the area is empty or too large, or when a snapshot is already being made.
juce::Image PatcherComponent::createPatcherSnapshot(const t_rect* r, bool selectedOnly,
                                                    bool noFade) {
  ZUB_PC_ASSERT_MAIN_THREAD();
  if (!content_ || snapshotting_) return {};
  const juce::ScopedValueSetter<bool> busy(snapshotting_, true);
  // Only this view's components are hidden: the document is not touched.
  std::vector<juce::Component*> hidden;
  if (selectedOnly) {
    // The selection has to be read here, before the selected states are switched off further down.
    for (BoxComponent* bc : boxComponents_)
      if (!bc->isSelected() && bc->isVisible()) {
        bc->setVisible(false);
        hidden.push_back(bc);
      }
    // Cords show only between two selected boxes.
    for (PatchlineComponent* c : patchlineComponents_) {
      BoxComponent* from = boxComponentOf(jpatchline_get_box1(c->getCord()));
      BoxComponent* to = boxComponentOf(jpatchline_get_box2(c->getCord()));
      const bool both = from && to && from->isSelected() && to->isSelected();
      if (!both && c->isVisible()) {
        c->setVisible(false);
        hidden.push_back(c);
      }
    }
  }
  // No selection highlight in the picture.
  std::vector<SelectableComponent*> selected(selectedBoxes_.items());
  for (SelectableComponent* c : selectedLines_.items()) selected.push_back(c);
  // Only the components' state is switched off; the copied list turns the same ones on again after
  // the picture is made.
  for (SelectableComponent* c : selected) c->setSelectedState(false);

  juce::Rectangle<int> area = content_->getLocalBounds();
  if (r && r->width > 0 && r->height > 0) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    canvasToComponentPosition(pc_coord(r->x), pc_coord(r->y), &x0, &y0);
    canvasToComponentPosition(pc_coord(r->x + r->width), pc_coord(r->y + r->height), &x1, &y1);
    // The region is cut to the content, so one that lies wholly outside gives an empty area and no
    // picture.
    area = juce::Rectangle<int>::leftTopRightBottom(x0, y0, x1, y1)
               .getIntersection(content_->getLocalBounds());
  }
  // The old fade time returns by itself when the function ends, on whichever path.
  const juce::ScopedValueSetter<int> fade(s_boxfadetime, noFade ? 0 : s_boxfadetime);
  juce::Image image;
  if (!area.isEmpty() && area.getWidth() <= kSnapshotMaxSide &&
      area.getHeight() <= kSnapshotMaxSide)
    image = content_->createComponentSnapshot(area, true, 1.0f);

  for (SelectableComponent* c : selected) c->setSelectedState(true);
  // Only components this call hid are on the list, so those that were invisible before stay so.
  for (juce::Component* c : hidden) c->setVisible(true);
  return image;
}

// ---- painting and look ----

void PatcherComponent::paint(juce::Graphics& g) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::paint, this);
  if (!viewport_) return;
  juce::RectangleList<int> outside(getLocalBounds());
  outside.subtract(viewport_->getBounds());
  // After resized the viewport fills the component, so there is normally nothing left to paint
  // here.
  if (outside.isEmpty()) return;
  g.setColour(juce::Colours::lightgrey);
  g.fillRectList(outside);
}

bool PatcherComponent::hitTest(int x, int y) {
  // A holder box that scrolls when dragged takes locked Shift+Command clicks itself.
  if (juce::Component* parent = getParentComponent()) {
    static const juce::Identifier s_dragscroll("zub_lockeddragscroll");
    const juce::ModifierKeys m = juce::ModifierKeys::currentModifiers;
    // A parent without this property reads as false. Answering false from the hit test lets the
    // click fall through to the parent.
    if (bool(parent->getProperties()[s_dragscroll]) && getLocked() && m.isShiftDown() &&
        m.isCommandDown())
      return false;
  }
  return juce::Component::hitTest(x, y);
}

void PatcherComponent::lookAndFeelChanged() { pc_send_view(view_, "updatelookandfeel"); }

void PatcherComponent::grabContentFocus() {
  // Asking for focus while off screen is an error in juce, hence the isShowing test.
  if (content_ && content_->isShowing()) content_->grabKeyboardFocus();
}

void PatcherComponent::focusGained(FocusChangeType) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
  grabContentFocus();
}

}  // namespace zub::ui

#undef ZUB_PC_ASSERT_MAIN_THREAD
