// Atom buffers: the plain counted array of atoms in which a box keeps its text (an object box's
// class name and arguments, read with the object-box lexer flags and printed back for editing).
// Unlike a message buffer it is not an object and its atoms keep their full form. Every change
// of the number of atoms makes a new block and frees the old one, so callers hold an atom
// buffer through the address of their pointer.
//
// Also the small utilities for atom lists: copying and cloning lists, making room for results,
// comparing atoms, and replacing argument references ("#1", "$1") by arguments, which is how an
// abstraction's box text receives the arguments it was made with.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct binbuf;

// One block from sysmem_newptr: the count, then the atoms (room for at least one).
struct atombuf {
  int32_t count;
  atom atoms[1];
};

// Making and freeing. A negative count counts as 0; atoms null leaves them zeroed.
ZUB_API atombuf* atombuf_new(long argc, const atom* argv);
ZUB_API void atombuf_free(atombuf* x);
ZUB_API long atombuf_count(atombuf* x);
// A new buffer of the message buffer's atoms from the cursors (pointing at atom n) to its end.
ZUB_API atombuf* atombuf_frombinbuf(binbuf* b, long p1, long p2, long n);

// Text. atombuf_text_flags replaces *x (freeing it) by the atoms of the text read with the
// lexer flags; atombuf_totext_flags prints the buffer into the caller's handle, resized to
// exactly the text (0 bytes for an empty buffer): 0, or 1 when the handle cannot grow (it then
// holds 1 byte and the length is 0).
ZUB_API void atombuf_text(atombuf** x, char** text, long length);
ZUB_API void atombuf_text_flags(atombuf** x, char** text, long length, long flags);
ZUB_API long atombuf_totext(atombuf* x, char** h, long* length);
ZUB_API long atombuf_totext_flags(atombuf* x, char** h, long* length, long flags);

// Evaluates the atoms (kernel/runtime/evaluate.h, aeval). With arguments the argument list is
// the long 0 followed by at most 19 of them; without, it is empty.
ZUB_API void* atombuf_eval(atombuf* x, long argc, atom* argv, void* receiver);

// Editing. atombuf_set rewrites the symbols of atoms [first, first + n) as binbuf_set does
// (n 0 with first 0: every atom). replace, prepend and append put a new buffer in *x's place;
// the given atoms are rewritten like atombuf_set in the new buffer, the caller's stay as they
// were.
ZUB_API void atombuf_set(atombuf* x, long first, long n);
ZUB_API void atombuf_replace(atombuf** x, symbol* s, long argc, atom* argv);
ZUB_API void atombuf_prepend(atombuf** x, symbol* s, long argc, atom* argv);
ZUB_API void atombuf_append(atombuf** x, symbol* s, long argc, atom* argv);
// Reading. atombuf_next: the atom at *index and the index moved on, 0; 1 at or past the end.
ZUB_API long atombuf_next(atombuf* x, long* index, atom* out);
ZUB_API long atombuf_firstatom(atombuf* x, atom* out);
// Replaces the atom at the index when it is below the count; answers the index.
ZUB_API long atombuf_subst(atombuf* x, const atom* a, long index);
// Bit 1: the first atom is the symbol "patcher" or "p"; bit 2: some atom is a semicolon or a
// comma.
ZUB_API long atombuf_misc(atombuf* x);

// Argument references. atom_replacearg replaces a reference "<marker><digit>..." (a symbol, or
// the text of a string object) by element <digit> of the list, and with the marker "$" also
// dollar atoms and dollar symbols: 1 when it did, else 0. A missing element becomes "#<digit>"
// with `keep`, else 0. A string object replaced is freed unless `keepstring`.
ZUB_API long atom_replacearg(atom* a, long argc, const atom* argv, char marker, long keep,
                             long keepstring);
ZUB_API long atombuf_replaceargs(atombuf* x, long argc, const atom* argv, char marker, long keep);
namespace zub {
// Whether atom_replacearg would replace the atom (whatever the list): a reference of the marker.
bool atom_refersarg(const atom* a, char marker);
}  // namespace zub
ZUB_API long atombuf_replacepoundargs(atombuf* x, long argc, const atom* argv);

// The save form of the first min(count, max) atoms: separators, dollar atoms and dollar symbols
// become symbols of their text, symbols that need escaping the symbols of their escaped text.
// Answers how many atoms were looked at.
ZUB_API long atombuf_save(atombuf* x, atom* out, long max);
// Table extraction from atoms: 0 with a new handle of the 32-bit longs that follow the symbol
// `s`; 1 when the atoms do not start with `s`; -1 when the handle cannot be made.
ZUB_API long atombuf_gethandle(long argc, const atom* argv, char*** h, long* n, symbol* s);

// Atom lists. With *count and *atoms both set the caller's array is filled (at most *count
// atoms), else a new array is made (free it with sysmem_freeptr). 0, or -1.
ZUB_API zub_err copyatoms(long n, const atom* src, long* count, atom** atoms);
// The same, then every object atom holds a clone of its object.
ZUB_API zub_err cloneatoms(long n, const atom* src, long* count, atom** atoms);
// Room for one atom (or n): the caller's when *count and *atoms are set (allocated 0;
// atom_alloc_array answers -1 when the caller's room is smaller than n), else a new array
// (allocated 1). 0, -1 or ERR_OUT_OF_MEMORY. `allocated` may be null.
ZUB_API zub_err atom_alloc(long* count, atom** atoms, char* allocated);
ZUB_API zub_err atom_alloc_array(long n, long* count, atom** atoms, char* allocated);
// 1 when equal: longs by value, a long and a float when the float truncated equals the long with
// a fractional part below 0.001, floats by value, symbols by identity; anything else never.
ZUB_API long atom_equal(const atom* a, const atom* b);
ZUB_API int32_t atom_toint(const atom* a);
ZUB_API double atom_tofloat(const atom* a);
