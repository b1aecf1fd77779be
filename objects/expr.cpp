#include "objects/expr.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "objects/common.h"
#include "objects/expr_eval.h"
#include "objects/expr_lang.h"

namespace {

using namespace zub::objects;

// Characters of an expression's text, terminator included.
constexpr long kTextChars = 256;

zubclass* g_expr_class = nullptr;

// The selectors of the right inlets: "in1".."in9", "ft1".."ft9", "sm1".."sm9".
struct InletSyms {
  symbol* in[EX_SLOTS + 1];
  symbol* ft[EX_SLOTS + 1];
  symbol* sm[EX_SLOTS + 1];
};
const InletSyms& inlet_syms() {
  static const InletSyms s = [] {
    InletSyms t{};
    char name[8];
    for (int k = 1; k <= EX_SLOTS; ++k) {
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

bool int_slot(int32_t kind) {
  return kind == EX_IVAR || kind == EX_INT;
}
bool float_slot(int32_t kind) {
  return kind == EX_FVAR || kind == EX_FLOAT;
}
bool symbol_slot(int32_t kind) {
  return kind == EX_SVAR;
}

void clear_slots(expr* x) {
  for (ex_node& s : x->slots) s = ex_node{};
}

// Stores a number into slot k (0 from "int" and "float", 1 to 8 from the right inlets).
void expr_integer(expr* x, long k, long n) {
  if (k >= EX_SLOTS) {
    object_error(x, "expr_integer: inlet out of range %d", int(k + 1));
    return;
  }
  ex_node& s = x->slots[k];
  if (int_slot(s.kind)) {
    s.v.i = int32_t(n);
  } else if (float_slot(s.kind)) {
    s.v.f = double(n);
  } else if (s.kind != 0 && k >= 1) {
    object_error(x, "expr_integer: bad type for inlet %d", int(k + 1));
  }
}

void expr_flt(expr* x, long k, double f) {
  if (k >= EX_SLOTS) {
    object_error(x, "expr_flt: inlet out of range %d", int(k + 1));
    return;
  }
  ex_node& s = x->slots[k];
  if (int_slot(s.kind)) {
    s.v.i = saturate(f);
  } else if (float_slot(s.kind)) {
    s.v.f = f;
  } else if (s.kind != 0 && k >= 1) {
    object_error(x, "expr_flt: bad type for inlet %d", int(k + 1));
  }
}

// Stores atoms into slot k: a symbol into a symbol slot; a number into slot 0 ("set", "symbol").
void expr_lst(expr* x, long k, long argc, atom* argv) {
  if (k >= EX_SLOTS) {
    object_error(x, "list: inlet out of range %d", int(k + 1));
    return;
  }
  ex_node& s = x->slots[k];
  const atom* first = argc > 0 && argv ? &argv[0] : nullptr;
  if (symbol_slot(s.kind)) {
    // Without atoms the slot keeps its symbol.
    if (!first) return;
    if (first->type != ATYPE_SYMBOL || !first->value.w_sym) {
      object_error(x, "list: inlet %d expects a symbol", int(k + 1));
      return;
    }
    s.v.sym = first->value.w_sym;
    return;
  }
  if (k >= 1) {
    if (s.kind != 0) object_error(x, "list: bad type for inlet %d", int(k + 1));
    return;
  }
  if (!int_slot(s.kind) && !float_slot(s.kind)) return;
  if (!first || (first->type != ATYPE_LONG && first->type != ATYPE_FLOAT)) {
    object_error(x, "set: bad type for inlet %d", 1);
    return;
  }
  if (int_slot(s.kind))
    s.v.i = to_long(*first);
  else
    s.v.f = to_float(*first);
}

// Evaluates and sends the result: a float by outlet_float, an integer by outlet_int; a result of
// any other kind is reported. The send is the last call, so that a chain of boxes does not stack
// a frame per box for it.
[[gnu::always_inline]] inline void* expr_output(expr* x) {
  if (!ex_eval(x, x->parsed, &x->result)) return nullptr;
  switch (x->result.kind) {
    case EX_FLOAT:
      return x->out ? outlet_float(x->out, x->result.v.f) : nullptr;
    case EX_INT:
      return x->out ? outlet_int(x->out, x->result.v.i) : nullptr;
    default:
      object_error(x, "bang: unrecognized result %ld", long(x->result.kind));
      return nullptr;
  }
}

void* expr_bang(expr* x) {
  return expr_output(x);
}

void* expr_int(expr* x, long n) {
  expr_integer(x, 0, n);
  return expr_output(x);
}

void* expr_float(expr* x, double f) {
  expr_flt(x, 0, f);
  return expr_output(x);
}

void* expr_symbol(expr* x, symbol*, long argc, atom* argv) {
  expr_lst(x, 0, argc, argv);
  return expr_output(x);
}

void* expr_set(expr* x, symbol*, long argc, atom* argv) {
  expr_lst(x, 0, argc, argv);
  return nullptr;
}

template <long K>
void* expr_in(expr* x, long n) {
  expr_integer(x, K, n);
  return nullptr;
}
template <long K>
void* expr_ft(expr* x, double f) {
  expr_flt(x, K, f);
  return nullptr;
}
template <long K>
void* expr_sm(expr* x, symbol*, long argc, atom* argv) {
  expr_lst(x, K, argc, argv);
  return nullptr;
}

template <long... K>
void add_slot_methods(zubclass* c, std::integer_sequence<long, K...>) {
  const InletSyms& s = inlet_syms();
  (class_addmethod(c, zub::to_method(&expr_in<K>), s.in[K]->name, ATYPE_LONG, 0), ...);
  (class_addmethod(c, zub::to_method(&expr_ft<K>), s.ft[K]->name, ATYPE_FLOAT, 0), ...);
  (class_addmethod(c, zub::to_method(&expr_sm<K>), s.sm[K]->name, ATYPE_GIMME, 0), ...);
}

void expr_assist(expr*, void*, long m, long a, char* s) {
  if (m == ASSIST_OUTLET)
    std::snprintf(s, kAssistChars, " Expression Result");
  else if (a == 0)
    std::snprintf(s, kAssistChars, " Evaluate Expression, int $i1, float $f1, table $s1");
  else
    std::snprintf(s, kAssistChars, "int $i%ld, float $f%ld, table $s%ld", a + 1, a + 1, a + 1);
}

void expr_free(expr* x) {
  if (x->parsed) sysmem_freeptr(x->parsed);
  x->parsed = nullptr;
}

// One inlet per variable slot from 1 up to the highest slot of an integer, float or symbol
// variable, in slot order; unused slots below it take ints (and ignore them); signal variables
// get no inlet, so the inlets of the variables above one move a place left.
void make_inlets(expr* x) {
  const InletSyms& s = inlet_syms();
  const Syms& y = syms();
  int highest = 0;
  for (int k = 1; k < EX_SLOTS; ++k) {
    const int32_t kind = x->slots[k].kind;
    if (int_slot(kind) || float_slot(kind) || symbol_slot(kind)) highest = k;
  }
  for (int k = EX_SLOTS - 1; k >= 1; --k)
    if (x->slots[k].kind == EX_SIGVAR)
      object_error(x, "bad type (%lx) inlet = %d\n", static_cast<unsigned long>(EX_SIGVAR), k);
  for (int k = 1; k <= highest; ++k) {
    const int32_t kind = x->slots[k].kind;
    if (float_slot(kind))
      inlet_append(x, x, y.float_, s.ft[k]);
    else if (symbol_slot(kind))
      inlet_append(x, x, y.symbol_, s.sm[k]);
    else if (kind != EX_SIGVAR)
      inlet_append(x, x, y.int_, s.in[k]);
  }
}

void* c_expr_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<expr*>(object_alloc(g_expr_class));
  if (!x) return nullptr;
  x->parsed = nullptr;
  if (argc <= 0 || !argv) {
    box_error("expr", "missing an expression");
    object_free(x);
    return nullptr;
  }
  char text[kTextChars];
  argstostr(argc, argv, text, kTextChars);
  clear_slots(x);
  if (ex_new(x, text)) {
    object_free(x);
    return nullptr;
  }
  make_inlets(x);
  // The outlet is declared with the kind of number the expression always gives, when its typing
  // decides it: an outlet of one kind calls the receiver's method for it directly, without
  // looking it up for each message.
  const int32_t kind = ex_result_kind(x);
  x->out = c_outlet_new(x, kind == EX_INT     ? syms().int_
                           : kind == EX_FLOAT ? syms().float_
                                              : nullptr);
  return x;
}

// The kind a caller of expr_new sees for a slot.
uint16_t public_kind(int32_t kind) {
  switch (kind) {
    case EX_IVAR: return 1;
    case EX_FVAR: return 2;
    case EX_SVAR: return 3;
    case EX_SIGVAR: return 4;
    default: return 0;
  }
}

// A live object of the class "expr": the registry's word for the object holds its class, so one
// look-up answers both.
bool is_expr(const void* x) {
  if (!x || !g_expr_class) return false;
  uintptr_t payload = 0;
  if (!zub::object_generation(x, &payload)) return false;
  if (payload & zub::kObjectPayloadKept)
    return (payload & zub::kObjectPayloadValid) &&
           reinterpret_cast<zubclass*>(payload & ~(zub::kObjectPayloadKept |
                                                   zub::kObjectPayloadValid)) == g_expr_class;
  return zub::object_valid(x) && object_class(const_cast<void*>(x)) == g_expr_class;
}

// A store into a slot of the atom's own kind only: 1 when stored.
inline long store_typed(const atom& a, ex_node* slot) {
  switch (a.type) {
    case ATYPE_LONG:
      if (!int_slot(slot->kind)) return 0;
      slot->v.i = a.value.w_long;
      return 1;
    case ATYPE_FLOAT:
      if (!float_slot(slot->kind)) return 0;
      slot->v.f = double(a.value.w_float);
      return 1;
    case ATYPE_SYMBOL:
      if (!symbol_slot(slot->kind)) return 0;
      slot->v.sym = a.value.w_sym;
      return 1;
    default:
      return 0;
  }
}

// Appends n characters, cutting at the buffer's end; false when they did not all fit.
bool append(char* buf, long size, long* len, const char* text, size_t n) {
  const long room = size - 1 - *len;
  const long take = long(n) <= room ? long(n) : room;
  if (take > 0) std::memcpy(buf + *len, text, size_t(take));
  *len += take;
  buf[*len] = 0;
  return take == long(n);
}

}  // namespace

void argstostr(long argc, const atom* argv, char* buf, long size) {
  if (size <= 0 || !buf) {
    error("argstostr: bad size");
    return;
  }
  buf[0] = 0;
  long len = 0;
  for (long i = 0; i < argc && argv; ++i) {
    const atom& a = argv[i];
    char number[64];
    const char* text = number;
    size_t n = 0;
    switch (a.type) {
      case ATYPE_LONG:
      case ATYPE_OPT_LONG:
        n = size_t(std::snprintf(number, sizeof number, "%ld ", long(a.value.w_long)));
        break;
      case ATYPE_FLOAT:
      case ATYPE_OPT_FLOAT:
        n = size_t(std::snprintf(number, sizeof number, "%f ", double(a.value.w_float)));
        break;
      case ATYPE_SYMBOL: {
        const char* name = a.value.w_sym ? a.value.w_sym->name : "";
        if (!append(buf, size, &len, name, std::strlen(name))) {
          error("expr: args truncated");
          return;
        }
        text = " ";
        n = 1;
        break;
      }
      case ATYPE_SEMICOLON:
        text = "; ";
        n = 2;
        break;
      case ATYPE_COMMA:
        text = ", ";
        n = 2;
        break;
      case ATYPE_DOLLAR:
        text = "$ ";
        n = 2;
        break;
      case ATYPE_NOTHING:
      case ATYPE_OPT_SYMBOL:
        continue;
      default:
        post("argstostr: wrong type %ld", long(a.type));
        continue;
    }
    if (n >= sizeof number && text == number) n = std::strlen(number);
    if (!append(buf, size, &len, text, n)) {
      error("expr: args truncated");
      return;
    }
  }
}

zubclass* expr_getclass() {
  return g_expr_class;
}

void expr_initclass() {
  if (g_expr_class) return;
  zubclass* c = class_new("expr", zub::to_method(&c_expr_new), zub::to_method(&expr_free),
                          long(sizeof(expr)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&expr_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&expr_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&expr_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&expr_symbol), "symbol", ATYPE_GIMME, 0);
  add_slot_methods(c, std::integer_sequence<long, 1, 2, 3, 4, 5, 6, 7, 8, 9>{});
  class_addmethod(c, zub::to_method(&expr_set), "set", ATYPE_GIMME, 0);
  zub::add_direct<&expr_assist>(c, "assist");
  zub::add_direct<&stdinletinfo>(c, "inletinfo");
  class_register(syms().box, c);
  g_expr_class = c;
}

expr* expr_new(long argc, atom* argv, atom* types) {
  if (!g_expr_class) expr_initclass();
  auto* x = g_expr_class ? static_cast<expr*>(object_alloc(g_expr_class)) : nullptr;
  if (!x) return nullptr;
  x->parsed = nullptr;
  x->out = nullptr;
  char text[kTextChars];
  argstostr(argc, argv, text, kTextChars);
  clear_slots(x);
  if (ex_new(x, text)) {
    post("bad expression %s", text);
    object_free(x);
    return nullptr;
  }
  if (types)
    for (int i = 0; i < EX_SLOTS; ++i) types[i].type = public_kind(x->slots[i].kind);
  return x;
}

long expr_eval(expr* x, long argc, atom* argv, atom* result) {
  if (!is_expr(x)) {
    post("invalid object for expr_eval");
    return 0;
  }
  if (!argv) argc = 0;
  // Slots above the highest one a variable uses are never read.
  for (long i = 0; i < x->used; ++i) {
    if (i < argc)
      store_typed(argv[i], &x->slots[i]);
    else
      x->slots[i].v.word = 0;  // cleared: 0, 0.0 or no symbol; the kind stays
  }
  if (!ex_eval(x, x->parsed, &x->result)) return 0;
  if (!result) return 1;
  switch (x->result.kind) {
    case EX_INT:
      result->type = ATYPE_LONG;
      result->value.w_long = x->result.v.i;
      return 1;
    case EX_FLOAT:
      result->type = ATYPE_FLOAT;
      result->value.w_float = float(x->result.v.f);
      return 1;
    default:
      extoa(&x->result, result);
      return 1;
  }
}

long atoex(atom* a, ex_node* slot, long typed) {
  if (!a || !slot) return 0;
  if (typed) return store_typed(*a, slot);
  switch (a->type) {
    case ATYPE_LONG:
      slot->kind = EX_INT;
      slot->v.i = a->value.w_long;
      return 1;
    case ATYPE_FLOAT:
      slot->kind = EX_FLOAT;
      slot->v.f = double(a->value.w_float);
      return 1;
    case ATYPE_SYMBOL:
      slot->kind = EX_SVAR;
      slot->v.sym = a->value.w_sym;
      return 1;
    default:
      return 0;
  }
}

long extoa(ex_node* n, atom* a) {
  if (!n || !a) return 0;
  switch (n->kind) {
    case EX_INT:
    case EX_IVAR:
      atom_setlong(a, n->v.i);
      return 1;
    case EX_FLOAT:
    case EX_FVAR:
      atom_setfloat(a, n->v.f);
      return 1;
    case EX_SYMBOL:
    case EX_SVAR:
      atom_setsym(a, n->v.sym ? n->v.sym : syms().empty);
      return 1;
    case EX_END:
      a->type = ATYPE_NOTHING;
      a->value.w_long = 0;
      return 0;
    default:
      post("extoa: unknown expr type %ld", long(n->kind));
      atom_setlong(a, 0);
      return 0;
  }
}
