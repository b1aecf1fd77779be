// Dependency lists. A patcher that declares 500 abstraction files: the first list (every file
// loaded and walked) beside a refresh when nothing changed (the previous list reused, no file
// loaded). And adding 10,000 and 20,000 dependencies to an empty list (which should grow in
// proportion: names are looked up in an index, not by a walk of the list).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/files/filetypes.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "loader/dependencylist.h"
#include "loader/loader.h"
#include "patcher/patcher.h"
#include "patcher/patcherdoc.h"
#include "tests/support/temp_paths.h"

namespace {

constexpr int kAbstractions = 500;

std::string doc() {
  return "{\"patcher\": {\"fileversion\": 1, \"rect\": [0.0, 0.0, 400.0, 300.0], \"description\": "
         "\"an abstraction of the dependency benchmark, long enough to be taken for a patcher by "
         "its first bytes, which are looked at before anything is parsed\", \"boxes\": [], "
         "\"lines\": []}}";
}

struct World {
  zub::test::TempPaths paths;
  t_jpatcher* top = nullptr;
  World() {
    jpatcher_api_init();
    dependencylist_initclass();
    for (int i = 0; i < kAbstractions; ++i) paths.write("abs" + std::to_string(i) + ".zubpat", doc());
    paths.write("top.zubpat", doc());
    top = static_cast<t_jpatcher*>(fileload("top.zubpat", paths.id()));
    for (int i = 0; i < kAbstractions; ++i)
      jpatcher_adddependency(top, gensym(("abs" + std::to_string(i) + ".zubpat").c_str()), 0);
  }
};
World& world() {
  static World w;
  return w;
}

void BM_FirstListOf500Abstractions(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    t_dependencylist* l = dependencylist_new(w.top);
    benchmark::DoNotOptimize(l);
    state.PauseTiming();
    object_free(l);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstListOf500Abstractions)->Unit(benchmark::kMillisecond);

void BM_UnchangedRefreshOf500Abstractions(benchmark::State& state) {
  World& w = world();
  t_dependencylist* l = dependencylist_new(w.top);
  for (auto _ : state) dependencylist_refresh(l);
  state.counters["dependencies"] = double(dependencylist_getsize(l));
  object_free(l);
}
BENCHMARK(BM_UnchangedRefreshOf500Abstractions)->Unit(benchmark::kMillisecond);

void BM_AddDependencies(benchmark::State& state) {
  dependencylist_initclass();
  const long n = long(state.range(0));
  std::vector<symbol*> names;
  for (long i = 0; i < n; ++i) names.push_back(gensym(("folder" + std::to_string(i)).c_str()));
  const uint32_t fold = zub::fourcc("fold");
  symbol* source = gensym("bench");
  // Only the adding is timed: making the empty list and freeing the full one are not what is
  // measured (freeing 20,000 objects costs as much as a third of adding them).
  for (auto _ : state) {
    state.PauseTiming();
    t_dependencylist* l = dependencylist_new(nullptr);
    state.ResumeTiming();
    for (symbol* s : names) dependencylist_adddependency(l, s, 0, &fold, 1, 0, source, 1);
    benchmark::DoNotOptimize(l);
    state.PauseTiming();
    object_free(l);
    state.ResumeTiming();
  }
  state.counters["per_dependency_ns"] = benchmark::Counter(
      double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddDependencies)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
