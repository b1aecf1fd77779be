// `outlet_atoms` of one long against `outlet_int` of the same number, through one typed outlet
// into a receiver that only adds it up; ns per send.
#include <benchmark/benchmark.h>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"

namespace {

// The object header comes first, so a Sink pointer and the object pointer the kernel works with
// are the same address.
struct Sink {
  object ob;
  long total;
};

void* sink_int(Sink* x, long n) {
  x->total += n;
  return nullptr;
}

zubclass* sink_class() {
  // Built and registered on the first call only; later calls return the same class.
  static zubclass* c = [] {
    zubclass* k = class_new("bench_atoms_sink", nullptr, nullptr, long(sizeof(Sink)), nullptr, 0);
    // The type list, ended by 0, must match the C signature of sink_int: one long after the
    // receiver.
    class_addmethod(k, zub::to_method(&sink_int), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// Members initialise in declaration order, so src must stay above out, which is created on it; the
// constructor body then connects out to dst.
struct Pair {
  Sink* src = static_cast<Sink*>(object_alloc(sink_class()));
  Sink* dst = static_cast<Sink*>(object_alloc(sink_class()));
  outlet* out = intout(src);
  Pair() { outlet_add(out, dst); }
  ~Pair() {
    object_free(src);
    object_free(dst);
  }
};

void BM_outlet_int_baseline(benchmark::State& state) {
  Pair p;
  for (auto _ : state) benchmark::DoNotOptimize(outlet_int(p.out, 1));
  benchmark::DoNotOptimize(p.dst->total);
}
BENCHMARK(BM_outlet_int_baseline);

void BM_outlet_atoms_one_long(benchmark::State& state) {
  Pair p;
  atom a;
  // Set once outside the loop, so an iteration times the send alone; each adds 1 to the total, as
  // in the baseline.
  atom_setlong(&a, 1);
  for (auto _ : state) benchmark::DoNotOptimize(outlet_atoms(p.out, 1, &a));
  benchmark::DoNotOptimize(p.dst->total);
}
BENCHMARK(BM_outlet_atoms_one_long);

}  // namespace
