#include "objects/expr_eval.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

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
int32_t slot_int(const ex_node& s) {
  if (s.kind == EX_IVAR || s.kind == EX_INT) return s.v.i;
  if (s.kind == EX_FVAR || s.kind == EX_FLOAT) return saturate(s.v.f);
  return 0;
}
double slot_float(const ex_node& s) {
  if (s.kind == EX_FVAR || s.kind == EX_FLOAT) return s.v.f;
  if (s.kind == EX_IVAR || s.kind == EX_INT) return double(s.v.i);
  return 0.0;
}
symbol* slot_symbol(const ex_node& s) {
  return (s.kind == EX_SVAR || s.kind == EX_SYMBOL) ? s.v.sym : nullptr;
}

bool valid_slot(intptr_t slot) {
  return slot >= 0 && slot < EX_SLOTS;
}

ex_node* eval_op(expr* x, ex_node* n, ex_node* r) {
  const int32_t op = n->v.op;
  const bool unary = op == OP_NEG || op == OP_NOT || op == OP_LNOT;
  const bool binary = (op >= OP_LOR && op <= OP_MUL) || op == OP_SL || op == OP_SR;
  if (!unary && !binary) {
    run_err(x, "ex_print: bad op 0x%p", reinterpret_cast<void*>(intptr_t(op)));
    return nullptr;
  }
  if ((n + 1)->kind == EX_END) {
    run_err(x, "ex_eval: not enough nodes 1\n");
    return nullptr;
  }
  if (!unary && (n + 2)->kind == EX_END) {
    run_err(x, "ex_eval: not enough nodes 2\n");
    return nullptr;
  }
  const int number = op & 0xFFFF;
  ex_node left{};
  ex_node* next = ex_eval(x, n + 1, &left);
  if (!next) return nullptr;
  if (!is_value(left.kind)) {
    run_err(x, "ex_eval(%d): bad left type %ld", number, long(left.kind));
    return nullptr;
  }
  if (unary) {
    switch (op) {
      case OP_NEG:
        if (left.kind == EX_FLOAT)
          set_float(r, -left.v.f);
        else
          set_int(r, wrap_neg(int_of(left)));
        break;
      case OP_NOT:
        set_int(r, ~int_of(left));
        break;
      default:  // OP_LNOT
        if (left.kind == EX_FLOAT)
          set_int(r, left.v.f == 0.0 ? 1 : 0);
        else
          set_int(r, truth_of(left) ? 0 : 1);
        break;
    }
    return next;
  }
  ex_node right{};
  next = ex_eval(x, next, &right);
  if (!next) return nullptr;
  if (!is_value(right.kind)) {
    run_err(x, "ex_eval(%d): bad right type %ld", number, long(right.kind));
    return nullptr;
  }
  const bool both_int = left.kind != EX_FLOAT && right.kind != EX_FLOAT;
  const int32_t a = int_of(left);
  const int32_t b = int_of(right);
  switch (op) {
    case OP_ADD:
      both_int ? set_int(r, wrap_add(a, b)) : set_float(r, float_of(left) + float_of(right));
      break;
    case OP_SUB:
      both_int ? set_int(r, wrap_sub(a, b)) : set_float(r, float_of(left) - float_of(right));
      break;
    case OP_MUL:
      both_int ? set_int(r, wrap_mul(a, b)) : set_float(r, float_of(left) * float_of(right));
      break;
    case OP_DIV: {
      const bool zero = right.kind == EX_FLOAT ? right.v.f == 0.0 : b == 0;
      if (zero && left.kind != EX_FLOAT) run_err(x, "divide by zero detected");
      if (both_int)
        set_int(r, int_div(a, zero ? 1 : b));
      else
        set_float(r, float_of(left) / (zero ? 1.0 : float_of(right)));
      break;
    }
    case OP_MOD: {
      // Float operands are truncated first, so a divisor strictly between -1 and 1 (or one that
      // is not a number) counts as 0.
      int32_t divisor = b;
      if (divisor == 0) {
        run_err(x, "divide by zero detected");
        divisor = 1;
      }
      set_int(r, int_mod(a, divisor));
      break;
    }
    case OP_SL:
      set_int(r, int32_t(uint32_t(a) << (uint32_t(b) & 31u)));
      break;
    case OP_SR:
      set_int(r, a >> (uint32_t(b) & 31u));
      break;
    case OP_AND:
      set_int(r, a & b);
      break;
    case OP_XOR:
      set_int(r, a ^ b);
      break;
    case OP_OR:
      set_int(r, a | b);
      break;
    case OP_LAND:
      set_int(r, truth_of(left) && truth_of(right) ? 1 : 0);
      break;
    case OP_LOR:
      set_int(r, truth_of(left) || truth_of(right) ? 1 : 0);
      break;
    default: {  // the comparisons
      bool result;
      if (both_int) {
        const bool symbols = left.kind == EX_SYMBOL && right.kind == EX_SYMBOL;
        const bool same = symbols ? left.v.sym == right.v.sym : a == b;
        switch (op) {
          case OP_EQ: result = same; break;
          case OP_NE: result = !same; break;
          case OP_GT: result = a > b; break;
          case OP_GE: result = a >= b; break;
          case OP_LT: result = a < b; break;
          default: result = a <= b; break;
        }
        set_int(r, result ? 1 : 0);
      } else {
        const double fa = float_of(left);
        const double fb = float_of(right);
        switch (op) {
          case OP_EQ: result = fa == fb; break;
          case OP_NE: result = !(fa == fb); break;
          case OP_GT: result = fa > fb; break;
          case OP_GE: result = fa >= fb; break;
          case OP_LT: result = fa < fb; break;
          default: result = fa <= fb; break;
        }
        set_float(r, result ? 1.0 : 0.0);
      }
      break;
    }
  }
  return next;
}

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

void run_err(expr* x, const char* fmt, ...) {
  char text[kRunErrChars];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  object_error(x, "%s", text);
}

ex_node* ex_eval(expr* x, ex_node* n, ex_node* r) {
  if (!n) return nullptr;
  switch (n->kind) {
    case EX_INT:
    case EX_FLOAT:
    case EX_SYMBOL:
      r->v = n->v;
      r->kind = n->kind;
      return n + 1;
    case EX_IVAR:
    case EX_FVAR:
    case EX_SYMVAR: {
      if (!valid_slot(n->v.slot)) {
        run_err(x, "ex_eval: inlet number not set\n");
        return nullptr;
      }
      const ex_node& s = x->slots[n->v.slot];
      if (n->kind == EX_IVAR) {
        set_int(r, slot_int(s));
      } else if (n->kind == EX_FVAR) {
        set_float(r, slot_float(s));
      } else {
        symbol* sym = slot_symbol(s);
        set_symbol(r, sym ? sym : empty_symbol());
      }
      return n + 1;
    }
    case EX_TABLE:
    case EX_SVAR:
      return eval_tab(x, n, r);
    case EX_FUNC:
      return eval_func(x, n, r);
    case EX_OP:
      return eval_op(x, n, r);
    default:
      run_err(x, "ex_eval: unexpected type %d", int(n->kind));
      return nullptr;
  }
}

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
