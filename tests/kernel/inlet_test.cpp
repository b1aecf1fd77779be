// Inlets and proxies: the inlet number a proxy shows its owner (also across nested messages),
// typed records and their conversions, the obex store that moves with the head of the inlet
// list, and what deleting or freeing records leaves behind.
#include "kernel/runtime/inlet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::ConsoleRow;
using zub::test::fmt;
using zub::test::RecordingConsole;
using zub::test::S;

// The handlers below append here in the order messages arrive, nested ones included. SetUp empties
// it, and a test that checks in stages clears it again itself.
std::vector<std::string> g_inlet_log;

// An owner of proxies: `num` is the number location its proxies write; every message logs the
// object's name, the value, `num` and proxy_getinlet, then runs the object's action.
struct InletOwner {
  // Has to stay the first member: owners are passed as they are to calls that expect an object.
  object ob;
  const char* name;
  int32_t num;
  outlet* out;
  // Held by pointer because object_alloc hands back memory in which no C++ constructor has run.
  // The test owns the function; null means the owner does nothing beyond logging.
  std::function<void(InletOwner*, long)>* action;
};

// Logs first and acts second, so when the action sends on, the outer message stands before the
// nested ones in the log. `n` is the value of an integer message and 0 for the other kinds, which
// lets an action pick the message it answers.
void seen(InletOwner* x, const std::string& what, long n) {
  g_inlet_log.push_back(std::string(x->name) + " " + what + " num=" + std::to_string(x->num) +
                  " in=" + std::to_string(proxy_getinlet(x)));
  if (x->action && *x->action) (*x->action)(x, n);
}

void* o_int(InletOwner* x, long n) {
  seen(x, "int " + std::to_string(n), n);
  return nullptr;
}
void* o_float(InletOwner* x, double f) {
  seen(x, "float " + fmt(f), 0);
  return nullptr;
}
void* o_bang(InletOwner* x) {
  seen(x, "bang", 0);
  return nullptr;
}
// Same shape as o_int but with its own tag, so the log tells a message mapped to "in1" from one
// sent to "int".
void* o_in1(InletOwner* x, long n) {
  seen(x, "in1 " + std::to_string(n), n);
  return nullptr;
}
void* o_ft1(InletOwner* x, double f) {
  seen(x, "ft1 " + fmt(f), 0);
  return nullptr;
}
// Logs the selector and the number of arguments, not their values: a list of 1 and 2 shows as
// "anything list 2".
void* o_anything(InletOwner* x, symbol* s, long argc, atom*) {
  seen(x, std::string("anything ") + s->name + " " + std::to_string(argc), 0);
  return nullptr;
}
void* o_other(InletOwner* x, symbol* s, long argc, atom*) {
  seen(x, std::string("other ") + s->name + " " + std::to_string(argc), 0);
  return nullptr;
}
// Receives the call made on the patcher when a record is deleted. It logs whether box and record
// are null rather than their addresses, which change from run to run, and skips `seen` because no
// inlet message is in progress.
void* o_freelines(InletOwner* x, void* box, long zero, void* inlet_record) {
  g_inlet_log.push_back(std::string(x->name) + " freelines " + (box ? "box " : "null ") +
                  std::to_string(zero) + (inlet_record ? " record" : " null"));
  return nullptr;
}

// Builds each of the two classes on first use and returns the same one afterwards. `c` is a
// reference into the static array, so assigning it fills the cache. Both classes are registered in
// one namespace, hence the separate names.
zubclass* inlet_owner_class(bool noinlet = false) {
  static zubclass* classes[2] = {};
  zubclass*& c = classes[noinlet ? 1 : 0];
  if (c) return c;
  c = class_new(noinlet ? "io_owner_noinlet" : "io_owner", nullptr, nullptr, long(sizeof(InletOwner)),
                nullptr, 0);
  class_addmethod(c, zub::to_method(&o_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&o_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&o_bang), "bang", 0);
  class_addmethod(c, zub::to_method(&o_in1), "in1", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&o_ft1), "ft1", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&o_anything), "anything", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&o_other), "other", ATYPE_GIMME, 0);
  class_addmethod(c, zub::direct_method<&o_freelines>(), "freelinesconnectedto", ATYPE_CANT, 0);
  // The single difference in behaviour between the two classes: with the flag set, inlet_count
  // leaves out the left inlet, which is the object itself.
  c->noinlet = noinlet ? 1 : 0;
  class_register(S("nobox"), c);
  return c;
}

class InletTest : public ::testing::Test {
 protected:
  void SetUp() override { g_inlet_log.clear(); }
  // Frees in reverse order of creation, so a proxy or outlet made after its owner goes before the
  // owner does.
  void TearDown() override {
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) object_free(*it);
  }
  // Creates an owner with one untyped outlet and leaves it to the fixture, so a test must not free
  // it. `num` and `action` are not set here: the handlers rely on object_alloc clearing the
  // memory.
  InletOwner* make(const char* name, bool noinlet = false) {
    auto* x = static_cast<InletOwner*>(object_alloc(inlet_owner_class(noinlet)));
    x->name = name;
    x->out = c_outlet_new(x, nullptr);
    objects_.push_back(x);
    return x;
  }
  // Hands an object over to TearDown. Anything the test frees itself, such as a proxy passed to
  // object_free, must stay out of this list or it would be freed twice.
  void* keep(void* x) {
    objects_.push_back(x);
    return x;
  }
  std::vector<void*> objects_;
};

// Valid for n of 1 and up. For a class with a left inlet, inlet_nth(x, 0) answers the object
// itself, which is no inlet record, so the cast would be wrong there.
inlet* inlet_record(void* x, long n) {
  return static_cast<inlet*>(inlet_nth(x, n));
}

TEST_F(InletTest, ProxiesNumberTheirInletsAndRestoreTheNumberAfterEachMessage) {
  InletOwner* a = make("a");
  // A leftover value, so that the clearing done by proxy_new shows.
  a->num = 77;
  // Proxies are made from the highest number down because a new record goes to the front of the
  // list: making 2 and then 1 puts proxy 1 in record 1 and proxy 2 in record 2.
  void* p2 = keep(proxy_new(a, 2, &a->num));
  void* p1 = keep(proxy_new(a, 1, &a->num));
  EXPECT_EQ(a->num, 0) << "a new proxy clears the number location";
  // The left inlet and the two proxy records.
  EXPECT_EQ(inlet_count(a), 3);
  EXPECT_EQ(inlet_record(a, 1)->target, p1);
  EXPECT_EQ(inlet_record(a, 2)->target, p2);
  EXPECT_EQ(proxy_getinletptr(p2), inlet_record(a, 2));

  // A value that belongs to no proxy. During the next two messages the location reads 2 and then
  // 1, and after each it has to read 5 again, not 0.
  a->num = 5;
  inlet_int(inlet_record(a, 2), 9);
  inlet_bang(inlet_record(a, 1));
  EXPECT_EQ(g_inlet_log, (std::vector<std::string>{"a int 9 num=2 in=2", "a bang num=1 in=1"}));
  EXPECT_EQ(a->num, 5);
  // Outside a message the answer is 0 although the location holds 5, so proxy_getinlet does not
  // simply read the location.
  EXPECT_EQ(proxy_getinlet(a), 0);

  // B, reached through its proxy 1, sends into A's left inlet and then into A's proxy 2; every
  // owner sees its own number, and B's comes back after the nested messages.
  g_inlet_log.clear();
  InletOwner* b = make("b");
  keep(proxy_new(b, 1, &b->num));
  // A cord to the object itself enters its left inlet; the cord on the next line goes to a record
  // and so passes through proxy 2.
  outlet_add(b->out, a);
  outlet_add(a->out, inlet_record(a, 2));
  // Answers the value 1 alone. The line it logs after outlet_int returns shows what b sees once
  // the messages nested in its own have finished.
  std::function<void(InletOwner*, long)> b_sends = [](InletOwner* x, long n) {
    if (n != 1) return;
    outlet_int(x->out, 10);
    g_inlet_log.push_back("b after: num=" + std::to_string(x->num) +
                    " in=" + std::to_string(proxy_getinlet(x)));
  };
  // Forwards 10 as 11 and stops there: a's outlet leads back into a, so without the test on `n`
  // the message would go round for ever.
  std::function<void(InletOwner*, long)> a_forwards = [](InletOwner* x, long n) {
    if (n == 10) outlet_int(x->out, 11);
  };
  // The owners keep pointers to these two locals, so no message may reach them after the test body
  // ends.
  b->action = &b_sends;
  a->action = &a_forwards;
  inlet_int(inlet_record(b, 1), 1);
  // Read together with the sends: 1 enters b through proxy 1, b sends 10 to a's left inlet, a
  // sends 11 into its own proxy 2. In the second row `num` is 5 because b's proxy writes b's
  // location and not a's, and `in` is 0 although b's proxy message is still in progress.
  EXPECT_EQ(g_inlet_log, (std::vector<std::string>{
                       "b int 1 num=1 in=1",
                       "a int 10 num=5 in=0",  // the left inlet, under B's proxy
                       "a int 11 num=2 in=2",
                       "b after: num=1 in=1",
                   }));
  EXPECT_EQ(b->num, 0);
  EXPECT_EQ(a->num, 5);
}

TEST_F(InletTest, ProxiesForwardEveryKindOfMessage) {
  InletOwner* a = make("a");
  // With no number location the proxy has nowhere to write, so every row below shows num=0 while
  // proxy_getinlet answers 3. The number is also independent of the position: proxy 3 sits in
  // record 1.
  void* p = keep(proxy_append(a, 3, nullptr));
  inlet* in = inlet_record(a, 1);
  atom av[2];
  atom_setlong(&av[0], 1);
  atom_setlong(&av[1], 2);
  inlet_float(in, 1.5);
  inlet_list(in, S("list"), 2, av);  // no "list" method: typed dispatch finds "anything"
  inlet_anything(in, S("other"), 2, av);
  // Sets the method that takes selectors the owner has no method for. From here on "zap" reaches
  // o_other, where before it "list" went to o_anything.
  object_method(p, S("anythingmap"), S("other"));
  inlet_anything(in, S("zap"), 1, av);
  EXPECT_EQ(g_inlet_log, (std::vector<std::string>{
                       "a float 1.5 num=0 in=3",
                       "a anything list 2 num=0 in=3",
                       "a other other 2 num=0 in=3",
                       "a other zap 1 num=0 in=3",
                   }));
}

// A proxy binds its owner's methods when made: those of another shape are reached through typed
// dispatch, and a missing one is reported as it would be when sent to the owner.
void* g_int(InletOwner* x, symbol* s, long argc, atom*) {
  seen(x, std::string("gimme ") + s->name + " " + std::to_string(argc), 0);
  return nullptr;
}

TEST_F(InletTest, ProxiesReachMethodsOfOtherShapes) {
  // A static local, so the class is registered once even if the test is repeated in one process.
  // It has no "bang" method on purpose of the check below.
  static zubclass* c = [] {
    zubclass* k =
        class_new("io_owner_shapes", nullptr, nullptr, long(sizeof(InletOwner)), nullptr, 0);
    class_addmethod(k, zub::to_method(&g_int), "int", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&g_int), "list", ATYPE_GIMME, 0);
    class_addmethod(k, zub::to_method(&o_float), "float", ATYPE_FLOAT, 0);
    class_addmethod(k, zub::to_method(&o_anything), "anything", ATYPE_GIMME, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  auto* a = static_cast<InletOwner*>(object_alloc(c));
  a->name = "s";
  keep(a);
  keep(proxy_append(a, 2, nullptr));
  inlet* in = inlet_record(a, 1);
  atom av[2];
  atom_setlong(&av[0], 1);
  atom_setlong(&av[1], 2);
  RecordingConsole console;
  inlet_int(in, 4);
  // Not logged by any handler: a bang without a "bang" method is reported and does not fall back
  // to "anything", although this class has one. A list takes its own "list" method here.
  inlet_bang(in);
  inlet_float(in, 2.5);
  inlet_list(in, S("list"), 2, av);
  EXPECT_EQ(g_inlet_log, (std::vector<std::string>{
                       "s gimme int 1 num=0 in=2",
                       "s float 2.5 num=0 in=2",
                       "s gimme list 2 num=0 in=2",
                   }));
  // The text names the class, not the object's name "s", and the row carries no object.
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{1, nullptr, "io_owner_shapes doesn't understand \"bang\""}}));
}

// An owner with methods of its own: its proxies reach its own method, not its class's.
TEST_F(InletTest, ProxiesReachTheOwnersOwnMethods) {
  static zubclass* c = [] {
    zubclass* k = class_new("io_owner_own", nullptr, nullptr, long(sizeof(InletOwner)), nullptr, 0);
    class_addmethod(k, zub::to_method(&o_int), "int", ATYPE_LONG, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  auto* a = static_cast<InletOwner*>(object_alloc(c));
  a->name = "own";
  keep(a);
  // Has to come before proxy_new, because a proxy binds its owner's methods when it is made. The
  // class still maps "int" to o_int; this one object maps it to o_in1.
  ASSERT_EQ(object_addmethod(a, zub::to_method(&o_in1), "int", ATYPE_LONG, 0), ERR_NONE);
  keep(proxy_new(a, 1, &a->num));
  inlet_int(inlet_record(a, 1), 4);
  EXPECT_EQ(g_inlet_log, (std::vector<std::string>{"own in1 4 num=1 in=1"}));
}

TEST_F(InletTest, TypedRecordsConvertNumbersAndRefuseOtherMessages) {
  InletOwner* a = make("a");
  // Records made here are not passed to `keep`: they hang on the owner's list and go when the
  // owner is freed.
  inlet* in1 = c_inlet_new(a, a, S("int"), S("in1"));
  inlet* ft1 = c_inlet_new(a, a, S("float"), S("ft1"));
  // An "int" record mapped to a method of another signature goes through typed dispatch.
  inlet* mixed = c_inlet_new(a, a, S("int"), S("ft1"));
  // Neither type nor target, so it has nothing to check a message against and nowhere to send it.
  inlet* loose = c_inlet_new(a, nullptr, nullptr, nullptr);
  RecordingConsole console;
  // Floats are cut toward zero for an "int" record: 2.7 arrives as 2 and -2.7 as -2, where
  // rounding down would give -3.
  inlet_float(in1, 2.7);
  inlet_float(in1, -2.7);
  inlet_int(in1, 4);
  inlet_int(ft1, 3);
  inlet_float(ft1, 0.25);
  inlet_int(mixed, 6);
  // The unary plus turns each lambda into a plain function pointer, so the list has one element
  // type together with inlet_bang.
  for (auto* f : {inlet_bang, +[](inlet* x) { return inlet_int(x, 1); },
                  +[](inlet* x) { return inlet_list(x, S("list"), 0, nullptr); },
                  +[](inlet* x) { return inlet_anything(x, S("set"), 0, nullptr); }})
    f(loose);  // an untyped record without target ignores everything
  EXPECT_EQ(g_inlet_log, (std::vector<std::string>{"a in1 2 num=0 in=0", "a in1 -2 num=0 in=0",
                                             "a in1 4 num=0 in=0", "a ft1 3 num=0 in=0",
                                             "a ft1 0.25 num=0 in=0", "a ft1 6 num=0 in=0"}));
  // Converting between the two number types is silent, and so is the record that ignores its
  // messages.
  EXPECT_TRUE(console.rows().empty());

  atom one;
  atom_setlong(&one, 1);
  // A list is refused even when it holds a single integer; it is not unpacked into an int message.
  inlet_list(in1, S("list"), 1, &one);
  inlet_bang(in1);
  inlet_fixfix(ft1, 1, 2);
  inlet_anything(in1, S("set"), 1, &one);
  // Each row carries the owner as its object. The bang and fixfix texts end in the record's own
  // type, "int" for in1 and "float" for ft1, while the other two do not name it.
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{
                                {1, &a->ob, "inlet: list: wrong message or type"},
                                {1, &a->ob, "inlet: bang: wrong message int"},
                                {1, &a->ob, "inlet: fixfix: wrong message or type float"},
                                {1, &a->ob, "inlet: wrong message or type"},
                            }));

  // A mapped name the target does not understand is reported when made and when used.
  console.clear();
  // The record is made despite the report, and using it reports once more, hence the same text
  // twice.
  inlet* deaf = c_inlet_new(a, a, S("int"), S("nosuch"));
  inlet_int(deaf, 1);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"doesn't understand \"nosuch\"",
                                                       "doesn't understand \"nosuch\""}));
}

TEST_F(InletTest, CheckinAcceptsMatchingAndNumericTypes) {
  InletOwner* a = make("a");
  struct Case {
    const char* inlet_type;  // null: untyped
    const char* outlet_type;
    // 0 when the cord is accepted, 1 when it is refused.
    long answer;
  };
  // An untyped record takes the bang. Int and float accept each other and lists but not a bang,
  // and the acceptance is one-way: a "list" record refuses an int. The other named types accept
  // their own name alone, so "set" takes "set" and refuses "list".
  const Case cases[] = {
      {nullptr, "bang", 0}, {"int", "int", 0},    {"int", "float", 0}, {"float", "int", 0},
      {"int", "list", 0},   {"float", "list", 0}, {"int", "bang", 1},  {"list", "int", 1},
      {"bang", "int", 1},   {"set", "set", 0},    {"set", "list", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.inlet_type ? k.inlet_type : "untyped") + " <- " + k.outlet_type);
    inlet* in = c_inlet_new(a, a, k.inlet_type ? S(k.inlet_type) : nullptr, nullptr);
    EXPECT_EQ(inlet_checkin(in, S(k.outlet_type)), k.answer);
  }
}

TEST_F(InletTest, TheStoreMovesWithTheHeadOfTheList) {
  InletOwner* a = make("a");
  int marker = 0;
  // HASHTAB_NOFREE because the stored value is a local variable: the table must not free it when
  // it goes.
  ASSERT_EQ(object_obex_storeflags(a, S("mark"), &marker, HASHTAB_NOFREE), ERR_NONE);
  // Compares the stored pointer as well as the result, so an entry that survived with another
  // value would not pass.
  auto still_there = [&] {
    void* v = nullptr;
    return object_obex_lookup(a, S("mark"), &v) == ERR_NONE && v == &marker;
  };
  // Storing a value on an object without inlets puts a container at the head of its inlet list to
  // hold the store. The steps below add and remove records and check who holds it after each.
  ASSERT_NE(a->ob.inlets, nullptr);
  EXPECT_EQ(object_classname(a->ob.inlets), S("obex_container"));
  EXPECT_EQ(inlet_count(a), 0) << "an object whose list is the container counts no inlet";
  EXPECT_EQ(inlet_nth(a, 0), nullptr);

  inlet* first = c_inlet_new(a, a, S("int"), S("in1"));
  EXPECT_EQ(a->ob.inlets, first) << "the container is gone";
  EXPECT_EQ(inlet_count(a), 2);
  EXPECT_EQ(inlet_nth(a, 0), a);
  EXPECT_TRUE(still_there());

  inlet* second = c_inlet_new(a, a, S("int"), S("in1"));
  // The newest record is the head and carries the store; the record behind it must have given it
  // up, or two records would claim the same table.
  EXPECT_EQ(second->obex, zub::obex_record(static_cast<hashtab*>(object_obex_get(a))));
  EXPECT_EQ(first->obex, nullptr);
  inlet_delete(second);
  EXPECT_EQ(a->ob.inlets, first);
  EXPECT_TRUE(still_there());

  // Removing the last record leaves nobody to carry the store, so a container takes its place and
  // the count falls from 2 to 0 again.
  inlet_delete(first);
  EXPECT_EQ(object_classname(a->ob.inlets), S("obex_container"));
  EXPECT_EQ(inlet_count(a), 0);
  EXPECT_TRUE(still_there());

  // The container is replaced, not followed: the appended record becomes the head and has no
  // neighbour.
  inlet* appended = inlet_append(a, a, nullptr, nullptr);
  EXPECT_EQ(a->ob.inlets, appended);
  EXPECT_EQ(appended->next, nullptr);
  EXPECT_TRUE(still_there());

  // Freeing a record outside inlet_delete keeps the store as well.
  object_free(appended);
  EXPECT_TRUE(still_there());
}

TEST_F(InletTest, CountingLeavesOutTheLeftInletOfClassesWithoutOne) {
  InletOwner* x = make("x", true);
  EXPECT_EQ(inlet_count(x), 0);
  c_inlet_new(x, x, nullptr, nullptr);
  inlet* tail = inlet_append(x, x, nullptr, nullptr);
  // Inserted behind record 1, so the order is first made, `mid`, `tail`. Numbering starts at 1
  // here too, and asking for 4 of 3 answers null.
  inlet* mid = inlet_insert_after(x, x, nullptr, nullptr, inlet_record(x, 1));
  EXPECT_EQ(inlet_count(x), 3);
  EXPECT_EQ(inlet_record(x, 2), mid);
  EXPECT_EQ(inlet_record(x, 3), tail);
  EXPECT_EQ(inlet_nth(x, 4), nullptr);
}

TEST_F(InletTest, DeletingARecordAsksThePatcherForItsCords) {
  InletOwner* patcher = make("patcher");
  InletOwner* box = make("box");
  InletOwner* a = make("a");
  // Deleting a record looks up the patcher under "#P" and the box under "#B" in the owner's store,
  // then calls "freelinesconnectedto" on the patcher with the box, 0 and the record.
  object_obex_store(a, S("#P"), patcher);
  object_obex_store(a, S("#B"), box);
  // Not passed to `keep`, since proxy_delete disposes of the proxy together with its record.
  void* p = proxy_new(a, 1, &a->num);
  proxy_delete(p);
  EXPECT_EQ(g_inlet_log, (std::vector<std::string>{"patcher freelines box 0 record"}));
  EXPECT_EQ(inlet_count(a), 0) << "the store kept in the record went to a container";
}

// Records and proxies freed while something still leads to them: nothing afterwards reaches
// freed memory.
TEST_F(InletTest, FreedRecordsAndProxiesLeaveNothingDangling) {
  InletOwner* src = make("src");
  // Allocated by hand instead of through `make`, because the test frees it itself and TearDown
  // must not do so again.
  auto* victim = static_cast<InletOwner*>(object_alloc(inlet_owner_class()));
  victim->name = "victim";
  inlet* in = c_inlet_new(victim, victim, S("int"), S("in1"));
  ASSERT_EQ(outlet_add(src->out, in), 0);
  object_free(victim);
  EXPECT_EQ(outlet_get(src->out), nullptr) << "the cord into the freed inlet is gone";
  outlet_int(src->out, 1);
  EXPECT_TRUE(g_inlet_log.empty());

  InletOwner* a = make("a");
  void* p = proxy_new(a, 1, &a->num);
  // Unlike proxy_delete, this leaves the record in the owner's list with its target cleared, so a
  // message to the record is dropped.
  object_free(p);
  EXPECT_EQ(inlet_record(a, 1)->target, nullptr);
  inlet_int(inlet_record(a, 1), 3);
  EXPECT_TRUE(g_inlet_log.empty());
}

// A typed outlet whose one cord leads into a proxy's record sends to the proxy straight; the send
// follows the record when its proxy is freed or replaced and when the record gets another target.
TEST_F(InletTest, TypedCordsIntoAProxysRecordFollowItsProxy) {
  struct Case {
    const char* type;
    std::function<void(outlet*)> send;
    const char* what;
  };
  const Case cases[] = {
      {"int", [](outlet* o) { outlet_int(o, 5); }, "int 5"},
      {"float", [](outlet* o) { outlet_float(o, 2.5); }, "float 2.5"},
      {"bang", [](outlet* o) { outlet_bang(o); }, "bang"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    InletOwner* a = make("a");
    InletOwner* b = make("b");
    InletOwner* src = make("src");
    // Passed to `keep` after `src` was made, so it is freed before the object it belongs to.
    outlet* out = static_cast<outlet*>(keep(c_outlet_new(src, S(c.type))));
    void* p = proxy_append(a, 1, &a->num);
    inlet* in = inlet_record(a, 1);
    ASSERT_EQ(outlet_add(out, in), 0);
    // Empties the log, sends one message and returns a copy of what that message logged.
    auto sent = [&] {
      g_inlet_log.clear();
      c.send(out);
      return g_inlet_log;
    };
    const std::string w = c.what;
    EXPECT_EQ(sent(), (std::vector<std::string>{"a " + w + " num=1 in=1"}));
    object_free(p);
    EXPECT_TRUE(sent().empty()) << "nothing reaches the freed proxy";
    // Puts a new proxy into the record that is already there. The cord is not touched, yet the
    // same send now shows inlet 2.
    keep(proxy_new_forinlet(a, 2, &a->num, in));
    EXPECT_EQ(sent(), (std::vector<std::string>{"a " + w + " num=2 in=2"}));
    // Replaces the proxy by a plain object as target, so b sees neither a number in its location
    // nor one from proxy_getinlet.
    inlet_to(in, b);
    EXPECT_EQ(sent(), (std::vector<std::string>{"b " + w + " num=0 in=0"}));
  }
}

TEST_F(InletTest, AnInletRecordListsItsOutletsNewestFirstAsCordsComeAndGo) {
  InletOwner* a = make("a");
  InletOwner* from[] = {make("b"), make("c"), make("d")};
  inlet* in = c_inlet_new(a, a, nullptr, nullptr);
  for (InletOwner* o : from) ASSERT_EQ(outlet_add(o->out, in), 0);
  // Walks the record's own chain of cords: `in_next` links the cords into one inlet, and `from` is
  // the outlet each comes from.
  auto listed = [in] {
    std::vector<outlet*> v;
    for (dll* d = in->connected; d; d = d->in_next) v.push_back(d->from);
    return v;
  };
  EXPECT_EQ(listed(), (std::vector<outlet*>{from[2]->out, from[1]->out, from[0]->out}));
  outlet_rm(from[1]->out, in);  // out of the middle
  EXPECT_EQ(listed(), (std::vector<outlet*>{from[2]->out, from[0]->out}));
  // A cord made again counts as new. The list was d, b; c goes to the front instead of back to its
  // old place in the middle.
  EXPECT_EQ(outlet_add(from[1]->out, in), 0);
  EXPECT_EQ(listed(), (std::vector<outlet*>{from[1]->out, from[2]->out, from[0]->out}));
  outlet_int(from[0]->out, 5);
  EXPECT_EQ(g_inlet_log, (std::vector<std::string>{"a int 5 num=0 in=0"}));
  // The outlets must forget the record as well, since they outlive it: each of them has to answer
  // that it has no cord.
  object_free(in);  // cuts every cord into it
  for (InletOwner* o : from) EXPECT_EQ(outlet_get(o->out), nullptr) << o->name;
}

TEST_F(InletTest, ConnectionBookkeepingReportsWhatDoesNotAddUp) {
  InletOwner* a = make("a");
  InletOwner* src = make("src");
  inlet* in = c_inlet_new(a, a, nullptr, nullptr);
  RecordingConsole console;
  // Passes the object where its outlet is expected, which is refused with the first text below.
  inlet_notify(in, src, nullptr);
  outlet_add(src->out, in);
  EXPECT_EQ(in->connected->from, src->out);
  // A third argument announces a cord and null takes one away. outlet_add has already entered this
  // cord, so announcing it again is reported, and the next line takes away an outlet that was not
  // connected.
  inlet_notify(in, src->out, in->connected);
  inlet_notify(in, a->out, nullptr);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{
                                 "inlet: can only be connected to outlets",
                                 "inlet_notify: already in table",
                                 "disconnect: not in inlet",
                                 "inlet:",
                                 "  io_owner",
                                 "  io_owner",
                             }));
  inlet_notify(in, src->out, nullptr);  // the record added twice
}

}  // namespace
