// A selection of a patcher component: its selected box components (or cord components) in the
// order they were selected. Joining or leaving sets the component's "selected" property; each
// change tells the view's clients "attr_modified" with "selectedboxes" or "selectedlines".
//
// Main thread only.
#pragma once

#include <vector>

#include "kernel/runtime/types.h"
#include "ui/boxcomponent/boxcomponent.h"

namespace zub::ui {

class PatcherComponent;

class SelectedComponentSet {
 public:
  // attrname: the view attribute whose clients hear of changes ("selectedboxes" ...).
  SelectedComponentSet(PatcherComponent* owner, const char* attrname);

  const std::vector<SelectableComponent*>& items() const { return items_; }
  int size() const { return int(items_.size()); }
  bool contains(const SelectableComponent* c) const;

  void addToSelection(SelectableComponent* c);
  void deselect(SelectableComponent* c);
  // Deselects every component, last first.
  void deselectAll();
  // The selection becomes exactly the components: those selected now but not given leave first,
  // then the given ones join in order.
  void setSelectedComponents(const std::vector<SelectableComponent*>& components);
  // The objects (boxes or cords) named by the atoms whose components this view has; in the
  // presentation only boxes in the presentation.
  void setSelectedObjects(long ac, atom* av);
  // The selected objects as object atoms, after `leading` and before `trailing` empty atoms.
  // With *ac 0 on entry an array of the needed size is allocated (sysmem_newptr; none for 0);
  // otherwise the caller's array of *ac atoms is used. 0, or -1 when the array is too small or a
  // pointer is missing.
  long getSelectedObjects(long* ac, atom** av, long leading, long trailing) const;
  // Brings the selection in step with the view: a locked view has none; the presentation keeps
  // only boxes in the presentation.
  void updateSelectionForView();

 private:
  void notify();

  PatcherComponent* owner_;
  symbol* attrname_;
  std::vector<SelectableComponent*> items_;
};

}  // namespace zub::ui
