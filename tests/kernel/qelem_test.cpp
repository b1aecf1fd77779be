// Queue elements, deferred calls and the redraw queue, driven by a manual main-thread pump.
#include "kernel/sched/qelem.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/liveness.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/sysqelem.h"
#include "kernel/services.h"
#include "tests/support/fake_clock.h"
#include "tests/support/hook_guard.h"
#include "tests/support/manual_pump.h"
#include "tests/support/probe.h"
#include "tests/support/recording_console.h"
#include "tests/support/sched_time.h"

namespace {

using zub::test::FakeClock;
using zub::test::HookGuard;
using zub::test::ManualPump;
using zub::test::RecordingConsole;
using zub::test::SchedTime;

// Shared by QelemProbe and Redraw, so one list shows the run order, and its growth shows how much
// a pass ran.
std::vector<std::string> g_qelem_log;

// A queue element that logs its name when it runs, then does its action.
struct QelemProbe {
  std::string name;
  std::function<void()> action;
  int runs = 0;
  qelem* q = nullptr;

  explicit QelemProbe(std::string n, std::function<void()> a = nullptr)
      : name(std::move(n)), action(std::move(a)) {
    // The element is given this probe's address as its argument and hands it back to run. The
    // probe must therefore stay where it is, which is why copying is deleted.
    q = qelem_new(this, zub::to_method(&QelemProbe::run));
  }
  // Freeing also takes a queued element out, so a probe that goes out of scope before its turn is
  // not called later.
  ~QelemProbe() { qelem_free(q); }
  QelemProbe(const QelemProbe&) = delete;
  QelemProbe& operator=(const QelemProbe&) = delete;

  static void run(QelemProbe* p) {
    ++p->runs;
    g_qelem_log.push_back(p->name);
    // The action comes last because it may delete p, as one test does. Nothing may touch p after
    // this call.
    if (p->action) p->action();
  }
};

// The probes are held by pointer so that their addresses stay the same while the vector grows; the
// elements keep those addresses.
std::vector<std::unique_ptr<QelemProbe>> make_probes(int n) {
  std::vector<std::unique_ptr<QelemProbe>> v;
  for (int i = 0; i < n; ++i) v.push_back(std::make_unique<QelemProbe>(std::to_string(i)));
  return v;
}

// Runs whatever is queued, with no limit, so that no test sees another's leftovers.
void drain_queues() {
  // The two queues spell "no limit" differently. Here a zero or negative throttle runs nothing, so
  // a huge count is used. The redraw queue takes -2 for no limit, while -1 would just read the old
  // value.
  int32_t qt = sched_setqueuethrottle(1 << 30, nullptr);
  int32_t st = sysqelem_setthrottle(-2, nullptr);
  double period = zub::sysqelem_flushperiod();
  // A negative period makes redraw passes wait for the clock. A positive one is set first so that
  // the loop below cannot spin on a pass that is still too soon.
  zub::sysqelem_setflushperiod(33.333333);
  while (zub::qelem_queuedcount() > 0) sched_dequeue();
  while (zub::sysqelem_queuedcount() > 0) sysqelem_dequeue();
  // The throttles and the period are put back as found, so draining in the middle of a test does
  // not change its settings.
  sched_setqueuethrottle(qt, nullptr);
  sysqelem_setthrottle(st, nullptr);
  zub::sysqelem_setflushperiod(period);
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Draining comes first, while the pump's callbacks are not yet connected, and the log is
    // cleared last, so that leftovers running here leave no names in it.
    drain_queues();
    pump.on_dequeue([] { sched_dequeue(); });
    pump.on_redraw([] { sysqelem_dequeue(); });
    g_qelem_log.clear();
  }
  void TearDown() override {
    drain_queues();
    // Fixed values rather than saved ones: tests change these settings freely, and some end
    // without putting them back.
    sched_setqueuethrottle(10, nullptr);
    sysqelem_setthrottle(1000, nullptr);
    zub::sysqelem_setflushperiod(33.333333);
  }

  // Pumps until idle (at most `limit` rounds) and answers how many elements each queue pass
  // ran.
  std::vector<size_t> passes(int limit = 20) {
    std::vector<size_t> ran;
    // The limit matters for a queue that keeps asking without running anything, as with a throttle
    // of zero; without it this loop would not end.
    for (int i = 0; i < limit && pump.dequeue_pending(); ++i) {
      size_t before = g_qelem_log.size();
      pump.pump();
      ran.push_back(g_qelem_log.size() - before);
    }
    return ran;
  }

  ManualPump pump;
};

// ---- queue elements ----

TEST_F(QueueTest, SettingAnElementAgainBeforeItRunsRunsItOnce) {
  // The order a, b also shows that setting a queued element again leaves it in its place and does
  // not move it behind b.
  QelemProbe a("a"), b("b");
  qelem_set(a.q);
  qelem_set(b.q);
  qelem_set(a.q);
  qelem_idleset(a.q);
  EXPECT_TRUE(pump.dequeue_pending());
  EXPECT_EQ(zub::qelem_queuedcount(), 2);
  pump.pump_until_idle();
  EXPECT_EQ(g_qelem_log, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.runs, 1);
}

TEST_F(QueueTest, APassRunsAtMostTheThrottleAndAsksForAnotherWhileWorkRemains) {
  struct Case {
    int32_t throttle;
    int queued;
    std::vector<size_t> passes;
  };
  const Case cases[] = {
      {10, 25, {10, 10, 5}},
      {10, 10, {10}},
      {30, 25, {25}},
      {1, 3, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("throttle " + std::to_string(c.throttle) + ", " + std::to_string(c.queued) +
                 " queued");
    g_qelem_log.clear();
    sched_setqueuethrottle(c.throttle, nullptr);
    auto probes = make_probes(c.queued);
    for (auto& p : probes) qelem_set(p->q);
    // With 25 queued and a throttle of 10 the passes run 10, 10 and 5. With exactly 10 queued
    // there is one pass and no empty one after it.
    EXPECT_EQ(passes(), c.passes);
    EXPECT_FALSE(pump.dequeue_pending());
    // Oldest first.
    for (int i = 0; i < c.queued; ++i) EXPECT_EQ(g_qelem_log[size_t(i)], std::to_string(i));
  }
}

TEST_F(QueueTest, AThrottleOfZeroOrLessRunsNothingAndKeepsAskingThePump) {
  for (int32_t throttle : {0, -5}) {
    sched_setqueuethrottle(throttle, nullptr);
    QelemProbe a("a");
    qelem_set(a.q);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(pump.dequeue_pending());
      pump.pump();
    }
    EXPECT_TRUE(pump.dequeue_pending());
    EXPECT_EQ(a.runs, 0);
    // The throttle must be raised before pump_until_idle, because at zero or below the queue goes
    // on asking and never becomes idle.
    sched_setqueuethrottle(10, nullptr);
    pump.pump_until_idle();
    EXPECT_EQ(a.runs, 1);
  }
}

TEST_F(QueueTest, FrontPutsAnElementAtTheHeadAndMovesOneThatIsQueued) {
  // Three sets give a, b, c. Putting d in front gives d, a, b, c, and moving b gives b, d, a, c.
  QelemProbe a("a"), b("b"), c("c"), d("d");
  qelem_set(a.q);
  qelem_set(b.q);
  qelem_set(c.q);
  qelem_front(d.q);      // not set: goes to the head
  qelem_idlefront(b.q);  // queued: moves to the head
  pump.pump_until_idle();
  EXPECT_EQ(g_qelem_log, (std::vector<std::string>{"b", "d", "a", "c"}));
}

TEST_F(QueueTest, AnElementPutAtTheFrontDuringAPassRunsNextWithinTheCount) {
  QelemProbe e("e");
  // e is declared before a because this action refers to it. When a runs, b is the one left
  // waiting, and e goes in ahead of it. The pass has one run left of its two, which e takes, so b
  // waits for the second pass.
  QelemProbe a("a", [&] { qelem_front(e.q); });
  QelemProbe b("b");
  qelem_set(a.q);
  qelem_set(b.q);
  // Two were queued when the pass began: it runs two, the front one among them.
  EXPECT_EQ(passes(), (std::vector<size_t>{2, 1}));
  EXPECT_EQ(g_qelem_log, (std::vector<std::string>{"a", "e", "b"}));
}

TEST_F(QueueTest, AnElementThatSetsItselfWhileRunningRunsAgainInTheNextPass) {
  QelemProbe* self = nullptr;
  // An element is no longer marked as set once it starts to run, so the first call here queues it
  // again and the second adds nothing. Each pass is limited to what was queued at its start, so
  // the three runs fall into three passes instead of one endless pass.
  QelemProbe a("a", [&] {
    if (self->runs < 3) {
      qelem_set(self->q);
      qelem_set(self->q);
    }
  });
  self = &a;
  qelem_set(a.q);
  EXPECT_EQ(passes(), (std::vector<size_t>{1, 1, 1}));
  EXPECT_EQ(a.runs, 3);
}

TEST_F(QueueTest, UnsetAndFreeTakeAQueuedElementOut) {
  QelemProbe a("a"), b("b");
  auto c = std::make_unique<QelemProbe>("c");
  qelem_set(a.q);
  qelem_set(b.q);
  qelem_set(c->q);
  qelem_unset(b.q);
  qelem_idleunset(b.q);  // not set any more: nothing
  c.reset();             // qelem_free of a queued element
  // Three were set; b was unset and c was freed, which leaves a.
  EXPECT_EQ(zub::qelem_queuedcount(), 1);
  pump.pump_until_idle();
  EXPECT_EQ(g_qelem_log, (std::vector<std::string>{"a"}));
  // Null elements are ignored.
  qelem_set(nullptr);
  qelem_front(nullptr);
  qelem_unset(nullptr);
  qelem_free(nullptr);
}

TEST_F(QueueTest, AnElementMayFreeItselfWhileRunning) {
  auto* b = new QelemProbe("b");
  QelemProbe a("a", [&] {
    // Frees an element that the running pass has already counted. The pass began with three and
    // must cope with finding one fewer.
    delete b;  // frees b's element, queued behind a
    b = nullptr;
  });
  QelemProbe* self = nullptr;
  // c deletes its own probe, and so its element, from inside the element's call. The queue must
  // not use the element after the call returns.
  auto* c = new QelemProbe("c", [&] { delete self; });
  self = c;
  qelem_set(a.q);
  qelem_set(b->q);
  qelem_set(c->q);
  pump.pump_until_idle();
  EXPECT_EQ(g_qelem_log, (std::vector<std::string>{"a", "c"}));
}

TEST_F(QueueTest, QueueQueriesAndSwitches) {
  // Starts at -1 so that an action that never ran cannot be taken for an answer of 0 or 1.
  int32_t inside = -1;
  QelemProbe a("a", [&] { inside = sched_isinqueue(); });
  qelem_set(a.q);
  EXPECT_EQ(sched_isinqueue(), 0);
  pump.pump_until_idle();
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(sched_isinqueue(), 0);

  // Idle when fewer than 10 are queued, counting up to the throttle.
  auto probes = make_probes(10);
  for (int i = 0; i < 9; ++i) qelem_set(probes[size_t(i)]->q);
  EXPECT_EQ(sched_idledequeue(), 1);
  qelem_set(probes[9]->q);
  EXPECT_EQ(sched_idledequeue(), 0);
  sched_setqueuethrottle(5, nullptr);
  // Ten are still queued, but counting stops at the throttle of 5, and 5 is fewer than 10, so the
  // answer is idle again.
  EXPECT_EQ(sched_idledequeue(), 1);
  EXPECT_TRUE(g_qelem_log.size() == 1);  // it runs nothing

  // The throttle answers the old value; -1 leaves it.
  int32_t old = 0;
  EXPECT_EQ(sched_setqueuethrottle(7, &old), 5);
  EXPECT_EQ(old, 5);
  EXPECT_EQ(sched_setqueuethrottle(-1, &old), 7);
  // Answering 7 here proves that the -1 above did not become the throttle. It also puts back 10
  // for the passes below.
  EXPECT_EQ(sched_setqueuethrottle(10, nullptr), 7);

  // A disabled queue runs nothing but keeps asking the pump.
  EXPECT_EQ(sched_disablequeue(1), 0);
  pump.pump();
  EXPECT_EQ(g_qelem_log.size(), 1u);
  EXPECT_TRUE(pump.dequeue_pending());
  EXPECT_EQ(sched_disablequeue(0), 1);
  pump.pump_until_idle();
  // One entry from a at the start and ten from the probes.
  EXPECT_EQ(g_qelem_log.size(), 11u);

  // The pass counter advances with every pass.
  int32_t before = zub::sched_passcount();
  sched_dequeue();
  sysqelem_dequeue();
  // One counter serves both queues: an idle pass and a redraw pass each add one, even with nothing
  // queued.
  EXPECT_EQ(zub::sched_passcount(), before + 2);
}

TEST_F(QueueTest, TheFirstElementPublishesSetOwner) {
  QelemProbe a("a");
  EXPECT_EQ(gensym("qelem_setowner")->thing, reinterpret_cast<void*>(&qelem_setowner));
}

TEST_F(QueueTest, PrintQueuePostsPositionAndAddress) {
  QelemProbe a("a"), b("b");
  qelem_set(a.q);
  qelem_set(b.q);
  RecordingConsole console;
  sched_printqueue();
  // Builds the text the way the console is expected to show it: hexadecimal digits with no 0x in
  // front.
  auto hex = [](const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(uintptr_t(p)));
    return std::string(buf);
  };
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"0: " + hex(a.q), "1: " + hex(b.q)}));
}

TEST_F(QueueTest, EachElementRunsInAQueueEventContextAboutItsArgument) {
  // The context before the pass, null or not. The element's context must link back to it and must
  // give way to it again afterwards.
  eventcontext* outer = eventcontext_get();
  eventcontext seen{};
  QelemProbe a("a", [&] {
    ASSERT_NE(eventcontext_get(), nullptr);
    // Copied by value, since the context is closed when the element returns and a kept pointer
    // could not be read after the pass.
    seen = *eventcontext_get();
  });
  qelem_set(a.q);
  pump.pump_until_idle();
  EXPECT_EQ(seen.cls, EVENTCONTEXT_CLASS_QUEUE);
  EXPECT_EQ(seen.variant, 0);
  EXPECT_EQ(seen.value, 0);
  EXPECT_EQ(seen.obj, reinterpret_cast<object*>(&a));
  EXPECT_EQ(seen.previous, outer);
  EXPECT_EQ(eventcontext_get(), outer) << "closed after the element ran";
}

TEST_F(QueueTest, CommandPeriodStopsTheSchedulerUnlessSomethingForbidsIt) {
  zub::AppServices& app = zub::app_services();
  // Static because the hooks below are function pointers and their lambdas cannot capture. The
  // plus sign turns each lambda into such a pointer, from which HookGuard deduces its type.
  static bool s_down, s_disabled;
  HookGuard g1(app.cmd_period_down, +[] { return s_down; });
  HookGuard g2(app.disableschedstop, +[] { return s_disabled; });
  HookGuard g3(app.ouchstring, +[](const char*) {});
  SchedTime time;
  struct Case {
    const char* what;
    bool down, disabled, ignored, suspended, stops;
  };
  const Case cases[] = {
      {"held", true, false, false, false, true},
      {"not held", false, false, false, false, false},
      {"preference", true, true, false, false, false},
      {"alert", true, false, true, false, false},
      {"suspended", true, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s_down = c.down;
    s_disabled = c.disabled;
    if (c.ignored) sched_ignorecancel(1);
    if (c.suspended) sched_suspend();
    // A pass is where the key is looked at: the scheduler stops here if the key is held and
    // neither the preference, an alert nor a suspension forbids it.
    sched_dequeue();
    EXPECT_EQ(zub::sched_isstopped(), c.stops);
    // Undoes the stop before the next case, which would otherwise begin with the scheduler already
    // stopped.
    sched_restart();
    if (c.suspended) sched_resume();
    if (c.ignored) {
      // Ends the alert and lets its second of grace pass.
      sched_ignorecancel(0);
      time.poll(time.now() + 1000.0);
      EXPECT_FALSE(zub::sched_cancelignored());
    }
    // Released before draining, since the passes made there would look at the key again and could
    // stop the scheduler for the next case.
    s_down = false;
    drain_queues();
  }
}

TEST_F(QueueTest, CommandPeriodIsIgnoredUntilASecondAfterTheAlertCloses) {
  SchedTime time;
  // The call answers the previous setting: 0 on the first call and 1 on the closing one.
  EXPECT_EQ(sched_ignorecancel(1), 0);
  EXPECT_TRUE(zub::sched_cancelignored());
  EXPECT_EQ(sched_ignorecancel(0), 1);
  // The grace period counts from time 0, when the alert closed. At 999 ms the key is still
  // ignored, and at exactly 1000 ms it works again.
  time.poll_at(999.0);
  EXPECT_TRUE(zub::sched_cancelignored());
  time.poll_at(1000.0);
  EXPECT_FALSE(zub::sched_cancelignored());
}

// ---- deferred calls ----

// Receivers with an id; they can own queue elements.
using qelem_thing = zub::test::Probe;
constexpr auto& make_thing = zub::test::probe;

// What a deferred function saw.
struct Call {
  long receiver_id;
  std::string selector;
  std::vector<long> values;
  // Lets whole lists of calls be compared with one EXPECT_EQ, receiver, selector and values
  // together.
  bool operator==(const Call&) const = default;
};
std::vector<Call> g_qelem_calls;

void record_call(qelem_thing* x, symbol* s, long argc, atom* argv) {
  // A null receiver is logged as -1 and a null selector as empty text, so such a call shows up in
  // the comparison instead of crashing the test.
  Call c{x ? x->id : -1, s ? s->name : "", {}};
  for (long i = 0; i < argc; ++i) c.values.push_back(long(atom_getlong(argv + i)));
  g_qelem_calls.push_back(c);
}
method record_fn() { return zub::to_method(&record_call); }

class DeferTest : public QueueTest {
 protected:
  void SetUp() override {
    // The base set-up drains the queues first. Deferred calls left from an earlier test may run
    // then and log here, so this log is cleared after it.
    QueueTest::SetUp();
    g_qelem_calls.clear();
  }
};

TEST_F(DeferTest, DeferOnTheMainThreadCallsAtOnceAndAnswersNull) {
  qelem_thing* x = make_thing(7);
  atom av[2];
  atom_setlong(av, 1);
  atom_setlong(av + 1, 2);
  // Null means that nothing was queued: the call has already run by the time defer returns, with
  // the caller's own selector and atoms.
  EXPECT_EQ(defer(x, record_fn(), gensym("now"), 2, av), nullptr);
  EXPECT_EQ(defer_medium(x, record_fn(), gensym("medium"), 1, av), nullptr);
  EXPECT_EQ(g_qelem_calls, (std::vector<Call>{{7, "now", {1, 2}}, {7, "medium", {1}}}));
  EXPECT_EQ(zub::qelem_queuedcount(), 0);
  object_free(x);
}

TEST_F(DeferTest, DeferredCallsRunInOrderWithTheirAtomsCopied) {
  qelem_thing* x = make_thing(1);
  // From another thread, `defer` queues at the tail.
  std::thread([&] {
    atom av[2];
    for (long i = 1; i <= 3; ++i) {
      atom_setlong(av, i);
      atom_setlong(av + 1, i * 10);
      EXPECT_NE(defer(x, record_fn(), gensym("later"), 2, av), nullptr);
      atom_setlong(av, 99);  // the queued call keeps its own copy
    }
  }).join();
  atom one;
  atom_setlong(&one, 5);
  // Unlike defer, defer_front and defer_low queue even when called on the main thread, and so they
  // return a record here.
  EXPECT_NE(defer_front(x, record_fn(), gensym("first"), 1, &one), nullptr);
  // A negative count or missing atoms are no atoms.
  EXPECT_NE(defer_low(x, record_fn(), gensym("none"), -3, &one), nullptr);
  EXPECT_NE(defer_low(x, record_fn(), gensym("none"), 4, nullptr), nullptr);
  EXPECT_TRUE(g_qelem_calls.empty());
  pump.pump_until_idle();
  EXPECT_EQ(g_qelem_calls, (std::vector<Call>{{1, "first", {5}},
                                        {1, "later", {1, 10}},
                                        {1, "later", {2, 20}},
                                        {1, "later", {3, 30}},
                                        {1, "none", {}},
                                        {1, "none", {}}}));
  object_free(x);
}

TEST_F(DeferTest, FreeingTheReceiverRemovesItsDeferredCalls) {
  // A first round makes whatever is made on first use (classes, tables), then the count.
  qelem_thing* first = make_thing(0);
  defer_low(first, record_fn(), gensym("a"), 0, nullptr);
  object_free(first);
  // Taken with the queue empty and no test receiver alive, so any record left over at the end
  // shows as a higher count.
  const size_t live = zub::live_objects().size();
  qelem_thing* gone = make_thing(1);
  qelem_thing* stays = make_thing(2);
  defer_low(gone, record_fn(), gensym("a"), 0, nullptr);
  defer_low(stays, record_fn(), gensym("b"), 0, nullptr);
  defer_front(gone, record_fn(), gensym("c"), 0, nullptr);
  EXPECT_EQ(zub::qelem_queuedcount(), 3);
  // Two of the three calls belong to gone, one at the head and one at the tail. Both must go,
  // while the call for stays keeps its place.
  object_free(gone);
  EXPECT_EQ(zub::qelem_queuedcount(), 1);
  pump.pump_until_idle();
  EXPECT_EQ(g_qelem_calls, (std::vector<Call>{{2, "b", {}}}));
  object_free(stays);
  // The purged calls' records went with them.
  EXPECT_EQ(zub::live_objects().size(), live);
}

TEST_F(DeferTest, CallsThatAreNotPurgedFindTheirReceiverGoneAndRunNothing) {
  using Queue = void* (*)(void*, method, symbol*, int16_t, atom*);
  struct Case {
    const char* what;
    Queue queue;
    const char* selector;
  };
  const Case cases[] = {
      {"idle, tail", &defer_low, "idlepriority"},
      {"idle, head", &defer_front, "idlepriority"},
      {"redraw queue", &defer_sys_low, "redraw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_qelem_calls.clear();
    qelem_thing* x = make_thing(3);
    atom a;
    // An atom is passed along so that the call also has copied data to carry when its receiver is
    // gone.
    atom_setlong(&a, 1);
    ASSERT_NE(c.queue(x, record_fn(), gensym(c.selector), 1, &a), nullptr);
    object_free(x);
    // These selectors are left in the queue when the receiver is freed. Each case uses one queue,
    // so the sum of both counts must be 1.
    EXPECT_EQ(zub::qelem_queuedcount() + zub::sysqelem_queuedcount(), 1);
    pump.pump_until_idle();
    EXPECT_TRUE(g_qelem_calls.empty());
    // The call is used up although it did nothing; it is not kept for another try.
    EXPECT_EQ(zub::qelem_queuedcount() + zub::sysqelem_queuedcount(), 0);
  }
}

TEST_F(DeferTest, ACallWhoseReceiverAddressNowHoldsAnotherObjectRunsNothing) {
  // The receiver's address starts a new life in the registry, as when it is freed and the
  // same memory is handed to a new object before the call runs.
  qelem_thing* x = make_thing(6);
  ASSERT_NE(defer_low(x, record_fn(), gensym("idlepriority"), 0, nullptr), nullptr);
  ASSERT_NE(defer_sys_low(x, record_fn(), gensym("draw"), 0, nullptr), nullptr);
  // Adding the same address again gives it a new life while x itself stays usable, so the test
  // does not depend on the allocator handing out the same memory twice.
  zub::live_objects().add(x);
  // The address counts as valid, so a check of validity alone would let both calls run. They have
  // to tell the life they were queued for from the present one.
  ASSERT_TRUE(zub::object_valid(x));
  pump.pump_until_idle();
  EXPECT_TRUE(g_qelem_calls.empty());
  object_free(x);
}

eventcontext g_deferred_context{};
void record_context(qelem_thing*, symbol*, long, atom*) {
  // Copies the context while the call is running, because it is closed afterwards.
  if (eventcontext* ec = eventcontext_get()) g_deferred_context = *ec;
}

TEST_F(DeferTest, ADeferredCallNamesItsReceiverInTheEventContext) {
  // Cleared first, so that values from an earlier run cannot satisfy the checks if the call does
  // not happen.
  g_deferred_context = eventcontext{};
  qelem_thing* x = make_thing(4);
  void* record = defer_low(x, zub::to_method(&record_context), gensym("a"), 0, nullptr);
  ASSERT_NE(record, nullptr);
  pump.pump_until_idle();
  EXPECT_EQ(g_deferred_context.cls, EVENTCONTEXT_CLASS_QUEUE);
  EXPECT_EQ(g_deferred_context.obj, reinterpret_cast<object*>(x)) << "the receiver, not the record";
  object_free(x);
}

TEST_F(DeferTest, DeferSysLowRunsInTheRedrawPassOnly) {
  qelem_thing* x = make_thing(5);
  defer_sys_low(x, record_fn(), gensym("draw"), 0, nullptr);
  EXPECT_FALSE(pump.dequeue_pending());
  EXPECT_TRUE(pump.redraw_pending());
  // An idle pass run by hand must leave the redraw queue alone; the pump then makes the redraw
  // pass that was asked for.
  sched_dequeue();
  EXPECT_TRUE(g_qelem_calls.empty());
  pump.pump();
  EXPECT_EQ(g_qelem_calls, (std::vector<Call>{{5, "draw", {}}}));
  // No owner: freeing the receiver has nothing to purge in the queue.
  object_free(x);
}

// ---- the redraw queue ----

struct Redraw {
  std::string name;
  sysqelem* e;
  void* seen_element = nullptr;
  explicit Redraw(std::string n) : name(std::move(n)) {
    // As with QelemProbe, the element keeps this address, so a Redraw must not be copied or moved.
    e = sysqelem_new(this, zub::to_method(&Redraw::run));
  }
  // A sysqelem is an object of a registered class, so it is freed with object_free, which also
  // takes it out of the queue.
  ~Redraw() { object_free(e); }
  Redraw(const Redraw&) = delete;
  Redraw& operator=(const Redraw&) = delete;
  static void run(Redraw* r, sysqelem* e) {
    // A redraw function gets its element as a second argument, which idle elements are not given
    // here. It is kept so that a test can compare it.
    r->seen_element = e;
    g_qelem_log.push_back(r->name);
  }
};

TEST_F(QueueTest, RedrawPassRunsAtMostItsThrottle) {
  struct Case {
    int32_t throttle;
    int queued;
    std::vector<size_t> passes;
  };
  const Case cases[] = {{1000, 5, {5}}, {3, 5, {3, 2}}, {-2, 5, {5}}, {1, 2, {1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("throttle " + std::to_string(c.throttle));
    g_qelem_log.clear();
    sysqelem_setthrottle(c.throttle, nullptr);
    std::vector<std::unique_ptr<Redraw>> rs;
    for (int i = 0; i < c.queued; ++i) {
      rs.push_back(std::make_unique<Redraw>(std::to_string(i)));
      sysqelem_set(rs.back()->e);
    }
    std::vector<size_t> ran;
    // Follows redraw_pending, not dequeue_pending as passes() does. The bound of 10 rounds keeps a
    // queue that never empties from hanging the test.
    for (int i = 0; i < 10 && pump.redraw_pending(); ++i) {
      size_t before = g_qelem_log.size();
      pump.pump();
      ran.push_back(g_qelem_log.size() - before);
    }
    // With 5 queued and a throttle of 3 the passes run 3 and 2, while -2 sets no limit and runs
    // the 5 in one pass.
    EXPECT_EQ(ran, c.passes);
    for (int i = 0; i < c.queued; ++i) EXPECT_EQ(g_qelem_log[size_t(i)], std::to_string(i));
  }
  // 0 runs nothing and keeps asking.
  sysqelem_setthrottle(0, nullptr);
  Redraw r("r");
  sysqelem_set(r.e);
  pump.pump();
  pump.pump();
  EXPECT_TRUE(pump.redraw_pending());
  EXPECT_EQ(zub::sysqelem_queuedcount(), 1);
  int32_t old = 0;
  // For this queue too, -1 reads the throttle and leaves it as it is.
  EXPECT_EQ(sysqelem_setthrottle(-1, &old), 0);
  EXPECT_EQ(old, 0);
}

TEST_F(QueueTest, RedrawElementsCoalesceUnsetAndFree) {
  Redraw a("a"), b("b");
  auto c = std::make_unique<Redraw>("c");
  sysqelem_set(a.e);
  sysqelem_set(a.e);
  sysqelem_set(b.e);
  sysqelem_set(c->e);
  sysqelem_unset(b.e);
  c.reset();  // its free function takes it out of the queue
  // Four sets on three elements leave one queued: a counts once, b was unset and c was freed.
  EXPECT_EQ(zub::sysqelem_queuedcount(), 1);
  pump.pump_until_idle();
  EXPECT_EQ(g_qelem_log, (std::vector<std::string>{"a"}));
  EXPECT_EQ(a.seen_element, a.e);

  // The class is registered and answers "set" and "unset" by message.
  EXPECT_NE(class_findbyname(gensym("nobox"), gensym("sysqelem")), nullptr);
  // b was unset earlier, so the message alone is what puts it back in the queue.
  object_method(b.e, gensym("set"));
  EXPECT_EQ(zub::sysqelem_queuedcount(), 1);
  object_method(b.e, gensym("unset"));
  EXPECT_EQ(zub::sysqelem_queuedcount(), 0);
}

TEST_F(QueueTest, ANegativeFlushPeriodKeepsRedrawPassesThatFarApart) {
  FakeClock clock(2.0e12);
  Redraw a("a");
  // This pass fixes the moment from which the gap is measured. It runs before the negative period
  // is set, so it cannot be held back itself.
  sysqelem_dequeue();  // a pass that ends now
  zub::sysqelem_setflushperiod(-20.0);
  clock.advance(10.0);
  sysqelem_set(a.e);
  // 10 ms after the last pass, less than the 20 asked for. The pass held back must ask the pump
  // again, or the element would wait until something else was set.
  pump.pump();
  EXPECT_TRUE(g_qelem_log.empty());
  EXPECT_TRUE(pump.redraw_pending());  // asked again
  clock.advance(10.0);
  pump.pump();  // exactly 20 ms: still too soon
  EXPECT_TRUE(g_qelem_log.empty());
  // At 20.5 ms the gap is longer than the period. The wait must exceed 20 ms, not just reach it,
  // so this small step is what lets the element run.
  clock.advance(0.5);
  pump.pump();
  EXPECT_EQ(g_qelem_log, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(pump.redraw_pending());
}

}  // namespace
