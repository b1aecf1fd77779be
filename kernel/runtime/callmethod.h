// Calling a method function directly with atoms built from plain values.
//
// The functions called here have the shape of gimme-back methods:
// `long f(x, symbol* s, long ac, atom* av, atom* rv)` (CONTRIBUTING.md, "Methods"). Each member
// of the family builds the atoms from its source, calls the function through the call unit and
// answers the function's result (its low 32 bits), or ERR_INVALID_PTR for a null function; the
// atoms are built, and released, in both cases.
//
// Plain values: `_char` makes a long of the 8-bit value (0-255), `_long` a long, `_float` and
// `_double` a float (a double is narrowed), `_sym` a symbol, `_obj` an object. The array members
// put their atoms in an area of 2,048 of their own, or allocate them for the call when there are
// more; a null array or a count below 1 passes no atoms. The text, message buffer, attribute
// value, object value and format members build the atoms with the makers of
// kernel/runtime/atomformat.h and free what those allocated.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct binbuf;

ZUB_API zub_err call_method_typed(method m, void* x, symbol* s, long ac, atom* av, atom* rv);

ZUB_API zub_err call_method_char(method m, void* x, symbol* s, uint8_t v, atom* rv);
ZUB_API zub_err call_method_long(method m, void* x, symbol* s, int32_t v, atom* rv);
ZUB_API zub_err call_method_float(method m, void* x, symbol* s, float v, atom* rv);
ZUB_API zub_err call_method_double(method m, void* x, symbol* s, double v, atom* rv);
ZUB_API zub_err call_method_sym(method m, void* x, symbol* s, symbol* v, atom* rv);
ZUB_API zub_err call_method_obj(method m, void* x, symbol* s, void* v, atom* rv);

ZUB_API zub_err call_method_char_array(method m, void* x, symbol* s, long ac, const uint8_t* vals,
                                       atom* rv);
ZUB_API zub_err call_method_long_array(method m, void* x, symbol* s, long ac, const int32_t* vals,
                                       atom* rv);
ZUB_API zub_err call_method_float_array(method m, void* x, symbol* s, long ac, const float* vals,
                                        atom* rv);
ZUB_API zub_err call_method_double_array(method m, void* x, symbol* s, long ac, const double* vals,
                                         atom* rv);
ZUB_API zub_err call_method_sym_array(method m, void* x, symbol* s, long ac, symbol* const* vals,
                                      atom* rv);
ZUB_API zub_err call_method_obj_array(method m, void* x, symbol* s, long ac, void* const* vals,
                                      atom* rv);

ZUB_API zub_err call_method_parse(method m, void* x, symbol* s, const char* parsestr, atom* rv);
ZUB_API zub_err call_method_binbuf(method m, void* x, symbol* s, binbuf* buf, atom* rv);
ZUB_API zub_err call_method_attrval(method m, void* x, symbol* s, symbol* attrname, void* obj,
                                    atom* rv);
ZUB_API zub_err call_method_objval(method m, void* x, symbol* s, void* obj, atom* rv);
ZUB_API zub_err call_method_format(method m, void* x, symbol* s, atom* rv, const char* fmt, ...);
