/*
 * Applies attribute changes to boxes, the patcher, parameters and objects bound to a name, and
 * records most of them as undoable steps. A change travels as one flat atom list: the plain entry
 * points build it and the `_imp` functions check its counts, then act on it. Outside a replay, a
 * box or patcher change opens a transaction, saves the old value to the undo list, sets the
 * attribute, saves the new value to the do list and closes the transaction. Recorded steps carry
 * the selectors of those same `_imp` functions, which skip the recording while an undo or redo
 * runs. Steps go into `ctl->current`, so saving needs an open transaction.
 */
#include "patcher/undoattr.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "patcher/editsteps.h"
#include "patcher/internal.h"
#include "patcher/monikers.h"
#include "patcher/patcherdoc.h"
#include "patcher/patcherops.h"
#include "patcher/services.h"
#include "patcher/undo.h"
#include "patcher/undocontroller.h"
#include "patcher/undolog.h"

namespace {

using zub::patcher::StyleServices;

// True while an undo or redo runs. The change is then itself a recorded step, and recording it
// again would add new history for it.
bool replaying(t_jpatchercontroller* ctl) { return undomanager_inside_undo_or_redo(ctl->undo); }

// The value count at argv[at]: set when it is not negative and that many atoms follow it.
bool value_count(long argc, atom* argv, long at, long* n) {
  if (at >= argc) return false;
  long v = atom_getlong(argv + at);
  // The count is compared with the atoms left rather than added to `at`, so a huge count cannot
  // overflow. With argc 6 and at 2, three atoms follow and 0 to 3 pass.
  if (v < 0 || v > argc - at - 1) return false;
  *n = v;
  return true;
}

// An attribute's present value as atoms the caller owns deeply (object atoms cloned); false
// when it cannot be read.
bool read_value(void* x, symbol* attr, std::vector<atom>& out) {
  // An attribute with no atoms counts as read: nothing is cloned, `out` becomes empty and the
  // answer is true. `out` is left untouched when the read or the clone fails.
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(x, attr, &ac, &av) != 0) {
    if (av) sysmem_freeptr(av);
    return false;
  }
  long cc = 0;
  atom* cv = nullptr;
  zub_err e = ac > 0 ? cloneatoms(ac, av, &cc, &cv) : 0;
  if (av) sysmem_freeptr(av);
  if (e != 0) return false;
  // The atoms are copied bytewise, so the cloned objects now belong to `out`. That is why only the
  // array `cv` is freed below.
  out.assign(cv, cv + cc);
  if (cv) sysmem_freeptr(cv);
  return true;
}

// Frees the objects of atoms that were never handed to an invocation.
void drop_objects(std::vector<atom>& atoms) {
  for (atom& a : atoms)
    if (atom_gettype(&a) == ATYPE_OBJECT && atom_getobj(&a)) object_free(atom_getobj(&a));
  atoms.clear();
}

// Strict comparison: a long 1 and a float 1.0 differ because their types do. Symbols and objects
// are compared by pointer, so a cloned object never equals the one it was cloned from.
bool same_values(long ac, atom* av, const std::vector<atom>& b) {
  if (size_t(ac) != b.size()) return false;
  for (long i = 0; i < ac; ++i) {
    const atom& x = av[i];
    const atom& y = b[size_t(i)];
    if (x.type != y.type) return false;
    switch (x.type) {
      case ATYPE_LONG:
        if (x.value.w_long != y.value.w_long) return false;
        break;
      case ATYPE_FLOAT:
        if (x.value.w_float != y.value.w_float) return false;
        break;
      default:
        if (x.value.w_obj != y.value.w_obj) return false;
    }
  }
  return true;
}

// An invocation's target is a plain object, so its class is checked before the cast. Null for a
// target of another class.
t_jpatcher* patcher_of_target(object* target) {
  if (!target || object_classname(target) != gensym("jpatchercontroller")) return nullptr;
  return reinterpret_cast<t_jpatchercontroller*>(target)->patcher;
}

// Compares the selector and the attribute name but not the value, so a second change of the same
// patcher attribute within a transaction counts as the same step.
long patcherattr_match(t_invocation* a, t_invocation* b) {
  return a->selector == b->selector && a->argc >= 1 && b->argc >= 1 &&
         atom_getsym(a->argv) == atom_getsym(b->argv);
}

// Adds a step made from atoms the caller owns; the invocation takes their objects.
void add_step(t_jpatchercontroller* ctl, bool intodo, symbol* selector, std::vector<atom>& atoms,
              invocation_matchfn match, invocation_hashfn hash) {
  // Needs an open transaction, since `cmd` is used unchecked. Flag 1 replaces a matching do step
  // but keeps a matching undo step: an attribute going from 1 to 2 to 3 in one transaction ends
  // with 1 to undo to and 3 to redo to.
  t_undoable_command* cmd = ctl->current;
  t_invocation* inv = invocation_new(&ctl->ob, selector, long(atoms.size()), atoms.data());
  if (!inv) {
    // No invocation took the objects, so they are still this function's to free.
    drop_objects(atoms);
    return;
  }
  // Only forgets the atoms. The invocation owns their objects now, and freeing them through the
  // vector as well would free them twice.
  atoms.clear();
  undoable_command_add_invocation(cmd, intodo ? cmd->dolist : cmd->undolist, 1, inv, match, hash);
}

// Log checks: the atoms a recorded step of each selector must have.
bool check_setattr(long argc, atom* argv) {
  // Layout: attribute, inherited flag, value count n, n values, then one or more boxes. With six
  // atoms and n = 2, the values are at 3 and 4 and the box at 5. The values may be of any type.
  long n = 0;
  if (argc < 4 || atom_gettype(argv) != ATYPE_SYMBOL || atom_gettype(argv + 1) != ATYPE_LONG ||
      atom_gettype(argv + 2) != ATYPE_LONG || !value_count(argc, argv, 2, &n))
    return false;
  // `value_count` accepts a count that uses up all the remaining atoms, which would leave no box
  // to act on.
  if (3 + n >= argc) return false;
  for (long i = 3 + n; i < argc; ++i)
    if (atom_gettype(argv + i) != ATYPE_OBJECT && atom_gettype(argv + i) != ATYPE_SYMBOL)
      return false;
  return true;
}

bool check_setpatcherattr(long argc, atom* argv) {
  // Layout: attribute, value count, values. No target is named, since the controller's own patcher
  // is meant; a count of 0 is accepted.
  long n = 0;
  return argc >= 2 && atom_gettype(argv) == ATYPE_SYMBOL && atom_gettype(argv + 1) == ATYPE_LONG &&
         value_count(argc, argv, 1, &n);
}

bool check_setparameterattr(long argc, atom* argv) {
  // Layout: parameter long name, attribute, value count, values.
  long n = 0;
  return argc >= 3 && atom_gettype(argv) == ATYPE_SYMBOL && atom_gettype(argv + 1) == ATYPE_SYMBOL &&
         atom_gettype(argv + 2) == ATYPE_LONG && value_count(argc, argv, 2, &n);
}

// Attributes of attributes that restoring defaults asks about.
bool is_jboxattr(void* x, symbol* attr) {
  return object_attr_attr_getlong(x, attr, gensym("jboxattr")) != 0;
}
// True for either kind of default, though `setdefaults_box` can restore only one that is readable
// through "default". An attribute with just a "defaultname" passes here and is reported there.
bool has_default(void* x, symbol* attr) {
  return object_attr_attr_get(x, attr, gensym("default")) ||
         object_attr_attr_get(x, attr, gensym("defaultname"));
}
bool is_appearance_default(void* x, symbol* attr) {
  return object_attr_attr_get(x, attr, gensym("appearance_default")) != nullptr;
}

// Every change goes through `jpatchercontroller_setattr`, so outside a replay it is recorded like
// any other box edit, inside the transaction the caller opened.
void setdefaults_box(t_jpatchercontroller* ctl, t_jbox* b) {
  atom box;
  atom_setobj(&box, &b->b_ob);
  atom empty;
  atom_setsym(&empty, gensym(""));
  // Done ahead of the loop, so the values read there are those the box has after both style
  // attributes were set. Boxes without a style attribute skip this.
  if (object_attr_get(b, gensym("style"))) {
    jpatchercontroller_setattr(ctl, 1, &box, gensym("style"), 0, 1, &empty);
    jpatchercontroller_setattr(ctl, 1, &box, gensym("parentstyle"), 0, 1, &empty);
  }
  long nc = 0;
  symbol** names = nullptr;
  if (object_attr_getnames(b, &nc, &names) != 0 || !names) return;
  auto isstyle = zub::hook(&StyleServices::attr_isstyleattr);
  for (long i = 0; i < nc; ++i) {
    symbol* attr = names[i];
    if (!attr) continue;
    if (isstyle(&b->b_ob, attr)) {
      // The present value stays; the style takes it over again.
      std::vector<atom> v;
      if (!read_value(b, attr, v)) continue;
      jpatchercontroller_setattr(ctl, 1, &box, attr, 1, long(v.size()), v.data());
      // `jpatchercontroller_setattr` copies the atoms without taking their objects, and the steps
      // it records hold clones of their own. The clones made by `read_value` are therefore still
      // owned here.
      drop_objects(v);
      continue;
    }
    // Of the remaining attributes, only those that are not marked "jboxattr", have a default and
    // are marked "appearance_default" are reset.
    if (is_jboxattr(b, attr) || !has_default(b, attr) || !is_appearance_default(b, attr)) continue;
    long dc = 0;
    atom* dv = nullptr;
    // Also reached by an attribute that has only a "defaultname", whose "default" gives no atoms.
    // It is reported and keeps its value.
    if (object_attr_attr_getvalueof(b, attr, gensym("default"), &dc, &dv) != 0 || dc <= 0) {
      if (dv) sysmem_freeptr(dv);
      object_error(&b->b_ob, "%s: %s attr uses defaultname, no longer supported",
                   object_classname(b)->name, attr->name);
      continue;
    }
    std::vector<atom> now;
    // An attribute already at its default is not set, so it adds no undo step. One whose value
    // cannot be read is set anyway. The -1 leaves the inherited flag alone.
    if (!read_value(b, attr, now) || !same_values(dc, dv, now))
      jpatchercontroller_setattr(ctl, 1, &box, attr, -1, dc, dv);
    drop_objects(now);
    sysmem_freeptr(dv);
  }
  sysmem_freeptr(names);
}

}  // namespace

// Two steps match when they set the same attribute on the same boxes in the same order; the values
// and the inherited flags are ignored. A step of 5 atoms with 1 value and one of 8 atoms with 4
// values both leave one box (5 - 3 - 1 and 8 - 3 - 4), so they can match.
long jpatchercontroller_setattr_match(t_invocation* a, t_invocation* b) {
  static symbol* setattr = gensym("setattr");
  if (!a || !b || a->selector != setattr || b->selector != setattr || a->argc < 3 || b->argc < 3)
    return 0;
  if (atom_getsym(a->argv) != atom_getsym(b->argv)) return 0;
  long na = atom_getlong(a->argv + 2), nb = atom_getlong(b->argv + 2);
  // The counts come from the atoms themselves and are checked before they serve as offsets to the
  // boxes.
  if (na < 0 || nb < 0 || na > a->argc - 3 || nb > b->argc - 3) return 0;
  long ca = a->argc - 3 - na, cb = b->argc - 3 - nb;
  if (ca != cb) return 0;
  t_jpatcher* p = patcher_of_target(a->target);
  for (long i = 0; i < ca; ++i)
    if (!jpatcher_compareboxatoms(p, a->argv + 3 + na + i, b->argv + 3 + nb + i)) return 0;
  return 1;
}

// The key is the sum of the attribute symbol's address and the addresses of the boxes, cast to a
// symbol pointer. It must never be dereferenced. Since a sum ignores order and different sums can
// coincide, equal keys do not prove a match; `jpatchercontroller_setattr_match` compares the boxes
// one by one.
symbol* jpatchercontroller_setattr_hash(t_invocation* inv) {
  if (!inv || inv->argc < 3) return nullptr;
  long n = atom_getlong(inv->argv + 2);
  if (n < 0 || n > inv->argc - 3) return nullptr;
  t_jpatcher* p = patcher_of_target(inv->target);
  uintptr_t key = reinterpret_cast<uintptr_t>(atom_getsym(inv->argv));
  for (long i = 3 + n; i < inv->argc; ++i) {
    atom* a = inv->argv + i;
    void* thing = nullptr;
    if (atom_gettype(a) == ATYPE_OBJECT)
      thing = p ? jpatcher_objectformoniker(p, atom_getobj(a)) : atom_getobj(a);
    else if (atom_gettype(a) == ATYPE_SYMBOL)
      thing = p ? static_cast<void*>(jpatcher_getboxfromid(p, atom_getsym(a))) : atom_getsym(a);
    key += reinterpret_cast<uintptr_t>(thing);
  }
  return reinterpret_cast<symbol*>(key);
}

// Saves the value the boxes have at the moment of the call, so the caller's order gives it its
// meaning: before the change with `intodo` 0, after it with 1. Each box gets its own step, because
// boxes changed together may have had different values. A box that cannot be found, read or named
// by a moniker is skipped, and the result is still 0.
long jpatchercontroller_saveattr(t_jpatchercontroller* ctl, long intodo, long count, atom* boxes,
                                 symbol* attr) {
  if (!ctl || count <= 0 || !boxes || !attr || !ctl->current) return -1;
  auto isstyle = zub::hook(&StyleServices::attr_isstyleattr);
  auto getinherited = zub::hook(&StyleServices::attr_getinherited);
  for (long i = 0; i < count; ++i) {
    t_jbox* b = jpatcher_boxfromatom(ctl->patcher, boxes + i);
    if (!b) continue;
    std::vector<atom> value;
    if (!read_value(b, attr, value)) continue;
    dictionary* moniker = jpatcher_monikerforobject(ctl->patcher, &b->b_ob);
    if (!moniker) {
      drop_objects(value);
      continue;
    }
    // -1 means the attribute is no style attribute, and a replay then leaves inheritance alone.
    // Otherwise 1 or 0 tells whether the value is inherited now.
    long inherited = isstyle(&b->b_ob, attr) ? (getinherited(&b->b_ob, attr, nullptr) ? 1 : 0) : -1;
    std::vector<atom> step(3);
    atom_setsym(&step[0], attr);
    atom_setlong(&step[1], int32_t(inherited));
    atom_setlong(&step[2], int32_t(value.size()));
    step.insert(step.end(), value.begin(), value.end());
    // The step holds the value's objects from here on, so the vector is emptied without freeing
    // them.
    value.clear();
    atom m;
    atom_setobj(&m, moniker);
    // The box goes last, as a moniker the step owns. A value of four atoms makes a step of eight:
    // three leading atoms, the four values and the moniker.
    step.push_back(m);
    add_step(ctl, intodo != 0, gensym("setattr"), step, &jpatchercontroller_setattr_match,
             &jpatchercontroller_setattr_hash);
  }
  return 0;
}

// Serves direct edits and replayed steps alike. The shortest accepted list has four atoms:
// attribute, inherited flag, a count of 0 and one box.
long jpatchercontroller_setattr_imp(t_jpatchercontroller* ctl, symbol*, long argc, atom* argv) {
  if (!ctl || !argv || argc < 4) return -1;
  symbol* attr = atom_getsym(argv);
  long n = 0;
  if (atom_gettype(argv) != ATYPE_SYMBOL || !attr || !attr->name[0] ||
      !value_count(argc, argv, 2, &n) || 3 + n >= argc)
    return -1;
  long inherited = atom_getlong(argv + 1);
  atom* values = argv + 3;
  atom* boxes = argv + 3 + n;
  long count = argc - 3 - n;
  const bool record = !replaying(ctl);
  if (record) {
    // When no transaction can be opened, nothing is changed. The old values must be saved before
    // the loop below overwrites them.
    if (jpatchercontroller_begintransaction(ctl, "setattr") != 0) return -1;
    jpatchercontroller_saveattr(ctl, 0, count, boxes, attr);
  }
  auto setinherited = zub::hook(&StyleServices::attr_setinherited);
  for (long i = 0; i < count; ++i) {
    // Cords' bends come back through these steps too, named by cord monikers.
    object* o = zub::patcher::edit_resolve(ctl, boxes + i);
    if (!o) continue;
    object_attr_setvalueof(o, attr, n, values);
    // The flag is set after the value, so the requested inheritance is what stands at the end. -1
    // leaves it as it is, and objects other than boxes have none to set.
    if (inherited != -1 && zub::patcher::is_box(o)) setinherited(o, attr, inherited == 1 ? 1 : 0);
  }
  if (record) {
    // The redo value is read back from the boxes instead of being taken from `argv`, so a redo
    // restores what the attribute really became.
    jpatchercontroller_saveattr(ctl, 1, count, boxes, attr);
    jpatchercontroller_endtransaction(ctl);
  }
  return 0;
}

// Values and boxes are copied as plain atoms, and their objects stay the caller's. Setting
// "hidden" to 1 on two boxes gives six atoms: hidden, -1, 1, 1 and the two boxes.
long jpatchercontroller_setattr(t_jpatchercontroller* ctl, long count, atom* boxes, symbol* attr,
                                long inherited, long ac, atom* av) {
  if (!ctl || count <= 0 || !boxes || !attr || ac < 0 || (ac > 0 && !av)) return -1;
  std::vector<atom> atoms(3);
  atom_setsym(&atoms[0], attr);
  atom_setlong(&atoms[1], int32_t(inherited));
  atom_setlong(&atoms[2], int32_t(ac));
  atoms.insert(atoms.end(), av, av + ac);
  atoms.insert(atoms.end(), boxes, boxes + count);
  return jpatchercontroller_setattr_imp(ctl, gensym("setattr"), long(atoms.size()), atoms.data());
}

// Here `argv` holds nothing but boxes; the attribute and its value come from the table row whose
// message equals the selector's name. "hide" thus sets "hidden" to 1 and "show" sets it to 0. A
// selector without a row gives -1.
long jpatchercontroller_visibility_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                       atom* argv) {
  struct Row {
    const char* message;
    const char* attr;
    long value;
  };
  static const Row rows[] = {
      {"hide", "hidden", 1},           {"show", "hidden", 0},
      {"ignoreclick", "ignoreclick", 1}, {"respondtoclick", "ignoreclick", 0},
      {"addtopresentation", "presentation", 1}, {"removefrompresentation", "presentation", 0},
  };
  if (!ctl || !s || argc < 1 || !argv) return -1;
  for (const Row& r : rows) {
    if (std::strcmp(s->name, r.message) != 0) continue;
    // Each command is named after its own message.
    const bool record = !replaying(ctl);
    if (record) jpatchercontroller_begintransaction_command(ctl, s);
    atom v;
    atom_setlong(&v, int32_t(r.value));
    // The change is recorded as "setattr" steps, not under this message, so undo and redo run
    // `jpatchercontroller_setattr_imp` and do not come back here.
    long result = jpatchercontroller_setattr(ctl, argc, argv, gensym(r.attr), -1, 1, &v);
    if (record) jpatchercontroller_endtransaction(ctl);
    return result;
  }
  return -1;
}

// Sets one attribute per dictionary entry, named prefix, underscore, key: prefix "text" and key
// "color" set "text_color". Entries that cannot be read as atoms are skipped, and the result is 0
// even when single attributes fail. No transaction is opened here; outside a replay each
// `jpatchercontroller_setattr` call opens its own.
long jpatchercontroller_dictionary_setattr(t_jpatchercontroller* ctl, symbol* prefix,
                                           dictionary* d, long inherited, long count,
                                           atom* boxes) {
  if (!ctl || !prefix || !d || count <= 0 || !boxes) return -1;
  for (const auto& e : zub::dictionary_entries(d)) {
    long ac = 0;
    atom* av = nullptr;
    if (!e.key || dictionary_getatoms(d, e.key, &ac, &av) != 0) continue;
    char name[512];
    // Cuts the combined name at 511 characters.
    std::snprintf(name, sizeof name, "%s_%s", prefix->name, e.key->name);
    jpatchercontroller_setattr(ctl, count, boxes, gensym(name), inherited, ac, av);
  }
  return 0;
}

// The patcher's counterpart of `jpatchercontroller_saveattr`, with the same dependence on being
// called before or after the change. The step names no box and carries no inherited flag. It is
// added without a hash, so only `patcherattr_match` identifies an earlier one.
long jpatchercontroller_savepatcherattr(t_jpatchercontroller* ctl, long intodo, symbol* attr) {
  if (!ctl || !attr || !ctl->current || !ctl->patcher) return -1;
  std::vector<atom> value;
  if (!read_value(ctl->patcher, attr, value)) return -1;
  std::vector<atom> step(2);
  atom_setsym(&step[0], attr);
  atom_setlong(&step[1], int32_t(value.size()));
  step.insert(step.end(), value.begin(), value.end());
  add_step(ctl, intodo != 0, gensym("setpatcherattr"), step, &patcherattr_match, nullptr);
  return 0;
}

long jpatchercontroller_setpatcherattr_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                           atom* argv) {
  long n = 0;
  // A count past the atoms given would read beyond them: refused.
  if (!ctl || !ctl->patcher || !argv || argc < 2 || atom_gettype(argv) != ATYPE_SYMBOL ||
      !value_count(argc, argv, 1, &n))
    return -1;
  symbol* attr = atom_getsym(argv);
  // A replayed step only sets the value; its counterpart is already in the command being undone or
  // redone.
  if (replaying(ctl)) {
    object_attr_setvalueof(ctl->patcher, attr, n, argv + 2);
    return 0;
  }
  jpatchercontroller_begintransaction_localized(ctl, gensym("patcherattrchange"));
  jpatchercontroller_savepatcherattr(ctl, 0, attr);
  object_attr_setvalueof(ctl->patcher, attr, n, argv + 2);
  jpatchercontroller_savepatcherattr(ctl, 1, attr);
  jpatchercontroller_endtransaction(ctl);
  return 0;
}

long jpatchercontroller_setpatcherattr(t_jpatchercontroller* ctl, symbol* attr, long ac,
                                       atom* av) {
  if (!ctl || !attr || ac < 0 || (ac > 0 && !av)) return -1;
  std::vector<atom> atoms(2);
  atom_setsym(&atoms[0], attr);
  atom_setlong(&atoms[1], int32_t(ac));
  atoms.insert(atoms.end(), av, av + ac);
  return jpatchercontroller_setpatcherattr_imp(ctl, gensym("setpatcherattr"), long(atoms.size()),
                                               atoms.data());
}

long jpatchercontroller_setglobalattr_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                          atom* argv) {
  long n = 0;
  if (!ctl || !argv || argc < 3 || atom_gettype(argv) != ATYPE_SYMBOL ||
      atom_gettype(argv + 1) != ATYPE_SYMBOL || !value_count(argc, argv, 2, &n))
    return -1;
  symbol* name = atom_getsym(argv);
  symbol* attr = atom_getsym(argv + 1);
  if (!name || !name->name[0] || !attr || !attr->name[0]) return -1;
  // A symbol's `thing` can be bound to something that is no live object, so it is checked before
  // any attribute is set on it.
  object* thing = static_cast<object*>(name->thing);
  if (!thing || !zub::object_valid(thing)) return -1;
  // Nothing is recorded: the transaction only groups the change for the views.
  jpatchercontroller_begintransaction(ctl, "setglobalattr");
  object_attr_setvalueof(thing, attr, n, argv + 3);
  jpatchercontroller_endtransaction(ctl);
  return 0;
}

// The parameter is looked up by its long name each time, in replays too, so a recorded step must
// hold the name the parameter will have when that step runs.
long jpatchercontroller_setparameterattr_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                             atom* argv) {
  long n = 0;
  if (!ctl || !argv || argc < 3 || atom_gettype(argv) != ATYPE_SYMBOL ||
      atom_gettype(argv + 1) != ATYPE_SYMBOL || !value_count(argc, argv, 2, &n))
    return -1;
  symbol* longname = atom_getsym(argv);
  symbol* attr = atom_getsym(argv + 1);
  object* param = zub::hook(&ControllerServices::parameter_object)(ctl->patcher, longname);
  if (!param) return -1;
  if (replaying(ctl)) {
    object_attr_setvalueof(param, attr, n, argv + 3);
    return 0;
  }
  if (jpatchercontroller_begintransaction_localized(ctl, gensym("parameterattrchange")) != 0)
    return -1;
  std::vector<atom> old;
  // Read before the change, as the old value is gone afterwards. If it cannot be read, the change
  // is still made but no step is recorded in either direction.
  const bool readable = read_value(param, attr, old);
  object_attr_setvalueof(param, attr, n, argv + 3);
  if (readable) {
    // The name after the change: an edit of the long name itself is undone under the new one.
    symbol* now = longname;
    long lc = 0;
    atom* lv = nullptr;
    if (object_attr_getvalueof(param, gensym("parameter_longname"), &lc, &lv) == 0 && lc > 0 &&
        atom_gettype(lv) == ATYPE_SYMBOL)
      now = atom_getsym(lv);
    if (lv) sysmem_freeptr(lv);
    // Renaming "Gain" to "Level" records the undo step Level, parameter_longname, 1, Gain, and the
    // redo step Gain, parameter_longname, 1, Level. Each finds the parameter under the name it has
    // at that point.
    std::vector<atom> undo(3);
    atom_setsym(&undo[0], now);
    atom_setsym(&undo[1], attr);
    atom_setlong(&undo[2], int32_t(old.size()));
    undo.insert(undo.end(), old.begin(), old.end());
    old.clear();
    add_step(ctl, false, gensym("setparameterattr"), undo, nullptr, nullptr);
    long cc = 0;
    atom* cv = nullptr;
    // The redo step is the incoming list itself, cloned because an invocation owns its objects
    // while those in `argv` belong to the caller.
    if (cloneatoms(argc, argv, &cc, &cv) == 0) {
      std::vector<atom> redo(cv, cv + cc);
      sysmem_freeptr(cv);
      add_step(ctl, true, s ? s : gensym("setparameterattr"), redo, nullptr, nullptr);
    }
  }
  jpatchercontroller_endtransaction(ctl);
  return 0;
}

long jpatchercontroller_setparameterattr(t_jpatchercontroller* ctl, symbol* longname,
                                         symbol* attr, long ac, atom* av) {
  if (!ctl || !longname || !attr || ac < 0 || (ac > 0 && !av)) return -1;
  std::vector<atom> atoms(3);
  atom_setsym(&atoms[0], longname);
  atom_setsym(&atoms[1], attr);
  atom_setlong(&atoms[2], int32_t(ac));
  atoms.insert(atoms.end(), av, av + ac);
  return jpatchercontroller_setparameterattr_imp(ctl, gensym("setparameterattr"),
                                                 long(atoms.size()), atoms.data());
}

// All atoms are boxes. The outer transaction is opened before the many single changes of
// `setdefaults_box`, and in a replay neither it nor they record anything.
long jpatchercontroller_setdefaults_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                        atom* argv) {
  if (!ctl || argc <= 0 || !argv) return -1;
  const bool record = !replaying(ctl);
  if (record) jpatchercontroller_begintransaction_command(ctl, gensym("setdefaults"));
  for (long i = 0; i < argc; ++i)
    if (t_jbox* b = jpatcher_boxfromatom(ctl->patcher, argv + i)) setdefaults_box(ctl, b);
  if (record) jpatchercontroller_endtransaction(ctl);
  return 0;
}

long jpatchercontroller_setdefaults(t_jpatchercontroller* ctl, long count, atom* boxes) {
  return jpatchercontroller_setdefaults_imp(ctl, gensym("setdefaults"), count, boxes);
}

long jpatchercontroller_dependency_imp(t_jpatchercontroller*, symbol*, long, atom*) { return -1; }
long jpatchercontroller_cleardependencies(t_jpatchercontroller*) { return -1; }
long jpatchercontroller_adddependency(t_jpatchercontroller*, symbol*, long) { return -1; }

long jpatchercontroller_removedependencyat(t_jpatchercontroller* ctl, long index) {
  symbol* name = nullptr;
  uint32_t type = 0;
  long err = jpatcher_getdependencyat(ctl ? ctl->patcher : nullptr, index, &name, &type);
  return err != 0 ? err : -1;
}

namespace zub::patcher {

// Registering with ATYPE_GIMME passes each handler the selector along with the atoms, which the
// visibility handler needs to choose its row. The "setattr", "setpatcherattr" and
// "setparameterattr" names must equal the selectors of the recorded steps, or undo and redo would
// not reach their handlers.
void controller_attr_addmethods(zubclass* c) {
  auto gimme = [c](auto fn, const char* name) {
    class_addmethod(c, zub::to_method(fn), name, ATYPE_GIMME, 0);
  };
  for (const char* m : {"hide", "show", "ignoreclick", "respondtoclick", "addtopresentation",
                        "removefrompresentation"})
    gimme(&jpatchercontroller_visibility_imp, m);
  gimme(&jpatchercontroller_setattr_imp, "setattr");
  gimme(&jpatchercontroller_setpatcherattr_imp, "setpatcherattr");
  gimme(&jpatchercontroller_setglobalattr_imp, "setglobalattr");
  gimme(&jpatchercontroller_setparameterattr_imp, "setparameterattr");
  for (const char* m : {"adddependency", "setdependency", "removedependency",
                        "restoredependencies"})
    gimme(&jpatchercontroller_dependency_imp, m);
}

// Pairs each step selector that may come from a log with the check of its atoms. The visibility
// messages need no entry, because their changes are recorded as "setattr" steps. A change to the
// atom layout of an `_imp` function must be made in its check too.
void controller_attr_allowlogsteps() {
  // "setglobalattr" is left out on purpose: it reaches any object bound to a name, so a log
  // holding it is refused whole.
  undolog_allowstep(gensym("setattr"), &check_setattr);
  undolog_allowstep(gensym("setpatcherattr"), &check_setpatcherattr);
  undolog_allowstep(gensym("setparameterattr"), &check_setparameterattr);
}

}  // namespace zub::patcher
