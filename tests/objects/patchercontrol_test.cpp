// pcontrol and thispatcher against a patcher double: what reaches the patchers wired to
// pcontrol's outlet and when, what thispatcher hands its own patcher, the deferral of window
// messages past the current chain, and the answer words of nested calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/system/sysmem.h"
#include "objects/patchercontrol.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/manual_pump.h"

namespace zub::test {
namespace {

// The patcher double: a class of its own, with an inlet record as a subpatcher's inlet is.
struct fakepatcher {
  // Must stay first, because object pointers are cast to fakepatcher and back.
  object ob;
  inlet* in;
  object* nested;  // a thispatcher whose own patcher the "nest" handler asks
};
// Built on first use by make_patcher and kept for the rest of the process, since a class is
// registered once.
zubclass* g_patcher = nullptr;
// Holds what the patchers were told, separate from heard(), which holds what came out of outlets.
std::vector<std::string> g_told;

void told(fakepatcher*, const std::string& what) { g_told.push_back(what); }

// Both numbers are always written, so a message sent without arguments shows up as "dblclick 0 0".
void* fp_direct(fakepatcher* x, symbol* s, long a, long b) {
  told(x, std::string(s->name) + " " + std::to_string(a) + " " + std::to_string(b));
  return nullptr;
}
void* fp_dblclick(fakepatcher* x, long a, long b) { return fp_direct(x, gensym("dblclick"), a, b); }
void* fp_wclose(fakepatcher* x, long a, long b) { return fp_direct(x, gensym("wclose"), a, b); }
void* fp_setrock(fakepatcher* x, long a, long b) { return fp_direct(x, gensym("setrock"), a, b); }

// The symbol's thing holds the address of an outlet pointer, not the outlet. Reading through it on
// each call gives the outlet in force at that moment, or null if the word is unbound.
outlet* answer_outlet(const char* word) {
  auto** at = static_cast<outlet**>(gensym(word)->thing);
  return at ? *at : nullptr;
}

// Records the message, then for query and nest answers through the outlets published by the
// thispatcher that is calling.
void* fp_anything(fakepatcher* x, symbol* s, long argc, atom* argv) {
  told(x, message_text(s, argc, argv));
  if (s == gensym("query")) {
    atom a = sym_atom(gensym("inner"));
    outlet_anything(answer_outlet("g_thispatcher_out"), gensym("answer"), 1, &a);
  } else if (s == gensym("nest")) {
    // The inner thispatcher publishes its own outlets during this call. The answers after it show
    // whether the outer ones are back in place.
    typedmess(x->nested, gensym("query"), 0, nullptr);
    atom a = sym_atom(gensym("outer"));
    outlet_anything(answer_outlet("g_thispatcher_out"), gensym("answer"), 1, &a);
    atom b = sym_atom(gensym("/path"));
    outlet_anything(answer_outlet("g_thispatcher_out2"), gensym("path"), 1, &b);
  }
  return nullptr;
}

void* fp_savewindow(fakepatcher*, binbuf* b, symbol* q) {
  // The line starts with the symbol handed in, so it appears in the saved text as "#Q window size
  // 10".
  atom a[4] = {sym_atom(q), sym_atom(gensym("window")), sym_atom(gensym("size")), long_atom(10)};
  binbuf_insert(b, nullptr, 4, a);
  return nullptr;
}

object* make_patcher() {
  if (!g_patcher) {
    g_patcher = class_new("fakepatcher", nullptr, nullptr, long(sizeof(fakepatcher)), nullptr, 0);
    add_direct<&fp_dblclick>(g_patcher, "dblclick");
    // Typed with number codes only: reached by pcontrol's direct message and by typed sends.
    class_addmethod(g_patcher, to_method(&fp_wclose), "wclose", ATYPE_OPT_LONG, ATYPE_OPT_LONG, 0);
    add_direct<&fp_setrock>(g_patcher, "setrock");
    add_direct<&fp_savewindow>(g_patcher, "savewindow");
    class_addmethod(g_patcher, to_method(&fp_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), g_patcher);
  }
  auto* x = static_cast<fakepatcher*>(object_alloc(g_patcher));
  // Gives the double a first inlet beyond the object itself, which is what a cord to inlet 1
  // connects to.
  x->in = inlet_append(x, nullptr, nullptr, nullptr);
  x->nested = nullptr;
  return &x->ob;
}

class PatcherControlTest : public ObjectsTest {
 protected:
  // The base SetUp comes first because it builds the classes the rest depends on. The list is
  // cleared last, so each test starts with nothing told.
  void SetUp() override {
    ObjectsTest::SetUp();
    pcontrol_initclass();
    thispatcher_initclass();
    // Deferred work runs when the test pumps, which lets a test look at the state before and after
    // the chain.
    pump_.on_dequeue([] { sched_dequeue(); });
    top_ = keep(make_patcher());
    g_told.clear();
  }
  // Makes a box object while `patcher` is the one being built.
  object* make_in(object* patcher, const char* cls) {
    // A box takes its patcher from #P while it is being made. The old value is restored so that
    // boxes made later do not attach to this one.
    void* saved = gensym("#P")->thing;
    gensym("#P")->thing = patcher;
    object* x = make(cls);
    gensym("#P")->thing = saved;
    return x;
  }
  ManualPump pump_;
  object* top_ = nullptr;
};

TEST_F(PatcherControlTest, PcontrolReachesWiredPatchersAfterTheChain) {
  object* pc = make_in(top_, "pcontrol");
  object* sub = keep(make_patcher());
  // The cord ends at the patcher's inlet record, so pcontrol has to get from that inlet to the
  // patcher owning it.
  connect(pc, 0, sub, 1);
  object* other = listen(pc, 0, "other");  // not a patcher: hears nothing
  (void)other;

  // Missing arguments arrive as 0, so "enable 1" is heard as "setrock 1 0", and the foo after
  // close is dropped.
  const struct {
    const char* message;
    const char* heard;
  } cases[] = {
      {"open", "dblclick 0 0"},
      {"close foo", "wclose 0 0"},
      {"enable 0 1", "setrock 0 1"},
      {"enable 1", "setrock 1 0"},
  };
  for (const auto& c : cases) {
    g_told.clear();
    send(pc, c.message);
    EXPECT_TRUE(g_told.empty()) << c.message;  // deferred past the chain
    pump_.pump_until_idle();
    EXPECT_EQ(g_told, std::vector<std::string>{c.heard}) << c.message;
  }
  EXPECT_TRUE(heard().empty());
}

std::vector<std::string> g_loads;
void* record_load(const char* name, long argc, atom* argv, long vis, long unique) {
  // Name, arguments and both flags go into one string, such as "a.zubpat list 1 2 vis 1 unique 0",
  // so a wrong flag shows in the comparison.
  g_loads.push_back(std::string(name) + " " + message_text(gensym("list"), argc, argv) + " vis " +
                    std::to_string(vis) + " unique " + std::to_string(unique));
  return nullptr;
}

TEST_F(PatcherControlTest, PcontrolLoadsThroughTheLoaderSeam) {
  // The whole set of hooks is copied, so one assignment puts everything back.
  objects::PatcherControlHooks saved = objects::patchercontrol_hooks();
  objects::patchercontrol_hooks().nameload_unique = &record_load;
  objects::patchercontrol_hooks().openhelp = nullptr;
  g_loads.clear();
  object* pc = make_in(top_, "pcontrol");
  send(pc, "load a.zubpat 1 2");
  send(pc, "shroud b.zubpat");
  send(pc, "loadunique c.zubpat");
  // Neither a missing name nor a number in its place reaches the loader, and neither posts an
  // error.
  send(pc, "load");
  send(pc, "load 5");
  send(pc, "help metro");
  pump_.pump_until_idle();
  // Restored only after the pump has run, so that deferred loads still reach the recorder.
  objects::patchercontrol_hooks() = saved;
  EXPECT_EQ(g_loads, (std::vector<std::string>{"a.zubpat list 1 2 vis 1 unique 0",
                                               "b.zubpat list vis 0 unique 0",
                                               "c.zubpat list vis 1 unique 1"}));
  EXPECT_EQ(rows(console_),
            std::vector<std::string>{"err  | no help file found for metro"});
}

// A colour message goes through at once, with bgcolor renamed to locked_bgcolor. The messages
// wclose and patcher wait for the pump and then arrive in the order sent.
TEST_F(PatcherControlTest, ThispatcherTalksToItsOwnPatcher) {
  object* tp = make_in(top_, "thispatcher");
  send(tp, "bgcolor 1 0 0");
  EXPECT_EQ(g_told, std::vector<std::string>{"locked_bgcolor 1 0 0"});
  g_told.clear();
  send(tp, "wclose");
  send(tp, "patcher x");
  EXPECT_TRUE(g_told.empty());
  pump_.pump_until_idle();
  EXPECT_EQ(g_told, (std::vector<std::string>{"wclose 0 0", "patcher x"}));
}

TEST_F(PatcherControlTest, NestedCallLeavesTheOuterAnswerOnTheOuterOutlets) {
  object* inner_patcher = keep(make_patcher());
  object* inner = make_in(inner_patcher, "thispatcher");
  reinterpret_cast<fakepatcher*>(top_)->nested = inner;
  object* outer = make_in(top_, "thispatcher");
  listen(inner, 0, "inner0");
  listen(outer, 0, "outer0");
  listen(outer, 1, "outer1");
  // The outer patcher hears nest and queries the inner thispatcher, whose patcher answers on
  // inner0. Then the outer patcher answers on outer0 and outer1. If the inner call did not restore
  // the outlets, the last two would go astray.
  send(outer, "nest");
  EXPECT_EQ(heard(), (std::vector<std::string>{"inner0: answer inner", "outer0: answer outer",
                                               "outer1: path /path"}));
  // Once the outermost call has returned, the word holds no outlet at all.
  EXPECT_EQ(*static_cast<outlet**>(gensym("g_thispatcher_out")->thing), nullptr);
}

TEST_F(PatcherControlTest, ThispatcherSavesAndRestoresItsWindowLines) {
  object* tp = make_in(top_, "thispatcher");
  // Making the box binds #Q to it, so that saved #Q lines reach it on loading; end closes that
  // stretch by clearing the binding.
  EXPECT_EQ(gensym("#Q")->thing, tp);
  send(tp, "end");
  EXPECT_EQ(gensym("#Q")->thing, nullptr);
  binbuf* b = binbuf_new();
  // Saved once before savewindow and once after, into the same buffer. The first part has only the
  // creation and end lines, while the second adds the patcher's window line and the savewindow
  // flag.
  object_method(tp, gensym("save"), b);
  send(tp, "savewindow 1");
  object_method(tp, gensym("save"), b);
  char** text = nullptr;
  long n = 0;
  text = sysmem_newhandle(0);
  binbuf_totext(b, text, &n);
  // The string is built from the reported length, so it does not depend on a terminating zero.
  EXPECT_EQ(std::string(*text, size_t(n)),
            "#N thispatcher;\r#Q end;\r#N thispatcher;\r#Q window size 10;\r#Q savewindow 1;\r#Q end;\r");
  sysmem_freehandle(text);
  binbuf_free(b);
}

}  // namespace
}  // namespace zub::test
