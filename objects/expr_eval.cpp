#include "objects/expr_eval.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysrandom.h"
#include "objects/common.h"
#include "objects/services.h"

using zub::objects::saturate;

namespace {

// Most arguments a function may take.
constexpr int32_t kMaxArgs = 10;
// Size of a run-time error text, terminator included.
constexpr size_t kRunErrChars = 256;

symbol* empty_symbol() {
  static symbol* const s = gensym("");
  return s;
}

// A symbol taken as an integer: a number derived from its address. Only == and != look at
// symbols as values, and they compare the symbols themselves.
int32_t symbol_number(symbol* s) {
  const auto bits = uint64_t(reinterpret_cast<uintptr_t>(s));
  return int32_t(uint32_t(bits ^ (bits >> 32)));
}

bool is_value(int32_t kind) {
  return kind == EX_INT || kind == EX_FLOAT || kind == EX_SYMBOL;
}

// An operand as an integer (a float truncated toward zero) or as a float.
int32_t int_of(const ex_node& n) {
  switch (n.kind) {
    case EX_INT: return n.v.i;
    case EX_FLOAT: return saturate(n.v.f);
    case EX_SYMBOL: return symbol_number(n.v.sym);
    default: return 0;
  }
}
double float_of(const ex_node& n) {
  return n.kind == EX_FLOAT ? n.v.f : double(int_of(n));
}
// The truth of an operand as an integer: a float truncated first, a symbol always true.
bool truth_of(const ex_node& n) {
  return n.kind == EX_SYMBOL ? n.v.sym != nullptr : int_of(n) != 0;
}

void set_int(ex_node* r, int32_t v) {
  r->v.f = 0.0;
  r->v.i = v;
  r->kind = EX_INT;
}
void set_float(ex_node* r, double v) {
  r->v.f = v;
  r->kind = EX_FLOAT;
}
void set_symbol(ex_node* r, symbol* s) {
  r->v.sym = s;
  r->kind = EX_SYMBOL;
}

// Integer arithmetic wraps in 32 bits.
int32_t wrap_add(int32_t a, int32_t b) {
  return int32_t(uint32_t(a) + uint32_t(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return int32_t(uint32_t(a) - uint32_t(b));
}
int32_t wrap_mul(int32_t a, int32_t b) {
  return int32_t(uint32_t(a) * uint32_t(b));
}
int32_t wrap_neg(int32_t a) {
  return int32_t(0u - uint32_t(a));
}
// The one quotient and remainder that overflow: INT_MIN by -1 gives INT_MIN and 0.
int32_t int_div(int32_t a, int32_t b) {
  return b == -1 ? wrap_neg(a) : a / b;
}
int32_t int_mod(int32_t a, int32_t b) {
  return b == -1 ? 0 : a % b;
}

// The value of a variable slot in the kind its node asks for. A slot normally holds the kind
// the lexer gave it; a plug-in's untyped store (atoex) may have given it another.
[[gnu::always_inline]] inline int32_t slot_int(const ex_node& s) {
  if (s.kind == EX_IVAR || s.kind == EX_INT) return s.v.i;
  if (s.kind == EX_FVAR || s.kind == EX_FLOAT) return saturate(s.v.f);
  return 0;
}
[[gnu::always_inline]] inline double slot_float(const ex_node& s) {
  if (s.kind == EX_FVAR || s.kind == EX_FLOAT) return s.v.f;
  if (s.kind == EX_IVAR || s.kind == EX_INT) return double(s.v.i);
  return 0.0;
}
symbol* slot_symbol(const ex_node& s) {
  return (s.kind == EX_SVAR || s.kind == EX_SYMBOL) ? s.v.sym : nullptr;
}

[[gnu::always_inline]] inline bool valid_slot(intptr_t slot) {
  return slot >= 0 && slot < EX_SLOTS;
}

ex_node* eval_other(expr* x, ex_node* n, ex_node* r);

// The full code of each operator number, to tell the codes the lexer makes from any other.
constexpr int32_t kOpCodes[] = {0,      OP_SEMI, OP_COMMA, OP_LOR,  OP_LAND, OP_OR,  OP_XOR,
                                OP_AND, OP_NE,   OP_EQ,    OP_GE,   OP_GT,   OP_LE,  OP_LT,
                                OP_SR,  OP_SL,   OP_SUB,   OP_ADD,  OP_MOD,  OP_DIV, OP_MUL,
                                OP_NEG, OP_NOT,  OP_LNOT,  OP_RB,   OP_LB,   OP_RP,  OP_LP};
static_assert(kOpCodes[OP_LP & 0xFFFF] == OP_LP && kOpCodes[OP_MUL & 0xFFFF] == OP_MUL);

// The comparison of two numbers.
template <typename T>
bool expr_eval_compare(int32_t op, T a, T b) {
  switch (op & 0xFFFF) {
    case OP_EQ & 0xFFFF: return a == b;
    case OP_NE & 0xFFFF: return !(a == b);
    case OP_GT & 0xFFFF: return a > b;
    case OP_GE & 0xFFFF: return a >= b;
    case OP_LT & 0xFFFF: return a < b;
    default: return a <= b;
  }
}

// A binary operator on its two values. Integers are only formed where the operator needs them,
// so that float arithmetic pays no conversion.
void apply_binary(expr* x, int32_t op, const ex_node& left, const ex_node& right, ex_node* r) {
  const bool floats = left.kind == EX_FLOAT || right.kind == EX_FLOAT;
  switch (op & 0xFFFF) {
    case OP_ADD & 0xFFFF:
      if (floats)
        set_float(r, float_of(left) + float_of(right));
      else
        set_int(r, wrap_add(int_of(left), int_of(right)));
      return;
    case OP_SUB & 0xFFFF:
      if (floats)
        set_float(r, float_of(left) - float_of(right));
      else
        set_int(r, wrap_sub(int_of(left), int_of(right)));
      return;
    case OP_MUL & 0xFFFF:
      if (floats)
        set_float(r, float_of(left) * float_of(right));
      else
        set_int(r, wrap_mul(int_of(left), int_of(right)));
      return;
    case OP_DIV & 0xFFFF: {
      const bool zero = right.kind == EX_FLOAT ? right.v.f == 0.0 : int_of(right) == 0;
      if (zero && left.kind != EX_FLOAT) run_err(x, "divide by zero detected");
      if (floats)
        set_float(r, float_of(left) / (zero ? 1.0 : float_of(right)));
      else
        set_int(r, int_div(int_of(left), zero ? 1 : int_of(right)));
      return;
    }
    case OP_MOD & 0xFFFF: {
      // Float operands are truncated first, so a divisor strictly between -1 and 1 (or one that
      // is not a number) counts as 0.
      int32_t divisor = int_of(right);
      if (divisor == 0) {
        run_err(x, "divide by zero detected");
        divisor = 1;
      }
      set_int(r, int_mod(int_of(left), divisor));
      return;
    }
    case OP_SL & 0xFFFF:
      set_int(r, int32_t(uint32_t(int_of(left)) << (uint32_t(int_of(right)) & 31u)));
      return;
    case OP_SR & 0xFFFF:
      set_int(r, int_of(left) >> (uint32_t(int_of(right)) & 31u));
      return;
    case OP_AND & 0xFFFF:
      set_int(r, int_of(left) & int_of(right));
      return;
    case OP_XOR & 0xFFFF:
      set_int(r, int_of(left) ^ int_of(right));
      return;
    case OP_OR & 0xFFFF:
      set_int(r, int_of(left) | int_of(right));
      return;
    case OP_LAND & 0xFFFF:
      set_int(r, truth_of(left) && truth_of(right) ? 1 : 0);
      return;
    case OP_LOR & 0xFFFF:
      set_int(r, truth_of(left) || truth_of(right) ? 1 : 0);
      return;
    default:  // the comparisons
      if (floats) {
        set_float(r, expr_eval_compare(op, float_of(left), float_of(right)) ? 1.0 : 0.0);
      } else if (left.kind == EX_SYMBOL && right.kind == EX_SYMBOL &&
                 (op == OP_EQ || op == OP_NE)) {
        set_int(r, (left.v.sym == right.v.sym) == (op == OP_EQ) ? 1 : 0);
      } else {
        set_int(r, expr_eval_compare(op, int_of(left), int_of(right)) ? 1 : 0);
      }
      return;
  }
}

// A unary operator on its value, in place.
void apply_unary(uint32_t id, ex_node* v) {
  if (id == (OP_NEG & 0xFFFF)) {
    if (v->kind == EX_FLOAT)
      set_float(v, -v->v.f);
    else
      set_int(v, wrap_neg(int_of(*v)));
  } else if (id == (OP_NOT & 0xFFFF)) {
    set_int(v, ~int_of(*v));
  } else if (v->kind == EX_FLOAT) {
    set_int(v, v->v.f == 0.0 ? 1 : 0);
  } else {
    set_int(v, truth_of(*v) ? 0 : 1);
  }
}

// Subtrees marked as plain arithmetic (ex_mark_arith), evaluated with their values in registers:
// integers wrap, a float quotient of a float dividend replaces a zero divisor with 1. Leaves are
// read in line; only nested operators recurse.
int32_t arith_int(const expr* x, const ex_node*& n);
double arith_float(const expr* x, const ex_node*& n);

[[gnu::always_inline]] inline int32_t arith_int_operand(const expr* x, const ex_node*& n) {
  const ex_node* p = n;
  if (p->kind == EX_INT) {
    ++n;
    return p->v.i;
  }
  if (p->kind == EX_IVAR) {
    ++n;
    return slot_int(x->slots[p->v.slot]);
  }
  return arith_int(x, n);
}

[[gnu::always_inline]] inline double arith_float_operand(const expr* x, const ex_node*& n) {
  const ex_node* p = n;
  switch (p->kind) {
    case EX_FLOAT:
      ++n;
      return p->v.f;
    case EX_FVAR:
      ++n;
      return slot_float(x->slots[p->v.slot]);
    case EX_INT:
      ++n;
      return double(p->v.i);
    case EX_IVAR:
      ++n;
      return double(slot_int(x->slots[p->v.slot]));
    default:
      return p->len == EX_ARITH_FLOAT ? arith_float(x, n) : double(arith_int(x, n));
  }
}

// An operator marked EX_ARITH_INT.
int32_t arith_int(const expr* x, const ex_node*& n) {
  const int32_t op = (n++)->v.op;
  const int32_t a = arith_int_operand(x, n);
  const int32_t b = arith_int_operand(x, n);
  switch (op) {
    case OP_ADD: return wrap_add(a, b);
    case OP_SUB: return wrap_sub(a, b);
    default: return wrap_mul(a, b);
  }
}

// An operator marked EX_ARITH_FLOAT.
double arith_float(const expr* x, const ex_node*& n) {
  const int32_t op = (n++)->v.op;
  const double a = arith_float_operand(x, n);
  const double b = arith_float_operand(x, n);
  switch (op) {
    case OP_ADD: return a + b;
    case OP_SUB: return a - b;
    case OP_MUL: return a * b;
    default: return b == 0.0 ? a : a / b;
  }
}

// An operator waiting for its operands during the walk.
struct Pending {
  uint32_t id;     // the operator's number (low 16 bits of its code)
  uint32_t state;  // 0: the first operand is being evaluated, 1: the second
  ex_node left;
};

// Operators a walk keeps pending before it evaluates deeper ones by a nested walk.
constexpr int kPendingDepth = 48;

// ---- the function table ----

bool is_float_arg(const ex_node& n) {
  return n.kind == EX_FLOAT;
}

void fn_min(long, ex_node* a, ex_node* r, expr*) {
  const bool less = is_float_arg(a[0]) || is_float_arg(a[1]) ? float_of(a[0]) < float_of(a[1])
                                                              : int_of(a[0]) < int_of(a[1]);
  *r = less ? a[0] : a[1];
}

void fn_ziv(long, ex_node* a, ex_node* r, expr*) {
  const bool greater = is_float_arg(a[0]) || is_float_arg(a[1])
                           ? float_of(a[0]) > float_of(a[1])
                           : int_of(a[0]) > int_of(a[1]);
  *r = greater ? a[0] : a[1];
}

void fn_int(long, ex_node* a, ex_node* r, expr*) {
  set_int(r, int_of(a[0]));
}

void fn_float(long, ex_node* a, ex_node* r, expr*) {
  set_float(r, float_of(a[0]));
}

void fn_pow(long, ex_node* a, ex_node* r, expr*) {
  const double p = std::pow(float_of(a[0]), float_of(a[1]));
  if (is_float_arg(a[0]) || is_float_arg(a[1]))
    set_float(r, p);
  else
    set_int(r, saturate(p));
}

template <double (*F)(double)>
void fn_math(long, ex_node* a, ex_node* r, expr*) {
  set_float(r, F(float_of(a[0])));
}

double c_sqrt(double v) { return std::sqrt(v); }
double c_exp(double v) { return std::exp(v); }
double c_log10(double v) { return std::log10(v); }
double c_log(double v) { return std::log(v); }
double c_sin(double v) { return std::sin(v); }
double c_cos(double v) { return std::cos(v); }
double c_tan(double v) { return std::tan(v); }
double c_asin(double v) { return std::asin(v); }
double c_acos(double v) { return std::acos(v); }
double c_atan(double v) { return std::atan(v); }
double c_sinh(double v) { return std::sinh(v); }
double c_cosh(double v) { return std::cosh(v); }
double c_tanh(double v) { return std::tanh(v); }

void fn_atan2(long, ex_node* a, ex_node* r, expr*) {
  set_float(r, std::atan2(float_of(a[0]), float_of(a[1])));
}

void fn_fact(long, ex_node* a, ex_node* r, expr*) {
  const int32_t n = int_of(a[0]);
  if (n <= 0) {
    set_int(r, 0);
    return;
  }
  // The product wraps; from 34 on it holds 2^32 and stays 0, so the loop can stop there.
  uint32_t product = 1;
  for (int32_t i = 2; i <= n && product != 0; ++i) product *= uint32_t(i);
  set_int(r, int32_t(product));
}

void fn_random(long, ex_node* a, ex_node* r, expr*) {
  const int32_t lo = int16_t(int_of(a[0]));
  const int32_t hi = int16_t(int_of(a[1]));
  const int32_t bits = rerand() & 0x7FFF;
  set_int(r, lo + ((bits * (hi - lo)) >> 15));
}

void fn_abs(long, ex_node* a, ex_node* r, expr*) {
  if (a[0].kind == EX_FLOAT) {
    set_float(r, std::fabs(a[0].v.f));
  } else if (a[0].kind == EX_INT) {
    const int32_t v = a[0].v.i;
    set_int(r, v < 0 ? wrap_neg(v) : v);
  } else {
    *r = a[0];
  }
}

// The table named by a symbol argument; reports "<function>: need a table name" otherwise.
bool table_arg(expr* x, const ex_node& a, const char* function, symbol** name) {
  if (a.kind != EX_SYMBOL || !a.v.sym) {
    run_err(x, "%s: need a table name", function);
    return false;
  }
  *name = a.v.sym;
  return true;
}

// The wrapping sum of the elements [from, to).
int32_t sum_range(const int32_t* data, long from, long to) {
  uint32_t sum = 0;
  for (long i = from; i < to; ++i) sum += uint32_t(data[i]);
  return int32_t(sum);
}

// The elements summed by Sum and Avg: from `from` (0 when negative) up to the size when `to` is
// -1 or beyond it, else up to `to`. False when a bound is not an integer.
bool range_args(expr* x, ex_node* a, const char* function, long size, long* from, long* to) {
  if (a[1].kind != EX_INT || a[2].kind != EX_INT) {
    run_err(x, "%s: boundries have to be int values", function);
    return false;
  }
  const long f = a[1].v.i;
  const long t = a[2].v.i;
  *from = f < 0 ? 0 : f;
  *to = (t == -1 || t > size) ? size : t;
  return true;
}

void fn_size(long, ex_node* a, ex_node* r, expr* x) {
  symbol* name = nullptr;
  int32_t* data = nullptr;
  long size = 0;
  if (table_arg(x, a[0], "size", &name)) zub::objects::table_lookup(name, &data, &size);
  set_int(r, int32_t(size));
}

void fn_sum(long, ex_node* a, ex_node* r, expr* x) {
  symbol* name = nullptr;
  int32_t* data = nullptr;
  long size = 0;
  if (table_arg(x, a[0], "sum", &name)) zub::objects::table_lookup(name, &data, &size);
  set_int(r, sum_range(data, 0, size));
}

void fn_Sum(long, ex_node* a, ex_node* r, expr* x) {
  symbol* name = nullptr;
  int32_t* data = nullptr;
  long size = 0, from = 0, to = 0;
  set_int(r, 0);
  if (!table_arg(x, a[0], "Sum", &name)) return;
  zub::objects::table_lookup(name, &data, &size);
  if (!range_args(x, a, "Sum", size, &from, &to)) return;
  if (from < to) set_int(r, sum_range(data, from, to));
}

void fn_avg(long, ex_node* a, ex_node* r, expr* x) {
  symbol* name = nullptr;
  int32_t* data = nullptr;
  long size = 0;
  if (table_arg(x, a[0], "avg", &name)) zub::objects::table_lookup(name, &data, &size);
  set_int(r, size > 0 ? int32_t(sum_range(data, 0, size) / size) : 0);
}

void fn_Avg(long, ex_node* a, ex_node* r, expr* x) {
  symbol* name = nullptr;
  int32_t* data = nullptr;
  long size = 0, from = 0, to = 0;
  set_int(r, 0);
  if (!table_arg(x, a[0], "Avg", &name)) return;
  zub::objects::table_lookup(name, &data, &size);
  if (!range_args(x, a, "Avg", size, &from, &to)) return;
  // Divided by the span the arguments name, not by the number of elements summed.
  const int64_t span = int64_t(a[2].v.i) - int64_t(a[1].v.i);
  if (span <= 0) return;
  const int32_t sum = from < to ? sum_range(data, from, to) : 0;
  set_int(r, int32_t(int64_t(sum) / span));
}

void fn_store(long, ex_node* a, ex_node* r, expr* x) {
  set_int(r, 0);
  symbol* name = nullptr;
  if (a[0].kind != EX_SYMBOL || !a[0].v.sym) {
    run_err(x, "store: need a table name");
    return;
  }
  name = a[0].v.sym;
  if (a[1].kind != EX_INT || a[2].kind != EX_INT) {
    run_err(x, "store: arguments have to be integer");
    return;
  }
  const int32_t index = a[1].v.i;
  const int32_t value = a[2].v.i;
  int32_t* data = nullptr;
  long size = 0;
  // An empty table, or none, is left alone; the value is the result all the same.
  if (zub::objects::table_lookup(name, &data, &size) && size > 0) {
    data[index < 0 ? 0 : long(index) % size] = value;
    zub::objects::table_changed(name);
  }
  set_int(r, value);
}

void fn_checksum(long, ex_node* a, ex_node* r, expr* x) {
  static symbol* const owner = gensym("__sxformat__");
  static symbol* const checksum = gensym("checksum");
  set_int(r, 0);
  void* obj = owner->thing;
  if (!obj || !zub::object_valid(obj)) {
    run_err(x, "checksum: no current object");
    return;
  }
  uint8_t byte = 0;
  object_method(obj, checksum, long(int_of(a[0])), long(int_of(a[1])), long(int_of(a[2])), &byte);
  set_int(r, byte);
}

void fn_bitfill(long, ex_node* a, ex_node* r, expr*) {
  set_int(r, (int_of(a[0]) & 1) ? 127 : 0);
}

constexpr ex_func kFunctions[] = {
    {"min", &fn_min, 2},
    {"ziv", &fn_ziv, 2},
    {"int", &fn_int, 1},
    {"float", &fn_float, 1},
    {"pow", &fn_pow, 2},
    {"sqrt", &fn_math<&c_sqrt>, 1},
    {"exp", &fn_math<&c_exp>, 1},
    {"log10", &fn_math<&c_log10>, 1},
    {"ln", &fn_math<&c_log>, 1},
    {"log", &fn_math<&c_log>, 1},
    {"sin", &fn_math<&c_sin>, 1},
    {"cos", &fn_math<&c_cos>, 1},
    {"tan", &fn_math<&c_tan>, 1},
    {"asin", &fn_math<&c_asin>, 1},
    {"acos", &fn_math<&c_acos>, 1},
    {"atan", &fn_math<&c_atan>, 1},
    {"atan2", &fn_atan2, 2},
    {"sinh", &fn_math<&c_sinh>, 1},
    {"cosh", &fn_math<&c_cosh>, 1},
    {"tanh", &fn_math<&c_tanh>, 1},
    {"fact", &fn_fact, 1},
    {"random", &fn_random, 2},
    {"abs", &fn_abs, 1},
    {"size", &fn_size, 1},
    {"sum", &fn_sum, 1},
    {"Sum", &fn_Sum, 3},
    {"avg", &fn_avg, 1},
    {"Avg", &fn_Avg, 3},
    {"store", &fn_store, 3},
    {"checksum", &fn_checksum, 3},
    {"bitfill", &fn_bitfill, 1},
    {nullptr, nullptr, 0},
};

}  // namespace

const ex_func* ex_functions() {
  return kFunctions;
}

namespace {

// The static kind of the subtree at n (EX_INT, EX_FLOAT, EX_SYMBOL or 0 when it depends on the
// values); *next is the node after the subtree.
int32_t static_kind(const expr* x, const ex_node* n, const ex_node** next) {
  *next = n + 1;
  switch (n->kind) {
    case EX_INT:
    case EX_IVAR:
      return EX_INT;
    case EX_FLOAT:
    case EX_FVAR:
      return EX_FLOAT;
    case EX_SYMBOL:
    case EX_SYMVAR:
      return EX_SYMBOL;
    case EX_TABLE:
    case EX_SVAR: {
      // An element (or, for index -1, the name, which is never sent).
      const ex_node* after = nullptr;
      static_kind(x, n + 1, &after);
      *next = after;
      return EX_INT;
    }
    case EX_FUNC: {
      const ex_func* f = n->v.func;
      int32_t kinds[kMaxArgs] = {};
      const ex_node* p = n + 1;
      for (int32_t i = 0; f && i < f->nargs && i < kMaxArgs && p->kind != EX_END; ++i)
        kinds[i] = static_kind(x, p, &p);
      *next = p;
      if (!f) return 0;
      const std::string_view name = f->name;
      auto number = [](int32_t k) { return k == EX_SYMBOL ? EX_INT : k; };
      if (name == "min" || name == "ziv")
        return number(kinds[0]) == number(kinds[1]) ? kinds[0] : 0;
      if (name == "abs") return kinds[0] == EX_SYMBOL ? 0 : kinds[0];
      if (name == "pow")
        return kinds[0] && kinds[1] ? (kinds[0] == EX_FLOAT || kinds[1] == EX_FLOAT ? EX_FLOAT
                                                                                    : EX_INT)
                                    : 0;
      if (name == "int" || name == "fact" || name == "random" || name == "size" ||
          name == "sum" || name == "Sum" || name == "avg" || name == "Avg" || name == "store" ||
          name == "checksum" || name == "bitfill")
        return EX_INT;
      return EX_FLOAT;  // float and the functions of the C library
    }
    case EX_OP: {
      const int32_t op = n->v.op;
      if ((n + 1)->kind == EX_END) return 0;
      const ex_node* p = nullptr;
      const int32_t a = static_kind(x, n + 1, &p);
      *next = p;
      if (op == OP_NEG) return a == EX_FLOAT ? EX_FLOAT : a ? EX_INT : 0;
      if (op == OP_NOT || op == OP_LNOT) return EX_INT;
      if (p->kind == EX_END) return 0;
      const int32_t b = static_kind(x, p, next);
      switch (op) {
        case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV:
        case OP_EQ: case OP_NE: case OP_GT: case OP_GE: case OP_LT: case OP_LE:
          if (!a || !b) return 0;
          return a == EX_FLOAT || b == EX_FLOAT ? EX_FLOAT : EX_INT;
        default:
          return EX_INT;
      }
    }
    default:
      return 0;
  }
}

}  // namespace

int32_t ex_result_kind(const expr* x) {
  if (!x || !x->parsed || x->parsed->kind == EX_END) return 0;
  const ex_node* next = nullptr;
  const int32_t kind = static_kind(x, x->parsed, &next);
  return kind == EX_INT || kind == EX_FLOAT ? kind : 0;
}

void run_err(expr* x, const char* fmt, ...) {
  char text[kRunErrChars];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  object_error(x, "%s", text);
}

// The prefix form is walked from left to right without recursion: an operator is kept pending
// until its operands are known, so both are always evaluated, the left one first, and a value
// completes every pending operator it is the last operand of.
namespace {

[[gnu::noinline]] ex_node* walk(expr* x, ex_node* n, ex_node* r);

}  // namespace

ex_node* ex_eval(expr* x, ex_node* n, ex_node* r) {
  if (!n) return nullptr;
  // A form that is plain arithmetic throughout needs no walk.
  if (n->kind == EX_OP && n->len != EX_ARITH_NONE) {
    const ex_node* at = n;
    if (n->len == EX_ARITH_FLOAT)
      set_float(r, arith_float(x, at));
    else
      set_int(r, arith_int(x, at));
    return const_cast<ex_node*>(at);
  }
  return walk(x, n, r);
}

namespace {

ex_node* walk(expr* x, ex_node* n, ex_node* r) {
  Pending pending[kPendingDepth];
  int depth = 0;
  ex_node v;
  for (;;) {
    // Operators wait for their operands; a unary one for its only operand.
    while (n->kind == EX_OP && n->len == EX_ARITH_NONE) {
      const int32_t op = n->v.op;
      const uint32_t id = uint32_t(op) & 0xFFFFu;
      if (__builtin_expect(
              id < (OP_LOR & 0xFFFF) || id > (OP_LNOT & 0xFFFF) || kOpCodes[id] != op, 0)) {
        run_err(x, "ex_print: bad op 0x%p", reinterpret_cast<void*>(intptr_t(op)));
        return nullptr;
      }
      const bool unary = id >= (OP_NEG & 0xFFFF);
      if (__builtin_expect((n + 1)->kind == EX_END, 0)) {
        run_err(x, "ex_eval: not enough nodes 1\n");
        return nullptr;
      }
      if (__builtin_expect(!unary && (n + 2)->kind == EX_END, 0)) {
        run_err(x, "ex_eval: not enough nodes 2\n");
        return nullptr;
      }
      if (__builtin_expect(depth == kPendingDepth, 0)) break;
      pending[depth].id = id;
      pending[depth].state = unary ? 1 : 0;
      ++depth;
      ++n;
    }
    // A value: constants and number variables in line; anything else (and a subtree too deep
    // for this walk) out of line.
    switch (n->kind) {
      case EX_INT:
      case EX_FLOAT:
      case EX_SYMBOL:
        v = *n++;
        break;
      case EX_IVAR:
        if (!valid_slot(n->v.slot)) goto other;
        set_int(&v, slot_int(x->slots[n->v.slot]));
        ++n;
        break;
      case EX_FVAR:
        if (!valid_slot(n->v.slot)) goto other;
        set_float(&v, slot_float(x->slots[n->v.slot]));
        ++n;
        break;
      case EX_OP:
        if (n->len == EX_ARITH_FLOAT) {
          const ex_node* at = n;
          set_float(&v, arith_float(x, at));
          n = const_cast<ex_node*>(at);
          break;
        }
        if (n->len == EX_ARITH_INT) {
          const ex_node* at = n;
          set_int(&v, arith_int(x, at));
          n = const_cast<ex_node*>(at);
          break;
        }
        goto other;
      default:
      other:
        n = n->kind == EX_OP ? ex_eval(x, n, &v) : eval_other(x, n, &v);
        if (!n) return nullptr;
        if (__builtin_expect(!is_value(v.kind), 0) && depth > 0) {
          const Pending& p = pending[depth - 1];
          run_err(x,
                  p.state == 0 || p.id >= (OP_NEG & 0xFFFF) ? "ex_eval(%d): bad left type %ld"
                                                             : "ex_eval(%d): bad right type %ld",
                  int(p.id), long(v.kind));
          return nullptr;
        }
        break;
    }
    // The value completes operators until one still waits for its second operand.
    for (;;) {
      if (depth == 0) {
        *r = v;
        return n;
      }
      Pending& p = pending[depth - 1];
      if (p.state == 0) {
        p.left = v;
        p.state = 1;
        break;
      }
      --depth;
      const uint32_t id = p.id;
      if (id >= (OP_NEG & 0xFFFF)) {
        apply_unary(id, &v);
      } else if (p.left.kind == EX_FLOAT && v.kind == EX_FLOAT &&
                 (id == (OP_ADD & 0xFFFF) || id == (OP_SUB & 0xFFFF) ||
                  id == (OP_MUL & 0xFFFF) || (id == (OP_DIV & 0xFFFF) && v.v.f != 0.0))) {
        // The common case of float arithmetic, without conversions.
        const double a = p.left.v.f;
        const double b = v.v.f;
        v.v.f = id == (OP_ADD & 0xFFFF)   ? a + b
                : id == (OP_SUB & 0xFFFF) ? a - b
                : id == (OP_MUL & 0xFFFF) ? a * b
                                          : a / b;
      } else {
        const ex_node right = v;
        apply_binary(x, kOpCodes[id], p.left, right, &v);
      }
    }
  }
}

[[gnu::noinline]] ex_node* eval_other(expr* x, ex_node* n, ex_node* r) {
  switch (n->kind) {
    case EX_IVAR:
    case EX_FVAR:
    case EX_SYMVAR: {
      if (!valid_slot(n->v.slot)) {
        run_err(x, "ex_eval: inlet number not set\n");
        return nullptr;
      }
      symbol* sym = slot_symbol(x->slots[n->v.slot]);
      set_symbol(r, sym ? sym : empty_symbol());
      return n + 1;
    }
    case EX_TABLE:
    case EX_SVAR:
      return eval_tab(x, n, r);
    case EX_FUNC:
      return eval_func(x, n, r);
    default:
      run_err(x, "ex_eval: unexpected type %d", int(n->kind));
      return nullptr;
  }
}

}  // namespace

ex_node* eval_func(expr* x, ex_node* n, ex_node* r) {
  const ex_func* f = n->v.func;
  if (!f || !f->fn) return nullptr;
  if (f->nargs > kMaxArgs) {
    run_err(x, "eval_func: asking too many arguments");
    return nullptr;
  }
  ex_node args[kMaxArgs];
  ex_node* p = n + 1;
  for (int32_t i = 0; i < f->nargs; ++i) {
    args[i] = ex_node{};
    p = ex_eval(x, p, &args[i]);
    if (!p) return nullptr;
  }
  f->fn(f->nargs, args, r, x);
  return p;
}

ex_node* eval_tab(expr* x, ex_node* n, ex_node* r) {
  symbol* name = nullptr;
  if (n->kind == EX_TABLE) {
    name = n->v.sym;
  } else if (n->kind == EX_SVAR) {
    name = valid_slot(n->v.slot) ? slot_symbol(x->slots[n->v.slot]) : nullptr;
    if (!name) {
      run_err(x, "no string for inlet %ld", long(n->v.slot));
      return nullptr;
    }
  } else {
    run_err(x, "eval_tbl: bad type %ld", long(n->kind));
    return nullptr;
  }
  ex_node index{};
  ex_node* next = ex_eval(x, n + 1, &index);
  if (!next) return nullptr;
  if (zub_ex_tab(x, name, &index, r)) return nullptr;
  return next;
}

int32_t zub_ex_tab(expr* x, symbol* name, ex_node* index, ex_node* r) {
  set_int(r, 0);
  int32_t* data = nullptr;
  long size = 0;
  if (!zub::objects::table_lookup(name, &data, &size)) {
    run_err(x, "no such table \"%s\"", ex_symname(name));
    return 1;
  }
  if (size <= 0) return 0;
  // Indices wrap into the table; negative ones (other than -1) too, so nothing outside it is
  // ever read.
  auto wrap = [size](int64_t i) { return long(((i % size) + size) % size); };
  if (index->kind == EX_INT) {
    if (index->v.i == -1) {
      set_symbol(r, name);
      return 0;
    }
    set_int(r, data[wrap(index->v.i)]);
    return 0;
  }
  if (index->kind == EX_FLOAT) {
    const double at = index->v.f;
    const long i = wrap(saturate(at));
    int32_t value = data[i];
    if (i < size - 1) {
      const int32_t step = wrap_sub(data[i + 1], data[i]);
      const double fraction = at - std::trunc(at);
      value = wrap_add(value, saturate(double(float(step)) * fraction));
    }
    set_int(r, value);
    return 0;
  }
  run_err(x, "bad argument for table \"%s\"", ex_symname(name));
  return 1;
}
