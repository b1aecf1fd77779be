// The object box's class-name query over a name space of 5,000 classes, beside sorting the
// table's keys alone (the query's own first step): what the matching and the answer arrays add.
// The text matches every name, so that the answer is as large as it gets.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/smoke.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/newobjcompletion.h"

namespace {

void* completionbench_new(symbol*, long, atom*) { return nullptr; }

symbol* completion_space(long n) {
  symbol* ns = gensym(("bench.complete." + std::to_string(n)).c_str());
  hashtab* t = class_namespace_fromsym(ns);
  if (hashtab_getsize(t) >= n) return ns;
  for (long i = 0; i < n; ++i) {
    const std::string name = "zc.name" + std::to_string((i * 7919) % n);
    if (class_findbyname(ns, gensym(name.c_str()))) continue;
    zubclass* c = class_new(name.c_str(), reinterpret_cast<method>(&completionbench_new), nullptr,
                            long(sizeof(object)), nullptr, ATYPE_GIMME, 0);
    class_register(ns, c);
  }
  return ns;
}

void BM_CompletionSortKeysAlone(benchmark::State& state) {
  hashtab* t = class_namespace_fromsym(completion_space(state.range(0)));
  for (auto _ : state) {
    long n = 0;
    symbol** keys = nullptr;
    hashtab_getkeys(t, &n, &keys);
    symbolarray_sort(n, keys);
    benchmark::DoNotOptimize(keys);
    sysmem_freeptr(keys);
  }
}
BENCHMARK(BM_CompletionSortKeysAlone)->Arg(zub::bench::size(5000, 50))->Unit(benchmark::kMicrosecond);

void BM_CompletionPatcherDomainQuery(benchmark::State& state) {
  symbol* ns = completion_space(state.range(0));
  long answered = 0;
  for (auto _ : state) {
    long count = 0;
    symbol** names = nullptr;
    symbol** kinds = nullptr;
    hashtab* history = nullptr;
    zub::patcher::jnewobj_patcherdomain_autocompletion_query(nullptr, ns, "zc.na", 0, &count,
                                                             &names, &kinds, &history);
    answered = count;
    if (names) sysmem_freeptr(names);
    if (kinds) sysmem_freeptr(kinds);
  }
  state.counters["answered"] = double(answered);
}
BENCHMARK(BM_CompletionPatcherDomainQuery)->Arg(zub::bench::size(5000, 50))->Unit(benchmark::kMicrosecond);

}  // namespace
