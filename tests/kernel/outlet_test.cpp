// Outlets and message sending: the order connections are served in, typed outlets and what they
// accept, list distribution over inlets, monitors, connections removed in the middle of a send,
// the stack guard with its recovery, the debugger hooks and output substitution.
#include "kernel/runtime/outlet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outletoverflow.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/trace.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/kept_objects.h"
#include "tests/support/manual_pump.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::ConsoleRow;
using zub::test::fmt;
using zub::test::HookGuard;
using zub::test::ManualPump;
using zub::test::RecordingConsole;
using zub::test::S;

std::vector<std::string> g_outlet_log;

// A test object: its name, an outlet, and an optional action run by every message it receives.
struct Node {
  object ob;
  const char* name;
  outlet* out;
  std::function<void(Node*)>* action;
};

void note(Node* x, const std::string& what) {
  g_outlet_log.push_back(std::string(x->name) + " " + what);
  if (x->action && *x->action) (*x->action)(x);
}

std::string outlet_atoms_text(long argc, const atom* argv) {
  std::string t;
  for (long i = 0; i < argc; ++i) {
    if (!t.empty()) t += ' ';
    switch (argv[i].type) {
      case ATYPE_LONG:
        t += std::to_string(argv[i].value.w_long);
        break;
      case ATYPE_FLOAT:
        t += fmt(argv[i].value.w_float);
        break;
      case ATYPE_SYMBOL:
        t += argv[i].value.w_sym->name;
        break;
      default:
        t += "?";
        break;
    }
  }
  return t;
}

void* n_bang(Node* x) {
  note(x, "bang");
  return nullptr;
}
void* n_int(Node* x, long n) {
  note(x, "int " + std::to_string(n));
  return nullptr;
}
void* n_float(Node* x, double f) {
  note(x, "float " + fmt(f));
  return nullptr;
}
void* n_in(Node* x, long n) {
  note(x, "in " + std::to_string(n));
  return nullptr;
}
void* n_ft(Node* x, double f) {
  note(x, "ft " + fmt(f));
  return nullptr;
}
void* n_list(Node* x, symbol* s, long argc, atom* argv) {
  note(x, std::string(s->name) + " [" + outlet_atoms_text(argc, argv) + "]");
  return nullptr;
}
void* n_anything(Node* x, symbol* s, long argc, atom* argv) {
  note(x, std::string("anything ") + s->name + " [" + outlet_atoms_text(argc, argv) + "]");
  return nullptr;
}
void* n_monitor(Node* x, symbol* s, long argc, atom* argv) {
  note(x, std::string("monitor ") + s->name + " [" + outlet_atoms_text(argc, argv) + "]");
  return nullptr;
}
void* n_freelines(Node* x, void* box, long zero, void* record) {
  g_outlet_log.push_back(std::string(x->name) + " freelines " + (box ? "box" : "null") + " " +
                  std::to_string(zero) + (record ? " record" : " null"));
  return nullptr;
}
void* n_userconnect(Node* x, void* from) {
  g_outlet_log.push_back(std::string(x->name) + " userconnect" + (from ? "" : " null"));
  return nullptr;
}

// Classes by the methods they have: a letter each (b bang, i int, f float, l list, a anything,
// I "in1"..."in3", F "ft1", m monitor, p patcher messages, u userconnect).
zubclass* node_class(const std::string& methods) {
  static std::vector<std::pair<std::string, zubclass*>> made;
  for (auto& [key, c] : made)
    if (key == methods) return c;
  std::string name = "io_node_" + methods;
  zubclass* c = class_new(name.c_str(), nullptr, nullptr, long(sizeof(Node)), nullptr, 0);
  for (char m : methods) {
    switch (m) {
      case 'b':
        class_addmethod(c, zub::to_method(&n_bang), "bang", 0);
        break;
      case 'i':
        class_addmethod(c, zub::to_method(&n_int), "int", ATYPE_LONG, 0);
        break;
      case 'f':
        class_addmethod(c, zub::to_method(&n_float), "float", ATYPE_FLOAT, 0);
        break;
      case 'l':
        class_addmethod(c, zub::to_method(&n_list), "list", ATYPE_GIMME, 0);
        break;
      case 'a':
        class_addmethod(c, zub::to_method(&n_anything), "anything", ATYPE_GIMME, 0);
        break;
      case 'I':
        class_addmethod(c, zub::to_method(&n_in), "in1", ATYPE_LONG, 0);
        class_addmethod(c, zub::to_method(&n_in), "in2", ATYPE_LONG, 0);
        class_addmethod(c, zub::to_method(&n_in), "in3", ATYPE_LONG, 0);
        break;
      case 'F':
        class_addmethod(c, zub::to_method(&n_ft), "ft1", ATYPE_FLOAT, 0);
        break;
      case 'm':
        class_addmethod(c, zub::to_method(&n_monitor), "monitor", ATYPE_GIMME, 0);
        break;
      case 'p':
        class_addmethod(c, zub::direct_method<&n_freelines>(), "freelinesconnectedto", ATYPE_CANT,
                        0);
        break;
      case 'u':
        class_addmethod(c, zub::direct_method<&n_userconnect>(), "userconnect", ATYPE_CANT, 0);
        break;
    }
  }
  class_register(gensym("nobox"), c);
  made.emplace_back(methods, c);
  return c;
}

Node* node(const char* name, const std::string& methods = "bifl", symbol* outtype = nullptr) {
  auto* x = static_cast<Node*>(object_alloc(node_class(methods)));
  x->name = name;
  x->out = c_outlet_new(x, outtype);
  return x;
}

class OutletTest : public ::testing::Test {
 protected:
  void SetUp() override { g_outlet_log.clear(); }
  void TearDown() override { objects_.free_all(); }
  Node* make(const char* name, const std::string& methods = "bifl", symbol* type = nullptr) {
    Node* x = node(name, methods, type);
    return objects_.keep(x);
  }
  // Objects freed by the test itself leave the list here.
  void forget(void* x) { objects_.forget(x); }
  zub::test::KeptObjects objects_;
};

void* one() {
  return reinterpret_cast<void*>(intptr_t(1));
}

TEST_F(OutletTest, ConnectionsAreServedNewestFirstAndReportedInThatOrder) {
  Node* src = make("src");
  Node* a = make("a");
  Node* b = make("b");
  Node* c = make("c");
  EXPECT_EQ(outlet_int(src->out, 1), one()) << "an outlet without connections still answers 1";
  EXPECT_TRUE(g_outlet_log.empty());
  for (Node* r : {a, b, c}) ASSERT_EQ(outlet_add(src->out, r), 0);

  EXPECT_EQ(outlet_int(src->out, 7), one());
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"c int 7", "b int 7", "a int 7"}));
  EXPECT_EQ(outlet_getorder(src->out, c), 0);
  EXPECT_EQ(outlet_getorder(src->out, b), 1);
  EXPECT_EQ(outlet_getorder(src->out, a), 2);
  EXPECT_EQ(outlet_getorder(src->out, src), -1);
  EXPECT_EQ(outlet_get(src->out), c);
  EXPECT_EQ(outlet_hasmultipleconnections(src->out), 1);

  RecordingConsole console;
  EXPECT_EQ(outlet_add(src->out, b), 1);
  outlet_rm(src->out, b);
  outlet_rm(src->out, b);
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{
                                {2, &b->ob, "outlet_add: already in table"},
                                {3, nullptr, "outlet_rm: wasn't in table"},
                            }));
  g_outlet_log.clear();
  outlet_bang(src->out);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"c bang", "a bang"}));

  console.clear();
  EXPECT_EQ(outlet_int(nullptr, 1), nullptr);
  EXPECT_EQ(outlet_add(nullptr, a), 1);
  EXPECT_TRUE(console.rows().empty()) << "a null outlet is refused silently";
  EXPECT_EQ(outlet_add(reinterpret_cast<outlet*>(a), b), 1);
  outlet_rm(reinterpret_cast<outlet*>(a), b);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"chainapply", "chainapply"}));
}

// Anything that is not a live object is refused as a receiver, silently, and leaves the outlet's
// connections as they were; a live one next to it still connects.
TEST_F(OutletTest, ReceiversThatAreNotLiveObjectsAreRefused) {
  Node* src = make("src");
  Node* kept = make("kept");
  ASSERT_EQ(outlet_add(src->out, kept), 0);
  Node* freed = node("freed", "bifl", nullptr);
  object_free(freed);
  long plain_word = 0;
  RecordingConsole console;
  for (void* r : {static_cast<void*>(nullptr), static_cast<void*>(freed),
                  static_cast<void*>(&plain_word)}) {
    EXPECT_EQ(outlet_canadd(src->out, r), 0);
    EXPECT_EQ(outlet_add(src->out, r), 1);
  }
  EXPECT_TRUE(console.rows().empty());
  EXPECT_EQ(outlet_get(src->out), kept);
  EXPECT_EQ(outlet_hasmultipleconnections(src->out), 0);
  Node* late = make("late");
  EXPECT_EQ(outlet_add(src->out, late), 0);
  EXPECT_EQ(outlet_getorder(src->out, late), 0);
  EXPECT_EQ(outlet_getorder(src->out, kept), 1);
}

TEST_F(OutletTest, OutletListsKeepThePlacementOrder) {
  Node* x = make("x");                       // its first outlet is made by node()
  outlet* right = c_outlet_new(x, nullptr);  // placed at the head: creation right to left
  outlet* tail = outlet_append(x, nullptr, S("int"));
  outlet* mid = outlet_insert_after(x, nullptr, nullptr, right);
  EXPECT_EQ(outlet_count(x), 4);
  EXPECT_EQ(outlet_nth(x, 0), right);
  EXPECT_EQ(outlet_nth(x, 1), mid);
  EXPECT_EQ(outlet_nth(x, 2), x->out);
  EXPECT_EQ(outlet_nth(x, 3), tail);
  EXPECT_EQ(outlet_nth(x, 4), nullptr);
  object_free(mid);
  EXPECT_EQ(outlet_count(x), 3);
  EXPECT_EQ(outlet_nth(x, 1), x->out);
}

// What a typed outlet accepts, and what reaches the receiver through the connection's cached
// method.
TEST_F(OutletTest, TypedOutletsAcceptAndDeliverByTheirType) {
  struct Case {
    const char* type;
    const char* methods;
    long accepted;  // outlet_add's answer
    std::function<void(outlet*)> send;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"int", "i", 0, [](outlet* o) { outlet_int(o, 3); }, {"r int 3"}},
      // An int outlet accepted by a receiver with only "float" delivers to that method.
      {"int", "f", 0, [](outlet* o) { outlet_int(o, 3); }, {"r float 3"}},
      {"float", "i", 0, [](outlet* o) { outlet_float(o, -2.7); }, {"r int -2"}},
      {"float", "f", 0, [](outlet* o) { outlet_float(o, 2.5); }, {"r float 2.5"}},
      {"bang", "b", 0, [](outlet* o) { outlet_bang(o); }, {"r bang"}},
      {"bang", "a", 0, [](outlet* o) { outlet_bang(o); }, {"r anything bang []"}},
      {"int", "a", 0, [](outlet* o) { outlet_int(o, 4); }, {"r anything int [4]"}},
      {"bang", "f", 1, [](outlet* o) { outlet_bang(o); }, {}},
      {"list",
       "i",
       0,
       [](outlet* o) {
         atom a[2];
         atom_setlong(&a[0], 5);
         atom_setlong(&a[1], 6);
         outlet_list(o, S("list"), 2, a);
       },
       {"r int 5"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.type) + " into " + k.methods);
    g_outlet_log.clear();
    Node* src = make("src", "i", S(k.type));
    Node* r = make("r", k.methods);
    RecordingConsole console;
    EXPECT_EQ(outlet_canadd(src->out, r), 1 - k.accepted);
    EXPECT_EQ(outlet_add(src->out, r), k.accepted);
    EXPECT_TRUE(console.rows().empty()) << "refusals without checkin are silent";
    k.send(src->out);
    EXPECT_EQ(g_outlet_log, k.log);
  }
}

TEST_F(OutletTest, TypedOutletsIntoInletRecordsAskTheInlet) {
  Node* src_bang = make("sb", "i", S("bang"));
  Node* src_int = make("si", "i", S("int"));
  Node* r = make("r", "iFI");
  inlet* ft = c_inlet_new(r, r, S("float"), S("ft1"));
  RecordingConsole console;
  EXPECT_EQ(outlet_canadd(src_bang->out, ft), 0);
  EXPECT_TRUE(console.rows().empty());
  EXPECT_EQ(outlet_add(src_bang->out, ft), 1);
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{
                                {1, &src_bang->ob, "can't connect (io_node_i) to (io_node_iFI)"},
                                {1, &src_bang->ob, "(doesn't match \"bang\")"},
                            }));
  ASSERT_EQ(outlet_add(src_int->out, ft), 0);
  EXPECT_EQ(outlet_connected(src_int->out, r), 1) << "connected through one of its inlets";
  outlet_int(src_int->out, 3);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r ft 3"}));
}

TEST_F(OutletTest, UntypedSendsReportAMissingMethodAndServeTheRest) {
  Node* src = make("src");
  Node* deaf = make("deaf", "i");
  Node* r = make("r", "b");
  outlet_add(src->out, r);
  outlet_add(src->out, deaf);
  RecordingConsole console;
  EXPECT_EQ(outlet_bang(src->out), one());
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{1, &deaf->ob, "doesn't understand \"bang\""}}));
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r bang"}));

  g_outlet_log.clear();
  atom a[2];
  atom_setsym(&a[0], S("x"));
  atom_setlong(&a[1], 2);
  console.clear();
  outlet_anything(src->out, S("set"), 2, a);
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"doesn't understand \"set\"", "doesn't understand \"set\""}));
  Node* any = make("any", "a");
  outlet_add(src->out, any);
  outlet_anything(src->out, S("set"), 2, a);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"any anything set [x 2]"}));
  g_outlet_log.clear();
  outlet_anything_exact(src->out, S("set"), 2, a);
  EXPECT_TRUE(g_outlet_log.empty()) << "the exact form does not fall back to \"anything\"";
}

// Freeing an object cuts every cord into it, whatever the outlet's type and however many cords
// it has: no send reaches the freed receiver, nothing is reported, the other receivers still
// hear.
TEST_F(OutletTest, SendsIntoAFreedReceiverReachNothing) {
  for (const char* type : {"", "int", "bang", "float"}) {
    for (bool with_other : {false, true}) {
      SCOPED_TRACE(std::string(type) + (with_other ? " with another cord" : ""));
      g_outlet_log.clear();
      Node* src = make("src", "bifl", *type ? S(type) : nullptr);
      Node* twice = make("twice");  // a second outlet leads into the same receiver
      Node* other = with_other ? make("other", "bifla") : nullptr;
      Node* gone = node("gone");
      ASSERT_EQ(outlet_add(src->out, gone), 0);
      ASSERT_EQ(outlet_add(twice->out, gone), 0);
      if (other) {
        ASSERT_EQ(outlet_add(src->out, other), 0);
      }
      object_free(gone);
      EXPECT_EQ(outlet_connected(src->out, gone), 0);
      EXPECT_EQ(outlet_get(twice->out), nullptr);
      RecordingConsole console;
      atom a[1];
      atom_setlong(&a[0], 3);
      outlet_bang(src->out);
      outlet_int(src->out, 1);
      outlet_float(src->out, 1.5);
      outlet_list(src->out, S("list"), 1, a);
      outlet_anything(src->out, S("set"), 1, a);
      outlet_int(twice->out, 2);
      EXPECT_TRUE(console.texts().empty());
      for (const std::string& line : g_outlet_log) EXPECT_EQ(line.rfind("gone", 0), std::string::npos);
      if (other) {
        EXPECT_FALSE(g_outlet_log.empty());
      }
    }
  }
}

// A receiver freed by an earlier receiver of the same send is stepped over.
TEST_F(OutletTest, AReceiverFreedDuringTheSendIsSteppedOver) {
  for (const char* type : {"", "int"}) {
    SCOPED_TRACE(type);
    g_outlet_log.clear();
    Node* src = make("src", "bifl", *type ? S(type) : nullptr);
    Node* later = node("later");
    Node* first = make("first");
    std::function<void(Node*)> free_later = [&](Node*) { object_free(later); };
    first->action = &free_later;
    outlet_add(src->out, later);
    outlet_add(src->out, first);  // newest: served first
    outlet_int(src->out, 7);
    EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"first int 7"}));
    first->action = nullptr;
  }
}

TEST_F(OutletTest, ListsAreSpreadOverTheInletsLeftToRight) {
  Node* x = make("x", "ifIF");
  // Records created right to left, so that the list reads left to right.
  c_inlet_new(x, x, S("int"), S("in3"));
  c_inlet_new(x, x, S("int"), S("in2"));
  c_inlet_new(x, x, S("float"), S("ft1"));
  atom a[4];
  atom_setlong(&a[0], 1);
  atom_setfloat(&a[1], 2.5);
  atom_setsym(&a[2], S("foo"));
  atom_setlong(&a[3], 4);
  stdlist(x, S("list"), 4, a);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"x ft 2.5", "x in 4", "x int 1"}));

  g_outlet_log.clear();
  stdlist(x, S("list"), 0, a);
  stdlist(x, S("list"), 1, &a[1]);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"x float 2.5"}));

  // With a "list" method the object takes the list whole; through an outlet too.
  g_outlet_log.clear();
  Node* src = make("src");
  Node* whole = make("whole", "il");
  outlet_add(src->out, whole);
  outlet_add(src->out, x);
  outlet_list(src->out, S("list"), 2, a);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"x ft 2.5", "x int 1", "whole list [1 2.5]"}));

  g_outlet_log.clear();
  stdfloat(x, -3.9);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"x int -3"}));
}

TEST_F(OutletTest, MonitorsHearWhatPassesTheirConnection) {
  Node* src = make("src");
  Node* r = make("r");
  Node* watcher = make("w", "m");
  outlet_add(src->out, r);
  outlet_addmonitor(src->out, watcher, r, S("monitor"), DLL_FLAG_MONITOR);
  outlet_bang(src->out);
  outlet_int(src->out, 5);
  outlet_float(src->out, 1.5);
  atom a[2];
  atom_setlong(&a[0], 1);
  atom_setlong(&a[1], 2);
  outlet_list(src->out, S("list"), 2, a);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"w monitor bang [bang]", "r bang", "w monitor int [5]",
                                             "r int 5", "w monitor float [1.5]", "r float 1.5",
                                             "w monitor list [1 2]", "r list [1 2]"}));
  g_outlet_log.clear();
  outlet_removemonitor(src->out, r, S("monitor"), DLL_FLAG_MONITOR);
  outlet_bang(src->out);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r bang"}));
}

// A monitor stored on the connection record itself counts as much as one stored through the
// outlet: a lone cord that the outlet serves as its route stops being served that way.
TEST_F(OutletTest, MonitorsStoredOnTheRecordAreHeardToo) {
  for (const char* type : {"", "int"}) {
    SCOPED_TRACE(type);
    g_outlet_log.clear();
    Node* src = make("src", "i", *type ? S(type) : nullptr);
    Node* r = make("r");
    Node* watcher = make("w", "m");
    outlet_add(src->out, r);
    outlet_int(src->out, 1);
    dll_addentry(src->out->connections, DLL_FLAG_MONITOR, S("monitor"), watcher);
    outlet_int(src->out, 2);
    dll_removeentry(src->out->connections, DLL_FLAG_MONITOR, S("monitor"));
    outlet_int(src->out, 3);
    EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r int 1", "w monitor int [2]", "r int 2",
                                               "r int 3"}));
  }
}

// Receivers that change the connection list of the outlet that is sending to them.
TEST_F(OutletTest, ConnectionsRemovedDuringASendAreSteppedOver) {
  Node* src = make("src", "i", S("int"));
  Node* a = make("a");
  Node* b = make("b");
  Node* c = make("c");
  for (Node* r : {a, b, c}) outlet_add(src->out, r);  // served c, b, a

  // c removes b, which was to come next, and itself.
  std::function<void(Node*)> drop = [&](Node*) {
    outlet_rm(src->out, b);
    outlet_rm(src->out, c);
  };
  c->action = &drop;
  EXPECT_EQ(outlet_int(src->out, 1), one());
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"c int 1", "a int 1"}));
  c->action = nullptr;

  // A receiver that frees the sender: the send ends after it, touching nothing freed.
  g_outlet_log.clear();
  outlet_add(src->out, b);  // served b, a
  Node* doomed = src;
  std::function<void(Node*)> kill = [&](Node*) {
    forget(doomed);
    object_free(doomed);
  };
  b->action = &kill;
  outlet_int(src->out, 2);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"b int 2"}));
  b->action = nullptr;
}

TEST_F(OutletTest, DeletingAnOutletAsksThePatcherForItsCords) {
  Node* patcher = make("patcher", "p");
  Node* box = make("box");
  Node* x = make("x");
  object_obex_store(x, S("#P"), patcher);
  object_obex_store(x, S("#B"), box);
  outlet* extra = outlet_append(x, nullptr, nullptr);
  outlet_add(extra, box);
  outlet_delete(extra);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"patcher freelines box 0 record"}));
  EXPECT_EQ(outlet_count(x), 1);
}

TEST_F(OutletTest, NotifyTellsTheOwnersBehindPassThroughInlets) {
  Node* owner = make("owner", "iu");
  Node* inner = make("inner", "iu");
  // A subpatcher's inlet: a record of the box object forwarding into the inner outlet.
  Node* boxobj = make("boxobj", "iu");
  inlet* in = c_inlet_new(boxobj, inner->out, nullptr, nullptr);
  inlet_chain(in);
  outlet_add(owner->out, in);
  outlet_notify(inner->out);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"owner userconnect"}));
  g_outlet_log.clear();
  outlet_notify(owner->out);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"owner userconnect"}));

  // Messages into the record leave through the inner outlet.
  Node* r = make("r");
  outlet_add(inner->out, r);
  g_outlet_log.clear();
  outlet_int(owner->out, 9);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r int 9"}));
}

// Either end of a pass-through may go first: the other forgets it, and nothing reaches freed
// memory (the sanitizer builds catch a stale link).
TEST_F(OutletTest, FreeingEitherEndOfAPassThroughUnlinksTheOther) {
  Node* owner = make("owner", "iu");
  Node* inner = make("inner", "iu");
  Node* boxobj = make("boxobj", "iu");

  // The record goes first: the inner outlet tells its own owner again.
  inlet* in = c_inlet_new(boxobj, inner->out, nullptr, nullptr);
  inlet_chain(in);
  outlet_add(owner->out, in);
  object_free(in);
  outlet_notify(inner->out);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"inner userconnect"}));

  // The outlet goes first: messages into the record go nowhere, and freeing it later is clean.
  outlet* extra = outlet_append(inner, nullptr, nullptr);
  inlet* in2 = c_inlet_new(boxobj, extra, nullptr, nullptr);
  inlet_chain(in2);
  outlet_add(owner->out, in2);
  object_free(extra);
  g_outlet_log.clear();
  outlet_int(owner->out, 5);
  EXPECT_TRUE(g_outlet_log.empty());
  object_free(in2);
}

TEST_F(OutletTest, SubstitutionSendsTheReceiversOutputThroughTheCapturingOutlets) {
  // A capturing object with a left outlet (the substitute) and a right outlet to the receiver.
  Node* grab = make("grab");
  outlet* right = outlet_append(grab, nullptr, nullptr);
  Node* captured = make("captured");
  Node* usual = make("usual");
  outlet_add(grab->out, captured);
  // The receiver answers "int" by sending twice the value out of its outlet.
  Node* r = make("r");
  std::function<void(Node*)> twice = [](Node* x) { outlet_int(x->out, 42); };
  r->action = &twice;
  outlet_add(r->out, usual);
  outlet_add(right, r);
  atom a;
  atom_setlong(&a, 21);
  EXPECT_EQ(outlet_substmess(right, grab->out, S("int"), 1, &a), one());
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r int 21", "captured int 42"}));
  g_outlet_log.clear();
  r->action = nullptr;
  outlet_int(r->out, 1);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"usual int 1"})) << "the receiver's cords are back";

  // Fanned out: an outlet whose receivers are outlets substitutes through each of them.
  Node* fan = make("fan");
  ASSERT_EQ(outlet_add(fan->out, right), 0);
  r->action = &twice;
  g_outlet_log.clear();
  EXPECT_EQ(outlet_fanmess(fan->out, grab->out, S("int"), 1, &a), one());
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r int 21", "captured int 42"}));
  r->action = nullptr;
}

// The receiver's outlets only send through the substitutes: their own cords stay their own. A
// receiver that changes its own cords during the message changes exactly those, and the
// capturing object's cords are untouched; a receiver that frees itself, or frees the capturing
// object, leaves nothing dangling.
TEST_F(OutletTest, SubstitutionLeavesEveryoneTheirOwnCords) {
  for (const char* type : {"", "int"}) {
    SCOPED_TRACE(type);
    Node* grab = make("grab", "bifl", *type ? S(type) : nullptr);
    outlet* right = outlet_append(grab, nullptr, nullptr);
    Node* captured = make("captured");
    outlet_add(grab->out, captured);
    Node* usual = make("usual");
    Node* added = make("added");
    Node* r = make("r", "bifl", *type ? S(type) : nullptr);
    outlet_add(r->out, usual);
    outlet_add(right, r);
    atom a;
    atom_setlong(&a, 1);

    // Disconnects its own cord, then sends: the capture still hears it.
    std::function<void(Node*)> drop = [&](Node* x) {
      outlet_rm(x->out, usual);
      outlet_int(x->out, 10);
    };
    r->action = &drop;
    g_outlet_log.clear();
    outlet_substmess(right, grab->out, S("int"), 1, &a);
    EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r int 1", "captured int 10"}));
    EXPECT_EQ(outlet_connected(r->out, usual), 0);
    EXPECT_EQ(outlet_get(grab->out), &captured->ob) << "the capture keeps its cord";

    // Connects a cord of its own during the message: it is there afterwards, and the message
    // itself still goes to the capture only.
    std::function<void(Node*)> add = [&](Node* x) {
      outlet_add(x->out, added);
      outlet_int(x->out, 20);
    };
    r->action = &add;
    g_outlet_log.clear();
    outlet_substmess(right, grab->out, S("int"), 1, &a);
    EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r int 1", "captured int 20"}));
    r->action = nullptr;
    g_outlet_log.clear();
    outlet_int(r->out, 30);
    EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"added int 30"}));
    EXPECT_EQ(outlet_hasmultipleconnections(grab->out), 0);

    // Frees the capturing object during the message: its later output goes through its own
    // cords again.
    Node* grab2 = node("grab2", "bifl", *type ? S(type) : nullptr);
    outlet* right2 = outlet_append(grab2, nullptr, nullptr);
    outlet_add(grab2->out, captured);
    outlet_add(right2, r);
    std::function<void(Node*)> free_grab = [&](Node* x) {
      object_free(grab2);
      outlet_int(x->out, 40);
    };
    r->action = &free_grab;
    g_outlet_log.clear();
    outlet_substmess(right2, grab2->out, S("int"), 1, &a);
    EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r int 1", "added int 40"}));

    // Frees itself during the message.
    std::function<void(Node*)> leave = [&](Node* x) {
      forget(x);
      object_free(x);
    };
    r->action = &leave;
    g_outlet_log.clear();
    outlet_substmess(right, grab->out, S("int"), 1, &a);
    EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r int 1"}));
    EXPECT_EQ(outlet_get(right), nullptr);
    outlet_int(grab->out, 50);
    EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r int 1", "captured int 50"}));
  }
}

// An untyped cord finds the receiver's method in its class at every send: a method added or
// replaced after the cord was made is the one called.
void* late_int_a(Node* x, long n) {
  note(x, "a " + std::to_string(n));
  return nullptr;
}
void* late_int_b(Node* x, long n) {
  note(x, "b " + std::to_string(n));
  return nullptr;
}

TEST_F(OutletTest, UntypedCordsFollowTheReceiversClass) {
  zubclass* c = class_new("io_late", nullptr, nullptr, long(sizeof(Node)), nullptr, 0);
  class_register(gensym("nobox"), c);
  Node* src = make("src");
  auto* r = static_cast<Node*>(object_alloc(c));
  r->name = "late";
  r->action = nullptr;
  objects_.keep(r);
  outlet_add(src->out, r);
  RecordingConsole console;
  outlet_int(src->out, 1);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"doesn't understand \"int\""}));
  class_addmethod(c, zub::to_method(&late_int_a), "int", ATYPE_LONG, 0);
  outlet_int(src->out, 2);
  class_addmethod(c, zub::to_method(&late_int_b), "int", ATYPE_LONG, 0);
  outlet_int(src->out, 3);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"late a 2", "late b 3"}));
}

// A selector sent by name is looked up once per cord and the entry found kept for the messages
// that follow: what the receiver answers still follows every change of its class and of its
// own attributes, and of the selector sent; arguments it cannot take are reported each time.
// Through a single cord (the outlet's route) and through two.

TEST_F(OutletTest, SelectorsFoundByNameFollowTheReceiver) {
  for (int cords : {1, 2}) {
    SCOPED_TRACE(cords);
    const std::string cls = "io_named_" + std::to_string(cords);
    zubclass* c = class_new(cls.c_str(), nullptr, nullptr, long(sizeof(Node)), nullptr, 0);
    class_addmethod(c, zub::to_method(&n_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), c);
    Node* src = make("src");
    auto* r = static_cast<Node*>(object_alloc(c));
    r->name = "r";
    objects_.keep(r);
    outlet_add(src->out, r);
    if (cords == 2) outlet_add(src->out, make("second", "a"));
    auto send = [&](const char* sel, std::vector<atom> args) {
      outlet_anything(src->out, S(sel), long(args.size()), args.data());
    };
    auto heard = [] {
      std::vector<std::string> mine;
      for (const std::string& line : g_outlet_log)
        if (line.rfind("r ", 0) == 0) mine.push_back(line.substr(2));
      g_outlet_log.clear();
      return mine;
    };
    g_outlet_log.clear();
    send("num", {zub::test::along(1)});
    send("num", {zub::test::along(1)});
    class_addmethod(c, zub::to_method(&late_int_a), "num", ATYPE_LONG, 0);
    send("num", {zub::test::along(2)});
    send("num", {zub::test::afloat(2.5)});
    send("zap", {zub::test::along(3)});
    send("num", {zub::test::along(4)});
    class_addmethod(c, zub::to_method(&late_int_b), "num", ATYPE_LONG, 0);
    send("num", {zub::test::along(5)});
    EXPECT_EQ(heard(), (std::vector<std::string>{"anything num [1]", "anything num [1]", "a 2",
                                                 "a 2", "anything zap [3]", "a 4", "b 5"}));

    // An attribute of the object's own takes the messages of its name from then on.
    send("gain", {zub::test::along(6)});
    atom zero = zub::test::along(0);
    ASSERT_EQ(object_addattr(r, attribute_new_atoms("gain", S("long"), 0, 1, &zero)), ERR_NONE);
    send("gain", {zub::test::along(7)});
    EXPECT_EQ(heard(), (std::vector<std::string>{"anything gain [6]"}));
    EXPECT_EQ(object_attr_getlong(r, S("gain")), 7);

    RecordingConsole console;
    send("num", {zub::test::along(1), zub::test::along(2)});
    send("num", {zub::test::along(1), zub::test::along(2)});
    EXPECT_EQ(heard(), (std::vector<std::string>{"b 1", "b 1"}));
    EXPECT_EQ(console.texts(),
              (std::vector<std::string>(2, cls + ": extra arguments for message \"num\"")));

    // What a cord kept never outlives its receiver.
    object_free(r);
    forget(r);
    send("zap", {zub::test::along(8)});
    EXPECT_TRUE(heard().empty());
  }
}

// The box layer's sort goes through the outlet layer: a new order is taken only when it is a
// reordering of the outlet's own connections.
TEST_F(OutletTest, ReorderingTakesOnlyAReorderingOfTheOutletsOwnCords) {
  Node* src = make("src", "bifl", S("int"));
  Node* a = make("a");
  Node* b = make("b");
  Node* c = make("c");
  for (Node* r : {a, b, c}) outlet_add(src->out, r);  // served c, b, a
  dll* ca = src->out->connections->next->next;
  dll* cb = src->out->connections->next;
  dll* cc = src->out->connections;
  dll* abc[3] = {ca, cb, cc};
  EXPECT_TRUE(zub::outlet_reorder(src->out, abc, 3));
  outlet_int(src->out, 1);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"a int 1", "b int 1", "c int 1"}));
  dll* twice[3] = {ca, ca, cc};
  dll* short_list[2] = {ca, cb};
  Node* other = make("other");
  outlet_add(other->out, a);
  dll* foreign[3] = {ca, cb, other->out->connections};
  EXPECT_FALSE(zub::outlet_reorder(src->out, twice, 3));
  EXPECT_FALSE(zub::outlet_reorder(src->out, short_list, 2));
  EXPECT_FALSE(zub::outlet_reorder(src->out, foreign, 3));
  g_outlet_log.clear();
  outlet_int(src->out, 2);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"a int 2", "b int 2", "c int 2"}));
}

// Moving one cord keeps the others in their order; foreign cords and a cord before itself are
// refused with nothing changed.
TEST_F(OutletTest, MovingOneCordBeforeAnother) {
  Node* src = make("src", "bifl", S("int"));
  Node* a = make("a");
  Node* b = make("b");
  Node* c = make("c");
  for (Node* r : {a, b, c}) outlet_add(src->out, r);  // served c, b, a
  dll* cc = src->out->connections;
  dll* cb = cc->next;
  dll* ca = cb->next;
  auto served = [&] {
    g_outlet_log.clear();
    outlet_int(src->out, 1);
    return g_outlet_log;
  };
  using V = std::vector<std::string>;
  EXPECT_TRUE(zub::outlet_move_before(src->out, ca, cc));  // to the front
  EXPECT_EQ(served(), (V{"a int 1", "c int 1", "b int 1"}));
  EXPECT_TRUE(zub::outlet_move_before(src->out, ca, nullptr));  // to the end
  EXPECT_EQ(served(), (V{"c int 1", "b int 1", "a int 1"}));
  EXPECT_TRUE(zub::outlet_move_before(src->out, cc, ca));  // into the middle
  EXPECT_EQ(served(), (V{"b int 1", "c int 1", "a int 1"}));
  Node* other = make("other");
  outlet_add(other->out, a);
  EXPECT_FALSE(zub::outlet_move_before(src->out, other->out->connections, cb));
  EXPECT_FALSE(zub::outlet_move_before(src->out, cb, other->out->connections));
  EXPECT_FALSE(zub::outlet_move_before(src->out, cb, cb));
  EXPECT_EQ(served(), (V{"b int 1", "c int 1", "a int 1"}));
}

// Keys of the keyed-placement tests, by receiver; a receiver without one is refused.
using KeyTable = std::map<const void*, zub::OutletKey>;
bool key_from_table(dll* c, void* table, zub::OutletKey* key) {
  auto* t = static_cast<KeyTable*>(table);
  auto it = t->find(c->target);
  if (it == t->end()) return false;
  *key = it->second;
  return true;
}

// A long list keeps its keyed order with each new cord placed through the index: larger keys
// first, a new cord before older ones of an equal key; short lists and lists the index cannot
// trust are left to the caller.
TEST_F(OutletTest, KeyedPlacementOfALongList) {
  Node* src = make("src", "bifl", S("int"));
  static const char* const names[] = {"r0",  "r1",  "r2",  "r3",  "r4",  "r5",  "r6",  "r7",
                                      "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15",
                                      "r16", "r17", "r18", "r19", "r20", "r21", "r22", "r23",
                                      "r24", "r25", "r26", "r27", "r28", "r29"};
  KeyTable keys;
  std::vector<std::pair<zub::OutletKey, Node*>> made;
  // The caller's own placement while the outlet refuses: the first cord not larger.
  auto place = [&](dll* c, zub::OutletKey k) {
    if (zub::outlet_place_keyed(src->out, c, k, &key_from_table, &keys)) return true;
    dll* before = nullptr;
    for (dll* d = src->out->connections; d && !before; d = d->next)
      if (d != c && !(keys[d->target].major > k.major ||
                      (keys[d->target].major == k.major && keys[d->target].minor > k.minor)))
        before = d;
    zub::outlet_move_before(src->out, c, before);
    return false;
  };
  for (int i = 0; i < 30; ++i) {
    Node* r = make(names[i]);
    zub::OutletKey k{double((i * 7) % 5), double((i * 3) % 4)};  // repeats on purpose
    keys[r] = k;
    made.emplace_back(k, r);
    ASSERT_EQ(outlet_add(src->out, r), 0);
    EXPECT_EQ(place(src->out->connections, k), size_t(i) >= zub::kOutletKeyIndexMin) << i;
  }
  // Larger keys first; among equal keys the newer first.
  std::vector<std::string> want;
  std::vector<std::pair<zub::OutletKey, Node*>> sorted(made.rbegin(), made.rend());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.first.major > b.first.major ||
           (a.first.major == b.first.major && a.first.minor > b.first.minor);
  });
  for (const auto& e : sorted) want.push_back(std::string(e.second->name) + " int 1");
  auto served = [&] {
    g_outlet_log.clear();
    outlet_int(src->out, 1);
    return g_outlet_log;
  };
  EXPECT_EQ(served(), want);

  // Cases the index must not be trusted with: nothing moves and the caller is told.
  const zub::OutletKey saved = keys[made[5].second];
  struct Case {
    const char* what;
    std::function<void()> before;
    bool placed;
  } cases[] = {
      {"a cord removed since", [&] { outlet_rm(src->out, made[3].second); }, true},
      {"an older cord without a key", [&] { keys.erase(made[5].second); }, false},
      {"an older cord moved out of order",
       [&] {
         keys[made[5].second] = saved;
         zub::outlet_move_before(src->out, src->out->connections->next->next, nullptr);
       },
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.before();
    Node* r = make("new");
    const zub::OutletKey mine{2, 1};
    keys[r] = mine;
    ASSERT_EQ(outlet_add(src->out, r), 0);
    dll* c = src->out->connections;
    EXPECT_EQ(zub::outlet_place_keyed(src->out, c, mine, &key_from_table, &keys), k.placed);
    if (k.placed) {
      // After every larger key, before the first one not larger.
      ASSERT_TRUE(c->prev && c->next);
      EXPECT_GT(keys[c->prev->target].major * 10 + keys[c->prev->target].minor, 21);
      EXPECT_LE(keys[c->next->target].major * 10 + keys[c->next->target].minor, 21);
    } else {
      EXPECT_EQ(src->out->connections, c);
    }
    outlet_rm(src->out, r);
  }
}

// Whether a pair is connected is found from whichever end has the shorter list: the outlet's
// cords or the receiver's (an object's incoming cords, an inlet record's outlets).
TEST_F(OutletTest, ConnectedPairsFoundFromEitherEnd) {
  Node* hub = make("hub");
  inlet* hub_inlet = c_inlet_new(hub, hub, nullptr, nullptr);
  Node* fan = make("fan");
  std::vector<Node*> many;
  for (int i = 0; i < 40; ++i) {
    Node* n = make("n");
    many.push_back(n);
    ASSERT_EQ(outlet_add(fan->out, n), 0);
    ASSERT_EQ(outlet_add(n->out, hub), 0);
    ASSERT_EQ(outlet_add(n->out, hub_inlet), 0);
  }
  Node* loner = make("loner");
  struct Case {
    const char* what;
    outlet* from;
    void* to;
    long can;
  } cases[] = {
      {"first cord of a long outlet", fan->out, many.front(), 0},
      {"last cord of a long outlet", fan->out, many.back(), 0},
      {"into an object with many cords", many[20]->out, hub, 0},
      {"into an inlet with many cords", many[20]->out, hub_inlet, 0},
      {"a long outlet to a new receiver", fan->out, loner, 1},
      {"a new outlet into an object with many cords", loner->out, hub, 1},
      {"a new outlet into an inlet with many cords", loner->out, hub_inlet, 1},
  };
  for (const Case& k : cases) EXPECT_EQ(outlet_canadd(k.from, k.to), k.can) << k.what;
  RecordingConsole console;
  EXPECT_EQ(outlet_add(many[7]->out, hub), 1);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"outlet_add: already in table"}));
}

// Receivers freed in scattered order among hundreds: each takes exactly its own cords with it,
// whatever else lies near it in the index of incoming cords.
TEST_F(OutletTest, FreeingSomeOfManyReceiversCutsExactlyTheirCords) {
  Node* fan = make("fan");
  Node* second = make("second");
  std::vector<Node*> receivers;
  for (int i = 0; i < 300; ++i) {
    Node* n = node("r");
    receivers.push_back(n);
    ASSERT_EQ(outlet_add(fan->out, n), 0);
    ASSERT_EQ(outlet_add(second->out, n), 0);
  }
  std::vector<Node*> kept;
  for (int i = 0; i < 300; ++i) {
    Node* n = receivers[size_t((i * 7) % 300)];
    if (i % 3 == 0)
      object_free(n);
    else
      kept.push_back(n);
  }
  for (Node* n : kept) {
    EXPECT_EQ(outlet_connected(fan->out, n), 1);
    EXPECT_EQ(outlet_connected(second->out, n), 1);
  }
  g_outlet_log.clear();
  outlet_int(fan->out, 5);
  EXPECT_EQ(g_outlet_log.size(), kept.size());
  // Cut from the other end: removing the cords leaves the receivers free to go alone.
  for (Node* n : kept) outlet_rm(second->out, n);
  for (Node* n : kept) object_free(n);
  g_outlet_log.clear();
  outlet_int(fan->out, 6);
  outlet_int(second->out, 6);
  EXPECT_TRUE(g_outlet_log.empty());
  EXPECT_EQ(outlet_get(fan->out), nullptr);
}

// More receivers than a freed object's quick check keeps apart, all cut, then new cords: a
// receiver made after the incoming cords were all gone still takes its cords with it when it is
// freed, and a second cord to it is still refused.
TEST_F(OutletTest, CordsMadeAfterEveryCordWasCutAreStillFoundAndCut) {
  Node* fan = make("fan");
  for (int round = 0; round < 2; ++round) {
    std::vector<Node*> receivers;
    for (int i = 0; i < 1500; ++i) {
      Node* n = node("r");
      receivers.push_back(n);
      ASSERT_EQ(outlet_add(fan->out, n), 0);
    }
    for (size_t i = 0; i < receivers.size(); ++i) {
      if (i % 2) outlet_rm(fan->out, receivers[i]);
      object_free(receivers[i]);
    }
    EXPECT_EQ(outlet_get(fan->out), nullptr) << round;
    Node* late = node("late");
    ASSERT_EQ(outlet_add(fan->out, late), 0);
    {
      RecordingConsole console;
      EXPECT_EQ(outlet_add(fan->out, late), 1);
      EXPECT_EQ(console.texts(), (std::vector<std::string>{"outlet_add: already in table"}));
    }
    EXPECT_EQ(outlet_connected(fan->out, late), 1);
    object_free(late);
    EXPECT_EQ(outlet_get(fan->out), nullptr) << round;
    g_outlet_log.clear();
    outlet_int(fan->out, 7);
    EXPECT_TRUE(g_outlet_log.empty()) << round;
  }
}

// The switch the suites run under both ways: with it on, every send runs the full frame, which
// counts itself in the thread's send record; the quick paths do not.
TEST_F(OutletTest, TheSwitchSendsEverythingThroughTheFullFrame) {
  const bool was = zub::outlet_full_frame_forced();
  for (const char* type : {"", "int"}) {
    SCOPED_TRACE(type);
    Node* src = make("src", "bifl", *type ? S(type) : nullptr);
    Node* dst = make("dst");
    outlet_add(src->out, dst);
    int32_t depth = -1;
    std::function<void(Node*)> probe = [&](Node*) { depth = zub::t_send.depth; };
    dst->action = &probe;
    for (bool full : {false, true}) {
      zub::outlet_force_full_frame(full);
      outlet_int(src->out, 0);  // the thread's first send (which makes its record) is full
      outlet_int(src->out, 1);
      EXPECT_EQ(depth, full ? 1 : 0);
      outlet_bang(src->out);
      EXPECT_EQ(depth, full ? 1 : 0);
    }
    dst->action = nullptr;
  }
  zub::outlet_force_full_frame(was);
}

TEST_F(OutletTest, OutletMsgReachesOwnersOfOneClassThroughTheirInlets) {
  Node* src = make("src");
  Node* p = make("p", "p");
  Node* other = make("other", "bifl");
  outlet_add(src->out, c_inlet_new(p, p, nullptr, nullptr));
  outlet_add(src->out, c_inlet_new(other, other, nullptr, nullptr));
  outlet_add(src->out, p);  // a cord to the object itself is passed over
  outlet_msg(src->out, S("io_node_p"), S("freelinesconnectedto"), nullptr, nullptr);
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"p freelines null 0 null"}));
}

TEST_F(OutletTest, TopPatcherFallsBackToTheFirstReceiver) {
  Node* patcher = make("patcher", "p");
  Node* inside = make("inside");
  Node* loose = make("loose");
  object_obex_store(inside, S("#P"), patcher);
  EXPECT_EQ(object_top_patcher(inside), &patcher->ob);
  EXPECT_EQ(object_top_patcher(loose), nullptr);
  EXPECT_EQ(object_top_patcher_with_fallback(loose), nullptr);
  inlet* in = c_inlet_new(inside, inside, nullptr, nullptr);
  outlet_add(loose->out, in);
  EXPECT_EQ(object_top_patcher_with_fallback(loose), &patcher->ob);
  HookGuard<object* (*)(object*)> top(zub::patcher_services().jpatcher_get_toppatcher,
                                      [](object*) { return static_cast<object*>(nullptr); });
  EXPECT_EQ(object_top_patcher(inside), nullptr);
}

// ---- the stack guard ----

struct ObtrusiveRow {
  object* patcher;
  object* owner;
  std::string text;
  object* listener;
};
std::vector<ObtrusiveRow> g_obtrusive;
void record_obtrusive(object* patcher, object* owner, const char* text, object* listener, long,
                      const char*, const char*, long) {
  g_obtrusive.push_back({patcher, owner, text, listener});
}

// An object whose outlet leads back into its own left inlet: every int it receives goes out
// again, one higher.
struct Looper {
  object ob;
  outlet* out;
  long received;
  long deepest;
};
void* looper_int(Looper* x, long n) {
  ++x->received;
  if (n > x->deepest) x->deepest = n;
  outlet_int(x->out, n + 1);
  return nullptr;
}
zubclass* looper_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("io_looper", nullptr, nullptr, long(sizeof(Looper)), nullptr, 0);
    class_addmethod(k, zub::to_method(&looper_int), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}
Looper* looper(bool typed) {
  auto* x = static_cast<Looper*>(object_alloc(looper_class()));
  x->out = c_outlet_new(x, typed ? S("int") : nullptr);
  outlet_add(x->out, x);
  return x;
}

TEST_F(OutletTest, AFeedbackLoopEndsInOneMessageAndSendsResumeWhenItIsCleared) {
  g_obtrusive.clear();
  HookGuard<decltype(zub::PatcherServices::jpatcher_error_obtrusive_owner)> show(
      zub::patcher_services().jpatcher_error_obtrusive_owner, record_obtrusive);
  ManualPump pump;
  pump.on_dequeue([] { sched_dequeue(); });
  RecordingConsole console;

  Node* patcher = make("patcher", "p");
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed outlet" : "untyped outlet");
    g_obtrusive.clear();
    Looper* loop = looper(typed);
    objects_.keep(loop);
    object_obex_store(loop, S("#P"), patcher);
    Node* other = make("other");  // another object of the same patcher
    object_obex_store(other, S("#P"), patcher);
    Node* r = make("r");
    outlet_add(other->out, r);

    EXPECT_EQ(outlet_int(loop->out, 0), one()) << "the outermost send was handed on";
    EXPECT_GT(loop->deepest, 100);
    EXPECT_EQ(loop->received, loop->deepest + 1);
    EXPECT_EQ(zub::outlet_overflow_owner(), &loop->ob);
    pump.pump_until_idle();
    ASSERT_EQ(g_obtrusive.size(), 1u);
    EXPECT_EQ(g_obtrusive[0].patcher, &patcher->ob);
    EXPECT_EQ(g_obtrusive[0].owner, &loop->ob);
    EXPECT_EQ(g_obtrusive[0].text,
              "stack overflow -- outlets are disabled until this message is cleared");

    // The patcher stays silent until the message is cleared.
    long before = loop->received;
    g_outlet_log.clear();
    EXPECT_EQ(outlet_int(loop->out, 0), nullptr);
    EXPECT_EQ(outlet_bang(other->out), nullptr);
    EXPECT_EQ(loop->received, before);
    EXPECT_TRUE(g_outlet_log.empty());
    pump.pump_until_idle();
    EXPECT_EQ(g_obtrusive.size(), 1u) << "a disabled patcher gets no second message";

    object_method(g_obtrusive[0].listener, S("errordismissed"), 0L);
    EXPECT_EQ(outlet_bang(other->out), one());
    EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r bang"}));
    EXPECT_EQ(zub::outlet_insideoverflow(), 0);
  }
  EXPECT_TRUE(console.rows().empty());
}

TEST_F(OutletTest, AnOverflowOutsideAnyPatcherOnlyUnwinds) {
  g_obtrusive.clear();
  HookGuard<decltype(zub::PatcherServices::jpatcher_error_obtrusive_owner)> show(
      zub::patcher_services().jpatcher_error_obtrusive_owner, record_obtrusive);
  Looper* loop = looper(true);
  objects_.keep(loop);
  RecordingConsole console;
  EXPECT_EQ(outlet_int(loop->out, 0), one());
  EXPECT_GT(loop->deepest, 100);
  EXPECT_EQ(zub::outlet_insideoverflow(), 0);
  sched_dequeue();
  EXPECT_TRUE(g_obtrusive.empty());
  EXPECT_TRUE(console.rows().empty());
  // Nothing was disabled: the next send runs the loop down again.
  long before = loop->received;
  EXPECT_EQ(outlet_int(loop->out, 0), one());
  EXPECT_GT(loop->received, before + 100);
}

// A chain of a thousand objects, each passing what it receives on to the next: every hop runs,
// far below the stack guard, through typed and untyped outlets alike.
TEST_F(OutletTest, AChainOfAThousandObjectsRunsToItsEnd) {
  RecordingConsole console;
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed outlets" : "untyped outlets");
    std::vector<Looper*> chain;
    for (int i = 0; i < 1000; ++i) {
      auto* x = static_cast<Looper*>(object_alloc(looper_class()));
      x->out = c_outlet_new(x, typed ? S("int") : nullptr);
      objects_.keep(x);
      if (!chain.empty()) outlet_add(chain.back()->out, x);
      chain.push_back(x);
    }
    EXPECT_EQ(outlet_int(chain.front()->out, 0), one());
    for (size_t i = 1; i < chain.size(); ++i) ASSERT_EQ(chain[i]->received, 1) << "hop " << i;
    EXPECT_EQ(chain.back()->deepest, 998) << "each hop adds one to what it received";
    EXPECT_EQ(zub::outlet_insideoverflow(), 0);
  }
  EXPECT_TRUE(console.rows().empty());
}

// Typed outlets with a single connection: a monitor still hears the message first, and a
// receiver that frees the sender ends the send safely.
TEST_F(OutletTest, SingleTypedConnectionsKeepMonitorsAndSurviveTheirSender) {
  Node* src = make("src", "i", S("int"));
  Node* r = make("r");
  Node* watcher = make("w", "m");
  outlet_add(src->out, r);
  outlet_addmonitor(src->out, watcher, r, S("monitor"), DLL_FLAG_MONITOR);
  EXPECT_EQ(outlet_int(src->out, 5), one());
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"w monitor int [5]", "r int 5"}));

  g_outlet_log.clear();
  outlet_removemonitor(src->out, r, S("monitor"), DLL_FLAG_MONITOR);
  Node* doomed = src;
  std::function<void(Node*)> kill = [&](Node*) {
    forget(doomed);
    object_free(doomed);
  };
  r->action = &kill;
  EXPECT_EQ(outlet_int(src->out, 6), one());
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{"r int 6"}));
  r->action = nullptr;
}

// A typed outlet serves a lone exact receiver from the outlet itself: every change of its cords
// (a second cord, removals, substitution) must show at the next send.
TEST_F(OutletTest, TypedSendsFollowEveryChangeOfTheirCords) {
  Node* src = make("src", "i", S("int"));
  Node* a = make("a");
  Node* b = make("b");
  Node* f = make("f", "f");
  auto sent = [&](long n) {
    g_outlet_log.clear();
    EXPECT_EQ(outlet_int(src->out, n), one());
    return g_outlet_log;
  };
  using Log = std::vector<std::string>;
  EXPECT_EQ(sent(0), Log{}) << "no cord";
  outlet_add(src->out, a);
  EXPECT_EQ(sent(1), Log{"a int 1"});
  outlet_rm(src->out, a);
  EXPECT_EQ(sent(1), Log{}) << "the lone cord removed";
  outlet_add(src->out, a);
  outlet_add(src->out, b);
  EXPECT_EQ(sent(2), (Log{"b int 2", "a int 2"}));
  outlet_rm(src->out, a);
  EXPECT_EQ(sent(3), Log{"b int 3"});
  outlet_rm(src->out, b);
  EXPECT_EQ(sent(4), Log{});
  // A receiver reached through another method is not served as an exact one.
  outlet_add(src->out, f);
  EXPECT_EQ(sent(5), Log{"f float 5"});
  outlet_rm(src->out, f);
  outlet_add(src->out, a);

  // While the sender handles a message its typed outlet sends through a capturing typed outlet,
  // and through its own cord again afterwards.
  Node* grab = make("grab", "i", S("int"));
  Node* captured = make("captured");
  outlet_add(grab->out, captured);
  std::function<void(Node*)> pass = [](Node* x) { outlet_int(x->out, 7); };
  src->action = &pass;
  atom v;
  atom_setlong(&v, 6);
  g_outlet_log.clear();
  EXPECT_EQ(substmess(src, nullptr, grab->out, S("int"), 1, &v), nullptr);
  EXPECT_EQ(g_outlet_log, (Log{"src int 6", "captured int 7"}));
  src->action = nullptr;
  EXPECT_EQ(sent(8), Log{"a int 8"});
  // A capturing outlet without cords swallows the output.
  outlet_rm(grab->out, captured);
  src->action = &pass;
  g_outlet_log.clear();
  substmess(src, nullptr, grab->out, S("int"), 1, &v);
  EXPECT_EQ(g_outlet_log, Log{"src int 6"});
  src->action = nullptr;
  EXPECT_EQ(sent(9), Log{"a int 9"});
}

// Two objects each sending to both: without the stop after an overflow the sends would branch
// without end. Every running send stops after its current receiver, so the loop only goes down
// once, through typed and untyped outlets alike.
TEST_F(OutletTest, ABranchingLoopStopsAfterItsFirstOverflow) {
  RecordingConsole console;
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed outlets" : "untyped outlets");
    Looper* a = static_cast<Looper*>(object_alloc(looper_class()));
    Looper* b = static_cast<Looper*>(object_alloc(looper_class()));
    for (Looper* x : {a, b}) {
      x->out = c_outlet_new(x, typed ? S("int") : nullptr);
      objects_.keep(x);
    }
    for (Looper* x : {a, b})
      for (Looper* to : {a, b}) ASSERT_EQ(outlet_add(x->out, to), 0);
    EXPECT_EQ(outlet_int(a->out, 0), one());
    const long deepest = std::max(a->deepest, b->deepest);
    EXPECT_GT(deepest, 100);
    EXPECT_EQ(a->received + b->received, deepest + 1);
    EXPECT_EQ(zub::outlet_insideoverflow(), 0);
  }
  EXPECT_TRUE(console.rows().empty());
}

// ---- the message debugger's side of sends ----

// The debugger's stack of this thread, oldest send first: "sender>receiver selector [args]".
std::string outlet_stack_text() {
  std::string t;
  msg_stack* st = msg_stack_current();
  for (msg_stack_node* n = st ? st->base : nullptr; n; n = n->above) {
    if (!t.empty()) t += " | ";
    auto name = [](object* o) { return o ? static_cast<Node*>(static_cast<void*>(o))->name : "-"; };
    t += std::string(name(n->source)) + ">" + name(n->destination) + " " + n->selector->name +
         " [" + outlet_atoms_text(n->count, n->arguments) + "]";
  }
  return t;
}

TEST_F(OutletTest, TracedSendsAreRecordedAndHeldByTheDebugger) {
  Node* src = make("src");
  Node* a = make("a");
  Node* b = make("b");
  outlet_add(src->out, a);
  outlet_add(src->out, b);
  outlet_add(a->out, b);
  std::function<void(Node*)> forward = [](Node* x) { outlet_float(x->out, 2.5); };
  std::function<void(Node*)> look = [](Node* x) { g_outlet_log.push_back(x->name + (": " + outlet_stack_text())); };
  a->action = &forward;
  b->action = &look;
  zub::g_zub_trace.store(true);
  EXPECT_EQ(outlet_int(src->out, 3), one());
  EXPECT_EQ(msg_stack_objectcount(), 0) << "every send popped its node";

  // While an abort is pending every traced send delivers nothing; the first one made while no
  // other send runs clears it.
  zub::g_msg_debug_wantabort.store(1);
  EXPECT_EQ(outlet_bang(src->out), nullptr);
  EXPECT_EQ(zub::g_msg_debug_wantabort.load(), 0);
  // While a stop is open, sends made by what runs inside it deliver nothing either.
  zub::g_msg_debug_intraceloop.store(true);
  EXPECT_EQ(outlet_bang(src->out), nullptr);
  zub::g_msg_debug_intraceloop.store(false);
  EXPECT_EQ(msg_stack_objectcount(), 0);
  zub::g_zub_trace.store(false);
  EXPECT_EQ(outlet_bang(a->out), one());
  EXPECT_EQ(g_outlet_log, (std::vector<std::string>{
                       "b int 3", "b: src>b int [3]", "a int 3", "b float 2.5",
                       "b: src>a int [3] | a>b float [2.5]", "b bang", "b: "}))
      << "nothing is recorded with tracing off";
  a->action = b->action = nullptr;
}

}  // namespace
