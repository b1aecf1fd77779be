// Clocks: the cost of setting and unsetting one clock among a thousand pending ones (every
// object with a delay does this on each message), and how late the timer thread runs clocks
// of 1 to 10 ms on this machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/timer.h"

namespace {

void nothing(void*) {}

// A thousand clocks pending over the next 10 s of the global scheduler.
struct Pending {
  std::vector<zubclock*> clocks;
  double now = 0;
  explicit Pending(size_t n) {
    clock_getftime(&now);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ahead(0.0, 10000.0);
    for (size_t i = 0; i < n; ++i) {
      zubclock* c = clock_new(nullptr, zub::to_method(&nothing));
      clock_fset(c, now + 1000.0 + ahead(rng));
      clocks.push_back(c);
    }
  }
  ~Pending() {
    for (zubclock* c : clocks) clock_free(c);
  }
};

// Arg 0: the clock is set for a random time among the pending ones; arg 1: a few milliseconds
// ahead, before all of them (the common case of a short delay).
void BM_ClockSetUnset_1000Pending(benchmark::State& state) {
  Pending pending(1000);
  zubclock* c = clock_new(nullptr, zub::to_method(&nothing));
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> among(1000.0, 11000.0);
  std::uniform_real_distribution<double> soon(1.0, 10.0);
  std::vector<double> times(4096);
  for (double& t : times) t = pending.now + (state.range(0) == 0 ? among(rng) : soon(rng));
  size_t i = 0;
  for (auto _ : state) {
    clock_fset(c, times[i++ & 4095]);
    clock_unset(c);
  }
  clock_free(c);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "random place" : "before all");
}
BENCHMARK(BM_ClockSetUnset_1000Pending)->Arg(0)->Arg(1);

// Lateness of the timer thread (overdrive on): a clock that sets itself again 1 to 10 ms ahead,
// for 10 s; each shot's lateness is the timer time when its callback runs minus its due time.
// Arg 0: the thread asks for real-time priority; arg 1: it runs at normal priority.
struct Shooter {
  zubclock* clock = nullptr;
  std::mt19937 rng{3};
  std::uniform_real_distribution<double> delay{1.0, 10.0};
  std::vector<double> late;
  std::atomic<bool> stop{false};
  static void fire(Shooter* s) {
    const double now = systimer_gettime();
    s->late.push_back(now - s->clock->due);
    if (!s->stop.load(std::memory_order_relaxed)) clock_fdelay(s->clock, s->delay(s->rng));
  }
};

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

void BM_ClockLateness_1to10ms(benchmark::State& state) {
  const bool overdrive = zub::sched_overdrive();
  zub::sched_setoverdrive(true);
  zub::systimer_refuse_realtime(state.range(0) != 0);
  sched_start();
  Shooter s;
  s.late.reserve(20000);
  for (auto _ : state) {
    s.clock = clock_new(&s, zub::to_method(&Shooter::fire));
    clock_fdelay(s.clock, 1.0);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    s.stop = true;
    clock_unset(s.clock);
    systimer_stop();
    clock_free(s.clock);
  }
  zub::sched_setoverdrive(overdrive);
  zub::systimer_refuse_realtime(false);
  std::vector<double> late = s.late;
  state.counters["shots"] = double(late.size());
  state.counters["p50_us"] = percentile(late, 0.50) * 1000.0;
  state.counters["p99_us"] = percentile(late, 0.99) * 1000.0;
  state.counters["p99.9_us"] = percentile(late, 0.999) * 1000.0;
  state.counters["max_us"] =
      late.empty() ? 0 : *std::max_element(late.begin(), late.end()) * 1000.0;
  state.SetLabel(zub::systimer_realtime() ? "real-time priority" : "normal priority");
}
BENCHMARK(BM_ClockLateness_1to10ms)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
