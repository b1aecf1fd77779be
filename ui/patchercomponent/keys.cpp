// The patcher component's keys and edit commands: the keys typed on the canvas (selecting by
// arrows, nudging, deleting, starting to type into a box), the keys of box components, the box
// being edited, and the edit menu (cut, copy, paste, clear, duplicate, select all) in this view.
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/gui/input.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/boxattr.h"
#include "patcher/box.h"
#include "patcher/boxcreate.h"
#include "patcher/boxedits.h"
#include "patcher/boxgeom.h"
#include "patcher/clipboard.h"
#include "patcher/cordedits.h"
#include "patcher/monikers.h"
#include "patcher/navigation.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/queries.h"
#include "patcher/records.h"
#include "patcher/undocontroller.h"
#include "ui/boxcomponent/textfieldcomponent.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewcommands.h"

namespace zub::ui {

namespace {

// A null patcher gives a null controller, which deleteSelection, menu_paste and menu_dup take as a
// reason to return.
t_jpatchercontroller* keys_controller(t_jpatcher* p) {
  return p ? reinterpret_cast<t_jpatchercontroller*>(p->p_controller) : nullptr;
}

// Asked through the hook at each call. While it is nonzero, beginEditBox does nothing, the delete
// keys remove nothing and typing does not open a selected box.
long keys_tracing() { return zub::hook(&ViewCommandServices::debugger_tracing)(); }

// The selection's objects as a new array (sysmem_freeptr); count 0 leaves it null.
struct KeysAtoms {
  // Both fields are filled as out-parameters by the calls that list boxes or cords, and the
  // destructor frees the array on each way out. Pass this by reference: a copy would hold the same
  // av and free it a second time.
  long n = 0;
  atom* av = nullptr;
  ~KeysAtoms() {
    if (av) sysmem_freeptr(av);
  }
};

bool keys_is_arrow(int code) {
  return code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey ||
         code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
}

// The key's character with bit 0x20 set, so that a letter stands for both cases.
juce::juce_wchar keys_char(const juce::KeyPress& key) {
  // A key without a text character falls back to its key code. 'H' (0x48) and 'h' (0x68) both give
  // 0x68. The bit is set on non-letters too, so compare the result with lowercase letters only.
  juce::juce_wchar c = key.getTextCharacter();
  if (c == 0) c = juce::juce_wchar(key.getKeyCode());
  return c | 0x20;
}

}  // namespace

// ---- Keys on box components ----

bool PatcherComponent::keyPressed(const juce::KeyPress&, BoxComponent*) {
  // The answer depends on the state of the patcher alone, not on the key or the box; focusGained
  // uses the same test.
  return getLocked() || getUnlockedInteraction();
}

bool PatcherComponent::focusGained(juce::Component::FocusChangeType, BoxComponent*) {
  return getLocked() || getUnlockedInteraction();
}

// Looks up the box's "key" or "keyup" method and calls it with the view, key code, modifiers and
// character, in that order. False means there was no box, no such method, or a method that
// returned zero.
bool PatcherComponent::sendKeyMessageToObject(const juce::KeyPress& key, BoxComponent* box,
                                              bool keyUp) {
  if (!box) return false;
  // Filled in by findBoxMethod. The method must be called on this target, which need not be the
  // box itself.
  void* target = nullptr;
  ::method m = box->findBoxMethod(gensym(keyUp ? "keyup" : "key"), &target);
  if (!m) return false;
  long mods = zub_modifiers_from_juce_modifier_keys(key.getModifiers(), 0);
  const long code = zub_keycode_from_juce_keycode(key.getKeyCode());
  const long ch = zub_character_from_juce_keypress(key);
  return reinterpret_cast<intptr_t>(zub::invoke<void*>(m, target, view_, code, mods, ch)) != 0;
}

// Makes the box the whole selection, cords included. When the box has no component here it returns
// false before touching the selection, so callers can treat that as nothing found.
bool PatcherComponent::selectOnlyBox(t_jbox* box) {
  BoxComponent* bc = boxComponentOf(box);
  if (!bc) return false;
  selectedLines_.deselectAll();
  selectedBoxes_.setSelectedComponents({bc});
  return true;
}

bool PatcherComponent::keyPressedFromContent(const juce::KeyPress& key) {
  return keyPressedFromContentComponent(key);
}

// ---- The box being edited ----

void PatcherComponent::setCurrentEditBox(BoxComponent* box) {
  // The box losing the edit has its frame and drawing refreshed; setting the same box again skips
  // this.
  if (currentEditBox_ && currentEditBox_ != box) {
    currentEditBox_->invalidateFrame();
    currentEditBox_->repaint();
  }
  currentEditBox_ = box;
  // Sent after the pointer is stored, so a listener that reads the "editbox" attribute in response
  // finds the new state.
  if (view_) object_notify(view_, gensym("attr_modified"), object_attr_get(view_, gensym("editbox")));
}

// Clears the selection and opens the box for editing. Null or empty text opens it without
// inserting anything.
void PatcherComponent::beginEditBox(t_jbox* box, const char* text) {
  if (keys_tracing()) return;
  BoxComponent* bc = boxComponentOf(box);
  if (!bc) return;
  clearSelection();
  // Starting the edit can run code that deletes the component, so the text goes in only if the
  // edit began and the component still exists.
  juce::Component::SafePointer<BoxComponent> safe(bc);
  if (bc->beginEdit(nullptr) && safe && text && text[0]) bc->insertText(text);
}

// Closes the current edit and returns the component that now stands for the same box. Null means
// that nothing was being edited, or that the box no longer resolves to a component here. Callers
// must go on with the returned pointer, not the one they held before.
BoxComponent* PatcherComponent::endEditBox() {
  BoxComponent* bc = currentEditBox_;
  if (!bc) return nullptr;
  t_jbox* box = bc->getBox();
  // Taken before endEdit, because ending the edit may replace the box and leave the old pointer
  // dangling. The moniker still finds whatever took its place.
  dictionary* moniker = jpatcher_monikerforobject(patcher_, reinterpret_cast<object*>(box));
  bc->endEdit();
  BoxComponent* now = nullptr;
  if (moniker) {
    auto* again = static_cast<t_jbox*>(jpatcher_objectformoniker(patcher_, moniker));
    if (again && object_valid(again)) now = boxComponentOf(again);
    // The moniker belongs to this method, so it is freed whether or not it led to a box.
    object_free(moniker);
  }
  return now;
}

// The second argument passed on is a length, not an end: start 2 and end 5 give 3. A negative end
// is passed on as -1.
void PatcherComponent::setEditBoxHighlightedRegion(long start, long end) {
  if (currentEditBox_) currentEditBox_->setTextHighlightedRegion(start, end < 0 ? -1 : end - start);
}

void PatcherComponent::setEditBoxCaretPosition(long position) {
  if (currentEditBox_) currentEditBox_->setTextCaretPosition(position);
}

// Climbs from the focused component to the nearest enclosing box component. It counts only if it
// is the one this patcher component holds for that box; a box belonging to another view or to a
// nested patcher gives null.
BoxComponent* PatcherComponent::getFocusedChildBoxComponent() {
  for (juce::Component* c = juce::Component::getCurrentlyFocusedComponent(); c;
       c = c->getParentComponent()) {
    if (BoxComponent* bc = BoxComponent::fromComponent(c))
      return boxComponentOf(bc->getBox()) == bc ? bc : nullptr;
  }
  return nullptr;
}

// ---- Deleting, nudging, selecting ----

void PatcherComponent::notifySelectionChanged(symbol* type) {
  // A change of selection ends a run of repeated duplicates, so the next menu_dup starts without a
  // remembered span.
  dupMemory_ = t_rect{0, 0, 0, 0};
  static symbol* const s_patchline = gensym("patchline");
  if (type == s_patchline)
    rebuildPatchlineHandles();
  else
    removeBoxScalingComponent();
}

// Removes the selected boxes, then the selected cords that outlived them. Does nothing while a box
// is being edited or the patcher is locked.
void PatcherComponent::deleteSelection() {
  if (currentEditBox_ || getLocked()) return;
  t_jpatchercontroller* ctl = keys_controller(patcher_);
  if (!ctl) return;
  KeysAtoms boxes, lines;
  selectedBoxes_.getSelectedObjects(&boxes.n, &boxes.av, 0, 0);
  selectedLines_.getSelectedObjects(&lines.n, &lines.av, 0, 0);
  // The transaction groups the two removals and is needed only when both kinds are selected. The
  // same flag closes it below, so nothing in between may return early.
  const bool both = boxes.n > 0 && lines.n > 0;
  if (both) jpatchercontroller_begintransaction_localized(ctl, gensym("delete"));
  // Removing boxes takes their cords with them: keep only cords still alive afterwards.
  std::vector<dictionary*> monikers;
  // Taken before any box is removed, since a cord that goes with its box leaves a dangling pointer
  // in the array.
  for (long i = 0; i < lines.n; ++i)
    monikers.push_back(jpatcher_monikerforobject(patcher_, lines.av[i].value.w_obj));
  if (boxes.n > 0) jpatchercontroller_removeobjects(ctl, boxes.n, boxes.av);
  std::vector<atom> alive;
  for (dictionary* m : monikers) {
    if (!m) continue;
    // With box A, its cord A-B and an unrelated cord C-D selected, removing A also removes A-B.
    // Its moniker then finds nothing, and only C-D is passed to removelines.
    if (void* l = jpatcher_objectformoniker(patcher_, m); l && object_valid(l)) {
      atom a;
      atom_setobj(&a, l);
      alive.push_back(a);
    }
    object_free(m);
  }
  if (!alive.empty()) jpatchercontroller_removelines(ctl, long(alive.size()), alive.data());
  if (both) jpatchercontroller_endtransaction(ctl);
}

// Runs a whole move in one call: begin, a single step, end. The arrow key handler calls it only
// when no move is under way, so the two cannot overlap.
void PatcherComponent::keysNudgeSelectedBoxes(double dx, double dy) {
  if (selectedBoxes_.size() == 0) return;
  beginMoveSelectedBoxes(false);
  moveBoxes(dx, dy);
  endMoveBoxes();
}

void PatcherComponent::selectAllInView() { selectWithin(true, true, nullptr, false); }

// ---- Keys typed on the canvas ----

bool PatcherComponent::keyPressedFromContentComponent(const juce::KeyPress& key) {
  // The cases are tried in order and the first match wins. Those that return at once bypass the
  // key delegate; the others set handled, and a key left unhandled goes on to the delegate at the
  // end.
  const juce::juce_wchar ch = keys_char(key);
  const int code = key.getKeyCode();
  const juce::ModifierKeys mods = key.getModifiers();
  // While a cord is being drawn, Escape abandons it and other keys are swallowed. Only h and z, in
  // either case, pass on to the code below.
  if (isConnecting()) {
    if (code == juce::KeyPress::escapeKey) {
      abandonConnection();
      return true;
    }
    if (ch != 'h' && ch != 'z') return true;
  }
  bool handled = false;
  // In a locked patcher, or during a mouse gesture for keys other than h and z, the editing keys
  // are passed over, but the key can still reach the delegate.
  const bool skip = getLocked() || (isMouseDownInGesture() && ch != 'h' && ch != 'z');
  if (!skip) {
    const bool arrow = keys_is_arrow(code);
    if (mods.isCommandDown()) {
      // Command with a key other than an arrow is given back unused straight away, without being
      // offered to the delegate.
      if (!arrow) return false;
      // The direction codes that jpatcher_findnextbox is given: up 1, down 2, left 3, right 4.
      // Down needs no test, because only arrows get this far.
      const long dir = code == juce::KeyPress::leftKey    ? 3
                       : code == juce::KeyPress::rightKey ? 4
                       : code == juce::KeyPress::upKey    ? 1
                                                          : 2;
      t_jbox* found = nullptr;
      // The search starts from the first selected box. With no box selected, the patcher's first
      // object is taken whatever the direction.
      if (selectedBoxes_.size() > 0) {
        auto* first = reinterpret_cast<t_jbox*>(selectedBoxes_.items()[0]->getObject());
        jpatcher_findnextbox(patcher_, reinterpret_cast<object*>(view_), first, dir, 0, nullptr,
                             &found);
      } else {
        found = reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(patcher_));
      }
      if (!found || !selectOnlyBox(found)) return false;
      t_rect r{0, 0, 0, 0};
      jbox_get_rect_for_view(found, reinterpret_cast<object*>(view_), &r);
      scrollViewportToShow(r, true);
      return true;
    }
    // Option with arrows walks the graph. From a single box, up selects the cords at its inlets
    // and down those at its outlets; from a single cord, up selects its source box and down its
    // destination. Left and right on a single box are consumed without effect.
    if (mods.isAltDown() && !getPresentation() && arrow) {
      if (selectedBoxes_.size() == 1) {
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) {
          atom b;
          atom_setobj(&b, selectedBoxes_.items()[0]->getObject());
          KeysAtoms lines;
          if (code == juce::KeyPress::upKey)
            jpatcher_getinletlines(patcher_, 1, &b, &lines.n, &lines.av);
          else
            jpatcher_getoutletlines(patcher_, 1, &b, &lines.n, &lines.av);
          if (lines.n > 0) jpatcher_sortlines(patcher_, lines.n, lines.av);
          selectedBoxes_.deselectAll();
          selectedLines_.setSelectedObjects(lines.n, lines.av);
        }
        return true;
      }
      if (selectedLines_.size() == 1) {
        auto* line = reinterpret_cast<t_jpatchline*>(selectedLines_.items()[0]->getObject());
        t_jbox* src = jpatchline_get_box1(line);
        t_jbox* dst = jpatchline_get_box2(line);
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) {
          selectedLines_.deselectAll();
          selectOnlyBox(code == juce::KeyPress::upKey ? src : dst);
          return true;
        }
        // Left and right walk the cords leaving the source and entering the destination.
        atom sa, da;
        atom_setobj(&sa, src);
        atom_setobj(&da, dst);
        KeysAtoms out, in;
        jpatcher_getoutletlines(patcher_, 1, &sa, &out.n, &out.av);
        jpatcher_getinletlines(patcher_, 1, &da, &in.n, &in.av);
        std::vector<atom> all;
        // A cord joining the same two boxes appears in both lists, as the selected cord itself
        // does, so cords are compared by object and kept once. Otherwise a step could land on the
        // same cord again.
        auto add = [&all](const KeysAtoms& l) {
          for (long i = 0; i < l.n; ++i) {
            bool seen = false;
            for (const atom& a : all) seen = seen || a.value.w_obj == l.av[i].value.w_obj;
            if (!seen) all.push_back(l.av[i]);
          }
        };
        add(out);
        add(in);
        if (!all.empty()) jpatcher_sortlines(patcher_, long(all.size()), all.data());
        long at = 0;
        for (size_t i = 0; i < all.size(); ++i)
          if (all[i].value.w_obj == reinterpret_cast<object*>(line)) at = long(i);
        at += code == juce::KeyPress::leftKey ? -1 : 1;
        // The walk stops at the ends instead of wrapping. With three cords and the last one
        // selected (index 2), right gives 3, clamped back to 2, and left gives 1.
        at = std::clamp<long>(at, 0, long(all.size()) - 1);
        if (!all.empty()) selectedLines_.setSelectedObjects(1, &all[size_t(at)]);
        return true;
      }
    }
    if (code == juce::KeyPress::tabKey) {
      clearSelection();
      grabContentFocus();
      return true;
    }
    double gx = 1, gy = 1;
    // Shift inverts the snap setting. With snapping on, a plain arrow moves by the grid and Shift
    // moves by 1; with snapping off it is the other way round.
    if ((view_ && view_->v_gridsnap) != mods.isShiftDown()) {
      jpatcher_get_gridsize(patcher_, &gx, &gy);
      // Written as a negated test so that a NaN is replaced along with zero and negative sizes; a
      // nudge always has a usable step.
      if (!(gx > 0)) gx = 1;
      if (!(gy > 0)) gy = 1;
    }
    const bool editKey = code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey;
    if (arrow && selectedBoxes_.size() > 0 && !isMovingBoxes()) {
      // One of the two is always zero, as a key press carries one arrow. Up is negative because y
      // grows downwards.
      const double dx = code == juce::KeyPress::leftKey ? -gx : code == juce::KeyPress::rightKey ? gx : 0;
      const double dy = code == juce::KeyPress::upKey ? -gy : code == juce::KeyPress::downKey ? gy : 0;
      keysNudgeSelectedBoxes(dx, dy);
      handled = true;
    } else if (editKey && (selectedBoxes_.size() > 0 || selectedLines_.size() > 0)) {
      // While tracing, the delete key is still consumed, so it does not travel on to the delegate.
      if (!keys_tracing()) deleteSelection();
      handled = true;
    } else if (code == juce::KeyPress::F1Key) {
      // With exactly one box selected, the view is asked for help. Otherwise the object bound to
      // the symbol "zub" is asked for the introduction, if it is valid.
      if (selectedBoxes_.size() == 1)
        object_method_typed(view_, gensym("help"), 0, nullptr, nullptr);
      else if (object* program = static_cast<object*>(gensym("zub")->thing);
               program && object_valid(program))
        object_method_typed(program, gensym("docintro"), 0, nullptr, nullptr);
      handled = true;
    } else if (selectedBoxes_.size() == 1 && selectedLines_.size() == 0 &&
               code != juce::KeyPress::escapeKey && !mods.isCommandDown() && !mods.isAltDown() &&
               !keys_tracing()) {
      // Return opens the single selected box in any case; other keys do so only if this preference
      // is on.
      const bool any = zub::hook(&AppServices::preference_long)("autoboxedit_patching") != 0;
      if (any || code == juce::KeyPress::returnKey) {
        auto* bc = static_cast<BoxComponent*>(selectedBoxes_.items()[0]);
        // If the box refuses the edit, it stays selected and the key remains unhandled, so the
        // delegate can still have it.
        if (bc->beginEdit(&key)) {
          selectedBoxes_.deselectAll();
          handled = true;
        }
      }
    }
  }
  if (!handled && view_) {
    // Keys nothing here used go to the view's key delegate.
    if (object* delegate = static_cast<object*>(object_attr_getobj(view_, gensym("keydelegate")));
        delegate && object_valid(delegate)) {
      // Called with the same arguments as a box's "key" method in sendKeyMessageToObject, and a
      // nonzero result likewise means the key was used.
      if (::method m = zgetfn(delegate, gensym("key"))) {
        const long kc = zub_keycode_from_juce_keycode(code);
        const long km = zub_modifiers_from_juce_modifier_keys(mods, 0);
        const long kch = zub_character_from_juce_keypress(key);
        handled = reinterpret_cast<intptr_t>(zub::invoke<void*>(m, delegate, view_, kc, km, kch)) != 0;
      }
    }
  }
  // Last resort for an Escape nobody used. The result stays false, so the caller still sees the
  // key as unused.
  if (!handled && code == juce::KeyPress::escapeKey && view_)
    object_method(view_, gensym("finddoneclicked"));
  return handled;
}

void PatcherComponent::keyStateChangedFromContentComponent(bool) {}

// ---- The edit menu ----

void PatcherComponent::menu_cut() {
  // Cut, copy, paste and clear share this order: the text of the box being edited, then in a
  // locked patcher the focused box through its own message, and only then the selection. A locked
  // patcher without a focused box does nothing.
  if (currentEditBox_) return currentEditBox_->menu_cut();
  if (getLocked()) {
    if (BoxComponent* bc = getFocusedChildBoxComponent())
      object_method(bc->getBox(), gensym("bcut"), view_);
    return;
  }
  // Only boxes count here. With cords alone selected, the controller is not called.
  KeysAtoms boxes;
  selectedBoxes_.getSelectedObjects(&boxes.n, &boxes.av, 0, 0);
  if (boxes.n > 0) jpatchercontroller_cutboxes(keys_controller(patcher_), boxes.n, boxes.av);
}

// The compressed flag matters only for selected boxes; copying text or sending "bcopy" ignores it.
void PatcherComponent::menu_copy(bool compressed) {
  if (currentEditBox_) return currentEditBox_->menu_copy();
  if (getLocked()) {
    if (BoxComponent* bc = getFocusedChildBoxComponent())
      object_method(bc->getBox(), gensym("bcopy"), view_);
    return;
  }
  KeysAtoms boxes;
  selectedBoxes_.getSelectedObjects(&boxes.n, &boxes.av, 0, 0);
  if (boxes.n > 0)
    jpatchercontroller_copyboxes(keys_controller(patcher_), boxes.n, boxes.av, compressed ? 1 : 0);
}

void PatcherComponent::menu_paste(bool atMouse) {
  if (currentEditBox_) return currentEditBox_->menu_paste();
  if (getLocked()) {
    if (BoxComponent* bc = getFocusedChildBoxComponent())
      object_method(bc->getBox(), gensym("bpaste"), view_);
    return;
  }
  t_jpatchercontroller* ctl = keys_controller(patcher_);
  if (!ctl) return;
  selectedLines_.deselectAll();
  // The controller is lent this view for the paste alone. It is set back to null below, so do not
  // return in between.
  jpatchercontroller_setpatcherview(ctl, reinterpret_cast<object*>(view_));
  if (atMouse) {
    double cx = 0, cy = 0;
    // The place is that of the last recorded mouse press, converted from world to canvas
    // coordinates.
    worldToCanvas(mouseDownX_, mouseDownY_, &cx, &cy);
    jpatchercontroller_pasteat(ctl, cx, cy);
  } else {
    jpatchercontroller_paste(ctl);
  }
  jpatchercontroller_setpatcherview(ctl, nullptr);
}

void PatcherComponent::menu_clear() {
  if (currentEditBox_) return currentEditBox_->menu_clear();
  if (getLocked()) {
    if (BoxComponent* bc = getFocusedChildBoxComponent())
      object_method(bc->getBox(), gensym("bclear"), view_);
    return;
  }
  // Unlike cut, this also removes selected cords.
  deleteSelection();
}

// Duplicates the selected boxes. When repeated on the copies, it reuses the distance they have
// been moved from the originals, so a row of evenly spaced copies can be built.
void PatcherComponent::menu_dup() {
  if (getLocked()) return;
  // An edit in progress is closed first, and its box joins the selection through the component
  // endEditBox returns, since the old one may be gone.
  if (currentEditBox_) {
    if (BoxComponent* now = endEditBox()) selectedBoxes_.addToSelection(now);
  }
  if (selectedBoxes_.size() == 0) return;
  t_jpatchercontroller* ctl = keys_controller(patcher_);
  if (!ctl) return;
  KeysAtoms boxes;
  selectedBoxes_.getSelectedObjects(&boxes.n, &boxes.av, 0, 0);
  t_rect span{0, 0, 0, 0};
  // Measured before duplicating, because afterwards the selection is the copies.
  jpatcher_boxspan(patcher_, reinterpret_cast<object*>(view_), boxes.n, boxes.av, &span);
  jpatchercontroller_setpatcherview(ctl, reinterpret_cast<object*>(view_));
  // A local copy is needed: selection changes further down go through notifySelectionChanged,
  // which zeroes the member.
  const t_rect remembered = dupMemory_;
  // A span with no width and no height means there is no earlier duplicate to follow.
  const bool repeat = remembered.width != 0 || remembered.height != 0;
  if (repeat) {
    // If the remembered span began at x 100 and the copies now selected begin at 160, the
    // horizontal offset is 60. The vertical one is worked out in the same way.
    jpatcher_setoffset(patcher_, span.x - remembered.x, span.y - remembered.y);
    jpatchercontroller_disableoffset(ctl, 1);
  }
  selectedLines_.deselectAll();
  jpatchercontroller_duplicateboxes(ctl, boxes.n, boxes.av);
  jpatchercontroller_setpatcherview(ctl, nullptr);
  // The controller's flag is cleared on both paths, and the patcher's offset only if it was set
  // above, so later pastes do not inherit them.
  jpatchercontroller_disableoffset(ctl, 0);
  if (repeat) jpatcher_setoffset(patcher_, 0, 0);
  // The selection changed to the copies, which cleared the memory: keep this duplicate's span.
  dupMemory_ = span;
}

void PatcherComponent::menu_reference() {
  KeysAtoms boxes;
  selectedBoxes_.getSelectedObjects(&boxes.n, &boxes.av, 0, 0);
  if (boxes.n > 0) {
    // Every selected box with an object gets its own "reference" message; boxes without one are
    // passed over. The browser is opened only when no box is selected.
    for (long i = 0; i < boxes.n; ++i)
      if (object* o = jbox_get_object(reinterpret_cast<t_jbox*>(boxes.av[i].value.w_obj)))
        object_method_typed(o, gensym("reference"), 0, nullptr, nullptr);
    return;
  }
  if (object* program = static_cast<object*>(gensym("zub")->thing); program && object_valid(program))
    object_method_typed(program, gensym("showunibrowser"), 0, nullptr, nullptr);
}

// Tallies the selection into info, which is reset first. One cord or box can add to several
// counts, so they are not meant to sum to the total.
void PatcherComponent::menu_selectioninfo(t_pvselinfo* info) {
  if (!info) return;
  *info = t_pvselinfo{};
  static symbol* const s_nummidpoints = gensym("nummidpoints");
  static symbol* const s_disabled = gensym("disabled");
  for (SelectableComponent* c : selectedLines_.items()) {
    auto* l = reinterpret_cast<t_jpatchline*>(c->getObject());
    ++info->lines;
    if (jpatchline_get_hidden(l)) ++info->hiddenLines;
    // Flags of 3 add to both flag counts and once to flaggedTapLines. Flags of 0 add to
    // tappedLines alone.
    if (object* tap = jpatchline_get_wiretap(l)) {
      const long flags = wiretap_get_flags(tap);
      ++info->tappedLines;
      if (flags & 1) ++info->tapFlag1Lines;
      if (flags & 2) ++info->tapFlag2Lines;
      if (flags) ++info->flaggedTapLines;
    }
    if (object_attr_getlong(l, s_nummidpoints) > 0) ++info->bentLines;
    if (object_attr_getlong(l, s_disabled)) ++info->disabledLines;
  }
  static symbol* const s_ignoreclick = gensym("ignoreclick");
  static symbol* const s_color = gensym("color");
  static symbol* const s_info = gensym("info");
  static symbol* const s_bfixwidth = gensym("bfixwidth");
  symbol* ns = patcher_ ? static_cast<symbol*>(object_attr_getsym(patcher_, gensym("classnamespace")))
                        : nullptr;
  // No namespace, or "box", makes "jpatcher" the class that counts as a patcher; any other
  // namespace makes it "selv".
  const bool boxspace = !ns || ns == gensym("box");
  symbol* firstClass = nullptr;
  bool same = true;
  for (SelectableComponent* c : selectedBoxes_.items()) {
    auto* b = reinterpret_cast<t_jbox*>(c->getObject());
    ++info->boxes;
    if (jbox_get_hidden(b)) ++info->hiddenBoxes;
    // A box that takes clicks is counted as such; one that ignores them is counted only if the
    // user may change that attribute.
    if (!jbox_get_ignoreclick(b))
      ++info->clickableBoxes;
    else if (object_attr_usercanset(b, s_ignoreclick))
      ++info->settableIgnoreClickBoxes;
    if (jbox_get_background(b)) ++info->backgroundBoxes;
    if (object_attr_get(b, s_color)) ++info->colouredBoxes;
    object* o = jbox_get_object(b);
    // A box without a separate object stands in for it in the method and class tests below.
    if (!o) o = reinterpret_cast<object*>(b);
    if (zgetfn(o, s_info)) ++info->infoBoxes;
    if (zgetfn(o, s_bfixwidth)) ++info->fixWidthBoxes;
    symbol* cls = object_classname(o);
    if (cls == gensym(boxspace ? "jpatcher" : "selv")) ++info->patcherBoxes;
    if (jbox_get_presentation(b)) ++info->presentationBoxes;
    // Sameness is judged by the class of the box, not of the object inside it.
    symbol* boxclass = object_classname(b);
    if (!firstClass) firstClass = boxclass;
    else if (boxclass != firstClass) same = false;
  }
  // Three boxes of one class give 1, as do two cords with no boxes. Boxes of mixed classes give 0,
  // and so does an empty selection. Cords selected beside boxes make no difference.
  info->sameClass = (info->boxes > 0 && same) || (info->boxes == 0 && info->lines > 0) ? 1 : 0;
  info->editing = currentEditBox_ ? 1 : 0;
}

void PatcherComponent::menu_selectall() {
  // During an edit the command stays with the text, even if there is no editor to select in; it
  // never spreads to the boxes.
  if (currentEditBox_) {
    if (TextfieldComponent* tfc = currentEditBox_->getTextfieldComponent())
      if (tfc->editor()) tfc->editor()->selectAll();
    return;
  }
  if (!getLocked()) selectAllInView();
}

// ---- The view's clipboard commands reach the component ----

namespace {
PatcherComponent* keys_component(t_patcherview* v) {
  // Null when the view has no component or one of another type; the commands below then do
  // nothing.
  if (!v || !v->v_patchercomponent) return nullptr;
  return dynamic_cast<PatcherComponent*>(v->v_patchercomponent);
}
}  // namespace

// Fills the view command table. The lambdas capture nothing and find the component from the view
// at each call, so the table never holds a pointer to a component that has gone.
void install_patchercomponent_keys() {
  ViewCommandServices& s = viewcommand_services();
  s.menu_cut = [](t_patcherview* v) { if (auto* pc = keys_component(v)) pc->menu_cut(); };
  s.menu_copy = [](t_patcherview* v, long c) { if (auto* pc = keys_component(v)) pc->menu_copy(c != 0); };
  s.menu_paste = [](t_patcherview* v, long m) { if (auto* pc = keys_component(v)) pc->menu_paste(m != 0); };
  s.menu_clear = [](t_patcherview* v) { if (auto* pc = keys_component(v)) pc->menu_clear(); };
  s.menu_dup = [](t_patcherview* v) { if (auto* pc = keys_component(v)) pc->menu_dup(); };
  s.menu_reference = [](t_patcherview* v) { if (auto* pc = keys_component(v)) pc->menu_reference(); };
  s.menu_selectall = [](t_patcherview* v) { if (auto* pc = keys_component(v)) pc->menu_selectall(); };
  s.editbox_cancopy = [](t_patcherview* v) -> long {
    auto* pc = keys_component(v);
    BoxComponent* bc = pc ? pc->getCurrentEditBox() : nullptr;
    return bc && bc->canCutOrCopyTextEditing() ? 1 : 0;
  };
  s.focused_box = [](t_patcherview* v) -> t_jbox* {
    auto* pc = keys_component(v);
    BoxComponent* bc = pc ? pc->getFocusedChildBoxComponent() : nullptr;
    return bc ? bc->getBox() : nullptr;
  };
}

}  // namespace zub::ui
