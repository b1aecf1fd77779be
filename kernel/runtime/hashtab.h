// Hash tables: keys are pointer-size words compared by identity (nearly always symbols), values
// are pointers (objects by default, or memory blocks, numbers and symbols stored as words).
//
// The table is a fixed array of an odd number of slots, each slot null or a `linklist` of
// entry objects, so each slot brings its own mutex, walks and deferred removal. The slot of a
// key is its low 32 bits, unsigned, modulo the slot count; new entries go to the end of their
// slot, a replaced value keeps its entry in place. Iteration order: slot 0 upward, and within a
// slot, first stored first.
//
// Ownership flags (per table and per entry): 1 or 2: the value is never freed (2: also no
// messages); 4: the value is a memory block released with `sysmem_freeptr`; 0x100 silent: no
// notifications. A value with neither 1, 2 nor 4 is freed as an object, and only when it is a
// live object, so that numbers and symbols stored with flags 0 are never taken for objects.
//
// Changes are announced to attached clients with `object_notify`: "hashtab_entry_new" after a
// store, "hashtab_entry_free" before an entry is removed (data: the key), "hashtab_free" after
// clearing and when the table is freed (data: null).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/types.h"

// The table record. The class is flagged not to zero new instances: `hashtab_new` sets every
// field.
struct hashtab {
  object ob;
  int32_t slotcount;  // odd, at least 1
  linklist** slots;   // each null (never used) or a list of entries
  uint64_t slotmagic;  // 2^64 / slotcount rounded up: a key's slot by multiplying, not dividing
  int32_t readonly;   // every slot list is read-only
  int32_t flags;      // ownership and silence of every entry
  void* mobex;        // the record of an object's obex store when this table is one, else null
  void* index;        // key -> slot element, for tables of many slots (see HASHTAB_INDEXED_SLOTS)
};
typedef hashtab _hashtab;

// An entry. The key is the first field after the object header: slot lists find entries by it.
struct hashtab_entry {
  object ob;
  symbol* key;
  void* value;
  int32_t flags;
  hashtab* parent;  // the table that holds the entry
};
typedef hashtab_entry _hashtab_entry;

// Ownership and silence flags.
enum : int32_t {
  HASHTAB_NOFREE = 1,      // the value is not owned
  HASHTAB_NOMESSAGES = 2,  // not owned, and methodall sends nothing to it
  HASHTAB_FREEPTR = 4,     // the value is a memory block
  HASHTAB_SILENT = 0x100,  // no notifications
};

constexpr int32_t HASHTAB_DEFAULT_SLOTS = 59;
// Tables made with at least this many slots are meant to hold many thousands of entries (the
// registry's name spaces and pointer map): besides their slot lists they keep an open-addressed
// index from key to slot element, so that finding, storing and removing a key costs the same
// however long the slot lists have grown. The slot lists still decide every order.
constexpr int32_t HASHTAB_INDEXED_SLOTS = 1000;

ZUB_API hashtab* hashtab_new(long slotcount);
// As hashtab_new, with `extra` zeroed bytes after the slot array in the same block, answered in
// `*room` (8-byte aligned; null when the table could not be made). They are the caller's and
// go with the table: a record that lives exactly as long as its table costs no block of its own.
hashtab* hashtab_new_with_room(long slotcount, size_t extra, void** room);
// The class's free function: frees every slot list (entries and, by the flags, values), then
// notifies "hashtab_free" unless silent.
void hashtab_free(hashtab* x);

ZUB_API zub_err hashtab_store(hashtab* x, symbol* key, void* val);
ZUB_API zub_err hashtab_storeflags(hashtab* x, symbol* key, void* val, long flags);
ZUB_API zub_err hashtab_store_safe(hashtab* x, symbol* key, void* val);
ZUB_API zub_err hashtab_storelong(hashtab* x, symbol* key, intptr_t val);
ZUB_API zub_err hashtab_storesym(hashtab* x, symbol* key, symbol* val);

ZUB_API zub_err hashtab_lookup(hashtab* x, symbol* key, void** val);
ZUB_API zub_err hashtab_lookupflags(hashtab* x, symbol* key, void** val, long* flags);
ZUB_API zub_err hashtab_lookupentry(hashtab* x, symbol* key, hashtab_entry** entry);
ZUB_API zub_err hashtab_lookuplong(hashtab* x, symbol* key, intptr_t* val);
ZUB_API zub_err hashtab_lookupsym(hashtab* x, symbol* key, symbol** val);

ZUB_API zub_err hashtab_delete(hashtab* x, symbol* key);
ZUB_API zub_err hashtab_chuckkey(hashtab* x, symbol* key);
ZUB_API zub_err hashtab_clear(hashtab* x);
ZUB_API zub_err hashtab_chuck(hashtab* x);

ZUB_API long hashtab_getsize(hashtab* x);
// Keys in iteration order: into the caller's array of *kc places when *kc and *kv are both set
// on entry, else into a new array (free it with sysmem_freeptr); *kc becomes the number
// written. An empty or null table gives 0 and a null array.
ZUB_API zub_err hashtab_getkeys(hashtab* x, long* kc, symbol*** kv);

// Callbacks: match(value, argument) answers nonzero for a match; walk functions are called as
// fun(entry, argument) (or fun(value, argument) for objfunall) and answer a pointer-size word.
ZUB_API zub_err hashtab_findfirst(hashtab* x, void** o, linklist_cmpfn cmpfn, void* cmpdata);
ZUB_API zub_err hashtab_funall(hashtab* x, method fun, void* arg);
zub_err hashtab_funall_sorted(hashtab* x, method fun, void* arg, linklist_cmpfn cmpfn);
ZUB_API zub_err hashtab_objfunall(hashtab* x, method fun, void* arg);
ZUB_API zub_err hashtab_methodall(hashtab* x, symbol* s, void* a1 = nullptr, void* a2 = nullptr,
                                  void* a3 = nullptr, void* a4 = nullptr, void* a5 = nullptr,
                                  void* a6 = nullptr, void* a7 = nullptr);
ZUB_API zub_err hashtab_methodall_imp(hashtab* x, symbol* s, void* a1, void* a2, void* a3, void* a4,
                                      void* a5, void* a6, void* a7);

ZUB_API zub_err hashtab_readonly(hashtab* x, long readonly);
ZUB_API zub_err hashtab_flags(hashtab* x, long flags);
ZUB_API long hashtab_getflags(hashtab* x);
ZUB_API zub_err hashtab_keyflags(hashtab* x, symbol* key, long flags);
ZUB_API long hashtab_getkeyflags(hashtab* x, symbol* key);

// Every value (or every entry) appended in iteration order to the given list, or to a new list
// (free policy 0) when none is given; an empty table answers the given list (null when none).
linklist* hashtab_tolinklist(hashtab* x, linklist* list);
linklist* hashtab_entriestolinklist(hashtab* x, linklist* list);

ZUB_API zub_err hashtab_print(hashtab* x);

// Always 0: Zub does not look for an attached debugger.
ZUB_API long zub_debug_is_debugger_attached(void);

// Entries.
hashtab_entry* hashtab_entry_new(symbol* key, void* value);
void hashtab_entry_free(hashtab_entry* x);
// Sends the message (selector and up to seven words) on to a live object value, unless the
// entry's or its table's flags hold 2 or 4.
void* hashtab_entry_forward(hashtab_entry* x, symbol* s, void* a1, void* a2, void* a3, void* a4,
                            void* a5, void* a6, void* a7);
// fun(value, argument) for a live object value.
void* hashtab_entry_objfun(hashtab_entry* x, method fun, void* arg);
void hashtab_entry_null(hashtab_entry* x);
// Adapts a value match function to entries: the match is (entry, argument) where the argument
// is {match function, its argument}.
int32_t hashtab_cmpfn(void* entry, void* pair);

// Builds the "hashtab" and "hashtab_entry" classes with their messages (once); the object
// system's start-up calls it and registers them in "nobox".
void hashtab_initclass();

namespace zub {

zubclass* hashtab_class();
zubclass* hashtab_entry_class();

// Copies the keys in iteration order into `buf`, at most `cap` of them, without allocating;
// answers how many keys the table holds (more than `cap`: the copy is partial).
long hashtab_keys_into(hashtab* x, void** buf, long cap);
// hashtab_store of a key the table does not hold yet, in one pass over its slot: a key already
// there keeps its value, answered in *held, and the answer is ERR_GENERIC (nothing stored,
// nothing announced). ERR_GENERIC with *held null: the table could not take the key.
zub_err hashtab_store_absent(hashtab* x, symbol* key, void* val, void** held);

// Asks the processor to start fetching the parts of the table that finding or storing `key` will
// reach first (its slot and, in a table of many slots, its index cell), so that work done
// meanwhile hides their cache misses. Changes nothing and takes no lock.
void hashtab_prefetch(hashtab* x, symbol* key);

// Calls f(key, value, ctx) for every entry in iteration order, with the lock of the entry's
// slot list held: f must not change the table, nor send messages that might.
void hashtab_each_locked(hashtab* x, void (*f)(symbol* key, void* value, void* ctx), void* ctx);

// Releases a value the way a table with `tableflags` releases an entry's value: when a store
// replaces it (`entry_free` false: nothing while either flags hold 1 or 2), or when the entry
// itself is freed (`entry_free` true). Flag 4 frees a memory block; else a live object is freed.
void hashtab_release_value(void* value, int32_t tableflags, int32_t entryflags, bool entry_free);

}  // namespace zub
