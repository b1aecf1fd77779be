// The inspector box over the boxes of a loaded document: its rows, its cells, its views and the
// recent attributes, with the rows its data view holds read back section by section.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/dispatch.h"
#include "patcher/patcherops.h"
#include "kernel/files/dictfiles.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/box.h"
#include "tests/support/hook_guard.h"
#include "tests/support/temp_paths.h"
#include "tests/ui/inspector/inspector_fixture.h"
#include "ui/inspector/objectlist.h"
#include "ui/inspector/services.h"

namespace zub::test {
namespace {

using zub::inspector::InspectorServices;
using zub::inspector::jinspector_row;

// Builds inspectors with inspect() over boxes of a loaded patcher, then checks them by attribute
// names from rownames(), bracketed "[section] name" lines from shown(), or calls on the data view
// in x->dv. Attributes are mostly added to a box or its object first and the inspector is made
// afterwards, because rows for later additions need a new inspector. Tests that look at the
// displayed table pick a view by number before reading it. The recent lists and the service hooks
// live outside the inspector, so one inspector's edits can show up in another.
object* insp_obj(t_jbox* b) { return reinterpret_cast<object*>(b); }

// Compares whole strings, so a line from shown() must lose its "[section] " prefix before it can
// match a bare attribute name.
bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The box dictionary names the class and nothing to inspect, which must not produce an inspector.
TEST_F(InspectorTest, NeedsADictionaryWithInspectees) {
  t_jpatcher* p = new_patcher();
  dictionary* b = dictionary_new();
  dictionary_appendsym(b, gensym("zubclass"), gensym("inspector"));
  dictionary* outer = dictionary_new();
  dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<object*>(b));
  void* made = newobject_fromdictionary(p, outer);
  // Only the outer dictionary is freed here, since b was put into it under "box".
  object_free(outer);
  // Two outcomes pass: no object at all, or an object of some other class in its place.
  EXPECT_TRUE(!made || object_classname(made) != gensym("inspector"));
}

// Unlike a dictionary without inspectees, a list holding only unusable entries still makes an
// inspector, one with no rows.
TEST_F(InspectorTest, NumbersInADocumentGiveAnEmptyInspector) {
  // Cleared before loading, so a message found later can only come from this document.
  named_.clear();
  t_jpatcher* p = load("inspector_numbers.zubpat");
  ASSERT_NE(p, nullptr);
  auto* x = reinterpret_cast<t_jinspector*>(jpatcher_get_firstobject(p));
  ASSERT_NE(x, nullptr);
  // The cast above proves nothing about the class; this assertion has to pass before the
  // inspector's fields are read.
  ASSERT_EQ(object_classname(x), gensym("inspector"));
  EXPECT_EQ(objectlist_count(x->inspectees), 0);
  EXPECT_TRUE(x->rows->empty());
  bool refused = false;
  // Searches inside each message, because a logged row also carries a level and a source in front
  // of the text.
  for (const std::string& t : named_.rows())
    if (t.find("12345 is not an object") != std::string::npos) refused = true;
  EXPECT_TRUE(refused) << ::testing::PrintToString(named_.rows());
  object_free(p);
}

// Attributes are put on the boxes themselves here, not on their objects, so the box rows alone
// decide the result.
TEST_F(InspectorTest, MixedClassesShowOnlyCommonBoxRows) {
  object_addattr_parse(box("int 1"), "unq", gensym("long"), 0, "1");
  // The "unique" mark sits on the attribute "unq" of each box, so both boxes have the attribute
  // and both say it must not be shared.
  object_attr_addattr_parse(box("int 1"), "unq", "unique", gensym("long"), 0, "1");
  object_addattr_parse(box("int 2"), "unq", gensym("long"), 0, "1");
  object_attr_addattr_parse(box("int 2"), "unq", "unique", gensym("long"), 0, "1");
  object_addattr_parse(box("int 1"), "onlyone", gensym("long"), 0, "1");
  t_jinspector* mixed = inspect({insp_obj(box("int 1")), insp_obj(box("+ 5"))});
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->objects, nullptr);  // no object rows for two classes
  const auto names = rownames(mixed);
  EXPECT_TRUE(has(names, "patching_rect"));
  EXPECT_FALSE(has(names, "onlyone"));
  // Same class this time, and both boxes carry "unq", so its absence comes from the mark and not
  // from a missing attribute.
  t_jinspector* two = inspect({insp_obj(box("int 1")), insp_obj(box("int 2"))});
  EXPECT_FALSE(has(rownames(two), "unq"));  // unique to each box
  // The control case: with a single inspectee nothing has to be common, so the unique attribute
  // and the one found on "int 1" alone both appear.
  t_jinspector* one = inspect({insp_obj(box("int 1"))});
  EXPECT_TRUE(has(rownames(one), "unq"));
  EXPECT_TRUE(has(rownames(one), "onlyone"));
}

TEST_F(InspectorTest, BoxAndObjectRows) {
  // Both attributes go on the object. "hint" is also a box attribute, which makes it the name that
  // collides.
  object* o = obj("int 1");
  object_addattr_parse(o, "ownvalue", gensym("long"), 0, "7");
  object_addattr_parse(o, "hint", gensym("symbol"), 0, "mine");
  t_jinspector* x = inspect({insp_obj(box("int 1"))});
  ASSERT_NE(x, nullptr);
  ASSERT_NE(x->objects, nullptr);
  t_attreditor* own = jinspector_row(x, gensym("ownvalue"));
  ASSERT_NE(own, nullptr);
  // objrow tells which side a row edits: 1 for the object inside the box, 0 for the box.
  EXPECT_EQ(own->objrow, 1);
  t_attreditor* shared = jinspector_row(x, gensym("hint"));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->objrow, 0);  // the box's row replaced the object's
  // Compares pointers: the row uses the inspector's own list of boxes, not a copy of it.
  EXPECT_EQ(shared->objects, x->inspectees);

  // A box that is its own object gets no object rows.
  t_jinspector* self = inspect({reinterpret_cast<object*>(x)});
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->objects, nullptr);
  for (auto& [name, row] : *self->rows) EXPECT_EQ(row->objrow, 0) << name->name;
}

// Nothing is rebuilt or reselected between the changes and the checks, so the inspector has to
// follow the attribute's visibility by itself.
TEST_F(InspectorTest, InvisibleRowsLeaveAndComeBackAtOnce) {
  t_jinspector* x = inspect({insp_obj(box("int 1"))});
  ASSERT_NE(x, nullptr);
  zub::inspector::jinspector_selectview(x, 3);
  ASSERT_TRUE(has(rownames(x), "hint"));
  // Counted after the view is picked, since the table's contents depend on the view.
  const size_t before = shown(x).size();
  object_attr_setinvisible(box("int 1"), gensym("hint"), 1);
  EXPECT_FALSE(has(rownames(x), "hint"));
  // Exactly one line fewer, so hiding "hint" takes no other row with it.
  EXPECT_EQ(shown(x).size(), before - 1);
  object_attr_setinvisible(box("int 1"), gensym("hint"), 0);
  EXPECT_TRUE(has(rownames(x), "hint"));
  EXPECT_EQ(shown(x).size(), before);
}

// The freed box must leave no row behind that still points at it.
TEST_F(InspectorTest, FreeingAnInspecteeClearsTheTable) {
  t_jbox* a = box("int 1");
  t_jinspector* x = inspect({insp_obj(a), insp_obj(box("int 2"))});
  ASSERT_NE(x, nullptr);
  zub::inspector::jinspector_selectview(x, 3);
  // Makes sure the table had rows, or the empty table after the free would prove nothing.
  ASSERT_FALSE(shown(x).empty());
  object_free(a);
  EXPECT_TRUE(shown(x).empty());
  // The list drops only the freed box and keeps "int 2", although the table now shows no rows.
  EXPECT_EQ(objectlist_count(x->inspectees), 1);
}

TEST_F(InspectorTest, CellTexts) {
  object* o = obj("int 1");
  object_addattr_parse(o, "_foo", gensym("long"), 0, "1");
  object_addattr_parse(o, "level", gensym("long"), 0, "4");
  object_attr_addattr_parse(o, "level", "label", gensym("symbol"), 0, "Level");
  object_addattr_parse(o, "blank", gensym("symbol"), 0, "x");
  object_attr_addattr_parse(o, "blank", "label", gensym("symbol"), 0, "Blank");
  // Order matters: freezing stores the value 4, and the 9 set next changes only the live value.
  // The name cell then shows the stored one in braces and the value cell the live one.
  object_attr_freeze(o, gensym("level"), 1);
  object_attr_setlong(o, gensym("level"), 9);
  t_jinspector* x = inspect({insp_obj(box("int 1"))});
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(cell_text(x, "attrname", "_foo"), "(hidden)");
  EXPECT_EQ(cell_text(x, "name", "level"), "Level {4}");
  EXPECT_EQ(cell_text(x, "value", "level"), "9");
  long length = 0;
  jdataview_getcelltextlength(x->dv, gensym("name"), jinspector_row(x, gensym("level")), &length);
  // "Level {4}" is 5 letters, a space and 3 more characters, 9 in all, with no terminating zero
  // counted.
  EXPECT_EQ(length, 9);
  // Frozen with an empty text: the label alone.
  object_attr_setsym(o, gensym("blank"), gensym(""));
  // Frozen after the text was emptied, so the stored text is empty too and no braces follow the
  // label.
  object_attr_freeze(o, gensym("blank"), 1);
  EXPECT_EQ(cell_text(x, "name", "blank"), "Blank");
  // Frozen rows are drawn in the colour "iceice".
  HookGuard<bool (*)(symbol*, t_jrgba*)> colours(
      zub::inspector::services().named_color, [](symbol* name, t_jrgba* c) {
        // Every other name is refused, so the colour below can only have come from a lookup of
        // "iceice".
        if (name != gensym("iceice")) return false;
        *c = t_jrgba{0.1, 0.2, 0.3, 1};
        return true;
      });
  t_jrgba c{};
  jdataview_getcelltextcolor(x->dv, gensym("name"), jinspector_row(x, gensym("level")), &c);
  EXPECT_DOUBLE_EQ(c.green, 0.2);
}

// Each attribute is set up to lead to a different editor in the value column, and the expected
// component type and option bits are listed per attribute.
TEST_F(InspectorTest, ValueEditors) {
  object* o = obj("int 1");
  object_addattr_parse(o, "where", gensym("symbol"), 0, "here");
  object_attr_addattr_parse(o, "where", "style", gensym("symbol"), 0, "filefolder");
  object_addattr_parse(o, "count", gensym("long"), 0, "3");
  object_addattr_parse(o, "stuck", gensym("long"), 0, "3");
  object_attr_setdisabled(o, gensym("stuck"), 1);
  object_addattr_parse(o, "mode", gensym("symbol"), 0, "b");
  object_attr_addattr_parse(o, "mode", "style", gensym("symbol"), 0, "enum");
  object_attr_addattr_parse(o, "mode", "enumvals", gensym("atom"), 0, "a b c d e");
  t_jinspector* x = inspect({insp_obj(box("int 1"))});
  ASSERT_NE(x, nullptr);
  // "stuck" is "count" with the disabled mark added: the type stays 2 and the options grow by
  // 0x1000, from 512 to 4608.
  struct Case {
    const char* attr;
    long type;
    long options;
  } cases[] = {{"where", 2, 25}, {"count", 2, 512}, {"stuck", 2, 512 + 0x1000}, {"mode", 5, 8}};
  for (const Case& c : cases) {
    long options = 0;
    symbol* label = nullptr;
    EXPECT_EQ(jdataview_getcellcomponent(x->dv, gensym("value"), jinspector_row(x, gensym(c.attr)),
                                         &options, &label),
              c.type)
        << c.attr;
    EXPECT_EQ(options, c.options) << c.attr;
    // None of these attributes was given a label, so the attribute's own name comes back.
    EXPECT_EQ(label, gensym(c.attr));
  }
  long count = 0;
  uint32_t* types = nullptr;
  // Set by the call when the type array was allocated for the caller, who then has to free it.
  char alloc = 0;
  jdataview_getcellfiletypes(x->dv, gensym("value"), jinspector_row(x, gensym("where")), &count,
                             &types, &alloc);
  ASSERT_EQ(count, 1);
  // The four characters of "fold" packed with the first in the highest byte: 0x66, 0x6F, 0x6C,
  // 0x64 give 0x666F6C64.
  EXPECT_EQ(types[0], uint32_t('f') << 24 | uint32_t('o') << 16 | uint32_t('l') << 8 | 'd');
  if (alloc) sysmem_freeptr(types);
  // The menu stops at the room the caller has.
  atom items[3];
  char enabled[3] = {};
  // n goes in as the room in both arrays and comes back as the number filled. current starts at -2
  // so that the expected index must have been written by the call.
  long n = 3, current = -2;
  jdataview_getcellmenu(x->dv, gensym("value"), jinspector_row(x, gensym("mode")), &n, items,
                        enabled, &current);
  // "a b c d e" has five choices, but three fit, so the last item filled is "c". The value "b" is
  // at index 1, counted from 0.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(atom_getsym(items + 2), gensym("c"));
}

// Positive orders come first, ascending, then the rows of order 0, then the negative ones from -1
// downwards. With 2, 1, 0, 0, -1, -2 on a to f the table reads b, a, c, d, e, f; c and d tie and
// stay in name order.
TEST_F(InspectorTest, RowOrder) {
  object* o = obj("int 1");
  const char* names[] = {"ord_a", "ord_b", "ord_c", "ord_d", "ord_e", "ord_f"};
  const char* orders[] = {"2", "1", "0", "0", "-1", "-2"};
  for (int i = 0; i < 6; ++i) {
    object_addattr_parse(o, names[i], gensym("long"), 0, "0");
    object_attr_addattr_parse(o, names[i], "order", gensym("long"), 0, orders[i]);
    object_attr_addattr_parse(o, names[i], "category", gensym("symbol"), 0, "Ordered");
  }
  t_jinspector* x = inspect({insp_obj(box("int 1"))});
  ASSERT_NE(x, nullptr);
  // The category is set before view 4 is picked, and the table then holds the six rows of that
  // section and no others.
  x->category = gensym("Ordered");
  zub::inspector::jinspector_selectview(x, 4);
  EXPECT_EQ(shown(x), (std::vector<std::string>{"[Ordered] ord_b", "[Ordered] ord_a",
                                                "[Ordered] ord_c", "[Ordered] ord_d",
                                                "[Ordered] ord_e", "[Ordered] ord_f"}));
}

TEST_F(InspectorTest, BasicPromotion) {
  // "+" has few own attributes: Basic gets them and the four named box rows.
  t_jinspector* x = inspect({insp_obj(box("+ 5"))});
  ASSERT_NE(x, nullptr);
  long own = 0;
  // A row without boxattr belongs to the object, so this counts the attributes "+" brings itself.
  for (auto& [name, row] : *x->rows) own += row->boxattr ? 0 : 1;
  zub::inspector::jinspector_selectview(x, 0);
  std::vector<std::string> basic;
  for (auto& [name, row] : *x->rows)
    if (row->basic) basic.push_back(name->name);
  // Promotion of the box rows is expected only when the object has fewer than three rows of its
  // own; with more, this part checks nothing.
  if (own < 3) {
    for (const char* n : {"hidden", "varname", "annotation", "color"}) {
      // A box need not have a row for each of the four names, so only existing rows are required
      // to be basic.
      if (jinspector_row(x, gensym(n))) {
        EXPECT_TRUE(has(basic, n)) << n;
      }
    }
  }
  // An object with many own attributes and none basic: the first five by name.
  object* o = obj("int 2");
  // Added out of order on purpose. Sorted, these seven run from k_a to k_g, which puts k_a to k_c
  // well inside the first five and k_g last.
  for (const char* n : {"k_e", "k_a", "k_f", "k_c", "k_b", "k_d", "k_g"})
    object_addattr_parse(o, n, gensym("long"), 0, "1");
  t_jinspector* y = inspect({insp_obj(box("int 2"))});
  ASSERT_NE(y, nullptr);
  for (const char* n : {"k_a", "k_b", "k_c"}) {
    EXPECT_EQ(jinspector_row(y, gensym(n))->basic, 1) << n;
  }
  EXPECT_EQ(jinspector_row(y, gensym("k_g"))->basic, 0);
  // The other side of the "+" case: with enough attributes of its own, the object keeps this box
  // row out of Basic.
  EXPECT_EQ(jinspector_row(y, gensym("hidden"))->basic, 0);
}

TEST_F(InspectorTest, CategorySectionsAndTextFilter) {
  object* o = obj("int 1");
  object_addattr_parse(o, "drawn", gensym("long"), 0, "1");
  // The section is expected as "x", so the category loses its ".svg" ending.
  object_attr_addattr_parse(o, "drawn", "category", gensym("symbol"), 0, "x.svg");
  object_addattr_parse(o, "bgcolour", gensym("long"), 0, "1");
  object_addattr_parse(o, "other", gensym("long"), 0, "1");
  object_attr_addattr_parse(o, "other", "label", gensym("symbol"), 0, "Recolor Now");
  t_jinspector* x = inspect({insp_obj(box("int 1"))});
  ASSERT_NE(x, nullptr);
  zub::inspector::jinspector_selectview(x, 3);
  EXPECT_TRUE(has(sections(x), "x"));
  // Upper case on purpose: "COL" has to match "bgcolour" and "color" by name and "Recolor Now" by
  // label, whatever the case.
  zub::inspector::jinspector_settextfilter(x, gensym("COL"));
  // The view is picked again after the filter changes, before the table is read.
  zub::inspector::jinspector_selectview(x, 3);
  std::vector<std::string> names;
  // Cuts the section off: "[Ordered] ord_a" would become "ord_a". The rest is the attribute name
  // even for a row that matched by its label.
  for (const std::string& s : shown(x)) names.push_back(s.substr(s.find("] ") + 2));
  EXPECT_TRUE(has(names, "bgcolour"));
  EXPECT_TRUE(has(names, "other"));  // by its label
  EXPECT_TRUE(has(names, "color"));
  EXPECT_FALSE(has(names, "drawn"));
  // A filter longer than any buffer the text would have fitted still compares.
  zub::inspector::jinspector_settextfilter(x, gensym(std::string(600, 'q').c_str()));
  zub::inspector::jinspector_selectview(x, 3);
  // No name or label contains 600 letters q, so nothing may be left.
  EXPECT_TRUE(shown(x).empty());
}

TEST_F(InspectorTest, RecentAttributes) {
  t_jinspector* x = inspect({insp_obj(box("int 1"))});
  ASSERT_NE(x, nullptr);
  x->controller = reinterpret_cast<object*>(x);  // any owner: recent lists follow edits
  object* o = obj("int 1");
  object_addattr_parse(o, "rate", gensym("long"), 0, "1");
  object_addattr_parse(o, "depth", gensym("long"), 0, "1");
  // The rows of "rate" and "depth" came after the box was made: rebuild it.
  t_jinspector* y = inspect({insp_obj(box("int 1"))});
  y->controller = reinterpret_cast<object*>(y);
  // "rate" is changed before "depth", so the class list, newest first, has to start with "depth".
  object_attr_setlong(o, gensym("rate"), 3);
  object_attr_setlong(o, gensym("depth"), 3);
  // Five box attributes are changed in turn, one more than the box list keeps.
  for (const char* n : {"hint", "annotation", "varname", "hidden", "ignoreclick"}) {
    atom a;
    atom_setsym(&a, gensym("1"));
    // These two are given a number, the other three a symbol.
    if (std::string(n) == "hidden" || std::string(n) == "ignoreclick") atom_setlong(&a, 0);
    object_attr_setvalueof(box("int 1"), gensym(n), 1, &a);
  }
  const auto boxlist = zub::inspector::jinspector_recent_box();
  // Room for four names, with the last one changed, "ignoreclick", at the front.
  EXPECT_EQ(boxlist.size(), 4u);
  // EXPECT_EQ does not stop the test, so the size is checked again before indexing.
  if (boxlist.size() == 4) {
    EXPECT_EQ(boxlist[0], gensym("ignoreclick"));
  }
  // Edits to the object are listed under its class, apart from the edits to the box.
  const auto intlist = zub::inspector::jinspector_recent_class(gensym("int"));
  ASSERT_EQ(intlist.size(), 2u);
  EXPECT_EQ(intlist[0], gensym("depth"));
  // Another "int" shows them in Recent.
  object* o2 = obj("int 2");
  // The second object needs attributes of the same names before its inspector is made, as the
  // recent lists hold names and not rows.
  object_addattr_parse(o2, "rate", gensym("long"), 0, "1");
  object_addattr_parse(o2, "depth", gensym("long"), 0, "1");
  t_jinspector* z = inspect({insp_obj(box("int 2"))});
  zub::inspector::jinspector_selectview(z, 2);
  std::vector<std::string> names;
  for (const std::string& s : shown(z)) names.push_back(s.substr(s.find("] ") + 2));
  EXPECT_TRUE(has(names, "rate"));
  EXPECT_TRUE(has(names, "depth"));
  // Recent joins both lists: two names from the "int" class and this one from the box list.
  EXPECT_TRUE(has(names, "ignoreclick"));
}

TEST_F(InspectorTest, RecentFileRoundTrip) {
  TempPaths temp;
  atom a[3];
  atom_setsym(a, gensym("hint"));
  atom_setsym(a + 1, gensym("color"));
  atom_setsym(a + 2, gensym("hidden"));
  dictionary* d = dictionary_new();
  // The key "jboxattr" holds the box list; the other keys are class names.
  dictionary_appendatoms(d, gensym("jboxattr"), 3, a);
  atom b[2];
  atom_setsym(b, gensym("depth"));
  atom_setsym(b + 1, gensym("rate"));
  dictionary_appendatoms(d, gensym("int"), 2, b);
  // A number among the names is skipped and the symbol after it is kept, so "metro" ends up with
  // "gain" alone.
  atom junk[2];
  atom_setlong(junk, 7);
  atom_setsym(junk + 1, gensym("gain"));
  dictionary_appendatoms(d, gensym("metro"), 2, junk);
  zub::inspector::jinspector_recent_fromdictionary(d);
  // Freed before the lists are read, so they must not depend on the dictionary.
  object_free(d);
  EXPECT_EQ(zub::inspector::jinspector_recent_box(),
            (std::vector<symbol*>{gensym("hint"), gensym("color"), gensym("hidden")}));
  EXPECT_EQ(zub::inspector::jinspector_recent_class(gensym("metro")),
            (std::vector<symbol*>{gensym("gain")}));
  ASSERT_EQ(zub::inspector::jinspector_recent_save(temp.id()), 0);
  std::ifstream in(temp.folder() + "/inspector_recent.zubpref");
  std::stringstream text;
  text << in.rdbuf();
  // Compares the whole file, with its tabs and key order; the skipped 7 must not be written
  // either.
  EXPECT_EQ(text.str(),
            "{\n\t\"jboxattr\" : [ \"hint\", \"color\", \"hidden\" ],\n\t\"int\" : [ \"depth\", "
            "\"rate\" ],\n\t\"metro\" : [ \"gain\" ]\n}\n");
  // Emptied first, so the lists checked below can only come from the saved file.
  zub::inspector::jinspector_recent_clear();
  EXPECT_TRUE(zub::inspector::jinspector_recent_box().empty());
  ASSERT_EQ(zub::inspector::jinspector_recent_load(temp.id()), 0);
  EXPECT_EQ(zub::inspector::jinspector_recent_box(),
            (std::vector<symbol*>{gensym("hint"), gensym("color"), gensym("hidden")}));
  EXPECT_EQ(zub::inspector::jinspector_recent_class(gensym("int")),
            (std::vector<symbol*>{gensym("depth"), gensym("rate")}));
}

TEST_F(InspectorTest, AllTabPopupOnlyOnceInASecond) {
  // Static so that the hook's lambda can count without capturing anything; set to zero again for
  // repeated runs in one process.
  static long popups = 0;
  popups = 0;
  HookGuard<long (*)(object*, double, long, symbol**)> popup(
      zub::inspector::services().category_popup, [](object*, double, long, symbol**) -> long {
        ++popups;
        return 0;
      });
  t_jinspector* x = inspect({insp_obj(box("int 1"))});
  ASSERT_NE(x, nullptr);
  zub::inspector::jinspector_selectview(x, 3);
  symbol* all = zub::inspector::isyms().all_tab;
  EXPECT_EQ(zub::inspector::jinspector_tabdrag(x, nullptr, all, 0), 1);
  // Exactly 1000 ms after the first popup is still too early; one more, 1001, is enough. The
  // refused drag in between does not restart the wait, or the third call would come only 1 ms
  // after it.
  now_ms += 1000;
  EXPECT_EQ(zub::inspector::jinspector_tabdrag(x, nullptr, all, 0), 0);
  now_ms += 1;
  EXPECT_EQ(zub::inspector::jinspector_tabdrag(x, nullptr, all, 0), 1);
  EXPECT_EQ(popups, 2);
  // Dragging over no tab ends the wait, so the next drag opens the popup although the clock has
  // not moved.
  zub::inspector::jinspector_tabdrag(x, nullptr, nullptr, 0);
  EXPECT_EQ(zub::inspector::jinspector_tabdrag(x, nullptr, all, 0), 1);
}

}  // namespace
}  // namespace zub::test
