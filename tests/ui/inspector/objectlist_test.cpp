// Object lists and the attribute queries, over the boxes of a loaded document.
#include <gtest/gtest.h>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "tests/ui/inspector/inspector_fixture.h"
#include "ui/inspector/objectlist.h"

namespace zub::test {
namespace {

using ObjectListTest = InspectorTest;

// Makes object lists from boxes or their objects and checks how they compare, name themselves,
// shrink and refuse bad input, then asks single attributes for their editor, label, saving and
// frozen state. box() and obj() give the same pointer for the same text each time, which the tests
// use to compare by identity and to put one object in a list twice. Each list is freed by the test
// that made it, while the objects are left alone. Attributes are added to the objects at run time,
// so each query starts from a known setup.
object* as_obj(t_jbox* b) { return reinterpret_cast<object*>(b); }

// Two lists with the same two objects in opposite order: objectlist_same looks at the order,
// objectlist_matchlist only at which objects are there and how many.
TEST_F(ObjectListTest, OrderMattersForSameButNotForMatch) {
  object* a[] = {as_obj(box("int 1")), as_obj(box("int 2"))};
  object* b[] = {a[1], a[0]};
  objectlist* x = objectlist_new(2, a);
  objectlist* y = objectlist_new(2, b);
  EXPECT_EQ(objectlist_same(x, y), 0);
  EXPECT_EQ(objectlist_same(x, x), 1);
  EXPECT_EQ(objectlist_matchlist(x, 2, b), 1);
  EXPECT_EQ(objectlist_matchlist(x, 1, b), 0);
  // A null list counts as an empty one and matches zero objects.
  EXPECT_EQ(objectlist_matchlist(nullptr, 0, nullptr), 1);
  atom at[2];
  atom_setobj(at, a[0]);
  atom_setobj(at + 1, a[1]);
  // The comparison against atoms also depends on order: atoms in the order of a fit x but not y,
  // which is reversed.
  EXPECT_EQ(objectlist_atom_sameobjects(x, 2, at), 1);
  EXPECT_EQ(objectlist_atom_sameobjects(y, 2, at), 0);
  objectlist_free(x);
  objectlist_free(y);
}

TEST_F(ObjectListTest, DisplayNames) {
  // The quiet flag matters only for mixed classes: it replaces "multiple objects" with an empty
  // name.
  struct Case {
    std::vector<std::string> boxes;
    long quiet;
    std::string name;
  } cases[] = {
      {{"int 1", "int 2"}, 0, "int"},
      {{"int 1"}, 1, "int"},
      {{"int 1", "+ 5"}, 0, "multiple objects"},
      {{"int 1", "+ 5"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<object*> v;
    for (const std::string& t : c.boxes) v.push_back(as_obj(box(t)));
    objectlist* x = objectlist_new(long(v.size()), v.data());
    // The 1 goes with a list of boxes and still yields the class of the object inside; the list of
    // bare objects below passes 0.
    EXPECT_EQ(objectlist_objectname(x, 1, c.quiet)->name, c.name) << c.boxes.size();
    objectlist_free(x);
  }
  // Three boxes of one class.
  object* third = obj("int 1");
  // The first object stands in the list again as the third entry; a repeat does not disturb the
  // common name.
  object* three[] = {obj("int 1"), obj("int 2"), third};
  objectlist* x = objectlist_new(3, three);
  EXPECT_STREQ(objectlist_objectname(x, 0, 0)->name, "int");
  objectlist_free(x);
}

TEST_F(ObjectListTest, EditorTypes) {
  object* o = obj("int 1");
  object_addattr_parse(o, "count", gensym("long"), 0, "3");
  object_addattr_parse(o, "pair", gensym("float64"), 0, "1. 2.");
  object_addattr_parse(o, "gain", gensym("float64"), 0, "0.5");
  object_addattr_parse(o, "fontsize", gensym("float64"), 0, "12");
  object_attr_addattr_parse(o, "fontsize", "style", gensym("symbol"), 0, "enum");
  object_addattr_parse(o, "where", gensym("symbol"), 0, "here");
  object_attr_addattr_parse(o, "where", "style", gensym("symbol"), 0, "filefolder");
  // The numeric column is 1 for an integer, 2 for a float and 0 otherwise. Two floats in "pair"
  // fall back to text, "fontsize" keeps its own editor despite the enum style, and an attribute
  // that does not exist is treated as text.
  struct Case {
    const char* attr;
    const char* type;
    long numeric;
  } cases[] = {{"count", "number", 1}, {"pair", "text", 0},      {"gain", "flonum", 2},
               {"fontsize", "fontsize", 2}, {"where", "filefolder", 0}, {"missing", "text", 0}};
  for (const Case& c : cases) {
    EXPECT_STREQ(object_attr_geteditortype(o, gensym(c.attr))->name, c.type) << c.attr;
    EXPECT_EQ(object_attr_numeric(o, gensym(c.attr)), c.numeric) << c.attr;
  }
}

TEST_F(ObjectListTest, RemovingTheLastObjectKeepsTheArray) {
  object* a[] = {obj("int 1")};
  objectlist* x = objectlist_new(1, a);
  // Kept to show that removing the last object leaves the array in place and only lowers the
  // count.
  object** kept = x->objects;
  objectlist_remove(x, obj("int 2"));  // not there: nothing
  EXPECT_EQ(objectlist_count(x), 1);
  objectlist_remove(x, a[0]);
  EXPECT_EQ(objectlist_count(x), 0);
  EXPECT_EQ(x->objects, kept);
  // Goes by the count, so the array that is still there does not bring the removed object back.
  EXPECT_EQ(objectlist_getfirst(x), nullptr);
  objectlist_free(x);

  object* b[] = {obj("int 1"), obj("int 2"), obj("int 1")};
  objectlist* y = objectlist_new(3, b);
  // Removal searches from the end: of "int 1", "int 2", "int 1" the third entry goes and the first
  // two keep their places. Taking the first one instead would leave "int 2" in front.
  objectlist_remove(y, b[0]);  // its last occurrence
  ASSERT_EQ(objectlist_count(y), 2);
  EXPECT_EQ(y->objects[0], b[0]);
  EXPECT_EQ(y->objects[1], b[1]);
  objectlist_free(y);
}

// Each atom is judged on its own: the number and the symbol are refused with one message each, in
// atom order, and the object between them is kept.
TEST_F(ObjectListTest, NumbersAreNeverTakenAsObjects) {
  atom a[3];
  atom_setlong(a, 12345);
  atom_setobj(a + 1, obj("int 1"));
  atom_setsym(a + 2, gensym("foo"));
  // The messages are compared as a complete list below, so earlier ones have to go first.
  named_.clear();
  objectlist* x = objectlist_new_fromatoms(3, a, 1);
  ASSERT_EQ(objectlist_count(x), 1);
  EXPECT_EQ(objectlist_getfirst(x), obj("int 1"));
  EXPECT_EQ(named_.rows(), (std::vector<std::string>{"err  | objectlist: 12345 is not an object",
                                                      "err  | objectlist: foo is not an object"}));
  objectlist_free(x);
}

TEST_F(ObjectListTest, InspectableAndSaveableQueries) {
  object* o = obj("int 1");
  object_addattr_parse(o, "shown", gensym("long"), 0, "1");
  object_addattr_parse(o, "secret", gensym("long"), 0, "1");
  object_attr_setinvisible(o, gensym("secret"), 1);
  object_addattr_parse(o, "kept", gensym("long"), 0, "1");
  object_attr_addattr_parse(o, "kept", "save", gensym("long"), 0, "1");
  atom label;
  atom_setsym(&label, gensym("Shown Value"));
  object_attr_addattr_atoms(o, "shown", "label", gensym("symbol"), 0, 1, &label);
  // An attribute must exist and not be invisible to be inspectable.
  EXPECT_EQ(object_attr_inspectable(o, gensym("shown")), 1);
  EXPECT_EQ(object_attr_inspectable(o, gensym("secret")), 0);
  EXPECT_EQ(object_attr_inspectable(o, gensym("missing")), 0);
  // Only "kept" was given the "save" mark; "shown" lacks it and is not saveable.
  EXPECT_EQ(object_attr_saveable(o, gensym("kept")), 1);
  EXPECT_EQ(object_attr_saveable(o, gensym("shown")), 0);
  EXPECT_STREQ(object_attr_getlabel(o, gensym("shown"))->name, "Shown Value");
  // Without a label the attribute's name is used, even if the object has no such attribute.
  EXPECT_STREQ(object_attr_getlabel(o, gensym("kept"))->name, "kept");
  EXPECT_STREQ(object_attr_getlabel(o, gensym("missing"))->name, "missing");
  object* one[] = {o};
  objectlist* x = objectlist_new(1, one);
  EXPECT_EQ(objectlist_attr_allsaveable(x, gensym("kept")), 1);
  objectlist* empty = objectlist_new(0, nullptr);
  // An empty list answers 0, so "all saveable" is not taken as true when there is nothing to
  // check.
  EXPECT_EQ(objectlist_attr_allsaveable(empty, gensym("kept")), 0);
  objectlist_free(x);
  objectlist_free(empty);
}

TEST_F(ObjectListTest, FrozenValuesCompare) {
  object* o = obj("int 1");
  object_addattr_parse(o, "level", gensym("long"), 0, "4");
  // The result 0 has two meanings, not frozen at all or frozen with a different value; 1 needs a
  // frozen value equal to the live one.
  EXPECT_EQ(frozen_comparevalue(o, gensym("level")), 0);
  object_attr_freeze(o, gensym("level"), 1);
  EXPECT_EQ(object_attr_frozen(o, gensym("level")), 1);
  EXPECT_EQ(frozen_comparevalue(o, gensym("level")), 1);
  object_attr_setlong(o, gensym("level"), 5);
  EXPECT_EQ(frozen_comparevalue(o, gensym("level")), 0);
  object* one[] = {o};
  objectlist* x = objectlist_new(1, one);
  // Here the attribute is frozen at 4 and now 5, which is what counts as deviating.
  EXPECT_EQ(objectlist_attr_anyfrozen_deviating(x, gensym("level")), 1);
  long size = 0;
  char* text = nullptr;
  object_attr_gettext_frozen(o, gensym("level"), 1, &size, &text);
  EXPECT_STREQ(text, "4");
  // Each text is released before the pointer is used for the next one, or the first would be lost.
  object_attr_freetext(text);
  object_attr_gettext(o, gensym("level"), &size, &text);
  EXPECT_STREQ(text, "5");
  object_attr_freetext(text);
  objectlist_free(x);
}

}  // namespace
}  // namespace zub::test
