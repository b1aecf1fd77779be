#include "kernel/runtime/obex.h"

#include <atomic>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/hashtab.h"
#include "kernel/containers/linklist.h"
#include "kernel/containers/quickmap.h"
#include "kernel/containers/string.h"
#include "kernel/containers/symobject.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacy.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysrandom.h"
#include "kernel/services.h"

namespace {

std::atomic<bool> g_started{false};
hashtab* g_reg_namespace = nullptr;
hashtab* g_reg_pointermap = nullptr;

// Slots of the pointer map of registered objects.
constexpr long kPointerMapSlots = 3499;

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

void run(void (*step)()) {
  if (step) step();
}

}  // namespace

namespace zub {

hashtab* obex_live(void* x, const zubclass* cls) {
  auto* o = static_cast<object*>(x);
  if (!cls) {
    const messlist* head = o->messlist - 1;
    if (messlist_marker(head) == MESSLIST_MARKER_KYV) return nullptr;
    cls = reinterpret_cast<const zubclass*>(head->sym);
    if (!cls) return nullptr;
  }
  if (cls->obex_offset > 0) {
    char* p = reinterpret_cast<char*>(o) + cls->obex_offset;
    if (reinterpret_cast<uintptr_t>(p) % alignof(hashtab*) != 0)
      return static_cast<hashtab*>(object_obex_get(x));
    return __atomic_load_n(reinterpret_cast<hashtab**>(p), __ATOMIC_ACQUIRE);
  }
  if (cls->obex_offset < 0 || cls->small_header) return nullptr;
  inlet* in = __atomic_load_n(&o->inlets, __ATOMIC_ACQUIRE);
  return in ? __atomic_load_n(&in->obex, __ATOMIC_ACQUIRE) : nullptr;
}

bool obex_started() { return g_started.load(std::memory_order_acquire); }

hashtab* reg_object_namespace() { return g_reg_namespace; }
hashtab* reg_object_pointermap() { return g_reg_pointermap; }

void* newobj_receiver_enforce() {
  if (void* r = newobj_receiver()) return r;
  if (!obex_started()) return nullptr;
  if (void* r = newobj_receiver_static()) newobj_receiver_set(r);
  return newobj_receiver();
}

method kyv_entry(KyvEntry which) {
  if (which < 0 || which >= KYV_ENTRY_COUNT || !g_kyv_on.load(std::memory_order_acquire))
    return nullptr;
  return g_kyv[which].load(std::memory_order_relaxed);
}

}  // namespace zub

zub_err obex_init(void) {
  // Once started, the object system is never set up again, even after a failed start.
  if (g_started.exchange(true, std::memory_order_acq_rel)) return ERR_NONE;

  rand_setseed(0);
  rerand();
  zub::dispatch_standard_entries_init();
  for (const char* name : {"default", "object_clone", "methods", "stdargs", "all", "time", "#S"})
    gensym(name);

  // Lists and tables first: the name spaces are tables themselves.
  linklist_initclass();
  hashtab_initclass();
  if (!zub::class_namespaces_make()) {
    error("couldn't make class namespace");
    return ERR_GENERIC;
  }
  symbol* nobox = gensym("nobox");
  class_register(nobox, zub::linklist_class());
  class_register(nobox, zub::hashtab_class());
  class_register(nobox, zub::hashtab_entry_class());

  g_reg_namespace = hashtab_new(0);
  if (!g_reg_namespace) {
    error("couldn't make registered object namespace");
    return ERR_GENERIC;
  }
  g_reg_pointermap = hashtab_new(kPointerMapSlots);
  if (!g_reg_pointermap) {
    error("couldn't make registered object namespace");
    return ERR_GENERIC;
  }

  // The classes the object system provides, in this order. Each later part of the system adds
  // its set-up at its place here.
  class_register(nobox, zub::method_object_class());
  inlet_outlet_initclass();  // built-in records: inlets, outlets and their connections
  dll_initclass();
  atomarray_init();
  attr_init();
  scheduler_init();
  reg_object_init();
  // "object_reference"
  string_initclass();
  dictionary_initclass();
  // the test classes "obex_tester" and "obex_tester_subclass"
  zub::ObjectServices& hooks = zub::object_services();
  run(hooks.sketch_init);
  run(hooks.obfile_init);
  run(hooks.object_refpage_init);
  quickmap_initclass();
  symobject_initclass();
  // the XML tree
  run(hooks.parameter_init);
  // the dependency graph
  // the dict box
  run(hooks.project_init);
  // message buffers, which plug-ins and documents use from start-up on
  binbuf_initclass();
  return ERR_NONE;
}

void obex_shutdown(void) {
  zub::ObjectServices& hooks = zub::object_services();
  run(hooks.bgtask_shutdown);
  run(hooks.object_refpage_free);
  run(hooks.parameter_free);
  run(hooks.project_shutdown);
}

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
