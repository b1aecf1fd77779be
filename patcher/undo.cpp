/*
 * Records edits as messages that can be sent again. Steps, each a target, a selector and
 * arguments, are gathered in a command with one list for redo and one for undo, and
 * undoable_command_add_invocation merges repeated steps while the command is built. Pushing a
 * command numbers it and empties the redo stack; undo and redo then send its steps and move it
 * between the two stacks, its number unchanged. Comparing those numbers with the saved one picks
 * the commands that go into a dictionary, from which both stacks can be rebuilt with the manager's
 * owner as the target of the steps.
 */
#include "patcher/undo.h"
#include "patcher/undolog.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/system/sysmem.h"

namespace {

// Null until the matching initclass has run, which is also how each initclass knows it has nothing
// left to do.
zubclass* g_invocation = nullptr;
zubclass* g_command = nullptr;
zubclass* g_manager = nullptr;

// An object atom's object belongs to the atoms that hold it: free them with the array.
void free_atoms(long argc, atom* argv) {
  if (!argv) return;
  for (long i = 0; i < argc; ++i)
    if (atom_gettype(argv + i) == ATYPE_OBJECT && atom_getobj(argv + i))
      object_free(atom_getobj(argv + i));
  sysmem_freeptr(argv);
}

// Also called directly on steps that stay in use, by undoable_command_clearinvocation and
// undoable_command_fillinvocation. Resetting argv and argc keeps a later free from releasing the
// same atoms twice. Target and selector are left as they are.
void invocation_free(t_invocation* x) {
  free_atoms(x->argc, x->argv);
  x->argv = nullptr;
  x->argc = 0;
}

// Must run before any change to what undoable_command_appendtodictionary writes, or the cached
// text would go on describing the old command.
void drop_logtext(t_undoable_command* x) {
  if (x->logtext) sysmem_freeptr(x->logtext);
  x->logtext = nullptr;
}

// The index tables only point at steps held by the lists, so they go before the lists do.
void command_free(t_undoable_command* x) {
  drop_logtext(x);
  undoable_command_chucktables(x);
  object_free(x->dolist);
  object_free(x->undolist);
  sysmem_freeptr(x->name);
}

// The qelem goes first, so that no pending log update can fire on a manager whose stacks are
// already gone.
void manager_free(t_undomanager* x) {
  if (x->logqelem) qelem_free(x->logqelem);
  object_free(x->undostack);
  object_free(x->redostack);
}

// A null name becomes an empty string, so a null result can only mean that memory ran out. The
// copy is released with sysmem_freeptr.
char* copy_name(const char* name) {
  if (!name) name = "";
  size_t n = std::strlen(name) + 1;
  auto* out = static_cast<char*>(sysmem_newptr(n));
  if (out) std::memcpy(out, name, n);
  return out;
}

// Carries the caller's match function and the new step through the single data pointer of
// linklist_findfirst.
struct FindMatch {
  invocation_matchfn match;
  t_invocation* added;
};

// The step already in the list is the first argument of the match function and the new one the
// second, the same order as in the index lookup.
int32_t find_match(void* item, void* data) {
  auto* f = static_cast<FindMatch*>(data);
  return f->match(static_cast<t_invocation*>(item), f->added) ? 1 : 0;
}

}  // namespace

// A coalescing index: open addressing over a power-of-two table of (key, invocation) pairs,
// grown to keep at most half of it used, so that a lookup costs the same however many things
// one transaction touches (a drag of thousands of boxes records two steps per box per move).
struct t_undoindex {
  // A key of 0 marks an empty slot, so a step whose hash is null is never stored here. The
  // invocation pointers are borrowed from the command's list.
  std::vector<std::pair<uintptr_t, t_invocation*>> slots;
  // Counts distinct keys: storing a key again replaces its invocation and leaves this number
  // alone.
  size_t used = 0;
};

namespace {

// Has to be a power of two, because index_slot masks with the size less one. With 64 slots, 32
// keys fit before the first growth.
constexpr size_t kIndexFirstSize = 64;

size_t index_slot(const t_undoindex* x, uintptr_t key) {
  // Keys are addresses or sums of them: mix the bits so that aligned keys spread.
  uint64_t h = uint64_t(key) * 0x9E3779B97F4A7C15ull;
  // The shift folds the high bits of the product into the low ones, which are the only bits the
  // mask keeps.
  return size_t(h ^ (h >> 29)) & (x->slots.size() - 1);
}

// Probes forward from the key's home slot and wraps at the end: in a table of 64, slot 63 is
// followed by (63 + 1) & 63 = 0. The loop ends because index_store keeps at least half of the
// slots empty.
t_invocation* index_find(const t_undoindex* x, uintptr_t key) {
  for (size_t i = index_slot(x, key);; i = (i + 1) & (x->slots.size() - 1)) {
    const auto& s = x->slots[i];
    if (s.first == key) return s.second;
    if (s.first == 0) return nullptr;
  }
}

// Expects a free slot to exist; index_store sees to that before it calls. A key already present
// takes the newer invocation, so a lookup yields the step stored last under that key.
void index_put(t_undoindex* x, uintptr_t key, t_invocation* inv) {
  for (size_t i = index_slot(x, key);; i = (i + 1) & (x->slots.size() - 1)) {
    auto& s = x->slots[i];
    if (s.first == key) {
      s.second = inv;
      return;
    }
    if (s.first == 0) {
      s = {key, inv};
      ++x->used;
      return;
    }
  }
}

void index_store(t_undoindex* x, uintptr_t key, t_invocation* inv) {
  // Grows before the insertion: with 64 slots and 32 keys used, 2 * 33 = 66 exceeds 64 and the
  // table doubles to 128. Doubling keeps the size a power of two.
  if (2 * (x->used + 1) > x->slots.size()) {
    std::vector<std::pair<uintptr_t, t_invocation*>> old(x->slots.size() * 2);
    old.swap(x->slots);
    // The home slot depends on the table size, so every pair is put in again, and index_put counts
    // them afresh from zero.
    x->used = 0;
    for (const auto& s : old)
      if (s.first) index_put(x, s.first, s.second);
  }
  index_put(x, key, inv);
}

// A stack's top command, or null.
t_undoable_command* top_of(linklist* stack) {
  return static_cast<t_undoable_command*>(linklist_getindex(stack, 0));
}

// Writes the commands of a stack (top first) whose serial numbers lie in (lo, hi], or every
// command with `all`; an empty result is not written.
zub_err append_stack(linklist* stack, dictionary* d, symbol* key, bool all, long lo, long hi) {
  atomarray* arr = atomarray_new(0, nullptr);
  if (!arr) return -1;
  atomarray_flags(arr, ATOMARRAY_OWNS_OBJECTS);
  for (llelem* e = stack->head; e; e = e->next) {
    auto* cmd = static_cast<t_undoable_command*>(e->thing);
    if (!cmd || (!all && !(lo < cmd->serialnumber && cmd->serialnumber <= hi))) continue;
    dictionary* cd = dictionary_new();
    if (!cd || undoable_command_appendtodictionary(cmd, cd) != 0) {
      if (cd) object_free(cd);
      // The array owns the command dictionaries already put in it, so freeing it frees those too;
      // only the one not yet added is freed by hand.
      object_free(arr);
      return -1;
    }
    atom a;
    atom_setobj(&a, cd);
    atomarray_appendatom(arr, &a);
  }
  if (atomarray_getsize(arr) == 0) {
    object_free(arr);
    return 1;
  }
  if (dictionary_appendatomarray(d, key, reinterpret_cast<object*>(arr)) != 0) {
    object_free(arr);
    return -1;
  }
  return 0;
}

// The array holds the top command first, and appending keeps that order, so index 0 is the top
// again. Elements that are not dictionaries are skipped.
void stack_from(linklist* stack, dictionary* d, symbol* key, object* owner) {
  object* arr = nullptr;
  if (dictionary_getatomarray(d, key, &arr) != 0 || !arr) return;
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(reinterpret_cast<atomarray*>(arr), &ac, &av);
  for (long i = 0; i < ac; ++i) {
    auto* cd = static_cast<dictionary*>(atom_getobjclass(av + i, gensym("dictionary")));
    if (!cd) continue;
    if (t_undoable_command* cmd = undoable_command_new_fromdictionary(cd, owner))
      linklist_append(stack, cmd);
  }
}

// Unlike append_stack, this writes an empty list as an empty array. The target of a step is not
// recorded, which is why reading back needs an owner to send the steps to.
zub_err append_list(linklist* list, dictionary* d, symbol* key) {
  atomarray* arr = atomarray_new(0, nullptr);
  if (!arr) return -1;
  atomarray_flags(arr, ATOMARRAY_OWNS_OBJECTS);
  for (llelem* e = list->head; e; e = e->next) {
    auto* inv = static_cast<t_invocation*>(e->thing);
    if (!inv) continue;
    dictionary* id = dictionary_new();
    if (!id) {
      object_free(arr);
      return -1;
    }
    dictionary_appendsym(id, gensym("message"), inv->selector ? inv->selector : gensym(""));
    long cc = 0;
    atom* cv = nullptr;
    // The step keeps its own argument objects; the dictionary gets clones, which its array then
    // owns and frees.
    if (inv->argc > 0) cloneatoms(inv->argc, inv->argv, &cc, &cv);
    atomarray* args = atomarray_new(cc, cv);
    if (cv) sysmem_freeptr(cv);
    atomarray_flags(args, ATOMARRAY_OWNS_OBJECTS);
    dictionary_appendatomarray(id, gensym("arguments"), reinterpret_cast<object*>(args));
    atom a;
    atom_setobj(&a, id);
    atomarray_appendatom(arr, &a);
  }
  if (dictionary_appendatomarray(d, key, reinterpret_cast<object*>(arr)) != 0) {
    object_free(arr);
    return -1;
  }
  return 0;
}

// Adds the steps in stored order, all aimed at the owner. An entry without a message is skipped,
// while one without arguments becomes a step with none.
void list_from(linklist* list, dictionary* d, symbol* key, object* owner) {
  object* arr = nullptr;
  if (dictionary_getatomarray(d, key, &arr) != 0 || !arr) return;
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(reinterpret_cast<atomarray*>(arr), &ac, &av);
  for (long i = 0; i < ac; ++i) {
    auto* id = static_cast<dictionary*>(atom_getobjclass(av + i, gensym("dictionary")));
    symbol* msg = nullptr;
    if (!id || dictionary_getsym(id, gensym("message"), &msg) != 0 || !msg) continue;
    long cc = 0;
    atom* cv = nullptr;
    object* args = nullptr;
    if (dictionary_getatomarray(id, gensym("arguments"), &args) == 0 && args) {
      long n = 0;
      atom* src = nullptr;
      atomarray_getatoms(reinterpret_cast<atomarray*>(args), &n, &src);
      // Cloned because the dictionary still owns the originals and may be freed before the step
      // is.
      if (n > 0) cloneatoms(n, src, &cc, &cv);
    }
    // The writer gives symbols as JSON strings, which read back as string objects: make them
    // symbols again so that a step read back is the message that was recorded.
    for (long k = 0; k < cc; ++k)
      if (auto* str = static_cast<_string*>(atom_getobjclass(cv + k, gensym("string")))) {
        atom_setsym(cv + k, gensym(string_getptr(str)));
        // The string object was a clone belonging to this array; once its atom holds a symbol
        // nothing else refers to it.
        object_free(str);
      }
    t_invocation* inv = invocation_new(owner, msg, cc, cv);
    if (inv) {
      // The new step took over the objects by a byte copy, so only the array itself is released
      // here. When no step could be made, the objects are still ours and go with the array.
      if (cv) sysmem_freeptr(cv);
      linklist_append(list, inv);
    } else {
      free_atoms(cc, cv);
    }
  }
}

}  // namespace

void invocation_initclass() {
  if (g_invocation) return;
  zubclass* c = class_new("invocation", nullptr, zub::to_method(&invocation_free),
                          long(sizeof(t_invocation)), nullptr, 0);
  // This is the message that undoable_command_undo and undoable_command_redo send to each step in
  // a list.
  zub::add_direct<&invocation_invoke>(c, "invoke");
  zub::add_direct<&invocation_clone>(c, "object_clone");
  class_register(gensym("nobox"), c);
  g_invocation = c;
}

void undoable_command_initclass() {
  if (g_command) return;
  zubclass* c = class_new("undoable_command", nullptr, zub::to_method(&command_free),
                          long(sizeof(t_undoable_command)), nullptr, 0);
  class_register(gensym("nobox"), c);
  g_command = c;
}

// Registers all three classes. The constructors call it first, so no separate setup has to come
// before them; the guards make repeated calls cheap.
void undomanager_initclass() {
  invocation_initclass();
  undoable_command_initclass();
  if (g_manager) return;
  zubclass* c = class_new("undomanager", nullptr, zub::to_method(&manager_free),
                          long(sizeof(t_undomanager)), nullptr, 0);
  class_register(gensym("nobox"), c);
  g_manager = c;
}

// On success the argument objects pass to the step, but the array argv stays with the caller, who
// must release it without freeing the objects. On a null result the caller still owns both.
t_invocation* invocation_new(object* target, symbol* selector, long argc, atom* argv) {
  undomanager_initclass();
  auto* x = static_cast<t_invocation*>(object_alloc(g_invocation));
  if (!x) return nullptr;
  x->target = target;
  x->selector = selector;
  x->argc = 0;
  x->argv = nullptr;
  if (argc > 0 && argv) {
    // A byte copy: the object atoms now belong to the invocation.
    x->argv = static_cast<atom*>(sysmem_newptr(sizeof(atom) * size_t(argc)));
    // argv is still null at this point, so freeing the step leaves the caller's objects untouched.
    if (!x->argv) {
      object_free(x);
      return nullptr;
    }
    std::memcpy(x->argv, argv, sizeof(atom) * size_t(argc));
    x->argc = argc;
  }
  return x;
}

// A step without target or selector is passed over silently, and the result of the message is not
// used.
void invocation_invoke(t_invocation* inv) {
  if (!inv || !inv->target || !inv->selector) return;
  atom rv;
  object_method_typed(inv->target, inv->selector, inv->argc, inv->argv, &rv);
}

// The copy has the same target and selector but clones of the argument objects, so both steps can
// be freed independently.
t_invocation* invocation_clone(t_invocation* inv) {
  if (!inv) return nullptr;
  long cc = 0;
  atom* cv = nullptr;
  if (inv->argc > 0 && cloneatoms(inv->argc, inv->argv, &cc, &cv) != 0) return nullptr;
  t_invocation* out = invocation_new(inv->target, inv->selector, cc, cv);
  if (cv) sysmem_freeptr(cv);
  return out;
}

t_undoable_command* undoable_command_new(const char* name) {
  undomanager_initclass();
  auto* x = static_cast<t_undoable_command*>(object_alloc(g_command));
  if (!x) return nullptr;
  x->name = copy_name(name);
  x->serialnumber = 0;
  x->dolist = linklist_new();
  x->undolist = linklist_new();
  x->dotable = nullptr;
  x->undotable = nullptr;
  x->category = gensym("");
  x->logtext = nullptr;
  x->logserial = 0;
  return x;
}

void undoable_command_setname(t_undoable_command* cmd, const char* name) {
  if (!cmd) return;
  char* n = copy_name(name);
  // Without memory for the copy the old name stays in place.
  if (!n) return;
  drop_logtext(cmd);
  sysmem_freeptr(cmd->name);
  cmd->name = n;
}

// The category is not part of what undoable_command_appendtodictionary writes, so the cached log
// text stays valid. Null is stored as the empty symbol.
void undoable_command_set_category(t_undoable_command* cmd, symbol* category) {
  if (cmd) cmd->category = category ? category : gensym("");
}

// Takes ownership of inv in every case: it ends up in the list or is freed, so the caller must not
// use it afterwards. Flag 2 replaces a matching step in either list, flag 1 only in the do list;
// otherwise the earlier step wins. If a drag sets 20 and then 30 from a start of 10, redo keeps 30
// and undo keeps 10.
void undoable_command_add_invocation(t_undoable_command* cmd, linklist* list, long flags,
                                     t_invocation* inv, invocation_matchfn match,
                                     invocation_hashfn hash) {
  if (!inv) return;
  if (!cmd || !list) {
    object_free(inv);
    return;
  }
  drop_logtext(cmd);
  const bool isdo = list == cmd->dolist;
  t_undoindex** table = isdo ? &cmd->dotable : &cmd->undotable;
  if (hash && !*table) {
    *table = new (std::nothrow) t_undoindex;
    // The table needs its slots before the first lookup, since the mask is taken from its size. If
    // the table itself cannot be allocated, matching falls back to walking the list.
    if (*table) (*table)->slots.resize(kIndexFirstSize);
  }
  const bool replace = (flags & 2) || ((flags & 1) && isdo);
  symbol* key = hash ? hash(inv) : nullptr;

  t_invocation* found = nullptr;
  // With an index and a key, a missing key counts as no match and the list is not walked. If the
  // key is found but match refuses its step, two different things share the key, and only then is
  // the whole list searched.
  bool searchall = match != nullptr;
  if (match && *table && key) {
    searchall = false;
    if (t_invocation* v = index_find(*table, reinterpret_cast<uintptr_t>(key))) {
      if (match(v, inv)) found = v;
      else searchall = true;
    }
  }
  if (!found && searchall) {
    FindMatch f{match, inv};
    void* o = nullptr;
    if (linklist_findfirst(list, &o, &find_match, &f) >= 0) found = static_cast<t_invocation*>(o);
  }
  if (found) {
    if (replace) {
      // The entry keeps its place in the list and takes the new contents.
      std::swap(found->target, inv->target);
      std::swap(found->selector, inv->selector);
      std::swap(found->argc, inv->argc);
      std::swap(found->argv, inv->argv);
    }
    // After a swap inv holds the old contents, which are freed with it. Without replacement it is
    // the new step that goes. As the entry in the list remains the same object, the index still
    // points to a live step.
    object_free(inv);
    return;
  }
  // Redo steps are kept in the order they were made and undo steps newest first, so that undoing
  // walks back through the changes.
  if (isdo) linklist_append(list, inv);
  else linklist_insertindex(list, inv, 0);
  if (key && *table) index_store(*table, reinterpret_cast<uintptr_t>(key), inv);
}

// The step keeps its place in the list, its target and its selector; only its arguments go, so it
// would be sent without any.
void undoable_command_clearinvocation(t_undoable_command* cmd, t_invocation* inv) {
  if (!inv) return;
  if (cmd) drop_logtext(cmd);
  invocation_free(inv);
}

// Replaces target and arguments and keeps the selector. The atoms are copied, so the array argv
// stays with the caller while its objects do not.
void undoable_command_fillinvocation(t_undoable_command* cmd, t_invocation* inv, object* target,
                                     long argc, atom* argv) {
  // The objects of the atoms are the step's from here: without a step, or without room to
  // keep them, they are freed.
  auto drop = [&] {
    for (long i = 0; argv && i < argc; ++i)
      if (atom_gettype(argv + i) == ATYPE_OBJECT && atom_getobj(argv + i))
        object_free(atom_getobj(argv + i));
  };
  if (!inv) {
    drop();
    return;
  }
  if (cmd) drop_logtext(cmd);
  invocation_free(inv);
  inv->target = target;
  if (argc <= 0 || !argv) return;
  inv->argv = static_cast<atom*>(sysmem_newptr(sizeof(atom) * size_t(argc)));
  if (!inv->argv) {
    drop();
    return;
  }
  std::memcpy(inv->argv, argv, sizeof(atom) * size_t(argc));
  inv->argc = argc;
}

// Drops only the lookup; the steps stay in their lists. A later add with a key starts an empty
// index, so it no longer merges with steps recorded before this call.
void undoable_command_chucktables(t_undoable_command* cmd) {
  if (!cmd) return;
  delete cmd->dotable;
  delete cmd->undotable;
  cmd->dotable = cmd->undotable = nullptr;
}

void undoable_command_add_do_invocation(t_undoable_command* cmd, t_invocation* inv,
                                        invocation_matchfn match, invocation_hashfn hash) {
  // Flag 2 lets a later matching step replace the earlier one, so redo leads to the final state.
  undoable_command_add_invocation(cmd, cmd ? cmd->dolist : nullptr, 2, inv, match, hash);
}

void undoable_command_add_undo_invocation(t_undoable_command* cmd, t_invocation* inv,
                                          invocation_matchfn match, invocation_hashfn hash) {
  // Flag 4 asks for no replacement, so the first recorded step stays and undo leads to the state
  // before the command.
  undoable_command_add_invocation(cmd, cmd ? cmd->undolist : nullptr, 4, inv, match, hash);
}

void undoable_command_append_command_undo_invocations(t_undoable_command* cmd,
                                                      t_undoable_command* other) {
  if (!cmd || !other) return;
  drop_logtext(cmd);
  // Going from last to first while inserting at the front keeps the other command's order: [a, b]
  // added to [c] gives [b, c], then [a, b, c]. The steps are cloned, so the other command keeps
  // its own.
  for (int32_t i = linklist_getsize(other->undolist) - 1; i >= 0; --i) {
    auto* inv = static_cast<t_invocation*>(linklist_getindex(other->undolist, i));
    if (t_invocation* c = invocation_clone(inv)) linklist_insertindex(cmd->undolist, c, 0);
  }
}

void undoable_command_undo(t_undoable_command* cmd) {
  if (cmd) linklist_methodall(cmd->undolist, gensym("invoke"));
}

void undoable_command_redo(t_undoable_command* cmd) {
  if (cmd) linklist_methodall(cmd->dolist, gensym("invoke"));
}

zub_err undoable_command_appendtodictionary(t_undoable_command* cmd, dictionary* d) {
  if (!cmd || !d) return -1;
  dictionary_appendstring(d, gensym("name"), cmd->name ? cmd->name : "");
  dictionary_appendlong(d, gensym("serialnumber"), cmd->serialnumber);
  if (append_list(cmd->dolist, d, gensym("do_invocations")) != 0) return -1;
  if (append_list(cmd->undolist, d, gensym("undo_invocations")) != 0) return -1;
  return 0;
}

// The result is on no stack yet and belongs to the caller. A missing name reads as empty, a
// missing number as 0, and the category is empty because it is not stored.
t_undoable_command* undoable_command_new_fromdictionary(dictionary* d, object* owner) {
  if (!d) return nullptr;
  const char* name = nullptr;
  dictionary_getstring(d, gensym("name"), &name);
  t_undoable_command* cmd = undoable_command_new(name);
  if (!cmd) return nullptr;
  long serial = 0;
  if (dictionary_getlong(d, gensym("serialnumber"), &serial) == 0) cmd->serialnumber = serial;
  list_from(cmd->dolist, d, gensym("do_invocations"), owner);
  list_from(cmd->undolist, d, gensym("undo_invocations"), owner);
  return cmd;
}

// The text belongs to the command and lasts until the next change to it or its release. Null means
// that it could not be written.
const char* undoable_command_logtext(t_undoable_command* cmd) {
  if (!cmd) return nullptr;
  // The serial number is part of the text, so a command numbered by a push after its text was made
  // must be written again.
  if (cmd->logtext && cmd->logserial == cmd->serialnumber) return cmd->logtext;
  drop_logtext(cmd);
  dictionary* d = dictionary_new();
  jsonwriter* w = jsonwriter_new();
  if (d && w && undoable_command_appendtodictionary(cmd, d) == 0) {
    // In the log a command is an element of a stack's array inside the "undo" entry.
    w->depth = 3;
    char** h = nullptr;
    if (jsonwriter_writedictionary(w, d) == 0 && jsonwriter_getoutput(w, &h) == 0 && h && *h) {
      size_t n = std::strlen(*h) + 1;
      cmd->logtext = static_cast<char*>(sysmem_newptr(n));
      if (cmd->logtext) {
        std::memcpy(cmd->logtext, *h, n);
        cmd->logserial = cmd->serialnumber;
      }
    }
  }
  if (w) object_free(w);
  if (d) object_free(d);
  return cmd->logtext;
}

t_undomanager* undomanager_new(object* owner) {
  undomanager_initclass();
  auto* x = static_cast<t_undomanager*>(object_alloc(g_manager));
  if (!x) return nullptr;
  x->owner = owner;
  x->undostack = linklist_new();
  x->redostack = linklist_new();
  x->serial = 0;
  x->savedserial = 0;
  x->current = nullptr;
  // Ties the deferred log update to this manager: undomanager_updatelogfile only sets the qelem,
  // and undomanager_doupdatelogfile does the work.
  x->logqelem = qelem_new(x, zub::to_method(&undomanager_doupdatelogfile));
  x->insideundo = x->insideredo = x->insidereload = 0;
  x->patcher_savedserial = nullptr;
  x->log = nullptr;
  return x;
}

// The manager takes the command. With a serial of 7 the new top becomes 8. The redo stack is
// emptied because its commands were undone from a state that the new edit has left behind.
void undomanager_pushundoablecommand(t_undomanager* mgr, t_undoable_command* cmd) {
  if (!mgr || !cmd) return;
  cmd->serialnumber = ++mgr->serial;
  linklist_insertindex(mgr->undostack, cmd, 0);
  linklist_clear(mgr->redostack);
  undomanager_updatelogfile(mgr);
}

long undomanager_undo(t_undomanager* mgr) {
  t_undoable_command* cmd = mgr ? top_of(mgr->undostack) : nullptr;
  if (!cmd) return -1;
  // Takes the command off the stack without freeing it. While its steps run it is on neither
  // stack, so a step that pushes a command and thereby clears the redo stack cannot free it.
  linklist_chuckindex(mgr->undostack, 0);
  // A counter and not a flag, so that nested calls still balance. Steps can ask
  // undomanager_insideundo to learn that they are being replayed.
  ++mgr->insideundo;
  mgr->current = cmd;
  undoable_command_undo(cmd);
  mgr->current = nullptr;
  --mgr->insideundo;
  // The command keeps its serial number, so the top number falls as edits are undone: from 8 back
  // to 7.
  linklist_insertindex(mgr->redostack, cmd, 0);
  undomanager_updatelogfile(mgr);
  return 0;
}

// Mirrors undomanager_undo. The command returns to the undo stack directly and not by a push,
// which would renumber it and drop the remaining redo commands.
long undomanager_redo(t_undomanager* mgr) {
  t_undoable_command* cmd = mgr ? top_of(mgr->redostack) : nullptr;
  if (!cmd) return -1;
  linklist_chuckindex(mgr->redostack, 0);
  ++mgr->insideredo;
  mgr->current = cmd;
  undoable_command_redo(cmd);
  mgr->current = nullptr;
  --mgr->insideredo;
  linklist_insertindex(mgr->undostack, cmd, 0);
  undomanager_updatelogfile(mgr);
  return 0;
}

bool undomanager_canundo(t_undomanager* mgr) { return mgr && top_of(mgr->undostack); }
bool undomanager_canredo(t_undomanager* mgr) { return mgr && top_of(mgr->redostack); }

// The name is the command's own buffer, valid until the command is renamed or freed. An empty
// stack gives an empty string, not null.
const char* undomanager_topundoname(t_undomanager* mgr) {
  t_undoable_command* c = mgr ? top_of(mgr->undostack) : nullptr;
  return c && c->name ? c->name : "";
}

const char* undomanager_topredoname(t_undomanager* mgr) {
  t_undoable_command* c = mgr ? top_of(mgr->redostack) : nullptr;
  return c && c->name ? c->name : "";
}

symbol* undomanager_topundocategory(t_undomanager* mgr) {
  t_undoable_command* c = mgr ? top_of(mgr->undostack) : nullptr;
  return c ? c->category : gensym("");
}

symbol* undomanager_topredocategory(t_undomanager* mgr) {
  t_undoable_command* c = mgr ? top_of(mgr->redostack) : nullptr;
  return c ? c->category : gensym("");
}

// The number of the state the document is in now. With nothing left to undo, that is the saved
// number.
long undomanager_topserialnumber(t_undomanager* mgr) {
  if (!mgr) return 0;
  t_undoable_command* c = top_of(mgr->undostack);
  return c ? c->serialnumber : mgr->savedserial;
}

bool undomanager_insideundo(t_undomanager* mgr) { return mgr && mgr->insideundo; }
bool undomanager_inside_undo_or_redo(t_undomanager* mgr) {
  return mgr && (mgr->insideundo || mgr->insideredo);
}
bool undomanager_inside_loadfromlogfile(t_undomanager* mgr) { return mgr && mgr->insidereload; }
t_undoable_command* undomanager_currentcommand(t_undomanager* mgr) {
  return mgr ? mgr->current : nullptr;
}

// A callback, when set, supplies the owner's own saved number in place of the manager's.
long undomanager_patchersavedserial(t_undomanager* mgr) {
  if (!mgr) return 0;
  return mgr->patcher_savedserial ? mgr->patcher_savedserial(mgr->owner) : mgr->savedserial;
}

zub_err undomanager_appendtodictionary(t_undomanager* mgr, dictionary* d, bool all) {
  if (!mgr || !d) return -1;
  long a = undomanager_patchersavedserial(mgr), b = undomanager_topserialnumber(mgr);
  // The saved state can lie on either side of the present one. Saved at 5 with the top at 8,
  // commands 6 to 8 come from the undo stack; saved at 8 and undone to 5, the same three come from
  // the redo stack.
  long lo = a < b ? a : b, hi = a < b ? b : a;
  dictionary* u = dictionary_new();
  if (!u) return -1;
  dictionary_appendlong(u, gensym("savedserialnumber"), mgr->savedserial);
  zub_err e1 = append_stack(mgr->undostack, u, gensym("undostack"), all, lo, hi);
  zub_err e2 = append_stack(mgr->redostack, u, gensym("redostack"), all, lo, hi);
  // When the two numbers agree the range is empty and nothing is added to the dictionary, which is
  // reported as -1. With all set, an entry is written even if both stacks are empty.
  if (e1 < 0 || e2 < 0 || (!all && e1 == 1 && e2 == 1)) {
    object_free(u);
    return -1;
  }
  if (dictionary_appenddictionary(d, gensym("undo"), reinterpret_cast<object*>(u)) != 0) {
    object_free(u);
    return -1;
  }
  return 0;
}

zub_err undomanager_fromdictionary(t_undomanager* mgr, dictionary* d) {
  if (!mgr || !d) return -1;
  object* uo = nullptr;
  if (dictionary_getdictionary(d, gensym("undo"), &uo) != 0 || !uo) return -1;
  return undomanager_fromundoentry(mgr, reinterpret_cast<dictionary*>(uo));
}

// Replaces both stacks: the old commands go before the stored ones are read. A missing saved
// number counts as 0.
zub_err undomanager_fromundoentry(t_undomanager* mgr, dictionary* u) {
  if (!mgr || !u) return -1;
  long saved = 0;
  if (dictionary_getlong(u, gensym("savedserialnumber"), &saved) != 0) saved = 0;
  mgr->savedserial = saved;
  mgr->serial = saved;
  linklist_clear(mgr->undostack);
  linklist_clear(mgr->redostack);
  stack_from(mgr->undostack, u, gensym("undostack"), mgr->owner);
  stack_from(mgr->redostack, u, gensym("redostack"), mgr->owner);
  return 0;
}

void undomanager_updatelogfile(t_undomanager* mgr) {
  // Setting a qelem that is already pending adds no second call, so a burst of pushes leads to one
  // update of the log.
  if (mgr && mgr->logqelem) qelem_set(mgr->logqelem);
}
