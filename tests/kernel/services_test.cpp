// The service hooks and their test doubles behave as the kernel expects of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/files/binbuffile.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_pump.h"
#include "tests/support/recording_console.h"
#include "tests/support/service_defaults.h"
#include "tests/support/stdout_capture.h"

namespace {

using zub::test::StdoutCapture;

TEST(SystemLog, WritesEachLineOnceWithOneLineBreak) {
  StdoutCapture cap;
  zub::syslog_line("hello");
  zub::syslog_line("two breaks\n\n");
  zub::syslog_line("");
  // Three calls end in three line breaks altogether: "hello" gets one added, and the other two
  // calls together account for the remaining two.
  EXPECT_EQ(cap.finish(), "hello\ntwo breaks\n\n");
}

TEST(ServiceDoubles, RecordingConsoleTakesOverAndRestoresTheSink) {
  auto before = zub::app_services().poststring;
  {
    zub::test::RecordingConsole console;
    zub::app_services().poststring(nullptr, 1, 7, "boom");
    ASSERT_EQ(console.rows().size(), 1u);
    EXPECT_EQ(console.rows()[0], (zub::test::ConsoleRow{1, nullptr, "boom"}));
  }
  EXPECT_EQ(zub::app_services().poststring, before);
}

TEST(ServiceDoubles, ManualPumpRunsPendingPassesInPumpOrder) {
  zub::test::ManualPump pump;
  std::vector<std::string> ran;
  pump.on_dequeue([&] { ran.push_back("dequeue"); });
  pump.on_redraw([&] { ran.push_back("redraw"); });
  pump.on_poll([&] { ran.push_back("poll"); });
  // The poll is asked for first but runs second, the dequeue asked for twice runs once, and the
  // redraw that was not asked for stays out, so pump() reports 2. The next pump finds nothing
  // pending.
  zub::app_services().trigger_schedpoll();
  zub::app_services().trigger_scheddequeue();
  zub::app_services().trigger_scheddequeue();  // coalesces
  EXPECT_EQ(pump.pump(), 2);
  EXPECT_EQ(ran, (std::vector<std::string>{"dequeue", "poll"}));
  EXPECT_EQ(pump.pump(), 0);
}

TEST(ServiceDoubles, FakeClockDrivesTheTimeSource) {
  // Taken before the fake clock exists, so the last check can compare the restored source with an
  // earlier real time.
  double real = zub::time_services().now_ms();
  {
    zub::test::FakeClock clock(100.0);
    EXPECT_EQ(zub::time_services().now_ms(), 100.0);
    clock.advance(2.5);
    EXPECT_EQ(zub::time_services().now_ms(), 102.5);
  }
  EXPECT_GE(zub::time_services().now_ms(), real);
}

// ---------------------------------------------------------------------------------------------
// One rule for the hooks: a null entry means its default.

// Every entry of a table is a function pointer: the defaults, read as such, hold none that is
// null, so a hook added without its default fails here.
template <class Table>
void expect_every_default(const char* name) {
  EXPECT_EQ(zub::test::entries_without_default<Table>(), std::vector<size_t>{})
      << name << ": entries without a default";
}

TEST(ServiceHooks, EveryEntryHasADefault) {
  // A new table has to be named here and in live_tables(); neither list is derived from the other.
  expect_every_default<zub::AppServices>("AppServices");
  expect_every_default<zub::TimeServices>("TimeServices");
  expect_every_default<zub::PatcherServices>("PatcherServices");
  expect_every_default<zub::BuiltinServices>("BuiltinServices");
  expect_every_default<zub::RuntimeServices>("RuntimeServices");
  expect_every_default<zub::FileServices>("FileServices");
  expect_every_default<zub::ObjectServices>("ObjectServices");
  expect_every_default<zub::ContentServices>("ContentServices");
}

// The kernel's tables, all of them.
auto live_tables() {
  // std::tie makes a tuple of references, so assigning through it writes to the kernel's own
  // tables.
  return std::tie(zub::app_services(), zub::time_services(), zub::patcher_services(),
                  zub::builtin_services(), zub::runtime_services(), zub::file_services(),
                  zub::object_services(), zub::content_services());
}

// Every entry of every kernel table cleared while alive.
class AllHooksCleared {
 public:
  // The copies are taken in the initialiser, before the body empties the tables.
  AllHooksCleared() : saved_(live_tables()) {
    std::apply([](auto&... t) { ((t = {}), ...); }, live_tables());
  }
  ~AllHooksCleared() { live_tables() = saved_; }

 private:
  // A tuple of values with one element per table: make_tuple drops the references. With the type
  // of live_tables() itself, saved_ would refer to the tables and be emptied along with them.
  decltype(std::apply([](auto&... t) { return std::make_tuple(t...); }, live_tables())) saved_;
};

struct Relay {
  object ob;
  outlet* out;
  long got;
};

// The three handlers leave different values in the Relay that is checked: n + 1 by cord, 100 by
// the clock, -7 by the queue. Each check therefore tells which route ran last.
void* relay_int(Relay* x, long n) {
  x->got = n;
  outlet_int(x->out, n + 1);
  return nullptr;
}
void relay_tick(Relay* x) { outlet_int(x->out, 100); }
void relay_queued(Relay* x) { x->got = -7; }

zubclass* relay_class() {
  // The static initialiser builds and registers the class once, at the first relay() call, which
  // comes while the hooks are cleared. Only "int" is bound as a message; the other two handlers
  // are handed to the clock and the queue directly.
  static zubclass* c = [] {
    zubclass* k = class_new("svc_relay", nullptr, nullptr, long(sizeof(Relay)), nullptr, 0);
    class_addmethod(k, zub::to_method(&relay_int), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

Relay* relay() {
  auto* x = static_cast<Relay*>(object_alloc(relay_class()));
  x->out = outlet_new(x, "int");
  x->got = 0;
  return x;
}

// A short kernel session with every hook cleared: the console, dictionaries, objects joined by
// a cord, a clock on a scheduler of its own, queued and deferred calls, a class that cannot be
// found and a binary message file that cannot be read all run on the defaults.
TEST(ServiceHooks, AKernelSessionRunsWithEveryHookCleared) {
  StdoutCapture out;
  {
    // The inner scope ends before the captured text is checked, so the hooks are back by then.
    AllHooksCleared cleared;
    post("session %d", 1);
    object_error(nullptr, "an error row");
    zub::hook(&zub::AppServices::ouchstring)("an alert");
    EXPECT_EQ(zub::hook(&zub::FileServices::get_zubversion)(), 1845);

    dictionary* d = dictionary_new();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dictionary_appendlong(d, gensym("n"), 4), 0);
    object_free(d);

    Relay* a = relay();
    Relay* b = relay();
    ASSERT_EQ(outlet_add(a->out, b), 0);
    // a stores 1 and sends 2 through its outlet; b stores 2 and sends 3 on to nothing, as its own
    // outlet has no cord.
    relay_int(a, 1);
    EXPECT_EQ(b->got, 2);

    zubscheduler* s = scheduler_new();
    zubclock* c = clock_new_withscheduler(a, zub::to_method(&relay_tick), s);
    clock_fset(c, 10);
    // The clock is due at 10, inside the run up to 100. The 100 that reaches b is the value
    // relay_tick sends, not the time.
    scheduler_run(s, 100);
    EXPECT_EQ(b->got, 100);
    clock_free(c);
    object_free(s);

    qelem* q = qelem_new(b, zub::to_method(&relay_queued));
    qelem_set(q);
    while (zub::qelem_queuedcount() > 0) sched_dequeue();
    EXPECT_EQ(b->got, -7);
    qelem_free(q);

    EXPECT_EQ(object_new_typed(gensym("box"), gensym("svc_no_such_class"), 0, nullptr), nullptr);
    binbuf* bb = binbuf_new();
    EXPECT_NE(binbuf_read(bb, "svc_missing.zubb", 0, 1), 0);
    object_free(bb);

    object_free(a);
    object_free(b);
  }
  std::string text = out.finish();
  // Failure reports go to standard output too and were taken by the capture, so they are repeated
  // on standard error.
  if (::testing::Test::HasFailure()) std::fprintf(stderr, "%s", text.c_str());  // the reports
  // Searched for, not compared whole, since the failed lookups may write lines of their own.
  EXPECT_NE(text.find("session 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("an error row\n"), std::string::npos) << text;
  EXPECT_NE(text.find("an alert\n"), std::string::npos) << text;
}

}  // namespace
