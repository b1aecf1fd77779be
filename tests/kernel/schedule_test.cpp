// Scheduled calls, schedule queues and spawned tasks on a fake time line, with the main-thread
// queue pumped by hand.
#include "kernel/sched/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/spawn.h"
#include "tests/support/manual_pump.h"
#include "tests/support/probe.h"
#include "tests/support/sched_time.h"

namespace {

using zub::test::ManualPump;
using zub::test::SchedTime;

// Receivers with an id.
using schedule_thing = zub::test::Probe;
// A reference to the probe factory function, so calling this name calls the factory directly.
constexpr auto& schedule_make_thing = zub::test::probe;

struct ScheduleCall {
  long receiver_id;
  std::vector<long> values;
  std::thread::id thread;
  double time;
};
// The vector has no lock. When a test polls on another thread, it joins that thread before reading
// the calls.
std::vector<ScheduleCall> g_schedule_calls;

void schedule_record_call(schedule_thing* x, symbol*, long argc, atom* argv) {
  // A null receiver is recorded as id -1, which lets a test tell such a call from one made on a
  // probe.
  ScheduleCall c{x ? x->id : -1, {}, std::this_thread::get_id(), 0.0};
  clock_getftime(&c.time);
  // The values are copied out, so the record does not depend on argv after the call returns.
  for (long i = 0; i < argc; ++i) c.values.push_back(atom_getlong(argv + i));
  g_schedule_calls.push_back(c);
}
method schedule_record_fn() { return zub::to_method(&schedule_record_call); }

void drain_queue() {
  // The throttle is raised for the drain and the previous value put back afterwards, so the tests
  // run under the setting they found. The loop rechecks the count, so it does not rely on one pass
  // emptying the queue.
  int32_t old = sched_setqueuethrottle(1 << 30, nullptr);
  while (zub::qelem_queuedcount() > 0) sched_dequeue();
  sched_setqueuethrottle(old, nullptr);
}

class ScheduleTest : public ::testing::Test {
 protected:
  // Work left in the queue by an earlier test would otherwise run during this one and add calls to
  // the log. The log is cleared after the drain because draining can itself record calls.
  void SetUp() override {
    drain_queue();
    g_schedule_calls.clear();
    pump.on_dequeue([] { sched_dequeue(); });
  }
  void TearDown() override { drain_queue(); }
  ManualPump pump;
  SchedTime time;
};

TEST_F(ScheduleTest, CallsRunAtTheirTimeOnThePollingThreadWithCopiedAtoms) {
  using Schedule = void (*)(schedule_thing*, double, atom*);
  struct Case {
    const char* what;
    Schedule schedule;
    // A negative not_yet means there is no earlier moment to check, so the early poll is skipped.
    // That suits calls due at once, whose due is 0.
    double not_yet, due;  // poll times relative to the start
  };
  const Case cases[] = {
      {"delay",
       [](schedule_thing* x, double, atom* a) { schedule_delay(x, schedule_record_fn(), 100, gensym("d"), 1, a); },
       99.0, 100.0},
      {"negative delay",
       [](schedule_thing* x, double, atom* a) { schedule_delay(x, schedule_record_fn(), -3, gensym("d"), 1, a); },
       -1.0, 0.0},
      {"fractional delay",
       [](schedule_thing* x, double, atom* a) {
         schedule_fdelay(x, schedule_record_fn(), 2.5, gensym("d"), 1, a);
       },
       2.0, 2.5},
      {"absolute time",
       [](schedule_thing* x, double now, atom* a) {
         // The only case that uses now. It is the fourth, so start is 4000: the call must be
         // absent at 4039 and present at 4040.
         schedulef(x, schedule_record_fn(), now + 40.0, gensym("d"), 1, a);
       },
       39.0, 40.0},
      {"a time already past",
       [](schedule_thing* x, double, atom* a) { schedule(x, schedule_record_fn(), 0, gensym("d"), 1, a); }, -1.0,
       0.0},
  };
  double start = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case begins 1000 later than the one before, beyond the longest wait of 100, so the time
    // line only moves forward.
    start += 1000.0;
    time.poll_at(start);
    g_schedule_calls.clear();
    schedule_thing* x = schedule_make_thing(1);
    double now = 0;
    clock_getftime(&now);
    atom a;
    atom_setlong(&a, 42);
    c.schedule(x, now, &a);
    // The caller's atom is overwritten after scheduling. Seeing 42 below, not 0, proves that the
    // call holds its own copy.
    atom_setlong(&a, 0);
    if (c.not_yet >= 0) {
      time.poll_at(start + c.not_yet);
      EXPECT_TRUE(g_schedule_calls.empty());
    }
    time.poll_at(start + c.due);
    ASSERT_EQ(g_schedule_calls.size(), 1u);
    EXPECT_EQ(g_schedule_calls[0].receiver_id, 1);
    EXPECT_EQ(g_schedule_calls[0].values, std::vector<long>{42});
    EXPECT_EQ(g_schedule_calls[0].thread, std::this_thread::get_id());
    // The call ran inside the poll itself and left nothing waiting in the queue.
    EXPECT_EQ(zub::qelem_queuedcount(), 0);
    object_free(x);
  }
}

TEST_F(ScheduleTest, ScheduleDeferHandsTheCallToTheMainThread) {
  schedule_thing* x = schedule_make_thing(2);
  schedule_defer(x, schedule_record_fn(), 100, gensym("d"), 0, nullptr);
  schedule_fdefer(x, schedule_record_fn(), 150.0, gensym("d"), 0, nullptr);
  // The scheduler is polled on another thread: the calls wait in the queue.
  std::thread([&] { time.poll_at(200.0); }).join();
  EXPECT_TRUE(g_schedule_calls.empty());
  // Both calls were due by 200, so the poll moved both into the queue without running either.
  EXPECT_EQ(zub::qelem_queuedcount(), 2);
  pump.pump_until_idle();
  ASSERT_EQ(g_schedule_calls.size(), 2u);
  EXPECT_EQ(g_schedule_calls[0].thread, std::this_thread::get_id());
  // Polled on the main thread, `defer` calls at once.
  schedule_defer(x, schedule_record_fn(), 10, gensym("d"), 0, nullptr);
  // The time is 200 plus the delay of 10. No pump follows, so the third call can only have come
  // from this poll.
  time.poll_at(210.0);
  EXPECT_EQ(g_schedule_calls.size(), 3u);
  object_free(x);
}

TEST_F(ScheduleTest, FreeingTheReceiverRemovesItsScheduledCalls) {
  schedule_thing* gone = schedule_make_thing(3);
  schedule_thing* stays = schedule_make_thing(4);
  schedule_delay(gone, schedule_record_fn(), 10, gensym("d"), 0, nullptr);
  schedule_defer(gone, schedule_record_fn(), 20, gensym("d"), 0, nullptr);
  schedule_delay(stays, schedule_record_fn(), 30, gensym("d"), 0, nullptr);
  // Two calls belong to the receiver about to be freed and one to the other. Freeing takes the
  // count from 3 to 1 before any time passes.
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 3);
  object_free(gone);
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 1);
  // Time 100 is past all three due times, so a call that is missing was removed, not merely late.
  time.poll_at(100.0);
  ASSERT_EQ(g_schedule_calls.size(), 1u);
  EXPECT_EQ(g_schedule_calls[0].receiver_id, 4);
  object_free(stays);
  // Only records are released by the purge path.
  schedule_purgefree(stays);
  schedule_purgefree(nullptr);
}

TEST_F(ScheduleTest, ACallWithoutReceiverRunsAndOneWithoutFunctionDoesNothing) {
  schedule_delay(nullptr, schedule_record_fn(), 5, gensym("d"), 0, nullptr);
  schedule_delay(nullptr, nullptr, 5, gensym("d"), 0, nullptr);
  time.poll_at(5.0);
  // Both calls were due at 5, yet only the one with a function leaves a record.
  ASSERT_EQ(g_schedule_calls.size(), 1u);
  EXPECT_EQ(g_schedule_calls[0].receiver_id, -1);
}

// ---- schedule queues ----

std::vector<intptr_t> g_values;
// Packs receiver and value into one number: id 5 with value 7 gives 5007. It reads x, so the
// receiver must outlive any queue that may still run values.
void take_value(schedule_thing* x, intptr_t v) { g_values.push_back(x->id * 1000 + v); }

TEST_F(ScheduleTest, AScheduleQueueHoldsThirtyTwoValuesAndRunsThemInOrder) {
  g_values.clear();
  schedule_thing* x = schedule_make_thing(5);
  schedule_queue_record* sq = schedule_queue_new(x, zub::to_method(&take_value));
  ASSERT_NE(sq, nullptr);
  // Values 0 to 31 are accepted with 0. The next is refused with -1 and not stored, so exactly 32
  // values run later.
  for (intptr_t v = 0; v < 32; ++v) EXPECT_EQ(schedule_queue(sq, v), 0);
  EXPECT_EQ(schedule_queue(sq, 32), -1);  // full
  EXPECT_TRUE(g_values.empty());
  // Queuing alone runs nothing; a single poll runs all 32, oldest first.
  time.poll_at(1.0);
  ASSERT_EQ(g_values.size(), 32u);
  for (intptr_t v = 0; v < 32; ++v) EXPECT_EQ(g_values[size_t(v)], 5000 + v);
  // Freeing runs what is still queued.
  EXPECT_EQ(schedule_queue(sq, 7), 0);
  object_free(sq);
  EXPECT_EQ(g_values.back(), 5007);
  EXPECT_EQ(schedule_queue(nullptr, 1), -1);
  object_free(x);
}

// ---- spawned tasks ----

struct Task {
  std::vector<long> answers;  // what each step answers, in turn
  // Also the index of the next answer to give.
  size_t steps = 0;
  int completions = 0;
  void* completed_with = nullptr;
};
// Holds the state of one task at a time, because start() replaces it whole.
Task g_task;
std::vector<std::string> g_order;

// Once the listed answers run out it returns -1, which ends the task, so a short list cannot step
// forever.
long task_step(schedule_thing*, symbol*, long, atom*) {
  long r = g_task.steps < g_task.answers.size() ? g_task.answers[g_task.steps] : -1;
  ++g_task.steps;
  g_order.push_back("step");
  return r;
}
// The first argument is the task's record, not the receiver. The single atom of 9 is the one
// start() passed when spawning.
void task_done(void* record, symbol*, long argc, atom* argv) {
  ++g_task.completions;
  g_task.completed_with = record;
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(atom_getlong(argv), 9);
}

// Resets g_task before spawning, so the counters cover only the new task. The atom lives in this
// function's frame, yet task_done reads 9 long after the return, so the task must keep its own
// copy. g_order is not reset here.
spawn_record* start(schedule_thing* x, std::vector<long> answers, int16_t front = 0) {
  g_task = Task{std::move(answers)};
  atom a;
  atom_setlong(&a, 9);
  return spawn_new(x, zub::to_method(&task_step), zub::to_method(&task_done), gensym("s"), 1, &a,
                   front);
}

TEST_F(ScheduleTest, ASpawnedTaskStepsUntilItAnswersBelowZero) {
  schedule_thing* x = schedule_make_thing(6);
  spawn_record* task = start(x, {0, 0, 50, -1});
  // Spawning runs no step by itself; the first one waits for a pump.
  EXPECT_EQ(g_task.steps, 0u);
  pump.pump();  // one step per pass: 0 queues the next step for a later pass
  EXPECT_EQ(g_task.steps, 1u);
  pump.pump();
  EXPECT_EQ(g_task.steps, 2u);
  pump.pump();  // answers 50: the next step waits for its clock
  EXPECT_EQ(g_task.steps, 3u);
  // Read while the task is still waiting, since its record ends with the task.
  EXPECT_EQ(zub::spawn_lastresult(task), 50);
  EXPECT_FALSE(pump.dequeue_pending());
  // The step that answered 50 ran at time 0, so at 49 nothing is queued, and at 50 the clock
  // queues the next step.
  time.poll_at(49.0);
  EXPECT_FALSE(pump.dequeue_pending());
  time.poll_at(50.0);
  pump.pump_until_idle();  // the last step answers -1: the task ends
  EXPECT_EQ(g_task.steps, 4u);
  EXPECT_EQ(g_task.completions, 1);
  EXPECT_EQ(g_task.completed_with, static_cast<void*>(task));
  // The pointer no longer names a live record after completion.
  EXPECT_FALSE(zub::spawn_isrecord(task));
  object_free(x);
}

TEST_F(ScheduleTest, AKilledTaskOrOneWhoseReceiverIsGoneEndsAtItsNextStep) {
  // Killed.
  schedule_thing* x = schedule_make_thing(7);
  // Left alone, this task would step three more times. Killed after the first step, it steps no
  // further but still gets its one completion call.
  spawn_record* task = start(x, {0, 0, 0});
  pump.pump();
  spawn_kill(task);
  pump.pump_until_idle();
  EXPECT_EQ(g_task.steps, 1u);
  EXPECT_EQ(g_task.completions, 1);
  spawn_kill(task);  // ended already: nothing
  spawn_kill(nullptr);

  // Receiver freed while the task waits for its clock.
  start(x, {20, 0});
  pump.pump();
  EXPECT_EQ(g_task.steps, 1u);
  object_free(x);
  // Well past the wait of 20, so the clock has fired. The task finds its receiver gone and
  // completes without a second step.
  time.poll_at(1000.0);
  pump.pump_until_idle();
  EXPECT_EQ(g_task.steps, 1u);
  EXPECT_EQ(g_task.completions, 1);
}

TEST_F(ScheduleTest, AFrontTaskStepsAheadOfQueuedWork) {
  // The unary plus turns the lambda into a plain function pointer, which to_method can take.
  qelem* other = qelem_new(nullptr, zub::to_method(+[](void*) { g_order.push_back("other"); }));
  schedule_thing* x = schedule_make_thing(8);
  for (int16_t front : {0, 1}) {
    SCOPED_TRACE(front);
    g_order.clear();
    // The other element is queued before the task is spawned, so plain queue order gives "other"
    // first. Only a task with front set to 1 can step ahead of it.
    qelem_set(other);
    // The sole answer is -1, so the task adds exactly one "step" to the order and then completes.
    start(x, {-1}, front);
    pump.pump_until_idle();
    EXPECT_EQ(g_order, front ? (std::vector<std::string>{"step", "other"})
                             : (std::vector<std::string>{"other", "step"}));
    EXPECT_EQ(g_task.completions, 1);
  }
  qelem_free(other);
  object_free(x);
}

}  // namespace
