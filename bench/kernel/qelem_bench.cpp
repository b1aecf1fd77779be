// Queue elements: the cost of asking for main-thread work from other threads, and of the queue
// pass that runs it.
//
// The main figure is BM_QelemSetFresh/threads:4: four threads set idle elements of their own
// pools while another thread runs the queue pass without limit, as the main thread would; every
// measured set pushes its element, so the figure is bounded by the pass that empties the queue
// ("runs": the elements that ran, per second).
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/qelem.h"

namespace {

constexpr int kPool = 1024;
constexpr int kMaxThreads = 8;

std::atomic<long> g_runs{0};
void count_run(void*) { g_runs.fetch_add(1, std::memory_order_relaxed); }

struct Pools {
  std::vector<qelem*> pool[kMaxThreads];
  Pools() {
    for (auto& p : pool)
      for (int i = 0; i < kPool; ++i) p.push_back(qelem_new(nullptr, zub::to_method(&count_run)));
  }
};
Pools& pools() {
  static Pools p;
  return p;
}

void drain_all() {
  while (zub::qelem_queuedcount() > 0) sched_dequeue();
}

// A thread that runs the queue pass, as the main thread would, while a benchmark runs.
std::atomic<bool> g_draining{false};
std::thread g_drainer;
int32_t g_saved_throttle = 10;

void start_drainer(const benchmark::State&) {
  pools();
  g_saved_throttle = sched_setqueuethrottle(1 << 20, nullptr);
  g_draining = true;
  g_drainer = std::thread([] {
    while (g_draining.load(std::memory_order_relaxed)) sched_dequeue();
  });
}

void stop_drainer(const benchmark::State&) {
  g_draining = false;
  g_drainer.join();
  drain_all();
  sched_setqueuethrottle(g_saved_throttle, nullptr);
}

void BM_QelemSetFresh(benchmark::State& state) {
  std::vector<qelem*>& pool = pools().pool[state.thread_index()];
  long runs_before = g_runs.load();
  unsigned i = 0;
  for (auto _ : state) {
    // Only idle elements: every measured set pushes its element (none coalesces). The pool is
    // used in turn; the pass runs elements oldest first, so only the next one is waited for.
    qelem* q = pool[i++ & (kPool - 1)];
    while (q->state.load(std::memory_order_relaxed) != zub::QELEM_IDLE) std::this_thread::yield();
    qelem_set(q);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0)
    state.counters["runs"] =
        benchmark::Counter(double(g_runs.load() - runs_before), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QelemSetFresh)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime()
    ->Setup(start_drainer)
    ->Teardown(stop_drainer);

// Setting idle elements with nobody draining: what the setting threads alone cost (one claim of
// the element and one push on the intake each). Every thread has enough elements for all its
// iterations; they are run afterwards.
constexpr int kIdleIterations = 1 << 18;
std::vector<qelem*> g_idle[kMaxThreads];

void make_idle_pools(const benchmark::State& state) {
  for (int t = 0; t < state.threads() && t < kMaxThreads; ++t)
    for (int i = 0; i < kIdleIterations; ++i)
      g_idle[t].push_back(qelem_new(nullptr, zub::to_method(&count_run)));
}

void free_idle_pools(const benchmark::State&) {
  int32_t old = sched_setqueuethrottle(1 << 30, nullptr);
  drain_all();
  sched_setqueuethrottle(old, nullptr);
  for (auto& p : g_idle) {
    for (qelem* q : p) qelem_free(q);
    p.clear();
  }
}

void BM_QelemSetIdle(benchmark::State& state) {
  std::vector<qelem*>& pool = g_idle[state.thread_index()];
  size_t i = 0;
  for (auto _ : state) qelem_set(pool[i++]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QelemSetIdle)
    ->Threads(1)
    ->Threads(4)
    ->Iterations(kIdleIterations)
    ->UseRealTime()
    ->Setup(make_idle_pools)
    ->Teardown(free_idle_pools);

// Setting elements that are already set: the coalescing path.
void set_all_pools(const benchmark::State&) {
  for (auto& p : pools().pool)
    for (qelem* q : p) qelem_set(q);
}
void unset_all_pools(const benchmark::State&) {
  for (auto& p : pools().pool)
    for (qelem* q : p) qelem_unset(q);
}

void BM_QelemSetCoalesced(benchmark::State& state) {
  std::vector<qelem*>& pool = pools().pool[state.thread_index()];
  unsigned i = 0;
  for (auto _ : state) qelem_set(pool[i++ & (kPool - 1)]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QelemSetCoalesced)
    ->Threads(4)
    ->UseRealTime()
    ->Setup(set_all_pools)
    ->Teardown(unset_all_pools);

// One thread: set an idle element, then take it out again under the queue lock.
void BM_QelemSetUnset(benchmark::State& state) {
  qelem* q = qelem_new(nullptr, zub::to_method(&count_run));
  for (auto _ : state) {
    qelem_set(q);
    qelem_unset(q);
  }
  qelem_free(q);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QelemSetUnset);

// The main thread's side: one pass that runs ten queued elements.
void BM_QueuePassOfTen(benchmark::State& state) {
  std::vector<qelem*>& pool = pools().pool[0];
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) qelem_set(pool[size_t(i)]);
    sched_dequeue();
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_QueuePassOfTen);

// Deferred calls from four threads: each copies its atoms and makes a record and an element.
void qelem_nothing(void*, symbol*, long, void*) {}
void BM_DeferLow(benchmark::State& state) {
  symbol* s = gensym("bench");
  for (auto _ : state) defer_low(nullptr, zub::to_method(&qelem_nothing), s, 0, nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeferLow)->Threads(4)->UseRealTime()->Setup(start_drainer)->Teardown(stop_drainer);

}  // namespace
