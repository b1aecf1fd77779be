// Atom arrays: a counted array of atoms wrapped as an object of the nobox class "atomarray", so
// that a list of values can be kept wherever an object can (a dictionary value, a parsed JSON
// array, an attribute value).
//
// Ownership: with flag ATOMARRAY_OWNS_OBJECTS set when the array is freed, every object held in
// its object atoms is freed with it. Replacing, removing or clearing atoms never frees objects.
//
// 64-bit cache: beside its atoms the array may keep a parallel block of `atom64`, whose floats
// are doubles, so that a caller that stored doubles reads back exactly what it stored. Every
// operation that changes the atoms drops the cache; `atomarray_getatoms64` rebuilds it from the
// atoms when it is missing. Writing through the pointer `atomarray_getatoms` answers does not
// tell the cache: callers using both forms change the array through its operations only.
//
// Every operation accepts a null array (answering -1, 0 or null).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// A 64-bit atom: the type code as in `atom`, then a value whose floats are doubles. Every
// other type keeps its value word as an atom does.
union atom64_word {
  int32_t w_long;
  double w_float;
  symbol* w_sym;
  object* w_obj;
};

struct atom64 {
  uint16_t type;
  atom64_word value;
};

// Atoms an array can hold inside its record.
constexpr int32_t ATOMARRAY_INLINE_ATOMS = 4;

// The array record. A few atoms given when the array is made live inside the record itself (no
// block of their own: most arrays of a document are that short); more, and every array that
// grows beyond them, are a sysmem block.
//
// The two 32-bit fields sit together so that the holders' word fits where their padding was:
// the record stays 128 bytes.
struct atomarray {
  object ob;
  int32_t count;    // number of atoms
  int32_t flags;    // ATOMARRAY_OWNS_OBJECTS
  atom* atoms;      // `count` atoms: `inlineatoms` or a sysmem block; null when empty
  atom64* atoms64;  // null, or `count` 64-bit atoms mirroring the atoms
  // The one container holding the array, while that is its only link and the array holds no
  // container through links, or a mark that its links are in the holders' table. Read and
  // written only by kernel/containers/holders.cpp, under its lock; zero in a new array.
  uintptr_t heldby;
  atom inlineatoms[ATOMARRAY_INLINE_ATOMS];
};
static_assert(sizeof(atomarray) == 128);
typedef atomarray _atomarray;

enum : int32_t {
  ATOMARRAY_OWNS_OBJECTS = 1,  // objects held in object atoms are freed with the array
};

// Creating and freeing. `atomarray_new` copies the atoms (flags 0); a count below 1, null atoms
// or a failed allocation give an empty array. Null only when no object can be made.
ZUB_API atomarray* atomarray_new(long ac, atom* av);
// The class's free function: objects are freed when the array owns them.
void atomarray_free(atomarray* x);

// Contents. The setters replace the atoms with a copy (objects held by the old atoms are not
// freed): 0, or -1 for a null array, null atoms with a positive count or a count beyond 32 bits
// (nothing changes), or no memory (the array is then empty). `atomarray_setatoms64` keeps a copy of the 64-bit atoms as
// the cache.
ZUB_API zub_err atomarray_setatoms(atomarray* x, long ac, atom* av);
zub_err atomarray_setatoms64(atomarray* x, long ac, atom64* av);
// The count and the array's own atoms (no copy; null when empty): 0, or -1 for a null pointer.
ZUB_API zub_err atomarray_getatoms(atomarray* x, long* ac, atom** av);
// The count and the cache, built first when missing: 0, or -1 for a null pointer or no memory.
zub_err atomarray_getatoms64(atomarray* x, long* ac, atom64** av);
// Copies the atoms with copyatoms: with a non-zero *ac and a non-null *av into the caller's block
// (at most *ac atoms; *ac becomes the number copied), otherwise into a new block (released with
// sysmem_freeptr) and *ac becomes the count. 0, or -1.
ZUB_API zub_err atomarray_copyatoms(atomarray* x, long* ac, atom** av);

// One atom by index: 0, or -1 when the index is negative or not below the count, or a pointer
// is null.
ZUB_API zub_err atomarray_getindex(atomarray* x, long index, atom* av);
zub_err atomarray_setindex(atomarray* x, long index, atom* av);

// Copies. A duplicate shares the objects of its object atoms and has flags 0 (it keeps the
// 64-bit values when the source has a cache). A clone also takes the source's flags and holds a
// clone of every object; an object that cannot be cloned is reported on the system log and
// leaves its atom holding a null object.
ZUB_API atomarray* atomarray_duplicate(atomarray* x);
ZUB_API atomarray* atomarray_clone(atomarray* x);

ZUB_API long atomarray_getsize(atomarray* x);

// Appending; nothing happens for a null atom pointer.
ZUB_API void atomarray_appendatom(atomarray* x, atom* a);
ZUB_API void atomarray_appendatoms(atomarray* x, long ac, atom* av);
// Removes one atom (the following ones move down); an index outside the array changes nothing.
// A removed object is not freed.
ZUB_API void atomarray_chuckindex(atomarray* x, long index);
// Releases the atoms and the cache; objects are not freed.
ZUB_API void atomarray_clear(atomarray* x);

// Calls fun(pointer to atom, arg) for every atom in order. The function may change the array;
// the walk then goes on with the atoms the array holds at that point.
ZUB_API void atomarray_funall(atomarray* x, method fun, void* arg);

ZUB_API void atomarray_flags(atomarray* x, long flags);
ZUB_API long atomarray_getflags(atomarray* x);

// JSON text, through the JSON writer and reader classes ("jsonwriter", "jsonreader").
// `atomarray_serializeblob` hands out the writer's text handle (the caller frees it with
// sysmem_freehandle): the writer's result, or -1 for null pointers or when no writer exists.
// `atomarray_deserializeblob` parses the text; when it is an array, that array's contents (with
// its ownership flags) replace this array's, and string objects among them become symbols; the
// old contents are then freed as the old flags say. The parser's result, -1 without a reader.
zub_err atomarray_serializeblob(atomarray* x, char*** handle);
zub_err atomarray_deserializeblob(atomarray* x, long size, const char* text);

// Conversions between atoms and 64-bit atoms; nothing happens when either pointer is null.
void atom64_from_atom(atom64* dst, const atom* src);
void atom_from_atom64(atom* dst, const atom64* src);

// Builds the "atomarray" class with its messages and registers it in "nobox" (once).
void atomarray_init();

namespace zub {

// The class record; null before atomarray_init.
zubclass* atomarray_class();

// atomarray_new for atoms that hold no dictionary and no array: there is nothing to link to the
// new array, so the class of no object among them is looked up.
atomarray* atomarray_new_unlinked(long ac, atom* av);

// A new array holding all `ac` atoms, with `flags` set (ATOMARRAY_OWNS_OBJECTS: the objects they
// hold go with it); null, and nothing made, when the array or room for its atoms could not be
// had. `linked` false is atomarray_new_unlinked's case: atoms that hold no container.
atomarray* atomarray_new_whole(long ac, atom* av, long flags, bool linked = true);

// copyatoms under the name the dictionaries were first written against.
zub_err atoms_copyout(long n, const atom* src, long* ac, atom** av);

}  // namespace zub
