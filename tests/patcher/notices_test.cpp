// What a patcher tells its views: cord notices, the redraw spool, the dirty notice up to the
// first filed patcher, bulk moves and the bends of moved cords, cord marks, box listeners and
// transaction notices.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/monikers.h"
#include "patcher/patcher.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/patcher/recording_view.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

class NoticesTest : public PatcherTest {
 protected:
  t_recview* view(t_jpatcher* p) { return kept_.keep(recview_new(p)); }
  t_jpatchline* connect(t_jpatcher* p, t_jbox* a, t_jbox* b) {
    return jpatcher_doconnectobj(p, a, 0, b, 0);
  }
  void move(t_jbox* b, double dx) {
    t_rect r = b->b_patching_rect;
    r.x += dx;
    jbox_set_patching_rect(b, &r);
  }
};

TEST_F(NoticesTest, RedrawSpoolSendsOneNoticePerBoxAndTheLastRequestWins) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0);
  t_jbox* other = add_at(p, 60, 0);
  t_recview* v = view(p);
  struct Case {
    void (*first)(t_jbox*);
    void (*second)(t_jbox*);
    const char* heard;
  } cases[] = {
      {&jbox_redraw, &jbox_redrawcontents, "box redrawcontents"},
      {&jbox_redrawcontents, &jbox_redraw, "box redraw"},
      {&jbox_redraw, &jbox_redraw, "box redraw"},
  };
  for (const Case& c : cases) {
    v->heard->clear();
    c.first(b);
    c.second(b);
    jpatcher_redrawpendingnow(p);
    EXPECT_EQ(recview_log(v), std::vector<std::string>{c.heard}) << c.heard;
    // Flushed: a second flush has nothing to send, for this box or the untouched one.
    v->heard->clear();
    jpatcher_redrawpendingnow(p);
    EXPECT_TRUE(v->heard->empty());
  }
  EXPECT_EQ(recview_count(v, "box", "redraw", other), 0);
  // The patcher's redraw queue runs the same flush.
  v->heard->clear();
  jbox_redrawcontents(b);
  jpatcher_redrawqfn(p);
  EXPECT_EQ(recview_count(v, "box", "redrawcontents", b), 1);
  v->heard->clear();
  jpatcher_redraw(p);
  EXPECT_EQ(recview_log(v), std::vector<std::string>{"patcher redraw"});
}

// A patcher shows when it has a visible view, or when a patcher above it does through the
// bpatcher boxes that hold it; a holding box of any other class ends the climb.
TEST_F(NoticesTest, VisibleViewClimbsThroughBpatcherBoxesOnly) {
  t_jpatcher* top = new_patcher();
  t_jpatcher* inner = new_patcher();
  view(top);
  console_.clear();
  EXPECT_EQ(jpatcher_hasvisibleview(top), 0);
  top->p_visviews = 1;
  EXPECT_EQ(jpatcher_hasvisibleview(top), 1);
  EXPECT_EQ(jpatcher_hasvisibleview(inner), 0);
  const struct {
    const char* holder;
    long shows;
  } cases[] = {{"bpatcher", 1}, {"patcher", 0}, {"bpatcher_not", 0}};
  for (const auto& c : cases) {
    zubclass* k = class_new(c.holder, nullptr, nullptr, long(sizeof(t_jbox)), nullptr, 0);
    ASSERT_NE(k, nullptr);
    auto* holder = static_cast<t_jbox*>(object_alloc(k));
    holder->b_patcher = top;
    inner->p_box = reinterpret_cast<object*>(holder);
    EXPECT_EQ(jpatcher_hasvisibleview(inner), c.shows) << c.holder;
    top->p_visviews = 0;
    EXPECT_EQ(jpatcher_hasvisibleview(inner), 0) << c.holder;
    top->p_visviews = 1;
    inner->p_box = nullptr;
    object_free(holder);
  }
  top->p_visviews = 0;
  EXPECT_EQ(console_.texts(), std::vector<std::string>{});  // the view is there: no complaint
}

// A change of a box's attribute redraws the box when the attribute's "paint" says so, as it says
// at the time of the change: the answer follows "paint" being added, changed and taken back, for
// each attribute on its own, however many changes came before.
TEST_F(NoticesTest, AChangedAttributeRedrawsTheBoxAsItsPaintSaysNow) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0);
  t_recview* v = view(p);
  atom zero;
  atom_setlong(&zero, 0);
  ASSERT_EQ(object_addattr_atoms(b, "shade", gensym("long"), 0, 1, &zero), ERR_NONE);
  ASSERT_EQ(object_addattr_atoms(b, "tint", gensym("long"), 0, 1, &zero), ERR_NONE);
  ASSERT_EQ(object_attr_addattr_atoms(b, "tint", "paint", gensym("long"), 0, 1, &zero), ERR_NONE);
  auto redraws = [&](const char* attr) {
    v->heard->clear();
    jpatcher_redrawpendingnow(p);
    v->heard->clear();
    for (int i = 0; i < 3; ++i) object_attr_setlong(b, gensym(attr), i + 1);
    jpatcher_redrawpendingnow(p);
    return recview_count(v, "box", "redraw", b) > 0;
  };
  auto set_paint = [&](const char* attr, long on) {
    atom a;
    atom_setlong(&a, on);
    if (object_attr_attr_get(b, gensym(attr), gensym("paint")))
      return object_attr_attr_setvalueof(b, gensym(attr), gensym("paint"), 1, &a);
    return object_attr_addattr_atoms(b, attr, "paint", gensym("long"), 0, 1, &a);
  };
  EXPECT_FALSE(redraws("shade"));
  EXPECT_FALSE(redraws("tint"));
  const struct Step {
    const char* attr;
    long paint;
    bool shade, tint;  // whether a change of each redraws afterwards
  } steps[] = {
      {"shade", 1, true, false}, {"tint", 1, true, true},   {"shade", 0, false, true},
      {"tint", 0, false, false}, {"shade", 1, true, false},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(set_paint(s.attr, s.paint), ERR_NONE) << s.attr << " " << s.paint;
    EXPECT_EQ(redraws("shade"), s.shade) << s.attr << " " << s.paint;
    EXPECT_EQ(redraws("tint"), s.tint) << s.attr << " " << s.paint;
  }
}

TEST_F(NoticesTest, DirtyStopsAtTheFirstPatcherWithAFileOfItsOwn) {
  t_jpatcher* top = new_patcher();
  t_jpatcher* abstraction = add_subpatcher(top);
  t_jpatcher* sub = add_subpatcher(abstraction);
  t_jpatcher* inner = add_subpatcher(sub);
  abstraction->p_path = 7;  // filed
  std::vector<t_recview*> views;
  for (t_jpatcher* q : {top, abstraction, sub, inner}) views.push_back(view(q));
  jpatcher_updatedirty(inner);
  EXPECT_EQ(recview_count(views[3], "patcher", "dirty", inner), 1);
  EXPECT_EQ(recview_count(views[2], "patcher", "dirty", sub), 1);
  EXPECT_EQ(recview_count(views[1], "patcher", "dirty", abstraction), 1);
  EXPECT_TRUE(views[0]->heard->empty());
  // Starting at a filed patcher tells only that one.
  for (t_recview* v : views) v->heard->clear();
  jpatcher_updatedirty(abstraction);
  EXPECT_EQ(recview_count(views[1], "patcher", "dirty", abstraction), 1);
  EXPECT_TRUE(views[0]->heard->empty() && views[2]->heard->empty());
}

TEST_F(NoticesTest, CordNoticesReachViewsAtOnceOnTheMainThreadAndLaterOnlyWhileTheCordLives) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 50);
  t_jpatchline* kept = connect(p, a, b);
  t_jpatchline* doomed = jpatcher_doconnectobj(p, a, 1, b, 1);
  t_recview* v = view(p);
  jpatcher_linenotify(p, kept, S("linechanged"));
  EXPECT_EQ(recview_count(v, "line", "linechanged", kept), 1);
  v->heard->clear();
  std::thread([&] {
    jpatcher_linenotify(p, kept, S("color"));
    jpatcher_linenotify(p, doomed, S("color"));
  }).join();
  EXPECT_TRUE(v->heard->empty());  // queued for the main thread
  object_free(doomed);             // gone before the queue runs
  v->heard->clear();
  run_queue();
  EXPECT_EQ(recview_count(v, "line", "color", kept), 1);
  EXPECT_EQ(recview_count(v, "line", "color", doomed), 0);
}

TEST_F(NoticesTest, BulkMovesRefreshEachAttachedCordOnceAtTheFinish) {
  t_jpatcher* p = new_patcher();
  t_jbox* moved = add_at(p, 0, 0);
  t_jbox* left = add_at(p, 0, 100);
  t_jbox* right = add_at(p, 100, 100);
  t_jbox* far1 = add_at(p, 300, 0);
  t_jbox* far2 = add_at(p, 300, 100);
  t_jpatchline* out = connect(p, moved, left);
  t_jpatchline* in = connect(p, right, moved);
  t_jpatchline* apart = connect(p, far1, far2);
  t_recview* v = view(p);
  jpatcher_beginbulkupdate(p);
  for (int i = 0; i < 10; ++i) move(moved, 1);
  EXPECT_EQ(recview_count(v, "line", "linechanged", out), 0);
  EXPECT_EQ(recview_count(v, "line", "linechanged", in), 0);
  jpatcher_finishbulkupdate(p);
  EXPECT_EQ(recview_count(v, "line", "linechanged", out), 1);
  EXPECT_EQ(recview_count(v, "line", "linechanged", in), 1);
  EXPECT_EQ(recview_count(v, "line", "linechanged", apart), 0);
  EXPECT_EQ(p->p_tempmark, 0u);
  EXPECT_EQ(p->p_defercordupdates, 0);
  // Cords are refreshed in cord-list order (newest first).
  std::vector<void*> order;
  for (const Heard& h : *v->heard)
    if (h.kind == "line") order.push_back(h.subject);
  EXPECT_EQ(order, (std::vector<void*>{in, out}));
  // Outside a bulk update a move refreshes at once; a finish without a begin does nothing.
  v->heard->clear();
  move(moved, 1);
  EXPECT_GE(recview_count(v, "line", "linechanged", out), 1);
  jpatcher_finishbulkupdate(p);
  EXPECT_EQ(p->p_tempmark, 0u);
  // A mark an earlier walk left at the same level is no move.
  ASSERT_EQ(jpatcher_box_pushtemp(p), 0);
  atom stale = aobj(far2);
  jpatcher_box_marktemp(p, 1, &stale);
  jpatcher_box_poptemp(p);
  v->heard->clear();
  jpatcher_beginbulkupdate(p);
  move(moved, 1);
  jpatcher_finishbulkupdate(p);
  EXPECT_EQ(recview_count(v, "line", "linechanged", out), 1);
  EXPECT_EQ(recview_count(v, "line", "linechanged", apart), 0);
  // A box freed during the drag is passed over at the finish.
  jpatcher_beginbulkupdate(p);
  move(far1, 1);
  kept_.forget(far1);
  jpatcher_deleteobj(p, far1);
  jpatcher_finishbulkupdate(p);
  EXPECT_EQ(p->p_tempmark, 0u);
}

// With no view to tell, a box's notices still do what the patcher itself keeps: a moved box
// re-sorts the connections that reach it, at once or at the finish of a bulk update, and a freed
// box leaves the names table.
TEST_F(NoticesTest, NoticesWithoutViewsStillKeepCordsAndNames) {
  t_jpatcher* p = new_patcher();
  ASSERT_EQ(p->p_views == nullptr || linklist_getsize(p->p_views) == 0, true);
  t_jbox* source = add_at(p, 0, 0);
  t_jbox* left = add_at(p, 0, 100);
  t_jbox* right = add_at(p, 200, 100);
  connect(p, source, left);
  connect(p, source, right);
  auto targets = [&] {
    std::vector<void*> out;
    for (dll* c = source->b_ob.outlets->connections; c; c = c->next) out.push_back(c->target);
    return out;
  };
  const std::vector<void*> before = targets();
  ASSERT_EQ(before.size(), 2u);
  move(left, 400);  // now the rightmost: the order turns round
  const std::vector<void*> moved = targets();
  EXPECT_EQ(moved, (std::vector<void*>{before[1], before[0]}));
  jpatcher_beginbulkupdate(p);
  move(left, -400);
  EXPECT_EQ(targets(), moved);  // waits for the finish
  jpatcher_finishbulkupdate(p);
  EXPECT_EQ(targets(), before);

  t_jbox* named = add_at(p, 300, 300, "@varname knob");
  ASSERT_EQ(jpatcher_getnamedbox(p, S("knob")), named);
  object_free(named);
  EXPECT_EQ(jpatcher_getnamedbox(p, S("knob")), nullptr);
}

TEST_F(NoticesTest, MidpointsFollowOnlyWhenBothEndsMove) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 100);
  t_jbox* c = add_at(p, 100, 100);
  t_jpatchline* ab = connect(p, a, b);
  t_jpatchline* ac = connect(p, a, c);
  atom pts[2] = {afloat(40), afloat(60)};
  for (t_jpatchline* x : {ab, ac}) object_attr_setvalueof(x, S("midpoints"), 2, pts);
  // A move of a and b by (5, 7), told to the cords box by box as the move does it.
  t_jbox* set[2] = {a, b};
  for (t_jbox* box : set) {
    t_jpatcher_moverecord r{p, 5, 7, box, 2, set};
    linklist_funall(p->p_lines, zub::to_method(&jpatcher_offsetlines), &r);
  }
  double got[2];
  ASSERT_EQ(object_attr_getdouble_array(ab, S("midpoints"), 2, got), 2);
  EXPECT_DOUBLE_EQ(got[0], 45);
  EXPECT_DOUBLE_EQ(got[1], 67);
  ASSERT_EQ(object_attr_getdouble_array(ac, S("midpoints"), 2, got), 2);
  EXPECT_DOUBLE_EQ(got[0], 40);
  EXPECT_DOUBLE_EQ(got[1], 60);
}

TEST_F(NoticesTest, MarksNestAndCordsAreMarkedByMoniker) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 100);
  t_jpatchline* x = connect(p, a, b);
  t_jpatchline* y = jpatcher_doconnectobj(p, a, 1, b, 1);
  ASSERT_EQ(jpatcher_box_pushtemp(p), 0);
  EXPECT_EQ(p->p_tempmark, 1u);
  ASSERT_EQ(jpatcher_box_pushtemp(p), 0);
  EXPECT_EQ(p->p_tempmark, 2u);
  atom boxatom = aobj(a);
  jpatcher_box_marktemp(p, 1, &boxatom);
  EXPECT_NE(jpatcher_box_checktemp(p, a), 0);
  EXPECT_EQ(jpatcher_box_checktemp(p, b), 0);
  EXPECT_EQ(jpatcher_box_checktemp(p, nullptr), 0);
  t_jpatcher_tempcounter counter{p, 0};
  jbox_counttemp(a, &counter);
  jbox_counttemp(b, &counter);
  EXPECT_EQ(counter.count, 1);
  jpatcher_box_cleartemp(p);
  EXPECT_EQ(jpatcher_box_checktemp(p, a), 0);
  jpatcher_box_poptemp(p);
  jpatcher_box_poptemp(p);
  EXPECT_EQ(p->p_tempmark, 0u);
  // Marking outside a level is a bug report and marks nothing.
  console_.clear();
  jpatcher_box_marktemp(p, 1, &boxatom);
  EXPECT_EQ(jpatcher_box_checktemp(p, a), 0);
  EXPECT_FALSE(console_.rows().empty());

  dictionary* m = jpatcher_monikerforobject(p, reinterpret_cast<object*>(y));
  atom named[3] = {aobj(m), asym("obj-1"), aobj(a)};  // a symbol and a box are passed over
  jpatcher_patchline_marktemp(p, 3, named);
  long marked = 0;
  jpatchline_counttemp(x, &marked);
  jpatchline_counttemp(y, &marked);
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(y->marked, 1);
  jpatchline_cleartemp(y);
  EXPECT_EQ(y->marked, 0);
  object_free(m);
}

TEST_F(NoticesTest, BoxListenersListLivesWhileSomeoneListens) {
  t_jpatcher* p = new_patcher();
  t_recview* one = view(nullptr);
  t_recview* two = view(nullptr);
  EXPECT_GE(jpatcher_addboxlistener(p, reinterpret_cast<object*>(one)), 0);
  EXPECT_GE(jpatcher_addboxlistener(p, reinterpret_cast<object*>(two)), 0);
  jpatcher_removeboxlistener(p, reinterpret_cast<object*>(one));
  ASSERT_NE(p->p_boxlisteners, nullptr);
  jpatcher_removeboxlistener(p, reinterpret_cast<object*>(one));  // not there: nothing
  jpatcher_removeboxlistener(p, reinterpret_cast<object*>(two));
  EXPECT_EQ(p->p_boxlisteners, nullptr);
  // A patcher freed with listeners leaves them alive.
  jpatcher_addboxlistener(p, reinterpret_cast<object*>(one));
  kept_.forget(p);
  object_free(p);
  EXPECT_TRUE(zub::object_valid(one));
}

TEST_F(NoticesTest, TransactionNoticesGoToTheGivenViewOrToAll) {
  t_jpatcher* p = new_patcher();
  t_recview* v1 = view(p);
  t_recview* v2 = view(p);
  jpatcher_notifybegintransaction(p, nullptr);
  jpatcher_notifyendtransaction(p, reinterpret_cast<object*>(v2));
  EXPECT_EQ(recview_log(v1), std::vector<std::string>{"notify begintransaction"});
  EXPECT_EQ(recview_log(v2),
            (std::vector<std::string>{"notify begintransaction", "notify endtransaction"}));
}

TEST_F(NoticesTest, FreeingABoxFreesItsCordsAfterTheViewsHeardOfIt) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 100);
  t_jbox* c = add_at(p, 100, 100);
  t_jpatchline* ab = connect(p, a, b);
  t_jpatchline* bc = connect(p, b, c);
  t_recview* v = view(p);
  kept_.forget(b);
  jpatcher_deleteobj(p, b);
  std::vector<std::string> log = recview_log(v);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "box free");
  EXPECT_EQ(recview_count(v, "line", "free", ab), 1);
  EXPECT_EQ(recview_count(v, "line", "free", bc), 1);
  EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
  // The per-cord steps touch only the cords of the box or inlet named.
  t_jpatchline* ac = connect(p, a, c);
  t_jpatchline* ca = connect(p, c, a);
  linklist_funall(p->p_lines, zub::to_method(&jpatcher_freeifconnected_func), b);
  EXPECT_TRUE(zub::object_valid(ac) && zub::object_valid(ca));
  atom inlet_of_a = aobj(ca->in);
  jpatcher_applytolines(p, zub::to_method(&jpatcher_freelineifattached), nullptr, nullptr,
                        &inlet_of_a);
  EXPECT_FALSE(zub::object_valid(ca));
  EXPECT_EQ(jpatcher_get_firstline(p), reinterpret_cast<object*>(ac));
  linklist_funall(p->p_lines, zub::to_method(&jpatcher_freeifconnected_func), c);
  EXPECT_EQ(jpatcher_get_firstline(p), nullptr);
}

TEST_F(NoticesTest, PerBoxAndPerViewSteps) {
  t_jpatcher* top = new_patcher();
  t_jpatcher* filed = add_subpatcher(top);
  t_jpatcher* inner = add_subpatcher(filed);
  filed->p_path = 4;
  for (t_jpatcher* q : {top, filed, inner}) jpatcher_allowmod_fun(q);
  EXPECT_EQ(top->p_editedabstraction, 1);
  EXPECT_EQ(filed->p_editedabstraction, 0);  // has a file of its own
  EXPECT_EQ(inner->p_editedabstraction, 1);

  t_jbox* b = add_at(top, 0, 0);
  EXPECT_EQ(jpatcher_imbedboxes(b, reinterpret_cast<object*>(top)), 0);  // no "imbed": 0
  console_.clear();
  jpatcher_notifypreview_fun(nullptr, reinterpret_cast<object*>(b));  // none, no complaint
  EXPECT_TRUE(console_.rows().empty());

  t_recview* v = view(top);
  t_jpatcher_progressrecord r{b, nullptr};
  jpatcher_dostartprogress_forbox(reinterpret_cast<object*>(v), &r);
  jpatcher_dostopprogress_forbox(reinterpret_cast<object*>(v), b);
  EXPECT_EQ(recview_count(v, "progress", "start", b), 1);
  EXPECT_EQ(recview_count(v, "progress", "stop", b), 1);
}

}  // namespace
}  // namespace zub::test
