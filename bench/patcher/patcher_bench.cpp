// Building and freeing patchers: boxes made through jpatcher_newobject (a box class with two
// inlets and two outlets made from its box dictionary), also when every id the documents ask
// for is taken, freeing them, and many connections into one outlet. Each size is timed so that
// the growth from one size to the next shows (linear work doubles with the size).
#include <benchmark/benchmark.h>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/atom.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "benchbox.h"
#include "patcher/box.h"
#include "patcher/boxio.h"
#include "patcher/internal.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "bench/support/smoke.h"

#include <vector>

namespace {

void patcher_init() { zub::bench::register_benchbox("benchbox", 0); }

t_jpatcher* new_patcher() {
  return static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
}

// A box entry {"box": {...}} as a document holds it.
dictionary* entry(const char* attrs) {
  dictionary* box = dictionary_sprintf("%s", attrs);
  dictionary* e = dictionary_new();
  dictionary_appenddictionary(e, gensym("box"), reinterpret_cast<object*>(box));
  return e;
}

void fill(t_jpatcher* p, dictionary* e, long n) {
  atom a;
  atom_setobj(&a, e);
  atom rv;
  for (long i = 0; i < n; ++i) jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
}

void BM_NewObject(benchmark::State& state) {
  patcher_init();
  dictionary* e = entry("@zubclass benchbox @patching_rect 10 10 50 20");
  for (auto _ : state) {
    t_jpatcher* p = new_patcher();
    fill(p, e, state.range(0));
    state.PauseTiming();
    object_free(p);
    state.ResumeTiming();
  }
  object_free(e);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NewObject)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_NewObjectEveryIdTaken(benchmark::State& state) {
  patcher_init();
  for (auto _ : state) {
    state.PauseTiming();
    t_jpatcher* p = new_patcher();
    // A first pass takes the ids obj-1 ... obj-N, which the second pass asks for again.
    dictionary* plain = entry("@zubclass benchbox @patching_rect 10 10 50 20");
    fill(p, plain, state.range(0));
    object_free(plain);
    std::vector<dictionary*> entries;
    for (long i = 1; i <= state.range(0); ++i) {
      char text[96];
      std::snprintf(text, sizeof text, "@zubclass benchbox @patching_rect 10 10 50 20 @id obj-%ld",
                    i);
      entries.push_back(entry(text));
    }
    long made = jpatcher_beginnamechanges(p);
    state.ResumeTiming();
    for (dictionary* e : entries) fill(p, e, 1);
    state.PauseTiming();
    jpatcher_endnamechanges(p, made);
    for (dictionary* e : entries) object_free(e);
    object_free(p);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NewObjectEveryIdTaken)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

void BM_FreePatcher(benchmark::State& state) {
  patcher_init();
  dictionary* e = entry("@zubclass benchbox @patching_rect 10 10 50 20");
  for (auto _ : state) {
    state.PauseTiming();
    t_jpatcher* p = new_patcher();
    fill(p, e, state.range(0));
    state.ResumeTiming();
    object_free(p);
  }
  object_free(e);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FreePatcher)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_ConnectIntoOneOutlet(benchmark::State& state) {
  patcher_init();
  dictionary* e = entry("@zubclass benchbox @patching_rect 10 10 50 20");
  for (auto _ : state) {
    state.PauseTiming();
    t_jpatcher* p = new_patcher();
    fill(p, e, state.range(0) + 1);
    std::vector<t_jbox*> boxes;
    for (long i = 0; i <= state.range(0); ++i) boxes.push_back(jpatcher_getnthobject(p, i));
    // Spread the receivers so that every connection takes its own place.
    for (long i = 1; i <= state.range(0); ++i) {
      boxes[size_t(i)]->b_patching_rect.x = double((i * 7919) % 5000);
      boxes[size_t(i)]->b_patching_rect.y = double(i % 97);
    }
    state.ResumeTiming();
    for (long i = 1; i <= state.range(0); ++i)
      jpatcher_connectobj(p, boxes[0], 0, boxes[size_t(i)], 0, nullptr, 0, 0);
    state.PauseTiming();
    object_free(p);
    state.ResumeTiming();
  }
  object_free(e);
}
BENCHMARK(BM_ConnectIntoOneOutlet)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
