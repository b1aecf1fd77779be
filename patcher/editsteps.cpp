/*
 * Builds the steps that let the controller undo and redo edits, and files them in its open
 * command. edit_saveattr resolves each atom to a box or cord, copies the attribute's present value
 * and packs it with a moniker into a "setattr" step. edit_step wraps the atoms in an invocation
 * and edit_addstep puts it on the do or undo list, with a match and a hash function that find an
 * earlier step for the same attribute and things. A command must already be open, and ownership of
 * the object atoms moves along with the step.
 */
#include "patcher/editsteps.h"

#include <cstdint>
#include <cstring>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/internal.h"
#include "patcher/monikers.h"
#include "patcher/patcherops.h"

namespace zub::patcher {
namespace {

// The target is cast without a check, so the steps compared here must be addressed to a
// controller, as edit_step does.
t_jpatcher* patcher_of(t_invocation* inv) {
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(inv ? inv->target : nullptr);
  return ctl ? ctl->patcher : nullptr;
}

// Two atoms name the same thing: monikers by what they name, anything else by identity.
bool same_thing(t_jpatcher* p, atom* a, atom* b) {
  // Atoms of different types never match, so a box id and a moniker for the same box count as
  // different.
  if (a->type != b->type) return false;
  if (a->type == ATYPE_SYMBOL) return a->value.w_sym == b->value.w_sym;
  if (a->type != ATYPE_OBJECT) return false;
  if (a->value.w_obj == b->value.w_obj) return true;
  return jpatcher_comparemonikers(p, reinterpret_cast<dictionary*>(a->value.w_obj),
                                  reinterpret_cast<dictionary*>(b->value.w_obj)) != 0;
}

// The layout of a "setattr" step: attribute, inherited, n, n values, then the things.
bool setattr_shape(long argc, atom* argv, long* n) {
  // Four atoms are the least: attribute, inherited, a count of 0 and one thing. With 8 atoms the
  // count may be at most 4, which leaves the last atom for the thing. The count is handed back
  // only on success.
  if (argc < 4 || !argv || argv[0].type != ATYPE_SYMBOL || !argv[0].value.w_sym) return false;
  if (argv[2].type != ATYPE_LONG) return false;
  long count = atom_getlong(&argv[2]);
  // At least one thing after the values; the count never reaches past the atoms given.
  if (count < 0 || count > argc - 4) return false;
  *n = count;
  return true;
}

// The saved values are not compared. Two steps that differ only in value therefore match, which is
// what lets them coalesce.
long setattr_match(t_invocation* a, t_invocation* b) {
  static symbol* const setattr = gensym("setattr");
  if (a->selector != setattr || b->selector != setattr || a->argc < 3 || b->argc < 3) return 0;
  if (atom_getsym(a->argv) != atom_getsym(b->argv)) return 0;
  long na = 0, nb = 0;
  if (!setattr_shape(a->argc, a->argv, &na) || !setattr_shape(b->argc, b->argv, &nb)) return 0;
  // What remains after the three leading atoms and the values are the things: 8 atoms with 4
  // values leave 1. They are compared position by position.
  long ta = a->argc - 3 - na, tb = b->argc - 3 - nb;
  if (ta != tb) return 0;
  t_jpatcher* p = patcher_of(a);
  for (long i = 0; i < ta; ++i)
    if (!same_thing(p, a->argv + 3 + na + i, b->argv + 3 + nb + i)) return 0;
  return 1;
}

// The identities of the attribute and of the things it is kept for, summed; a key, never read.
symbol* setattr_hash(t_invocation* inv) {
  // The values are left out of the key, since steps that match may hold different ones. The sum
  // ignores the order of the things while setattr_match does not, so equal keys alone do not make
  // a match.
  long n = 0;
  if (!inv || !setattr_shape(inv->argc, inv->argv, &n)) return nullptr;
  auto* ctl = reinterpret_cast<t_jpatchercontroller*>(inv->target);
  uintptr_t sum = reinterpret_cast<uintptr_t>(atom_getsym(inv->argv));
  for (long i = 3 + n; i < inv->argc; ++i)
    sum += reinterpret_cast<uintptr_t>(edit_resolve(ctl, inv->argv + i));
  return reinterpret_cast<symbol*>(sum);
}

}  // namespace

bool edit_recording(t_jpatchercontroller* ctl) {
  return ctl && ctl->undo && !undomanager_inside_undo_or_redo(ctl->undo);
}

// Without a controller or an object the atom holds a null object, which edit_freeatoms skips and
// edit_saveattr tests for.
atom edit_moniker(t_jpatchercontroller* ctl, void* obj) {
  atom a;
  atom_setobj(&a, ctl && obj ? jpatcher_monikerforobject(ctl->patcher, static_cast<object*>(obj))
                             : nullptr);
  return a;
}

// The array itself stays with the caller and its pointers are not cleared, so a second call on the
// same atoms would free them twice.
void edit_freeatoms(long argc, atom* argv) {
  if (!argv) return;
  for (long i = 0; i < argc; ++i)
    if (argv[i].type == ATYPE_OBJECT && argv[i].value.w_obj) object_free(argv[i].value.w_obj);
}

// The object atoms are given up even on failure: they are freed here when no invocation could be
// made, so the caller must not free them afterwards.
t_invocation* edit_step(t_jpatchercontroller* ctl, symbol* selector, long argc, atom* argv) {
  t_invocation* inv = ctl ? invocation_new(&ctl->ob, selector, argc, argv) : nullptr;
  if (!inv) edit_freeatoms(argc, argv);
  return inv;
}

long edit_addstep(t_jpatchercontroller* ctl, bool intodo, t_invocation* inv,
                  invocation_matchfn match, invocation_hashfn hash) {
  // A null step is accepted so that the result of edit_step can be passed straight in.
  if (!inv) return -1;
  if (!ctl || !ctl->current) {
    object_free(inv);
    return -1;
  }
  t_undoable_command* cmd = ctl->current;
  undoable_command_add_invocation(cmd, intodo ? cmd->dolist : cmd->undolist, 1, inv, match, hash);
  return 0;
}

object* edit_resolve(t_jpatchercontroller* ctl, atom* a) {
  if (!ctl || !a) return nullptr;
  if (a->type == ATYPE_OBJECT && a->value.w_obj) {
    void* o = jpatcher_objectformoniker(ctl->patcher, a->value.w_obj);
    // Validity is tested before the class name is read. Anything other than a cord falls through
    // to the box lookup, which also handles ids.
    if (o && zub::object_valid(o) && object_classname(o) == syms().jpatchline)
      return static_cast<object*>(o);
  }
  return reinterpret_cast<object*>(jpatcher_boxfromatom(ctl->patcher, a));
}

long edit_saveattr(t_jpatchercontroller* ctl, bool intodo, long count, atom* objs,
                   symbol* attr) {
  if (!ctl || !ctl->current || !attr || count < 1 || !objs) return -1;
  for (long i = 0; i < count; ++i) {
    object* o = edit_resolve(ctl, objs + i);
    long ac = 0;
    atom* av = nullptr;
    // An object that is not found or has no such value is skipped, so the function can answer 0
    // without having recorded a step.
    if (!o || object_attr_getvalueof(o, attr, &ac, &av) != 0) continue;
    // The value is copied deeply, so the step never shares what the thing keeps.
    long cc = 0;
    atom* cv = nullptr;
    if (ac > 0) cloneatoms(ac, av, &cc, &cv);
    if (av) sysmem_freeptr(av);
    // A colour of 4 values makes 8 atoms: the attribute, -1, the count 4, the values at 3 to 6 and
    // the moniker at 7.
    std::vector<atom> step(size_t(cc) + 4);
    atom_setsym(&step[0], attr);
    atom_setlong(&step[1], -1);
    atom_setlong(&step[2], int32_t(cc));
    // This moves the cloned atoms, objects included, into the step. Only the block cv is freed
    // afterwards, not what its atoms hold.
    if (cc > 0) std::memcpy(step.data() + 3, cv, sizeof(atom) * size_t(cc));
    if (cv) sysmem_freeptr(cv);
    step[size_t(cc) + 3] = edit_moniker(ctl, o);
    // Without a moniker, undo could not find the thing again. The step is dropped and the cloned
    // objects in its first cc + 3 atoms are freed.
    if (!step[size_t(cc) + 3].value.w_obj) {
      edit_freeatoms(cc + 3, step.data());
      continue;
    }
    edit_addstep(ctl, intodo,
                 edit_step(ctl, gensym("setattr"), long(step.size()), step.data()),
                 &setattr_match, &setattr_hash);
  }
  return 0;
}

}  // namespace zub::patcher
