// The object system's start-up and shutdown, as one ordered table of named steps each.
//
// Lists and tables come first, because the class name spaces are tables themselves; then the
// name spaces, then every class the object system provides. The steps that belong to later
// subsystems (drawing, file objects, reference pages, parameters, projects) are hooks of
// kernel/services.h that those subsystems fill. The XML tree, the dict box, the dependency graph,
// the worker pool and the background tasks are the kernel's own; their hooks, which tests may
// fill, only replace them.
#include <array>
#include <atomic>

#include "kernel/containers/atomarray.h"
#include "kernel/files/dictbox.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/containers/quickmap.h"
#include "kernel/runtime/string.h"
#include "kernel/files/xmltree.h"
#include "kernel/containers/symobject.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/sched/obextester.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/post.h"
#include "kernel/system/sysrandom.h"
#include "kernel/services.h"

namespace {

std::atomic<hashtab*> g_reg_namespace{nullptr};
std::atomic<hashtab*> g_reg_pointermap{nullptr};

// Slots of the pointer map of registered objects.
constexpr long kPointerMapSlots = 3499;

// One start-up or shutdown step of a later subsystem, through its hook.
zub_err run_step(void (*zub::ObjectServices::*step)()) {
  zub::hook(step)();
  return ERR_NONE;
}

// A table made once; -1 when it cannot be made.
zub_err make_table(std::atomic<hashtab*>& slot, long slots) {
  if (slot.load(std::memory_order_acquire)) return ERR_NONE;
  hashtab* t = hashtab_new(slots);
  if (!t) return ERR_GENERIC;
  slot.store(t, std::memory_order_release);
  return ERR_NONE;
}

zub_err seed_random() {
  rand_setseed(0);  // seeded from the system tick count
  rerand();
  return ERR_NONE;
}

zub_err standard_entries() {
  zub::dispatch_standard_entries_init();
  return ERR_NONE;
}

zub_err cached_symbols() {
  for (const char* name : {"default", "object_clone", "methods", "stdargs", "all", "time", "#S"})
    gensym(name);
  return ERR_NONE;
}

zub_err list_and_table_classes() {
  linklist_initclass();
  hashtab_initclass();
  return ERR_NONE;
}

zub_err class_namespaces() {
  if (zub::class_namespaces_make()) return ERR_NONE;
  error("couldn't make class namespace");
  return ERR_GENERIC;
}

zub_err container_registration() {
  symbol* nobox = gensym("nobox");
  class_register(nobox, zub::linklist_class());
  class_register(nobox, zub::hashtab_class());
  class_register(nobox, zub::hashtab_entry_class());
  return ERR_NONE;
}

zub_err registered_namespaces() {
  if (make_table(g_reg_namespace, 0) == ERR_NONE &&
      make_table(g_reg_pointermap, kPointerMapSlots) == ERR_NONE)
    return ERR_NONE;
  error("couldn't make registered object namespace");
  return ERR_GENERIC;
}

zub_err method_objects() {
  class_register(gensym("nobox"), zub::method_object_class());
  return ERR_NONE;
}

zub_err inlets_and_outlets() {
  inlet_outlet_initclass();
  dll_initclass();
  return ERR_NONE;
}

zub_err atom_arrays() {
  atomarray_init();
  return ERR_NONE;
}

zub_err attributes() { return attr_init(); }

zub_err schedulers() {
  scheduler_init();
  return ERR_NONE;
}

zub_err registration() {
  reg_object_init();
  return ERR_NONE;
}

zub_err object_references() {
  object_reference_initclass();
  return ERR_NONE;
}

zub_err strings() {
  string_initclass();
  return ERR_NONE;
}

zub_err dictionaries() {
  dictionary_initclass();
  return ERR_NONE;
}

// The tester classes are built the first time one of them is asked for by name.
zub_err test_classes() {
  for (const char* name : {"obex_tester", "obex_tester_subclass"})
    zub::class_register_lazy(gensym("nobox"), gensym(name), &obex_tester_initclass);
  return ERR_NONE;
}

zub_err quickmaps_and_symobjects() {
  quickmap_initclass();
  symobject_initclass();
  return ERR_NONE;
}

// The graph classes and the worker pool's classes and shared pools; the hooks replace them.
zub_err dependency_graph() {
  run_step(&zub::ObjectServices::multigraph_init);
  return run_step(&zub::ObjectServices::sysparallel_init);
}

zub_err message_buffers() {
  binbuf_initclass();
  return ERR_NONE;
}

const std::array<zub::ObexStep, 27> kInitSteps = {{
    {"random seed", seed_random},
    {"standard entries", standard_entries},
    {"cached symbols", cached_symbols},
    {"list and table classes", list_and_table_classes},
    {"class name spaces", class_namespaces},
    {"container registration", container_registration},
    {"registered object name spaces", registered_namespaces},
    {"method objects", method_objects},
    {"inlets and outlets", inlets_and_outlets},
    {"atom arrays", atom_arrays},
    {"attributes", attributes},
    {"schedulers", schedulers},
    {"registration", registration},
    {"object references", object_references},
    {"strings", strings},
    {"dictionaries", dictionaries},
    {"test classes", test_classes},
    {"drawing", [] { return run_step(&zub::ObjectServices::sketch_init); }},
    {"file objects", [] { return run_step(&zub::ObjectServices::obfile_init); }},
    {"reference pages", [] { return run_step(&zub::ObjectServices::object_refpage_init); }},
    {"quick maps and symbol objects", quickmaps_and_symobjects},
    {"XML tree", [] { return run_step(&zub::ObjectServices::xmltree_init); }},
    {"parameters", [] { return run_step(&zub::ObjectServices::parameter_init); }},
    {"dependency graph", dependency_graph},
    {"dict box", [] { return run_step(&zub::ObjectServices::dictobj_initclass); }},
    {"projects", [] { return run_step(&zub::ObjectServices::project_init); }},
    {"message buffers", message_buffers},
}};

const std::array<zub::ObexStep, 4> kShutdownSteps = {{
    {"background tasks", [] { return run_step(&zub::ObjectServices::bgtask_shutdown); }},
    {"reference pages", [] { return run_step(&zub::ObjectServices::object_refpage_free); }},
    {"parameters", [] { return run_step(&zub::ObjectServices::parameter_free); }},
    {"projects", [] { return run_step(&zub::ObjectServices::project_shutdown); }},
}};

}  // namespace

namespace zub {

std::span<const ObexStep> obex_init_steps() { return kInitSteps; }
std::span<const ObexStep> obex_shutdown_steps() { return kShutdownSteps; }

std::atomic<bool> g_obex_started{false};

hashtab* reg_object_namespace() { return g_reg_namespace.load(std::memory_order_acquire); }
hashtab* reg_object_pointermap() { return g_reg_pointermap.load(std::memory_order_acquire); }

}  // namespace zub

zub_err obex_init(void) {
  // Once started, the object system is never set up again, even after a failed start.
  if (zub::g_obex_started.exchange(true, std::memory_order_acq_rel)) return ERR_NONE;
  for (const zub::ObexStep& step : kInitSteps)
    if (step.run() != ERR_NONE) return ERR_GENERIC;
  return ERR_NONE;
}

void obex_shutdown(void) {
  for (const zub::ObexStep& step : kShutdownSteps) step.run();
}
