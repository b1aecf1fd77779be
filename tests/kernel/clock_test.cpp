// Clocks on a fake time line: lateness and the slop, offsets, the order of equal times, the poll
// throttle, setting and unsetting from inside callbacks, owners that are freed, the main-thread
// delivery and the old whole-millisecond readers.
#include "kernel/sched/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"
#include "tests/support/sched_time.h"

namespace {

using zub::test::SchedTime;

// What fired, in order, with the logical time each callback saw.
struct Fired {
  std::string name;
  double time;
  bool operator==(const Fired&) const = default;
};
std::vector<Fired> g_fired;

// The argument of a probe clock: its name, its clock and what else it does when it fires.
struct ClockProbe {
  std::string name;
  zubclock* clock = nullptr;
  std::function<void(ClockProbe&)> also;
};

void probe_fn(ClockProbe* p) {
  double t = 0.0;
  clock_getftime(&t);
  g_fired.push_back({p->name, t});
  if (p->also) p->also(*p);
}

class ClockTest : public ::testing::Test {
 protected:
  ClockTest() { g_fired.clear(); }
  ~ClockTest() override {
    for (ClockProbe* p : probes_) {
      clock_free(p->clock);
      delete p;
    }
  }
  ClockProbe& probe(const std::string& name) {
    auto* p = new ClockProbe{name, nullptr, nullptr};
    p->clock = clock_new(p, zub::to_method(&probe_fn));
    probes_.push_back(p);
    return *p;
  }
  double at(double offset) const { return time.base() + offset; }
  // The fired list with times relative to the base.
  std::vector<Fired> fired() const {
    std::vector<Fired> out = g_fired;
    for (Fired& f : out) f.time -= time.base();
    return out;
  }
  std::vector<std::string> fired_names() const {
    std::vector<std::string> out;
    for (const Fired& f : g_fired) out.push_back(f.name);
    return out;
  }

  SchedTime time;
  std::vector<ClockProbe*> probes_;
};

TEST_F(ClockTest, LatenessWithinTheSlopKeepsTheClocksOwnTime) {
  struct Row {
    double time, offset;  // as set, relative to the base
    double poll;          // the poll's time
    bool runs;
    double seen;  // logical time in the callback
  };
  const Row rows[] = {
      {1000, 0, 999.9, false, 0},   // not due yet
      {1000, 0, 1000, true, 1000},  // on time
      {1000, 0, 1010, true, 1000},  // 10 ms late: within the slop of 25
      {1000, 0, 1024.9, true, 1000},
      {1000, 0, 1025, true, 1025},  // late by the slop exactly: the poll's time
      {1000, 0, 1040, true, 1040},  // 40 ms late
      {100, -5, 94, false, 0},      // due at 95
      {100, -5, 95, true, 100},     // on time: the nominal time, not the due time
      {100, 10, 105, false, 0},     // due at 110
      {100, 10, 120, true, 100},
  };
  double start = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.time << " " << r.offset << " polled at " << r.poll);
    start += 10000;  // each row on a fresh stretch of the time line
    g_fired.clear();
    ClockProbe& p = probe("c");
    clock_fset2(p.clock, at(start + r.time), r.offset);
    time.poll_at(start + r.poll);
    if (r.runs) {
      ASSERT_EQ(g_fired.size(), 1u);
      EXPECT_DOUBLE_EQ(g_fired[0].time - time.base(), start + r.seen);
    } else {
      EXPECT_TRUE(g_fired.empty());
      clock_unset(p.clock);
    }
  }
}

TEST_F(ClockTest, ASlopChangeMovesTheBoundary) {
  double old = sched_setslop(5.0, nullptr);
  ClockProbe& p = probe("c");
  clock_fset(p.clock, at(1000));
  time.poll_at(1010);  // 10 ms late: beyond the slop of 5
  sched_setslop(old, nullptr);
  EXPECT_EQ(fired(), (std::vector<Fired>{{"c", 1010}}));
  EXPECT_EQ(sched_setslop(-1.0, nullptr), old);
}

TEST_F(ClockTest, ClocksOfEqualTimeRunInTheOrderTheyWereSet) {
  ClockProbe& a = probe("a");
  ClockProbe& b = probe("b");
  ClockProbe& c = probe("c");
  ClockProbe& d = probe("d");
  ClockProbe& early = probe("early");
  ClockProbe& late = probe("late");
  clock_fset(a.clock, at(500));
  clock_fset(late.clock, at(600));
  clock_fset(b.clock, at(500));
  clock_fset(c.clock, at(500));
  clock_fset2(d.clock, at(490), 10);  // due at 500 too, set last
  clock_fset(early.clock, at(400));
  // Setting a set clock moves it: "a" now comes after the others of its time.
  clock_fset(a.clock, at(500));
  time.poll_at(700);
  EXPECT_EQ(fired_names(), (std::vector<std::string>{"early", "b", "c", "d", "a", "late"}));
}

TEST_F(ClockTest, ManyClocksStayInOrder) {
  // Enough clocks for several levels of the list, set in a scrambled order with many equal
  // times; they must come out by time, and by order of setting within a time.
  std::vector<ClockProbe*> ps;
  std::vector<std::pair<int, int>> expect;  // (time, order of setting)
  for (int i = 0; i < 400; ++i) {
    ClockProbe& p = probe(std::to_string(i));
    int t = (i * 37) % 50;
    clock_fset(p.clock, at(100 + t));
    expect.emplace_back(t, i);
    ps.push_back(&p);
  }
  // Unset every seventh: what remains still runs in order.
  for (int i = 0; i < 400; i += 7) clock_unset(ps[i]->clock);
  std::erase_if(expect, [](auto& e) { return e.second % 7 == 0; });
  std::stable_sort(expect.begin(), expect.end(),
                   [](auto& x, auto& y) { return x.first < y.first; });
  int32_t throttle = sched_setpollthrottle(-1, nullptr);
  sched_setpollthrottle(-1 - 1, nullptr);  // no limit
  time.poll_at(1000);
  sched_setpollthrottle(throttle, nullptr);
  std::vector<std::string> want;
  for (auto& e : expect) want.push_back(std::to_string(e.second));
  EXPECT_EQ(fired_names(), want);
}

TEST_F(ClockTest, DelaysCountFromTheSchedulersTime) {
  ClockProbe& neg = probe("neg");
  ClockProbe& plain = probe("plain");
  ClockProbe& frac = probe("frac");
  ClockProbe& off = probe("off");
  time.poll_at(100);           // the scheduler's time is now the base + 100
  clock_delay(neg.clock, -3);  // counts as 0
  clock_delay(plain.clock, 20);
  clock_fdelay(frac.clock, 20.5);
  clock_fdelay2(off.clock, 30, -5);  // nominal 130, due 125
  EXPECT_EQ(time.poll_at(100), 1);
  EXPECT_EQ(time.poll_at(119.9), 0);
  EXPECT_EQ(time.poll_at(124.9), 2);
  EXPECT_EQ(time.poll_at(125), 1);
  EXPECT_EQ(fired(),
            (std::vector<Fired>{{"neg", 100}, {"plain", 120}, {"frac", 120.5}, {"off", 130}}));
}

TEST_F(ClockTest, APollRunsAtMostTheThrottlesNumberOfClocks) {
  struct Row {
    int32_t throttle;
    size_t first, second;  // clocks run by the first and second poll of 30 due clocks
  };
  const Row rows[] = {{20, 20, 30}, {5, 5, 10}, {0, 0, 0}, {-1 - 1, 30, 30}};
  int32_t saved = sched_setpollthrottle(-1, nullptr);
  double start = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.throttle);
    start += 1000;
    g_fired.clear();
    sched_setpollthrottle(r.throttle, nullptr);
    std::vector<ClockProbe*> ps;
    for (int i = 0; i < 30; ++i) {
      ClockProbe& p = probe(std::to_string(i));
      clock_fset(p.clock, at(start + i));
      ps.push_back(&p);
    }
    time.poll_at(start + 100);
    EXPECT_EQ(g_fired.size(), r.first);
    time.poll_at(start + 100);
    EXPECT_EQ(g_fired.size(), r.second);
    for (ClockProbe* p : ps) clock_unset(p->clock);
  }
  sched_setpollthrottle(saved, nullptr);
  EXPECT_EQ(saved, 20);
}

TEST_F(ClockTest, CallbacksMaySetUnsetAndFreeClocks) {
  ClockProbe& victim = probe("victim");
  ClockProbe& again = probe("again");
  ClockProbe& later = probe("later");
  ClockProbe& killer = probe("killer");
  ClockProbe& early = probe("early");
  // A clock that its callback frees, outside the fixture's list.
  auto* self = new ClockProbe{"self", nullptr, nullptr};
  self->clock = clock_new(self, zub::to_method(&probe_fn));
  self->also = [](ClockProbe& p) {
    clock_free(p.clock);
    p.clock = nullptr;
  };
  killer.also = [&](ClockProbe&) { clock_unset(victim.clock); };
  int rounds = 0;
  again.also = [&](ClockProbe& p) {
    if (++rounds == 1) clock_fdelay(p.clock, 50);  // once more, later
  };
  // Sets a clock earlier than those still due in this poll: it runs next.
  early.also = [&](ClockProbe&) { clock_fdelay(later.clock, -10); };
  clock_fset(killer.clock, at(100));
  clock_fset(victim.clock, at(105));
  clock_fset(self->clock, at(110));
  clock_fset(early.clock, at(115));
  clock_fset(again.clock, at(120));
  time.poll_at(120);
  EXPECT_EQ(fired(),
            (std::vector<Fired>{
                {"killer", 100}, {"self", 110}, {"early", 115}, {"later", 105}, {"again", 120}}));
  EXPECT_EQ(self->clock, nullptr);
  delete self;
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 1);  // "again", for 170
  g_fired.clear();
  time.poll_at(170);
  EXPECT_EQ(fired(), (std::vector<Fired>{{"again", 170}}));
}

TEST_F(ClockTest, AClockThatSetsItselfForNowCannotHoldThePollForever) {
  ClockProbe& p = probe("loop");
  p.also = [](ClockProbe& q) { clock_fdelay(q.clock, 0); };
  clock_fset(p.clock, at(10));
  EXPECT_EQ(time.poll_at(10), 20);  // the throttle's number of rounds, then the poll returns
  EXPECT_EQ(g_fired.size(), 20u);
  clock_unset(p.clock);
}

TEST_F(ClockTest, UnsettingAndFreeingTakeClocksOutOfTheList) {
  ClockProbe& a = probe("a");
  ClockProbe& b = probe("b");
  clock_unset(a.clock);  // not set: nothing happens
  clock_fset(a.clock, at(10));
  clock_fset(b.clock, at(20));
  EXPECT_EQ(clock_isset_nolock(a.clock), 1);
  clock_unset(a.clock);
  clock_unset(a.clock);
  EXPECT_EQ(clock_isset_nolock(a.clock), 0);
  zubclock* c = clock_new(nullptr, zub::to_method(&probe_fn));
  clock_fset(c, at(15));
  clock_free(c);  // freed while set
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 1);
  time.poll_at(100);
  EXPECT_EQ(fired_names(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(clock_isset_nolock(b.clock), 0);  // not set again after it ran
  clock_unset(nullptr);
  clock_fset(nullptr, 1.0);
}

TEST_F(ClockTest, TimesThatAreNoNumberDoNotBreakTheOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  ClockProbe& a = probe("a");
  ClockProbe& n = probe("nan");
  ClockProbe& b = probe("b");
  ClockProbe& never = probe("never");
  clock_fset(a.clock, at(10));
  clock_fset(b.clock, at(20));
  clock_fset(n.clock, nan);  // counts as time 0: due at once
  clock_fset2(never.clock, inf, -inf);
  clock_fdelay(a.clock, nan);
  clock_unset(n.clock);
  clock_fset(n.clock, nan);
  time.poll_at(30);
  EXPECT_EQ(fired_names(), (std::vector<std::string>{"a", "nan", "b"}));
  EXPECT_EQ(clock_isset_nolock(never.clock), 1);
  clock_unset(never.clock);
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 0);
}

// An object that owns clocks and does not free them itself.
zubclass* owner_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("clock_test_owner", nullptr, nullptr, sizeof(object), nullptr, 0);
    return k;
  }();
  return c;
}

std::vector<std::string> g_owner_calls;
void owner_fn(object* x) {
  g_owner_calls.push_back(x ? "owner" : "null");
}

TEST_F(ClockTest, FreeingAnOwnerPurgesItsClocks) {
  g_owner_calls.clear();
  void* x = object_alloc(owner_class());
  ASSERT_NE(x, nullptr);
  zubclock* c1 = clock_new(x, zub::to_method(&owner_fn));
  zubclock* c2 = clock_new(x, zub::to_method(&owner_fn));
  ASSERT_EQ(c1->owner, static_cast<object*>(x));
  EXPECT_TRUE(zub::object_mobex(x)->flags & OBEX_FLAG_SCHEDPURGE);
  ClockProbe& other = probe("other");
  clock_fset(c1, at(10));
  clock_fset(c2, at(20));
  clock_fset(other.clock, at(15));
  object_free(x);
  EXPECT_EQ(clock_isset_nolock(c1), 0);
  EXPECT_EQ(clock_isset_nolock(c2), 0);
  time.poll_at(100);
  EXPECT_TRUE(g_owner_calls.empty());
  EXPECT_EQ(fired_names(), (std::vector<std::string>{"other"}));
  // The clocks themselves outlive their owner until freed.
  clock_free(c1);
  clock_free(c2);
}

TEST_F(ClockTest, AFreedOwnerIsNeverCalledEvenWhenItsClockWasNotPurged) {
  g_owner_calls.clear();
  void* x = object_alloc(owner_class());
  // A clock on a scheduler that freeing the owner does not look at.
  zubscheduler* s = scheduler_new();
  zubclock* c = clock_new_withscheduler(x, zub::to_method(&owner_fn), s);
  zubclock* live = clock_new_withscheduler(x, zub::to_method(&owner_fn), s);
  clock_fset(c, 10);
  object_free(x);
  EXPECT_EQ(clock_isset_nolock(c), 1);
  scheduler_run(s, 100);
  EXPECT_TRUE(g_owner_calls.empty());
  EXPECT_EQ(clock_isset_nolock(c), 0);
  // An owner that is alive is called.
  void* y = object_alloc(owner_class());
  clock_setowner(live, static_cast<object*>(y));
  live->arg = y;
  clock_fset(live, 200);
  scheduler_run(s, 300);
  EXPECT_EQ(g_owner_calls, (std::vector<std::string>{"owner"}));
  clock_free(c);
  clock_free(live);
  object_free(y);
  object_free(s);
}

TEST_F(ClockTest, AClockOnTheMainThreadRunsInTheQueuePass) {
  g_owner_calls.clear();
  void* x = object_alloc(owner_class());
  zubclock* c = clock_new(x, zub::to_method(&owner_fn));
  clock_set_mainthread(c, 1);
  clock_fset(c, at(10));
  time.poll_at(20);
  EXPECT_TRUE(g_owner_calls.empty());  // waiting in the queue
  sched_dequeue();
  EXPECT_EQ(g_owner_calls, (std::vector<std::string>{"owner"}));
  // Unsetting the clock also takes a pending delivery back.
  clock_fset(c, at(30));
  time.poll_at(40);
  clock_unset(c);
  sched_dequeue();
  EXPECT_EQ(g_owner_calls.size(), 1u);
  clock_set_mainthread(c, 0);
  clock_fset(c, at(50));
  time.poll_at(60);
  EXPECT_EQ(g_owner_calls.size(), 2u);
  clock_free(c);
  object_free(x);
}

TEST_F(ClockTest, WithoutSettableClocksTheirCallsArePlainClockCalls) {
  ClockProbe& p = probe("p");
  time.poll_at(100);
  zub::BuiltinServices& b = zub::builtin_services();
  b.setclock_fdelay(nullptr, p.clock, 5);
  EXPECT_EQ(p.clock->due, at(105));
  EXPECT_EQ(b.setclock_gettime(nullptr), int32_t(at(100)));
  b.setclock_unset(nullptr, p.clock);
  EXPECT_EQ(clock_isset_nolock(p.clock), 0);
}

TEST_F(ClockTest, ClocksLeaveAHoldersListWhenUnsetOrSetAgain) {
  zubscheduler holder;
  ASSERT_TRUE(zub::clockholder_init(&holder));
  auto hold = [&holder](ClockProbe& p, double due) {
    systhread_mutex_lock(holder.mutex);
    p.clock->time = p.clock->due = due;
    zub::clocklist_insert(&holder, p.clock);
    systhread_mutex_unlock(holder.mutex);
  };
  ClockProbe& a = probe("a");
  ClockProbe& b = probe("b");
  ClockProbe& c = probe("c");
  hold(a, 10);
  hold(b, 5);
  hold(c, 5);
  EXPECT_EQ(zub::clockholder_of(a.clock), &holder);
  EXPECT_EQ(clock_isset_nolock(b.clock), 1);
  EXPECT_EQ(holder.clocks, b.clock);  // equal due times keep the order of setting
  clock_unset(b.clock);
  EXPECT_EQ(clock_isset_nolock(b.clock), 0);
  clock_fset(a.clock, at(100));
  EXPECT_EQ(zub::clockholder_of(a.clock), nullptr);
  EXPECT_EQ(holder.clocks, c.clock);
  EXPECT_EQ(c.clock->next, nullptr);
  time.poll_at(100);
  EXPECT_EQ(fired(), (std::vector<Fired>{{"a", 100}}));
  // A holder's clocks never run in a poll; freeing the holder unsets them.
  hold(b, 0);
  time.poll_at(200);
  zub::clockholder_free(&holder);
  EXPECT_EQ(clock_isset_nolock(b.clock), 0);
  EXPECT_EQ(clock_isset_nolock(c.clock), 0);
  EXPECT_EQ(fired().size(), 1u);
}

TEST_F(ClockTest, WholeMillisecondReadersTruncateTowardZero) {
  zubscheduler* s = scheduler_new();
  scheduler_is_run_by_pluginterface(s);  // its readers get its time as it stands
  zubscheduler* previous = scheduler_set(s);
  struct Row {
    double time;
    int32_t whole;
  };
  const Row rows[] = {{1234.9, 1234}, {-0.5, 0}, {-1.5, -1}, {7.0, 7}, {1.0e12, INT32_MAX}};
  for (const Row& r : rows) {
    scheduler_settime(s, r.time);
    EXPECT_EQ(gettime(), r.whole) << r.time;
    EXPECT_EQ(getschedtime(), r.whole) << r.time;
    EXPECT_EQ(clock_gettime(), r.time);
  }
  scheduler_set(previous);
  object_free(s);
}

}  // namespace
