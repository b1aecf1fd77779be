// The class of a test's client objects: instances of `T` (a plain object by default) whose
// "notify" method is `Notify`, registered in "nobox" so that they can attach to what they watch.
// Made once per notify function.
#pragma once

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/symbol.h"

namespace zub::test {

template <auto Notify, class T = object>
zubclass* notify_client_class(const char* name) {
  static zubclass* c = [name] {
    zubclass* k = class_new(name, nullptr, nullptr, long(sizeof(T)), nullptr, 0);
    class_addmethod(k, zub::direct_method<Notify>(), "notify", ATYPE_CANT, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

}  // namespace zub::test
