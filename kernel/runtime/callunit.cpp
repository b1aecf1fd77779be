/*
 * Calls functions whose parameter list is known only at run time. C++ needs the exact function
 * type at the call, since doubles and integers usually travel in different registers, so templates
 * generate one trampoline for each shape and constant tables pick it by index. call_typed and
 * call_typed_double use the mixed tables, call_words the word-only one. funcall and ob_funcall
 * first turn atoms into such arguments and report the combinations they do not support.
 */
#include "kernel/runtime/callunit.h"

#include <array>
#include <cinttypes>

#include "kernel/system/post.h"

namespace zub {

namespace {

// The shapes of typed calls: n parameters (0 to 8), each a word or a double as bit i of the mask
// says. Shape (n, mask) sits at index 2^n - 1 + mask: 511 shapes for each result class.
constexpr int kTypedMax = CallArgs::kMax;
constexpr size_t kTypedShapes = (size_t(1) << (kTypedMax + 1)) - 1;

// Finds the largest n with 2^n - 1 <= index. For index 5, 3 is not above 5 but 7 is, so n is 2;
// shape_mask then gives 5 - 3 = 2, a word followed by a double.
constexpr int shape_count(size_t index) {
  int n = 0;
  while ((size_t(2) << n) - 1 <= index) ++n;
  return n;
}
constexpr uint32_t shape_mask(size_t index) {
  return uint32_t(index - ((size_t(1) << shape_count(index)) - 1));
}
static_assert(shape_count(0) == 0 && shape_count(1) == 1 && shape_count(2) == 1 &&
              shape_count(3) == 2 && shape_count(510) == 8 && shape_mask(510) == 255);

template <bool IsDouble>
using param_t = std::conditional_t<IsDouble, double, intptr_t>;

template <bool IsDouble>
inline param_t<IsDouble> pick(const CallArg& a) {
  if constexpr (IsDouble) {
    return a.d;
  } else {
    return a.w;
  }
}

template <typename R>
using Trampoline = R (*)(method, const CallArg*);

// Bit i of Mask decides both the type of parameter i and the member read from a[i], so the two
// cannot disagree.
template <typename R, uint32_t Mask, size_t... I>
R typed_call(method fn, const CallArg* a, std::index_sequence<I...>) {
  using F = R (*)(param_t<((Mask >> I) & 1u) != 0>...);
  return fn_cast<F>(fn)(pick<((Mask >> I) & 1u) != 0>(a[I])...);
}

template <typename R, size_t Index>
R typed_trampoline(method fn, const CallArg* a) {
  return typed_call<R, shape_mask(Index)>(fn, a, std::make_index_sequence<shape_count(Index)>{});
}

template <typename R, size_t... Index>
constexpr std::array<Trampoline<R>, sizeof...(Index)> make_typed_table(
    std::index_sequence<Index...>) {
  return {&typed_trampoline<R, Index>...};
}

constexpr auto kWordResult = make_typed_table<intptr_t>(std::make_index_sequence<kTypedShapes>{});
// The result class is part of a function's type, so double results need trampolines of their own.
constexpr auto kDoubleResult = make_typed_table<double>(std::make_index_sequence<kTypedShapes>{});

// Word-only shapes up to ten parameters.
template <size_t>
using word_t = intptr_t;

template <size_t... I>
intptr_t words_call(method fn, const intptr_t* w, std::index_sequence<I...>) {
  using F = intptr_t (*)(word_t<I>...);
  return fn_cast<F>(fn)(w[I]...);
}

template <size_t N>
intptr_t words_trampoline(method fn, const intptr_t* w) {
  return words_call(fn, w, std::make_index_sequence<N>{});
}

template <size_t... N>
constexpr std::array<intptr_t (*)(method, const intptr_t*), sizeof...(N)> make_words_table(
    std::index_sequence<N...>) {
  return {&words_trampoline<N>...};
}

// The parameter count is the index, from 0 to kMaxWords inclusive, hence the + 1.
constexpr auto kWords = make_words_table(std::make_index_sequence<kMaxWords + 1>{});

// The inverse of shape_count and shape_mask. Bits of doubles at or above count are masked off,
// since they would lead into another count's range.
size_t shape_index(const CallArgs& args) {
  return (size_t(1) << args.count) - 1 + (args.doubles & ((1u << args.count) - 1));
}

bool shape_ok(const CallArgs& args) {
  return args.count >= 0 && args.count <= kTypedMax;
}

// One atom as a parameter of `funcall`: floats become doubles; symbols and objects pass their
// pointers, anything else its 32-bit integer sign-extended.
void add_atom(CallArgs& args, const atom& a) {
  switch (a.type) {
    case ATYPE_FLOAT:
      args.dbl(double(a.value.w_float));
      break;
    case ATYPE_SYMBOL:
    case ATYPE_DOLLSYM:
      args.ptr(a.value.w_sym);
      break;
    case ATYPE_OBJECT:
      args.ptr(a.value.w_obj);
      break;
    default:
      args.word(a.value.w_long);
      break;
  }
}

// Whether `funcall` makes this call: no atoms, up to four in any mix, up to eight without floats.
bool funcall_supported(long argc, const atom* argv) {
  if (argc < 0 || argc > 8) return false;
  if (argc > 0 && !argv) return false;
  if (argc <= 4) return true;
  for (long i = 0; i < argc; ++i)
    if (argv[i].type == ATYPE_FLOAT) return false;
  return true;
}

void* funcall_imp(method fn, bool with_object, void* x, symbol* s, long argc, atom* argv) {
  // This comes before the null test on fn, so an unsupported list is reported even when there is
  // nothing to call.
  if (!funcall_supported(argc, argv)) {
    error("%s: %" PRId32 ": unknown argument combination", s && s->name ? s->name : "(null)",
          int32_t(funcall_key(argv ? argc : 0, argv)));
    return nullptr;
  }
  if (!fn) return nullptr;
  CallArgs args;
  if (with_object) {
    args.ptr(x);
  } else if (argc == 0) {
    // A plain call without atoms still passes one word, 0, and so uses a one-parameter shape.
    args.word(0);
  }
  if (argc + args.count > CallArgs::kMax) {
    // Eight words after the object: one more than a typed call holds.
    intptr_t w[kMaxWords] = {};
    int n = 0;
    w[n++] = reinterpret_cast<intptr_t>(x);
    // Eight atoms pass funcall_supported only without floats, so w is the member to read from
    // each.
    for (long i = 0; i < argc; ++i) {
      CallArgs one;
      add_atom(one, argv[i]);
      w[n++] = one.arg[0].w;
    }
    return reinterpret_cast<void*>(call_words(fn, n, w));
  }
  for (long i = 0; i < argc; ++i) add_atom(args, argv[i]);
  return reinterpret_cast<void*>(call_typed(fn, args));
}

}  // namespace

// A null function or a count outside 0 to 8 gives 0, which looks the same as a function that
// answered 0.
intptr_t call_typed(method fn, const CallArgs& args) {
  if (!fn || !shape_ok(args)) return 0;
  return kWordResult[shape_index(args)](fn, args.arg);
}

double call_typed_double(method fn, const CallArgs& args) {
  if (!fn || !shape_ok(args)) return 0.0;
  return kDoubleResult[shape_index(args)](fn, args.arg);
}

intptr_t call_words(method fn, int n, const intptr_t* words) {
  if (!fn || n < 0 || n > kMaxWords || (n > 0 && !words)) return 0;
  return kWords[size_t(n)](fn, words);
}

// Four bits for an atom, the first one lowest: 1 for a word, 2 for a float. Long, float, symbol
// gives 0x121, which the error message prints as 289.
uint32_t funcall_key(long argc, const atom* argv) {
  uint32_t key = 0;
  if (!argv) return 0;
  for (long i = 0; i < argc && i < 8; ++i)
    key |= uint32_t(argv[i].type == ATYPE_FLOAT ? 2 : 1) << (4 * i);
  return key;
}

}  // namespace zub

void* funcall(method fn, symbol* s, long argc, atom* argv) {
  return zub::funcall_imp(fn, false, nullptr, s, argc, argv);
}

void* ob_funcall(method fn, void* x, symbol* s, long argc, atom* argv) {
  return zub::funcall_imp(fn, true, x, s, argc, argv);
}
