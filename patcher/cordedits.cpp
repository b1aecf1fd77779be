/*
 * Carries out cord edits for a patcher's controller and, while edit_recording allows it, files
 * each edit's do and undo steps in a transaction. A new cord is recorded after it exists, a
 * removal before the cords are freed, and a change of bends by saving "midpoints" on both sides of
 * the change. Recorded steps carry the names "newlines" and "removelines", under which
 * cordedits_addmethods registers the matching functions, so replaying a step runs the same code
 * again. Cords come in as atoms, which cord_of resolves for most operations, and the source outlet
 * is notified when a cord is made or removed.
 */
#include "patcher/cordedits.h"

#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/boxio.h"
#include "patcher/editsteps.h"
#include "patcher/internal.h"
#include "patcher/monikers.h"
#include "patcher/patchline.h"
#include "patcher/patcherdoc.h"
#include "patcher/undolog.h"

using namespace zub::patcher;

namespace {

symbol* sym_midpoints() {
  static symbol* const s = gensym("midpoints");
  return s;
}

// Accepts whatever edit_resolve can turn into an object, but only the exact class jpatchline gets
// through; that check is what makes the cast valid. Callers must be ready for null.
t_jpatchline* cord_of(t_jpatchercontroller* ctl, atom* a) {
  object* o = edit_resolve(ctl, a);
  return o && object_classname(o) == syms().jpatchline ? reinterpret_cast<t_jpatchline*>(o)
                                                         : nullptr;
}

// The outlet a cord starts from (it belongs to the source object, which outlives the cord).
outlet* source_outlet(t_jpatchline* cord) {
  if (!cord) return nullptr;
  // The outlet pointer held by the cord wins. Without one the outlet is looked up by number on the
  // source box, and a cord with no source box yields null, so nobody is notified.
  if (cord->out) return cord->out;
  return cord->box1 ? jbox_getoutlet(cord->box1, cord->outletnum) : nullptr;
}

// The source object learns that its connections changed.
void notify_source(t_jpatchline* cord) {
  if (outlet* o = source_outlet(cord)) outlet_notify(o);
}

atom obj_atom(void* o) {
  atom a;
  atom_setobj(&a, o);
  return a;
}

// The steps recorded for a cord made: do = its dictionary, undo = its removal.
void record_made(t_jpatchercontroller* ctl, long count, atom* cords) {
  // Without an open command there is no do list to write to, and without cords there is nothing to
  // describe.
  if (!ctl->current || count < 1) return;
  jpatchercontroller_savelines(ctl, ctl->current->dolist, count, cords);
  edit_addstep(ctl, false, jpatchercontroller_create_removelines_invocation(ctl, count, cords),
               nullptr, nullptr);
}

// Sends each cord a message without arguments, keeping its bends before and after.
long reshape(t_jpatchercontroller* ctl, const char* command, symbol* msg, long argc,
             atom* argv) {
  if (!ctl || argc < 0 || (argc > 0 && !argv)) return -1;
  const bool rec = edit_recording(ctl);
  if (rec) {
    jpatchercontroller_begintransaction_command(ctl, gensym(command));
    // The old bends must be saved before the loop below, since the messages sent there overwrite
    // them.
    edit_saveattr(ctl, false, argc, argv, sym_midpoints());
  }
  // An atom that does not resolve to a cord is passed over; the remaining cords still get the
  // message.
  for (long i = 0; i < argc; ++i)
    if (t_jpatchline* cord = cord_of(ctl, argv + i)) object_method(cord, msg);
  if (rec) {
    edit_saveattr(ctl, true, argc, argv, sym_midpoints());
    jpatchercontroller_endtransaction(ctl);
  }
  return 0;
}

// The shape before and the shape after are saved by separate calls, each of which would close a
// transaction of its own: with none open, one is opened around both so that the undo step is
// not dropped with an empty first transaction.
bool open_own(t_jpatchercontroller* ctl, bool rec) {
  // When a transaction is already open the steps simply join it. True means that this call opened
  // one, so the caller has to end it.
  if (!rec || ctl->current) return false;
  return jpatchercontroller_begintransaction_localized(ctl, gensym("movelines")) == 0;
}

// Also refuses an empty list, so a logged step without arguments does not pass.
bool all_objects(long argc, atom* argv) {
  if (argc < 1 || !argv) return false;
  for (long i = 0; i < argc; ++i)
    if (argv[i].type != ATYPE_OBJECT || !argv[i].value.w_obj) return false;
  return true;
}

}  // namespace

t_invocation* jpatchercontroller_create_newlines_invocation(t_jpatchercontroller* ctl, long count,
                                                            atom* cords) {
  if (!ctl || count < 1 || !cords) return nullptr;
  atom* dicts = nullptr;
  // The callee allocates the array, and it is released only after edit_step has used it. A count
  // of 0 or an error gives no step, and null is returned.
  long n = jpatcher_linestodictionaries(ctl->patcher, count, cords, &dicts);
  t_invocation* inv = n > 0 ? edit_step(ctl, gensym("newlines"), n, dicts) : nullptr;
  if (dicts) sysmem_freeptr(dicts);
  return inv;
}

t_invocation* jpatchercontroller_create_removelines_invocation(t_jpatchercontroller* ctl,
                                                               long count, atom* cords) {
  if (!ctl || count < 1 || !cords) return nullptr;
  std::vector<atom> monikers;
  monikers.reserve(size_t(count));
  for (long i = 0; i < count; ++i) {
    t_jpatchline* cord = cord_of(ctl, cords + i);
    atom m = edit_moniker(ctl, cord);
    // Only cords that have a moniker go into the step, so it may name fewer cords than were
    // passed.
    if (m.value.w_obj) monikers.push_back(m);
  }
  // A step that names nothing is not built; the caller receives null instead.
  if (monikers.empty()) return nullptr;
  return edit_step(ctl, gensym("removelines"), long(monikers.size()), monikers.data());
}

long jpatchercontroller_savelines(t_jpatchercontroller* ctl, linklist* list, long count,
                                  atom* cords) {
  if (!ctl || !ctl->current || !list) return -1;
  atom* dicts = nullptr;
  long n = jpatcher_linestodictionaries(ctl->patcher, count, cords, &dicts);
  if (n < 0) return n;
  // With no dictionaries no step is added, yet the answer is still 0; only a negative count is
  // handed back as an error.
  if (n > 0) {
    undoable_command_add_invocation(ctl->current, list, 1,
                                    edit_step(ctl, gensym("newlines"), n, dicts), nullptr,
                                    nullptr);
  }
  if (dicts) sysmem_freeptr(dicts);
  return 0;
}

long jpatchercontroller_newlines_imp(t_jpatchercontroller* ctl, symbol*, long argc, atom* argv) {
  if (!ctl || !ctl->patcher || argc < 0 || (argc > 0 && !argv)) return -1;
  const bool rec = edit_recording(ctl);
  // The transaction's name follows the number of atoms: one dictionary gives "insertline", three
  // give "insertlines".
  if (rec) jpatchercontroller_begintransaction_localized(ctl, gensym(argc < 2 ? "insertline" : "insertlines"));
  static symbol* const newpatchline = gensym("newpatchline");
  std::vector<atom> made;
  long result = 0;
  for (long i = 0; i < argc; ++i) {
    atom rv;
    // Preset to a null object, so that a call which leaves rv alone is read below as no cord made.
    atom_setobj(&rv, nullptr);
    // The result is overwritten on each pass, so the function answers for the last dictionary
    // sent, even if that one made no cord. An empty list answers 0.
    result = object_method_typed(ctl->patcher, newpatchline, 1, argv + i, &rv);
    if (rv.type != ATYPE_OBJECT || !rv.value.w_obj) continue;
    made.push_back(rv);
    notify_source(reinterpret_cast<t_jpatchline*>(rv.value.w_obj));
  }
  // The new cords become the view's selection, except while the undo manager is loading from its
  // log file.
  if (ctl->view && !undomanager_inside_loadfromlogfile(ctl->undo))
    object_attr_setvalueof(ctl->view, gensym("selectedlines"), long(made.size()), made.data());
  // Recording has to wait until here because both steps are built from the finished cords.
  if (rec) {
    record_made(ctl, long(made.size()), made.data());
    jpatchercontroller_endtransaction(ctl);
  }
  return result;
}

long jpatchercontroller_removelines_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                        atom* argv) {
  if (!ctl || !ctl->patcher || argc < 0 || (argc > 0 && !argv)) return -1;
  const bool rec = edit_recording(ctl);
  if (rec) {
    jpatchercontroller_begintransaction_localized(ctl, gensym(argc < 2 ? "removeline" : "removelines"));
    // Both steps are built while the cords are still alive: redo needs their monikers and undo
    // needs their dictionaries, and neither can be had after object_free.
    edit_addstep(ctl, true, jpatchercontroller_create_removelines_invocation(ctl, argc, argv),
                 nullptr, nullptr);
    if (ctl->current) jpatchercontroller_savelines(ctl, ctl->current->undolist, argc, argv);
  }
  for (long i = 0; i < argc; ++i) {
    if (argv[i].type != ATYPE_OBJECT) continue;
    t_jpatchline* cord = cord_of(ctl, argv + i);
    if (!cord) continue;
    // The outlet is fetched first because the cord cannot be read once freed. It is notified
    // afterwards, when the connection is really gone.
    outlet* out = source_outlet(cord);
    object_free(cord);
    if (out) outlet_notify(out);
  }
  // The cords are freed by now in either case; -1 reports only that the transaction could not be
  // ended.
  if (rec) return jpatchercontroller_endtransaction(ctl) == 0 ? 0 : -1;
  return 0;
}

long jpatchercontroller_removelines(t_jpatchercontroller* ctl, long count, atom* cords) {
  return jpatchercontroller_removelines_imp(ctl, gensym("removelines"), count, cords);
}

long jpatchercontroller_completeconnection_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                               atom* argv) {
  if (!ctl || argc != 3 || !argv || argv[0].type != ATYPE_OBJECT ||
      argv[1].type != ATYPE_OBJECT || argv[2].type != ATYPE_LONG)
    return -1;
  object* cord = argv[0].value.w_obj;
  object* box = argv[1].value.w_obj;
  // Validity is tested before the class name is read, as the pointer comes straight from the atom
  // and does not pass through cord_of.
  if (!cord || !zub::object_valid(cord) || object_classname(cord) != syms().jpatchline ||
      !is_box(box))
    return -1;
  const bool rec = edit_recording(ctl);
  if (rec) jpatchercontroller_begintransaction_localized(ctl, gensym("connect"));
  // The inlet number travels as a pointer-sized argument, and the cord's answer comes back the
  // same way.
  long r = long(reinterpret_cast<intptr_t>(object_method(
      cord, gensym("completeconnection"), box, reinterpret_cast<void*>(intptr_t(atom_getlong(argv + 2))))));
  // Only an answer of 0 means a connection. For any other answer no step is added and the source
  // is not told, but the transaction opened above is still closed.
  if (r == 0) {
    atom c = obj_atom(cord);
    if (rec) record_made(ctl, 1, &c);
    notify_source(reinterpret_cast<t_jpatchline*>(cord));
  }
  if (rec) jpatchercontroller_endtransaction(ctl);
  return r;
}

long jpatchercontroller_completeconnection(t_jpatchercontroller* ctl, t_jpatchline* cord,
                                           t_jbox* box, long inlet) {
  atom a[3];
  atom_setobj(&a[0], cord);
  atom_setobj(&a[1], box);
  atom_setlong(&a[2], int32_t(inlet));
  return jpatchercontroller_completeconnection_imp(ctl, gensym("completeconnection"), 3, a);
}

long jpatchercontroller_connectobjects(t_jpatchercontroller* ctl, t_jbox* src, long outlet,
                                       t_jbox* dst, long inlet, symbol* key) {
  if (!ctl || !ctl->patcher || !src || !dst) return 0;
  t_jpatcher* p = ctl->patcher;
  // An existing cord between the same outlet and inlet is left as it is, with no second cord and
  // no undo step.
  if (jpatcher_getpatchline(p, src, outlet, dst, inlet)) return 0;
  jpatcher_connectobj(p, src, outlet, dst, inlet, nullptr, 0, 0);
  // The cord is looked up again to learn whether the connection was made. If it was not, the
  // answer is still 0, so the caller cannot tell the cases apart.
  t_jpatchline* cord = jpatcher_getpatchline(p, src, outlet, dst, inlet);
  if (!cord) return 0;
  notify_source(cord);
  if (!edit_recording(ctl)) return 0;
  // Opened only after the connection exists, just to hold its two steps. A null key, or one with
  // an empty name, falls back to "insertobject".
  jpatchercontroller_begintransaction_localized(ctl, key && key->name[0] ? key : gensym("insertobject"));
  atom c = obj_atom(cord);
  record_made(ctl, 1, &c);
  jpatchercontroller_endtransaction(ctl);
  return 0;
}

long jpatchercontroller_alignlines_imp(t_jpatchercontroller* ctl, symbol*, long argc,
                                       atom* argv) {
  // The controller's message is "alignlines", but the message each cord receives is "lineup".
  return reshape(ctl, "lineup", gensym("lineup"), argc, argv);
}

long jpatchercontroller_route_imp(t_jpatchercontroller* ctl, symbol*, long argc, atom* argv) {
  return reshape(ctl, "route", gensym("route"), argc, argv);
}

long jpatchercontroller_savelinemidpoints(t_jpatchercontroller* ctl, long intodo, long count,
                                          atom* cords) {
  if (!ctl) return -1;
  // Begins and ends its own transaction even for a single save, which is why movelines and
  // movesegment call open_own first to hold the before and after saves together.
  jpatchercontroller_begintransaction_localized(ctl, gensym("movelines"));
  long r = edit_saveattr(ctl, intodo != 0, count, cords, sym_midpoints());
  jpatchercontroller_endtransaction(ctl);
  return r;
}

long jpatchercontroller_movelines(t_jpatchercontroller* ctl, long recordbefore, long count,
                                  atom* cords, double dx, double dy) {
  if (!ctl || count < 0 || (count > 0 && !cords)) return -1;
  const bool rec = edit_recording(ctl);
  const bool own = open_own(ctl, rec);
  long r = 0;
  if (recordbefore && rec) r = jpatchercontroller_savelinemidpoints(ctl, 0, count, cords);
  static symbol* const offset = gensym("offsetmidpoints");
  for (long i = 0; i < count; ++i) {
    if (cords[i].type != ATYPE_OBJECT) continue;
    t_jpatchline* cord = cord_of(ctl, cords + i);
    // The method is looked up and invoked with its own argument types, so that dx and dy arrive as
    // doubles. A cord without the method is skipped.
    if (method m = cord ? zgetfn(reinterpret_cast<object*>(cord), offset) : nullptr)
      zub::invoke<void*>(m, cord, dx, dy);
  }
  // Replaces the result of the earlier save, so the caller learns how the last save went; without
  // recording the answer is 0.
  if (rec) r = jpatchercontroller_savelinemidpoints(ctl, 1, count, cords);
  if (own) jpatchercontroller_endtransaction(ctl);
  return r;
}

long jpatchercontroller_movesegment(t_jpatchercontroller* ctl, atom* cordatom, long recordbefore,
                                    long index, double x, double y) {
  t_jpatchline* cord = ctl && cordatom ? cord_of(ctl, cordatom) : nullptr;
  if (!cord) return -1;
  const bool rec = edit_recording(ctl);
  const bool own = open_own(ctl, rec);
  atom c = obj_atom(cord);
  long r = 0;
  if (recordbefore && rec) r = jpatchercontroller_savelinemidpoints(ctl, 0, 1, &c);
  atom a[3];
  // Only three atoms are sent, so the cord's movesegment sees no fourth "freed" argument and keeps
  // a vertical segment moving sideways only and a horizontal one up and down only.
  atom_setlong(&a[0], int32_t(index));
  atom_setfloat(&a[1], x);
  atom_setfloat(&a[2], y);
  atom rv;
  object_method_typed(cord, gensym("movesegment"), 3, a, &rv);
  if (rec) r = jpatchercontroller_savelinemidpoints(ctl, 1, 1, &c);
  if (own) jpatchercontroller_endtransaction(ctl);
  return r;
}

long jpatchercontroller_removesegment(t_jpatchercontroller* ctl, atom* cordatom, long first,
                                      long second) {
  t_jpatchline* cord = ctl && cordatom ? cord_of(ctl, cordatom) : nullptr;
  if (!cord) return -1;
  atom a[2];
  atom_setlong(&a[0], int32_t(first));
  atom_setlong(&a[1], int32_t(second));
  atom c = obj_atom(cord);
  const bool rec = edit_recording(ctl);
  // One transaction encloses both saves here, so the shapes before and after form a single undo
  // step without the help of open_own.
  if (rec) {
    jpatchercontroller_begintransaction_localized(ctl, gensym("removesegment"));
    edit_saveattr(ctl, false, 1, &c, sym_midpoints());
  }
  atom rv;
  object_method_typed(cord, gensym("removesegment"), 2, a, &rv);
  if (rec) {
    edit_saveattr(ctl, true, 1, &c, sym_midpoints());
    jpatchercontroller_endtransaction(ctl);
  }
  return 0;
}

namespace zub::patcher {

void cordedits_addmethods(zubclass* c) {
  if (!c) return;
  class_addmethod(c, zub::to_method(&jpatchercontroller_newlines_imp), "newlines", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_removelines_imp), "removelines",
                  ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_completeconnection_imp),
                  "completeconnection", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_alignlines_imp), "alignlines",
                  ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&jpatchercontroller_route_imp), "route", ATYPE_GIMME, 0);
  // Registered with its C signature, because it takes box pointers and a symbol instead of a list
  // of atoms.
  zub::add_direct<&jpatchercontroller_connectobjects>(c, "connectobjects");
}

// Covers the step names built here with edit_step; saved bends are recorded through edit_saveattr
// instead.
void cordedits_allowlogsteps() {
  // The steps these edits record; a log may hold only cord dictionaries and monikers for them.
  undolog_allowstep(gensym("newlines"), &all_objects);
  undolog_allowstep(gensym("removelines"), &all_objects);
}

}  // namespace zub::patcher
