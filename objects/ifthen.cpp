/*
 * Splits a box's text into a condition, a then message and an optional else message when the
 * object is made, then evaluates and sends at run time. ifthen_new compiles the condition first,
 * since the variable kinds it finds take precedence over those ifthen_initmsg reads in the
 * messages; inlets and initial values follow from the merged kinds. After that the input methods
 * write into the shared values array, converting to each variable's kind, and ifthen_bang reads
 * that array both for the condition and for the dollar arguments of the chosen message.
 */
#include "objects/ifthen.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/evaluate.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "objects/common.h"
#include "objects/expr.h"
#include "objects/expr_lang.h"

namespace {

using namespace zub::objects;

// Must be at least 9: a written variable number of 1 to 9 indexes the arrays at number - 1, and
// the methods are instantiated for indexes 1 to 8.
constexpr int kVars = EX_SLOTS;

// Kinds of the variables: the atom type they hold.
enum : uint8_t { VAR_UNUSED = 0, VAR_INT = 1, VAR_FLOAT = 2, VAR_SYMBOL = 3, VAR_SIGNAL = 4 };

// Where a message goes.
enum Dest { DEST_NONE, DEST_FIRST, DEST_SECOND };

struct ifthen {
  object ob;
  expr* cond;
  // Both buffers belong to the object and are released in ifthen_free; else_msg is null when the
  // text has no else.
  binbuf* then_msg;
  // Null when the message begins with "send", because its buffer names a receiver instead.
  outlet* then_out;
  binbuf* else_msg;
  outlet* else_out;
  atom result;
  int32_t count;  // the highest variable number used, at least 1
  // Indexed from 0, so $i1 is entry 0. Fixed once ifthen_new returns; the input methods read it to
  // choose a conversion.
  uint8_t kinds[kVars];
  atom values[kVars];
};

zubclass* g_if_class = nullptr;

struct IfSyms {
  symbol* then;
  symbol* else_;
  symbol* send;
  symbol* out2;
  // Entry 0 stays null: the leftmost inlet takes plain int, float and symbol messages.
  symbol* in[kVars];  // "in1".."in8" at 1..8
  symbol* ft[kVars];
  symbol* sm[kVars];
};
const IfSyms& if_syms() {
  static const IfSyms s = [] {
    IfSyms t{gensym("then"), gensym("else"), gensym("send"), gensym("out2"), {}, {}, {}};
    char name[8];
    for (int k = 1; k < kVars; ++k) {
      std::snprintf(name, sizeof name, "in%d", k);
      t.in[k] = gensym(name);
      std::snprintf(name, sizeof name, "ft%d", k);
      t.ft[k] = gensym(name);
      std::snprintf(name, sizeof name, "sm%d", k);
      t.sm[k] = gensym(name);
    }
    return t;
  }();
  return s;
}

// A variable written in a message: "$", then i, f or s, then a digit 1 to 9; further characters
// are not looked at ("$i12" is variable 1). The number and the kind, or 0.
int dollar_variable(const atom& a, uint8_t* kind) {
  if (a.type != ATYPE_SYMBOL || !a.value.w_sym) return 0;
  const char* name = a.value.w_sym->name;
  if (name[0] != '$' || name[2] < '1' || name[2] > '9') return 0;
  switch (name[1]) {
    case 'i': *kind = VAR_INT; break;
    case 'f': *kind = VAR_FLOAT; break;
    case 's': *kind = VAR_SYMBOL; break;
    default: return 0;
  }
  return name[2] - '0';
}

// Builds a message buffer from the atoms: a leading "send" becomes a semicolon (the next word
// names the receiver), a leading "out2" is dropped and sends through the second outlet, and
// variables become dollar arguments.
Dest ifthen_initmsg(ifthen* x, long argc, const atom* argv, binbuf** out) {
  const IfSyms& k = if_syms();
  *out = binbuf_new();
  // An empty message still claims the first outlet, and its buffer stays empty.
  if (argc <= 0) return DEST_FIRST;
  // Works on a copy, so the rewriting below leaves the caller's arguments as they were.
  std::vector<atom> atoms(argv, argv + argc);
  Dest dest = DEST_FIRST;
  size_t start = 0;
  if (atoms[0].type == ATYPE_SYMBOL && atoms[0].value.w_sym == k.send) {
    atoms[0].type = ATYPE_SEMICOLON;
    atoms[0].value.w_long = 0;
    dest = DEST_NONE;
  } else if (atoms[0].type == ATYPE_SYMBOL && atoms[0].value.w_sym == k.out2) {
    start = 1;
    dest = DEST_SECOND;
  }
  for (size_t i = start; i < atoms.size(); ++i) {
    uint8_t kind = VAR_UNUSED;
    const int n = dollar_variable(atoms[i], &kind);
    if (!n) continue;
    atoms[i].type = ATYPE_DOLLAR;
    atoms[i].value.w_long = n;
    // The first kind seen wins: with $i1 in the condition and $f1 in a message, variable 1 stays
    // an int and the message gets that int. Both spellings become the same dollar argument 1.
    if (x->kinds[n - 1] == VAR_UNUSED) x->kinds[n - 1] = kind;
    if (n > x->count) x->count = n;
  }
  if (*out && atoms.size() > start)
    binbuf_insq(*out, long(atoms.size() - start), atoms.data() + start, 0, 0);
  return dest;
}

// Stores the atoms into the variables from index k on.
void ifthen_lst(ifthen* x, long k, long argc, atom* argv) {
  if (argc <= 0 || !argv || k < 0 || k >= kVars) return;
  // Atoms beyond the last variable are dropped.
  for (long j = 0; j < argc && k + j < kVars; ++j) {
    const long v = k + j;
    const atom& a = argv[j];
    const uint8_t kind = x->kinds[v];
    // Kinds and atom types share their numbering, which is what makes this comparison valid. An
    // unused variable takes an atom of whatever type arrives.
    if (kind == VAR_UNUSED || kind == a.type) {
      x->values[v] = a;
    } else if (kind == VAR_INT && a.type == ATYPE_FLOAT) {
      x->values[v] = zub::long_atom(to_long(a));
    } else if (kind == VAR_FLOAT && a.type == ATYPE_LONG) {
      x->values[v] = zub::float_atom(to_float(a));
    } else {
      // The variable keeps its old value and the loop goes on, so the other atoms of the list are
      // still stored. The index reported counts from 0.
      object_error(x, "type conflict, %d, if %d, in %d", int(v), int(kind), int(a.type));
    }
  }
}

void store_long(ifthen* x, long v, long n) {
  switch (x->kinds[v]) {
    case VAR_UNUSED:
    case VAR_INT: x->values[v] = zub::long_atom(int32_t(n)); break;
    case VAR_FLOAT: x->values[v] = zub::float_atom(double(n)); break;
    default: break;  // symbol and signal variables are left alone
  }
}

void store_float(ifthen* x, long v, double f) {
  switch (x->kinds[v]) {
    case VAR_INT: x->values[v] = zub::long_atom(saturate(f)); break;
    case VAR_UNUSED:
    case VAR_FLOAT: x->values[v] = zub::float_atom(f); break;
    default: break;
  }
}

// True when the result's 32-bit value is not zero: -0.0 and any symbol are true.
bool is_true(const atom& a) {
  switch (a.type) {
    case ATYPE_LONG: return a.value.w_long != 0;
    case ATYPE_FLOAT: {
      uint32_t bits = 0;
      std::memcpy(&bits, &a.value.w_float, sizeof bits);
      return bits != 0;
    }
    case ATYPE_SYMBOL: return true;
    default: return false;
  }
}

void* ifthen_bang(ifthen* x) {
  // A failed evaluation sends neither message.
  if (!expr_eval(x->cond, x->count, x->values, &x->result)) return nullptr;
  const bool yes = is_true(x->result);
  binbuf* msg = yes ? x->then_msg : x->else_msg;
  outlet* out = yes ? x->then_out : x->else_out;
  // A false condition without an else part ends here silently. The whole values array is passed,
  // while the condition was given the first count entries.
  if (msg) binbuf_eval_dynamic(msg, kVars, x->values, out, 0);
  return nullptr;
}

// Input at the left inlet stores variable 1 and then evaluates; the methods for the other inlets
// store without any output.
void* ifthen_int(ifthen* x, long n) {
  store_long(x, 0, n);
  return ifthen_bang(x);
}

void* ifthen_float(ifthen* x, double f) {
  store_float(x, 0, f);
  return ifthen_bang(x);
}

void* ifthen_symbol(ifthen* x, symbol*, long argc, atom* argv) {
  ifthen_lst(x, 0, argc, argv);
  return ifthen_bang(x);
}

// Fills the variables from the first one on, like a symbol message, but without evaluating.
void* ifthen_set(ifthen* x, symbol*, long argc, atom* argv) {
  ifthen_lst(x, 0, argc, argv);
  return nullptr;
}

// K is the array index and so one less than the written number: "in3" stores into values[3], which
// a message reads as $i4.
template <long K>
void* ifthen_in(ifthen* x, long n) {
  store_long(x, K, n);
  return nullptr;
}
template <long K>
void* ifthen_ft(ifthen* x, double f) {
  store_float(x, K, f);
  return nullptr;
}
void* ifthen_ignore_long(ifthen*, long) {
  return nullptr;
}
void* ifthen_ignore_float(ifthen*, double) {
  return nullptr;
}
template <long K>
void* ifthen_sm(ifthen* x, symbol*, long argc, atom* argv) {
  ifthen_lst(x, K, argc, argv);
  return nullptr;
}

template <long... K>
void add_variable_methods(zubclass* c, std::integer_sequence<long, K...>) {
  const IfSyms& k = if_syms();
  (class_addmethod(c, zub::to_method(&ifthen_in<K>), k.in[K]->name, ATYPE_LONG, 0), ...);
  // "in9" and "ft9" are accepted and ignored: there is no tenth variable.
  class_addmethod(c, zub::to_method(&ifthen_ignore_long), "in9", ATYPE_LONG, 0);
  (class_addmethod(c, zub::to_method(&ifthen_ft<K>), k.ft[K]->name, ATYPE_FLOAT, 0), ...);
  class_addmethod(c, zub::to_method(&ifthen_ignore_float), "ft9", ATYPE_FLOAT, 0);
  (class_addmethod(c, zub::to_method(&ifthen_sm<K>), k.sm[K]->name, ATYPE_GIMME, 0), ...);
}

void ifthen_assist(ifthen*, void*, long m, long a, char* s) {
  if (m == ASSIST_INLET) {
    std::snprintf(s, kAssistChars, "int = $i%ld, float = $f%ld", a + 1, a + 1);
  } else if (a == 0) {
    std::snprintf(s, kAssistChars, " Message Following \"then\" or \"else\"");
  } else if (a == 1) {
    std::snprintf(s, kAssistChars, " Message if \"out2\" Follows then or else");
  } else {
    s[0] = 0;
  }
}

// Also reached when ifthen_new gives up early, before the condition or the messages exist, hence
// the null tests.
void ifthen_free(ifthen* x) {
  if (x->then_msg) object_free(x->then_msg);
  if (x->else_msg) object_free(x->else_msg);
  if (x->cond) object_free(x->cond);
  x->then_msg = x->else_msg = nullptr;
  x->cond = nullptr;
}

// Compares symbol pointers, which works because gensym gives one symbol per name. The first match
// wins.
long find_word(long from, long argc, const atom* argv, symbol* word) {
  for (long i = from; i < argc; ++i)
    if (argv[i].type == ATYPE_SYMBOL && argv[i].value.w_sym == word) return i;
  return -1;
}

void* ifthen_new(symbol*, long argc, atom* argv) {
  const IfSyms& k = if_syms();
  const Syms& y = syms();
  auto* x = static_cast<ifthen*>(object_alloc(g_if_class));
  if (!x) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  // For the seven atoms $i1 > 3 then 1 else 0, then_at is 3 and else_at is 5, so the condition has
  // 3 atoms and each message has one: 5 - 3 - 1 and 7 - 5 - 1.
  const long then_at = find_word(0, argc, argv, k.then);
  if (then_at < 0) {
    box_error("if", "if: missing then");
    object_free(x);
    return nullptr;
  }
  atom types[kVars] = {};
  // Fills types with the kind of each variable the condition uses, which the loop below copies
  // before the messages are read.
  x->cond = expr_new(then_at, argv, types);
  if (!x->cond) {
    object_free(x);
    return nullptr;
  }
  x->count = 1;
  for (int v = 0; v < kVars; ++v) {
    x->kinds[v] = uint8_t(types[v].type);
    if (x->kinds[v] != VAR_UNUSED && v + 1 > x->count) x->count = v + 1;
  }
  // The search starts after "then", so an "else" before it is left to the condition.
  const long else_at = find_word(then_at + 1, argc, argv, k.else_);
  const long then_end = else_at >= 0 ? else_at : argc;
  const Dest then_dest =
      ifthen_initmsg(x, then_end - then_at - 1, argv + then_at + 1, &x->then_msg);
  Dest else_dest = DEST_NONE;
  if (else_at >= 0)
    else_dest = ifthen_initmsg(x, argc - else_at - 1, argv + else_at + 1, &x->else_msg);
  // Values in the kinds the condition and the messages gave the variables.
  for (int v = 0; v < kVars; ++v) {
    const uint8_t kind = x->kinds[v];
    if (kind == VAR_UNUSED || kind == VAR_INT)
      x->values[v] = zub::long_atom(0);
    else if (kind == VAR_FLOAT)
      x->values[v] = zub::float_atom(0.0);
  }
  // Each new outlet goes left of the others: the "out2" outlet is made first.
  outlet* second = nullptr;
  outlet* first = nullptr;
  // An outlet is made when at least one message needs it; if every message begins with "send", the
  // box has none.
  if (then_dest == DEST_SECOND || else_dest == DEST_SECOND) second = c_outlet_new(x, nullptr);
  if (then_dest != DEST_NONE || (else_at >= 0 && else_dest != DEST_NONE))
    first = c_outlet_new(x, nullptr);
  auto outlet_of = [&](Dest d) { return d == DEST_FIRST ? first : d == DEST_SECOND ? second : nullptr; };
  x->then_out = outlet_of(then_dest);
  x->else_out = outlet_of(else_dest);
  // Variable 1 uses the left inlet, so this starts at 2. Gaps are filled with int inlets: if $f3
  // is the sole variable, count is 3, variable 2 gets an int inlet sending "in1" and variable 3 a
  // float inlet sending "ft2".
  for (int v = 2; v <= x->count; ++v) {
    switch (x->kinds[v - 1]) {
      case VAR_UNUSED:
      case VAR_INT: inlet_append(x, x, y.int_, k.in[v - 1]); break;
      case VAR_FLOAT: inlet_append(x, x, y.float_, k.ft[v - 1]); break;
      case VAR_SYMBOL: inlet_append(x, x, y.symbol_, k.sm[v - 1]); break;
      default: break;  // a signal variable has no inlet
    }
  }
  return x;
}

}  // namespace

void ifthen_initclass() {
  // A repeated call does nothing. The global is set last, so a failed class_new leaves it null and
  // a later call can try again.
  if (g_if_class) return;
  zubclass* c = class_new("if", zub::to_method(&ifthen_new), zub::to_method(&ifthen_free),
                          long(sizeof(ifthen)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&ifthen_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&ifthen_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&ifthen_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&ifthen_symbol), "symbol", ATYPE_GIMME, 0);
  add_variable_methods(c, std::integer_sequence<long, 1, 2, 3, 4, 5, 6, 7, 8>{});
  class_addmethod(c, zub::to_method(&ifthen_set), "set", ATYPE_GIMME, 0);
  zub::add_direct<&ifthen_assist>(c, "assist");
  zub::add_direct<&stdinletinfo>(c, "inletinfo");
  class_register(syms().box, c);
  g_if_class = c;
}
