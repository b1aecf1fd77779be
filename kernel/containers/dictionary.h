// Dictionaries: the structured-data container of the system. Symbol keys map to atoms; an atom
// may hold a nested dictionary, an atom array or a string object, so trees of any depth can be
// built. Keys keep the order in which they were first stored, and storing a key again replaces
// its value in place, so that text written from a dictionary lists its keys in a stable order.
//
// A dictionary is an object of the nobox class "dictionary". Its keys live in one compact store
// inside the record: an array of items (key, value, flags) in insertion order, with an open
// addressed index from key to item once the dictionary has more than a few keys (fewer are
// simply scanned). Storing or reading a key allocates nothing beyond the store's growth. An
// entry object (class "dictionary_entry") is made for a key only when a caller asks for one (a
// walk with `dictionary_funall`, the atom pointer of `dictionary_getatoms`); from then on the
// key's value and flags live in that entry, which goes with the key.
//
// Ownership: the dictionary owns its entries and, unless an entry's flags hold
// DICTIONARY_ENTRY_NOFREE or DICTIONARY_ENTRY_NOMESSAGES, the object held in the entry's value;
// removing or replacing the entry frees that object. Values read with the getters stay the
// dictionary's (nothing is copied, except by `dictionary_copyatoms`).
//
// Converting reads: most getters first turn a string object found in the value (or among an
// array value's atoms) into the symbol of its text, for good. The string object is freed when
// the dictionary (or the array) owned it.
//
// Threads: each single operation holds the dictionary's own lock (recursive, cheap when nobody
// else wants it), so threads may work on different keys at once. A sequence that must not
// interleave with another thread's (read, decide, write), and any use of the same key by several
// threads, is bracketed by `dictionary_transaction_lock` / `dictionary_transaction_unlock`
// (recursive). No operation takes the transaction mutex by itself. A read-only dictionary takes
// no locks at all. A walk releases the lock while its callback runs; keys removed during a walk
// leave at once (they are no longer found or counted) but their entries and values stay alive
// until the last walk ends.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/system/systhread.h"

struct atomarray;
struct binbuf;
struct dictionary_entry;

// One key of a dictionary's store. Once `entry` is made, the value and flags are the entry's
// and the item's own copies are no longer used.
struct dictionary_item {
  symbol* key;              // null once removed (the item leaves when the store is compacted)
  atom value;               // the value while there is no entry object
  dictionary_entry* entry;  // null until a caller asks for the key's entry
  int32_t flags;            // DICTIONARY_ENTRY_* while there is no entry object
};

// The dictionary record.
struct dictionary {
  object ob;
  dictionary_item* items;  // insertion order; [0, used) in use, removed items included
  int32_t used;
  int32_t room;          // items the block holds
  int32_t live;          // keys held
  int32_t indexmask;     // index slots minus one (a power of two minus one), 0 without index
  int32_t* index;        // item position + 1 by key hash, 0 for a free slot, in the items' block
                         // after the room; null while the items are scanned
  int32_t readonly;      // takes no locks
  int32_t walks;         // walks in progress
  int32_t depth;         // times the holder took the record lock
  void* holder;          // the thread holding the record lock, or null
  systhread_mutex lock;  // recursive; made and taken only by dictionary_transaction_lock
};
typedef dictionary _dictionary;

// One entry: its key, its value and whether an object value is owned.
struct dictionary_entry {
  object ob;
  symbol* key;
  atom value;
  int32_t flags;  // DICTIONARY_ENTRY_*
};
typedef dictionary_entry _dictionary_entry;

// Entry flags: either one means the object in the value is not owned (never freed by the
// dictionary).
enum : int32_t {
  DICTIONARY_ENTRY_NOFREE = 1,
  DICTIONARY_ENTRY_NOMESSAGES = 2,
};

// Slots of a dictionary's table when none are asked for (kept for callers: the store sizes
// itself).
constexpr long DICTIONARY_DEFAULT_SLOTS = 59;
// Room, terminator included, of the error text that `dictionary_get_ex` writes.
constexpr int DICTIONARY_ERRSTR_SIZE = 256;
// Longest key path `dictionary_get_ex` considers.
constexpr int DICTIONARY_KEYPATH_MAX = 2047;

// Creating and freeing. The store is made with the first key; the slot count is only a hint.
ZUB_API dictionary* dictionary_new(void);
dictionary* dictionary_new_hashsize(long slotcount);
// The class's free function: every key goes in insertion order with its entry and the object
// it owns.
void dictionary_free(dictionary* d);
// The class's prototype dictionary (kept in its extra store under "prototype"), made empty and
// read-only on first use; null for a null class.
ZUB_API dictionary* dictionary_prototypefromclass(zubclass* c);

// Storing. Each replaces the value of an existing key in place (keeping the key's position and
// freeing an owned object it held) or appends a new key at the end. 0, or -1 for a null
// dictionary, key or atom, a value of the wrong class, a dictionary stored inside itself (also
// through nested values), or no memory.
zub_err dictionary_appendatom_flags(dictionary* d, symbol* key, const atom* value, long flags);
ZUB_API zub_err dictionary_appendlong(dictionary* d, symbol* key, long value);
ZUB_API zub_err dictionary_appendfloat(dictionary* d, symbol* key, double value);
ZUB_API zub_err dictionary_appendsym(dictionary* d, symbol* key, symbol* value);
ZUB_API zub_err dictionary_appendatom(dictionary* d, symbol* key, const atom* value);
// A new string object holding a copy of the text.
ZUB_API zub_err dictionary_appendstring(dictionary* d, symbol* key, const char* value);
// The object becomes the dictionary's (flags 0), or is shared as the flags say.
ZUB_API zub_err dictionary_appendobject(dictionary* d, symbol* key, object* value);
ZUB_API zub_err dictionary_appendobject_flags(dictionary* d, symbol* key, object* value,
                                              long flags);
// A new atom array of copies of the atoms; the array owns the objects in them unless the flags
// hold 1 or 2.
ZUB_API zub_err dictionary_appendatoms(dictionary* d, symbol* key, long argc, atom* argv);
ZUB_API zub_err dictionary_appendatoms_flags(dictionary* d, symbol* key, long argc, atom* argv,
                                             long flags);
// Only an object of the class "atomarray" (resp. "dictionary"); anything else stays the caller's.
ZUB_API zub_err dictionary_appendatomarray(dictionary* d, symbol* key, object* value);
ZUB_API zub_err dictionary_appenddictionary(dictionary* d, symbol* key, object* value);
// A new atom array of every atom of the message buffer; -1 for an empty buffer.
ZUB_API zub_err dictionary_appendbinbuf(dictionary* d, symbol* key, binbuf* buffer);
// The attribute's current value: one atom (not owned) when it has one value and is not an
// array attribute, else a new atom array. -1 without such attribute, the reader's error when
// reading fails, 0 and nothing stored for an empty value.
ZUB_API zub_err dictionary_appendattribute(dictionary* d, symbol* key, symbol* attrname,
                                           object* obj);
zub_err dictionary_appendattribute_frozen(dictionary* d, symbol* key, symbol* attrname, long frozen,
                                          object* obj);
// The entry dictionary_appendattribute makes from a value already read from the attribute
// `attr`: nothing for no atoms.
zub_err dictionary_appendattributevalue(dictionary* d, symbol* key, void* attr, long ac, atom* av);

// Reading. Missing keys give -1 and leave the out values untouched unless noted.
ZUB_API zub_err dictionary_getatom(dictionary* d, symbol* key, atom* value);
ZUB_API zub_err dictionary_getlong(dictionary* d, symbol* key, long* value);
ZUB_API zub_err dictionary_getfloat(dictionary* d, symbol* key, double* value);
// A value that is not a symbol gives the empty symbol and -1.
ZUB_API zub_err dictionary_getsym(dictionary* d, symbol* key, symbol** value);
// Text of the value (not converting): a string's own text, a symbol's name, ";", ",", "$0" to
// "$9" for a dollar atom ("$0" outside 0 to 9), "$" and the name for a dollar symbol, the empty
// text for anything else. Every text stays valid as long as the value (interned or static).
ZUB_API zub_err dictionary_getstring(dictionary* d, symbol* key, const char** value);
// An absent key or a value that is not an object gives -1 and a null object.
ZUB_API zub_err dictionary_getobject(dictionary* d, symbol* key, object** value);
// As dictionary_getobject, then -1 (the object still handed out) for the wrong class.
ZUB_API zub_err dictionary_getatomarray(dictionary* d, symbol* key, object** value);
// -1 (value untouched) when absent or not an object; -1 with the object when it is not a
// dictionary.
ZUB_API zub_err dictionary_getdictionary(dictionary* d, symbol* key, object** value);
// An array value gives its count and its own atoms; any other value gives 1 and the entry's own
// atom. No copy.
ZUB_API zub_err dictionary_getatoms(dictionary* d, symbol* key, long* argc, atom** argv);
ZUB_API zub_err dictionary_getatoms_ext(dictionary* d, symbol* key, long stringstosymbols,
                                        long* argc, atom** argv);
// The atoms of dictionary_getatoms copied: into the caller's block (at most *argc atoms) when
// *argc and *argv are both set, else into a new block the caller frees with sysmem_freeptr.
ZUB_API zub_err dictionary_copyatoms(dictionary* d, symbol* key, long* argc, atom** argv);
// Sets the object's attribute from the key's values; from the class prototype when the
// dictionary is null or lacks the key. The setter's result, or -1.
ZUB_API zub_err dictionary_getattribute(dictionary* d, symbol* key, symbol* attrname, object* obj);
// Values found by a key path "a::b[2]::c" (see dictionary.cpp). The error text, when given,
// has room for DICTIONARY_ERRSTR_SIZE bytes.
ZUB_API zub_err dictionary_get_ex(dictionary* d, symbol* keypath, long* argc, atom** argv,
                                  char* errstr);

ZUB_API long dictionary_hasentry(dictionary* d, symbol* key);
ZUB_API long dictionary_entryisstring(dictionary* d, symbol* key);
ZUB_API long dictionary_entryisatomarray(dictionary* d, symbol* key);
ZUB_API long dictionary_entryisdictionary(dictionary* d, symbol* key);
ZUB_API long dictionary_getentrycount(dictionary* d);
// Keys in a new array (free it with dictionary_freekeys): in table order (which is insertion
// order here), or in insertion order. An empty dictionary gives 0 and null.
ZUB_API zub_err dictionary_getkeys(dictionary* d, long* numkeys, symbol*** keys);
ZUB_API zub_err dictionary_getkeys_ordered(dictionary* d, long* numkeys, symbol*** keys);
ZUB_API void dictionary_freekeys(dictionary* d, long numkeys, symbol** keys);
// The key at a position in insertion order, or null.
symbol* dictionary_getorderedkey(dictionary* d, long position);

// Readers with a default: when the reader fails, the default is handed out and -1 returned.
ZUB_API zub_err dictionary_getdeflong(dictionary* d, symbol* key, long* value, long def);
ZUB_API zub_err dictionary_getdeffloat(dictionary* d, symbol* key, double* value, double def);
ZUB_API zub_err dictionary_getdefsym(dictionary* d, symbol* key, symbol** value, symbol* def);
ZUB_API zub_err dictionary_getdefatom(dictionary* d, symbol* key, atom* value, atom* def);
ZUB_API zub_err dictionary_getdefstring(dictionary* d, symbol* key, const char** value,
                                        const char* def);
// On failure only *argv becomes the default (the count keeps what the caller put there). The
// copying form hands out the same pointers: the dictionary's atoms or the default.
ZUB_API zub_err dictionary_getdefatoms(dictionary* d, symbol* key, long* argc, atom** argv,
                                       atom* def);
ZUB_API zub_err dictionary_copydefatoms(dictionary* d, symbol* key, long* argc, atom** argv,
                                        atom* def);

// Removing and other operations.
ZUB_API zub_err dictionary_deleteentry(dictionary* d, symbol* key);
// Removes the entry without freeing its value, which the caller keeps.
ZUB_API zub_err dictionary_chuckentry(dictionary* d, symbol* key);
// Frees every entry and leaves an empty store (not read-only).
ZUB_API zub_err dictionary_clear(dictionary* d);
// fun(entry, argument) for every entry in insertion order.
ZUB_API zub_err dictionary_funall(dictionary* d, method fun, void* arg);
zub_err dictionary_readonly(dictionary* d, long readonly);
ZUB_API zub_err dictionary_transaction_lock(dictionary* d);
ZUB_API zub_err dictionary_transaction_unlock(dictionary* d);
// JSON text in a handle the caller owns, and back (the byte count is not used).
zub_err dictionary_serializeblob(dictionary* d, char*** handle);
zub_err dictionary_deserializeblob(dictionary* d, long size, const char* text);
// Posts every entry ("key: %s, type %ld, value %s"), to the system log with `syslog` set.
ZUB_API zub_err dictionary_dump(dictionary* d, long recurse, long syslog);

// Copies between dictionaries, entry by entry in the source's insertion order. Object values
// are cloned (the clone is owned by the destination), except values the source does not own,
// which are shared with the same flags. An object that cannot be cloned is reported on the
// system log and leaves a null object. -1 when either side is null or both are the same.
// `dictionary_clone_to_existing` clears the destination first; `dictionary_copy_to_existing`
// (and `dictionary_merge_to_existing`, the same) replaces same-named keys in place and appends
// new ones; `dictionary_copyunique` copies only keys the destination lacks;
// `dictionary_copyentries` only the keys of a null-terminated array.
ZUB_API dictionary* dictionary_clone(dictionary* src);
ZUB_API zub_err dictionary_clone_to_existing(dictionary* src, dictionary* dst);
zub_err dictionary_copy_to_existing(dictionary* src, dictionary* dst);
ZUB_API zub_err dictionary_merge_to_existing(dictionary* src, dictionary* dst);
ZUB_API zub_err dictionary_copyunique(dictionary* dst, dictionary* src);
ZUB_API zub_err dictionary_copyentries(dictionary* src, dictionary* dst, symbol** keys);

// Entries.
dictionary_entry* dictionary_entry_new(symbol* key, const atom* value);
// The class's free function: frees an owned object value.
void dictionary_entry_free(dictionary_entry* x);
// Frees an owned object value and leaves the entry holding nothing (type 0).
void dictionary_entry_freevalue(dictionary_entry* x);
ZUB_API symbol* dictionary_entry_getkey(dictionary_entry* x);
// A copy of the value, not converting.
ZUB_API void dictionary_entry_getvalue(dictionary_entry* x, atom* value);
// An array value's atoms or the entry's own atom (converting).
ZUB_API void dictionary_entry_getvalues(dictionary_entry* x, long* argc, atom** argv);
ZUB_API void dictionary_entry_getvalues_ext(dictionary_entry* x, long stringstosymbols, long* argc,
                                            atom** argv);

// When the atom holds a string object: the atom becomes the symbol of the string's text and
// the string object is freed.
void string_toatom(atom* a);

// Builds the classes "dictionary" and "dictionary_entry" with their messages (once) and
// registers them in "nobox"; the object system's start-up calls it.
void dictionary_initclass();

namespace zub {

// The class records, made on first use.
zubclass* dictionary_class();
zubclass* dictionary_entry_class();

// Dictionaries alive in the process right now.
long dictionary_instance_count();

// An entry's key, value and flags as they were when the copy was taken.
struct DictionaryEntryCopy {
  symbol* key;
  atom value;
  int32_t flags;
};
// The entries in insertion order, copied under the dictionary's lock: a walk over them may call
// code that changes the dictionary. Empty for null.
std::vector<DictionaryEntryCopy> dictionary_entries(dictionary* d);

// Calls fn with each key and its value in insertion order, as `dictionary_funall` does, without
// making entry objects. fn may change the dictionary as under `dictionary_funall`: keys removed
// meanwhile are skipped, what they held goes when the walk ends.
void dictionary_walk(dictionary* d, void (*fn)(symbol* key, const atom& value, void* ctx),
                     void* ctx);

// Walks `from` as dictionary_walk does to copy into `d` (not `from`) the keys it lacks: a key
// whose value holds no object and that `plain` accepts is appended where absent, as
// dictionary_append_absent appends it, and fn is called with each other key that `d` lacks, as
// dictionary_walk calls it (the key looked up under `d`'s lock just before). The plain keys met
// in a row are appended under one hold of `d`'s lock, with the look-up of the key after them,
// and the room for all the keys `d` lacks is made first, as dictionary_reserve_absent makes it;
// the two dictionaries' locks are never held together. `plain` runs under `d`'s lock: it must
// neither change a dictionary nor call anything that may. fn may change both dictionaries.
void dictionary_walk_absent(dictionary* d, dictionary* from, bool (*plain)(symbol* key, void* ctx),
                            void (*fn)(symbol* key, const atom& value, void* ctx), void* ctx);

// As dictionary_getatoms (converting, unless `convert` is false), for a caller that uses the
// atoms at once: a value that is not an atom array is copied into `*one`, which *argv then points
// to, so that no entry object is made for it.
zub_err dictionary_getatoms_now(dictionary* d, symbol* key, long* argc, atom** argv, atom* one,
                                bool convert = true);

// The key's entry object, made now when the key has none yet; null for an absent key (or no
// memory). The entry stays the dictionary's and goes with the key.
dictionary_entry* dictionary_entry_of(dictionary* d, symbol* key);

// Whether the dictionary is read-only (takes no locks).
bool dictionary_isreadonly(dictionary* d);

// Holds a dictionary's lock (none for a read-only dictionary) for a scope, e.g. while the
// caller reads the store directly: d->items[0, d->used), skipping items with a null key, values
// and flags through the two readers below. Nothing that may change the dictionary may run while
// it is held; `unlock` and `lock` let it go and take it again inside the scope (around a call
// that may).
class DictionaryLock {
 public:
  explicit DictionaryLock(dictionary* d);
  ~DictionaryLock();
  DictionaryLock(const DictionaryLock&) = delete;
  DictionaryLock& operator=(const DictionaryLock&) = delete;
  void unlock();
  void lock();

 private:
  dictionary* d_;
  bool held_;
};

// The record lock that every operation holds: recursive, taken by a compare-and-swap of the
// holder when nobody holds it. Most dictionaries are only ever used by one thread, for which it
// costs two atomic operations. The holder is the thread's own pointer (one register read,
// unique among running threads); only a lock another thread holds leaves the inline path.
void dictionary_record_lock_wait(dictionary* d, void* me);
inline void dictionary_record_lock(dictionary* d) {
  void* me = __builtin_thread_pointer();
  if (__atomic_load_n(&d->holder, __ATOMIC_RELAXED) == me) {
    ++d->depth;
    return;
  }
  void* expected = nullptr;
  if (!__atomic_compare_exchange_n(&d->holder, &expected, me, false, __ATOMIC_ACQUIRE,
                                   __ATOMIC_RELAXED))
    dictionary_record_lock_wait(d, me);
  d->depth = 1;
}
inline void dictionary_record_unlock(dictionary* d) {
  if (--d->depth == 0) __atomic_store_n(&d->holder, nullptr, __ATOMIC_RELEASE);
}

inline DictionaryLock::DictionaryLock(dictionary* d)
    : d_(d), held_(d && __atomic_load_n(&d->readonly, __ATOMIC_RELAXED) == 0) {
  if (held_) dictionary_record_lock(d_);
}
inline DictionaryLock::~DictionaryLock() {
  if (held_) dictionary_record_unlock(d_);
}
inline void DictionaryLock::unlock() {
  if (held_) dictionary_record_unlock(d_);
}
inline void DictionaryLock::lock() {
  if (held_) dictionary_record_lock(d_);
}

inline const atom& dictionary_item_value(const dictionary_item& it);
inline int32_t dictionary_item_flags(const dictionary_item& it);

// As dictionary_appendatom_flags with flags 0, for an atom array the caller has just made and
// stored nowhere else: when no atom of it holds an object it cannot close a circle, and it is
// linked to `d` without the check's walk. On failure the array stays the caller's.
zub_err dictionary_append_madearray(dictionary* d, symbol* key, atomarray* made);

// Makes room in `d` for `more` new keys, so that adding them grows its store at most once. Only
// room: no key, value or order changes, and nothing is done for a read-only `d`.
void dictionary_reserve(dictionary* d, long more);

// Makes room in `d` for `extra` new keys and those of `from` that `d` lacks, so that copying
// them in grows its store at most once. Only room: no key, value or order changes, and nothing
// is done for a read-only `d` or a large `from`.
void dictionary_reserve_absent(dictionary* d, dictionary* from, long extra);

// Appends the key with a value that holds no object, unless `d` has the key already: one
// look-up under one lock, as dictionary_hasentry and then dictionary_appendatom_flags (flags 0)
// do with nothing run between them. False, and nothing done, for a null dictionary or key or an
// object value; true otherwise (the key was there, was added, or there was no memory for it).
bool dictionary_append_absent(dictionary* d, symbol* key, const atom& value);

// Fills a new dictionary that no other thread can see yet and that holds nothing: `count` pairs
// laid out as (key symbol atom, value atom), in order, with one block for the store. No locks,
// and no search of the values for the dictionary itself (they were made by the caller, which
// is the JSON reader). A key met again replaces its value in place as an append would, freeing
// the object the earlier value held. False, with nothing taken, when memory runs out or an atom
// that should be a key is none. `containers` false says that no value holds a dictionary or an
// array (nothing to link to the new dictionary, so no value's class is looked up).
bool dictionary_fill_new(dictionary* d, const atom* pairs, long count, bool containers = true);

}  // namespace zub

namespace zub {

// The entry pointer is published whole (read-only dictionaries make entries without a writer's
// lock on their readers).
inline const atom& dictionary_item_value(const dictionary_item& it) {
  const dictionary_entry* e = __atomic_load_n(&it.entry, __ATOMIC_ACQUIRE);
  return e ? e->value : it.value;
}

inline int32_t dictionary_item_flags(const dictionary_item& it) {
  const dictionary_entry* e = __atomic_load_n(&it.entry, __ATOMIC_ACQUIRE);
  return e ? e->flags : it.flags;
}

}  // namespace zub
