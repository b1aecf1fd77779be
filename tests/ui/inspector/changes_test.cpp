// Value changes through the data view's begin, set and end of a cell change, the tools, copy
// and paste of an attribute and the message box of a dragged row, with the patcher's editing
// controller recording and undoing.
#include <gtest/gtest.h>

#include <string>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxio.h"
#include "patcher/patcherops.h"
#include "patcher/undocontroller.h"
#include "tests/ui/inspector/inspector_fixture.h"
#include "ui/inspector/objectlist.h"
#include "ui/inspector/services.h"

namespace zub::test {
namespace {

using zub::inspector::jinspector_row;

object* chg_obj(t_jbox* b) { return reinterpret_cast<object*>(b); }

t_jpatchercontroller* chg_controller(t_jpatcher* p) {
  return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p));
}

// One edit as a cell editor makes it: begin, value, end, through the data view.
void chg_edit(t_jinspector* x, const char* attr, long ac, atom* av) {
  // The row is looked up by attribute name in the inspector's row table. The fatal check below
  // leaves this helper alone when it fails, not the calling test, which goes on with nothing
  // changed.
  t_attreditor* r = jinspector_row(x, gensym(attr));
  ASSERT_NE(r, nullptr) << attr;
  jdataview_begincellchange(x->dv, gensym("value"), r);
  jdataview_setcellvalue(x->dv, gensym("value"), r, ac, av);
  jdataview_endcellchange(x->dv, gensym("value"), r);
}

class ChangesTest : public InspectorTest {
 protected:
  // The undo controller's class is registered after the base set-up and before a test body runs.
  // The document is loaded lazily, at the first box() or boxes_patcher(), so the class is there by
  // then.
  void SetUp() override {
    InspectorTest::SetUp();
    jpatchercontroller_initclass();
    jpatchercontroller_install();
  }
  // Looks the boxes up by text at each call and returns them in a fixed order. Index i of a later
  // call is therefore the same box as entry i of a list filled from an earlier one.
  std::vector<t_jbox*> three() { return {box("int 1"), box("int 2"), box("+ 5")}; }
  // Here boxtarget defaults to true, the opposite of inspect() in the fixture, because the list
  // holds the boxes themselves and not the objects in them.
  t_jinspector* inspect_three(bool boxtarget = true) {
    std::vector<object*> v;
    for (t_jbox* b : three()) v.push_back(chg_obj(b));
    return inspect(v, boxtarget);
  }
};

TEST_F(ChangesTest, OneUndoStepForThreeBoxes) {
  t_jinspector* x = inspect_three();
  ASSERT_NE(x, nullptr);
  t_jpatchercontroller* ctl = chg_controller(boxes_patcher());
  ASSERT_NE(ctl, nullptr);
  // The old sizes are kept per box and not as one number, since the boxes may differ and undo has
  // to give each its own back.
  std::vector<double> before;
  for (t_jbox* b : three()) before.push_back(object_attr_getfloat(b, gensym("fontsize")));
  // Taken before the edit so the step count can be compared: three boxes change, yet the number
  // may rise by one alone. A step per box would give serial + 3.
  const long serial = jpatchercontroller_topserialnumber(ctl);
  atom a;
  atom_setfloat(&a, 20);
  chg_edit(x, "fontsize", 1, &a);
  for (t_jbox* b : three()) EXPECT_DOUBLE_EQ(object_attr_getfloat(b, gensym("fontsize")), 20);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "attrchange");
  EXPECT_EQ(jpatchercontroller_topserialnumber(ctl), serial + 1);
  // Begin and end of the cell change must balance. A count left above 0 would mean the inspector
  // still takes itself to be inside an edit.
  EXPECT_EQ(x->inchange, 0);
  jpatchercontroller_undo(ctl);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(object_attr_getfloat(three()[i], gensym("fontsize")), before[i]) << i;
}

TEST_F(ChangesTest, PatcherAttributesGoThroughItsController) {
  t_jpatcher* p = boxes_patcher();
  // The inspected object is the patcher itself, so boxtarget keeps its default of false.
  t_jinspector* x = inspect({reinterpret_cast<object*>(p)});
  ASSERT_NE(x, nullptr);
  ASSERT_NE(jinspector_row(x, gensym("gridsize")), nullptr);
  atom a[2];
  atom_setfloat(a, 10);
  atom_setfloat(a + 1, 12);
  // Both atoms go in as one cell value. Reading 12 back as the second number shows that the whole
  // pair arrived and not just its first atom.
  chg_edit(x, "gridsize", 2, a);
  double gx = 0, gy = 0;
  jpatcher_get_gridsize(p, &gx, &gy);
  EXPECT_DOUBLE_EQ(gy, 12);
  EXPECT_STREQ(jpatchercontroller_topundoname(chg_controller(p)), "patcherattrchange");
}

TEST_F(ChangesTest, InstanceAttributesAreNumberedAndRenamed) {
  t_jinspector* x = inspect({chg_obj(box("int 1"))});
  ASSERT_NE(x, nullptr);
  // Two attributes are added in a row without renaming the first, so the second has to take the
  // next number: untitled_attr_1, then untitled_attr_2.
  t_attreditor* one = zub::inspector::jinspector_tool_addinstance(x);
  t_attreditor* two = zub::inspector::jinspector_tool_addinstance(x);
  ASSERT_TRUE(one && two);
  EXPECT_STREQ(one->name->name, "untitled_attr_1");
  EXPECT_STREQ(two->name->name, "untitled_attr_2");
  t_jbox* b = box("int 1");
  EXPECT_EQ(object_attr_attr_getlong(b, gensym("untitled_attr_1"), gensym("instanceattr")), 1);
  atom v;
  // The value is set on the object before the rename. Finding 5 under "gain" afterwards shows that
  // the rename carries the value over and does not start a new attribute.
  atom_setlong(&v, 5);
  object_attr_setvalueof(b, gensym("untitled_attr_1"), 1, &v);
  atom name;
  atom_setsym(&name, gensym("gain"));
  // The rename is a plain write to the "name" column. The row keeps its identity: the pointer in
  // one is found under "gain", and the lookup by the old name gives null.
  jdataview_setcellvalue(x->dv, gensym("name"), one, 1, &name);
  EXPECT_EQ(jinspector_row(x, gensym("gain")), one);
  EXPECT_EQ(jinspector_row(x, gensym("untitled_attr_1")), nullptr);
  EXPECT_EQ(object_attr_getlong(b, gensym("gain")), 5);
  EXPECT_EQ(object_attr_get(b, gensym("untitled_attr_1")), nullptr);
  EXPECT_EQ(cell_text(x, "value", "gain"), "5");

  // A name the object has already is refused: both attributes and rows stay.
  named_.clear();
  atom taken;
  atom_setsym(&taken, gensym("hint"));
  // The box has a "hint" row already, so this write must change nothing. The checks compare row
  // pointers: "hint" still leads to a row, and that row is not the one in two.
  jdataview_setcellvalue(x->dv, gensym("name"), two, 1, &taken);
  EXPECT_EQ(jinspector_row(x, gensym("untitled_attr_2")), two);
  EXPECT_NE(jinspector_row(x, gensym("hint")), two);
  EXPECT_NE(jinspector_row(x, gensym("hint")), nullptr);
  EXPECT_NE(object_attr_get(b, gensym("untitled_attr_2")), nullptr);
  EXPECT_EQ(named_.rows(),
            (std::vector<std::string>{"err inspector | an attribute named hint exists already"}));

  zub::inspector::jinspector_tool_removeinstance(x, two);
  EXPECT_EQ(jinspector_row(x, gensym("untitled_attr_2")), nullptr);
  EXPECT_EQ(object_attr_get(b, gensym("untitled_attr_2")), nullptr);
}

TEST_F(ChangesTest, CopyAndPasteUndoEverythingApplied) {
  t_jinspector* x = inspect_three();
  ASSERT_NE(x, nullptr);
  t_jpatchercontroller* ctl = chg_controller(boxes_patcher());
  // Two attributes are recorded because the paste below carries two, fontsize and hidden. Undo is
  // later held against all six values, two for each of three boxes.
  std::vector<double> sizes;
  std::vector<long> hidden;
  for (t_jbox* b : three()) {
    sizes.push_back(object_attr_getfloat(b, gensym("fontsize")));
    hidden.push_back(object_attr_getlong(b, gensym("hidden")));
  }
  // The row copied is the one selected.
  add_view(x);
  zub::inspector::jinspector_selectview(x, 3);
  // Selecting a cell needs a view on the data view, which is why add_view() comes first. Copy
  // takes its attribute from this selection, so the check below stops the test if the row was not
  // selected.
  jdataview_selectcell(x->dv, gensym("value"), jinspector_row(x, gensym("fontsize")));
  ASSERT_EQ(zub::inspector::jinspector_getselected(x), jinspector_row(x, gensym("fontsize")));
  zub::inspector::jinspector_copy(x);
  dictionary* copied = zub::inspector::services().clipboard_read_attributes();
  ASSERT_NE(copied, nullptr);
  object* attrs = nullptr;
  ASSERT_EQ(dictionary_getdictionary(copied, gensym("attributes"), &attrs), 0);
  EXPECT_TRUE(dictionary_hasentry(reinterpret_cast<dictionary*>(attrs), gensym("fontsize")));
  // The dictionary read from the clipboard is the caller's to free. The inner "attributes"
  // dictionary was merely looked up in it and gets no free of its own.
  object_free(copied);

  // The clipboard form is a dictionary with the attributes nested under "attributes", the same
  // shape the copy produced above. Once paste is appended it belongs to outer, so a single free
  // covers both.
  dictionary* outer = dictionary_new();
  dictionary* paste = dictionary_new();
  dictionary_appendfloat(paste, gensym("fontsize"), 20);
  dictionary_appendlong(paste, gensym("hidden"), 1);
  dictionary_appenddictionary(outer, gensym("attributes"), reinterpret_cast<object*>(paste));
  zub::inspector::services().clipboard_write_attributes(outer);
  // Freed before the paste runs, so the paste has to work from what the clipboard holds and not
  // from this dictionary.
  object_free(outer);
  zub::inspector::jinspector_paste(x);
  for (t_jbox* b : three()) EXPECT_DOUBLE_EQ(object_attr_getfloat(b, gensym("fontsize")), 20);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "pasteattr");
  // One undo must take back the whole paste. If the paste recorded a step per attribute or per
  // box, some of the values compared below would keep their pasted state.
  jpatchercontroller_undo(ctl);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(object_attr_getfloat(three()[i], gensym("fontsize")), sizes[i]) << i;
    EXPECT_EQ(object_attr_getlong(three()[i], gensym("hidden")), hidden[i]) << i;
  }
}

TEST_F(ChangesTest, RevertAndFrozenTools) {
  t_jinspector* x = inspect({chg_obj(box("int 1"))});
  ASSERT_NE(x, nullptr);
  t_jbox* b = box("int 1");
  const double size = object_attr_getfloat(b, gensym("fontsize"));
  atom a;
  // An offset from the current size gives a value that differs from it whatever the default is, so
  // the row has something to revert.
  atom_setfloat(&a, size + 7);
  t_attreditor* r = jinspector_row(x, gensym("fontsize"));
  object_attr_setvalueof(b, gensym("fontsize"), 1, &a);
  EXPECT_EQ(zub::inspector::jinspector_can_revert(r), 1);
  zub::inspector::jinspector_tool_revert(x, r);
  EXPECT_DOUBLE_EQ(object_attr_getfloat(b, gensym("fontsize")), size);
  EXPECT_EQ(zub::inspector::jinspector_can_revert(r), 0);

  // Freezing records the present value, size. The next line moves the live value to size + 7, and
  // that difference is what makes can_setfrozen answer 1; once the two agree again it answers 0.
  object_attr_freeze(b, gensym("fontsize"), 1);
  object_attr_setvalueof(b, gensym("fontsize"), 1, &a);
  EXPECT_EQ(zub::inspector::jinspector_can_setfrozen(r), 1);
  zub::inspector::jinspector_tool_settofrozenvalue(x, r);
  EXPECT_DOUBLE_EQ(object_attr_getfloat(b, gensym("fontsize")), size);
  EXPECT_EQ(zub::inspector::jinspector_can_setfrozen(r), 0);
  zub::inspector::jinspector_tool_freeze(x, r);  // frozen: thaws
  EXPECT_EQ(object_attr_frozen(reinterpret_cast<object*>(b), gensym("fontsize")), 0);
}

TEST_F(ChangesTest, DraggedRowMakesAMessageBoxWithTheWholeName) {
  t_jbox* target = box("int 1");
  object* o = jbox_get_object(target);
  const std::string longname = "a \"quoted\" name @with blanks " + std::string(600, 'z');
  // Both attributes are added to the object inside the box before inspect() is called, so they
  // exist when the rows are made. The inspector is given the box, yet finds the object's attribute
  // as a row.
  object_addattr_parse(o, "plain", gensym("long"), 0, "1");
  atom v;
  atom_setlong(&v, 1);
  object_addattr_atoms(o, longname.c_str(), gensym("long"), 0, 1, &v);
  t_jinspector* x = inspect({chg_obj(target)});
  ASSERT_NE(x, nullptr);
  t_attreditor* r = jinspector_row(x, gensym(longname.c_str()));
  ASSERT_NE(r, nullptr);
  // The name is one word of the message, whatever quotes, blanks and length it has.
  EXPECT_EQ(zub::inspector::attreditor_messagetext(r),
            "\"a \\\"quoted\\\" name @with blanks " + std::string(600, 'z') + "\" $1");
  // The new box has to land in the patcher handed to attreditor_makeobject, next to the target,
  // and not in the separate patcher that inspect() made for the inspector.
  const long before = jpatcher_get_count(boxes_patcher());
  t_jbox* made = zub::inspector::attreditor_makeobject(r, boxes_patcher(), target);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(jpatcher_get_count(boxes_patcher()), before + 1);
  EXPECT_EQ(jbox_io_isconnected(made, 0, 1), 1);
}

}  // namespace
}  // namespace zub::test
