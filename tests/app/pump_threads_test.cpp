// The pump under triggers from many threads: one dispatch at a time and no request lost, and a
// shutdown that detaches and frees it while threads (the timer thread among them) still trigger.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/program.h"
#include "app/zubapplication.h"
#include "kernel/runtime/callunit.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"
#include "tests/app/shell_support.h"
#include "tests/support/hook_guard.h"
#include "tests/support/sched_time.h"
#include "tests/support/threads.h"

namespace zub::test {
namespace {

class PumpThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    zub_m_obj_init();
    g_work.reset();
    g_work.now = 1000;
  }
  void TearDown() override {
    zubapplication_detach();
    zubapplication_release();
  }
};

TEST_F(PumpThreads, EightThreadsGetOneDispatchAtATimeAndEveryRequestServed) {
  auto* host = new RecordingHost();
  zubapplication_init_with(host, test_work());
  std::atomic<long> requested{0};
  std::atomic<long> served{0};
  g_work.during_dequeue = [&] { served.store(requested.load()); };
  std::atomic<int> running{8};
  std::thread main_thread([&] {
    // The main thread: delivers dispatches while the others ask for work.
    while (running.load() > 0 || host->outstanding.load() > 0) {
      g_work.now = g_work.now.load() + 0.25;
      if (!host->deliver()) std::this_thread::yield();
    }
  });
  run_together(8, [&](int t) {
    for (int i = 0; i < 5000; ++i) {
      requested.fetch_add(1);
      zubapplication_triggerscheddequeue();
      if (i % 3 == t % 3) zubapplication_triggersysqelemdequeue();
      if (i % 7 == 0) zubapplication_triggerschedpoll();
    }
    running.fetch_sub(1);
  });
  main_thread.join();
  EXPECT_LE(host->most_outstanding.load(), 1);
  EXPECT_EQ(served.load(), 8 * 5000);
  EXPECT_GT(g_work.redraws.load(), 0);
  EXPECT_GT(g_work.polls.load(), 0);
}

TEST_F(PumpThreads, ShutdownDetachesAndFreesThePumpWhileThreadsTrigger) {
  std::atomic<bool> deleted{false};
  auto* host = new RecordingHost();
  host->deleted = &deleted;
  zubapplication_init_with(host, test_work());
  std::atomic<bool> stop{false};
  std::atomic<long> triggers{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!stop.load()) {
        zubapplication_triggerscheddequeue();
        zubapplication_triggerschedpoll();
        triggers.fetch_add(1);
      }
    });
  while (triggers.load() < 2000) host->deliver();
  zubapplication_detach();
  zubapplication_release();
  EXPECT_TRUE(deleted.load());
  const long after = triggers.load();
  while (triggers.load() < after + 2000) std::this_thread::yield();
  stop = true;
  for (auto& th : threads) th.join();
}

// A clock of the timer thread that asks for main-thread work from inside every poll.
std::atomic<long> g_ticks{0};
qelem* g_q = nullptr;
zubclock* g_clock = nullptr;
void noop(void*) {}
void tick(void*) {
  g_ticks.fetch_add(1);
  qelem_set(g_q);
  clock_fdelay(g_clock, 0.2);
}

TEST_F(PumpThreads, QuitWhileTheTimerThreadPollsAndAsksForWork) {
  clear_global_clocks();
  const bool overdrive = sched_overdrive();
  AppServices& app = app_services();
  HookGuard g1(app.trigger_scheddequeue, &zubapplication_triggerscheddequeue);
  HookGuard g2(app.trigger_schedpoll, &zubapplication_triggerschedpoll);
  std::atomic<bool> deleted{false};
  auto* host = new RecordingHost();
  host->deleted = &deleted;
  zubapplication_init_with(host, test_work());
  g_q = qelem_new(nullptr, to_method(&noop));
  g_clock = clock_new(nullptr, to_method(&tick));
  g_ticks = 0;
  sched_setoverdrive(true);
  sched_start();
  clock_fdelay(g_clock, 0);
  while (g_ticks.load() < 50) host->deliver();
  // The shutdown's order: no trigger reaches the pump, the timer thread stops, the pump goes.
  zubapplication_detach();
  systimer_stop();
  zubapplication_release();
  EXPECT_TRUE(deleted.load());
  sched_setoverdrive(overdrive);
  clock_free(g_clock);
  qelem_free(g_q);
  clear_global_clocks();
}

}  // namespace
}  // namespace zub::test
