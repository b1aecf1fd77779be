// Event contexts: opening and closing one around each event (every clock and queue element does
// it), alone and with several threads opening contexts at once, and nested deep enough that the
// pool runs out and records come from the heap.
#include <benchmark/benchmark.h>

#include "kernel/sched/eventcontext.h"

namespace {

void BM_EventContextBeginEnd(benchmark::State& state) {
  int marker = 0;
  for (auto _ : state) {
    eventcontext* x = eventcontext_begin(EVENTCONTEXT_CLASS_SCHEDULER, 0, 0, &marker);
    benchmark::DoNotOptimize(x);
    eventcontext_end();
  }
}
BENCHMARK(BM_EventContextBeginEnd)->ThreadRange(1, 4);

// `depth` contexts open on this thread at once; past the pool's 256, heap records.
void BM_EventContextNested(benchmark::State& state) {
  const int depth = int(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < depth; ++i) eventcontext_begin(EVENTCONTEXT_CLASS_QUEUE, 0, i, nullptr);
    for (int i = 0; i < depth; ++i) eventcontext_end();
  }
  state.SetItemsProcessed(state.iterations() * depth);
}
BENCHMARK(BM_EventContextNested)->Arg(16)->Arg(200)->Arg(400);

}  // namespace
