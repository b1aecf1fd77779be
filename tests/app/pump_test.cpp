// The main-thread pump: when it dispatches (at once or after a timer), what each dispatch runs,
// the kinds that the trace loop and overdrive park, and the application-loop object around it.
#include <gtest/gtest.h>

#include <memory>

#include "app/program.h"
#include "app/pump.h"
#include "app/zubapplication.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/symbol.h"
#include "tests/app/shell_support.h"

namespace zub::test {
namespace {

enum Kind { kDequeue, kRedraw, kPoll };

class PumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_work.reset();
    host_ = std::make_unique<RecordingHost>();
    pump_ = std::make_unique<MainThreadEventHandler>(*host_, test_work());
    host_->pump = pump_.get();
  }

  void trigger(Kind k) {
    switch (k) {
      case kDequeue:
        pump_->triggerSchedDequeue();
        break;
      case kRedraw:
        pump_->triggerSysqelemDequeue();
        break;
      case kPoll:
        pump_->triggerSchedPoll();
        break;
    }
  }
  // The kind runs at time t.
  void ran_at(Kind k, double t) {
    g_work.now = t;
    trigger(k);
    host_->deliver_all();
  }

  std::unique_ptr<RecordingHost> host_;
  std::unique_ptr<MainThreadEventHandler> pump_;
};

struct WaitCase {
  const char* name;
  double interval;
  std::vector<std::pair<Kind, double>> history;  // what ran when
  double now;
  std::vector<Kind> asked;
  int timer_ms;  // -1: dispatched at once
  double wait;   // the wait with everything asked for pending
};

TEST_F(PumpTest, WaitsUntilTheIntervalSinceEachKindLastRan) {
  const WaitCase cases[] = {
      {"a queue pass 4 ms after the last, interval 10", 10, {{kDequeue, 100}}, 104, {kDequeue}, 6,
       6},
      {"each kind asked for the first time, 0.5 ms after the clock started",
       2,
       {},
       0.5,
       {kDequeue, kRedraw, kPoll},
       -1,
       0},
      {"a queue pass 1.5 ms after the last", 2, {{kDequeue, 100}}, 101.5, {kDequeue}, -1, 0.5},
      {"the redraw queue alone, 10 ms after", 2, {{kRedraw, 100}}, 110, {kRedraw}, -1, -8},
      {"the redraw queue alone, 0.5 ms after", 2, {{kRedraw, 100}}, 100.5, {kRedraw}, 1, 1.5},
      {"the redraw queue 40 ms after (past its limit)", 2, {{kRedraw, 100}}, 140, {kRedraw}, -1,
       0},
      {"a poll 0.5 ms after the last, then a due queue pass",
       2,
       {{kDequeue, 90}, {kPoll, 100}},
       100.5,
       {kPoll, kDequeue},
       1,
       1.5},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    pump_->set_eventinterval(c.interval);
    for (auto [kind, t] : c.history) ran_at(kind, t);
    const int posts = host_->posts, timers = host_->timers;
    g_work.now = c.now;
    for (Kind k : c.asked) trigger(k);
    if (c.timer_ms < 0) {
      EXPECT_EQ(host_->posts - posts, 1);
      EXPECT_EQ(host_->timers - timers, 0);
    } else {
      EXPECT_EQ(host_->posts - posts, 0);
      EXPECT_EQ(host_->timers - timers, 1);
      EXPECT_EQ(host_->last_timer_ms, c.timer_ms);
    }
    EXPECT_DOUBLE_EQ(pump_->millisecondsUntilNextMessageisAllowed(), c.wait);
    // Whichever way, one dispatch runs everything that was asked for.
    host_->deliver_all();
    EXPECT_EQ(host_->outstanding, 0);
  }
}

TEST_F(PumpTest, OneDispatchServesEveryRequestMadeBeforeItRuns) {
  g_work.now = 1000;
  for (int i = 0; i < 5; ++i) {
    trigger(kDequeue);
    trigger(kRedraw);
    trigger(kPoll);
  }
  EXPECT_EQ(host_->posts, 1);
  EXPECT_EQ(host_->deliver_all(), 1);
  EXPECT_EQ(g_work.dequeues, 1);
  EXPECT_EQ(g_work.redraws, 1);
  EXPECT_EQ(g_work.polls, 1);
  // The first dispatch also ran the first-time set-up, once.
  ran_at(kDequeue, 2000);
  EXPECT_EQ(g_work.firsts, 1);
}

TEST_F(PumpTest, WorkAskedForDuringAPassGetsTheNextDispatch) {
  g_work.now = 1000;
  int again = 1;
  g_work.during_dequeue = [&] {
    if (again-- > 0) pump_->triggerSchedDequeue();
  };
  trigger(kDequeue);
  host_->deliver();
  // The pass asked for more: it ran just now, so the next waits out the interval.
  EXPECT_EQ(host_->timers, 1);
  EXPECT_EQ(host_->last_timer_ms, 2);
  host_->deliver_all();
  EXPECT_EQ(g_work.dequeues, 2);
  EXPECT_EQ(host_->outstanding, 0);
}

TEST_F(PumpTest, TheTraceLoopParksQueueAndPollsWithoutSpinning) {
  g_work.now = 1000;
  g_work.trace = true;
  trigger(kDequeue);
  trigger(kPoll);
  trigger(kRedraw);
  EXPECT_EQ(host_->deliver_all(), 1);
  EXPECT_EQ(g_work.redraws, 1);
  EXPECT_EQ(g_work.dequeues, 0);
  EXPECT_EQ(g_work.polls, 0);
  EXPECT_TRUE(pump_->dequeue_pending());
  EXPECT_TRUE(pump_->poll_pending());
  EXPECT_FALSE(pump_->dispatch_posted());
  // The end of the trace loop asks for the queue again: everything parked runs.
  g_work.trace = false;
  g_work.now = 1010;
  trigger(kDequeue);
  EXPECT_EQ(host_->deliver_all(), 1);
  EXPECT_EQ(g_work.dequeues, 1);
  EXPECT_EQ(g_work.polls, 1);
}

TEST_F(PumpTest, OverdriveParksPollsUntilTheyAreAskedForWithItOff) {
  g_work.now = 1000;
  g_work.overdrive = true;
  trigger(kPoll);
  trigger(kDequeue);
  EXPECT_EQ(host_->deliver_all(), 1);
  EXPECT_EQ(g_work.dequeues, 1);
  EXPECT_EQ(g_work.polls, 0);
  EXPECT_TRUE(pump_->poll_pending());
  // Asked for again while overdrive is still on: one dispatch, and still no spinning.
  trigger(kPoll);
  EXPECT_EQ(host_->deliver_all(), 1);
  EXPECT_EQ(g_work.polls, 0);
  g_work.overdrive = false;
  g_work.now = 1100;
  trigger(kPoll);
  host_->deliver_all();
  EXPECT_EQ(g_work.polls, 1);
}

// ---- the application-loop object ----

class ZubApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zub_m_obj_init();
    g_work.reset();
    g_work.now = 1000;
    host_ = new RecordingHost();
    host_->deleted = &deleted_;
  }
  void TearDown() override {
    zubapplication_detach();
    zubapplication_release();
  }
  void start() { zubapplication_init_with(host_, test_work()); }

  RecordingHost* host_;  // owned by the application-loop object once started
  std::atomic<bool> deleted_{false};
};

TEST_F(ZubApplicationTest, TriggersBeforeItExistsAreDroppedAndItsCreationRunsTheQueues) {
  zubapplication_triggerscheddequeue();
  zubapplication_triggersysqelemdequeue();
  zubapplication_triggerschedpoll();
  EXPECT_EQ(host_->posts, 0);
  start();
  ASSERT_EQ(zubapplication_get()->host, host_);
  EXPECT_EQ(gensym("zubapplication")->thing, zubapplication_get());
  EXPECT_EQ(host_->posts, 1);
  host_->deliver_all();
  EXPECT_EQ(g_work.dequeues, 1);
  EXPECT_EQ(g_work.redraws, 1);
  EXPECT_EQ(g_work.polls, 0);
}

TEST_F(ZubApplicationTest, DetachedItTakesNoTriggersAndFreedItTakesItsHostAlong) {
  start();
  host_->deliver_all();
  zubapplication_detach();
  EXPECT_EQ(zubapplication_get(), nullptr);
  zubapplication_triggerscheddequeue();
  EXPECT_EQ(host_->posts, 1);
  EXPECT_FALSE(deleted_);
  zubapplication_release();
  EXPECT_TRUE(deleted_);
  EXPECT_EQ(gensym("zubapplication")->thing, nullptr);
}

TEST_F(ZubApplicationTest, ItsPumpFollowsTheProgramObjectsEventInterval) {
  start();
  zubprogram* program = zub_program();
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(zubapplication_get()->pump->eventinterval(), 2.0);
  object_attr_setlong(program, gensym("eventinterval"), 10);
  EXPECT_EQ(zubapplication_get()->pump->eventinterval(), 10.0);
  object_attr_setlong(program, gensym("eventinterval"), 2);
  EXPECT_EQ(zubapplication_get()->pump->eventinterval(), 2.0);
}

TEST_F(ZubApplicationTest, QuitEndsTheInnermostRunElseQuitsTheApplicationWhenAsked) {
  start();
  zubapplication* x = zubapplication_get();
  // Outside any run: flag 0 does nothing, flag 1 quits.
  zubapplication_quit(x, 0);
  EXPECT_EQ(host_->quits, 0);
  // A nested run inside a run: a quit with flag 1 ends only the inner one.
  int rounds = 0;
  host_->on_run = [&] {
    ++rounds;
    if (rounds == 1) {
      zubapplication_run(x);  // the inner run
      EXPECT_EQ(x->rundepth, 1);
    } else {
      zubapplication_quit(x, 1);  // round 2 ends the inner run, round 3 the outer
    }
  };
  zubapplication_run(x);
  EXPECT_EQ(x->rundepth, 0);
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(host_->quits, 0);
  zubapplication_quit(x, 1);
  EXPECT_EQ(host_->quits, 1);
  // A run also ends (at once, here) when the application quits.
  zubapplication_run(x);
  EXPECT_EQ(rounds, 3);
}

}  // namespace
}  // namespace zub::test
