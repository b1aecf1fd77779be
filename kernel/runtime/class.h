// Class records: built at run time from method lists and registered in name spaces.
//
// A class is made by `class_new`, given its messages with `class_addmethod` and its attributes
// with `class_addattr`, and published with `class_register` under its name in a name space
// ("box" for classes that can live in a patcher box, "nobox" for everything else). Objects are
// then created by class name and messages dispatched by selector.
//
// Classes are built and registered on the main thread; once registered, their attribute, extra
// and method tables are read-only and are read from any thread without locks.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct hashtab;

// Class flags.
enum : int32_t {
  CLASSFLAG_BOX = 1,
  CLASSFLAG_NEWDICTIONARY = 4,
  CLASSFLAG_SEALED = 8,
  CLASSFLAG_UI = 16,
  CLASSFLAG_ALIAS = 32,
  CLASSFLAG_NOATTRARGS = 128,
  CLASSFLAG_NOZERO = 256,
  CLASSFLAG_NOATTRMESSAGES = 65536,
  CLASSFLAG_PARAMETER = 262144,
  CLASSFLAG_OBJECTMETHODS = 1048576,
};

// The class record. Instance sizes are kept in full width: a class is never under-allocated.
struct zubclass {
  symbol* name;
  void* reserved;
  method free_fn;
  size_t size;            // instance size in bytes
  uint8_t small_header;   // instances carry only the messlist and magic words
  uint8_t noinlet;        // instances have no left inlet of their own
  // Instances hear their own notifications from the start, as if each had asked for it
  // (object_obex_autostimulate_set): no obex store is made until something stores into it.
  uint8_t selfnotify;
  symbol* filename;
  struct messlist* creator;
  method menu_fn;
  int32_t flags;
  int32_t messlist_count;  // slots, counting the two built-in entries and the end marker
  struct messlist* messlist;
  hashtab* attributes;
  hashtab* extra;
  intptr_t obex_offset;    // 0 none yet, > 0 byte offset, < 0 never
  hashtab* methods;
  method attr_get_fn;
  method attr_gettarget_fn;
  method attr_getnames_fn;
  zubclass* superclass;
  // Fixed places for the methods that untyped sends call most: the class's "bang", "int",
  // "float" and "list" methods when each takes exactly that message's parameters (no more than
  // the object; a long; a double; selector, count and atoms), else null, as for a class whose
  // objects have methods of their own. Kept in step by class_addmethod and class_register.
  method send_bang;
  method send_int;
  method send_float;
  method send_list;
  // The class's attributes in table order, kept by the dispatcher for the walk that cleans an
  // object's attributes (null until that walk first runs; never freed, aliases share it).
  void* attr_walk;
  // The last selector that the look-up in the hashed method table found nothing for, and the
  // method generation it was looked up at (0: nothing yet): optional methods ("stdargs", a
  // cord's "patchlineupdate") are asked for again and again of classes that lack them. Written
  // by class_fastmess_hashed only, read by zub::class_known_to_lack.
  symbol* lacks;
  uint64_t lacks_generation;
};

namespace zub {
namespace class_counters {
// Read in line where every attribute or method found by name asks; changed in class.cpp only.
extern uint64_t attributes_version;
extern uint64_t classes_freed;
extern uint64_t methods_generation;
extern uint64_t lookup_epoch;
}  // namespace class_counters

// Raised each time an attribute is added to a class: lists of a class's attributes made before
// are stale.
inline uint64_t class_attributes_version() {
  return __atomic_load_n(&class_counters::attributes_version, __ATOMIC_ACQUIRE);
}
void class_attributes_changed();
// Raised after each change to a class's methods (added, replaced, or a method table changed
// through the sticky tables): what a look-up found missing before may be there now. Never 0.
inline uint64_t class_methods_generation() {
  return __atomic_load_n(&class_counters::methods_generation, __ATOMIC_ACQUIRE);
}
// Raised after every change that can alter what typed dispatch finds for a selector on an
// object: a class's methods or attribute table, an attribute added to or taken from an object,
// an attribute renamed or its accessors replaced, per-object methods, a class freed, the
// new-object receiver. What a look-up found stays good while it is unchanged. Never 0.
inline uint64_t lookup_epoch() {
  return __atomic_load_n(&class_counters::lookup_epoch, __ATOMIC_ACQUIRE);
}
void lookup_epoch_bump();
}  // namespace zub

// The largest instance size a class may declare: sizes were once kept in 16 bits, and a larger
// class is refused rather than silently allocated too small.
constexpr size_t CLASS_MAX_INSTANCE_SIZE = 0xFFFF;

// Markers in the type bytes of message-list entry 0, read as one 32-bit word: "obex" for the
// classes of this object system, "KYV!" for objects of the outside matrix library.
constexpr uint32_t MESSLIST_MARKER_OBEX = 0x6F626578;
constexpr uint32_t MESSLIST_MARKER_KYV = 0x4B595621;

// Creator signatures keep at most six codes; method signatures at most seven.
constexpr int CLASS_CREATOR_MAXTYPES = 6;
constexpr int CLASS_METHOD_MAXTYPES = 7;

// Message lists larger than this many slots answer lookups from the `methods` table once the
// class is registered.
constexpr int32_t CLASS_MESSLIST_HASHED = 21;

// A method object: the object header followed by one message-list entry. It carries a copy of
// a class's (or an object's) entry for one selector and can carry attributes of its own.
struct method_object {
  object ob;
  struct messlist messlist;
};

// Building classes. The type lists end with 0.
ZUB_API zubclass* class_new(const char* name, method mnew, method mfree, long size, method mmenu,
                            int32_t type, ...);
ZUB_API zub_err class_addmethod(zubclass* c, method m, const char* name, ...);
ZUB_API zub_err class_addattr(zubclass* c, void* attr);
ZUB_API zub_err class_register(symbol* name_space, zubclass* c);
ZUB_API zub_err class_alias(zubclass* c, symbol* newname);
ZUB_API zub_err class_copy(symbol* src_name_space, symbol* src_classname,
                           symbol* dst_name_space, symbol* dst_classname);
ZUB_API zub_err class_free(zubclass* c);

// Finding classes. A null name space means "nobox".
ZUB_API zubclass* class_findbyname(symbol* name_space, symbol* classname);
ZUB_API zubclass* class_findbyname_casefree(symbol* name_space, symbol* classname);
ZUB_API zubclass* class_getifloaded(symbol* name_space, symbol* classname);
ZUB_API zubclass* class_getifloaded_casefree(symbol* name_space, symbol* classname);
// Finds the plug-in file of a class name and loads it: 0 on success, -1 when nothing is found
// or what is found is not a plug-in, else the loader's result.
ZUB_API zub_err class_load(symbol* classname);

// Name spaces: the table of one name space (made on first use) and its class names (the
// caller frees the array with sysmem_freeptr).
ZUB_API hashtab* class_namespace_fromsym(symbol* name_space);
ZUB_API zub_err class_namespace_getclassnames(symbol* name_space, long* count, symbol*** names);

// The per-class store of keyed values.
ZUB_API zub_err class_extra_store(zubclass* c, symbol* key, void* value);
ZUB_API zub_err class_extra_storeflags(zubclass* c, symbol* key, void* value, int32_t flags);
ZUB_API void* class_extra_lookup(zubclass* c, symbol* key);

// Sticky tables: items stored under a kind ("sticky_attr", "sticky_method", ...) are applied
// to every attribute or method added to the class afterwards.
ZUB_API zub_err class_sticky(zubclass* c, symbol* stickyname, symbol* s, void* o);
ZUB_API zub_err class_sticky_clear(zubclass* c, symbol* stickyname, symbol* s);

// Typed wrappers: the entry that typed dispatch uses for an ATYPE_CANT method.
ZUB_API zub_err class_addtypedwrapper(zubclass* c, method m, const char* name, ...);
ZUB_API struct messlist* class_typedwrapper_get(zubclass* c, symbol* s);

// Adornments: objects kept by the class under their own class names.
ZUB_API zub_err class_addadornment(zubclass* c, void* o);
ZUB_API void* class_adornment_get(zubclass* c, symbol* classname);

// Method lookup.
ZUB_API method class_method(zubclass* c, symbol* sel);
ZUB_API struct messlist* class_mess(zubclass* c, symbol* sel);
ZUB_API struct messlist* class_fastmess(zubclass* c, symbol* sel);
ZUB_API void* class_getmethod_object(zubclass* c, symbol* sel);

// Attributes. `class_attr_method` answers the setter of the attribute named `sel`, or the
// getter (with *isget 1) for "get" followed by an attribute's name; 0 without such attribute.
ZUB_API void* class_attr_get(zubclass* c, symbol* attrname);
ZUB_API method class_attr_method(zubclass* c, symbol* sel, void** attr, long* isget);
ZUB_API zub_err class_dumpout_wrap(zubclass* c);

// Paths, obex offset, name space and name.
ZUB_API zub_err class_setpath(zubclass* c, int16_t vol);
ZUB_API int16_t class_getpath(zubclass* c);
ZUB_API int32_t class_isexternal(zubclass* c);
ZUB_API int32_t classname_isexternal(symbol* name);
ZUB_API zub_err class_obexoffset_set(zubclass* c, long offset);
ZUB_API long class_obexoffset_get(zubclass* c);
ZUB_API symbol* class_namespace(zubclass* c);
ZUB_API symbol* class_nameget(zubclass* c);

// Method objects.
ZUB_API void* method_object_new(method m, const char* name, ...);
ZUB_API void* method_object_new_messlist(struct messlist* m);
ZUB_API void method_object_free(method_object* x);
ZUB_API symbol* method_object_getname(method_object* x);
ZUB_API void method_object_setname(method_object* x, symbol* s);
ZUB_API method method_object_getmethod(method_object* x);
ZUB_API void method_object_setmethod(method_object* x, method m);
ZUB_API struct messlist* method_object_getmesslist(method_object* x);
ZUB_API void method_object_setmesslist(method_object* x, struct messlist* m);

namespace zub {

// Strips the suffixes of plug-in files from a file name (in place), which gives the name of the
// class the file defines; false when no plug-in file types are known.
bool strip_plugin_suffix(char* name);

// Whether the class is known to have no method for `sel` in its hashed method table: it is the
// class's remembered missing selector (see zubclass::lacks), and no method changed since.
inline bool class_known_to_lack(const zubclass* c, const symbol* sel) {
  // The pair is read as a sequence lock: its generation word is held at ~0 while a thread
  // writes the selector, and is taken only when it was the same, and current, before and after
  // the selector was read.
  if (__atomic_load_n(&c->lacks, __ATOMIC_RELAXED) != sel) return false;
  const uint64_t before = __atomic_load_n(&c->lacks_generation, __ATOMIC_ACQUIRE);
  if (before != class_methods_generation()) return false;  // also nothing yet, or being written
  const symbol* s = __atomic_load_n(&c->lacks, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  return s == sel && __atomic_load_n(&c->lacks_generation, __ATOMIC_RELAXED) == before;
}

// The look-up in a class's hashed method table, for a selector not known to be missing: a miss
// is remembered (zubclass::lacks).
struct messlist* class_fastmess_hashed(zubclass* c, symbol* sel);

// class_fastmess for a class and selector already checked non-null, inline for dispatch: a
// short list is scanned here, a hashed one is asked through class_fastmess_hashed unless the
// selector is known missing.
inline struct messlist* fastmess(zubclass* c, symbol* sel) {
  // The count may grow while another thread adds a method to a hashed class (whose look-ups
  // go through the locked table): read once, as a whole.
  const int32_t count = __atomic_load_n(&c->messlist_count, __ATOMIC_RELAXED);
  if (c->methods && count >= CLASS_MESSLIST_HASHED)
    return class_known_to_lack(c, sel) ? nullptr : class_fastmess_hashed(c, sel);
  struct messlist* list = c->messlist;
  if (!list) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && !list[i].sym) break;  // entry 0 holds the class, not a selector
    if (list[i].sym == sel) return &list[i];
  }
  return nullptr;
}

// The marker in entry 0 of a message list (one of MESSLIST_MARKER_*, or anything else for
// legacy lists). `list` is entry 0. Inline: every dispatch reads it.
inline uint32_t messlist_marker(const struct messlist* list) {
  if (!list) return 0;
  uint32_t marker;
  __builtin_memcpy(&marker, list[0].types, sizeof marker);
  return marker;
}

// The "method_object" class, made on first use (it is needed while the first classes are still
// being built).
zubclass* method_object_class();

// The table of class name spaces, made by `obex_init`; null before.
hashtab* class_namespaces();
bool class_namespaces_make();

// Stores a class in a name space: refuses a taken name with ERR_DUPLICATE, records the name
// space in the class, and warns when the same record was registered elsewhere before.
zub_err class_doregister(symbol* name_space, zubclass* c);
// How many classes were freed so far: what was found in a class stays valid while this number
// is unchanged.
inline uint64_t classes_freed() {
  return __atomic_load_n(&class_counters::classes_freed, __ATOMIC_ACQUIRE);
}
// Adds a whole message-list entry (selector, function, signature) as class_addmethod does.
zub_err class_addentry(zubclass* c, const messlist& entry);
// Brings the class's fixed send places up to date with its message list.
void class_refresh_sendslots(zubclass* c);
// Classes built on first use. A builder registered for a name space and a class name runs, once,
// the first time a class of that name is asked for there (found or got if loaded, also in any
// case), or before the classes of any name space are listed or its table is handed out. It
// registers its classes itself, as it would have at start-up, and must do nothing when they
// exist already. Several names may share one builder (a builder that makes several classes): it
// runs once for all of them.
void class_register_lazy(symbol* name_space, symbol* classname, void (*build)());
// Runs every builder still waiting, in the order they were registered.
void class_build_lazy();
// How many names still wait for their builders.
size_t class_lazy_waiting();
// The "sendbox" method of box classes: forwards a message (the first argument is its selector)
// to the object's box ("#B") by typed dispatch; -1 without box or selector.
void* class_sendbox(object* x, symbol* s, long argc, atom* argv);

// Reads the variadic type list of a method signature into `types` (8 bytes, zero-filled):
// at most CLASS_METHOD_MAXTYPES codes, up to the first 0. Answers whether the limit was reached.
bool read_method_types(char types[8], va_list args);

}  // namespace zub
