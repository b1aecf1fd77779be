// Helpers shared by the built-in box classes: the symbols they test messages against, the
// conversions of atoms to a slot's type, the report of a creator that cannot make its object, and
// the standard help and inlet-information methods.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include <cmath>

#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"
#include "kernel/system/post.h"

struct outlet;

namespace zub::objects {

// The selectors and names the built-in classes compare with, interned once.
struct Syms {
  symbol* bang;
  symbol* int_;
  symbol* float_;
  symbol* symbol_;
  symbol* list;
  symbol* anything;
  symbol* empty;
  symbol* box;       // "box"
  symbol* poundB;    // "#B"
  symbol* poundP;    // "#P"
  symbol* preset;    // "preset"
  symbol* preset_buffer;  // "_preset"
  symbol* error;
  symbol* loadbang;
  symbol* set;
};
const Syms& syms();

// The most outlets a box makes from a count argument (`grab`, `pvar`): a larger count is reported
// and taken as this, rather than filling memory with outlets no box can show.
constexpr long kMaxCountedOutlets = 1024;

// Size of the texts of the help ("assist") methods.
constexpr size_t kAssistChars = 512;
// Size of the short texts (an argument, a kind) that help texts are made with.
constexpr size_t kLabelChars = 256;

// The "assist" methods: (object, box, 1 for an inlet or 2 for an outlet, index, text out).
enum : long { ASSIST_INLET = 1, ASSIST_OUTLET = 2 };

// Reports that the box being created cannot be made: an error of the box bound to "#B", or, with
// no box under construction, an error that names the class itself.
void box_error(const char* classname, const char* fmt, ...) ZUB_PRINTF(2, 3);

// A double as a 32-bit integer: truncated toward zero; beyond the range the nearest end, NaN 0.
inline int32_t saturate(double f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0) return INT32_MAX;
  if (f <= -2147483648.0) return INT32_MIN;
  return int32_t(f);
}

// The conversions of a slot or element to its own type: a long as it is, a float truncated
// toward zero (clipped to 32 bits, NaN as 0), anything else 0; a long converted, a float as it
// is, anything else 0.0; a symbol as it is, anything else the empty symbol.
inline int32_t to_long(const atom& a) {
  if (a.type == ATYPE_LONG) return a.value.w_long;
  if (a.type == ATYPE_FLOAT) return saturate(double(a.value.w_float));
  return 0;
}
inline double to_float(const atom& a) {
  if (a.type == ATYPE_LONG) return double(a.value.w_long);
  if (a.type == ATYPE_FLOAT) return double(a.value.w_float);
  return 0.0;
}
inline symbol* to_sym(const atom& a) {
  return a.type == ATYPE_SYMBOL && a.value.w_sym ? a.value.w_sym : ps_;
}

// "Every inlet but the leftmost is cold": the "inletinfo" method of the classes whose right
// inlets only store.
void inletinfo_cold_right(object* x, void* box, long index, char* cold);

// Sends one atom in its own kind: a long as "int", a float as "float", a symbol as a message with
// that selector and no atoms; anything else sends nothing.
void outlet_atom(outlet* o, const atom& a);

// Sends "list" with the atoms: through `outlet_list` (spread over inlets) when the count fits its
// 16-bit count, else as a message.
void outlet_atoms_list(outlet* o, long argc, atom* argv);

// Sends a message made of the atoms as route and messfilt pass a remainder on: none sends bang,
// one long "int", one float "float", a number first with more atoms "list", a symbol first a
// message with that selector and the atoms after it; any other first atom sends nothing.
void outlet_rest(outlet* o, long argc, atom* argv);

// The text of one atom for help texts: "%ld" for a long, "%f" for a float, a symbol's name.
void atom_label(const atom& a, char* out, size_t size);

// The methods of a class that handles every message as a selector and atoms, through
// `Handle (x, selector, count, atoms)`: bang, int, float, and the gimme form for the rest.
template <class T, void (*Handle)(T*, symbol*, long, atom*)>
struct AsMessage {
  static void* bang(T* x) {
    Handle(x, ps_bang, 0, nullptr);
    return nullptr;
  }
  static void* int_(T* x, long n) {
    atom a{ATYPE_LONG, {}};
    a.value.w_long = int32_t(n);
    Handle(x, ps_int, 1, &a);
    return nullptr;
  }
  static void* float_(T* x, double f) {
    atom a{ATYPE_FLOAT, {}};
    a.value.w_float = float(f);
    Handle(x, ps_float, 1, &a);
    return nullptr;
  }
  static void* gimme(T* x, symbol* s, long argc, atom* argv) {
    Handle(x, s, argc, argv);
    return nullptr;
  }
};

// Adds a "label" attribute with the text to the class's method object of that selector.
void method_label(zubclass* c, const char* selector, const char* label);

}  // namespace zub::objects
