/*
 * Compares an incoming number, symbol or message name with a stored list of atoms and bangs the
 * outlet that belongs to the first equal one; what matches none leaves by the reject outlet. The
 * int, float, symbol and anything handlers first ask whether the message came through a value
 * inlet, and if so store it there instead of testing it. Bangs and lists are turned into calls of
 * those handlers. Whether numbers also match by their truncation is state of the object, switched
 * on by a number arriving at a value inlet, so earlier messages affect later matches.
 */
#include "objects/select.h"

#include <algorithm>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"

namespace {

using namespace zub::objects;

struct select_obj {
  object ob;
  outlet* reject;
  int32_t inletnum;  // set by the value inlets while a message passes
  void** proxies;    // value inlet k (from 1) changes value k
  outlet** outs;     // "bang" outlets, one per value
  atom* values;
  int32_t count;
  uint8_t truncating;  // numbers also match by their truncation; never cleared
};

messlist* g_select_location = nullptr;

// Answers null for the left inlet, which callers take as "test this message". Inlet numbers start
// at 1 for values: inletnum 2 gives values[1], inletnum 0 gives null.
atom* select_value_slot(select_obj* x) {
  const int32_t k = x->inletnum;
  return k >= 1 && k <= x->count ? &x->values[k - 1] : nullptr;
}

// Bangs the outlet of the first value that `match` accepts; answers whether one did.
template <typename Match>
bool select_test(select_obj* x, Match match) {
  for (int32_t i = 0; i < x->count; ++i) {
    if (match(x->values[i])) {
      outlet_bang(x->outs[i]);
      return true;
    }
  }
  return false;
}

void* select_int(select_obj* x, long n) {
  if (atom* v = select_value_slot(x)) {
    atom_setlong(v, int32_t(n));
    // A number set here switches truncation on for the whole list, not only for this value.
    x->truncating = 1;
    return nullptr;
  }
  const bool trunc = x->truncating;
  const bool hit = select_test(x, [n, trunc](const atom& v) {
    if (v.type == ATYPE_LONG) return v.value.w_long == n;
    // With truncation on, a stored 2.7 matches the int 2.
    return trunc && v.type == ATYPE_FLOAT && saturate(double(v.value.w_float)) == n;
  });
  if (!hit) outlet_int(x->reject, n);
  return nullptr;
}

void* select_float(select_obj* x, double f) {
  if (atom* v = select_value_slot(x)) {
    atom_setfloat(v, f);
    x->truncating = 1;
    return nullptr;
  }
  const bool trunc = x->truncating;
  const int32_t whole = saturate(f);
  const bool hit = select_test(x, [f, whole, trunc](const atom& v) {
    // An int value compares with the whole part even while truncation is off: input 3.7 matches a
    // stored 3.
    if (v.type == ATYPE_LONG) return v.value.w_long == whole;
    if (v.type != ATYPE_FLOAT) return false;
    // Stored 2.5 and input 2.9 share the whole part 2, so they match only with truncation on.
    return double(v.value.w_float) == f || (trunc && saturate(double(v.value.w_float)) == whole);
  });
  if (!hit) outlet_float(x->reject, f);
  return nullptr;
}

// Compares symbol pointers, not text, and skips numeric values.
bool match_symbol(select_obj* x, symbol* s) {
  return select_test(x, [s](const atom& v) { return v.type == ATYPE_SYMBOL && v.value.w_sym == s; });
}

void* select_symbol(select_obj* x, symbol* s) {
  if (!s) s = syms().empty;
  if (atom* v = select_value_slot(x)) {
    atom_setsym(v, s);
    return nullptr;
  }
  if (!match_symbol(x, s)) {
    // A miss leaves as a "symbol" message with one argument, whereas select_anything resends the
    // name itself as the message.
    atom a = zub::sym_atom(s);
    outlet_anything(x->reject, syms().symbol_, 1, &a);
  }
  return nullptr;
}

// Treats a bang as the symbol bang, so a value "bang" can match it, and a bang in a value inlet
// stores that symbol.
void* select_bang(select_obj* x) {
  return select_symbol(x, syms().bang);
}

// Only the message name is tested. Arguments are dropped on a match and passed on with the name on
// a miss.
void* select_anything(select_obj* x, symbol* s, long argc, atom* argv) {
  if (atom* v = select_value_slot(x)) {
    atom_setsym(v, s);
    return nullptr;
  }
  if (!match_symbol(x, s)) outlet_anything(x->reject, s, argc < 0 ? 0 : argc, argv);
  return nullptr;
}

void* select_list(select_obj* x, symbol*, long argc, atom* argv) {
  if (select_value_slot(x)) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  // The second element replaces the first value before the test, so the list 7 7 stores 7 and then
  // bangs the first outlet. This needs truncation on.
  if (x->truncating && argc >= 2) x->values[0] = argv[1];
  if (argc == 0) return select_anything(x, syms().empty, 0, nullptr);
  const atom& first = argv[0];
  if (first.type == ATYPE_LONG) return select_int(x, first.value.w_long);
  if (first.type == ATYPE_FLOAT) return select_float(x, double(first.value.w_float));
  // Elements after the first are not passed on, and an unmatched symbol leaves as a bare message.
  return select_anything(x, to_sym(first), 0, nullptr);
}

// Writes the first value without consulting inletnum or switching truncation on. Index 0 exists
// because select_new makes at least one value.
void* select_in1(select_obj* x, long n) {
  atom_setlong(&x->values[0], int32_t(n));
  return nullptr;
}

void select_assist(select_obj* x, void*, long m, long a, char* s) {
  char label[kLabelChars];
  if (m == ASSIST_INLET) {
    if (a == 0) {
      std::snprintf(s, kAssistChars, "Value to be Tested");
    } else if (a <= x->count) {
      atom_label(x->values[a - 1], label, sizeof label);
      std::snprintf(s, kAssistChars, "Set Value (%s) to Match", label);
    } else {
      s[0] = 0;
    }
  } else if (a >= 0 && a < x->count) {
    atom_label(x->values[a], label, sizeof label);
    std::snprintf(s, kAssistChars, "bang if Input Matches %s", label);
  } else {
    std::snprintf(s, kAssistChars, "Input if Input Doesn't Match");
  }
}

// Also runs on an object that select_new gave up on, hence the null checks on the arrays and on
// the single proxies.
void select_free(select_obj* x) {
  if (x->proxies) {
    for (int32_t k = 0; k < x->count; ++k)
      if (x->proxies[k]) object_free(x->proxies[k]);
    sysmem_freeptr(x->proxies);
  }
  if (x->outs) sysmem_freeptr(x->outs);
  if (x->values) sysmem_freeptr(x->values);
  x->proxies = nullptr;
  x->outs = nullptr;
  x->values = nullptr;
}

// Builds the class, on the first creation.
void select_initialise(long) {
  // The add calls below name no class: they extend the one c_new has just set up, so it has to
  // come first.
  c_new(gensym("select"), zub::to_method(&select_free), long(sizeof(select_obj)), 0, 0);
  addint(zub::to_method(&select_int));
  addfloat(zub::to_method(&select_float));
  addbang(zub::to_method(&select_bang));
  addmess(zub::to_method(&select_symbol), "symbol", ATYPE_OPT_SYMBOL, 0);
  addmess(zub::to_method(&select_list), "list", ATYPE_GIMME, 0);
  addmess(zub::to_method(&select_anything), "anything", ATYPE_GIMME, 0);
  addinx(zub::to_method(&select_in1), 1);
  addmess(zub::direct_method<&select_assist>(), "assist", ATYPE_CANT, 0);
  addmess(zub::direct_method<&inletinfo_cold_right>(), "inletinfo", ATYPE_CANT, 0);
  alias("sel");
}

}  // namespace

void* select_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<select_obj*>(
      box_obj_new(&g_select_location, zub::to_method(&select_initialise)));
  if (!x) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  // No arguments still give one value, and arguments past 32767 are ignored.
  const long count = std::min<long>(argc > 0 ? argc : 1, INT16_MAX);
  x->truncating = argc > 0 ? 0 : 1;
  // Cleared memory leaves unfilled proxy entries null, which select_free skips.
  x->values = static_cast<atom*>(sysmem_newptrclear(sizeof(atom) * size_t(count)));
  x->outs = static_cast<outlet**>(sysmem_newptrclear(sizeof(outlet*) * size_t(count)));
  x->proxies = static_cast<void**>(sysmem_newptrclear(sizeof(void*) * size_t(count)));
  if (!x->values || !x->outs || !x->proxies) {
    object_free(x);
    return nullptr;
  }
  x->count = int32_t(count);
  x->reject = c_outlet_new(x, nullptr);
  // Outlets are made from right to left: for the values 4 and 9, reject comes first, then the
  // outlet for 9, then the one for 4. Changing the order would move the outlets on the box.
  for (long k = count - 1; k >= 0; --k) {
    x->values[k] = argc > 0 ? argv[k] : zub::long_atom(0);
    x->outs[k] = c_outlet_new(x, syms().bang);
  }
  for (long k = 1; k <= count; ++k) x->proxies[k - 1] = proxy_append(x, k, &x->inletnum);
  return x;
}
