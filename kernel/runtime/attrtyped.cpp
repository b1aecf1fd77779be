/*
 * Typed reads and writes of attributes go through one generic call each way,
 * object_attr_getvalueof or object_attr_setvalueof. A getter passes a small converting function to
 * get_one or attrtyped_get_array, which asks the attribute for atoms, converts them and frees any
 * block it was handed. A setter packs its values into atoms for set_one or attrtyped_set_array.
 * The filter functions build an attr_filter_clip or attr_filter_proc object and offer it to the
 * attribute under "filterset" or "filterget". An accepted filter stays with the attribute, and
 * install frees one that is refused.
 */
#include "kernel/runtime/attrtyped.h"

#include <algorithm>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

namespace {

// Array setters build their atoms here; longer lists get a block of their own.
constexpr long kLocalAtoms = 256;

// Reads one value in place: standard getters fill the caller's atom; a getter that hands out an
// array of its own has it freed here.
template <typename R, typename Read>
R get_one(void* x, symbol* s, R fail, Read read) {
  if (!x || !s) return fail;
  atom local;
  // Starts as integer 0, so a getter that reports success without writing the atom still gives a
  // defined value.
  atom_setlong(&local, 0);
  long ac = 1;
  atom* av = &local;
  R out = fail;
  if (object_attr_getvalueof(x, s, &ac, &av) == ERR_NONE && av && ac > 0) out = read(av);
  // Runs after a failed read too, since av may have been replaced before the failure. It must
  // follow the conversion above, which still reads the block, and the second test keeps the stack
  // atom from being freed.
  if (av && av != &local) sysmem_freeptr(av);
  return out;
}

// The local copy gives object_attr_setvalueof an atom of its own to point at, so the caller's
// const one stays as it was.
zub_err set_one(void* x, symbol* s, const atom& a) {
  if (!x || !s) return ERR_GENERIC;
  atom copy = a;
  return object_attr_setvalueof(x, s, 1, &copy);
}

// Starting with count 0 and a null list leaves it to the getter to supply the block. With max 4
// and ten atoms, four go to out and the answer is 10, so a caller can compare the answer with max
// to see that values were left out. A negative max copies nothing but still answers the count; out
// must be non-null even then.
template <typename T, typename Read>
long attrtyped_get_array(void* x, symbol* s, long max, T* out, Read read) {
  if (!x || !s || !out) return 0;
  long ac = 0;
  atom* av = nullptr;
  long held = 0;
  if (object_attr_getvalueof(x, s, &ac, &av) == ERR_NONE && av && ac > 0) {
    long n = std::min(std::max(max, 0L), ac);
    for (long i = 0; i < n; ++i) out[i] = read(&av[i]);
    held = ac;
  }
  if (av) sysmem_freeptr(av);
  return held;
}

// A list of 256 fits the stack array, while 257 takes a block that is freed after the call
// whatever its answer. Count 0 still reaches object_attr_setvalueof, with an empty list and a
// non-null pointer.
template <typename T, typename Make>
zub_err attrtyped_set_array(void* x, symbol* s, long count, const T* in, Make make) {
  if (!x || !s || !in || count < 0) return ERR_GENERIC;
  atom local[kLocalAtoms];
  atom* av = local;
  if (count > kLocalAtoms) {
    av = static_cast<atom*>(sysmem_newptr(size_t(count) * sizeof(atom)));
    if (!av) return ERR_OUT_OF_MEMORY;
  }
  for (long i = 0; i < count; ++i) make(&av[i], in[i]);
  zub_err r = object_attr_setvalueof(x, s, count, av);
  if (av != local) sysmem_freeptr(av);
  return r;
}

// Hands a new filter to the attribute. Whether the attribute took it is not the caller's
// concern, but one it did not take is freed rather than left behind.
void install(void* attr, symbol* which, void* filter) {
  // The lookup comes first so that an attribute without this method is not called. After the call,
  // null means the filter was taken; any other answer leaves it owned here, to be freed.
  if (object_getmethod(attr, which) == zub::to_method(&method_false) ||
      object_method(attr, which, filter) != nullptr)
    object_free(filter);
}

// The filter is fully configured before install offers it, because after that it may belong to the
// attribute. The answer is ERR_NONE once the filter has been made, even if the attribute then
// refuses it. Limits and scale are rounded to 32-bit floats and the flags are cut to 32 bits.
zub_err add_clip(void* attr, symbol* which, bool scaled, double scale, double min, double ziv,
                 long usemin, long usemax) {
  if (!attr) return ERR_GENERIC;
  void* f = object_new_imp(gensym("nobox"), gensym("attr_filter_clip"), nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!f) return ERR_GENERIC;
  object_attr_setsym(f, gensym("type"),
                     static_cast<symbol*>(object_method(attr, gensym("gettype"))));
  // An unscaled filter gets neither "scale" nor "usescale", so the 1.0 that the unscaled callers
  // pass is never used.
  if (scaled) object_attr_setfloat(f, gensym("scale"), float(scale));
  object_attr_setfloat(f, gensym("min"), float(min));
  object_attr_setfloat(f, gensym("ziv"), float(ziv));
  object_attr_setlong(f, gensym("usemin"), int32_t(usemin));
  object_attr_setlong(f, gensym("usemax"), int32_t(usemax));
  if (scaled) object_attr_setlong(f, gensym("usescale"), 1);
  install(attr, which, f);
  return ERR_NONE;
}

// The function travels as the first constructor argument, cast to void*. As with add_clip, a
// refusal by the attribute is not reported.
zub_err add_proc(void* attr, symbol* which, method proc) {
  if (!attr) return ERR_GENERIC;
  void* f =
      object_new_imp(gensym("nobox"), gensym("attr_filter_proc"), reinterpret_cast<void*>(proc),
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!f) return ERR_GENERIC;
  install(attr, which, f);
  return ERR_NONE;
}

}  // namespace

// Single values.

int32_t object_attr_getlong(void* x, symbol* s) {
  return get_one<int32_t>(x, s, 0, [](const atom* a) { return atom_getlong(a); });
}

zub_err object_attr_setlong(void* x, symbol* s, int32_t c) {
  atom a;
  atom_setlong(&a, c);
  return set_one(x, s, a);
}

float object_attr_getfloat(void* x, symbol* s) {
  return get_one<float>(x, s, 0.0f, [](const atom* a) { return atom_getfloat(a); });
}

zub_err object_attr_setfloat(void* x, symbol* s, float c) {
  atom a;
  atom_setfloat(&a, c);
  return set_one(x, s, a);
}

symbol* object_attr_getsym(void* x, symbol* s) {
  return get_one<symbol*>(x, s, nullptr, [](const atom* a) { return atom_getsym(a); });
}

zub_err object_attr_setsym(void* x, symbol* s, symbol* c) {
  atom a;
  atom_setsym(&a, c);
  return set_one(x, s, a);
}

int8_t object_attr_getchar(void* x, symbol* s) {
  // Going through unsigned keeps just the low byte before a sign is applied: 300 becomes 44, and
  // -1 becomes 255 and then -1 again.
  return get_one<int8_t>(x, s, 0, [](const atom* a) {
    return static_cast<int8_t>(static_cast<uint8_t>(uint32_t(atom_getlong(a))));
  });
}

zub_err object_attr_setchar(void* x, symbol* s, int8_t c) {
  atom a;
  atom_setlong(&a, c);
  return set_one(x, s, a);
}

void* object_attr_getobj(void* x, symbol* s) {
  return get_one<void*>(x, s, nullptr, [](const atom* a) { return atom_getobj(a); });
}

zub_err object_attr_setobj(void* x, symbol* s, void* o) {
  atom a;
  atom_setobj(&a, o);
  return set_one(x, s, a);
}

// Arrays.

long object_attr_getlong_array(void* x, symbol* s, long max, int32_t* vals) {
  return attrtyped_get_array(x, s, max, vals, [](const atom* a) { return atom_getlong(a); });
}

zub_err object_attr_setlong_array(void* x, symbol* s, long count, const int32_t* vals) {
  return attrtyped_set_array(x, s, count, vals, [](atom* a, int32_t v) { atom_setlong(a, v); });
}

// No sign is applied here, unlike object_attr_getchar: 300 is read as 44 and -1 as 255.
long object_attr_getchar_array(void* x, symbol* s, long max, uint8_t* vals) {
  return attrtyped_get_array(x, s, max, vals,
                   [](const atom* a) { return static_cast<uint8_t>(uint32_t(atom_getlong(a))); });
}

zub_err object_attr_setchar_array(void* x, symbol* s, long count, const uint8_t* vals) {
  return attrtyped_set_array(x, s, count, vals, [](atom* a, uint8_t v) { atom_setlong(a, v); });
}

long object_attr_getfloat_array(void* x, symbol* s, long max, float* vals) {
  return attrtyped_get_array(x, s, max, vals, [](const atom* a) { return atom_getfloat(a); });
}

zub_err object_attr_setfloat_array(void* x, symbol* s, long count, const float* vals) {
  return attrtyped_set_array(x, s, count, vals, [](atom* a, float v) { atom_setfloat(a, v); });
}

// Widening adds no precision: an attribute set to 0.1 reads back as about 0.1000000015.
long object_attr_getdouble_array(void* x, symbol* s, long max, double* vals) {
  return attrtyped_get_array(x, s, max, vals, [](const atom* a) { return double(atom_getfloat(a)); });
}

zub_err object_attr_setdouble_array(void* x, symbol* s, long count, const double* vals) {
  return attrtyped_set_array(x, s, count, vals, [](atom* a, double v) { atom_setfloat(a, v); });
}

long object_attr_getsym_array(void* x, symbol* s, long max, symbol** vals) {
  return attrtyped_get_array(x, s, max, vals, [](const atom* a) { return atom_getsym(a); });
}

zub_err object_attr_setsym_array(void* x, symbol* s, long count, symbol* const* vals) {
  return attrtyped_set_array(x, s, count, vals, [](atom* a, symbol* v) { atom_setsym(a, v); });
}

// Filters.

zub_err attr_addfilterset_clip(void* attr, double min, double ziv, long usemin, long usemax) {
  return add_clip(attr, gensym("filterset"), false, 1.0, min, ziv, usemin, usemax);
}

zub_err attr_addfilterget_clip(void* attr, double min, double ziv, long usemin, long usemax) {
  return add_clip(attr, gensym("filterget"), false, 1.0, min, ziv, usemin, usemax);
}

zub_err attr_addfilterset_clip_scale(void* attr, double scale, double min, double ziv, long usemin,
                                     long usemax) {
  return add_clip(attr, gensym("filterset"), true, scale, min, ziv, usemin, usemax);
}

zub_err attr_addfilterget_clip_scale(void* attr, double scale, double min, double ziv, long usemin,
                                     long usemax) {
  return add_clip(attr, gensym("filterget"), true, scale, min, ziv, usemin, usemax);
}

zub_err attr_addfilter_clip(void* attr, double min, double ziv, long usemin, long usemax) {
  return attr_addfilterset_clip(attr, min, ziv, usemin, usemax);
}

zub_err attr_addfilter_clip_scale(void* attr, double scale, double min, double ziv, long usemin,
                                  long usemax) {
  zub_err r = attr_addfilterset_clip_scale(attr, scale, min, ziv, usemin, usemax);
  // Without a set filter no get filter is added, so the attribute is not left dividing values that
  // were never scaled.
  if (r != ERR_NONE) return r;
  // Both use flags are 0, so the zero limits do not apply and reading only undoes the scaling:
  // with scale 4, a 3 is stored as 12, and 12 * 0.25 reads back as 3.
  return attr_addfilterget_clip_scale(attr, 1.0 / scale, 0, 0, 0, 0);
}

zub_err attr_addfilterset_proc(void* attr, method proc) {
  return add_proc(attr, gensym("filterset"), proc);
}

zub_err attr_addfilterget_proc(void* attr, method proc) {
  return add_proc(attr, gensym("filterget"), proc);
}
