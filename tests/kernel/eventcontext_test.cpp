// Event contexts and user gestures on one thread: nesting, the pool and its overflow into heap
// records, the contexts that queues and clocks open, objects freed while a context names them,
// gestures and their end functions, and what the eventreporter box says.
#include "kernel/sched/eventcontext.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"
#include "tests/support/sched_time.h"

namespace {

using zub::test::ConsoleRow;
using zub::test::RecordingConsole;
using zub::test::S;
using zub::test::SchedTime;

// Each test starts and ends with no context open on this thread.
class EventContextTest : public ::testing::Test {
 protected:
  // Any context already open on this thread is set aside and not closed. It may hold a pool
  // record, so the number in use is kept as a baseline and the tests compare with that instead of
  // with zero.
  void SetUp() override {
    outer_ = eventcontext_set(nullptr);
    pool_before_ = zub::eventcontext_pool_inuse();
  }
  // A context left open or a record not released fails here, in the test that caused it. The outer
  // context is put back only after those checks.
  void TearDown() override {
    EXPECT_EQ(eventcontext_get(), nullptr) << "a test left a context open";
    EXPECT_EQ(zub::eventcontext_pool_inuse(), pool_before_);
    eventcontext_set(outer_);
  }
  eventcontext* outer_ = nullptr;
  int pool_before_ = 0;
};

// ---- contexts ----

TEST_F(EventContextTest, ContextsNestAndCloseInnermostFirst) {
  int marker = 0;
  eventcontext* ui =
      eventcontext_begin(EVENTCONTEXT_CLASS_UI, EVENTCONTEXT_VARIANT_MOUSE, 12, &marker);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->cls, 2);
  EXPECT_EQ(ui->variant, 512);
  EXPECT_EQ(ui->value, 12);
  // The context stores the address as it was given. Here it is the address of a plain int, which
  // is enough because nothing treats it as an object.
  EXPECT_EQ(ui->obj, reinterpret_cast<object*>(&marker));
  EXPECT_EQ(ui->previous, nullptr);
  // Opening makes the new context current and links it to the one before. Ending follows that link
  // back, so contexts close in reverse order.
  eventcontext* queue = eventcontext_begin(EVENTCONTEXT_CLASS_QUEUE, 0, 0, nullptr);
  EXPECT_EQ(eventcontext_get(), queue);
  EXPECT_EQ(queue->previous, ui);
  eventcontext_end();
  EXPECT_EQ(eventcontext_get(), ui);
  eventcontext_end();
  EXPECT_EQ(eventcontext_get(), nullptr);
  eventcontext_end();  // nothing open: nothing happens
  EXPECT_EQ(eventcontext_get(), nullptr);
}

TEST_F(EventContextTest, SetAnswersTheFormerContextAndOwnsNothing) {
  eventcontext* a = eventcontext_begin(EVENTCONTEXT_CLASS_MIDI, 0, 0, nullptr);
  // Cleared around work that must not look caused by the event, then put back.
  EXPECT_EQ(eventcontext_set(nullptr), a);
  EXPECT_EQ(eventcontext_get(), nullptr);
  // With the current context cleared, ending finds nothing to close and leaves a untouched. That
  // is why a can be put back next.
  eventcontext_end();
  EXPECT_EQ(eventcontext_set(a), nullptr);
  // Setting a again makes it current, so this call closes it. Without the pair of calls its record
  // would stay claimed and TearDown would fail.
  eventcontext_end();
}

// Three hundred contexts are more than the free pool records, so the later ones come from the
// heap. Each gets its index as value: if a record were handed out twice, the later index would
// overwrite the earlier one and the comparison would fail.
TEST_F(EventContextTest, Opening300ContextsUsesThePoolThenTheHeapAndClosingReleasesBoth) {
  // Records claimed before the test reduce what it can get. This is therefore the index of the
  // first context that comes from the heap.
  const int free_records = EVENTCONTEXT_POOLSIZE - pool_before_;
  std::vector<eventcontext*> opened;
  for (int i = 0; i < 300; ++i) opened.push_back(eventcontext_begin(8, 1025, i, nullptr));
  EXPECT_EQ(zub::eventcontext_pool_inuse(), EVENTCONTEXT_POOLSIZE);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(opened[size_t(i)]->value, i) << "no record was handed out twice";
    EXPECT_EQ(opened[size_t(i)]->inuse, i < free_records ? 1 : 0)
        << "pool records are claimed, heap records are not";
  }
  // Contexts close from the newest back, so the heap records go first and the pool records after
  // them. The count must then be at its baseline again.
  for (int i = 0; i < 300; ++i) eventcontext_end();
  EXPECT_EQ(zub::eventcontext_pool_inuse(), pool_before_);
}

// eventcontext_new claims a record without making it current, so these are released with
// eventcontext_free and not with eventcontext_end. The second release of a must not lower the
// count again, or b's claim would seem to be gone too.
TEST_F(EventContextTest, APoolRecordReleasedTwiceIsReleasedOnce) {
  eventcontext* a = eventcontext_new(3, 0, 0, nullptr);
  eventcontext* b = eventcontext_new(4, 0, 0, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(zub::eventcontext_pool_inuse(), pool_before_ + 2);
  eventcontext_free(a);
  eventcontext_free(a);
  EXPECT_EQ(zub::eventcontext_pool_inuse(), pool_before_ + 1) << "b is still claimed";
  eventcontext_free(b);
  eventcontext_free(nullptr);
}

// Each code goes to both functions, so one row checks a class name and a variant name
// independently. Codes without a name of their own, such as class 9, class -1 or variant 772, give
// the "other" text, while 0 has its own: class_unknown and variant_none.
TEST(EventContextNames, KnownAndOtherClassesAndVariants) {
  struct Case {
    int32_t code;
    const char* cls;
    const char* variant;
  };
  const Case cases[] = {
      {0, "class_unknown", "variant_none"},      {1, "class_startup", "variant_other"},
      {4, "class_scheduler", "variant_other"},   {8, "class_loading", "variant_other"},
      {9, "class_other", "variant_other"},       {-1, "class_other", "variant_other"},
      {256, "class_other", "variant_command"},   {512, "class_other", "variant_mouse"},
      {769, "class_other", "variant_entertext"}, {772, "class_other", "variant_other"},
      {1025, "class_other", "variant_loadbang"}, {1027, "class_other", "variant_azbd"},
      {2304, "class_other", "variant_other"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(zub::eventcontext_classname(c.code), c.cls) << c.code;
    EXPECT_STREQ(zub::eventcontext_variantname(c.code), c.variant) << c.code;
  }
}

// ---- who opens contexts ----

struct ClockSeen {
  int32_t cls = -1;
  void* obj = nullptr;
};
ClockSeen g_clock_seen;
// Copies the class and the object out of the current context while the clock function runs. A kept
// pointer to the context could be stale by the time the test looks.
void clock_probe(void* arg) {
  eventcontext* ec = eventcontext_get();
  g_clock_seen = ClockSeen{ec ? ec->cls : -1, ec ? static_cast<void*>(ec->obj) : nullptr};
  (void)arg;
}

// The clock's argument becomes the object of the context that is open while its function runs. The
// delay is 10 and time is moved to 10 by hand, so the test doesn't wait.
TEST_F(EventContextTest, AClockRunsInASchedulerContextAboutItsArgument) {
  SchedTime time;
  int owner = 0;
  g_clock_seen = ClockSeen{};
  zubclock* c = clock_new(&owner, zub::to_method(&clock_probe));
  clock_delay(c, 10);
  time.poll_at(10);
  EXPECT_EQ(g_clock_seen.cls, EVENTCONTEXT_CLASS_SCHEDULER);
  EXPECT_EQ(g_clock_seen.obj, &owner);
  clock_free(c);
}

// ---- freed objects ----

TEST_F(EventContextTest, FreeingAnObjectClearsTheContextsThatNameIt) {
  // The class is built and registered on the first run only, so repeating the test in one process
  // doesn't register the name again.
  static zubclass* k = [] {
    zubclass* c = class_new("ec_plain", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
    class_register(S("nobox"), c);
    return c;
  }();
  void* x = object_alloc(k);
  void* y = object_alloc(k);
  // x is named by the outermost and the innermost context, with y between them. Clearing just the
  // current context, or stopping at the first one about another object, would leave the outer one
  // with a freed address.
  eventcontext* outer = eventcontext_begin(2, 0, 0, x);
  eventcontext* middle = eventcontext_begin(3, 0, 0, y);
  eventcontext* inner = eventcontext_begin(4, 0, 0, x);
  object_free(x);
  EXPECT_EQ(inner->obj, nullptr);
  EXPECT_EQ(middle->obj, y) << "contexts about other objects keep them";
  EXPECT_EQ(outer->obj, nullptr) << "no outer context hands out the freed address later";
  // The three contexts are closed before y is freed, because the middle one still names it.
  eventcontext_end();
  eventcontext_end();
  eventcontext_end();
  object_free(y);
}

// ---- user gestures ----

std::vector<std::string> g_eventcontext_calls;
// The letter tells which function ran and the text which argument it got, so the list shows both
// the pairs and their order. The argument must be a C string.
void note_a(void* arg) {
  g_eventcontext_calls.push_back(std::string("a ") + static_cast<const char*>(arg));
}
void note_b(void* arg) {
  g_eventcontext_calls.push_back(std::string("b ") + static_cast<const char*>(arg));
}

// Every gesture test must find no gesture open and leave none. Otherwise a later test would add
// its functions to a leftover gesture.
class GestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_eventcontext_calls.clear();
    ASSERT_EQ(usergesture_get(), nullptr);
  }
  void TearDown() override { EXPECT_EQ(usergesture_get(), nullptr); }
};

TEST_F(GestureTest, EndFunctionsRunOnceInTheOrderTheyWereAdded) {
  static char one[] = "1";
  static char two[] = "2";
  usergesture* g = usergesture_begin(1);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(usergesture_get(), g);
  // The order is chosen so that neither the functions nor the arguments are sorted. The expected
  // list therefore proves that the order of adding is kept.
  const usergesture_subscriber pairs[] = {{note_b, one}, {note_a, one}, {note_a, two}};
  for (const auto& p : pairs) EXPECT_EQ(usergesture_add_subscriber_unique(g, &p), 1);
  EXPECT_EQ(usergesture_add_subscriber_unique(g, &pairs[1]), 0) << "an equal pair is listed once";
  // This call adds to the current gesture and shares its list with the pairs above. note_b with
  // "1" is there already and gives 0, while note_b with "2" is new and gives 1.
  EXPECT_EQ(usergesture_add_live_undo_subscriber(note_b, one), 0);
  EXPECT_EQ(usergesture_add_live_undo_subscriber(note_b, two), 1);
  // The number is the one passed to usergesture_begin, so 1 is open and 2 is not.
  EXPECT_EQ(usergesture_isopen(1), 1);
  EXPECT_EQ(usergesture_isopen(2), 0);
  usergesture_end();
  EXPECT_EQ(g_eventcontext_calls, (std::vector<std::string>{"b 1", "a 1", "a 2", "b 2"}));
  EXPECT_EQ(usergesture_get(), nullptr);
  EXPECT_EQ(usergesture_isopen(1), 0);
  usergesture_end();  // nothing open: nothing more is called
  EXPECT_EQ(g_eventcontext_calls.size(), 4u);
  EXPECT_EQ(usergesture_add_live_undo_subscriber(note_a, one), 0) << "no gesture to add to";
}

TEST_F(GestureTest, BeginReplacesTheCurrentGestureWithoutEndingIt) {
  static char text[] = "old";
  usergesture* old = usergesture_begin(1);
  usergesture_add_live_undo_subscriber(note_a, text);
  // The second begin uses the same number yet gives a separate gesture, and the first one keeps
  // its function unrun.
  usergesture* fresh = usergesture_begin(1);
  EXPECT_NE(fresh, old);
  usergesture_end();
  EXPECT_TRUE(g_eventcontext_calls.empty()) << "the replaced gesture's functions wait for its own end";
  // Making the old gesture current again is what lets the next end call run its function.
  usergesture_set(old);
  usergesture_end();
  EXPECT_EQ(g_eventcontext_calls, (std::vector<std::string>{"a old"}));
}

// Calls usergesture_end from inside an end function, which is the nested case the next test needs.
void end_again(void*) {
  g_eventcontext_calls.push_back("end again");
  usergesture_end();
}
// Begins a gesture while another is still ending. The number 7 lets the test recognise it
// afterwards.
void begin_next(void*) {
  g_eventcontext_calls.push_back("begin next");
  usergesture_begin(7);
}

// Each function must run once: the nested end must neither restart the list nor drop begin_next.
// The gesture opened by begin_next must outlast the outer end call, so one more end is needed to
// close it.
TEST_F(GestureTest, EndFunctionsThatEndOrBeginGesturesAreSafe) {
  usergesture* g = usergesture_begin(1);
  const usergesture_subscriber pairs[] = {{end_again, nullptr}, {begin_next, nullptr}};
  for (const auto& p : pairs) usergesture_add_subscriber_unique(g, &p);
  usergesture_end();
  EXPECT_EQ(g_eventcontext_calls, (std::vector<std::string>{"end again", "begin next"}));
  EXPECT_EQ(usergesture_isopen(7), 1) << "the gesture an end function began stays current";
  usergesture_end();
}

// ---- the eventreporter box ----

struct Sink {
  object ob;
  std::vector<std::string>* heard;
};
// Joins the selector and the atoms with single spaces into one line. Any atom that isn't a long is
// read as a symbol, which suits the reports tested here, as they hold only longs and symbols.
void* sink_anything(Sink* x, symbol* s, long argc, atom* argv) {
  std::string t = s->name;
  for (long i = 0; i < argc; ++i) {
    t += ' ';
    if (atom_gettype(argv + i) == ATYPE_LONG) {
      t += std::to_string(atom_getlong(argv + i));
    } else {
      t += atom_getsym(argv + i)->name;
    }
  }
  x->heard->push_back(t);
  return nullptr;
}

// A patcher with a file name and a project, and a project with a name.
struct EventcontextFakePatcher {
  object ob;
  symbol* filename;
  object* project;
};
// Registered under the class name "project", which is the class name that the case with a project
// as the event's object expects to see in the report.
struct FakeProject {
  object ob;
  symbol* name;
};

// Wires a real eventreporter box to a sink that writes into heard_, so a test can compare a whole
// report as one string. It builds on EventContextTest, so the same checks for open contexts and
// claimed records apply to these tests.
class ReporterTest : public EventContextTest {
 protected:
  void SetUp() override {
    EventContextTest::SetUp();
    // Each of the four classes sits behind a static local, so it is registered once although SetUp
    // runs for every test.
    static zubclass* sink = [] {
      zubclass* k = class_new("ec_sink", nullptr, nullptr, long(sizeof(Sink)), nullptr, 0);
      class_addmethod(k, zub::to_method(&sink_anything), "anything", ATYPE_GIMME, 0);
      class_register(S("nobox"), k);
      return k;
    }();
    static zubclass* patcher = [] {
      zubclass* k =
          class_new("ec_patcher", nullptr, nullptr, long(sizeof(EventcontextFakePatcher)), nullptr, 0);
      // The attributes are described by their byte offsets in the struct, which makes the plain
      // fields readable by name. A renamed or moved field is followed by offsetof, but the
      // attribute's name and type have to be kept in step by hand.
      class_addattr(k, attr_offset_new("filename", S("symbol"), 0, nullptr, nullptr,
                                       long(offsetof(EventcontextFakePatcher, filename))));
      class_addattr(k, attr_offset_new("project", S("object"), 0, nullptr, nullptr,
                                       long(offsetof(EventcontextFakePatcher, project))));
      class_register(S("nobox"), k);
      return k;
    }();
    static zubclass* project = [] {
      zubclass* k = class_new("project", nullptr, nullptr, long(sizeof(FakeProject)), nullptr, 0);
      class_addattr(k, attr_offset_new("name", S("symbol"), 0, nullptr, nullptr,
                                       long(offsetof(FakeProject, name))));
      class_register(S("nobox"), k);
      return k;
    }();
    static zubclass* plain = [] {
      zubclass* k = class_new("ec_thing", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
      class_register(S("nobox"), k);
      return k;
    }();
    patcher_class_ = patcher;
    project_class_ = project;
    plain_class_ = plain;
    reporter_ = object_new_typed(S("box"), S("eventreporter"), 0, nullptr);
    ASSERT_NE(reporter_, nullptr);
    sink_ = static_cast<Sink*>(object_alloc(sink));
    sink_->heard = &heard_;
    // Connects the box's first outlet to the sink. From here on, whatever the box sends there ends
    // up in heard_.
    outlet_add(outlet_nth(reporter_, 0), sink_);
  }
  // The reporter goes before the sink it is connected to, so its outlet never leads to a freed
  // object. The base class checks come last.
  void TearDown() override {
    object_free(reporter_);
    object_free(sink_);
    EventContextTest::TearDown();
  }
  // Bangs the box and returns the single line it sent. Any other number of lines gives "heard N",
  // so a missing or doubled report shows up in the failure text.
  std::string report() {
    heard_.clear();
    typedmess(reporter_, S("bang"), 0, nullptr);
    return heard_.size() == 1 ? heard_[0] : "heard " + std::to_string(heard_.size());
  }
  zubclass* patcher_class_ = nullptr;
  zubclass* project_class_ = nullptr;
  zubclass* plain_class_ = nullptr;
  void* reporter_ = nullptr;
  Sink* sink_ = nullptr;
  std::vector<std::string> heard_;
};

// The report keeps its six fields even without a context, with a 0 as the value and a placeholder
// for each of the others. The console row names the reporter itself as its object.
TEST_F(ReporterTest, WithoutAContextItSaysSo) {
  RecordingConsole console;
  EXPECT_EQ(report(), "event <none> <none> 0 <none> <none> <none>");
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{0, static_cast<object*>(reporter_), "no event context"}}));
}

TEST_F(ReporterTest, NamesTheEventItsObjectThePatcherAndTheProject) {
  auto* named_project = static_cast<FakeProject*>(object_alloc(project_class_));
  named_project->name = S("Songs");
  auto* unnamed_project = static_cast<FakeProject*>(object_alloc(project_class_));
  unnamed_project->name = S("");
  auto* titled = static_cast<EventcontextFakePatcher*>(object_alloc(patcher_class_));
  titled->filename = S("main.zubpat");
  titled->project = &named_project->ob;
  auto* untitled = static_cast<EventcontextFakePatcher*>(object_alloc(patcher_class_));
  untitled->filename = S("");
  untitled->project = &unnamed_project->ob;
  void* in_titled = object_alloc(plain_class_);
  // The "#P" entry ties an object to its patcher, and the project is then found through the
  // patcher's attribute. An object without that entry, such as loose, is reported with no patcher
  // and no project.
  object_obex_store(in_titled, S("#P"), titled);
  void* in_untitled = object_alloc(plain_class_);
  object_obex_store(in_untitled, S("#P"), untitled);
  void* loose = object_alloc(plain_class_);
  // An int's address stands in for an object pointer that isn't one. The report must give no class
  // name for it and still come out whole.
  int not_an_object = 0;

  struct Case {
    int32_t cls, variant;
    long value;
    void* obj;
    const char* expected;
  };
  // The first rows differ in whether the patcher and project have names. The row about
  // named_project has no patcher, yet Songs is reported because the event's object is itself the
  // project. Class 11 and variants 2304 and 772 have no names of their own and show as "other".
  const Case cases[] = {
      {2, 512, 3, in_titled, "event class_ui variant_mouse 3 ec_thing main.zubpat Songs"},
      {8, 1025, 0, in_untitled,
       "event class_loading variant_loadbang 0 ec_thing patcher_untitled project_untitled"},
      {11, 2304, 0, loose, "event class_other variant_other 0 ec_thing <none> <none>"},
      {2, 772, 0, named_project, "event class_ui variant_other 0 project <none> Songs"},
      {3, 0, 0, &not_an_object, "event class_queue variant_none 0 <none> <none> <none>"},
      {1, 0, 0, nullptr, "event class_startup variant_none 0 <none> <none> <none>"},
  };
  for (const Case& c : cases) {
    eventcontext_begin(c.cls, c.variant, c.value, c.obj);
    EXPECT_EQ(report(), c.expected);
    eventcontext_end();
  }
  // The ties to the patchers are removed before any of the objects they join is freed.
  object_obex_store(in_titled, S("#P"), nullptr);
  object_obex_store(in_untitled, S("#P"), nullptr);
  for (void* o :
       {in_titled, in_untitled, loose, static_cast<void*>(titled), static_cast<void*>(untitled),
        static_cast<void*>(named_project), static_cast<void*>(unnamed_project)})
    object_free(o);
}

// Adapts the bang message to the one-argument function a clock calls. The argument is the
// reporter, as given to clock_new.
void bang_reporter(void* reporter) {
  typedmess(reporter, gensym("bang"), 0, nullptr);
}

// The clock's argument is the reporter, so the box finds itself as the event's object and reports
// its own class name. It has no patcher entry, so the last two fields are placeholders. The whole
// list is compared, which also shows that the clock fired just once.
TEST_F(ReporterTest, BangedFromAClockItReportsTheScheduler) {
  SchedTime time;
  zubclock* c = clock_new(reporter_, zub::to_method(&bang_reporter));
  clock_delay(c, 5);
  heard_.clear();
  time.poll_at(5);
  EXPECT_EQ(heard_, (std::vector<std::string>{
                        "event class_scheduler variant_none 0 eventreporter <none> <none>"}));
  clock_free(c);
}

// rescopy must report failure with -1. The other two return nothing, so the test can only show
// that they accept null arguments and come back.
TEST(EventContextStubs, OldEntryPointsDoNothing) {
  EXPECT_EQ(rescopy(0x54455854, 128), -1);
  notify_free(nullptr);
  inspector_open(nullptr, nullptr, 0);
}

}  // namespace
