// Schedulers under real threads: clocks set and unset from several threads while the timer
// thread polls, chaining changed under them, the one-poll-at-a-time region, and the region held
// while a box is freed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/system/critical.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/timer.h"
#include "tests/support/sched_time.h"

namespace {

std::atomic<int64_t> g_runs{0};
void count_fn(void*) {
  g_runs.fetch_add(1, std::memory_order_relaxed);
}

// Clocks set and unset at random by `threads` threads, `rounds` times each.
void scheduler_churn(std::vector<zubclock*>& clocks, int threads, int rounds) {
  std::vector<std::thread> pool;
  const size_t per = clocks.size() / size_t(threads);
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::mt19937 rng(uint32_t(t + 1));
      for (int i = 0; i < rounds; ++i) {
        zubclock* c = clocks[size_t(t) * per + rng() % per];
        switch (rng() % 4) {
          case 0:
            clock_unset(c);
            break;
          case 1:
            clock_fdelay(c, 0);
            break;
          default:
            clock_fdelay(c, double(rng() % 5));
            break;
        }
        double now;
        clock_getftime(&now);
      }
    });
  }
  for (auto& th : pool) th.join();
}

class SchedulerThreads : public ::testing::Test {
 protected:
  SchedulerThreads() : overdrive_(zub::sched_overdrive()) { zub::test::clear_global_clocks(); }
  ~SchedulerThreads() override {
    systimer_stop();
    zub::sched_setoverdrive(overdrive_);
    zub::test::clear_global_clocks();
  }
  bool overdrive_;
};

TEST_F(SchedulerThreads, ClocksSetAndUnsetFromManyThreadsWhileTheTimerPolls) {
  zub::sched_setoverdrive(true);
  sched_start();
  std::vector<zubclock*> clocks;
  for (int i = 0; i < 200; ++i) clocks.push_back(clock_new(nullptr, zub::to_method(&count_fn)));
  g_runs = 0;
  scheduler_churn(clocks, 4, 20000);
  // Whatever is still set runs soon; then the list is empty and stays so.
  auto start = std::chrono::steady_clock::now();
  while (zub::scheduler_clockcount(scheduler_getglobal()) > 0 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 0);
  EXPECT_GT(g_runs.load(), 0);
  systimer_stop();
  for (zubclock* c : clocks) clock_free(c);
}

TEST_F(SchedulerThreads, ChainingChangesWhileClocksAreSetOnTheScheduler) {
  zub::sched_setoverdrive(true);
  sched_start();
  zubscheduler* s = scheduler_new();
  std::vector<zubclock*> clocks;
  for (int i = 0; i < 120; ++i)
    clocks.push_back(clock_new_withscheduler(nullptr, zub::to_method(&count_fn), s));
  std::atomic<bool> done{false};
  std::thread toggler([&] {
    int32_t flag = 1;
    while (!done.load()) {
      scheduler_chaintoglobal(s, flag);
      flag = 1 - flag;
    }
  });
  std::thread runner([&] {
    while (!done.load()) scheduler_run_flags(s, 1.0e12, SCHEDULER_RUN_NOTIMERTHREAD);
  });
  scheduler_churn(clocks, 3, 20000);
  done = true;
  toggler.join();
  runner.join();
  systimer_stop();
  // Every clock is in exactly one list: unsetting all of them empties both.
  scheduler_chaintoglobal(s, 0);
  for (zubclock* c : clocks) clock_unset(c);
  EXPECT_EQ(zub::scheduler_clockcount(s), 0);
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 0);
  for (zubclock* c : clocks) clock_free(c);
  object_free(s);
}

TEST_F(SchedulerThreads, APollThatFindsAnotherInProgressReturnsAtOnce) {
  zub::test::SchedTime time;
  zubclock* c = clock_new(nullptr, zub::to_method(&count_fn));
  g_runs = 0;
  clock_fset(c, time.base() + 1);
  std::atomic<int> stage{0};
  std::thread holder([&] {
    critical_enter(nullptr);  // the global region: the global scheduler's timer region
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    critical_exit(nullptr);
    stage = 3;
  });
  while (stage.load() != 1) std::this_thread::yield();
  EXPECT_EQ(time.poll_at(2), -1);
  EXPECT_EQ(g_runs.load(), 0);
  EXPECT_EQ(clock_isset_nolock(c), 1);
  stage = 2;
  while (stage.load() != 3) std::this_thread::yield();
  holder.join();
  EXPECT_EQ(time.poll_at(2), 1);
  EXPECT_EQ(g_runs.load(), 1);
  clock_free(c);
}

// A box whose free function asks, from another thread, whether a region (the global one unless
// told otherwise) is free.
std::atomic<int> g_region_busy{-1};
std::atomic<critical_region> g_probed_region{nullptr};
void box_free(object*) {
  std::thread probe([] {
    critical_region region = g_probed_region.load();
    int16_t r = critical_tryenter(region);
    if (r == 0) critical_exit(region);
    g_region_busy = r != 0 ? 1 : 0;
  });
  probe.join();
}

zubclass* region_box_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("scheduler_threads_box", nullptr, zub::to_method(&box_free),
                            sizeof(object), nullptr, 0);
    k->flags |= CLASSFLAG_BOX;
    return k;
  }();
  return c;
}

TEST_F(SchedulerThreads, FreeingABoxHoldsItsSchedulersRegion) {
  zubclass* c = region_box_class();
  void* x = object_alloc(c);
  g_region_busy = -1;
  object_free(x);
  EXPECT_EQ(g_region_busy.load(), 1);
  // Not a box: no region.
  c->flags &= ~CLASSFLAG_BOX;
  x = object_alloc(c);
  object_free(x);
  c->flags |= CLASSFLAG_BOX;
  EXPECT_EQ(g_region_busy.load(), 0);
}

// The region held is that of the box's own scheduler ("#S"), or else of its patcher's ("#P"),
// found from the record the free reads; the global region stays free meanwhile.
TEST_F(SchedulerThreads, FreeingABoxHoldsTheRegionOfTheSchedulerItsRecordNames) {
  zubscheduler* s = scheduler_new();
  ASSERT_NE(s, nullptr);
  critical_region own = scheduler_get_timer_critical(s);
  ASSERT_NE(own, critical_getglobal());
  void* patcher = object_alloc(region_box_class());
  object_obex_store(patcher, gensym("#S"), s);
  struct Case {
    const char* what;
    const char* key;
    void* value;
  };
  const Case cases[] = {{"own scheduler", "#S", s}, {"in a patcher", "#P", patcher}};
  for (const Case& k : cases) {
    for (critical_region probed : {own, critical_getglobal()}) {
      void* x = object_alloc(region_box_class());
      object_obex_store(x, gensym(k.key), k.value);
      g_probed_region = probed;
      g_region_busy = -1;
      object_free(x);
      EXPECT_EQ(g_region_busy.load(), probed == own ? 1 : 0) << k.what;
    }
  }
  g_probed_region = nullptr;
  object_free(patcher);
  object_free(s);
}

}  // namespace
