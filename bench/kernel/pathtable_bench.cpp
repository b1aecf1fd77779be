// Path table speed: registering folders and finding them again, per call, for 1,000 and
// 10,000 folders, beside a plain hash map on the same identities.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "kernel/files/pathtable.h"

namespace {

// Every entry shares one folder name and device, so only the inode and birth time tell them apart.
std::vector<pathobject> folders(int n) {
  std::vector<pathobject> out(size_t(n), pathobject{});
  for (int i = 0; i < n; ++i) {
    out[size_t(i)].ref.folder = "/bench/folder";
    out[size_t(i)].ref.id.dev = 0xBE7C;
    // The step keeps inodes distinct but not consecutive: i = 0 gives 11, i = 1 gives 7930, i = 2
    // gives 15849.
    out[size_t(i)].ref.id.ino = uint64_t(i) * 7919 + 11;
    out[size_t(i)].ref.id.birth_ns = 1700000000000000000 + i;
  }
  return out;
}

void BM_PathTable_RegisterAndFind(benchmark::State& state) {
  const std::vector<pathobject> all = folders(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied outside the timing, so each round registers the folders anew instead of finding
    // those of the round before.
    zub::path_table_reset();
    state.ResumeTiming();
    for (const pathobject& f : all) {
      // The calls take a non-const pointer, so each gets its own copy and `all` stays unchanged;
      // the copying is timed.
      pathobject p = f;
      benchmark::DoNotOptimize(pathobject_genpath_dir(&p));
    }
    for (const pathobject& f : all) {
      pathobject p = f;
      benchmark::DoNotOptimize(pathobject_lookup(&p));
    }
  }
  // Each folder counts twice, once registered and once looked up: 1,000 folders make 2,000 items a
  // round.
  state.SetItemsProcessed(state.iterations() * int64_t(all.size()) * 2);
  // Give the rest of the process its start-up table back.
  zub::path_table_reset();
  path_init();
}
BENCHMARK(BM_PathTable_RegisterAndFind)->Arg(1000)->Arg(10000);

void BM_PathTable_HashMapBaseline(benchmark::State& state) {
  const std::vector<pathobject> all = folders(int(state.range(0)));
  std::unordered_map<zub::platform::Identity, int32_t, zub::platform::IdentityHash> map;
  for (auto _ : state) {
    state.PauseTiming();
    map = {};
    state.ResumeTiming();
    // Restarts with the emptied map, so the first folder gets 1 in each round.
    int32_t slot = 0;
    for (const pathobject& f : all) benchmark::DoNotOptimize(map.emplace(f.ref.id, ++slot));
    for (const pathobject& f : all) benchmark::DoNotOptimize(map.find(f.ref.id));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(all.size()) * 2);
}
BENCHMARK(BM_PathTable_HashMapBaseline)->Arg(1000)->Arg(10000);

}  // namespace
