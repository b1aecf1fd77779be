// Patchers and boxes follow the object defaults: a changed default moves every box of its class
// that held the old value (in subpatchers too), leaves the others, and passes over a patcher that
// keeps its own override; new patchers take their colours from the store.
#include <cstddef>
#include <string>
#include <vector>

#include "app/defaults.h"
#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/patcher.h"
#include "tests/app/prefs_fixture.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// A box class with one named default, "count" (3).
struct t_dfbox {
  // Must stay the first member: count() casts a t_jbox pointer straight to t_dfbox, and that holds
  // only while both start at the same address.
  t_jbox b;
  long count;
};
// Kept for the whole process, since the class is registered once and shared by all tests here.
zubclass* g_dfbox = nullptr;

// Needs the dictionary among its arguments and makes nothing without one. The box part is set up
// first, then the dictionary's attributes are applied, which is how "@count 5" reaches the field,
// and jbox_ready() comes last, when the object is complete.
void* dfbox_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_dfbox*>(object_alloc(g_dfbox));
  if (!x) return nullptr;
  jbox_new(&x->b, 0, argc, argv);
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
// Only the box part needs freeing; count is a plain number.
void dfbox_free(t_dfbox* x) { jbox_free(&x->b); }

// Registers the class on the first call and returns at once on later ones, because SetUp() calls
// it for each test.
void make_dfbox() {
  if (g_dfbox) return;
  zubclass* c = class_new("dtest_dfbox", to_method(&dfbox_new), to_method(&dfbox_free),
                          long(sizeof(t_dfbox)), nullptr, ATYPE_GIMME, 0);
  // dfbox_new() finds its dictionary in the argument list, so the class has to be one that is
  // created from a dictionary.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, 0);
  class_addattr(c, attr_offset_new("count", S("long"), 0, nullptr, nullptr,
                                   long(offsetof(t_dfbox, count))));
  // Gives "count" a named default of 3. The store knows it by class and attribute name,
  // "dtest_dfbox_count", which set_default() uses.
  class_attr_addattr_parse(c, "count", "defaultname", S("long"), 0, "3");
  class_register(S("box"), c);
  g_dfbox = c;
}

class DefaultsPatcherTest : public PatcherTest {
 protected:
  void SetUp() override {
    init_prefs();
    PatcherTest::SetUp();
    make_dfbox();
    store_ = defaults_getinstance();
  }
  // The default returns to the class's 3 while store_ is still usable; the store itself is reset
  // last, after the patcher fixture is down.
  void TearDown() override {
    set_default(3);
    PatcherTest::TearDown();
    defaults_reset_for_tests();
  }
  // Setting the value on the store is what makes it tell the patchers, so this one call moves the
  // boxes too.
  void set_default(long n) {
    atom a = along(int32_t(n));
    object_attr_setvalueof(store_, S("dtest_dfbox_count"), 1, &a);
  }
  static long count(t_jbox* b) { return reinterpret_cast<t_dfbox*>(b)->count; }
  t_defaults* store_ = nullptr;
};

// A box follows only if its value equals the default being replaced. On the change from 3 to 9,
// plain and inner hold 3 and move, while own holds 5 and stays.
TEST_F(DefaultsPatcherTest, BoxesAtTheOldDefaultFollowAndOthersStay) {
  t_jpatcher* p = new_patcher();
  t_jbox* plain = add(p, "@zubclass dtest_dfbox @patching_rect 0 0 50 20");
  t_jbox* own = add(p, "@zubclass dtest_dfbox @patching_rect 0 40 50 20 @count 5");
  t_jpatcher* sub = add_subpatcher(p);
  t_jbox* inner = add(sub, "@zubclass dtest_dfbox @patching_rect 0 0 50 20");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(count(plain), 3) << "a new box takes the default";
  EXPECT_EQ(count(own), 5);

  set_default(9);
  EXPECT_EQ(count(plain), 9);
  EXPECT_EQ(count(own), 5);
  EXPECT_EQ(count(inner), 9);

  // A patcher that keeps an override with the key goes its own way.
  auto* over = static_cast<t_defaults*>(kept_.keep(object_new(S("nobox"), S("defaults"))));
  // Gives the override its own entry for this key; it is by that entry that the patcher is passed
  // over.
  object_method(over, S("initnameddefault"), S("dtest_dfbox_count"));
  t_jpatcher* q = new_patcher();
  object_obex_store(q, S("defaults"), over);
  // The count is 9, the same as the current default, on purpose. On the change to 4 this box would
  // follow like plain does, so only the patcher's override can hold it at 9.
  t_jbox* kept = add(q, "@zubclass dtest_dfbox @patching_rect 0 0 50 20 @count 9");
  set_default(4);
  EXPECT_EQ(count(plain), 4);
  EXPECT_EQ(count(kept), 9);
  // Taken out of the patcher before teardown because kept_ holds the override as well.
  object_obex_store(q, S("defaults"), nullptr);
}

// Defines a default for the patcher class directly on the store, without a definition file, and
// then reads it back through a new patcher. The category is "Patcher", not the class name as for
// ordinary classes.
TEST_F(DefaultsPatcherTest, NewPatchersTakeTheirColoursFromTheStore) {
  std::vector<atom> colour = {afloat(0.25), afloat(0.5), afloat(0.75), afloat(1)};
  atom list = aobj(atomarray_new(4, colour.data()));
  ASSERT_NE(defaults_define_on(store_, S("jpatcher"), S("locked_bgcolor"), nullptr, nullptr,
                               nullptr, 0, nullptr, &list),
            nullptr);
  long ac = 0;
  atom* av = nullptr;
  ASSERT_EQ(object_attr_attr_getvalueof(store_, S("jpatcher_locked_bgcolor"), S("category"), &ac,
                                        &av),
            0);
  EXPECT_EQ(atom_getsym(av), S("Patcher"));
  // The getter allocated this array for the caller.
  sysmem_freeptr(av);
  EXPECT_EQ(object_attr_attr_getlong(store_, S("jpatcher_locked_bgcolor"), S("category_first")),
            1);
  t_jpatcher* p = new_patcher();
  // The parts of the colour all differ, so a mix-up of red and blue would show.
  EXPECT_DOUBLE_EQ(p->p_locked_bgcolor.red, 0.25);
  EXPECT_DOUBLE_EQ(p->p_locked_bgcolor.blue, 0.75);
}

}  // namespace
}  // namespace zub::test
