// The store of a dictionary and the helpers its operations share: the record lock, values and
// their conversions, and the compact store of items with its index. Internal to the dictionary
// module, whose operations are split over dictionary.cpp (creating, storing, reading, removing,
// entries and the class), dictstore.cpp (this) and dictpaths.cpp (key paths, the dump and
// copies).
//
// Every store function runs with the record lock held, or on a dictionary no other thread can
// see.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/class.h"
#include "kernel/services.h"

struct atomarray;

namespace zub::dictstore {

struct Symbols {
  symbol* atomarray;
  symbol* dictionary;
  symbol* dictionary_instances;
  symbol* prototype;
  symbol* getatoms;
  symbol* copyatoms;
  symbol* getptr;
  symbol* string;
  symbol* attr_offset_array;
  symbol* binbuf;
  symbol* frozen;
  symbol* freezevalue;
  symbol* empty;
};
// Made once, on first use; asked for on every read, so the common case is one load in line.
extern const Symbols* g_syms;
const Symbols& syms_made();
inline const Symbols& syms() {
  if (const Symbols* s = __atomic_load_n(&g_syms, __ATOMIC_ACQUIRE)) return *s;
  return syms_made();
}

constexpr int32_t kNotOwned = DICTIONARY_ENTRY_NOFREE | DICTIONARY_ENTRY_NOMESSAGES;

// ---- the record lock (dictionary.h): recursive, taken by a compare-and-swap of the holder when
// nobody holds it.
using zub::dictionary_record_lock;
using zub::dictionary_record_unlock;
inline void record_lock(dictionary* d) {
  dictionary_record_lock(d);
}
inline void record_unlock(dictionary* d) {
  dictionary_record_unlock(d);
}
inline bool is_readonly(const dictionary* d) {
  return __atomic_load_n(&d->readonly, __ATOMIC_RELAXED) != 0;
}
using Guard = zub::DictionaryLock;

// ---- values

symbol* class_name_of(void* o);
inline bool is_class(void* o, symbol* name) {
  return o && class_name_of(o) == name;
}
inline object* object_of(const atom& a) {
  return a.type == ATYPE_OBJECT ? a.value.w_obj : nullptr;
}
inline bool owns_value(const dictionary_entry* e) {
  return (e->flags & kNotOwned) == 0;
}
// A key's entry object. Read-only dictionaries are read by several threads without the lock, and
// an entry may be made for one of their keys meanwhile: it is published whole.
inline dictionary_entry* entry_of(const dictionary_item& it) {
  return __atomic_load_n(&it.entry, __ATOMIC_ACQUIRE);
}
inline atom& value_of(dictionary_item& it) {
  dictionary_entry* e = entry_of(it);
  return e ? e->value : it.value;
}
inline int32_t& flags_of(dictionary_item& it) {
  dictionary_entry* e = entry_of(it);
  return e ? e->flags : it.flags;
}
inline bool owns_value(dictionary_item& it) {
  return (flags_of(it) & kNotOwned) == 0;
}
void free_if_live(object* o);
// Turns a string object in the atom into the symbol of its text; the string is freed only when
// its holder owns it. Answers the class of any other object the atom holds (null for a string
// or no object).
zubclass* string_to_symbol(atom* a, bool owned);
void convert_value(dictionary_entry* e);
void convert_value(dictionary_item& it);
// Converts as convert_value and answers the class of the object the value then holds (null for
// none): each check of an object's class asks the registry of live objects, so a reader that
// goes on to look at the class reads it once.
zubclass* convert_value_class(dictionary_item& it);
inline bool class_named(const zubclass* c, const symbol* name) {
  return c && c->name == name;
}
atomarray* array_of(const atom& a);
dictionary* dictionary_of(object* o);
// The atoms of an array value (converting its strings first with `convert`); false for any
// other value.
bool array_values(const atom& value, bool convert, long* argc, atom** argv);
// The same for a value already known to hold an atom array.
void array_atoms(atomarray* arr, bool convert, long* argc, atom** argv);
// The values of an entry: an array's own atoms, or the entry's own atom.
void entry_values(dictionary_entry* e, bool convert, long* argc, atom** argv);

// ---- the store

// The home slot of a key in an index of `mask` + 1 slots.
inline uint32_t slot_of(const symbol* key, uint32_t mask) {
  uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
  return uint32_t(h >> 32) & mask;
}
// The position of the key's item, or -1. Only live items are indexed. For a key absent from an
// indexed store, `*slot` is the free index slot where the search ended, which is the one
// index_add would take for it as long as the index stays as it is (no key added or removed, no
// growth): a key about to be appended is not searched for again. Unset without an index.
inline int32_t locate_slot(const dictionary* d, const symbol* key, uint32_t* slot) {
  if (!key) return -1;
  const dictionary_item* items = d->items;
  if (!d->index) {
    for (int32_t i = 0; i < d->used; ++i)
      if (items[i].key == key) return i;
    return -1;
  }
  const uint32_t mask = uint32_t(d->indexmask);
  for (uint32_t s = slot_of(key, mask);; s = (s + 1) & mask) {
    int32_t p = d->index[s];
    if (p == 0) {
      *slot = s;
      return -1;
    }
    if (items[p - 1].key == key) return p - 1;
  }
}
// In line: every read and store of a key starts here.
inline int32_t locate(const dictionary* d, const symbol* key) {
  uint32_t unused;
  return locate_slot(d, key, &unused);
}
void index_remove(dictionary* d, int32_t position);
void reindex(dictionary* d);
void compact(dictionary* d);
void maybe_compact(dictionary* d);
// Room for `more` new items; false when no memory (nothing changed).
bool reserve_items(dictionary* d, int64_t more);
// Indexes the item at `position` (a live key), in the first free slot from its home slot.
inline void index_add(dictionary* d, int32_t position) {
  const uint32_t mask = uint32_t(d->indexmask);
  uint32_t s = slot_of(d->items[position].key, mask);
  while (d->index[s]) s = (s + 1) & mask;
  d->index[s] = position + 1;
}
// The item of a new key, last, not yet indexed. Room must be reserved.
inline void push_item(dictionary* d, symbol* key, const atom& value, int32_t flags) {
  dictionary_item& it = d->items[d->used++];
  it.key = key;
  it.value = value;
  it.entry = nullptr;
  it.flags = flags;
  ++d->live;
}
// Appends a new key (absent: the caller looked). Room must be reserved. In line: every new key
// of a read's box dictionaries (the class defaults among them) comes here right after its
// look-up.
inline void append_item(dictionary* d, symbol* key, const atom& value, int32_t flags) {
  push_item(d, key, value, flags);
  if (d->index) index_add(d, d->used - 1);
  zub::hook(&zub::AppServices::dictionary_newkey)(d, key);
}
// As append_item, into the free index slot locate_slot found for the key (when `d` is indexed),
// the index unchanged since: the search for the key is not made again.
inline void append_item_at(dictionary* d, symbol* key, const atom& value, int32_t flags,
                           uint32_t slot) {
  push_item(d, key, value, flags);
  if (d->index) d->index[slot] = d->used;
  zub::hook(&zub::AppServices::dictionary_newkey)(d, key);
}
// Puts a new value in place of an existing key's; answers the object the old value owned, which
// the caller frees once the record lock is let go (null when none, or the same object).
object* replace_value(dictionary_item& it, const atom& value, int32_t flags);

// What a removed key held, released once the record lock is let go.
struct Leftover {
  dictionary_entry* entry = nullptr;
  object* value = nullptr;  // an owned object value without an entry
};
Leftover take_leftover(dictionary_item& it);
void release(const Leftover& l);
void release_all(std::vector<Leftover>& list);
// At the end of the last walk: what keys removed during walks held, out of the store.
void sweep(dictionary* d, std::vector<Leftover>& out);
// The item's entry object, made now when it has none.
dictionary_entry* entry_for(dictionary* d, dictionary_item& it);

// The store as it stands, taken out of the record, which is left empty.
struct Store {
  dictionary_item* items = nullptr;  // the index lies in the same block
  int32_t used = 0;
};
Store take_store(dictionary* d);
// A container value that moves from one dictionary's store to another's takes its link along.
void move_link(const atom& v, dictionary* from, dictionary* to);
// A value that leaves the holder's store without being freed with it gives up its link.
void unlink_value(dictionary* d, const atom& v);
// Frees every key of a store taken out of `d`, with what it owns.
void free_store(dictionary* d, Store& s);
// Stores a value that the caller made (a string, an array): on failure it is freed.
zub_err store_made(dictionary* d, symbol* key, object* made, long flags);
// As store_made with flags 0, for an array made just now from the `n` atoms at `av` (its own are
// a copy of them): one whose atoms hold no object is linked without the circle check.
zub_err store_made_array(dictionary* d, symbol* key, atomarray* made, const atom* av, long n);
// dictionary_append_madearray with the atoms to look through given: the caller's, of which the
// array's are a copy just written into memory just taken, and slow to read back at once.
// Defined with the dictionaries.
zub_err append_made(dictionary* d, symbol* key, atomarray* made, const atom* av, long n);

}  // namespace zub::dictstore

namespace zub {
// As atomarray_setindex, for a caller that knows that neither the atom in place nor the new one
// holds a dictionary or an atom array, so there is no holder link to move: the conversion of a
// string into a symbol. The index must be in range. Defined with the atom arrays.
void atomarray_setindex_plain(atomarray* x, long index, const atom& a);
}  // namespace zub
