// Registry speed: finding a registered object by name, a notification broadcast from a
// registered object to its one attached client (ns per call), and registering, finding and
// unregistering objects among many thousands already registered (per object: should not grow
// with the number registered).
#include <benchmark/benchmark.h>

#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"

namespace {

struct Listener {
  object ob;
  long heard;
};

void* listener_notify(Listener* x, symbol*, symbol*, void*, void*) {
  ++x->heard;
  return nullptr;
}

zubclass* listener_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("bench_reg_listener", nullptr, nullptr, long(sizeof(Listener)),
                            nullptr, 0);
    class_addmethod(k, zub::direct_method<&listener_notify>(), "notify", ATYPE_CANT, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

void BM_object_findregistered(benchmark::State& state) {
  symbol* ns = gensym("nobox");
  symbol* name = gensym("bench_reg_found");
  void* x = object_register(ns, name, object_alloc(listener_class()));
  for (auto _ : state) benchmark::DoNotOptimize(object_findregistered(ns, name));
  state.SetItemsProcessed(state.iterations());
  object_unregister(x);
  object_free(x);
}
BENCHMARK(BM_object_findregistered);

void BM_object_notify_one_client(benchmark::State& state) {
  symbol* ns = gensym("nobox");
  symbol* name = gensym("bench_reg_server");
  void* server = object_register(ns, name, object_alloc(listener_class()));
  auto* client = static_cast<Listener*>(object_alloc(listener_class()));
  object_attach(ns, name, client);
  symbol* msg = gensym("changed");
  for (auto _ : state) benchmark::DoNotOptimize(object_notify(server, msg, nullptr));
  benchmark::DoNotOptimize(client->heard);
  state.SetItemsProcessed(state.iterations());
  object_detach(ns, name, client);
  object_free(client);
  object_unregister(server);
  object_free(server);
}
BENCHMARK(BM_object_notify_one_client);

// Objects registered under fresh unique names while `range(0)` others stay registered (as in a
// big patcher): each timed round registers 1,000 more, finds each by name and by address, and
// unregisters them.
void BM_RegisterAmongMany(benchmark::State& state) {
  symbol* ns = gensym("nobox");
  std::vector<void*> standing;
  for (long i = 0; i < state.range(0); ++i)
    standing.push_back(object_register(ns, symbol_unique(), object_alloc(listener_class())));
  std::vector<void*> round(1000);
  for (void*& x : round) x = object_alloc(listener_class());
  for (auto _ : state) {
    for (void* x : round) object_register(ns, symbol_unique(), x);
    for (void* x : round) {
      symbol* name = nullptr;
      object_findregisteredbyptr(nullptr, &name, x);
      benchmark::DoNotOptimize(object_findregistered(ns, name));
    }
    for (void* x : round) object_unregister(x);
  }
  state.SetItemsProcessed(state.iterations() * long(round.size()));
  for (void* x : round) object_free(x);
  for (void* x : standing) {
    object_unregister(x);
    object_free(x);
  }
}
BENCHMARK(BM_RegisterAmongMany)->Arg(1000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMicrosecond);

}  // namespace
