// Interning speed: gensym of names that exist already, against a standard hash map lookup of
// the same names (from ready-made keys and from C strings), gensym of new names, and gensym of a
// predefined name.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/symbol.h"

namespace {

// 10,000 distinct word-like names of 3 to 16 characters, the same on every run.
const std::vector<std::string>& bench_names() {
  static const std::vector<std::string> names = [] {
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> len(3, 16);
    std::uniform_int_distribution<int> letter(0, 25);
    std::unordered_map<std::string, int> seen;
    std::vector<std::string> out;
    while (out.size() < 10000) {
      std::string s;
      for (int n = len(rng); n > 0; --n) s.push_back(char('a' + letter(rng)));
      if (seen.emplace(s, 0).second) out.push_back(s);
    }
    return out;
  }();
  return names;
}

void BM_gensym_existing(benchmark::State& state) {
  const auto& names = bench_names();
  std::vector<const char*> keys;
  for (const auto& n : names) {
    gensym(n.c_str());
    keys.push_back(n.c_str());
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gensym(keys[i]));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_gensym_existing);

void BM_unordered_map_find(benchmark::State& state) {
  const auto& names = bench_names();
  std::unordered_map<std::string, void*> map;
  for (const auto& n : names) map.emplace(n, nullptr);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(names[i]));
    if (++i == names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_unordered_map_find);

// The same map, asked from a C string as gensym is: the key must be made first.
void BM_unordered_map_find_cstring(benchmark::State& state) {
  const auto& names = bench_names();
  std::unordered_map<std::string, void*> map;
  std::vector<const char*> keys;
  for (const auto& n : names) {
    map.emplace(n, nullptr);
    keys.push_back(n.c_str());
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_unordered_map_find_cstring);

// gensym of names that do not exist yet: look-up, lock, copy and the indexes. Every run makes
// names of its own, so that none is found.
void BM_gensym_new(benchmark::State& state) {
  static int run = 0;
  ++run;
  std::vector<std::string> names;
  names.reserve(size_t(state.max_iterations));
  for (int64_t i = 0; i < state.max_iterations; ++i)
    names.push_back("new-" + std::to_string(run) + "-" + std::to_string(i));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(gensym(names[i++].c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_gensym_new)->Iterations(100000);

void BM_gensym_predefined(benchmark::State& state) {
  const char* keys[] = {"int", "float", "bang", "list", "anything", "set", "symbol", "loadbang"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gensym(keys[i]));
    i = (i + 1) & 7;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_gensym_predefined);

}  // namespace
