// The message debugger: what the stack records of traced sends, stops at breaks and in
// single-step mode with step, continue and quit driven through the nested-run double, the cord
// highlight of a stop, objects freed while the stack names them, and the stack's views.
#include "kernel/runtime/msgstack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/sched/trace.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/nested_run.h"
#include "tests/support/notify_client.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::HookGuard;
using zub::test::NestedRun;
using zub::test::RecordingConsole;
using zub::test::S;

// Sends messages through small graphs of test objects joined by outlets, with tracing on, and
// compares what the debugger recorded and did with expected text. Receivers and replaced service
// hooks append to one shared log, so the order of its entries is the order of events. Reactions to
// a stop are queued on a NestedRun before the send that triggers it; each stop runs the next one,
// which ends the stop by stepping or continuing. The fixture frees the objects, clears the global
// debug flags and puts the services back after each test, since all of these outlive a test body.
std::vector<std::string> g_msgstack_log;

// A test object: a name, an outlet and an optional action run after each message it receives.
struct TNode {
  // Must stay first: the code casts between object* and TNode*, which works only while both have
  // the same address.
  object ob;
  const char* name;
  outlet* out;
  // A pointer rather than a std::function by value, because object_alloc knows only the size of
  // the struct and runs no C++ constructor. Null means do nothing; the function pointed to belongs
  // to the test or the fixture and must live through every send.
  std::function<void(TNode*)>* action;
};

// Works only for objects that are a TNode, as the cast is unchecked; null, which a node holds once
// its object was freed, gives "-".
const char* msgstack_name_of(object* o) {
  return o ? reinterpret_cast<TNode*>(o)->name : "-";
}

// Logs before running the action, so a receiver comes ahead of those its action sends to. Nothing
// may read x after the action returns, since an action further down the chain may have freed it,
// as one test does.
void received(TNode* x, const std::string& what) {
  g_msgstack_log.push_back(std::string(x->name) + " " + what);
  if (x->action && *x->action) (*x->action)(x);
}
void* t_bang(TNode* x) {
  received(x, "bang");
  return nullptr;
}
void* msgstack_t_int(TNode* x, long n) {
  received(x, "int " + std::to_string(n));
  return nullptr;
}
void* t_in1(TNode* x, long n) {
  received(x, "in1 " + std::to_string(n));
  return nullptr;
}
void* msgstack_t_anything(TNode* x, symbol* s, long argc, atom*) {
  received(x, std::string(s->name) + " /" + std::to_string(argc));
  return nullptr;
}

// The static local makes and registers the class once per process; later calls return the same
// one.
zubclass* tnode_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("ms_node", nullptr, nullptr, long(sizeof(TNode)), nullptr, 0);
    class_addmethod(k, zub::to_method(&t_bang), "bang", 0);
    class_addmethod(k, zub::to_method(&msgstack_t_int), "int", ATYPE_LONG, 0);
    class_addmethod(k, zub::to_method(&t_in1), "in1", ATYPE_LONG, 0);
    class_addmethod(k, zub::to_method(&msgstack_t_anything), "anything", ATYPE_GIMME, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// The thread's stack as text, oldest send first: "sender>receiver selector [argument count]".
std::string stack_text() {
  std::string t;
  msg_stack* st = msg_stack_current();
  // Follows above from base to top; an empty stack has a null base and gives an empty string.
  for (msg_stack_node* n = st->base; n; n = n->above) {
    if (!t.empty()) t += " | ";
    // The number is how many arguments the node kept, not their value: outlet_int(a->out, 5) into
    // b reads "a>b int 1".
    t += std::string(msgstack_name_of(n->source)) + ">" + msgstack_name_of(n->destination) + " " + n->selector->name +
         " " + std::to_string(n->count);
  }
  return t;
}

// Sends 1 whatever arrived, so in a chain started with 5 the first receiver logs 5 and the later
// ones log 1.
std::function<void(TNode*)> forward_int() {
  return [](TNode* x) { outlet_int(x->out, 1); };
}

// The connection of an outlet that leads to a receiver.
dll* connection_to(outlet* o, void* receiver) {
  for (dll* c = o->connections; c; c = c->next)
    if (c->target == receiver) return c;
  return nullptr;
}

class MsgStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_msgstack_log.clear();
    // The copies are taken before any hook is replaced, so that TearDown can put the former
    // services back.
    saved_app_ = zub::app_services();
    saved_patcher_ = zub::patcher_services();
    zub::app_services().lockoverdrive = [] { g_msgstack_log.push_back("lock overdrive"); };
    zub::app_services().unlockoverdrive = [] { g_msgstack_log.push_back("unlock overdrive"); };
    zub::app_services().trigger_scheddequeue = [] {};
  }
  // The test body's locals are gone by now, and action may point at one of them, so no message may
  // be sent from here on. The flags are cleared by hand because they are global and a failed test
  // could leave them set for the next one.
  void TearDown() override {
    for (TNode* x : nodes_) object_free(x);
    zub::g_zub_trace.store(false);
    zub::g_msg_debug_stepping.store(false);
    zub::g_msg_debug_intraceloop.store(false);
    zub::g_msg_debug_ignorebreaks.store(false);
    zub::g_msg_debug_wantabort.store(0);
    zub::app_services() = saved_app_;
    zub::patcher_services() = saved_patcher_;
    EXPECT_EQ(msg_stack_objectcount(), 0) << "a test left nodes on the stack";
  }
  TNode* make(const char* name) {
    auto* x = static_cast<TNode*>(object_alloc(tnode_class()));
    x->name = name;
    x->out = c_outlet_new(x, nullptr);
    x->action = nullptr;
    nodes_.push_back(x);
    return x;
  }
  // A chain a -> b -> c -> ... where every object but the last forwards an int.
  std::vector<TNode*> chain(std::initializer_list<const char*> names) {
    std::vector<TNode*> v;
    for (const char* n : names) v.push_back(make(n));
    for (size_t i = 0; i + 1 < v.size(); ++i) {
      outlet_add(v[i]->out, v[i + 1]);
      // The first object gets no action because tests send from its outlet themselves, and the
      // last has nobody to forward to. With a, b, c only b forwards: 5 sent from a reaches b as 5
      // and c as 1.
      if (i > 0) v[i]->action = &forward_;
    }
    return v;
  }
  // To be called when a test frees a node itself; otherwise TearDown would free it a second time.
  void forget(TNode* x) { std::erase(nodes_, x); }

  std::function<void(TNode*)> forward_ = forward_int();
  std::vector<TNode*> nodes_;
  zub::AppServices saved_app_;
  zub::PatcherServices saved_patcher_;
};

// ---- recording ----

TEST_F(MsgStackTest, TracingRecordsTheChainOfSendsAndNothingWhenOff) {
  TNode* src = make("src");
  TNode* a = make("a");
  TNode* b = make("b");
  // This inlet turns an int into in1 for b. The stack still shows the selector as it was sent,
  // int, while b logs "in1 1".
  inlet* right = c_inlet_new(b, b, S("int"), S("in1"));
  outlet_add(src->out, a);
  outlet_add(a->out, right);
  std::vector<std::string> seen;
  std::function<void(TNode*)> look = [&](TNode*) { seen.push_back(stack_text()); };
  a->action = &forward_;
  b->action = &look;

  zub::g_zub_trace.store(true);
  // A delivered send answers the pointer value 1; a send that is held back answers null, as a
  // later test checks.
  EXPECT_EQ(outlet_bang(src->out), reinterpret_cast<void*>(1));
  EXPECT_EQ(msg_stack_objectcount(), 0);
  zub::g_zub_trace.store(false);
  // The same messages arrive with tracing off, but look finds an empty stack, hence the empty
  // second entry in seen.
  outlet_bang(src->out);
  // The right inlet's record stands for its owner as receiver.
  EXPECT_EQ(seen, (std::vector<std::string>{"src>a bang 0 | a>b int 1", ""}));
  EXPECT_EQ(g_msgstack_log, (std::vector<std::string>{"a bang", "b in1 1", "a bang", "b in1 1"}));
}

// The node is on the stack only during the send, so look copies its answers into seen and the
// checks follow afterwards.
TEST_F(MsgStackTest, NodesAnswerTheirMessagesAndAttributes) {
  TNode* src = make("src");
  TNode* a = make("a");
  outlet* second = outlet_append(src, nullptr, nullptr);
  outlet_add(second, a);
  std::vector<atom> args(300);
  // Each argument holds its own index, so the last of the 256 that are kept must read 255.
  for (size_t i = 0; i < args.size(); ++i) atom_setlong(&args[i], int32_t(i));

  // The counts start at -1, which no right answer equals, so a look that never ran or gave up at
  // an ASSERT fails the checks below.
  struct Seen {
    long count = -1;
    symbol *classsym = nullptr, *messagesym = nullptr, *patchersym = nullptr,
           *senderclasssym = nullptr;
    long arguments = -1;
    int32_t last_argument = -1;
    atom breakpoint{};
    void *getsrc = nullptr, *getdst = nullptr, *index0 = nullptr, *index1 = nullptr;
    long size = -1;
    long outlet_number = -1;
  } seen;
  std::function<void(TNode*)> look = [&](TNode*) {
    msg_stack* st = msg_stack_current();
    auto* n = static_cast<msg_stack_node*>(object_method(st, S("getstacktop")));
    ASSERT_EQ(n, object_method(st, S("getstackbase")));
    seen.outlet_number = n->outlet_number;
    seen.count = n->count;
    seen.classsym = object_attr_getsym(n, S("classsym"));
    seen.messagesym = object_attr_getsym(n, S("messagesym"));
    seen.patchersym = object_attr_getsym(n, S("patchersym"));
    seen.senderclasssym = object_attr_getsym(n, S("senderclasssym"));
    long ac = 0;
    // A count of 0 with a null pointer asks the attribute to allocate the atoms; the caller then
    // frees them.
    atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(n, S("arguments"), &ac, &av), ERR_NONE);
    seen.arguments = ac;
    seen.last_argument = ac > 0 ? atom_getlong(av + ac - 1) : -1;
    sysmem_freeptr(av);
    ac = 1;
    // Here count and pointer describe one atom of the caller's own, which is filled in place, so
    // there is nothing to free.
    atom one;
    av = &one;
    ASSERT_EQ(object_attr_getvalueof(n, S("breakpoint"), &ac, &av), ERR_NONE);
    seen.breakpoint = one;
    seen.getsrc = object_method(n, S("getsrc"));
    seen.getdst = object_method(n, S("getdst"));
    seen.size = long(reinterpret_cast<intptr_t>(object_method(n, S("getsize"))));
    seen.index0 = object_method(n, S("getindex"), 0L);
    seen.index1 = object_method(n, S("getindex"), 1L);
  };
  a->action = &look;
  zub::g_zub_trace.store(true);
  outlet_anything(second, S("many"), long(args.size()), args.data());
  zub::g_zub_trace.store(false);

  EXPECT_EQ(seen.outlet_number, 1);
  EXPECT_EQ(seen.count, 256) << "a node keeps the first 256 arguments";
  EXPECT_EQ(seen.arguments, 256);
  EXPECT_EQ(seen.last_argument, 255);
  EXPECT_EQ(seen.classsym, S("ms_node"));
  EXPECT_EQ(seen.messagesym, S("many"));
  EXPECT_EQ(seen.patchersym, S("<none>"));
  EXPECT_EQ(seen.senderclasssym, S("ms_node"));
  EXPECT_EQ(seen.breakpoint.type, ATYPE_SYMBOL) << "no watchpoint: the empty symbol";
  EXPECT_EQ(atom_getsym(&seen.breakpoint), S(""));
  EXPECT_EQ(seen.getsrc, src);
  EXPECT_EQ(seen.getdst, a);
  EXPECT_EQ(seen.size, 1);
  EXPECT_NE(seen.index0, nullptr);
  EXPECT_EQ(seen.index1, nullptr) << "past the top";
}

TEST_F(MsgStackTest, PushPopAndClearKeepBaseAndTopInStep) {
  TNode* a = make("a");
  TNode* b = make("b");
  inlet* in = c_inlet_new(b, b, S("int"), S("in1"));
  msg_stack* st = msg_stack_current();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(msg_stack_current(), st) << "one stack per thread";
  EXPECT_EQ(reinterpret_cast<void*>(S("__MSG_STACK_CURRENT__")->thing),
            reinterpret_cast<void*>(zub::fn_cast<void (*)()>(&msg_stack_current)));
  symbol* ns = nullptr;
  symbol* name = nullptr;
  EXPECT_EQ(object_findregisteredbyptr(&ns, &name, st), ERR_NONE);
  EXPECT_EQ(ns, S("stack"));

  // Pushing by hand, with tracing off, exercises the links without any send: n1 becomes the base
  // and n2 goes on top of it.
  msg_stack_node* n1 = msg_stack_push(st, a, S("one"), 0, nullptr);
  msg_stack_node* n2 = msg_stack_push(st, in, S("two"), 3, nullptr);
  ASSERT_TRUE(n1 && n2);
  EXPECT_EQ(st->base, n1);
  EXPECT_EQ(st->top, n2);
  EXPECT_EQ(n2->below, n1);
  EXPECT_EQ(n1->above, n2);
  EXPECT_EQ(n2->destination, &b->ob) << "an inlet record stands for its owner";
  EXPECT_EQ(n2->count, 0) << "no atoms, nothing kept";
  EXPECT_EQ(msg_stack_contains_object(b), 1);
  EXPECT_EQ(msg_stack_objectcount(), 2);
  // After one pop n1 is both base and top, so its link upwards must be cleared; otherwise a walk
  // from the base would go on into the popped node.
  msg_stack_pop(st);
  EXPECT_EQ(st->top, n1);
  EXPECT_EQ(n1->above, nullptr);
  msg_stack_pop(st);
  EXPECT_EQ(st->base, nullptr);
  EXPECT_EQ(st->top, nullptr);
  msg_stack_pop(st);  // popping an empty stack does nothing

  for (int i = 0; i < 3; ++i) msg_stack_push(st, a, S("x"), 0, nullptr);
  zub::msg_stack_clear();
  EXPECT_EQ(msg_stack_objectcount(), 0);
  EXPECT_EQ(st->base, nullptr);
}

// ---- stops ----

TEST_F(MsgStackTest, SteppingStopsOnceBeforeEveryReceiver) {
  RecordingConsole console;
  NestedRun run;
  std::vector<TNode*> v = chain({"a", "b", "c", "d"});
  connection_to(v[0]->out, v[1])->flags |= DLL_FLAG_BREAK;
  std::vector<std::string> stops;
  for (int i = 0; i < 3; ++i) {
    run.then([&] {
      // The send that is being held is already on the stack, although its receiver has not got the
      // message yet.
      stops.push_back(stack_text() + " :" + std::to_string(msg_debug_canstep()));
      msg_debug_step();
    });
  }
  zub::g_zub_trace.store(true);
  outlet_int(v[0]->out, 5);
  EXPECT_EQ(run.runs(), 3);
  EXPECT_EQ(stops, (std::vector<std::string>{"a>b int 1 :1", "a>b int 1 | b>c int 1 :1",
                                             "a>b int 1 | b>c int 1 | c>d int 1 :1"}));
  EXPECT_EQ(g_msgstack_log, (std::vector<std::string>{"b int 5", "c int 1", "d int 1"}));
  EXPECT_FALSE(zub::g_msg_debug_stepping.load()) << "the chain ended: single-step mode is off";
  EXPECT_FALSE(zub::g_msg_debug_intraceloop.load());
  EXPECT_TRUE(zub::g_zub_trace.load()) << "stepping leaves tracing on";
  EXPECT_EQ(msg_debug_canstep(), 0);
  EXPECT_TRUE(console.rows().empty()) << "receivers outside patchers have no cord to show";

  // Without a break nothing stops.
  g_msgstack_log.clear();
  // Starting at b's outlet avoids the one connection with a break, so the run count stays at 3
  // although tracing is still on.
  outlet_int(v[1]->out, 2);
  EXPECT_EQ(run.runs(), 3);
  EXPECT_EQ(g_msgstack_log, (std::vector<std::string>{"c int 2", "d int 1"}));
}

TEST_F(MsgStackTest, ContinuingRunsTheRestPastBreaksAndSwitchesTracingOff) {
  NestedRun run;
  std::vector<TNode*> v = chain({"a", "b", "c", "d"});
  connection_to(v[0]->out, v[1])->flags |= DLL_FLAG_BREAK;
  connection_to(v[2]->out, v[3])->flags |= DLL_FLAG_BREAK;
  HookGuard menu(
      zub::app_services().menu_command_setstate,
      +[](const char* command, int32_t state) -> int32_t {
        g_msgstack_log.push_back(std::string("menu ") + command + " " + std::to_string(state));
        return 0;
      });
  run.then([] { msg_debug_autocontinue(); });
  // trace_enable can log through the replaced hooks, so the log is cleared after it and before the
  // send.
  trace_enable(1);
  g_msgstack_log.clear();
  outlet_int(v[0]->out, 5);
  EXPECT_EQ(run.runs(), 1) << "the second break is passed";
  // The menu and unlock entries come after "d int 1": tracing is switched off when the chain has
  // ended, not at the moment of continuing.
  EXPECT_EQ(g_msgstack_log, (std::vector<std::string>{"b int 5", "c int 1", "d int 1", "menu traceenable 0",
                                             "unlock overdrive"}));
  EXPECT_FALSE(zub::g_zub_trace.load());
  EXPECT_FALSE(zub::g_msg_debug_ignorebreaks.load());

  // The next session stops at breaks again.
  run.then([] { msg_debug_step(); });
  run.then([] { msg_debug_step(); });
  run.then([] { msg_debug_step(); });
  trace_enable(1);
  outlet_int(v[0]->out, 5);
  // One stop in the first session and three in this one, before b, c and d, make 4.
  EXPECT_EQ(run.runs(), 4);
  trace_enable(0);
}

TEST_F(MsgStackTest, QuittingWhileStoppedAbortsTheRestOfTheChain) {
  NestedRun run;
  TNode* src = make("src");
  TNode* a = make("a");
  TNode* b = make("b");
  TNode* c = make("c");
  outlet_add(src->out, c);  // served last
  // The connection added last is served first, so a and its stop come before c, which the abort
  // must then keep from getting its message.
  outlet_add(src->out, a);
  outlet_add(a->out, b);
  a->action = &forward_;
  connection_to(a->out, b)->flags |= DLL_FLAG_BREAK;
  // The step ends the stop with quitting set, and the waiting send is then dropped instead of
  // delivered.
  run.then([&] {
    run.set_quitting(true);
    msg_debug_step();
  });
  zub::g_zub_trace.store(true);
  outlet_int(src->out, 5);
  EXPECT_EQ(g_msgstack_log, (std::vector<std::string>{"a int 5"}))
      << "neither the receiver of the stop nor the rest of the chain gets anything";
  EXPECT_EQ(zub::g_msg_debug_wantabort.load(), 0) << "the abort ends with the chain";
  EXPECT_FALSE(zub::g_msg_debug_stepping.load());
  run.set_quitting(false);

  g_msgstack_log.clear();
  connection_to(a->out, b)->flags = 0;
  outlet_int(src->out, 6);
  EXPECT_EQ(g_msgstack_log, (std::vector<std::string>{"a int 6", "b int 1", "c int 6"}));
}

TEST_F(MsgStackTest, SendsInsideAStopAreHeldWithoutDisturbingTheStack) {
  NestedRun run;
  std::vector<TNode*> v = chain({"a", "b", "c"});
  connection_to(v[0]->out, v[1])->flags |= DLL_FLAG_BREAK;
  // Starts as the answer of a delivered send, so the null checked below can only come from the
  // held one.
  void* held = reinterpret_cast<void*>(1);
  run.then([&] {
    // What runs inside the stop (a clock, the user) sends from the stopped send's source.
    held = outlet_int(v[0]->out, 9);
    // The send of 9 added no node; it is not delivered later either, as the final log has no "b
    // int 9".
    EXPECT_EQ(stack_text(), "a>b int 1");
    msg_debug_step();
  });
  run.then([] { msg_debug_step(); });
  zub::g_zub_trace.store(true);
  outlet_int(v[0]->out, 5);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(run.runs(), 2);
  EXPECT_EQ(g_msgstack_log, (std::vector<std::string>{"b int 5", "c int 1"}));
}

// The patcher side of a stop: a patcher that finds the cord, and the cord that pulsates.
struct FakeCord {
  object ob;
  object* wiretap;
};
struct MsgstackFakePatcher {
  object ob;
  symbol* name;
  FakeCord* cord;
};
void* cord_pulsate(FakeCord*, long on) {
  g_msgstack_log.push_back("pulsate " + std::to_string(on));
  return nullptr;
}
// Answers the same cord for any pair of objects; the log shows which ends and which outlet and
// inlet numbers the debugger asked about.
void* patcher_linefromobjects(MsgstackFakePatcher* p, object* src, object* dst, long outno, long inno) {
  g_msgstack_log.push_back(std::string("linefromobjects ") + msgstack_name_of(src) + " " + msgstack_name_of(dst) + " " +
                  std::to_string(outno) + " " + std::to_string(inno));
  return p->cord;
}
void* program_showdebugger(object*, symbol* s, long argc, atom* argv) {
  std::string t = std::string(s->name);
  for (long i = 0; i < argc; ++i) t.append(" ").append(std::to_string(atom_getlong(argv + i)));
  g_msgstack_log.push_back(t);
  return nullptr;
}

TEST_F(MsgStackTest, AStopShowsTheDebuggerAndHighlightsTheCord) {
  static zubclass* cord_class = [] {
    zubclass* k = class_new("ms_cord", nullptr, nullptr, long(sizeof(FakeCord)), nullptr, 0);
    class_addmethod(k, zub::direct_method<&cord_pulsate>(), "pulsate", ATYPE_CANT, 0);
    class_addattr(k, attr_offset_new("wiretap", S("object"), 0, nullptr, nullptr,
                                     long(offsetof(FakeCord, wiretap))));
    class_register(S("nobox"), k);
    return k;
  }();
  static zubclass* patcher_class = [] {
    zubclass* k = class_new("ms_patcher", nullptr, nullptr, long(sizeof(MsgstackFakePatcher)), nullptr, 0);
    class_addmethod(k, zub::direct_method<&patcher_linefromobjects>(), "linefromobjects",
                    ATYPE_CANT, 0);
    class_addattr(k, attr_offset_new("name", S("symbol"), 0, nullptr, nullptr,
                                     long(offsetof(MsgstackFakePatcher, name))));
    class_register(S("nobox"), k);
    return k;
  }();
  static zubclass* program_class = [] {
    zubclass* k = class_new("ms_program", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
    class_addmethod(k, zub::to_method(&program_showdebugger), "showdebugger", ATYPE_GIMME, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  auto* cord = static_cast<FakeCord*>(object_alloc(cord_class));
  auto* patcher = static_cast<MsgstackFakePatcher*>(object_alloc(patcher_class));
  auto* program = static_cast<object*>(object_alloc(program_class));
  // Any object can stand for the watchpoint, since the replaced wiretap_get_id answers 7 without
  // looking at it.
  auto* watchpoint = static_cast<object*>(object_alloc(program_class));
  cord->wiretap = watchpoint;
  patcher->name = S("main.zubpat");
  patcher->cord = cord;
  // The symbol outlives the test, so its former thing is kept and put back at the end, before
  // program is freed.
  void* saved_program = S("zub")->thing;
  S("zub")->thing = program;
  HookGuard reveal(
      zub::app_services().object_reveal, +[](object* o, long flag) {
        g_msgstack_log.push_back(std::string("reveal ") + msgstack_name_of(o) + " " + std::to_string(flag));
      });
  HookGuard wiretap(
      zub::patcher_services().wiretap_get_id, +[](object*) -> long { return 7; });

  NestedRun run;
  TNode* src = make("src");
  TNode* dst = make("dst");
  // Stored under #P, the patcher is where the debugger finds the cord and the name main.zubpat
  // that patchersym answers.
  object_obex_store(dst, S("#P"), patcher);
  outlet_append(src, nullptr, nullptr);  // the cord leaves the second outlet
  outlet* second = outlet_nth(src, 1);
  outlet_add(second, dst);
  connection_to(second, dst)->flags |= DLL_FLAG_BREAK;
  symbol* patchersym = nullptr;
  atom breakpoint{};
  run.then([&] {
    // Marks the stop itself in the log: showing and highlighting come before it, "pulsate 0" and
    // the delivery after it.
    g_msgstack_log.push_back("stopped");
    msg_stack_node* top = msg_stack_current()->top;
    patchersym = object_attr_getsym(top, S("patchersym"));
    long ac = 1;
    atom* av = &breakpoint;
    object_attr_getvalueof(top, S("breakpoint"), &ac, &av);
    msg_debug_step();
  });
  zub::g_zub_trace.store(true);
  outlet_bang(second);
  zub::g_zub_trace.store(false);

  EXPECT_EQ(g_msgstack_log, (std::vector<std::string>{"showdebugger 0 1", "linefromobjects src dst 1 0",
                                             "reveal src 1", "pulsate 1", "stopped", "pulsate 0",
                                             "dst bang"}));
  EXPECT_EQ(patchersym, S("main.zubpat"));
  // With a watchpoint on the cord the attribute is a long, the id 7; without one it is a symbol,
  // as an earlier test checks.
  EXPECT_EQ(breakpoint.type, ATYPE_LONG);
  EXPECT_EQ(atom_getlong(&breakpoint), 7);

  S("zub")->thing = saved_program;
  // dst lives on until TearDown, so it must let go of the patcher before the patcher is freed.
  object_obex_store(dst, S("#P"), nullptr);
  for (void* o : {static_cast<void*>(cord), static_cast<void*>(patcher),
                  static_cast<void*>(program), static_cast<void*>(watchpoint)})
    object_free(o);
}

// A patcher that answers a cord the user deletes while the debugger is stopped.
void* g_cord = nullptr;
void* patcher2_linefromobjects(object*, object*, object*, long, long) {
  return g_cord;
}

// The cord is freed inside the stop, so the debugger must notice that it is gone when it comes to
// end the highlight: the log has "pulsate 1" but no "pulsate 0".
TEST_F(MsgStackTest, ACordDeletedDuringTheStopIsNotToldToStopPulsating) {
  static zubclass* cord_class = [] {
    zubclass* k = class_new("ms_cord2", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
    class_addmethod(k, zub::direct_method<&cord_pulsate>(), "pulsate", ATYPE_CANT, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  static zubclass* patcher_class = [] {
    zubclass* k = class_new("ms_patcher2", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
    class_addmethod(k, zub::direct_method<&patcher2_linefromobjects>(), "linefromobjects",
                    ATYPE_CANT, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  RecordingConsole console;
  g_cord = object_alloc(cord_class);
  void* patcher = object_alloc(patcher_class);
  NestedRun run;
  TNode* src = make("src");
  TNode* dst = make("dst");
  object_obex_store(dst, S("#P"), patcher);
  outlet_add(src->out, dst);
  connection_to(src->out, dst)->flags |= DLL_FLAG_BREAK;
  run.then([&] {
    object_free(g_cord);
    msg_debug_step();
  });
  zub::g_zub_trace.store(true);
  outlet_bang(src->out);
  zub::g_zub_trace.store(false);
  EXPECT_EQ(g_msgstack_log, (std::vector<std::string>{"pulsate 1", "dst bang"}));
  EXPECT_TRUE(console.rows().empty()) << "a cord without watchpoint attribute is not an error";
  object_obex_store(dst, S("#P"), nullptr);
  object_free(patcher);
}

// ---- objects freed while on the stack ----

TEST_F(MsgStackTest, AnObjectFreedOnTheStackIsForgottenByItsNodes) {
  std::vector<TNode*> v = chain({"src", "a", "b"});
  TNode* a = v[1];
  std::vector<std::string> seen;
  std::function<void(TNode*)> free_a = [&](TNode*) {
    seen.push_back(std::to_string(msg_stack_contains_object(a)) + " " + stack_text());
    forget(a);
    object_free(a);
    msg_stack_node* base = msg_stack_current()->base;
    seen.push_back(std::to_string(msg_stack_contains_object(a)) + " " + stack_text() + " " +
                   object_attr_getsym(base, S("classsym"))->name + " " +
                   object_attr_getsym(base->above, S("senderclasssym"))->name);
  };
  v[2]->action = &free_a;
  zub::g_zub_trace.store(true);
  outlet_int(v[0]->out, 1);
  EXPECT_EQ(msg_stack_contains_object(v[2]), 0) << "the chain has ended";
  zub::g_zub_trace.store(false);
  EXPECT_EQ(seen, (std::vector<std::string>{"1 src>a int 1 | a>b int 1",
                                            "0 src>- int 1 | ->b int 1 <none> <none>"}));
  EXPECT_EQ(msg_stack_objectcount(), 0);
}

TEST_F(MsgStackTest, ContainsObjectCountsTheBaseSourceAndEveryReceiver) {
  std::vector<TNode*> v = chain({"a", "b", "c"});
  std::vector<int> seen;
  std::function<void(TNode*)> look = [&](TNode*) {
    for (TNode* x : v) seen.push_back(msg_stack_contains_object(x));
    // The last two of the five values are the number of nodes, 2, and canpause, which is 1 inside
    // a chain and 0 after it.
    seen.push_back(int(msg_stack_objectcount()));
    seen.push_back(msg_debug_canpause());
  };
  v[2]->action = &look;
  zub::g_zub_trace.store(true);
  outlet_int(v[0]->out, 1);
  EXPECT_EQ(msg_debug_canpause(), 0);
  zub::g_zub_trace.store(false);
  // a: the base's source; b: a receiver (and the second send's source); c: a receiver.
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 2, 1}));
}

// ---- views ----

struct MsgstackClient {
  object ob;
  int modified;
};
void* msgstack_client_notify(MsgstackClient* x, symbol*, symbol* msg, void*, void*) {
  if (msg == gensym("modified")) ++x->modified;
  return nullptr;
}

TEST_F(MsgStackTest, WithClientsNodesAreRegisteredAndChangesAreNotified) {
  zubclass* client_class = zub::test::notify_client_class<&msgstack_client_notify, MsgstackClient>("ms_client");
  auto* client = static_cast<MsgstackClient*>(object_alloc(client_class));
  client->modified = 0;
  msg_stack* st = msg_stack_current();
  // Attaching is not enough to get notifications: the stack sends them only while addclient has
  // raised its count of clients.
  ASSERT_EQ(object_attach_byptr(client, st), ERR_NONE);
  std::vector<TNode*> v = chain({"a", "b"});
  bool registered = false;
  std::function<void(TNode*)> look = [&](TNode*) {
    symbol* ns = nullptr;
    symbol* name = nullptr;
    registered = object_findregisteredbyptr(&ns, &name, st->top) == ERR_NONE && ns == S("stack");
  };
  v[1]->action = &look;

  zub::g_zub_trace.store(true);
  outlet_int(v[0]->out, 1);
  EXPECT_FALSE(registered);
  EXPECT_EQ(client->modified, 0) << "nobody counted as a client: no notifications";

  EXPECT_EQ(object_method(st, S("addclient")), nullptr);
  outlet_int(v[0]->out, 1);
  EXPECT_TRUE(registered);
  EXPECT_EQ(client->modified, 3) << "the receiver marked (twice) and the pop";

  object_method(st, S("removeclient"));
  object_method(st, S("removeclient"));  // one too many: the count stays at 0
  client->modified = 0;
  outlet_int(v[0]->out, 1);
  zub::g_zub_trace.store(false);
  EXPECT_EQ(client->modified, 0);
  object_detach_byptr(client, st);
  object_free(client);
}

// ---- the controls outside a stop ----

TEST_F(MsgStackTest, ControlsOutsideAStopDoNothing) {
  // Would log any attempt to leave a nested run, so an empty log shows that neither call tried to.
  HookGuard q(
      zub::app_services().quit_nested, +[] { g_msgstack_log.push_back("quit"); });
  msg_debug_step();
  msg_debug_autocontinue();
  EXPECT_TRUE(g_msgstack_log.empty());
  EXPECT_FALSE(zub::g_msg_debug_ignorebreaks.load());
  EXPECT_EQ(msg_debug_canstep(), 0);
  EXPECT_EQ(msg_debug_canpause(), 0);
}

TEST_F(MsgStackTest, StatsRecordTheClassTwoValuesAndAtMostFourDoubles) {
  TNode* a = make("a");
  double values[6] = {1, 2, 3, 4, 5, 6};
  using Stats = msg_stack_stats;
  // The arguments travel in pointer-sized slots, so 3 and 6 are cast to void*. They are the
  // object, value1, the count and the values; the count of 6 is cut to 4.
  auto* s = static_cast<Stats*>(
      object_new_imp(S("nobox"), S("msg_stack_stats"), a, reinterpret_cast<void*>(3),
                     reinterpret_cast<void*>(6), values, nullptr, nullptr, nullptr, nullptr));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->classname, S("ms_node"));
  EXPECT_EQ(s->value1, 3);
  EXPECT_EQ(s->count, 4);
  EXPECT_EQ(s->values[3], 4.0);
  object_free(s);
  // The source holds 3 at index 2, but with a count of 2 only indexes 0 and 1 are copied, so
  // values[2] stays 0.
  s = static_cast<Stats*>(object_new_imp(S("nobox"), S("msg_stack_stats"), nullptr, nullptr,
                                         reinterpret_cast<void*>(2), values, nullptr, nullptr,
                                         nullptr, nullptr));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, 2);
  EXPECT_EQ(s->values[2], 0.0);
  object_free(s);
}

}  // namespace
