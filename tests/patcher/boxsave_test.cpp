// Which attributes a box dictionary holds when the class's or the box's attributes of attributes
// change between writes, and values longer than a few atoms against their defaults.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"
#include "patcher/box.h"
#include "patcher/boxdict.h"
#include "patcher/patcher.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// A box with a "ramp" of up to 12 numbers, saved, whose default is 0 .. 9.
struct t_rampbox {
  t_jbox b;
  int32_t count;
  long ramp[12];
};

zubclass* g_rampbox = nullptr;

void* rampbox_new(symbol*, long argc, atom* argv) {
  dictionary* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_rampbox*>(object_alloc(g_rampbox));
  if (!x) return nullptr;
  jbox_new(&x->b, 0, argc, argv);
  x->count = 10;
  for (int i = 0; i < 10; ++i) x->ramp[i] = i;
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}

void rampbox_free(t_rampbox* x) { jbox_free(&x->b); }

std::vector<atom> ramp(std::initializer_list<long> v) {
  std::vector<atom> out;
  for (long n : v) out.push_back(along(n));
  return out;
}

class BoxSaveTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    if (!g_rampbox) {
      zubclass* c = class_new("rampbox", zub::to_method(&rampbox_new),
                              zub::to_method(&rampbox_free), long(sizeof(t_rampbox)), nullptr,
                              ATYPE_GIMME, 0);
      c->flags |= CLASSFLAG_NEWDICTIONARY;
      jbox_initclass(c, 0);
      class_addattr(c, attr_offset_array_new("ramp", gensym("long"), 12, 0, nullptr, nullptr,
                                             long(offsetof(t_rampbox, count)),
                                             long(offsetof(t_rampbox, ramp))));
      class_register(gensym("box"), c);
      g_rampbox = c;
    }
    // Every test starts from the class as declared: saved, default 0 .. 9.
    std::vector<atom> def = ramp({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    class_attr_addattr_atoms(g_rampbox, "ramp", "save", gensym("long"), 0, 1, def.data() + 1);
    class_attr_addattr_atoms(g_rampbox, "ramp", "default", gensym("long"), 0, long(def.size()),
                             def.data());
    class_attr_addattr_atoms(g_rampbox, "ramp", "attr_attr_save", gensym("long"), 0, 1,
                             def.data());
  }

  t_jbox* box(t_jpatcher* p) { return add(p, "@zubclass rampbox @patching_rect 0 0 20 20"); }

  // The "ramp" entry of the box's dictionary: empty when absent; `array` tells whether it is
  // an atom array.
  std::vector<long> written(t_jbox* b, bool* array = nullptr) {
    dictionary* d = dictionary_new();
    jbox_appendtodictionary(b, d);
    std::vector<long> out;
    long ac = 0;
    atom* av = nullptr;
    if (dictionary_getatoms(d, gensym("ramp"), &ac, &av) == ERR_NONE)
      for (long i = 0; i < ac; ++i) out.push_back(atom_getlong(&av[i]));
    if (array) *array = dictionary_entryisatomarray(d, gensym("ramp")) != 0;
    object_free(d);
    return out;
  }

  void set(t_jbox* b, std::vector<atom> v) {
    ASSERT_EQ(object_attr_setvalueof(b, gensym("ramp"), long(v.size()), v.data()), ERR_NONE);
  }
};

TEST_F(BoxSaveTest, LongValuesAgainstTheirDefault) {
  t_jbox* b = box(new_patcher());
  struct Case {
    std::vector<atom> value;
    std::vector<long> expected;  // empty: left out as the default
  } cases[] = {
      {ramp({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), {}},
      {ramp({0, 1, 2, 3, 4, 5, 6, 7, 8, 10}), {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}},
      {ramp({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {ramp({0, 1, 2, 3, 4, 5, 6, 7}), {0, 1, 2, 3, 4, 5, 6, 7}},
      {ramp({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    set(b, c.value);
    EXPECT_EQ(written(b), c.expected) << c.value.size() << " atoms";
  }
  // One number of an array attribute is still an array.
  set(b, ramp({5}));
  bool array = false;
  EXPECT_EQ(written(b, &array), std::vector<long>{5});
  EXPECT_TRUE(array);
}

TEST_F(BoxSaveTest, ChangesOfTheClassAndTheBoxReachTheNextWrite) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = box(p);
  t_jbox* b = box(p);
  set(a, ramp({7}));
  set(b, ramp({7}));
  const std::vector<long> seven{7};
  ASSERT_EQ(written(a), seven);
  // The class stops saving it.
  ASSERT_EQ(class_attr_attr_setvalueof(g_rampbox, gensym("ramp"), gensym("save"), 1,
                                       ramp({0}).data()),
            ERR_NONE);
  EXPECT_EQ(written(a), std::vector<long>{});
  // One box saves it again on its own; the other still follows the class.
  atom on = along(1);
  object_attr_addattr_atoms(a, "ramp", "save", gensym("long"), 0, 1, &on);
  EXPECT_EQ(written(a), seven);
  EXPECT_EQ(written(b), std::vector<long>{});
  class_attr_attr_setvalueof(g_rampbox, gensym("ramp"), gensym("save"), 1, &on);
  EXPECT_EQ(written(b), seven);
  // A new default that the value equals.
  std::vector<atom> def = ramp({7});
  class_attr_attr_setvalueof(g_rampbox, gensym("ramp"), gensym("default"), 1, def.data());
  EXPECT_EQ(written(b), std::vector<long>{});
}

TEST_F(BoxSaveTest, AttributesOfAttributesAddedAfterAWriteAreSaved) {
  t_jbox* b = box(new_patcher());
  auto saved_attrattrs = [&] {
    dictionary* d = dictionary_new();
    jbox_appendtodictionary(b, d);
    bool has = dictionary_hasentry(d, gensym("saved_attribute_attributes")) != 0;
    object_free(d);
    return has;
  };
  EXPECT_FALSE(saved_attrattrs());
  // The class's "ramp" gains an attribute of its own that is saved.
  void* attr = class_attr_get(g_rampbox, gensym("ramp"));
  ASSERT_NE(attr, nullptr);
  atom note = asym("slow");
  object_addattr_atoms(attr, "note", gensym("symbol"), 0, 1, &note);
  atom on = along(1);
  object_attr_addattr_atoms(attr, "note", "save", gensym("long"), 0, 1, &on);
  EXPECT_FALSE(saved_attrattrs());  // "ramp" does not save its attributes yet
  class_attr_attr_setvalueof(g_rampbox, gensym("ramp"), gensym("attr_attr_save"), 1, &on);
  EXPECT_TRUE(saved_attrattrs());
  object_deleteattr(attr, gensym("note"));
  EXPECT_FALSE(saved_attrattrs());
}

}  // namespace
}  // namespace zub::test
