// MIDI input through the packet ring: one producer thread (as a driver's reader thread) writes
// three-byte stamped packets while the benchmark thread reads them as the scheduler's poll does,
// packets per second and allocations per packet; beside it, the floor: the same record written
// into a buffer and copied out again with no lock and no second thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/services.h"
#include "kernel/midi/midimanager.h"

namespace zub::bench {
void count_allocations(bool on);
long allocations();
}  // namespace zub::bench

namespace {

int16_t no_folder(const char*) { return 0; }
int16_t nothing_found(char*, int16_t*, uint32_t*, const uint32_t*, int16_t) { return 1; }
void quiet(object*, int, int, const char*) {}

}  // namespace

// The MIDI manager without drivers and one input port, for the other benchmark files too.
namespace zub::bench {
sysmidi_port* ring_port() {
  static sysmidi_port* port = [] {
    zub::file_services().path_sysnameinpath = &no_folder;
    zub::file_services().locatefile_extended = &nothing_found;
    auto saved = zub::app_services().poststring;
    zub::app_services().poststring = &quiet;
    sysmidi_init();
    zub::app_services().poststring = saved;
    return sysmidi_createport(sysmidi_uniqueid(), 0, gensym("bench in"), nullptr, 1,
                              SYSMIDI_PORT_ENABLED);
  }();
  return port;
}
}  // namespace zub::bench

namespace {

using zub::bench::ring_port;

// A driver's reader thread: writes stamped note packets until stopped, yielding while the ring
// is full; `after_each` runs after every packet (a wake-up signal, or nothing).
class Producer {
 public:
  Producer(sysmidi_port* port, std::function<void()> after_each)
      : thread_([this, port, after_each = std::move(after_each)] {
          const uint8_t note[3] = {0x90, 60, 100};
          double t = 0;
          while (!stop_.load(std::memory_order_relaxed)) {
            const int64_t dropped = zub::midi::ring_dropped();
            sysmidi_enqbigpacket(port, note, t, 3, 0);
            t += 1;
            if (after_each) after_each();
            // A full ring refuses packets: the producer then lets the reader catch up.
            if (zub::midi::ring_dropped() != dropped) std::this_thread::yield();
          }
        }) {}
  // Stops the thread and empties the ring for the next benchmark.
  ~Producer() {
    stop_.store(true);
    thread_.join();
    sysmidi_port* p = nullptr;
    uint8_t* bytes = nullptr;
    double time = 0;
    long n = 0;
    while (sysmidi_rcvpacket(&p, &bytes, &time, &n) == 0) {
    }
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Allocations and dropped packets over the timed loop, reported per packet read.
class Tally {
 public:
  Tally() : dropped_before_(zub::midi::ring_counters().dropped), before_(zub::bench::allocations()) {
    zub::bench::count_allocations(true);
  }
  void report(benchmark::State& state) {
    zub::bench::count_allocations(false);
    const long made = zub::bench::allocations() - before_;
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/packet"] = double(made) / double(state.iterations());
    state.counters["dropped"] = double(zub::midi::ring_counters().dropped - dropped_before_);
  }

 private:
  int64_t dropped_before_;
  long before_;
};

void BM_MidiRingOneProducer(benchmark::State& state) {
  Producer producer(ring_port(), nullptr);
  Tally tally;
  sysmidi_port* p = nullptr;
  uint8_t* bytes = nullptr;
  double time = 0;
  long n = 0;
  for (auto _ : state) {
    while (sysmidi_rcvpacket(&p, &bytes, &time, &n) != 0) {
    }
    benchmark::DoNotOptimize(bytes[2]);
  }
  tally.report(state);
}
BENCHMARK(BM_MidiRingOneProducer)->UseRealTime();

// The same producer, read the way the scheduler's poll reads: each round takes at most one
// packet and then looks at the clock list under the clock mutex; an empty ring ends the poll,
// and the reader sleeps until the producer signals (a condition variable standing in for the
// timer thread's wait), rather than spinning on the ring.
void BM_MidiRingSchedulerRounds(benchmark::State& state) {
  zubscheduler* g = scheduler_getglobal();
  systhread_mutex clock_mutex = g ? scheduler_get_clock_mutex(g) : nullptr;
  std::mutex wake_lock;
  std::condition_variable wake;
  Producer producer(ring_port(), [&wake] { wake.notify_one(); });
  Tally tally;
  sysmidi_port* p = nullptr;
  uint8_t* bytes = nullptr;
  double time = 0;
  long n = 0;
  long clocks_seen = 0;
  for (auto _ : state) {
    while (sysmidi_rcvpacket(&p, &bytes, &time, &n) != 0) {
      std::unique_lock<std::mutex> lock(wake_lock);
      wake.wait_for(lock, std::chrono::microseconds(100),
                    [] { return sysmidi_haspacket() != 0; });
    }
    benchmark::DoNotOptimize(bytes[2]);
    if (clock_mutex) {
      systhread_mutex_lock(clock_mutex);
      clocks_seen += g->clocks != nullptr;
      systhread_mutex_unlock(clock_mutex);
    }
  }
  tally.report(state);
  benchmark::DoNotOptimize(clocks_seen);
}
BENCHMARK(BM_MidiRingSchedulerRounds)->UseRealTime();

// The floor: one record of the ring's layout written and read back, on one thread, unlocked.
void BM_MidiRecordCopyFloor(benchmark::State& state) {
  alignas(16) uint8_t ring[4096];
  uint8_t out[3];
  sysmidi_port* port = ring_port();
  const uint8_t note[3] = {0x90, 60, 100};
  size_t w = 0;
  double t = 0;
  for (auto _ : state) {
    uint8_t* at = ring + w;
    std::memcpy(at, &port, sizeof port);
    at[sizeof port] = 0;
    const int32_t count = 3;
    std::memcpy(at + sizeof port + 1, &count, 4);
    std::memcpy(at + zub::midi::kRecordHead, &t, 8);
    std::memcpy(at + zub::midi::kRecordHead + 8, note, 3);
    sysmidi_port* p;
    int32_t c;
    double when;
    std::memcpy(&p, at, sizeof p);
    std::memcpy(&c, at + sizeof p + 1, 4);
    std::memcpy(&when, at + zub::midi::kRecordHead, 8);
    std::memcpy(out, at + zub::midi::kRecordHead + 8, size_t(c));
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(when);
    benchmark::DoNotOptimize(out);
    w = (w + size_t(zub::midi::kRecordHead + 8 + 3)) % 2048;
    t += 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MidiRecordCopyFloor);

}  // namespace
