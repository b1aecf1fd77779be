// Loading documents of built-in objects through fileload, as Zub opens a file: flat chains of
// boxes (bench/support/chaindoc.h), read, parsed, made into boxes and cords and given their
// loadbang pass. Three views:
// - BM_FileloadChains: the time of the load at 10,000, 30,000 and 100,000 boxes (linear loading
//   keeps the time per box flat);
// - BM_ChainsResident: the resident memory of this process (VmRSS) with a 16-box document loaded,
//   then after loading a document of that many boxes beside it (VmHWM: the peak during the load),
//   and once the large document is freed again. Also what the block arena keeps then: its idle
//   slabs and its record blocks (the records of slabs given back, kept for later slabs); and,
//   right after the large document is freed, the arena's slabs in use and what the C library
//   holds in use (also with the 16-box document alone) and keeps free.
// - BM_ChainsOwners: who holds the block arena's memory with a document of that many boxes
//   loaded: the ten largest owners, each class of object by its name and other blocks by the
//   size asked (less the 16-byte block header), with their slot and record bytes per box of
//   the document (on standard error), and what the arena still holds once it is freed again.
//   Memory of the C library is not the arena's: heaptrack shows that part.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
  zub::ArenaStats arena_closed;
  struct mallinfo2 heap_closed {}, heap_16 {};
  for (auto _ : state) {
    void* small = w.load(16);
    base = chains_status_kb("VmRSS");
    heap_16 = mallinfo2();
    chains_reset_peak();
    void* large = w.load(boxes);
    after = chains_status_kb("VmRSS");
    peak = chains_status_kb("VmHWM");
    object_free(large);
    closed = chains_status_kb("VmRSS");
    arena_closed = zub::arena_stats();
    heap_closed = mallinfo2();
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
  state.counters["closed_arena_slabs_kb"] = double(arena_closed.slab_bytes) / 1024.0;
  state.counters["heap_used_16_kb"] = double(heap_16.uordblks + heap_16.hblkhd) / 1024.0;
  state.counters["closed_heap_used_kb"] = double(heap_closed.uordblks + heap_closed.hblkhd) / 1024.0;
  state.counters["closed_heap_free_kb"] = double(heap_closed.fordblks) / 1024.0;
}
BENCHMARK(BM_ChainsResident)
    ->Arg(zub::bench::size(10000))
    ->Arg(zub::bench::size(20000))
    ->Arg(zub::bench::size(100000))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What one owner holds: its blocks and their bytes (slot and record).
struct ChainsOwner {
  long blocks = 0;
  double bytes = 0;
};

// The owners of the live slots of the arena, read from their records alone: an object's record
// keeps its class, a block's its size asked.
std::map<std::string, ChainsOwner> chains_owners() {
  std::map<std::string, ChainsOwner> owners;
  zub::arena_each_record(
      [](zub::ArenaRecord& r, void* ctx) {
        auto& out = *static_cast<std::map<std::string, ChainsOwner>*>(ctx);
        const uint64_t block = r.block.load(std::memory_order_acquire);
        if (!(block & zub::arena_life::kLive)) return;
        const size_t asked = zub::arena_life::size(block);
        const size_t slot = zub::arena_detail::kSizes[zub::arena_detail::kClassOf.of[(asked + 16 + 15) >> 4]];
        std::string name;
        uintptr_t payload = 0;
        if (zub::arena_read_life(r.object, &r.payload, &payload) &&
            (payload & zub::kObjectPayloadKept)) {
          auto* c = reinterpret_cast<zubclass*>(payload & ~uintptr_t(3));
          name = c && c->name ? c->name->name : "?";
        } else {
          name = "block of " + std::to_string(asked) + " B";
        }
        ChainsOwner& o = out[name];
        o.blocks += 1;
        o.bytes += double(slot + sizeof(zub::ArenaRecord));
      },
      &owners);
  return owners;
}

// The owners of `now` less those of `then`, largest first, with their total bytes.
std::vector<std::pair<std::string, ChainsOwner>> chains_owner_growth(
    std::map<std::string, ChainsOwner> now, const std::map<std::string, ChainsOwner>& then,
    double* total) {
  std::vector<std::pair<std::string, ChainsOwner>> out;
  *total = 0;
  for (auto& [name, o] : now) {
    if (auto it = then.find(name); it != then.end()) {
      o.blocks -= it->second.blocks;
      o.bytes -= it->second.bytes;
    }
    *total += o.bytes;
    out.emplace_back(name, o);
  }
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
  return out;
}

void chains_print_owners(const char* title, const std::vector<std::pair<std::string, ChainsOwner>>& top,
                         size_t count, double total, double per) {
  std::fprintf(stderr, "%s\n", title);
  for (size_t i = 0; i < top.size() && i < count; ++i)
    std::fprintf(stderr, "  %-28s %9ld blocks %10.1f\n", top[i].first.c_str(),
                 top[i].second.blocks, top[i].second.bytes / per);
  std::fprintf(stderr, "  all owners                              %10.1f\n", total / per);
}

// Also what the arena still holds once the document is freed again, against before its load
// (in kB): what closing a large patcher leaves behind.
void BM_ChainsOwners(benchmark::State& state) {
  ChainsWorld& w = chains_world();
  const long boxes = state.range(0);
  w.name(boxes);
  std::vector<std::pair<std::string, ChainsOwner>> top, kept;
  double total = 0, kept_total = 0;
  for (auto _ : state) {
    const std::map<std::string, ChainsOwner> before = chains_owners();
    void* p = w.load(boxes);
    if (!p) {
      state.SkipWithError("the document did not load");
      return;
    }
    top = chains_owner_growth(chains_owners(), before, &total);
    object_free(p);
    w.console.clear();
    kept = chains_owner_growth(chains_owners(), before, &kept_total);
  }
  chains_print_owners(
      ("arena owners after loading " + std::to_string(boxes) + " boxes (B/box, slot and record):")
          .c_str(),
      top, 10, total, double(boxes));
  chains_print_owners("arena owners kept after freeing it again (kB):", kept, 5, kept_total, 1024.0);
  state.counters["arena_bytes_per_box"] = total / double(boxes);
  state.counters["arena_kept_kb"] = kept_total / 1024.0;
}
BENCHMARK(BM_ChainsOwners)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
