// Which attributes a box dictionary holds when the class's or the box's attributes of attributes
// change between writes, values longer than a few atoms against their defaults, and values the
// box inherits.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "graphics/style.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/types.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "patcher/boxdict.h"
#include "patcher/patcher.h"
#include "patcher/services.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

// A box with a "ramp" of up to 12 numbers, saved, whose default is 0 .. 9. Asked whether it
// inherits an attribute (its "defaultattr" method), it answers `inherits`.
struct t_rampbox {
  t_jbox b;
  int32_t count;
  long ramp[12];
  long inherits;
};

zubclass* g_rampbox = nullptr;

// Run (once) by the next read of "ramp", before the value is read.
std::function<void()> g_on_ramp_read;

long rampbox_ramp_get(t_rampbox* x, void* attr, long* ac, atom** av) {
  if (g_on_ramp_read) std::exchange(g_on_ramp_read, nullptr)();
  return attr_offset_array_get(x, static_cast<_attr_offset_array*>(attr), ac, av);
}

long rampbox_defaultattr(t_rampbox* x, symbol*) { return x->inherits; }

// Run (once) by the next read of the "realclass" attribute with this getter, which reads as no
// name.
std::function<void()> g_on_realclass_read;

long realclass_get(void*, void*, long* ac, atom** av) {
  if (g_on_realclass_read) std::exchange(g_on_realclass_read, nullptr)();
  if (*ac < 1 || !*av) {
    *av = static_cast<atom*>(sysmem_newptr(sizeof(atom)));
    if (!*av) return ERR_OUT_OF_MEMORY;
  }
  *ac = 1;
  atom_setsym(*av, gensym(""));
  return ERR_NONE;
}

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
      class_addattr(c, attr_offset_array_new("ramp", gensym("long"), 12, 0,
                                             zub::to_method(&rampbox_ramp_get), nullptr,
                                             long(offsetof(t_rampbox, count)),
                                             long(offsetof(t_rampbox, ramp))));
      class_addmethod(c, zub::direct_method<&rampbox_defaultattr>(), "defaultattr", ATYPE_CANT,
                      0);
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
    object_deleteattr(class_attr_get(g_rampbox, gensym("ramp")), gensym("defaultattr"));
    g_on_ramp_read = nullptr;
    g_on_realclass_read = nullptr;
  }

  void TearDown() override {
    g_on_ramp_read = nullptr;
    g_on_realclass_read = nullptr;
    PatcherTest::TearDown();
  }

  static void inherits(t_jbox* b, long on) { reinterpret_cast<t_rampbox*>(b)->inherits = on; }

  // The class's "ramp" gains or loses its "defaultattr": the box's method is asked then.
  static void class_asks_the_box(bool on) {
    if (on) {
      atom one = along(1);
      class_attr_addattr_atoms(g_rampbox, "ramp", "defaultattr", gensym("long"), 0, 1, &one);
    } else {
      object_deleteattr(class_attr_get(g_rampbox, gensym("ramp")), gensym("defaultattr"));
    }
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

TEST_F(BoxSaveTest, AnInheritedValueIsLeftOutWhileTheClassAttributeAsksTheBox) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = box(p);
  t_jbox* b = box(p);
  set(a, ramp({7}));
  set(b, ramp({7}));
  inherits(a, 1);
  const std::vector<long> seven{7}, none{};
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<long> a, b;
  } steps[] = {
      {"no defaultattr: nothing asks the box", [] {}, seven, seven},
      {"defaultattr added", [] { class_asks_the_box(true); }, none, seven},
      {"the other box inherits too", [&] { inherits(b, 1); }, none, none},
      {"one box stops inheriting", [&] { inherits(a, 0); }, seven, none},
      {"defaultattr removed", [] { class_asks_the_box(false); }, seven, seven},
      {"added once more", [] { class_asks_the_box(true); }, seven, none},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(written(a), s.a) << s.what;
    EXPECT_EQ(written(b), s.b) << s.what;
  }
}

TEST_F(BoxSaveTest, AnAttributeChangedWhileTheBoxIsWrittenIsAskedAgain) {
  t_jbox* b = box(new_patcher());
  set(b, ramp({7}));
  inherits(b, 1);
  ASSERT_EQ(written(b), std::vector<long>{7});
  // Reading the value (for the default test, before the question of inheritance) gives the
  // class's attribute its "defaultattr": the write that is under way already asks the box.
  g_on_ramp_read = [] { class_asks_the_box(true); };
  EXPECT_EQ(written(b), std::vector<long>{});
  EXPECT_FALSE(g_on_ramp_read);
  // And taken away again the same way.
  g_on_ramp_read = [] { class_asks_the_box(false); };
  EXPECT_EQ(written(b), std::vector<long>{7});
  // The class's attribute replaced by one of the same name without it, then given it back.
  class_asks_the_box(true);
  ASSERT_EQ(written(b), std::vector<long>{});
  void* old = class_attr_get(g_rampbox, gensym("ramp"));
  void* fresh = object_clone(old);
  ASSERT_NE(fresh, nullptr);
  object_deleteattr(fresh, gensym("defaultattr"));
  ASSERT_EQ(class_addattr(g_rampbox, fresh), ERR_NONE);
  EXPECT_EQ(written(b), std::vector<long>{7});
  class_asks_the_box(true);
  EXPECT_EQ(written(b), std::vector<long>{});
}

TEST_F(BoxSaveTest, ABoxGivenAnInheritRecordAnswersFromItInstead) {
  t_jbox* b = box(new_patcher());
  set(b, ramp({7}));
  inherits(b, 1);
  class_asks_the_box(true);
  ASSERT_EQ(written(b), std::vector<long>{});
  // A box that takes a style keeps its own record of what it inherits: "ramp" is not in it.
  atom none = asym("");
  ASSERT_EQ(object_addattr_atoms(b, "style", gensym("symbol"), 0, 1, &none), ERR_NONE);
  object_style_init(&b->b_ob);
  EXPECT_EQ(written(b), std::vector<long>{7});
  object_attr_setinherited(&b->b_ob, gensym("ramp"), 1, 0);
  EXPECT_EQ(written(b), std::vector<long>{});
}

TEST_F(BoxSaveTest, AttributesReadByNameFollowTheClassAndTheBox) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = box(p);
  t_jbox* b = box(p);
  // The entries besides the attribute table's that a box's attributes decide: its class name
  // (its "realclass" when it has one), its painter file and its "valueof".
  auto entries = [](t_jbox* x) {
    dictionary* d = dictionary_new();
    jbox_appendtodictionary(x, d);
    auto sym = [d](const char* key) -> std::string {
      symbol* v = nullptr;
      if (!dictionary_hasentry(d, gensym(key)) || dictionary_getsym(d, gensym(key), &v) != ERR_NONE)
        return "-";
      return v ? v->name : "?";
    };
    std::string out = sym("zubclass") + " " + sym("jspainterfile") +
                      (dictionary_hasentry(d, gensym("valueof")) ? " valueof" : "");
    object_free(d);
    return out;
  };
  atom on = along(1);
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* a;
    const char* b;
  } steps[] = {
      {"as made", [] {}, "rampbox -", "rampbox -"},
      {"the box's own real class",
       [&] {
         atom mine = asym("mine");
         object_addattr_atoms(a, "realclass", gensym("symbol"), 0, 1, &mine);
       },
       "mine -", "rampbox -"},
      {"the box's own painter file",
       [&] {
         atom file = asym("paint.js");
         object_addattr_atoms(b, "jspainterfile", gensym("symbol"), 0, 1, &file);
       },
       "mine -", "rampbox paint.js"},
      {"the box's own saved valueof",
       [&] {
         object_addattr_atoms(b, "valueof", gensym("long"), 0, 1, &on);
         object_attr_addattr_atoms(b, "valueof", "save", gensym("long"), 0, 1, &on);
       },
       "mine -", "rampbox paint.js valueof"},
      {"the class's real class",
       [] {
         atom other = asym("rampish");
         class_addattr_atoms(g_rampbox, "realclass", gensym("symbol"), 0, 1, &other);
       },
       "mine -", "rampish paint.js valueof"},
      {"the class's real class emptied (through a box that holds none)",
       [&] {
         atom none = asym("");
         ASSERT_EQ(object_attr_setvalueof(b, gensym("realclass"), 1, &none), ERR_NONE);
       },
       "mine -", "rampbox paint.js valueof"},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(entries(a), s.a) << s.what;
    EXPECT_EQ(entries(b), s.b) << s.what;
  }
  // A box that holds nothing of its own until its "ramp" is read, halfway through its write.
  t_jbox* c = box(p);
  g_on_ramp_read = [c] {
    atom file = asym("late.js");
    object_addattr_atoms(c, "jspainterfile", gensym("symbol"), 0, 1, &file);
  };
  EXPECT_EQ(entries(c), "rampbox late.js");
  EXPECT_FALSE(g_on_ramp_read);
}

TEST_F(BoxSaveTest, AttributesChangedByTheRealClassReadReachTheAttributePass) {
  ASSERT_EQ(class_addattr(g_rampbox, attribute_new("realclass", gensym("symbol"), 0,
                                                   zub::to_method(&realclass_get), nullptr)),
            ERR_NONE);
  t_jbox* b = box(new_patcher());
  set(b, ramp({7}));
  ASSERT_EQ(written(b), std::vector<long>{7});
  // The real class is read first of all: its reader makes the class stop saving "ramp".
  g_on_realclass_read = [] {
    atom off = along(0);
    class_attr_attr_setvalueof(g_rampbox, gensym("ramp"), gensym("save"), 1, &off);
  };
  EXPECT_EQ(written(b), std::vector<long>{});
  EXPECT_FALSE(g_on_realclass_read);
}

// A layout double: two lines below 100 units of width, one from there on.
bool boxsave_layout(object*, double width, double* height, long* lines, double*, double*) {
  *lines = width >= 100 ? 1 : 2;
  *height = double(*lines) * 15;
  return true;
}

TEST_F(BoxSaveTest, ATextThatTakesTwoLinesSavesItsLineCount) {
  HookGuard g(patcher::view_services().textfield_layout, &boxsave_layout);
  t_jpatcher* p = new_patcher();
  const struct {
    double width;
    long linecount;  // 0: none written
  } cases[] = {{60, 2}, {120, 0}};
  for (const auto& c : cases) {
    t_jbox* b = add_text(p, "some words", c.width);
    ASSERT_NE(b, nullptr);
    dictionary* d = dictionary_new();
    jbox_appendtodictionary(b, d);
    long lines = 0;
    const bool has = dictionary_getlong(d, gensym("linecount"), &lines) == ERR_NONE;
    EXPECT_EQ(has, c.linecount != 0) << c.width;
    if (has) {
      EXPECT_EQ(lines, c.linecount) << c.width;
    }
    EXPECT_FALSE(dictionary_hasentry(d, gensym("presentation_linecount"))) << c.width;
    object_free(d);
  }
}

TEST_F(BoxSaveTest, FrozenNamesMayBeSymbolsOrStrings) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_text(p, "x");
  atom a;
  atom_setsym(&a, gensym("fontsize"));
  jbox_markattrfrozen_cb(&a, b);
  _string* str = string_new("fontname");
  atom_setobj(&a, str);
  jbox_markattrfrozen_cb(&a, b);
  object_free(str);
  jbox_process_frozen_pendingattrs(b);
  EXPECT_EQ(object_attr_attr_getlong(b, gensym("fontsize"), gensym("frozen")), 1);
  EXPECT_EQ(object_attr_attr_getlong(b, gensym("fontname"), gensym("frozen")), 1);
}

}  // namespace
}  // namespace zub::test
