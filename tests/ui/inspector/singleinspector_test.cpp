// The single-object inspector window with no display: one window per object, its first
// rectangle, the common tab of an object that names none, and the tab remembered per class.
#include <gtest/gtest.h>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/ui/inspector/inspector_fixture.h"
#include "ui/inspector/objectlist.h"
#include "ui/inspector/singleinspector.h"

namespace zub::test {
namespace {

using SingleInspectorTest = InspectorTest;

t_singleinspector* single_window(object* o) {
  atom a;
  atom_setobj(&a, o);
  return static_cast<t_singleinspector*>(
      object_new_typed(gensym("nobox"), gensym("singleinspector"), 1, &a));
}

TEST_F(SingleInspectorTest, OneWindowPerObjectAtItsFirstPlace) {
  object* o = obj("int 1");
  object_addattr_parse(o, "tint", gensym("float64"), 0, "1 0 0 1");
  object_attr_addattr_parse(o, "tint", "style", gensym("symbol"), 0, "rgba");
  object_addattr_parse(o, "level", gensym("long"), 0, "3");
  t_singleinspector* w = single_window(o);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(single_window(o), w);
  ASSERT_NE(w->patcher, nullptr);
  EXPECT_DOUBLE_EQ(w->patcher->p_defrect.x, 100);
  EXPECT_DOUBLE_EQ(w->patcher->p_defrect.y, 100);
  EXPECT_DOUBLE_EQ(w->patcher->p_defrect.width, 300);
  EXPECT_DOUBLE_EQ(w->patcher->p_defrect.height, 400);
  ASSERT_NE(w->box, nullptr);
  EXPECT_EQ(w->box->boxtarget, 0);
  // The common tab is "Color" and shows the colour attributes.
  EXPECT_STREQ(zub::inspector::jinspector_viewname(w->box, 1)->name, "Color");
  zub::inspector::jinspector_selectview(w->box, 1);
  const auto rows = shown(w->box);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("tint"), std::string::npos);
  // A value set in the window reaches the object directly, which hears of it.
  atom v;
  atom_setlong(&v, 9);
  t_attreditor* r = zub::inspector::jinspector_row(w->box, gensym("level"));
  ASSERT_NE(r, nullptr);
  jdataview_setcellvalue(w->box->dv, gensym("value"), r, 1, &v);
  EXPECT_EQ(object_attr_getlong(o, gensym("level")), 9);
}

TEST_F(SingleInspectorTest, TheTabIsRememberedPerClass) {
  t_singleinspector* w = single_window(obj("int 1"));
  ASSERT_TRUE(w && w->tab);
  object_method(w->tab, gensym("int"), 3);
  EXPECT_EQ(w->box->view, 3);
  t_singleinspector* other = single_window(obj("int 2"));
  ASSERT_TRUE(other && other->box);
  EXPECT_EQ(other->box->view, 3);
  EXPECT_EQ(object_attr_getlong(other->tab, gensym("activetab")), 3);
}

}  // namespace
}  // namespace zub::test
