// The registry of live addresses on its own: every object check of dispatch, attributes, outlets,
// queued calls and clocks asks it whether an address is live, and every pointer block is added
// and removed once. Lookups run against a registry that holds as many addresses as a busy patch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"

namespace {

// Addresses laid out like heap blocks of one size class; never dereferenced.
const void* addr(uintptr_t n) { return reinterpret_cast<const void*>(0x10000000 + n * 48); }

struct Filled {
  zub::LiveSet set;
  uintptr_t n;
  explicit Filled(uintptr_t count) : n(count) {
    for (uintptr_t i = 0; i < n; ++i) set.add(addr(2 * i));  // odd indices stay absent
  }
  ~Filled() {
    for (uintptr_t i = 0; i < n; ++i) set.remove(addr(2 * i));
  }
};

// A live address, as `object_valid` or `is_same` asks about a receiver.
void BM_LiveSetLookupHit(benchmark::State& state) {
  Filled f(uintptr_t(state.range(0)));
  uintptr_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.set.generation(addr(2 * i)));
    if (++i == f.n) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveSetLookupHit)->Arg(64)->Arg(100000);

// An address that is not live: a stale receiver, or a pointer that never was a block.
void BM_LiveSetLookupMiss(benchmark::State& state) {
  Filled f(uintptr_t(state.range(0)));
  uintptr_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.set.generation(addr(2 * i + 1)));
    if (++i == f.n) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveSetLookupMiss)->Arg(64)->Arg(100000);

// The same address checked over and over, as a hot object in a tight message loop.
void BM_LiveSetLookupSame(benchmark::State& state) {
  Filled f(64);
  const void* p = addr(10);
  for (auto _ : state) benchmark::DoNotOptimize(f.set.is_same(p, 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveSetLookupSame);

// A call that must run while the address stays live, as every object check makes one.
void BM_LiveSetInspect(benchmark::State& state) {
  Filled f(64);
  const void* p = addr(10);
  int calls = 0;
  auto count = [](const void*, void* ctx) { ++*static_cast<int*>(ctx); };
  for (auto _ : state) benchmark::DoNotOptimize(f.set.inspect(p, count, &calls));
  benchmark::DoNotOptimize(calls);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveSetInspect);

// One life: what a pointer block pays on top of malloc/free, with other addresses around.
void BM_LiveSetAddRemove(benchmark::State& state) {
  Filled f(uintptr_t(state.range(0)));
  uintptr_t i = 0;
  for (auto _ : state) {
    const void* p = addr(2 * i + 1);
    benchmark::DoNotOptimize(f.set.add(p));
    benchmark::DoNotOptimize(f.set.remove(p));
    if (++i == f.n) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveSetAddRemove)->Arg(64)->Arg(100000);

// Many lives at once, ended in the order they began: the registry grows and empties each round.
void BM_LiveSetBatch(benchmark::State& state) {
  zub::LiveSet set;
  constexpr uintptr_t kBatch = 4096;
  for (auto _ : state) {
    for (uintptr_t i = 0; i < kBatch; ++i) set.add(addr(i));
    for (uintptr_t i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(set.remove(addr(i)));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LiveSetBatch);

// Lookups from several threads at once: a lock taken for reading makes them fight over its line.
void BM_LiveSetLookupThreads(benchmark::State& state) {
  static zub::LiveSet* set = nullptr;
  constexpr uintptr_t kLive = 4096;
  if (state.thread_index() == 0) {
    set = new zub::LiveSet;
    for (uintptr_t i = 0; i < kLive; ++i) set->add(addr(i));
  }
  // Google Benchmark starts the timed loop of all threads together, after this set-up.
  uintptr_t i = uintptr_t(state.thread_index()) * 97;
  for (auto _ : state) {
    benchmark::DoNotOptimize(set->generation(addr(i % kLive)));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    // Every thread has left its timed loop before any of them gets here.
    delete set;
    set = nullptr;
  }
}
BENCHMARK(BM_LiveSetLookupThreads)->Threads(1)->Threads(3);

// The process's block registry for small pointer blocks, whose records lie in the arena's slab
// headers: the lookup `object_valid` and `is_same` make for most objects.
void BM_LiveBlocksLookupArena(benchmark::State& state) {
  std::vector<void*> blocks(size_t(state.range(0)));
  for (auto& b : blocks) b = sysmem_newptr(48);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zub::live_blocks().generation(blocks[i]));
    if (++i == blocks.size()) i = 0;
  }
  for (void* b : blocks) sysmem_freeptr(b);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveBlocksLookupArena)->Arg(64)->Arg(100000);

}  // namespace
