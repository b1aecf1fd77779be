// Moving and sizing a set of boxes as one gesture of a patcher component: the begin, step and
// end operations that the pointer, the arrow keys and the scaling handles drive. Each box
// remembers its rectangle at the start (component properties), every step sets the boxes'
// rectangles from those through the controller, and the whole gesture is one transaction,
// ended exactly once by finishMoveOrSizeObjects.
#include <algorithm>
#include <cmath>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/boxedits.h"
#include "patcher/boxgeom.h"
#include "patcher/cordedits.h"
#include "patcher/navigation.h"
#include "patcher/patchernotify.h"
#include "patcher/queries.h"
#include "patcher/records.h"
#include "patcher/undoattr.h"
#include "patcher/undocontroller.h"
#include "ui/patchercomponent/gesturesupport.h"
#include "ui/patchercomponent/movesize.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patchercomponent/snapping.h"
#include "ui/patcherview/patcherview.h"

namespace zub::ui {

using namespace gesture;

namespace {

// Carries out move and size gestures as a begin, a number of steps and an end, sharing
// currentBoxes_ and one transaction flag. The begin opens a transaction unless one is open and
// stores each box's rectangle as component properties: indices 0 to 3 hold the rectangle, 4 a
// saved font size and 5 a mark. Steps take the total offset since the begin and apply it to the
// stored rectangle, so rounding or a refused size does not build up from step to step. Both ends
// go through finishMoveOrSizeObjects, which removes the properties, closes the transaction and
// brings the boxes into view or updates the bounds.
const juce::Identifier& movesize_prop(int i) {
  static const juce::Identifier ids[] = {"start_x",        "start_y",   "start_width",
                                         "start_height",   "start_fontsize", "sizing_box"};
  return ids[i];
}

// Atoms that hold no object, or a null one, are left out, so the result can be shorter than count.
// A null array gives an empty list.
std::vector<t_jbox*> movesize_boxes(long count, atom* boxes) {
  std::vector<t_jbox*> out;
  for (long i = 0; boxes && i < count; ++i)
    if (atom_gettype(&boxes[i]) == ATYPE_OBJECT && atom_getobj(&boxes[i]))
      out.push_back(static_cast<t_jbox*>(atom_getobj(&boxes[i])));
  return out;
}

}  // namespace

// Adjusts the edges in place to the ratio of start. The modes run clockwise from the top left
// corner: 0 top left, 1 top, 2 top right, 3 right, 4 bottom right, 5 bottom, 6 bottom left, 7
// left. Where a corner is dragged, the dimension that is scaled more decides and the opposite
// corner stays put.
void constrainAspectRatio(long mode, double& left, double& top, double& right, double& bottom,
                          const t_rect& start) {
  const double x = start.x, y = start.y, w = start.width, h = start.height;
  // A box without width or height has no ratio to keep.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  double e = 0, c = 0;
  switch (mode) {
    case 3:
    case 7:
      // A side edge sets the width and the height follows, spread evenly above and below. A 100 by
      // 50 box at 0, 0 pulled to 120 wide needs a height of 60, so e is 5, top -5 and bottom 55.
      e = ((right - left) * h / w - h) / 2;
      top = y - e;
      bottom = y + h + e;
      break;
    case 1:
    case 5:
      // The same with the axes swapped: that box pulled to a height of 60 needs a width of 120, so
      // e is 10, left -10 and right 110.
      e = ((bottom - top) * w / h - w) / 2;
      left = x - e;
      right = x + w + e;
      break;
    case 0:
      // The sign of c compares the two scales without dividing. For a 100 by 50 box at 0, 0 with
      // left at -20 and top at -5, c is -500 + 1000 = 500: the width grew more (1.2 against 1.1),
      // so top becomes 50 - 50 * 120 / 100 = -10.
      c = (top - y) * w + (x - left) * h;
      if (c >= 0)
        top = bottom - h * (right - left) / w;
      else
        left = right - w * (bottom - top) / h;
      break;
    case 2:
      // c is 0 at the start rectangle and grows as the width outgrows the height; then top follows
      // the width, otherwise right follows the height.
      c = (top - y - h) * w + (right - x) * h;
      if (c >= 0)
        top = bottom - h * (right - left) / w;
      else
        right = left + w * (bottom - top) / h;
      break;
    case 4:
      // Here a positive c means that the height is scaled more, so right follows it. On a tie,
      // bottom follows the width.
      c = (bottom - y) * w + (x - right) * h;
      if (c > 0)
        right = left + w * (bottom - top) / h;
      else
        bottom = top + h * (right - left) / w;
      break;
    case 6:
      c = (bottom - y - h) * w + (left - x) * h;
      if (c > 0)
        left = right - w * (bottom - top) / h;
      else
        bottom = top + h * (right - left) / w;
      break;
    // Other modes, such as the 9 that endSizeBoxes sets, leave the edges as they came.
    default:
      break;
  }
}

symbol* PatcherComponent::rectName() {
  static symbol* const s_patching = gensym("patching_rect");
  static symbol* const s_presentation = gensym("presentation_rect");
  return getPresentation() ? s_presentation : s_patching;
}

// Valid for boxes recorded by the current gesture. A missing property reads as 0, so any other box
// would give an empty rectangle at the origin.
t_rect PatcherComponent::startRectOf(BoxComponent* bc) {
  const juce::NamedValueSet& p = bc->getProperties();
  return t_rect{double(p[movesize_prop(0)]), double(p[movesize_prop(1)]),
                double(p[movesize_prop(2)]), double(p[movesize_prop(3)])};
}

long PatcherComponent::getCurrentBoxes(long* count, atom** atoms) {
  if (!count || !atoms) return -1;
  const long n = long(currentBoxes_.size());
  // A count of 0 asks for a new array, which the caller frees with sysmem_freeptr; with no current
  // boxes it is null and the call still succeeds. Any other count is the room in the caller's own
  // array: 2 for three boxes returns -1 and writes nothing.
  if (*count == 0) {
    *atoms = nullptr;
    if (n > 0) {
      *atoms = static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
      if (!*atoms) return -1;
    }
  } else if (*count < n || !*atoms) {
    return -1;
  }
  for (long i = 0; i < n; ++i) atom_setobj(&(*atoms)[i], currentBoxes_[size_t(i)]->getBox());
  *count = n;
  return 0;
}

namespace {

// Records the start rectangles on the components of the given boxes, last first.
std::vector<BoxComponent*> movesize_record(PatcherComponent& pc, long count, atom* boxes,
                                           symbol* rectname) {
  std::vector<BoxComponent*> out;
  std::vector<t_jbox*> list = movesize_boxes(count, boxes);
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    BoxComponent* bc = pc.boxComponentOf(*it);
    t_rect r{};
    // A box without a component, or whose rectangle can't be read, takes no part in the gesture.
    if (!bc || jbox_get_rect_for_sym(*it, rectname, &r) != 0) continue;
    // A box listed twice is recorded once; otherwise a step that moves by a difference would shift
    // it twice.
    if (std::find(out.begin(), out.end(), bc) != out.end()) continue;
    juce::NamedValueSet& p = bc->getProperties();
    p.set(movesize_prop(0), r.x);
    p.set(movesize_prop(1), r.y);
    p.set(movesize_prop(2), r.width);
    p.set(movesize_prop(3), r.height);
    // 0 means that no font size is saved; sizeBoxes relies on this.
    p.set(movesize_prop(4), 0.0);
    p.set(movesize_prop(5), true);
    out.push_back(bc);
  }
  return out;
}

}  // namespace

// ---- moving ----

void PatcherComponent::beginMoveBoxes(long count, atom* boxes, const char* verb, bool fromMouse) {
  // A begin during a running move ends that move and starts no new one. The caller has to begin
  // again.
  if (movingBoxes_) {
    endMoveBoxes();
    return;
  }
  t_jpatchercontroller* ctl = controllerOf(patcher_);
  // A transaction that is already open is joined, so what was done in it before and the move are
  // undone together.
  if (!gestureTransactionOpen_ && ctl) {
    // "Move box", "Move boxes": the verb and the noun as the language has them.
    const std::string name = std::string(str_tr(verb ? verb : "Move")) + " " +
                             str_tr(count == 1 ? "box" : "boxes");
    jpatchercontroller_begintransaction(ctl, name.c_str());
    gestureTransactionOpen_ = true;
  }
  // Has to come before any box moves, as the steps are measured from these rectangles.
  currentBoxes_ = movesize_record(*this, count, boxes, rectName());
  // Undo puts the boxes back where the move found them (each box's first rectangle is kept).
  if (ctl && ctl->current && !currentBoxes_.empty()) {
    std::vector<atom> moved(currentBoxes_.size());
    for (size_t i = 0; i < currentBoxes_.size(); ++i)
      atom_setobj(&moved[i], currentBoxes_[i]->getBox());
    // The rectangle of the current view is saved. After a duplicating drag both are, because
    // moveBoxes then changes both.
    const bool presentation = getPresentation();
    if (!presentation || duplicatedOnDrag_)
      jpatchercontroller_dosaveboxrects(ctl, nullptr, gensym("patching_rect"), long(moved.size()),
                                        moved.data());
    if (presentation || duplicatedOnDrag_)
      jpatchercontroller_dosaveboxrects(ctl, nullptr, gensym("presentation_rect"),
                                        long(moved.size()), moved.data());
  }
  // The state is complete before the listeners, the snapper and the view hear of the move, so they
  // find a gesture in progress.
  movingBoxes_ = true;
  firstMoveStep_ = true;
  moveFromMouse_ = fromMouse;
  lastMoveDx_ = lastMoveDy_ = 0;
  ZUB_PC_TELL(this, moveBoxBegin, this, fromMouse);
  if (snapper_) snapper_->moveBoxBegin(fromMouse);
  if (view_) object_notify(view_, gensym("startmoveboxes"), nullptr);
  // Stays set through the steps; finishMoveOrSizeObjects clears it.
  boundsUpdateSuspended_ = true;
}

void PatcherComponent::beginMoveSelectedBoxes(bool fromMouse) {
  long n = 0;
  atom* av = nullptr;
  selectedBoxes_.getSelectedObjects(&n, &av, 0, 0);
  beginMoveBoxes(n, av, "Move", fromMouse);
  // The array can go at once: the gesture has taken the boxes over into currentBoxes_.
  if (av) sysmem_freeptr(av);
}

// dx and dy are the whole way from the start of the gesture, not from the last step, so calling
// twice with the same values leaves a box in the same place.
void PatcherComponent::moveBoxes(double dx, double dy) {
  if (!movingBoxes_ || currentBoxes_.empty() || !std::isfinite(dx) || !std::isfinite(dy)) return;
  if (shiftNow()) {
    // The move keeps to one axis unless the other goes 10 units or more.
    if (std::fabs(dy) <= std::fabs(dx)) {
      // With Shift, 30 by 6 becomes 30 by 0, while 30 by 12 is kept as it is. On a tie below 10
      // the horizontal axis wins.
      if (std::fabs(dy) < 10) dy = 0;
    } else if (std::fabs(dx) < 10) {
      dx = 0;
    }
  }
  t_jpatchercontroller* ctl = controllerOf(patcher_);
  const bool presentation = getPresentation();
  static symbol* const s_patching = gensym("patching_rect");
  static symbol* const s_presentation = gensym("presentation_rect");
  // Brackets the rectangle changes of the whole set; the matching finish comes before the
  // listeners are told.
  jpatcher_beginbulkupdate(patcher_);
  for (BoxComponent* bc : currentBoxes_) {
    const t_rect s = startRectOf(bc);
    atom a;
    atom_setobj(&a, bc->getBox());
    t_rect cur{};
    if (!presentation || duplicatedOnDrag_) {
      jbox_get_rect_for_sym(bc->getBox(), s_patching, &cur);
      if (!presentation) cur.width = s.width, cur.height = s.height;
      t_rect r{s.x + dx, s.y + dy, cur.width, cur.height};
      if (presentation) {
        // The patching rectangle of a fresh copy moves by the same offset from where it is.
        r.x = cur.x + (dx - lastMoveDx_);
        // The stored start belongs to the other view's rectangle, so this one moves by the
        // difference to the last step: at dy 30 after 20 it goes 10 further.
        r.y = cur.y + (dy - lastMoveDy_);
      }
      jpatchercontroller_setboxrect(ctl, 0, &a, s_patching, &r);
    }
    if (presentation || duplicatedOnDrag_) {
      jbox_get_rect_for_sym(bc->getBox(), s_presentation, &cur);
      t_rect r{s.x + dx, s.y + dy, cur.width, cur.height};
      if (!presentation) {
        // The mirror case: in the patching view a fresh copy's presentation rectangle follows by
        // the same difference.
        r.x = cur.x + (dx - lastMoveDx_);
        r.y = cur.y + (dy - lastMoveDy_);
      }
      jpatchercontroller_setboxrect(ctl, 0, &a, s_presentation, &r);
    }
  }
  jpatcher_finishbulkupdate(patcher_);
  ZUB_PC_TELL(this, movedBox, this);
  // The snapper comes after the boxes are placed and before the travel is measured below, so that
  // what it changes is counted.
  if (snapper_) snapper_->movedBox();
  if (!presentation || duplicatedOnDrag_) {
    // Bends of cords between two moved boxes travel with them.
    std::vector<atom> boxes(currentBoxes_.size());
    for (size_t i = 0; i < currentBoxes_.size(); ++i) atom_setobj(&boxes[i], currentBoxes_[i]->getBox());
    long n = 0;
    atom* lines = nullptr;
    if (jpatcher_getfullyconnectedlines(patcher_, long(boxes.size()), boxes.data(), &n, &lines) ==
            0 &&
        n > 0) {
      std::vector<atom> bent;
      for (long i = 0; i < n; ++i)
        if (object_attr_getlong(atom_getobj(&lines[i]), gensym("nummidpoints")) > 0)
          bent.push_back(lines[i]);
      // How far the first box travelled in this step (snapping included).
      BoxComponent* first = currentBoxes_.front();
      t_rect now{};
      jbox_get_rect_for_sym(first->getBox(), s_patching, &now);
      const t_rect s = startRectOf(first);
      const double tx = now.x - s.x, ty = now.y - s.y;
      if (!bent.empty())
        jpatchercontroller_movelines(ctl, firstMoveStep_, long(bent.size()), bent.data(),
                                     tx - lastMoveDx_, ty - lastMoveDy_);
      lastMoveDx_ = tx;
      lastMoveDy_ = ty;
    } else {
      BoxComponent* first = currentBoxes_.front();
      t_rect now{};
      jbox_get_rect_for_sym(first->getBox(), rectName(), &now);
      const t_rect s = startRectOf(first);
      // Without connected cords the travel is still noted, as the next step subtracts it.
      lastMoveDx_ = now.x - s.x;
      lastMoveDy_ = now.y - s.y;
    }
    // Freed outside the branch, since an array may have been handed back even when no cords were
    // counted.
    if (lines) sysmem_freeptr(lines);
  } else {
    lastMoveDx_ = dx;
    lastMoveDy_ = dy;
  }
  firstMoveStep_ = false;
}

void PatcherComponent::endMoveBoxes() {
  // Makes a second end harmless: the transaction is not finished twice.
  if (!movingBoxes_) return;
  // The listeners and the snapper are told first, while movingBoxes_ is set and currentBoxes_ is
  // still filled.
  ZUB_PC_TELL(this, moveBoxEnd, this);
  if (snapper_) snapper_->moveBoxEnd();
  movingBoxes_ = false;
  if (view_) object_notify(view_, gensym("endmoveboxes"), nullptr);
  finishMoveOrSizeObjects();
}

// ---- sizing ----

void PatcherComponent::beginSizeBoxes(long count, atom* boxes, bool fromMouse, long mode) {
  // Unlike a move, a size begun during another one finishes the old gesture with its transaction
  // and then goes on to start the new one.
  if (sizingBoxes_) endSizeBoxes();
  t_jpatchercontroller* ctl = controllerOf(patcher_);
  if (!gestureTransactionOpen_ && ctl) {
    jpatchercontroller_begintransaction_localized(ctl,
                                                  gensym(count < 2 ? "sizebox" : "sizeboxes"));
    gestureTransactionOpen_ = true;
  }
  currentBoxes_ = movesize_record(*this, count, boxes, rectName());
  sizingBoxes_ = true;
  sizingMode_ = mode;
  moveFromMouse_ = fromMouse;
  boundsUpdateSuspended_ = true;
  ZUB_PC_TELL(this, sizeBoxBegin, this, fromMouse);
  if (snapper_) snapper_->sizeBoxBegin(fromMouse);
}

void PatcherComponent::beginSizeSelectedBoxes(bool fromMouse, long mode) {
  long n = 0;
  atom* av = nullptr;
  selectedBoxes_.getSelectedObjects(&n, &av, 0, 0);
  beginSizeBoxes(n, av, fromMouse, mode);
  if (av) sysmem_freeptr(av);
}

// dx and dy count from the start of the gesture. The mode picks the edges that follow them: mode 0
// moves left and top, mode 3 only right.
void PatcherComponent::sizeBoxes(double dx, double dy) {
  if (!sizingBoxes_ || !std::isfinite(dx) || !std::isfinite(dy)) return;
  const long mode = sizingMode_;
  const bool moveLeft = mode == 0 || mode == 6 || mode == 7;
  const bool moveRight = mode == 2 || mode == 3 || mode == 4;
  const bool moveTop = mode == 0 || mode == 1 || mode == 2;
  const bool moveBottom = mode == 4 || mode == 5 || mode == 6;
  const bool shift = shiftNow();
  t_jpatchercontroller* ctl = controllerOf(patcher_);
  symbol* rectname = rectName();
  static symbol* const s_fontsize = gensym("fontsize");
  jpatcher_beginbulkupdate(patcher_);
  for (BoxComponent* bc : currentBoxes_) {
    t_jbox* b = bc->getBox();
    if (jbox_get_nogrow(b)) continue;
    // A box grows in one of three ways: freely in both directions, with its ratio kept (growy), or
    // in width only when neither flag is set. Shift makes the first kind keep its ratio too.
    const bool both = jbox_get_growboth(b) != 0;
    const bool growy = !both && jbox_get_growy(b) != 0;
    const bool widthOnly = !both && !growy;
    const bool hasFont = object_attr_get(b, s_fontsize) != nullptr;
    const bool keepAspect = growy || (both && shift);
    const t_rect s = startRectOf(bc);
    double offL = moveLeft ? dx : 0, offR = moveRight ? dx : 0;
    double offT = moveTop ? dy : 0, offB = moveBottom ? dy : 0;
    t_rect r{};
    // The first pass offers the wanted size to the box. If the box changes it, the offsets are
    // corrected and the second pass places the edges again; what the box answers then is final.
    for (int pass = 0; pass < 2; ++pass) {
      double left = s.x + offL, top = s.y + offT;
      double right = s.x + s.width + offR, bottom = s.y + s.height + offB;
      if (keepAspect) constrainAspectRatio(mode, left, top, right, bottom, s);
      r = t_rect{left, top, right - left, bottom - top};
      // A box that grows in width only keeps its start height and position, except with Shift and
      // a font, where the height may change as well.
      if (widthOnly && !(shift && hasFont)) {
        r.y = s.y;
        r.height = s.height;
      }
      const t_rect offered = r;
      jbox_checksize(b, rectname, &r);
      bool again = false;
      // The box refused part of the size: the edge that moves gives way, the other stays.
      if (r.width != offered.width) {
        // A 100 wide box at 0 with its left edge dragged by 70 offers a width of 30. If it insists
        // on 40, d is 10 and offL becomes 60, so the right edge stays at 100 instead of being
        // pushed out.
        const double d = r.width - offered.width;
        if (moveLeft)
          offL -= d;
        else
          offR += d;
        again = true;
      }
      // A changed height is ignored where the height is pinned to the start, since no edge could
      // give way for it.
      if (r.height != offered.height && !(widthOnly && !(shift && hasFont))) {
        const double d = r.height - offered.height;
        if (moveTop)
          offT -= d;
        else
          offB += d;
        again = true;
      }
      if (!again) break;
    }
    // A rectangle that is not finite skips this box for the step; the others are still sized.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
        !std::isfinite(r.height))
      continue;
    atom a;
    atom_setobj(&a, b);
    juce::NamedValueSet& p = bc->getProperties();
    if (shift && widthOnly && hasFont) {
      // The font size is saved on the first Shift step alone. Later steps find it above 0 and keep
      // the original instead of a size reached on the way.
      if (double(p[movesize_prop(4)]) <= 0) {
        const double size = object_attr_getfloat(b, s_fontsize);
        jpatchercontroller_saveattr(ctl, 0, 1, &a, s_fontsize);
        p.set(movesize_prop(4), size);
      }
      jpatchercontroller_setboxrect(ctl, 3, &a, rectname, &r);
    } else {
      const double saved = double(p[movesize_prop(4)]);
      // Shift was released during the gesture: the original font size comes back, and the property
      // returns to 0 so that pressing Shift again saves afresh.
      if (saved > 0) {
        object_attr_setfloat(b, s_fontsize, saved);
        p.set(movesize_prop(4), 0.0);
      }
      jpatchercontroller_setboxrect(ctl, 1, &a, rectname, &r);
    }
  }
  jpatcher_finishbulkupdate(patcher_);
  ZUB_PC_TELL(this, sizedBox, this);
  if (snapper_) snapper_->sizedBox();
}

void PatcherComponent::endSizeBoxes() {
  if (!sizingBoxes_) return;
  ZUB_PC_TELL(this, sizeBoxEnd, this);
  if (snapper_) snapper_->sizeBoxEnd();
  sizingBoxes_ = false;
  // A mode that matches no edge, so no direction is left over from this gesture.
  sizingMode_ = 9;
  finishMoveOrSizeObjects();
}

void PatcherComponent::finishMoveOrSizeObjects() {
  std::vector<atom> boxes(currentBoxes_.size());
  for (size_t i = 0; i < currentBoxes_.size(); ++i) atom_setobj(&boxes[i], currentBoxes_[i]->getBox());
  // The span is taken while currentBoxes_ is still filled, because the list is cleared below.
  t_rect span{};
  const bool any = !boxes.empty() &&
                   jpatcher_boxspan(patcher_, reinterpret_cast<object*>(view_), long(boxes.size()),
                                    boxes.data(), &span) == 0;
  for (BoxComponent* bc : currentBoxes_) {
    // The properties live on the components, so they would outlast the gesture if not removed
    // here.
    for (int i = 0; i < 6; ++i) bc->getProperties().remove(movesize_prop(i));
    bc->repaint();
  }
  currentBoxes_.clear();
  endGestureTransaction();
  // Lifted before the bounds are updated below.
  boundsUpdateSuspended_ = false;
  const t_rect vis = visibleCanvasRect();
  // The comparisons are strict, so boxes that just touch the border count as outside: with a
  // visible width from 0 to 500, a span starting at 500 does not meet it. A partly visible span
  // does, and nothing scrolls.
  const bool meets = span.x < vis.x + vis.width && span.x + span.width > vis.x &&
                     span.y < vis.y + vis.height && span.y + span.height > vis.y;
  if (any && !meets)
    scrollViewportToShow(span, true);
  else
    doUpdateBounds();
}

void PatcherComponent::scrollSelectedObjectsIntoView(bool animate) {
  long n = 0;
  atom* av = nullptr;
  selectedBoxes_.getSelectedObjects(&n, &av, 0, 0);
  t_rect span{};
  // Leaves a margin of 20 on each side: a span of 100 by 50 at 200, 100 asks for 140 by 90 at 180,
  // 80. An empty selection scrolls nowhere.
  if (n > 0 && jpatcher_boxspan(patcher_, reinterpret_cast<object*>(view_), n, av, &span) == 0)
    scrollViewportToShow(t_rect{span.x - 20, span.y - 20, span.width + 40, span.height + 40},
                         animate);
  if (av) sysmem_freeptr(av);
}

}  // namespace zub::ui
