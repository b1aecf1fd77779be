// The inspector controller with no display: its patcher with tab bar, line and box, following
// the selection of a patcher view, rebuilding only when the set changes, patcher mode, edits
// inside a transaction, the title and the tab bar's view choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/quickref.h"
#include "patcher/undocontroller.h"
#include "tests/support/hook_guard.h"
#include "tests/ui/inspector/inspector_fixture.h"
#include "ui/dataview/jdataview.h"
#include "ui/inspector/controller.h"
#include "ui/inspector/objectlist.h"
#include "ui/inspector/services.h"

namespace zub::test {
namespace {

using namespace zub::inspector;

// Drives the shared inspector controller as a patcher view would: tests change the view's
// "selectedboxes" attribute or send it notifications, then read the controller's inspectees, box
// and tab. The controller outlives a test while the document does not, so set-up and tear-down
// keep the two apart.
class ControllerTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    jpatchercontroller_initclass();
    jpatchercontroller_install();
  }
  void TearDown() override {
    // The shared controller lives for the run: it shows nothing between tests.
    if (t_inspectorcontroller* c = inspectorcontroller_shared()) {
      inspectorcontroller_setup(nullptr, 0, nullptr, 0);
      // The controller must let go of the view before the base class frees the document. Otherwise
      // it would enter the next test still attached to an object of this one.
      if (c->tracked) object_detach_byptr(c, c->tracked);
      c->tracked = nullptr;
    }
    InspectorTest::TearDown();
  }
  // Made on first use and kept, so that select() and shared_following() act on the same view.
  t_patcherview* view() {
    if (!view_) {
      view_ = make_view(boxes_patcher());
      object_notify(reinterpret_cast<object*>(view_), gensym("enddrag"), nullptr);  // views start out dragging
    }
    return view_;
  }
  // Selects by setting the attribute and not by calling the controller, so the controller learns
  // of it through its attachment to the view. An empty list is passed as count 0 with a null
  // pointer and clears the selection.
  void select(const std::vector<std::string>& texts) {
    std::vector<atom> a(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) atom_setobj(&a[i], box(texts[i]));
    object_attr_setvalueof(reinterpret_cast<object*>(view()), gensym("selectedboxes"),
                           long(a.size()),
                           a.empty() ? nullptr : a.data());
  }
  // Call this before select(): the controller has to be following the view to see the selection
  // change. The dragging flag is cleared directly as well, so that the first selection is not held
  // back.
  t_inspectorcontroller* shared_following() {
    atom a;
    atom_setobj(&a, reinterpret_cast<object*>(view()));
    t_inspectorcontroller* c = inspectorcontroller_setup(nullptr, 0, nullptr, 0);
    inspectorcontroller_setactiveview(c, 1, &a);
    object_notify(reinterpret_cast<object*>(view()), gensym("enddrag"), nullptr);
    c->dragging = 0;
    return c;
  }
  t_patcherview* view_ = nullptr;
};

TEST_F(ControllerTest, SameBoxesAgainDoNotRebuild) {
  t_inspectorcontroller* c = shared_following();
  select({"int 1", "int 2"});
  // The box pointer stands for the build. An unchanged pointer after the second, equal selection
  // means that nothing was rebuilt.
  t_jinspector* first = c->box;
  ASSERT_NE(first, nullptr);
  select({"int 1", "int 2"});
  EXPECT_EQ(c->box, first);
  // The same boxes in another order count as another set: the first inspectee becomes "int 2". The
  // title stays "int inspector", since both objects are of the class int.
  select({"int 2", "int 1"});
  EXPECT_NE(c->box, nullptr);
  EXPECT_EQ(objectlist_getfirst(c->inspectees), reinterpret_cast<object*>(box("int 2")));
  EXPECT_STREQ(object_attr_getsym(c->patcher, gensym("title"))->name, "int inspector");
}

TEST_F(ControllerTest, ThePatcherItselfWhenNothingIsSelected) {
  t_inspectorcontroller* c = shared_following();
  select({"int 1"});
  // Clearing the selection makes the patcher the sole inspectee, and boxtarget goes to 0 because
  // the target is no longer a box.
  select({});
  ASSERT_EQ(objectlist_count(c->inspectees), 1);
  EXPECT_EQ(objectlist_getfirst(c->inspectees), reinterpret_cast<object*>(boxes_patcher()));
  ASSERT_NE(c->box, nullptr);
  EXPECT_EQ(c->box->boxtarget, 0);

  // A sidebar shows nothing, unless its patcher inspector is on.
  t_inspectorcontroller* side = inspectorcontroller_setup(reinterpret_cast<object*>(view()), 0, nullptr, 1);
  // The last argument, 1, asks for a sidebar. It must get a controller of its own, or the steps
  // below would alter the shared one that c points to.
  ASSERT_NE(side, c);
  side->dragging = 0;
  // Shown in the tracked view's drawer, which is visible.
  side->view = reinterpret_cast<object*>(view());
  view()->v_visible = 1;
  // Called by hand to make the sidebar look at the selection now. The selection is still empty
  // here, which in the shared controller brought up the patcher but in a sidebar gives no
  // inspectees.
  inspectorcontroller_checkselection(side, 0);
  EXPECT_EQ(objectlist_count(side->inspectees), 0);
  object_method_typed(side, gensym("sidebarpatcherinspector"), 0, nullptr, nullptr);
  EXPECT_EQ(objectlist_getfirst(side->inspectees), reinterpret_cast<object*>(boxes_patcher()));
  object_method_typed(side, gensym("sidebarpatcherinspector"), 0, nullptr, nullptr);
  // The view was put into this field by hand, so it is taken out by hand before the fixture's view
  // goes away.
  side->view = nullptr;
}

TEST_F(ControllerTest, ASelectionChangedInsideAnEditRebuildsOnceAtItsEnd) {
  t_inspectorcontroller* c = shared_following();
  select({"int 1"});
  // Between the two notifications the selection moves to "int 2" and then to "+ 5", while the
  // inspectees must stay at "int 1". At the end the controller reads the selection as it then
  // stands, so "int 2" is passed over.
  object_notify(reinterpret_cast<object*>(view()), gensym("begintransaction"), nullptr);
  select({"int 2"});
  select({"+ 5"});
  EXPECT_EQ(objectlist_getfirst(c->inspectees), reinterpret_cast<object*>(box("int 1")));
  object_notify(reinterpret_cast<object*>(view()), gensym("endtransaction"), nullptr);
  EXPECT_EQ(objectlist_getfirst(c->inspectees), reinterpret_cast<object*>(box("+ 5")));
}

TEST_F(ControllerTest, FirstWindowRectangleAndQuotedNames) {
  // Replaced before select() has the inspector box made, because the font name is expected on that
  // box. The lambda captures nothing, so it converts to the plain function pointer the hook holds.
  HookGuard<symbol* (*)()> font(services().system_font, []() { return gensym("Lato Regular"); });
  t_inspectorcontroller* c = shared_following();
  select({"int 1"});
  ASSERT_NE(c->patcher, nullptr);
  EXPECT_DOUBLE_EQ(c->patcher->p_defrect.x, 200);
  EXPECT_DOUBLE_EQ(c->patcher->p_defrect.y, 200);
  EXPECT_DOUBLE_EQ(c->patcher->p_defrect.width, 500);
  EXPECT_DOUBLE_EQ(c->patcher->p_defrect.height, 400);
  ASSERT_NE(c->box, nullptr);
  // A font name with a blank stays one name.
  EXPECT_STREQ(object_attr_getsym(c->box, gensym("fontname"))->name, "Lato Regular");
  ASSERT_NE(c->tab, nullptr);
  long ac = 0;
  atom* av = nullptr;
  // Starting from a zero count and a null pointer makes the getter allocate the atoms, and the
  // test frees them below. Four tabs match view numbers 0 to 3, "Layout" being number 1.
  object_attr_getvalueof(c->tab, gensym("tabs"), &ac, &av);
  ASSERT_EQ(ac, 4);
  EXPECT_STREQ(atom_getsym(av + 1)->name, "Layout");
  sysmem_freeptr(av);
}

TEST_F(ControllerTest, TheTabBarChoosesTheView) {
  t_inspectorcontroller* c = shared_following();
  select({"int 1"});
  ASSERT_TRUE(c->box && c->tab);
  // The tab bar takes an index or a name: 3 selects All, "Basic" selects view 0. Both the box's
  // view and the controller's viewindex have to follow.
  object_method(c->tab, gensym("int"), 3);
  EXPECT_EQ(c->box->view, 3);
  EXPECT_EQ(c->viewindex, 3);
  // Counted while All is showing, to be compared with the shorter list that Basic gives.
  const size_t all = shown(c->box).size();
  object_method(c->tab, gensym("symbol"), gensym("Basic"));
  EXPECT_EQ(c->box->view, 0);
  EXPECT_LT(shown(c->box).size(), all);
  // The edit-name flag: All, and "varname" opened for editing.
  inspectorcontroller_vis(c, 1);
  EXPECT_EQ(c->box->view, 3);
}

TEST_F(ControllerTest, CommandsAnswerTheirRules) {
  t_inspectorcontroller* c = shared_following();
  select({"int 1"});
  long handled = 0, checked = 0;
  // The method's answer comes back as a pointer: 1 means the command is enabled, null that it is
  // not. The handled flag is separate and comes back through its address.
  EXPECT_EQ(object_method(c, gensym("updatecommand"), gensym("addattr"), &handled, &checked),
            reinterpret_cast<void*>(1));
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(object_method(c, gensym("updatecommand"), gensym("copy"), &handled, &checked),
            nullptr);  // no selected row
  object_method_typed(c, gensym("addattr"), 0, nullptr, nullptr);
  EXPECT_NE(jinspector_row(c->box, gensym("untitled_attr_1")), nullptr);
  EXPECT_EQ(object_method(c, gensym("toolbarcommandvisible"), gensym("sidebarpatcherinspector")),
            nullptr);
}

TEST_F(ControllerTest, AViewOpensTheInspectorOnItsBoxes) {
  atom a;
  atom_setobj(&a, box("+ 5"));
  object* v = reinterpret_cast<object*>(view());
  select({"+ 5"});
  ASSERT_NE(zgetfn(v, gensym("inspector")), nullptr);
  atom rv;
  object_method_typed(v, gensym("inspector"), 1, &a, &rv);
  // The controller is fetched after the message, and shared_following() is not called in this
  // test. That tracked equals the view is therefore the work of the "inspector" message itself.
  t_inspectorcontroller* c = inspectorcontroller_shared();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->tracked, v);
  EXPECT_EQ(objectlist_getfirst(c->inspectees), reinterpret_cast<object*>(box("+ 5")));
  EXPECT_STREQ(object_attr_getsym(c->patcher, gensym("title"))->name, "+ inspector");
}

// "makeselectedattr" through the quick-reference maker the program wires into the seam: a box
// for the selected row's attribute, above the first inspectee, corded into its left inlet and
// selected in the view.
TEST_F(ControllerTest, MakeSelectedAttrMakesTheQuickReferenceBoxAndSelectsIt) {
  // The adapter turns the hook's generic object pointers into the types the maker takes and
  // supplies the extra argument, 0, that the hook has no place for.
  HookGuard<object* (*)(object*, object*, symbol*)> maker(
      services().quickref_makeobject, [](object* b, object* v, symbol* attr) -> object* {
        return reinterpret_cast<object*>(
            jbox_quickref_makeobject(reinterpret_cast<t_jbox*>(b), v, 0, attr));
      });
  t_inspectorcontroller* c = shared_following();
  select({"int 1"});
  ASSERT_NE(c->box, nullptr);
  add_view(c->box);
  jinspector_selectview(c->box, 3);
  jdataview_selectcell(c->box->dv, gensym("value"), jinspector_row(c->box, gensym("fontsize")));
  ASSERT_EQ(jinspector_getselected(c->box), jinspector_row(c->box, gensym("fontsize")));
  t_jpatcher* p = boxes_patcher();
  // Takes a snapshot of the patcher's box list. It runs before and after the command, and the new
  // box is found as the one missing from the first snapshot, so its place in the list does not
  // matter.
  auto boxes = [p] {
    std::vector<t_jbox*> out;
    for (llelem* e = p->p_boxes->head; e; e = e->next) out.push_back(static_cast<t_jbox*>(e->thing));
    return out;
  };
  const std::vector<t_jbox*> before = boxes();

  object_method_typed(c, gensym("makeselectedattr"), 0, nullptr, nullptr);

  const std::vector<t_jbox*> after = boxes();
  ASSERT_EQ(after.size(), before.size() + 1);
  t_jbox* made = nullptr;
  for (t_jbox* b : after)
    if (std::find(before.begin(), before.end(), b) == before.end()) made = b;
  ASSERT_NE(made, nullptr);
  t_rect above{}, target{};
  jbox_get_rect_for_view(made, reinterpret_cast<object*>(view()), &above);
  jbox_get_rect_for_view(box("int 1"), reinterpret_cast<object*>(view()), &target);
  // Coordinates grow downwards, so the smaller y is the higher box.
  EXPECT_LT(above.y, target.y);
  bool corded = false;
  for (llelem* e = p->p_lines->head; e; e = e->next) {
    auto* l = static_cast<t_jpatchline*>(e->thing);
    // The cord must run from the new box to "int 1" and enter inlet 0. The flag gathers over all
    // lines, since the document may have cords of its own.
    corded |= l && l->box1 == made && l->box2 == box("int 1") && l->inletnum == 0;
  }
  EXPECT_TRUE(corded);
  long ac = 0;
  atom* av = nullptr;
  object_attr_getvalueof(reinterpret_cast<object*>(view()), gensym("selectedboxes"), &ac, &av);
  // "int 1" was selected before the command. A count of 1 holding the new box shows that the
  // selection was replaced and not added to.
  ASSERT_EQ(ac, 1);
  EXPECT_EQ(atom_getobj(av), reinterpret_cast<object*>(made));
  sysmem_freeptr(av);
}

}  // namespace
}  // namespace zub::test
