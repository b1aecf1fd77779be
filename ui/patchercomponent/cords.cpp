// Connecting cords with the mouse: the pending cords that follow the pointer from an outlet or
// inlet, the search for the inlet or outlet they aim at (the boxes near the pointer first, then
// a wedge along the pointer's travel), finishing and abandoning, dragging the end of selected
// cords to reconnect or duplicate them, clicking cords and dragging their segments.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/boxgeom.h"
#include "patcher/accessors.h"
#include "patcher/boxio.h"
#include "patcher/cordanim.h"
#include "patcher/cordedits.h"
#include "patcher/cordgeom.h"
#include "patcher/navigation.h"
#include "patcher/patchline.h"
#include "patcher/patcherops.h"
#include "patcher/queries.h"
#include "patcher/records.h"
#include "patcher/snapping.h"
#include "patcher/undocontroller.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/gesturesupport.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace zub::ui {

using namespace gesture;

namespace {

// Drops the pending cords that are no longer objects (a box they hung from took them along).
void cords_prune(std::vector<t_jpatchline*>& lines) {
  // Survivors keep their order, so front() is still the earliest cord that is left; the aiming and
  // the shift chain both take their anchor from it. The list can come out empty, so callers test
  // for that after pruning.
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](t_jpatchline* l) { return !object_valid(l); }),
              lines.end());
}

// The cord's end that is attached: its box and outlet (from an outlet) or inlet.
t_jbox* cords_anchor(t_jpatchline* l, bool fromOutlet, long* index) {
  // index may be null when only the box is wanted, as in the loop that gathers the anchors.
  if (fromOutlet) {
    if (index) *index = jpatchline_get_outletnum(l);
    return jpatchline_get_box1(l);
  }
  if (index) *index = jpatchline_get_inletnum(l);
  return jpatchline_get_box2(l);
}

}  // namespace

// ---- starting and following ----

t_jpatchline* PatcherComponent::startConnecting(t_jbox* box, long index, bool fromOutlet) {
  // The arguments name the patcher, the source box and outlet, then the destination box and inlet;
  // the loose end is a 0 with index -1. A cord from outlet 2 passes (patcher, box, 2, 0, -1), one
  // from inlet 1 passes (patcher, 0, -1, box, 1).
  if (!box || !patcher_ || !object_valid(box)) return nullptr;
  atom a[5];
  atom_setobj(&a[0], patcher_);
  if (fromOutlet) {
    atom_setobj(&a[1], box);
    atom_setlong(&a[2], index);
    atom_setlong(&a[3], 0);
    atom_setlong(&a[4], -1);
  } else {
    atom_setlong(&a[1], 0);
    atom_setlong(&a[2], -1);
    atom_setobj(&a[3], box);
    atom_setlong(&a[4], index);
  }
  auto* line = static_cast<t_jpatchline*>(object_new_typed(gensym("nobox"), gensym("jpatchline"), 5, a));
  // One flag serves the whole pending list, so the cords of one gesture must all hang from the
  // same kind of end. It has to be set before the endpoint calls below, which choose the loose end
  // by it.
  connectFromOutlet_ = fromOutlet;
  if (!line) return nullptr;
  pendingLines_.push_back(line);
  ZUB_PC_TELL(this, mouseConnectBegin, this);
  line->straightthresh = segmentedConnect_ ? 5.0 : 0.0;
  // The free end starts where the pointer was last seen (the press that starts the cord).
  const juce::Point<int> w(lastMouseX_, lastMouseY_);
  // The point must be inserted before the update, which only moves an existing midpoint. Both
  // calls address it alike: index -1 for a cord from an outlet, 0 for one from an inlet.
  insertPendingLineEndpoint(line, w);
  updatePendingLinesEndpoint(w);
  return line;
}

void PatcherComponent::insertPendingLineEndpoint(t_jpatchline* line, juce::Point<int> world) {
  if (!line || !object_valid(line)) return;
  double cx = 0, cy = 0;
  worldToCanvasPoint(world, &cx, &cy);
  jpatchline_insertsegment(line, connectFromOutlet_ ? -1 : 0, cx, cy);
}

// Moves the loose end of each pending cord to the pointer, then looks for a new target there. The
// spacing is measured on the box found by the previous call, since mouseNear_ is only renewed by
// the search at the end.
void PatcherComponent::updatePendingLinesEndpoint(juce::Point<int> world) {
  cords_prune(pendingLines_);
  if (pendingLines_.empty()) return;
  double px = 0, py = 0;
  worldToCanvasPoint(world, &px, &py);
  BoxComponent* under = BoxComponent::fromComponent(mouseNear_.getComponent());
  // With no box near, the box the cords were pulled from gives the spacing; without that one
  // either, the last spacing stays.
  t_jbox* ref = under ? under->getBox() : handleBox_;
  if (ref) {
    object* v = reinterpret_cast<object*>(view_);
    t_rect r0{}, r1{};
    double m = 0;
    // The distance between the first two inlets stands for the spacing of the whole row: inlets at
    // x 10 and 34 give 24. Otherwise the first two outlets are measured, and a box without two of
    // those gets 40.
    const bool inlets = connectFromOutlet_ && jbox_numinlets(ref) >= 2;
    if (inlets) {
      jbox_ioplacement(ref, v, 0, &r0, &m, 0);
      jbox_ioplacement(ref, v, 1, &r1, &m, 0);
      spreadSpacing_ = r1.x - r0.x;
    } else if (jbox_numoutlets(ref) >= 2) {
      jbox_ioplacement(ref, v, 0, &r0, &m, 1);
      jbox_ioplacement(ref, v, 1, &r1, &m, 1);
      spreadSpacing_ = r1.x - r0.x;
    } else {
      spreadSpacing_ = 40.0;
    }
  }
  for (t_jpatchline* l : pendingLines_) {
    double offset = 0;
    // While cord ends are dragged, each cord keeps its place relative to the grabbed one. With the
    // handle at index 1 and a spacing of 24, a cord from index 3 is drawn (3 - 1) * 24 = 48 to the
    // right of the pointer. A cord missing from the map counts as the handle's own and gets no
    // offset.
    if (handleDragActive_) {
      auto it = spreadIndex_.find(l);
      offset = double((it == spreadIndex_.end() ? handleIndex_ : it->second) - handleIndex_) *
               spreadSpacing_;
    }
    jpatchline_setmidpoint(l, connectFromOutlet_ ? -1 : 0, px + offset, py);
    if (handleDragActive_ && moveNotDuplicate_) {
      atom one;
      atom_setlong(&one, 1);
      object_method_typed(l, gensym("straighten"), 1, &one, nullptr);
    }
  }
  updateHighlightedInletOrOutlet(px, py);
}

// ---- aiming ----

void PatcherComponent::updateHighlightedInletOrOutlet(double px, double py) {
  // Gathers nearby boxes in cand and narrows that list in place, with count as its valid length,
  // until the nearest inlet or outlet can be picked. The outcome goes to
  // updateMouseNearParameters, and finishPendingLine connects to whatever was stored there, so the
  // highlight and the connection agree.
  cords_prune(pendingLines_);
  if (pendingLines_.empty()) return;
  object* v = reinterpret_cast<object*>(view_);
  t_jpatchline* first = pendingLines_.front();
  long anchorIndex = 0;
  t_jbox* anchor = cords_anchor(first, connectFromOutlet_, &anchorIndex);
  std::vector<atom> anchors;
  for (t_jpatchline* l : pendingLines_)
    if (t_jbox* a = cords_anchor(l, connectFromOutlet_, nullptr)) {
      atom at;
      atom_setobj(&at, a);
      anchors.push_back(at);
    }

  // The boxes near the pointer, before any inlet or outlet is measured.
  const double half = segmentedConnect_ ? 1.0 : 100.0;
  // The search square reaches 100 to each side of the pointer, or just 1 for segmented cords,
  // which therefore aim only at what is practically under the pointer. The comparisons are strict:
  // with the pointer at x 300, a box starting at 399 is taken and one starting at 400 is not.
  const double sx0 = px - half, sy0 = py - half, sx1 = px + half, sy1 = py + half;
  symbol* rectname = rectName();
  const bool presentation = getPresentation();
  std::vector<atom> cand;
  for (llelem* e = patcher_->p_boxes ? patcher_->p_boxes->head : nullptr; e; e = e->next) {
    auto* b = static_cast<t_jbox*>(e->thing);
    if (!b) continue;
    const t_rect& r = presentation ? b->b_presentation_rect : b->b_patching_rect;
    if (r.x < sx1 && r.x + r.width > sx0 && r.y < sy1 && r.y + r.height > sy0) {
      atom a;
      atom_setobj(&a, b);
      cand.push_back(a);
    }
  }
  (void)rectname;
  // The front-most box under the pointer, among the near ones (the box list runs from back to
  // front): the anchor itself is the hover target there.
  long hitResult = 0;
  t_jbox* under = nullptr;
  if (anchor) {
    for (auto it = cand.rbegin(); it != cand.rend() && !under; ++it) {
      auto* b = static_cast<t_jbox*>(atom_getobj(&*it));
      const t_rect& r = presentation ? b->b_presentation_rect : b->b_patching_rect;
      if (px < r.x || py < r.y || px >= r.x + r.width || py >= r.y + r.height) continue;
      // Boxes without a visible component can't be hovered, so the walk goes on to the box behind
      // them. The hit test then has the last word, since a point inside the rectangle may still
      // hit nothing.
      if (BoxComponent* bc = boxComponentOf(b); !bc || !bc->isVisible()) continue;
      long h = 0, index = 0;
      jbox_hittest(b, v, px, py, 0, &h, &index);
      if (h != JBOX_HITNOTHING) {
        under = b;
        hitResult = h;
      }
    }
    // Over its own box the cord aims at nothing. Hit 1 is neither 2 nor 3, so letting go here
    // makes finishPendingLine abandon the cord.
    if (under == anchor) {
      updateMouseNearParameters(1, boxComponentOf(anchor), 0);
      return;
    }
  }
  long count = long(cand.size());
  t_jbox* target = nullptr;
  long targetIndex = -1;
  if (count > 0) {
    juce::Line<double> drag;
    if (anchor && getMouseDragLine(&drag)) {
      // Builds a wedge opening along the travel, with its apex behind the pointer by 30 for
      // horizontal travel, 50 for vertical and 40 at 45 degrees. Moving straight down at (100,
      // 100) puts the apex at (100, 50), the axis point at (100, 250) and the edge points at
      // (-100, 70) and (300, 70), so the wedge is nearly a half plane. Without a drag line this
      // step is skipped and all near boxes stay.
      const juce::Point<double> d = drag.getEnd() - drag.getStart();
      const double theta = std::atan2(d.y, d.x);
      const double c = std::cos(theta), s = std::sin(theta);
      const double r = 30 * c * c + 50 * s * s;
      const juce::Point<double> u(c, s), n(-s, c);
      const juce::Point<double> apex = juce::Point<double>(px, py) - u * r;
      const juce::Point<double> refp = apex + u * 200.0;
      const juce::Point<double> e1 = apex + u * 20.0 + n * 200.0;
      const juce::Point<double> e2 = apex + u * 20.0 - n * 200.0;
      // The order matters: first the point on the axis, which lies inside the wedge, then the two
      // edges, each starting at the apex.
      const double coords[10] = {refp.x, refp.y, apex.x, apex.y, e1.x, e1.y,
                                 apex.x, apex.y, e2.x, e2.y};
      if (connectFromOutlet_)
        jpatcher_hasconnectableinletbetweenlines(patcher_, v, anchor, anchorIndex, coords, &count,
                                                 cand.data());
      else
        jpatcher_hasconnectableoutletbetweenlines(patcher_, v, anchor, anchorIndex, coords,
                                                  &count, cand.data());
    }
  }
  if (count > 0) {
    // The anchors are few: taken out here rather than by marking every box of the patcher.
    long kept = 0;
    // The boxes of all pending cords are taken out, not just the first one's. Compacting in place
    // works because kept never runs ahead of i.
    for (long i = 0; i < count; ++i) {
      const void* b = atom_getobj(&cand[size_t(i)]);
      bool anchored = false;
      for (const atom& a : anchors) anchored = anchored || atom_getobj(&a) == b;
      if (!anchored) cand[size_t(kept++)] = cand[size_t(i)];
    }
    count = kept;
    if (patcher_->p_bglocked && count > 0) {
      atom zero;
      atom_setlong(&zero, 0);
      jpatcher_queryattr(patcher_, gensym("background"), 0, 0, 1, &zero, &count, cand.data());
    }
    // Each cord filters what the previous ones left, so a box that remains has passed the test for
    // every pending cord.
    for (t_jpatchline* l : pendingLines_) {
      if (count <= 0) break;
      if (connectFromOutlet_)
        jpatcher_outletcanconnect(patcher_, jpatchline_get_box1(l), jpatchline_get_outletnum(l),
                                  &count, cand.data());
      else
        jpatcher_inletcanconnect(patcher_, jpatchline_get_box2(l), jpatchline_get_inletnum(l),
                                 &count, cand.data());
    }
  }
  if (count > 0 && anchor) {
    // The vertical filter below may drop the box the pointer is on. This remembers whether that
    // box had passed the connection tests, so that only a box able to connect is put back.
    bool underKept = false;
    for (long i = 0; i < count && under; ++i)
      if (atom_getobj(&cand[size_t(i)]) == under) underKept = true;
    t_rect ar{};
    jbox_get_rect_for_view(anchor, v, &ar);
    // The dividing height is the anchor's bottom edge for a cord from an outlet and its top edge
    // for one from an inlet. For an anchor at y 100 with height 22, an outlet cord compares with
    // 122: a pointer at y 80 counts as above, one at 300 does not.
    const double ref = connectFromOutlet_ ? ar.y + ar.height : ar.y;
    const bool above = ref > py;
    jpatcher_boxverticalposition(patcher_, ref, above ? 1 : 0, connectFromOutlet_ ? 1 : 0, &count,
                                 cand.data());
    if (underKept) {
      bool present = false;
      for (long i = 0; i < count; ++i)
        if (atom_getobj(&cand[size_t(i)]) == under) present = true;
      // There is room for this entry: the box was in the list before the filter and is missing
      // now, so count is below the length the list had then.
      if (!present) atom_setobj(&cand[size_t(count++)], under);
    }
  }
  if (count > 0) {
    if (connectFromOutlet_)
      jpatcher_nearestinlet(patcher_, v, px, py, count, cand.data(), &target, &targetIndex);
    else
      jpatcher_nearestoutlet(patcher_, v, px, py, count, cand.data(), &target, &targetIndex);
  }
  if (target && targetIndex >= 0) {
    // Dragged ends must fit as a group. With the handle at index 1, a cord from index 0 and a
    // target index of 0, that cord would need index -1, so the whole target is refused.
    for (t_jpatchline* l : pendingLines_) {
      long n = targetIndex;
      if (handleDragActive_) {
        auto it = spreadIndex_.find(l);
        n += (it == spreadIndex_.end() ? handleIndex_ : it->second) - handleIndex_;
      }
      const bool ok =
          n >= 0 && (connectFromOutlet_
                         ? jbox_outletcanconnecttoinlet(target, jpatchline_get_box1(l),
                                                        jpatchline_get_outletnum(l), n)
                         : jbox_outletcanconnecttoinlet(jpatchline_get_box2(l), target, n,
                                                        jpatchline_get_inletnum(l))) != 0;
      // Leaving the loop at once is required, because the next round would test a target that is
      // now null.
      if (!ok) {
        target = nullptr;
        targetIndex = -1;
        break;
      }
    }
  }
  // Hit 2 stands for an inlet and 3 for an outlet. Without a target the plain hit result of the
  // box under the pointer is reported, with no component.
  if (target)
    updateMouseNearParameters(connectFromOutlet_ ? 2 : 3, boxComponentOf(target), targetIndex);
  else
    updateMouseNearParameters(hitResult, nullptr, targetIndex);
}

// ---- finishing and abandoning ----

void PatcherComponent::finishPendingLine(const juce::MouseEvent& e) {
  selectionChangedByGesture_ = true;
  cords_prune(pendingLines_);
  BoxComponent* hovered = BoxComponent::fromComponent(mouseNear_.getComponent());
  // Only an inlet or outlet recorded by the aiming step can be connected to; anything else under
  // the pointer drops the cords.
  if (pendingLines_.empty() || !hovered || (mouseNearHit_ != 2 && mouseNearHit_ != 3)) {
    abandonPendingLine(false);
    return;
  }
  t_jpatchercontroller* ctl = controllerOf(patcher_);
  t_jbox* target = hovered->getBox();
  const long number = mouseNearIndex_;
  const bool back = handleDragActive_ && moveNotDuplicate_ && target == handleBox_ &&
                    number == handleIndex_;
  if (back && gestureTransactionOpen_ && ctl) {
    // Dropped where it came from: the removal and the new cord cancel out, nothing to undo.
    jpatchercontroller_canceltransaction(ctl, 0);
    gestureTransactionOpen_ = false;
  }
  // With shift held, a new cord is to start from the same end. Its box, index and formatting are
  // read now, while the front cord is still pending; the formatting dictionary is owned here and
  // freed at the end.
  const bool chain = shift(e.mods);
  long keptIndex = 0;
  t_jbox* kept = chain ? cords_anchor(pendingLines_.front(), connectFromOutlet_, &keptIndex)
                       : nullptr;
  dictionary* format = chain ? jpatchline_getformatting(pendingLines_.front()) : nullptr;
  const bool fromOutlet = connectFromOutlet_;
  long made = 0;
  std::vector<t_jpatchline*> failed;
  std::vector<t_jpatchline*> lines(pendingLines_);
  // The member list is emptied and later refilled with the failures alone, so that
  // abandonPendingLine disposes of those and leaves the completed cords in place.
  pendingLines_.clear();
  for (t_jpatchline* l : lines) {
    long n = number;
    if (handleDragActive_) {
      auto it = spreadIndex_.find(l);
      n += (it == spreadIndex_.end() ? handleIndex_ : it->second) - handleIndex_;
    }
    long r = -1;
    // A cord put back where it was bypasses the controller, as its transaction has been cancelled,
    // so the outlet has to be notified here. A result of 0 means success; with no controller r
    // stays -1 and the cord counts as failed.
    if (back) {
      r = jpatchline_completeconnection(l, target, n);
      if (r == 0 && l->out) outlet_notify(l->out);
    } else if (ctl) {
      r = jpatchercontroller_completeconnection(ctl, l, target, n);
    }
    if (r != 0) {
      failed.push_back(l);
      continue;
    }
    ++made;
    if (!chain)
      if (PatchlineComponent* c = patchlineComponentOf(l)) selectedLines_.addToSelection(c);
  }
  pendingLines_ = failed;
  // With no cord made, a move leaves just the removal behind, so the undo step is renamed to
  // match. This must come before abandonPendingLine, which ends the transaction.
  if (made == 0 && gestureTransactionOpen_ && ctl && !back)
    jpatchercontroller_renametransaction_localized(ctl, gensym("removeline"));
  // This call is also the cleanup after success: it ends the transaction and resets the drag
  // state. The chained cord has to be started after it, or it would be thrown away and
  // connectLatched_ cleared again.
  abandonPendingLine(false);
  // The chain goes on from the same end, if its box is still there.
  if (chain && kept && object_valid(kept)) {
    if (t_jpatchline* next = startConnecting(kept, keptIndex, fromOutlet)) {
      if (format) jpatchline_applyformatting(next, format);
      connectLatched_ = true;
    }
  }
  if (format) object_free(format);
}

// Disposes of the pending cords, closes the gesture's transaction and resets the state of the
// drag. Unless it is immediate, the cords go in an animation of 125 ms, or 2000 ms with shift
// held.
void PatcherComponent::abandonPendingLine(bool immediately) {
  selectionChangedByGesture_ = true;
  cords_prune(pendingLines_);
  const bool hadLines = !pendingLines_.empty();
  const double ms = immediately ? 0 : (shiftNow() ? 2000 : 125);
  std::vector<t_jpatchline*> lines(pendingLines_);
  pendingLines_.clear();
  for (t_jpatchline* l : lines) {
    spreadIndex_.erase(l);
    if (ms > 0)
      jpatchline_free_animated(l, ms);
    else
      object_free(l);
  }
  spreadIndex_.clear();
  if (hadLines) ZUB_PC_TELL(this, mouseConnectEnd, this);
  if (gestureTransactionOpen_) {
    t_jpatchercontroller* ctl = controllerOf(patcher_);
    if (ctl) {
      jpatchercontroller_setpatcherview(ctl, reinterpret_cast<object*>(view_));
      gestureTransactionOpen_ = false;
      // Only an immediate abandon of moved cords cancels the transaction. Moved cords let go over
      // nothing have it ended normally, so their removal stands as a step that can be undone.
      if (handleDragActive_ && moveNotDuplicate_ && hadLines && immediately)
        jpatchercontroller_canceltransaction(ctl, 1);
      else
        jpatchercontroller_endtransaction(ctl);
      jpatchercontroller_setpatcherview(ctl, nullptr);
    }
  }
  handleLine_ = nullptr;
  handleDragPending_ = false;
  moveNotDuplicate_ = false;
  handleDragActive_ = false;
  connectLatched_ = false;
  handleBox_ = nullptr;
  spreadSpacing_ = 0;
  // The highlighted component may be gone while its hit value remains; the stale hit is cleared.
  if (hadLines && mouseNearHit_ != 0 && !mouseNear_) updateMouseNearParameters(0, nullptr, 0);
}

// ---- dragging cord ends ----

void PatcherComponent::beginHandleDrag(PatchlineComponent* line, bool sourceEnd, bool duplicate,
                                       const juce::MouseEvent& e) {
  // This only arms the drag. Cords and transaction are left alone until handleDragConnection sees
  // the first movement, so a plain click on a cord end edits nothing.
  if (!line || getLocked()) return;
  handleLine_ = line;
  handleSourceEnd_ = sourceEnd;
  handleDragPending_ = true;
  moveNotDuplicate_ = !duplicate;
  if (!mouseIsDown_) pressBegins(e);
}

void PatcherComponent::handleDragConnection(const juce::MouseEvent& e) {
  // Either the loose cords already exist or no handle is armed; both cases just follow the
  // pointer. The rest runs once, on the first movement of an armed handle.
  if (handleDragActive_ || !handleDragPending_) {
    updatePendingLinesEndpoint(worldPointOf(e));
    return;
  }
  PatchlineComponent* handle = handleLine_.getComponent();
  if (!handle || !object_valid(handle->getCord())) {
    handleDragPending_ = false;
    return;
  }
  handleDragPending_ = false;
  handleDragActive_ = true;
  spreadSpacing_ = 0;
  // startConnecting reads this flag, and the update it calls reads the drag flag and the handle
  // index, so all of them are set before the first new cord is made.
  segmentedConnect_ = false;
  t_jpatchercontroller* ctl = controllerOf(patcher_);
  if (!gestureTransactionOpen_ && ctl) {
    jpatchercontroller_begintransaction_localized(
        ctl, gensym(moveNotDuplicate_ ? "movelines" : "dupconnection"));
    gestureTransactionOpen_ = true;
  }
  t_jpatchline* hl = handle->getCord();
  handleBox_ = handleSourceEnd_ ? jpatchline_get_box1(hl) : jpatchline_get_box2(hl);
  handleIndex_ = handleSourceEnd_ ? jpatchline_get_outletnum(hl) : jpatchline_get_inletnum(hl);

  struct Old {
    t_jpatchline* line;
    t_jbox* other;
    long otherIndex, detached;
    symbol* type;
  };
  // The cords are collected first because the loops below change the selection being walked here.
  std::vector<Old> olds;
  for (SelectableComponent* c : selectedLines_.items()) {
    auto* pc = dynamic_cast<PatchlineComponent*>(c);
    if (!pc) continue;
    t_jpatchline* l = pc->getCord();
    const t_jbox* end = handleSourceEnd_ ? jpatchline_get_box1(l) : jpatchline_get_box2(l);
    // Only selected cords ending on the same box as the handle take part; other selected cords
    // stay as they are.
    if (end != handleBox_) continue;
    Old o{l, handleSourceEnd_ ? jpatchline_get_box2(l) : jpatchline_get_box1(l),
          handleSourceEnd_ ? jpatchline_get_inletnum(l) : jpatchline_get_outletnum(l),
          handleSourceEnd_ ? jpatchline_get_outletnum(l) : jpatchline_get_inletnum(l),
          jpatchline_gettype(l)};
    olds.push_back(o);
  }
  if (!moveNotDuplicate_) selectedLines_.deselectAll();
  std::vector<atom> removal;
  for (const Old& o : olds) {
    // From the other end: its inlet when the handle holds the source end, else its outlet.
    t_jpatchline* fresh = startConnecting(o.other, o.otherIndex, !handleSourceEnd_);
    if (!fresh) continue;
    // The old index is what keeps the cords apart on dropping. Ends taken from inlets 0 and 2,
    // grabbed at 0 and dropped on inlet 1, go to inlets 1 and 3.
    spreadIndex_[fresh] = o.detached;
    if (o.type) object_attr_setsym(fresh, gensym("defpaintmethod"), o.type);
    if (dictionary* f = jpatchline_getformatting(o.line)) {
      jpatchline_applyformatting(fresh, f);
      object_free(f);
    }
    // Only a cord that got a replacement is listed for removal, so a failed start leaves the old
    // one in place.
    if (moveNotDuplicate_) {
      atom a;
      atom_setobj(&a, o.line);
      removal.push_back(a);
    }
  }
  if (moveNotDuplicate_ && !removal.empty() && ctl) {
    // The old cords are deselected while their components can still be found, and removed only
    // after type and formatting have been copied from them.
    for (const atom& a : removal)
      if (PatchlineComponent* c = patchlineComponentOf(static_cast<t_jpatchline*>(atom_getobj(&a))))
        selectedLines_.deselect(c);
    jpatchercontroller_removelines(ctl, long(removal.size()), removal.data());
  }
  // From here on the pending cords carry the drag. A handle left set would also keep
  // getPatchLineForMouseEvent returning it for any position.
  handleLine_ = nullptr;
  updatePendingLinesEndpoint(worldPointOf(e));
}

// ---- clicking cords and dragging segments ----

PatchlineComponent* PatcherComponent::getPatchLineForMouseEvent(const juce::MouseEvent& e,
                                                                 long* segment) {
  // An armed handle wins wherever the pointer is, and segment is then not written, so the caller's
  // own value stands. After that the selected cords are tried before the others, so that where
  // cords overlap the selected one is hit.
  if (PatchlineComponent* h = handleLine_.getComponent()) return h;
  if (!patchlineLayer_ || !patchlineLayer_->isVisible()) return nullptr;
  const juce::Point<int> w = worldPointOf(e);
  std::vector<PatchlineComponent*> selected;
  for (SelectableComponent* c : selectedLines_.items())
    if (auto* pc = dynamic_cast<PatchlineComponent*>(c))
      if (pc->isVisible()) selected.push_back(pc);
  if (PatchlineComponent* hit = patchline_find_at(selected.data(), selected.size(), w, segment))
    return hit;
  std::vector<PatchlineComponent*> shown;
  for (PatchlineComponent* c : patchlineComponents_)
    if (c->isVisible()) shown.push_back(c);
  return patchline_find_at(shown.data(), shown.size(), w, segment);
}

void PatcherComponent::handleClickOnPatchline(const juce::MouseEvent& e, PatchlineComponent* c,
                                              long segment) {
  mouseDownHit_ = 5;
  mouseDownModifiers_ = e.mods;
  lastMouseDown_ = c;
  ZUB_PC_TELL(this, mouseDownOverLine, this);
  const juce::ModifierKeys m = e.mods;
  t_jpatchercontroller* ctl = controllerOf(patcher_);
  // Command on a segment past the first removes the bend before it by passing the pair segment - 1
  // and segment. On segment 0 there is no such pair, and the click is handled as an ordinary one.
  if (command(m) && segment > 0) {
    atom a;
    atom_setobj(&a, c->getCord());
    jpatchercontroller_removesegment(ctl, &a, segment - 1, segment);
    return;
  }
  if (!shift(m)) {
    // A cord that is already selected keeps the whole selection, so several cords stay selected
    // through a plain press.
    if (!c->isSelected()) {
      clearSelection();
      selectedLines_.addToSelection(c);
    }
    if (context(m)) {
      contextClickToggle_ = !contextClickToggle_;
    } else if (segment > 0 &&
               segment < object_attr_getlong(c->getCord(), gensym("nummidpoints"))) {
      draggedPatchline_ = c;
      draggedSegment_ = segment;
      if (!gestureTransactionOpen_ && ctl) {
        jpatchercontroller_begintransaction_localized(ctl, gensym("movesegment"));
        gestureTransactionOpen_ = true;
      }
      segmentDragged_ = true;
    }
  } else {
    if (!c->isSelected()) {
      selectedLines_.addToSelection(c);
      // Set only when this press added the cord, which tells it from one that was selected before.
      lineAddedByShiftClick_ = true;
    }
    if (context(m) && selectedLines_.size() > 0) contextClickToggle_ = !contextClickToggle_;
  }
}

void PatcherComponent::handleDragPatchline(const juce::MouseEvent& e) {
  PatchlineComponent* c = draggedPatchline_.getComponent();
  if (!c) return;
  boundsUpdateSuspended_ = true;
  const juce::Point<int> w = worldPointOf(e);
  const double zoom = zoom_->getZoom();
  atom a;
  atom_setobj(&a, c->getCord());
  // The move is relative: the pointer's travel since lastMouseX_ and lastMouseY_, divided by the
  // zoom, so 30 pixels at zoom 1.5 move the segment by 20. Those members must still hold the
  // previous position at this call. The flag is 1 for the first step after the press and 0 for
  // later ones.
  jpatchercontroller_movesegment(controllerOf(patcher_), &a, segmentDragged_ ? 1 : 0,
                                 draggedSegment_, (w.x - lastMouseX_) / zoom,
                                 (w.y - lastMouseY_) / zoom);
  segmentDragged_ = false;
}

}  // namespace zub::ui
