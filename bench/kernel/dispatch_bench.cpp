// Dispatch speed: typed dispatch of "int" to a class with a short message list (scanned) and to
// one with a long list (answered from its methods table once registered), typed dispatch of two
// long arguments, direct dispatch of a method in a short list, and the object liveness check
// that each of them makes.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

struct Counter {
  object ob;
  long total;
};

void* counter_int(Counter* x, long n) {
  x->total += n;
  return nullptr;
}
void* counter_other(Counter* x, long n) {
  x->total -= n;
  return nullptr;
}
void* counter_get(Counter* x, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                  intptr_t) {
  return reinterpret_cast<void*>(x->total);
}

// A class with `methods` selectors: "int" is added last, so that a scanned list walks past all
// the others, and "get" (a direct method) first.
Counter* make_counter(int methods) {
  std::string name = "bench_dispatch_" + std::to_string(methods);
  zubclass* c = class_new(name.c_str(), nullptr, nullptr, long(sizeof(Counter)), nullptr, 0);
  class_addmethod(c, zub::to_method(&counter_get), "get", ATYPE_CANT, 0);
  for (int i = 2; i < methods; ++i)
    class_addmethod(c, zub::to_method(&counter_other), ("sel" + std::to_string(i)).c_str(),
                    ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&counter_int), "int", ATYPE_LONG, 0);
  class_register(gensym("nobox"), c);
  return static_cast<Counter*>(object_alloc(c));
}

void BM_typedmess_int(benchmark::State& state) {
  Counter* x = make_counter(int(state.range(0)));
  symbol* sel = gensym("int");
  atom a;
  atom_setlong(&a, 1);
  for (auto _ : state) benchmark::DoNotOptimize(typedmess(x, sel, 1, &a));
  benchmark::DoNotOptimize(x->total);
  object_free(x);
}
BENCHMARK(BM_typedmess_int)->Arg(5)->Arg(30);

void* counter_pair(Counter* x, long a, long b) {
  x->total += a + b;
  return nullptr;
}

// A message with two long arguments, converted into a method of two long parameters.
void BM_typedmess_two_longs(benchmark::State& state) {
  zubclass* c = class_new("bench_dispatch_pair", nullptr, nullptr, long(sizeof(Counter)), nullptr,
                          0);
  class_addmethod(c, zub::to_method(&counter_pair), "pair", ATYPE_LONG, ATYPE_LONG, 0);
  class_register(gensym("nobox"), c);
  auto* x = static_cast<Counter*>(object_alloc(c));
  symbol* sel = gensym("pair");
  atom a[2];
  atom_setlong(a, 1);
  atom_setlong(a + 1, 2);
  for (auto _ : state) benchmark::DoNotOptimize(typedmess(x, sel, 2, a));
  benchmark::DoNotOptimize(x->total);
  object_free(x);
}
BENCHMARK(BM_typedmess_two_longs);

void BM_object_method_short_list(benchmark::State& state) {
  Counter* x = make_counter(5);
  symbol* sel = gensym("get");
  for (auto _ : state) benchmark::DoNotOptimize(object_method(x, sel));
  object_free(x);
}
BENCHMARK(BM_object_method_short_list);

// The liveness check that every dispatch makes once, for comparison with the figures above.
void BM_object_valid(benchmark::State& state) {
  Counter* x = make_counter(5);
  for (auto _ : state) benchmark::DoNotOptimize(zub::object_valid(x));
  object_free(x);
}
BENCHMARK(BM_object_valid);

}  // namespace
