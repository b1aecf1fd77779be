/*
 * Keeps two hash tables in step, so that a pair can be found from either of its keys. Adding and
 * dropping touch the forward table first and then the backward one, while each lookup reads a
 * single table. quickmap_initclass has to run before quickmap_new, which returns null until the
 * class is published in g_quickmap_class.
 */
#include "kernel/containers/quickmap.h"

#include <atomic>
#include <mutex>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

std::atomic<zubclass*> g_quickmap_class{nullptr};

hashtab* new_table() {
  hashtab* t = hashtab_new(QUICKMAP_SLOTS);
  if (t) hashtab_flags(t, HASHTAB_NOMESSAGES);
  return t;
}

symbol* key(void* p) { return static_cast<symbol*>(p); }

// Creation through object_new: the creator is called with eight words, none used.
void* quickmap_creator(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  return quickmap_new();
}

}  // namespace

quickmap* quickmap_new(void) {
  zubclass* c = g_quickmap_class.load(std::memory_order_acquire);
  if (!c) return nullptr;
  auto* x = static_cast<quickmap*>(object_alloc(c));
  if (!x) return nullptr;
  x->forward = new_table();
  x->backward = new_table();
  if (!x->forward || !x->backward) {
    // Both fields are already set, so the class's free function releases whichever table was made
    // and skips the null one.
    object_free(x);
    return nullptr;
  }
  return x;
}

void quickmap_free(quickmap* x) {
  if (!x) return;
  if (x->forward) object_free(x->forward);
  if (x->backward) object_free(x->backward);
  x->forward = nullptr;
  x->backward = nullptr;
}

zub_err quickmap_add(quickmap* x, void* p1, void* p2) {
  if (!x) return ERR_GENERIC;
  hashtab_store(x->forward, key(p1), p2);
  return hashtab_store(x->backward, key(p2), p1);
}

zub_err quickmap_drop(quickmap* x, void* p1, void* p2) {
  if (!x) return ERR_GENERIC;
  // The keys are not checked against each other: after adding (A, B) and (C, D), dropping (A, D)
  // leaves B leading to A and C leading to D, while A and D find nothing.
  hashtab_chuckkey(x->forward, key(p1));
  return hashtab_chuckkey(x->backward, key(p2));
}

zub_err quickmap_lookup_key1(quickmap* x, void* p1, void** p2) {
  if (!p2) return ERR_GENERIC;
  *p2 = nullptr;
  if (!x) return ERR_GENERIC;
  return hashtab_lookup(x->forward, key(p1), p2);
}

zub_err quickmap_lookup_key2(quickmap* x, void* p2, void** p1) {
  if (!p1) return ERR_GENERIC;
  *p1 = nullptr;
  if (!x) return ERR_GENERIC;
  return hashtab_lookup(x->backward, key(p2), p1);
}

void quickmap_readonly(quickmap* x, long way) {
  if (!x) return;
  hashtab_readonly(x->forward, way);
  hashtab_readonly(x->backward, way);
}

void quickmap_initclass() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("quickmap", zub::to_method(&quickmap_creator), zub::to_method(&quickmap_free),
                            long(sizeof(quickmap)), nullptr, ATYPE_CANT, 0);
    if (!c) return;
    zub::add_direct<&quickmap_add>(c, "add");
    zub::add_direct<&quickmap_drop>(c, "drop");
    zub::add_direct<&quickmap_lookup_key1>(c, "lookup_key1");
    zub::add_direct<&quickmap_lookup_key2>(c, "lookup_key2");
    class_register(gensym("nobox"), c);
    // Published last and with release order, so that a thread that loads the pointer in
    // quickmap_new sees the class with its messages and registration in place.
    g_quickmap_class.store(c, std::memory_order_release);
  });
}
