// Attributes of attributes on classes and on one object (its local copy), the makers with an
// initial value, and the changed, disabled, invisible and frozen states.
#include "kernel/runtime/attrattr.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"

namespace {

using zub::to_method;
using zub::test::along;
using zub::test::asym;
using zub::test::describe;
using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::S;

// The class made by attrattr_thing_class reaches these fields by offset, so the tests can write
// through an attribute and then look at the field itself. The header comes first, which lets a
// pointer to the whole struct be handed over as an object.
struct AttrattrThing {
  object ob;
  void* obex;
  int32_t level;
  int32_t other;
};

// Notifications heard by the objects that listen to themselves: "<message> <attribute name>".
std::vector<std::string> g_notes;

// Hears what an object sends to itself and keeps only the messages the tests compare. The sender
// passes the attribute as data, and asking it for "getname" gives the second word of the note; a
// null name is written as "?".
void* thing_notify(AttrattrThing*, symbol*, symbol* msg, void*, void* data) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "attr_setdisabled" passes, while a name with "attr_set" further in does not.
  if (std::string(msg->name).rfind("attr_set", 0) != 0 && msg != S("attr_freeze")) return nullptr;
  auto* attr_name = static_cast<symbol*>(object_method(data, S("getname")));
  g_notes.push_back(std::string(msg->name) + " " + (attr_name ? attr_name->name : "?"));
  return nullptr;
}

// Builds each of the two classes on its first request and keeps it for the whole process. Whatever
// a test adds to a class attribute therefore stays there for the tests that run later, unlike what
// it adds to a single object.
zubclass* attrattr_thing_class(bool ui = false) {
  static zubclass* plain = nullptr;
  static zubclass* with_ui = nullptr;
  // A reference to the chosen static, so the assignment below fills that static and the next call
  // skips the building.
  zubclass*& c = ui ? with_ui : plain;
  if (!c) {
    c = class_new(ui ? "attrattr_ui_thing" : "attrattr_thing", nullptr, nullptr, sizeof(AttrattrThing),
                  nullptr, 0);
    class_obexoffset_set(c, long(offsetof(AttrattrThing, obex)));
    class_addmethod(c, zub::direct_method<&thing_notify>(), "notify", ATYPE_CANT, 0);
    class_addattr(c, attr_offset_new("level", S("long"), 0, nullptr, nullptr,
                                     long(offsetof(AttrattrThing, level))));
    class_addattr(c, attr_offset_new("other", S("long"), 0, nullptr, nullptr,
                                     long(offsetof(AttrattrThing, other))));
    // Apart from its name, this flag is all that sets the second class apart; it is set before the
    // class is registered.
    if (ui) c->flags |= CLASSFLAG_UI;
    class_register(S("nobox"), c);
  }
  return c;
}

// Two instances of the plain class: tests change one and use the other to show that the change did
// not spread. The destructor frees both, also when a failed ASSERT leaves the test early.
struct Things {
  AttrattrThing* a = make(false);
  AttrattrThing* b = make(false);
  static AttrattrThing* make(bool ui) {
    auto* t = static_cast<AttrattrThing*>(object_alloc(attrattr_thing_class(ui)));
    // Makes the object its own listener; without it thing_notify would hear nothing and g_notes
    // would stay empty.
    object_obex_autostimulate_set(t, 1);
    return t;
  }
  ~Things() {
    object_free(a);
    object_free(b);
  }
};

// Turns the value into text that one comparison can check: atoms are joined by spaces, so 0 and 10
// give "i:0 i:10". Any error reads as "missing". The count and pointer start empty, so the array
// comes from the call and is freed here.
std::string value_text(void* x, symbol* attr, symbol* name) {
  long ac = 0;
  atom* av = nullptr;
  if (object_attr_attr_getvalueof(x, attr, name, &ac, &av) != ERR_NONE) return "missing";
  std::string out;
  for (long i = 0; i < ac; ++i) out.append(i ? " " : "").append(describe(av[i]));
  sysmem_freeptr(av);
  return out;
}

TEST(AttrAttr, ObjectAttributeOfAttributeStaysWithItsObject) {
  Things t;
  void* class_attr = class_attr_get(attrattr_thing_class(), S("level"));
  // The inner quotes belong to the parsed text and hold the two words together as one symbol; they
  // are gone from the value that is read back.
  EXPECT_EQ(object_attr_addattr_parse(t.a, "level", "label", S("symbol"), 0, "\"Level A\""), 0);
  EXPECT_EQ(value_text(t.a, S("level"), S("label")), "s:Level A");
  EXPECT_EQ(object_attr_attr_get(t.b, S("level"), S("label")), nullptr);
  // The local copy hides the class attribute, which is unchanged.
  void* local = zub::object_own_attr(t.a, S("level"));
  ASSERT_NE(local, nullptr);
  EXPECT_NE(local, class_attr);
  EXPECT_EQ(object_attr_get(class_attr, S("label")), nullptr);
  // A second enforce makes no second copy.
  EXPECT_EQ(object_attr_enforcelocal(t.a, S("level")), 0);
  EXPECT_EQ(zub::object_own_attr(t.a, S("level")), local);
  // The local copy still stores its value in the object.
  object_attr_setlong(t.a, S("level"), 9);
  // Reads the field and not the attribute, which shows that the copy kept the offset of the class
  // attribute.
  EXPECT_EQ(t.a->level, 9);
}

// Both instances exist before the class is changed, so the test also shows that additions and
// later changes reach objects that are already alive.
TEST(AttrAttr, ClassAttributeOfAttributeIsSeenByEveryInstance) {
  Things t;
  atom v = asym("Color");
  EXPECT_EQ(class_attr_addattr_atoms(attrattr_thing_class(), "other", "category", S("symbol"), 0, 1, &v),
            0);
  EXPECT_EQ(value_text(t.a, S("other"), S("category")), "s:Color");
  EXPECT_EQ(value_text(t.b, S("other"), S("category")), "s:Color");
  EXPECT_NE(class_attr_attr_get(attrattr_thing_class(), S("other"), S("category")), nullptr);
  atom w = asym("View");
  EXPECT_EQ(class_attr_attr_setvalueof(attrattr_thing_class(), S("other"), S("category"), 1, &w), 0);
  EXPECT_EQ(value_text(t.b, S("other"), S("category")), "s:View");
}

// Adding and setting answer -1 for an unknown attribute, but reading a long answers 0, so that 0
// alone cannot tell a missing value from a stored zero.
TEST(AttrAttr, MissingAttributesAnswerMinusOne) {
  Things t;
  atom v = along(1);
  EXPECT_EQ(class_attr_addattr_atoms(attrattr_thing_class(), "nope", "x", S("long"), 0, 1, &v), -1);
  EXPECT_EQ(object_attr_attr_setvalueof(t.a, S("nope"), S("x"), 1, &v), -1);
  EXPECT_EQ(object_attr_attr_getlong(t.a, S("nope"), S("x")), 0);
  EXPECT_EQ(object_attr_setdisabled(t.a, S("nope"), 1), -1);
  EXPECT_EQ(object_attr_setinvisible(t.a, S("nope"), 1), -1);
  EXPECT_EQ(object_attr_freeze(t.a, S("nope"), 1), -1);
  RecordingConsole console;
  EXPECT_EQ(object_attr_enforcelocal(t.a, S("nope")), -1);
  EXPECT_TRUE(console.has(1, "object_attr_enforcelocal: could not enforce nope in attrattr_thing"));
}

TEST(AttrAttr, MakersAddToClassesAndObjects) {
  Things t;
  // The letters say how to read the variable arguments: l a long, s a symbol, d a double. Such
  // arguments are not converted to the type the letter expects, hence 3L and not 3.
  EXPECT_EQ(object_addattr_format(t.a, "extra", S("atom"), 0, "lsd", 3L, S("x"), 2.5), 0);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(t.a, S("extra"), &ac, &av), 0);
  ASSERT_EQ(ac, 3);
  EXPECT_EQ(describe(av[0]) + describe(av[1]) + describe(av[2]), "i:3s:xf:2.5");
  sysmem_freeptr(av);
  // "extra" exists only on this object, and it can carry attributes of its own just like one that
  // came from the class.
  EXPECT_EQ(object_attr_addattr_format(t.a, "extra", "range", S("atom"), 0, "ll", 0L, 10L), 0);
  EXPECT_EQ(value_text(t.a, S("extra"), S("range")), "i:0 i:10");
  EXPECT_EQ(object_addattr_parse(t.b, "words", S("atom"), 0, "a 1"), 0);
  EXPECT_EQ(object_attr_get(t.a, S("words")), nullptr);
}

TEST(AttrAttr, DirtyFollowsChanges) {
  Things t;
  EXPECT_EQ(object_attr_getdirty(t.a, S("level")), 0);
  object_attr_setlong(t.a, S("level"), 2);
  // The answer is the flag bit itself and not 1, so it is compared with the constant.
  EXPECT_EQ(object_attr_getdirty(t.a, S("level")), ATTRFLAG_DIRTY);
  EXPECT_EQ(object_attr_getdirty(t.a, S("nope")), 0);
}

// The disabled state has two sources. While the object has no table, the attribute named
// "disabled" on the attribute answers, here 1. After object_attr_setdisabled has stored 0, the
// table answers 0, although the test never changed that attribute.
TEST(AttrAttr, DisabledTableBeatsTheAttributeOfAttribute) {
  Things t;
  atom one = along(1);
  ASSERT_EQ(object_attr_addattr_atoms(t.a, "other", "disabled", S("long"), 0, 1, &one), 0);
  EXPECT_EQ(object_attr_getdisabled(t.a, S("other")), 1);  // no table yet: the fallback
  // The list is shared by the tests of this file, so earlier notes must go before an exact
  // comparison.
  g_notes.clear();
  EXPECT_EQ(object_attr_setdisabled(t.a, S("other"), 0), 0);
  EXPECT_EQ(object_attr_getdisabled(t.a, S("other")), 0);
  EXPECT_EQ(object_attr_setdisabled(t.a, S("level"), 1), 0);
  EXPECT_EQ(object_attr_getdisabled(t.a, S("level")), 1);
  EXPECT_EQ(g_notes, (std::vector<std::string>{"attr_setdisabled other",
                                                "attr_setdisabled level"}));
  EXPECT_EQ(object_attr_getdisabled(t.b, S("level")), 0);
}

// What box_holds hands out. The hook takes a plain function, which can capture nothing, so the
// object to return has to be a global.
object* g_held = nullptr;
object* box_holds(object*) { return g_held; }

// The two objects disagree: "level" is disabled in inner and not in ui. The answer for ui changes
// from 0 to 1 once the hook names inner as the object in the box, which shows whose table was
// read.
TEST(AttrAttr, UserInterfaceObjectsReadTheTableOfTheBoxsObject) {
  AttrattrThing* ui = Things::make(true);
  AttrattrThing* inner = Things::make(false);
  object_attr_setdisabled(inner, S("level"), 1);
  EXPECT_EQ(object_attr_getdisabled(ui, S("level")), 0);
  g_held = &inner->ob;
  {
    // The guard lives only in this block, so it ends before the two objects are freed.
    HookGuard g(zub::patcher_services().jbox_get_object, &box_holds);
    EXPECT_EQ(object_attr_getdisabled(ui, S("level")), 1);
  }
  object_free(ui);
  object_free(inner);
}

// The first call has to create "invisible" on the local copy of t.a, which is why t.b still reads
// 0. The second finds it there and sets it back to 0. Each call sends one notification.
TEST(AttrAttr, InvisibleGoesToTheLocalCopyOrTheExistingAttribute) {
  Things t;
  g_notes.clear();
  EXPECT_EQ(object_attr_setinvisible(t.a, S("level"), 1), 0);
  EXPECT_EQ(object_attr_attr_getlong(t.a, S("level"), S("invisible")), 1);
  EXPECT_EQ(object_attr_attr_getlong(t.b, S("level"), S("invisible")), 0);
  EXPECT_EQ(object_attr_setinvisible(t.a, S("level"), 0), 0);
  EXPECT_EQ(object_attr_attr_getlong(t.a, S("level"), S("invisible")), 0);
  EXPECT_EQ(g_notes, (std::vector<std::string>{"attr_setinvisible level",
                                                "attr_setinvisible level"}));
}

TEST(AttrAttr, FreezeKeepsTheValueOfTheLastFreeze) {
  Things t;
  g_notes.clear();
  // Thawing what was never frozen: -1 and no notification.
  EXPECT_EQ(object_attr_freeze(t.a, S("level"), 0), -1);
  EXPECT_TRUE(g_notes.empty());

  long ac = 0;
  atom* av = nullptr;
  // With the fourth argument at 1 only a frozen value counts, so there is nothing to read yet;
  // with 0 the current value is the fallback.
  EXPECT_EQ(object_attr_getvalueof_frozen(t.a, S("level"), 1, &ac, &av), -1);

  object_attr_setlong(t.a, S("level"), 4);
  EXPECT_EQ(object_attr_freeze(t.a, S("level"), 1), 0);
  object_attr_setlong(t.a, S("level"), 5);
  // Reads with a fresh count and pointer each time and frees the array. An error gives "-1" and a
  // value that is not exactly one atom gives "?", so neither can pass for a number.
  auto frozen = [&](long only) {
    long n = 0;
    atom* v = nullptr;
    if (object_attr_getvalueof_frozen(t.a, S("level"), only, &n, &v) != ERR_NONE)
      return std::string("-1");
    std::string s = n == 1 ? describe(v[0]) : "?";
    sysmem_freeptr(v);
    return s;
  };
  EXPECT_EQ(frozen(1), "i:4");
  // Thawing drops the kept 4: a strict read then fails, and the other kind finds the current 5.
  // The next freeze takes 6, and setting 7 afterwards does not touch it.
  EXPECT_EQ(object_attr_freeze(t.a, S("level"), 0), 0);
  EXPECT_EQ(frozen(1), "-1");
  EXPECT_EQ(frozen(0), "i:5");
  object_attr_setlong(t.a, S("level"), 6);
  EXPECT_EQ(object_attr_freeze(t.a, S("level"), 1), 0);
  object_attr_setlong(t.a, S("level"), 7);
  EXPECT_EQ(frozen(1), "i:6");
  // The three notes come from the freeze at 4, the thaw and the freeze at 6. Setting the level in
  // between adds none.
  EXPECT_EQ(g_notes, (std::vector<std::string>{"attr_freeze level", "attr_freeze level",
                                                "attr_freeze level"}));
  // The other instance never froze.
  EXPECT_EQ(object_attr_freeze(t.b, S("level"), 0), -1);
}

// A small patcher with room for four arguments; count says how many of them are in use.
struct Patcher {
  object ob;
  void* obex;
  atom args[4];
  int32_t count;
};

zubclass* patcher_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("attrattr_patcher", nullptr, nullptr, sizeof(Patcher), nullptr, 0);
    class_obexoffset_set(k, long(offsetof(Patcher, obex)));
    // The offset of the count goes before the offset of the array; swapping them would make the
    // attribute take its length from the atoms.
    class_addattr(k, attr_offset_array_new("arguments", S("atom"), 4, 0, nullptr, nullptr,
                                           long(offsetof(Patcher, count)),
                                           long(offsetof(Patcher, args))));
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// Before the object is linked to a patcher the call answers -1 and leaves the list alone.
// Afterwards "#1" becomes element 1, "freq". "#2" would need element 2, but count is 2, so it
// stays, and the number 7 is no symbol to replace. The answer is still 0.
TEST(AttrAttr, ReplaceArgsUsesThePatchersArguments) {
  Things t;
  atom list[3] = {asym("#1"), asym("#2"), along(7)};
  EXPECT_EQ(object_replaceargs(t.a, 3, list, '#', 1), -1);  // in no patcher
  EXPECT_EQ(describe(list[0]), "s:#1");

  auto* p = static_cast<Patcher*>(object_alloc(patcher_class()));
  // Element 0 stands for "#0".
  p->args[0] = asym("zero");
  p->args[1] = asym("freq");
  p->count = 2;
  // The entry under "#P" is the link by which the object's patcher is found.
  object_obex_store(t.a, S("#P"), p);
  EXPECT_EQ(object_replaceargs(t.a, 3, list, '#', 1), 0);
  EXPECT_EQ(describe(list[0]) + " " + describe(list[1]) + " " + describe(list[2]),
            "s:freq s:#2 i:7");
  // The link goes before the patcher does, because t.a lives on until Things is destroyed.
  object_obex_store(t.a, S("#P"), nullptr);
  object_free(p);
}

TEST(AttrAttr, ObsoleteAccessorsAcceptAndDoNothing) {
  atom keep = along(3);
  // Starting from one atom and a real pointer makes the checks below show that the getter itself
  // wrote 0 and null.
  long ac = 1;
  atom* av = &keep;
  EXPECT_EQ(object_attr_obsolete_getter(nullptr, nullptr, &ac, &av), 0);
  EXPECT_EQ(ac, 0);
  EXPECT_EQ(av, nullptr);
  EXPECT_EQ(object_attr_obsolete_setter(nullptr, nullptr, 1, &keep), 0);
  EXPECT_EQ(object_method_obsolete(nullptr, S("x"), 1, &keep), nullptr);
}

}  // namespace
