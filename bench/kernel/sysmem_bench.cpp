// Cost of the system's allocation calls next to the C library's: a pointer block carries a
// checked header and is recorded as live, so that a second free is caught without reading freed
// memory. The small-block heap pairs show what the free lists save.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "kernel/system/liveness.h"
#include "kernel/system/memoryheap.h"
#include "kernel/system/sysmem.h"

namespace {

// One allocation and its release, as a plug-in makes them for a short-lived buffer.
void BM_MallocFreePair(benchmark::State& state) {
  auto size = size_t(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFreePair)->Arg(16)->Arg(64)->Arg(1024);

void BM_SysmemPair(benchmark::State& state) {
  auto size = size_t(state.range(0));
  for (auto _ : state) {
    void* p = sysmem_newptr(size);
    benchmark::DoNotOptimize(p);
    sysmem_freeptr(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SysmemPair)->Arg(16)->Arg(64)->Arg(1024);

// Many blocks alive at once, freed in the order they were made: the registry holds thousands of
// addresses and its lookups leave the cache now and then.
constexpr int kBatch = 4096;

void BM_MallocFreeBatch(benchmark::State& state) {
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (auto& p : blocks) p = std::malloc(64);
    benchmark::DoNotOptimize(blocks.data());
    for (void* p : blocks) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocFreeBatch);

void BM_SysmemBatch(benchmark::State& state) {
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (auto& p : blocks) p = sysmem_newptr(64);
    benchmark::DoNotOptimize(blocks.data());
    for (void* p : blocks) sysmem_freeptr(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SysmemBatch);

void BM_Getbytes16Pair(benchmark::State& state) {
  auto size = int16_t(state.range(0));
  for (auto _ : state) {
    void* p = getbytes16(size);
    benchmark::DoNotOptimize(p);
    freebytes16(p, size);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Getbytes16Pair)->Arg(20)->Arg(200);

}  // namespace

namespace {

// The live-block registry alone: what a pointer block pays on top of the C library.
void BM_LiveSetPair(benchmark::State& state) {
  zub::LiveSet set;
  char block[64];
  for (auto _ : state) {
    set.add(block);
    benchmark::DoNotOptimize(set.remove(block));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiveSetPair);

}  // namespace
