// Patcher services at scale. The workspace share of a patcher with 1,000 and 2,000 subpatchers
// (each with its controller, held by a box of the top-level patcher), beside building the same
// dictionaries directly; and re-sorting the tab list of 1,000 tabbed subpatchers after one box
// moved, beside std::stable_sort of the same positions by (x, y).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "benchbox.h"
#include "bench/support/smoke.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/patcher.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherops.h"
#include "patcher/undocontroller.h"
#include "patcher/workspacedata.h"

namespace {

// A top-level patcher whose n boxes each hold a patcher of their own.
struct Holders {
  t_jpatcher* top = nullptr;
  std::vector<t_jbox*> boxes;
  std::vector<t_jpatcher*> subs;

  explicit Holders(long n) {
    zub::bench::register_benchbox("benchbox", 0);
    jpatchercontroller_install();
    top = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    dictionary* e = dictionary_new();
    dictionary_appenddictionary(
        e, gensym("box"),
        reinterpret_cast<object*>(dictionary_sprintf("@zubclass benchbox @patching_rect 10 10 50 20")));
    atom a;
    atom_setobj(&a, e);
    atom rv;
    for (long i = 0; i < n; ++i) {
      jpatcher_newobject(top, gensym("newobject"), 1, &a, &rv);
      auto* b = static_cast<t_jbox*>(atom_getobj(&rv));
      b->b_patching_rect.x = double((i * 7919) % n);
      b->b_patching_rect.y = double(i % 13);
      auto* q = static_cast<t_jpatcher*>(
          object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
      q->p_box = reinterpret_cast<object*>(b);
      boxes.push_back(b);
      subs.push_back(q);
    }
    object_free(e);
  }
  ~Holders() {
    for (t_jpatcher* q : subs) {
      if (q->p_tabentry) object_attr_setlong(q, gensym("showontab"), 0);
      q->p_box = nullptr;
      object_free(q);
    }
    object_free(top);
  }
};

void BM_WorkspaceShare(benchmark::State& state) {
  Holders h(state.range(0));
  for (auto _ : state) {
    dictionary* d = dictionary_new();
    jpatcher_getzubworkspacedata_fun(h.top, d);
    for (t_jpatcher* q : h.subs) jpatcher_getzubworkspacedata_fun(q, d);
    benchmark::DoNotOptimize(d);
    object_free(d);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WorkspaceShare)->Arg(zub::bench::size(1000, 4))->Arg(zub::bench::size(2000, 8))->Unit(benchmark::kMillisecond);

// The same dictionaries, built directly from what the share reads.
void BM_WorkspaceShareDirect(benchmark::State& state) {
  Holders h(state.range(0));
  symbol* serial = gensym("savedserialnumber");
  symbol* subpatchers = gensym("subpatchers");
  for (auto _ : state) {
    dictionary* d = dictionary_new();
    dictionary_appendlong(d, serial, h.top->p_savedserial);
    dictionary* subs = dictionary_new();
    dictionary_appenddictionary(d, subpatchers, reinterpret_cast<object*>(subs));
    for (size_t i = 0; i < h.subs.size(); ++i) {
      dictionary* s = dictionary_new();
      dictionary_appendlong(s, serial, h.subs[i]->p_savedserial);
      dictionary_appenddictionary(subs, h.boxes[i]->b_id, reinterpret_cast<object*>(s));
    }
    benchmark::DoNotOptimize(d);
    object_free(d);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WorkspaceShareDirect)->Arg(zub::bench::size(1000, 4))->Arg(zub::bench::size(2000, 8))->Unit(benchmark::kMillisecond);

// One box of the middle of the order moves back and forth between two places: each re-sort
// finds the list out of order once.
void BM_ResortTabsAfterOneMove(benchmark::State& state) {
  Holders h(state.range(0));
  for (t_jpatcher* q : h.subs) object_attr_setlong(q, gensym("showontab"), 1);
  t_jbox* moved = h.boxes[h.boxes.size() / 2];
  const double places[2] = {-1, double(state.range(0)) + 1};
  int k = 0;
  for (auto _ : state) {
    moved->b_patching_rect.x = places[k ^= 1];
    jpatcher_resorttabs(h.top);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResortTabsAfterOneMove)->Arg(zub::bench::size(1000, 4))->Unit(benchmark::kMicrosecond);

void BM_StableSortAfterOneMove(benchmark::State& state) {
  const long n = state.range(0);
  std::vector<std::pair<double, double>> v;
  for (long i = 0; i < n; ++i) v.emplace_back(double((i * 7919) % n), double(i % 13));
  auto by_xy = [](const auto& a, const auto& b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
  };
  // The moved element starts at the front; each round sends it to the other end.
  v[v.size() / 2].first = -1;
  std::stable_sort(v.begin(), v.end(), by_xy);
  bool front = true;
  for (auto _ : state) {
    if (front) v.front().first = double(n) + 1;
    else v.back().first = -1;
    front = !front;
    std::stable_sort(v.begin(), v.end(), by_xy);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StableSortAfterOneMove)->Arg(zub::bench::size(1000, 4))->Unit(benchmark::kMicrosecond);

}  // namespace
