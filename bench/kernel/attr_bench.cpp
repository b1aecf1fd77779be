// Attribute speed: typed reads and writes of an offset attribute by name (the common case of
// code that knows an attribute's type), the same read of an own-value attribute (which takes
// its mutex), and a read through a clip filter.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

// Times object_attr_getlong and object_attr_setlong on one small object whose class is built once
// and kept in a static. Two attributes reach fields of Item by byte offset, while "own" has no
// field here and keeps its value itself. Each benchmark allocates its item and looks its symbol up
// before the timed loop, so the loop holds just the attribute call, and it frees the item
// afterwards.
struct Item {
  object ob;
  int32_t value;
  int32_t filtered;
};

Item* make_item() {
  // The lambda runs on the first call alone, so later benchmarks reuse the registered class
  // instead of building it again.
  static zubclass* c = [] {
    zubclass* k = class_new("bench_attr_item", nullptr, nullptr, long(sizeof(Item)), nullptr, 0);
    class_addattr(k, attr_offset_new("value", gensym("long"), 0, nullptr, nullptr,
                                     long(offsetof(Item, value))));
    void* filtered = attr_offset_new("filtered", gensym("long"), 0, nullptr, nullptr,
                                     long(offsetof(Item, filtered)));
    attr_addfilterget_clip(filtered, 0, 100, 1, 1);
    class_addattr(k, filtered);
    class_addattr(k, attribute_new("own", gensym("long"), 0, nullptr, nullptr));
    class_register(gensym("nobox"), k);
    return k;
  }();
  return static_cast<Item*>(object_alloc(c));
}

void BM_object_attr_getlong_offset(benchmark::State& state) {
  Item* x = make_item();
  x->value = 42;
  symbol* name = gensym("value");
  for (auto _ : state) benchmark::DoNotOptimize(object_attr_getlong(x, name));
  object_free(x);
}
BENCHMARK(BM_object_attr_getlong_offset);

void BM_object_attr_setlong_offset(benchmark::State& state) {
  Item* x = make_item();
  symbol* name = gensym("value");
  int32_t i = 0;
  // Counting up from 1 makes each write store a value different from the one before it.
  for (auto _ : state) benchmark::DoNotOptimize(object_attr_setlong(x, name, ++i));
  object_free(x);
}
BENCHMARK(BM_object_attr_setlong_offset);

void BM_object_attr_getlong_own_value(benchmark::State& state) {
  Item* x = make_item();
  symbol* name = gensym("own");
  for (auto _ : state) benchmark::DoNotOptimize(object_attr_getlong(x, name));
  object_free(x);
}
BENCHMARK(BM_object_attr_getlong_own_value);

void BM_object_attr_getlong_clip_filtered(benchmark::State& state) {
  Item* x = make_item();
  // 500 lies above the filter's upper limit of 100, so the read has a value to clip.
  x->filtered = 500;
  symbol* name = gensym("filtered");
  for (auto _ : state) benchmark::DoNotOptimize(object_attr_getlong(x, name));
  object_free(x);
}
BENCHMARK(BM_object_attr_getlong_clip_filtered);

}  // namespace
