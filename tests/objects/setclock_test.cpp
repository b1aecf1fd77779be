// Settable clocks on a fake time line: clocks set in a setclock's time and fired by its input or
// updates, the modes' arithmetic, shadows and the hand-over of a freed master's name, and the
// clock interface through the kernel's hooks.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"
#include "kernel/services.h"
#include "objects/setclock.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/sched_time.h"

namespace zub::test {
namespace {

// What fired, with the time of its setclock that its callback saw.
struct Fired {
  std::string name;
  double time;
  bool operator==(const Fired&) const = default;
};
std::vector<Fired> g_fired;

struct Probe {
  std::string name;
  setclock* on = nullptr;
  zubclock* clock = nullptr;
  std::function<void(Probe&)> also;
};

void probe_fn(Probe* p) {
  g_fired.push_back({p->name, setclock_fgettime(p->on)});
  if (p->also) p->also(*p);
}

class SetclockTest : public ObjectsTest {
 protected:
  void TearDown() override {
    for (Probe* p : probes_) {
      clock_free(p->clock);
      delete p;
    }
    probes_.clear();
    ObjectsTest::TearDown();
    g_fired.clear();
  }
  Probe& probe(const std::string& name, object* on) {
    auto* p = new Probe{name, objects::setclock_cast(on), nullptr, nullptr};
    p->clock = clock_new(p, zub::to_method(&probe_fn));
    probes_.push_back(p);
    return *p;
  }
  // The setclock's time as its outlet reports it on bang; NaN when nothing came.
  double banged(object* x) {
    heard().clear();
    send(x, "bang");
    if (heard().empty()) return NAN;
    const std::string& h = heard().back();
    return std::stod(h.substr(h.find("float ") + 6));
  }
  // The time of a setclock in "pass", "add" or "mul" exactly (the outlet's float is a 32-bit
  // atom on the way to a sink).
  double time_of(object* x) { return setclock_fgettime(objects::setclock_cast(x)); }
  object* make_heard(const char* args) {
    object* x = make("setclock", args);
    if (x) listen(x, 0, "time");
    return x;
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const ConsoleRow& r : console_.rows())
      if (r.kind == 1) out.push_back(r.text);
    return out;
  }
  // Polls the fake time line in 1 ms steps up to `offset` from its base.
  void run_to(double offset) {
    for (double t = now_; t <= offset; t += 1.0) time_.poll_at(t);
    now_ = offset + 1.0;
  }

  SchedTime time_;
  double now_ = 0.0;
  std::vector<Probe*> probes_;
};

TEST_F(SetclockTest, PassModeFiresWhatItsInputPasses) {
  object* c = make_heard("sc_pass");
  ASSERT_NE(c, nullptr);
  setclock* sc = objects::setclock_cast(c);
  Probe& a = probe("a", c);
  Probe& b = probe("b", c);
  Probe& d = probe("d", c);
  Probe& e = probe("e", c);
  setclock_fdelay(sc, a.clock, 100);
  setclock_fdelay(sc, b.clock, 30);
  setclock_fdelay(sc, d.clock, 100);  // equal due times fire in the order they were set
  setclock_delay(sc, e.clock, 250);
  send(c, "30");
  EXPECT_EQ(g_fired, (std::vector<Fired>{{"b", 30}}));
  g_fired.clear();
  send(c, "100.5");
  EXPECT_EQ(g_fired, (std::vector<Fired>{{"a", 100}, {"d", 100}}));
  EXPECT_EQ(banged(c), 100.5);
  // A clock set for 50 when the time is 100 fires at the input 150.
  g_fired.clear();
  send(c, "100");
  setclock_fdelay(sc, a.clock, 50);
  send(c, "149");
  EXPECT_TRUE(g_fired.empty());
  send(c, "150");
  EXPECT_EQ(g_fired, (std::vector<Fired>{{"a", 150}}));
  // Unset through the kernel: the clock leaves the setclock's list.
  g_fired.clear();
  clock_unset(e.clock);
  send(c, "1000");
  EXPECT_TRUE(g_fired.empty());
  EXPECT_EQ(setclock_gettime(sc), 1000);
}

TEST_F(SetclockTest, CallbacksMaySetFurtherClocksButARearmingOneEndsThePass) {
  object* c = make("setclock", "sc_rearm");
  setclock* sc = objects::setclock_cast(c);
  Probe& a = probe("a", c);
  Probe& b = probe("b", c);
  // a sets b for 5 later: due by the input, it fires in the same pass.
  a.also = [sc, &b](Probe&) { setclock_fdelay(sc, b.clock, 5); };
  setclock_fdelay(sc, a.clock, 10);
  send(c, "20");
  EXPECT_EQ(g_fired, (std::vector<Fired>{{"a", 10}, {"b", 15}}));
  // A clock that sets itself again for now fires at most the poll throttle's number of times
  // more in one pass; it stays pending for the next.
  g_fired.clear();
  int fired = 0;
  b.also = [sc, &fired](Probe& p) {
    ++fired;
    setclock_fdelay(sc, p.clock, 0);
  };
  setclock_fdelay(sc, b.clock, 0);
  send(c, "20");
  const int32_t throttle = sched_setpollthrottle(-1, nullptr);
  EXPECT_EQ(fired, throttle + 1);
  EXPECT_EQ(clock_isset_nolock(b.clock), 1);
  b.also = nullptr;
  send(c, "20");
  EXPECT_EQ(fired, throttle + 1);
  EXPECT_EQ(clock_isset_nolock(b.clock), 0);
}

TEST_F(SetclockTest, AddModeAndSet) {
  object* c = make_heard("sc_add add");
  setclock* sc = objects::setclock_cast(c);
  Probe& a = probe("a", c);
  setclock_fdelay(sc, a.clock, 12);
  send(c, "5");
  send(c, "5");
  EXPECT_TRUE(g_fired.empty());
  send(c, "2.5");
  EXPECT_EQ(g_fired, (std::vector<Fired>{{"a", 12}}));
  EXPECT_EQ(banged(c), 12.5);
  send(c, "set 10");
  EXPECT_EQ(banged(c), 10);
}

TEST_F(SetclockTest, MulModeRunsAtAMultipleOfTheScheduler) {
  object* c = make_heard("sc_mul mul 2");
  ASSERT_NE(c, nullptr);
  run_to(100);
  const double at100 = time_of(c);
  run_to(200);
  const double at200 = time_of(c);
  EXPECT_DOUBLE_EQ(at200 - at100, 50.0);
  // A new factor changes the rate from the next update on.
  send(c, "4");
  run_to(300);
  EXPECT_DOUBLE_EQ(time_of(c) - at200, 25.0 + 1.25);  // the restart adds an update at once
  // "set" adds in this mode (and updates once).
  const double before = time_of(c);
  send(c, "set 10");
  EXPECT_DOUBLE_EQ(time_of(c) - before, 10.0 + 1.25);
  // The interval is clipped to 0.001 .. 50000 ms.
  object* big = make_heard("sc_mul_big mul 1");
  object* small = make_heard("sc_mul_small mul 1");
  const double big0 = time_of(big);
  const double small0 = time_of(small);
  send_inlet(big, 1, "100000.");
  send_inlet(small, 1, "0.");
  time_.poll_at(now_);
  EXPECT_DOUBLE_EQ(time_of(big) - big0, 50000.0);
  // Updates every 0.001 ms: the poll runs as many as its throttle lets it.
  const double moved = time_of(small) - small0;
  EXPECT_GE(moved, 0.001 - 1e-9);
  EXPECT_LE(moved, 0.001 * sched_setpollthrottle(-1, nullptr) + 1e-9);
}

TEST_F(SetclockTest, InterpModeMovesSmoothlyBetweenStamps) {
  object* c = make_heard("sc_interp interp");
  setclock* sc = objects::setclock_cast(c);
  Probe& a = probe("a", c);
  // The first stamp starts the interpolation; the next ones give it its rate.
  send(c, "100");
  for (int second = 1; second <= 3; ++second) {
    run_to(second * 1000.0 - 1);
    send(c, "100");
  }
  // Now at 300, moving 100 per second: about 50 after half a second.
  setclock_fdelay(sc, a.clock, 40);
  run_to(3500);
  EXPECT_EQ(g_fired.size(), 1u);
  // Without a further stamp the time stops one short of the segment's end.
  run_to(6000);
  EXPECT_EQ(sc ? setclock_fgettime(sc) : 0.0, clock_gettime());
  heard().clear();
  send(c, "bang");
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0], "time: float 399");
  // "reset" starts over from a value.
  send(c, "reset 7");
  EXPECT_EQ(banged(c), 7);
}

TEST_F(SetclockTest, ShadowsActOnTheMasterAndTakeItsNameOver) {
  object* first = make_heard("sc_shared pass");
  object* second = make("setclock", "sc_shared add");
  listen(second, 0, "shadow");
  symbol* name = gensym("sc_shared");
  EXPECT_EQ(name->thing, first);
  Probe& a = probe("a", first);
  setclock_fdelay(objects::setclock_cast(second), a.clock, 10);  // on the master
  send(second, "20");
  EXPECT_EQ(g_fired, (std::vector<Fired>{{"a", 10}}));
  heard().clear();
  send(second, "bang");
  EXPECT_EQ(heard(), std::vector<std::string>{"shadow: float 20"});
  // Freeing the master drops its pending clocks and hands the name to the shadow, which starts
  // anew in its own mode.
  setclock_fdelay(objects::setclock_cast(first), a.clock, 100);
  kept_.forget(first);
  object_free(first);
  EXPECT_EQ(clock_isset_nolock(a.clock), 0);
  EXPECT_EQ(name->thing, second);
  send(second, "5");
  send(second, "5");
  heard().clear();
  send(second, "bang");
  EXPECT_EQ(heard(), std::vector<std::string>{"shadow: float 10"});
  kept_.forget(second);
  object_free(second);
  EXPECT_EQ(name->thing, nullptr);
}

TEST_F(SetclockTest, ADrivingClock) {
  object* a = make("setclock", "sc_drive_a");
  object* b = make_heard("sc_drive_b mul 1");
  const double b0 = time_of(b);
  send(b, "clock sc_drive_a");
  // b's updates now run in a's time, every 5 ms of it.
  run_to(50);
  EXPECT_EQ(time_of(b), b0);
  send(a, "0");
  send(a, "12");
  EXPECT_DOUBLE_EQ(time_of(b) - b0, 15.0);
  console_.clear();
  send(b, "clock sc_drive_nothing");
  EXPECT_EQ(errors(), std::vector<std::string>{"sc_drive_nothing not a setclock"});
  // Freeing the driving clock leaves b on the scheduler.
  kept_.forget(a);
  object_free(a);
  const double before = time_of(b);
  run_to(100);
  EXPECT_GT(time_of(b), before);
}

TEST_F(SetclockTest, RefusedNamesAndModes) {
  BoxUnderConstruction box;
  EXPECT_EQ(make("setclock"), nullptr);
  EXPECT_EQ(make("setclock", "5"), nullptr);
  EXPECT_EQ(rows(console_), (std::vector<std::string>{"err test_box | setclock: bad arguments",
                                                      "err test_box | setclock: bad arguments"}));
  console_.clear();
  object* odd = make_heard("sc_odd nomode");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(errors(), std::vector<std::string>{"setclock: no mode nomode"});
  send(odd, "5");
  EXPECT_TRUE(std::isnan(banged(odd)));
  // A name that something else owns.
  console_.clear();
  object* r = make("r", "sc_taken");
  object* taken = make_heard("sc_taken");
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(errors(), std::vector<std::string>{"sc_taken in use"});
  EXPECT_TRUE(std::isnan(banged(taken)));
  kept_.forget(taken);
  object_free(taken);
  EXPECT_NE(gensym("sc_taken")->thing, nullptr);
  (void)r;
}

TEST_F(SetclockTest, TheKernelsHooksAndTheListing) {
  object* c = make("setclock", "sc_hooks");
  Probe& a = probe("a", c);
  BuiltinServices& b = builtin_services();
  send(c, "40");
  b.setclock_fdelay(c, a.clock, 2.5);
  EXPECT_EQ(b.setclock_gettime(c), 40);
  console_.clear();
  object_method(c, gensym("dblclick"));
  std::vector<std::string> texts = console_.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "setclock sc_hooks at 40.0000:");
  EXPECT_EQ(texts[1].rfind(" 0 time 42.5000 fun ", 0), 0u);
  b.setclock_unset(c, a.clock);
  EXPECT_EQ(clock_isset_nolock(a.clock), 0);
  // Anything that is not a setclock means the scheduler.
  time_.poll_at(10);
  b.setclock_fdelay(make("int"), a.clock, 5);
  EXPECT_EQ(a.clock->due, time_.base() + 15);
  // The direct methods.
  object_method(c, gensym("delay"), a.clock, 10L);
  EXPECT_EQ(a.clock->due, 50);
  double delay = 1.5;
  object_method(c, gensym("fdelay"), a.clock, &delay);
  EXPECT_EQ(a.clock->due, 41.5);
  object_method(c, gensym("unset"), a.clock);
  EXPECT_EQ(clock_isset_nolock(a.clock), 0);
}

TEST_F(SetclockTest, OutsideTimeJumpsMovePendingClocks) {
  objects::setclock_set_external(1000.0, 0.0);
  object* c = make_heard("sc_ext ext");
  setclock* sc = objects::setclock_cast(c);
  Probe& a = probe("a", c);
  run_to(0);
  EXPECT_EQ(banged(c), 1000);
  setclock_fdelay(sc, a.clock, 100);  // due at 1100
  objects::setclock_set_external(1050.0, 0.0);
  run_to(10);
  EXPECT_TRUE(g_fired.empty());
  // A jump of more than 500 ms moves the pending clocks with it.
  objects::setclock_set_external(5050.0, 0.0);
  run_to(20);
  EXPECT_TRUE(g_fired.empty());
  objects::setclock_set_external(5100.0, 0.0);
  run_to(30);
  EXPECT_EQ(g_fired, (std::vector<Fired>{{"a", 5100}}));
  objects::setclock_set_external(0.0, 0.0);
}

}  // namespace
}  // namespace zub::test
