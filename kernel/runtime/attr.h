// Attribute objects: named, typed values of an object that are read and written by name.
//
// Every attribute is itself an object of the object system (an `_attr`), so it answers
// messages ("getname", "get", "set", "gettext" ...), can carry attributes of its own and can be
// given filter objects that transform values on the way in or out. Its class decides where the
// value lives:
// - `attr_offset`: at a byte offset inside the owning object;
// - `attr_offset_array`: as an array at an offset, with an optional 32-bit count field;
// - `attribute`: inside the attribute itself, guarded by the attribute's own mutex, so that one
//   attribute shared by a class can be read and written from several threads;
// - `attribute_threadspecific`: one integer per thread.
//
// Values travel as atoms: integers and floats are 32-bit on the way, so a "float64" value
// written through atoms carries 32-bit precision. The width of a stored element follows the
// machine: symbols, objects and pointers take a pointer, an "atom" a whole atom.
//
// Getters take (object, attribute, count in/out, atoms in/out): when the caller passes a
// non-zero count and an array, the array is filled (at most that many atoms) and the count set
// to what was written; otherwise the getter allocates the atoms and the caller frees them with
// sysmem_freeptr. Setters take (object, attribute, count, atoms).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/system/systhread.h"

// Flag bits of `_attr::flags`.
enum : int32_t {
  ATTRFLAG_NOGET = 0x1,         // "canget" answers 0
  ATTRFLAG_NOSET = 0x2,         // "canset" answers 0
  ATTRFLAG_USER_NOGET = 0x100,  // messages "get" + name do not reach it
  ATTRFLAG_USER_NOSET = 0x200,  // messages and "@" arguments do not set it
  // Bits 16-19 and 24-27: call modes of the getter and the setter ("getmethodtype").
  ATTRFLAG_BOXATTR = 0x10000000,  // an attribute of the box rather than of its object
  ATTRFLAG_DIRTY = 0x20000000,    // changed since the object's attributes were last cleaned
};

// The fields every attribute class shares, after the object header.
struct _attr {
  object ob;
  symbol* name;     // the empty symbol when set to null
  symbol* type;     // "char", "long", "int32", "atom_long", "float32", "float64", "symbol",
                    // "object", "pointer", "atom", "filepath"
  int32_t flags;    // ATTRFLAG_*
  method get;       // long get(object, attr, long* count, atom** atoms)
  method set;       // long set(object, attr, long count, atom* atoms)
  void* filterget;  // owned by the attribute; null when none
  void* filterset;
  void* reserved;
};

// A value at a byte offset inside the owning object.
struct _attr_offset {
  _attr attr;
  intptr_t offset;
};

// An array at a byte offset; `offsetcount` is the byte offset of its 32-bit element count
// inside the owning object, 0 when the array has none (all `size` elements then count).
struct _attr_offset_array {
  _attr attr;
  intptr_t offset;
  int32_t size;  // the most elements the array holds
  intptr_t offsetcount;
};

// A value held by the attribute: `size` elements of the type's width, guarded by `mutex`.
struct _attribute {
  _attr attr;
  char* data;
  int32_t size;
  systhread_mutex mutex;
};

// One integer per thread, kept under a thread-local key.
struct _attribute_threadspecific {
  _attr attr;
  void* values;  // an empty atom array, kept for the record's shape; never read
  systhread_key key;
};

// The clip filter: scales, then clips to [min, ziv], values of integer and float types.
struct _attr_filter_clip {
  object ob;
  symbol* type;   // the type of the values it filters; "float64" when made
  double scale;   // 1.0
  double min;     // 0.0
  double ziv;     // 1.0: the maximum
  char usescale;  // 0
  char usemin;    // 1
  char usemax;    // 1
};

// The proc filter: a function of the caller's, called as proc (object, attr, count, atoms).
typedef long (*attr_filter_procfn)(void* obj, void* attr, long ac, atom* av);
struct _attr_filter_proc {
  object ob;
  method proc;
};

// Constructors. The name is a character string (null gives the empty symbol); a null getter or
// setter installs the class's standard accessor. `attr_offset_new` keeps the type as given;
// the self-storing classes turn a null or empty type into "atom".
ZUB_API void* attr_offset_new(const char* name, symbol* type, long flags, method mget, method mset,
                              long offset);
ZUB_API void* attr_offset_array_new(const char* name, symbol* type, long size, long flags,
                                    method mget, method mset, long offsetcount, long offset);
ZUB_API void* attribute_new(const char* name, symbol* type, long flags, method mget, method mset);
ZUB_API void* attribute_threadspecific_new(const char* name, symbol* type, long flags, method mget,
                                           method mset);
ZUB_API void* attr_filter_clip_new(void);
ZUB_API void* attr_filter_proc_new(method proc);
// A self-storing attribute holding the atoms (sent "set" with no object). With no atoms, an
// attribute of type "symbol" holds the empty symbol.
ZUB_API void* attribute_new_atoms(const char* name, symbol* type, long flags, long ac, atom* av);

// The width in bytes of one stored element of the type; 0, with the console line
// "attribute: unknown type '%s'", for a type outside the table.
ZUB_API long attribute_sizeof(symbol* type);

// Builds and registers the attribute and filter classes; run once by obex_init. 0.
ZUB_API zub_err attr_init(void);

// The messages every attribute class answers (all ATYPE_CANT, reached through object_method).
// A null attribute answers the neutral value of each.
ZUB_API symbol* attr_getname(_attr* x);
ZUB_API symbol* attr_gettype(_attr* x);
// The accessor for "get" or "set": the filter wrapper while a filter is installed for that
// direction, else the getter or setter; null for another selector.
ZUB_API method attr_getmethod(_attr* x, symbol* which);
// The call mode of the getter or setter from the flag bits: 65 to 68, or ATYPE_GIMME.
ZUB_API long attr_getmethodtype(_attr* x, symbol* which);
ZUB_API long attr_canget(_attr* x);
ZUB_API long attr_canset(_attr* x);
ZUB_API long attr_usercanget(_attr* x);
ZUB_API long attr_usercanset(_attr* x);
// Installs a filter (the attribute owns it and frees the one it replaces) or, with null,
// removes and frees the one installed. -1 for an object that does not answer "filter".
ZUB_API long attr_filterget(_attr* x, void* filter);
ZUB_API long attr_filterset(_attr* x, void* filter);
ZUB_API void* attr_get_filterset(_attr* x);
// Reads or writes the value of `obj` through the installed filter or the accessor; answers the
// accessor's result.
ZUB_API long attr_get(_attr* x, void* obj, long* ac, atom** av);
ZUB_API long attr_set(_attr* x, void* obj, long ac, atom* av);
// The text of the value, for the types that have one: with *text null or *textsize 0 a new
// text is made (freed with sysmem_freeptr) and *textsize set to its size; otherwise the
// caller's buffer of *textsize bytes receives it. At most `maxatoms` atoms (not for "symbol"
// and "atom") and `maxchars` characters when those are above 0; a cut text ends with " ...".
ZUB_API long attr_gettext(_attr* x, void* obj, long* textsize, char** text, long maxatoms,
                          long maxchars, long flags);
ZUB_API long attr_setname(_attr* x, symbol* s);
ZUB_API long attr_settype(_attr* x, symbol* s);
// A null function installs the class's standard accessor.
ZUB_API long attr_setmethod(_attr* x, symbol* which, method m);
ZUB_API long attr_setflags(_attr* x, long flags);
ZUB_API long attr_getflags(_attr* x);
// Argument placeholders $1 .. $n for the value: n from the size (or the value held once the
// size is 5 or more), between 1 and 9.
ZUB_API long attr_getformat(_attr* x, void* obj, long* ac, atom** av);

// The accessors that "getmethod" answers while a filter is installed.
ZUB_API long attr_filterget_wrap(void* obj, _attr* x, long* ac, atom** av);
ZUB_API long attr_filterset_wrap(void* obj, _attr* x, long ac, atom* av);

// The standard accessors of the four attribute classes.
ZUB_API long attr_offset_get(void* obj, _attr_offset* x, long* ac, atom** av);
ZUB_API long attr_offset_set(void* obj, _attr_offset* x, long ac, atom* av);
ZUB_API long attr_offset_array_get(void* obj, _attr_offset_array* x, long* ac, atom** av);
ZUB_API long attr_offset_array_set(void* obj, _attr_offset_array* x, long ac, atom* av);
ZUB_API long attribute_method_get(void* obj, _attribute* x, long* ac, atom** av);
ZUB_API long attribute_method_set(void* obj, _attribute* x, long ac, atom* av);
ZUB_API long attribute_threadspecific_method_get(void* obj, _attribute_threadspecific* x, long* ac,
                                                 atom** av);
ZUB_API long attribute_threadspecific_method_set(void* obj, _attribute_threadspecific* x, long ac,
                                                 atom* av);

// The "filter" methods of the two filter classes, called as (filter, "filter", count, atoms,
// object, attribute); they change the atoms in place.
ZUB_API long attr_filter_clip_filter(_attr_filter_clip* x, symbol* s, long ac, atom* av, void* obj,
                                     void* attr);
ZUB_API long attr_filter_proc_filter(_attr_filter_proc* x, symbol* s, long ac, atom* av, void* obj,
                                     void* attr);

namespace zub {

// Most atoms a set filter sees: a filtered write keeps the first this many.
constexpr long kAttrFilterMaxAtoms = 256;

// The classes, once attr_init ran (null before).
zubclass* attr_offset_class();
zubclass* attr_offset_array_class();
zubclass* attribute_class();
zubclass* attribute_threadspecific_class();

// The flags of an attribute object (ATTRFLAG_*), as its "getflags" answers; 0 for none.
long attr_flags(void* attr);
// The same, setting `*plain` when the attribute is of the kernel's own classes, whose flags are
// the record's own field (read without a message).
long attr_flags(void* attr, bool* plain);

// The same for an attribute that an attribute table holds (so surely alive while the caller
// runs): the kernel's own classes are told from the attribute's header, without asking the
// registry of live objects.
long attr_flags_held(void* attr);

// Whether the attribute is of one of the kernel's own attribute classes, whose "getflags",
// "setflags" and "getmethod" answer the record's fields (so they may be read and written
// without a message). `held`: an attribute table holds it (else it is checked for life).
bool attr_is_plain(void* attr, bool held);

// For a plain attribute (see attr_is_plain): its accessor as "getmethod" answers it, and its
// flags changed as "setflags" would.
method attr_plain_accessor(void* attr, bool get);
void attr_plain_setflags(void* attr, long flags);

// The write path of an attribute an attribute table holds, in one step each: its setter when it
// is plain (what "getmethod" "set" answers; `*plain` false and null otherwise), and after the
// write the ATTRFLAG_DIRTY mark, made only when the attribute is still alive and plain (the
// setter may have freed it): false when nothing was marked.
method attr_plain_setter_held(void* attr, bool* plain);
bool attr_plain_mark_dirty(void* attr);

// The count attr_plain_frees reads (written by attr_plain_freed only).
extern uint64_t g_attr_plain_frees;
// What "getmethod" "set" answers for a plain attribute with a set filter: the filter's wrapper.
method attr_plain_filterset_method();

// The same steps for an attribute already known to be plain and alive (found in a list of
// plain attributes, and no plain record freed since, see attr_plain_frees): nothing is read from
// its header or asked of the registry of live objects.
// In line, as the two below: every attribute a document sets takes these steps.
inline method attr_plain_setter(void* attr) {
  auto* x = static_cast<_attr*>(attr);
  if (__builtin_expect(x->filterset != nullptr, 0)) return attr_plain_filterset_method();
  return x->set;
}
// In line: read for each key of every box dictionary applied to its object.
inline long attr_plain_flags(void* attr) {
  return long(__atomic_load_n(&static_cast<_attr*>(attr)->flags, __ATOMIC_RELAXED));
}
inline void attr_plain_mark_dirty_live(void* attr) {
  int32_t* flags = &static_cast<_attr*>(attr)->flags;
  const int32_t f = __atomic_load_n(flags, __ATOMIC_RELAXED);
  if (!(f & ATTRFLAG_DIRTY)) __atomic_store_n(flags, f | int32_t(ATTRFLAG_DIRTY), __ATOMIC_RELAXED);
}

// A count that grows whenever a record of the kernel's own attribute classes is freed (its free
// function counts it). While the count stays the same, a plain attribute that was alive is
// alive still: a setter that freed the attribute it was called for moves the count on.
inline uint64_t attr_plain_frees() { return __atomic_load_n(&g_attr_plain_frees, __ATOMIC_ACQUIRE); }
void attr_plain_freed();

// For an attribute an attribute table holds: when it is plain, clears its ATTRFLAG_DIRTY and
// answers true; else answers false and changes nothing.
bool attr_clean_held(void* attr);

// The function "getmethod" answers for "get", read from the record for the kernel's own
// attribute classes (the filter wrapper while a get filter is installed); null for an attribute
// of another class, which the caller then asks by message.
method attr_getter(void* attr);

// A count that grows whenever an attribute table gains or loses an attribute, or a self-storing
// attribute (every attribute of an attribute is one) is written or resized, or an accessor or
// filter replaced. What is worked out once from attributes and their attributes (which a class saves,
// their defaults) stays good while the count is unchanged.
uint64_t attr_generation();
void attr_generation_bump();

// One yes-or-no answer about attributes, kept for the last four attributes asked while the
// attribute generation stays the same: each caller keeps one of these per thread for a question
// every box of a class asks of the same few attributes. Joining an attribute table moves the
// generation on, so an answer kept for an address is never taken for a new attribute made there.
struct AttrAnswers {
  struct Known {
    void* attr;
    uint64_t generation;
    bool on;
  };
  Known known[4] = {};
  unsigned next = 0;

  // Whether an answer for `attr` is kept from generation `now` (then in `*on`).
  bool find(void* attr, uint64_t now, bool* on) const {
    for (const Known& k : known)
      if (k.attr == attr && k.generation == now) {
        *on = k.on;
        return true;
      }
    return false;
  }
  // Keeps the answer worked out in generation `now`, unless working it out changed attributes.
  void keep(void* attr, uint64_t now, bool on) {
    if (attr_generation() == now) known[next++ % 4] = Known{attr, now, on};
  }
};

}  // namespace zub
