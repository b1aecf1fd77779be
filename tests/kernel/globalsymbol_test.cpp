// Global symbols: referrers before and after a bind, the notifications they hear, bindings of
// another class under the same key, and how long a binding lives.
#include "kernel/runtime/globalsymbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/kept_objects.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::ConsoleRow;
using zub::test::RecordingConsole;
using zub::test::S;

// What the things heard, in order, as "receiver message data from sender's class". It is shared by
// all of them, and the fixture clears it before each test.
std::vector<std::string> g_globalsymbol_log;

// Works on a copy, so the log itself keeps the order in which the messages came.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

struct GlobalsymbolThing {
  // Must stay first: the kernel's object pointer and the thing's pointer are the same address.
  object ob;
  const char* name;
  // A pointer, because the class is made from a plain size and runs no C++ constructor for a
  // member. Null means nothing more happens on a notice.
  std::function<void(GlobalsymbolThing*)>* on_notify;
};

void* globalsymbol_thing_notify(GlobalsymbolThing* x, symbol*, symbol* msg, void* sender, void* data) {
  // The data is read as a thing, so these tests may pass only things or null with a message.
  std::string d = data ? static_cast<GlobalsymbolThing*>(data)->name : "null";
  g_globalsymbol_log.push_back(std::string(x->name) + " " + msg->name + " " + d + " from " +
                  object_classname(sender)->name);
  // Called after the line is logged, so the callback can read its own message at the end of the
  // log.
  if (x->on_notify && *x->on_notify) (*x->on_notify)(x);
  return nullptr;
}

zubclass* globalsymbol_make_class(const char* name) {
  zubclass* c = class_new(name, nullptr, nullptr, sizeof(GlobalsymbolThing), nullptr, 0);
  class_addmethod(c, zub::direct_method<&globalsymbol_thing_notify>(), "notify", ATYPE_CANT, 0);
  return c;
}
// Made on first use and then shared by the tests, so the class is registered once. Its name
// matters: it is the second half of a binding's key.
zubclass* widget_class() {
  static zubclass* c = globalsymbol_make_class("gs_widget");
  return c;
}
zubclass* gadget_class() {
  static zubclass* c = globalsymbol_make_class("gs_gadget");
  return c;
}
zubclass* widget_b_class() {
  static zubclass* c = globalsymbol_make_class("b_gs_widget");
  return c;
}

class GlobalSymbolTest : public ::testing::Test {
 protected:
  GlobalSymbolTest() { g_globalsymbol_log.clear(); }
  // The fixture keeps the object and frees it, so a test must not free what it gets here.
  GlobalsymbolThing* make(zubclass* c, const char* name) {
    auto* t = static_cast<GlobalsymbolThing*>(object_alloc(c));
    t->name = name;
    return objects_.keep(t);
  }

  RecordingConsole console;
  zub::test::KeptObjects objects_;  // freed first, while the console still records
};

TEST_F(GlobalSymbolTest, ReferrersHearObjectsBoundAndUnbound) {
  GlobalsymbolThing* r1 = make(gadget_class(), "r1");
  GlobalsymbolThing* r2 = make(gadget_class(), "r2");
  GlobalsymbolThing* w1 = make(widget_class(), "w1");
  GlobalsymbolThing* w2 = make(widget_class(), "w2");

  // A referrer may come before anything is bound.
  EXPECT_EQ(globalsymbol_reference(r1, "gs_main", "gs_widget"), nullptr);
  // The reference alone made the binding, with nothing bound to it yet.
  globalsymbol* b = zub::globalsymbol_find("gs_main", "gs_widget");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(object_classname(b), S("globalsymbol"));
  // Counts referrers only; a bound object adds nothing to it.
  EXPECT_EQ(b->refcount, 1);
  EXPECT_EQ(b->bound, nullptr);
  EXPECT_EQ(object_method(b, S("getname")), S("gs_main"));
  symbol* ns = nullptr;
  symbol* reg = nullptr;
  // The binding is registered under a generated name, so it is looked up by its pointer here.
  EXPECT_EQ(object_findregisteredbyptr(&ns, &reg, b), ERR_NONE);
  EXPECT_EQ(ns, S("nobox"));
  EXPECT_TRUE(symbol_is_unique(reg));

  EXPECT_EQ(globalsymbol_bind(w1, "gs_main"), 0);
  EXPECT_EQ(g_globalsymbol_log, (std::vector<std::string>{"r1 globalsymbol_binding w1 from globalsymbol"}));
  // A late referrer gets the bound object as the result; the log expected next shows no message
  // for the earlier bind.
  EXPECT_EQ(globalsymbol_reference(r2, "gs_main", "gs_widget"), w1);
  // Referrers are told in the registry's order, which is not the order they came in.
  g_globalsymbol_log.clear();
  // Replacing sends one binding message to each referrer and no unbinding message for w1.
  EXPECT_EQ(globalsymbol_bind(w2, "gs_main"), 0);  // replaces w1
  EXPECT_EQ(sorted(g_globalsymbol_log),
            (std::vector<std::string>{"r1 globalsymbol_binding w2 from globalsymbol",
                                      "r2 globalsymbol_binding w2 from globalsymbol"}));
  g_globalsymbol_log.clear();
  // The binding is found by the name and the class of the first argument; the last argument is
  // just passed on. So w2 reaches both referrers, while r1, a gs_gadget, reaches nobody.
  globalsymbol_notify(w2, "gs_main", S("custom"), r1);
  globalsymbol_notify(r1, "gs_main", S("custom"), r1);  // no such binding for its class
  EXPECT_EQ(sorted(g_globalsymbol_log), (std::vector<std::string>{"r1 custom r1 from globalsymbol",
                                                     "r2 custom r1 from globalsymbol"}));

  // Any object of the class may unbind the name; the referrers hear who did.
  g_globalsymbol_log.clear();
  // r1 lets go first, so r2 alone hears of the unbinding.
  globalsymbol_dereference(r1, "gs_main", "gs_widget");
  // The bound object is w2, but w1 has the same class and that is enough. The message names w1,
  // the one who asked.
  globalsymbol_unbind(w1, "gs_main");
  EXPECT_EQ(g_globalsymbol_log, (std::vector<std::string>{"r2 globalsymbol_unbinding w1 from globalsymbol"}));
  EXPECT_EQ(b->bound, nullptr);
  EXPECT_EQ(zub::globalsymbol_find("gs_main", "gs_widget"), b);  // r2 still refers to it
  // Nothing is bound and this was the last reference, so the binding goes.
  globalsymbol_dereference(r2, "gs_main", "gs_widget");
  EXPECT_EQ(zub::globalsymbol_find("gs_main", "gs_widget"), nullptr);
  EXPECT_TRUE(console.rows().empty());
}

TEST_F(GlobalSymbolTest, ABindingLivesWhileItHasReferencesOrABoundObject) {
  GlobalsymbolThing* r = make(gadget_class(), "r");
  GlobalsymbolThing* w = make(widget_class(), "w");
  EXPECT_EQ(globalsymbol_bind(w, "gs_life"), 0);  // made bound, nobody told
  EXPECT_TRUE(g_globalsymbol_log.empty());
  globalsymbol* b = zub::globalsymbol_find("gs_life", "gs_widget");
  ASSERT_NE(b, nullptr);
  // No referrer, yet the binding exists: the bound object keeps it.
  EXPECT_EQ(b->refcount, 0);
  EXPECT_EQ(globalsymbol_reference(r, "gs_life", "gs_widget"), w);
  globalsymbol_dereference(r, "gs_life", "gs_widget");
  EXPECT_EQ(zub::globalsymbol_find("gs_life", "gs_widget"), b);  // still bound
  // With no references left, unbinding ends the binding at once. The log stays empty because r let
  // go beforehand.
  globalsymbol_unbind(w, "gs_life");
  EXPECT_EQ(zub::globalsymbol_find("gs_life", "gs_widget"), nullptr);
  EXPECT_TRUE(g_globalsymbol_log.empty());

  // A dereference by a referrer that holds nothing, or for another class, takes nothing.
  globalsymbol_reference(r, "gs_life", "gs_widget");
  globalsymbol_dereference(r, "gs_life", "gs_gadget");
  EXPECT_NE(zub::globalsymbol_find("gs_life", "gs_widget"), nullptr);
  // Gives back the one reference, which ends the binding; the same call again finds nothing and
  // does no harm.
  globalsymbol_dereference(r, "gs_life", "gs_widget");
  globalsymbol_dereference(r, "gs_life", "gs_widget");
  EXPECT_EQ(zub::globalsymbol_find("gs_life", "gs_widget"), nullptr);

  // Empty names do nothing.
  EXPECT_EQ(globalsymbol_reference(r, "", "gs_widget"), nullptr);
  EXPECT_EQ(globalsymbol_bind(w, ""), -1);
  EXPECT_EQ(globalsymbol_bind(w, nullptr), -1);
  globalsymbol_unbind(w, "");
  EXPECT_EQ(zub::globalsymbol_find("", "gs_widget"), nullptr);
}

TEST_F(GlobalSymbolTest, AKeyTakenByAnotherClassIsRefused) {
  // "a_b" for class "gs_widget" and "a" for class "b_gs_widget" share the key "a_b_gs_widget".
  GlobalsymbolThing* w = make(widget_class(), "w");
  GlobalsymbolThing* v = make(widget_b_class(), "v");
  GlobalsymbolThing* r = make(gadget_class(), "r");
  // The key is name, underscore, class: "gs_a_b" with "gs_widget" and "gs_a" with "b_gs_widget"
  // both give "gs_a_b_gs_widget". The class is therefore compared as well as the key.
  EXPECT_EQ(globalsymbol_bind(w, "gs_a_b"), 0);
  EXPECT_EQ(globalsymbol_bind(v, "gs_a"), -1);
  // The error is posted for the refused object v and names the class that holds the key.
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{1, &v->ob, "gs_a: already bound to a gs_widget"}}));
  // The refused reference is not counted either: the count below is still 0, and the dereference
  // has nothing to take.
  EXPECT_EQ(globalsymbol_reference(r, "gs_a", "b_gs_widget"), nullptr);
  globalsymbol_unbind(v, "gs_a");  // not its binding: stays
  globalsymbol_dereference(r, "gs_a", "b_gs_widget");
  globalsymbol* b = zub::globalsymbol_find("gs_a_b", "gs_widget");
  ASSERT_NE(b, nullptr);
  // The failed bind and the unbind by v left w in place.
  EXPECT_EQ(b->bound, &w->ob);
  EXPECT_EQ(b->refcount, 0);
  globalsymbol_unbind(w, "gs_a_b");
  EXPECT_EQ(zub::globalsymbol_find("gs_a_b", "gs_widget"), nullptr);
}

TEST_F(GlobalSymbolTest, AReferrerMayLetGoWhileItIsBeingTold) {
  GlobalsymbolThing* r = make(gadget_class(), "r");
  GlobalsymbolThing* w = make(widget_class(), "w");
  std::function<void(GlobalsymbolThing*)> leave = [](GlobalsymbolThing* self) {
    // The last line is the one this very notice wrote, so r stays through the binding message and
    // leaves on the unbinding one.
    if (g_globalsymbol_log.back().find("unbinding") != std::string::npos)
      globalsymbol_dereference(self, "gs_leave", "gs_widget");
  };
  // The thing keeps just the address, so the function must live as long as notices can arrive.
  r->on_notify = &leave;
  globalsymbol_reference(r, "gs_leave", "gs_widget");
  globalsymbol_bind(w, "gs_leave");
  globalsymbol* b = zub::globalsymbol_find("gs_leave", "gs_widget");
  ASSERT_NE(b, nullptr);
  // The binding message did not make r leave, so its reference is still held when the unbinding
  // starts.
  EXPECT_EQ(b->refcount, 1);
  // Unbinding tells the last referrer, which leaves: the binding goes after the call.
  globalsymbol_unbind(w, "gs_leave");
  EXPECT_EQ(g_globalsymbol_log, (std::vector<std::string>{"r globalsymbol_binding w from globalsymbol",
                                             "r globalsymbol_unbinding w from globalsymbol"}));
  // At this point neither a reference nor a bound object is left to keep it.
  EXPECT_EQ(zub::globalsymbol_find("gs_leave", "gs_widget"), nullptr);
}

}  // namespace
