// Schedulers on a fake time line: private schedulers alone and chained, the scheduler of an
// object, schedulers freed with their owners, shifting, the stopped state, MIDI packets in the
// poll, time read outside a poll, and the suspend outlet.
#include "kernel/sched/scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"
#include "tests/support/hook_guard.h"
#include "tests/support/kept_objects.h"
#include "tests/support/recording_console.h"
#include "tests/support/sched_time.h"

namespace {

using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::SchedTime;

// What ran, in order: a name and the time its scheduler's reader gave.
std::vector<std::string> g_scheduler_log;

// Handed to its clock as the argument the callback gets back. Each probe lives on the heap, so
// that pointer stays good however many more probes a test makes.
struct SchedulerProbe {
  std::string name;
  zubclock* clock = nullptr;
};

// Reads the time from inside the running clock, so the log shows what a clock function sees and
// not when the poll happened. The fraction is cut off: a time of 10.9 would log as 10, and
// SchedulerTest::t cuts the same way.
void scheduler_probe_fn(SchedulerProbe* p) {
  double t = 0.0;
  clock_getftime(&t);
  g_scheduler_log.push_back(p->name + "@" + std::to_string(int64_t(t)));
}

// An object class for owners, patchers and objects with schedulers.
zubclass* scheduler_thing_class() {
  // Made on the first call and shared by the later ones, so the class is created once per process
  // however many tests ask for it.
  static zubclass* c =
      class_new("scheduler_test_thing", nullptr, nullptr, sizeof(object), nullptr, 0);
  return c;
}

// Teardown order matters here. The destructor body frees the probes' clocks first, then the
// members go in reverse order of declaration: objects_ with the kept schedulers, and the fake time
// last of all.
class SchedulerTest : public ::testing::Test {
 protected:
  // The log is a global that outlives each test, so entries left by the test before must go.
  SchedulerTest() { g_scheduler_log.clear(); }
  ~SchedulerTest() override {
    for (SchedulerProbe* p : probes_) {
      clock_free(p->clock);
      delete p;
    }
  }
  // Binds a new clock to s for the whole test. The reference stays valid until the fixture is
  // destroyed, even after s itself has been freed.
  SchedulerProbe& probe(const std::string& name, zubscheduler* s) {
    auto* p = new SchedulerProbe{name, nullptr};
    p->clock = clock_new_withscheduler(p, zub::to_method(&scheduler_probe_fn), s);
    probes_.push_back(p);
    return *p;
  }
  // Objects freed at the end (after the probes), unless the test frees them.
  template <typename T>
  T* keep(T* x) {
    return objects_.keep(x);
  }
  // Call this before freeing a kept object by hand, or it would be freed a second time at the end.
  void forget(void* x) { objects_.forget(x); }
  // Turns an offset into a time on the global scheduler's line. Clocks of a private scheduler with
  // its own time use plain numbers instead, unless they have moved over from the global list.
  double at(double offset) const { return time.base() + offset; }
  // Builds the log entry expected from a probe that ran at this offset.
  std::string t(const std::string& name, double offset) {
    return name + "@" + std::to_string(int64_t(at(offset)));
  }

  SchedTime time;
  std::vector<SchedulerProbe*> probes_;
  zub::test::KeptObjects objects_;  // freed after the destructor has freed the probes
};

TEST(Scheduler, TheGlobalSchedulersRegionIsTheGlobalRegion) {
  zubscheduler* g = scheduler_getglobal();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(critical_getglobal(), scheduler_get_timer_critical(g));
  // A null scheduler stands for the global one, so callers without a scheduler still get a region.
  EXPECT_EQ(scheduler_get_timer_critical(nullptr), g->region);
  EXPECT_EQ(scheduler_get(), g);
  EXPECT_EQ(object_classname(g), gensym("scheduler"));
  EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("scheduler")), object_class(g));
}

TEST_F(SchedulerTest, APrivateSchedulerRunsOnlyWhenItsOwnerRunsIt) {
  zubscheduler* s = keep(scheduler_new());
  scheduler_is_run_by_pluginterface(s);  // its readers see its logical time as it stands
  SchedulerProbe& a = probe("a", s);
  SchedulerProbe& b = probe("b", s);
  SchedulerProbe& c = probe("c", s);
  // Set in the reverse of their due order, so the order of the log can only come from the due
  // times.
  clock_fset(c.clock, 30);
  clock_fset(b.clock, 20);
  clock_fset(a.clock, 10);
  EXPECT_EQ(zub::scheduler_clockcount(s), 3);
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 0);
  time.poll_at(1000);  // the global poll does not see them
  EXPECT_TRUE(g_scheduler_log.empty());

  zubscheduler* before = scheduler_get();
  // 25 lies between b at 20 and c at 30, so two clocks run and c stays set.
  scheduler_run(s, 25);
  EXPECT_EQ(g_scheduler_log, (std::vector<std::string>{"a@10", "b@20"}));
  EXPECT_EQ(scheduler_get(), before);
  double now = 0;
  scheduler_gettime(s, &now);
  // The run leaves the time at its target of 25, not at 20 where the last clock ran.
  EXPECT_EQ(now, 25);
  // A clock due exactly at the target runs too: c is due at 30.
  scheduler_run(s, 30);
  EXPECT_EQ(g_scheduler_log.back(), "c@30");
  EXPECT_EQ(zub::scheduler_clockcount(s), 0);
}

TEST_F(SchedulerTest, AChainedSchedulerSharesTheGlobalListAndKeepsItsClocksWhenUnchained) {
  // Counts are taken first and compared as differences, since other schedulers may exist already
  // in this process.
  const int32_t count = zub::scheduler_count();
  const int32_t chained = zub::scheduler_chainedcount();
  // The expected answer is 1 when some counted scheduler is not chained. Chaining s below
  // therefore brings back the answer from before s was made.
  EXPECT_EQ(scheduler_any_threads_possible(), count > chained ? 1 : 0);
  zubscheduler* s = keep(scheduler_new());
  EXPECT_EQ(zub::scheduler_count(), count + 1);
  EXPECT_EQ(scheduler_any_threads_possible(), 1);  // an unchained private scheduler exists
  scheduler_chaintoglobal(s, 1);
  EXPECT_EQ(zub::scheduler_chainedcount(), chained + 1);
  EXPECT_EQ(scheduler_any_threads_possible(), count > chained ? 1 : 0);

  SchedulerProbe& a = probe("a", s);
  SchedulerProbe& b = probe("b", s);
  SchedulerProbe& g = probe("g", scheduler_getglobal());
  clock_fset(a.clock, at(10));
  clock_fset(g.clock, at(15));
  clock_fset(b.clock, at(50));
  // Both clocks of s wait in the global list beside g, which makes three there and none in the
  // list of s.
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 3);
  EXPECT_EQ(zub::scheduler_clockcount(s), 0);
  time.poll_at(20);
  EXPECT_EQ(g_scheduler_log, (std::vector<std::string>{t("a", 10), t("g", 15)}));

  // Unchained through its attribute: "b" moves into its own list, at its time.
  EXPECT_EQ(object_attr_getlong(s, gensym("chaintoglobal")), 1);
  object_attr_setlong(s, gensym("chaintoglobal"), 0);
  EXPECT_EQ(object_attr_getlong(s, gensym("chaintoglobal")), 0);
  EXPECT_EQ(zub::scheduler_chainedcount(), chained);
  // a and g ran in the poll at 20, so b was the only clock left to move, and the global list is
  // now empty.
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 0);
  EXPECT_EQ(zub::scheduler_clockcount(s), 1);
  // The poll passes b's time of 50 and still must not run it, because b is now waiting in the list
  // of s.
  time.poll_at(100);
  EXPECT_EQ(g_scheduler_log.size(), 2u);
  scheduler_is_run_by_pluginterface(s);
  // b kept its absolute due time through the move, so s has to be run up to a time on the global
  // line to reach it.
  scheduler_run(s, at(100));
  EXPECT_EQ(g_scheduler_log.back(), t("b", 50));

  // Freeing a scheduler takes its clocks out of the list they wait in, chained or not.
  scheduler_chaintoglobal(s, 1);
  // a is set while chained, then taken out to the list of s and back again. The free below thus
  // meets one clock that has moved between lists and one, b, that was set straight into the global
  // list.
  clock_fset(a.clock, at(200));
  scheduler_chaintoglobal(s, 0);
  scheduler_chaintoglobal(s, 1);
  clock_fset(b.clock, at(210));
  clock_fset(g.clock, at(220));
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 3);
  forget(s);
  object_free(s);
  EXPECT_EQ(zub::scheduler_count(), count);
  EXPECT_EQ(zub::scheduler_chainedcount(), chained);
  // Only g is left, as it belongs to the global scheduler and not to the one freed.
  EXPECT_EQ(zub::scheduler_clockcount(scheduler_getglobal()), 1);
  // Its clocks are no longer set, so they can still be unset and freed (by the fixture).
  EXPECT_EQ(clock_isset_nolock(a.clock), 0);
  EXPECT_EQ(clock_isset_nolock(b.clock), 0);
  // Unsetting must do no harm although the clock's scheduler is gone by now.
  clock_unset(a.clock);
}

TEST_F(SchedulerTest, TheSchedulerOfAnObject) {
  zubscheduler* s = keep(scheduler_new());
  zubscheduler* g = scheduler_getglobal();
  void* plain = keep(object_alloc(scheduler_thing_class()));
  void* own = keep(object_alloc(scheduler_thing_class()));
  void* patcher = keep(object_alloc(scheduler_thing_class()));
  void* inpatcher = keep(object_alloc(scheduler_thing_class()));
  void* wrong = keep(object_alloc(scheduler_thing_class()));
  // An object names its own scheduler under "#S" and its patcher under "#P". The lookups below try
  // the object first and then the patcher.
  object_obex_store(own, gensym("#S"), s);
  object_obex_store(patcher, gensym("#S"), s);
  object_obex_store(inpatcher, gensym("#P"), patcher);
  object_obex_store(wrong, gensym("#S"), plain);  // not a scheduler

  EXPECT_EQ(scheduler_fromobject(nullptr), g);
  // A pointer that is no object must fall back to the global scheduler, just as null does.
  EXPECT_EQ(scheduler_fromobject(reinterpret_cast<void*>(0x1234)), g);
  EXPECT_EQ(scheduler_fromobject(plain), g);
  EXPECT_EQ(scheduler_fromobject(own), s);
  EXPECT_EQ(scheduler_fromobject(wrong), g);
  // Starts out non-null, so the null seen after the lookup proves that the lookup itself cleared
  // it and that inpatcher has no "#S" yet.
  void* found = s;
  object_obex_lookup(inpatcher, gensym("#S"), &found);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(scheduler_fromobject(inpatcher), s);
  // The patcher's scheduler is kept as the object's own.
  object_obex_lookup(inpatcher, gensym("#S"), &found);
  EXPECT_EQ(found, s);
  // A patcher that is gone, or has no scheduler, gives the global one, and nothing is kept.
  void* orphans[2] = {keep(object_alloc(scheduler_thing_class())), keep(object_alloc(scheduler_thing_class()))};
  // Not kept, because it is freed a few lines below while the first orphan still names it as its
  // patcher.
  void* gone = object_alloc(scheduler_thing_class());
  object_obex_store(orphans[0], gensym("#P"), gone);
  object_obex_store(orphans[1], gensym("#P"), plain);
  object_free(gone);
  for (void* orphan : orphans) {
    EXPECT_EQ(scheduler_fromobject(orphan), g);
    // Reset for each orphan for the same reason as above: a null left from the last round would
    // prove nothing.
    found = s;
    object_obex_lookup(orphan, gensym("#S"), &found);
    EXPECT_EQ(found, nullptr);
  }

  // The clock takes its scheduler from the object it is made for, and records that object as its
  // owner.
  zubclock* c = clock_new(own, nullptr);
  EXPECT_EQ(c->scheduler, s);
  EXPECT_EQ(c->owner, static_cast<object*>(own));
  clock_free(c);
  // With an argument that is no object the clock is still made, on the global scheduler and with
  // no owner.
  c = clock_new(reinterpret_cast<void*>(0x1234), nullptr);
  EXPECT_EQ(c->scheduler, g);
  EXPECT_EQ(c->owner, nullptr);
  clock_free(c);

  double time_of = -1;
  scheduler_is_run_by_pluginterface(s);
  scheduler_settime(s, 77);
  object_getftime(own, &time_of);
  EXPECT_EQ(time_of, 77);
  EXPECT_EQ(gettime_forobject(own), 77);
}

TEST_F(SchedulerTest, AnObjectThatOwnsItsSchedulerFreesIt) {
  struct Row {
    const char* how;
    bool owner_is_object;  // the scheduler names the object as its owner
    bool through_patcher;  // found through the object's patcher rather than its own "#S"
    bool freed;
  };
  // Only the owner field decides. Rows one and three are freed with the object and the other two
  // are not, whether the scheduler is found directly or through the patcher.
  const Row rows[] = {{"own, owned", true, false, true},
                      {"own, not owned", false, false, false},
                      {"patcher's, owned", true, true, true},
                      {"patcher's, not owned", false, true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.how);
    void* x = object_alloc(scheduler_thing_class());
    void* patcher = keep(object_alloc(scheduler_thing_class()));
    zubscheduler* s = scheduler_new();
    // In the rows that do not own it, the owner is another live object rather than null, so the
    // check must compare owners and not just find one set.
    s->owner = r.owner_is_object ? static_cast<object*>(x) : static_cast<object*>(patcher);
    if (r.through_patcher) {
      object_obex_store(patcher, gensym("#S"), s);
      object_obex_store(x, gensym("#P"), patcher);
    } else {
      object_obex_store(x, gensym("#S"), s);
    }
    object_free(x);
    // s may be gone by now, so the test passes only the pointer value and does not look inside it.
    EXPECT_EQ(zub::is_scheduler(s), !r.freed);
    // Only the schedulers that outlived x are freed here. The others went with x and must not be
    // freed twice.
    if (!r.freed) object_free(s);
  }
}

TEST_F(SchedulerTest, ShiftingMovesOnlyTheSchedulersOwnClocksAndKeepsTheListInOrder) {
  zubscheduler* s = keep(scheduler_new());
  scheduler_chaintoglobal(s, 1);
  SchedulerProbe& mine = probe("global", scheduler_getglobal());
  SchedulerProbe& chained = probe("chained", s);
  clock_fset(mine.clock, at(100));
  clock_fset(chained.clock, at(150));
  scheduler_shift(scheduler_getglobal(), 100);  // the global clock moves to 200, past "chained"
  // The list held global at 100 and chained at 150. After the shift it must hold chained at 150
  // before global at 200, so a poll at 160 runs just the one that was second.
  time.poll_at(160);
  EXPECT_EQ(g_scheduler_log, (std::vector<std::string>{t("chained", 150)}));
  time.poll_at(200);
  EXPECT_EQ(g_scheduler_log.back(), t("global", 200));

  // A private scheduler moves its time and all of its clocks.
  scheduler_chaintoglobal(s, 0);
  scheduler_is_run_by_pluginterface(s);
  scheduler_settime(s, 10);
  clock_fset(chained.clock, 20);
  // A global clock is set again as a witness: the shift of s must leave it alone.
  clock_fset(mine.clock, at(1000));
  // Time and clock move together: 10 becomes 5 and the clock due at 20 is now due at 15, still 10
  // ahead.
  scheduler_shift(s, -5);
  double now = 0;
  scheduler_gettime(s, &now);
  EXPECT_EQ(now, 5);
  // Just short of 15, so nothing new runs and the log keeps its two entries. The run to 15 that
  // follows shows the due time is exact.
  scheduler_run(s, 14.9);
  EXPECT_EQ(g_scheduler_log.size(), 2u);
  scheduler_run(s, 15);
  EXPECT_EQ(g_scheduler_log.back(), "chained@15");
  EXPECT_EQ(mine.clock->due, at(1000));  // another scheduler's clock never moves
  clock_unset(mine.clock);
}

TEST_F(SchedulerTest, AStoppedSchedulerDropsItsClocksUntilRestarted) {
  RecordingConsole console;
  zubscheduler* s = keep(scheduler_new());
  SchedulerProbe& a = probe("a", scheduler_getglobal());
  SchedulerProbe& b = probe("b", scheduler_getglobal());
  SchedulerProbe& p = probe("p", s);
  clock_fset(a.clock, at(10));
  sched_stop();
  // The second stop finds the scheduler stopped already and adds no alert, hence the single
  // console row.
  sched_stop();
  EXPECT_TRUE(zub::sched_isstopped());
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{
                                {2, nullptr, "Choose Resume to restart the scheduler."}}));
  EXPECT_EQ(clock_isset_nolock(a.clock), 0);
  // Clocks set during the stop do not survive either: after the poll and the run below, neither b
  // nor p is still set and neither has run.
  clock_fset(b.clock, at(20));
  clock_fset(p.clock, 5);
  time.poll_at(100);
  // The stop holds for private schedulers too, so p at 5 does not run although s is run to 100.
  scheduler_run(s, 100);
  EXPECT_TRUE(g_scheduler_log.empty());
  EXPECT_EQ(clock_isset_nolock(b.clock), 0);
  EXPECT_EQ(clock_isset_nolock(p.clock), 0);
  sched_restart();
  // Clocks dropped by the stop do not come back on restart, so b has to be set again before it can
  // run.
  clock_fset(b.clock, at(120));
  time.poll_at(130);
  EXPECT_EQ(g_scheduler_log, (std::vector<std::string>{t("b", 120)}));
  sched_stop();  // a stop after a restart alerts again
  sched_restart();
  // One row from the first stop and one from this last one.
  EXPECT_EQ(console.rows().size(), 2u);
}

// A fake MIDI driver: a queue of packets and a record of what reached the hubs.
struct Packet {
  double stamp;
  std::vector<uint8_t> bytes;
};
std::vector<Packet> g_packets;
// Index of the next packet to hand out. Once it reaches the size of g_packets the driver has
// nothing more to give.
size_t g_next_packet = 0;
int g_receives = 0;
sysmidi_port g_port{};

int32_t fake_using() {
  return 1;
}
// Gives one packet per call and returns 0, or returns -1 with the outputs untouched when the queue
// is used up. The bytes point into g_packets, so the queue must not change while a poll runs.
int32_t fake_rcv(sysmidi_port** port, uint8_t** bytes, double* time, int32_t* length) {
  // Counted before the queue is checked, so calls that find no packet count as well. The tests
  // read this as the number of rounds in a poll.
  ++g_receives;
  if (g_next_packet >= g_packets.size()) return -1;
  Packet& p = g_packets[g_next_packet++];
  *port = &g_port;
  *bytes = p.bytes.data();
  *time = p.stamp;
  *length = int32_t(p.bytes.size());
  return 0;
}
// Two upper-case digits per byte and no gaps: 0x90, 60, 100 gives "903C64".
std::string scheduler_hex(const uint8_t* b, int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b[i]);
    s += buf;
  }
  return s;
}
void fake_midiin(int32_t kind, object*, void*, sysmidi_port*, uint8_t* bytes, int32_t length) {
  g_scheduler_log.push_back("hub" + std::to_string(kind) + " " + scheduler_hex(bytes, length));
}
double g_base = 0;
// The scheduler arrives as a plain object pointer. Its time is read without the cache and logged
// relative to g_base, which shows the time a parser would work with for this packet.
void fake_stdin(object* s, void*, sysmidi_port*, uint8_t* bytes, int32_t length) {
  double now = 0;
  scheduler_gettime_nocache(reinterpret_cast<zubscheduler*>(s), &now);
  g_scheduler_log.push_back("parse " + scheduler_hex(bytes, length) + " @" + std::to_string(int64_t(now - g_base)));
}

// The hooks are in place before the test body starts. As members of the derived class their guards
// are destroyed before the base destructor frees the probes.
class MidiTest : public SchedulerTest {
 protected:
  MidiTest()
      : using_(zub::builtin_services().sysmidi_usingdriver, &fake_using),
        rcv_(zub::builtin_services().sysmidi_rcvpacket, &fake_rcv),
        midiin_(zub::builtin_services().midiin_sendinput, &fake_midiin),
        stdin_(zub::builtin_services().stdin_sendinput, &fake_stdin) {
    g_packets.clear();
    g_next_packet = 0;
    g_receives = 0;
    g_port = sysmidi_port{};
    // The fake parser is a plain function and cannot reach the fixture, so the base time is passed
    // to it through a global.
    g_base = time.base();
  }
  HookGuard<int32_t (*)()> using_;
  HookGuard<int32_t (*)(sysmidi_port**, uint8_t**, double*, int32_t*)> rcv_;
  HookGuard<void (*)(int32_t, object*, void*, sysmidi_port*, uint8_t*, int32_t)> midiin_;
  HookGuard<void (*)(object*, void*, sysmidi_port*, uint8_t*, int32_t)> stdin_;
};

TEST_F(MidiTest, EachRoundTakesOnePacketAndOneClock) {
  SchedulerProbe& a = probe("a", scheduler_getglobal());
  SchedulerProbe& b = probe("b", scheduler_getglobal());
  // Both clocks are due at the same time and run in the order they were set, one after each
  // packet.
  clock_fset(a.clock, at(3000));
  clock_fset(b.clock, at(3000));
  g_packets = {{at(1000), {0x90, 60, 100}},  // two seconds old: taken as current
               {at(2500), {0x80, 60, 0}}};   // half a second old: keeps its stamp
  time.poll_at(3000);
  // The first packet is 2000 ms old and is parsed at 3000; the second is 500 ms old and is parsed
  // at its own 2500. For these channel messages the hub gets all bytes and the parser gets them
  // without the status byte.
  EXPECT_EQ(g_scheduler_log, (std::vector<std::string>{"hub2 903C64", "parse 3C64 @3000", t("a", 3000),
                                             "hub2 803C00", "parse 3C00 @2500", t("b", 3000)}));
  EXPECT_EQ(g_receives, 3);  // a third round found neither and ended the poll
  double now = 0;
  // Parsing the second packet showed a time of 2500, and after the poll the time must stand at
  // 3000 again.
  scheduler_gettime_nocache(nullptr, &now);
  EXPECT_EQ(now, at(3000));

  g_receives = 0;
  g_scheduler_log.clear();
  EXPECT_EQ(time.poll_at(3001), 0);
  EXPECT_EQ(g_receives, 1);  // nothing due, no packet: one round
}

TEST_F(MidiTest, PacketsReachTheHubsByTheirFirstByte) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    // Added to the channel in the low four bits of the status byte: 0x91 with 16 gives 17, and
    // 0xEF with 0 gives 15.
    int16_t offset;
    std::vector<std::string> log;
    int32_t kind, channel, sysex;  // the port's state afterwards
  };
  // The order of the rows matters, as each starts from the port state the one before left. The
  // running status row has no status byte and keeps kind 1 and channel 17, and "sysex goes on"
  // reaches hub 3 only because the row before left the sysex flag at 1. The clock tick sends just
  // its first byte, to hub 1, and leaves kind and channel alone.
  const Row rows[] = {
      {"note on", {0x91, 60, 100}, 16, {"hub2 913C64", "parse 3C64 @0"}, 1, 17, 0},
      {"running status", {61, 90}, 16, {"hub2 3D5A", "parse 3D5A @0"}, 1, 17, 0},
      {"pitch bend", {0xEF, 0, 64}, 0, {"hub2 EF0040", "parse 0040 @0"}, 6, 15, 0},
      {"whole sysex",
       {0xF0, 1, 2, 0xF7},
       0,
       {"hub2 F00102F7", "parse F00102F7 @0", "hub3 F00102F7"},
       7,
       0,
       0},
      {"sysex begins", {0xF0, 1, 2}, 0, {"hub2 F00102", "parse F00102 @0", "hub3 F00102"}, 7, 0, 1},
      {"sysex goes on", {3, 4}, 0, {"hub2 0304", "parse 0304 @0", "hub3 0304"}, 7, 0, 1},
      {"sysex ends", {5, 0xF7}, 0, {"hub2 05F7", "parse 05F7 @0", "hub3 05F7"}, 7, 0, 0},
      {"clock tick", {0xF8, 0xFA}, 0, {"hub1 F8"}, 7, 0, 0},
      {"empty", {}, 0, {}, 7, 0, 0},
  };
  // Cleared once before the loop and not for each row, since the state has to carry over.
  g_port = sysmidi_port{};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    g_scheduler_log.clear();
    g_port.offset = r.offset;
    // The hooks take bytes that are not const, so each row works on a copy of its own.
    std::vector<uint8_t> bytes = r.bytes;
    sched_midipacket_scheduler(&g_port, bytes.data(), at(0), int32_t(bytes.size()), nullptr);
    EXPECT_EQ(g_scheduler_log, r.log);
    EXPECT_EQ(g_port.state.kind, r.kind);
    EXPECT_EQ(g_port.state.channel, r.channel);
    EXPECT_EQ(g_port.state.sysex, r.sysex);
    // The length is that of the whole packet, so the clock tick row leaves 2 and the empty row 0.
    EXPECT_EQ(g_port.state.length, int32_t(bytes.size()));
  }
  sched_midipacket_scheduler(nullptr, nullptr, 0, 0, nullptr);  // no port: nothing
}

TEST_F(SchedulerTest, TimeReadOutsideAPollMovesInStepsAndNeverBack) {
  time.poll_at(100);
  auto read = [] {
    double now = 0;
    scheduler_gettime(scheduler_getglobal(), &now);
    return now;
  };
  time.set(at(100.5));
  // The poll left the time at 100, and the 0.5 ms since then is added to it.
  const double first = read();
  EXPECT_EQ(first, at(100.5));
  time.set(at(101.5));
  EXPECT_EQ(read(), first);  // 1 ms later: the same value
  time.set(at(103));
  // 2.5 ms past the last value given out, which is enough for the reader to move on.
  EXPECT_EQ(read(), at(103));
  // The scheduler's time set back: readers keep what they had until it is passed again.
  scheduler_settime(scheduler_getglobal(), at(50));
  // The scheduler's own reckoning is now about 53, which is 50 plus the 3 ms since the poll at
  // 100, so readers stay at 103.
  EXPECT_EQ(read(), at(103));
  time.set(at(160));
  // 60 ms have passed since the poll at 100, and 50 plus 60 gives 110. That is beyond 103, so the
  // value moves again.
  EXPECT_EQ(read(), at(110));
}

TEST_F(SchedulerTest, InsideAPollOnTheMainThreadTimeIsTheLogicalTime) {
  // Static because the member function of a local class cannot use the test's ordinary local
  // variables.
  static int32_t inpoll = -1;
  static double seen = 0;
  struct Watch {
    static void fn(void*) {
      inpoll = sched_isinpoll();
      clock_getftime(&seen);
    }
  };
  zubclock* c = clock_new(nullptr, zub::to_method(&Watch::fn));
  EXPECT_EQ(sched_isinpoll(), 0);
  clock_fset(c, at(10));
  time.poll_at(12);
  EXPECT_EQ(inpoll, 1);
  // The poll happens at 12 but the clock reads 10, the time it was due.
  EXPECT_EQ(seen, at(10));
  // Overdrive on: the timer thread polls, and the main thread is never inside its poll.
  zub::sched_setoverdrive(true);
  EXPECT_EQ(scheduler_any_threads_possible(), 1);
  clock_fset(c, at(20));
  time.poll_at(20);
  // This was 1 after the first run, so a 0 also proves that the function ran again.
  EXPECT_EQ(inpoll, 0);
  // Overdrive is a process-wide setting and would carry over into later tests if left on.
  zub::sched_setoverdrive(false);
  clock_free(c);
}

TEST_F(SchedulerTest, ADumpListsTheGlobalClocks) {
  SchedulerProbe& a = probe("a", scheduler_getglobal());
  SchedulerProbe& b = probe("b", scheduler_getglobal());
  time.poll_at(0.25);
  // The second time is added to the first: 10 plus 2.5 makes a due at 12.5, behind b at 11,
  // although its first time is the earlier one.
  clock_fset2(a.clock, at(10), 2.5);
  clock_fset(b.clock, at(11));
  RecordingConsole console;
  sched_takedump();
  char line[3][128];
  std::snprintf(line[0], sizeof line[0], "time %.4f", at(0.25));
  std::snprintf(line[1], sizeof line[1], "  1: t %8.2f %8.2f", at(11), at(11));
  // The first column is the time the clock really runs and the second the time it was set for.
  // They differ only for a, with 12.5 and 10.
  std::snprintf(line[2], sizeof line[2], "  2: t %8.2f %8.2f", at(12.5), at(10));
  EXPECT_EQ(console.texts(), (std::vector<std::string>{line[0], line[1], line[2]}));
}

// A receiver of "int" for the suspend outlet.
std::vector<long> g_ints;
void* receive_int(object*, long n) {
  g_ints.push_back(n);
  return nullptr;
}

TEST_F(SchedulerTest, SuspendAndResumeAreAnnouncedOnTheMainThread) {
  static zubclass* receiver_class = [] {
    zubclass* c =
        class_new("scheduler_test_receiver", nullptr, nullptr, sizeof(object), nullptr, 0);
    class_addmethod(c, zub::to_method(&receive_int), "int", ATYPE_LONG, 0);
    return c;
  }();
  g_ints.clear();
  void* sender = keep(object_alloc(scheduler_thing_class()));
  void* receiver = keep(object_alloc(receiver_class));
  outlet* out = c_outlet_new(sender, gensym("int"));
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(outlet_add(out, receiver), 0);
  // The slot belongs to the scheduler module and outlives the test, so it is emptied again before
  // the fixture frees the sender and its outlet.
  void** slot = zub::sched_suspendoutlet();
  EXPECT_EQ(gensym("##suspend##")->thing, slot);
  *slot = out;

  RecordingConsole console;
  // Debug mode is forced on, and the two function names expected on the console below are what
  // suspend and resume post in that mode.
  HookGuard<bool (*)()> debug(
      zub::app_services().debug_enabled, +[] { return true; });
  sched_suspend();
  EXPECT_TRUE(zub::sched_issuspended());
  EXPECT_TRUE(g_ints.empty());  // announced later, from the queue
  sched_resume();
  EXPECT_FALSE(zub::sched_issuspended());
  // The queue is served once for both calls. The 0 of the suspend and the 1 of the resume each
  // arrive, in order, rather than only the latest state.
  sched_dequeue();
  EXPECT_EQ(g_ints, (std::vector<long>{0, 1}));
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"sched_suspend", "sched_resume"}));
  *slot = nullptr;
  sched_suspend();
  sched_resume();
  sched_dequeue();  // no outlet: nothing is sent
  // Still the two values from before, so this second pair of calls sent nothing.
  EXPECT_EQ(g_ints.size(), 2u);
}

}  // namespace
