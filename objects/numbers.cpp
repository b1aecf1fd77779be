/*
 * Implements small number boxes: a stored float, an accumulator, absolute value, random numbers,
 * change detection, swapping of two values and a filter for notes with velocity 0. Each box is a
 * record that starts with `object ob`, is allocated by its constructor from a global class pointer
 * and is driven by messages. A message to the left inlet normally computes and sends, while side
 * inlets only store what a later left message will use. The `*_initclass` functions create the
 * classes, bind message names to these functions and register them; they must run before a
 * constructor can allocate. Nothing is shared between boxes except the helpers at the top.
 */
#include "objects/numbers.h"

#include <cmath>
#include <cstdio>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysrandom.h"
#include "objects/common.h"
#include "objects/services.h"

namespace {

using namespace zub::objects;

// The absolute value of a 32-bit integer; the most negative one stays itself.
int32_t int_abs(int32_t v) {
  // The negation is done unsigned because negating the most negative int32_t as a signed value is
  // undefined. Unsigned wraparound gives 0 - 0x80000000 = 0x80000000, which converts back to the
  // same negative number.
  return v < 0 ? int32_t(0u - uint32_t(v)) : v;
}

// Cuts the text to fit the kAssistChars buffer, terminator included, so `s` must have room for
// that many characters.
void assist_text(char* s, const char* text) {
  std::snprintf(s, kAssistChars, "%s", text);
}

// The bound object of the first atom when it is a symbol; reports the missing or wrong name.
bool send_target(object* x, long argc, atom* argv, void** bound) {
  *bound = nullptr;
  if (argc < 1 || !argv || argv[0].type != ATYPE_SYMBOL) {
    object_error(x, "missing or incorrect arguments to send");
    return false;
  }
  void* b = to_sym(argv[0])->thing;
  // A symbol bound to nothing, or to something that is not a valid object, fails without a
  // message; only a missing or non-symbol name is reported.
  if (!b || !zub::object_valid(b)) return false;
  *bound = b;
  return true;
}

// ---- float ----

struct flt {
  object ob;
  double value;
};

// Null until float_initclass has succeeded. It serves both as the allocation class for float_new
// and as the flag that stops a second registration.
zubclass* g_float_class = nullptr;

void* float_bang(flt* x) {
  outlet_float(x->ob.outlets, x->value);
  return nullptr;
}

void* float_int(flt* x, long n) {
  x->value = double(n);
  return float_bang(x);
}

void* float_float(flt* x, double f) {
  x->value = f;
  return float_bang(x);
}

// Stores without output. It is bound to both the right inlet ("in1") and the "set" message, so a
// change here affects the two.
void* float_in1(flt* x, double f) {
  x->value = f;
  return nullptr;
}

// Sends the value to the object bound to a symbol instead of through the outlet. An optional
// number after the name replaces the stored value first; without one the current value goes out.
// The target is resolved before anything is stored, so a failed send leaves the value as it was. A
// long passes through a 32-bit float, so 16777217 is stored as 16777216.
void* float_send(flt* x, symbol*, long argc, atom* argv) {
  void* bound = nullptr;
  if (!send_target(&x->ob, argc, argv, &bound)) return nullptr;
  if (argc > 1 && argv[1].type == ATYPE_LONG)
    x->value = double(float(argv[1].value.w_long));
  else if (argc > 1 && argv[1].type == ATYPE_FLOAT)
    x->value = double(argv[1].value.w_float);
  atom a = zub::float_atom(x->value);
  typedmess(bound, syms().float_, 1, &a);
  return nullptr;
}

void float_assist(flt*, void*, long m, long a, char* s) {
  assist_text(s, m == ASSIST_OUTLET ? "Value"
                 : a == 0           ? "bang Outputs Value, float Sets and Outputs Value"
                                    : "Set Value Without Output");
}

void* float_new(double value) {
  auto* x = static_cast<flt*>(object_alloc(g_float_class));
  if (!x) return nullptr;
  c_outlet_new(x, syms().float_);
  inlet_append(x, x, syms().float_, ps_in1);
  x->value = value;
  return x;
}

// ---- accum ----

struct accum {
  // The value is a double in both modes, so fractions add up even in an integer accum. `fmode`
  // decides the outlet type, the kind of the middle inlet and how "set" reads its argument.
  object ob;
  double value;
  uint8_t fmode;
};

zubclass* g_accum_class = nullptr;

void* accum_bang(accum* x) {
  if (x->fmode) {
    // Rounding affects the output only and the stored value keeps its fraction: 1.25 goes out as
    // 1, and after adding 0.25 the total of 1.5 goes out as 2. Likewise -1.5 gives -2.
    outlet_float(x->ob.outlets, x->value);
  } else {
    // Rounded half away from zero.
    outlet_int(x->ob.outlets, saturate(x->value + (x->value >= 0.0 ? 0.5 : -0.5)));
  }
  return nullptr;
}

void* accum_int(accum* x, long n) {
  x->value = double(n);
  return accum_bang(x);
}

void* accum_float(accum* x, double f) {
  x->value = f;
  return accum_bang(x);
}

// Adds silently; the new total is seen at the next bang. The integer and float versions add to the
// same double.
void* accum_in1(accum* x, long n) {
  x->value += double(n);
  return nullptr;
}

void* accum_ft1(accum* x, double f) {
  x->value += f;
  return nullptr;
}

void* accum_in2(accum* x, double f) {
  x->value *= f;
  return nullptr;
}

// Replaces the value without output, and with no argument resets it to 0. An integer accum takes
// the argument through to_long, so it restarts from a whole number, whereas a "float" message to
// the same box keeps its fraction.
void* accum_set(accum* x, symbol*, long argc, atom* argv) {
  if (argc < 1 || !argv)
    x->value = 0.0;
  else
    x->value = x->fmode ? to_float(argv[0]) : double(to_long(argv[0]));
  return nullptr;
}

void accum_assist(accum*, void*, long m, long a, char* s) {
  assist_text(s, m == ASSIST_OUTLET ? "Accumulated Value"
                 : a == 0           ? "Set Value and Output, bang Outputs Value"
                 : a == 1           ? "Add to Value"
                                    : "Multiply Value");
}

// The type of the first argument fixes the mode for the life of the box: 1 makes an integer accum,
// 1.0 a float one, no argument an integer one at 0. Any other type is refused before allocation,
// so nothing has to be freed.
void* accum_new(symbol*, long argc, atom* argv) {
  const bool has = argc > 0 && argv;
  if (has && argv[0].type != ATYPE_LONG && argv[0].type != ATYPE_FLOAT) {
    box_error("accum", "accum: bad input arg");
    return nullptr;
  }
  auto* x = static_cast<accum*>(object_alloc(g_accum_class));
  if (!x) return nullptr;
  x->fmode = has && argv[0].type == ATYPE_FLOAT ? 1 : 0;
  x->value = has ? to_float(argv[0]) : 0.0;
  const Syms& y = syms();
  c_outlet_new(x, x->fmode ? y.float_ : y.int_);
  if (x->fmode)
    inlet_append(x, x, y.float_, ps_ft1);
  else
    inlet_append(x, x, y.int_, ps_in1);
  // Appended after the add inlet, so it becomes the third one. It takes floats in both modes,
  // which lets an integer accum be scaled by 0.5.
  inlet_append(x, x, y.float_, ps_in2);
  return x;
}

// ---- abs ----

struct absval {
  object ob;
  // Set once from the creation argument: non-zero sends floats, zero sends ints, whatever type
  // arrives.
  int16_t fmode;
};

zubclass* g_abs_class = nullptr;

void* abs_int(absval* x, long n) {
  if (x->fmode)
    outlet_float(x->ob.outlets, std::fabs(double(n)));
  else
    outlet_int(x->ob.outlets, int_abs(int32_t(n)));
  return nullptr;
}

void* abs_float(absval* x, double f) {
  if (x->fmode)
    outlet_float(x->ob.outlets, std::fabs(f));
  else
    outlet_int(x->ob.outlets, int_abs(saturate(f)));
  return nullptr;
}

void abs_assist(absval*, void*, long m, long, char* s) {
  assist_text(s, m == ASSIST_OUTLET ? "Absolute Value" : "Input");
}

void* abs_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<absval*>(object_alloc(g_abs_class));
  if (!x) return nullptr;
  x->fmode = argc > 0 && argv && argv[0].type == ATYPE_FLOAT ? 1 : 0;
  c_outlet_new(x, x->fmode ? syms().float_ : syms().int_);
  return x;
}

// ---- random ----

struct random_obj {
  // `seed`, `table` and `last` together are the generator's state, passed to ran1s by pointer and
  // kept per object, so that drawing from one box does not disturb the sequence of another.
  object ob;
  int32_t range;
  int32_t seed;  // the generator's seed word
  int32_t table[RAN1_TABLE_SIZE];
  int32_t last;
};

zubclass* g_random_class = nullptr;

// Restarts the sequence. A non-zero n is stored as a negative word, so 5 and -5 both store -5; 0
// asks for a seed taken from the tick count.
void random_seed(random_obj* x, int32_t n) {
  if (n == 0) {
    // One draw from the negated tick count, with this object's table, seeds as if given.
    int32_t word = int32_t(0u - uint32_t(unique_tick_count()));
    n = ran1s(&word, x->table, &x->last);
  }
  // A negative seed word refills the table from its magnitude on the next draw: n and -n give
  // the same sequence.
  x->seed = n > 0 ? -n : n;
  x->last = 0;
}

void* random_bang(random_obj* x) {
  const int32_t y = ran1s(&x->seed, x->table, &x->last);
  const int32_t r = x->range;
  // For a small range, the draw is reduced to 0-32766 and scaled by r/32768: with r = 10 and a
  // reduced draw of 20000, 200000 >> 15 gives 6. The product stays below 2^31 because both factors
  // are under 32767. A larger range could overflow it, so there the remainder is used instead.
  outlet_int(x->ob.outlets, r < 32767 ? ((y % 32767) * r) >> 15 : y % r);
  return nullptr;
}

void* random_in1(random_obj* x, long n) {
  // Keeps the range at 1 or more, which random_bang relies on. A range of 0 or less therefore
  // behaves as 1, whose only result is 0.
  x->range = n < 1 ? 1 : int32_t(n);
  return nullptr;
}

void* random_seed_m(random_obj* x, long n) {
  random_seed(x, int32_t(n));
  return nullptr;
}

void random_assist(random_obj*, void*, long m, long a, char* s) {
  assist_text(s, m == ASSIST_OUTLET ? "Random Output"
                 : a == 0           ? "bang Generates a Random Number"
                                    : "Set Range");
}

void* random_new(long range, long seed) {
  auto* x = static_cast<random_obj*>(object_alloc(g_random_class));
  if (!x) return nullptr;
  x->range = range < 1 ? 1 : int32_t(range);
  c_outlet_new(x, syms().int_);
  inlet_append(x, x, syms().int_, ps_in1);
  random_seed(x, int32_t(seed));
  return x;
}

// ---- change ----

enum : uint8_t { CHANGE_PLAIN = 0, CHANGE_DOWN = 1, CHANGE_UP = 2 };

// `value` is the last input accepted or set, and `nonzero` caches whether it differs from 0, so
// the two must be updated together. `fmode` only decides whether float input stays a float;
// `value` can hold a long or a float in either case.
struct change {
  object ob;
  uint8_t mode;
  uint8_t nonzero;
  uint8_t fmode;
  atom value;
  outlet* out;   // left: the new value
  outlet* rise;  // middle: 0 to non-zero
  outlet* fall;  // right: non-zero to 0
};

zubclass* g_change_class = nullptr;

// Expects a long or float atom: any type other than float is read through w_long. The callers
// check or build the atom accordingly.
bool is_nonzero(const atom& a) {
  return a.type == ATYPE_FLOAT ? a.value.w_float != 0.0f : a.value.w_long != 0;
}

// Two longs compare as integers, anything else as 32-bit floats: -1, 0 or 1.
int numbers_compare(const atom& a, const atom& b) {
  // Longs are compared directly because a 32-bit float cannot tell large ones apart: 16777216 and
  // 16777217 would look equal. A NaN makes both float comparisons false and so returns 0, which
  // change_test has to handle itself.
  if (a.type == ATYPE_LONG && b.type == ATYPE_LONG)
    return a.value.w_long < b.value.w_long ? -1 : a.value.w_long > b.value.w_long ? 1 : 0;
  const float fa = float(to_float(a));
  const float fb = float(to_float(b));
  return fa < fb ? -1 : fa > fb ? 1 : 0;
}

// Only the exact one-character symbols "+" and "-" select a direction. A missing atom, a number or
// a longer symbol such as "++" gives the plain mode.
uint8_t change_mode(const atom* a) {
  if (!a || a->type != ATYPE_SYMBOL) return CHANGE_PLAIN;
  const char* name = to_sym(*a)->name;
  if (name[0] == '+' && !name[1]) return CHANGE_UP;
  if (name[0] == '-' && !name[1]) return CHANGE_DOWN;
  return CHANGE_PLAIN;
}

// Compares the input with the stored value, stores it, then sends from the right outlet to the
// left. In plain mode, going from 0 to 4 sends 1 from the middle and then 4 from the left. In "+"
// mode, 3 to 5 sends 1, while 5 to 2 sends nothing from the left but still stores 2, so a
// following 3 counts as a rise.
void change_test(change* x, const atom& v) {
  const atom old = x->value;
  // numbers_compare reports 0 for a NaN, which would look like no change. The extra test lets an
  // input through when it or the stored value is NaN, so repeated NaNs are each sent in plain
  // mode.
  if (numbers_compare(v, old) == 0 && !(std::isnan(to_float(v)) || std::isnan(to_float(old)))) return;
  const bool was = x->nonzero;
  // The new state is stored before any outlet is called, because a patch may feed an output back
  // into this box and that nested call must compare with the new value. `old` and `was` keep what
  // this call still needs.
  x->value = v;
  x->nonzero = is_nonzero(v) ? 1 : 0;
  if (was && !x->nonzero) outlet_int(x->fall, 1);
  if (!was && x->nonzero) outlet_int(x->rise, 1);
  switch (x->mode) {
    case CHANGE_PLAIN: outlet_atom(x->out, v); break;
    case CHANGE_UP:
      if (numbers_compare(v, old) > 0) outlet_int(x->out, 1);
      break;
    default:
      if (numbers_compare(v, old) < 0) outlet_int(x->out, -1);
      break;
  }
}

// An int stays a long even when the box was created with a float, so in plain mode it is sent on
// as an int. It still compares equal to a stored float of the same value: 2 after 2.0 sends
// nothing.
void* change_int(change* x, long n) {
  change_test(x, zub::long_atom(int32_t(n)));
  return nullptr;
}

void* change_float(change* x, double f) {
  change_test(x, x->fmode ? zub::float_atom(f) : zub::long_atom(saturate(f)));
  return nullptr;
}

// Changes the reference value without any output, and ignores a missing or non-numeric argument.
// `nonzero` is refreshed too; otherwise the next input could report a false crossing to or from 0.
void* change_set(change* x, symbol*, long argc, atom* argv) {
  if (argc < 1 || !argv || (argv[0].type != ATYPE_LONG && argv[0].type != ATYPE_FLOAT))
    return nullptr;
  x->value = argv[0];
  x->nonzero = is_nonzero(argv[0]) ? 1 : 0;
  return nullptr;
}

void* change_mode_m(change* x, symbol*, long argc, atom* argv) {
  x->mode = change_mode(argc > 0 && argv ? &argv[0] : nullptr);
  return nullptr;
}

void change_assist(change*, void*, long m, long a, char* s) {
  if (m == ASSIST_INLET)
    assist_text(s, "Input");
  else
    assist_text(s, a == 0   ? "Output if Input Changes"
                   : a == 1 ? "1 When Input Goes from 0 to Non-Zero"
                            : "1 When Input Goes from Non-Zero to 0");
}

void* change_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<change*>(object_alloc(g_change_class));
  if (!x) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  // The arguments are an optional number followed by an optional mode symbol. The order matters:
  // with "+ 5" the "+" is taken as the mode and the 5 is not read.
  long i = 0;
  x->value = zub::long_atom(0);
  if (i < argc && (argv[i].type == ATYPE_LONG || argv[i].type == ATYPE_FLOAT)) {
    x->value = argv[i];
    x->fmode = argv[i].type == ATYPE_FLOAT ? 1 : 0;
    ++i;
  }
  x->mode = change_mode(i < argc ? &argv[i] : nullptr);
  x->nonzero = is_nonzero(x->value) ? 1 : 0;
  // Outlets are created from right to left, so the last one made is the leftmost. Reordering these
  // calls would swap the positions that change_assist describes.
  x->fall = c_outlet_new(x, syms().int_);
  x->rise = c_outlet_new(x, syms().int_);
  // Created without a fixed message type because plain mode passes on both ints and floats.
  x->out = c_outlet_new(x, nullptr);
  return x;
}

// ---- swap and fswap ----

struct swap {
  // Each side has an int and a float slot, of which one is in use. `left_float` picks the left
  // slot by class (swap or fswap), and `right_float` picks the right slot by creation argument;
  // neither changes afterwards.
  object ob;
  int32_t left_i;
  float left_f;
  int32_t right_i;
  float right_f;
  uint8_t left_float;   // fswap
  uint8_t right_float;  // the argument was a float
  outlet* left_out;
  outlet* right_out;
};

zubclass* g_swap_class = nullptr;
zubclass* g_fswap_class = nullptr;

// Sends the values crosswise, right outlet first: with 1 on the left and 7 on the right, 1 leaves
// the right outlet and then 7 leaves the left one. The stored values are not exchanged, so another
// bang repeats the same output.
void* swap_bang(swap* x) {
  if (x->left_float)
    outlet_float(x->right_out, double(x->left_f));
  else
    outlet_int(x->right_out, x->left_i);
  if (x->right_float)
    outlet_float(x->left_out, double(x->right_f));
  else
    outlet_int(x->left_out, x->right_i);
  return nullptr;
}

void* swap_int(swap* x, long n) {
  if (x->left_float)
    x->left_f = float(n);
  else
    x->left_i = int32_t(n);
  return swap_bang(x);
}

void* swap_float(swap* x, double f) {
  if (x->left_float)
    x->left_f = float(f);
  else
    x->left_i = saturate(f);
  return swap_bang(x);
}

// The right value keeps the kind its argument gave it.
void* swap_in1(swap* x, long n) {
  if (x->right_float)
    x->right_f = float(n);
  else
    x->right_i = int32_t(n);
  return nullptr;
}

// Stores for the next left message or bang without sending. An integer right side converts the
// float through saturate, so it keeps no fraction.
void* swap_ft1(swap* x, double f) {
  if (x->right_float)
    x->right_f = float(f);
  else
    x->right_i = saturate(f);
  return nullptr;
}

void swap_assist(swap*, void*, long m, long a, char* s) {
  if (m == ASSIST_INLET)
    assist_text(s, a == 0 ? "Value Sent Out Right Outlet" : "Value Sent Out Left Outlet");
  else
    assist_text(s, a == 0 ? "Right Inlet Value" : "Left Inlet Value");
}

// Shared constructor of both classes. Only the first argument is used; extra ones give a warning
// but the box is still made. Without a float argument `right_float` is not assigned here, so it is
// used as object_alloc leaves it.
void* swap_make(zubclass* c, bool fswap, long argc, atom* argv) {
  auto* x = static_cast<swap*>(object_alloc(c));
  if (!x) return nullptr;
  if (argc < 0 || !argv) argc = 0;
  if (argc > 1) warn("swap: too many arguments");
  x->left_float = fswap ? 1 : 0;
  if (argc > 0 && argv[0].type == ATYPE_LONG) {
    x->right_i = argv[0].value.w_long;
  } else if (argc > 0 && argv[0].type == ATYPE_FLOAT) {
    x->right_f = argv[0].value.w_float;
    x->right_float = 1;
  }
  const Syms& y = syms();
  symbol* type = x->right_float ? y.float_ : y.int_;
  x->right_out = c_outlet_new(x, type);
  x->left_out = c_outlet_new(x, type);
  // The right inlet is given the kind of the right value, so that its input reaches swap_ft1 or
  // swap_in1 to match the slot in use.
  if (x->right_float)
    inlet_append(x, x, y.float_, ps_ft1);
  else
    inlet_append(x, x, y.int_, ps_in1);
  return x;
}

void* swap_new(symbol*, long argc, atom* argv) {
  return swap_make(g_swap_class, false, argc, argv);
}

void* fswap_new(symbol*, long argc, atom* argv) {
  return swap_make(g_fswap_class, true, argc, argv);
}

// ---- stripnote ----

struct stripnote {
  object ob;
  int32_t velocity;
  outlet* pitch;
  outlet* vel;
};

zubclass* g_stripnote_class = nullptr;

// A pitch passes only while the stored velocity is not 0, so the velocity has to arrive before its
// pitch. With velocity 64, pitch 60 sends 64 and then 60, right to left; with velocity 0 nothing
// is sent. The velocity is kept, so it applies to later pitches until replaced.
void* stripnote_int(stripnote* x, long pitch) {
  if (x->velocity == 0) return nullptr;
  outlet_int(x->vel, x->velocity);
  outlet_int(x->pitch, pitch);
  return nullptr;
}

void* stripnote_float(stripnote* x, double f) {
  return stripnote_int(x, saturate(f));
}

// Only stores; a velocity never triggers output by itself.
void* stripnote_in1(stripnote* x, long v) {
  x->velocity = int32_t(v);
  return nullptr;
}

void* stripnote_ft1(stripnote* x, double f) {
  x->velocity = saturate(f);
  return nullptr;
}

void stripnote_assist(stripnote*, void*, long m, long a, char* s) {
  if (m == ASSIST_INLET)
    assist_text(s, a == 0 ? "Pitch" : "Velocity");
  else
    assist_text(s, a == 0 ? "Pitch if Velocity Is Not 0" : "Velocity if Not 0");
}

void* stripnote_new() {
  auto* x = static_cast<stripnote*>(object_alloc(g_stripnote_class));
  if (!x) return nullptr;
  x->vel = c_outlet_new(x, syms().int_);
  x->pitch = c_outlet_new(x, syms().int_);
  inlet_append(x, x, syms().int_, ps_in1);
  return x;
}

// Called for the classes here that have side inlets. abs and change have a single inlet and do not
// use it.
void add_inletinfo(zubclass* c) {
  zub::add_direct<&stdinletinfo>(c, "inletinfo");
}

}  // namespace

// The class pointer is assigned last, once the class is complete. A repeated call returns at once,
// and if class_new fails the pointer stays null, so a later call tries again. The other
// single-class functions below follow the same pattern.
void float_initclass() {
  if (g_float_class) return;
  zubclass* c = class_new("float", zub::to_method(&float_new), nullptr, long(sizeof(flt)),
                          nullptr, ATYPE_OPT_FLOAT, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&float_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&float_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&float_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&float_in1), "in1", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&float_in1), "set", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&float_send), "send", ATYPE_GIMME, 0);
  zub::add_direct<&float_assist>(c, "assist");
  add_inletinfo(c);
  class_register(syms().box, c);
  // Makes "f" a second name for the same class rather than a class of its own.
  class_alias(c, gensym("f"));
  g_float_class = c;
}

void accum_initclass() {
  if (g_accum_class) return;
  zubclass* c = class_new("accum", zub::to_method(&accum_new), nullptr, long(sizeof(accum)),
                          nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&accum_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&accum_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&accum_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&accum_in1), "in1", ATYPE_LONG, 0);
  // The middle inlet needs both "in1" and "ft1", since accum_new appends it as an int or a float
  // inlet depending on the mode.
  class_addmethod(c, zub::to_method(&accum_ft1), "ft1", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&accum_in2), "in2", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&accum_set), "set", ATYPE_GIMME, 0);
  zub::add_direct<&accum_assist>(c, "assist");
  add_inletinfo(c);
  class_register(syms().box, c);
  g_accum_class = c;
}

void absval_initclass() {
  if (g_abs_class) return;
  zubclass* c = class_new("abs", zub::to_method(&abs_new), nullptr, long(sizeof(absval)), nullptr,
                          ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&abs_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&abs_float), "float", ATYPE_FLOAT, 0);
  zub::add_direct<&abs_assist>(c, "assist");
  class_register(syms().box, c);
  g_abs_class = c;
}

void random_initclass() {
  if (g_random_class) return;
  // Both creation arguments, range and seed, are optional longs handed to random_new in that
  // order.
  zubclass* c = class_new("random", zub::to_method(&random_new), nullptr,
                          long(sizeof(random_obj)), nullptr, ATYPE_OPT_LONG, ATYPE_OPT_LONG, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&random_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&random_in1), "in1", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&random_seed_m), "seed", ATYPE_OPT_LONG, 0);
  zub::add_direct<&random_assist>(c, "assist");
  add_inletinfo(c);
  class_register(syms().box, c);
  g_random_class = c;
}

void change_initclass() {
  if (g_change_class) return;
  zubclass* c = class_new("change", zub::to_method(&change_new), nullptr, long(sizeof(change)),
                          nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&change_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&change_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&change_set), "set", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&change_mode_m), "mode", ATYPE_GIMME, 0);
  zub::add_direct<&change_assist>(c, "assist");
  class_register(syms().box, c);
  g_change_class = c;
}

void swap_initclass() {
  if (g_swap_class) return;
  // swap and fswap share their record and all methods, and differ only in name, constructor and
  // class pointer. A method added in the loop therefore reaches both, and must honour
  // `left_float`.
  const struct {
    const char* name;
    void* (*make)(symbol*, long, atom*);
    zubclass** slot;
  } kinds[] = {{"swap", &swap_new, &g_swap_class}, {"fswap", &fswap_new, &g_fswap_class}};
  for (const auto& k : kinds) {
    zubclass* c = class_new(k.name, zub::to_method(k.make), nullptr, long(sizeof(swap)), nullptr,
                            ATYPE_GIMME, 0);
    if (!c) return;
    class_addmethod(c, zub::to_method(&swap_int), "int", ATYPE_LONG, 0);
    class_addmethod(c, zub::to_method(&swap_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(c, zub::to_method(&swap_bang), "bang", 0);
    class_addmethod(c, zub::to_method(&swap_in1), "in1", ATYPE_LONG, 0);
    class_addmethod(c, zub::to_method(&swap_ft1), "ft1", ATYPE_FLOAT, 0);
    zub::add_direct<&swap_assist>(c, "assist");
    add_inletinfo(c);
    class_register(syms().box, c);
    *k.slot = c;
  }
}

void stripnote_initclass() {
  if (g_stripnote_class) return;
  // Takes no creation arguments, so stripnote_new sets no velocity and the first pitch is tested
  // against the field as object_alloc leaves it.
  zubclass* c = class_new("stripnote", zub::to_method(&stripnote_new), nullptr,
                          long(sizeof(stripnote)), nullptr, 0);
  if (!c) return;
  class_addmethod(c, zub::to_method(&stripnote_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&stripnote_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&stripnote_in1), "in1", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&stripnote_ft1), "ft1", ATYPE_FLOAT, 0);
  zub::add_direct<&stripnote_assist>(c, "assist");
  add_inletinfo(c);
  class_register(syms().box, c);
  g_stripnote_class = c;
}
