// Time values on a fake time line: the attribute and its companions, setting values, scheduling
// on tick clocks and plain or settable clocks, quantizing, limited repetition, listening to tempo
// and time-signature changes, the transport switch and the phase.
#include "kernel/sched/timeobj.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/itm.h"
#include "kernel/sched/itmclock.h"
#include "kernel/sched/itmunits.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/sched_time.h"

namespace {

using zub::test::afloat;
using zub::test::along;
using zub::test::asym;
using zub::test::describe;
using zub::test::HookGuard;
using zub::test::S;
using zub::test::SchedTime;

// What the owners' callbacks saw.
struct TimeobjCall {
  std::string what;
  long defer;
  double pos;
  double time;
};
std::vector<TimeobjCall> g_timeobj_calls;

// An owner with a time attribute "interval" (clocks, defer, lookahead, transport, event list), a
// quantum "quantize" and a plain attribute the values can be listened into.
struct TimeobjOwner {
  object ob;
  timeobject* interval;
  timeobject* quantize;
  double listened;
  long canschedule;
  std::vector<timeobject*>* rescheduled;
};

double now_ms() {
  double t = 0.0;
  clock_getftime(&t);
  return t;
}

void owner_tick(TimeobjOwner* x, long defer) {
  g_timeobj_calls.push_back({"tick", defer, itm_getticks(time_getitm(x->interval)), now_ms()});
}
void owner_plain(TimeobjOwner* x) {
  g_timeobj_calls.push_back({"plain", -1, itm_getticks(time_getitm(x->interval)), now_ms()});
}
void* owner_reschedule(TimeobjOwner* x, timeobject* t) {
  if (x->rescheduled) x->rescheduled->push_back(t);
  return nullptr;
}
long owner_canschedule(TimeobjOwner* x, symbol*) { return x->canschedule; }
void owner_free(TimeobjOwner* x) {
  object_free(x->interval);
  object_free(x->quantize);
}

constexpr long kIntervalFlags = TIMEFLAG_CLOCKS | TIMEFLAG_DEFER | TIMEFLAG_LOOKAHEAD |
                                TIMEFLAG_TRANSPORT | TIMEFLAG_EVENTLIST;

zubclass* timeobj_owner_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("timeobj_test_owner", nullptr, zub::to_method(&owner_free),
                            sizeof(TimeobjOwner), nullptr, 0);
    zub::add_direct<&owner_reschedule>(k, "reschedule");
    zub::add_direct<&owner_canschedule>(k, "canschedule");
    class_time_addattr(k, "interval", "Interval", kIntervalFlags);
    class_time_addattr(k, "quantize", "Quantize", TIMEFLAG_TICKSONLY);
    class_addattr(k, attr_offset_new("listened", gensym("float64"), 0, nullptr, nullptr,
                                     long(offsetof(TimeobjOwner, listened))));
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

std::string timeobj_value_text(void* owner, const char* attr) {
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_getvalueof(owner, S(attr), &ac, &av) != ERR_NONE) return "error";
  std::string out;
  for (long i = 0; i < ac; ++i) out += (i ? " " : "") + describe(av[i]);
  sysmem_freeptr(av);
  return out;
}

// An owner on a transport of its own (so the global model is never changed), at 120 bpm.
class TimeObj : public ::testing::Test {
 protected:
  TimeObj() {
    static int serial = 0;
    g_timeobj_calls.clear();
    transport = S(("timeobj_test_" + std::to_string(++serial)).c_str());
    owner = make_owner(kIntervalFlags);
    m = time_getitm(owner->interval);
    itm_reference(m);
  }
  ~TimeObj() override {
    for (TimeobjOwner* o : owners) object_free(o);
    itm_dereference(m);
  }

  TimeobjOwner* make_owner(long interval_flags, method callback = zub::to_method(&owner_tick)) {
    auto* o = static_cast<TimeobjOwner*>(object_alloc(timeobj_owner_class()));
    o->canschedule = 1;
    o->rescheduled = &rescheduled;
    object_attr_setsym(o, S("transport"), transport);
    o->interval = time_new(&o->ob, S("interval"), callback, interval_flags);
    o->quantize = time_new(&o->ob, S("quantize"), nullptr, TIMEFLAG_TICKSONLY);
    owners.push_back(o);
    return o;
  }
  void set(timeobject* t, std::vector<atom> value) {
    time_setvalue(t, nullptr, long(value.size()), value.data());
  }
  double T(double offset) const { return time.base() + offset; }
  void poll(double offset) { time.poll(T(offset)); }
  // Runs f inside a poll at the time.
  void at(double offset, std::function<void()> f) {
    zubclock* c = clock_new(&f, zub::to_method(+[](std::function<void()>* g) { (*g)(); }));
    clock_fset(c, T(offset));
    time.poll(T(offset));
    clock_free(c);
  }

  SchedTime time;
  symbol* transport = nullptr;
  TimeobjOwner* owner = nullptr;
  itm* m = nullptr;
  std::vector<TimeobjOwner*> owners;
  std::vector<timeobject*> rescheduled;
};

TEST_F(TimeObj, TheAttributeAndItsCompanions) {
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(itm_getname(m), transport);
  zubclass* c = timeobj_owner_class();
  auto attrattr = [&](const char* attr, const char* name) {
    long ac = 0;
    atom* av = nullptr;
    if (class_attr_attr_getvalueof(c, S(attr), S(name), &ac, &av) != ERR_NONE) return std::string();
    std::string out;
    for (long i = 0; i < ac; ++i) out += (i ? " " : "") + describe(av[i]);
    sysmem_freeptr(av);
    return out;
  };
  EXPECT_EQ(attrattr("interval", "style"), "s:time");
  EXPECT_EQ(attrattr("interval", "label"), "s:Interval");
  EXPECT_EQ(attrattr("interval", "category"), "s:Timing");
  EXPECT_EQ(attrattr("interval", "units"),
            "s:ms s:hh:mm:ss s:ticks s:bars.beats.units s:notevalues s:hz s:samples");
  EXPECT_EQ(attrattr("quantize", "units"), "s:ticks s:bars.beats.units s:notevalues");
  EXPECT_EQ(attrattr("lookahead", "label"), "s:Lookahead");
  EXPECT_EQ(attrattr("lookahead", "invisible"), "i:1");
  EXPECT_EQ(attrattr("defer", "style"), "s:onoff");
  EXPECT_EQ(attrattr("transport", "timeobj"), "s:interval");
  EXPECT_EQ(attrattr("eventlist", "label"), "s:Event List");

  atom v = asym("4n");
  object_attr_setvalueof(owner, S("interval"), 1, &v);
  EXPECT_EQ(timeobj_value_text(owner, "interval"), "s:4n s:notevalues");
  EXPECT_EQ(owner->interval->ticks, 480);
  atom q = along(960);
  object_attr_setvalueof(owner, S("quantize"), 1, &q);
  EXPECT_EQ(timeobj_value_text(owner, "quantize"), "f:960 s:ticks");
  object_attr_setfloat(owner, S("lookahead"), 12.5f);
  EXPECT_EQ(timeobj_value_text(owner, "lookahead"), "f:12.5");
  object_attr_setlong(owner, S("defer"), 257);
  EXPECT_EQ(owner->interval->defer, 1);
  object_attr_setsym(owner, S("eventlist"), S("verse"));
  EXPECT_EQ(timeobj_value_text(owner, "eventlist"), "s:verse");
  EXPECT_EQ(timeobj_value_text(owner, "transport"), std::string("s:") + transport->name);
}

TEST_F(TimeObj, TranslatedLabelsComeThroughTheLocalisationHooks) {
  EXPECT_STREQ(zub::str_tr("Timing"), "Timing");
  EXPECT_EQ(zub::gensym_tr("Defer"), S("Defer"));
  auto& hooks = zub::content_services();
  HookGuard tr(hooks.str_tr, +[](const char* t) -> const char* {
    return std::string(t) == "Timing" ? "Zeit" : t;
  });
  HookGuard gtr(hooks.gensym_tr, +[](const char* t) {
    return gensym((std::string("de:") + t).c_str());
  });
  zubclass* k = class_new("timeobj_test_translated", nullptr, nullptr, sizeof(TimeobjOwner), nullptr, 0);
  class_time_addattr(k, "delay", "Delay", TIMEFLAG_DEFER);
  long ac = 0;
  atom* av = nullptr;
  class_attr_attr_getvalueof(k, S("delay"), S("label"), &ac, &av);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getsym(av), S("de:Delay"));
  sysmem_freeptr(av);
  ac = 0;
  class_attr_attr_getvalueof(k, S("defer"), S("category"), &ac, &av);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getsym(av), S("Zeit"));
  sysmem_freeptr(av);
  class_free(k);
}

TEST_F(TimeObj, QuantizingGoesBackOnlyWithinTheRule) {
  struct Case {
    const char* value;
    double position;
    double lands;
  };
  const Case cases[] = {{"4n", 100, 1920}, {"1n", 100, 1920}, {"1n", 1000, 3840},
                        {"4n", 1920, 3840}, {"2n", 0, 1920}};
  set(owner->quantize, {asym("1n")});
  for (const Case& c : cases) {
    set(owner->interval, {asym(c.value)});
    itm_seek(m, itm_getticks(m), c.position);
    const double delay = time_calcquantize(owner->interval, m, owner->quantize);
    EXPECT_EQ(c.position + delay, c.lands) << c.value << " at " << c.position;
  }
  EXPECT_EQ(time_calcquantize(owner->interval, m, nullptr), 960);  // no quantum: the value
}

TEST_F(TimeObj, AScheduledValueFiresOnItsQuantum) {
  set(owner->interval, {asym("4n")});
  set(owner->quantize, {asym("1n")});
  at(0, [&] {
    itm_seek(m, 0, 100);
    itm_resume(m);
    time_schedule(owner->interval, owner->quantize);
  });
  EXPECT_EQ(owner->interval->tickclock->quantum, 1920);
  poll(2000);
  ASSERT_EQ(g_timeobj_calls.size(), 1u);
  EXPECT_EQ(g_timeobj_calls[0].pos, 1920);
  EXPECT_EQ(g_timeobj_calls[0].defer, 0);
  // The same with time_now: on the next boundary.
  g_timeobj_calls.clear();
  at(2100, [&] { time_now(owner->interval, owner->quantize); });
  poll(4000);
  ASSERT_EQ(g_timeobj_calls.size(), 1u);
  EXPECT_EQ(g_timeobj_calls[0].pos, 3840);
}

TEST_F(TimeObj, AFixedValueRunsOnThePlainClock) {
  set(owner->interval, {along(250), asym("ms")});
  EXPECT_TRUE(time_isfixedunit(owner->interval));
  at(0, [&] { time_schedule(owner->interval, nullptr); });
  poll(249);
  EXPECT_TRUE(g_timeobj_calls.empty());
  poll(250);
  ASSERT_EQ(g_timeobj_calls.size(), 1u);
  EXPECT_EQ(g_timeobj_calls[0].time, T(250));
  // A value in samples keeps its samples.
  set(owner->interval, {along(22050), asym("samples")});
  EXPECT_EQ(owner->interval->samples, 22050);
  EXPECT_EQ(time_getms(owner->interval), 500);
  EXPECT_EQ(timeobj_value_text(owner, "interval"), "f:22050 s:samples");
}

TEST_F(TimeObj, TheOwnerMayRefuseToSchedule) {
  TimeobjOwner* o = make_owner(kIntervalFlags | TIMEFLAG_ASKOWNER);
  o->canschedule = 0;
  set(o->interval, {along(10)});
  at(0, [&] { time_schedule(o->interval, nullptr); });
  poll(100);
  EXPECT_TRUE(g_timeobj_calls.empty());
  o->canschedule = 1;
  at(100, [&] { time_schedule(o->interval, nullptr); });
  poll(110);
  EXPECT_EQ(g_timeobj_calls.size(), 1u);
}

TEST_F(TimeObj, LimitedRepetitionWaitsOnceAndIgnoresCallsWhilePending) {
  set(owner->interval, {along(100), asym("ticks")});
  at(0, [&] {
    itm_resume(m);
    time_schedule_limit(owner->interval, nullptr);  // nothing due yet: at once
  });
  ASSERT_EQ(g_timeobj_calls.size(), 1u);
  EXPECT_EQ(owner->interval->nextdue, 100);
  at(10, [&] { time_schedule_limit(owner->interval, nullptr); });
  EXPECT_EQ(g_timeobj_calls.size(), 1u);
  EXPECT_EQ(owner->interval->pending, 1);
  const double due = owner->interval->tickclock->position;
  EXPECT_DOUBLE_EQ(due, 100);
  at(50, [&] {
    itm_seek(m, itm_getticks(m), itm_getticks(m));
    time_schedule_limit(owner->interval, nullptr);  // pending: nothing
  });
  EXPECT_EQ(owner->interval->tickclock->position, due);
  // 100 ticks at 120 bpm.
  poll(105);
  ASSERT_EQ(g_timeobj_calls.size(), 2u);
  EXPECT_EQ(owner->interval->pending, 0);
  EXPECT_DOUBLE_EQ(owner->interval->nextdue, 200);
}

TEST_F(TimeObj, LimitedRepetitionOfAFixedValue) {
  TimeobjOwner* o = make_owner(kIntervalFlags);
  set(o->interval, {along(50), asym("ms")});
  at(0, [&] { time_schedule_limit(o->interval, nullptr); });
  ASSERT_EQ(g_timeobj_calls.size(), 1u);
  at(20, [&] { time_schedule_limit(o->interval, nullptr); });
  at(30, [&] { time_schedule_limit(o->interval, nullptr); });
  EXPECT_EQ(g_timeobj_calls.size(), 1u);
  poll(50);
  ASSERT_EQ(g_timeobj_calls.size(), 2u);
  EXPECT_EQ(g_timeobj_calls[1].time, T(50));
  EXPECT_EQ(o->interval->nextdue, T(100));
}

TEST_F(TimeObj, ValuesWithoutDeferCallTheOwnerDirectly) {
  TimeobjOwner* o = make_owner(TIMEFLAG_CLOCKS, zub::to_method(&owner_plain));
  set(o->interval, {along(20)});
  at(0, [&] {
    itm_resume(m);
    time_schedule(o->interval, nullptr);
  });
  poll(25);
  ASSERT_EQ(g_timeobj_calls.size(), 1u);
  EXPECT_EQ(g_timeobj_calls[0].what, "plain");
  // Limited repetition goes on after the wait, as with defer.
  at(30, [&] { time_schedule_limit(o->interval, nullptr); });
  at(31, [&] { time_schedule_limit(o->interval, nullptr); });
  poll(60);
  at(60, [&] { time_schedule_limit(o->interval, nullptr); });
  poll(90);
  EXPECT_EQ(g_timeobj_calls.size(), 4u);
}

TEST_F(TimeObj, ACustomTargetAndTheDeferFlagReachTheCallback) {
  TimeobjOwner target{};
  target.interval = owner->interval;
  timeobject* t = time_new_custom(&owner->ob, S("custom"), zub::to_method(&owner_tick),
                                  kIntervalFlags, &target);
  t->defer = 1;
  time_tick(t);
  ASSERT_EQ(g_timeobj_calls.size(), 1u);
  EXPECT_EQ(g_timeobj_calls[0].defer, 1);
  EXPECT_EQ(time_getnamed(&owner->ob, S("custom")), t);
  object_free(t);
  EXPECT_EQ(time_getnamed(&owner->ob, S("custom")), nullptr);
}

TEST_F(TimeObj, APermanentPositionIsPlacedAtZeroByTimeNow) {
  TimeobjOwner* o = make_owner(kIntervalFlags | TIMEFLAG_PERMANENT | TIMEFLAG_POSITION);
  set(o->interval, {asym("2.1.0")});
  EXPECT_EQ(o->interval->ticks, 1920);
  EXPECT_EQ(o->interval->tickclock->position, 1920);  // rescheduled with the value
  EXPECT_EQ(o->interval->tickclock->model, m);
  time_now(o->interval, nullptr);
  EXPECT_EQ(o->interval->tickclock->position, 0);
  EXPECT_EQ(o->interval->tickclock->permanent, 1);
}

TEST_F(TimeObj, BarsBeatsUnitsFollowTheTimeSignatureAndMillisecondsDoNot) {
  TimeobjOwner* o = make_owner(kIntervalFlags);
  set(owner->interval, {asym("2.1.0")});
  set(o->interval, {along(500), asym("ms")});
  time_listen(owner->interval, S("listened"), 0);
  time_listen(o->interval, S("listened"), 0);
  EXPECT_EQ(owner->interval->ticks, 4320);
  EXPECT_EQ(owner->listened, 4500);
  itm_settimesignature(m, 3, 4);
  EXPECT_EQ(owner->interval->ticks, 3360);
  EXPECT_EQ(owner->listened, 3500);
  EXPECT_EQ(o->interval->ms, 500);
  EXPECT_EQ(o->listened, 500);
}

TEST_F(TimeObj, ListenedValuesFollowTheTempo) {
  set(owner->interval, {asym("4n")});
  time_listen(owner->interval, S("listened"), 0);
  EXPECT_EQ(owner->listened, 500);
  object_attr_setfloat(m, S("tempo"), 60.0f);
  EXPECT_EQ(owner->listened, 1000);
  set(owner->interval, {asym("2n")});
  EXPECT_EQ(owner->listened, 2000);
  // A fixed value need not listen.
  TimeobjOwner* o = make_owner(kIntervalFlags);
  set(o->interval, {along(30), asym("ms")});
  time_listen(o->interval, S("listened"), TIME_LISTEN_NOTFIXED);
  EXPECT_EQ(o->interval->attached, 0);
  EXPECT_EQ(o->listened, 0);
}

TEST_F(TimeObj, TheSameTransportTwiceKeepsOneReference) {
  set(owner->interval, {along(100)});
  symbol* other = S((std::string(transport->name) + "_other").c_str());
  object_attr_setsym(owner, S("transport"), other);
  itm* x = time_getitm(owner->interval);
  ASSERT_NE(x, m);
  EXPECT_EQ(itm_getname(x), other);
  EXPECT_EQ(x->refcount, 1);
  EXPECT_EQ(rescheduled.size(), 2u);  // both values of the owner
  object_attr_setsym(owner, S("transport"), other);
  EXPECT_EQ(x->refcount, 1);
  EXPECT_EQ(rescheduled.size(), 2u);
  // Back to the first: the other model loses its last reference.
  object_attr_setsym(owner, S("transport"), transport);
  EXPECT_EQ(time_getitm(owner->interval), m);
  EXPECT_EQ(itm_getnamed(other, nullptr, nullptr, 0), nullptr);
}

TEST_F(TimeObj, TransportNamesTheDefaultModel) {
  TimeobjOwner* o = static_cast<TimeobjOwner*>(object_alloc(timeobj_owner_class()));
  owners.push_back(o);
  EXPECT_EQ(timeobj_value_text(o, "transport"), "s:");
  object_attr_setsym(o, S("transport"), S(""));
  EXPECT_EQ(timeobj_value_text(o, "transport"), "s:internal");
  EXPECT_EQ(zub::time_interface(&o->ob)->model, itm_getglobal());
}

TEST_F(TimeObj, FixedValuesDisableTheTempoAttributes) {
  set(owner->interval, {along(30), asym("ms")});
  time_enable_attributes(owner->interval);
  EXPECT_EQ(object_attr_getdisabled(owner, S("quantize")), 1);
  EXPECT_EQ(object_attr_getdisabled(owner, S("transport")), 1);
  set(owner->interval, {asym("8n")});
  time_enable_attributes(owner->interval);
  EXPECT_EQ(object_attr_getdisabled(owner, S("quantize")), 0);
  time_enable_attributes(nullptr);
}

TEST_F(TimeObj, TheValueOfALongMessageIsReadFromItsFirst64Atoms) {
  std::vector<atom> atoms;
  for (int i = 0; i < 62; ++i) atoms.push_back(along(i));
  atoms.push_back(asym("ms"));  // the 64th atom, counting the selector
  for (int i = 0; i < 40; ++i) atoms.push_back(asym("beyond"));
  time_setvalue(owner->interval, S("0:0:1"), long(atoms.size()), atoms.data());
  EXPECT_EQ(owner->interval->unit, S("ms"));
  EXPECT_EQ(owner->interval->ms, 1000);
  // A value that does not parse changes nothing.
  time_setvalue(owner->interval, S("xyz"), 0, nullptr);
  EXPECT_EQ(owner->interval->ms, 1000);
  // "list" means the atoms alone.
  atom two[2] = {along(3), asym("hz")};
  time_setvalue(owner->interval, S("list"), 2, two);
  EXPECT_EQ(owner->interval->unit, S("hz"));
}

TEST_F(TimeObj, PhaseOfTheTransportWithinTheValue) {
  set(owner->interval, {asym("4n")});
  itm_seek(m, 0, 1000);
  double phase = -1, slope = -1, pos = -1;
  time_getphase(owner->interval, &phase, &slope, &pos);
  EXPECT_DOUBLE_EQ(phase, 40.0 / 480.0);
  EXPECT_EQ(slope, 0);  // stopped
  EXPECT_EQ(pos, 1000);
  at(0, [&] { itm_resume(m); });
  time_getphase(owner->interval, &phase, &slope, nullptr);
  EXPECT_DOUBLE_EQ(slope, 1.0 / 22050.0);
  set(owner->interval, {along(10), asym("ms")});
  time_getphase(owner->interval, &phase, &slope, &pos);
  EXPECT_EQ(phase, 0);
}

// A stand-in for the settable clocks: an object of class "setclock" whose hooks are recorded.
struct FakeSetclock {
  object ob;
};
struct SetclockCall {
  std::string what;
  void* obj;
  double delay;
};
std::vector<SetclockCall> g_setclock;

TEST_F(TimeObj, FixedUnitsMoveBetweenSettableClocks) {
  static zubclass* cls = [] {
    zubclass* k = class_new("setclock", nullptr, nullptr, sizeof(FakeSetclock), nullptr, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  g_setclock.clear();
  auto& b = zub::builtin_services();
  HookGuard fdelay(b.setclock_fdelay, +[](object* o, void* c, double d) {
    g_setclock.push_back({"fdelay", o, d});
    clock_fdelay(static_cast<zubclock*>(c), d);
  });
  HookGuard unset(b.setclock_unset, +[](object* o, void* c) {
    g_setclock.push_back({"unset", o, 0});
    clock_unset(static_cast<zubclock*>(c));
  });
  HookGuard gettime(b.setclock_gettime, +[](object* o) -> int32_t {
    g_setclock.push_back({"gettime", o, 0});
    return int32_t(now_ms());
  });
  auto* sc = static_cast<FakeSetclock*>(object_alloc(cls));
  symbol* name = S("timeobj_test_setclock");
  name->thing = sc;

  set(owner->interval, {along(100), asym("ms")});
  at(0, [&] { time_schedule(owner->interval, nullptr); });
  EXPECT_TRUE(g_setclock.empty());  // no settable clock named yet: the plain clock
  at(40, [&] { time_setclock(owner->interval, name); });
  ASSERT_EQ(g_setclock.size(), 1u);
  EXPECT_EQ(g_setclock[0].what, "fdelay");
  EXPECT_EQ(g_setclock[0].obj, sc);
  EXPECT_EQ(g_setclock[0].delay, 60);  // what was left of the plain clock's wait
  at(50, [&] { time_setclock(owner->interval, S("")); });
  ASSERT_EQ(g_setclock.size(), 3u);
  EXPECT_EQ(g_setclock[1].what, "gettime");
  EXPECT_EQ(g_setclock[2].what, "unset");
  poll(100);
  EXPECT_EQ(g_timeobj_calls.size(), 1u);

  time_setclock(owner->interval, name);
  g_setclock.clear();
  at(200, [&] { time_schedule(owner->interval, nullptr); });
  ASSERT_EQ(g_setclock.size(), 1u);
  EXPECT_EQ(g_setclock[0].delay, 100);
  time_stop(owner->interval);
  EXPECT_EQ(g_setclock.back().what, "unset");
  poll(400);
  EXPECT_EQ(g_timeobj_calls.size(), 1u);
  name->thing = nullptr;
  object_free(sc);
}

TEST_F(TimeObj, FreeingTheOwnerDropsItsModelReference) {
  symbol* name = S((std::string(transport->name) + "_freed").c_str());
  auto* o = static_cast<TimeobjOwner*>(object_alloc(timeobj_owner_class()));
  object_attr_setsym(o, S("transport"), name);
  o->interval = time_new(&o->ob, S("interval"), zub::to_method(&owner_tick), kIntervalFlags);
  o->quantize = nullptr;
  itm* x = time_getitm(o->interval);
  ASSERT_NE(x, nullptr);
  set(o->interval, {along(10)});
  time_listen(o->interval, S("listened"), 0);
  object_free(o);
  EXPECT_EQ(itm_getnamed(name, nullptr, nullptr, 0), nullptr);
}

}  // namespace
