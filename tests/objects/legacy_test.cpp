// The legacy creator bound to "#N" and the access of plug-ins to named tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "objects/legacy.h"
#include "tests/objects/objects_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// Sends creation messages to the object bound to "#N" and checks the class of what comes back,
// then reads named tables through table_get and table_dirty. The classes the tests need are
// defined here: "table" exists only inside one scope, because another test needs it missing, while
// "tabledata" and the listener are registered once and stay. Symbols outlive a test, so bindings
// made by hand are set back to null.
class LegacyTest : public ObjectsTest {
 protected:
  // What the creator makes of a creation message given as text ("sel 1 2").
  object* create(const std::string& text) {
    // The first atom is the message name and the rest are its arguments: "sel 1 2" sends sel with
    // two atoms.
    std::vector<atom> a = parse(text);
    void* creator = gensym("#N")->thing;
    EXPECT_EQ(creator, legacy_creator());
    return keep(typedmess(creator, a[0].value.w_sym, long(a.size() - 1), a.data() + 1));
  }
};

TEST_F(LegacyTest, CreationMessagesMakeTheirClasses) {
  struct Case {
    const char* message;
    const char* classname;
  } cases[] = {
      {"f 2.5", "float"},      {"float", "float"},   {"unpack 1 2", "unpack"},
      {"swap 3", "swap"},      {"fswap 3", "fswap"}, {"select 1 2", "select"},
      {"stripnote", "stripnote"}, {"opened", "opened"}, {"trigger b b", "trigger"},
  };
  for (const Case& k : cases) {
    object* x = create(k.message);
    ASSERT_NE(x, nullptr) << k.message;
    // The name is that of the class made, not of the message: "f 2.5" has to give "float".
    EXPECT_STREQ(object_classname(x)->name, k.classname) << k.message;
  }
}

TEST_F(LegacyTest, SelAndSelectMakeOneClass) {
  object* sel = create("sel 1 2");
  object* select = create("select 1 2");
  ASSERT_NE(sel, nullptr);
  ASSERT_NE(select, nullptr);
  // Compares the class itself and not its name, so two separate classes that behave alike would
  // fail.
  EXPECT_EQ(object_class(sel), object_class(select));
  object* one = listen(sel, 0, "one");
  object* two = listen(sel, 1, "two");
  (void)one;
  (void)two;
  // Outlets follow the arguments, so 2 matches the second one and bangs outlet 1.
  send(sel, "2");
  EXPECT_EQ(heard(), std::vector<std::string>{"two: bang"});
}

TEST_F(LegacyTest, FloatWithoutArgumentHoldsZero) {
  object* f = create("f");
  ASSERT_NE(f, nullptr);
  listen(f, 0, "f");
  send(f, "bang");
  EXPECT_EQ(heard(), std::vector<std::string>{"f: float 0"});
}

TEST_F(LegacyTest, VtableWithoutATableClassIsReported) {
  BoxUnderConstruction box;
  EXPECT_EQ(create("vtable 10 20"), nullptr);
  EXPECT_TRUE(console_.has(1, "table: No such object"));
}

// A stand-in "table" class, present only while a test holds it: the missing case above needs
// the name to find nothing.
struct table_double {
  // The object header comes first, which lets the test cast between object and table_double.
  object ob;
  long argc;
  long first;
  long second;
};

void* table_double_new(symbol*, long argc, atom* argv) {
  // Looked up on each call, because the class is freed and made anew by its holder and a
  // remembered pointer would dangle.
  zubclass* c = class_findbyname(gensym("box"), gensym("table"));
  auto* x = static_cast<table_double*>(object_alloc(c));
  if (!x) return nullptr;
  x->argc = argc;
  // Here -1 means the argument was not given.
  x->first = argc > 0 ? long(atom_getlong(argv)) : -1;
  x->second = argc > 1 ? long(atom_getlong(argv + 1)) : -1;
  return x;
}

struct TableClassHeld {
  // The member is initialized before the constructor's body runs, so the class exists when it is
  // registered.
  zubclass* c = class_new("table", zub::to_method(&table_double_new), nullptr,
                          long(sizeof(table_double)), nullptr, ATYPE_GIMME, 0);
  TableClassHeld() { class_register(gensym("box"), c); }
  ~TableClassHeld() { class_free(c); }
};

TEST_F(LegacyTest, VtableMakesATableWithItsArguments) {
  object* made = nullptr;
  {
    TableClassHeld held;
    BoxUnderConstruction box;
    std::vector<atom> a = parse("vtable 10 20");
    // Does not go through create(), which would hand the object to the fixture and keep it beyond
    // the life of its class.
    made = static_cast<object*>(
        typedmess(gensym("#N")->thing, a[0].value.w_sym, long(a.size() - 1), a.data() + 1));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(object_classname(made)->name, "table");
    auto* t = reinterpret_cast<table_double*>(made);
    EXPECT_EQ(t->argc, 2);
    EXPECT_EQ(t->first, 10);
    EXPECT_EQ(t->second, 20);
    EXPECT_FALSE(console_.has(1, "table: No such object"));
    // The object goes before its class does.
    object_free(made);
  }
  // With the class gone the name is missing again.
  BoxUnderConstruction box;
  EXPECT_EQ(create("vtable 10 20"), nullptr);
  EXPECT_TRUE(console_.has(1, "table: No such object"));
}

// A stand-in for the data object of a named table.
struct legacy_tabledata {
  object ob;
  int32_t* data;
  long size;
};

// Gives out the address of the data field, not the array, so a reader takes two steps to reach an
// element.
long legacy_tabledata_gettabhandle(legacy_tabledata* x, int32_t*** out) {
  *out = &x->data;
  return 0;
}

long legacy_tabledata_getsize(legacy_tabledata* x, long* out) {
  *out = x->size;
  return 0;
}

zubclass* legacy_tabledata_class() {
  // A static runs this once, so later calls return the same class instead of registering the name
  // again.
  static zubclass* c = [] {
    zubclass* k = class_new("tabledata", nullptr, nullptr, long(sizeof(legacy_tabledata)), nullptr, 0);
    add_direct<&legacy_tabledata_gettabhandle>(k, "gettabhandle");
    add_direct<&legacy_tabledata_getsize>(k, "getsize");
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// Hears the notices of the object it is attached to.
struct listener {
  object ob;
  // Borrowed from the test, which has to detach the listener before the vector goes.
  std::vector<std::string>* heard;
};

long listener_notify(listener* x, symbol*, symbol* msg, void*, void*) {
  x->heard->push_back(msg->name);
  return 0;
}

zubclass* listener_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("legacy_test_listener", nullptr, nullptr, long(sizeof(listener)),
                            nullptr, 0);
    add_direct<&listener_notify>(k, "notify");
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

TEST_F(LegacyTest, TablesAreReadOnlyFromLiveTableData) {
  auto* t = static_cast<legacy_tabledata*>(object_alloc(legacy_tabledata_class()));
  keep(t);
  int32_t values[3] = {4, 5, 6};
  // The array lives on the test's stack and the object only points to it.
  t->data = values;
  t->size = 3;
  symbol* name = gensym("legacy_test_table");
  name->thing = t;
  int32_t** handle = nullptr;
  long size = 0;
  ASSERT_EQ(table_get(name, &handle, &size), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ((*handle)[2], 6);
  EXPECT_EQ(size, 3);

  std::vector<std::string> notices;
  auto* l = static_cast<listener*>(object_alloc(listener_class()));
  keep(l);
  l->heard = &notices;
  object_register(gensym("nobox"), gensym("legacy_test_table_reg"), t);
  object_attach_byptr(l, t);
  EXPECT_EQ(table_dirty(name), 0);
  EXPECT_EQ(notices, std::vector<std::string>{"modified"});
  // The notices vector is local while the fixture still holds the listener, so the link is cut
  // before the test returns.
  object_detach_byptr(l, t);
  object_unregister(t);
  name->thing = nullptr;

  // A name bound to a send hub, to memory that is no object, or to nothing: -1, nothing written.
  make("send", "legacy_test_hub");
  int32_t not_an_object[8] = {};
  struct Case {
    const char* name;
    void* binding;
  } cases[] = {{"legacy_test_hub", nullptr}, {"legacy_test_raw", not_an_object},
               {"legacy_test_none", nullptr}};
  for (const Case& k : cases) {
    symbol* s = gensym(k.name);
    if (k.binding) s->thing = k.binding;
    handle = reinterpret_cast<int32_t**>(&size);
    // A recognizable value, so a write by the failed call would show.
    size = 77;
    EXPECT_EQ(table_get(s, &handle, &size), -1) << k.name;
    EXPECT_EQ(size, 77);
    EXPECT_EQ(table_dirty(s), -1) << k.name;
    // Undoes only what the loop bound; the hub's binding belongs to the send box.
    if (k.binding) s->thing = nullptr;
  }
  EXPECT_EQ(qnew_getclass(), nullptr);
}

}  // namespace
}  // namespace zub::test
