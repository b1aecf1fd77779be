// Playing a sequence of 10,000 events (three-byte notes, 1 ms apart) with `seq`, every step a
// clock callback of the global scheduler that sends the event's bytes and sets the clock for the
// next; beside it, the floor: 10,000 bare clock callbacks, each setting its clock again 1 ms on.
// Both run in one poll on a fake time line, every callback at its own time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "audio/jmidifile.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "objects/binop.h"
#include "objects/internals.h"
#include "objects/midiseq.h"
#include "tests/support/sched_time.h"

namespace {

constexpr int kEvents = 10000;

// One poll runs every clock due up to the end, each at its own time.
struct WholeRun {
  int32_t throttle = 0;
  double slop = 0;
  WholeRun() {
    sched_setpollthrottle(INT32_MAX, &throttle);
    sched_setslop(1e12, &slop);
  }
  ~WholeRun() {
    sched_setpollthrottle(throttle, nullptr);
    sched_setslop(slop, nullptr);
  }
};

struct ticker {
  object ob;
  zubclock* clock;
  long left;
};

void BM_SeqPlays10000Events(benchmark::State& state) {
  static bool built = [] {
    obj2_init();
    internals_initclass();
    jmidifile_initclass();
    return true;
  }();
  (void)built;
  auto* x = static_cast<midiseq*>(object_new_typed(gensym("box"), gensym("seq"), 0, nullptr));
  std::string text;
  for (int i = 0; i < kEvents; ++i)
    text += std::to_string(i) + " 144 " + std::to_string(36 + i % 48) + " 100;\n";
  binbuf* b = binbuf_new();
  char** h = sysmem_newhandle(intptr_t(text.size()));
  std::copy(text.begin(), text.end(), *h);
  binbuf_text(b, h, long(text.size()));
  sysmem_freehandle(h);
  midiseq_readtext(x, b);
  object_free(b);
  // Counts the bytes played, to show that every event went out.
  static zubclass* counter_class = [] {
    zubclass* k = class_new("bench_bytecount", nullptr, nullptr, long(sizeof(ticker)), nullptr, 0);
    class_addmethod(k, zub::to_method(+[](ticker* c, long) -> void* {
                      ++c->left;
                      return nullptr;
                    }),
                    "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  auto* counter = static_cast<ticker*>(object_alloc(counter_class));
  counter->left = 0;
  outlet_add(x->data, counter);
  WholeRun run;
  for (auto _ : state) {
    zub::test::SchedTime t;
    typedmess(x, gensym("start"), 0, nullptr);
    t.poll(t.base() + kEvents + 10);
    benchmark::DoNotOptimize(x->playing);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
  state.counters["bytes_per_run"] =
      state.iterations() ? double(counter->left) / double(state.iterations()) : 0;
  object_free(x);
  object_free(counter);
}
BENCHMARK(BM_SeqPlays10000Events)->Unit(benchmark::kMillisecond);

void tick(ticker* x) {
  if (--x->left > 0) clock_fdelay(x->clock, 1);
}

void BM_BareClockCallbacks(benchmark::State& state) {
  static zubclass* c = [] {
    zubclass* k = class_new("bench_ticker", nullptr, nullptr, long(sizeof(ticker)), nullptr, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  auto* x = static_cast<ticker*>(object_alloc(c));
  x->clock = clock_new(x, zub::to_method(&tick));
  WholeRun run;
  for (auto _ : state) {
    zub::test::SchedTime t;
    x->left = kEvents;
    clock_fdelay(x->clock, 0);
    t.poll(t.base() + kEvents + 10);
    benchmark::DoNotOptimize(x->left);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
  object_free(x->clock);
  object_free(x);
}
BENCHMARK(BM_BareClockCallbacks)->Unit(benchmark::kMillisecond);

}  // namespace
