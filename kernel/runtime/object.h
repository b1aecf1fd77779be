// Objects: the header every instance starts with, allocation and creation by class name,
// freeing (with notification of dependants and purging of what the object left in the
// scheduler), and the obex: a per-object store of keyed values that holds an object's own
// attributes and methods, its patcher ("#P"), box ("#B"), scheduler ("#S"), registration and
// retain count.
//
// Validity: an object is valid from `object_alloc` until the end of its free. Every check of
// validity asks the registry of live objects (kernel/system/liveness.h) only, so freed memory is
// never read: for most objects made by `object_alloc` the registry keeps their class and
// validity with their life (read without a lock); a record marked live by its owner
// (`zub::object_mark_live`) has its magic word read while the registry vouches for it.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/types.h"
#include "kernel/system/liveness.h"

struct hashtab;

// The record of an obex store: what an object's store keeps in fields of its own, in one block
// that lives as long as the store. The keyed table of its other entries is made the first time
// one is stored (or the table itself is asked for): most objects of a loaded patcher only ever
// keep their patcher and box. Counts and flags are 32-bit; references are pointer-wide.
struct mobex {
  int32_t flags;          // OBEX_FLAG_*
  int32_t retain;         // retain count, changed atomically; 1 when made
  method notify_fn;       // cached "notify" method; MOBEX_NOTIFY_UNKNOWN until looked up
  hashtab* table;         // the entries the record does not keep; null until one is stored
  hashtab* attributes;    // own attributes (mirrors the key "attributes")
  object* patcher;        // "#P"
  object* box;            // "#B"
  void* time;             // mirrors the key "time"
  object* scheduler;      // "#S"
  symbol* reg_namespace;  // name space of its registration
  symbol* reg_name;       // registered name; the sender name of its self-notifications
  object* reg_object;     // its registration record
  void* attached;         // the one it is attached to, or a linklist of them from two on
  int32_t attach_count;   // registered objects this object is attached to
  // The entry "inheritab", kept here rather than in the table: nearly every styled box stores
  // one. Its state is the HASHTAB_* flags it was stored with, and MOBEX_INHERIT_HELD while it is
  // there (its value may be null).
  uint32_t inherit_state;
  void* inherit_value;
};

inline constexpr uint32_t MOBEX_INHERIT_HELD = 0x80000000u;

// Flags of `mobex::flags`.
enum : int32_t {
  OBEX_FLAG_SELFNOTIFY = 1,  // the object hears its own notifications
  OBEX_FLAG_REGISTERED = 2,
  OBEX_FLAG_HASCLIENTS = 4,
  OBEX_FLAG_SCHEDPURGE = 16,    // owns clocks to purge when freed
  OBEX_FLAG_QUEUEPURGE = 32,    // owns queue elements to purge when freed
  OBEX_FLAG_CONSOLEPURGE = 64,  // left console lines to purge when freed
};

// The value of `mobex::notify_fn` before the "notify" method was looked up.
inline const method MOBEX_NOTIFY_UNKNOWN = reinterpret_cast<method>(intptr_t(74));

// Creation and freeing.
ZUB_API void* object_alloc(zubclass* c);
ZUB_API void* object_new_imp(void* p1, void* p2, void* p3, void* p4, void* p5, void* p6, void* p7,
                             void* p8, void* p9, void* p10);
ZUB_API void* object_new_typed(symbol* name_space, symbol* classname, long argc, atom* argv);
ZUB_API void* object_new_typed_flags(symbol* name_space, symbol* classname, long argc, atom* argv,
                                     long flags);
ZUB_API void* object_dictionaryarg(long ac, atom* av);
ZUB_API zub_err object_free(void* x);
ZUB_API void freeobject(object* op);

// Class and name.
// The class of a valid object; null for null, freed or class-less objects.
ZUB_API zubclass* object_class(void* obj);
// The class name of a valid object; the empty symbol for null, freed or class-less objects.
ZUB_API symbol* object_classname(void* obj);
ZUB_API int32_t object_classname_compare(void* x, symbol* name);
ZUB_API symbol* object_namespace(void* x);

// Notification: the object's own "notify" (when it listens to itself), its attached clients,
// and its box. -1 for an invalid object, else 0.
ZUB_API zub_err object_notify(void* x, symbol* s, void* data);

// The obex store.
ZUB_API void* object_obex_get(void* x);
// The object's store, made when missing; null when the object cannot hold one (see
// zub::obex_enforce).
ZUB_API void* object_obex_enforce(void* x);
ZUB_API zub_err object_obex_set(void* x, void* obex);
ZUB_API zub_err object_obex_lookup(void* x, symbol* key, void** val);
ZUB_API zub_err object_obex_lookuplong(void* x, symbol* key, long* val);
ZUB_API zub_err object_obex_lookupsym(void* x, symbol* key, symbol** val);
ZUB_API zub_err object_obex_store(void* x, symbol* key, void* val);
ZUB_API zub_err object_obex_storeflags(void* x, symbol* key, void* val, long flags);
ZUB_API zub_err object_obex_storelong(void* x, symbol* key, long val);
ZUB_API zub_err object_obex_storesym(void* x, symbol* key, symbol* val);
ZUB_API zub_err object_obex_chuck(void* x, symbol* key);
ZUB_API void* object_obex_dumpout(void* x, symbol* s, long argc, atom* argv);

// Own attributes and methods of one object.
ZUB_API zub_err object_addattr(void* x, void* attr);
ZUB_API zub_err object_deleteattr(void* x, symbol* attrsym);
ZUB_API zub_err object_chuckattr(void* x, symbol* attrsym);
ZUB_API zub_err object_addmethod(void* x, method m, const char* name, ...);
ZUB_API zub_err object_deletemethod(void* x, symbol* s);
ZUB_API zub_err object_chuckmethod(void* x, symbol* s);
ZUB_API zub_err object_sticky(void* x, symbol* stickyname, symbol* s, void* o);
ZUB_API zub_err object_sticky_clear(void* x, symbol* stickyname, symbol* s);
ZUB_API zub_err object_attrhash_apply(void* x, hashtab* attrs);

// Cloning.
ZUB_API void* object_clone(void* x);
ZUB_API int32_t class_clonable(zubclass* c);
ZUB_API int32_t object_clonable(void* x);
ZUB_API void* object_clone_generic(void* x);

// The attribute lock of an object (made on its first lock).
ZUB_API zub_err object_attr_lock(void* x);
ZUB_API zub_err object_attr_unlock(void* x);

// The calling thread's inheritance stack: the most derived class whose instance is being
// constructed; `object_alloc` makes that class's instance and clears the stack.
ZUB_API zubclass* class_inheritance_stack_get(void);
ZUB_API void class_inheritance_stack_set(zubclass* c);

// Kept for plug-ins; they do nothing.
ZUB_API void object_zero(void* x);
ZUB_API void object_obex_free(void* x);

// Set to 1 by the object-box constructor after it binds the new box to the symbol "#B":
// the next object of a box class allocated takes that box as "#B" (unless it is a UI class)
// and clears the flag.
extern uint8_t g_jnewobj_fresh_poundb;

namespace zub {

// A lock around copying an attribute value of several words into or out of an object (a
// colour's four components), so that a reader on another thread never sees half of a new value.
// It is one of a few dozen word locks chosen by the object's address: take it only around a
// plain copy that calls nothing which could take it again.
void attr_value_lock(const void* x);
void attr_value_unlock(const void* x);

// Whether the pointer is a valid object: live in the registry of objects, with the magic word.
bool object_valid(const void* x);
// The class of a valid object, null for anything else: object_valid and object_class in one
// read of the registry.
zubclass* object_valid_class(const void* x);

// The registry keeps with the life of each object made by `object_alloc` what its header said
// when it was made: bit 1 says the word is kept, bit 0 that the object is valid, the rest is the
// class.
inline constexpr uintptr_t kObjectPayloadKept = 2;
inline constexpr uintptr_t kObjectPayloadValid = 1;

// The same answer as object_valid, made in line from the registry's word where it is kept: for
// the paths that check every message.
inline bool object_valid_inline(const void* x) {
  uintptr_t payload;
  if (!object_live_payload(x, &payload)) return false;
  if (payload & kObjectPayloadKept) return (payload & kObjectPayloadValid) != 0;
  return object_valid(x);
}
// One read of a valid object's life, for a caller that calls out (a callback may free the
// object) and then notifies it: while that very life goes on, its class is still the one read.
struct ObjectLife {
  ArenaFind find;  // empty: not kept in the arena with its class (ask the registry again)
  uint64_t word = 0;
  zubclass* cls = nullptr;
};
// The same answer as object_valid_inline, keeping in `life` what was read.
inline bool object_valid_life(const void* x, ObjectLife* life) {
  if (const ArenaFind f = object_arena_record(x)) {
    uintptr_t payload;
    uint64_t word;
    int live = object_read_payload(f, &payload, &word);
    if (live == 0) return false;
    if (live > 0 && (payload & kObjectPayloadKept)) {
      if (!(payload & kObjectPayloadValid)) return false;
      life->find = f;
      life->word = word;
      life->cls = reinterpret_cast<zubclass*>(payload & ~(kObjectPayloadKept | kObjectPayloadValid));
      return true;
    }
  }
  return object_valid(x);
}
// object_notify(x, s, data), answered without asking the registry again while `life` (read by
// object_valid_life) goes on.
zub_err object_notify_life(void* x, const ObjectLife& life, symbol* s, void* data);

// As `object_alloc`, with `extra` cleared bytes after the instance, 8-byte aligned, whose start
// `*room` is set to (a record that keeps a small part of itself in the same block: one block
// and one life record fewer). The instance may be of a subclass (the inheritance stack).
void* object_alloc_extra(zubclass* c, size_t extra, void** room);
// Objects not made by `object_alloc` (static records) join and leave the registry here, so
// that the checks above accept them while they exist.
void object_mark_live(object* x);
void object_mark_dead(object* x);

// The table of an object's obex store, made (with the store's record) when missing: null when
// the object cannot hold one (a small-header class without obex offset, a class with a negative
// offset, an invalid object).
hashtab* obex_enforce(void* x);
// The record of an object's obex store, made when missing, without a table (null as above): what
// changes only the record's fields (flags, registration, "#P", "#B", "#S") needs no more.
mobex* obex_record_enforce(void* x);
// The table of the store whose record is `m`, made when missing (null for null).
hashtab* obex_table_of(mobex* m);
// Gives the object the record `m` (null: none), where its class keeps it; false when it cannot
// hold one.
bool obex_set_record(object* o, mobex* m);
// The mobex record of an obex store's table (null for a table that is not an obex).
mobex* obex_record(hashtab* obex);
mobex* object_mobex(void* x);
// The same for an object known to be valid, of class `c` (not null): without a life check.
mobex* object_mobex_live(void* x, const zubclass* c);

// The number of objects in their free sequence on any thread right now.
int32_t freeobject_nesting();

// Frees the object when it is live; anything else (freed already, never an object) is left
// alone without a word. One read of the registry, where checking then freeing takes two: the
// containers free every value they own this way.
void object_free_if_live(void* x);

// The class of a live object (null for anything else) with the arena records of its slot, for a
// caller that checks the class, reads the object and then frees it: object_free_read frees it
// without reading the registry again. The object must stay the caller's alone in between.
zubclass* object_class_for_free(const void* x, ArenaRecord** at);
// The free sequence of object_free for an object whose class and records were just read.
void object_free_read(void* x, zubclass* c, ArenaRecord* at);

}  // namespace zub
