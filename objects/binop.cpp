/*
 * Implements the two-operand operator objects, from + to <<, as class templates over one enum.
 * Each operator has an integer class; the arithmetic and comparison operators have a float class
 * too, and the creator picks between them by the type of the first argument. An object stores both
 * operands: the right inlet and "set" only store, while an int, a float or a bang at the left
 * computes and sends. obj2_init builds and registers all the classes, which must happen before any
 * object is created.
 */
#include "objects/binop.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "objects/common.h"
#include "objects/services.h"

namespace {

using namespace zub::objects;

// Integer variant: the header (its outlet list holds the one outlet), then the operands.
struct binop_fix {
  // The header must stay first, because the same pointer is used as an object and as this struct.
  object ob;
  int32_t left;
  int32_t right;
};

// Float variant; `/` keeps the reciprocal of its right operand.
struct binop_flt {
  object ob;
  double left;
  double right;
};

// The order matters: is_compare and has_float test ranges of it. A new operator must go into the
// right stretch.
enum class Op {
  Plus, Minus, Times, Div, Mod, Gt, Ge, Lt, Le, Eq, Ne, LogAnd, BitAnd, LogOr, BitOr, Shr, Shl
};

constexpr bool is_compare(Op op) { return op >= Op::Gt && op <= Op::Ne; }
// The logical, bitwise and shift operators come after Ne and have the integer class only.
constexpr bool has_float(Op op) { return op <= Op::Ne; }

// The comparisons, on integers and on floats alike (NaN compares false except for !=).
template <Op op, class T>
inline bool compare(T l, T r) {
  if constexpr (op == Op::Gt) return l > r;
  if constexpr (op == Op::Ge) return l >= r;
  if constexpr (op == Op::Lt) return l < r;
  if constexpr (op == Op::Le) return l <= r;
  if constexpr (op == Op::Eq) return l == r;
  // Only Ne gets this far.
  return l != r;
}

template <Op op>
inline int32_t fix_result(int32_t l, int32_t r) {
  // Signed overflow is undefined in C++, so sums, differences and products are formed unsigned and
  // wrap: 2147483647 + 1 gives -2147483648.
  const uint32_t ul = uint32_t(l), ur = uint32_t(r);
  if constexpr (op == Op::Plus) return int32_t(ul + ur);
  if constexpr (op == Op::Minus) return int32_t(ul - ur);
  if constexpr (op == Op::Times) return int32_t(ul * ur);
  if constexpr (op == Op::Div) {
    // The right inlet tests the full long before cutting it to 32 bits, so 4294967296 passes there
    // and is stored as 0. It divides as 1 here.
    if (r == 0) r = 1;
    if (r == -1) return int32_t(0u - ul);  // INT_MIN / -1 stays INT_MIN
    // Rounds toward zero: -7 / 2 gives -3.
    return l / r;
  }
  if constexpr (op == Op::Mod) {
    // Any integer leaves 0 when divided by 1 or -1, and 0 is treated as 1. Taking -1 out also
    // avoids INT_MIN % -1, which overflows.
    if (r == 0 || r == -1) return 0;
    // The result takes the sign of the left operand: -7 % 3 gives -1.
    return l % r;
  }
  if constexpr (is_compare(op)) return compare<op>(l, r);
  if constexpr (op == Op::LogAnd) return l != 0 && r != 0;
  if constexpr (op == Op::BitAnd) return l & r;
  if constexpr (op == Op::LogOr) return l != 0 || r != 0;
  if constexpr (op == Op::BitOr) return l | r;
  // Only the low five bits of the count are used, as a shift by 32 or more is undefined: 33 shifts
  // by 1. The sign is kept, so -8 >> 1 gives -4.
  if constexpr (op == Op::Shr) return l >> (r & 31);
  // Shifted unsigned, so a bit may move into the sign: 1 << 31 gives -2147483648.
  if constexpr (op == Op::Shl) return int32_t(ul << (ur & 31));
  return 0;
}

// The float result of the arithmetic operators; the comparisons answer 1 or 0.
template <Op op>
inline double flt_result(double l, double r) {
  if constexpr (op == Op::Plus) return l + r;
  if constexpr (op == Op::Minus) return l - r;
  if constexpr (op == Op::Times) return l * r;
  if constexpr (op == Op::Div) return l * r;  // r holds the reciprocal
  // The sign follows the left operand, and a right operand of 0 gives NaN, unlike the integer
  // class, which answers 0.
  if constexpr (op == Op::Mod) return std::fmod(l, r);
  if constexpr (is_compare(op)) return compare<op>(l, r);
  return 0.0;
}

// ---- integer variant ----
// The sending methods answer what the send answers: the call becomes the method's last step, so
// that a long chain of operators keeps no frame of theirs on the stack.

template <Op op>
void* fix_bang(binop_fix* x) {
  // Computes again from the stored operands, so a changed right operand takes effect here.
  return outlet_int(x->ob.outlets, fix_result<op>(x->left, x->right));
}

template <Op op>
void* fix_int(binop_fix* x, long n) {
  // Stored before the send, so a later bang, or one that comes back during the send, uses the new
  // operand. Only the low 32 bits are kept.
  x->left = int32_t(n);
  return outlet_int(x->ob.outlets, fix_result<op>(x->left, x->right));
}

template <Op op>
void* fix_float(binop_fix* x, double f) {
  // The float becomes an integer before the operator sees it; this class never computes in floats.
  return fix_int<op>(x, saturate(f));
}

// Stores without sending; the next bang uses the value.
void* fix_set(binop_fix* x, long n) {
  x->left = int32_t(n);
  return nullptr;
}

void* fix_in1(binop_fix* x, long n) {
  x->right = int32_t(n);
  return nullptr;
}

// `/` and `%`: a right operand of 0 becomes 1.
void* fix_in1_nonzero(binop_fix* x, long n) {
  x->right = n == 0 ? 1 : int32_t(n);
  return nullptr;
}

// ---- float variant ----

template <Op op>
void* flt_send(binop_flt* x) {
  // Comparisons take float operands but send an integer 1 or 0, matching the int outlet that
  // binop_new makes for them.
  if constexpr (is_compare(op))
    return outlet_int(x->ob.outlets, long(flt_result<op>(x->left, x->right)));
  else
    return outlet_float(x->ob.outlets, flt_result<op>(x->left, x->right));
}

template <Op op>
void* flt_bang(binop_flt* x) {
  return flt_send<op>(x);
}

template <Op op>
void* flt_float(binop_flt* x, double f) {
  x->left = f;
  return flt_send<op>(x);
}

template <Op op>
void* flt_int(binop_flt* x, long n) {
  return flt_float<op>(x, double(n));
}

void* flt_set(binop_flt* x, double f) {
  x->left = f;
  return nullptr;
}

void* flt_ft1(binop_flt* x, double f) {
  x->right = f;
  return nullptr;
}

void* flt_ft1_reciprocal(binop_flt* x, double f) {
  // The division is paid for once here, and each result is a multiplication: with 4 the field
  // holds 0.25, and 10 gives 2.5. A right operand of 0 stores an infinity, so 5 sends infinity and
  // 0 sends NaN.
  x->right = 1.0 / f;
  return nullptr;
}

// ---- help ----

// The operator's name: the first word of the text of the box that holds the object.
symbol* binop_opname(object* x) {
  void* box = nullptr;
  // An object without a box has no operator name, and binop_assist then writes just "Result".
  if (object_obex_lookup(x, syms().poundB, &box) != ERR_NONE || !box) return nullptr;
  // The box's text field answers "getptr" with its text.
  static symbol* const s_getptr = gensym("getptr");
  object* field = zub::hook(&zub::PatcherServices::jbox_get_textfield)(static_cast<object*>(box));
  const char* whole = field && zgetfn(field, s_getptr)
                          ? static_cast<const char*>(object_method(field, s_getptr))
                          : nullptr;
  if (!whole || !whole[0]) return nullptr;
  char text[kAssistChars];
  // Works on a copy, because cutting at the blank would otherwise change the box's own text. "+ 5"
  // gives "+"; a text that begins with a blank gives null.
  std::snprintf(text, sizeof text, "%s", whole);
  if (char* blank = std::strchr(text, ' ')) *blank = 0;
  return text[0] ? gensym(text) : nullptr;
}

void binop_assist(object* x, void*, long m, long a, char* s) {
  if (m == ASSIST_INLET) {
    // An inlet number other than 0 or 1 gets an empty text.
    const char* text = a == 0   ? "Set Left Operand, Trigger the Calculation"
                       : a == 1 ? "Set Right Operand"
                                : "";
    std::snprintf(s, kAssistChars, "%s", text);
  } else if (symbol* name = binop_opname(x)) {
    std::snprintf(s, kAssistChars, "Result = Left %s Right", name->name);
  } else {
    std::snprintf(s, kAssistChars, "Result");
  }
}

// ---- classes and creation ----

struct OpClasses {
  zubclass* fix = nullptr;
  // Stays null for operators without a float class, which is how binop_new knows to refuse a float
  // argument.
  zubclass* flt = nullptr;
};

// One static pair for each operator, filled by mkfix and mkflt and read by binop_new.
template <Op op>
OpClasses& classes() {
  static OpClasses c;
  return c;
}

template <Op op>
void* binop_new(symbol*, long argc, atom* argv) {
  const OpClasses& k = classes<op>();
  const Syms& y = syms();
  // With no argument the object is an integer one with a right operand of 0.
  atom arg = argc > 0 && argv ? argv[0] : zub::long_atom(0);
  if (arg.type != ATYPE_FLOAT) {
    auto* x = static_cast<binop_fix*>(object_alloc(k.fix));
    if (!x) return nullptr;
    x->left = 0;
    // A symbol or any other non-number argument also lands here and counts as 0.
    x->right = arg.type == ATYPE_LONG ? arg.value.w_long : 0;
    if constexpr (op == Op::Div || op == Op::Mod)
      if (x->right == 0) x->right = 1;
    c_outlet_new(x, y.int_);
    // Values at the right inlet arrive as "in1", so this name must match the right_name that mkfix
    // passes to build; the float class pairs "ft1" in the same way.
    inlet_append(x, x, y.int_, ps_in1);
    return x;
  }
  if (!k.flt) {
    // The name comes from the integer class, as there is no float class to ask.
    box_error(k.fix->name->name, "int only");
    return nullptr;
  }
  auto* x = static_cast<binop_flt*>(object_alloc(k.flt));
  if (!x) return nullptr;
  x->left = 0.0;
  x->right = double(arg.value.w_float);
  // The field must hold the reciprocal from the start, in the form flt_ft1_reciprocal stores.
  if constexpr (op == Op::Div) x->right = 1.0 / x->right;
  c_outlet_new(x, is_compare(op) ? y.int_ : y.float_);
  inlet_append(x, x, y.float_, ps_ft1);
  return x;
}

// The methods of one variant, in the order they are added.
struct Variant {
  // The size of the variant's struct, which object_alloc needs to make room for the operands.
  // mkfix and mkflt fill these fields by position, so their order must not change alone.
  size_t size;
  method int_, bang, set, float_, right;
  int32_t operand;         // the type of "set" and of the right inlet's method
  const char* right_name;  // "in1" or "ft1"
};

// Both classes of an operator get the same creator. If the class cannot be made, nothing is
// registered and null is returned.
zubclass* build(const char* name, const char* file, method creator, const Variant& v) {
  zubclass* c = class_new(name, creator, nullptr, long(v.size), nullptr, ATYPE_GIMME, 0);
  if (!c) return nullptr;
  class_addmethod(c, v.int_, "int", ATYPE_LONG, 0);
  class_addmethod(c, v.bang, "bang", 0);
  class_addmethod(c, v.set, "set", v.operand, 0);
  class_addmethod(c, v.float_, "float", ATYPE_FLOAT, 0);
  class_addmethod(c, v.right, v.right_name, v.operand, 0);
  zub::add_direct<&binop_assist>(c, "assist");
  zub::add_direct<&inletinfo_cold_right>(c, "inletinfo");
  zub::add_direct<&binop_opname>(c, "opname");
  c->filename = gensym(file);
  // Both variants register under the operator's name: the name space keeps the integer class,
  // the first one, and the creator picks the variant.
  class_register(syms().box, c);
  return c;
}

template <Op op>
void mkfix(const char* name, const char* file) {
  using zub::to_method;
  // `/` and `%` turn a right operand of 0 into 1.
  const method right = op == Op::Div || op == Op::Mod ? to_method(&fix_in1_nonzero)
                                                      : to_method(&fix_in1);
  classes<op>().fix = build(name, file, to_method(&binop_new<op>),
                            {sizeof(binop_fix), to_method(&fix_int<op>), to_method(&fix_bang<op>),
                             to_method(&fix_set), to_method(&fix_float<op>), right, ATYPE_LONG,
                             "in1"});
  // Done for the integer class only, since both classes share one name and one file.
  zub::hook(&zub::FileServices::nametab_add)(gensym(name), gensym(file), nullptr);
}

template <Op op>
void mkflt(const char* name, const char* file) {
  using zub::to_method;
  // Only division needs its own method; a 0 for % is stored unchanged in the float class.
  const method right = op == Op::Div ? to_method(&flt_ft1_reciprocal) : to_method(&flt_ft1);
  classes<op>().flt = build(name, file, to_method(&binop_new<op>),
                            {sizeof(binop_flt), to_method(&flt_int<op>), to_method(&flt_bang<op>),
                             to_method(&flt_set), to_method(&flt_float<op>), right, ATYPE_FLOAT,
                             "ft1"});
}

template <Op op>
void make(const char* name, const char* file) {
  // The integer class must be registered first, because the name keeps the first one.
  mkfix<op>(name, file);
  if constexpr (has_float(op)) mkflt<op>(name, file);
}

}  // namespace

void obj2_init() {
  // Later calls do nothing, so the classes are not registered twice.
  static std::once_flag once;
  std::call_once(once, [] {
    // The second string is a plain word for the file name, as an operator such as "/" could not
    // serve as one.
    make<Op::Plus>("+", "plus");
    make<Op::Minus>("-", "minus");
    make<Op::Times>("*", "times");
    make<Op::Div>("/", "div");
    make<Op::Mod>("%", "modulo");
    make<Op::Gt>(">", "greaterthan");
    make<Op::Ge>(">=", "greaterthaneq");
    make<Op::Lt>("<", "lessthan");
    make<Op::Le>("<=", "lessthaneq");
    make<Op::Eq>("==", "equals");
    make<Op::Ne>("!=", "notequals");
    make<Op::LogAnd>("&&", "logand");
    make<Op::BitAnd>("&", "bitand");
    make<Op::LogOr>("||", "logor");
    make<Op::BitOr>("|", "bitor");
    make<Op::Shr>(">>", "shiftright");
    make<Op::Shl>("<<", "shiftleft");
  });
}
