// Inheritance: what a subclass takes over, construction of a chain of subclasses into one
// instance of the most derived class, super and this methods on the per-thread class stack, and
// the test classes the object system registers.
#include "kernel/runtime/inherit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/sched/obextester.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::to_method;
using zub::test::along;
using zub::test::RecordingConsole;
using zub::test::S;

// The code below registers a chain of four test classes and checks how construction, super calls
// and this calls travel through it, then does the same for the object system's own tester classes.
// The chain's functions append their names to this shared log, so a test can assert the order in
// which they ran and not only the result. Constructors log as well, which is why tests that check
// a call sequence clear the log after making their object.
std::vector<std::string> g_inherit_calls;

// The generic object header comes first. The offset of `obex` is handed to the class in
// make_chain, so the field may move but that call must keep naming it.
struct A {
  object ob;
  void* obex;
  int32_t a;
};
// Each struct embeds its parent as the first member, so one address is valid as a pointer to any
// level. The casts from void* in the tests rely on this; a field placed before `base` would break
// them.
struct B {
  A base;
  int32_t b;
};
struct C {
  B base;
  int32_t c;
};
struct D {
  C base;
  int32_t d;
};

// Filled once by make_chain and kept for the rest of the process. The constructors read them, so
// the chain has to be registered before any object of it is made.
zubclass* g_a = nullptr;
zubclass* g_b = nullptr;
zubclass* g_c = nullptr;
zubclass* g_d = nullptr;

// Names g_a even when it runs as the last step of building a C or D. The chain test expects such
// an instance to have the most derived class and room for its fields.
void* a_new(long v) {
  auto* x = static_cast<A*>(object_alloc(g_a));
  if (x) x->a = int32_t(v);
  g_inherit_calls.push_back("A new");
  return x;
}
// Passes its own class, not the superclass: class_super_construct finds the parent from it. The
// parent's constructor finishes first, so "A new" is logged before "B new", and b is set only once
// the instance exists.
void* b_new(long v) {
  auto* x = static_cast<B*>(class_super_construct(g_b, v));
  if (x) x->b = 2;
  g_inherit_calls.push_back("B new");
  return x;
}
void* c_new(long v) {
  auto* x = static_cast<C*>(class_super_construct(g_c, v));
  if (x) x->c = 3;
  g_inherit_calls.push_back("C new");
  return x;
}
void* d_new(long v) {
  auto* x = static_cast<D*>(class_super_construct(g_d, v));
  if (x) x->d = 4;
  return x;
}

long a_who(A*) {
  g_inherit_calls.push_back("A who");
  return 1;
}
// Looks up "who" from the class current on the object. Reached through b_step that is A, so a_who
// runs and 1 comes back even though the instance is a B.
long a_step(A* x) {
  g_inherit_calls.push_back("A step");
  return long(reinterpret_cast<intptr_t>(object_this_method(x, S("who"))));
}
long a_add(A*, long n) { return n + 100; }
long b_who(A*) {
  g_inherit_calls.push_back("B who");
  return 2;
}
long b_step(A* x) {
  g_inherit_calls.push_back("B step");
  return long(reinterpret_cast<intptr_t>(object_super_method(x, S("step"))));
}
// Adds 1 to what a_add returns, so the result shows that both ran: 5 gives 105 in A and 106 here.
long b_add(A* x, long n) {
  return long(reinterpret_cast<intptr_t>(object_super_method(x, S("add"), n))) + 1;
}

// The chain A <- B <- C <- D, registered once.
void make_chain() {
  // SetUp calls this before each test, but the class pointers outlive a test; without the guard
  // the same names would be registered again.
  if (g_a) return;
  g_a = class_new("inherit_a", to_method(&a_new), nullptr, sizeof(A), nullptr, ATYPE_LONG, 0);
  class_obexoffset_set(g_a, long(offsetof(A, obex)));
  zub::add_direct<&a_who>(g_a, "who");
  zub::add_direct<&a_step>(g_a, "step");
  class_addmethod(g_a, to_method(&a_add), "add", ATYPE_LONG, 0);
  class_addattr(g_a, attr_offset_new("a", S("long"), 0, nullptr, nullptr, long(offsetof(A, a))));
  class_register(S("nobox"), g_a);

  g_b = class_new("inherit_b", to_method(&b_new), nullptr, sizeof(B), nullptr, ATYPE_LONG, 0);
  // Comes before B's own methods are added, so that "who", "step" and "add" replace entries
  // already taken from A. The overridden marks and the unchanged list position checked below
  // depend on this order.
  class_subclass(g_a, g_b);
  zub::add_direct<&b_who>(g_b, "who");
  zub::add_direct<&b_step>(g_b, "step");
  class_addmethod(g_b, to_method(&b_add), "add", ATYPE_LONG, 0);
  class_register(S("nobox"), g_b);

  g_c = class_new("inherit_c", to_method(&c_new), nullptr, sizeof(C), nullptr, ATYPE_LONG, 0);
  // C adds no methods of its own, so its "who" is the one B overrode.
  class_subclass(g_b, g_c);
  class_register(S("nobox"), g_c);

  g_d = class_new("inherit_d", to_method(&d_new), nullptr, sizeof(D), nullptr, ATYPE_LONG, 0);
  class_subclass(g_c, g_d);
  class_register(S("nobox"), g_d);
}

class Inherit : public ::testing::Test {
 protected:
  void SetUp() override {
    make_chain();
    g_inherit_calls.clear();
  }
};

TEST_F(Inherit, SubclassTakesOverMethodsAttributesAndFlags) {
  void* b_who_mo = class_getmethod_object(g_b, S("who"));
  void* b_add_mo = class_getmethod_object(g_b, S("add"));
  void* c_who_mo = class_getmethod_object(g_c, S("who"));
  ASSERT_NE(b_who_mo, nullptr);
  // B overrode "who" in place: marked, and it still came from A.
  EXPECT_EQ(object_attr_getlong(b_who_mo, S("overridden")), 1);
  EXPECT_EQ(object_attr_getsym(b_who_mo, S("derived")), S("inherit_a"));
  EXPECT_EQ(object_attr_getlong(b_add_mo, S("overridden")), 1);
  // C inherited B's "who" with its attributes, marked as coming from B.
  EXPECT_EQ(object_attr_getsym(c_who_mo, S("derived")), S("inherit_b"));
  // A's own method objects are unchanged.
  EXPECT_EQ(object_attr_get(class_getmethod_object(g_a, S("who")), S("derived")), nullptr);
  // The replaced method keeps its place in the list.
  int at_a = -1, at_b = -1;
  // Stops at the count or at the first entry without a symbol, whichever comes first.
  for (int i = 0; i < g_a->messlist_count && g_a->messlist[i].sym; ++i)
    if (g_a->messlist[i].sym == S("who")) at_a = i;
  for (int i = 0; i < g_b->messlist_count && g_b->messlist[i].sym; ++i)
    if (g_b->messlist[i].sym == S("who")) at_b = i;
  EXPECT_EQ(at_a, at_b);
  // B never sets an offset itself, so equality shows that it was inherited.
  EXPECT_EQ(g_b->obex_offset, g_a->obex_offset);
  EXPECT_NE(class_attr_get(g_b, S("a")), nullptr);
  EXPECT_NE(class_attr_get(g_b, S("a")), class_attr_get(g_a, S("a")));  // a clone
}

TEST_F(Inherit, ChainConstructsOneInstanceOfTheMostDerivedClass) {
  for (zubclass* most : {g_c, g_d}) {
    g_inherit_calls.clear();
    // The 7 is handed up through every constructor to a_new, which stores it in `a`; the 2 and 3
    // are set on the way back down.
    void* x = object_new(S("nobox"), most->name, 7L);
    ASSERT_NE(x, nullptr) << most->name->name;
    EXPECT_EQ(object_class(x), most);
    EXPECT_EQ(static_cast<A*>(x)->a, 7);
    EXPECT_EQ(static_cast<B*>(x)->b, 2);
    EXPECT_EQ(static_cast<C*>(x)->c, 3);
    // Construction must leave no class on this stack once the outermost constructor has returned.
    EXPECT_EQ(class_inheritance_stack_get(), nullptr);
    // It answers the methods of the chain.
    EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(x, S("who"))), 2);
    object_free(x);
  }
  EXPECT_EQ(class_super_construct(g_a, 1L), nullptr);  // no superclass
}

TEST_F(Inherit, SuperThenThisReachesTheSuperclassesOwnMethods) {
  void* x = object_new(S("nobox"), S("inherit_b"), 1L);
  ASSERT_NE(x, nullptr);
  g_inherit_calls.clear();
  // B's step runs A's step with A current; A's "this" reaches A's who, not B's.
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(x, S("step"))), 1);
  EXPECT_EQ(g_inherit_calls, (std::vector<std::string>{"B step", "A step", "A who"}));
  // The super call made A current only for its own duration; afterwards nothing is left on the
  // object.
  EXPECT_EQ(zub::object_class_stack_get(x), nullptr);
  // Outside any super call "this" is the object's own class.
  g_inherit_calls.clear();
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_this_method(x, S("who"))), 2);
  // Words reach a typed method in its own shape.
  atom n = along(5);
  EXPECT_EQ(reinterpret_cast<intptr_t>(typedmess(x, S("add"), 1, &n)), 106);
  object_free(x);
}

TEST_F(Inherit, ClassStackIsAnAttributeWhoseChangesAreNotified) {
  void* x = object_new(S("nobox"), S("inherit_b"), 1L);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(object_attr_get(x, S("class_stack")), nullptr);  // added on first use
  EXPECT_EQ(object_class_stack_set(x, g_a), 0);
  void* attr = object_attr_get(x, S("class_stack"));
  ASSERT_NE(attr, nullptr);
  // Closed to users, although object_class_stack_set has just changed it from code.
  EXPECT_FALSE(object_attr_usercanset(x, S("class_stack")));
  EXPECT_EQ(zub::object_class_stack_get(x), g_a);
  EXPECT_EQ(object_attr_getobj(x, S("class_stack")), static_cast<void*>(g_a));
  // With A current, "this" is A's.
  g_inherit_calls.clear();
  object_this_method(x, S("who"));
  EXPECT_EQ(g_inherit_calls, (std::vector<std::string>{"A who"}));
  EXPECT_EQ(object_class_stack_set(x, nullptr), 0);
  EXPECT_EQ(zub::object_class_stack_get(x), nullptr);
  object_free(x);
}

TEST_F(Inherit, MissingSuperclassOrMethodIsReported) {
  void* a = object_new(S("nobox"), S("inherit_a"), 1L);
  ASSERT_NE(a, nullptr);
  RecordingConsole console;
  // A does have a "who", but a super call starts above the object's class, and A has nothing above
  // it.
  EXPECT_EQ(object_super_method(a, S("who")), nullptr);
  EXPECT_TRUE(console.has(1, "object_super_method: no super class or method for who"));
  EXPECT_EQ(object_this_method(a, S("nothing")), nullptr);
  EXPECT_TRUE(console.has(1, "object_this_method: no method for nothing"));
  // A call that fails must not leave a class current on the object either.
  EXPECT_EQ(zub::object_class_stack_get(a), nullptr);
  object_free(a);
}

TEST(ObexTester, TheSubclassCallsSuperAndThisAndFreesOnce) {
  RecordingConsole console;
  dictionary* d = dictionary_new();
  dictionary_appendlong(d, S("attrint"), 12);
  atom arg;
  atom_setobj(&arg, d);
  void* x = object_new_typed(S("nobox"), S("obex_tester_subclass"), 1, &arg);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(object_classname(x), S("obex_tester_subclass"));
  auto* t = static_cast<obex_tester_subclass*>(x);
  EXPECT_EQ(t->anotherattrint, 93);
  EXPECT_EQ(t->base.attrint, 12);
  EXPECT_EQ(t->base.attrintarray[3], 30);
  EXPECT_EQ(t->base.attrchar, 5);  // the class default
  // Drops whatever construction printed, because the whole list of texts is compared next.
  console.clear();
  atom n = along(4);
  typedmess(x, S("int"), 1, &n);
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"SUBCLASS int 4", "SUBCLASS calling super int",
                                      "obex tester int 4", "SUBCLASS calling fakebang",
                                      "obex tester bang"}));
  object_free(x);
  // The dictionary only supplied initial values such as attrint 12; the test still owns it and
  // frees it separately.
  object_free(d);
  // Made from raw words, with anything but a dictionary first: nothing.
  EXPECT_EQ(object_new(S("nobox"), S("obex_tester"), S("x"), 0L, nullptr), nullptr);
}

TEST(ObexTester, MessagesOfEachSignature) {
  RecordingConsole console;
  dictionary* d = dictionary_new();
  atom arg;
  atom_setobj(&arg, d);
  void* x = object_new_typed(S("nobox"), S("obex_tester"), 1, &arg);
  ASSERT_NE(x, nullptr);
  atom three = along(3);
  atom rv;
  // The return value is the error code, 0 for success; the method's own result arrives in rv.
  EXPECT_EQ(object_method_typed(x, S("gimmeback"), 1, &three, &rv), 0);
  EXPECT_EQ(atom_getlong(&rv), 9);
  typedmess(x, S("gimme"), 1, &three);
  // The class answers this name through its catch-all method, which reports the selector it was
  // given.
  typedmess(x, S("whatever"), 0, nullptr);
  EXPECT_TRUE(console.has(0, "obex tester gimmeback av = 3"));
  EXPECT_TRUE(console.has(0, "obex tester gimme: ac 1"));
  EXPECT_TRUE(console.has(0, "obex tester anything: whatever"));
  void* hidden = class_getmethod_object(object_class(x), S("myhiddenmess"));
  EXPECT_EQ(object_attr_getlong(hidden, S("undocumented")), 1);
  EXPECT_EQ(object_attr_getsym(class_attr_get(object_class(x), S("attrint")), S("category")),
            S("group1"));
  EXPECT_EQ(object_attr_getsym(class_attr_get(object_class(x), S("attrsym")), S("category")),
            S("group2"));
  EXPECT_EQ(object_attr_get(class_attr_get(object_class(x), S("attratomarray")),
                            S("anotherthing")),
            nullptr);
  object_free(x);
  object_free(d);
}

}  // namespace
