// Creating and removing boxes through the controller: undo and redo give back the same document
// (ids, stacking, cords), the work after a creation (typing, moving into view, moving clear,
// splitting a cord), and boxes the debugger holds.
#include "patcher/boxcreate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/msgstack.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "kernel/containers/atomarray.h"
#include "kernel/runtime/linklist.h"
#include "patcher/patcherattr.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "tests/patcher/view_fixture.h"
#include "tests/support/service_defaults.h"

namespace zub::test {
namespace {

using zub::patcher::EditorServices;

class BoxCreateTest : public ViewEditTest {
 protected:
  // Boxes a (back), b, c (front); cords a:0>b:0 and b:1>c:1.
  void three() {
    add_at(p_, 10, 10, "@id a");
    add_at(p_, 10, 100, "@id b");
    add_at(p_, 10, 200, "@id c");
    jpatcher_connectobj(p_, box("a"), 0, box("b"), 0, nullptr, 0, 0);
    jpatcher_connectobj(p_, box("b"), 1, box("c"), 1, nullptr, 0, 0);
  }
  // Boxes n1 and n2 made by one "newobjects" in a transaction of their own.
  void make_two() {
    jpatchercontroller_begintransaction(ctl_, "make");
    dictionary* d1 = boxdict("@zubclass testbox @patching_rect 200 10 50 20 @id n1");
    dictionary* d2 = boxdict("@zubclass testbox @patching_rect 200 60 50 20 @id n2");
    atom two[2];
    atom_setobj(&two[0], d1);
    atom_setobj(&two[1], d2);
    EXPECT_EQ(jpatchercontroller_newobjects(ctl_, 1, 2, two), 0);
    object_free(d1);
    object_free(d2);
    jpatchercontroller_endtransaction(ctl_);
  }
  t_jbox* create(const std::string& attrs, long flags) {
    dictionary* d = dictionary_sprintf("%s", attrs.c_str());
    t_jbox* b = jpatchercontroller_createobject(ctl_, d, flags);
    object_free(d);
    return b;
  }
};

TEST_F(BoxCreateTest, RemovingAndCreatingUndoAndRedoToTheSameDocument) {
  three();
  const std::string before = document();
  const std::string order = stacking();
  ASSERT_EQ(order, "c b a");
  // The middle box of the stack with both its cords.
  atom m = boxatom(box("b"));
  ASSERT_EQ(jpatchercontroller_removeobjects(ctl_, 1, &m), 0);
  const std::string removed = document();
  EXPECT_EQ(stacking(), "c a");
  EXPECT_EQ(cords(), "");
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "removeobject");
  ASSERT_EQ(jpatchercontroller_undo(ctl_), 0);
  EXPECT_EQ(stacking(), order) << "back in its place in the stack";
  EXPECT_EQ(cords(), "a:0>b:0 b:1>c:1");
  EXPECT_EQ(document(), before);
  ASSERT_EQ(jpatchercontroller_redo(ctl_), 0);
  EXPECT_EQ(document(), removed);
  ASSERT_EQ(jpatchercontroller_undo(ctl_), 0);

  // Creating two boxes, connected afterwards inside the same transaction.
  make_two();
  EXPECT_EQ(stacking(), "c b a n1 n2") << "brought to the front";
  const std::string made = document();
  ASSERT_EQ(jpatchercontroller_undo(ctl_), 0);
  EXPECT_EQ(document(), before);
  ASSERT_EQ(jpatchercontroller_redo(ctl_), 0);
  EXPECT_EQ(document(), made) << "same ids and places";
  EXPECT_EQ(view_->heard->back(), "scroll 200 10 50 70") << "undo and redo scroll to the boxes";
}

TEST_F(BoxCreateTest, RedoRemakesBoxesBeforeTheirCordsWithTheirStackingPlaces) {
  three();
  atom all[3] = {boxatom(box("a")), boxatom(box("b")), boxatom(box("c"))};
  // Stacking changed after the removal is recorded: the boxes come back as they were.
  ASSERT_EQ(jpatchercontroller_removeobjects(ctl_, 3, all), 0);
  auto* cmd = static_cast<t_undoable_command*>(linklist_getindex(ctl_->undo->undostack, 0));
  std::vector<std::string> undo = describe_list(cmd->undolist);
  ASSERT_EQ(undo.size(), 2u);
  EXPECT_EQ(undo[0].rfind("newobjects i:16", 0), 0u) << undo[0];
  EXPECT_EQ(undo[1].rfind("newlines", 0), 0u) << undo[1];
  ASSERT_EQ(jpatchercontroller_undo(ctl_), 0);
  EXPECT_EQ(stacking(), "c b a");
  EXPECT_EQ(cords(), "a:0>b:0 b:1>c:1");
}

TEST_F(BoxCreateTest, UndoOfACreationKeepsTheBoxesAsTheyAreNowForRedo) {
  three();
  make_two();
  // Changed without recording after the step was made: redo must bring back this state.
  t_rect moved{300, 40, 60, 20};
  jbox_set_rect_for_sym(box("n1"), gensym("patching_rect"), &moved);
  const std::string changed = document();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(jpatchercontroller_undo(ctl_), 0);
    auto* cmd = static_cast<t_undoable_command*>(linklist_getindex(ctl_->undo->redostack, 0));
    ASSERT_NE(cmd, nullptr);
    long steps = 0;
    for (const std::string& step : describe_list(cmd->dolist))
      steps += step.rfind("newobjects", 0) == 0;
    EXPECT_EQ(steps, 1) << "the step is rebuilt, not added again";
    ASSERT_EQ(jpatchercontroller_redo(ctl_), 0);
    EXPECT_EQ(document(), changed) << "round " << round;
    EXPECT_EQ(stacking(), "c b a n1 n2");
  }
}

TEST_F(BoxCreateTest, LoneObjectBoxWithAutoEditOpensForTypingUnselected) {
  jpatchercontroller_edit(ctl_)->autoedit = 1;
  t_jbox* b = create("@zubclass newobj @patching_rect 30 30 60 20 @id typed", 16);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(view_->heard->back(), "edit typed");
  EXPECT_TRUE(view_->selboxes->empty());
  EXPECT_EQ(jpatchercontroller_edit(ctl_)->autoedit, 0);
  // Two boxes, or a box of another class, are selected instead.
  jpatchercontroller_edit(ctl_)->autoedit = 1;
  create("@zubclass testbox @patching_rect 90 90 60 20", 16);
  EXPECT_EQ(view_->selboxes->size(), 1u);
  EXPECT_EQ(view_->heard->back(), "edit typed");
}

TEST_F(BoxCreateTest, BoxMadeInAPresentationViewIsShownInPresentation) {
  view_->presentation = 1;
  t_jbox* b = create("@zubclass testbox @patching_rect 30 30 60 20", 0);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(jbox_get_presentation(b), 0);
  view_->presentation = 0;
  EXPECT_EQ(jbox_get_presentation(create("@zubclass testbox @patching_rect 30 90 60 20", 0)), 0);
}

TEST_F(BoxCreateTest, PasteOutsideTheVisibleAreaLandsInItShiftedByThePasteOffset) {
  struct Case {
    t_pt offset;
    t_rect box;
    t_pt expect;
    t_pt offsetafter;
  };
  const Case cases[] = {
      {{15, 15}, {1000, 900, 50, 20}, {115, 65}, {15, 15}},   // outside: top left + offset
      {{30, 45}, {-500, -500, 50, 20}, {130, 95}, {30, 45}},  // above and left alike
      {{120, 120}, {150, 100, 50, 20}, {150, 100}, {120, 120}},  // inside: stays
      {{451, 20}, {1000, 900, 50, 20}, {115, 65}, {15, 15}},  // past right - 50: restarts
      {{20, 351}, {1000, 900, 50, 20}, {115, 65}, {15, 15}},  // past bottom - 50: restarts
  };
  view_->visible = t_rect{100, 50, 400, 300};
  int n = 0;
  for (const Case& c : cases) {
    jpatchercontroller_edit(ctl_)->pasteoffset = c.offset;
    char attrs[160];
    std::snprintf(attrs, sizeof attrs, "@zubclass testbox @patching_rect %g %g %g %g @id v%d",
                  c.box.x, c.box.y, c.box.width, c.box.height, ++n);
    t_jbox* b = create(attrs, NEWOBJECTS_INTOVIEW);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->b_patching_rect.x, c.expect.x) << n;
    EXPECT_EQ(b->b_patching_rect.y, c.expect.y) << n;
    EXPECT_EQ(jpatchercontroller_edit(ctl_)->pasteoffset.x, c.offsetafter.x) << n;
  }
}

TEST_F(BoxCreateTest, MovingClearGoesRightOnlyAndGivesUpPast500) {
  add_at(p_, 100, 100, "@id old");
  t_jbox* b = create("@zubclass testbox @patching_rect 110 105 50 20 @id new", NEWOBJECTS_AVOID);
  EXPECT_EQ(b->b_patching_rect.x, 153) << "3 right of the overlapped box";
  EXPECT_EQ(b->b_patching_rect.y, 105);
  // A wall of touching boxes 560 wide: the chain of moves would pass 500.
  for (int i = 0; i < 8; ++i) add_at(p_, 300 + 70.0 * i, 300, "@patching_rect " +
                                                     std::to_string(300 + 70 * i) + " 300 70 20");
  t_jbox* w = create("@zubclass testbox @patching_rect 310 305 50 20", NEWOBJECTS_AVOID);
  EXPECT_EQ(w->b_patching_rect.x, 310) << "stays where it is";
}

TEST_F(BoxCreateTest, MovingClearOfSeveralBoxesStepsOverOnlyTheOthers) {
  // Two new boxes overlapping each other and an old box, named once as a box and once by id:
  // only the old box is in the way, and the patcher's marks are as they were after.
  add_at(p_, 100, 100, "@id old");
  add_at(p_, 400, 100, "@id far");
  t_jbox* a = create("@zubclass testbox @patching_rect 110 105 50 20 @id n1", 0);
  t_jbox* b = create("@zubclass testbox @patching_rect 140 105 50 20 @id n2", 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const uint32_t mark = p_->p_tempmark;
  atom both[2] = {boxatom(a), {}};
  atom_setsym(&both[1], gensym("n2"));
  EXPECT_EQ(jpatchercontroller_movetoavoidcollision(ctl_, 2, both, nullptr), 0);
  EXPECT_EQ(a->b_patching_rect.x, 153) << "3 right of the old box, as one group";
  EXPECT_EQ(b->b_patching_rect.x, 183);
  EXPECT_EQ(box("far")->b_patching_rect.x, 400);
  EXPECT_EQ(p_->p_tempmark, mark);
}

TEST_F(BoxCreateTest, MovingClearEndsWhenTheRightEdgeDoesNotGrow) {
  // A box whose rectangle is not a number never moves the test rectangle on.
  t_jbox* odd = add_at(p_, 100, 100, "@id odd");
  odd->b_patching_rect.width = std::numeric_limits<double>::quiet_NaN();
  odd->b_patching_rect.x = 100;
  t_jbox* zero = add_at(p_, 400, 100, "@id zero");
  zero->b_patching_rect.width = 0;
  atom a[2] = {boxatom(create("@zubclass testbox @patching_rect 95 95 10 10", 0)),
               boxatom(create("@zubclass testbox @patching_rect 395 95 10 10", 0))};
  for (atom& x : a) EXPECT_EQ(jpatchercontroller_movetoavoidcollision(ctl_, 1, &x, nullptr), 0);
}

TEST_F(BoxCreateTest, ConnectingIntoTheOneSelectedCordSplitsItThroughTheNewBox) {
  add_at(p_, 100, 100, "@id A");
  add_at(p_, 100, 300, "@id B");
  jpatcher_connectobj(p_, box("A"), 1, box("B"), 1, nullptr, 0, 0);
  t_jpatchline* c = jpatcher_getpatchline(p_, box("A"), 1, box("B"), 1);
  ASSERT_NE(c, nullptr);
  const std::string before = document();
  view_->sellines->push_back(boxatom(reinterpret_cast<t_jbox*>(c)));
  jpatchercontroller_begintransaction(ctl_, "insert");
  t_jbox* n = create("@zubclass testbox @patching_rect 400 400 50 20 @id N", NEWOBJECTS_CONNECT);
  jpatchercontroller_endtransaction(ctl_);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(cords(), "A:1>N:0 N:0>B:1");
  // Evenly spaced: 100..320 holds three boxes of 20 with gaps of 80.
  EXPECT_EQ(n->b_patching_rect.y, 200);
  ASSERT_EQ(jpatchercontroller_undo(ctl_), 0);
  EXPECT_EQ(document(), before);
  ASSERT_EQ(jpatchercontroller_redo(ctl_), 0);
  EXPECT_EQ(cords(), "A:1>N:0 N:0>B:1");
  EXPECT_EQ(box("N")->b_patching_rect.y, 200);
}

TEST_F(BoxCreateTest, ConnectingToOneSelectedBoxFollowsWhichIsAbove) {
  add_at(p_, 100, 100, "@id S");
  view_->selboxes->push_back(boxatom(box("S")));
  create("@zubclass testbox @patching_rect 100 200 50 20 @id below", NEWOBJECTS_CONNECT);
  view_->selboxes->assign(1, boxatom(box("S")));
  create("@zubclass testbox @patching_rect 100 20 50 20 @id above", NEWOBJECTS_CONNECT);
  EXPECT_EQ(cords(), "S:0>below:0 above:0>S:0");

  // With the mouse: below S's middle, S's nearest outlet feeds the new box, placed under S.
  zub::app_services().preference_long = [](const char*) -> long { return 1; };
  zub::app_services().mouse_position = [](long* x, long* y) {
    *x = 150;
    *y = 125;
  };
  view_->selboxes->assign(1, boxatom(box("S")));
  t_jbox* m = create("@zubclass testbox @patching_rect 0 0 50 20 @id mouse", NEWOBJECTS_CONNECT);
  EXPECT_NE(jpatcher_getpatchline(p_, box("S"), 1, m, 0), nullptr) << cords();
  EXPECT_EQ(m->b_patching_rect.y, 130) << "S's bottom plus the gap of 10";
  const double x = m->b_patching_rect.x;
  // With grid snapping only the top edge snaps (to 135 on the grid of 15); x stays lined up.
  view_->gridsnap = 1;
  view_->selboxes->assign(1, boxatom(box("S")));
  t_jbox* g = create("@zubclass testbox @patching_rect 0 0 50 20 @id snapped", NEWOBJECTS_CONNECT);
  EXPECT_EQ(g->b_patching_rect.y, 135);
  EXPECT_EQ(g->b_patching_rect.x, x);
  zub::app_services().preference_long = nullptr;
}

TEST_F(BoxCreateTest, BoxOnTheMessageStackIsNotRemoved) {
  three();
  msg_stack* st = msg_stack_current();
  ASSERT_NE(msg_stack_push(st, box("b"), gensym("bang"), 0, nullptr), nullptr);
  atom m = boxatom(box("b"));
  EXPECT_EQ(jpatchercontroller_removeobjects(ctl_, 1, &m), 0);
  msg_stack_pop(st);
  EXPECT_NE(box("b"), nullptr);
  EXPECT_FALSE(jpatchercontroller_canundo(ctl_));
  EXPECT_TRUE(console_.has(1, "removeobject: object in use by debugger"));
}

TEST_F(BoxCreateTest, BadStepsAnswerMinusOne) {
  EXPECT_EQ(jpatchercontroller_newobjects_imp(ctl_, gensym("newobjects"), 0, nullptr), -1);
  EXPECT_EQ(jpatchercontroller_removeobjects_imp(ctl_, gensym("removeobjects"), 0, nullptr), -1);
  // A dictionary that names no class makes nothing and records nothing.
  dictionary* d = boxdict("@text nothing");
  atom a;
  atom_setobj(&a, d);
  jpatchercontroller_newobjects(ctl_, 0, 1, &a);
  object_free(d);
  EXPECT_EQ(stacking(), "");
  EXPECT_FALSE(jpatchercontroller_canundo(ctl_));
}

TEST_F(BoxCreateTest, LiningUpConnectionsMovesTheOtherEnd) {
  add_at(p_, 100, 100, "@id src");
  add_at(p_, 300, 200, "@id dst");
  jpatcher_connectobj(p_, box("src"), 0, box("dst"), 0, nullptr, 0, 0);
  atom two[2] = {boxatom(box("src")), boxatom(box("dst"))};
  jpatchercontroller_alignconnections_imp(ctl_, gensym("alignconnections"), 2, two);
  EXPECT_EQ(box("dst")->b_patching_rect.x, 100);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "lineupconnections");
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(box("dst")->b_patching_rect.x, 300);
}

TEST(EditorServicesTest, EveryEntryHasADefault) {
  EXPECT_EQ(entries_without_default<EditorServices>(), std::vector<size_t>{});
}

// A selection in one view is echoed in the unlocked views of the other mode only, and the
// highlights handed back fade when asked.
TEST_F(BoxCreateTest, SelectionsAreEchoedInTheOtherModesUnlockedViews) {
  struct Made {
    char presentation, locked;
  };
  const Made made[] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
  std::vector<t_editview*> views;
  if (!p_->p_views) p_->p_views = linklist_new();
  for (const Made& m : made) {
    t_editview* v = editview_new();
    kept_.keep(v);
    v->presentation = m.presentation;
    v->locked = m.locked;
    linklist_append(p_->p_views, v);
    views.push_back(v);
  }
  atom two[2];
  atom_setobj(&two[0], p_);
  atom_setobj(&two[1], p_);
  views[0]->selboxes->assign(two, two + 2);
  auto heard = [&] {
    std::vector<std::string> all;
    for (t_editview* v : views) {
      std::string line;
      for (const std::string& h : *v->heard) line += h + ";";
      all.push_back(line);
      v->heard->clear();
    }
    return all;
  };
  object* from = &views[0]->ob;
  atomarray* list = jpatcher_checktinge(p_, from, 4, -1, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(heard(), (std::vector<std::string>{"", "tinge 2 1;", "", ""}));
  jpatcher_fadetinges(list);
  EXPECT_EQ(heard(), (std::vector<std::string>{"", "fadetinge;", "", ""}));

  EXPECT_EQ(jpatcher_checktinge(p_, from, 4, -1, 0), nullptr);
  EXPECT_EQ(heard(), (std::vector<std::string>{"", "tinge 2 0;", "", ""}));
  // Skipped, out of the first n, or nothing selected: nobody hears.
  EXPECT_EQ(jpatcher_checktinge(p_, from, 4, 1, 1), nullptr);
  EXPECT_EQ(jpatcher_checktinge(p_, from, 1, -1, 1), nullptr);
  views[0]->selboxes->clear();
  EXPECT_EQ(jpatcher_checktinge(p_, from, 4, -1, 1), nullptr);
  EXPECT_EQ(heard(), (std::vector<std::string>{"", "", "", ""}));
  for (t_editview* v : views) linklist_chuckobject(p_->p_views, v);
}

}  // namespace
}  // namespace zub::test
