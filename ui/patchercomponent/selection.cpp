/*
 * Keeps an ordered list of selected components and alters it only through addToSelection and
 * deselect. Those two update the list, the component's state, its sizing handles and the view's
 * clients, in that order. The bulk calls are built on them, so replacing a selection sends one
 * notice per component that leaves or joins. The list holds plain pointers it never deletes, so a
 * component has to leave before it is destroyed.
 */
#include "ui/patchercomponent/selection.h"

#include <algorithm>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patchercomponent/snapping.h"
#include "ui/patcherview/patcherview.h"

namespace zub::ui {

SelectedComponentSet::SelectedComponentSet(PatcherComponent* owner, const char* attrname)
    : owner_(owner), attrname_(gensym(attrname)) {}

bool SelectedComponentSet::contains(const SelectableComponent* c) const {
  return std::find(items_.begin(), items_.end(), c) != items_.end();
}

void SelectedComponentSet::notify() {
  t_patcherview* v = owner_ ? owner_->getView() : nullptr;
  if (!v) return;
  static symbol* const s_attr_modified = gensym("attr_modified");
  static symbol* const s_selectedlines = gensym("selectedlines");
  object_notify(v, s_attr_modified, object_attr_get(v, attrname_));
  // Symbols are interned, so comparing pointers is enough to tell the cord selection from the box
  // selection.
  owner_->notifySelectionChanged(gensym(attrname_ == s_selectedlines ? "patchline" : "box"));
}

void SelectedComponentSet::addToSelection(SelectableComponent* c) {
  // Refusing duplicates here is what lets deselect erase a single entry.
  if (!c || contains(c) || !c->canSelect()) return;
  items_.push_back(c);
  // updateBoxSizingHandles asks isSelected(), so the state has to be set before it runs.
  c->setSelectedState(true);
  if (owner_) updateBoxSizingHandles(*owner_, c);
  notify();
}

void SelectedComponentSet::deselect(SelectableComponent* c) {
  auto it = std::find(items_.begin(), items_.end(), c);
  if (it == items_.end()) return;
  items_.erase(it);
  c->setSelectedState(false);
  if (owner_) updateBoxSizingHandles(*owner_, c);
  notify();
}

void SelectedComponentSet::deselectAll() {
  while (!items_.empty()) deselect(items_.back());
}

void SelectedComponentSet::setSelectedComponents(
    const std::vector<SelectableComponent*>& components) {
  // Backwards by index, because deselect erases the entry and notifies clients, who may shrink the
  // list further; the size is tested again for that reason.
  for (size_t i = items_.size(); i-- > 0;) {
    if (i >= items_.size()) continue;
    SelectableComponent* c = items_[i];
    if (std::find(components.begin(), components.end(), c) == components.end()) deselect(c);
  }
  // Components that stayed keep their old place: A, B, C set to C, A, D ends as A, C, D.
  for (SelectableComponent* c : components) addToSelection(c);
}

void SelectedComponentSet::setSelectedObjects(long ac, atom* av) {
  std::vector<SelectableComponent*> found;
  t_jpatcher* p = owner_ ? owner_->getPatcher() : nullptr;
  // Without a patcher or atoms the found list stays empty, which clears the selection.
  if (p && av && ac > 0) {
    const bool presentation = owner_->getPresentation();
    for (long i = 0; i < ac; ++i) {
      if (atom_gettype(&av[i]) != ATYPE_OBJECT) continue;
      if (t_jbox* b = jpatcher_boxfromatom(p, &av[i])) {
        BoxComponent* bc = owner_->boxComponentOf(b);
        if (bc && (!presentation || b->b_presentation)) found.push_back(bc);
      } else if (SelectableComponent* c = owner_->patchlineComponentOf(
                     reinterpret_cast<t_jpatchline*>(atom_getobj(&av[i])))) {
        // A cord of this view (found by its table, so no other object is taken for one).
        found.push_back(c);
      }
    }
  }
  setSelectedComponents(found);
}

long SelectedComponentSet::getSelectedObjects(long* ac, atom** av, long leading,
                                              long trailing) const {
  if (!ac || !av) return -1;
  leading = std::max(0L, leading);
  trailing = std::max(0L, trailing);
  const long total = leading + long(items_.size()) + trailing;
  // A larger array than needed is accepted: *ac then keeps its value and the atoms past the total
  // are left untouched.
  if (*ac == 0) {
    *av = total > 0 ? static_cast<atom*>(sysmem_newptrclear(size_t(total) * sizeof(atom)))
                    : nullptr;
    if (total > 0 && !*av) return -1;
    *ac = total;
  } else if (*ac < total || !*av) {
    return -1;
  }
  atom* out = *av;
  for (long i = 0; i < total; ++i) atom_setsym(&out[i], gensym(""));
  // With leading 1, two items and trailing 1, the objects land in slots 1 and 2 of 4.
  for (size_t i = 0; i < items_.size(); ++i) atom_setobj(&out[leading + long(i)], items_[i]->getObject());
  return 0;
}

void SelectedComponentSet::updateSelectionForView() {
  if (!owner_) return;
  if (owner_->getLocked()) {
    deselectAll();
    return;
  }
  if (owner_->getPresentation()) {
    for (size_t i = items_.size(); i-- > 0;) {
      if (i >= items_.size()) continue;
      BoxComponent* bc = BoxComponent::fromComponent(items_[i]);
      // A component that is no box fails this test too, so cords leave in the presentation.
      if (!bc || !bc->getBox() || !bc->getBox()->b_presentation) deselect(items_[i]);
    }
  }
  // The sizing handles follow the view's mode.
  for (size_t i = items_.size(); i-- > 0;)
    if (i < items_.size()) updateBoxSizingHandles(*owner_, items_[i]);
}

}  // namespace zub::ui
