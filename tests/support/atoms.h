// Atoms for the kernel tests: one-atom builders, a short text of an atom for comparing lists as
// strings, and equality by type and value.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/runtime/types.h"

namespace zub::test {

// The interned symbol of the name (gensym), short for test tables.
symbol* S(const char* name);

// One atom with all its bytes set: an int, a float (stored as the nearest 32-bit float), the
// symbol of a name, an object.
atom along(int32_t v);
atom afloat(double v);
atom asym(const char* name);
atom aobj(void* o);
// A "$N" argument in a symbol ("$1-x" is the atom of type ATYPE_DOLLSYM with the name "1-x").
atom adollsym(const char* name);
// An atom of any type code (separators, "$N" arguments, codes no reader makes): the value word
// holds `s` when it is given, else the number `v`.
atom atyped(uint16_t type, int32_t v = 0, symbol* s = nullptr);

// One atom as a short text: "i:5", "f:1.5", "s:name", ";", ",", "$3", "$s:name", "o" for an
// object, "?" for any other type.
std::string describe(const atom& a);

// The same type and value: ints and floats by value, anything else by its pointer.
bool same_atom(const atom& a, const atom& b);

// A number as printf's "%g" writes it: "2.5", "3", "1e+06".
std::string fmt(double f);

// A name made of a prefix and a number, "k12", for keys and selectors made in loops.
std::string numbered(const char* prefix, long n);

// One-letter builders for tables of atoms: L(1), F(0.5), O(ptr), and K("name") for a symbol.
// A test file that wants them says `using namespace zub::test::shorthand;`.
namespace shorthand {
inline constexpr auto& L = along;
inline constexpr auto& F = afloat;
inline constexpr auto& O = aobj;
inline constexpr auto& K = S;
}  // namespace shorthand

}  // namespace zub::test
