// Loading documents of built-in objects through fileload, as Zub opens a file: flat chains of
// boxes (bench/support/chaindoc.h), read, parsed, made into boxes and cords and given their
// loadbang pass. Two views:
// - BM_FileloadChains: the time of the load at 10,000, 30,000 and 100,000 boxes (linear loading
//   keeps the time per box flat);
// - BM_ChainsResident: the resident memory of this process (VmRSS) with a 16-box document loaded,
//   then after loading a document of that many boxes beside it (VmHWM: the peak during the load),
//   and once the large document is freed again. Also what the block arena keeps then: its idle
//   slabs and its record blocks (the records of slabs given back, kept for later slabs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/support/chaindoc.h"
#include "bench/support/procstatus.h"
#include "kernel/runtime/object.h"
#include "kernel/system/blockarena.h"
#include "loader/loader.h"
#include "objects/binop.h"
#include "objects/internals.h"
#include "patcher/patcher.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"
#include "bench/support/smoke.h"

namespace {

struct ChainsWorld {
  zub::test::TempPaths paths;
  zub::test::RecordingConsole console;  // the documents' print lines land here
  ChainsWorld() {
    jpatcher_api_init();
    obj2_init();
    internals_initclass();
  }
  std::string name(long boxes) {
    std::string file = "chains" + std::to_string(boxes) + ".zubpat";
    if (!paths.exists(file)) paths.write(file, zub::bench::chain_document(boxes));
    return file;
  }
  void* load(long boxes) {
    const std::string file = name(boxes);
    return fileload(file.c_str(), paths.id());
  }
};
ChainsWorld& chains_world() {
  static ChainsWorld w;
  return w;
}

void BM_FileloadChains(benchmark::State& state) {
  ChainsWorld& w = chains_world();
  const long boxes = state.range(0);
  w.name(boxes);
  for (auto _ : state) {
    void* p = w.load(boxes);
    if (!p) {
      state.SkipWithError("the document did not load");
      return;
    }
    state.PauseTiming();
    object_free(p);
    w.console.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * boxes);
}
BENCHMARK(BM_FileloadChains)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(30000))->Arg(zub::bench::size(100000))->Unit(benchmark::kMillisecond);

long chains_status_kb(const char* field) {
  return zub::bench::status_kb("/proc/self/status", field);
}

// Starts the process's peak resident figure again from what it holds now.
void chains_reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ChainsResident(benchmark::State& state) {
  ChainsWorld& w = chains_world();
  const long boxes = state.range(0);
  w.name(16);
  w.name(boxes);
  long base = 0, after = 0, peak = 0, closed = 0;
  for (auto _ : state) {
    void* small = w.load(16);
    base = chains_status_kb("VmRSS");
    chains_reset_peak();
    void* large = w.load(boxes);
    after = chains_status_kb("VmRSS");
    peak = chains_status_kb("VmHWM");
    object_free(large);
    closed = chains_status_kb("VmRSS");
    object_free(small);
    w.console.clear();
    if (!small || !large) {
      state.SkipWithError("a document did not load");
      return;
    }
  }
  const zub::ArenaStats arena = zub::arena_stats();
  state.counters["rss_16_kb"] = double(base);
  state.counters["rss_after_kb"] = double(after);
  state.counters["peak_kb"] = double(peak);
  state.counters["rss_closed_kb"] = double(closed);
  state.counters["bytes_per_box"] = double(after - base) * 1024.0 / double(boxes);
  state.counters["peak_over_after"] = double(peak) / double(after);
  state.counters["arena_idle_kb"] =
      double(arena.idle_slabs * zub::arena_detail::kSlabBytes) / 1024.0;
  state.counters["arena_records_kb"] = double(arena.record_bytes) / 1024.0;
}
BENCHMARK(BM_ChainsResident)
    ->Arg(zub::bench::size(10000))
    ->Arg(zub::bench::size(20000))
    ->Arg(zub::bench::size(100000))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
