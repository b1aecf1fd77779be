// Freeing clocks while they run: from inside their own callback, and from another thread while a
// poll runs the callback. Neither may deadlock, and a freed clock is never called again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/object.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"

namespace {

struct Probe {
  zubclock* clock = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> running{false};
  std::atomic<bool> free_started{false};
  std::atomic<bool> callback_done{false};
  bool free_self = false;
};

void probe_fn(Probe* p) {
  p->calls.fetch_add(1);
  if (p->free_self) {
    clock_free(p->clock);  // the poll holds the region on this thread: no wait
    p->clock = nullptr;
    return;
  }
  p->running = true;
  // Hold the callback until the other thread is on its way into clock_free, then a little
  // longer, so that the free has to wait for the callback to end.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!p->free_started.load() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  clock_fdelay(p->clock, 10);  // due again: only a free keeps it from running
  p->callback_done = true;
}

TEST(ClockThreads, AClockFreedInsideItsOwnCallbackIsNeverCalledAgain) {
  zubscheduler* s = scheduler_new();
  Probe p;
  p.free_self = true;
  p.clock = clock_new_withscheduler(&p, zub::to_method(&probe_fn), s);
  clock_fset(p.clock, 10);
  std::thread poller([&] { scheduler_run(s, 100); });
  poller.join();
  EXPECT_EQ(p.calls.load(), 1);
  EXPECT_EQ(p.clock, nullptr);
  scheduler_run(s, 1000);
  EXPECT_EQ(p.calls.load(), 1);
  object_free(s);
}

TEST(ClockThreads, FreeingFromAnotherThreadWaitsForTheRunningCallback) {
  zubscheduler* s = scheduler_new();
  Probe p;
  p.clock = clock_new_withscheduler(&p, zub::to_method(&probe_fn), s);
  clock_fset(p.clock, 10);
  std::atomic<bool> freed{false};
  std::thread poller([&] {
    // Runs the clock at 10; once the free is through, polls on past the time it set itself for.
    scheduler_run(s, 15);
    while (!freed.load()) std::this_thread::yield();
    scheduler_run(s, 100);
  });
  while (!p.running.load()) std::this_thread::yield();
  p.free_started = true;
  clock_free(p.clock);
  EXPECT_TRUE(p.callback_done.load()) << "the free waited for the callback";
  freed = true;
  poller.join();
  EXPECT_EQ(p.calls.load(), 1);
  object_free(s);
}

}  // namespace
