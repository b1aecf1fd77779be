/*
 * Reads an object's store straight from where its class keeps it, answers the new-object receiver,
 * and binds the matrix library's functions. The binding collects every function in a local array,
 * copies them to a shared table and only then raises a flag. Readers test that flag before they
 * touch the table, so a half-filled one is never used.
 */
#include "kernel/runtime/obex.h"

#include <atomic>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

// Indexed by KyvEntry: swapping two names here alone would bind each function under the other's
// entry, with no error.
const char* const kKyvNames[zub::KYV_ENTRY_COUNT] = {
    "exp_kyv_object_method",
    "exp_kyv_object_getmethod",
    "exp_kyv_object_findregistered",
    "exp_zub_kyv_obex_kyvob_get",
    "exp_zub_kyv_method_is_attr",
    "exp_zub_kyv_method_is_undocumented",
    "exp_zub_kyv_method_is_groupreference",
    "exp_zub_kyv_obex_attrlist_get",
    "exp_kyv_mop_ioproc_tosym",
    "exp_zub_kyv_classex_get",
    "exp_zub_defer_method",
    "exp_zub_kyv_usurp_method",
};
std::atomic<method> g_kyv[zub::KYV_ENTRY_COUNT];
std::atomic<bool> g_kyv_on{false};

}  // namespace

namespace zub {

mobex* obex_live_record(void* x, const zubclass* cls) {
  auto* o = static_cast<object*>(x);
  if (!cls) {
    // An object's messlist points one past its class's head entry, whose sym holds the class
    // pointer.
    const messlist* head = o->messlist - 1;
    if (messlist_marker(head) == MESSLIST_MARKER_KYV) return nullptr;
    cls = reinterpret_cast<const zubclass*>(head->sym);
    if (!cls) return nullptr;
  }
  // A positive offset is a slot inside the instance, a negative one means no store, and zero means
  // the first inlet holds it.
  if (cls->obex_offset > 0) {
    char* p = reinterpret_cast<char*>(o) + cls->obex_offset;
    // A misaligned slot is left to object_mobex, which copies the pointer bytewise.
    if (reinterpret_cast<uintptr_t>(p) % alignof(mobex*) != 0) return object_mobex(x);
    return __atomic_load_n(reinterpret_cast<mobex**>(p), __ATOMIC_ACQUIRE);
  }
  if (cls->obex_offset < 0 || cls->small_header) return nullptr;
  inlet* in = __atomic_load_n(&o->inlets, __ATOMIC_ACQUIRE);
  return in ? __atomic_load_n(&in->obex, __ATOMIC_ACQUIRE) : nullptr;
}

hashtab* obex_live(void* x, const zubclass* cls) {
  mobex* m = obex_live_record(x, cls);
  return m ? __atomic_load_n(&m->table, __ATOMIC_ACQUIRE) : nullptr;
}

void* newobj_receiver_enforce() {
  if (void* r = newobj_receiver()) return r;
  if (!obex_started()) return nullptr;
  if (void* r = newobj_receiver_static()) newobj_receiver_set(r);
  return newobj_receiver();
}

method kyv_entry(KyvEntry which) {
  if (which < 0 || which >= KYV_ENTRY_COUNT || !g_kyv_on.load(std::memory_order_acquire))
    return nullptr;
  // Relaxed is enough: the acquire load of the flag pairs with the release store in obex_kyv_init.
  return g_kyv[which].load(std::memory_order_relaxed);
}

}  // namespace zub

int32_t obex_kyv_init(void) {
  if (g_kyv_on.load(std::memory_order_acquire)) return 1;
  void* library = gensym("kyvern")->thing;
  if (!library) return 0;
  method found[zub::KYV_ENTRY_COUNT];
  const method none = zub::to_method(&nullfn);
  for (int i = 0; i < zub::KYV_ENTRY_COUNT; ++i) {
    found[i] = zgetfn(library, gensym(kKyvNames[i]));
    // A partial answer leaves the binding off: the next call asks again.
    if (!found[i] || found[i] == none) return 0;
  }
  for (int i = 0; i < zub::KYV_ENTRY_COUNT; ++i)
    g_kyv[i].store(found[i], std::memory_order_relaxed);
  g_kyv_on.store(true, std::memory_order_release);
  return 1;
}
