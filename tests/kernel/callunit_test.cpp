// The call unit: every shape of typed call reaches its parameters in the right registers, doubles
// stay doubles, results come back in the right class, and funcall/ob_funcall make exactly the
// calls they support.
#include "kernel/runtime/callunit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::CallArg;
using zub::CallArgs;
using zub::test::afloat;
using zub::test::along;
using zub::test::asym;
using zub::test::ConsoleRow;
using zub::test::RecordingConsole;

// What the last recorder received: each parameter as a word or a double, in order.
struct Received {
  // -1 means that no recorder has run.
  int count = -1;
  // Bit i is set when parameter i came as a double; otherwise its word is the valid one.
  uint32_t doubles = 0;
  CallArg arg[10];
};
Received g_got;

template <typename T>
void record_one(int i, T v) {
  if constexpr (std::is_same_v<T, double>) {
    g_got.doubles |= 1u << i;
    g_got.arg[i].d = v;
  } else {
    g_got.arg[i].w = v;
  }
}

// A recorder of exactly the given parameter types: answers 1000 + the number of parameters.
template <typename... P>
intptr_t rec(P... p) {
  // Emptied first, so nothing of an earlier call remains in the places this one does not fill. The
  // comma fold below runs left to right, which keeps i in step with the parameters.
  g_got = Received{};
  g_got.count = int(sizeof...(P));
  int i = 0;
  (record_one(i++, p), ...);
  (void)i;
  return 1000 + intptr_t(sizeof...(P));
}
template <typename... P>
method rec_fn() {
  return zub::to_method(&rec<P...>);
}

// Recorders for every typed shape (n parameters, mask of doubles), at index 2^n - 1 + mask.
template <bool D>
using p_t = std::conditional_t<D, double, intptr_t>;

template <uint32_t Mask, size_t... I>
method shape_rec(std::index_sequence<I...>) {
  return rec_fn<p_t<((Mask >> I) & 1u) != 0>...>();
}
// Shapes of n parameters start at index 2^n - 1, so this finds the n whose block holds the index.
// For index 5, the bounds 1 and 3 are not above it but 7 is, so n is 2.
constexpr int count_of(size_t index) {
  int n = 0;
  while ((size_t(2) << n) - 1 <= index) ++n;
  return n;
}
// Index 5 lies in the block of n = 2, which starts at 3, so the mask is 2: a word, then a double.
template <size_t Index>
method shape_rec_at() {
  constexpr int n = count_of(Index);
  constexpr uint32_t mask = uint32_t(Index - ((size_t(1) << n) - 1));
  return shape_rec<mask>(std::make_index_sequence<n>{});
}
template <size_t... Index>
std::vector<method> all_shapes(std::index_sequence<Index...>) {
  return {shape_rec_at<Index>()...};
}

TEST(CallUnit, EveryTypedShapePlacesEachParameter) {
  // 0 to 8 parameters make 1 + 2 + 4 and so on up to 256, together 511 shapes.
  const std::vector<method> recorders = all_shapes(std::make_index_sequence<511>{});
  // Not reset between values of n: the loops visit the shapes in the same order as count_of()
  // numbers them.
  size_t index = 0;
  for (int n = 0; n <= 8; ++n) {
    for (uint32_t mask = 0; mask < (1u << n); ++mask, ++index) {
      SCOPED_TRACE("n=" + std::to_string(n) + " mask=" + std::to_string(mask));
      CallArgs args;
      for (int i = 0; i < n; ++i) {
        if (mask & (1u << i)) {
          // Each place gets another value, exact in binary, so plain equality holds and a swap of
          // two parameters shows.
          args.dbl(0.25 + i);
        } else {
          args.word(intptr_t(-1) - (intptr_t(i) << 40));  // uses the high half of the word
        }
      }
      ASSERT_EQ(zub::call_typed(recorders[index], args), 1000 + n);
      ASSERT_EQ(g_got.count, n);
      ASSERT_EQ(g_got.doubles, mask);
      for (int i = 0; i < n; ++i) {
        if (mask & (1u << i)) {
          EXPECT_EQ(g_got.arg[i].d, 0.25 + i);
        } else {
          EXPECT_EQ(g_got.arg[i].w, intptr_t(-1) - (intptr_t(i) << 40));
        }
      }
    }
  }
}

// A method of (object, long, double) and one that answers a double.
struct CallunitThing {
  int marker;
};
// Each argument has decimal digits of its own in the sum: marker 7, n 3 and f 2.5 give 7 + 3000 +
// 25 = 3032, so a misplaced one can be told from the total.
intptr_t long_double_method(CallunitThing* x, intptr_t n, double f) {
  return x->marker + n * 1000 + intptr_t(f * 10.0);
}
double double_result_method(CallunitThing* x, double a, intptr_t b) {
  return a * double(b) + x->marker;
}

TEST(CallUnit, LongDoubleMethodAndDoubleResult) {
  CallunitThing t{7};
  CallArgs args;
  args.ptr(&t);
  args.word(3);
  args.dbl(2.5);
  EXPECT_EQ(zub::call_typed(zub::to_method(&long_double_method), args), 7 + 3000 + 25);

  CallArgs args2;
  args2.ptr(&t);
  args2.dbl(0.1);
  args2.word(-4);
  // 0.1 * -4 + 7 = 6.6. A double result needs call_typed_double(), since the common 64-bit calling
  // conventions return doubles in another register than integers.
  EXPECT_DOUBLE_EQ(zub::call_typed_double(zub::to_method(&double_result_method), args2), 6.6);

  // The same calls with the shape written at the call site.
  EXPECT_EQ(zub::invoke<long>(zub::to_method(&long_double_method), &t, 3L, 2.5), 7 + 3000 + 25);
  EXPECT_DOUBLE_EQ(zub::invoke<double>(zub::to_method(&double_result_method), &t, 0.1, -4L), 6.6);
  // A 32-bit float argument still travels as a double.
  EXPECT_EQ(zub::invoke<long>(zub::to_method(&long_double_method), &t, 0, 1.5f), 22);
}

TEST(CallUnit, NullMethodsAndBadShapesAreNotCalled) {
  CallArgs args;
  args.word(1);
  EXPECT_EQ(zub::call_typed(nullptr, args), 0);
  EXPECT_EQ(zub::call_typed_double(nullptr, args), 0.0);
  EXPECT_EQ(zub::call_words(nullptr, 1, &args.arg[0].w), 0);
  g_got = Received{};
  // Eleven words, so that the count of 11, one above the ten that call_words() takes, still
  // describes a real array.
  const intptr_t w[11] = {};
  EXPECT_EQ(zub::call_words(rec_fn<intptr_t>(), 11, w), 0);
  EXPECT_EQ(zub::call_words(rec_fn<intptr_t>(), -1, w), 0);
  EXPECT_EQ(g_got.count, -1);
  // A full list refuses a ninth parameter.
  CallArgs full;
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(full.word(i));
  EXPECT_FALSE(full.word(8));
  EXPECT_FALSE(full.dbl(8.0));
  EXPECT_EQ(full.count, 8);
}

TEST(CallUnit, WordCallsUpToTen) {
  intptr_t w[10];
  // The values lie wholly in the high half, so cutting a word to 32 bits would give 0. Ten words
  // are also more than the common 64-bit calling conventions pass in registers, so the last ones
  // go by the stack.
  for (int i = 0; i < 10; ++i) w[i] = intptr_t(i + 1) << 33;
  EXPECT_EQ(zub::call_words(rec_fn<intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                   intptr_t, intptr_t, intptr_t, intptr_t>(),
                            10, w),
            1010);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g_got.arg[i].w, w[i]);
  EXPECT_EQ(zub::call_words(rec_fn<>(), 0, nullptr), 1000);
}

// Direct methods: a function of fewer, narrower parameters adapted to the direct shape.
std::vector<std::pair<int32_t, std::string>> g_direct;
int32_t narrow_method(CallunitThing* x, int32_t n, symbol* s) {
  g_direct.emplace_back(n + x->marker, s ? s->name : "(null)");
  return -1;
}
void void_method(CallunitThing* x) {
  x->marker = 99;
}

TEST(CallUnit, DirectMethodAdapter) {
  CallunitThing t{1};
  g_direct.clear();
  // 0x1234500000029 loses its upper half in the int32_t parameter, which leaves 0x29 = 41; with
  // marker 1 the record is 42. The words the function does not declare are ignored.
  const intptr_t a[8] = {intptr_t(0x1234500000029),  // only the low 32 bits reach an int32_t
                         reinterpret_cast<intptr_t>(gensym("foo")),
                         7,
                         7,
                         7,
                         7,
                         7,
                         7};
  EXPECT_EQ(zub::call_direct(zub::direct_method<&narrow_method>(), &t, a), -1);  // sign-extended
  ASSERT_EQ(g_direct.size(), 1u);
  EXPECT_EQ(g_direct[0].first, 0x29 + 1);
  EXPECT_EQ(g_direct[0].second, "foo");
  EXPECT_EQ(zub::call_direct(zub::direct_method<&void_method>(), &t, a), 0);
  EXPECT_EQ(t.marker, 99);
}

// funcall and ob_funcall.
intptr_t word_of(const atom& a) {
  // A symbol travels as its pointer, and a long is widened with its sign.
  return a.type == ATYPE_SYMBOL ? reinterpret_cast<intptr_t>(a.value.w_sym) : a.value.w_long;
}

struct FuncallCase {
  const char* name;
  std::vector<atom> atoms;
  // Four bits per atom, the first atom lowest: 1 for a long or symbol, 2 for a float. Long, float,
  // symbol is 1 + 0x20 + 0x100 = 0x121.
  uint32_t key;
  method recorder_without_object;  // null: refused
  method recorder_with_object;     // null: refused
};

TEST(CallUnit, FuncallKeysAndCombinations) {
  using W = intptr_t;
  using D = double;
  const atom s = asym("sym");
  // Floats are taken in the rows of up to four atoms, while the longer rows pass only if every
  // atom is a word. Nine atoms have the same key as eight, because the key has room for eight, so
  // the count matters besides the key.
  const std::vector<FuncallCase> cases = {
      {"one float", {afloat(0.5)}, 0x2, rec_fn<D>(), rec_fn<W, D>()},
      {"long float symbol",
       {along(-3), afloat(1.5), s},
       0x121,
       rec_fn<W, D, W>(),
       rec_fn<W, W, D, W>()},
      {"long float float",
       {along(1), afloat(2), afloat(3)},
       0x221,
       rec_fn<W, D, D>(),
       rec_fn<W, W, D, D>()},
      {"four floats",
       {afloat(1), afloat(2), afloat(3), afloat(4)},
       0x2222,
       rec_fn<D, D, D, D>(),
       rec_fn<W, D, D, D, D>()},
      {"five longs",
       {along(1), along(2), along(3), along(4), along(5)},
       0x11111,
       rec_fn<W, W, W, W, W>(),
       rec_fn<W, W, W, W, W, W>()},
      {"eight symbols",
       {s, s, s, s, s, s, s, s},
       0x11111111,
       rec_fn<W, W, W, W, W, W, W, W>(),
       rec_fn<W, W, W, W, W, W, W, W, W>()},
      {"fifth of five a float",
       {along(1), along(2), along(3), along(4), afloat(5)},
       0x21111,
       nullptr,
       nullptr},
      {"first of five a float",
       {afloat(1), along(2), along(3), along(4), along(5)},
       0x11112,
       nullptr,
       nullptr},
      {"nine longs", {s, s, s, s, s, s, s, s, s}, 0x11111111, nullptr, nullptr},
  };
  CallunitThing obj{0};
  for (const FuncallCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<atom> atoms = c.atoms;
    EXPECT_EQ(zub::funcall_key(long(atoms.size()), atoms.data()), c.key);
    for (bool with_object : {false, true}) {
      RecordingConsole console;
      method fn = with_object ? c.recorder_with_object : c.recorder_without_object;
      g_got = Received{};
      void* r;
      if (with_object) {
        // A refused row still hands over a real function, so a count of -1 proves that the
        // refusal, and not a null function, kept it from running.
        r = ob_funcall(fn ? fn : rec_fn<W>(), &obj, gensym("msg"), long(atoms.size()),
                       atoms.data());
      } else {
        r = funcall(fn ? fn : rec_fn<W>(), gensym("msg"), long(atoms.size()), atoms.data());
      }
      if (!fn) {
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(g_got.count, -1) << "a refused combination must not be called";
        EXPECT_EQ(
            console.rows(),
            (std::vector<ConsoleRow>{
                {1, nullptr, "msg: " + std::to_string(c.key) + ": unknown argument combination"}}));
        continue;
      }
      EXPECT_TRUE(console.rows().empty());
      // The object takes parameter 0 and moves each atom, and its bit in doubles, up by one.
      const int offset = with_object ? 1 : 0;
      ASSERT_EQ(g_got.count, int(atoms.size()) + offset);
      EXPECT_EQ(reinterpret_cast<intptr_t>(r), 1000 + g_got.count);
      if (with_object) {
        EXPECT_EQ(g_got.arg[0].w, reinterpret_cast<intptr_t>(&obj));
      }
      for (size_t i = 0; i < atoms.size(); ++i) {
        if (atoms[i].type == ATYPE_FLOAT) {
          EXPECT_TRUE(g_got.doubles & (1u << (i + offset)));
          EXPECT_EQ(g_got.arg[i + offset].d, double(atoms[i].value.w_float));
        } else {
          EXPECT_FALSE(g_got.doubles & (1u << (i + offset)));
          EXPECT_EQ(g_got.arg[i + offset].w, word_of(atoms[i]));
        }
      }
    }
  }
}

TEST(CallUnit, RefusedKeyIsShownInDecimal) {
  RecordingConsole console;
  // The key is 0x21111, that is 131072 + 4369 = 135441.
  atom five[5] = {along(1), along(2), along(3), along(4), afloat(5)};
  EXPECT_EQ(funcall(rec_fn<intptr_t>(), gensym("foo"), 5, five), nullptr);
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"foo: 135441: unknown argument combination"}));
}

TEST(CallUnit, FuncallWithoutAtoms) {
  CallunitThing obj{0};
  g_got = Received{};
  // With no atoms the function still gets one word, a 0; ob_funcall() passes the object in its
  // place.
  EXPECT_EQ(funcall(rec_fn<intptr_t>(), gensym("bang"), 0, nullptr), reinterpret_cast<void*>(1001));
  ASSERT_EQ(g_got.count, 1);
  EXPECT_EQ(g_got.arg[0].w, 0);
  EXPECT_EQ(ob_funcall(rec_fn<intptr_t>(), &obj, gensym("bang"), 0, nullptr),
            reinterpret_cast<void*>(1001));
  EXPECT_EQ(g_got.arg[0].w, reinterpret_cast<intptr_t>(&obj));
}

TEST(CallUnit, FuncallRefusesNonsenseCounts) {
  RecordingConsole console;
  g_got = Received{};
  // A count of -1 and a count of 2 without atoms both give key 0, and neither is treated as a call
  // without atoms. A null symbol is shown as (null).
  EXPECT_EQ(funcall(rec_fn<intptr_t>(), gensym("x"), -1, nullptr), nullptr);
  EXPECT_EQ(funcall(rec_fn<intptr_t>(), nullptr, 2, nullptr), nullptr);
  EXPECT_EQ(g_got.count, -1);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"x: 0: unknown argument combination",
                                                       "(null): 0: unknown argument combination"}));
}

}  // namespace
