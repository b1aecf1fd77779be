// The model's notices in a patcher component and the installation in the view's seam.
#include <algorithm>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "ui/boxcomponent/boxcomponentimpl.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/widgets/eventcontexts.h"

// jassert compiles away in release builds, so the handlers that start with it depend on their
// callers to come in on the message thread, the one thread on which JUCE components may be
// changed.
#define ZUB_PC_ASSERT_MAIN_THREAD() jassert(juce::MessageManager::existsAndIsCurrentThread())

namespace zub::ui {

namespace {

// The object that hears a box's messages: its object, or the box itself for interface boxes.
object* pcn_target(t_jbox* b) {
  object* o = jbox_get_object(b);
  return o ? o : reinterpret_cast<object*>(b);
}

}  // namespace

// ---- patcher notices ----

void PatcherComponent::patchernotify_rect(t_jpatcher*) {}
void PatcherComponent::patchernotify_bgcolor(t_jpatcher*) { repaintContent(); }
void PatcherComponent::patchernotify_free(t_jpatcher*) {}

// The layer itself lets clicks through in either case; only the boxes in it are switched. A locked
// patcher keeps its background boxes clickable even when p_bglocked is set, an unlocked one does
// so only while the flag is clear. A null patcher counts as one with a clear flag.
void PatcherComponent::patchernotify_bglocked(t_jpatcher* p) {
  if (!backgroundLayer_) return;
  const bool reach = getLocked() || !(p && p->p_bglocked);
  backgroundLayer_->setInterceptsMouseClicks(false, reach);
}

void PatcherComponent::patcherviewnotify_viewspan() { doUpdateBounds(); }

// Text editing ends only when the view goes inactive, while the repaint follows a change in either
// direction.
void PatcherComponent::patcherviewnotify_activate() {
  if (view_ && !view_->v_active && currentEditBox_) {
    BoxComponent* editing = currentEditBox_;
    editing->endEdit();
  }
  repaint();
}

void PatcherComponent::patcherviewnotify_presentation() { updateVisibilityOfContent(true, true); }

// ---- box notices ----

void PatcherComponent::boxnotify_newobject(t_jbox* b) {
  ZUB_PC_ASSERT_MAIN_THREAD();
  if (!b) return;
  // try_emplace looks up and reserves the entry in one step. A second notice for the same box
  // finds the entry taken and leaves at once, so a box has at most one component here.
  auto [slot, added] = boxTable_.try_emplace(b, nullptr);
  if (!added) return;
  clearSelection();
  auto* bc = new BoxComponent(*this, b);
  slot->second = bc;
  boxComponents_.push_back(bc);
  bc->notify_canhilite(getLocked());
  // The box gets its parent layer first, because stacking and bounds have no meaning without one.
  // Hidden and presentation state then settle whether it shows, and the bounds follow once that is
  // known.
  applyZorder(bc, b);
  queueUpdateBounds();
  applyIgnoreclick(bc, b);
  applyHidden(bc, b);
  applyPresentation(bc);
  bc->updateComponentBounds();
  if (view_) {
    // Boxes with components of their own hand them over now.
    object* o = pcn_target(b);
    // The symbols are static, so their names are looked up in the first call only.
    static symbol* const s_new = gensym("newpatcherview");
    static symbol* const s_internal = gensym("internalnewpatcherview");
    static symbol* const s_vis = gensym("patcherview_vis");
    // At most one of these three messages is sent: the object's own handler for the first name
    // wins, then its handler for the internal one, and the box is asked only if it is a different
    // object from the one already asked.
    if (boxcomponent_getfn(o, s_new))
      object_method(o, s_new, view_);
    else if (boxcomponent_getfn(o, s_internal))
      object_method(o, s_internal, view_);
    else if (o != reinterpret_cast<object*>(b) && boxcomponent_getfn(b, s_internal))
      object_method(b, s_internal, view_);  // a box that shows its patcher's view
    // The object may have freed its box in answer.
    if (boxComponentOf(b) == bc && boxcomponent_getfn(o, s_vis)) object_method(o, s_vis, view_);
  }
  queueUpdateBounds();
}

void PatcherComponent::boxnotify_free(t_jbox* b) {
  // Everything that still refers to the component is cleared before the delete at the end: the
  // running mouse gesture, pending cords, near and edit state, selection, table and list. A new
  // member that keeps a box component needs its own line here.
  ZUB_PC_ASSERT_MAIN_THREAD();
  BoxComponent* bc = boxComponentOf(b);
  if (!bc) {
    queueUpdateBounds();
    return;
  }
  // The gesture is closed while the component still exists and is still in the table, so that
  // whatever answers the mouse-up can find it.
  if (mouseIsDown_ && (lastMouseDown_.getComponent() == bc || pressedBox_.getComponent() == bc))
    synthesiseMouseUp();
  // A move or size of the box goes on without it; a cord drawn from it is dropped.
  currentBoxes_.erase(std::remove(currentBoxes_.begin(), currentBoxes_.end(), bc),
                      currentBoxes_.end());
  for (t_jpatchline* l : pendingLines_)
    if (jpatchline_get_box1(l) == b || jpatchline_get_box2(l) == b) {
      // One matching cord is enough, and the loop ends right after the call, so it doesn't go on
      // iterating over a list that the call may have changed.
      abandonPendingLine(true);
      break;
    }
  if (handleBox_ == b) handleBox_ = nullptr;
  if (mouseNear_.getComponent() == bc) updateMouseNearParameters(0, nullptr, 0);
  if (currentUseBox_.getComponent() == bc) currentUseBox_ = nullptr;
  if (currentEditBox_ == bc) currentEditBox_ = nullptr;
  // The repaint has to come while the component still has its place in the layer; it marks the
  // area that must be redrawn without the box.
  bc->repaint();
  // The animator keeps the fading picture while the component itself goes.
  fadeOut(bc, s_boxfadetime);
  selectedBoxes_.deselect(bc);
  boxTable_.erase(b);
  // The search runs from the back. A reverse iterator's base() points one element further on,
  // hence the std::next: if c is found in a, b, c, std::next(it).base() points at c itself and not
  // past the end.
  auto it = std::find(boxComponents_.rbegin(), boxComponents_.rend(), bc);
  if (it != boxComponents_.rend()) boxComponents_.erase(std::next(it).base());
  delete bc;
  queueUpdateBounds();
}

// The bounds of the content are queued even when this view has no component for the box.
void PatcherComponent::boxnotify_rect(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) bc->notify_rect();
  queueUpdateBounds();
}

void PatcherComponent::boxnotify_presentation_rect(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) bc->notify_presentation_rect();
  queueUpdateBounds();
}

void PatcherComponent::applyHidden(BoxComponent* bc, t_jbox* b) {
  const bool shown = !hiddenForView(b);
  bc->setVisible(shown);
  if (shown) bc->repaint();
}

void PatcherComponent::boxnotify_hidden(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) applyHidden(bc, b);
  queueUpdateBounds();
}

// notify_presentation comes first because it can change whether the component is visible, and a
// box that can't be seen must not stay selected.
void PatcherComponent::applyPresentation(BoxComponent* bc) {
  bc->notify_presentation();
  if (!bc->isVisible()) selectedBoxes_.deselect(bc);
}

void PatcherComponent::boxnotify_presentation(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) applyPresentation(bc);
}

void PatcherComponent::boxnotify_canhilite(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) bc->notify_canhilite(getLocked());
}

// The flag counts only in a locked patcher; in an unlocked one this leaves the mouse settings as
// they are. Both arguments get the same value, so components inside the box follow it as well.
void PatcherComponent::applyIgnoreclick(BoxComponent* bc, t_jbox* b) {
  if (!getLocked()) return;
  const bool clicks = !b->b_ignoreclick;
  bc->setInterceptsMouseClicks(clicks, clicks);
}

void PatcherComponent::boxnotify_ignoreclick(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) applyIgnoreclick(bc, b);
}

// The layer is chosen in applyZorder, so a change between background and foreground is handled as
// a change of stacking order.
void PatcherComponent::boxnotify_background(t_jbox* b) {
  boxnotify_zorder(b);
  queueUpdateBounds();
}

void PatcherComponent::boxnotify_zorder(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) applyZorder(bc, b);
}

// Puts the component into the layer its box asks for and stacks it directly behind the next box of
// that layer. For a foreground box the walk skips background boxes: with B, then a background box
// C, then D, B goes behind D. For a background box a foreground neighbour counts as none in front,
// which sends it to the front of its layer.
void PatcherComponent::applyZorder(BoxComponent* bc, t_jbox* b) {
  const bool background = b->b_background != 0;
  PatcherLayerComponent* layer = background ? backgroundLayer_ : boxLayer_;
  // The box in front of this one that shares its layer.
  auto* next = reinterpret_cast<t_jbox*>(jbox_get_nextobject(b));
  if (!background)
    while (next && next->b_background) next = reinterpret_cast<t_jbox*>(jbox_get_nextobject(next));
  else if (next && !next->b_background)
    next = nullptr;
  BoxComponent* ref = next ? boxComponentOf(next) : nullptr;
  // toBehind needs two children of the same parent. A neighbour that hasn't been put into this
  // layer is therefore not used as a reference.
  if (ref && ref->getParentComponent() != layer) ref = nullptr;
  // addChildComponent also takes the component out of its former layer. If the new layer is
  // hidden, the box can't be seen and leaves the selection.
  if (bc->getParentComponent() != layer) {
    layer->addChildComponent(bc);
    if (!layer->isVisible()) selectedBoxes_.deselect(bc);
  }
  // Without a neighbour the component belongs in front, and it is moved only if it isn't the last
  // child already. The false keeps toFront from taking the keyboard focus.
  if (ref)
    bc->toBehind(ref);
  else if (layer->getChildComponent(layer->getNumChildComponents() - 1) != bc)
    bc->toFront(false);
  if (!hiddenForView(b)) bc->setVisible(true);
}

void PatcherComponent::boxnotify_redraw(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) bc->repaintCanvasInset(0);
}

void PatcherComponent::boxnotify_redrawcontents(t_jbox* b) {
  BoxComponent* bc = boxComponentOf(b);
  if (!bc) return;
  // The parameters start zeroed, so a border thickness that isn't filled in gives an inset of 0,
  // the same repaint as boxnotify_redraw. Otherwise the border is left out of the repaint.
  t_jboxdrawparams params{};
  jbox_getdrawparams(b, reinterpret_cast<object*>(view_), &params);
  bc->repaintCanvasInset(params.d_borderthickness);
}

void PatcherComponent::boxnotify_color(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) bc->repaint();
}

void PatcherComponent::boxnotify_annotation(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) {
    bc->invalidateFrame();
    bc->repaint();
  }
}

void PatcherComponent::boxnotify_inletoutlet(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) bc->invalidateFrame();
}

// The redraw is asked of the box and not of the component, and only if this view shows the box.
void PatcherComponent::boxnotify_outline(t_jbox* b) {
  if (boxComponentOf(b)) jbox_redraw(b);
}

void PatcherComponent::boxnotify_opaque(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) bc->setOpaque(b->b_opaque != 0);
}

void PatcherComponent::boxnotify_useimagebuffer(t_jbox* b) {
  if (BoxComponent* bc = boxComponentOf(b)) bc->setBufferedToImage(b->b_useimagebuffer != 0);
}

void PatcherComponent::boxnotify_grabfocus(t_jbox* b) {
  BoxComponent* bc = boxComponentOf(b);
  if (!bc) return;
  // A contained component, such as an editor, takes the focus in place of the box around it. JUCE
  // expects a component to be showing when it grabs the focus, so a hidden one is passed over.
  juce::Component* target = bc->getContainedComponent();
  if (!target) target = bc;
  if (!target->hasKeyboardFocus(false) && target->isShowing()) target->grabKeyboardFocus();
}

// Defines notices that the box component handles alone. The name is pasted into both functions, so
// boxnotify_textcolor calls notify_textcolor; a name added to the list needs a method on each
// side.
#define ZUB_PC_FORWARD(name)                                     \
  void PatcherComponent::boxnotify_##name(t_jbox* b) {           \
    if (BoxComponent* bc = boxComponentOf(b)) bc->notify_##name(); \
  }
ZUB_PC_FORWARD(textchanged)
ZUB_PC_FORWARD(textcolor)
ZUB_PC_FORWARD(readonly)
ZUB_PC_FORWARD(wordwrap)
ZUB_PC_FORWARD(useellipsis)
ZUB_PC_FORWARD(autoscroll)
ZUB_PC_FORWARD(wantsreturn)
ZUB_PC_FORWARD(wantstab)
ZUB_PC_FORWARD(textmargins)
ZUB_PC_FORWARD(editonclick)
#undef ZUB_PC_FORWARD

void PatcherComponent::boxnotify_fontchanged(t_jbox*) {}
void PatcherComponent::boxnotify_showcaption(t_jbox*) {}
void PatcherComponent::boxnotify_hidecaption(t_jbox*) {}

// ---- cord notices ----

bool PatcherComponent::lineShown(t_jpatchline* l) {
  if (getPresentation()) return false;
  return !(getLocked() && l->hidden);
}

// The boxes at a cord's ends draw their inlets and outlets anew.
void PatcherComponent::refreshCordEnds(t_jpatchline* l) {
  for (t_jbox* b : {jpatchline_get_box1(l), jpatchline_get_box2(l)})
    if (BoxComponent* bc = boxComponentOf(b)) {
      bc->invalidateFrame();
      bc->repaint();
    }
}

void PatcherComponent::linenotify_newobject(t_jpatchline* l) {
  ZUB_PC_ASSERT_MAIN_THREAD();
  if (!l) return;
  auto [slot, added] = lineTable_.try_emplace(l, nullptr);
  if (added) {
    auto* c = new PatchlineComponent(this, l);
    slot->second = c;
    patchlineComponents_.push_back(c);
    // Shown while it has neither a parent nor a size, the component's repaints stop at once;
    // its bounds, set last, bring the one repaint that counts.
    const bool shown = lineShown(l);
    c->setVisible(shown);
    patchlineLayer_->addChildComponent(c);
    if (shown) c->updateComponentBounds();
    // Boxes drawn before have their inlets and outlets drawn anew; in the view's first build
    // nothing has been drawn yet.
    if (!firstPassPending_) refreshCordEnds(l);
  }
  queueUpdateBounds();
}

void PatcherComponent::linenotify_free(t_jpatchline* l) {
  ZUB_PC_ASSERT_MAIN_THREAD();
  auto it = lineTable_.find(l);
  if (it != lineTable_.end()) {
    PatchlineComponent* c = it->second;
    // Listeners hear of the cord first, while its component is still complete and registered.
    // Inside the lambda l is the listener, not the cord.
    tellListeners([this, c](PatcherComponentListener& l) { l.freeingLine(this, c); });
    if (mouseNear_.getComponent() == c) mouseNear_ = nullptr;
    c->repaint();
    fadeOut(c, s_boxfadetime);
    selectedLines_.deselect(c);
    lineTable_.erase(it);
    auto at = std::find(patchlineComponents_.rbegin(), patchlineComponents_.rend(), c);
    if (at != patchlineComponents_.rend()) patchlineComponents_.erase(std::next(at).base());
    // The cord is still needed here to find its two boxes, although its component has already left
    // the tables.
    refreshCordEnds(l);
    delete c;
  }
  queueUpdateBounds();
}

void PatcherComponent::linenotify_hidden(t_jpatchline* l) {
  if (PatchlineComponent* c = patchlineComponentOf(l)) {
    const bool shown = lineShown(l);
    // The bounds are set before the cord is shown, so it appears where its boxes are now.
    if (shown) c->updateComponentBounds();
    c->setVisible(shown);
  }
  queueUpdateBounds();
}

void PatcherComponent::linenotify_linechanged(t_jpatchline* l) {
  if (PatchlineComponent* c = patchlineComponentOf(l)) c->notify_linechanged();
  queueUpdateBounds();
}

void PatcherComponent::linenotify_color(t_jpatchline* l) {
  if (PatchlineComponent* c = patchlineComponentOf(l)) c->repaint();
}
void PatcherComponent::linenotify_addwiretap(t_jpatchline* l) {
  if (PatchlineComponent* c = patchlineComponentOf(l)) c->updateBadge();
}
void PatcherComponent::linenotify_removewiretap(t_jpatchline* l) {
  if (PatchlineComponent* c = patchlineComponentOf(l)) c->updateBadge();
}
void PatcherComponent::linenotify_pulsate(t_jpatchline* l) {
  if (PatchlineComponent* c = patchlineComponentOf(l)) c->updatePulsation();
}
void PatcherComponent::linenotify_watchpoint_gotmessage(t_jpatchline* l) {
  if (PatchlineComponent* c = patchlineComponentOf(l)) c->watchpointGotMessage();
}


// ---- the seam ----

namespace {

// "setcontainedcomponent" (box, component): the component an object supplies for itself goes
// inside its box's component in this view; nothing without either.
void pcn_setcontainedcomponent(t_patcherview* v, t_jbox* box, juce::Component* c) {
  PatcherPart* part = v ? v->v_patchercomponent : nullptr;
  if (!part || !box) return;
  if (BoxComponent* bc = BoxComponent::fromComponent(part->boxComponentFromBox(box)))
    bc->setContainedComponent(c);
}

// "forgetcontainedcomponent" (box): the box's view takes its contained component back.
void pcn_forgetcontainedcomponent(t_patcherview* v, t_jbox* box) {
  PatcherPart* part = v ? v->v_patchercomponent : nullptr;
  if (!part || !box) return;
  if (BoxComponent* bc = BoxComponent::fromComponent(part->boxComponentFromBox(box)))
    bc->forgetContainedComponent();
}

PatcherPart* pcn_make(t_jpatcher* p, t_patcherview* v) {
  // getInstanceWithoutCreating gives null when no message manager exists, as in a run without a
  // user interface; then no component is made and none is started as a side effect. On success the
  // caller receives a newly allocated object.
  if (!p || !v || !juce::MessageManager::getInstanceWithoutCreating()) return nullptr;
  return new PatcherComponent(p, v);
}

}  // namespace

// The maker is set even if the view class isn't found; only the two messages depend on it. Each
// message is added only if the class doesn't have it yet, so a second call adds nothing twice.
void install_patchercomponent() {
  ViewParts& parts = view_parts();
  parts.patchercomponent_new = &pcn_make;
  install_patchercomponent_keys();
  // The view's messages that reach box components.
  if (zubclass* c = class_findbyname(gensym("nobox"), gensym("patcherview"))) {
    if (!class_fastmess(c, gensym("setcontainedcomponent")))
      zub::add_direct<&pcn_setcontainedcomponent>(c, "setcontainedcomponent");
    if (!class_fastmess(c, gensym("forgetcontainedcomponent")))
      zub::add_direct<&pcn_forgetcontainedcomponent>(c, "forgetcontainedcomponent");
  }
}

}  // namespace zub::ui

#undef ZUB_PC_ASSERT_MAIN_THREAD
