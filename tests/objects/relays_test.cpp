// send, receive, value and pvar.
#include <map>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/sched/namedhub.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "objects/pvar.h"
#include "objects/services.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

// Checks the objects that pass messages by name: send, receive and value meet in a hub stored in a
// symbol's thing field, and pvar attaches to a named box of its patcher. The hub tests send into
// one object and read what sinks heard from another, or look at the symbol's binding itself. Two
// of them bind a buffer to "_preset" and read back the states that objects behind a receive wrote
// there. The pvar tests replace the patcher with a small double whose name table and relay list
// the test edits directly.
class RelaysTest : public ObjectsTest {};

// The cast is unchecked and gives null for an unbound name, so check with is_through before
// reading any field.
through* hub_of(const char* name) {
  return static_cast<through*>(gensym(name)->thing);
}

TEST_F(RelaysTest, EverySendReachesEveryReceiveThroughOneHub) {
  object* s1 = make("send", "relay_a");
  object* s2 = make("s", "relay_a");
  object* r1 = make("receive", "relay_a");
  object* r2 = make("r", "relay_a");
  object* r3 = make("receive", "relay_a");
  listen(r1, 0, "r1");
  listen(r2, 0, "r2");
  listen(r3, 0, "r3");
  ASSERT_TRUE(is_through(hub_of("relay_a")));
  // Each of the two sends and three receives holds one reference, whichever of the long or short
  // class names made it.
  EXPECT_EQ(hub_of("relay_a")->refcount, 5);
  send(s1, "5");
  send(s2, "foo 1 2.5");
  send(s1, "bang");
  send(s2, "1 2");
  EXPECT_EQ(heard(), (std::vector<std::string>{
                         "r3: int 5", "r2: int 5", "r1: int 5",                  // newest first
                         "r3: foo 1 2.5", "r2: foo 1 2.5", "r1: foo 1 2.5",      //
                         "r3: bang", "r2: bang", "r1: bang",                     //
                         "r3: list 1 2", "r2: list 1 2", "r1: list 1 2"}));
  EXPECT_EQ(inlet_count(r1), 0);  // a named receive has no inlet
  kept_.free_all();
  EXPECT_EQ(gensym("relay_a")->thing, nullptr);  // the last one let the hub go
}

TEST_F(RelaysTest, SendNeedsANameThatIsFree) {
  BoxUnderConstruction box;
  EXPECT_EQ(make("send"), nullptr);
  object* taken = keep(sink("taken"));
  // Binds the name to an object that is not a hub, so send, receive and value all have to refuse
  // it and leave the binding alone.
  gensym("relay_taken")->thing = taken;
  EXPECT_EQ(make("send", "relay_taken"), nullptr);
  EXPECT_EQ(make("receive", "relay_taken"), nullptr);
  EXPECT_EQ(make("value", "relay_taken"), nullptr);
  // The binding was made by hand, so it is also cleared by hand; otherwise the symbol would still
  // point at the sink after the fixture frees it.
  gensym("relay_taken")->thing = nullptr;
  EXPECT_TRUE(console_.has(1, "relay_taken: already exists"));
}

TEST_F(RelaysTest, ReceiveWithoutNameBindsOnSet) {
  // "set" is deferred to the main thread, which this test runs on: it takes effect at once.
  object* r = make("receive");
  EXPECT_EQ(inlet_count(r), 1);
  listen(r, 0, "r");
  object* s = make("send", "relay_b");
  object* other = make("send", "relay_c");
  send(r, "set relay_b");
  send(s, "1");
  send(r, "set relay_b");  // the same name again changes nothing
  send(s, "2");
  send(r, "set relay_c");
  // Sent to the name r has just left, so 3 must not be heard.
  send(s, "3");
  send(other, "4");
  // A set without an argument unbinds the receive, so the 5 is lost and the help text reports no
  // source.
  send(r, "set");
  send(other, "5");
  EXPECT_EQ(heard(), (std::vector<std::string>{"r: int 1", "r: int 2", "r: int 4"}));
  char text[512];
  // The first number picks the side, 1 for inlets and 2 for outlets, and the second is the index
  // counted from 0.
  object_method(r, gensym("assist"), nullptr, 1L, 0L, text);
  EXPECT_STREQ(text, "set Changes Receive Source (currently not assigned)");
}

// The cases run in order against the same pair of objects, so the first one must store nothing: it
// reads the atoms given at creation before a later case replaces them.
TEST_F(RelaysTest, ValueSharesOneMessageInTheHub) {
  const struct {
    const char* store;  // sent to the first value; empty: none
    const char* out;    // what a bang to the second one sends
  } cases[] = {
      {"", "v: list 1 2 3"},  // the creation atoms
      {"7", "v: int 7"},
      {"2.5", "v: float 2.5"},
      {"symbol baz", "v: symbol baz"},
      {"foo 3", "v: foo 3"},
      {"4 5", "v: list 4 5"},
      {"9", "v: int 9"},  // an int after a list stands alone
  };
  object* first = make("value", "relay_v 1 2 3");
  // Made without atoms after the name, so it leaves the 1 2 3 already stored in the hub.
  object* second = make("v", "relay_v");
  listen(second, 0, "v");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    heard().clear();
    if (c.store[0]) send(first, c.store);
    EXPECT_TRUE(heard().empty());  // storing sends nothing
    send(second, "bang");
    EXPECT_EQ(heard(), std::vector<std::string>{c.out});
  }
  // A symbol and a number at creation come out as a message.
  object* third = make("value", "relay_v2 bar 3");
  listen(third, 0, "w");
  heard().clear();
  send(third, "bang");
  EXPECT_EQ(heard(), std::vector<std::string>{"w: bar 3"});
}

TEST_F(RelaysTest, ValueOutlivesItsObjectsWhileTheHubLives) {
  // Holds a reference to the hub, so the hub and its stored message stay when the only value is
  // freed.
  object* keepalive = make("send", "relay_kept");
  // The count 2 covers the name and the 42. The parsed vector is a temporary, but it lives until
  // the whole expression ends, so its data is valid during the call.
  object* v = keep(object_new_typed(gensym("box"), gensym("value"), 2,
                                    parse("relay_kept 42").data()));
  kept_.forget(v);
  object_free(v);
  // Names no atoms of its own, so the 42 it sends can only have come from the hub.
  object* again = make("value", "relay_kept");
  listen(again, 0, "v");
  send(again, "bang");
  EXPECT_EQ(heard(), std::vector<std::string>{"v: int 42"});
  (void)keepalive;
}

TEST_F(RelaysTest, ValueNeedsANameFirst) {
  BoxUnderConstruction box;
  // A number cannot serve as the name, so 3 is refused with the same error as no argument at all.
  EXPECT_EQ(make("value", "3"), nullptr);
  EXPECT_EQ(make("value"), nullptr);
  EXPECT_EQ(rows(console_), (std::vector<std::string>{
                                "err test_box | value: new: missing or bad arguments",
                                "err test_box | value: new: missing or bad arguments"}));
}

// A preset buffer bound to "_preset" while the test runs.
class PresetBuffer {
 public:
  PresetBuffer() : buffer_(binbuf_new()), saved_(gensym("_preset")->thing) {
    gensym("_preset")->thing = buffer_;
  }
  // Puts the old binding back before freeing the buffer, so the symbol does not point at freed
  // memory.
  ~PresetBuffer() {
    gensym("_preset")->thing = saved_;
    object_free(buffer_);
  }
  // The messages, each as its atoms' text, objects as "<object>".
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    std::string cur;
    // Both positions start at zero and are moved on by each binbuf_getatom call, so they must be
    // kept for the whole walk.
    long p1 = 0, p2 = 0;
    atom a;
    while (binbuf_getatom(buffer_, &p1, &p2, &a) == 0) {
      // A semicolon closes a message. Atoms after the last semicolon would not be returned, since
      // only this branch adds to the result.
      if (a.type == ATYPE_SEMICOLON) {
        out.push_back(cur);
        cur.clear();
        continue;
      }
      // With no selector the text has one leading character before the atom, which substr(1)
      // removes; the next line puts its own space between words.
      std::string word = message_text(nullptr, 1, &a).substr(1);
      cur += cur.empty() ? word : " " + word;
    }
    return out;
  }
  binbuf* buffer() const { return buffer_; }

 private:
  binbuf* buffer_;
  void* saved_;
};

TEST_F(RelaysTest, PresetThroughASendCollectsTheStatesOfItsReceivers) {
  object* s = make("send", "relay_p");
  object* r1 = make("receive", "relay_p");
  object* r2 = make("receive", "relay_p");
  object* p1 = make("pack", "1 2");
  object* p2 = make("pack", "3 foo");
  connect(r1, 0, p1);
  connect(r2, 0, p2);
  // The buffer must be bound before the preset message goes out, because the objects look it up
  // through the symbol while they answer.
  PresetBuffer preset;
  send(s, "preset");
  // r2 was made last and hears first, so the state of its pack, 3 foo, is written ahead of 1 2.
  EXPECT_EQ(preset.messages(),
            (std::vector<std::string>{"<object> send list 3 foo", "<object> send list 1 2"}));
}

// An object whose state message has 300 atoms.
struct big_state {
  // Has to stay the first member, since the kernel sees this struct as a plain object.
  object ob;
};
// Answers preset with one message: the object, its name and 298 sevens, 300 atoms in all. It uses
// the bound buffer without a check, so a PresetBuffer has to exist when it is called.
void* big_state_preset(big_state* x) {
  auto* buffer = static_cast<binbuf*>(gensym("_preset")->thing);
  std::vector<atom> message(300, long_atom(7));
  message[0] = obj_atom(x);
  message[1] = sym_atom(gensym("big_state"));
  binbuf_insert(buffer, nullptr, long(message.size()), message.data());
  return nullptr;
}
// Registered once, on the first call, and outside the box namespace; the test makes its instance
// with object_alloc.
zubclass* big_state_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_big_state", nullptr, nullptr, long(sizeof(big_state)), nullptr, 0);
    class_addmethod(k, to_method(&big_state_preset), "preset", 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

TEST_F(RelaysTest, PresetCopiesNeverPassTheirWorkingArrays) {
  object* s = make("send", "relay_big");
  object* r1 = make("receive", "relay_big");
  object* r2 = make("receive", "relay_big");
  std::string args;
  // Asks for 300 items, 0 to 299, so that the pack's state is longer than it may write.
  for (int i = 0; i < 300; ++i) args += std::to_string(i) + " ";
  connect(r1, 0, make("pack", args));  // a pack writes at most 120 atoms
  connect(r2, 0, keep(object_alloc(big_state_class())));
  PresetBuffer preset;
  send(s, "preset");
  long p1 = 0, p2 = 0, n = 0;
  std::vector<long> lengths;
  atom a;
  while (binbuf_getatom(preset.buffer(), &p1, &p2, &a) == 0) {
    if (a.type == ATYPE_SEMICOLON) {
      lengths.push_back(n);
      n = 0;
    } else {
      ++n;
    }
  }
  // r2 is the newer receive, so its 300 atoms come first, cut to 256, followed by the 120 of the
  // pack.
  EXPECT_EQ(lengths, (std::vector<long>{256, 120}));
}

// A patcher double: boxes by scripting name, and the relay list.
struct NamedBoxes {
  std::map<symbol*, object*> boxes;  // the "box" is the object itself here
  std::vector<object*> relays;
};
// The hooks and patcher methods below are plain functions with no link to the fixture, so they
// find its tables here. It is set only between SetUp and TearDown, and they use it without a
// check.
NamedBoxes* g_named = nullptr;

object* named_box(object*, symbol* name) {
  auto it = g_named->boxes.find(name);
  return it == g_named->boxes.end() ? nullptr : it->second;
}
// Returns the box itself, which matches a name table that holds the objects directly.
object* box_object(object* box) { return box; }

struct relays_fake_patcher {
  object ob;
};
void* patcher_addpvar(relays_fake_patcher*, object* pvar) {
  g_named->relays.push_back(pvar);
  return nullptr;
}
void* patcher_deletepvar(relays_fake_patcher*, object* pvar) {
  // Removes each entry equal to the pointer and does nothing if there is none.
  std::erase(g_named->relays, pvar);
  return nullptr;
}
// Gives the double the two methods through which a pvar joins and leaves the relay list. Both take
// an object pointer instead of atoms.
zubclass* fake_patcher_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_patcher", nullptr, nullptr, long(sizeof(relays_fake_patcher)), nullptr, 0);
    class_addmethod(k, direct_method<&patcher_addpvar>(), "addpvar", ATYPE_CANT, 0);
    class_addmethod(k, direct_method<&patcher_deletepvar>(), "deletepvar", ATYPE_CANT, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// Surrounds each test with a patcher double bound to "#P", where a new pvar finds the patcher it
// belongs to, and offers name_box and unname_box to play the patcher's part when names come and
// go.
class PvarTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // Has to be set before the first pvar is made, because addpvar writes through it.
    g_named = &named_;
    patcher_ = static_cast<object*>(object_alloc(fake_patcher_class()));
    saved_ = gensym("#P")->thing;
    gensym("#P")->thing = patcher_;
  }
  void TearDown() override {
    // The base teardown comes first, while the patcher and g_named are still there: freeing a pvar
    // calls deletepvar, which writes to the relay list.
    ObjectsTest::TearDown();
    gensym("#P")->thing = saved_;
    object_free(patcher_);
    g_named = nullptr;
  }
  void name_box(const char* name, object* x) {
    // The table is filled before the relays are told, since a pvar looks the name up through
    // named_box when it connects.
    named_.boxes[gensym(name)] = x;
    for (object* p : named_.relays) pvar_connectsym(p, gensym(name));
  }
  void unname_box(const char* name) {
    // Erased first, so that the name already resolves to nothing when the relays are told to let
    // go.
    named_.boxes.erase(gensym(name));
    for (object* p : named_.relays) pvar_disconnectsym(p, gensym(name));
  }

  NamedBoxes named_;
  object* patcher_ = nullptr;
  void* saved_ = nullptr;
  // As members, both guards are in place before SetUp and last until after TearDown, so the fakes
  // cover the making and the freeing of every pvar.
  HookGuard<object* (*)(object*, symbol*)> named_hook_{objects::services().jpatcher_getnamedbox,
                                                       &named_box};
  HookGuard<object* (*)(object*)> object_hook_{patcher_services().jbox_get_object, &box_object};
};

TEST_F(PvarTest, MirrorsTheNamedObjectsOutletsAndForwardsToIt) {
  // A gate with two outlets, the first one open. The pvar has three, so its last has nothing to
  // mirror and is reported as not in use.
  object* target = make("gate", "2 1");
  name_box("pv_gate", target);
  object* pv = make("pvar", "pv_gate 3");
  EXPECT_EQ(named_.relays, std::vector<object*>{pv});
  EXPECT_EQ(outlet_count(pv), 3);
  listen(pv, 0, "p0");
  listen(pv, 1, "p1");
  listen(pv, 2, "p2");
  // Goes straight into the gate's right inlet, yet arrives at p0, because the pvar passes on what
  // leaves the target's outlets.
  send_inlet(target, 1, "5");
  send(pv, "2");  // forwarded to the gate: outlet 2 opens
  send_inlet(target, 1, "6");
  EXPECT_EQ(heard(), (std::vector<std::string>{"p0: int 5", "p1: int 6"}));
  char text[512];
  object_method(pv, gensym("assist"), nullptr, 2L, 2L, text);
  EXPECT_STREQ(text, "Object pv_gate (Connected) output 3 (Not In Use)");
  object_method(pv, gensym("assist"), nullptr, 2L, 0L, text);
  EXPECT_STREQ(text, "Object pv_gate (Connected) output 1 (In Use)");
}

TEST_F(PvarTest, ConnectsWhenTheNameComesAndLetsGoWhenItGoes) {
  object* pv = make("pvar", "pv_late");
  listen(pv, 0, "p");
  object* target = make("int", "4");
  name_box("pv_late", target);
  send(pv, "bang");
  unname_box("pv_late");
  send(pv, "bang");  // dropped: the name resolves to nothing
  // The target still answers the bang, but the pvar has let go of its outlets, so only the first 4
  // is in the list.
  send(target, "bang");
  EXPECT_EQ(heard(), std::vector<std::string>{"p: int 4"});
  // A pending pvar completes on "loadbang".
  object* pending = make("pvar", "pv_pending");
  listen(pending, 0, "q");
  named_.boxes[gensym("pv_pending")] = target;  // named without telling the relays
  send(pending, "loadbang");
  send(target, "bang");
  EXPECT_EQ(heard(), (std::vector<std::string>{"p: int 4", "q: int 4"}));
}

TEST_F(PvarTest, FreeingLeavesNoTraceAndSurvivesAFreedTarget) {
  object* zero = make("pvar", "pv_zero 0");
  EXPECT_EQ(outlet_count(zero), 0);
  kept_.forget(zero);
  object_free(zero);
  // Freeing the pvar took it off the patcher's relay list through deletepvar.
  EXPECT_TRUE(named_.relays.empty());

  object* negative = make("pvar", "pv_negative -1");
  // A negative count is reported and taken as 0. The plain 0 of pv_zero is valid, which is why
  // only two error rows are expected.
  EXPECT_EQ(outlet_count(negative), 0);
  object* huge = make("pvar", "pv_huge 5000");
  EXPECT_EQ(outlet_count(huge), 1024);  // a count no box could show is reported and capped
  EXPECT_EQ(rows(console_), (std::vector<std::string>{"err pvar | bad outlet count argument",
                                                      "err pvar | bad outlet count argument"}));

  // The target goes first, without its name being taken back: the pvar's free must not reach
  // into the freed object's outlets.
  object* target = make("int", "1");
  name_box("pv_freed", target);
  object* pv = make("pvar", "pv_freed");
  kept_.forget(target);
  object_free(target);
  // Erased directly instead of through unname_box, so the pvar is not told and still counts as
  // connected when it is freed.
  named_.boxes.erase(gensym("pv_freed"));
  kept_.forget(pv);
  object_free(pv);
  // Only the freed pvar has left the list; the other two stay in the order they were made.
  EXPECT_EQ(named_.relays, (std::vector<object*>{negative, huge}));
}

}  // namespace
}  // namespace zub::test
