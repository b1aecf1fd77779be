// Single inheritance between classes, and objects made by class name with raw arguments.
//
// `class_subclass` makes one class the subclass of another: it takes over the superclass's
// methods (their method objects marked "derived" with the superclass's name), clones of its
// attributes, its flags and its creator and free function where it has none. A subclass's
// creator lets the superclass's creator build the instance (`class_super_construct`); the
// instance is nevertheless allocated with the subclass's size, because the most derived class
// under construction waits on the calling thread's inheritance stack, where `object_alloc`
// finds it.
//
// A method can run the superclass's implementation of a message (`object_super_method`); while
// it runs, the object's class stack for the calling thread names the class whose method is
// running, so that a method reached that way which asks for "this" class's method
// (`object_this_method`) reaches its own class's version, not the subclass's override. The class
// stack is visible as the object's own attribute "class_stack" (type "pointer", not settable by
// users), added on first use; every change of it marks the attribute changed and notifies the
// object "attr_modified". Each thread sees its own value, kept in a table of the thread, so an
// object needs no thread-local key of its own.
//
// Plug-ins reach the variadic forms (`class_super_construct`, `object_super_method`,
// `object_this_method`, `object_new`), which always read eight pointer-size words; C++ callers
// get the templates below, which pad the words they were given with zeros.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/types.h"

// Makes `subclass` a subclass of `superclass`. 0.
ZUB_API zub_err class_subclass(zubclass* superclass, zubclass* subclass);

// Runs the superclass's creator with the words and answers the new object; 0 without
// superclass or creator.
ZUB_API void* class_super_construct_imp(zubclass* c, void* a1, void* a2, void* a3, void* a4,
                                        void* a5, void* a6, void* a7, void* a8);
// Runs the superclass's (of the class current on the object's class stack) method for the
// selector; 0 after the error "object_super_method: no super class or method for <selector>".
ZUB_API void* object_super_method_imp(void* x, symbol* s, void* a1, void* a2, void* a3, void* a4,
                                      void* a5, void* a6, void* a7, void* a8);
// Runs the current class's method for the selector without changing the class stack; 0 after
// the error "object_this_method: no method for <selector>".
ZUB_API void* object_this_method_imp(void* x, symbol* s, void* a1, void* a2, void* a3, void* a4,
                                     void* a5, void* a6, void* a7, void* a8);
// Stores the class (null: the object's own) in the object's class stack for the calling thread:
// 0, or -1 for an invalid object.
ZUB_API zub_err object_class_stack_set(void* x, zubclass* c);

namespace zub {

// The class on the object's class stack for the calling thread: null for the object's own.
zubclass* object_class_stack_get(void* x);

// Calls a creator entry (no object) with pointer-size words in the shape its signature declares:
// gimme creators as (s, argc, argv), creators of integer-class parameters with exactly those,
// anything else with eight words.
intptr_t call_creator_words(const messlist* creator, const intptr_t a[8]);

namespace inherit_detail {
template <typename... A>
inline void words(void* (&w)[8], A... a) {
  void* given[sizeof...(A) + 1] = {dispatch_detail::to_word(a)..., nullptr};
  for (size_t i = 0; i < sizeof...(A); ++i) w[i] = given[i];
}
}  // namespace inherit_detail

}  // namespace zub

// clang-format off
template <typename... A>
  requires(sizeof...(A) <= 8)
inline void* class_super_construct(zubclass* c, A... a) {
  // clang-format on
  void* w[8] = {};
  zub::inherit_detail::words(w, a...);
  return class_super_construct_imp(c, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// clang-format off
template <typename... A>
  requires(sizeof...(A) <= 8)
inline void* object_super_method(void* x, symbol* s, A... a) {
  // clang-format on
  void* w[8] = {};
  zub::inherit_detail::words(w, a...);
  return object_super_method_imp(x, s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// clang-format off
template <typename... A>
  requires(sizeof...(A) <= 8)
inline void* object_this_method(void* x, symbol* s, A... a) {
  // clang-format on
  void* w[8] = {};
  zub::inherit_detail::words(w, a...);
  return object_this_method_imp(x, s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// Finds the class by name (loading it when needed) and calls its creator with the words; 0 when
// the class or its creator is missing.
// clang-format off
template <typename... A>
  requires(sizeof...(A) <= 8)
inline void* object_new(symbol* name_space, symbol* classname, A... a) {
  // clang-format on
  void* w[8] = {};
  zub::inherit_detail::words(w, a...);
  return object_new_imp(name_space, classname, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}
