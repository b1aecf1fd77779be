/*
 * Implements the probes as a kernel class whose methods write to the shared `g_probes`, so results
 * stay readable after a probe is freed.
 */
#include "tests/support/probe.h"

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace zub::test {

ProbeLog g_probes;

void ProbeLog::clear() {
  freed.clear();
  poked.clear();
  on_poke = nullptr;
}

namespace {

void probe_free(Probe* p) {
  g_probes.freed.push_back(p->id);
}

void* probe_poke(Probe* p, intptr_t arg) {
  g_probes.poked.emplace_back(p->id, arg);
  if (g_probes.on_poke) g_probes.on_poke(p);
  return reinterpret_cast<void*>(intptr_t(p->id));
}

void* probe_clone(Probe* p) {
  // Probe 5 clones to 105; probe -1 answers null, which lets a test play a clone that fails.
  return p->id < 0 ? nullptr : probe(p->id + 100);
}

}  // namespace

zubclass* probe_class() {
  // The static's initializer runs once, so the class is made and registered on the first call and
  // reused afterwards.
  static zubclass* c = [] {
    zubclass* k =
        class_new("test_probe", nullptr, to_method(&probe_free), long(sizeof(Probe)), nullptr, 0);
    class_addmethod(k, direct_method<&probe_poke>(), "poke", ATYPE_CANT, 0);
    class_addmethod(k, direct_method<&probe_clone>(), "object_clone", ATYPE_CANT, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

Probe* probe(int id) {
  auto* p = static_cast<Probe*>(object_alloc(probe_class()));
  p->id = id;
  return p;
}

}  // namespace zub::test
