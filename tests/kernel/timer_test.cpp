// The time base, the interval, the hooks published for outside components and the audio
// takeover, on a fake time line (no timer thread runs here).
#include "kernel/sched/timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/systhread.h"
#include "tests/support/recording_console.h"
#include "tests/support/sched_time.h"

namespace {

using zub::test::SchedTime;

TEST(Timer, SettingTheTimeMovesTheBase) {
  SchedTime time;
  mactimer_settime(0);
  EXPECT_NEAR(systimer_gettime(), 0.0, 1e-3);
  time.set(time.now() + 5);
  EXPECT_NEAR(mactimer_gettime(), 5.0, 1e-3);
  systimer_settime(-20.5);
  EXPECT_NEAR(systimer_gettime(), -20.5, 1e-3);
  EXPECT_EQ(zub::systimer_currenttime(), -20.5);
  systimer_settime(std::numeric_limits<double>::quiet_NaN());  // ignored
  EXPECT_NEAR(systimer_gettime(), -20.5, 1e-3);
}

TEST(Timer, TheIntervalIsNeverBelowOneMillisecond) {
  const double saved = systimer_getinterval();
  const double rows[][2] = {{0.5, 1.0}, {5, 5},    {20, 20},
                            {0, 1.0},   {-3, 1.0}, {std::numeric_limits<double>::quiet_NaN(), 1.0}};
  for (auto& r : rows) {
    systimer_setinterval(r[0]);
    EXPECT_EQ(systimer_getinterval(), r[1]) << r[0];
  }
  systimer_setinterval(saved);
}

TEST(Timer, HooksArePublishedInSymbols) {
  EXPECT_EQ(gensym("__takeover")->thing, zub::sched_gettakeover());
  EXPECT_EQ(gensym("##suspend##")->thing, zub::sched_suspendoutlet());
  EXPECT_EQ(gensym("##_initialenable_##")->thing, reinterpret_cast<void*>(intptr_t(1)));
  EXPECT_EQ(gensym("sched_start")->thing, reinterpret_cast<void*>(&systimer_start));
  EXPECT_EQ(gensym("sched_midipacket_scheduler")->thing,
            reinterpret_cast<void*>(&sched_midipacket_scheduler));
  EXPECT_EQ(gensym("sched_disablequeue")->thing, reinterpret_cast<void*>(&sched_disablequeue));
  EXPECT_EQ(gensym("clock_setowner")->thing, reinterpret_cast<void*>(&clock_setowner));

  const sched_takeover* r = zub::sched_gettakeover();
  EXPECT_EQ(r->takeaction, &systimer_takeaction);
  EXPECT_EQ(r->settakeover, &sched_set_takeover);
  EXPECT_EQ(r->samplesperms, 44.1);
  EXPECT_EQ(r->mspersample, 1.0 / 44.1);
  EXPECT_EQ(r->samplesperms2, 44.1);
  EXPECT_EQ(r->mspersample2, 1.0 / 44.1);
  EXPECT_NE(r->sparetime, nullptr);
  EXPECT_EQ(r->reserved, 0);
  ASSERT_NE(r->overdrive, nullptr);
  zub::sched_setoverdrive(true);
  EXPECT_EQ(*r->overdrive, 1);
  zub::sched_setoverdrive(false);
  EXPECT_EQ(*r->overdrive, 0);
}

TEST(Timer, InterruptLevelCallsAreRefused) {
  zub::test::RecordingConsole console;
  EXPECT_EQ(isr_set(1), 0);
  EXPECT_EQ(inisr_set(1), 0);
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"isr_set: not supported!", "inisr_set: not supported!"}));
}

// Records each firing with the time its callback read and whether it ran as the audio thread.
std::vector<std::string> g_timer_fired;
void fired_fn(void*) {
  double t = 0;
  clock_getftime(&t);
  g_timer_fired.push_back(std::to_string(int64_t(t)) + (systhread_isaudiothread() ? " audio" : ""));
}

class TakeoverTest : public ::testing::Test {
 protected:
  TakeoverTest() {
    g_timer_fired.clear();
    c = clock_new(nullptr, zub::to_method(&fired_fn));
    record = zub::sched_gettakeover();
  }
  ~TakeoverTest() override {
    zub::sched_setoverdrive(false);
    sched_set_takeover(0);
    clock_free(c);
  }
  std::string at(double offset) { return std::to_string(int64_t(time.base() + offset)); }
  void set_record(double offset) { record->time = time.base() + offset; }

  SchedTime time;
  zubclock* c;
  sched_takeover* record;
};

TEST_F(TakeoverTest, TheAudioThreadPollsUpToTheRecordsTime) {
  ASSERT_FALSE(zub::systimer_running());
  zub::sched_setoverdrive(true);
  time.set(time.base() + 10);
  sched_set_takeover(1);
  EXPECT_TRUE(zub::sched_istakenover());
  EXPECT_NEAR(record->time, time.base() + 10, 1e-3);
  record->time = time.base() + 11;
  sched_set_takeover(1);  // already taken over: the record keeps its time
  EXPECT_EQ(record->time, time.base() + 11);

  clock_fset(c, time.base() + 40);
  systhread_markasaudiothread_begin();
  set_record(30);
  record->takeaction();
  EXPECT_TRUE(g_timer_fired.empty());
  set_record(40);
  record->takeaction();
  systhread_markasaudiothread_end();
  EXPECT_EQ(g_timer_fired, (std::vector<std::string>{at(40) + " audio"}));

  // With overdrive off the main thread polls: the take-action does nothing.
  zub::sched_setoverdrive(false);
  clock_fset(c, time.base() + 50);
  set_record(60);
  record->takeaction();
  EXPECT_EQ(g_timer_fired.size(), 1u);
  sched_set_takeover(0);
  EXPECT_FALSE(zub::sched_istakenover());
  EXPECT_FALSE(zub::systimer_running());  // overdrive off: no timer thread was started
}

TEST_F(TakeoverTest, TheTimeBaseFollowsTheAudioEngineWhenItDrifts) {
  struct Row {
    bool overdrive;
    double drift;   // record time - timer time
    bool iovector;  // through the start of an input-output vector (tolerance 1 ms)
    bool resync;
  };
  const Row rows[] = {{true, 50, false, false},   {true, -50, false, false},
                      {true, 150, false, true},   {true, -150, false, true},
                      {false, 150, false, false}, {true, 0.5, true, false},
                      {true, 2, true, true},      {false, 2, true, true}};
  zub::sched_setoverdrive(true);
  sched_set_takeover(1);
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.drift << (r.iovector ? " iovector" : ""));
    zub::sched_setoverdrive(r.overdrive);
    systimer_settime(time.base());
    set_record(r.drift);
    if (r.iovector)
      systimer_notifystartiovector();
    else
      systimer_takeaction();
    EXPECT_NEAR(systimer_gettime(), time.base() + (r.resync ? r.drift : 0), 1e-3);
    if (r.resync) {
      EXPECT_EQ(zub::systimer_currenttime(), time.base() + r.drift);
    }
  }
  zub::sched_setoverdrive(false);
  sched_set_takeover(0);
}

TEST_F(TakeoverTest, SettingTheNullSchedulersTimeSetsTheRecordToo) {
  scheduler_settime(nullptr, time.base() + 7);
  EXPECT_EQ(record->time, time.base() + 7);
  double now = 0;
  scheduler_gettime_nocache(nullptr, &now);
  EXPECT_EQ(now, time.base() + 7);
  // Without takeover a change of overdrive leaves the timer alone.
  sched_preempt(0, 1);
  sched_preempt(1, 0);
  EXPECT_FALSE(zub::systimer_running());
}

}  // namespace
