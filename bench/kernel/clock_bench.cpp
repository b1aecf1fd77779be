// Clocks: the cost of setting and unsetting one clock among a thousand pending ones (every
// object with a delay does this on each message), and how late the timer thread runs clocks
// of 1 to 10 ms on this machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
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

// Lateness of the timer thread (overdrive on): a clock that sets itself again 1 to 10 ms ahead;
// each shot's lateness is the timer time when its callback runs minus its due time. The run
// lasts ZUB_LATENCY_SECONDS (default 10). Arg 0: the thread asks for real-time priority; arg 1:
// it runs at normal priority.
//
// Like cyclictest, the run holds /dev/cpu_dma_latency at 0 when it may (idle processors then
// stay out of deep sleep states, whose wake-up time would otherwise dominate the figures), and
// BM_SleepLateness_1to10ms measures a plain clock_nanosleep loop with the same delays at the
// same priority, so that the timer's figures can be read against this machine's floor.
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

int run_seconds() {
  const char* s = std::getenv("ZUB_LATENCY_SECONDS");
  const int n = s ? std::atoi(s) : 10;
  return n > 0 ? n : 10;
}

// Holds the processors' wake-up latency at 0 while it lives, when the system lets us.
class WakeLatencyHold {
 public:
  WakeLatencyHold() : fd_(open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC)) {
    const int32_t zero = 0;
    if (fd_ >= 0 && write(fd_, &zero, sizeof zero) != sizeof zero) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~WakeLatencyHold() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

void report(benchmark::State& state, std::vector<double> late_ms, bool realtime, bool held) {
  state.counters["shots"] = double(late_ms.size());
  state.counters["p50_us"] = percentile(late_ms, 0.50) * 1000.0;
  state.counters["p99_us"] = percentile(late_ms, 0.99) * 1000.0;
  state.counters["p99.9_us"] = percentile(late_ms, 0.999) * 1000.0;
  state.counters["max_us"] =
      late_ms.empty() ? 0 : *std::max_element(late_ms.begin(), late_ms.end()) * 1000.0;
  std::string label = realtime ? "real-time priority" : "normal priority";
  label += held ? ", wake latency held" : ", wake latency not held";
  state.SetLabel(label);
}

void BM_ClockLateness_1to10ms(benchmark::State& state) {
  const bool overdrive = zub::sched_overdrive();
  zub::sched_setoverdrive(true);
  zub::systimer_refuse_realtime(state.range(0) != 0);
  WakeLatencyHold hold;
  sched_start();
  Shooter s;
  s.late.reserve(size_t(run_seconds()) * 2000);
  for (auto _ : state) {
    s.clock = clock_new(&s, zub::to_method(&Shooter::fire));
    clock_fdelay(s.clock, 1.0);
    std::this_thread::sleep_for(std::chrono::seconds(run_seconds()));
    s.stop = true;
    clock_unset(s.clock);
    systimer_stop();
    clock_free(s.clock);
  }
  zub::sched_setoverdrive(overdrive);
  zub::systimer_refuse_realtime(false);
  report(state, s.late, zub::systimer_realtime(), hold.held());
}
BENCHMARK(BM_ClockLateness_1to10ms)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

double monotonic_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1.0e6;
}

// The floor: a thread at the timer's priority sleeping to absolute times 1 to 10 ms apart.
void BM_SleepLateness_1to10ms(benchmark::State& state) {
  WakeLatencyHold hold;
  std::vector<double> late;
  bool realtime = false;
  for (auto _ : state) {
    std::thread t([&] {
      sched_param param{};
      param.sched_priority = sched_get_priority_max(SCHED_FIFO);
      realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
      std::mt19937 rng{3};
      std::uniform_real_distribution<double> delay{1.0, 10.0};
      const double end = monotonic_ms() + run_seconds() * 1000.0;
      for (double due = monotonic_ms() + 1.0; due < end; due = monotonic_ms() + delay(rng)) {
        timespec at;
        at.tv_sec = time_t(due / 1000.0);
        at.tv_nsec = long((due - double(at.tv_sec) * 1000.0) * 1.0e6);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        late.push_back(monotonic_ms() - due);
      }
    });
    t.join();
  }
  report(state, late, realtime, hold.held());
}
BENCHMARK(BM_SleepLateness_1to10ms)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
