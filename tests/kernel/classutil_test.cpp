// Class and object utilities: reference objects, the typed-method setter, class flags, the obex
// purge flags and notify cache, touches, symbol sorting and quotes, reports by symbol.
#include "kernel/runtime/classutil.h"
#include "kernel/sched/defer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::to_method;
using zub::test::along;
using zub::test::RecordingConsole;
using zub::test::S;

// Checks the class and object utilities with one small test class whose methods leave visible
// traces in the object. classutil_thing_class builds the class once, on first use, and the tests
// make and free their own instances. Calls go in through object_method, an attribute or a touch,
// and the tests read seen, level and touched afterwards to tell which method ran. The purge-flag
// test uses a second class without a store offset, to cover objects that start without a store.
struct ClassutilThing {
  object ob;
  void* obex;
  int32_t level;
  long seen;
  int touched;
};

void* thing_poke(ClassutilThing* x, long n) {
  x->seen = n;
  return reinterpret_cast<void*>(intptr_t(n + 1));
}
// Stores ten times its argument, so a level of 30 after setting 3 shows that this method ran and
// not a plain store into the field.
void* thing_setlevel(ClassutilThing* x, long n) {
  x->level = int32_t(n * 10);
  return nullptr;
}
// Counts attribute notices and ignores other messages, so touched is the number of attr_modified
// notices that arrived.
void* classutil_thing_notify(ClassutilThing* x, symbol*, symbol* msg, void*, void*) {
  if (msg == S("attr_modified")) ++x->touched;
  return nullptr;
}

zubclass* classutil_thing_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("classutil_thing", nullptr, nullptr, sizeof(ClassutilThing), nullptr, 0);
    // Tells the class where its instances keep their store; the bare class further down leaves
    // this call out.
    class_obexoffset_set(k, long(offsetof(ClassutilThing, obex)));
    zub::add_direct<&thing_poke>(k, "poke");
    class_addmethod(k, to_method(&thing_setlevel), "setlevel", ATYPE_LONG, 0);
    class_addmethod(k, zub::direct_method<&classutil_thing_notify>(), "notify", ATYPE_CANT, 0);
    // The setter attr_typedfun_set hands the value to the method object that is attached below as
    // typedfun, and so setting level ends in thing_setlevel.
    void* attr = attr_offset_new("level", S("long"), 0, nullptr, to_method(&attr_typedfun_set),
                                 long(offsetof(ClassutilThing, level)));
    class_addattr(k, attr);
    class_register(S("nobox"), k);
    void* mo = method_object_new(to_method(&thing_setlevel), "setlevel", ATYPE_LONG, 0);
    atom o;
    atom_setobj(&o, mo);
    class_attr_addattr_atoms(k, "level", "typedfun", S("object"), 0, 1, &o);
    return k;
  }();
  return c;
}

ClassutilThing* new_classutil_thing() { return static_cast<ClassutilThing*>(object_alloc(classutil_thing_class())); }

TEST(ClassUtil, ReferenceObjectsForwardAndDoNotFreeTheReferenced) {
  ClassutilThing* t = new_classutil_thing();
  void* ref = object_reference_new(t);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(object_classname(ref), S("object_reference"));
  EXPECT_EQ(object_method(ref, S("decorator")), static_cast<void*>(t));
  // The reference passes poke on to t: 4 is stored in seen, and the answer 4 + 1 = 5 comes back
  // through the reference.
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(ref, S("poke"), 4L)), 5);
  EXPECT_EQ(t->seen, 4);
  object_free(ref);
  EXPECT_TRUE(zub::object_valid(t));
  object_free(t);
}

TEST(ClassUtil, TypedFunctionSetterCallsTheMethodObject) {
  ClassutilThing* t = new_classutil_thing();
  object_attr_setlong(t, S("level"), 3);
  EXPECT_EQ(t->level, 30);
  RecordingConsole console;
  void* plain = attribute_new("plain", S("long"), 0, nullptr, nullptr);
  atom one = along(1);
  // An attribute without a typedfun method object is reported on the console and still answers 0;
  // a null attribute gives an error code instead.
  EXPECT_EQ(attr_typedfun_set(t, plain, 1, &one), 0);
  EXPECT_TRUE(console.has(1, "attr_typedfun_set: no method object"));
  EXPECT_EQ(attr_typedfun_set(t, nullptr, 1, &one), ERR_INVALID_PTR);
  object_free(plain);
  object_free(t);
}

TEST(ClassUtil, ClassFlags) {
  zubclass* c = class_new("classutil_flags", nullptr, nullptr, sizeof(object), nullptr, 0);
  EXPECT_EQ(class_is_box(c), 0);
  EXPECT_EQ(class_is_ui(c), 0);
  class_set_ui(c);
  EXPECT_EQ(class_is_ui(c), 1);
  c->flags |= CLASSFLAG_BOX;
  EXPECT_EQ(class_is_box(c), 1);
  EXPECT_EQ(class_is_box(nullptr), 0);
  class_free(c);
}

TEST(ClassUtil, PurgeFlagsAndTheNotifyCache) {
  // A class that keeps its store in the inlet list: an object starts without one.
  static zubclass* bare = [] {
    zubclass* k = class_new("classutil_bare", nullptr, nullptr, sizeof(ClassutilThing), nullptr, 0);
    class_addmethod(k, zub::direct_method<&classutil_thing_notify>(), "notify", ATYPE_CANT, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  auto* x = static_cast<ClassutilThing*>(object_alloc(bare));
  EXPECT_EQ(object_obex_get(x), nullptr);
  // Without a store the console-purge setter answers -1 and makes none, while the sched-purge
  // setter below creates the store. The order of the calls matters: once the store exists, the
  // same console-purge call succeeds.
  EXPECT_EQ(object_obex_needsconsolepurge_set(x, 1), -1);
  EXPECT_EQ(object_obex_get(x), nullptr);
  EXPECT_NE(object_obex_notify_get(x), nullptr);  // looked up without a store
  EXPECT_EQ(object_obex_needsschedpurge_set(x, 1), 0);
  EXPECT_NE(object_obex_get(x), nullptr);
  EXPECT_EQ(object_obex_flags_get(x) & OBEX_FLAG_SCHEDPURGE, OBEX_FLAG_SCHEDPURGE);
  EXPECT_EQ(object_obex_needsqueuepurge_set(x, 1), 0);
  EXPECT_EQ(object_obex_needsconsolepurge_set(x, 1), 0);
  EXPECT_EQ(object_obex_needsconsolepurge_get(x), OBEX_FLAG_CONSOLEPURGE);
  EXPECT_EQ(object_obex_needsschedpurge_set(x, 0), 0);
  EXPECT_EQ(object_obex_flags_get(x) & OBEX_FLAG_SCHEDPURGE, 0);
  method fn = object_obex_notify_get(x);
  EXPECT_EQ(fn, object_obex_notify_get(x));
  EXPECT_EQ(fn, zub::object_mobex(x)->notify_fn);
  object_free(x);
}

TEST(ClassUtil, TouchNotifiesWithoutChanging) {
  ClassutilThing* t = new_classutil_thing();
  object_obex_autostimulate_set(t, 1);
  // Writes the field directly; a touch that went through the setter would turn 8 into 80.
  t->level = 8;
  EXPECT_EQ(object_attr_touch(t, S("level")), 0);
  EXPECT_EQ(t->touched, 1);
  EXPECT_EQ(t->level, 8);
  EXPECT_EQ(object_attr_touch(t, S("nope")), -1);
  // Unknown words make the result -1 but do not stop the walk: level is touched twice, which takes
  // touched from 1 to 3.
  EXPECT_EQ(object_attr_touch_parse(t, "level nope 3 level"), -1);
  EXPECT_EQ(t->touched, 3);
  object_free(t);
}

TEST(ClassUtil, SymbolsSortStablyAndLoseTheirQuotes) {
  // The result is 1 when the first symbol may stand before the second, equal ones included, and 0
  // when the two would have to swap.
  EXPECT_EQ(symbol_compare(S("a"), S("b")), 1);
  EXPECT_EQ(symbol_compare(S("a"), S("a")), 1);
  EXPECT_EQ(symbol_compare(S("b"), S("a")), 0);
  symbol* list[] = {S("b"), S("a"), S("B"), S("a")};
  EXPECT_EQ(symbolarray_sort(4, list), 0);
  EXPECT_EQ(std::vector<symbol*>(list, list + 4),
            (std::vector<symbol*>{S("B"), S("a"), S("a"), S("b")}));
  // Quotes go when they stand at both ends of at least two characters. A lone opening quote or a
  // single quote character stays, and a pair with nothing between gives the empty symbol.
  EXPECT_EQ(symbol_stripquotes(S("\"hello\"")), S("hello"));
  EXPECT_EQ(symbol_stripquotes(S("\"half")), S("\"half"));
  EXPECT_EQ(symbol_stripquotes(S("\"")), S("\""));
  EXPECT_EQ(symbol_stripquotes(S("\"\"")), S(""));
}

TEST(ClassUtil, ReportsBySymbolRunAtOnceOnTheMainThread) {
  ClassutilThing* t = new_classutil_thing();
  RecordingConsole console;
  error_sym(t, S("went wrong"));
  post_sym(nullptr, S("all fine"));
  object_obex_quickref(t, nullptr, nullptr);
  // The rows are there in call order without a queue pass, and the quickref row carries no object
  // although t was passed.
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{
                                {1, &t->ob, "went wrong"},
                                {0, nullptr, "all fine"},
                                {2, nullptr, "object_obex_quickref obsolete"}}));
  object_free(t);
}

}  // namespace
