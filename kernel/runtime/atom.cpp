/*
 * Reads and writes atoms through their type tag: a setter stores the tag together with the value,
 * and a getter converts whatever the tag announces, falling back to zero, the empty symbol or null
 * when no conversion fits. The atom_arg_ functions check an index against an argument list and
 * then use the same getters, so both routes convert alike. Temporary atom arrays come from
 * atom_dynamic_start and go back through atom_dynamic_end. At the end, a dictionary is turned into
 * text by a "jsonwriter" object and posted in pieces that fit a console row.
 */
#include "kernel/runtime/atom.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kernel/runtime/string.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

symbol* empty_symbol() {
  return gensym("");
}

// Truncation toward zero; values outside the 32-bit range saturate and NaN gives 0, where a
// plain conversion would be undefined.
int32_t to_long(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

uint8_t clip_char(double v) {
  // NaN is tested by name because it fails both range comparisons and would reach the cast, which
  // is undefined for it.
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 255.0) return 255;
  return uint8_t(v);
}

bool is_object_of(const atom* a, symbol* classname) {
  if (!a || a->type != ATYPE_OBJECT) return false;
  return object_classname(a->value.w_obj) == classname;
}

// Refuses before anything is written, so after a -1 the caller's variable still holds the default
// it was given.
bool arg_ok(const void* result, int32_t idx, int32_t ac, const atom* av) {
  return result && av && ac > 0 && idx >= 0 && idx < ac;
}

}  // namespace

zub_err atom_setlong(atom* a, int32_t b) {
  if (!a) return ERR_INVALID_PTR;
  a->type = ATYPE_LONG;
  a->value.w_long = b;
  return ERR_NONE;
}

zub_err atom_setfloat(atom* a, double b) {
  if (!a) return ERR_INVALID_PTR;
  a->type = ATYPE_FLOAT;
  // Atoms hold single precision: 0.1 stored here reads back as about 0.100000001.
  a->value.w_float = float(b);
  return ERR_NONE;
}

zub_err atom_setsym(atom* a, symbol* b) {
  if (!a) return ERR_INVALID_PTR;
  a->type = ATYPE_SYMBOL;
  a->value.w_sym = b;
  return ERR_NONE;
}

zub_err atom_setobj(atom* a, void* b) {
  if (!a) return ERR_INVALID_PTR;
  a->type = ATYPE_OBJECT;
  a->value.w_obj = static_cast<object*>(b);
  return ERR_NONE;
}

int32_t atom_getlong(const atom* a) {
  if (!a) return 0;
  switch (a->type) {
    case ATYPE_LONG:
      return a->value.w_long;
    case ATYPE_FLOAT:
      return to_long(a->value.w_float);
    case ATYPE_SYMBOL: {
      const char* name = a->value.w_sym ? a->value.w_sym->name : "";
      char* end = nullptr;
      long long v = std::strtoll(name, &end, 10);
      // No digits were consumed. A null or empty symbol ends here too, while "12abc" passes
      // silently as 12.
      if (end == name) {
        warn("%s: bad number", name);
        return 0;
      }
      // Going through double reuses the saturation: "3000000000" gives 2147483647.
      return to_long(double(v));
    }
    default:
      return 0;
  }
}

float atom_getfloat(const atom* a) {
  if (!a) return 0.0f;
  switch (a->type) {
    case ATYPE_FLOAT:
      return a->value.w_float;
    case ATYPE_LONG:
      return float(a->value.w_long);
    case ATYPE_SYMBOL: {
      const char* name = a->value.w_sym ? a->value.w_sym->name : "";
      char* end = nullptr;
      float v = std::strtof(name, &end);
      if (end == name) {
        warn("%s: bad number", name);
        return 0.0f;
      }
      return v;
    }
    default:
      return 0.0f;
  }
}

// A symbol atom returns its pointer unchanged, even a stored null; a string object's text is
// interned first.
symbol* atom_getsym(const atom* a) {
  if (a && a->type == ATYPE_SYMBOL) return a->value.w_sym;
  if (atomisstring(a)) {
    const char* text = string_getptr(reinterpret_cast<_string*>(a->value.w_obj));
    return gensym(text ? text : "");
  }
  return empty_symbol();
}

void* atom_getobj(const atom* a) {
  if (a && a->type == ATYPE_OBJECT) return a->value.w_obj;
  return nullptr;
}

// Longs are taken as 0-255 already, floats as a 0-1 fraction: long 1 gives 1, float 1.0 gives 255
// and float 0.5 gives 127.
uint8_t atom_getcharfix(const atom* a) {
  if (!a) return 0;
  if (a->type == ATYPE_LONG) {
    int32_t v = a->value.w_long;
    return v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v);
  }
  if (a->type == ATYPE_FLOAT) return clip_char(double(a->value.w_float) * 255.0);
  return 0;
}

uint16_t atom_gettype(const atom* a) {
  return a ? a->type : uint16_t(ATYPE_NOTHING);
}

int32_t atomisstring(const atom* a) {
  // Asked of every value a document reads: the name is interned once.
  static symbol* const name = gensym("string");
  return is_object_of(a, name);
}
int32_t atomisatomarray(const atom* a) {
  static symbol* const name = gensym("atomarray");
  return is_object_of(a, name);
}
int32_t atomisdictionary(const atom* a) {
  static symbol* const name = gensym("dictionary");
  return is_object_of(a, name);
}

void* atom_getobjclass(const atom* a, symbol* classname) {
  if (!a || a->type != ATYPE_OBJECT || !classname) return nullptr;
  void* obj = a->value.w_obj;
  zubclass* c = object_class(obj);
  return c && c->name == classname ? obj : nullptr;
}

// Only a bad index or pointer fails. An element of an unsuitable type still returns 0, with the
// getter's fallback value in the result.
zub_err atom_arg_getlong(int32_t* c, int32_t idx, int32_t ac, const atom* av) {
  if (!arg_ok(c, idx, ac, av)) return -1;
  *c = atom_getlong(&av[idx]);
  return 0;
}

zub_err atom_arg_getfloat(float* c, int32_t idx, int32_t ac, const atom* av) {
  if (!arg_ok(c, idx, ac, av)) return -1;
  *c = atom_getfloat(&av[idx]);
  return 0;
}

// The value passes through a float, so a long of 16777217 arrives as 16777216.
zub_err atom_arg_getdouble(double* c, int32_t idx, int32_t ac, const atom* av) {
  if (!arg_ok(c, idx, ac, av)) return -1;
  *c = atom_getfloat(&av[idx]);
  return 0;
}

zub_err atom_arg_getsym(symbol** c, int32_t idx, int32_t ac, const atom* av) {
  if (!arg_ok(c, idx, ac, av)) return -1;
  *c = atom_getsym(&av[idx]);
  return 0;
}

void atom_copy(int32_t n, const atom* src, atom* dst) {
  if (n <= 0 || !src || !dst) return;
  // The ranges may overlap. Object and symbol pointers are copied as they are, without duplicating
  // what they point to.
  std::memmove(dst, src, size_t(n) * sizeof(atom));
}

atom* atom_dynamic_start(atom* local_array, int32_t local_count, int32_t n) {
  // With a local array of 16, a request for 16 stays local and one for 17 is allocated.
  if (n < 1 || n <= local_count) return local_array;
  return static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
}

// Must be given the same local array as the start call, since comparing the addresses is what
// keeps a stack array from being freed.
void atom_dynamic_end(const atom* local_array, atom* array) {
  if (array && array != local_array) sysmem_freeptr(array);
}

namespace {

// Posts a text of any length: one row when it fits a console row, else rows cut after line
// breaks (or, for a longer line, at a character boundary), so that nothing is lost.
void post_long_text(const char* text) {
  const size_t limit = POST_BUFFER_SIZE - 1;
  const size_t n = std::strlen(text);
  size_t pos = 0;
  while (pos < n) {
    size_t len = n - pos;
    if (len > limit) {
      len = limit;
      const char* start = text + pos;
      if (const void* nl = std::memchr(start, '\n', limit)) {
        // The last line break inside the limit.
        const char* last = static_cast<const char*>(nl);
        // The search length shrinks as breaks are found and reaches 0 when one is the last byte of
        // the window.
        while (const void* more = std::memchr(last + 1, '\n', limit - size_t(last + 1 - start)))
          last = static_cast<const char*>(more);
        // The break stays in this piece, so the next one starts at the following line.
        len = size_t(last - start) + 1;
      } else {
        while (len > 1 && (static_cast<unsigned char>(start[len]) & 0xC0) == 0x80) --len;
      }
    }
    // The precision bounds the piece, which has no terminator at the cut, and passing the text as
    // an argument keeps its percent signs literal.
    post("%.*s", int(len), text + pos);
    pos += len;
  }
}

}  // namespace

zub_err postdictionary(void* d) {
  void* writer = object_new_imp(gensym("nobox"), gensym("jsonwriter"), nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr);
  // Without a writer nothing is posted and the result is still 0.
  if (!writer) return 0;
  object_method(writer, gensym("writedictionary"), d);
  char** text = nullptr;
  object_method(writer, gensym("getoutput"), &text);
  if (text && *text && **text) post_long_text(*text);
  return object_free(writer);
}
