/*
 * Interns the symbols the box classes share and carries out their common sending, error and
 * help-text work. The senders pick the outlet call from an atom's type, so a single number leaves
 * as a typed message and not as a list. The symbol table is filled on the first call of syms(), so
 * gensym must work by then.
 */
#include "objects/common.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"

namespace zub::objects {

const Syms& syms() {
  // The initialisers go by position: their order must match the fields of Syms.
  static const Syms s{gensym("bang"),     gensym("int"),     gensym("float"),  gensym("symbol"),
                      gensym("list"),     gensym("anything"), gensym(""),      gensym("box"),
                      gensym("#B"),       gensym("#P"),      gensym("preset"), gensym("_preset"),
                      gensym("error"),    gensym("loadbang"), gensym("set")};
  return s;
}

void box_error(const char* classname, const char* fmt, ...) {
  char text[POST_BUFFER_SIZE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  void* box = syms().poundB->thing;
  // The symbol may be bound to something that is no live object, hence the check. The finished
  // text goes through "%s" so that a percent sign in it is not read as a format.
  if (box && object_valid(box))
    object_error(box, "%s", text);
  else
    error("%s: %s", classname, text);
}

void inletinfo_cold_right(object*, void*, long index, char* cold) {
  if (cold) *cold = index > 0 ? 1 : 0;
}

void outlet_atom(outlet* o, const atom& a) {
  switch (a.type) {
    case ATYPE_LONG:
      outlet_int(o, a.value.w_long);
      break;
    case ATYPE_FLOAT:
      outlet_float(o, double(a.value.w_float));
      break;
    case ATYPE_SYMBOL:
      outlet_anything(o, to_sym(a), 0, nullptr);
      break;
    default:
      break;
  }
}

void outlet_atoms_list(outlet* o, long argc, atom* argv) {
  // 32767 atoms still fit; 32768 would wrap to -32768 in the cast.
  if (argc <= INT16_MAX)
    outlet_list(o, syms().list, int16_t(argc), argv);
  else
    outlet_anything(o, syms().list, argc, argv);
}

void outlet_rest(outlet* o, long argc, atom* argv) {
  if (argc <= 0) {
    outlet_bang(o);
    return;
  }
  const atom& first = argv[0];
  if (argc == 1 && first.type == ATYPE_LONG) {
    outlet_int(o, first.value.w_long);
  } else if (argc == 1 && first.type == ATYPE_FLOAT) {
    outlet_float(o, double(first.value.w_float));
  } else if (first.type == ATYPE_LONG || first.type == ATYPE_FLOAT) {
    // The first atom alone decides the form: "5 foo" leaves as a list, "foo 5" as the message foo
    // with one atom.
    outlet_atoms_list(o, argc, argv);
  } else if (first.type == ATYPE_SYMBOL) {
    outlet_anything(o, to_sym(first), argc - 1, argv + 1);
  }
}

void atom_label(const atom& a, char* out, size_t size) {
  switch (a.type) {
    case ATYPE_LONG:
      std::snprintf(out, size, "%" PRId32, a.value.w_long);
      break;
    case ATYPE_FLOAT:
      std::snprintf(out, size, "%f", double(a.value.w_float));
      break;
    case ATYPE_SYMBOL:
      std::snprintf(out, size, "%s", to_sym(a)->name);
      break;
    default:
      if (size) out[0] = 0;
      break;
  }
}

void method_label(zubclass* c, const char* selector, const char* label) {
  // Call this after the method has been added: when the class has no such method, nothing is
  // labelled and nothing is reported.
  void* m = class_getmethod_object(c, gensym(selector));
  if (!m) return;
  atom a = sym_atom(gensym(label));
  if (void* attr = attribute_new_atoms("label", gensym("symbol"), 0, 1, &a)) object_addattr(m, attr);
}

}  // namespace zub::objects
