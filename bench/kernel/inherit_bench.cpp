// Super-method calls: `object_super_method` reaching the superclass's method (the class stack
// set and restored around it, no clients attached), against a direct `object_method` of the same
// method; ns per call.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

// Two classes, one derived from the other, bind a method to the same selector, and both benchmarks
// end up in the base one. The direct run sends to a base object and the super run to a derived
// object, so the gap between them shows what the super call adds. Whichever benchmark runs first
// makes the classes.
struct Base {
  object ob;
  void* obex;
  long total;
};

long base_work(Base* x, long n) {
  x->total += n;
  return x->total;
}
long derived_work(Base* x, long n) { return x->total - n; }

zubclass* g_base = nullptr;
zubclass* g_derived = nullptr;

void make_classes() {
  // Both globals are set in the same call, so testing g_base alone keeps the second benchmark from
  // making the classes again.
  if (g_base) return;
  g_base = class_new("bench_inherit_base", nullptr, nullptr, sizeof(Base), nullptr, 0);
  class_obexoffset_set(g_base, long(offsetof(Base, obex)));
  zub::add_direct<&base_work>(g_base, "work");
  class_register(gensym("nobox"), g_base);
  // Instances have the size of Base here too, so base_work can run on a derived object.
  g_derived = class_new("bench_inherit_derived", nullptr, nullptr, sizeof(Base), nullptr, 0);
  class_subclass(g_base, g_derived);
  zub::add_direct<&derived_work>(g_derived, "work");
  class_register(gensym("nobox"), g_derived);
}

void BM_object_method_direct(benchmark::State& state) {
  make_classes();
  void* x = object_alloc(g_base);
  symbol* work = gensym("work");
  for (auto _ : state) benchmark::DoNotOptimize(object_method(x, work, 1L));
  object_free(x);
}
BENCHMARK(BM_object_method_direct);

void BM_object_super_method(benchmark::State& state) {
  make_classes();
  void* x = object_alloc(g_derived);
  symbol* work = gensym("work");
  for (auto _ : state) benchmark::DoNotOptimize(object_super_method(x, work, 1L));
  object_free(x);
}
BENCHMARK(BM_object_super_method);

}  // namespace
