// Atom lists from other shapes of data, and back.
//
// Code that talks to objects often holds its arguments as something other than an atom list: a
// line of text, a message buffer, another object's attribute value or value, a few plain values
// described by format letters, or a C array. The makers here turn each of those into atoms; the
// senders, attribute setters, attribute creators and object creators build the atoms with a
// maker and then send them as a typed message, set an attribute, make a self-storing attribute
// or make an object. The readers go the other way, into plain variables or C arrays.
//
// Makers take the list by address (count in/out, atoms in/out). When the caller passes both a
// non-zero count and a non-null array, the array is filled and the count (the room on entry)
// becomes the number of atoms made. Otherwise the maker allocates the atoms and the caller frees
// them with sysmem_freeptr. The senders, setters and creators below free what they had made.
//
// Format letters (part of the plug-in interface; `atom_setformat` takes, `atom_getformat`
// stores through the address of):
//   c  an int, kept as its 8-bit value (0-255)  | an 8-bit integer: the low 8 bits
//   l  a long (32 bits kept)                    | an int32_t
//   x  a long (32 bits kept)                    | an int32_t
//   f  a double (a float argument arrives so)   | a float
//   d  a double                                 | a double
//   s  a symbol                                 | a symbol pointer
//   o  an object                                | an object pointer
//   z  a C string; null gives "<NULL>"          | a C-string pointer: the symbol's name
//   a  an atom's address; null gives the long 0 | an atom: a copy
//   b  a message buffer: all its atoms          | (not read)
//   p  a C string: the atoms parsed from it     | (not read)
//   v  an object: its value                     | (not read)
//   @  an attribute name (symbol), an object:   | (not read)
//      the object's value of that attribute
// Array letters take a count (long), then an array; when reading, the count says how many
// values the array takes:
//   X  int32_t values          Z  C strings (null array or string: "<NULL>")
//   A  atoms (copies)          C  8-bit integers (0-255)
//   D  doubles                 F  floats
//   L  platform longs (long), after the console line "atom_setformat: warning! 'L' is
//      ambiguous!" (reading: "atom_getformat: ...")
//   O  objects                 S  symbols
// Any other character is passed over without taking an argument (or an atom).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct binbuf;

// Atom makers. Each answers 0, or the failure of its source.
// The atoms read from the text by the message-text lexer (no flags). With the caller's array at
// most its room; otherwise the text is counted first and at most 1,048,576 atoms are allocated.
// A null or empty text gives a count of 0. ERR_OUT_OF_MEMORY (count 0) when the atoms cannot be
// allocated.
ZUB_API zub_err atom_setparse(long* ac, atom** av, const char* parsestr);
// All the atoms of a message buffer (at most the room of the caller's array). A null or empty
// buffer gives a count of 0. -1 when the atoms cannot be allocated.
ZUB_API zub_err atom_setbinbuf(long* ac, atom** av, binbuf* buf);
// object_attr_getvalueof (obj, attrname, ac, av) and its result.
ZUB_API zub_err atom_setattrval(long* ac, atom** av, symbol* attrname, void* obj);
// object_getvalueof (obj, ac, av) and its result.
ZUB_API zub_err atom_setobjval(long* ac, atom** av, void* obj);
// Atoms from format letters (above). Without the caller's array the atoms are gathered in a
// work area of 2,048 and then copied into a new array of exactly the number made; with the
// caller's array a negative count gives a count of 0 at once. Array letters add at most the
// room left; the letters stop when the room is full. 0, or ERR_OUT_OF_MEMORY.
ZUB_API zub_err atom_setformat(long* ac, atom** av, const char* fmt, ...);
ZUB_API zub_err atom_setformat_va(long* ac, atom** av, const char* fmt, va_list args);
// Stores the atoms into the caller's variables by the format letters (above): each
// single-value letter takes the next atom (a null address uses it without storing), each array
// letter at most as many atoms as remain. Nothing happens for a count below 1. Always 0.
ZUB_API zub_err atom_getformat(long ac, atom* av, const char* fmt, ...);
ZUB_API zub_err atom_getformat_va(long ac, atom* av, const char* fmt, va_list args);

// Array makers (room, atoms, n, values): fill min(room, n) atoms from the first values; -1 when
// n is larger than the room, else 0. Array readers (count, atoms, n, values): fill min(count, n)
// values from the first atoms; -1 when n is smaller than the count, else 0. Nothing is filled
// (the result is the same) when either pointer is null or a count is below 1.
ZUB_API zub_err atom_setchar_array(long ac, atom* av, long count, const uint8_t* vals);
ZUB_API zub_err atom_setlong_array(long ac, atom* av, long count, const int32_t* vals);
// Platform longs are kept to 32 bits.
ZUB_API zub_err atom_setplatformlong_array(long ac, atom* av, long count, const long* vals);
ZUB_API zub_err atom_setfloat_array(long ac, atom* av, long count, const float* vals);
ZUB_API zub_err atom_setdouble_array(long ac, atom* av, long count, const double* vals);
ZUB_API zub_err atom_setsym_array(long ac, atom* av, long count, symbol* const* vals);
ZUB_API zub_err atom_setobj_array(long ac, atom* av, long count, void* const* vals);
ZUB_API zub_err atom_setatom_array(long ac, atom* av, long count, const atom* vals);
ZUB_API zub_err atom_getchar_array(long ac, const atom* av, long count, uint8_t* vals);
ZUB_API zub_err atom_getlong_array(long ac, const atom* av, long count, int32_t* vals);
ZUB_API zub_err atom_getplatformlong_array(long ac, const atom* av, long count, long* vals);
ZUB_API zub_err atom_getfloat_array(long ac, const atom* av, long count, float* vals);
ZUB_API zub_err atom_getdouble_array(long ac, const atom* av, long count, double* vals);
ZUB_API zub_err atom_getsym_array(long ac, const atom* av, long count, symbol** vals);
ZUB_API zub_err atom_getobj_array(long ac, const atom* av, long count, void** vals);
ZUB_API zub_err atom_getatom_array(long ac, const atom* av, long count, atom* vals);

// Senders: build the atoms, then object_method_typed (x, s, count, atoms, rv), whose result
// they answer.
ZUB_API zub_err object_method_parse(void* x, symbol* s, const char* parsestr, atom* rv);
ZUB_API zub_err object_method_binbuf(void* x, symbol* s, binbuf* buf, atom* rv);
ZUB_API zub_err object_method_attrval(void* x, symbol* s, symbol* attrname, void* obj, atom* rv);
ZUB_API zub_err object_method_objval(void* x, symbol* s, void* obj, atom* rv);
ZUB_API zub_err object_method_format(void* x, symbol* s, atom* rv, const char* fmt, ...);
ZUB_API zub_err object_method_char(void* x, symbol* s, uint8_t v, atom* rv);
ZUB_API zub_err object_method_long(void* x, symbol* s, int32_t v, atom* rv);
ZUB_API zub_err object_method_float(void* x, symbol* s, float v, atom* rv);
ZUB_API zub_err object_method_double(void* x, symbol* s, double v, atom* rv);
ZUB_API zub_err object_method_sym(void* x, symbol* s, symbol* v, atom* rv);
ZUB_API zub_err object_method_obj(void* x, symbol* s, void* v, atom* rv);
// The array senders put the atoms in an area of 2,048 of their own, or allocate them for the
// call when there are more. A null array or a count below 1 sends no atoms.
ZUB_API zub_err object_method_char_array(void* x, symbol* s, long ac, const uint8_t* vals,
                                         atom* rv);
ZUB_API zub_err object_method_long_array(void* x, symbol* s, long ac, const int32_t* vals,
                                         atom* rv);
ZUB_API zub_err object_method_float_array(void* x, symbol* s, long ac, const float* vals, atom* rv);
ZUB_API zub_err object_method_double_array(void* x, symbol* s, long ac, const double* vals,
                                           atom* rv);
ZUB_API zub_err object_method_sym_array(void* x, symbol* s, long ac, symbol* const* vals, atom* rv);
ZUB_API zub_err object_method_obj_array(void* x, symbol* s, long ac, void* const* vals, atom* rv);

// Attribute setters: build the atoms, then object_attr_setvalueof (x, attrname, count, atoms).
ZUB_API zub_err object_attr_setparse(void* x, symbol* attrname, const char* parsestr);
ZUB_API zub_err object_attr_setbinbuf(void* x, symbol* attrname, binbuf* buf);
ZUB_API zub_err object_attr_setattrval(void* x, symbol* attrname, symbol* srcattr, void* srcobj);
ZUB_API zub_err object_attr_setobjval(void* x, symbol* attrname, void* srcobj);
ZUB_API zub_err object_attr_setformat(void* x, symbol* attrname, const char* fmt, ...);

// Attribute creators: build the atoms, then attribute_new_atoms (kernel/runtime/attr.h).
ZUB_API void* attribute_new_parse(const char* name, symbol* type, long flags, const char* parsestr);
ZUB_API void* attribute_new_binbuf(const char* name, symbol* type, long flags, binbuf* buf);
ZUB_API void* attribute_new_attrval(const char* name, symbol* type, long flags, symbol* srcattr,
                                    void* srcobj);
ZUB_API void* attribute_new_objval(const char* name, symbol* type, long flags, void* srcobj);
ZUB_API void* attribute_new_format(const char* name, symbol* type, long flags, const char* fmt,
                                   ...);

// Object creators: build the atoms, then object_new_typed (name_space, classname, count, atoms).
ZUB_API void* object_new_parse(symbol* name_space, symbol* classname, const char* parsestr);
ZUB_API void* object_new_binbuf(symbol* name_space, symbol* classname, binbuf* buf);
ZUB_API void* object_new_attrval(symbol* name_space, symbol* classname, symbol* attrname,
                                 void* obj);
ZUB_API void* object_new_objval(symbol* name_space, symbol* classname, void* obj);
ZUB_API void* object_new_format(symbol* name_space, symbol* classname, const char* fmt, ...);

namespace zub {

// Atoms of an own area: 2,048 atoms kept per thread and reused, so that a typical call
// allocates nothing. A nested use on the same thread (a method that sends again) gets an area
// of its own. `data()` is null only when no memory could be had.
class AtomArea {
 public:
  static constexpr long kSize = 2048;
  AtomArea();
  ~AtomArea();
  AtomArea(const AtomArea&) = delete;
  AtomArea& operator=(const AtomArea&) = delete;
  atom* data() const { return atoms_; }

 private:
  atom* atoms_ = nullptr;
  int slot_ = -1;  // index of the per-thread area taken, -1 for one made for this use
};

// Atoms for a call with n values: the own area when n fits in it, else a sysmem block of n
// atoms freed when the holder goes. `data()` is null when the block cannot be allocated.
class CallAtoms {
 public:
  explicit CallAtoms(long n);
  ~CallAtoms();
  CallAtoms(const CallAtoms&) = delete;
  CallAtoms& operator=(const CallAtoms&) = delete;
  atom* data() const { return atoms_; }

 private:
  std::optional<AtomArea> area_;
  atom* atoms_ = nullptr;
  bool allocated_ = false;
};

// The atoms of a maker called in its allocating form (count 0, null atoms), freed when the
// holder goes. Pass `count()` and `av` on: count() also empties a list the maker left without
// atoms.
struct MadeAtoms {
  long ac = 0;
  atom* av = nullptr;
  MadeAtoms() = default;
  MadeAtoms(const MadeAtoms&) = delete;
  MadeAtoms& operator=(const MadeAtoms&) = delete;
  ~MadeAtoms();
  long count() {
    if (!av || ac < 0) ac = 0;
    return ac;
  }
};

// The most atoms atom_setparse allocates for one text.
constexpr long kMaxParsedAtoms = 1048576;

}  // namespace zub
