// Classes: building message lists, registering in name spaces, finding and loading by name,
// and method and attribute lookup.
#include "kernel/runtime/class.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::numbered;

using zub::test::ConsoleRow;
using zub::test::RecordingConsole;

// The two methods differ in address and in answer: this one gives back its receiver, so a send can
// be seen to have arrived, and the other gives null. Tests use the pair to tell which function an
// entry holds.
void* noop_method(void* x) { return x; }
void* other_method(void* x) { return nullptr; }

// Frees the class (and so takes it out of its name spaces) at the end of a test.
struct ClassGuard {
  zubclass* c;
  explicit ClassGuard(zubclass* cls) : c(cls) {}
  ~ClassGuard() {
    // The pointer is null when class_new refused the class or a test had nothing to guard.
    if (c) class_free(c);
  }
  // A copied guard would free the same class a second time.
  ClassGuard(const ClassGuard&) = delete;
  ClassGuard& operator=(const ClassGuard&) = delete;
};

// Makes the smallest class the tests need: instances are a bare object header, and the final 0
// ends an empty list of argument types. The class is not registered, so the caller decides on the
// name space and must free it.
zubclass* class_plain_class(const char* name) {
  return class_new(name, nullptr, nullptr, sizeof(object), nullptr, 0);
}

// Whether the entry lies inside the class's own message list.
bool in_messlist(const zubclass* c, const messlist* m) {
  // The range is half open, so an entry held elsewhere, such as the one inside a method object,
  // answers false. Tests use this to see whether a lookup scanned the list or went through the
  // table.
  return m >= c->messlist && m < c->messlist + c->messlist_count;
}

// A minimal attribute object: answers its name, its accessors, whether the user may read it,
// and clones itself.
struct test_attr {
  // The header has to stay the first member, because a test_attr pointer is passed around as an
  // object pointer.
  object ob;
  symbol* name;
  method get;
  method set;
  long usercanget;
};

symbol* test_attr_getname(test_attr* x) { return x->name; }
method test_attr_getmethod(test_attr* x, symbol* which) {
  // Any selector other than "get" is answered with the setter.
  return which == gensym("get") ? x->get : x->set;
}
long test_attr_usercanget(test_attr* x) { return x->usercanget; }

zubclass* test_attr_class() {
  // The static local runs the builder once, on the first call, and the class then stays registered
  // for the rest of the run. That is why no guard frees it, and why later calls do not meet a
  // duplicate name.
  static zubclass* c = [] {
    zubclass* k = class_new("ct_attr", nullptr, nullptr, sizeof(test_attr), nullptr, 0);
    class_addmethod(k, zub::direct_method<&test_attr_getname>(), "getname", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&test_attr_getmethod>(), "getmethod", ATYPE_CANT, 0);
    class_addmethod(k, zub::direct_method<&test_attr_usercanget>(), "usercanget", ATYPE_CANT, 0);
    // The sticky item test needs this entry: it expects an attribute to receive a clone that is a
    // different object with the same name.
    class_addmethod(k, zub::direct_method<&object_clone_generic>(), "object_clone", ATYPE_CANT, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// Fills in the fields by hand after the allocation, with reading allowed by default. A test that
// wants a hidden attribute changes usercanget before it adds the attribute to a class.
test_attr* make_attr(const char* name, method get = nullptr, method set = nullptr) {
  auto* a = static_cast<test_attr*>(object_alloc(test_attr_class()));
  a->name = gensym(name);
  a->get = get;
  a->set = set;
  a->usercanget = 1;
  return a;
}

// Answers null both for an object with no extra record and for one whose record has no attribute
// table, so a null result means that nothing was attached.
hashtab* own_attributes(void* x) {
  mobex* m = zub::object_mobex(x);
  return m ? m->attributes : nullptr;
}

// A fresh list has three entries: entry 0 holds the class itself in the place of a selector,
// together with the marker, entry 1 answers the class name, and entry 2 has a null selector and
// ends the list. Tests that add n methods therefore expect n + 3 entries.
TEST(ClassNew, StartsWithTwoBuiltInEntriesAndTheObexMarker) {
  zubclass* c = class_plain_class("ct_fresh");
  ASSERT_NE(c, nullptr);
  ClassGuard guard(c);
  EXPECT_EQ(c->messlist_count, 3);
  EXPECT_EQ(reinterpret_cast<zubclass*>(c->messlist[0].sym), c);
  EXPECT_EQ(zub::messlist_marker(c->messlist), MESSLIST_MARKER_OBEX);
  // The marker is stored as one word, so on a little-endian machine its letters lie in memory in
  // reverse.
  EXPECT_EQ(std::memcmp(c->messlist[0].types, "xebo", 4), 0);  // "obex" read as one word
  EXPECT_EQ(c->messlist[1].sym, gensym("classname"));
  // The type codes are kept as char, so the cast compares them as unsigned values whatever the
  // sign of char is.
  EXPECT_EQ(uint8_t(c->messlist[1].types[0]), ATYPE_CANT);
  EXPECT_EQ(c->messlist[2].sym, nullptr);
  EXPECT_EQ(c->filename, c->name);
}

TEST(ClassNew, CreatorSignatureIsCutAfterListTypesAndAtSix) {
  struct Case {
    std::vector<int32_t> given;  // without the final 0
    std::vector<int> kept;
  };
  // In the first row the third code takes the whole argument list, so the float after it is
  // dropped and 1, 3, 8 remain. The row of seven longs keeps six.
  const Case cases[] = {
      {{ATYPE_LONG, ATYPE_SYMBOL, ATYPE_GIMME, ATYPE_FLOAT}, {1, 3, 8}},
      {{ATYPE_CANT, ATYPE_LONG}, {9}},
      {{ATYPE_GIMMEBACK, ATYPE_LONG}, {14}},
      {{ATYPE_LONG, ATYPE_LONG, ATYPE_LONG, ATYPE_LONG, ATYPE_LONG, ATYPE_LONG, ATYPE_LONG},
       {1, 1, 1, 1, 1, 1}},
      {{}, {}},
  };
  for (const Case& k : cases) {
    // The array is zeroed, so the places after the given codes pass 0 and end the variable
    // argument list early. With two codes given, the third argument is already the end.
    int32_t t[8] = {};
    for (size_t i = 0; i < k.given.size(); ++i) t[i] = k.given[i];
    zubclass* c = class_new("ct_creator", nullptr, nullptr, sizeof(object), nullptr, t[0], t[1],
                            t[2], t[3], t[4], t[5], t[6], 0);
    ASSERT_NE(c, nullptr);
    std::vector<int> got;
    for (int i = 0; i < 8 && c->creator->types[i]; ++i) got.push_back(c->creator->types[i]);
    EXPECT_EQ(got, k.kept) << "first code " << t[0];
    // The seventh place stays 0 even when seven codes were given, so the kept signature is
    // terminated in every row.
    EXPECT_EQ(c->creator->types[6], 0);
    class_free(c);
  }
}

TEST(ClassNew, SizesBeyondTheLimitAreRefusedLoudly) {
  RecordingConsole console;
  // The limit is tested from both sides: 70000 is refused with null and a message naming the class
  // and the size, and 65535, the largest size allowed, is accepted below.
  EXPECT_EQ(class_new("ct_huge", nullptr, nullptr, 70000, nullptr, 0), nullptr);
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{
                {1, nullptr,
                 "class_new: ct_huge: instance size 70000 is out of range (at most 65535 bytes)"}}));
  zubclass* c = class_new("ct_large", nullptr, nullptr, 65535, nullptr, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->size, 65535u);
  void* x = object_alloc(c);
  ASSERT_NE(x, nullptr);
  // Writing to the last byte checks that the full size was really allocated. The header is skipped
  // because object_free still needs it.
  std::memset(static_cast<char*>(x) + sizeof(object), 0xAB, 65535 - sizeof(object));
  object_free(x);
  class_free(c);
}

// Covers the point where lookups change their source. Eighteen methods and the three fixed entries
// make 21, and once the class is registered, a list that long is answered from the method table.
// The test for short lists covers 20 entries, which are still scanned.
TEST(ClassAddmethod, ListGrowsToTwentyOneAndAnswersFromTheTableOnceRegistered) {
  zubclass* c = class_plain_class("ct_many");
  ClassGuard guard(c);
  std::vector<symbol*> sels;
  for (int i = 0; i < 18; ++i) {
    std::string sel = numbered("m", i);
    sels.push_back(gensym(sel.c_str()));
    ASSERT_EQ(class_addmethod(c, zub::to_method(&noop_method), sel.c_str(), ATYPE_LONG, 0), 0);
  }
  EXPECT_EQ(c->messlist_count, 21);
  // The end entry has moved from place 2 to place 20 as the list grew.
  EXPECT_EQ(c->messlist[20].sym, nullptr);
  // Before registration every lookup scans the list.
  messlist* m = class_fastmess(c, sels[17]);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(in_messlist(c, m));

  ASSERT_EQ(class_register(gensym("nobox"), c), 0);
  ASSERT_NE(c->methods, nullptr);
  for (symbol* s : sels) {
    m = class_fastmess(c, s);
    ASSERT_NE(m, nullptr) << s->name;
    // The entry now comes from outside the list, and the next lines show where it lives: inside
    // the method object stored for that selector, with the same selector and types.
    EXPECT_FALSE(in_messlist(c, m)) << s->name;
    auto* mo = static_cast<method_object*>(class_getmethod_object(c, s));
    EXPECT_EQ(m, &mo->messlist);
    EXPECT_EQ(m->sym, s);
    EXPECT_EQ(uint8_t(m->types[0]), ATYPE_LONG);
  }
  EXPECT_EQ(class_fastmess(c, gensym("ct_absent")), nullptr);
}

// A class looked up from its table remembers a selector it lacks; each way a method can reach
// that table afterwards makes the next look-up find it, for the class and for an alias sharing
// the table.
TEST(ClassAddmethod, AMethodAddedAfterAFailedLookupIsFound) {
  // A row names one way to add the method. The functions have no captures, so they convert to
  // plain function pointers, and through_alias makes the test ask the alias while the method is
  // still added to the original class.
  struct Case {
    const char* how;
    void (*add)(zubclass* c, symbol* sel);
    bool through_alias;
  };
  const Case cases[] = {
      {"class_addmethod",
       [](zubclass* c, symbol* sel) {
         class_addmethod(c, zub::to_method(&other_method), sel->name, 0);
       },
       false},
      {"a method object stored in the sticky table",
       [](zubclass* c, symbol* sel) {
         class_sticky(c, gensym("methods"), sel,
                      method_object_new(zub::to_method(&other_method), sel->name, 0));
       },
       false},
      {"class_addmethod on the class an alias was made from",
       [](zubclass* c, symbol* sel) {
         class_addmethod(c, zub::to_method(&other_method), sel->name, 0);
       },
       true},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    // The number keeps the class names of the rows apart.
    zubclass* c = class_plain_class(numbered("ct_lacks", n).c_str());
    ClassGuard guard(c);
    // Twenty methods and three fixed entries give 23, enough for the class to use its table.
    // Without that no missing selector would be remembered and the test would prove nothing.
    for (int i = 0; i < 20; ++i)
      class_addmethod(c, zub::to_method(&noop_method), numbered("l", i).c_str(), 0);
    ASSERT_EQ(class_register(gensym("nobox"), c), 0);
    ASSERT_GE(c->messlist_count, CLASS_MESSLIST_HASHED);
    zubclass* asked = c;
    if (k.through_alias) {
      symbol* alias_name = gensym(numbered("ct_lacks_alias", n).c_str());
      ASSERT_EQ(class_alias(c, alias_name), 0);
      asked = class_getifloaded(gensym("nobox"), alias_name);
      ASSERT_NE(asked, nullptr);
    }
    ++n;
    // The object is made from the class that is asked, so zgetfn is also tried through the alias
    // in the last row.
    void* x = object_alloc(asked);
    symbol* late = gensym("ct_late");
    // The first round misses and may be remembered; the second checks that the remembered answer
    // is still null, for both ways of asking.
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(class_fastmess(asked, late), nullptr);
      EXPECT_EQ(zgetfn(x, late), nullptr);
    }
    // Another class with the method, and another selector missing from this one, change nothing.
    EXPECT_EQ(class_method(test_attr_class(), gensym("getname")),
              zub::direct_method<&test_attr_getname>());
    EXPECT_EQ(class_fastmess(asked, gensym("l3"))->fn, zub::to_method(&noop_method));
    EXPECT_EQ(zgetfn(x, late), nullptr);

    // The method goes to c although asked may be its alias: the two share the table, so the
    // remembered miss has to go for both.
    k.add(c, late);
    messlist* m = class_fastmess(asked, late);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->fn, zub::to_method(&other_method));
    EXPECT_EQ(class_method(asked, late), zub::to_method(&other_method));
    EXPECT_EQ(zgetfn(x, late), zub::to_method(&other_method));
    // Forgetting the old miss must not make other missing selectors appear.
    EXPECT_EQ(zgetfn(x, gensym("ct_still_absent")), nullptr);
    object_free(x);
    // The alias goes first, while the original still exists; the guard frees c when the round
    // ends.
    if (asked != c) class_free(asked);
  }
}

// An object keeps a pointer to the message list of its class, and adding methods can move that
// list to new memory. The early object is made while the list has three entries and must still
// find its class, and even the last method added, after the move.
TEST(ClassAddmethod, InstancesMadeWhileTheListGrowsKeepAReadableList) {
  zubclass* c = class_plain_class("ct_growing");
  ClassGuard guard(c);
  void* early = object_alloc(c);
  // Kept for comparing addresses alone; it is not read through after the list has grown.
  messlist* before = c->messlist;
  for (int i = 0; i < 40; ++i)
    class_addmethod(c, zub::to_method(&noop_method), numbered("g", i).c_str(), 0);
  EXPECT_NE(c->messlist, before);  // the list moved
  EXPECT_EQ(object_class(early), c);
  EXPECT_EQ(object_method(early, gensym("classname")), gensym("ct_growing"));
  // The method answers its receiver, so getting the object back shows that g39, added long after
  // the object was made, was found and called.
  EXPECT_EQ(object_method(early, gensym("g39")), early);
  object_free(early);
}

TEST(ClassAddmethod, ShortRegisteredListsAreScanned) {
  zubclass* c = class_plain_class("ct_short");
  ClassGuard guard(c);
  // Seventeen methods and three fixed entries give 20, the longest list shown here that is still
  // scanned after registration.
  for (int i = 0; i < 17; ++i)
    class_addmethod(c, zub::to_method(&noop_method), numbered("s", i).c_str(), 0);
  ASSERT_EQ(c->messlist_count, 20);
  ASSERT_EQ(class_register(gensym("nobox"), c), 0);
  EXPECT_TRUE(in_messlist(c, class_fastmess(c, gensym("s16"))));
}

TEST(ClassAddmethod, SameSelectorReplacesInPlace) {
  zubclass* c = class_plain_class("ct_replace");
  ClassGuard guard(c);
  class_addmethod(c, zub::to_method(&noop_method), "alpha", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&noop_method), "beta", 0);
  ASSERT_EQ(c->messlist_count, 5);
  // The second "alpha" takes over the entry at place 2 with a new function and new types. The
  // count stays at 5 and "beta" stays at place 3, so a replacement does not disturb the order of
  // the list.
  class_addmethod(c, zub::to_method(&other_method), "alpha", ATYPE_FLOAT, ATYPE_SYMBOL, 0);
  EXPECT_EQ(c->messlist_count, 5);
  EXPECT_EQ(c->messlist[2].sym, gensym("alpha"));
  EXPECT_EQ(c->messlist[2].fn, zub::to_method(&other_method));
  // The string is built up to the first zero byte, so nothing of the former signature may be left
  // after the two new codes.
  EXPECT_EQ(std::string(c->messlist[2].types), std::string({ATYPE_FLOAT, ATYPE_SYMBOL}));
  EXPECT_EQ(c->messlist[3].sym, gensym("beta"));
  ASSERT_EQ(class_register(gensym("nobox"), c), 0);
  // The method object must hold the new function as well, or a class that answers from its table
  // would go on calling the old one.
  auto* mo = static_cast<method_object*>(class_getmethod_object(c, gensym("alpha")));
  ASSERT_NE(mo, nullptr);
  EXPECT_EQ(mo->messlist.fn, zub::to_method(&other_method));
}

// The fixed places that untyped sends read hold the four methods while their signatures are
// exactly the messages' own, and follow every change: a replaced method, a hashed list, a class
// whose objects get methods of their own.
void* slot_int(void* x, long) { return x; }
// Has the signature of slot_int but its own address, so replacing one by the other shows in the
// send place.
void* slot_int2(void* x, long) { return nullptr; }
void* slot_float(void* x, double) { return x; }
void* slot_list(void* x, symbol*, long, atom*) { return x; }

TEST(ClassAddmethod, TheSendPlacesFollowTheMessageList) {
  zubclass* c = class_plain_class("ct_slots");
  ClassGuard guard(c);
  EXPECT_EQ(c->send_int, nullptr);
  class_addmethod(c, zub::to_method(&noop_method), "bang", 0);
  class_addmethod(c, zub::to_method(&slot_int), "int", ATYPE_LONG, 0);
  class_addmethod(c, zub::to_method(&slot_float), "float", ATYPE_FLOAT, 0);
  class_addmethod(c, zub::to_method(&slot_list), "list", ATYPE_GIMME, 0);
  // The four places are filled as the methods are added, before the class is registered.
  EXPECT_EQ(c->send_bang, zub::to_method(&noop_method));
  EXPECT_EQ(c->send_int, zub::to_method(&slot_int));
  EXPECT_EQ(c->send_float, zub::to_method(&slot_float));
  EXPECT_EQ(c->send_list, zub::to_method(&slot_list));

  class_addmethod(c, zub::to_method(&slot_int2), "int", ATYPE_LONG, 0);
  EXPECT_EQ(c->send_int, zub::to_method(&slot_int2)) << "a replaced method";
  // The selector is the same but the argument type is not the one an "int" message carries, so the
  // fixed place is emptied. The next line restores the usual signature for the checks that follow.
  class_addmethod(c, zub::to_method(&slot_float), "int", ATYPE_FLOAT, 0);
  EXPECT_EQ(c->send_int, nullptr) << "another signature: looked up as before";
  class_addmethod(c, zub::to_method(&slot_int), "int", ATYPE_LONG, 0);

  // Enough methods for lookups from the table once registered.
  for (int i = 0; i < 20; ++i)
    class_addmethod(c, zub::to_method(&noop_method), numbered("x", i).c_str(), 0);
  ASSERT_EQ(class_register(gensym("nobox"), c), 0);
  ASSERT_GE(c->messlist_count, CLASS_MESSLIST_HASHED);
  // Registration and the move to table lookups must leave the places as they were.
  EXPECT_EQ(c->send_int, zub::to_method(&slot_int));
  EXPECT_EQ(c->send_bang, zub::to_method(&noop_method));

  void* x = object_alloc(c);
  // The method is added to one object, but the places belong to the class and cannot tell its
  // objects apart. They are emptied for the whole class, so that sends go back to a full lookup.
  object_addmethod(x, zub::to_method(&noop_method), "own", 0);
  EXPECT_EQ(c->send_int, nullptr) << "objects with methods of their own are looked up";
  EXPECT_EQ(c->send_bang, nullptr);
  object_free(x);
}

TEST(ClassAddmethod, SevenTypesAreKeptWithABugReport) {
  zubclass* c = class_plain_class("ct_seven");
  ClassGuard guard(c);
  RecordingConsole console;
  // Six codes are the most that pass in silence. The seventh is reported but still stored.
  class_addmethod(c, zub::to_method(&noop_method), "six", 1, 1, 1, 1, 1, 1, 0);
  EXPECT_TRUE(console.rows().empty());
  class_addmethod(c, zub::to_method(&noop_method), "seven", 1, 2, 3, 1, 2, 3, 1, 0);
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{3, nullptr, "class_addmethod: too many args!"}}));
  messlist* m = class_fastmess(c, gensym("seven"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(m->types), std::string({1, 2, 3, 1, 2, 3, 1}));
  // The eighth place holds the terminator, so a signature of seven codes can still be read as a
  // zero-ended string.
  EXPECT_EQ(m->types[7], 0);
}

TEST(ClassAddmethod, SealedClassesOnlyRecordTheMethodObject) {
  zubclass* c = class_plain_class("ct_sealed");
  ClassGuard guard(c);
  // The flag has to be set before the method is added, since that call checks it. The list then
  // keeps its three fixed entries and lookups find nothing, while the method object can still be
  // fetched after registration.
  c->flags |= CLASSFLAG_SEALED;
  class_addmethod(c, zub::to_method(&noop_method), "hidden", 0);
  EXPECT_EQ(c->messlist_count, 3);
  EXPECT_EQ(class_fastmess(c, gensym("hidden")), nullptr);
  ASSERT_EQ(class_register(gensym("nobox"), c), 0);
  EXPECT_NE(class_getmethod_object(c, gensym("hidden")), nullptr);
}

TEST(ClassMethod, FreeAndMissingSelectors) {
  zubclass* c = class_plain_class("ct_lookup");
  ClassGuard guard(c);
  class_addmethod(c, zub::to_method(&noop_method), "bang", 0);
  zub::StandardEntries& std_entries = zub::standard_entries();

  // "free" is answered with object_free even when the class defines none or is null. Any other
  // missing selector gives method_false, so class_method always hands back something that can be
  // called in these cases.
  EXPECT_EQ(class_method(c, gensym("free")), zub::to_method(&object_free));
  EXPECT_EQ(class_method(nullptr, gensym("free")), zub::to_method(&object_free));
  EXPECT_EQ(class_method(c, gensym("bang")), zub::to_method(&noop_method));
  EXPECT_EQ(class_method(c, gensym("ct_nothing")), zub::to_method(&method_false));
  EXPECT_EQ(class_method(nullptr, gensym("bang")), zub::to_method(&method_false));

  EXPECT_EQ(class_mess(c, gensym("free")), &std_entries.free);
  // class_mess separates two cases that class_method treats alike: a null class gives the shared
  // nonmethod entry, while a real class without the selector gives null.
  EXPECT_EQ(class_mess(nullptr, gensym("bang")), &std_entries.nonmethod);
  EXPECT_EQ(std_entries.nonmethod.sym, gensym("nonmethod"));
  EXPECT_EQ(class_mess(c, gensym("ct_nothing")), nullptr);
  EXPECT_EQ(class_mess(c, gensym("bang"))->fn, zub::to_method(&noop_method));
  // The built-in entry answers the class name.
  void* x = object_alloc(c);
  EXPECT_EQ(object_method(x, gensym("classname")), gensym("ct_lookup"));
  object_free(x);
}

TEST(ClassRegister, DuplicateNamesKeepTheFirstClass) {
  RecordingConsole console;
  zubclass* first = class_plain_class("ct_dup");
  zubclass* second = class_plain_class("ct_dup");
  ClassGuard g1(first), g2(second);
  EXPECT_EQ(class_register(gensym("nobox"), first), 0);
  // In "nobox" a second class of the same name is refused with an error.
  EXPECT_EQ(class_register(gensym("nobox"), second), ERR_DUPLICATE);
  EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("ct_dup")), first);

  zubclass* boxfirst = class_plain_class("ct_boxdup");
  zubclass* boxsecond = class_plain_class("ct_boxdup");
  ClassGuard g3(boxfirst), g4(boxsecond);
  EXPECT_EQ(class_register(gensym("box"), boxfirst), 0);
  // In "box" the second registration answers 0, yet the name still leads to the first class. A
  // caller cannot learn from the result that its class was not entered.
  EXPECT_EQ(class_register(gensym("box"), boxsecond), 0);
  EXPECT_EQ(class_findbyname(gensym("box"), gensym("ct_boxdup")), boxfirst);
  // Registering in "box" is what sets this flag; the class was made like any other here.
  EXPECT_TRUE(boxfirst->flags & CLASSFLAG_BOX);
  EXPECT_EQ(class_namespace(boxfirst), gensym("box"));
  EXPECT_TRUE(console.rows().empty());
}

TEST(ClassRegister, OneRecordInTwoNameSpacesIsWarnedAbout) {
  RecordingConsole console;
  zubclass* c = class_plain_class("ct_twice");
  ClassGuard guard(c);
  ASSERT_EQ(class_register(gensym("box"), c), 0);
  // The second registration succeeds and the warning names both spaces. Afterwards the class
  // reports the later name space, but it can be found through both tables.
  ASSERT_EQ(class_register(gensym("nobox"), c), 0);
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{
                {0, nullptr, "warning duplicate class registration for ct_twice (was box, "
                             "registering nobox)"}}));
  EXPECT_EQ(class_namespace(c), gensym("nobox"));
  EXPECT_EQ(class_getifloaded(gensym("box"), gensym("ct_twice")), c);
  EXPECT_EQ(class_getifloaded(gensym("nobox"), gensym("ct_twice")), c);
}

TEST(ClassRegister, BoxClassesGetSendboxAndParameterSetUp) {
  // The list is static because the hook is a plain function pointer: its lambda cannot capture,
  // but it can reach a static variable. It is cleared first so that a repeated run starts empty.
  static std::vector<zubclass*> parameter_classes;
  parameter_classes.clear();
  zub::ObjectServices& hooks = zub::object_services();
  auto saved = hooks.class_parameter_init;
  hooks.class_parameter_init = [](zubclass* c) { parameter_classes.push_back(c); };

  zubclass* valued = class_plain_class("ct_valued");
  ClassGuard g1(valued);
  class_addmethod(valued, zub::to_method(&noop_method), "getvalueof", ATYPE_CANT, 0);
  class_addmethod(valued, zub::to_method(&noop_method), "setvalueof", ATYPE_CANT, 0);
  zubclass* half = class_plain_class("ct_halfvalued");
  ClassGuard g2(half);
  class_addmethod(half, zub::to_method(&noop_method), "getvalueof", ATYPE_CANT, 0);
  zubclass* nobox = class_plain_class("ct_valued_nobox");
  ClassGuard g3(nobox);
  class_addmethod(nobox, zub::to_method(&noop_method), "getvalueof", ATYPE_CANT, 0);
  class_addmethod(nobox, zub::to_method(&noop_method), "setvalueof", ATYPE_CANT, 0);

  class_register(gensym("box"), valued);
  class_register(gensym("box"), half);
  class_register(gensym("nobox"), nobox);
  // The hook is put back before the checks, so a failed ASSERT below cannot leave it installed for
  // other tests.
  hooks.class_parameter_init = saved;

  // A class is set up for parameters when it has both getvalueof and setvalueof and is registered
  // in "box". The class with one of the two and the one in "nobox" are left out.
  EXPECT_EQ(parameter_classes, std::vector<zubclass*>{valued});
  EXPECT_TRUE(valued->flags & CLASSFLAG_PARAMETER);
  EXPECT_FALSE(half->flags & CLASSFLAG_PARAMETER);
  EXPECT_FALSE(nobox->flags & CLASSFLAG_PARAMETER);
  // Every box class made here should answer "sendbox", parameter or not, so the check uses the one
  // that missed the parameter set-up.
  messlist* sendbox = class_fastmess(half, gensym("sendbox"));
  ASSERT_NE(sendbox, nullptr);
  EXPECT_EQ(uint8_t(sendbox->types[0]), ATYPE_GIMME);
  EXPECT_EQ(class_fastmess(nobox, gensym("sendbox")), nullptr);
}

TEST(ClassRegister, WithoutNameSpacesOrClass) {
  EXPECT_EQ(class_register(gensym("nobox"), nullptr), ERR_INVALID_PTR);
  // A null name space means "nobox".
  zubclass* c = class_plain_class("ct_nullns");
  ClassGuard guard(c);
  EXPECT_EQ(class_register(nullptr, c), 0);
  EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("ct_nullns")), c);
  // A null name space in a lookup also finds what was registered in "nobox".
  EXPECT_EQ(class_findbyname(nullptr, gensym("ct_nullns")), c);
}

// File services that record every search and load.
struct FileLog {
  std::vector<std::string> searched;
  std::vector<std::string> loaded;
  uint32_t found_type = 0;  // 0: nothing is found
};
// A global, because the hooks below are plain function pointers and cannot carry a log of their
// own.
FileLog g_files;

constexpr uint32_t kPluginType = 0x694C6158;  // 'iLaX', a plug-in bundle
constexpr uint32_t kPatcherType = 0x4A534F4E;  // a patcher document

class FileHooks {
 public:
  // Copies the whole set of services before changing three of them, so the destructor can restore
  // everything with one assignment. The log is emptied at the same time, and searches from an
  // earlier test do not show up in this one.
  FileHooks() : saved_(zub::file_services()) {
    g_files = FileLog{};
    zub::FileServices& f = zub::file_services();
    f.locatefile_extended = [](char* name, int16_t* vol, uint32_t* type, const uint32_t*,
                               int16_t) -> int16_t {
      g_files.searched.push_back(name);
      // With no type set the search fails, which is the state every test starts from.
      if (!g_files.found_type) return -1;
      *vol = -5;
      *type = g_files.found_type;
      return 0;
    };
    f.nametab_filename = [](char* buffer, const char* name) -> int32_t {
      // The caller's buffer must have room for 512 bytes. The name "p" becomes "p.zbo", the form
      // in which searches appear in the log.
      std::snprintf(buffer, 512, "%s.zbo", name);
      return 1;
    };
    f.external_load = [](const char* name, int16_t vol) -> int32_t {
      // The folder number is logged with the name so that a test can check that the number found
      // by the search, -5, is the one handed to the loader.
      g_files.loaded.push_back(std::string(name) + "@" + std::to_string(vol));
      // The plug-in registers its class, named after the file.
      std::string cls(name);
      // Cuts the last four characters, so "ct_plugin.zbo" registers "ct_plugin". The name must end
      // in ".zbo", and one shorter than four characters would make the subtraction wrap around.
      cls.resize(cls.size() - std::strlen(".zbo"));
      class_register(gensym("box"), class_plain_class(cls.c_str()));
      return 0;
    };
  }
  ~FileHooks() { zub::file_services() = saved_; }
  FileHooks(const FileHooks&) = delete;
  FileHooks& operator=(const FileHooks&) = delete;

 private:
  zub::FileServices saved_;
};

void* ct_make_oldbox(symbol*, long, atom*) { return nullptr; }

TEST(ClassFindbyname, PatchersAndLegacyCreatorsAreNeverSearched) {
  FileHooks files;
  // A new-object receiver that creates "ct_oldbox".
  zubclass* rc = class_new("ct_receiver", nullptr, nullptr, sizeof(object), nullptr, 0);
  class_addmethod(rc, zub::to_method(&ct_make_oldbox), "ct_oldbox", ATYPE_GIMME, 0);
  // An object built by hand. Its list pointer starts at entry 1, because entry 0 holds the class
  // and not a method, and the magic number marks it as a live object.
  static object receiver;
  receiver.messlist = rc->messlist + 1;
  receiver.magic = OBJECT_MAGIC;
  // The receiver in use before is saved here and put back before rc is freed, because the receiver
  // points into the message list of rc.
  void* saved = zub::newobj_receiver();
  zub::newobj_receiver_set(&receiver);
  EXPECT_EQ(class_findbyname(gensym("box"), gensym("p")), nullptr);
  EXPECT_EQ(class_findbyname(gensym("box"), gensym("patcher")), nullptr);
  // For this name a null name space behaves like "box", where nothing is searched, and not like
  // "nobox", which does search.
  EXPECT_EQ(class_findbyname(nullptr, gensym("p")), nullptr);
  // The name is skipped because the receiver has a method of that name: it belongs to a legacy
  // creator, not to a class in a file.
  EXPECT_EQ(class_findbyname(gensym("box"), gensym("ct_oldbox")), nullptr);
  EXPECT_TRUE(g_files.searched.empty());
  // In another name space the same names are searched for.
  EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("p")), nullptr);
  EXPECT_EQ(g_files.searched, std::vector<std::string>{"p.zbo"});
  zub::newobj_receiver_set(saved);
  class_free(rc);
}

TEST(ClassFindbyname, LoadsOnlyPlugins) {
  FileHooks files;
  // Nothing found.
  EXPECT_EQ(class_findbyname(gensym("box"), gensym("ct_missing")), nullptr);
  EXPECT_EQ(g_files.searched, std::vector<std::string>{"ct_missing.zbo"});
  // A patcher document of that name is not a class.
  g_files.found_type = kPatcherType;
  // A file is found this time, but its type is not that of a plug-in, so the loader is not called
  // and the call reports an error.
  EXPECT_EQ(class_load(gensym("ct_apatcher")), ERR_GENERIC);
  EXPECT_TRUE(g_files.loaded.empty());
  // A plug-in is loaded and registers the class.
  g_files.found_type = kPluginType;
  // The whole path is taken here: the table has no such class, the file search finds a plug-in,
  // the loader registers the class, and the lookup then finds it.
  zubclass* c = class_findbyname(gensym("box"), gensym("ct_plugin"));
  ASSERT_NE(c, nullptr);
  // The loader hook leaves its class without an owner, so the test takes it over.
  ClassGuard guard(c);
  EXPECT_EQ(c->name, gensym("ct_plugin"));
  EXPECT_EQ(g_files.loaded, std::vector<std::string>{"ct_plugin.zbo@-5"});
  // Loaded classes are answered at once, also by their file name.
  g_files.searched.clear();
  EXPECT_EQ(class_findbyname(gensym("box"), gensym("ct_plugin")), c);
  EXPECT_EQ(class_getifloaded(gensym("box"), gensym("ct_plugin.zbo")), c);
  EXPECT_TRUE(g_files.searched.empty());
}

TEST(ClassFindbyname, CaseFreeVariants) {
  zubclass* c = class_plain_class("ct_MixedCase");
  ClassGuard guard(c);
  class_register(gensym("nobox"), c);
  // The ordinary lookup compares names exactly; ignoring case has to be asked for through the
  // other functions.
  EXPECT_EQ(class_getifloaded(gensym("nobox"), gensym("ct_mixedcase")), nullptr);
  EXPECT_EQ(class_getifloaded_casefree(gensym("nobox"), gensym("ct_mixedcase")), c);
  EXPECT_EQ(class_findbyname_casefree(gensym("nobox"), gensym("CT_MIXEDCASE")), c);
}

TEST(ClassFree, TakesTheClassOutOfItsNameSpaces) {
  zubclass* c = class_plain_class("ct_gone");
  // The typed wrapper gives the class something extra to release when it is freed.
  class_addtypedwrapper(c, zub::to_method(&noop_method), "new", ATYPE_LONG, 0);
  class_register(gensym("nobox"), c);
  ASSERT_EQ(class_getifloaded(gensym("nobox"), gensym("ct_gone")), c);
  EXPECT_EQ(class_free(c), 0);
  EXPECT_EQ(class_getifloaded(gensym("nobox"), gensym("ct_gone")), nullptr);
  EXPECT_EQ(class_free(nullptr), ERR_INVALID_PTR);
}

// A class once found is found again without the table; what it finds must follow every change
// of the tables: a name freed and taken again, a class taken out of a table by hand.
TEST(ClassFindbyname, FoundAgainFollowsChangesOfTheTables) {
  symbol* nobox = gensym("nobox");
  symbol* name = gensym("ct_again");
  zubclass* first = class_plain_class("ct_again");
  class_register(nobox, first);
  // The same question is asked twice on purpose: the first answer may come from the table, and the
  // second may come from what was remembered.
  ASSERT_EQ(class_findbyname(nobox, name), first);
  ASSERT_EQ(class_findbyname(nobox, name), first);
  EXPECT_EQ(class_free(first), 0);
  // After the free, a remembered answer would be a pointer to released memory, so the name must
  // give null at once.
  EXPECT_EQ(class_getifloaded(nobox, name), nullptr);
  zubclass* second = class_plain_class("ct_again");
  ClassGuard guard(second);
  class_register(nobox, second);
  EXPECT_EQ(class_findbyname(nobox, name), second);
  EXPECT_EQ(class_getifloaded_casefree(nobox, gensym("CT_AGAIN")), second);
  // The class was found under "nobox", and that answer must not serve for the same name in another
  // name space.
  EXPECT_EQ(class_getifloaded(gensym("box"), name), nullptr);

  hashtab* table = class_namespace_fromsym(nobox);
  ASSERT_NE(table, nullptr);
  // The table is changed directly here, without class_register or class_free, so the remembered
  // answer has to notice changes made to the table itself. Removing the key hides the class and
  // storing it again brings it back.
  ASSERT_EQ(hashtab_chuckkey(table, name), ERR_NONE);
  EXPECT_EQ(class_getifloaded(nobox, name), nullptr);
  EXPECT_EQ(hashtab_storeflags(table, name, reinterpret_cast<object*>(second), 2), ERR_NONE);
  EXPECT_EQ(class_getifloaded(nobox, name), second);
}

// What was found is remembered two to a place, chosen by address: names asked in turn that
// share a place each keep their own class in their own name space, and a change of the tables
// reaches the second place as well as the first.
TEST(ClassFindbyname, NamesSharingAPlaceKeepTheirOwnAnswers) {
  // The position in this array is also the index into made and guards: 0 is "nobox" and 1 is
  // "box".
  symbol* spaces[2] = {gensym("nobox"), gensym("box")};
  constexpr size_t kNames = 16;  // more than the places: many pairs of them share one
  std::vector<symbol*> names;
  std::vector<zubclass*> made[2];
  // Guards cannot be copied or moved, so the vector holds pointers to them. Replacing a pointer
  // later frees the class that the old guard held.
  std::vector<std::unique_ptr<ClassGuard>> guards[2];
  for (size_t i = 0; i < kNames; ++i) {
    const std::string n = "ct_shared" + std::to_string(i);
    names.push_back(gensym(n.c_str()));
    for (int s = 0; s < 2; ++s) {
      made[s].push_back(class_plain_class(n.c_str()));
      guards[s].push_back(std::make_unique<ClassGuard>(made[s].back()));
      class_register(spaces[s], made[s].back());
    }
  }
  // The box name space last when found, first when replaced: the first look-up after the
  // change is the one that could be answered from what was found before it.
  auto expect_both = [&](size_t i, size_t j, const char* when, bool box_first) {
    // With box_first set the order is 1, 0, otherwise 0, 1. Within a name space the name at i is
    // asked before the one at j, so when the two share a place, j is the more recent answer.
    for (int s : {box_first ? 1 : 0, box_first ? 0 : 1})
      for (size_t at : {i, j})
        ASSERT_EQ(class_findbyname(spaces[s], names[at]), made[s][at])
            << when << ": " << names[at]->name << " in " << spaces[s]->name << " asked with "
            << names[i]->name << " and " << names[j]->name;
  };
  for (size_t i = 0; i < kNames; ++i) {
    for (size_t j = 0; j < kNames; ++j) {
      // A name does not compete with itself, which leaves 16 times 15, or 240, ordered pairs.
      if (i == j) continue;
      expect_both(i, j, "found", false);
      // The class asked for first (in the second place, when the two share one) is replaced,
      // by one made while it still lives: it cannot take its address.
      zubclass* next = class_plain_class(names[i]->name);
      // The assignment destroys the old guard, which frees the old class and takes its name out of
      // "box". This must come before the registration: "box" keeps the first class of a name, so
      // the new one would otherwise not be found.
      guards[1][i] = std::make_unique<ClassGuard>(next);
      made[1][i] = next;
      ASSERT_EQ(class_register(spaces[1], next), ERR_NONE);
      expect_both(i, j, "replaced", true);
    }
  }
}

TEST(ClassAlias, CopiesShareTheListAndAreFreedAlone) {
  zubclass* c = class_plain_class("ct_original");
  ClassGuard guard(c);
  class_addmethod(c, zub::to_method(&noop_method), "bang", 0);
  class_register(gensym("box"), c);
  // The alias is entered in the name space of the original, "box", which is why the next lookup
  // asks there.
  ASSERT_EQ(class_alias(c, gensym("ct_alias")), 0);
  zubclass* alias = class_getifloaded(gensym("box"), gensym("ct_alias"));
  ASSERT_NE(alias, nullptr);
  EXPECT_NE(alias, c);
  EXPECT_TRUE(alias->flags & CLASSFLAG_ALIAS);
  // The pointers are equal: an alias is a record of its own but has no message list of its own.
  EXPECT_EQ(alias->messlist, c->messlist);
  EXPECT_EQ(class_alias(c, gensym("ct_alias")), ERR_DUPLICATE);

  // Makes a copy under another name in another name space. It goes into "nobox" yet still carries
  // the box flag of the class it was made from.
  ASSERT_EQ(class_copy(gensym("box"), gensym("ct_original"), gensym("nobox"), gensym("ct_copy")),
            0);
  zubclass* copy = class_getifloaded(gensym("nobox"), gensym("ct_copy"));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->flags & CLASSFLAG_BOX);
  EXPECT_TRUE(copy->flags & CLASSFLAG_ALIAS);
  EXPECT_EQ(class_copy(gensym("box"), gensym("ct_nosuch"), nullptr, nullptr), ERR_GENERIC);

  // Freeing a copy leaves what it shares with the original alone.
  class_free(alias);
  class_free(copy);
  // If freeing either copy had released the shared list, this lookup would read freed memory. The
  // original is freed last, by its guard.
  EXPECT_EQ(class_method(c, gensym("bang")), zub::to_method(&noop_method));
}

TEST(ClassExtra, StoreLookupStickyAndTypedWrappers) {
  zubclass* c = class_plain_class("ct_extra");
  ClassGuard guard(c);
  EXPECT_EQ(class_extra_store(nullptr, gensym("k"), c), ERR_INVALID_PTR);
  EXPECT_EQ(class_extra_store(c, gensym("k"), nullptr), ERR_INVALID_PTR);
  // A key that was never stored answers null, also while the class holds no extra data at all.
  EXPECT_EQ(class_extra_lookup(c, gensym("k")), nullptr);
  EXPECT_EQ(class_extra_storeflags(c, gensym("k"), gensym("v"), 2), 0);
  EXPECT_EQ(class_extra_lookup(c, gensym("k")), gensym("v"));

  // Recording a path is also what makes the class count as external in the next check.
  EXPECT_EQ(class_setpath(c, -7), 0);
  EXPECT_EQ(class_getpath(c), -7);
  EXPECT_TRUE(class_isexternal(c));

  // Seven type codes are stored in full. A wrapper is kept under its name apart from the message
  // list and is fetched with class_typedwrapper_get.
  ASSERT_EQ(class_addtypedwrapper(c, zub::to_method(&noop_method), "wrapped", 1, 2, 3, 1, 2,
                                  3, 1, 0),
            0);
  messlist* w = class_typedwrapper_get(c, gensym("wrapped"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::string(w->types), std::string({1, 2, 3, 1, 2, 3, 1}));
  EXPECT_EQ(class_typedwrapper_get(c, gensym("other")), nullptr);

  // Clearing something that was never made sticky is an error, and so is making a null item
  // sticky.
  EXPECT_EQ(class_sticky_clear(c, gensym("sticky_attr"), gensym("x")), ERR_GENERIC);
  EXPECT_EQ(class_sticky(c, gensym("sticky_attr"), gensym("x"), nullptr), ERR_INVALID_PTR);
}

TEST(ClassAttributes, AddLookupAndAccessorsByMessage) {
  auto getter = zub::to_method(&noop_method);
  auto setter = zub::to_method(&other_method);
  zubclass* c = class_plain_class("ct_attrs");
  ClassGuard guard(c);
  EXPECT_EQ(class_addattr(c, nullptr), ERR_INVALID_PTR);
  // An attribute without a name has no key to be stored under and is refused. A refused attribute
  // still belongs to the caller, so the test frees it, which it does not do for the one accepted
  // below.
  test_attr* nameless = make_attr("");
  EXPECT_EQ(class_addattr(c, nameless), ERR_INVALID_PTR);
  object_free(nameless);

  test_attr* size = make_attr("ct_size", getter, setter);
  ASSERT_EQ(class_addattr(c, size), 0);
  EXPECT_EQ(class_attr_get(c, gensym("ct_size")), size);

  void* attr = nullptr;
  long isget = -1;
  // The selector decides the direction: "ct_size" gives the setter with isget 0, and "getct_size"
  // is read as "get" plus the attribute's name and gives the getter with isget 1. The starting
  // value of -1 shows that the flag is written.
  EXPECT_EQ(class_attr_method(c, gensym("ct_size"), &attr, &isget), setter);
  EXPECT_EQ(attr, size);
  EXPECT_EQ(isget, 0);
  EXPECT_EQ(class_attr_method(c, gensym("getct_size"), &attr, &isget), getter);
  EXPECT_EQ(isget, 1);
  EXPECT_EQ(class_attr_method(c, gensym("ct_nosize"), &attr, &isget), nullptr);
  EXPECT_EQ(attr, nullptr);
  // Asking for "get" + an unknown name makes no symbol of that name.
  EXPECT_EQ(class_attr_method(c, gensym("getct_q7zx_never_made"), &attr, &isget), nullptr);
  uint32_t bucket = 0;
  // The symbol looked for is the part after "get". It must not exist, so a failed lookup does not
  // fill the symbol table with names that nobody made.
  EXPECT_EQ(lookupsym("ct_q7zx_never_made", &bucket), nullptr);
}

TEST(ClassAttributes, StickyItemsAreClonedOntoLaterAttributes) {
  zubclass* c = class_plain_class("ct_sticky");
  ClassGuard guard(c);
  test_attr* category = make_attr("category");
  // From here on, attributes added to the class receive a clone of this item until it is cleared.
  // The order of the steps matters: the first attribute is added before the clearing and the
  // second after it.
  ASSERT_EQ(class_sticky(c, gensym("sticky_attr"), gensym("category"), category), 0);
  test_attr* a = make_attr("ct_first");
  class_addattr(c, a);
  ASSERT_EQ(class_sticky_clear(c, gensym("sticky_attr"), gensym("all")), 0);
  test_attr* b = make_attr("ct_second");
  class_addattr(c, b);

  hashtab* own = own_attributes(a);
  ASSERT_NE(own, nullptr);
  void* clone = nullptr;
  ASSERT_EQ(hashtab_lookup(own, gensym("category"), &clone), 0);
  // The attribute must own a copy, not the sticky item itself, so that the two can be freed apart.
  EXPECT_NE(clone, category);
  EXPECT_EQ(static_cast<test_attr*>(clone)->name, gensym("category"));
  // No table was even made for the second attribute, so nothing was cloned onto it.
  EXPECT_EQ(own_attributes(b), nullptr);
}

TEST(ClassAttributes, DumpoutWrapAddsGettersTheUserMayRead) {
  zubclass* c = class_plain_class("ct_dump");
  ClassGuard guard(c);
  class_addattr(c, make_attr("ct_shown"));
  test_attr* hidden = make_attr("ct_hidden");
  // Set before the attribute is added and the wrapper is made, because the wrapper asks the
  // attribute whether the user may read it.
  hidden->usercanget = 0;
  class_addattr(c, hidden);
  ASSERT_EQ(class_dumpout_wrap(c), 0);
  // The new message is named "get" plus the attribute's name and takes any list of arguments.
  messlist* m = class_fastmess(c, gensym("getct_shown"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(uint8_t(m->types[0]), ATYPE_GIMME);
  EXPECT_EQ(class_fastmess(c, gensym("getct_hidden")), nullptr);
}

TEST(ClassAddmethod, OverridingInASubclassMarksTheMethodObject) {
  zubclass* base = class_plain_class("ct_base");
  zubclass* derived = class_plain_class("ct_derived");
  ClassGuard g1(base), g2(derived);
  // The link to the superclass is set by hand. The base class never gets a "bang" itself, so the
  // mark checked below does not depend on it having the method.
  derived->superclass = base;
  class_addmethod(derived, zub::to_method(&noop_method), "bang", 0);
  // The selector is added to the same class a second time, which replaces the first entry.
  class_addmethod(derived, zub::to_method(&other_method), "bang", 0);

  class_register(gensym("nobox"), derived);
  void* mo = class_getmethod_object(derived, gensym("bang"));
  ASSERT_NE(mo, nullptr);
  hashtab* own = own_attributes(mo);
  ASSERT_NE(own, nullptr);
  void* overridden = nullptr;
  EXPECT_EQ(hashtab_lookup(own, gensym("overridden"), &overridden), 0);
  ASSERT_NE(overridden, nullptr);
  // A count of 0 and a null pointer ask the call to allocate the atoms, so the test has to free
  // them afterwards.
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_getvalueof(mo, gensym("overridden"), &ac, &av), 0);
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getlong(av), 1);
  sysmem_freeptr(av);
}

TEST(MethodObject, HoldsACopyOfTheEntry) {
  auto* mo = static_cast<method_object*>(
      method_object_new(zub::to_method(&noop_method), "ct_sel", ATYPE_LONG, ATYPE_FLOAT, 0));
  ASSERT_NE(mo, nullptr);
  EXPECT_EQ(object_classname(mo), gensym("method_object"));
  EXPECT_EQ(object_method(mo, gensym("getname")), gensym("ct_sel"));
  EXPECT_EQ(method_object_getmethod(mo), zub::to_method(&noop_method));
  EXPECT_EQ(std::string(method_object_getmesslist(mo)->types),
            std::string({ATYPE_LONG, ATYPE_FLOAT}));
  // Renaming changes the selector inside the entry, which is where getname reads it. The clone is
  // made afterwards and must carry the new name.
  object_method(mo, gensym("setname"), gensym("ct_renamed"));
  EXPECT_EQ(method_object_getname(mo), gensym("ct_renamed"));
  auto* clone = static_cast<method_object*>(object_clone(mo));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->messlist.sym, gensym("ct_renamed"));
  object_free(clone);
  object_free(mo);

  // Without a function the object is still made, but its entry stays empty: the selector is null
  // although a name was passed.
  auto* empty = static_cast<method_object*>(method_object_new(nullptr, "x", 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->messlist.sym, nullptr);
  object_free(empty);
}

// Classes built on first use: a builder making two classes (one in "nobox", one in "box") runs
// once, on the first way of asking for either of its names, and not for other names (in any
// case).
std::string g_lazy_prefix;
// These are globals because a builder is a plain function without arguments: the test sets the
// prefix before the builder can run and reads the count and the classes afterwards.
int g_lazy_runs = 0;
std::vector<zubclass*> g_lazy_made;
void lazy_test_builder() {
  ++g_lazy_runs;
  for (const char* space : {"nobox", "box"}) {
    // With the prefix "ct_lz_find" this gives "ct_lz_find_a" in "nobox" and "ct_lz_find_b" in
    // "box". The loop order puts the "nobox" class at place 0 of the list and the "box" class at
    // place 1, which the test relies on.
    const std::string name = g_lazy_prefix + (space[0] == 'n' ? "_a" : "_b");
    zubclass* c = class_plain_class(name.c_str());
    class_register(gensym(space), c);
    g_lazy_made.push_back(c);
  }
}

TEST(ClassLazy, BuiltOnceOnTheFirstAskForEitherName) {
  struct Way {
    const char* prefix;
    // Asks in some way; answers the class found for the "nobox" name, or null.
    zubclass* (*ask)(symbol* name);
  } ways[] = {
      {"ct_lz_find", [](symbol* n) { return class_findbyname(nullptr, n); }},
      {"ct_lz_loaded", [](symbol* n) { return class_getifloaded(gensym("nobox"), n); }},
      {"ct_lz_case",
       [](symbol* n) {
         std::string upper = n->name;
         // The cast is needed because toupper is undefined for a negative char.
         for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
         return class_getifloaded_casefree(gensym("nobox"), gensym(upper.c_str()));
       }},
      {"ct_lz_names",
       [](symbol* n) {
         long count = 0;
         symbol** names = nullptr;
         // Listing "box" must build the class waiting there. The same builder also makes the
         // "nobox" class, so the lookup that follows finds it ready.
         class_namespace_getclassnames(gensym("box"), &count, &names);
         sysmem_freeptr(names);
         return class_getifloaded(gensym("nobox"), n);
       }},
      {"ct_lz_table",
       [](symbol* n) {
         // Handing out any name space's table builds every class still waiting.
         class_namespace_fromsym(gensym("ct_lz_elsewhere"));
         void* c = nullptr;
         // Reads the table directly, so the class is found only if it was built and registered
         // before the table was handed out.
         hashtab_lookup(class_namespace_fromsym(gensym("nobox")), n, &c);
         return static_cast<zubclass*>(c);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.prefix);
    g_lazy_prefix = way.prefix;
    g_lazy_runs = 0;
    const std::string a = g_lazy_prefix + "_a", b = g_lazy_prefix + "_b";
    // Some ways build every class still waiting: start from none.
    zub::class_build_lazy();
    const size_t waiting = zub::class_lazy_waiting();
    ASSERT_EQ(waiting, 0u);
    // One builder is entered under both names, so two entries wait. The single run must clear
    // both, or asking for the second name would build the classes again.
    zub::class_register_lazy(gensym("nobox"), gensym(a.c_str()), &lazy_test_builder);
    zub::class_register_lazy(gensym("box"), gensym(b.c_str()), &lazy_test_builder);
    EXPECT_EQ(zub::class_lazy_waiting(), waiting + 2);
    // Other names, and the name in another name space, build nothing.
    EXPECT_EQ(class_getifloaded(gensym("nobox"), gensym("ct_lz_other")), nullptr);
    EXPECT_EQ(class_getifloaded_casefree(gensym("nobox"), gensym("CT_LZ_OTHER")), nullptr);
    EXPECT_EQ(class_getifloaded(gensym("ct_lz_elsewhere"), gensym(a.c_str())), nullptr);
    // None of the three lookups above named a waiting class in its own name space, so the builder
    // has not run yet.
    EXPECT_EQ(g_lazy_runs, 0);

    zubclass* found = way.ask(gensym(a.c_str()));
    ASSERT_EQ(g_lazy_runs, 1);
    // Stops the test before the list is indexed, should the builder have made fewer classes.
    ASSERT_EQ(g_lazy_made.size(), 2u);
    EXPECT_EQ(found, g_lazy_made[0]);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym(b.c_str())), g_lazy_made[1]);
    EXPECT_EQ(class_findbyname(nullptr, gensym(a.c_str())), g_lazy_made[0]);
    // Asking for both names again found the finished classes and did not start the builder a
    // second time.
    EXPECT_EQ(g_lazy_runs, 1);
    EXPECT_EQ(zub::class_lazy_waiting(), waiting);
    for (zubclass* c : g_lazy_made) class_free(c);
    // The next round expects exactly two classes in the list, so the freed ones must not stay in
    // it.
    g_lazy_made.clear();
  }
}

TEST(ClassNamespace, NamesOfAClassSpace) {
  zubclass* c = class_plain_class("ct_listed");
  ClassGuard guard(c);
  // Registering in a name space that nothing else here uses keeps the count below at exactly 1.
  class_register(gensym("ct_space"), c);
  long count = 0;
  symbol** names = nullptr;
  ASSERT_EQ(class_namespace_getclassnames(gensym("ct_space"), &count, &names), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(names[0], gensym("ct_listed"));
  // The array belongs to the caller and is freed; the symbols it points to are not.
  sysmem_freeptr(names);
  EXPECT_EQ(class_namespace(c), gensym("ct_space"));
  EXPECT_EQ(class_namespace(nullptr), gensym(""));
}

}  // namespace
