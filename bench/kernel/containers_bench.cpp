// Lists and tables: the element traffic of a queue (append at the end, take from the front),
// symbol-keyed store and lookup, and a walk over 1,000 elements.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

void* word(intptr_t w) {
  return reinterpret_cast<void*>(w);
}

void BM_linklist_append_chuckindex(benchmark::State& state) {
  linklist* x = linklist_new();
  linklist_flags(x, LINKLIST_KEEP);
  for (intptr_t i = 1; i <= state.range(0); ++i) linklist_append(x, word(i));
  for (auto _ : state) {
    linklist_append(x, word(7));
    benchmark::DoNotOptimize(linklist_chuckindex(x, 0));
  }
  state.SetItemsProcessed(state.iterations());
  object_free(x);
}
BENCHMARK(BM_linklist_append_chuckindex)->Arg(0)->Arg(100);

const std::vector<symbol*>& bench_keys() {
  static const std::vector<symbol*> keys = [] {
    std::vector<symbol*> k;
    for (int i = 0; i < 1000; ++i)
      k.push_back(gensym(("containers_key_" + std::to_string(i)).c_str()));
    return k;
  }();
  return keys;
}

// Replacing stored values of keys that exist (a table of `range` slots holding 1,000 keys).
void BM_hashtab_store(benchmark::State& state) {
  const auto& keys = bench_keys();
  hashtab* x = hashtab_new(state.range(0));
  for (symbol* k : keys) hashtab_storelong(x, k, 1);
  size_t i = 0;
  for (auto _ : state) {
    hashtab_storelong(x, keys[i], intptr_t(i));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  object_free(x);
}
BENCHMARK(BM_hashtab_store)->Arg(59)->Arg(1999);

void BM_hashtab_lookup(benchmark::State& state) {
  const auto& keys = bench_keys();
  hashtab* x = hashtab_new(state.range(0));
  for (symbol* k : keys) hashtab_storelong(x, k, 1);
  size_t i = 0;
  for (auto _ : state) {
    intptr_t v = 0;
    benchmark::DoNotOptimize(hashtab_lookuplong(x, keys[i], &v));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  object_free(x);
}
BENCHMARK(BM_hashtab_lookup)->Arg(59)->Arg(1999);

// A table of the default 59 slots holding 50 keys, and the standard library's map of pointers
// holding the same keys, looked up in the same order.
void BM_hashtab_lookup_50_keys(benchmark::State& state) {
  const auto& keys = bench_keys();
  hashtab* x = hashtab_new(59);
  for (size_t i = 0; i < 50; ++i) hashtab_storelong(x, keys[i], intptr_t(i));
  size_t i = 0;
  for (auto _ : state) {
    intptr_t v = 0;
    benchmark::DoNotOptimize(hashtab_lookuplong(x, keys[i], &v));
    if (++i == 50) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  object_free(x);
}
BENCHMARK(BM_hashtab_lookup_50_keys);

void BM_unordered_map_lookup_50_keys(benchmark::State& state) {
  const auto& keys = bench_keys();
  std::unordered_map<void*, void*> m;
  for (size_t i = 0; i < 50; ++i) m.emplace(keys[i], reinterpret_cast<void*>(i));
  size_t i = 0;
  for (auto _ : state) {
    auto it = m.find(keys[i]);
    benchmark::DoNotOptimize(it == m.end() ? nullptr : it->second);
    if (++i == 50) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_unordered_map_lookup_50_keys);

// A new key stored and deleted again: entry objects made and freed.
void BM_hashtab_store_delete(benchmark::State& state) {
  hashtab* x = hashtab_new(0);
  symbol* k = gensym("containers_fresh_key");
  for (auto _ : state) {
    hashtab_storelong(x, k, 1);
    hashtab_delete(x, k);
  }
  state.SetItemsProcessed(state.iterations());
  object_free(x);
}
BENCHMARK(BM_hashtab_store_delete);

void* count(void*, int64_t* n) {
  ++*n;
  return nullptr;
}

void BM_linklist_funall_1000(benchmark::State& state) {
  linklist* x = linklist_new();
  linklist_flags(x, LINKLIST_KEEP);
  for (intptr_t i = 1; i <= 1000; ++i) linklist_append(x, word(i));
  int64_t n = 0;
  auto f = reinterpret_cast<method>(reinterpret_cast<void (*)()>(&count));
  for (auto _ : state) linklist_funall(x, f, &n);
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations() * 1000);
  object_free(x);
}
BENCHMARK(BM_linklist_funall_1000);

}  // namespace
