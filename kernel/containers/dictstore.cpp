#include "kernel/containers/dictstore.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/holders.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/probing.h"

namespace zub::dictstore {

const Symbols* g_syms = nullptr;

const Symbols& syms_made() {
  static const Symbols s{gensym("atomarray"), gensym("dictionary"), gensym("dictionary_instances"),
                         gensym("prototype"), gensym("getatoms"),   gensym("copyatoms"),
                         gensym("getptr"),    gensym("string"),     gensym("attr_offset_array"),
                         gensym("binbuf"),    gensym("frozen"),     gensym("freezevalue"),
                         gensym("")};
  __atomic_store_n(&g_syms, &s, __ATOMIC_RELEASE);
  return s;
}

}  // namespace zub::dictstore

namespace zub {

// ---------------------------------------------------------------------------------------------
// The record lock, when another thread holds it: operations are short, so a few tries, then the
// processor is offered to others, then the waiter sleeps, so that a holder of lower priority
// (the timer thread runs above the rest) gets to finish.
__attribute__((noinline)) void dictionary_record_lock_wait(dictionary* d, void* me) {
  for (int spins = 0;; ++spins) {
    if (spins >= 64)
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    else if (spins >= 16)
      std::this_thread::yield();
    void* expected = nullptr;
    if (__atomic_compare_exchange_n(&d->holder, &expected, me, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED))
      return;
  }
}

}  // namespace zub

namespace zub::dictstore {

// ---------------------------------------------------------------------------------------------
// Values

symbol* class_name_of(void* o) {
  zubclass* c = object_class(o);
  return c ? c->name : nullptr;
}

void free_if_live(object* o) {
  zub::object_free_if_live(o);
}

// Turns a string object in the atom into the symbol of its text. The string is freed only when
// its holder owns it: a string stored as a shared value stays its owner's.
// The class is read once, with what the free needs: the string is the holder's alone until it is
// freed here.
zubclass* string_to_symbol(atom* a, bool owned) {
  object* o = object_of(*a);
  if (!o) return nullptr;
  ArenaRecord* at = nullptr;
  zubclass* c = object_class_for_free(o, &at);
  if (!class_named(c, syms().string)) return c;
  const char* text = string_getptr(reinterpret_cast<_string*>(o));
  atom_setsym(a, gensym(text ? text : ""));
  if (owned) object_free_read(o, c, at);
  return nullptr;
}

void convert_value(dictionary_entry* e) {
  string_to_symbol(&e->value, owns_value(e));
}

void convert_value(dictionary_item& it) {
  string_to_symbol(&value_of(it), owns_value(it));
}

zubclass* convert_value_class(dictionary_item& it) {
  return string_to_symbol(&value_of(it), owns_value(it));
}

atomarray* array_of(const atom& a) {
  object* o = object_of(a);
  return is_class(o, syms().atomarray) ? reinterpret_cast<atomarray*>(o) : nullptr;
}

dictionary* dictionary_of(object* o) {
  return is_class(o, syms().dictionary) ? reinterpret_cast<dictionary*>(o) : nullptr;
}

// The atoms of an array value (converting its strings first with `convert`); false for any
// other value.
bool array_values(const atom& value, bool convert, long* argc, atom** argv) {
  if (atomarray* arr = array_of(value)) {
    array_atoms(arr, convert, argc, argv);
    return true;
  }
  return false;
}

void array_atoms(atomarray* arr, bool convert, long* argc, atom** argv) {
  // The record read in place, as atomarray_getatoms and atomarray_getflags answer it.
  const long n = arr->count;
  atom* const av = arr->atoms;
  if (convert) {
    // Through the array's own setter, so that its 64-bit copy of the atoms is dropped too.
    const bool owned = (arr->flags & ATOMARRAY_OWNS_OBJECTS) != 0;
    symbol* const string = syms().string;
    for (long i = 0; i < n; ++i) {
      object* str = object_of(av[i]);
      if (!str) continue;
      ArenaRecord* at = nullptr;
      zubclass* c = object_class_for_free(str, &at);
      if (!class_named(c, string)) continue;
      const char* text = string_getptr(reinterpret_cast<_string*>(str));
      atom a;
      atom_setsym(&a, gensym(text ? text : ""));
      // A string and a symbol hold no container: there is no link to move.
      zub::atomarray_setindex_plain(arr, i, a);
      if (owned) object_free_read(str, c, at);
    }
  }
  *argc = n;
  *argv = av;
}

// The values of an entry: an array's own atoms, or the entry's own atom. With `convert` the
// string objects among them become symbols first.
void entry_values(dictionary_entry* e, bool convert, long* argc, atom** argv) {
  if (convert) convert_value(e);
  if (array_values(e->value, convert, argc, argv)) return;
  *argc = 1;
  *argv = &e->value;
}

// ---------------------------------------------------------------------------------------------
// The store (every function here runs with the record lock held, or on a dictionary no other
// thread can see)

// Dictionaries with at most this many item places are scanned rather than indexed: comparing a
// few keys in a row costs less than finding a slot.
constexpr int32_t kScanRoom = 8;

// Takes the item at `position` (still holding its key) out of the index. The slots after it in
// its run move back where they may, so that every key stays reachable from its home slot and no
// mark of a removed key lengthens later searches.
void index_remove(dictionary* d, int32_t position) {
  const uint32_t mask = uint32_t(d->indexmask);
  uint32_t i = slot_of(d->items[position].key, mask);
  while (d->index[i] != position + 1) {
    if (d->index[i] == 0) return;  // not indexed
    i = (i + 1) & mask;
  }
  d->index[i] = 0;
  zub::probe_close_hole(
      i, mask, [&](size_t j) { return d->index[j] == 0; },
      [&](size_t j) { return size_t(slot_of(d->items[d->index[j] - 1].key, mask)); },
      [&](size_t from, size_t to) {
        d->index[to] = d->index[from];
        d->index[from] = 0;
      });
}

// Index slots for a room: none while the items are scanned, else a power of two at least twice
// the room.
uint32_t index_slots(int64_t room) {
  if (room <= kScanRoom) return 0;
  uint32_t slots = 32;
  while (slots < uint64_t(room) * 2u) slots <<= 1;
  return slots;
}

// Fills the index (which lies in the items' block, after the room) with the live items.
void reindex(dictionary* d) {
  if (!d->index) return;
  std::memset(d->index, 0, (size_t(d->indexmask) + 1) * sizeof(int32_t));
  for (int32_t i = 0; i < d->used; ++i)
    if (d->items[i].key) index_add(d, i);
}

// Closes the gaps left by removed items, keeping the order. Only outside walks (a walk goes by
// position), and only for items whose entry and value are already gone.
void compact(dictionary* d) {
  if (d->walks > 0 || d->used == d->live) return;
  int32_t w = 0;
  for (int32_t r = 0; r < d->used; ++r)
    if (d->items[r].key) d->items[w++] = d->items[r];
  d->used = w;
  reindex(d);
}

// After a removal: gaps are closed once they make up half the store (small stores at once), so
// that a removal costs little on average while walks and ordered reads stay short.
void maybe_compact(dictionary* d) {
  int32_t gaps = d->used - d->live;
  if (gaps > 0 && (!d->index || gaps * 2 > d->used)) compact(d);
}

// Room for `more` new items, the index growing with it in the same block. False when no memory
// (nothing changed).
bool reserve_items(dictionary* d, int64_t more) {
  if (d->used + more <= d->room) return true;
  if (d->walks == 0 && d->used > d->live) {
    compact(d);
    if (d->used + more <= d->room) return true;
  }
  int64_t room = d->room > 0 ? int64_t(d->room) * 2 : 4;
  if (room < d->used + more) room = d->used + more;
  // Positions are 32-bit and the index has twice the room in slots.
  if (room > (int64_t(1) << 30)) return false;
  uint32_t slots = index_slots(room);
  size_t bytes = size_t(room) * sizeof(dictionary_item) + size_t(slots) * sizeof(int32_t);
  // A new block rather than realloc: only the items in use are copied (the index is made again
  // anyway), and the old block goes back through free, which first tries the thread's cache.
  auto* items = static_cast<dictionary_item*>(std::malloc(bytes));
  if (!items) return false;
  if (d->used)
    std::memcpy(static_cast<void*>(items), d->items, size_t(d->used) * sizeof(dictionary_item));
  std::free(d->items);
  d->items = items;
  d->room = int32_t(room);
  d->index = slots ? reinterpret_cast<int32_t*>(items + room) : nullptr;
  d->indexmask = slots ? int32_t(slots - 1) : 0;
  reindex(d);
  return true;
}

// Puts a new value (and flags) in place of an existing key's; answers the object the old value
// owned, which the caller frees once the record lock is let go (null when there is none, or when
// the new value is that same object).
object* replace_value(dictionary_item& it, const atom& value, int32_t flags) {
  atom& v = value_of(it);
  object* old = owns_value(it) ? object_of(v) : nullptr;
  v = value;
  flags_of(it) = flags;
  return old == object_of(value) ? nullptr : old;
}

Leftover take_leftover(dictionary_item& it) {
  Leftover l;
  if (it.entry) {
    l.entry = it.entry;
  } else if (owns_value(it)) {
    l.value = object_of(it.value);
  }
  it.entry = nullptr;
  it.value.type = ATYPE_NOTHING;
  it.value.value.w_obj = nullptr;
  return l;
}

void release(const Leftover& l) {
  if (l.entry) object_free(l.entry);  // frees the value it owns
  free_if_live(l.value);
}

void release_all(std::vector<Leftover>& list) {
  for (const Leftover& l : list) release(l);
  list.clear();
}

// At the end of the last walk: what keys removed during walks held, out of the store.
void sweep(dictionary* d, std::vector<Leftover>& out) {
  for (int32_t i = 0; i < d->used; ++i) {
    dictionary_item& it = d->items[i];
    if (!it.key && (it.entry || it.value.type == ATYPE_OBJECT)) out.push_back(take_leftover(it));
  }
  compact(d);
}

// The item's entry object, made now when it has none. The caller holds the record lock, except
// on a read-only dictionary, whose lock is taken here so that two readers make one entry.
dictionary_entry* entry_for(dictionary* d, dictionary_item& it) {
  if (dictionary_entry* e = entry_of(it)) return e;
  bool lock = is_readonly(d);
  if (lock) record_lock(d);
  dictionary_entry* e = entry_of(it);
  if (!e && (e = dictionary_entry_new(it.key, &it.value))) {
    e->flags = it.flags;
    __atomic_store_n(&it.entry, e, __ATOMIC_RELEASE);
  }
  if (lock) record_unlock(d);
  return e;
}

Store take_store(dictionary* d) {
  Store s{d->items, d->used};
  d->items = nullptr;
  d->used = d->room = d->live = 0;
  d->index = nullptr;
  d->indexmask = 0;
  return s;
}

// A container value that moves from one dictionary's store to another's takes its link along.
void move_link(const atom& v, dictionary* from, dictionary* to) {
  if (object* o = object_of(v); o && zub::is_container(o)) {
    zub::holders_unlink(o, &from->ob);
    zub::holders_link(o, &to->ob);
  }
}

// A value that leaves the holder's store without being freed with it gives up its link.
void unlink_value(dictionary* d, const atom& v) {
  if (object* o = object_of(v); o && zub::is_container(o)) zub::holders_unlink(o, &d->ob);
}

// Frees every key of a store taken out of `d`, in insertion order, with what it owns; values
// it does not own stay, without their links to `d`.
void free_store(dictionary* d, Store& s) {
  for (int32_t i = 0; i < s.used; ++i) {
    dictionary_item& it = s.items[i];
    if (!owns_value(it)) unlink_value(d, value_of(it));
    release(take_leftover(it));
  }
  std::free(s.items);  // the index with them
  s = Store{};
}

namespace {

// A value the caller made that could not be stored: freed, without the objects in its atoms
// that the caller still owns.
void free_unstored(object* made) {
  if (is_class(made, syms().atomarray)) atomarray_flags(reinterpret_cast<atomarray*>(made), 0);
  object_free(made);
}

}  // namespace

// Stores a value that the caller made (a string, an array): on failure it is freed.
zub_err store_made(dictionary* d, symbol* key, object* made, long flags) {
  atom a;
  atom_setobj(&a, made);
  zub_err r = dictionary_appendatom_flags(d, key, &a, flags);
  if (r != ERR_NONE) free_unstored(made);
  return r;
}

zub_err store_made_array(dictionary* d, symbol* key, atomarray* made, const atom* av, long n) {
  zub_err r = append_made(d, key, made, av, n);
  if (r != ERR_NONE) free_unstored(&made->ob);
  return r;
}

}  // namespace zub::dictstore
