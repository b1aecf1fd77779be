/*
 * Makes atoms for tests and turns them into forms that a test can compare. The builders start from
 * a value-initialised atom and then set its type and value, while describe and same_atom choose
 * the union member to read by the type code. Names go through gensym, so symbols of equal names
 * share one pointer.
 */
#include "tests/support/atoms.h"

#include <cinttypes>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"

namespace zub::test {

symbol* S(const char* name) {
  return gensym(name);
}

atom along(int32_t v) {
  atom a{};
  atom_setlong(&a, v);
  return a;
}

atom afloat(double v) {
  atom a{};
  atom_setfloat(&a, v);
  return a;
}

atom asym(const char* name) {
  atom a{};
  atom_setsym(&a, gensym(name));
  return a;
}

atom aobj(void* o) {
  atom a{};
  atom_setobj(&a, o);
  return a;
}

atom adollsym(const char* name) {
  return atyped(ATYPE_DOLLSYM, 0, gensym(name));
}

// A non-null `s` wins over `v`: atyped(ATYPE_DOLLAR, 3) holds the number 3, and with a symbol
// given the 3 would be dropped.
atom atyped(uint16_t type, int32_t v, symbol* s) {
  atom a{};
  a.type = type;
  if (s)
    a.value.w_sym = s;
  else
    a.value.w_long = v;
  return a;
}

std::string describe(const atom& a) {
  char buf[64];
  switch (a.type) {
    case ATYPE_LONG:
      std::snprintf(buf, sizeof buf, "i:%" PRId32, a.value.w_long);
      return buf;
    case ATYPE_FLOAT:
      // "%g" keeps six significant digits, so floats that differ only beyond those give the same
      // text; same_atom tells them apart.
      std::snprintf(buf, sizeof buf, "f:%g", double(a.value.w_float));
      return buf;
    case ATYPE_SYMBOL:
      return std::string("s:") + a.value.w_sym->name;
    case ATYPE_OBJECT:
      return "o";
    case ATYPE_SEMICOLON:
      return ";";
    case ATYPE_COMMA:
      return ",";
    case ATYPE_DOLLAR:
      std::snprintf(buf, sizeof buf, "$%" PRId32, a.value.w_long);
      return buf;
    case ATYPE_DOLLSYM:
      return std::string("$s:") + a.value.w_sym->name;
    default:
      return "?";
  }
}

bool same_atom(const atom& a, const atom& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case ATYPE_LONG:
      return a.value.w_long == b.value.w_long;
    case ATYPE_FLOAT:
      return a.value.w_float == b.value.w_float;
    default:
      return a.value.w_obj == b.value.w_obj;
  }
}

std::string fmt(double f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", f);
  return buf;
}

std::string numbered(const char* prefix, long n) {
  return std::string(prefix).append(std::to_string(n));
}

}  // namespace zub::test
