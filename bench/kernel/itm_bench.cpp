// Musical time against the plain clocks it is built on: setting and unsetting one itm clock among
// a thousand pending ones beside a plain clock among a thousand, running ten thousand due events
// of a time model beside ten thousand due plain clocks, and parsing time values beside scanning
// the same fields with sscanf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/itm.h"
#include "kernel/sched/itmclock.h"
#include "kernel/sched/itmunits.h"
#include "kernel/sched/scheduler.h"
#include "kernel/startup.h"

namespace {

long g_fired = 0;
void count_fired(void*) {
  ++g_fired;
}

// The kernel once, and a time model of its own on a private scheduler (nothing else runs its
// clocks), running at 120 bpm from time 0.
struct World {
  zubscheduler* sched = nullptr;
  itm* model = nullptr;
  World() {
    zub::kernel_startup(false);
    // A run handles every clock that is due, not the 20 of a poll.
    sched_setpollthrottle(1 << 30, nullptr);
    sched = scheduler_new();
    scheduler_settime(sched, 0.0);
    model = itm_new(gensym("itm_bench"), sched, nullptr);
    itm_reference(model);
    itm_resume(model);
  }
};
World& world() {
  static World w;
  return w;
}

// Arg 0: at a random place among the pending ones; arg 1: before all of them.
void BM_ItmClockDelayUnset_1000Pending(benchmark::State& state) {
  World& w = world();
  std::vector<itmclock*> pending;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> ahead(1000.0, 11000.0);
  for (int i = 0; i < 1000; ++i) {
    itmclock* c = itmclock_new(nullptr, nullptr, zub::to_method(&count_fired), nullptr, 0);
    itmclock_delay(c, w.model, nullptr, ahead(rng), 0);
    pending.push_back(c);
  }
  itmclock* c = itmclock_new(nullptr, nullptr, zub::to_method(&count_fired), nullptr, 0);
  std::uniform_real_distribution<double> soon(1.0, 10.0);
  std::vector<double> delays(4096);
  for (double& d : delays) d = state.range(0) == 0 ? ahead(rng) : soon(rng);
  size_t i = 0;
  for (auto _ : state) {
    itmclock_delay(c, w.model, nullptr, delays[i++ & 4095], 0);
    itmclock_unset(c);
  }
  object_free(c);
  for (itmclock* p : pending) object_free(p);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "random place" : "before all");
}
BENCHMARK(BM_ItmClockDelayUnset_1000Pending)->Arg(0)->Arg(1);

// The same with plain clocks on the same scheduler, delays in ms.
void BM_ClockFdelayUnset_1000Pending(benchmark::State& state) {
  World& w = world();
  std::vector<zubclock*> pending;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> ahead(1000.0, 11000.0);
  for (int i = 0; i < 1000; ++i) {
    zubclock* c = clock_new_withscheduler(nullptr, zub::to_method(&count_fired), w.sched);
    clock_fdelay(c, ahead(rng));
    pending.push_back(c);
  }
  zubclock* c = clock_new_withscheduler(nullptr, zub::to_method(&count_fired), w.sched);
  std::uniform_real_distribution<double> soon(1.0, 10.0);
  std::vector<double> delays(4096);
  for (double& d : delays) d = state.range(0) == 0 ? ahead(rng) : soon(rng);
  size_t i = 0;
  for (auto _ : state) {
    clock_fdelay(c, delays[i++ & 4095]);
    clock_unset(c);
  }
  clock_free(c);
  for (zubclock* p : pending) clock_free(p);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "random place" : "before all");
}
BENCHMARK(BM_ClockFdelayUnset_1000Pending)->Arg(0)->Arg(1);

constexpr int kDue = 10000;
// Outside a run the private scheduler's time goes on with the timer, so the clocks set before a
// run land up to the set-up's length later: every run goes well past the last of them.
constexpr double kHorizon = 10000.0;

// Ten thousand events over the next second of the model, then the scheduler runs past all of
// them: the time per event of the firings (300 events at most in one firing).
void BM_ItmFire_10000Due(benchmark::State& state) {
  World& w = world();
  std::vector<itmclock*> clocks;
  for (int i = 0; i < kDue; ++i)
    clocks.push_back(itmclock_new(nullptr, nullptr, zub::to_method(&count_fired), nullptr, 0));
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ahead(0.0, 960.0);  // one second at 120 bpm
  std::vector<double> delays(kDue);
  for (double& d : delays) d = ahead(rng);
  double now = 0.0;
  g_fired = 0;
  long runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scheduler_gettime(w.sched, &now);
    for (int i = 0; i < kDue; ++i)
      itmclock_delay(clocks[size_t(i)], w.model, nullptr, delays[size_t(i)], 0);
    state.ResumeTiming();
    scheduler_run(w.sched, now + kHorizon);
    ++runs;
  }
  if (g_fired != runs * kDue)
    state.SkipWithError(
        ("not every event fired: " + std::to_string(g_fired) + " of " + std::to_string(runs * kDue))
            .c_str());
  for (itmclock* c : clocks) object_free(c);
  state.SetItemsProcessed(state.iterations() * kDue);
}
BENCHMARK(BM_ItmFire_10000Due)->Unit(benchmark::kMillisecond);

void BM_ClockFire_10000Due(benchmark::State& state) {
  World& w = world();
  std::vector<zubclock*> clocks;
  for (int i = 0; i < kDue; ++i)
    clocks.push_back(clock_new_withscheduler(nullptr, zub::to_method(&count_fired), w.sched));
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ahead(0.0, 1000.0);
  std::vector<double> delays(kDue);
  for (double& d : delays) d = ahead(rng);
  double now = 0.0;
  g_fired = 0;
  long runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scheduler_gettime(w.sched, &now);
    for (int i = 0; i < kDue; ++i) clock_fdelay(clocks[size_t(i)], delays[size_t(i)]);
    state.ResumeTiming();
    scheduler_run(w.sched, now + kHorizon);
    ++runs;
  }
  if (g_fired != runs * kDue) state.SkipWithError("not every clock fired");
  for (zubclock* c : clocks) clock_free(c);
  state.SetItemsProcessed(state.iterations() * kDue);
}
BENCHMARK(BM_ClockFire_10000Due)->Unit(benchmark::kMillisecond);

// Parsing the three common forms of a time value.
void BM_ItmParse(benchmark::State& state) {
  itm* m = world().model;
  atom forms[3];
  atom_setsym(&forms[0], gensym("4n"));
  atom_setsym(&forms[1], gensym("0:1:30.250"));
  atom_setsym(&forms[2], gensym("2.1.0"));
  double ticks = 0, ms = 0, sum = 0;
  symbol* unit = nullptr;
  long bbu[3];
  char bbuform = 0;
  for (auto _ : state) {
    for (atom& a : forms) {
      itm_parse(m, 1, &a, TIMEFLAG_POSITION, &ticks, &ms, &unit, bbu, &bbuform);
      sum += ticks + ms;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_ItmParse);

// sscanf of the same fields with the same formats: the floor for reading the numbers.
void BM_SscanfSameFields(benchmark::State& state) {
  const char* texts[3] = {"4n", "0:1:30.250", "2.1.0"};
  long f[4];
  long sum = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(texts);
    f[0] = 0;
    std::sscanf(texts[0], "%ldn", &f[0]);
    sum += f[0];
    f[0] = f[1] = f[2] = f[3] = 0;
    std::sscanf(texts[1], "%ld:%ld:%ld.%ld", &f[0], &f[1], &f[2], &f[3]);
    sum += f[3];
    f[0] = f[1] = f[2] = 0;
    std::sscanf(texts[2], "%ld.%ld.%ld", &f[0], &f[1], &f[2]);
    sum += f[2];
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_SscanfSameFields);

}  // namespace
