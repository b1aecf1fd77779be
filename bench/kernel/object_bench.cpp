// Making and freeing plain objects: a class with no free method and no obex, the cost every
// short-lived record of the kernel (atoms arrays, containers' helpers, method objects) pays,
// and the class check that follows each of them around.
#include <benchmark/benchmark.h>

#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

struct ObjectPlain {
  object ob;
  long value;
};

zubclass* plain_class() {
  static zubclass* const c = [] {
    zubclass* k = class_new("bench_object_plain", nullptr, nullptr, long(sizeof(ObjectPlain)), nullptr, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

void BM_object_alloc_free(benchmark::State& state) {
  zubclass* c = plain_class();
  for (auto _ : state) {
    void* x = object_alloc(c);
    benchmark::DoNotOptimize(x);
    object_free(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_object_alloc_free);

// A class with a free function of its own, as the containers' classes have: the free sequence
// counts itself in the nesting around the call.
void plain_free(ObjectPlain* x) { benchmark::DoNotOptimize(x->value); }

zubclass* freeing_class() {
  static zubclass* const c = [] {
    zubclass* k = class_new("bench_object_freeing", nullptr, zub::to_method(&plain_free),
                            long(sizeof(ObjectPlain)), nullptr, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

void BM_object_alloc_free_with_free_function(benchmark::State& state) {
  zubclass* c = freeing_class();
  for (auto _ : state) {
    void* x = object_alloc(c);
    benchmark::DoNotOptimize(x);
    object_free(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_object_alloc_free_with_free_function);

// Many objects alive at once, freed in the order they were made.
void BM_object_alloc_free_batch(benchmark::State& state) {
  zubclass* c = plain_class();
  std::vector<void*> objects(1024);
  for (auto _ : state) {
    for (auto& x : objects) x = object_alloc(c);
    benchmark::DoNotOptimize(objects.data());
    for (void* x : objects) object_free(x);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(objects.size()));
}
BENCHMARK(BM_object_alloc_free_batch);

// The class of a live object, as every typed container call checks it.
void BM_object_class(benchmark::State& state) {
  void* x = object_alloc(plain_class());
  for (auto _ : state) benchmark::DoNotOptimize(object_class(x));
  object_free(x);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_object_class);

}  // namespace
