#include "objects/route.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"

namespace {

using namespace zub::objects;

// ---- route and routepass ----

struct route_entry {
  atom pattern;
  outlet* out;
};

struct route {
  object ob;
  outlet* reject;
  // Two bits (symbol_bits), one in each word, for each symbol an argument holds or held: a
  // selector whose bits are not both set matches no argument, and passes on without a scan.
  uint64_t symbols[2];
  int16_t count;
  int32_t inletnum;      // set by the value inlets while a message passes
  void** proxies;        // value inlet k (from 1) changes argument k
  route_entry* entries;  // in argument order; scans run from the first to the last
  uint8_t pass;          // made as "routepass": whole messages go out
};

zubclass* g_route_class = nullptr;

enum class Match { None, Plain, Whole };

// One atom of a list or message against one argument: numbers of both types compare equal here.
Match match_atom(const atom& arg, const atom& in) {
  switch (arg.type) {
    case ATYPE_LONG:
      if (in.type == ATYPE_LONG) return in.value.w_long == arg.value.w_long ? Match::Plain : Match::None;
      if (in.type == ATYPE_FLOAT)
        return in.value.w_float == float(arg.value.w_long) ? Match::Plain : Match::None;
      return Match::None;
    case ATYPE_FLOAT:
      if (in.type == ATYPE_FLOAT)
        return in.value.w_float == arg.value.w_float ? Match::Plain : Match::None;
      if (in.type == ATYPE_LONG)
        return float(in.value.w_long) == arg.value.w_float ? Match::Plain : Match::None;
      return Match::None;
    case ATYPE_SYMBOL:
      if (arg.value.w_sym == ps_list)
        return in.type == ATYPE_LONG || in.type == ATYPE_FLOAT ? Match::Whole : Match::None;
      return in.type == ATYPE_SYMBOL && in.value.w_sym == arg.value.w_sym ? Match::Plain
                                                                          : Match::None;
    default:
      return Match::None;
  }
}

// The argument that value inlet k changes, or null for the left inlet.
atom* value_slot(route* x) {
  const int32_t k = x->inletnum;
  return k >= 1 && k <= x->count ? &x->entries[k - 1].pattern : nullptr;
}

// The symbol's bit in each word of the filter, from two parts of one hash of its address.
struct SymbolBits {
  uint64_t first, second;
};
SymbolBits symbol_bits(const symbol* s) {
  const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(s)) * 0x9E3779B97F4A7C15ull;
  return {uint64_t(1) << (h >> 58), uint64_t(1) << ((h >> 52) & 63)};
}

bool may_match(const route* x, const symbol* s) {
  const SymbolBits b = symbol_bits(s);
  return (x->symbols[0] & b.first) && (x->symbols[1] & b.second);
}

// Notes an argument's symbol in the filter of the selectors that may match; bits are never
// cleared, so that a changed argument can only make a selector be compared in vain.
void note_pattern(route* x, const atom& pattern) {
  if (pattern.type != ATYPE_SYMBOL) return;
  const SymbolBits b = symbol_bits(pattern.value.w_sym);
  x->symbols[0] |= b.first;
  x->symbols[1] |= b.second;
}

void* route_int(route* x, long n) {
  if (atom* arg = value_slot(x)) {
    atom_setlong(arg, int32_t(n));
    return nullptr;
  }
  bool matched = false;
  for (int16_t i = 0; i < x->count; ++i) {
    const route_entry& e = x->entries[i];
    if (e.pattern.type == ATYPE_LONG && e.pattern.value.w_long == n) {
      matched = true;
      if (x->pass)
        outlet_int(e.out, n);
      else
        outlet_bang(e.out);
    } else if (e.pattern.type == ATYPE_SYMBOL && e.pattern.value.w_sym == ps_int) {
      matched = true;
      outlet_int(e.out, n);
    }
  }
  if (!matched) outlet_int(x->reject, n);
  return nullptr;
}

void* route_float(route* x, double f) {
  if (atom* arg = value_slot(x)) {
    atom_setfloat(arg, f);
    return nullptr;
  }
  bool matched = false;
  for (int16_t i = 0; i < x->count; ++i) {
    const route_entry& e = x->entries[i];
    if (e.pattern.type == ATYPE_FLOAT && double(e.pattern.value.w_float) == f) {
      matched = true;
      if (x->pass)
        outlet_float(e.out, f);
      else
        outlet_bang(e.out);
    } else if (e.pattern.type == ATYPE_SYMBOL && e.pattern.value.w_sym == ps_float) {
      matched = true;
      outlet_float(e.out, f);
    }
  }
  if (!matched) outlet_float(x->reject, f);
  return nullptr;
}

void* route_list(route* x, symbol*, long argc, atom* argv) {
  if (argc <= 0 || !argv) return nullptr;
  if (atom* arg = value_slot(x)) {
    *arg = argv[0];
    note_pattern(x, *arg);
    return nullptr;
  }
  bool matched = false;
  for (int16_t i = 0; i < x->count; ++i) {
    const route_entry& e = x->entries[i];
    const Match m = match_atom(e.pattern, argv[0]);
    if (m == Match::None) continue;
    matched = true;
    if (x->pass || m == Match::Whole)
      outlet_atoms_list(e.out, argc, argv);
    else
      outlet_rest(e.out, argc - 1, argv + 1);
  }
  if (!matched) outlet_atoms_list(x->reject, argc, argv);
  return nullptr;
}

// The scan of route_anything for a selector that may match an argument.
[[gnu::noinline]] void* route_scan(route* x, symbol* s, long argc, atom* argv) {
  bool matched = false;
  // The arguments are read afresh after each output: a receiver may change them meanwhile.
  route_entry* entries = x->entries;
  for (int16_t i = 0, n = x->count; i < n; ++i) {
    const route_entry& e = entries[i];
    if (e.pattern.type != ATYPE_SYMBOL || e.pattern.value.w_sym != s) continue;
    matched = true;
    if (x->pass)
      outlet_anything(e.out, s, argc, argv);
    else
      outlet_rest(e.out, argc, argv);
  }
  return matched ? nullptr : outlet_anything(x->reject, s, argc, argv);
}

// A selector on its way through route_anything: a selector matches only the same symbol
// ("list" takes numbers, and numbers never match it); one that matches no argument passes on
// at once.
[[gnu::always_inline]] inline void* route_pass(route* x, symbol* s, long argc, atom* argv) {
  if (argc < 0 || !argv) argc = 0;
  if (s == ps_list || !may_match(x, s)) return outlet_anything(x->reject, s, argc, argv);
  return route_scan(x, s, argc, argv);
}

// A selector through a value inlet (rare) sets its argument; one that came through none passes.
[[gnu::noinline]] void* route_anything_inlet(route* x, symbol* s, long argc, atom* argv) {
  if (atom* arg = value_slot(x)) {
    atom_setsym(arg, s);
    note_pattern(x, *arg);
    return nullptr;
  }
  return route_pass(x, s, argc, argv);
}

void* route_anything(route* x, symbol* s, long argc, atom* argv) {
  if (__builtin_expect(x->inletnum != 0, 0)) return route_anything_inlet(x, s, argc, argv);
  return route_pass(x, s, argc, argv);
}

void* route_bang(route* x) {
  return route_anything(x, ps_bang, 0, nullptr);
}

void route_assist(route* x, void*, long m, long a, char* s) {
  char label[kLabelChars];
  if (m == ASSIST_OUTLET) {
    if (a >= 0 && a < x->count) {
      atom_label(x->entries[a].pattern, label, sizeof label);
      std::snprintf(s, kAssistChars, "Outputs if Input Matches %s", label);
    } else {
      std::snprintf(s, kAssistChars, "Input if Input Doesn't Match");
    }
  } else if (a == 0) {
    std::snprintf(s, kAssistChars, "Number or list to be Routed");
  } else if (a <= x->count) {
    atom_label(x->entries[a - 1].pattern, label, sizeof label);
    std::snprintf(s, kAssistChars, "Change Selector for Match %s", label);
  } else if (s) {
    s[0] = 0;
  }
}

void route_helpname(route* x, char* s) {
  const char* name = x->pass ? "routepass" : "route";
  std::memcpy(s, name, std::strlen(name) + 1);
}

void route_free(route* x) {
  if (x->proxies) {
    for (int16_t k = 0; k < x->count; ++k)
      if (x->proxies[k]) object_free(x->proxies[k]);
    sysmem_freeptr(x->proxies);
  }
  if (x->entries) sysmem_freeptr(x->entries);
  x->proxies = nullptr;
  x->entries = nullptr;
}

void* route_new(symbol* s, long argc, atom* argv) {
  auto* x = static_cast<route*>(object_alloc(g_route_class));
  if (!x) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  const atom none = zub::long_atom(0);
  const long count = std::min<long>(argc > 0 ? argc : 1, INT16_MAX);
  x->pass = s == gensym("routepass") ? 1 : 0;
  x->entries = static_cast<route_entry*>(sysmem_newptrclear(sizeof(route_entry) * size_t(count)));
  x->proxies = static_cast<void**>(sysmem_newptrclear(sizeof(void*) * size_t(count)));
  if (!x->entries || !x->proxies) {
    object_free(x);
    return nullptr;
  }
  x->count = int16_t(count);
  x->reject = c_outlet_new(x, nullptr);
  for (long k = count - 1; k >= 0; --k) {
    x->entries[k].pattern = argc > 0 ? argv[k] : none;
    note_pattern(x, x->entries[k].pattern);
    x->entries[k].out = c_outlet_new(x, nullptr);
  }
  for (long k = 1; k <= count; ++k) x->proxies[k - 1] = proxy_append(x, k, &x->inletnum);
  return x;
}

// ---- messfilt ----

constexpr int kMessfiltMax = 10;

struct messfilt {
  object ob;
  int16_t count;
  outlet* reject;
  struct {
    outlet* out;
    symbol* pattern;
  } pairs[kMessfiltMax];
};

zubclass* g_messfilt_class = nullptr;

// Every argument equal to the selector, from the last to the first; answers whether one was.
template <typename Fire>
bool messfilt_scan(messfilt* x, symbol* s, Fire fire) {
  bool matched = false;
  for (int i = x->count - 1; i >= 0; --i) {
    if (x->pairs[i].pattern != s) continue;
    matched = true;
    fire(x->pairs[i].out);
  }
  return matched;
}

void* messfilt_bang(messfilt* x) {
  if (!messfilt_scan(x, syms().bang, [](outlet* o) { outlet_bang(o); })) outlet_bang(x->reject);
  return nullptr;
}

void* messfilt_int(messfilt* x, long n) {
  if (!messfilt_scan(x, syms().int_, [n](outlet* o) { outlet_int(o, n); }))
    outlet_int(x->reject, n);
  return nullptr;
}

void* messfilt_float(messfilt* x, double f) {
  if (!messfilt_scan(x, syms().float_, [f](outlet* o) { outlet_float(o, f); }))
    outlet_float(x->reject, f);
  return nullptr;
}

void* messfilt_list(messfilt* x, symbol*, long argc, atom* argv) {
  auto whole = [argc, argv](outlet* o) { outlet_atoms_list(o, argc, argv); };
  if (!messfilt_scan(x, syms().list, whole)) whole(x->reject);
  return nullptr;
}

void* messfilt_anything(messfilt* x, symbol* s, long argc, atom* argv) {
  if (argc < 0 || !argv) argc = 0;
  if (!messfilt_scan(x, s, [argc, argv](outlet* o) { outlet_rest(o, argc, argv); }))
    outlet_anything(x->reject, s, argc, argv);
  return nullptr;
}

void* messfilt_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<messfilt*>(object_alloc(g_messfilt_class));
  if (!x) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  x->count = int16_t(std::min<long>(argc, kMessfiltMax));
  x->reject = c_outlet_new(x, nullptr);
  for (int i = x->count - 1; i >= 0; --i) {
    x->pairs[i].pattern = to_sym(argv[i]);
    x->pairs[i].out = c_outlet_new(x, nullptr);
  }
  return x;
}

void messfilt_initclass() {
  if (g_messfilt_class) return;
  zubclass* c = class_new("messfilt", zub::to_method(&messfilt_new), nullptr,
                          long(sizeof(messfilt)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&messfilt_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&messfilt_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&messfilt_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&messfilt_list), "list", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&messfilt_anything), "anything", ATYPE_GIMME, 0);
  class_register(syms().box, c);
  g_messfilt_class = c;
}

}  // namespace

void route_initclass() {
  if (!g_route_class) {
    zubclass* c = class_new("route", zub::to_method(&route_new), zub::to_method(&route_free),
                            long(sizeof(route)), nullptr, ATYPE_GIMME, 0);
    if (!c) return;
    class_addmethod(c, zub::to_method(&route_bang), "bang", 0);
    class_addmethod(c, zub::to_method(&route_int), "int", ATYPE_LONG, 0);
    class_addmethod(c, zub::to_method(&route_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(c, zub::to_method(&route_list), "list", ATYPE_GIMME, 0);
    class_addmethod(c, zub::to_method(&route_anything), "anything", ATYPE_GIMME, 0);
    zub::add_direct<&route_assist>(c, "assist");
    zub::add_direct<&route_helpname>(c, "helpname");
    class_register(syms().box, c);
    class_alias(c, gensym("routepass"));
    g_route_class = c;
  }
  // The selector filter comes with the router.
  messfilt_initclass();
}
