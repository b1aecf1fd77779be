// Registration, attachment and notification: holders and their counts, refusals and their
// console texts, "obj:" names, unique names, retain counts, clients and what they hear (also
// when the walk is changed under it), freed servers, subscriptions and the debug lines.
#include "kernel/runtime/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"
#include "tests/support/stdout_capture.h"

namespace {

using zub::test::ConsoleRow;
using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::S;

// What a client heard: notify (client, sender's name, message, sender, data).
struct Note {
  void* client;
  std::string sender_name;
  std::string msg;
  void* sender;
  void* data;
  bool operator==(const Note&) const = default;
  bool operator<(const Note& o) const {
    return std::tie(msg, client, sender) < std::tie(o.msg, o.client, o.sender);
  }
};
std::vector<Note> g_registry_notes;

// What a client does when it hears "kick".
enum class Kick { None, DetachOthers, FreeOthers, UnregisterSender };

struct registry_thing {
  object ob;
  Kick on_kick;
  std::vector<void*>* others;
};

void* registry_thing_notify(registry_thing* x, symbol* name, symbol* msg, void* sender, void* data) {
  g_registry_notes.push_back({x, name ? name->name : "(null)", msg->name, sender, data});
  if (!x->others) return nullptr;
  // A client that ends the sender's registration does so again when told "free".
  if (msg != S("kick") && !(x->on_kick == Kick::UnregisterSender && msg == S("free")))
    return nullptr;
  switch (x->on_kick) {
    case Kick::DetachOthers:
      for (void* o : *x->others)
        if (o != x) object_detach_byptr(o, sender);
      break;
    case Kick::FreeOthers:
      for (void*& o : *x->others) {
        if (o != x && o) {
          object_free(o);
          o = nullptr;
        }
      }
      break;
    case Kick::UnregisterSender:
      object_unregister(sender);
      break;
    case Kick::None:
      break;
  }
  return nullptr;
}

// A copy for the holders of a renamed registration.
void* thing_newcopy(registry_thing* x);

zubclass* registry_make_class(const char* name) {
  zubclass* c = class_new(name, nullptr, nullptr, sizeof(registry_thing), nullptr, 0);
  class_addmethod(c, zub::direct_method<&registry_thing_notify>(), "notify", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&thing_newcopy>(), "newcopy", ATYPE_CANT, 0);
  class_register(S("nobox"), c);
  return c;
}
zubclass* registry_thing_class() {
  static zubclass* c = registry_make_class("rt_thing");
  return c;
}
zubclass* registry_other_class() {
  static zubclass* c = registry_make_class("rt_other");
  return c;
}
zubclass* dict_class() {
  static zubclass* c = registry_make_class("rt_dict");
  return c;
}

void* thing_newcopy(registry_thing* x) { return object_alloc(object_class(x)); }

// Objects made by a test; those still alive are freed after it.
class RegistryObjects {
 public:
  ~RegistryObjects() {
    for (void* o : made_)
      if (zub::object_valid(o)) object_free(o);
  }
  void* make(zubclass* c = registry_thing_class()) {
    void* o = object_alloc(c);
    EXPECT_NE(o, nullptr);
    made_.push_back(o);
    return o;
  }
  // Frees one now (its address may be handed out again before the test ends).
  void free(void* o) {
    made_.erase(std::find(made_.begin(), made_.end(), o));
    object_free(o);
  }

 private:
  std::vector<void*> made_;
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { g_registry_notes.clear(); }
  RegistryObjects objects;
  RecordingConsole console;
};

int32_t registry_count_of(void* x) {
  reg_object* r = zub::reg_object_of(x);
  return r ? r->count : -1;
}
int32_t retain_of(void* x) {
  mobex* m = zub::object_mobex(x);
  return m ? m->retain : -1;
}

TEST_F(RegistryTest, HoldersOfOneRegistration) {
  symbol* ns = S("nobox");
  void* a = objects.make();
  void* client = objects.make();
  EXPECT_EQ(object_register(ns, S("rt_x"), a), a);
  EXPECT_EQ(object_register(ns, S("rt_x"), a), a);
  EXPECT_EQ(registry_count_of(a), 2);
  EXPECT_EQ(retain_of(a), 2);
  ASSERT_EQ(object_attach(ns, S("rt_x"), client), a);
  // The record shows its count as "refcount", which users cannot set.
  reg_object* rec = zub::reg_object_of(a);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(rec, S("refcount"), &ac, &av), ERR_NONE);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getlong(av), 2);
  sysmem_freeptr(av);
  EXPECT_EQ(object_attr_usercanset(rec, S("refcount")), 0);

  // One holder goes: the registration stays and nobody is told anything.
  EXPECT_EQ(object_unregister(a), ERR_GENERIC);
  EXPECT_EQ(object_findregistered(ns, S("rt_x")), a);
  EXPECT_EQ(registry_count_of(a), 1);
  EXPECT_TRUE(g_registry_notes.empty());
  // The last one: clients hear "free" from the registered name, and the name is free again.
  EXPECT_EQ(object_unregister(a), ERR_NONE);
  EXPECT_EQ(g_registry_notes, (std::vector<Note>{{client, "rt_x", "free", a, nullptr}}));
  EXPECT_EQ(object_findregistered(ns, S("rt_x")), nullptr);
  EXPECT_EQ(zub::reg_object_of(a), nullptr);
  EXPECT_TRUE(zub::object_valid(a));  // unregistering does not free
  EXPECT_EQ(zub::object_mobex(client)->attach_count, 0);
  // An object that is not registered ends nothing.
  EXPECT_EQ(object_unregister(a), ERR_NONE);
  EXPECT_TRUE(console.rows().empty());
}

TEST_F(RegistryTest, ANameTakenByAnotherObject) {
  symbol* ns = S("nobox");
  void* a = objects.make();
  void* b = objects.make();
  void* c = objects.make(registry_other_class());
  ASSERT_EQ(object_register(ns, S("rt_taken"), a), a);
  // Same class: the newcomer is freed and the registered object gains a holder.
  EXPECT_EQ(object_register(ns, S("rt_taken"), b), a);
  EXPECT_FALSE(zub::object_valid(b));
  EXPECT_EQ(registry_count_of(a), 2);
  EXPECT_EQ(retain_of(a), 2);
  // Another class: the newcomer is freed and nothing is answered.
  EXPECT_EQ(object_register(ns, S("rt_taken"), c), nullptr);
  EXPECT_FALSE(zub::object_valid(c));
  EXPECT_EQ(registry_count_of(a), 2);
  EXPECT_EQ(object_findregistered(ns, S("rt_taken")), a);
  // Freeing once per holder: the second free ends the registration and the object.
  object_free(a);
  EXPECT_EQ(object_findregistered(ns, S("rt_taken")), a);
  object_free(a);
  EXPECT_FALSE(zub::object_valid(a));
  EXPECT_EQ(object_findregistered(ns, S("rt_taken")), nullptr);
}

TEST_F(RegistryTest, RefusalsLeaveTheTablesAlone) {
  void* a = objects.make();
  void* b = objects.make();
  ASSERT_EQ(object_register(S("nobox"), S("rt_here"), a), a);
  EXPECT_EQ(object_register(S("box"), S("rt_there"), a), nullptr);
  // A single-symbol name is refused, but the object is answered.
  EXPECT_EQ(object_register(S("nobox"), S("obj:nobox:rt_b"), b), b);
  EXPECT_EQ(zub::reg_object_of(b), nullptr);
  EXPECT_EQ(object_findregistered(S("box"), S("rt_there")), nullptr);
  EXPECT_EQ(object_findregistered(S("nobox"), S("rt_here")), a);
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{
                "object_register: object already registered in nobox, cannot reregister in box",
                "object_register: trying to register object using single symbol registered "
                "object syntax obj:nobox:rt_b"}));
  // The empty name unregisters; the empty name space has no table.
  EXPECT_EQ(object_register(S("nobox"), S(""), a), a);
  EXPECT_EQ(object_findregistered(S("nobox"), S("rt_here")), nullptr);
  EXPECT_EQ(object_register(S(""), S("rt_here"), a), nullptr);
  EXPECT_EQ(object_register(S("nobox"), S("rt_here"), nullptr), nullptr);

  // An object without a store could never leave the table again: it is not registered.
  console.clear();
  zubclass* small = class_new("rt_storeless", nullptr, nullptr, sizeof(object), nullptr, 0);
  small->small_header = 1;
  void* storeless = object_alloc(small);
  EXPECT_EQ(object_register(S("nobox"), S("rt_storeless"), storeless), nullptr);
  EXPECT_EQ(object_findregistered(S("nobox"), S("rt_storeless")), nullptr);
  // Nor can it be a client: it could not be detached when freed.
  ASSERT_EQ(object_register(S("nobox"), S("rt_host"), b), b);
  EXPECT_EQ(object_attach(S("nobox"), S("rt_host"), storeless), nullptr);
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"reg_object_new: no mobex for rt_storeless",
                                      "object_attach: rt_storeless cannot be attached: it has "
                                      "no obex"}));
  object_free(storeless);
  class_free(small);
}

TEST_F(RegistryTest, SingleSymbolNames) {
  void* x = objects.make();
  void* y = objects.make();
  void* z = objects.make();
  ASSERT_EQ(object_register(S("rt_ns"), S("alpha"), x), x);
  ASSERT_EQ(object_register(S("box"), S("rt_y"), y), y);
  ASSERT_EQ(object_register(S("rt_ns"), S("a:b"), z), z);
  EXPECT_EQ(reg_object_singlesym(S("rt_ns"), S("alpha")), S("obj:rt_ns:alpha"));
  EXPECT_EQ(reg_object_singlesym(S("rt_ns"), S("nothere")), nullptr);

  struct Case {
    const char* text;
    zub_err result;
    const char* ns;
    const char* name;
  };
  for (const Case& c : {Case{"obj:rt_ns:alpha", ERR_NONE, "rt_ns", "alpha"},
                        Case{"obj:rt_ns:a:b", ERR_NONE, "rt_ns", "a:b"},
                        Case{"obj:rt_ns:nothere", ERR_GENERIC, nullptr, nullptr},
                        Case{"obj:rt_ns", ERR_GENERIC, nullptr, nullptr},
                        Case{"obj::alpha", ERR_GENERIC, nullptr, nullptr},
                        Case{"obj:rt_ns:", ERR_GENERIC, nullptr, nullptr},
                        Case{"rt_ns:alpha", ERR_GENERIC, nullptr, nullptr}}) {
    symbol* ns = S("junk");
    symbol* name = S("junk");
    EXPECT_EQ(reg_object_singlesym_split(S(c.text), &ns, &name), c.result) << c.text;
    EXPECT_EQ(ns, c.ns ? S(c.ns) : nullptr) << c.text;
    EXPECT_EQ(name, c.name ? S(c.name) : nullptr) << c.text;
  }

  // Looked up in their own name space, which must be the one asked for.
  EXPECT_EQ(object_findregistered(S("rt_ns"), S("obj:rt_ns:alpha")), x);
  EXPECT_TRUE(console.rows().empty());
  EXPECT_EQ(object_findregistered(S("nobox"), S("obj:box:rt_y")), nullptr);
  EXPECT_EQ(console.texts(), std::vector<std::string>{
                                 "object_findregistered: looking for single sym registered object "
                                 "obj:box:rt_y in namespace:nobox, but found in box"});
  EXPECT_EQ(object_findregistered(S("rt_ns"), nullptr), nullptr);
  EXPECT_EQ(object_findregistered(S("rt_ns"), S("")), nullptr);
  EXPECT_EQ(object_findregistered(nullptr, S("alpha")), nullptr);
}

TEST_F(RegistryTest, RenamingAndCopiesForOtherHolders) {
  symbol* ns = S("nobox");
  void* a = objects.make();
  void* client = objects.make();
  ASSERT_EQ(object_register(ns, S("rt_one"), a), a);
  ASSERT_EQ(object_attach(ns, S("rt_one"), client), a);
  // A single holder: the object moves to the new name; the old name's clients hear "free".
  EXPECT_EQ(object_register(ns, S("rt_two"), a), a);
  EXPECT_EQ(object_findregistered(ns, S("rt_one")), nullptr);
  EXPECT_EQ(object_findregistered(ns, S("rt_two")), a);
  EXPECT_EQ(g_registry_notes, (std::vector<Note>{{client, "rt_one", "free", a, nullptr}}));
  symbol* got_ns = nullptr;
  symbol* got_name = nullptr;
  EXPECT_EQ(object_findregisteredbyptr(&got_ns, &got_name, a), ERR_NONE);
  EXPECT_EQ(got_ns, ns);
  EXPECT_EQ(got_name, S("rt_two"));

  // Two holders: the object stays for the other one and a copy ("newcopy") takes the new name.
  ASSERT_EQ(object_register(ns, S("rt_two"), a), a);
  auto* copy = static_cast<object*>(object_register(ns, S("rt_three"), a));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, a);
  EXPECT_EQ(object_findregistered(ns, S("rt_two")), a);
  EXPECT_EQ(object_findregistered(ns, S("rt_three")), copy);
  EXPECT_EQ(registry_count_of(a), 1);
  object_free(copy);
  EXPECT_EQ(object_findregisteredbyptr(&got_ns, &got_name, client), ERR_GENERIC);
  EXPECT_EQ(got_name, nullptr);
}

// A store that lost the name of its registration (written over from outside): the name is still
// found by the object's address, with a warning; after a move to another name that one, and
// after the registration ended nothing.
TEST_F(RegistryTest, ANameLostByTheStoreIsFoundByAddress) {
  symbol* ns = S("rt_lost");
  symbol* other = S("rt_lost_other");
  void* a = objects.make();
  void* b = objects.make();
  void* elsewhere = objects.make();
  ASSERT_EQ(object_register(ns, S("first"), a), a);
  ASSERT_EQ(object_register(ns, S("before"), b), b);
  ASSERT_EQ(object_register(ns, S("second"), b), b);
  // The same name in another name space belongs to another object.
  ASSERT_EQ(object_register(other, S("first"), elsewhere), elsewhere);
  struct Case {
    void* x;
    symbol* ns;
    const char* name;
  };
  for (const Case& c : {Case{a, ns, "first"}, Case{b, ns, "second"},
                        Case{elsewhere, other, "first"}}) {
    mobex* m = zub::object_mobex(c.x);
    ASSERT_NE(m, nullptr);
    symbol* kept = m->reg_name;
    m->reg_name = nullptr;
    symbol* got_ns = nullptr;
    symbol* got_name = nullptr;
    zub::test::StdoutCapture out;
    EXPECT_EQ(object_findregisteredbyptr(&got_ns, &got_name, c.x), ERR_NONE) << c.name;
    EXPECT_EQ(out.finish(), "warning. registered object doesn't have name set in mobex\n");
    EXPECT_EQ(got_ns, c.ns) << c.name;
    EXPECT_EQ(got_name, S(c.name));
    m->reg_name = kept;
  }
  ASSERT_EQ(object_unregister(a), ERR_NONE);
  symbol* got_name = S("stale");
  EXPECT_EQ(object_findregisteredbyptr(nullptr, &got_name, a), ERR_GENERIC);
  EXPECT_EQ(got_name, nullptr);
}

TEST_F(RegistryTest, NameSpaceTablesAndNames) {
  struct Case {
    const char* ns;
    int32_t slots;
  };
  for (const Case& c : {Case{"box", 10007}, Case{"nobox", 10007}, Case{"kyvern", 1999},
                        Case{"dictionary", 1999}, Case{"rt_small", 257}}) {
    object_findregistered(S(c.ns), S("rt_anything"));  // lookups make the table too
    hashtab* t = reg_object_namespace_lookup(S(c.ns));
    ASSERT_NE(t, nullptr) << c.ns;
    EXPECT_EQ(t->slotcount, c.slots) << c.ns;
  }
  EXPECT_EQ(zub::reg_object_pointermap()->slotcount, 3499);
  EXPECT_EQ(reg_object_namespace_lookup(S("rt_never_used")), nullptr);
  EXPECT_EQ(reg_object_namespace_lookup(nullptr), nullptr);

  void* a = objects.make();
  void* b = objects.make();
  object_register(S("rt_listed"), S("first"), a);
  object_register(S("rt_listed"), S("second"), b);
  long n = 0;
  symbol** names = nullptr;
  ASSERT_EQ(object_register_getnames(S("rt_listed"), &n, &names), ERR_NONE);
  std::vector<std::string> got;
  for (long i = 0; i < n; ++i) got.push_back(names[i]->name);
  sysmem_freeptr(names);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(object_register_getnames(S(""), &n, &names), ERR_GENERIC);
}

TEST_F(RegistryTest, UniqueNames) {
  struct Case {
    const char* text;
    int32_t unique;
  };
  for (const Case& c : {Case{"u123456789", 1}, Case{"u000000000", 1}, Case{"u12345678", 0},
                        Case{"u1234567890", 0}, Case{"x123456789", 0}, Case{"u12345678a", 0},
                        Case{"U123456789", 0}, Case{"", 0}}) {
    EXPECT_EQ(symbol_is_unique(S(c.text)), c.unique) << c.text;
  }
  EXPECT_EQ(symbol_is_unique(nullptr), 0);

  symbol* one = symbol_unique();
  symbol* two = symbol_unique();
  EXPECT_TRUE(symbol_is_unique(one));
  EXPECT_TRUE(symbol_is_unique(two));
  EXPECT_NE(one, two);
  // Made with the length the pool wrote: the same records gensym finds for their text.
  EXPECT_EQ(gensym(one->name), one);
  EXPECT_EQ(lookupsym(two->name, nullptr), two);
  // A registration without a name takes a fresh unique one.
  void* x = objects.make();
  ASSERT_EQ(object_register(S("rt_unique"), nullptr, x), x);
  symbol* name = nullptr;
  ASSERT_EQ(object_findregisteredbyptr(nullptr, &name, x), ERR_NONE);
  EXPECT_TRUE(symbol_is_unique(name));
  EXPECT_EQ(object_findregistered(S("rt_unique"), name), x);
  object_unregister(x);
}

// Released unique names wait in a pool and are reused, oldest first, once more than 10,000 wait.
TEST_F(RegistryTest, ReleasedUniqueNamesAreReusedOldestFirst) {
  void* x = objects.make();
  std::vector<symbol*> released;  // names this test sent to the pool, first release only
  std::vector<symbol*> reused;    // those handed out again, in order
  for (int i = 0; i < 30000 && reused.size() < 2; ++i) {
    ASSERT_EQ(object_register(S("rt_pool"), nullptr, x), x);
    symbol* name = nullptr;
    object_findregisteredbyptr(nullptr, &name, x);
    if (std::find(released.begin(), released.end(), name) != released.end())
      reused.push_back(name);
    else
      released.push_back(name);
    ASSERT_EQ(object_unregister(x), ERR_NONE);
  }
  // Names pooled earlier in the process come back first; then ours, oldest first, and only
  // once more than 10,000 are waiting.
  ASSERT_EQ(reused.size(), 2u);
  EXPECT_EQ(reused[0], released[0]);
  EXPECT_EQ(reused[1], released[1]);
  EXPECT_GT(released.size(), 10000u);
}

// A name handed out again from the pool is no longer waiting there: released once more, it goes
// back to the end of the pool rather than being refused as already pooled.
TEST_F(RegistryTest, AReusedUniqueNameIsPooledAgainWhenReleased) {
  void* x = objects.make();
  std::vector<symbol*> seen;
  symbol* back = nullptr;
  for (int i = 0; i < 30000 && !back; ++i) {
    ASSERT_EQ(object_register(S("rt_again"), nullptr, x), x);
    symbol* name = nullptr;
    object_findregisteredbyptr(nullptr, &name, x);
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      back = name;
      break;
    }
    seen.push_back(name);
    ASSERT_EQ(object_unregister(x), ERR_NONE);
  }
  ASSERT_NE(back, nullptr);
  {
    HookGuard debug(zub::app_services().debug_enabled, +[] { return true; });
    ASSERT_EQ(object_unregister(x), ERR_NONE);
  }
  const std::vector<std::string> texts = console.texts();
  const std::string slated = "object_unregister: slating unique sym " + std::string(back->name) +
                             " for reuse";
  EXPECT_NE(std::find(texts.begin(), texts.end(), slated), texts.end());
  // Released twice more without being handed out, it is refused the second time.
  ASSERT_EQ(object_register(S("rt_again"), back, x), x);
  HookGuard debug(zub::app_services().debug_enabled, +[] { return true; });
  ASSERT_EQ(object_unregister(x), ERR_NONE);
  EXPECT_EQ(console.texts().back(),
            "object_unregister: unique sym " + std::string(back->name) +
                " is already in the unique pool");
}

TEST_F(RegistryTest, RetainAndRelease) {
  void* x = objects.make();
  EXPECT_EQ(object_retain(x), ERR_NONE);
  EXPECT_EQ(retain_of(x), 2);
  EXPECT_EQ(object_release(x), ERR_NONE);
  EXPECT_TRUE(zub::object_valid(x));
  EXPECT_EQ(object_release(x), ERR_NONE);
  EXPECT_FALSE(zub::object_valid(x));

  void* y = objects.make();
  object_retain(y);
  EXPECT_EQ(object_release_canfree(y), 0);
  EXPECT_EQ(object_release_canfree(y), 1);
  EXPECT_EQ(retain_of(y), 0);

  // An object that cannot hold a store cannot be retained.
  zubclass* small = class_new("rt_small_header", nullptr, nullptr, sizeof(object), nullptr, 0);
  small->small_header = 1;
  void* z = object_alloc(small);
  EXPECT_EQ(object_retain(z), ERR_GENERIC);
  object_free(z);
  class_free(small);
}

TEST_F(RegistryTest, ClientsHearNotifications) {
  symbol* ns = S("nobox");
  void* server = objects.make();
  void* c1 = objects.make();
  void* c2 = objects.make();
  ASSERT_EQ(object_register(ns, S("rt_server"), server), server);
  EXPECT_EQ(object_attach(ns, S("rt_server"), c1), server);
  EXPECT_EQ(object_attach(ns, S("rt_server"), c1), server);  // once is enough
  EXPECT_EQ(object_attach_byptr(c2, server), ERR_NONE);
  int data = 0;
  EXPECT_EQ(object_notify(server, S("changed"), &data), ERR_NONE);
  std::sort(g_registry_notes.begin(), g_registry_notes.end());
  std::vector<Note> both = {{c1, "rt_server", "changed", server, &data},
                            {c2, "rt_server", "changed", server, &data}};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(g_registry_notes, both);

  // The server attached to itself hears its own notifications; one client only hears
  // object_notify_specific.
  g_registry_notes.clear();
  EXPECT_EQ(object_attach(ns, S("rt_server"), server), server);
  EXPECT_EQ(object_detach(ns, S("rt_server"), c1), ERR_NONE);
  EXPECT_EQ(object_detach(ns, S("rt_server"), c1), ERR_NONE);  // not attached any more: fine
  object_notify(server, S("once"), nullptr);
  EXPECT_EQ(object_notify_specific(server, S("you"), nullptr, c1), ERR_NONE);
  EXPECT_EQ(g_registry_notes, (std::vector<Note>{{server, "rt_server", "once", server, nullptr},
                                        {c2, "rt_server", "once", server, nullptr},
                                        {c1, "rt_server", "you", server, nullptr}}));
  EXPECT_EQ(object_detach(ns, S("rt_server"), server), ERR_NONE);
  EXPECT_FALSE(zub::object_mobex(server)->flags & OBEX_FLAG_SELFNOTIFY);
  EXPECT_EQ(object_detach_byptr(c2, server), ERR_NONE);
  EXPECT_FALSE(zub::object_mobex(server)->flags & OBEX_FLAG_HASCLIENTS);

  // Nothing registered there.
  EXPECT_EQ(object_attach(ns, S("rt_nobody"), c1), nullptr);
  EXPECT_EQ(object_detach(ns, S("rt_nobody"), c1), ERR_GENERIC);
  EXPECT_EQ(object_attach(ns, S("rt_server"), nullptr), nullptr);
  EXPECT_EQ(object_detach_byptr(c1, c2), ERR_GENERIC);
  EXPECT_TRUE(console.rows().empty());
  EXPECT_EQ(object_attach_byptr(c1, c2), ERR_GENERIC);
  EXPECT_EQ(console.texts(), std::vector<std::string>{
                                 "object_attach_byptr: rt_thing is not registered. trying to "
                                 "attach rt_thing"});
  EXPECT_EQ(object_notify(nullptr, S("x"), nullptr), ERR_GENERIC);
  EXPECT_EQ(object_notify_specific(nullptr, S("x"), nullptr, c1), ERR_GENERIC);
}

// Few clients or many (more than are copied without allocating): each hears every
// notification exactly once.
TEST_F(RegistryTest, EveryClientHearsEachNotificationOnce) {
  for (int count : {1, 8, 9, 40}) {
    SCOPED_TRACE(count);
    g_registry_notes.clear();
    void* server = objects.make();
    symbol* name = S(("rt_many_clients_" + std::to_string(count)).c_str());
    ASSERT_EQ(object_register(S("nobox"), name, server), server);
    std::vector<Note> expected;
    for (int i = 0; i < count; ++i) {
      void* c = objects.make();
      ASSERT_EQ(object_attach(S("nobox"), name, c), server);
      expected.push_back({c, name->name, "ping", server, nullptr});
    }
    EXPECT_EQ(object_notify(server, S("ping"), nullptr), ERR_NONE);
    std::sort(g_registry_notes.begin(), g_registry_notes.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(g_registry_notes, expected);
  }
}

// A client attached to several servers keeps them in a list; freeing it detaches it from all.
TEST_F(RegistryTest, AFreedClientLeavesEveryServer) {
  std::vector<void*> servers;
  void* client = objects.make();
  for (int i = 0; i < 3; ++i) {
    servers.push_back(objects.make());
    ASSERT_EQ(object_attach_byptr_register(client, servers.back(), S("rt_many")), ERR_NONE);
  }
  EXPECT_EQ(zub::object_mobex(client)->attach_count, 3);
  object_detach_byptr(client, servers[1]);
  EXPECT_EQ(zub::object_mobex(client)->attach_count, 2);
  object_detach_byptr(client, servers[0]);
  EXPECT_EQ(zub::object_mobex(client)->attach_count, 1);
  EXPECT_EQ(zub::object_mobex(client)->attached, servers[2]);
  ASSERT_EQ(object_attach_byptr(client, servers[0]), ERR_NONE);
  object_free(client);
  for (void* s : servers) {
    EXPECT_EQ(object_notify(s, S("after"), nullptr), ERR_NONE);
    reg_object* r = zub::reg_object_of(s);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(!r->clients || hashtab_getsize(r->clients) == 0);
  }
  EXPECT_TRUE(g_registry_notes.empty());
}

// A notified client may detach or free the other clients, or end the sender's registration:
// nobody it removed hears the message.
TEST_F(RegistryTest, TheWalkFollowsChangesMadeByClients) {
  for (Kick kick : {Kick::DetachOthers, Kick::FreeOthers, Kick::UnregisterSender}) {
    g_registry_notes.clear();
    void* server = object_alloc(registry_thing_class());
    ASSERT_EQ(object_register(S("rt_walk"), S("srv"), server), server);
    std::vector<void*> clients;
    for (int i = 0; i < 4; ++i) {
      auto* c = static_cast<registry_thing*>(object_alloc(registry_thing_class()));
      c->on_kick = kick;
      c->others = &clients;
      clients.push_back(c);
      ASSERT_EQ(object_attach(S("rt_walk"), S("srv"), c), server);
    }
    object_notify(server, S("kick"), nullptr);
    long kicked = std::count_if(g_registry_notes.begin(), g_registry_notes.end(),
                                [](const Note& n) { return n.msg == "kick"; });
    EXPECT_EQ(kicked, 1) << int(kick);
    object_free(server);
    for (void* c : clients)
      if (c) object_free(c);
  }
}

TEST_F(RegistryTest, AFreedServerTellsItsClients) {
  void* server = objects.make();
  void* client = objects.make();
  ASSERT_EQ(object_register(S("rt_going"), S("srv"), server), server);
  ASSERT_EQ(object_attach(S("rt_going"), S("srv"), client), server);
  object_free(server);
  EXPECT_EQ(g_registry_notes, (std::vector<Note>{{client, "srv", "willfree", server, nullptr},
                                        {client, "srv", "free", server, nullptr}}));
  EXPECT_EQ(object_findregistered(S("rt_going"), S("srv")), nullptr);
  EXPECT_EQ(zub::object_mobex(client)->attach_count, 0);

  // An object that is not registered but listens to itself hears its own "free".
  g_registry_notes.clear();
  void* alone = objects.make();
  ASSERT_EQ(object_obex_autostimulate_set(alone, 1), ERR_NONE);
  object_free(alone);
  EXPECT_EQ(g_registry_notes, (std::vector<Note>{{alone, "(null)", "willfree", alone, nullptr},
                                        {alone, "(null)", "free", alone, nullptr}}));
}

TEST_F(RegistryTest, SubscriptionsAttachWhenAMatchingObjectRegisters) {
  symbol* ns = S("rt_subs");
  void* client = objects.make();
  void* any = objects.make();
  EXPECT_EQ(object_subscribe(ns, S("k"), S("rt_dict"), client), nullptr);
  EXPECT_EQ(object_subscribe(ns, S("k"), S("rt_dict"), client), nullptr);  // already there
  EXPECT_EQ(object_subscribe(ns, S("k"), nullptr, any), nullptr);

  // An object of another class registers: only the subscriber without a class is attached.
  void* other = objects.make(registry_other_class());
  ASSERT_EQ(object_register(ns, S("k"), other), other);
  EXPECT_EQ(g_registry_notes, (std::vector<Note>{{any, "k", "subscribe_attach", other, other}}));
  object_unregister(other);

  // An object of the class asked for registers: both are attached and told.
  g_registry_notes.clear();
  void* dict = objects.make(dict_class());
  ASSERT_EQ(object_register(ns, S("k"), dict), dict);
  std::sort(g_registry_notes.begin(), g_registry_notes.end());
  std::vector<Note> told = {{client, "k", "subscribe_attach", dict, dict},
                            {any, "k", "subscribe_attach", dict, dict}};
  std::sort(told.begin(), told.end());
  EXPECT_EQ(g_registry_notes, told);

  // Subscribing while something is registered attaches at once, whatever its class, and tells
  // only the newcomer.
  g_registry_notes.clear();
  void* late = objects.make();
  EXPECT_EQ(object_subscribe(ns, S("k"), S("rt_nothing_like_it"), late), dict);
  EXPECT_EQ(g_registry_notes, (std::vector<Note>{{late, "k", "subscribe_attach", dict, dict}}));

  // Unsubscribing detaches.
  g_registry_notes.clear();
  EXPECT_EQ(object_unsubscribe(ns, S("k"), S("rt_dict"), client), ERR_NONE);
  EXPECT_EQ(object_unsubscribe(ns, S("k"), S("rt_dict"), client), ERR_GENERIC);
  object_notify(dict, S("ping"), nullptr);
  std::sort(g_registry_notes.begin(), g_registry_notes.end());
  std::vector<Note> pinged = {{any, "k", "ping", dict, nullptr}, {late, "k", "ping", dict, nullptr}};
  std::sort(pinged.begin(), pinged.end());
  EXPECT_EQ(g_registry_notes, pinged);
  object_unregister(dict);

  // A subscriber freed without unsubscribing is forgotten, not attached.
  objects.free(any);
  objects.free(late);
  g_registry_notes.clear();
  void* again = objects.make();
  ASSERT_EQ(object_register(ns, S("k"), again), again);
  EXPECT_TRUE(g_registry_notes.empty());
  EXPECT_FALSE(zub::object_mobex(again)->flags & OBEX_FLAG_HASCLIENTS);
  EXPECT_EQ(object_unsubscribe(ns, S("k"), nullptr, client), ERR_GENERIC);
}

// Registering with self-attachment in one call answers, tells and warns exactly as
// object_register followed by object_attach_byptr(x, x) does.
TEST_F(RegistryTest, RegisteringAttachedToItselfMatchesTheTwoCalls) {
  for (bool one_call : {false, true}) {
    SCOPED_TRACE(one_call ? "one call" : "two calls");
    auto register_self = [&](symbol* ns, symbol* name, void* x) {
      if (one_call) return zub::object_register_selfattach(ns, name, x);
      void* reg = object_register(ns, name, x);
      object_attach_byptr(x, x);
      return reg;
    };
    auto selfnotify = [](void* x) {
      return (zub::object_mobex(x)->flags & OBEX_FLAG_SELFNOTIFY) != 0;
    };
    symbol* ns = S(one_call ? "rt_self1" : "rt_self2");
    g_registry_notes.clear();

    // A fresh name: the object hears its own notifications.
    void* x = objects.make();
    ASSERT_EQ(register_self(ns, S("fresh"), x), x);
    EXPECT_TRUE(selfnotify(x));
    object_notify(x, S("ping"), nullptr);
    EXPECT_EQ(g_registry_notes, (std::vector<Note>{{x, "fresh", "ping", x, nullptr}}));

    // A name waited for: the subscriber is told first, and the object does not hear its own
    // "subscribe_attach".
    g_registry_notes.clear();
    void* sub = objects.make();
    EXPECT_EQ(object_subscribe(ns, S("awaited"), nullptr, sub), nullptr);
    void* y = objects.make();
    ASSERT_EQ(register_self(ns, S("awaited"), y), y);
    EXPECT_EQ(g_registry_notes, (std::vector<Note>{{sub, "awaited", "subscribe_attach", y, y}}));
    EXPECT_TRUE(selfnotify(y));
    object_unsubscribe(ns, S("awaited"), nullptr, sub);

    // Renamed while other holders keep the old name: a copy takes the new one, and the object
    // itself (still registered) is the one attached to itself.
    void* z = objects.make();
    ASSERT_EQ(object_register(ns, S("old"), z), z);
    ASSERT_EQ(object_register(ns, S("old"), z), z);
    void* copy = register_self(ns, S("new"), z);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, z);
    EXPECT_TRUE(selfnotify(z));
    EXPECT_FALSE(selfnotify(copy));
    object_unregister(copy);
    object_free(copy);

    // The empty name unregisters: nothing is left to attach to.
    EXPECT_TRUE(console.rows().empty());
    void* w = objects.make();
    EXPECT_EQ(register_self(ns, S(""), w), w);
    EXPECT_FALSE(selfnotify(w));
    EXPECT_EQ(console.texts(), std::vector<std::string>{
                                   "object_attach_byptr: rt_thing is not registered. trying to "
                                   "attach rt_thing"});
    console.clear();
    for (void* o : {x, y, z}) {
      object_unregister(o);
      object_unregister(o);
    }
  }
}

std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

TEST_F(RegistryTest, DebugLines) {
  symbol* ns = S("rt_debug");
  void* x = objects.make();
  void* client = objects.make();
  // Their stores exist before the switch goes on (making one may register a class, which has
  // debug lines of its own).
  ASSERT_NE(zub::obex_enforce(x), nullptr);
  ASSERT_NE(zub::obex_enforce(client), nullptr);
  HookGuard debug(zub::app_services().debug_enabled, +[] { return true; });
  object_register(ns, S("d"), x);
  hashtab* table = reg_object_namespace_lookup(ns);
  object_register(ns, S("d"), x);
  object_attach(ns, S("d"), client);
  object_attach(ns, S("d"), client);
  object_detach(ns, S("d"), client);
  object_detach(ns, S("d"), client);
  object_free(x);  // one holder of two
  object_unregister(x);
  symbol* unique = S("u999999998");  // a name of the unique form is pooled when released
  object_register(ns, unique, client);
  object_unregister(client);
  // Released again while still waiting in the pool: it is not pooled twice.
  object_register(ns, unique, client);
  object_unregister(client);
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{
                "registering: d in " + ptr(table),
                "object_attach: object " + ptr(client) + " is already attached to object " +
                    ptr(x),
                "object_detach: object " + ptr(client) + " wasn't attached to object " + ptr(x),
                "decrementing: d in " + ptr(table) + ". ref count now 1",
                "unregistering: d in " + ptr(table) + ". ref count now 0",
                "registering: " + std::string(unique->name) + " in " + ptr(table),
                "unregistering: " + std::string(unique->name) + " in " + ptr(table) +
                    ". ref count now 0",
                "object_unregister: slating unique sym " + std::string(unique->name) +
                    " for reuse",
                "registering: " + std::string(unique->name) + " in " + ptr(table),
                "unregistering: " + std::string(unique->name) + " in " + ptr(table) +
                    ". ref count now 0",
                "object_unregister: unique sym " + std::string(unique->name) +
                    " is already in the unique pool"}));
}

}  // namespace
