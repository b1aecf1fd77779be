// Queries over large patchers: the cords with both ends in a set of boxes, marking every box
// downstream of the first box of a chain, and freeing 1,000 boxes (with their cords) out of a
// large patcher. Each is timed at two patcher sizes so that the growth shows: a query over the
// set grows with the patcher, freeing a fixed number of boxes should not.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "benchbox.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/queries.h"
#include "bench/support/smoke.h"

namespace {

// A patcher of n boxes of the bench class, each joined to the next by a cord.
struct Chain {
  t_jpatcher* p = nullptr;
  std::vector<t_jbox*> boxes;

  explicit Chain(long n) {
    zub::bench::register_benchbox("benchbox", 0);
    p = static_cast<t_jpatcher*>(
        object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    dictionary* box = dictionary_sprintf("@zubclass benchbox @patching_rect 10 10 50 20");
    dictionary* e = dictionary_new();
    dictionary_appenddictionary(e, gensym("box"), reinterpret_cast<object*>(box));
    atom a;
    atom_setobj(&a, e);
    atom rv;
    for (long i = 0; i < n; ++i) {
      jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
      boxes.push_back(static_cast<t_jbox*>(atom_getobj(&rv)));
    }
    object_free(e);
    for (long i = 1; i < n; ++i) jpatcher_doconnectobj(p, boxes[size_t(i - 1)], 0, boxes[size_t(i)], 0);
  }
  ~Chain() { object_free(p); }
};

void BM_GetFullyConnectedLines(benchmark::State& state) {
  Chain c(state.range(0));
  // Every other box: no cord has both ends in the set, every box is looked at.
  std::vector<atom> set;
  for (size_t i = 0; i < c.boxes.size(); i += 2) {
    atom a;
    atom_setobj(&a, c.boxes[i]);
    set.push_back(a);
  }
  // And the first half: half the cords qualify.
  std::vector<atom> half;
  for (size_t i = 0; i < c.boxes.size() / 2; ++i) {
    atom a;
    atom_setobj(&a, c.boxes[i]);
    half.push_back(a);
  }
  for (auto _ : state) {
    long n = 0;
    atom* out = nullptr;
    jpatcher_getfullyconnectedlines(c.p, long(set.size()), set.data(), &n, &out);
    jpatcher_getfullyconnectedlines(c.p, long(half.size()), half.data(), &n, &out);
    benchmark::DoNotOptimize(n);
    sysmem_freeptr(out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetFullyConnectedLines)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_MarkConnected(benchmark::State& state) {
  Chain c(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (t_jbox* b : c.boxes) b->b_temp = 0;
    c.p->p_tempmark = 0;
    c.boxes[0]->b_temp = 1;
    state.ResumeTiming();
    jpatcher_markconnected(c.p, c.boxes[0]);
  }
  c.p->p_tempmark = 0;
  for (t_jbox* b : c.boxes) b->b_temp = 0;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MarkConnected)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_Free1000Boxes(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<Chain>(state.range(0));
    // Spread over the whole patcher, each with its two cords.
    std::vector<t_jbox*> doomed;
    const size_t step = c->boxes.size() / 1000;
    for (size_t i = 0; i < 1000; ++i) doomed.push_back(c->boxes[i * step + step / 2]);
    state.ResumeTiming();
    for (t_jbox* b : doomed) jpatcher_deleteobj(c->p, b);
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Free1000Boxes)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
