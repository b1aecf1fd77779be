/*
 * Wraps a symbol in an object and matches such objects by symbol; symobject_new returns null until
 * symobject_initclass has built the class and published it.
 */
#include "kernel/containers/symobject.h"

#include <atomic>
#include <mutex>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

std::atomic<zubclass*> g_symobject_class{nullptr};

}  // namespace

void* symobject_new(symbol* sym) {
  zubclass* c = g_symobject_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  auto* x = static_cast<symobject*>(object_alloc(c));
  if (!x) return nullptr;
  x->sym = sym ? sym : gensym("");
  x->flags = 0;
  x->data = nullptr;
  return x;
}

int32_t symobject_linklist_match(void* a, void* b) {
  // Compares pointers, not text: gensym gives one symbol per name, so equal names are the same
  // pointer. A null object counts as no match.
  return a && static_cast<symobject*>(a)->sym == static_cast<symbol*>(b) ? 1 : 0;
}

void symobject_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Typed creation takes an optional symbol.
    zubclass* c = class_new("symobject", zub::to_method(&symobject_new), nullptr,
                            long(sizeof(symobject)), nullptr, ATYPE_OPT_SYMBOL, 0);
    if (!c) return;
    class_register(gensym("nobox"), c);
    g_symobject_class.store(c, std::memory_order_release);
  });
}
