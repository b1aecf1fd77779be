// How an edit in an inspector cell reaches the inspected objects, and the inspector's tools:
// revert, defaults, frozen values, freezing, instance attributes, copy and paste of an
// attribute, and the message box made from a dragged attribute row. Changes of boxes go through
// the patcher's editing controller as one undoable step each; other objects change directly.
#include <cstring>
#include <string>

#include "graphics/fill.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/runtime/attrtyped.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxcreate.h"
#include "patcher/cordedits.h"
#include "patcher/patcher.h"
#include "patcher/undocontroller.h"
#include "ui/inspector/controller.h"
#include "ui/inspector/jinspector.h"
#include "ui/inspector/objectlist.h"
#include "ui/inspector/services.h"

namespace zub::inspector {

namespace {

// A row counts as valid when the row map holds this very pointer under the row's current name. A
// row whose map entry was erased fails the test, so a tool or message for it ends without effect.
// The map key and r->name therefore have to change together, as jinspector_name_setvalue does.
bool changes_valid_row(t_jinspector* x, t_attreditor* r) {
  if (!x || !r || !x->rows) return false;
  auto it = x->rows->find(r->name);
  return it != x->rows->end() && it->second == r;
}

// Gives the patcher whose editing controller records changes of boxes. The first inspected object
// stands for the whole list. A patcher as first object gives null here and is answered by
// changes_first_patcher instead.
t_jpatcher* changes_patcher_of_first(t_jinspector* x) {
  object* first = objectlist_getfirst(x->inspectees);
  zubclass* c = first ? zub::object_valid_class(first) : nullptr;
  if (!c) return nullptr;
  if (object_classname(first) == isyms().jpatcher) return nullptr;
  return (c->flags & CLASSFLAG_BOX) ? jbox_get_patcher(reinterpret_cast<t_jbox*>(first)) : nullptr;
}

// Null passes through, so a caller can hand over the result of a patcher lookup directly and test
// just the controller.
t_jpatchercontroller* changes_controller_of(t_jpatcher* p) {
  return p ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p)) : nullptr;
}

t_jpatcher* changes_first_patcher(t_jinspector* x) {
  object* first = objectlist_getfirst(x->inspectees);
  return first && object_classname(first) == isyms().jpatcher ? reinterpret_cast<t_jpatcher*>(first)
                                                              : nullptr;
}

// Holds one attribute value for the length of a scope and frees its atoms at the end. A missing
// attribute, a failed read and an empty value all end as ac 0 and av null, so callers test ac
// alone. To keep the atoms longer, take av and set it to null, as jinspector_value_beginchange
// does.
struct ChangesValue {
  long ac = 0;
  atom* av = nullptr;
  ChangesValue(object* o, symbol* name) {
    if (!o || !object_attr_get(o, name) || object_attr_getvalueof(o, name, &ac, &av) != 0 || ac <= 0) {
      if (av) sysmem_freeptr(av);
      ac = 0;
      av = nullptr;
    }
  }
  ~ChangesValue() {
    if (av) sysmem_freeptr(av);
  }
  // A copy would hold the same atoms, and both destructors would free them.
  ChangesValue(const ChangesValue&) = delete;
  ChangesValue& operator=(const ChangesValue&) = delete;
};

// A row that is filtered out of the view has no cell to redraw, hence the test of shown.
void changes_redrawvalue(t_jinspector* x, t_attreditor* r) {
  if (x->dv && r->shown) jdataview_redrawcell(x->dv, isyms().value, r);
}

// One complete change for tools that have a single value for the whole row: begin, set and end in
// this order make one undo step when boxes are inspected.
void changes_set(t_jinspector* x, t_attreditor* r, long ac, atom* av) {
  jinspector_value_beginchange(x, isyms().value, r);
  jinspector_value_setvalue(x, isyms().value, r, ac, av);
  jinspector_value_endchange(x, isyms().value, r);
}

// ---- the attribute row's messages (drag item) ----

long changes_getname(t_attreditor* r, symbol** out) {
  if (out) *out = r->name;
  return 0;
}
long changes_getmsgname(t_attreditor* r, symbol** out) {
  object* first = attreditor_first(r);
  // The attribute can name a different message through its own "msgattrname". A missing or blank
  // one falls back to the row's name, so out gets a usable name in either case.
  symbol* m = first ? attr_symattr(first, r->name, "msgattrname") : nullptr;
  if (out) *out = m && m->name[0] ? m : r->name;
  return 0;
}
long changes_getformat(t_attreditor* r, void* a1, void* a2) {
  object* first = attreditor_first(r);
  object* attr = first ? static_cast<object*>(object_attr_get(first, r->name)) : nullptr;
  // Formatting is left to the attribute, and just when it has a "getformat" method. The two
  // arguments pass through unread, and a result of 0 means no format was given.
  if (attr && zgetfn(attr, gensym("getformat")))
    return long(reinterpret_cast<intptr_t>(object_method(attr, gensym("getformat"), first, a1, a2)));
  return 0;
}
long changes_getcurrentvalue(t_attreditor* r, long* ac, atom** av) {
  // Both outputs are needed and are reset before the read, so a caller sees a count of 0 after a
  // failure. The atoms come from the same getter that ChangesValue uses, so after a success the
  // caller frees them.
  if (!ac || !av) return -1;
  *ac = 0;
  *av = nullptr;
  object* first = attreditor_first(r);
  if (!first || !object_attr_get(first, r->name) ||
      object_attr_getvalueof(first, r->name, ac, av) != 0) {
    *ac = 0;
    return -1;
  }
  return 0;
}
long changes_sendboxattr(t_attreditor* r, long* flag) {
  object* first = attreditor_first(r);
  long f = 0;
  // Tells whether a message for this attribute is meant for the box rather than for the object
  // inside it. That question arises for newobj boxes, which hold another object; boxes of other
  // classes get 0.
  if (first && object_classname(first) == isyms().newobj) {
    object* held = jbox_get_object(reinterpret_cast<t_jbox*>(first));
    // The flag is 1 for a box attribute, and also when the box has the attribute and the held
    // object is missing or lacks it. If both have a name that is not a box attribute, the held
    // object wins and the flag stays 0.
    if (object_attr_jboxattr(first, r->name) ||
        (object_attr_get(first, r->name) && (!held || !object_attr_get(held, r->name))))
      f = 1;
  }
  if (flag) *flag = f;
  return 0;
}
long changes_candrag(t_attreditor* r) {
  object* first = attreditor_first(r);
  // Dragging is allowed unless the attribute carries a nonzero "dragdisabled". A row without a
  // first object, or whose object lacks the attribute, also answers 1.
  return first && object_attr_get(first, r->name) &&
                 object_attr_attr_getlong(first, r->name, gensym("dragdisabled"))
             ? 0
             : 1;
}
long changes_getfirstobject(t_attreditor* r, object** out) {
  if (out) *out = attreditor_first(r);
  return 0;
}
long changes_getrevertvalues(t_attreditor* r, long* ac, atom** av) {
  // The caller receives the row's own array, not a copy: it must not free it, nor keep it beyond
  // the life of the row.
  if (ac) *ac = r->revertc;
  if (av) *av = r->revertv;
  return 0;
}
long changes_selectdropped(t_attreditor*, long* flag) {
  if (flag) *flag = 0;
  return 0;
}
long changes_dropaction(t_attreditor* r, object* target, object*) {
  if (!target || !zub::object_valid(target)) return 0;
  symbol* role = nullptr;
  // The drop target says what it is through its "droprole" attribute. A patcher gets a loose
  // message box, a box gets a message box in its own patcher that is connected to it, and another
  // role leaves the drop without effect.
  role = object_attr_getsym(target, gensym("droprole"));
  if (role == gensym("patcher")) {
    attreditor_makeobject(r, reinterpret_cast<t_jpatcher*>(target), nullptr);
  } else if (role == gensym("box")) {
    auto* b = reinterpret_cast<t_jbox*>(target);
    attreditor_makeobject(r, jbox_get_patcher(b), b);
  }
  return 0;
}

// ---- value messages and tools as messages ----

void* changes_beginchange_msg(t_jinspector* x, symbol* col, t_attreditor* r) {
  jinspector_value_beginchange(x, col, r);
  return nullptr;
}
void* changes_setvalue_msg(t_jinspector* x, symbol* col, t_attreditor* r, long ac, atom* av) {
  jinspector_value_setvalue(x, col, r, ac, av);
  return nullptr;
}
void* changes_endchange_msg(t_jinspector* x, symbol* col, t_attreditor* r) {
  jinspector_value_endchange(x, col, r);
  return nullptr;
}
void* changes_name_setvalue_msg(t_jinspector* x, symbol* col, t_attreditor* r, long ac,
                                atom* av) {
  // Like the value messages above, this adds no checks of its own; the function it calls tests the
  // row and the atoms.
  jinspector_name_setvalue(x, col, r, ac, av);
  return nullptr;
}

}  // namespace

// ---- value changes ----

void jinspector_value_beginchange(t_jinspector* x, symbol*, t_attreditor* r) {
  if (!changes_valid_row(x, r)) return;
  // The flag stays up until jinspector_value_endchange. While it is up,
  // inspectorcontroller_activewindow closes the change instead of following another window.
  x->inchange = 1;
  // The value before the first change becomes the revert value, and later changes leave it alone.
  // If a number goes from 5 to 7 and then to 9, revert brings back 5. With several objects the old
  // values may differ, so none is kept.
  if (!r->revertc && objectlist_count(r->objects) == 1) {
    ChangesValue v(attreditor_first(r), r->name);
    if (v.ac) {
      r->revertv = v.av;
      r->revertc = v.ac;
      // The row owns the atoms from here on; clearing av keeps the destructor of v from freeing
      // them.
      v.av = nullptr;
      v.ac = 0;
    }
  }
  // Boxes open a transaction on the controller of their patcher, and an inspected patcher on its
  // own controller. Other objects have no transaction, so their changes cannot be undone through
  // one. jinspector_value_endchange makes the same choice to close what is opened here.
  if (x->boxtarget) {
    if (t_jpatchercontroller* ctl = changes_controller_of(changes_patcher_of_first(x)))
      jpatchercontroller_begintransaction_localized(ctl, isyms().attrchange);
  } else if (t_jpatcher* p = changes_first_patcher(x)) {
    if (t_jpatchercontroller* ctl = changes_controller_of(p))
      jpatchercontroller_begintransaction_localized(ctl, isyms().patcherattrchange);
  }
}

void jinspector_value_setvalue(t_jinspector* x, symbol*, t_attreditor* r, long ac, atom* av) {
  if (!changes_valid_row(x, r)) return;
  // The lock is taken around the whole change and released on the last line. A return added
  // between the two calls would leave the window locked.
  zub::hook(&InspectorServices::lock_active_window)(1);
  if (x->boxtarget) {
    t_jpatcher* p = changes_patcher_of_first(x);
    t_jpatcher* top = p ? jpatcher_get_toppatcher(p) : nullptr;
    // The event context needs a top patcher. The result is remembered so that eventcontext_end
    // runs just when a context was really begun.
    const bool ctx = top && eventcontext_begin(EVENTCONTEXT_CLASS_UI, EVENTCONTEXT_VARIANT_NONE, 0, top);
    // Going through the controller makes the change part of the open transaction. Without a
    // controller the boxes are left unchanged.
    if (t_jpatchercontroller* ctl = changes_controller_of(p))
      objectlist_setattr(r->objects, r->name, ctl, ac, av);
    if (ctx) eventcontext_end();
  } else {
    objectlist_attr_setvalueof(r->objects, r->name, ac, av);
    // A direct change has no patcher controller to report it, so the notify target, if it still
    // exists, is told the name of the changed attribute.
    if (x->notifytarget && zub::object_valid(x->notifytarget))
      object_notify(x->notifytarget, isyms().inspectorchange, r->name);
  }
  zub::hook(&InspectorServices::lock_active_window)(0);
}

void jinspector_value_endchange(t_jinspector* x, symbol*, t_attreditor* r) {
  // The row is not checked because it may be null: inspectorcontroller_activewindow ends a change
  // without knowing its row. The flag test makes a second end harmless, since the transaction must
  // be closed once.
  if (!x || !x->inchange) return;
  if (x->boxtarget) {
    t_jpatchercontroller* ctl = changes_controller_of(changes_patcher_of_first(x));
    if (ctl) {
      // This has to be asked while the transaction is still open. An empty one means nothing was
      // set, and the redraw below is skipped.
      const bool empty = jpatchercontroller_currenttransactionisempty(ctl);
      jpatchercontroller_endtransaction(ctl);
      object* mine = x->controller;
      // The end of a transaction can make the inspector controller check the selection again and
      // rebuild its box. This box is still current when it has no controller, when its controller
      // is of another class, or when the controller still names it as its box.
      const bool stillmine = !mine || !inspectorcontroller_is(mine) ||
                             inspectorcontroller_getbox(mine) == x;
      if (!stillmine) return;  // the flag stays for the box that replaced this one
      if (!empty) objectlist_redraw(x->inspectees);
    }
  } else if (t_jpatcher* p = changes_first_patcher(x)) {
    if (t_jpatchercontroller* ctl = changes_controller_of(p)) jpatchercontroller_endtransaction(ctl);
  }
  x->inchange = 0;
  (void)r;
}

void jinspector_name_setvalue(t_jinspector* x, symbol* col, t_attreditor* r, long ac, atom* av) {
  // A name has to arrive as one symbol; numbers, an empty list or a missing array leave the
  // attribute as it is.
  if (!changes_valid_row(x, r) || ac < 1 || !av || atom_gettype(av) != ATYPE_SYMBOL) return;
  symbol* old = r->name;
  symbol* neu = atom_getsym(av);
  if (neu == old || !neu->name[0]) return;
  // A name an object already has would add a second attribute of that name and lose the other
  // row: the rename is refused and the cell shows the old name again.
  bool taken = jinspector_row(x, neu) != nullptr;
  // Both lists are searched because the new attribute is added to the inspected objects, while the
  // row has an object list of its own.
  for (long i = 0; !taken && i < objectlist_count(r->objects); ++i)
    if (object_attr_get(r->objects->objects[i], neu)) taken = true;
  for (long i = 0; !taken && i < objectlist_count(x->inspectees); ++i)
    if (object_attr_get(x->inspectees->objects[i], neu)) taken = true;
  if (taken) {
    object_error(x, "an attribute named %s exists already", neu->name);
    if (x->dv && r->shown) jdataview_redrawcell(x->dv, col ? col : isyms().name, r);
    return;
  }
  // The objects are told the old and the new name, in this order, before anything changes. At that
  // moment the old attribute still exists and can be read.
  atom names[2];
  atom_setsym(names, old);
  atom_setsym(names + 1, neu);
  for (long i = 0; i < objectlist_count(r->objects); ++i)
    object_notify(r->objects->objects[i], gensym("attr_renamed"), names);
  // A rename is an add followed by a delete, so the value must be read before the old attribute
  // goes. The first object's value is given to the new attribute of the whole list.
  ChangesValue v(attreditor_first(r), old);
  void* attr = objectlist_addattr(x->inspectees, neu, gensym("atom"), 0, v.ac, v.av);
  objectlist_deleteattr(r->objects, old);
  // The row map is keyed by name: the entry goes under the old name and returns under the new one.
  // Otherwise changes_valid_row would reject the row from then on.
  x->rows->erase(old);
  r->name = neu;
  // The old attribute has been deleted, so the row must point to the new one.
  r->attr = static_cast<_attr*>(attr);
  (*x->rows)[neu] = r;
  if (x->dv && r->shown) jdataview_redrawrow(x->dv, r);
}

// ---- tools ----

void jinspector_tool_revert(t_jinspector* x, t_attreditor* r) {
  if (!changes_valid_row(x, r) || !r->revertc) return;
  // The revert values stay the row's while the change reads them.
  const long n = r->revertc;
  auto* copy = static_cast<atom*>(sysmem_newptr(long(sizeof(atom)) * n));
  if (!copy) return;
  std::memcpy(copy, r->revertv, sizeof(atom) * size_t(n));
  // The revert is an ordinary change, so for boxes it can itself be undone. As revertc is still
  // set, jinspector_value_beginchange does not replace the stored values.
  changes_set(x, r, n, copy);
  sysmem_freeptr(copy);
  changes_redrawvalue(x, r);
}

void jinspector_tool_default(t_jinspector* x, t_attreditor* r) {
  if (!changes_valid_row(x, r) || !r->protodefault) return;
  object* first = attreditor_first(r);
  // The default comes from the prototype dictionary of the first object's class and is then set on
  // the whole row.
  dictionary* proto = first ? dictionary_prototypefromclass(object_class(first)) : nullptr;
  long ac = 0;
  atom* av = nullptr;
  // No prototype, no entry for this name or an empty entry leaves the value alone. The atoms are a
  // copy, so they are freed here on both ways out.
  if (!proto || dictionary_copyatoms(proto, r->name, &ac, &av) != ERR_NONE || ac <= 0) {
    if (av) sysmem_freeptr(av);
    return;
  }
  changes_set(x, r, ac, av);
  sysmem_freeptr(av);
  changes_redrawvalue(x, r);
}

void jinspector_tool_settonamedvalue(t_jinspector* x, t_attreditor* r) {
  if (!changes_valid_row(x, r)) return;
  jinspector_value_beginchange(x, isyms().value, r);
  // The first object that yields a named value decides; the value goes to the whole row and the
  // search stops. The transaction was opened before the search, so it is closed below even when
  // nothing was found.
  for (long i = 0; i < objectlist_count(r->objects); ++i) {
    long ac = 0;
    atom* av = nullptr;
    // The hook reports whether it allocated the atoms. If not, they are merely lent and must not
    // be freed here.
    char allocated = 0;
    if (zub::hook(&InspectorServices::defaults_getvalueof)(r->objects->objects[i], r->name, &ac,
                                                          &av, &allocated) == 0 &&
        ac > 0 && av) {
      jinspector_value_setvalue(x, isyms().value, r, ac, av);
      if (allocated) sysmem_freeptr(av);
      break;
    }
    if (allocated && av) sysmem_freeptr(av);
  }
  jinspector_value_endchange(x, isyms().value, r);
  changes_redrawvalue(x, r);
}

void jinspector_tool_settofrozenvalue(t_jinspector* x, t_attreditor* r) {
  if (!changes_valid_row(x, r)) return;
  jinspector_value_beginchange(x, isyms().value, r);
  for (long i = 0; i < objectlist_count(r->objects); ++i) {
    object* o = r->objects->objects[i];
    // Objects without a frozen value are passed over. The first frozen one decides for the row,
    // and the loop ends there even if its value cannot be read.
    if (!object_attr_frozen(o, r->name)) continue;
    long ac = 0;
    atom* av = nullptr;
    if (object_attr_getvalueof_frozen(o, r->name, 1, &ac, &av) == 0 && ac > 0 && av)
      jinspector_value_setvalue(x, isyms().value, r, ac, av);
    if (av) sysmem_freeptr(av);
    break;
  }
  jinspector_value_endchange(x, isyms().value, r);
  changes_redrawvalue(x, r);
}

t_attreditor* jinspector_tool_addinstance(t_jinspector* x) {
  if (!x || !objectlist_count(x->inspectees)) return nullptr;
  char name[64];
  // The counter belongs to the box and rises with each call, so generated names do not repeat
  // within one box: with nextinstance at 3 the name is untitled_attr_3 and the next one is
  // untitled_attr_4.
  std::snprintf(name, sizeof name, "untitled_attr_%ld", long(x->nextinstance));
  x->nextinstance++;
  symbol* s = gensym(name);
  // The attribute must exist on the inspected objects before a row is made for it. It starts
  // without a value.
  objectlist_addattr(x->inspectees, s, gensym("atom"), 0, 0, nullptr);
  t_attreditor* r = attreditor_new(x, x->inspectees, s, 1, 0);
  if (r && x->dv) jdataview_addrow(x->dv, r);
  return r;
}

void jinspector_tool_removeinstance(t_jinspector* x, t_attreditor* r) {
  if (!changes_valid_row(x, r)) return;
  object* first = objectlist_getfirst(x->inspectees);
  // Just attributes marked as instance attributes may be removed; those that come from the class
  // stay.
  if (!first || !object_attr_get(first, r->name) ||
      !object_attr_attr_getlong(first, r->name, isyms().instanceattr))
    return;
  // The name is copied first because the row is not to be used after attreditor_forget, and the
  // attribute is deleted last. The view's row goes before the row itself, so the view does not
  // keep a pointer to it.
  symbol* name = r->name;
  if (r->shown) jinspector_deleterow(x, r);
  attreditor_forget(x, r);
  objectlist_deleteattr(x->inspectees, name);
}

void jinspector_tool_freeze(t_jinspector* x, t_attreditor* r) {
  if (!changes_valid_row(x, r)) return;
  // Works as a toggle over the whole row: if one object or more is frozen, all are unfrozen, else
  // all are frozen. With three objects and one of them frozen, the first call leaves none frozen
  // and the second freezes three.
  objectlist_freeze(r->objects, r->name, objectlist_attr_anyfrozen(r->objects, r->name) ? 0 : 1);
  if (x->dv && r->shown) jdataview_redrawrow(x->dv, r);
}

void jinspector_tool_unfreeze(t_jinspector* x, t_attreditor* r) {
  if (!changes_valid_row(x, r)) return;
  objectlist_freeze(r->objects, r->name, 0);
  if (x->dv && r->shown) jdataview_redrawrow(x->dv, r);
}

t_attreditor* jinspector_getselected(t_jinspector* x) {
  if (!x || !x->dv) return nullptr;
  void** rows = jdataview_getselectedrows(x->dv);
  // With several rows selected the first one counts. The returned array is freed here, and the row
  // is checked against the row map before it is handed out.
  t_attreditor* r = rows && rows[0] ? static_cast<t_attreditor*>(rows[0]) : nullptr;
  if (rows) sysmem_freeptr(rows);
  return changes_valid_row(x, r) ? r : nullptr;
}

void jinspector_copy(t_jinspector* x) {
  t_attreditor* r = jinspector_getselected(x);
  if (!r) return;
  // Text selected inside a cell takes precedence over the attribute as a whole.
  if (x->dv && jdataview_iscelltextselected(x->dv, 0)) {
    jdataview_cellcopy(x->dv);
    return;
  }
  ChangesValue v(attreditor_first(r), r->name);
  if (!v.ac) return;
  dictionary* attrs = dictionary_new();
  dictionary* outer = dictionary_new();
  if (!attrs || !outer) {
    if (attrs) object_free(attrs);
    if (outer) object_free(outer);
    return;
  }
  // A value that is a single dictionary object is written by the fill code as entries under the
  // attribute's name; other values are copied as plain atoms.
  if (v.ac == 1 && atom_gettype(v.av) == ATYPE_OBJECT &&
      object_classname(atom_getobj(v.av)) == gensym("dictionary"))
    fill_appendtodictionary(static_cast<dictionary*>(atom_getobj(v.av)), r->name, attrs);
  else
    dictionary_appendatoms(attrs, r->name, v.ac, v.av);
  // The clipboard gets a dictionary with one entry, "attributes", which holds the value under its
  // attribute name. From here on attrs belongs to outer, so freeing outer frees both.
  dictionary_appenddictionary(outer, gensym("attributes"), reinterpret_cast<object*>(attrs));
  zub::hook(&InspectorServices::clipboard_write_attributes)(outer);
  object_free(outer);
}

void jinspector_paste(t_jinspector* x) {
  t_attreditor* r = jinspector_getselected(x);
  if (!r) return;
  // The flag is raised for the time of the paste, so a window change in between does not retarget
  // the inspector. The earlier state is put back because a cell edit may already have been open.
  const char was = x->inchange;
  x->inchange = 1;
  // A copied attribute takes precedence over clipboard text. If a dictionary is there but has no
  // usable "attributes" entry, nothing is pasted and the text is not tried.
  if (dictionary* d = zub::hook(&InspectorServices::clipboard_read_attributes)()) {
    object* attrs = nullptr;
    if (dictionary_getdictionary(d, gensym("attributes"), &attrs) == ERR_NONE && attrs &&
        object_classname(attrs) == gensym("dictionary"))
      objectlist_apply(r->objects, r->name, static_cast<dictionary*>(static_cast<void*>(attrs)));
    object_free(d);
  } else if (zub::hook(&InspectorServices::clipboard_has_text)() && x->dv &&
             jdataview_iscelltextselected(x->dv, 1)) {
    jdataview_cellpaste(x->dv);
  }
  x->inchange = was;
}

// ---- command rules ----

long jinspector_can_revert(t_attreditor* r) {
  object* first = attreditor_first(r);
  // Revert needs a stored value, a present value that differs from it and an attribute the user
  // may set. The controller's command table asks these rules before it runs the matching tool.
  return r && r->revertc && attreditor_changed(r) && first && object_attr_usercanset(first, r->name)
             ? 1
             : 0;
}
long jinspector_can_setdefault(t_attreditor* r) {
  object* first = attreditor_first(r);
  return r && r->protodefault && first && object_attr_usercanset(first, r->name) ? 1 : 0;
}
long jinspector_can_setnameddefault(t_attreditor* r) {
  object* first = attreditor_first(r);
  // Offered when a named default exists and the present value deviates from it, so the command is
  // off when it would change nothing.
  return r && first && object_attr_usercanset(first, r->name) &&
                 objectlist_attr_hasnameddefault_deviating(r->objects, r->name)
             ? 1
             : 0;
}
long jinspector_can_setfrozen(t_attreditor* r) {
  object* first = attreditor_first(r);
  return r && first && object_attr_usercanset(first, r->name) &&
                 objectlist_attr_anyfrozen_deviating(r->objects, r->name)
             ? 1
             : 0;
}
long jinspector_can_freeze(t_attreditor* r) {
  object* first = attreditor_first(r);
  // The mere presence of "nofreeze" on the attribute forbids freezing; its value is not read.
  return r && first && object_attr_get(first, r->name) &&
                 !object_attr_attr_get(first, r->name, gensym("nofreeze")) &&
                 object_attr_usercanset(first, r->name)
             ? 1
             : 0;
}

// ---- the message box of a dragged row ----

std::string attreditor_messagetext(t_attreditor* r) {
  symbol* msgname = nullptr;
  changes_getmsgname(r, &msgname);
  // The name is written as one word of message text, quoted and escaped when it must be.
  atom word;
  atom_setsym(&word, msgname);
  long size = 0;
  char* quoted = nullptr;
  atom_gettext(1, &word, &size, &quoted, 0);
  // A placeholder for the argument follows the name: an attribute bgcolor without a message name
  // of its own gives "bgcolor $1". If the conversion yields no text, the plain name is used.
  std::string text = std::string(quoted ? quoted : msgname->name) + " $1";
  if (quoted) sysmem_freeptr(quoted);
  return text;
}

t_jbox* attreditor_makeobject(t_attreditor* r, t_jpatcher* p, t_jbox* box) {
  // The box is created through the patcher's controller, so without one nothing is made and the
  // result is null.
  t_jpatchercontroller* ctl = changes_controller_of(p);
  if (!r || !ctl) return nullptr;
  // The box dictionary is built directly: the name is one symbol of the text, whatever blanks,
  // quotes or length it has.
  const std::string text = attreditor_messagetext(r);
  dictionary* bd = dictionary_new();
  dictionary* wrap = dictionary_new();
  if (!bd || !wrap) {
    if (bd) object_free(bd);
    if (wrap) object_free(wrap);
    return nullptr;
  }
  dictionary_appendsym(bd, gensym("zubclass"), gensym("message"));
  dictionary_appendsym(bd, gensym("text"), gensym(text.c_str()));
  dictionary_appendlong(bd, gensym("fixwidth"), 1);
  // The patcher expects each box under a "box" key. wrap owns bd from here on, so freeing wrap at
  // the end is enough.
  dictionary_appenddictionary(wrap, gensym("box"), reinterpret_cast<object*>(bd));
  atom a;
  atom_setobj(&a, wrap);
  // Logging has to start before the box is made, since the log is how the new box is found. Both
  // settings are switched back in reverse order below, after the connection is made.
  jpatchercontroller_setkeepnewobjects(ctl, 1);
  jpatcher_beginlognewobjects(p);
  jpatchercontroller_newobjects(ctl, 0, 1, &a);
  long n = 0;
  atom* made = nullptr;
  jpatcher_getnewobjects(p, &n, &made);
  // One box was asked for, so the first logged object is taken. The array is freed, while the box
  // belongs to the patcher.
  t_jbox* nb = n > 0 && made ? reinterpret_cast<t_jbox*>(atom_getobj(made)) : nullptr;
  if (made) sysmem_freeptr(made);
  // With a target box, the first outlet of the new message box is connected to the first inlet of
  // the target.
  if (nb && box) jpatchercontroller_connectobjects(ctl, nb, 0, box, 0, isyms().connect);
  jpatcher_endlognewobjects(p);
  jpatchercontroller_setkeepnewobjects(ctl, 0);
  object_free(wrap);
  return nb;
}

void jinspector_addchangemethods(zubclass* c) {
  // These names let the value and name functions be called as messages to the inspector box.
  zub::add_direct<&changes_beginchange_msg>(c, "value_beginchange");
  zub::add_direct<&changes_setvalue_msg>(c, "value_setvalue");
  zub::add_direct<&changes_endchange_msg>(c, "value_endchange");
  zub::add_direct<&changes_name_setvalue_msg>(c, "name_setvalue");
}

void attreditor_addmethods(zubclass* c) {
  if (!c) return;
  // Publishing the field as an attribute lets other objects read the row's drag role by name, in
  // the way changes_dropaction reads "droprole" from a target.
  class_addattr(c, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr,
                                   long(offsetof(t_attreditor, dragrole))));
  zub::add_direct<&changes_getname>(c, "getname");
  zub::add_direct<&changes_getmsgname>(c, "getmsgname");
  zub::add_direct<&changes_getformat>(c, "getformat");
  zub::add_direct<&changes_getcurrentvalue>(c, "getcurrentvalue");
  zub::add_direct<&changes_sendboxattr>(c, "sendboxattr");
  zub::add_direct<&changes_candrag>(c, "candrag");
  zub::add_direct<&changes_getfirstobject>(c, "getfirstobject");
  zub::add_direct<&changes_getrevertvalues>(c, "getrevertvalues");
  zub::add_direct<&changes_selectdropped>(c, "selectdropped");
  zub::add_direct<&changes_dropaction>(c, "dropaction");
}

}  // namespace zub::inspector
