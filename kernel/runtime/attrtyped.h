// Typed attribute access and attribute filters.
//
// Code that knows the type of an attribute's value reads and writes it with one call instead of
// building atom lists. These wrap object_attr_getvalueof / object_attr_setvalueof, which find
// the attribute on the object (or on the object inside an object box), call its getter or
// setter, mark it changed and notify "attr_modified". Values pass as atoms, so every float or
// double written here is rounded to 32-bit precision on the way.
//
// Getters answer 0, 0.0 or null whenever the object, the name, the attribute or its getter is
// missing or the read fails; they never report. Setters answer -1 for null arguments, else the
// answer of object_attr_setvalueof (-1 when there is no such attribute or setter).
//
// The filter helpers equip an attribute with a clip filter (scaling, minimum, maximum) or a
// function of the caller's, for reading or for writing. They answer 0, or -1 when the attribute
// is null or the filter cannot be made.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// Single values.
ZUB_API int32_t object_attr_getlong(void* x, symbol* s);
ZUB_API zub_err object_attr_setlong(void* x, symbol* s, int32_t c);
ZUB_API float object_attr_getfloat(void* x, symbol* s);
ZUB_API zub_err object_attr_setfloat(void* x, symbol* s, float c);
ZUB_API symbol* object_attr_getsym(void* x, symbol* s);
ZUB_API zub_err object_attr_setsym(void* x, symbol* s, symbol* c);
// The low 8 bits of the integer, as a signed value (200 reads back as -56).
ZUB_API int8_t object_attr_getchar(void* x, symbol* s);
// Sign-extends the value into an integer atom.
ZUB_API zub_err object_attr_setchar(void* x, symbol* s, int8_t c);
ZUB_API void* object_attr_getobj(void* x, symbol* s);
ZUB_API zub_err object_attr_setobj(void* x, symbol* s, void* o);

// Arrays. Getters copy at most `max` values into `vals` and answer how many the attribute holds
// (not how many were copied), 0 on failure. Setters take `count` values (any count from 0).
ZUB_API long object_attr_getlong_array(void* x, symbol* s, long max, int32_t* vals);
ZUB_API zub_err object_attr_setlong_array(void* x, symbol* s, long count, const int32_t* vals);
// The getter keeps the low 8 bits of each integer; the setter makes integers 0..255.
ZUB_API long object_attr_getchar_array(void* x, symbol* s, long max, uint8_t* vals);
ZUB_API zub_err object_attr_setchar_array(void* x, symbol* s, long count, const uint8_t* vals);
ZUB_API long object_attr_getfloat_array(void* x, symbol* s, long max, float* vals);
ZUB_API zub_err object_attr_setfloat_array(void* x, symbol* s, long count, const float* vals);
ZUB_API long object_attr_getdouble_array(void* x, symbol* s, long max, double* vals);
ZUB_API zub_err object_attr_setdouble_array(void* x, symbol* s, long count, const double* vals);
ZUB_API long object_attr_getsym_array(void* x, symbol* s, long max, symbol** vals);
ZUB_API zub_err object_attr_setsym_array(void* x, symbol* s, long count, symbol* const* vals);

// Filters. `ziv` is the maximum. The clip filter works on values of the attribute's type
// ("char", "long", "int32", "atom_long", "float32", "float64"; other types pass unchanged).
ZUB_API zub_err attr_addfilterset_clip(void* attr, double min, double ziv, long usemin,
                                       long usemax);
ZUB_API zub_err attr_addfilterget_clip(void* attr, double min, double ziv, long usemin,
                                       long usemax);
ZUB_API zub_err attr_addfilterset_clip_scale(void* attr, double scale, double min, double ziv,
                                             long usemin, long usemax);
ZUB_API zub_err attr_addfilterget_clip_scale(void* attr, double scale, double min, double ziv,
                                             long usemin, long usemax);
// The same as attr_addfilterset_clip.
ZUB_API zub_err attr_addfilter_clip(void* attr, double min, double ziv, long usemin, long usemax);
// A value stored scaled and clipped and read back divided by the scale: a set filter with the
// arguments, then a get filter that only scales by 1 / scale.
ZUB_API zub_err attr_addfilter_clip_scale(void* attr, double scale, double min, double ziv,
                                          long usemin, long usemax);
// `proc` is called as long proc (object, attr, count, atoms) and changes the atoms in place.
ZUB_API zub_err attr_addfilterset_proc(void* attr, method proc);
ZUB_API zub_err attr_addfilterget_proc(void* attr, method proc);
