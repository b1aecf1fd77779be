// The loadbang queue and pass, and the event objects: loadbang, closebang, freebang, active,
// key, keyup, opened.
#include <cstdio>
#include <functional>
#include <string>

#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"
#include "objects/events.h"
#include "objects/loadbang.h"
#include "objects/opened.h"
#include "objects/services.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/hook_guard.h"
#include "tests/support/manual_pump.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// A patcher double: a name, the queue link, the boxes whose objects hear "loadbang", the
// patchers inside it, and a hook run by its "loadbang".
struct fake_patcher {
  // Has to come first: postorder casts an object pointer straight back to fake_patcher.
  object ob;
  const char* name;
  // The queue's link. It is kept in the patcher and reached through the getnextloadbang and
  // setnextloadbang messages.
  object* next;
  // This and the next two members are pointers because object_alloc runs no C++ constructors.
  // patcher() creates them and patcher_free deletes them.
  std::vector<object*>* boxes;
  std::vector<fake_patcher*>* children;
  std::function<void()>* on_loadbang;
};

// Global because the patcher's methods receive only the object, not the test.
std::vector<std::string> g_events;

void patcher_getnext(fake_patcher* x, object** out) {
  *out = x->next;
}
void patcher_setnext(fake_patcher* x, object* next) {
  x->next = next;
}
void patcher_loadbang(fake_patcher* x) {
  // Recorded before the boxes and the hook run, so the list shows this patcher first even when the
  // hook frees or queues others.
  g_events.push_back(std::string(x->name) + " loadbang");
  for (object* b : *x->boxes) object_method(b, gensym("loadbang"));
  if (*x->on_loadbang) (*x->on_loadbang)();
}
void patcher_clean(fake_patcher* x) {
  g_events.push_back(std::string(x->name) + " clean");
}
void patcher_free(fake_patcher* x) {
  // Takes the patcher out of the queue before its memory goes; otherwise the queue would hold a
  // pointer to a freed object.
  loadbang_deleteobject(&x->ob);
  delete x->boxes;
  delete x->children;
  delete x->on_loadbang;
}

zubclass* patcher_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_loadpatcher", nullptr, to_method(&patcher_free),
                            long(sizeof(fake_patcher)), nullptr, 0);
    add_direct<&patcher_getnext>(k, "getnextloadbang");
    add_direct<&patcher_setnext>(k, "setnextloadbang");
    add_direct<&patcher_loadbang>(k, "loadbang");
    add_direct<&patcher_clean>(k, "clean");
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

fake_patcher* patcher(const char* name) {
  auto* x = static_cast<fake_patcher*>(object_alloc(patcher_class()));
  x->name = name;
  x->next = nullptr;
  x->boxes = new std::vector<object*>;
  x->children = new std::vector<fake_patcher*>;
  x->on_loadbang = new std::function<void()>;
  return x;
}

// Visits the children first and then the patcher itself, with the signature of the traversal hook
// it stands in for.
void postorder(object* p, void (*fn)(object*, void*), void* arg) {
  for (fake_patcher* child : *reinterpret_cast<fake_patcher*>(p)->children)
    postorder(&child->ob, fn, arg);
  fn(p, arg);
}

class LoadbangTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    g_events.clear();
    // The queue outlives a test, so anything left in it would run in the next one.
    loadbang_clearqueue();
  }
  fake_patcher* queued(const char* name) {
    fake_patcher* p = patcher(name);
    // The fixture owns the patcher from here, so a test that frees one early has to call forget
    // first.
    keep(p);
    loadbang_queueobject(&p->ob);
    return p;
  }
};

TEST_F(LoadbangTest, QueueRunsInCreationOrder) {
  queued("a");
  queued("b");
  loadbang_dequeue();
  loadbang_dequeue();  // the run emptied the queue
  EXPECT_EQ(g_events, (std::vector<std::string>{"a loadbang", "a clean", "b loadbang", "b clean"}));
}

TEST_F(LoadbangTest, APatcherFreedByAnEarlierLoadbangIsSkipped) {
  fake_patcher* a = queued("a");
  fake_patcher* b = queued("b");
  queued("c");
  *a->on_loadbang = [this, b] {
    // Without this the fixture would free b a second time. As b is still waiting when a runs,
    // freeing it has to unlink it, and the run goes on from a to c.
    kept_.forget(b);
    object_free(b);
  };
  loadbang_dequeue();
  EXPECT_EQ(g_events, (std::vector<std::string>{"a loadbang", "a clean", "c loadbang", "c clean"}));
}

TEST_F(LoadbangTest, FreedWhileQueuedAndQueuedWhileRunning) {
  queued("a");
  fake_patcher* b = queued("b");
  kept_.forget(b);
  // Here the queue is idle: b leaves the middle of it and a has to be followed by a2.
  object_free(b);
  fake_patcher* a2 = queued("a2");
  *a2->on_loadbang = [this] {
    queued("late");         // waits for the next run
    loadbang_clearqueue();  // ignored while the queue runs
  };
  loadbang_dequeue();
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"a loadbang", "a clean", "a2 loadbang", "a2 clean"}));
  // Leaves only the second run's events, to show that "late" ran then and not before.
  g_events.clear();
  loadbang_dequeue();
  EXPECT_EQ(g_events, (std::vector<std::string>{"late loadbang", "late clean"}));
  queued("forgotten");
  // Outside a run clearing does take effect, so "forgotten" never gets its loadbang.
  loadbang_clearqueue();
  g_events.clear();
  loadbang_dequeue();
  EXPECT_TRUE(g_events.empty());
}

TEST_F(LoadbangTest, PassGoesDeepestFirstThroughNestedSubpatchers) {
  // Puts the walk over the children lists in place of the hook for the length of this test.
  HookGuard<void (*)(object*, void (*)(object*, void*), void*)> walk(
      objects::services().jpatcher_traverse_postorder, &postorder);
  fake_patcher* outer = patcher("outer");
  fake_patcher* middle = patcher("middle");
  fake_patcher* inner = patcher("inner");
  for (fake_patcher* p : {outer, middle, inner}) keep(p);
  outer->children->push_back(middle);
  middle->children->push_back(inner);
  // The middle patcher gets no box on purpose: the pass has to reach the inner one through it.
  for (auto [p, name] : {std::pair{outer, "outer"}, std::pair{inner, "inner"}}) {
    object* lb = make("loadbang");
    object* pr = make("print", name);
    // The print box is named after its patcher, so the console rows show whose loadbang fired.
    connect(lb, 0, pr);
    p->boxes->push_back(lb);
  }
  loadbang_patcher(&outer->ob);
  // No "clean" appears, because the pass is called directly here and does not go through the
  // queue.
  EXPECT_EQ(g_events, (std::vector<std::string>{"inner loadbang", "middle loadbang",
                                                "outer loadbang"}));
  EXPECT_EQ(rows(console_), (std::vector<std::string>{"inner | bang", "outer | bang"}));
  loadbang_patcher(nullptr);  // nothing
}

// The hooks are plain function pointers and cannot capture, so the state they report is kept in
// globals.
bool g_cmd = false, g_shift = false, g_noloadbangdisable = false;
// Each key has its own bit, so both together give 256 + 512 = 768.
long keys_down() { return (g_cmd ? 256 : 0) | (g_shift ? 512 : 0); }
bool noloadbangdisable() { return g_noloadbangdisable; }

TEST_F(LoadbangTest, CommandShiftSilencesLoadbangUnlessTheOptionIsOn) {
  HookGuard<long (*)()> keys(zub::app_services().modifiers_now, &keys_down);
  HookGuard<bool (*)()> option(objects::services().noloadbangdisable_get, &noloadbangdisable);
  object* lb = make("loadbang");
  listen(lb, 0, "lb");
  // One key alone does not silence the box: command without shift still bangs. Both keys do,
  // unless the option is on, as in the last row.
  const struct {
    bool cmd, shift, option;
    bool bangs;
  } cases[] = {{false, false, false, true},
               {true, false, false, true},
               {true, true, false, false},
               {true, true, true, true}};
  for (const auto& c : cases) {
    heard().clear();
    g_cmd = c.cmd;
    g_shift = c.shift;
    g_noloadbangdisable = c.option;
    object_method(lb, gensym("loadbang"));
    EXPECT_EQ(heard().size(), c.bangs ? 1u : 0u) << c.cmd << c.shift << c.option;
  }
  // A double-click or a bang retriggers it whatever is held.
  heard().clear();
  object_method(lb, gensym("dblclick"));
  send(lb, "bang");
  // Globals survive the test, so the keys are released here.
  g_cmd = g_shift = g_noloadbangdisable = false;
  EXPECT_EQ(heard(), (std::vector<std::string>{"lb: bang", "lb: bang"}));
}

TEST_F(LoadbangTest, OtherEventObjects) {
  object* close = make("closebang");
  object* freeb = make("freebang");
  object* active = make("active");
  listen(close, 0, "close");
  listen(freeb, 0, "free");
  listen(active, 0, "active");
  send(close, "closebang");
  object_method(freeb, gensym("freebang"));
  // The box reduces its input to a flag, so 5 comes out as 1.
  send(active, "5");
  send(active, "0");
  EXPECT_EQ(heard(), (std::vector<std::string>{"close: bang", "free: bang", "active: int 1",
                                               "active: int 0"}));
}

TEST_F(LoadbangTest, KeyObjectsShareFourOutlets) {
  object* k1 = make("key");
  object* k2 = make("key");
  object* up = make("keyup");
  EXPECT_EQ(inlet_count(k1), 0);
  EXPECT_EQ(outlet_count(k1), 4);
  // Different outlets of two key boxes are heard, to show that one set of shared outlets reaches
  // both.
  listen(k1, 0, "k1_char");
  listen(k1, 3, "k1_code");
  listen(k2, 2, "k2_mods");
  listen(up, 0, "up_char");
  outlet* shared[4];
  // The first argument picks the set, false for key and true for keyup, and the call fills in its
  // four outlets.
  ASSERT_TRUE(key_sharedoutlets(false, shared));
  outlet_int(shared[3], 65);
  outlet_int(shared[2], 256);
  outlet_int(shared[0], 97);
  EXPECT_EQ(heard(), (std::vector<std::string>{"k1_code: int 65", "k2_mods: int 256",
                                               "k1_char: int 97"}));
  // A freed key object is no longer reached.
  kept_.forget(k1);
  object_free(k1);
  heard().clear();
  outlet_int(shared[0], 98);
  // Nothing listens to the character outlet of k2, so silence here means that k1 was cut off.
  EXPECT_TRUE(heard().empty());
  EXPECT_TRUE(key_sharedoutlets(true, shared));
  outlet_int(shared[0], 99);
  EXPECT_EQ(heard(), std::vector<std::string>{"up_char: int 99"});
  EXPECT_EQ(object_method(k2, gensym("(keyboard)")), reinterpret_cast<void*>(1));
}

// A nonzero result means not found, so the box that opens a file fails whatever the disk holds.
int16_t nothing_found(char*, int16_t*, uint32_t*, const uint32_t*, int16_t) {
  return 1;
}

constexpr uint32_t kText = 0x54455854;  // "TEXT"
constexpr uint32_t kJson = 0x4A534F4E;  // "JSON"

TEST_F(LoadbangTest, OpenedTakesDocumentsOfItsType) {
  TempPaths folder;
  folder.write("notes.txt", "notes");
  char full[MAX_PATH_CHARS];
  // The full path depends on the temporary folder, so the expected text is built from it.
  ASSERT_EQ(path_topathname(folder.id(), "notes.txt", full), 0);
  const std::string where = std::string("symbol ") + full;
  HookGuard<int16_t (*)(char*, int16_t*, uint32_t*, const uint32_t*, int16_t)> locate(
      file_services().locatefile_extended, &nothing_found);
  ManualPump pump;
  // The outputs are deferred to the main thread's queue, which runs only when the pump calls this.
  pump.on_dequeue([] { sched_dequeue(); });
  // The first argument is the document type to accept, with null for any, and the second a file to
  // open. These make one box that wants TEXT, one that takes anything and one with a file that
  // cannot be found.
  object* text_only = keep(opened_new(gensym("TEXT"), nullptr));
  object* any = keep(opened_new(nullptr, nullptr));
  object* opener = keep(opened_new(nullptr, gensym("missing.zubpat")));
  static const char* const names[3][3] = {
      {"t.path", "t.file", "t.type"}, {"a.path", "a.file", "a.type"}, {"o.path", "o.file", "o.type"}};
  object* const all[3] = {text_only, any, opener};
  for (int o = 0; o < 3; ++o)
    for (long i = 0; i < 3; ++i) listen(all[o], i, names[o][i]);
  // The result is 1 when a box takes the document, even though nothing has been sent yet.
  EXPECT_EQ(opened_load("notes.txt", folder.id(), kText), 1);
  EXPECT_TRUE(heard().empty());  // the outputs wait for the main thread's queue
  pump.pump_until_idle();
  // The box made last hears first, and each one sends from right to left: type, file, path.
  EXPECT_EQ(heard(), (std::vector<std::string>{
                         "o.type: symbol TEXT", "o.file: symbol notes.txt",
                         "o.path: " + where,  //
                         "a.type: symbol TEXT", "a.file: symbol notes.txt",
                         "a.path: " + where,  //
                         "t.type: symbol TEXT", "t.file: symbol notes.txt",
                         "t.path: " + where}));
  EXPECT_EQ(rows(console_), std::vector<std::string>{"err opened | can't open missing.zubpat"});
  heard().clear();
  // Both boxes that accept any type have to go, or one of them would take the JSON document below.
  kept_.forget(opener);
  object_free(opener);
  kept_.forget(any);
  object_free(any);
  EXPECT_EQ(opened_load("data.json", folder.id(), kJson), 0);  // only the TEXT one is left
  // A bang repeats the last document taken. The refused data.json has not replaced notes.txt.
  send(text_only, "bang");
  EXPECT_EQ(heard(), (std::vector<std::string>{"t.type: symbol TEXT", "t.file: symbol notes.txt",
                                               "t.path: " + where}));
}

}  // namespace
}  // namespace zub::test
