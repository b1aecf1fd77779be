// Atoms: the tagged values of message argument lists, attribute values and message text.
// Setters answer 0, or ERR_INVALID_PTR for a null atom; getters convert between numbers and
// answer 0, 0.0, the empty symbol or null for anything they cannot convert.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

ZUB_API zub_err atom_setlong(atom* a, int32_t b);
ZUB_API zub_err atom_setfloat(atom* a, double b);  // stored as the nearest 32-bit float
ZUB_API zub_err atom_setsym(atom* a, symbol* b);
ZUB_API zub_err atom_setobj(atom* a, void* b);

// Floats are truncated toward zero; a symbol is read as a decimal number, with the warning
// "<name>: bad number" when it does not start with one.
ZUB_API int32_t atom_getlong(const atom* a);
ZUB_API float atom_getfloat(const atom* a);
ZUB_API symbol* atom_getsym(const atom* a);
ZUB_API void* atom_getobj(const atom* a);
// A colour component: integers clipped to 0..255, floats scaled by 255 first.
ZUB_API uint8_t atom_getcharfix(const atom* a);
ZUB_API uint16_t atom_gettype(const atom* a);

// Whether an object atom holds a valid object of the class "string", "atomarray" or
// "dictionary".
ZUB_API int32_t atomisstring(const atom* a);
ZUB_API int32_t atomisatomarray(const atom* a);
ZUB_API int32_t atomisdictionary(const atom* a);
// The object of an object atom when it is valid and of the class named `classname`, else null.
ZUB_API void* atom_getobjclass(const atom* a, symbol* classname);

// Element `idx` of an argument list, converted as by the getters above: 0, or -1 with the
// result untouched when the index is out of range or a pointer is null.
ZUB_API zub_err atom_arg_getlong(int32_t* c, int32_t idx, int32_t ac, const atom* av);
ZUB_API zub_err atom_arg_getfloat(float* c, int32_t idx, int32_t ac, const atom* av);
ZUB_API zub_err atom_arg_getdouble(double* c, int32_t idx, int32_t ac, const atom* av);
ZUB_API zub_err atom_arg_getsym(symbol** c, int32_t idx, int32_t ac, const atom* av);

// Copies n atoms; the ranges may overlap.
ZUB_API void atom_copy(int32_t n, const atom* src, atom* dst);

// A caller's small array when n atoms fit in it (or n < 1), else a new heap array of n atoms;
// null when that cannot be had. Pair every call with atom_dynamic_end.
ZUB_API atom* atom_dynamic_start(atom* local_array, int32_t local_count, int32_t n);
// Frees what atom_dynamic_start allocated; the caller's own array is left alone.
ZUB_API void atom_dynamic_end(const atom* local_array, atom* array);

// Posts a dictionary as JSON text to the console; answers the result of freeing the writer,
// 0 when no writer could be made.
ZUB_API zub_err postdictionary(void* d);

namespace zub {

// One atom of a value, for code that hands single values on as atoms.
inline atom long_atom(int32_t v) {
  atom a;
  atom_setlong(&a, v);
  return a;
}
inline atom float_atom(double v) {
  atom a;
  atom_setfloat(&a, v);
  return a;
}
inline atom sym_atom(symbol* s) {
  atom a;
  atom_setsym(&a, s);
  return a;
}
inline atom obj_atom(void* o) {
  atom a;
  atom_setobj(&a, o);
  return a;
}

}  // namespace zub
