// The shell's hot paths against plain equivalents:
// - posting a console line (object_poststring) against a std::mutex-guarded ring of std::string
//   copies (each consumed every 5,000 lines, outside the timing);
// - the drain, per row made, against an object_new + object_free;
// - a pump trigger's round trip to `invoke` on the message thread against a callAsync round
//   trip (median and 99th percentile);
// - the processor time of an idle Zub (timer thread and message loop with the pump) against a
//   bare toolkit loop that gets a callAsync every millisecond, over ZUB_LATENCY_SECONDS
//   (default 10).
// The toolkit's loop runs on a thread of its own for the whole run, blocking as the
// application's does; the benchmarks act from the main thread, as other threads of Zub do.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/console.h"
#include "app/jucehost.h"
#include "app/program.h"
#include "app/pump.h"
#include "app/zubapplication.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/timer.h"

namespace {

// ---- posting ----

void BM_ObjectPoststring(benchmark::State& state) {
  jzubwindow_free();
  jzubwindow* console = jzubwindow_getinstance();
  long posted = 0;
  for (auto _ : state) {
    object_poststring(nullptr, 0, 7, "a line of console text, 41 characters");
    if (++posted % 5000 == 0) {
      state.PauseTiming();
      while (zub::console_pending() > 0) jzubwindow_qfn(console);
      for (postrow* row : console->rows) object_free(row);  // keep the list short
      console->rows.clear();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  jzubwindow_free();
}
BENCHMARK(BM_ObjectPoststring);

// The plain equivalent: a ring of 10,000 strings under one std::mutex, whose consumer takes the
// strings out, as the console's drain takes its lines.
struct MutexRing {
  std::mutex mutex;
  std::vector<std::string> slots = std::vector<std::string>(10000);
  size_t write = 0, read = 0, count = 0;
  void push(const char* text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (count == slots.size()) return;
    slots[write] = text;
    write = (write + 1) % slots.size();
    ++count;
  }
  bool pop(std::string* out) {
    std::lock_guard<std::mutex> lock(mutex);
    if (count == 0) return false;
    *out = std::move(slots[read]);
    slots[read] = std::string();
    read = (read + 1) % slots.size();
    --count;
    return true;
  }
};

void BM_StdMutexRingOfStrings(benchmark::State& state) {
  MutexRing ring;
  std::vector<std::string> taken;
  long posted = 0;
  for (auto _ : state) {
    ring.push("a line of console text, 41 characters");
    if (++posted % 5000 == 0) {
      state.PauseTiming();
      std::string line;
      while (ring.pop(&line)) taken.push_back(std::move(line));
      taken.clear();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMutexRingOfStrings);

// ---- draining ----

void BM_DrainPerRow(benchmark::State& state) {
  constexpr int kRows = 5000;
  jzubwindow_free();
  for (auto _ : state) {
    state.PauseTiming();
    jzubwindow_free();
    jzubwindow* console = jzubwindow_getinstance();
    for (int i = 0; i < kRows; ++i) object_poststring(nullptr, 0, 7, "a line of console text");
    state.ResumeTiming();
    jzubwindow_qfn(console);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  jzubwindow_free();
}
BENCHMARK(BM_DrainPerRow);

void BM_ObjectNewAndFree(benchmark::State& state) {
  symbol* nobox = gensym("nobox");
  symbol* postrow_class = gensym("postrow");
  jzubwindow_getinstance();  // the row class exists
  for (auto _ : state) object_free(object_new(nobox, postrow_class));
  state.SetItemsProcessed(state.iterations());
  jzubwindow_free();
}
BENCHMARK(BM_ObjectNewAndFree);

// ---- round trips to the message thread ----

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

// The toolkit's message loop, as the application runs it (blocking until a message comes), on a
// thread of its own that lives as long as the process: a loop can be stopped only once.
juce::MessageManager* message_loop() {
  static juce::MessageManager* mm = [] {
    std::atomic<juce::MessageManager*> made{nullptr};
    std::thread([&made] {
      juce::MessageManager* m = juce::MessageManager::getInstance();
      m->setCurrentThreadAsMessageThread();
      made.store(m);
      m->runDispatchLoop();
    }).detach();
    while (!made.load()) std::this_thread::yield();
    return made.load();
  }();
  return mm;
}

// Runs `fn` on the message thread and waits for it.
template <class F>
void on_message_thread(F fn) {
  std::atomic<bool> done{false};
  juce::MessageManager::callAsync([&] {
    fn();
    done.store(true);
  });
  while (!done.load()) std::this_thread::yield();
}

std::atomic<bool> g_arrived{false};

void report(benchmark::State& state, std::vector<double>& us) {
  state.counters["median_us"] = percentile(us, 0.5);
  state.counters["p99_us"] = percentile(us, 0.99);
}

template <class Send>
std::vector<double> round_trips(int n, Send send) {
  std::vector<double> us;
  us.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    g_arrived.store(false);
    const auto t0 = std::chrono::steady_clock::now();
    send();
    while (!g_arrived.load(std::memory_order_acquire)) {
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                     .count());
  }
  return us;
}

void BM_PumpTriggerToInvoke(benchmark::State& state) {
  zub_m_obj_init();
  message_loop();
  zub::PumpWork work = zub::PumpWork::standard();
  work.sched_dequeue = [] { g_arrived.store(true, std::memory_order_release); };
  work.first_time_init = nullptr;
  on_message_thread([&] { zubapplication_init_with(zub::make_juce_pump_host(), work); });
  // Measured without the pump's spacing of passes: the dispatch itself.
  zubapplication_get()->pump->set_eventinterval(0);
  std::vector<double> us;
  for (auto _ : state) us = round_trips(5000, [] { zubapplication_triggerscheddequeue(); });
  report(state, us);
  on_message_thread([] {
    zubapplication_detach();
    zubapplication_release();
  });
}
BENCHMARK(BM_PumpTriggerToInvoke)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CallAsyncRoundTrip(benchmark::State& state) {
  message_loop();
  std::vector<double> us;
  for (auto _ : state)
    us = round_trips(5000, [] {
      juce::MessageManager::callAsync([] { g_arrived.store(true, std::memory_order_release); });
    });
  report(state, us);
}
BENCHMARK(BM_CallAsyncRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- idle processor time ----

int run_seconds() {
  const char* s = std::getenv("ZUB_LATENCY_SECONDS");
  const int n = s ? std::atoi(s) : 10;
  return n > 0 ? n : 10;
}

double cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void BM_IdleZub(benchmark::State& state) {
  zub_m_obj_init();
  const bool overdrive = zub::sched_overdrive();
  zub::sched_setoverdrive(false);
  sched_start();
  message_loop();
  on_message_thread([] { zubapplication_init(zub::make_juce_pump_host()); });
  const int seconds = run_seconds();
  double used = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    used = cpu_seconds() - before;
  }
  state.counters["cpu_ms_per_s"] = used * 1000.0 / seconds;
  zubapplication_detach();
  systimer_stop();
  on_message_thread([] { zubapplication_release(); });
  zub::sched_setoverdrive(overdrive);
}
BENCHMARK(BM_IdleZub)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareLoopWithCallAsyncEveryMs(benchmark::State& state) {
  const int seconds = run_seconds();
  double used = 0;
  message_loop();
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    const double before = cpu_seconds();
    std::thread poster([&] {
      while (!stop.load()) {
        juce::MessageManager::callAsync([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    poster.join();
    used = cpu_seconds() - before;
  }
  state.counters["cpu_ms_per_s"] = used * 1000.0 / seconds;
}
BENCHMARK(BM_BareLoopWithCallAsyncEveryMs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
