// The editing gestures of a patcher component: presses, drags and releases on the background
// (rubber band, the initial window rectangle, double clicks that place a new object box) and
// over boxes (selection, text editing at release, Alt-drag duplication, moves and sizes, and
// the hand-over of clicks to a box's own object), auto-scroll while dragging, and the hover
// state that the listeners hear.
//
// Every edit goes through the patcher's controller inside one transaction per gesture, which is
// ended exactly once: by the end of a move or size, at the release, or when the press's box
// goes away (the release is then made up).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/gui/input.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxcreate.h"
#include "patcher/boxgeom.h"
#include "patcher/boxio.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "patcher/snapping.h"
#include "patcher/undocontroller.h"
#include "ui/widgets/eventcontexts.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/gesturesupport.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewcommands.h"

// jassert is checked in debug builds only; in a release build nothing here stops a call from
// another thread.
#define ZUB_PC_ASSERT_MAIN_THREAD() jassert(juce::MessageManager::existsAndIsCurrentThread())

namespace zub::ui {

using namespace gesture;

namespace {

long gestures_pref(const char* name) { return zub::hook(&AppServices::preference_long)(name); }

}  // namespace

// ---- a new object box ----

t_jbox* patcherview_newobjectbox(t_patcherview* v, t_pt point) {
  // These checks come before the dictionary is made, so an early return has nothing to free.
  if (!v || !v->v_patcher || !v->v_patchercomponent) return nullptr;
  t_jpatchercontroller* ctl = controllerOf(v->v_patcher);
  if (!ctl) return nullptr;
  auto* pc = dynamic_cast<PatcherComponent*>(v->v_patchercomponent);
  // A point of exactly (0, 0) stands for "no position" and becomes the middle of the visible
  // canvas: with 800 by 600 visible from (100, 50), the box goes to (500, 350). Without a patcher
  // component the point stays as it is.
  if (point.x == 0 && point.y == 0 && pc) {
    const t_rect vis = pc->visibleCanvasRect();
    point = t_pt{vis.x + vis.width / 2, vis.y + vis.height / 2};
  }
  dictionary* d = dictionary_new();
  dictionary_appendsym(d, gensym("zubclass"), gensym("newobj"));
  dictionary_appendstring(d, gensym("text"), "");
  atom r[4];
  atom_setfloat(&r[0], point.x);
  atom_setfloat(&r[1], point.y);
  atom_setfloat(&r[2], 100.0);
  atom_setfloat(&r[3], 22.0);
  // The rectangle (x, y, 100 wide, 22 high) is stored under the attribute of the layout the view
  // is showing, so the box gets its place in that layout.
  dictionary_appendatoms(d, gensym(v->v_presentation ? "presentation_rect" : "patching_rect"), 4, r);
  // The controller knows the view just for this creation; the null set after the transaction takes
  // it away again.
  jpatchercontroller_setpatcherview(ctl, reinterpret_cast<object*>(v));
  jpatchercontroller_begintransaction_localized(ctl, gensym("insertobject"));
  t_jbox* box = jpatchercontroller_createobject(ctl, d, NEWOBJECTS_FRONT);
  jpatchercontroller_endtransaction(ctl);
  jpatchercontroller_setpatcherview(ctl, nullptr);
  // The dictionary still belongs to this function after the creation.
  object_free(d);
  // The box's component comes with the patcher's notice; typing starts in it at once.
  if (box && pc) {
    // If the notice has not made the component yet, it is made here, so that beginEditBox finds
    // one.
    if (!pc->boxComponentOf(box)) pc->boxnotify_newobject(box);
    pc->beginEditBox(box, nullptr);
  }
  return box;
}

// ---- small helpers ----

juce::Point<int> PatcherComponent::worldPointOf(const juce::MouseEvent& e) const {
  // Events reach this class from the background and from boxes, with positions relative to
  // different components. Measuring them against world_ makes the press point and the last point
  // comparable across both.
  return e.getEventRelativeTo(world_).getPosition();
}

void PatcherComponent::worldToCanvasPoint(juce::Point<int> w, double* cx, double* cy) const {
  zoom_->worldToCanvas(w.x, w.y, cx, cy);
}

// The flag pairs the two notices: a second start is swallowed, and notifyEndDrag does nothing
// without a start. That lets the release paths call notifyEndDrag without asking whether the press
// announced a drag.
void PatcherComponent::notifyStartDrag() {
  if (dragNotified_) return;
  dragNotified_ = true;
  if (view_) object_notify(view_, gensym("startdrag"), nullptr);
}

void PatcherComponent::notifyEndDrag() {
  if (!dragNotified_) return;
  dragNotified_ = false;
  if (view_) object_notify(view_, gensym("enddrag"), nullptr);
}

void PatcherComponent::endGestureTransaction() {
  if (!gestureTransactionOpen_) return;
  // Lowered before the controller is called, so a release that gets here twice, or a call made
  // from within the end, does not end the transaction again.
  gestureTransactionOpen_ = false;
  if (t_jpatchercontroller* ctl = controllerOf(patcher_)) jpatchercontroller_endtransaction(ctl);
}

// Shared by background and box presses. The history starts over with the press point, so
// getMouseDragLine does not take its direction from movement before the press.
void PatcherComponent::pressBegins(const juce::MouseEvent& e) {
  const juce::Point<int> w = worldPointOf(e);
  mouseIsDown_ = true;
  mouseDownModifiers_ = e.mods;
  mouseDownX_ = lastMouseX_ = w.x;
  mouseDownY_ = lastMouseY_ = w.y;
  contextClickToggle_ = false;
  mousePositionHistory_.clear();
  addMousePositionToHistory(e);
}

// Has to be called both before dragRect_ changes, to wipe the old band, and after, to draw the new
// one. The extra unit around it covers the band's edge, and a 0 by 0 rectangle needs no repaint.
void PatcherComponent::repaintDragRect() {
  if (dragRect_.getWidth() == 0 && dragRect_.getHeight() == 0) return;
  if (!content_ || !world_) return;
  content_->repaint(content_->getLocalArea(world_, dragRect_.expanded(1)));
}

// Goes on to the root instead of stopping at the first match, so the outermost patcher component
// wins; one that is not nested returns itself.
PatcherComponent* PatcherComponent::getTopLevelPatcherComponent() {
  PatcherComponent* top = this;
  for (juce::Component* c = getParentComponent(); c; c = c->getParentComponent())
    if (auto* pc = dynamic_cast<PatcherComponent*>(c)) top = pc;
  return top;
}

// ---- hover state ----

void PatcherComponent::updateMouseNearParameters(long hit, juce::Component* c, long index) {
  // Moves the hover state from one target to the next. The exit notice goes out while the fields
  // still hold the old target, and the enter notice after they hold the new one, so listeners that
  // read the state see the matching target. Nothing is sent when hit, component and index are
  // unchanged.
  if (hit == mouseNearHit_ && c == mouseNear_.getComponent() && index == mouseNearIndex_) return;
  switch (mouseNearHit_) {
    case 1: ZUB_PC_TELL(this, mouseExitBox, this); break;
    case 2: ZUB_PC_TELL(this, mouseExitInletArea, this); break;
    case 3: ZUB_PC_TELL(this, mouseExitOutletArea, this); break;
    case 5: ZUB_PC_TELL(this, mouseExitLine, this); break;
    case 6: ZUB_PC_TELL(this, mouseExitLineLocked, this); break;
    default: break;
  }
  if (auto* old = dynamic_cast<PatchlineComponent*>(mouseNear_.getComponent()))
    if (old != c) old->setMouseIsOver(false);
  mouseNearHit_ = hit;
  mouseNear_ = c;
  mouseNearIndex_ = index;
  switch (hit) {
    case 1: ZUB_PC_TELL(this, mouseEnterBox, this); break;
    case 2: ZUB_PC_TELL(this, mouseEnterInletArea, this); break;
    case 3: ZUB_PC_TELL(this, mouseEnterOutletArea, this); break;
    case 5: ZUB_PC_TELL(this, mouseEnterLine, this); break;
    case 6: ZUB_PC_TELL(this, mouseEnterLineLocked, this); break;
    default: break;
  }
  // A line under a locked patcher comes with hit 6 and so is not marked as hovered. This also
  // clears the mark when the same line goes from 5 to 6, which the test on the old component above
  // lets pass.
  if (auto* line = dynamic_cast<PatchlineComponent*>(c)) line->setMouseIsOver(hit == 5);
}

// Keeps up to ten points, newest first, in canvas units, so a zoom or scroll between two events
// does not bend the direction of movement.
void PatcherComponent::addMousePositionToHistory(const juce::MouseEvent& e) {
  double cx = 0, cy = 0;
  worldToCanvasPoint(worldPointOf(e), &cx, &cy);
  mousePositionHistory_.insert(mousePositionHistory_.begin(),
                               juce::Point<float>(float(cx), float(cy)));
  if (mousePositionHistory_.size() > 10) mousePositionHistory_.resize(10);
}

// Extends the recent movement into a line of 200 canvas units starting at the newest point. From
// oldest (0, 0) to newest (6, 8) the length is 10, so the line runs from (6, 8) to (126, 168).
// Movement shorter than 4 units (16 squared) is too small to give a direction and returns false.
bool PatcherComponent::getMouseDragLine(juce::Line<double>* line) const {
  if (mousePositionHistory_.size() < 2) return false;
  const juce::Point<double> newest = mousePositionHistory_.front().toDouble();
  const juce::Point<double> oldest = mousePositionHistory_.back().toDouble();
  const juce::Point<double> d = newest - oldest;
  const double len2 = d.x * d.x + d.y * d.y;
  if (len2 < 16.0) return false;
  const double len = std::sqrt(len2);
  if (line) *line = juce::Line<double>(newest, newest + d * (200.0 / len));
  return true;
}

// ---- background presses ----

void PatcherComponent::mouseDown(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  ZUB_PC_ASSERT_MAIN_THREAD();
  // synthesiseMouseUp falls back to pressedBox_; left over from an earlier press, it would send
  // this press's release to the wrong box.
  pressedBox_ = nullptr;
  selectionChangedByGesture_ = false;
  lineAddedByShiftClick_ = false;
  grabContentFocus();
  pressBegins(e);
  const juce::Point<int> w = worldPointOf(e);
  dragRect_ = juce::Rectangle<int>(w.x, w.y, 0, 0);
  mouseDownHit_ = 0;
  mouseDownIndex_ = 0;
  lastMouseDown_ = nullptr;
  // Text editing and the use of a box end on a background press even when the patcher is locked,
  // which is why this stands before the lock test.
  if (currentEditBox_) {
    BoxComponent* editing = currentEditBox_;
    editing->endEdit();
  }
  currentUseBox_ = nullptr;
  if (getLocked()) {
    // Remembers the lock state of the press, so its drag and release stay without effect even if
    // the patcher is unlocked in between.
    mouseDownWhileLocked_ = true;
    return;
  }
  mouseDownWhileLocked_ = false;
  notifyStartDrag();
  const juce::ModifierKeys m = e.mods;

  // A pending connection takes the whole press; selection and window edges are not looked at. The
  // order of the tests matters: taking back a segment comes first, then finishing at an inlet or
  // outlet, then adding a corner, and a connection without segments is dropped.
  if (connectionUnderWay()) {
    t_jpatchline* first = pendingLines_.front();
    if (option(m) && segmentedConnect_) {
      const long n = object_attr_getlong(first, gensym("nummidpoints"));
      if (n >= 2) {
        atom a;
        // The index depends on the end the cord was begun from: with 4 points reported, a cord
        // from an outlet asks for 2 and one from an inlet for 1. Below 2 points nothing is removed
        // and the cord stays pending.
        atom_setlong(&a, connectFromOutlet_ ? n - 2 : 1);
        object_method_typed(first, gensym("removesegment"), 1, &a, nullptr);
      }
    } else if (!command(m) && (mouseNearHit_ == 2 || mouseNearHit_ == 3) &&
               BoxComponent::fromComponent(mouseNear_.getComponent())) {
      finishPendingLine(e);
    } else if (segmentedConnect_) {
      insertPendingLineEndpoint(first, w);
    } else {
      abandonPendingLine(false);
    }
    return;
  }

  // Shift and the context click keep the selection. Boxes are deselected here whatever lies under
  // the press, but lines only further down, once it is known that neither a line nor a window edge
  // was hit.
  if (!shift(m) && !context(m)) selectedBoxes_.deselectAll();
  long segment = 0;
  bool width = false, height = false, device = false;
  if (PatchlineComponent* line = getPatchLineForMouseEvent(e, &segment)) {
    handleClickOnPatchline(e, line, segment);
  } else if (canSizeOpenRect(e, &width, &height, &device)) {
    sizeOpenRectWidth_ = width;
    sizeOpenRectHeight_ = height;
    sizeDeviceWidth_ = device;
    t_rect r{};
    object_attr_get_rect(patcher_, gensym("openrect"), &r);
    // While the device width is being sized, the starting width comes from its own attribute
    // instead of from openrect.
    if (device) r.width = object_attr_getfloat(patcher_, gensym("devicewidth"));
    // The drag computes from these starting values and not from the last step, so rounding does
    // not add up and going back to the press point restores the size.
    openRectAtMouseDown_[0] = r.x;
    openRectAtMouseDown_[1] = r.y;
    openRectAtMouseDown_[2] = r.width;
    openRectAtMouseDown_[3] = r.height;
    if (t_jpatchercontroller* ctl = controllerOf(patcher_)) {
      jpatchercontroller_begintransaction_localized(
          ctl, gensym(device ? "Change Device Width" : "Change Initial Window Position"));
      // Raised only when a transaction was really begun, so that endGestureTransaction stays
      // balanced. Without a controller the size still changes, but outside a transaction.
      gestureTransactionOpen_ = true;
    }
  } else if (!shift(m) && !context(m)) {
    selectedLines_.deselectAll();
  }
}

void PatcherComponent::mouseDrag(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  ZUB_PC_ASSERT_MAIN_THREAD();
  if (isCurrentlyBlockedByAnotherModalComponent() || getLocked() || mouseDownWhileLocked_) return;
  const juce::ScopedValueSetter<bool> dragging(dragInProgress_, true);
  // Scrolling comes before the world point is read: it can give a pointer at rest a new world
  // point, and the band or cord must then follow although the mouse did not move.
  handleDragAutoScroll(e);
  const juce::Point<int> w = worldPointOf(e);
  if (w.x == lastMouseX_ && w.y == lastMouseY_) return;
  if (connectionUnderWay()) {
    updatePendingLinesEndpoint(w);
  } else if (draggedPatchline_) {
    handleDragPatchline(e);
  } else if (handleDragPending_) {
    handleDragConnection(e);
  } else if (sizeOpenRectWidth_ || sizeOpenRectHeight_) {
    const double zoom = zoom_->getZoom();
    // World distances are divided by the zoom to get canvas units: 30 at zoom 2 widens the window
    // by 15.
    const double dx = (w.x - mouseDownX_) / zoom, dy = (w.y - mouseDownY_) / zoom;
    double r[4] = {openRectAtMouseDown_[0], openRectAtMouseDown_[1], openRectAtMouseDown_[2],
                   openRectAtMouseDown_[3]};
    // The size stops at 5: a width of 100 dragged 200 units to the left gives 5, not -100.
    if (sizeOpenRectWidth_) r[2] = std::max(5.0, openRectAtMouseDown_[2] + dx);
    if (sizeOpenRectHeight_) r[3] = std::max(5.0, openRectAtMouseDown_[3] + dy);
    if (sizeDeviceWidth_) {
      atom a;
      atom_setfloat(&a, r[2]);
      object_attr_setvalueof(patcher_, gensym("devicewidth"), 1, &a);
    } else {
      atom a[4];
      for (int i = 0; i < 4; ++i) atom_setfloat(&a[i], r[i]);
      object_attr_setvalueof(patcher_, gensym("openrect"), 4, a);
    }
  } else {
    // Puts the corners in order, so the band works in whichever direction it is drawn: a press at
    // (50, 80) and a pointer at (20, 100) give left 20, top 80, right 50, bottom 100.
    const juce::Rectangle<int> band = juce::Rectangle<int>::leftTopRightBottom(
        std::min(mouseDownX_, w.x), std::min(mouseDownY_, w.y), std::max(mouseDownX_, w.x),
        std::max(mouseDownY_, w.y));
    // The first move of a band notes which boxes and lines were selected. With Shift, selectWithin
    // compares against these marks; compared against the current selection, the items inside would
    // flip at every move.
    if (!rubberBandActive_) {
      rubberBandActive_ = true;
      for (BoxComponent* bc : boxComponents_)
        bc->getProperties().set("selected_at_drag_start", bc->isSelected());
      for (PatchlineComponent* c : patchlineComponents_)
        c->getProperties().set("selected_at_drag_start", c->isSelected());
    } else {
      repaintDragRect();
    }
    dragRect_ = band;
    repaintDragRect();
    // Lines are caught only while Alt is held; otherwise their selection is left alone.
    selectWithin(true, option(e.mods), &dragRect_, shift(e.mods));
  }
  lastMouseX_ = w.x;
  lastMouseY_ = w.y;
  addMousePositionToHistory(e);
}

void PatcherComponent::mouseUp(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  ZUB_PC_ASSERT_MAIN_THREAD();
  const juce::ModifierKeys m = e.mods;
  // Also covers a patcher that was locked in the middle of a gesture: clearPressState then ends
  // the open transaction and nothing else is carried out.
  if (mouseDownWhileLocked_ || getLocked()) {
    if (context(m)) contextClickToggle_ = !contextClickToggle_;
    mouseDownWhileLocked_ = false;
    clearPressState();
    notifyEndDrag();
    mouseIsDown_ = false;
    return;
  }
  const bool band = rubberBandActive_;
  rubberBandActive_ = false;
  // A plain connection ends with this release. A segmented or latched one outlives it, unless
  // Command is held, which drops it.
  if (connectionUnderWay()) {
    if ((segmentedConnect_ || connectLatched_) && !command(m)) {
      // The connection stays pending; the press that made this release added a corner.
    } else {
      if (command(m))
        abandonPendingLine(false);
      else
        finishPendingLine(e);
      clearPressState();
      notifyEndDrag();
      mouseIsDown_ = false;
      return;
    }
  } else if (gestureTransactionOpen_) {
    endGestureTransaction();
  } else if (!band && !anyKey(m) && mouseDownHit_ == 0 && previousMouseDownHit_ == 0 &&
             e.getNumberOfClicks() >= 2 &&
             (e.eventTime - e.mouseDownTime).inMilliseconds() <
                 juce::MouseEvent::getDoubleClickTimeout()) {
    // Reached on a quick second click with no key held, no band and no hit recorded for this press
    // or the one before. A click on a box followed by one beside it therefore makes no new box.
    showObjectPalette(e);
  }
  // Together with the press this makes Shift-click a toggle: a selected line is taken out at the
  // release, unless lineAddedByShiftClick_ says that this click has just put it in.
  if (shift(m) && !lineAddedByShiftClick_) {
    long segment = 0;
    if (PatchlineComponent* line = getPatchLineForMouseEvent(e, &segment))
      if (line->isSelected()) selectedLines_.deselect(line);
  }
  if (context(m) && mouseDownHit_ == 0) contextClickToggle_ = !contextClickToggle_;
  // Runs while dragRect_ still holds the band; clearPressState empties it.
  if (band && command(m)) menu_scale();
  // Read now because clearPressState sets the pointer to null. The bounds are updated after that
  // call, since it also lifts boundsUpdateSuspended_.
  const bool segmentWasDragged = draggedPatchline_ != nullptr;
  clearPressState();
  if (segmentWasDragged) doUpdateBounds();
  notifyEndDrag();
  mouseIsDown_ = false;
  long segment = 0;
  PatchlineComponent* line =
      connectionUnderWay() ? nullptr : getPatchLineForMouseEvent(e, &segment);
  // The hover state is worked out anew, as the gesture may have moved things under the pointer.
  // With a connection pending no line counts as being under it.
  if (line) {
    updateMouseNearParameters(5, line, segment);
    ZUB_PC_TELL(this, mouseUpOverLine, this);
  } else {
    updateMouseNearParameters(0, nullptr, 0);
  }
}

void PatcherComponent::clearPressState() {
  // Kept for the double-click test in mouseUp, which needs the hits of two presses in a row. Call
  // this once per release: a second call would store 0 here.
  previousMouseDownHit_ = mouseDownHit_;
  mouseDownHit_ = 0;
  mouseDownIndex_ = 0;
  lastMouseDown_ = nullptr;
  sizeOpenRectWidth_ = sizeOpenRectHeight_ = sizeDeviceWidth_ = false;
  lineAddedByShiftClick_ = false;
  addedToSelectionOnMouseDown_ = false;
  editOnMouseUp_ = false;
  duplicatedOnDrag_ = false;
  draggedPatchline_ = nullptr;
  segmentDragged_ = false;
  boundsUpdateSuspended_ = false;
  // The repaint needs the old rectangle, so it comes before the rectangle is emptied; the other
  // way round the band would stay on the screen.
  repaintDragRect();
  dragRect_ = {};
  // A window-rectangle or cord-segment drag ends with its press.
  endGestureTransaction();
}

void PatcherComponent::mouseMove(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  ZUB_PC_ASSERT_MAIN_THREAD();
  const juce::Point<int> w = worldPointOf(e);
  lastMouseX_ = w.x;
  lastMouseY_ = w.y;
  addMousePositionToHistory(e);
  // While connecting, moves pull the loose end along, even with no button down, and the hover and
  // cursor code below is skipped.
  if (connectionUnderWay()) {
    updatePendingLinesEndpoint(w);
    return;
  }
  const bool locked = getLocked();
  long segment = 0;
  if (PatchlineComponent* line = getPatchLineForMouseEvent(e, &segment)) {
    updateMouseNearParameters(locked ? 6 : 5, line, segment);
    if (!locked) ZUB_PC_TELL(this, mouseMoveOverLine, this);
    return;
  }
  updateMouseNearParameters(0, nullptr, 0);
  if (locked || !content_) return;
  bool width = false, height = false, device = false;
  // The result can be ignored because the flags say it all: with none set the normal cursor comes
  // back, which also undoes a resize cursor once the pointer leaves the edge.
  canSizeOpenRect(e, &width, &height, &device);
  content_->setMouseCursor(width && height ? juce::MouseCursor::BottomRightCornerResizeCursor
                           : width         ? juce::MouseCursor::RightEdgeResizeCursor
                           : height        ? juce::MouseCursor::BottomEdgeResizeCursor
                                           : juce::MouseCursor::NormalCursor);
}

void PatcherComponent::mouseEnter(const juce::MouseEvent&) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
}

void PatcherComponent::mouseExit(const juce::MouseEvent&) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  // The near state is kept during a connection, since the next press reads it to decide whether
  // the connection is finished.
  if (!connectionUnderWay()) updateMouseNearParameters(0, nullptr, 0);
}

// Nothing happens here on a double click: mouseUp looks at the click count itself and makes the
// new box at the release.
void PatcherComponent::mouseDoubleClick(const juce::MouseEvent&) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
}

// ---- smaller operations ----

int PatcherComponent::autoScrollStep(int overshoot) {
  // A fifth of the overshoot: 23 gives 4, and anything under 5 gives 0. The limit joins without a
  // jump, as 504 / 5 is already 100 in integer division.
  if (overshoot > 504) return 100;
  if (overshoot < -504) return -100;
  return overshoot / 5;
}

void PatcherComponent::handleDragAutoScroll(const juce::MouseEvent& e) {
  if (!viewport_ || !content_) return;
  const juce::Point<int> p = e.getEventRelativeTo(viewport_).getPosition();
  const int vw = viewport_->getMaximumVisibleWidth(), vh = viewport_->getMaximumVisibleHeight();
  if (p.x >= 1 && p.x < vw && p.y >= 1 && p.y < vh) return;
  // Makes JUCE repeat the drag event every 50 ms, so scrolling goes on while the pointer rests
  // outside the view.
  beginDragAutoRepeat(50);
  // The overshoot is signed and 0 along a side that is not crossed: in a view 800 wide, x = 850
  // gives 50 and a step of 10, and x = -30 gives a step of -6.
  const int ox = p.x > vw ? p.x - vw : (p.x < 0 ? p.x : 0);
  const int oy = p.y > vh ? p.y - vh : (p.y < 0 ? p.y : 0);
  const int sx = autoScrollStep(ox), sy = autoScrollStep(oy);
  if (sx == 0 && sy == 0) return;
  // Content smaller than the view gives 0 instead of a negative limit; std::clamp requires its
  // upper bound not to lie below the lower one.
  const int maxx = std::max(0, content_->getWidth() - vw);
  const int maxy = std::max(0, content_->getHeight() - vh);
  viewport_->setViewPosition(std::clamp(viewport_->viewPositionX() + sx, 0, maxx),
                             std::clamp(viewport_->viewPositionY() + sy, 0, maxy));
}

// Opens no palette: it puts a new object box at the pointer, on the grid if the view snaps, and
// typing starts in it.
void PatcherComponent::showObjectPalette(const juce::MouseEvent& e) {
  double cx = 0, cy = 0;
  worldToCanvasPoint(worldPointOf(e), &cx, &cy);
  if (view_ && view_->v_gridsnap) jpatcher_snappointtogrid(patcher_, &cx, &cy);
  patcherview_newobjectbox(view_, t_pt{cx, cy});
}

bool PatcherComponent::canSizeOpenRect(const juce::MouseEvent& e, bool* width, bool* height,
                                       bool* deviceWidth) {
  *width = *height = *deviceWidth = false;
  if (!patcher_) return false;
  bool mayWidth = true, mayHeight = true;
  static symbol* const s_ask = gensym("cansizeopenrect");
  // The view's owner may forbid sizing either way. It is asked only if it has the method, and w
  // and h start at 1, so an answer it leaves out means yes. A height answer of 0 also switches the
  // test to the device width.
  if (view_ && view_->v_owner && zgetfn(view_->v_owner, s_ask)) {
    long w = 1, h = 1;
    object_method(view_->v_owner, s_ask, &w, &h);
    mayWidth = w != 0;
    if (h == 0) {
      mayHeight = false;
      *deviceWidth = true;
    }
  }
  t_rect r{};
  if (object_attr_get_rect(patcher_, gensym("openrect"), &r) != 0) return false;
  if (*deviceWidth) {
    r.width = object_attr_getfloat(patcher_, gensym("devicewidth"));
    r.height = object_attr_getfloat(patcher_, gensym("deviceheight"));
  }
  // The edges are measured from the canvas origin, so r.x and r.y play no part. An edge is caught
  // within 2 canvas units: for 640 by 480, the point (641.5, 300) catches the width and (639, 481)
  // catches both. A size below 1 in one direction lifts the limit on how far along the other edge
  // the pointer may be.
  double px = 0, py = 0;
  worldToCanvasPoint(worldPointOf(e), &px, &py);
  *width = mayWidth && r.width > 0 && std::fabs(px - r.width) <= 2.0 &&
           (r.height < 1.0 || py < r.height + 2.0);
  *height = mayHeight && r.height != 0 && std::fabs(py - r.height) <= 2.0 &&
            (r.width < 1.0 || px < r.width + 2.0);
  return *width || *height;
}

// Replaces the selection with the items found, so those not found are deselected. A null worldRect
// takes whatever is shown, and coordinates are those of world_.
void PatcherComponent::selectWithin(bool doBoxes, bool doLines,
                                    const juce::Rectangle<int>* worldRect, bool toggle) {
  if (getLocked()) return;
  const bool presentation = getPresentation();
  static const juce::Identifier s_mark("selected_at_drag_start");
  const bool bglocked = patcher_ && patcher_->p_bglocked;
  if (doBoxes) {
    std::vector<SelectableComponent*> chosen;
    for (BoxComponent* bc : boxComponents_) {
      t_jbox* b = bc->getBox();
      // Background boxes sit in a layer of their own and cannot be picked while the background is
      // locked.
      const bool background = b->b_background != 0;
      const bool shown = background ? (backgroundLayer_->isVisible() && !bglocked)
                                    : boxLayer_->isVisible();
      if (!shown || !bc->isVisible()) continue;
      if (presentation && !b->b_presentation) continue;
      bool take = true;
      if (worldRect) {
        // The component is larger than the box by this margin; without taking it off, a band would
        // catch boxes it does not reach.
        const int margin = int(bc->getMarginForScreen());
        juce::Rectangle<int> r = world_->getLocalArea(bc->getParentComponent(), bc->getBounds())
                                     .reduced(margin);
        const bool hit = r.intersects(*worldRect);
        // With toggle, an item caught by the band gets the opposite of its state at the start and
        // one outside keeps that state. A box selected at the start drops out when caught and
        // returns when the band shrinks away from it.
        take = toggle ? hit != bool(bc->getProperties()[s_mark]) : hit;
      }
      if (take) chosen.push_back(bc);
    }
    if (dragInProgress_ && chosen != selectedBoxes_.items()) selectionChangedByGesture_ = true;
    selectedBoxes_.setSelectedComponents(chosen);
  }
  if (doLines && !presentation && patchlineLayer_->isVisible()) {
    std::vector<SelectableComponent*> chosen;
    for (PatchlineComponent* c : patchlineComponents_) {
      if (!c->isVisible()) continue;
      bool take = true;
      if (worldRect) {
        const bool hit = c->intersects(*worldRect);
        take = toggle ? hit != bool(c->getProperties()[s_mark]) : hit;
      }
      if (take) chosen.push_back(c);
    }
    selectedLines_.setSelectedComponents(chosen);
  }
}

// ---- over boxes ----

bool PatcherComponent::mouseDown(const juce::MouseEvent& e, BoxComponent* box, long hit,
                                 long hitIndex, bool allowTextEdit) {
  ZUB_PC_ASSERT_MAIN_THREAD();
  // Returns true when the click belongs to the box's own object and false when the patcher has
  // dealt with it or nothing is to be done.
  if (!box) return false;
  // Listeners are called further down and may cause the component to be deleted; self then turns
  // null, while box would dangle.
  juce::Component::SafePointer<BoxComponent> self(box);
  const bool locked = getLocked();
  pressBegins(e);
  pressedBox_ = box;
  mouseDownWhileLocked_ = locked;
  if (!locked) notifyStartDrag();
  const juce::ModifierKeys m = e.mods;
  t_jbox* b = box->getBox();

  // Clicks for the box's own object.
  const bool connecting = connectionUnderWay();
  // The object gets the click in a locked patcher, with Command held, or when the box is in use
  // and the press is not on an inlet or outlet. The grow handle (4) and a pending connection rule
  // this out.
  const bool candidate =
      (locked || command(m) ||
       (box == currentUseBox_.getComponent() && hit != JBOX_HITINLET && hit != JBOX_HITOUTLET)) &&
      hit != 4 && !connecting;
  bool toObject = false;
  if (candidate) {
    if (jbox_get_ignoreclick(b)) return false;
    if (locked) {
      toObject = true;
    } else {
      // Set before the hit test so that the box is asked in this state. A miss takes it back;
      // otherwise it stays until mouseUp, and drags until then are left to the object.
      setUnlockedInteraction(true);
      double cx = 0, cy = 0;
      worldToCanvasPoint(worldPointOf(e), &cx, &cy);
      long h = 0, i = 0;
      jbox_hittest(b, reinterpret_cast<object*>(view_), cx, cy,
                   zub_modifiers_from_juce_modifier_keys(m, 0), &h, &i);
      if (h == JBOX_HITNOTHING)
        setUnlockedInteraction(false);
      else
        toObject = true;
    }
  }
  if (toObject) {
    lastMouseDown_ = box;
    return true;
  }
  // A locked patcher still gets here for the grow handle or with a connection pending, and neither
  // may edit.
  if (locked) return false;

  const juce::Point<int> w = worldPointOf(e);
  // With this value passed in, the hit test is made here, unless a connection is pending: then the
  // press goes to the connection.
  if (hit == JBOX_HITNOTHING) {
    if (connecting) {
      if (command(m) || box == currentUseBox_.getComponent()) {
        abandonPendingLine(true);
      } else {
        // The loose end is brought to the press point before the near state decides between
        // finishing, adding a corner and dropping.
        updatePendingLinesEndpoint(w);
        if (mouseNearHit_ == 2 || mouseNearHit_ == 3)
          finishPendingLine(e);
        else if (segmentedConnect_)
          insertPendingLineEndpoint(pendingLines_.front(), w);
        else
          abandonPendingLine(false);
      }
      return false;
    }
    double cx = 0, cy = 0;
    worldToCanvasPoint(w, &cx, &cy);
    jbox_hittest(b, reinterpret_cast<object*>(view_), cx, cy,
                 zub_modifiers_from_juce_modifier_keys(m, 0), &hit, &hitIndex);
    // With the lines hidden, inlets and outlets act as part of the box, so no connection is begun
    // that could not be seen.
    if (!patchlineLayer_->isVisible() && (hit == JBOX_HITINLET || hit == JBOX_HITOUTLET))
      hit = JBOX_HITBOX;
    // A line lying over the box gets the press first, except on an inlet or outlet, where a new
    // connection starts.
    if (hit != JBOX_HITINLET && hit != JBOX_HITOUTLET) {
      long segment = 0;
      if (PatchlineComponent* line = getPatchLineForMouseEvent(e, &segment)) {
        handleClickOnPatchline(e, line, segment);
        return false;
      }
    }
  }

  mouseDownHit_ = hit;
  mouseDownIndex_ = hitIndex;
  BoxComponent* pressed = box;
  // Ending the edit can replace the component behind this box, so box and self are set again
  // below. If no box is left, the press stops here.
  if (!editBoxEndsFor(pressed, hit)) {
    lastMouseX_ = w.x;
    lastMouseY_ = w.y;
    return false;
  }
  box = pressed;
  self = box;
  updateMouseNearParameters(hit, box, hitIndex);
  mouseDownModifiers_ = m;
  duplicatedOnDrag_ = false;

  // Only the local value changes: mouseDownHit_ keeps the inlet, so a drag from here moves no
  // boxes.
  if (hit == JBOX_HITINLET && context(m)) hit = JBOX_HITBOX;
  if (hit == JBOX_HITINLET || hit == JBOX_HITOUTLET) {
    clearSelection();
    // Shift turns the preference round for this one connection: on with Shift gives a plain cord,
    // off with Shift a segmented one.
    segmentedConnect_ = (gestures_pref("segpatchcords") != 0) != shift(m);
    startConnecting(box->getBox(), hitIndex, hit == JBOX_HITOUTLET);
  } else if (hit == JBOX_HITBOX || hit == 4) {
    lastMouseDown_ = box;
    ZUB_PC_TELL(this, mouseDownOverBox, this);
    if (!self) return false;
    if (shift(m) && !option(m)) {
      if (!box->isSelected()) {
        selectedBoxes_.addToSelection(box);
        // Tells the release that this press did the adding; otherwise Shift-click would deselect
        // the box again at once.
        addedToSelectionOnMouseDown_ = true;
      }
    } else {
      // Read before the selection changes, because the next click depends on it: normally the
      // first click selects and a click on a box already selected edits its text. A selected box
      // also keeps the others selected, so that a group can be dragged.
      const bool wasSelected = box->isSelected();
      if (!wasSelected) {
        clearSelection();
        selectedBoxes_.addToSelection(box);
      }
      editOnMouseUp_ = (wasSelected || gestures_pref("selecttextonclick_patching") != 0) &&
                       !anyKey(m) && allowTextEdit;
    }
  }
  lastMouseX_ = w.x;
  lastMouseY_ = w.y;
  mousePositionHistory_.clear();
  addMousePositionToHistory(e);
  return false;
}

// The edit of another box ends; the pressed box's own edit goes on over its grow handle or
// outlet and ends otherwise (it may give back a new component for the box). False when the
// box is gone.
bool PatcherComponent::editBoxEndsFor(BoxComponent*& box, long hit) {
  BoxComponent* editing = currentEditBox_;
  if (!editing) return true;
  if (editing != box) {
    endEditBox();
    return true;
  }
  if (hit == 4 || hit == JBOX_HITOUTLET) return true;
  // Ending the edit may put a new box in place of the old one.
  box = endEditBox();
  return box != nullptr;
}

bool PatcherComponent::mouseDrag(const juce::MouseEvent& e, BoxComponent* box) {
  ZUB_PC_ASSERT_MAIN_THREAD();
  if (isCurrentlyBlockedByAnotherModalComponent()) return false;
  // True leaves the drag to the box's object: in a locked patcher, for a press made while locked,
  // or after a click that was handed over.
  if (getUnlockedInteraction() || getLocked() || mouseDownWhileLocked_) return true;
  const juce::ScopedValueSetter<bool> dragging(dragInProgress_, true);
  juce::Component::SafePointer<BoxComponent> self(box);
  handleDragAutoScroll(e);
  const juce::Point<int> w = worldPointOf(e);
  if (w.x != lastMouseX_ || w.y != lastMouseY_) {
    if (connectionUnderWay())
      updatePendingLinesEndpoint(w);
    else if (draggedPatchline_)
      handleDragPatchline(e);
    else
      dragBoxesBy(w);
  }
  lastMouseX_ = w.x;
  lastMouseY_ = w.y;
  addMousePositionToHistory(e);
  return false;
}

void PatcherComponent::dragBoxesBy(juce::Point<int> w) {
  const double zoom = zoom_->getZoom();
  // Measured from the press and not from the last event, so sizeBoxes and moveBoxes receive the
  // whole distance each time and must not add it up.
  const double dx = (w.x - mouseDownX_) / zoom, dy = (w.y - mouseDownY_) / zoom;
  if (mouseDownHit_ == 4) {
    if (!sizingBoxes_) {
      // During text editing only the edited box is sized; otherwise the selected boxes are sized
      // together.
      if (BoxComponent* editing = currentEditBox_) {
        atom a;
        atom_setobj(&a, editing->getBox());
        beginSizeBoxes(1, &a, true, mouseDownIndex_);
      } else {
        beginSizeSelectedBoxes(true, mouseDownIndex_);
      }
    }
    sizeBoxes(dx, dy);
  } else if (mouseDownHit_ == JBOX_HITBOX) {
    // Alt counts as it was at the press, not now. The copy waits until the pointer has gone 4
    // world units (16 squared): (3, 2) gives 13 and waits, (4, 0) gives 16 and copies. A slightly
    // shaky Alt-click thus leaves no copy behind.
    if (option(mouseDownModifiers_) && !duplicatedOnDrag_) {
      const int tx = w.x - mouseDownX_, ty = w.y - mouseDownY_;
      if (tx * tx + ty * ty < 16) return;
      duplicateSelectionForDrag();
    }
    // Begins after the copying, so the move takes the selection as menu_dup leaves it.
    if (!movingBoxes_) beginMoveSelectedBoxes(true);
    moveBoxes(dx, dy);
  }
}

void PatcherComponent::duplicateSelectionForDrag() {
  // Set even if there is no controller, so the copy is not tried again at each further move.
  duplicatedOnDrag_ = true;
  t_jpatchercontroller* ctl = controllerOf(patcher_);
  if (!ctl) return;
  // Opened before the copy and left open, so that the move that follows falls inside it too.
  // clearPressState ends it if nothing has done so before.
  if (!gestureTransactionOpen_) {
    jpatchercontroller_begintransaction_command(ctl, gensym("dup"));
    gestureTransactionOpen_ = true;
  }
  // The copies lie on the originals: the move places them.
  const long saved = jpatchercontroller_disableoffset(ctl, 1);
  menu_dup();
  jpatchercontroller_disableoffset(ctl, saved);
}

bool PatcherComponent::mouseUp(const juce::MouseEvent& e, BoxComponent* box) {
  ZUB_PC_ASSERT_MAIN_THREAD();
  juce::Component::SafePointer<BoxComponent> self(box);
  // The click went to the object, so only the press state is cleared. True tells the caller that
  // the release is the object's as well.
  if (getUnlockedInteraction()) {
    setUnlockedInteraction(false);
    clearPressState();
    notifyEndDrag();
    mouseIsDown_ = false;
    return true;
  }
  if (getLocked() || mouseDownWhileLocked_) {
    mouseDownWhileLocked_ = false;
    clearPressState();
    notifyEndDrag();
    mouseIsDown_ = false;
    return true;
  }
  const juce::ModifierKeys m = e.mods;
  bool connectionRelease = false;
  if (connectionUnderWay()) {
    connectionRelease = true;
    const juce::Point<int> w = worldPointOf(e);
    // A press and release on the same spot latch the connection: it stays pending without a button
    // held, and a later press finishes it. A real drag without segments finishes here.
    const bool click = w.x == mouseDownX_ && w.y == mouseDownY_;
    if (click || segmentedConnect_ || connectLatched_) {
      if (click) connectLatched_ = true;
      updatePendingLinesEndpoint(w);
    } else {
      finishPendingLine(e);
    }
  } else if (mouseDownHit_ == JBOX_HITBOX && currentBoxes_.empty() && !movingBoxes_ &&
             !sizingBoxes_ && !duplicatedOnDrag_ && box && self) {
    // A plain click: nothing was moved, sized or copied. Shift takes the box out only if this same
    // press did not put it in.
    if (shift(m)) {
      if (!addedToSelectionOnMouseDown_ && box->isSelected()) selectedBoxes_.deselect(box);
    } else if (option(m) || context(m)) {
      // Help and the context menu are the box's.
    } else {
      selectedLines_.deselectAll();
      bool began = false;
      if (editOnMouseUp_ && !zub::hook(&ViewCommandServices::debugger_tracing)())
        began = box->beginEdit(nullptr) != 0;
      // If no edit began, the clicked box ends up as the only one selected. This is where a click
      // on one box of a group breaks up the group, which the press had kept for a possible drag.
      // self is tested first because beginEdit may have removed the component.
      if (self && !began && !(box->isSelected() && selectedBoxes_.size() == 1)) {
        clearSelection();
        selectedBoxes_.addToSelection(box);
      }
    }
  }
  if (context(m) && !option(m) && mouseDownHit_ == JBOX_HITBOX)
    contextClickToggle_ = !contextClickToggle_;
  const bool segmentWasDragged = draggedPatchline_ != nullptr;
  // The press state goes whatever happened in between; the transaction ends once.
  endSizeBoxes();
  endMoveBoxes();
  clearPressState();
  if (!connectionRelease) ZUB_PC_TELL(this, mouseUpOverBox, this);
  if (segmentWasDragged) doUpdateBounds();
  notifyEndDrag();
  mouseIsDown_ = false;
  return connectionRelease;
}

bool PatcherComponent::mouseMove(const juce::MouseEvent& e, BoxComponent* box) {
  if (getLocked()) {
    // Coming from a line onto a box in a locked patcher, the line's hover state has to be ended
    // here, as nothing below runs.
    if (mouseNearHit_ == 6) updateMouseNearParameters(0, nullptr, 0);
    return true;
  }
  const juce::Point<int> w = worldPointOf(e);
  lastMouseX_ = w.x;
  lastMouseY_ = w.y;
  addMousePositionToHistory(e);
  if (connectionUnderWay()) {
    updatePendingLinesEndpoint(w);
    return false;
  }
  double cx = 0, cy = 0;
  worldToCanvasPoint(w, &cx, &cy);
  long hit = 0, index = 0;
  jbox_hittest(box->getBox(), reinterpret_cast<object*>(view_), cx, cy,
               zub_modifiers_from_juce_modifier_keys(e.mods, 0), &hit, &index);
  long segment = 0;
  // A line is looked for only over the body of the box or where the box reports no hit; inlets,
  // outlets and the grow handle keep the hover.
  PatchlineComponent* line = (hit == JBOX_HITNOTHING || hit == JBOX_HITBOX)
                                 ? getPatchLineForMouseEvent(e, &segment)
                                 : nullptr;
  if (line) {
    updateMouseNearParameters(5, line, segment);
  } else {
    updateMouseNearParameters(hit, box, index);
    if (hit == JBOX_HITBOX) ZUB_PC_TELL(this, mouseMoveOverBox, this);
  }
  return false;
}

bool PatcherComponent::mouseEnter(const juce::MouseEvent&, BoxComponent*) {
  if (getLocked()) return true;
  ZUB_PC_TELL(this, mouseEnterBox, this);
  return false;
}

bool PatcherComponent::mouseExit(const juce::MouseEvent&, BoxComponent* box) {
  if (mouseNear_.getComponent() == box) {
    if (mouseNearHit_ == 3) ZUB_PC_TELL(this, mouseExitOutletArea, this);
    if (mouseNearHit_ == 2) ZUB_PC_TELL(this, mouseExitInletArea, this);
    // During a connection the near state stays, as in the background's mouseExit, because a press
    // reads it to finish the cord.
    if (!connectionUnderWay()) updateMouseNearParameters(0, nullptr, 0);
  }
  if (getUnlockedInteraction() || getLocked()) return true;
  if (box) box->setMouseCursor(juce::MouseCursor::NormalCursor);
  return false;
}

// True passes the double click on to the object: with a locked patcher, with Command, or when this
// box is the one in use.
bool PatcherComponent::mouseDoubleClick(const juce::MouseEvent& e, BoxComponent* box) {
  if (getLocked() || command(e.mods)) return true;
  return box && box == currentUseBox_.getComponent();
}

bool PatcherComponent::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&,
                                      BoxComponent*) {
  return getLocked();
}

// ---- the press of a box that goes away ----

void PatcherComponent::synthesiseMouseUp() {
  // The release at the press position, with the press's modifiers.
  juce::Component* on = lastMouseDown_.getComponent();
  // Falls back from the component that took the press to the pressed box, and then to the patcher
  // itself, so the release is carried out even when both are gone.
  if (!on) on = pressedBox_.getComponent();
  juce::Component* from = on ? on : this;
  const juce::Point<float> at =
      from->getLocalPoint(world_, juce::Point<int>(mouseDownX_, mouseDownY_)).toFloat();
  // A click count of 1 keeps this release from passing as a double click, and the buttons are
  // removed from the modifiers as they would be at a real release.
  const juce::MouseEvent up(juce::Desktop::getInstance().getMainMouseSource(), at,
                            mouseDownModifiers_.withoutMouseButtons(), 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, from, from, juce::Time::getCurrentTime(), at,
                            juce::Time::getCurrentTime(), 1, false);
  if (BoxComponent* bc = BoxComponent::fromComponent(on)) {
    // Its moves and sizes end now, while the component is still whole.
    lastMouseDown_ = nullptr;
    pressedBox_ = nullptr;
    // Both pointers are cleared before this call, so a second made-up release during it would no
    // longer find the box.
    mouseUp(up, bc);
  } else {
    mouseUp(up);
  }
}

}  // namespace zub::ui

#undef ZUB_PC_ASSERT_MAIN_THREAD
