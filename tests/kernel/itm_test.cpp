// Time models on a fake time line: regular events and their window, the limit per firing, seeks,
// permanent events, tempo and time-signature changes, clock sources and their notifications,
// models by name and scheduler, the dump and the host sync record.
#include "kernel/sched/itm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/itmclock.h"
#include "kernel/sched/itmunits.h"
#include "kernel/sched/scheduler.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/notify_client.h"
#include "tests/support/probe.h"
#include "tests/support/recording_console.h"
#include "tests/support/sched_time.h"

namespace {

using zub::test::RecordingConsole;
using zub::test::S;
using zub::test::SchedTime;

// What fired: the event's name, the position the model answered inside it and the scheduler
// time.
struct ItmFired {
  // The name identifies the event, so order is checked by comparing names.
  std::string name;
  double pos;
  double time;
};
std::vector<ItmFired> g_itm_fired;
// event_fn has no other way to reach the model. The fixture points it at its own `m`, so `pos` is
// meaningful for events set on that model.
itm* g_model = nullptr;

// Passed to the clock by address, so an Event must not move while its clock exists.
struct Event {
  std::string name;
  itmclock* clock = nullptr;
};

// Asks the model for its position while the event runs, which gives the event's own position, and
// the scheduler for the time, which may be slightly earlier than the position suggests.
void event_fn(Event* e) {
  double t = 0.0;
  clock_getftime(&t);
  g_itm_fired.push_back({e->name, itm_getticks(g_model), t});
}

// Lets a zubclock run a std::function: the clock holds a pointer to it, so the function has to
// live until the clock has fired.
void run_fn(std::function<void()>* f) { (*f)(); }

// A client that records the notifications it hears.
struct Client {
  object ob;
  std::vector<std::string>* heard;
};
// Keeps the name of the message and drops its sender and data, so tests compare plain lists of
// names.
void* client_notify(Client* x, symbol*, symbol* msg, void*, void*) {
  x->heard->push_back(msg->name);
  return nullptr;
}
zubclass* itm_client_class() {
  return zub::test::notify_client_class<&client_notify, Client>("itm_test_client");
}

// A model of its own at 125 bpm, where a tick lasts exactly one millisecond.
class ItmTest : public ::testing::Test {
 protected:
  // Each test gets a model under a new name, because models are looked up by name. At 125 bpm and
  // 480 ticks to a quarter, a tick lasts 60000 / (125 * 480) = 1 ms, so positions and poll offsets
  // can be compared directly.
  ItmTest() {
    static int serial = 0;
    g_itm_fired.clear();
    m = itm_new(S(("itm_test_" + std::to_string(++serial)).c_str()), nullptr, nullptr);
    // The reference that the destructor gives back, which then frees the model.
    itm_reference(m);
    g_model = m;
    object_attr_setfloat(m, S("tempo"), 125.0f);
  }
  // Event clocks and clients go first, while the model they are installed in or attached to still
  // exists.
  ~ItmTest() override {
    for (auto& e : events) object_free(e->clock);
    for (Client* c : clients) object_free(c);
    itm_dereference(m);
  }

  // Returns a reference that stays valid while more events are added: the vector holds pointers,
  // so its growth moves those and not the events. The clock gets the Event as its owner, which is
  // what event_fn receives.
  Event& event(const std::string& name, bool permanent = false) {
    auto e = std::make_unique<Event>();
    e->name = name;
    e->clock = itmclock_new(e.get(), nullptr, zub::to_method(&event_fn), nullptr, permanent);
    events.push_back(std::move(e));
    return *events.back();
  }
  Client* client(itm* model) {
    auto* c = static_cast<Client*>(object_alloc(itm_client_class()));
    // Set before attaching, since client_notify writes through this pointer on the first message.
    c->heard = &heard;
    object_attach_byptr(c, model);
    clients.push_back(c);
    return c;
  }
  // Offsets in the tests are milliseconds from the base of the fake time line.
  double T(double offset) const { return time.base() + offset; }
  // Runs f inside a poll at the time (after the clocks due by then).
  void at(double offset, std::function<void()> f) {
    zubclock* c = clock_new(&f, zub::to_method(&run_fn));
    clock_fset(c, T(offset));
    time.poll(T(offset));
    clock_free(c);
  }
  void poll(double offset) { time.poll(T(offset)); }
  std::vector<std::string> fired_names() const {
    std::vector<std::string> out;
    for (const ItmFired& f : g_itm_fired) out.push_back(f.name);
    return out;
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  SchedTime time;
  itm* m = nullptr;
  std::vector<std::unique_ptr<Event>> events;
  std::vector<Client*> clients;
  std::vector<std::string> heard;
};

TEST_F(ItmTest, AnEventThreeTicksAheadRunsInTheSameFiring) {
  at(0, [&] { itm_resume(m); });
  // One firing takes events up to 3 ticks ahead. When a is due at 100, b at 103 is exactly 3 away
  // and runs with it; c at 103.01 is just outside and needs a firing of its own.
  itmclock_set(event("a").clock, m, nullptr, 100);
  itmclock_set(event("b").clock, m, nullptr, 103);
  itmclock_set(event("c").clock, m, nullptr, 103.01);
  poll(100);
  ASSERT_EQ(fired_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g_itm_fired[1].pos, 103);  // its own position, though the transport is at 100
  EXPECT_EQ(g_itm_fired[1].time, T(100));
  // c must not slip in early: 103 is still 0.01 ms short of its position.
  poll(103);
  EXPECT_EQ(g_itm_fired.size(), 2u);
  poll(103.01);
  ASSERT_EQ(fired_names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(g_itm_fired[2].time, T(103.01));
}

TEST_F(ItmTest, EventsSetAndUnsetAheadKeepTheOthersOnTime) {
  at(0, [&] { itm_resume(m); });
  // Sets the earliest event and takes it away again. Whatever wait that started, b must not fire
  // before 200.
  Event& gone = event("gone");
  itmclock_set(gone.clock, m, nullptr, 100);
  itmclock_unset(gone.clock);
  itmclock_set(event("b").clock, m, nullptr, 200);
  poll(150);
  poll(199);
  EXPECT_TRUE(g_itm_fired.empty());
  poll(200);
  ASSERT_EQ(fired_names(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(g_itm_fired[0].time, T(200));
  // An event set before the one the model waits for still comes first, on its own time.
  itmclock_set(event("c").clock, m, nullptr, 300);
  itmclock_set(event("d").clock, m, nullptr, 250);
  // At 240 and 290 nothing is due. At 250 d fires although c was set first, and c follows at 300.
  for (double t : {240.0, 250.0, 290.0, 300.0}) poll(t);
  ASSERT_EQ(fired_names(), (std::vector<std::string>{"b", "d", "c"}));
  EXPECT_EQ(g_itm_fired[1].time, T(250));
  EXPECT_EQ(g_itm_fired[2].time, T(300));
  // A tempo change while waiting moves the wait: 200 ticks at 250 bpm are 100 ms from 300.
  itmclock_set(event("e").clock, m, nullptr, 500);
  // Again an event that comes and goes before e, this time followed by a tempo change, so the wait
  // for e has to be worked out afresh from both.
  itmclock_set(gone.clock, m, nullptr, 310);
  itmclock_unset(gone.clock);
  at(300, [&] { object_attr_setfloat(m, S("tempo"), 250.0f); });
  for (double t : {350.0, 399.0, 400.0}) poll(t);
  ASSERT_EQ(fired_names(), (std::vector<std::string>{"b", "d", "c", "e"}));
  EXPECT_EQ(g_itm_fired[3].time, T(400));
}

TEST_F(ItmTest, EqualPositionsFireInTheOrderTheyWereSet) {
  at(0, [&] { itm_resume(m); });
  itmclock_set(event("late").clock, m, nullptr, 60);
  itmclock_set(event("first").clock, m, nullptr, 50);
  itmclock_set(event("second").clock, m, nullptr, 50);
  Event& moved = event("third");
  itmclock_set(moved.clock, m, nullptr, 10);
  itmclock_set(moved.clock, m, nullptr, 50);  // set again: after the others
  // 1 means that the first clock lies earlier, here 50 against 60. Clocks at the same position
  // compare as 0, so the order in which they were set is kept elsewhere.
  EXPECT_EQ(itm_compare(events[1]->clock, events[0]->clock), 1);
  EXPECT_EQ(itm_compare(events[1]->clock, events[2]->clock), 0);
  poll(70);
  EXPECT_EQ(fired_names(), (std::vector<std::string>{"first", "second", "third", "late"}));
}

TEST_F(ItmTest, OneFiringRunsAtMostItsLimitAndTheRestRunNext) {
  at(0, [&] { itm_resume(m); });
  // Ten more events than one firing may run, all at the same position, so nothing but the limit
  // can split them.
  for (int i = 0; i < ITM_EVENTS_PER_FIRING + 10; ++i)
    itmclock_set(event(std::to_string(i)).clock, m, nullptr, 50);
  int32_t old = 0;
  // Limits how much one poll runs; otherwise the second firing could follow inside the first poll
  // and the limit would not show.
  sched_setpollthrottle(1, &old);
  poll(50);
  EXPECT_EQ(g_itm_fired.size(), size_t(ITM_EVENTS_PER_FIRING));
  poll(50);
  // Put back before the next ASSERT, which would leave the function on failure and keep the
  // setting for later tests.
  sched_setpollthrottle(old, nullptr);
  ASSERT_EQ(g_itm_fired.size(), size_t(ITM_EVENTS_PER_FIRING + 10));
  // Names are the order of setting, so the split between two firings must not reorder events.
  for (size_t i = 0; i < g_itm_fired.size(); ++i) EXPECT_EQ(g_itm_fired[i].name, std::to_string(i));
}

TEST_F(ItmTest, SeekMovesPendingEvents) {
  Event& ahead = event("ahead");
  Event& behind = event("behind");
  Event& running = event("running");
  Event& quantized = event("quantized");
  Event& close = event("close");
  // The events are set from position 1000, then the seek from 1000 to 0 shifts them by -1000:
  // ahead goes from 1500 to 500.
  at(0, [&] {
    itm_seek(m, 0, 1000);
    itm_resume(m);
    itmclock_set(running.clock, m, nullptr, 900);  // set while the transport runs
    itm_pause(m);
    itmclock_set(ahead.clock, m, nullptr, 1500);
    itmclock_set(behind.clock, m, nullptr, 900);
    itmclock_delay(quantized.clock, m, nullptr, 500, 480);
    itmclock_delay(close.clock, m, nullptr, -2, 480);
    itm_seek(m, 1000, 0);
  });
  EXPECT_EQ(ahead.clock->position, 500);
  // 900 - 1000 gives -100. An event set while the transport stood still is held at 0, whereas
  // `running` keeps the negative position.
  EXPECT_EQ(behind.clock->position, 0);
  EXPECT_EQ(running.clock->position, -100);
  EXPECT_EQ(quantized.clock->position, 0);  // the first multiple at or after the new position
  EXPECT_EQ(close.clock->position, 0);
  // From 1000 the multiples of 480 nearby are 960 and 1440, and 960 is already past, so the
  // quantized event takes 1440.
  itm_seek(m, 0, 1000);
  EXPECT_EQ(quantized.clock->position, 1440);
  // 1440 is 2 ticks behind the new position. Were it further back, the event would move on to the
  // next multiple, 1920.
  itm_seek(m, 1000, 1442);
  EXPECT_EQ(quantized.clock->position, 1440);  // within 3 ticks: left alone
  // Moving events onto or before the new position does not fire them.
  EXPECT_EQ(g_itm_fired.size(), 0u);
}

TEST_F(ItmTest, APermanentEventFiresOnEveryPassButNotWhenSeekedOver) {
  Event& p = event("perm", true);
  at(0, [&] {
    itm_resume(m);
    itmclock_set(p.clock, m, nullptr, 960);
  });
  poll(960);
  ASSERT_EQ(g_itm_fired.size(), 1u);
  EXPECT_EQ(g_itm_fired[0].pos, 960);
  poll(1500);
  // Back to 0 at 1500 ms, so position 960 comes round at 1500 + 960 = 2460 ms.
  at(1500, [&] { itm_seek(m, itm_getticks(m), 0); });
  poll(2459);
  EXPECT_EQ(g_itm_fired.size(), 1u);
  poll(2460);
  EXPECT_EQ(g_itm_fired.size(), 2u);
  at(2500, [&] { itm_seek(m, itm_getticks(m), 0); });
  // 100 ms after the second return the position is 100; the jump to 2000 passes over 960 without
  // reaching it, so no third firing follows even by 5000.
  at(2600, [&] { itm_seek(m, itm_getticks(m), 2000); });
  poll(5000);
  EXPECT_EQ(g_itm_fired.size(), 2u);
  EXPECT_EQ(p.clock->model, m);  // still in the permanent list
  itmclock_unset(p.clock);
  EXPECT_EQ(p.clock->model, nullptr);
}

TEST_F(ItmTest, EventsDoNotFireWhileStopped) {
  itmclock_set(event("a").clock, m, nullptr, 10);
  // Time passes but the position stays at 0, which is why the event at 10 comes due 10 ms after
  // the start at 100, at 110.
  poll(100);
  EXPECT_TRUE(g_itm_fired.empty());
  // The transport starts from where it stopped.
  at(100, [&] { itm_resume(m); });
  poll(109);
  EXPECT_TRUE(g_itm_fired.empty());
  poll(110);
  EXPECT_EQ(fired_names(), std::vector<std::string>{"a"});
}

TEST_F(ItmTest, TempoChangesReanchorAndEqualOrZeroTemposChangeNothing) {
  RecordingConsole console;
  at(0, [&] { itm_resume(m); });
  itmclock_set(event("a").clock, m, nullptr, 200);
  // At half speed a tick lasts 2 ms, so the 100 ticks left to position 200 take 200 ms and end at
  // 300. The position itself must not jump at the change.
  at(100, [&] {
    EXPECT_EQ(itm_getticks(m), 100);
    object_attr_setfloat(m, S("tempo"), 62.5f);  // half speed from here
    EXPECT_EQ(itm_getticks(m), 100);
  });
  poll(299);
  EXPECT_TRUE(g_itm_fired.empty());
  poll(300);
  EXPECT_EQ(g_itm_fired.size(), 1u);
  // Setting the tempo it already has must leave the anchor where it is; a new anchor time would
  // show that the model started counting afresh.
  const double anchor = m->anchortime;
  at(400, [&] { object_attr_setfloat(m, S("tempo"), 62.5f); });
  EXPECT_EQ(m->anchortime, anchor);
  // Both are refused with a console row each, and the tempo stays 62.5.
  object_attr_setfloat(m, S("tempo"), 0.0f);
  object_attr_setfloat(m, S("tempo"), -5.0f);
  EXPECT_EQ(itm_gettempo(m), 62.5);
  auto rows = console.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, 1);
  EXPECT_EQ(rows[0].text, "cannot set master clock tempo negative or zero");
}

TEST_F(ItmTest, GetTicksAnswersTheEventsPositionOnlyInsideIt) {
  // Values the model would not answer here, so a callback that did not run is noticed.
  double inside = -1, other = -1;
  itm* second = itm_new(S("itm_test_other"), nullptr, nullptr);
  Event& e = event("a");
  struct Probe {
    itm* a;
    itm* b;
    double* inside;
    double* other;
  } probe{m, second, &inside, &other};
  // Made directly instead of through `event`, because its callback needs both models; the test
  // therefore frees it itself. The lambda captures nothing so that it converts to a function
  // pointer, and gets its data through the owner argument.
  itmclock* c = itmclock_new(
      &probe, nullptr, zub::to_method(+[](Probe* p) {
        *p->inside = itm_getticks(p->a);
        *p->other = itm_getticks(p->b);
      }),
      nullptr, 0);
  at(0, [&] {
    itm_resume(m);
    itmclock_set(e.clock, m, nullptr, 50);
    itmclock_set(c, m, nullptr, 52);
  });
  // The clock at 52 lies within 3 ticks of 50 and runs in the same firing. Inside it the model
  // answers 52 although the transport stands at 50.
  poll(50);
  EXPECT_EQ(inside, 52);
  EXPECT_EQ(other, 0);  // another model answers its own position
  at(60, [&] { EXPECT_EQ(itm_getticks(m), 60); });
  object_free(c);
  object_free(second);
}

TEST_F(ItmTest, PauseAndResumeNotifyClients) {
  client(m);
  // No poll is needed: the state changes at once and clients hear of it during the call.
  itm_resume(m);
  EXPECT_EQ(itm_getstate(m), 1);
  itm_pause(m);
  EXPECT_EQ(itm_getstate(m), 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(ItmTest, TimeSignatureMovesTheOriginAndNotifiesOnChange) {
  client(m);
  // In 4/4 position 1000 is 2 * 480 + 40, so it lies in bar 1, beat 3, 40 units in. The new
  // signature counts on from that point.
  itm_seek(m, 0, 1000);
  itm_settimesignature(m, 3, 4);
  EXPECT_EQ(m->originpos, 1000);
  EXPECT_EQ(m->originbar, 1);
  EXPECT_EQ(m->originbeat, 3);
  EXPECT_EQ(m->originunits, 40);
  EXPECT_EQ(heard, std::vector<std::string>{"timesigchanged"});
  // The same signature again is no change, so clients hear nothing more.
  itm_settimesignature(m, 3, 4);
  EXPECT_EQ(heard.size(), 1u);
  long num = 0, den = 0;
  itm_gettimesignature(m, &num, &den);
  EXPECT_EQ(num, 3);
  EXPECT_EQ(den, 4);
  // Counting bars again from the change: the origin starts a new bar.
  object_attr_setchar(m, S("resetbarcount"), 1);
  // Starts bar 2 at beat 1 with no units, where the count without the attribute kept bar 1, beat 3
  // and 40.
  itm_settimesignature(m, 4, 4);
  EXPECT_EQ(m->originbar, 2);
  EXPECT_EQ(m->originbeat, 1);
  EXPECT_EQ(m->originunits, 0);
  // A denominator of 0 is stored as 1.
  itm_settimesignature(m, 5, 0);
  EXPECT_EQ(m->tsden, 1);
}

// A source an outside party fills in.
struct HostState {
  long running = 0;
  double ticks = 0;
  double tempo = 0;
};
// Global because the source's functions are lambdas without captures and cannot hold state. Tests
// that use it assign it before the source is asked.
HostState g_host;

TEST_F(ItmTest, NamedSourcesAnswerPlaceholdersUntilFilledIn) {
  // The last argument 1 creates the source if the name is new; with 0 the lookup answers null for
  // an unknown name.
  itm_clocksource* s = itm_clocksource_getnamed(S("itm_test_placeholder"), 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(itm_clocksource_getnamed(S("itm_test_placeholder"), 0), s);
  EXPECT_EQ(itm_clocksource_getnamed(S("itm_test_missing"), 0), nullptr);
  // The source has none of its functions filled in, so the tempo of 127, 4/4, the stopped state
  // and the rate of 44100 are all defaults.
  itm* x = itm_new(S("itm_test_ext"), nullptr, S("itm_test_placeholder"));
  EXPECT_EQ(itm_gettempo(x), 127);
  long num = 0, den = 0;
  itm_gettimesignature(x, &num, &den);
  EXPECT_EQ(num, 4);
  EXPECT_EQ(den, 4);
  EXPECT_EQ(itm_getstate(x), 0);
  EXPECT_EQ(itm_getsr(x), 44100);
  EXPECT_EQ(object_attr_getchar(x, S("externalsync")), 1);
  EXPECT_EQ(object_attr_getchar(m, S("externalsync")), 0);
  // For a model on an outside source, both attributes refuse to be set and return an error.
  EXPECT_NE(object_attr_setchar(x, S("externalsync"), 0), ERR_NONE);
  EXPECT_NE(object_attr_setfloat(x, S("sr"), 48000.0f), ERR_NONE);
  long count = 0;
  symbol** names = nullptr;
  itm_getclocksources(&count, &names);
  std::vector<symbol*> list(names, names + count);
  // The array belongs to the caller, which copies the symbols out and then frees it.
  sysmem_freeptr(names);
  EXPECT_NE(std::find(list.begin(), list.end(), S("internal")), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), S("itm_test_placeholder")), list.end());
  object_free(x);
}

TEST_F(ItmTest, SwitchingSourcesSeeksToTheNewSourcesPosition) {
  itm_clocksource* s = itm_clocksource_getnamed(S("itm_test_host"), 1);
  s->getticks = [](itm_clocksource*, itm*, double* t) { *t = g_host.ticks; };
  s->gettempo = [](itm_clocksource*, itm*, double* t) { *t = g_host.tempo; };
  // Filled in before the switch, which reads the source's position. The order is running, ticks,
  // tempo.
  g_host = {0, 960, 90};
  Event& e = event("a");
  itmclock_set(e.clock, m, nullptr, 200);
  object_attr_setsym(m, S("clocksource"), S("itm_test_host"));
  EXPECT_EQ(object_attr_getsym(m, S("clocksource")), S("itm_test_host"));
  EXPECT_EQ(itm_gettempo(m), 90);
  EXPECT_EQ(e.clock->position, 1160);  // moved with the seek from 0 to 960
  // "default" is accepted as a name but reads back as "internal", and the model no longer counts
  // as externally synced.
  object_attr_setsym(m, S("clocksource"), S("default"));
  EXPECT_EQ(object_attr_getsym(m, S("clocksource")), S("internal"));
  EXPECT_EQ(object_attr_getchar(m, S("externalsync")), 0);
}

TEST_F(ItmTest, NotificationsOfTheSourceDriveTheModel) {
  itm_clocksource* s = itm_clocksource_getnamed(S("itm_test_driver"), 1);
  s->getstate = [](itm_clocksource*, itm*) { return g_host.running; };
  s->getticks = [](itm_clocksource*, itm*, double* t) { *t = g_host.ticks; };
  g_host = {0, 0, 0};
  itm* x = itm_new(S("itm_test_driven"), nullptr, S("itm_test_driver"));
  client(x);
  // Static so that the captureless lambda further down can use it; what counts is that the pointer
  // is not null.
  static int nonnull = 1;
  g_host.running = 1;
  // The message carries no state. On hearing it the model asks the source's getstate, so the host
  // value has to change first.
  object_notify(s, S("updatestate"), &nonnull);  // reaches the model through its attachment
  EXPECT_EQ(x->running, 1);
  const itm_timesig_change ts{7, 8, 0.0, 1};
  itm_notify(x, nullptr, S("timesigchanged"), nullptr, const_cast<itm_timesig_change*>(&ts));
  EXPECT_EQ(x->tsnum, 7);
  EXPECT_EQ(x->tsden, 8);
  // The old and the new position, in that order.
  double seek[2] = {0, 480};
  itm_notify(x, nullptr, S("seek"), nullptr, seek);
  EXPECT_EQ(x->anchorpos, 480);
  g_host.running = 0;
  itm_notify(x, nullptr, S("updatestate"), nullptr, nullptr);
  EXPECT_EQ(x->running, 0);
  // The seek changed the model's anchor without a message to its clients.
  EXPECT_EQ(heard, (std::vector<std::string>{"start", "timesigchanged", "stop"}));
  // A thread running another scheduler is not the model's: ignored.
  zubscheduler* own = scheduler_new();
  struct Call {
    itm* x;
  } call{x};
  zubclock* c = clock_new_withscheduler(
      &call, zub::to_method(+[](Call* k) {
        itm_notify(k->x, nullptr, S("updatestate"), nullptr, &nonnull);
      }),
      own);
  // Due at once on its own scheduler, which nothing polls, so it is run by hand up to a
  // millisecond past its present time.
  clock_fdelay(c, 0);
  double until = 0;
  scheduler_gettime(own, &until);
  scheduler_run(own, until + 1);
  EXPECT_EQ(x->running, 0);
  clock_free(c);
  object_free(own);
  object_free(x);
}

TEST_F(ItmTest, ModelsAreNamedPerScheduler) {
  EXPECT_EQ(itm_getnamed(S(""), nullptr, nullptr, 0), itm_getglobal());
  EXPECT_EQ(itm_getnamed(S("<default>"), nullptr, nullptr, 0), itm_getglobal());
  EXPECT_EQ(itm_getname(itm_getglobal()), S("internal"));
  EXPECT_EQ(itm_getnamed(S("itm_test_named"), nullptr, nullptr, 0), nullptr);
  itm* a = itm_getnamed(S("itm_test_named"), nullptr, nullptr, 1);
  ASSERT_NE(a, nullptr);
  // Asking to create a name that exists answers the existing model.
  EXPECT_EQ(itm_getnamed(S("itm_test_named"), nullptr, nullptr, 1), a);
  zubscheduler* own = scheduler_new();
  // The name is the same and the scheduler differs, so a second model is made and the count for
  // the name rises to 2.
  itm* b = itm_getnamed(S("itm_test_named"), own, nullptr, 1);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->scheduler, own);
  EXPECT_EQ(scheduler_fromobject(b), own);
  EXPECT_EQ(zub::itm_samename_count(S("itm_test_named")), 2);
  // `a` starts with no reference held by the test; taking one and giving it back brings the count
  // to zero and frees the model.
  itm_reference(a);
  itm_dereference(a);  // the last reference frees it
  EXPECT_EQ(zub::itm_samename_count(S("itm_test_named")), 1);
  EXPECT_EQ(itm_getnamed(S("itm_test_named"), own, nullptr, 0), b);
  EXPECT_EQ(itm_getnamed(S("itm_test_named"), nullptr, nullptr, 0), nullptr);
  object_free(b);
  object_free(own);
  EXPECT_EQ(zub::itm_samename_count(S("itm_test_named")), 0);
}

TEST_F(ItmTest, AnObjectUsesTheGlobalSchedulersModelOutsideAPluginContext) {
  Client* c = static_cast<Client*>(object_alloc(itm_client_class()));
  zubscheduler* own = scheduler_new();
  // Gives the object a scheduler of its own. The lookups below pass over it and answer models of
  // the global scheduler.
  object_obex_store(c, S("#S"), own);
  EXPECT_EQ(itm_getfromarg(&c->ob, S("")), itm_getglobal());
  EXPECT_EQ(itm_getfromarg(&c->ob, S(itm_getname(m)->name)), m);
  object_free(c);
  object_free(own);
}

TEST_F(ItmTest, FreeingAModelLeavesItsEventsUninstalled) {
  itm* x = itm_new(S("itm_test_freed"), nullptr, nullptr);
  Event& e = event("a");
  Event& p = event("p", true);
  itmclock_set(e.clock, x, nullptr, 100);
  itmclock_set(p.clock, x, nullptr, 100);
  // Frees the model with a regular and a permanent event pending. The clocks belong to the test
  // and outlive it, so they must lose their pointer to it.
  object_free(x);
  EXPECT_EQ(e.clock->model, nullptr);
  EXPECT_EQ(p.clock->model, nullptr);
  // Unsetting a clock that is in no model has to be harmless, and the clock can be used again on
  // another model.
  itmclock_unset(e.clock);
  itmclock_set(e.clock, m, nullptr, 5);
  EXPECT_EQ(e.clock->model, m);
}

TEST_F(ItmTest, NamedEventListsAreKeptAndSwitched) {
  Event& p = event("p", true);
  // Setting an event with a list name creates that list.
  itmclock_set(p.clock, m, S("verse"), 10);
  long count = 0;
  symbol** names = nullptr;
  itm_geteventlistnames(m, &count, &names);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(names[0], S("verse"));
  sysmem_freeptr(names);
  itm_switcheventlist(m, S("verse"));
  EXPECT_NE(m->current, nullptr);
  EXPECT_EQ(m->reseek, 1);
  // Cleared by hand so that the next switch shows whether it asks for a new seek. Switching to a
  // name without a list leaves no current list and asks for none.
  m->reseek = 0;
  itm_switcheventlist(m, S("chorus"));
  EXPECT_EQ(m->current, nullptr);
  EXPECT_EQ(m->reseek, 0);
  itm_switcheventlist(m, S("verse"));
  // Deleting the list in use makes the permanent list current and uninstalls the event it held.
  itm_deleteeventlist(m, S("verse"));
  EXPECT_EQ(m->current, m->permanent);
  EXPECT_EQ(p.clock->model, nullptr);
  itm_geteventlistnames(m, &count, &names);
  EXPECT_EQ(count, 0);
}

TEST_F(ItmTest, DumpPostsEveryListWithItsOwners) {
  RecordingConsole console;
  // Real objects as owners, since the dump prints the class name of each.
  zub::test::Probe* owner = zub::test::probe(1);
  zub::test::Probe* gone = zub::test::probe(2);
  itmclock* a = itmclock_new(owner, nullptr, zub::to_method(&event_fn), nullptr, 0);
  itmclock* b = itmclock_new(nullptr, nullptr, zub::to_method(&event_fn), nullptr, 0);
  itmclock* c = itmclock_new(gone, nullptr, zub::to_method(&event_fn), nullptr, 0);
  itmclock* d = itmclock_new(owner, nullptr, zub::to_method(&event_fn), nullptr, 1);
  itmclock_set(a, m, nullptr, 100);
  itmclock_set(b, m, nullptr, 200.5);
  itmclock_set(c, m, nullptr, 300);
  itmclock_set(d, m, nullptr, 960);
  // Freed after its clock was set, so the dump meets an owner that no longer exists and must
  // report it without reading its class.
  object_free(gone);
  itm_dump(m);
  const std::string n = itm_getname(m)->name;
  // Positions are printed with two decimals, so 200.5 shows as 200.50. The last heading has no
  // lines below it because no event list is current.
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{n + " regular list:", "test_probe 100.00", "<no owner> 200.50",
                                      "BAD OWNER -- this is not good", n + " permanent list:",
                                      "test_probe 960.00", n + " current eventlist:"}));
  // The clocks go before the owner they point to.
  for (itmclock* k : {a, b, c, d}) object_free(k);
  object_free(owner);
}

TEST_F(ItmTest, HostSyncRefreshFillsEveryField) {
  EXPECT_EQ(S("##plugsync_host##")->thing, itm_getglobal()->hostsync);
  itm_hostsync* h = m->hostsync;
  ASSERT_NE(h, nullptr);
  // The record is packed: its fields are read as values.
  EXPECT_EQ(+h->tsnum, 4);
  // Quarter notes per beat, 4 divided by the denominator: 1 for 4/4 and 0.5 for 3/8.
  EXPECT_EQ(+h->tsfactor, 1.0f);
  // Set at position 0, before the seek, so that bars are counted from 0. After the seek the origin
  // would be 2400.
  itm_settimesignature(m, 3, 8);
  object_attr_setfloat(m, S("tempo"), 90.0f);
  itm_seek(m, 0, 2400);
  // Every byte the refresh owns is spoiled first.
  itm* model = h->model;
  // Starts at byte 8, leaving what lies before it alone. The spoiled part includes the model
  // pointer, which the refresh needs to find its model, so it is saved and put back.
  std::memset(reinterpret_cast<char*>(h) + 8, 0xA5, sizeof(itm_hostsync) - 8);
  h->model = model;
  itm_syncproc(h);
  EXPECT_EQ(+h->reserved8, 0);
  EXPECT_EQ(+h->reserved16, 0);
  // 2400 / 480 is 5 quarters, whatever the time signature.
  EXPECT_EQ(+h->quarters, 5);
  EXPECT_EQ(+h->tsnum, 3);
  EXPECT_EQ(+h->tsden, 8);
  EXPECT_EQ(+h->tsfactor, 0.5f);
  // 2400 ticks of 3/8 are 3 bars and one beat from the origin at 0.
  EXPECT_EQ(+h->bar, 4);
  // An eighth is 240 ticks and a 3/8 bar 720. 2400 is 3 * 720 + 240, so it is the start of beat 2
  // in bar 4.
  EXPECT_EQ(+h->beat, 2);
  EXPECT_EQ(+h->units, 0);
  EXPECT_EQ(+h->sampsperquarter, 44100.0 * 60.0 / 90.0);
  EXPECT_EQ(+h->running, 0);
  EXPECT_EQ(+h->flags, 0x1E);
  // The record carries its own refresh function, so a holder of the record can update it without
  // knowing the model.
  EXPECT_EQ(+h->refresh, &itm_syncproc);
  EXPECT_EQ(+h->model, m);
  EXPECT_EQ(+h->tempo, 90);
  at(0, [&] { itm_resume(m); });
  // Starting the transport is followed by a refresh here, through the record's own pointer, before
  // `running` is read.
  h->refresh(h);
  EXPECT_EQ(+h->running, 1);
}

// The audio engine's object bound to "dsp" answers the sample rate.
struct Dsp {
  object ob;
};
// Answers through the pointer; the return value is not used for the rate.
void* dsp_getsr(Dsp*, double* sr) {
  *sr = 48000.0;
  return nullptr;
}

TEST_F(ItmTest, TheSampleRateComesFromTheAudioEngine) {
  static zubclass* cls = [] {
    zubclass* k = class_new("itm_test_dsp", nullptr, nullptr, sizeof(Dsp), nullptr, 0);
    zub::add_direct<&dsp_getsr>(k, "getsr");
    class_register(S("nobox"), k);
    return k;
  }();
  auto* dsp = static_cast<Dsp*>(object_alloc(cls));
  // Saved and restored because the symbol is shared by the whole process. It is put back before
  // `dsp` is freed, so it does not lead to a freed object.
  void* kept = S("dsp")->thing;
  S("dsp")->thing = dsp;
  EXPECT_EQ(itm_getsr(m), 48000);
  // 1000 ms at the engine's rate, which shows that the conversion uses 48000 too.
  EXPECT_EQ(itm_mstosamps(m, 1000), 48000);
  S("dsp")->thing = kept;
  object_free(dsp);
  // Without the engine's object the rate falls back to 44100, so the earlier answer was not kept.
  EXPECT_EQ(itm_getsr(m), 44100);
}

TEST_F(ItmTest, TenThousandEventsFireInOrderWithinATickAt120Bpm) {
  object_attr_setfloat(m, S("tempo"), 120.0f);
  // Distinct slots four ticks apart, each a little off the slot: no two events share a firing.
  std::mt19937 rng(1234);
  std::vector<int> slots(100000);
  for (int i = 0; i < int(slots.size()); ++i) slots[i] = i;
  std::shuffle(slots.begin(), slots.end(), rng);
  // Less than 0.9 of jitter on slots 4 apart leaves more than 3 ticks between neighbours, which is
  // just outside the window of one firing.
  std::uniform_real_distribution<double> jitter(0.0, 0.9);
  at(0, [&] { itm_resume(m); });
  std::vector<double> positions;
  for (int i = 0; i < 10000; ++i) {
    // Slot 5 with a jitter of 0.3 gives 10 + 20 + 0.3 = 30.3. Slots come shuffled, so events are
    // set in random order and the model has to sort them.
    const double pos = 10.0 + slots[i] * 4.0 + jitter(rng);
    positions.push_back(pos);
    itmclock_set(event(std::to_string(i)).clock, m, nullptr, pos);
  }
  std::sort(positions.begin(), positions.end());
  // The due time of the last event in milliseconds, with 2 ms to spare so that a poll after it is
  // certain.
  const double last_ms = positions.back() * 60000.0 / (120.0 * 480.0) + 2;
  for (double t = 1; t <= last_ms; t += 1) poll(t);
  ASSERT_EQ(g_itm_fired.size(), positions.size());
  const double tick_ms = 60000.0 / (120.0 * 480.0);
  for (size_t i = 0; i < g_itm_fired.size(); ++i) {
    // Exact comparison on purpose: inside an event the model answers the position as it was set,
    // without rounding.
    EXPECT_EQ(g_itm_fired[i].pos, positions[i]);
    const double due = T(0) + positions[i] * tick_ms;
    // A tick lasts about 1.04 ms at this tempo and the polls come every 1 ms, so the wait for the
    // next poll fits within the tick allowed on either side.
    EXPECT_GE(g_itm_fired[i].time, due - tick_ms) << i;
    EXPECT_LE(g_itm_fired[i].time, due + tick_ms) << i;
  }
}

}  // namespace
