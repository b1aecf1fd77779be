// The real timer thread, on the real clock. Times are only checked against generous bounds: a
// clock must fire long before the thread's longest sleep (5 s) would have let it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "kernel/runtime/callunit.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/systhread.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"
#include "tests/support/hook_guard.h"
#include "tests/support/manual_pump.h"
#include "tests/support/sched_time.h"
#include "tests/support/stdout_capture.h"

namespace {

using zub::test::HookGuard;
using zub::test::ManualPump;

// Far below the thread's longest sleep of 5 s, far above any scheduling delay.
constexpr double kLate = 250.0;

// Waits (polling every millisecond, at most `limit_ms`) until the condition holds; `step` runs
// in each round on this thread.
bool wait_until(const std::function<bool()>& done, double limit_ms = 3000,
                const std::function<void()>& step = nullptr) {
  auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (step) step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count() > limit_ms)
      return done();
  }
  return true;
}

// A clock that notes when (timer time) and where it fired.
struct Shot {
  zubclock* clock = nullptr;
  std::atomic<double> fired_at{-1};
  std::atomic<int> count{0};
  std::atomic<bool> on_timer_thread{false};
  std::atomic<bool> on_main_thread{false};
  std::function<void()> also;
  Shot() { clock = clock_new(this, zub::to_method(&Shot::fire)); }
  ~Shot() { clock_free(clock); }
  static void fire(Shot* s) {
    s->on_timer_thread = systhread_istimerthread() != 0;
    s->on_main_thread = systhread_ismainthread() != 0;
    s->fired_at = systimer_gettime();
    ++s->count;
    if (s->also) s->also();
  }
  bool fired() const { return count.load() > 0; }
};

class TimerThread : public ::testing::Test {
 protected:
  TimerThread() : overdrive_(zub::sched_overdrive()) { zub::test::clear_global_clocks(); }
  ~TimerThread() override {
    systimer_stop();
    zub::systimer_refuse_realtime(false);
    zub::sched_setoverdrive(overdrive_);
    zub::test::clear_global_clocks();
  }
  void start() {
    const uint64_t rounds = zub::systimer_rounds();
    sched_start();
    ASSERT_TRUE(zub::systimer_running());
    // The thread has taken its priority and made its first round.
    ASSERT_TRUE(wait_until([&] { return zub::systimer_rounds() > rounds; }));
  }
  bool overdrive_;
};

TEST_F(TimerThread, AClockSetAFewMillisecondsAheadFiresAboutThen) {
  zub::sched_setoverdrive(true);
  start();
  Shot shot;
  const double set_at = systimer_gettime();
  clock_fdelay(shot.clock, 3);
  ASSERT_TRUE(wait_until([&] { return shot.fired(); }));
  EXPECT_LT(shot.fired_at - set_at, kLate);
  EXPECT_TRUE(shot.on_timer_thread);  // overdrive on: the timer thread runs the clocks
  EXPECT_FALSE(shot.on_main_thread);
}

TEST_F(TimerThread, ANewEarliestClockWakesTheSleepingThread) {
  zub::sched_setoverdrive(true);
  start();
  Shot far, near;
  clock_fdelay(far.clock, 60000);
  // Let the thread settle into its long sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double set_at = systimer_gettime();
  clock_fdelay(near.clock, 3);
  ASSERT_TRUE(wait_until([&] { return near.fired(); }));
  EXPECT_LT(near.fired_at - set_at, kLate);
  EXPECT_FALSE(far.fired());
  clock_unset(far.clock);
}

TEST_F(TimerThread, RefusedRealTimePriorityIsLoggedAndTheThreadRunsOn) {
  zub::systimer_refuse_realtime(true);
  zub::sched_setoverdrive(true);
  zub::test::StdoutCapture capture;
  start();
  Shot shot;
  clock_fdelay(shot.clock, 1);
  const bool fired = wait_until([&] { return shot.fired(); });
  systimer_stop();
  const std::string log = capture.finish();
  EXPECT_TRUE(fired);
  EXPECT_FALSE(zub::systimer_realtime());
  EXPECT_NE(log.find("mactimer: move_pthread_to_realtime_scheduling_class failed!\n"),
            std::string::npos)
      << log;
}

TEST_F(TimerThread, WithOverdriveOffTheMainThreadIsAskedToPoll) {
  zub::sched_setoverdrive(false);
  ManualPump pump;
  int polls = 0;
  pump.on_poll([&] {
    ++polls;
    sched_poll(1);
  });
  start();
  Shot shot;
  clock_fdelay(shot.clock, 2);
  ASSERT_TRUE(wait_until([&] { return shot.fired(); }, 3000, [&] { pump.pump(); }));
  EXPECT_GE(polls, 1);
  EXPECT_TRUE(shot.on_main_thread);
  EXPECT_FALSE(shot.on_timer_thread);
  systimer_stop();  // before the pump's triggers go away
}

std::atomic<bool> g_input{false};
int32_t fake_haspacket() {
  return g_input.load() ? 1 : 0;
}

TEST_F(TimerThread, WaitingMidiInputKeepsTheThreadFromSleeping) {
  zub::sched_setoverdrive(false);
  HookGuard<int32_t (*)()> hook(zub::builtin_services().sysmidi_haspacket, &fake_haspacket);
  ManualPump pump;
  start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // asleep: nothing is due
  EXPECT_FALSE(pump.poll_pending());
  g_input = true;
  systimer_signal();  // as the MIDI layer does when a packet arrives
  EXPECT_TRUE(wait_until([&] { return pump.poll_pending(); }, kLate));
  g_input = false;
  systimer_stop();
}

TEST_F(TimerThread, TakeoverStopsTheThreadAndOverdriveOffRestartsIt) {
  zub::sched_setoverdrive(true);
  start();
  sched_set_takeover(1);
  EXPECT_FALSE(zub::systimer_running());
  // The application turns overdrive off while the audio engine drives: the main thread polls,
  // so the timer thread must run again to ask it.
  sched_preempt(1, 0);
  zub::sched_setoverdrive(false);
  EXPECT_TRUE(zub::systimer_running());
  sched_preempt(0, 1);
  zub::sched_setoverdrive(true);
  EXPECT_FALSE(zub::systimer_running());
  sched_set_takeover(0);
  EXPECT_TRUE(zub::systimer_running());
  Shot shot;
  clock_fdelay(shot.clock, 2);
  EXPECT_TRUE(wait_until([&] { return shot.fired(); }));
}

TEST_F(TimerThread, AClockMayStopTheThreadThatRunsIt) {
  zub::sched_setoverdrive(true);
  start();
  Shot stopper;
  stopper.also = [] { systimer_stop(); };
  clock_fdelay(stopper.clock, 1);
  ASSERT_TRUE(wait_until([&] { return stopper.fired() && !zub::systimer_running(); }));
  start();
  Shot after;
  clock_fdelay(after.clock, 1);
  EXPECT_TRUE(wait_until([&] { return after.fired(); }));
}

TEST_F(TimerThread, StartingAndStoppingRepeatedly) {
  zub::sched_setoverdrive(true);
  Shot shot;
  for (int i = 0; i < 20; ++i) {
    sched_start();
    sched_start();  // once
    clock_fdelay(shot.clock, 0);
    systimer_stop();
    systimer_stop();
  }
  start();
  const int before = shot.count.load();
  clock_fdelay(shot.clock, 1);
  EXPECT_TRUE(wait_until([&] { return shot.count.load() > before; }));
}

}  // namespace
