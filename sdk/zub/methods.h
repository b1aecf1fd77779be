// Methods as Zub calls them. Zub stores every method as the generic `method` pointer and calls
// it through a pointer of its exact type, so a method must be declared the way it is
// registered:
// - Integer-class parameters (integers, symbols, objects, atom pointers, counts) are
//   pointer-size: integers `long`, everything else a pointer. Floats are `double`. Results are
//   `void*` or `long`.
// - Typed methods take exactly their signature after the object: `void* foo_ft(foo* x, long n,
//   double f)` for ATYPE_LONG, ATYPE_FLOAT. Gimme methods are
//   `void* (x, symbol* s, long argc, atom* argv)`; gimme-back methods add `atom* rv`.
// - Direct methods (ATYPE_CANT, reached through `object_method`) are called with the object and
//   eight pointer-size words: declare `void* foo_bar(foo* x, intptr_t a1, ..., intptr_t a8)`,
//   or, in C++, register `zub::sdk::direct_method<&foo_bar>()`, which adapts a function of up
//   to eight integer-class parameters.
// - Attribute accessors are `long get(x, attr, long* ac, atom** av)` and
//   `long set(x, attr, long ac, atom* av)`.
#pragma once

#include "zub/types.h"

// Any function as a `method`, for class_addmethod, class_new and the attribute makers (C).
#define ZUB_METHOD(f) ((method)(void (*)(void))(f))

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace zub::sdk {

// Converting between function pointer types goes through the generic `void (*)()`, which says
// that the conversion is deliberate: the pointer is only ever called with its true type.
template <typename To, typename From>
inline To fn_cast(From f) {
  static_assert(std::is_pointer_v<From> && std::is_function_v<std::remove_pointer_t<From>>);
  static_assert(std::is_pointer_v<To> && std::is_function_v<std::remove_pointer_t<To>>);
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}
// Any function as a `method`, for storing in a message list.
template <typename F>
inline method to_method(F f) {
  return fn_cast<method>(f);
}

namespace detail {

template <typename T>
constexpr bool is_word_v =
    std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> || std::is_null_pointer_v<T>;

template <typename T>
inline T from_word(intptr_t w) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(w);
  } else if constexpr (std::is_same_v<T, bool>) {
    return w != 0;
  } else {
    return static_cast<T>(w);
  }
}

template <typename T>
inline void* to_word(T v) {
  static_assert(is_word_v<T>, "words are integers or pointers: doubles need a typed call");
  if constexpr (std::is_pointer_v<T>) {
    return const_cast<void*>(reinterpret_cast<const void*>(v));
  } else if constexpr (std::is_null_pointer_v<T>) {
    return nullptr;
  } else {
    return reinterpret_cast<void*>(static_cast<intptr_t>(v));
  }
}

template <auto F, typename Sig>
struct DirectAdapter;

template <auto F, typename R, typename X, typename... P>
struct DirectAdapter<F, R (*)(X, P...)> {
  static_assert(sizeof...(P) <= 8, "a direct method takes at most eight words after the object");
  static_assert((is_word_v<P> && ...), "doubles cannot travel in direct calls");
  static_assert(std::is_pointer_v<X>, "the first parameter of a method is the object");
  static_assert(std::is_void_v<R> || is_word_v<R>, "a direct method answers a word");

  template <size_t... I>
  static void* call(void* x, const intptr_t* a, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      F(static_cast<X>(x), from_word<P>(a[I])...);
      return nullptr;
    } else if constexpr (std::is_pointer_v<R>) {
      return reinterpret_cast<void*>(F(static_cast<X>(x), from_word<P>(a[I])...));
    } else {
      return reinterpret_cast<void*>(
          static_cast<intptr_t>(F(static_cast<X>(x), from_word<P>(a[I])...)));
    }
  }
  static void* fn(void* x, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                  intptr_t a6, intptr_t a7, intptr_t a8) {
    const intptr_t a[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return call(x, a, std::index_sequence_for<P...>{});
  }
};

}  // namespace detail

// A direct method made from a function of fewer integer-class parameters: register
// `direct_method<&foo_bar>()` with ATYPE_CANT, and `object_method` reaches foo_bar with its own
// exact type.
template <auto F>
inline method direct_method() {
  return fn_cast<method>(&detail::DirectAdapter<F, decltype(F)>::fn);
}

// The eight words of a call to one of the `_imp` entry points (object_new_imp, the matrix
// framework's kyv_object_new_imp ...): the given values first, 0 after them.
template <typename... A>
inline void words(void* (&w)[8], A... a) {
  static_assert(sizeof...(A) <= 8, "at most eight words");
  void* given[sizeof...(A) + 1] = {detail::to_word(a)..., nullptr};
  for (size_t i = 0; i < 8; ++i) w[i] = i < sizeof...(A) ? given[i] : nullptr;
}

}  // namespace zub::sdk
#endif
