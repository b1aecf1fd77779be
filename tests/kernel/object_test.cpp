// Objects: allocation, the free sequence, the four places of the obex store, own attributes and
// methods, notification, cloning and creation by name.
#include "kernel/runtime/object.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/classutil.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/recording_console.h"
#include "tests/support/hook_guard.h"

namespace {

using zub::test::HookGuard;

using zub::test::ConsoleRow;
using zub::test::RecordingConsole;

std::vector<std::string> g_object_log;

struct ObjectClassGuard {
  zubclass* c;
  explicit ObjectClassGuard(zubclass* cls) : c(cls) {}
  ~ObjectClassGuard() { class_free(c); }
  ObjectClassGuard(const ObjectClassGuard&) = delete;
  ObjectClassGuard& operator=(const ObjectClassGuard&) = delete;
};

// A record with an obex slot right after its header.
struct ObexSlotted {
  object ob;
  void* obex;
};
// A class of such records that keeps its store in the slot, or (`slot` false) in its inlet list.
zubclass* obex_slotted_class(const char* name, bool slot = true) {
  zubclass* c = class_new(name, nullptr, nullptr, sizeof(ObexSlotted), nullptr, 0);
  if (c && slot) class_obexoffset_set(c, long(offsetof(ObexSlotted, obex)));
  return c;
}

// An object with one field after the header.
struct thing {
  object ob;
  long value;
};

void thing_free(thing*) {
  g_object_log.push_back("free nesting=" + std::to_string(zub::freeobject_nesting()));
}
void* object_thing_notify(thing* x, symbol* sender, symbol* msg, void* from, void* data) {
  g_object_log.push_back(std::string("notify ") + msg->name + (from == x ? " self" : " other"));
  return nullptr;
}

zubclass* object_thing_class(const char* name, method free_fn = nullptr) {
  zubclass* c = class_new(name, nullptr, free_fn, sizeof(thing), nullptr, 0);
  class_addmethod(c, zub::direct_method<&object_thing_notify>(), "notify", ATYPE_CANT, 0);
  return c;
}

// Makes the object hear its own notifications.
mobex* listen_to_self(void* x) {
  EXPECT_NE(zub::obex_enforce(x), nullptr);
  mobex* m = zub::object_mobex(x);
  m->flags |= OBEX_FLAG_SELFNOTIFY;
  return m;
}

// A minimal attribute object.
struct object_test_attr {
  object ob;
  symbol* name;
};
symbol* object_test_attr_getname(object_test_attr* x) { return x->name; }
zubclass* object_test_attr_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("ot_attr", nullptr, nullptr, sizeof(object_test_attr), nullptr, 0);
    class_addmethod(k, zub::direct_method<&object_test_attr_getname>(), "getname", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&object_clone_generic>(), "object_clone", ATYPE_CANT, 0);
    return k;
  }();
  return c;
}
object_test_attr* object_make_attr(const char* name) {
  auto* a = static_cast<object_test_attr*>(object_alloc(object_test_attr_class()));
  a->name = gensym(name);
  return a;
}

std::string hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(uintptr_t(p)));
  return buf;
}

// The object whose free sequence a test records; the store and the records it frees on the way
// go through the same hooks and are left out.
void* g_object_target = nullptr;
void log_for(object* obj, const char* what) {
  if (obj == g_object_target) g_object_log.push_back(what);
}

TEST(FreeObject, RunsTheFreeSequenceInOrder) {
  g_object_log.clear();
  zubclass* c = object_thing_class("ot_order", zub::to_method(&thing_free));
  ObjectClassGuard guard(c);
  c->flags |= CLASSFLAG_BOX;
  static object* s_sched = reinterpret_cast<object*>(0x5C);
  static object* s_patcher = reinterpret_cast<object*>(0x9A);

  HookGuard g1(zub::app_services().consolepurge, +[](object* o) { log_for(o, "console"); });

  void* x = object_alloc(c);
  g_object_target = x;
  eventcontext* ec = eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, 0, x);
  mobex* m = listen_to_self(x);
  m->flags |= OBEX_FLAG_SCHEDPURGE | OBEX_FLAG_QUEUEPURGE | OBEX_FLAG_CONSOLEPURGE;
  object_obex_store(x, gensym("#S"), s_sched);
  object_obex_store(x, gensym("#P"), s_patcher);

  EXPECT_EQ(object_free(x), 0);
  g_object_target = nullptr;
  EXPECT_EQ(g_object_log, (std::vector<std::string>{"console", "notify willfree self",
                                             "notify free self", "free nesting=1"}));
  EXPECT_EQ(ec->obj, nullptr) << "the event context no longer names the freed object";
  eventcontext_end();
  EXPECT_EQ(zub::freeobject_nesting(), 0);
  EXPECT_FALSE(zub::object_valid(x));
}

// A caller that reads the class once and frees with what it read gets the whole free sequence,
// with or without a store, and the life ends at once.
TEST(FreeObject, AClassReadForTheFreeFreesAsObjectFreeDoes) {
  zubclass* c = object_thing_class("ot_readfree", zub::to_method(&thing_free));
  ObjectClassGuard guard(c);
  for (bool with_store : {false, true}) {
    SCOPED_TRACE(with_store ? "with a store" : "without a store");
    g_object_log.clear();
    void* x = object_alloc(c);
    if (with_store) listen_to_self(x);
    zub::ArenaRecord* at = nullptr;
    ASSERT_EQ(zub::object_class_for_free(x, &at), c);
    zub::object_free_read(x, c, at);
    std::vector<std::string> want{"free nesting=1"};
    if (with_store) want.insert(want.begin(), {"notify willfree self", "notify free self"});
    EXPECT_EQ(g_object_log, want);
    EXPECT_FALSE(zub::object_valid(x));
    EXPECT_EQ(zub::object_class_for_free(x, &at), nullptr) << "freed";
    EXPECT_EQ(zub::freeobject_nesting(), 0);
  }
  // Memory that is no object has no class to free by.
  void* block = sysmem_newptr(sizeof(thing));
  zub::ArenaRecord* at = nullptr;
  EXPECT_EQ(zub::object_class_for_free(block, &at), nullptr);
  sysmem_freeptr(block);
}

// An object without a store (and so without registration or notifications) still leaves
// nothing behind: the cords into it are cut, its outlet and inlet records go with it and event
// contexts forget it, with a full header or a small one (which has no record lists).
TEST(FreeObject, AnObjectWithoutAStoreLeavesNothingBehind) {
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "small header" : "full header");
    g_object_log.clear();
    zubclass* c = object_thing_class("ot_nostore", zub::to_method(&thing_free));
    ObjectClassGuard guard(c);
    if (small) c->small_header = 1;
    zubclass* sender_class = object_thing_class("ot_sender");
    ObjectClassGuard sender_guard(sender_class);
    void* sender = object_alloc(sender_class);
    outlet* out = c_outlet_new(sender, nullptr);
    void* x = object_alloc(c);
    outlet* own = small ? nullptr : c_outlet_new(x, nullptr);
    inlet* in = small ? nullptr : c_inlet_new(x, x, gensym("float"), gensym("ft1"));
    ASSERT_EQ(outlet_add(out, x), 0);
    eventcontext* ec = eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, 0, x);
    ASSERT_EQ(zub::object_mobex(x), nullptr) << "the case is an object without a store";

    EXPECT_EQ(object_free(x), 0);
    EXPECT_EQ(g_object_log, std::vector<std::string>{"free nesting=1"});
    EXPECT_EQ(outlet_get(out), nullptr) << "the cord into it is cut";
    EXPECT_EQ(ec->obj, nullptr);
    eventcontext_end();
    if (!small) {
      EXPECT_FALSE(zub::object_valid(own));
      EXPECT_FALSE(zub::object_valid(in));
    }
    EXPECT_FALSE(zub::object_valid(x));
    EXPECT_EQ(zub::freeobject_nesting(), 0);
    object_free(sender);
  }
}

// Whichever way its class takes through the free sequence (an object without a store of a class
// that neither hears itself nor has a base takes the shortest), an object freed as the readers
// free it has the cord into it cut, its notifications and free function in order, and every
// event context of the thread that named it let go of it.
TEST(FreeObject, EveryKindOfObjectIsCutFromItsCordsAndForgotten) {
  enum class Kind { Plain, WithBase, HearsItself, WithStore };
  struct Case {
    const char* name;
    Kind kind;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"plain", Kind::Plain, {"free nesting=1"}},
      {"with a base", Kind::WithBase, {"free nesting=1"}},
      {"hears itself", Kind::HearsItself,
       {"notify willfree self", "notify free self", "free nesting=1"}},
      {"with a store", Kind::WithStore,
       {"notify willfree self", "notify free self", "free nesting=1"}},
  };
  zubclass* sender_class = object_thing_class("ot_kindsender");
  ObjectClassGuard sender_guard(sender_class);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_object_log.clear();
    zubclass* base = object_thing_class("ot_kindbase", zub::to_method(&thing_free));
    ObjectClassGuard base_guard(base);
    zubclass* c = object_thing_class("ot_kind", k.kind == Kind::WithBase ? nullptr
                                                                  : zub::to_method(&thing_free));
    ObjectClassGuard guard(c);
    if (k.kind == Kind::WithBase) c->superclass = base;
    if (k.kind == Kind::HearsItself) c->selfnotify = 1;
    void* sender = object_alloc(sender_class);
    outlet* out = c_outlet_new(sender, nullptr);
    void* x = object_alloc(c);
    if (k.kind == Kind::WithStore) listen_to_self(x);
    ASSERT_EQ(outlet_add(out, x), 0);
    // The object named by an outer context, under one about something else.
    eventcontext* outer = eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, 0, x);
    eventcontext* inner = eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, 0, sender);

    zub::ArenaRecord* at = nullptr;
    ASSERT_EQ(zub::object_class_for_free(x, &at), c);
    zub::object_free_read(x, c, at);
    EXPECT_EQ(g_object_log, k.expected);
    EXPECT_EQ(outlet_get(out), nullptr) << "the cord into it is cut";
    EXPECT_EQ(outer->obj, nullptr);
    EXPECT_EQ(inner->obj, sender);
    eventcontext_end();
    eventcontext_end();
    EXPECT_FALSE(zub::object_valid(x));
    EXPECT_EQ(zub::freeobject_nesting(), 0);
    object_free(sender);
  }
}

TEST(FreeObject, ARegisteredObjectThatMustStayIsNotFreed) {
  g_object_log.clear();
  zubclass* c = object_thing_class("ot_stays", zub::to_method(&thing_free));
  ObjectClassGuard guard(c);
  symbol* ns = gensym("ot_space");
  symbol* name = gensym("ot_stays");
  void* x = object_alloc(c);
  ASSERT_EQ(object_register(ns, name, x), x);
  ASSERT_EQ(object_register(ns, name, x), x);
  // Its last retain goes while the registration still has two holders: it stays.
  zub::object_mobex(x)->retain = 1;
  object_free(x);
  EXPECT_TRUE(zub::object_valid(x));
  EXPECT_EQ(zub::freeobject_nesting(), 0);
  EXPECT_EQ(object_findregistered(ns, name), x);
  EXPECT_TRUE(g_object_log.empty());
  // With one holder left, the next free goes through.
  zub::reg_object_of(x)->count = 1;
  zub::object_mobex(x)->retain = 1;
  object_free(x);
  EXPECT_FALSE(zub::object_valid(x));
  EXPECT_EQ(object_findregistered(ns, name), nullptr);
  EXPECT_EQ(g_object_log, std::vector<std::string>{"free nesting=1"});
}

TEST(FreeObject, ARetainedObjectSurvivesOneFree) {
  g_object_log.clear();
  zubclass* c = object_thing_class("ot_retained", zub::to_method(&thing_free));
  ObjectClassGuard guard(c);
  symbol* ns = gensym("ot_space");
  symbol* name = gensym("ot_retained");
  void* x = object_alloc(c);
  // Registering twice under one name retains the object once more.
  ASSERT_EQ(object_register(ns, name, x), x);
  ASSERT_EQ(object_register(ns, name, x), x);
  EXPECT_EQ(zub::object_mobex(x)->retain, 2);

  EXPECT_EQ(object_free(x), 0);
  EXPECT_TRUE(zub::object_valid(x));
  EXPECT_EQ(zub::object_mobex(x)->retain, 1);
  EXPECT_EQ(zub::reg_object_of(x)->count, 1);
  EXPECT_TRUE(g_object_log.empty());
  EXPECT_EQ(object_free(x), 0);
  EXPECT_FALSE(zub::object_valid(x));
  EXPECT_EQ(object_findregistered(ns, name), nullptr);
  EXPECT_EQ(g_object_log, std::vector<std::string>{"free nesting=1"});
}

void free_a(object*) { g_object_log.push_back("A"); }
void free_b(object*) { g_object_log.push_back("B"); }

TEST(FreeObject, EachFreeFunctionOfTheChainRunsOnce) {
  struct Case {
    method derived_free;   // the derived class's own
    method middle_free;    // a class between, when not null
    bool three_levels;
    std::vector<std::string> expected;
  };
  const method a = zub::to_method(&free_a);
  const method b = zub::to_method(&free_b);
  const Case cases[] = {
      // A subclass without a free function of its own carries its base's.
      {a, nullptr, false, {"A"}},
      {nullptr, nullptr, false, {"A"}},
      {b, nullptr, false, {"B", "A"}},
      {nullptr, b, true, {"B", "A"}},
      {a, a, true, {"A"}},
  };
  for (const Case& k : cases) {
    g_object_log.clear();
    zubclass* base = class_new("ot_base", nullptr, a, sizeof(thing), nullptr, 0);
    zubclass* middle = class_new("ot_middle", nullptr, k.middle_free, sizeof(thing), nullptr, 0);
    zubclass* derived = class_new("ot_derived", nullptr, k.derived_free, sizeof(thing), nullptr, 0);
    middle->superclass = base;
    derived->superclass = k.three_levels ? middle : base;
    void* x = object_alloc(derived);
    object_free(x);
    EXPECT_EQ(g_object_log, k.expected);
    class_free(derived);
    class_free(middle);
    class_free(base);
  }
}

void free_again(thing* x) {
  g_object_log.push_back("free");
  object_free(x);  // a second free from inside the first
}

// Frees nested in free functions: each level counts once in the nesting, and a free of an
// object whose own free is still under way further out is refused at any depth.
void* g_outer = nullptr;
void* g_object_inner = nullptr;
void inner_free(thing*) {
  g_object_log.push_back("inner nesting=" + std::to_string(zub::freeobject_nesting()));
  object_free(g_outer);  // still being freed two levels out
}
void outer_free(thing*) {
  g_object_log.push_back("outer nesting=" + std::to_string(zub::freeobject_nesting()));
  object_free(g_object_inner);
  g_object_log.push_back("outer after nesting=" + std::to_string(zub::freeobject_nesting()));
}

TEST(FreeObject, NestedFreesCountEachLevelAndRefuseTheOuterObject) {
  g_object_log.clear();
  zubclass* outer = class_new("ot_outer", nullptr, zub::to_method(&outer_free), sizeof(thing),
                              nullptr, 0);
  zubclass* inner = class_new("ot_inner", nullptr, zub::to_method(&inner_free), sizeof(thing),
                              nullptr, 0);
  ObjectClassGuard g1(outer), g2(inner);
  RecordingConsole console;
  g_outer = object_alloc(outer);
  g_object_inner = object_alloc(inner);
  EXPECT_EQ(object_free(g_outer), 0);
  EXPECT_EQ(g_object_log, (std::vector<std::string>{"outer nesting=1", "inner nesting=2",
                                             "outer after nesting=1"}));
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{
                                {0, nullptr, "freeobject: " + hex(g_outer) + ": bad object"}}));
  EXPECT_FALSE(zub::object_valid(g_outer));
  EXPECT_FALSE(zub::object_valid(g_object_inner));
  EXPECT_EQ(zub::freeobject_nesting(), 0);

  // Outside an outer free, the inner free function frees a live object as any free does.
  g_object_log.clear();
  console.clear();
  void* again = object_alloc(inner);
  zubclass* plain = object_thing_class("ot_plain_after");
  ObjectClassGuard g3(plain);
  g_outer = object_alloc(plain);
  EXPECT_EQ(object_free(again), 0);
  EXPECT_EQ(g_object_log, std::vector<std::string>{"inner nesting=1"});
  EXPECT_TRUE(console.rows().empty());
  EXPECT_FALSE(zub::object_valid(g_outer)) << "freed by the inner free function";
}

TEST(FreeObject, DoubleFreesAreReportedAndHarmless) {
  g_object_log.clear();
  zubclass* c = object_thing_class("ot_double");
  ObjectClassGuard guard(c);
  RecordingConsole console;
  void* x = object_alloc(c);
  EXPECT_EQ(object_free(x), 0);
  EXPECT_EQ(object_free(x), ERR_INVALID_PTR);
  freeobject(static_cast<object*>(x));
  EXPECT_EQ(object_free(nullptr), ERR_INVALID_PTR);
  const std::string bad = "freeobject: " + hex(x) + ": bad object";
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{0, nullptr, bad}, {0, nullptr, bad}}));

  console.clear();
  zubclass* again = class_new("ot_again", nullptr, zub::to_method(&free_again), sizeof(thing),
                              nullptr, 0);
  ObjectClassGuard guard2(again);
  void* y = object_alloc(again);
  object_free(y);
  EXPECT_EQ(g_object_log, std::vector<std::string>{"free"});
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{0, nullptr, "freeobject: " + hex(y) + ": bad object"}}));
  EXPECT_FALSE(zub::object_valid(y));
}

TEST(ObexPlacement, TheFourPlaces) {
  enum Place { Offset, Never, SmallHeader, FirstInlet };
  for (Place place : {Offset, Never, SmallHeader, FirstInlet}) {
    SCOPED_TRACE(int(place));
    zubclass* c = class_new("ot_place", nullptr, nullptr, sizeof(object) + 2 * sizeof(void*),
                            nullptr, 0);
    ObjectClassGuard guard(c);
    const size_t offset = sizeof(object) + sizeof(void*);
    if (place == Offset) class_obexoffset_set(c, long(offset));
    if (place == Never) class_obexoffset_set(c, -1);
    if (place == SmallHeader) c->small_header = 1;
    auto* x = static_cast<object*>(object_alloc(c));
    ASSERT_NE(x, nullptr);

    if (place == Offset) {
      // Made on first use, at its offset: a look-up answers as an empty store without making
      // one, asking for the store makes it.
      mobex* at = nullptr;
      std::memcpy(&at, reinterpret_cast<char*>(x) + offset, sizeof at);
      EXPECT_EQ(at, nullptr);
      void* found = &found;
      EXPECT_EQ(object_obex_lookup(x, gensym("#P"), &found), ERR_NONE);
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(object_obex_lookup(x, gensym("ot_key"), &found), ERR_GENERIC);
      EXPECT_EQ(object_obex_flags_get(x), 0);
      std::memcpy(&at, reinterpret_cast<char*>(x) + offset, sizeof at);
      EXPECT_EQ(at, nullptr);
      hashtab* made = static_cast<hashtab*>(object_obex_get(x));
      ASSERT_NE(made, nullptr);
      std::memcpy(&at, reinterpret_cast<char*>(x) + offset, sizeof at);
      EXPECT_EQ(at, zub::obex_record(made));
      EXPECT_EQ(object_obex_get(x), made);
      EXPECT_EQ(x->inlets, nullptr);
    } else {
      EXPECT_EQ(object_obex_get(x), nullptr);
    }

    zub_err stored = object_obex_storelong(x, gensym("ot_key"), 42);
    long value = 0;
    if (place == Never || place == SmallHeader) {
      EXPECT_EQ(stored, ERR_GENERIC);
      EXPECT_EQ(object_obex_lookuplong(x, gensym("ot_key"), &value), ERR_GENERIC);
      EXPECT_EQ(object_obex_set(x, zub::obex_enforce(x)), ERR_GENERIC);
      EXPECT_EQ(object_obex_enforce(x), nullptr);  // nothing made
    } else {
      EXPECT_EQ(stored, 0);
      EXPECT_NE(object_obex_enforce(x), nullptr);
      EXPECT_EQ(object_obex_enforce(x), object_obex_get(x));
      EXPECT_EQ(object_obex_lookuplong(x, gensym("ot_key"), &value), 0);
      EXPECT_EQ(value, 42);
    }
    if (place == FirstInlet) {
      // A container record stands alone in the inlet list to hold the store.
      ASSERT_NE(x->inlets, nullptr);
      EXPECT_EQ(object_classname(x->inlets), gensym("obex_container"));
      EXPECT_EQ(x->inlets->owner, x);
      EXPECT_EQ(x->inlets->next, nullptr);
      EXPECT_EQ(zub::obex_record(static_cast<hashtab*>(object_obex_get(x))), x->inlets->obex);
      EXPECT_NE(class_findbyname(gensym("nobox"), gensym("obex_container")), nullptr);

      RecordingConsole console;
      hashtab* other = hashtab_new(3);
      EXPECT_EQ(object_obex_set(x, other), ERR_GENERIC);
      EXPECT_EQ(console.rows(),
                (std::vector<ConsoleRow>{{1, nullptr,
                                          "object_obex_set_sneaky: already existing outlet "
                                          "object hashtab for ot_place"}}));
      EXPECT_EQ(object_obex_set(x, object_obex_get(x)), 0);
      object_free(other);
    }
    object_free(x);
    EXPECT_FALSE(zub::object_valid(x));
  }
}

// A store keeps "#P", "#B", its flags and "inheritab" in its record: its table is made only when
// another key is stored or the table itself is asked for, and the record stays the store's.
TEST(ObexPlacement, TheTableIsMadeOnlyForKeysTheRecordDoesNotKeep) {
  zubclass* c = obex_slotted_class("ot_tableless");
  ObjectClassGuard guard(c);
  for (bool ask : {false, true}) {
    SCOPED_TRACE(ask);
    auto* x = static_cast<ObexSlotted*>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    int marker = 0;
    ASSERT_EQ(object_obex_store(x, gensym("#P"), x), 0);
    ASSERT_EQ(object_obex_store(x, gensym("#B"), &marker), 0);
    ASSERT_EQ(object_obex_autostimulate_set(x, 1), 0);
    ASSERT_EQ(object_obex_storeflags(x, gensym("inheritab"), &marker, HASHTAB_NOFREE), 0);
    mobex* m = zub::object_mobex(x);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(zub::obex_live(x), nullptr) << "no table for what the record keeps";
    EXPECT_TRUE(zub::obex_holds_entries(m));
    void* found = nullptr;
    EXPECT_EQ(object_obex_lookup(x, gensym("ot_key"), &found), ERR_GENERIC);
    EXPECT_EQ(object_obex_chuck(x, gensym("ot_key")), ERR_GENERIC);
    EXPECT_EQ(zub::obex_live(x), nullptr) << "look-ups and removals make none";

    hashtab* t = ask ? static_cast<hashtab*>(object_obex_get(x)) : nullptr;
    ASSERT_EQ(object_obex_storelong(x, gensym("ot_key"), 5), 0);
    if (!ask) t = zub::obex_live(x);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(zub::obex_live(x), t);
    EXPECT_EQ(object_obex_get(x), t);
    EXPECT_EQ(zub::obex_record(t), m);
    EXPECT_EQ(zub::object_mobex(x), m);
    long v = 0;
    EXPECT_EQ(object_obex_lookuplong(x, gensym("ot_key"), &v), 0);
    EXPECT_EQ(v, 5);
    for (const char* key : {"#P", "#B", "inheritab"}) {
      ASSERT_EQ(object_obex_lookup(x, gensym(key), &found), ERR_NONE) << key;
      EXPECT_EQ(found, std::string(key) == "#P" ? static_cast<void*>(x) : &marker) << key;
    }
    EXPECT_EQ(object_obex_flags_get(x), OBEX_FLAG_SELFNOTIFY);
    object_free(x);
  }
}

// An object made for a patcher keeps its store's record in its own block, wherever its class
// keeps the store: the record answers as any other (its patcher, flags without the block's own
// mark, a table made on first use, a retain), and goes with the object's memory.
TEST(ObexPlacement, AnObjectMadeForAPatcherKeepsItsRecordInItsOwnBlock) {
  for (bool slot : {true, false}) {
    SCOPED_TRACE(slot);
    zubclass* c = obex_slotted_class(slot ? "ot_inblock_slot" : "ot_inblock_inlet", slot);
    ObjectClassGuard guard(c);
    c->flags |= CLASSFLAG_BOX;
    symbol* poundp = gensym("#P");
    void* was = poundp->thing;
    int patcher = 0;
    poundp->thing = &patcher;
    auto* x = static_cast<object*>(object_alloc(c));
    poundp->thing = was;
    ASSERT_NE(x, nullptr);
    mobex* m = zub::object_mobex(x);
    ASSERT_NE(m, nullptr);
    const char* at = reinterpret_cast<const char*>(m);
    EXPECT_GE(at, reinterpret_cast<const char*>(x) + sizeof(ObexSlotted));
    EXPECT_LE(at + sizeof(mobex), reinterpret_cast<const char*>(x) + sysmem_ptrsize(x));
    void* found = nullptr;
    EXPECT_EQ(object_obex_lookup(x, gensym("#P"), &found), ERR_NONE);
    EXPECT_EQ(found, &patcher);
    EXPECT_EQ(object_obex_flags_get(x), 0);
    ASSERT_EQ(object_obex_storelong(x, gensym("ot_key"), 3), 0);
    EXPECT_EQ(zub::obex_record(zub::obex_live(x)), m);
    ASSERT_EQ(object_retain(x), ERR_NONE);
    object_free(x);
    EXPECT_TRUE(zub::object_valid(x)) << "still retained";
    object_free(x);
    EXPECT_FALSE(zub::object_valid(x));
  }
}

// An object made at the address of a freed one whose store was made starts without a store:
// nothing the freed object kept (patcher, box, keys, flags) is seen through the new one, with or
// without zeroing of new instances.
TEST(ObexPlacement, AnObjectAtAFreedObjectsAddressStartsWithoutAStore) {
  for (bool nozero : {false, true}) {
    SCOPED_TRACE(nozero);
    zubclass* c = obex_slotted_class(nozero ? "ot_reused_nozero" : "ot_reused");
    ObjectClassGuard guard(c);
    if (nozero) c->flags |= CLASSFLAG_NOZERO;
    auto* x = static_cast<ObexSlotted*>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(object_obex_store(x, gensym("#P"), x), 0);
    ASSERT_EQ(object_obex_storelong(x, gensym("ot_key"), 7), 0);
    ASSERT_EQ(object_obex_needsconsolepurge_set(x, 1), 0);
    object_free(x);
    // Freed slots are handed out again newest first: the next object of the size takes it.
    auto* y = static_cast<ObexSlotted*>(object_alloc(c));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->obex, nullptr);
    void* p = &p;
    EXPECT_EQ(object_obex_lookup(y, gensym("#P"), &p), ERR_NONE);
    EXPECT_EQ(p, nullptr);
    long v = 0;
    EXPECT_EQ(object_obex_lookuplong(y, gensym("ot_key"), &v), ERR_GENERIC);
    EXPECT_EQ(object_obex_flags_get(y), 0);
    EXPECT_NE(object_obex_get(y), nullptr);
    EXPECT_EQ(object_obex_lookuplong(y, gensym("ot_key"), &v), ERR_GENERIC);
    object_free(y);
  }
}

TEST(ObexStore, RecordKeysAndTableKeys) {
  zubclass* c = object_thing_class("ot_keys");
  ObjectClassGuard guard(c);
  void* x = object_alloc(c);
  void* box = object_alloc(c);
  void* result = &result;

  EXPECT_EQ(object_obex_lookup(x, gensym("#P"), &result), ERR_GENERIC);  // no obex yet
  EXPECT_EQ(result, nullptr);
  ASSERT_NE(zub::obex_enforce(x), nullptr);
  result = &result;
  EXPECT_EQ(object_obex_lookup(x, gensym("#P"), &result), 0);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(object_obex_lookup(x, gensym("ot_never"), &result), ERR_GENERIC);
  EXPECT_EQ(object_obex_lookup(x, gensym("#P"), nullptr), ERR_GENERIC);

  auto* table = static_cast<hashtab*>(object_obex_get(x));
  mobex* m = zub::object_mobex(x);
  void* when = reinterpret_cast<void*>(1234);
  ASSERT_EQ(object_obex_storeflags(x, gensym("time"), when, 2), 0);
  void* in_table = nullptr;
  EXPECT_EQ(hashtab_lookup(table, gensym("time"), &in_table), 0);
  EXPECT_EQ(in_table, when);
  EXPECT_EQ(m->time, when);

  // The box lives only in the record, so freeing the store never frees it.
  ASSERT_EQ(object_obex_store(x, gensym("#B"), box), 0);
  EXPECT_EQ(hashtab_lookup(table, gensym("#B"), &in_table), ERR_GENERIC);
  EXPECT_EQ(m->box, box);
  EXPECT_EQ(object_obex_lookup(x, gensym("#B"), &result), 0);
  EXPECT_EQ(result, box);

  symbol* s = nullptr;
  object_obex_storesym(x, gensym("ot_sym"), gensym("ot_value"));
  EXPECT_EQ(object_obex_lookupsym(x, gensym("ot_sym"), &s), 0);
  EXPECT_EQ(s, gensym("ot_value"));
  EXPECT_EQ(object_obex_chuck(x, gensym("ot_sym")), 0);
  EXPECT_EQ(object_obex_lookupsym(x, gensym("ot_sym"), &s), ERR_GENERIC);
  EXPECT_EQ(object_obex_chuck(box, gensym("ot_sym")), ERR_GENERIC);  // no obex

  object_free(x);
  EXPECT_TRUE(zub::object_valid(box));
  object_free(box);
}

// A store is one block: the record and the table's slots live in the table's own, and the
// store's owned values go with the object while the record's keys never do.
TEST(ObexStore, OneBlockHoldsTheTableItsSlotsAndTheRecord) {
  zubclass* c = object_thing_class("ot_oneblock");
  ObjectClassGuard guard(c);
  void* x = object_alloc(c);
  void* box = object_alloc(c);
  void* value = object_alloc(c);
  hashtab* table = zub::obex_enforce(x);
  ASSERT_NE(table, nullptr);
  mobex* m = zub::object_mobex(x);
  ASSERT_NE(m, nullptr);
  const char* start = reinterpret_cast<const char*>(table);
  const char* end = start + sysmem_ptrsize(table);
  EXPECT_GE(reinterpret_cast<const char*>(table->slots), start + sizeof(hashtab));
  EXPECT_LE(reinterpret_cast<const char*>(m + 1), end);
  EXPECT_EQ(m->flags, 0);
  EXPECT_EQ(m->retain, 1);
  ASSERT_EQ(object_obex_store(x, gensym("#B"), box), 0);
  ASSERT_EQ(object_obex_store(x, gensym("ot_owned"), value), 0);
  for (long i = 0; i < 9; ++i)
    ASSERT_EQ(object_obex_storelong(x, gensym(("ot_n" + std::to_string(i)).c_str()), i), 0);
  long v = 0;
  EXPECT_EQ(object_obex_lookuplong(x, gensym("ot_n7"), &v), 0);
  EXPECT_EQ(v, 7);
  object_free(x);
  EXPECT_FALSE(zub::object_valid(value));
  EXPECT_TRUE(zub::object_valid(box));
  object_free(box);
}

// What a listener attached to a store's own table hears: the notice and the key it names.
void* table_listener_notify(thing*, symbol*, symbol* msg, void*, void* data) {
  g_object_log.push_back(std::string(msg->name) + " " +
                  (data && std::string(msg->name).rfind("hashtab_entry", 0) == 0
                       ? static_cast<symbol*>(data)->name
                       : ""));
  return nullptr;
}

// "inheritab" (a styled object's inherit record) is kept in the store's record, not its table:
// every answer, every release of the value it holds and every notice to the table's listeners
// is the same as for a key of the table, run through one script for both.
TEST(ObexStore, TheInheritRecordKeyAnswersAsATableKey) {
  zubclass* c = object_thing_class("ot_inheritkey");
  ObjectClassGuard guard(c);
  zubclass* lc = class_new("ot_tablelistener", nullptr, nullptr, sizeof(thing), nullptr, 0);
  ObjectClassGuard guard2(lc);
  class_addmethod(lc, zub::direct_method<&table_listener_notify>(), "notify", ATYPE_CANT, 0);

  auto script = [&](symbol* key) {
    g_object_log.clear();
    void* v = nullptr;
    // One step and what it answered: the call first, then whether it left a value in `v`.
    auto look = [&](const char* what, zub_err r) {
      g_object_log.push_back(std::string(what) + " " + std::to_string(r) + (v ? " set" : ""));
      v = nullptr;
    };
    auto alive = [](const char* what, void* o) {
      g_object_log.push_back(std::string(what) + (zub::object_valid(o) ? " kept" : " freed"));
    };
    void* x = object_alloc(c);
    v = &v;  // a look-up clears it
    look("before any store", object_obex_lookup(x, key, &v));
    auto* table = zub::obex_enforce(x);
    EXPECT_NE(table, nullptr);
    look("empty store", object_obex_lookup(x, key, &v));
    void* listener = object_alloc(lc);
    EXPECT_EQ(object_attach_byptr_register(listener, table, gensym("nobox")), ERR_NONE);

    void* first = object_alloc(c);
    void* second = object_alloc(c);
    look("store", object_obex_store(x, key, first));
    EXPECT_EQ(object_obex_lookup(x, key, &v), ERR_NONE);
    EXPECT_EQ(v, first);
    look("found", ERR_NONE);
    object_obex_store(x, key, second);
    alive("replaced first", first);
    object_obex_store(x, key, second);  // the same value again
    alive("stored again", second);
    look("chuck", object_obex_chuck(x, key));
    look("after chuck", object_obex_lookup(x, key, &v));
    alive("chucked", second);
    look("chuck again", object_obex_chuck(x, key));
    object_obex_store(x, key, second);
    look("delete", object_sticky_clear(x, key, nullptr));
    alive("deleted", second);
    look("delete again", object_sticky_clear(x, key, nullptr));

    // A value stored not owned survives both its replacement and the object's free; a null
    // value is there all the same.
    void* unowned = object_alloc(c);
    object_obex_storeflags(x, key, unowned, HASHTAB_NOFREE);
    object_obex_store(x, key, nullptr);
    alive("replaced unowned", unowned);
    look("null", object_obex_lookup(x, key, &v));
    object_obex_storeflags(x, key, unowned, HASHTAB_NOFREE);
    object_obex_storeflags(x, key, unowned, HASHTAB_NOFREE | HASHTAB_SILENT);
    object_detach_byptr(listener, table);
    object_unregister(table);
    object_free(listener);
    object_free(x);
    alive("unowned at the free", unowned);
    object_free(unowned);

    // An owned value goes with the object.
    void* y = object_alloc(c);
    void* owned = object_alloc(c);
    object_obex_store(y, key, owned);
    object_free(y);
    alive("owned at the free", owned);
    return g_object_log;
  };
  const std::vector<std::string> table_key = script(gensym("ot_tablekey"));
  std::vector<std::string> expected = {
      "before any store -1", "empty store -1", "hashtab_entry_new KEY", "store 0", "found 0 set",
      "hashtab_entry_new KEY", "replaced first freed", "hashtab_entry_new KEY", "stored again kept",
      "hashtab_entry_free KEY", "chuck 0", "after chuck -1", "chucked kept", "chuck again -1",
      "hashtab_entry_new KEY", "hashtab_entry_free KEY", "delete 0", "deleted freed",
      "delete again -1", "hashtab_entry_new KEY", "hashtab_entry_new KEY",
      "replaced unowned kept", "null 0", "hashtab_entry_new KEY", "unowned at the free kept",
      "owned at the free freed"};
  for (std::string& row : expected)
    if (row.size() > 3 && row.compare(row.size() - 3, 3, "KEY") == 0)
      row.replace(row.size() - 3, 3, "ot_tablekey");
  EXPECT_EQ(table_key, expected);
  std::vector<std::string> inherit = script(gensym("inheritab"));
  for (std::string& row : inherit)
    if (row.size() > 9 && row.compare(row.size() - 9, 9, "inheritab") == 0)
      row.replace(row.size() - 9, 9, "ot_tablekey");
  EXPECT_EQ(inherit, table_key);
}

// A class whose objects hear themselves from the start: an object makes no store for it, hears
// every notice (its free's too) as one that asked for it would, and the store it makes on its
// first store keeps hearing it, unless told otherwise.
void* hearer_notify(thing* x, symbol* sender, symbol* msg, void* from, void* data) {
  g_object_log.push_back(std::string("notify ") + msg->name + (from == x ? " self" : " other") +
                  (sender ? " named" : "") + (data ? " data" : ""));
  return nullptr;
}

TEST(ObexStore, AClassThatHearsItselfMakesNoStoreUntilSomethingIsStored) {
  struct hearer {
    object ob;
    void* obex;
  };
  zubclass* c = class_new("ot_hearer", nullptr, nullptr, sizeof(hearer), nullptr, 0);
  ObjectClassGuard guard(c);
  class_addmethod(c, zub::direct_method<&hearer_notify>(), "notify", ATYPE_CANT, 0);
  class_obexoffset_set(c, long(offsetof(hearer, obex)));
  c->selfnotify = 1;
  // The same class asking for it per object, as before: what it hears is the reference.
  zubclass* asks = class_new("ot_asker", nullptr, nullptr, sizeof(hearer), nullptr, 0);
  ObjectClassGuard guard2(asks);
  class_addmethod(asks, zub::direct_method<&hearer_notify>(), "notify", ATYPE_CANT, 0);
  class_obexoffset_set(asks, long(offsetof(hearer, obex)));

  zubclass* values = class_new("ot_hvalue", nullptr, nullptr, sizeof(thing), nullptr, 0);
  ObjectClassGuard guard3(values);

  std::vector<std::string> heard[2];
  for (int lazy : {1, 0}) {
    SCOPED_TRACE(lazy);
    g_object_log.clear();
    auto* x = static_cast<hearer*>(object_alloc(lazy ? c : asks));
    if (!lazy) {
      ASSERT_EQ(object_obex_autostimulate_set(x, 1), ERR_NONE);
    }
    EXPECT_EQ(x->obex != nullptr, !lazy);
    EXPECT_EQ(object_obex_flags_get(x), OBEX_FLAG_SELFNOTIFY);
    EXPECT_EQ(object_notify(x, gensym("ping"), &guard), ERR_NONE);
    void* found = &found;
    EXPECT_EQ(object_obex_lookup(x, gensym("#B"), &found), ERR_NONE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(x->obex != nullptr, !lazy);  // still none after a look-up and a notice

    // A freed object that never made a store hears its free as one with a store does.
    auto* bare = static_cast<hearer*>(object_alloc(lazy ? c : asks));
    if (!lazy) object_obex_autostimulate_set(bare, 1);
    object_free(bare);

    // The first store works and keeps the object hearing itself.
    void* value = object_alloc(values);
    ASSERT_EQ(object_obex_store(x, gensym("ot_value"), value), ERR_NONE);
    ASSERT_NE(x->obex, nullptr);
    EXPECT_EQ(zub::object_mobex(x)->flags, OBEX_FLAG_SELFNOTIFY);
    EXPECT_EQ(object_obex_lookup(x, gensym("ot_value"), &found), ERR_NONE);
    EXPECT_EQ(found, value);
    object_notify(x, gensym("pong"), nullptr);
    object_free(x);
    EXPECT_FALSE(zub::object_valid(value));  // the store owned it

    // Told otherwise, before any store: it stops hearing itself.
    auto* quiet = static_cast<hearer*>(object_alloc(lazy ? c : asks));
    if (!lazy) object_obex_autostimulate_set(quiet, 1);
    ASSERT_EQ(object_obex_autostimulate_set(quiet, 0), ERR_NONE);
    EXPECT_EQ(object_obex_flags_get(quiet), 0);
    object_notify(quiet, gensym("hush"), nullptr);
    object_free(quiet);
    heard[lazy] = g_object_log;
  }
  EXPECT_EQ(heard[1], heard[0]);
  EXPECT_EQ(heard[1], (std::vector<std::string>{"notify ping self data", "notify willfree self",
                                                "notify free self", "notify pong self",
                                                "notify willfree self", "notify free self"}));
}

TEST(ObjectAlloc, InheritanceStackMakesTheDerivedInstanceZeroed) {
  zubclass* base = class_new("ot_stack_base", nullptr, nullptr, sizeof(thing), nullptr, 0);
  zubclass* derived =
      class_new("ot_stack_derived", nullptr, nullptr, sizeof(thing) + 64, nullptr, 0);
  zubclass* unrelated = class_new("ot_stack_other", nullptr, nullptr, sizeof(thing), nullptr, 0);
  ObjectClassGuard g1(base), g2(derived), g3(unrelated);
  derived->superclass = base;
  derived->flags |= CLASSFLAG_NOZERO;

  class_inheritance_stack_set(derived);
  void* x = object_alloc(base);
  EXPECT_EQ(object_class(x), derived);
  EXPECT_EQ(class_inheritance_stack_get(), nullptr);
  std::vector<char> zeros(64 + sizeof(long), 0);
  EXPECT_EQ(std::memcmp(static_cast<char*>(x) + sizeof(object), zeros.data(), zeros.size()), 0);
  object_free(x);

  // A stack class that does not derive from the class allocated is left alone.
  class_inheritance_stack_set(unrelated);
  void* y = object_alloc(base);
  EXPECT_EQ(object_class(y), base);
  EXPECT_EQ(class_inheritance_stack_get(), unrelated);
  class_inheritance_stack_set(nullptr);
  object_free(y);
}

TEST(ObjectAlloc, BoxClassesTakeThePatcherAndTheFreshBox) {
  struct Case {
    int32_t flags;
    bool fresh;
    bool expect_box;
  };
  const Case cases[] = {
      {CLASSFLAG_BOX, true, true},
      {CLASSFLAG_BOX | CLASSFLAG_UI, true, false},
      {CLASSFLAG_BOX, false, false},
      {0, true, false},
  };
  zubclass* holder = object_thing_class("ot_holder");
  ObjectClassGuard guard(holder);
  void* patcher = object_alloc(holder);
  void* box = object_alloc(holder);
  symbol* poundp = gensym("#P");
  symbol* poundb = gensym("#B");
  void* saved_p = poundp->thing;
  void* saved_b = poundb->thing;
  poundp->thing = patcher;
  poundb->thing = box;
  for (const Case& k : cases) {
    zubclass* c = object_thing_class("ot_boxed");
    c->flags |= k.flags;
    g_jnewobj_fresh_poundb = k.fresh;
    void* x = object_alloc(c);
    void* got = nullptr;
    object_obex_lookup(x, gensym("#B"), &got);
    EXPECT_EQ(got, k.expect_box ? box : nullptr) << k.flags << " " << k.fresh;
    object_obex_lookup(x, gensym("#P"), &got);
    EXPECT_EQ(got, (k.flags & CLASSFLAG_BOX) ? patcher : nullptr);
    if (k.flags & CLASSFLAG_BOX) {
      EXPECT_EQ(g_jnewobj_fresh_poundb, 0);
    }
    object_free(x);
    class_free(c);
  }
  g_jnewobj_fresh_poundb = 0;
  poundp->thing = saved_p;
  poundb->thing = saved_b;
  object_free(patcher);
  object_free(box);
}

TEST(ObjectNotify, SelfClientsAndBoxes) {
  g_object_log.clear();
  zubclass* c = object_thing_class("ot_notify");
  ObjectClassGuard guard(c);
  void* x = object_alloc(c);
  EXPECT_EQ(object_notify(x, gensym("ping"), nullptr), 0);  // no obex: nobody hears
  listen_to_self(x);
  EXPECT_EQ(object_notify(x, gensym("ping"), nullptr), 0);
  // An attached client hears it too, while the has-clients flag is set.
  void* client = object_alloc(c);
  ASSERT_EQ(object_attach_byptr_register(client, x, gensym("nobox")), ERR_NONE);
  EXPECT_EQ(object_notify(x, gensym("pong"), nullptr), 0);
  object_obex_has_clients_set(x, 0);
  EXPECT_EQ(object_notify(x, gensym("pung"), nullptr), 0);
  object_obex_has_clients_set(x, 1);
  EXPECT_EQ(g_object_log, (std::vector<std::string>{"notify ping self", "notify pong self",
                                             "notify pong other", "notify pung self"}));
  object_free(client);

  // A box object passes what it hears on to its box, unless it draws itself.
  g_object_log.clear();
  zubclass* boxed = object_thing_class("ot_inbox");
  ObjectClassGuard guard2(boxed);
  boxed->flags |= CLASSFLAG_BOX;
  void* inner = object_alloc(boxed);
  object_obex_store(inner, gensym("#B"), x);
  object_notify(inner, gensym("changed"), nullptr);
  boxed->flags |= CLASSFLAG_UI;
  object_notify(inner, gensym("drawn"), nullptr);
  EXPECT_EQ(g_object_log, std::vector<std::string>{"notify changed self"});

  object_free(inner);
  object_free(x);
  EXPECT_EQ(object_notify(x, gensym("ping"), nullptr), ERR_GENERIC);
  EXPECT_EQ(object_notify(nullptr, gensym("ping"), nullptr), ERR_GENERIC);
}

// A setter that frees its object and perhaps makes another, which small objects' slots being
// handed out again at once puts at the same address, naming `box` its box.
struct Replacing {
  zubclass* next;
  void* made;
  void* box;
};
Replacing g_replacing;
long replacing_set(thing* x, void*, long, atom*) {
  object_free(x);
  g_replacing.made = g_replacing.next ? object_alloc(g_replacing.next) : nullptr;
  if (g_replacing.made) {
    listen_to_self(g_replacing.made);
    object_obex_store(g_replacing.made, gensym("#B"), g_replacing.box);
  }
  return 0;
}

// The notice of a change goes to whatever the setter left at the address: nobody when it freed
// the object, the new object when one took its place, as its own class has it (the freed one's
// was a box class, which would have passed the notice on to the box).
TEST(ObjectNotify, ChangesReachWhatTheSetterLeftAtTheAddress) {
  zubclass* c = object_thing_class("ot_replaced");
  ObjectClassGuard guard(c);
  c->flags |= CLASSFLAG_BOX;
  class_addattr(c, attr_offset_new("val", gensym("long"), 0, nullptr,
                                   zub::to_method(&replacing_set), long(offsetof(thing, value))));
  zubclass* other = object_thing_class("ot_replacement");
  ObjectClassGuard guard2(other);
  void* box = object_alloc(other);
  listen_to_self(box);
  for (zubclass* next : {static_cast<zubclass*>(nullptr), other}) {
    SCOPED_TRACE(next ? "replaced" : "freed");
    g_object_log.clear();
    g_replacing = {next, nullptr, box};
    void* x = object_alloc(c);
    listen_to_self(x);
    atom v;
    atom_setlong(&v, 3);
    object_attr_setvalueof(x, gensym("val"), 1, &v);
    std::vector<std::string> heard{"notify willfree self", "notify free self"};
    if (next) {
      ASSERT_EQ(g_replacing.made, x) << "the new object took the freed slot";
      heard.push_back("notify attr_modified self");
    }
    EXPECT_EQ(g_object_log, heard);
    if (g_replacing.made) object_free(g_replacing.made);
  }
  g_object_log.clear();
  object_free(box);
}

TEST(ObjectAttributes, AddDeleteAndChuck) {
  g_object_log.clear();
  zubclass* c = object_thing_class("ot_own");
  ObjectClassGuard guard(c);
  void* x = object_alloc(c);
  EXPECT_EQ(object_deleteattr(x, gensym("ot_a")), ERR_GENERIC);  // no obex
  listen_to_self(x);
  EXPECT_EQ(object_deleteattr(x, gensym("ot_a")), ERR_GENERIC);  // no table
  EXPECT_EQ(object_addattr(x, nullptr), ERR_INVALID_PTR);

  object_test_attr* a = object_make_attr("ot_a");
  object_test_attr* b = object_make_attr("ot_b");
  ASSERT_EQ(object_addattr(x, a), 0);
  ASSERT_EQ(object_addattr(x, b), 0);
  void* table = nullptr;
  hashtab_lookup(static_cast<hashtab*>(object_obex_get(x)), gensym("attributes"), &table);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(zub::object_mobex(x)->attributes, table);
  EXPECT_EQ(object_deleteattr(x, gensym("ot_missing")), 0);
  EXPECT_EQ(object_deleteattr(x, gensym("ot_a")), 0);
  EXPECT_FALSE(zub::object_valid(a));
  EXPECT_EQ(object_chuckattr(x, gensym("ot_b")), 0);
  EXPECT_TRUE(zub::object_valid(b));
  EXPECT_EQ(g_object_log, (std::vector<std::string>{"notify attr_added self", "notify attr_added self",
                                             "notify attr_deleted self"}));
  object_free(b);
  object_free(x);
}

TEST(ObjectMethods, OwnMethodsAndStickyItems) {
  zubclass* c = object_thing_class("ot_methods");
  ObjectClassGuard guard(c);
  void* x = object_alloc(c);
  EXPECT_EQ(object_deletemethod(x, gensym("ot_m")), ERR_GENERIC);
  EXPECT_EQ(object_addmethod(nullptr, zub::to_method(&free_a), "ot_m", 0), ERR_INVALID_PTR);
  object_test_attr* label = object_make_attr("label");
  ASSERT_EQ(object_sticky(x, gensym("sticky_method"), gensym("label"), label), 0);
  ASSERT_EQ(object_addmethod(x, zub::to_method(&free_a), "ot_m", ATYPE_LONG, 0), 0);
  EXPECT_TRUE(c->flags & CLASSFLAG_OBJECTMETHODS);

  void* methods = nullptr;
  ASSERT_EQ(object_obex_lookup(x, gensym("methods"), &methods), 0);
  void* mo = nullptr;
  ASSERT_EQ(hashtab_lookup(static_cast<hashtab*>(methods), gensym("ot_m"), &mo), 0);
  EXPECT_EQ(static_cast<method_object*>(mo)->messlist.fn, zub::to_method(&free_a));
  mobex* mm = zub::object_mobex(mo);
  ASSERT_NE(mm, nullptr);
  void* sticky_clone = nullptr;
  EXPECT_EQ(hashtab_lookup(mm->attributes, gensym("label"), &sticky_clone), 0);
  EXPECT_NE(sticky_clone, label);

  EXPECT_EQ(object_deletemethod(x, gensym("ot_m")), 0);
  EXPECT_FALSE(zub::object_valid(mo));
  EXPECT_EQ(object_sticky_clear(x, gensym("sticky_method"), gensym("ot_none")), ERR_GENERIC);
  EXPECT_EQ(object_sticky_clear(x, gensym("sticky_method"), gensym("all")), 0);
  EXPECT_FALSE(zub::object_valid(label));
  object_free(x);
}

TEST(ObjectClone, CopiesTheInstanceButNotTheStore) {
  zubclass* c = class_new("ot_clonable", nullptr, nullptr, sizeof(thing) + sizeof(void*),
                          nullptr, 0);
  ObjectClassGuard guard(c);
  class_obexoffset_set(c, long(sizeof(thing)));
  class_addmethod(c, zub::direct_method<&object_clone_generic>(), "object_clone", ATYPE_CANT, 0);
  auto* x = static_cast<thing*>(object_alloc(c));
  x->value = 99;
  object_test_attr* own = object_make_attr("ot_own");
  object_addattr(x, own);

  EXPECT_TRUE(object_clonable(x));
  auto* y = static_cast<thing*>(object_clone(x));
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->value, 99);
  EXPECT_NE(object_obex_get(y), object_obex_get(x));
  void* copy = nullptr;
  ASSERT_EQ(hashtab_lookup(zub::object_mobex(y)->attributes, gensym("ot_own"), &copy), 0);
  EXPECT_NE(copy, own);
  EXPECT_EQ(object_clone_generic(nullptr), nullptr);
  object_free(y);
  object_free(x);

  zubclass* plain = object_thing_class("ot_unclonable");
  ObjectClassGuard guard2(plain);
  EXPECT_FALSE(class_clonable(plain));
}

TEST(ObjectAttrLock, LocksRecursivelyAndUnlocks) {
  zubclass* c = object_thing_class("ot_lock");
  ObjectClassGuard guard(c);
  void* x = object_alloc(c);
  EXPECT_EQ(object_attr_unlock(x), ERR_GENERIC);
  EXPECT_EQ(object_attr_lock(x), 0);
  EXPECT_EQ(object_attr_lock(x), 0);
  EXPECT_EQ(object_attr_unlock(x), 0);
  EXPECT_EQ(object_attr_unlock(x), 0);
  EXPECT_NE(class_findbyname(gensym("nobox"), gensym("mutex_object")), nullptr);
  object_free(x);
}

// Creators called by name.
void* maker_new(long n, symbol* s) {
  auto* x = static_cast<thing*>(object_alloc(class_findbyname(gensym("nobox"), gensym("ot_maker"))));
  if (x) x->value = n * 1000 + long(std::strlen(s->name));
  return x;
}

TEST(ObjectNew, ByNameWithWordsOrAtoms) {
  zubclass* c = class_new("ot_maker", zub::to_method(&maker_new), nullptr, sizeof(thing), nullptr,
                          ATYPE_LONG, ATYPE_SYMBOL, 0);
  ObjectClassGuard guard(c);
  ASSERT_EQ(class_register(gensym("nobox"), c), 0);

  auto* a = static_cast<thing*>(
      object_new_imp(gensym("nobox"), gensym("ot_maker"), reinterpret_cast<void*>(7),
                     gensym("four"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, 7004);

  atom av[2];
  atom_setfloat(&av[0], 3.9);
  atom_setsym(&av[1], gensym("ab"));
  auto* b = static_cast<thing*>(object_new_typed(gensym("nobox"), gensym("ot_maker"), 2, av));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->value, 3002);

  EXPECT_EQ(object_new_typed(gensym("nobox"), gensym("ot_no_such_class"), 0, nullptr), nullptr);
  EXPECT_EQ(object_new_imp(gensym("nobox"), gensym("ot_no_such_class"), nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  object_free(a);
  object_free(b);
}

TEST(ObjectClass, NamesAndComparisons) {
  zubclass* c = object_thing_class("ot_named");
  ObjectClassGuard guard(c);
  class_register(gensym("ot_space"), c);
  void* x = object_alloc(c);
  EXPECT_EQ(object_class(x), c);
  EXPECT_EQ(object_classname(x), gensym("ot_named"));
  EXPECT_TRUE(object_classname_compare(x, gensym("ot_named")));
  EXPECT_FALSE(object_classname_compare(x, nullptr));
  EXPECT_EQ(object_namespace(x), gensym("ot_space"));
  object_free(x);
  EXPECT_EQ(object_class(x), nullptr);
  EXPECT_EQ(object_classname(x), gensym(""));
  EXPECT_EQ(object_class(nullptr), nullptr);
}

// Validity and class are answered from the registry for objects of every size (small ones live
// in slots that are handed out again), and a slot's next occupant never inherits its previous
// owner's class. Records that mark themselves live are read: clearing their magic word ends
// their validity at once.
TEST(ObjectClass, ValidityAndClassFollowEachLifeOfAnAddress) {
  const size_t sizes[] = {sizeof(thing), 600, 3000, 9000};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    zubclass* c = class_new("ot_sized", nullptr, nullptr, long(size), nullptr, 0);
    ObjectClassGuard guard(c);
    zubclass* other = class_new("ot_other_owner", nullptr, nullptr, long(size), nullptr, 0);
    ObjectClassGuard other_guard(other);
    void* x = object_alloc(c);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(zub::object_valid(x));
    EXPECT_EQ(object_class(x), c);
    object_free(x);
    EXPECT_FALSE(zub::object_valid(x));
    EXPECT_EQ(object_class(x), nullptr);

    // Whatever takes the memory next is judged by its own life.
    std::vector<void*> made;
    bool reused = false;
    for (int i = 0; i < 200 && !reused; ++i) {  // small objects get the same slot at once
      void* y = object_alloc(other);
      made.push_back(y);
      reused = y == x;
      EXPECT_EQ(object_class(y), other);
    }
    for (void* y : made) object_free(y);
    void* block = sysmem_newptr(size);
    EXPECT_FALSE(zub::object_valid(block)) << "a plain block is no object";
    sysmem_freeptr(block);
  }

  // A record in a block of its own that its owner marks live.
  zubclass* c = object_thing_class("ot_marked");
  ObjectClassGuard guard(c);
  auto* rec = static_cast<thing*>(sysmem_newptrclear(sizeof(thing)));
  rec->ob.messlist = c->messlist + 1;
  rec->ob.magic = OBJECT_MAGIC;
  zub::object_mark_live(&rec->ob);
  EXPECT_TRUE(zub::object_valid(rec));
  EXPECT_EQ(object_class(rec), c);
  rec->ob.magic = 0;
  EXPECT_FALSE(zub::object_valid(rec));
  EXPECT_EQ(object_class(rec), nullptr);
  zub::object_mark_dead(&rec->ob);
  sysmem_freeptr(rec);
}

// Every class check gives one answer for each kind of address, whichever way it reads the
// registry: a live object, a freed one, an address inside one or just before it, a plain block,
// a static word and the first addresses. None but the live object is an object or has a class.
TEST(ObjectClass, EveryCheckAgreesOnEachKindOfAddress) {
  zubclass* c = object_thing_class("ot_checks");
  ObjectClassGuard guard(c);
  void* live = object_alloc(c);
  void* freed = object_alloc(c);
  ASSERT_NE(live, nullptr);
  ASSERT_NE(freed, nullptr);
  object_free(freed);
  void* block = sysmem_newptr(sizeof(thing));
  static long word = 0;
  char* in = static_cast<char*>(live);
  struct Case {
    const char* what;
    void* x;
    bool object;
  } cases[] = {
      {"live", live, true},        {"freed", freed, false},
      {"inside", in + 16, false},  {"inside by a word", in + 8, false},
      {"before", in - 16, false},  {"plain block", block, false},
      {"static", &word, false},    {"null", nullptr, false},
      {"first addresses", reinterpret_cast<void*>(uintptr_t(8)), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    zubclass* want = k.object ? c : nullptr;
    EXPECT_EQ(zub::object_valid(k.x), k.object);
    EXPECT_EQ(zub::object_valid_inline(k.x), k.object);
    EXPECT_EQ(object_class(k.x), want);
    EXPECT_EQ(zub::object_valid_class(k.x), want);
    EXPECT_EQ(object_classname(k.x), k.object ? gensym("ot_checks") : gensym(""));
    EXPECT_EQ(object_classname_compare(k.x, gensym("ot_checks")), k.object ? 1 : 0);
    zub::ArenaRecord* at = nullptr;
    EXPECT_EQ(zub::object_class_for_free(k.x, &at), want);
    zub::ObjectLife life;
    EXPECT_EQ(zub::object_valid_life(k.x, &life), k.object);
    if (k.object) {
      EXPECT_EQ(life.cls, c);
    }
  }
  sysmem_freeptr(block);
  object_free(live);
}

// A static record its owner marks live, as the new-object receiver is: checks read its header
// while its life holds, so a method list replaced afterwards names the class, and every way its
// life ends (marked dead, freed) is seen at once; its memory stays its owner's.
TEST(ObjectClass, RecordsMarkedLiveByHandAnswerFromTheirHeader) {
  static thing record{};
  zubclass* first = object_thing_class("ot_pinned_a");
  zubclass* second = object_thing_class("ot_pinned_b");
  ObjectClassGuard guard_first(first), guard_second(second);
  record.ob.messlist = first->messlist + 1;
  record.ob.magic = OBJECT_MAGIC;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_FALSE(zub::object_valid(&record));
    zub::object_mark_live(&record.ob);
    EXPECT_TRUE(zub::object_valid(&record));
    EXPECT_EQ(object_class(&record), first);
    EXPECT_EQ(zub::object_valid_class(&record), first);
    EXPECT_EQ(object_classname(&record), gensym("ot_pinned_a"));
    record.ob.messlist = second->messlist + 1;
    EXPECT_EQ(object_class(&record), second) << "the header is read, not a kept class";
    record.ob.messlist = first->messlist + 1;
    zub::object_mark_dead(&record.ob);
    EXPECT_FALSE(zub::object_valid(&record));
    EXPECT_EQ(object_class(&record), nullptr);
  }
  zub::object_mark_live(&record.ob);
  EXPECT_EQ(object_free(&record), 0);
  EXPECT_FALSE(zub::object_valid(&record));
  EXPECT_EQ(record.ob.magic, 0) << "the free ends the life, then clears the magic word";
}

}  // namespace
