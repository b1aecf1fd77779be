// Box geometry and stacking edits through the controller: lining up, aligning and distributing
// put boxes where the arrangement asks and undo as one step; rectangles coalesce to the first
// and last state of a transaction; z-order commands come undone through "setzorder" passes.
#include "patcher/boxedits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "patcher/box.h"
#include "patcher/cordedits.h"
#include "patcher/monikers.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "tests/patcher/edit_fixture.h"

namespace zub::test {
namespace {

class BoxEditTest : public EditTest {
 protected:
  std::vector<t_jbox*> list() {
    std::vector<t_jbox*> out;
    for (llelem* e = p_->p_boxes->head; e; e = e->next) out.push_back(static_cast<t_jbox*>(e->thing));
    return out;
  }
  static std::string ids(std::initializer_list<t_jbox*> boxes) {
    std::string out;
    for (t_jbox* b : boxes) out += std::string(out.empty() ? "" : " ") + b->b_id->name;
    return out;
  }
  long zorder(const char* msg, std::vector<t_jbox*> boxes) {
    std::vector<atom> a;
    for (t_jbox* b : boxes) a.push_back(aobj(b));
    atom rv;
    object_method_typed(ctl_, gensym(msg), long(a.size()), a.data(), &rv);
    return 0;
  }
};

TEST_F(BoxEditTest, ArrangementsPlaceBoxesAndUndoAsOneStep) {
  struct Case {
    const char* name;
    std::vector<const char*> words;  // the message, then its words before the boxes
    std::vector<t_rect> given;        // the boxes, in the order they are named
    std::vector<t_pt> expected;       // their origins afterwards
  };
  const Case cases[] = {
      {"wider than tall: a row at the leftmost y", {"alignboxes"},
       {{10, 10, 50, 20}, {200, 14, 50, 20}, {400, 12, 50, 20}},
       {{10, 10}, {200, 10}, {400, 10}}},
      {"taller than wide: a column at the topmost x", {"alignboxes"},
       {{50, 100, 50, 20}, {20, 10, 50, 20}, {80, 300, 50, 20}},
       {{20, 100}, {20, 10}, {20, 300}}},
      {"topmost tie: the first given", {"alignboxes"},
       {{30, 10, 50, 20}, {60, 10, 50, 20}, {45, 300, 50, 20}},
       {{30, 10}, {30, 10}, {30, 300}}},
      {"centres", {"alignboxes_specific", "align_center"},
       {{0, 0, 50, 20}, {200, 40, 100, 20}},
       {{125, 0}, {100, 40}}},
      {"bottoms", {"alignboxes_specific", "align_bottom"},
       {{0, 0, 50, 20}, {100, 50, 50, 40}},
       {{0, 70}, {100, 50}}},
      {"even gaps, named out of order", {"distribute", "distribute_horizontally"},
       {{80, 0, 20, 20}, {0, 5, 20, 20}, {30, 9, 20, 20}},
       {{80, 0}, {0, 5}, {40, 9}}},
      {"overlaps laid edge to edge", {"distribute", "distribute_horizontally"},
       {{0, 0, 50, 20}, {10, 0, 50, 20}, {20, 0, 50, 20}},
       {{0, 0}, {50, 0}, {100, 0}}},
      {"vertically", {"distribute", "distribute_vertically"},
       {{0, 0, 20, 20}, {0, 10, 20, 20}, {0, 100, 20, 20}},
       {{0, 0}, {0, 50}, {0, 100}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<t_jbox*> boxes;
    std::vector<atom> a{asym("patching_rect")};
    for (size_t i = 1; i < k.words.size(); ++i) a.push_back(asym(k.words[i]));
    for (const t_rect& r : k.given) {
      boxes.push_back(box(r.x, r.y, r.width, r.height));
      a.push_back(asym(boxes.back()->b_id->name));
    }
    const long before = depth();
    atom rv;
    object_method_typed(ctl_, gensym(k.words[0]), long(a.size()), a.data(), &rv);
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(rect(boxes[i]).x, k.expected[i].x) << "box " << i;
      EXPECT_EQ(rect(boxes[i]).y, k.expected[i].y) << "box " << i;
      EXPECT_EQ(rect(boxes[i]).width, k.given[i].width);
    }
    EXPECT_EQ(depth(), before + 1);
    const std::string w0 = k.words[0];
    const std::string named = w0 == "alignboxes" ? "lineup"
                              : w0 == "distribute" ? std::string("distributemenu ") + k.words[1]
                                                   : std::string("alignmenu ") + k.words[1];
    EXPECT_EQ(jpatchercontroller_topundoname(ctl_), named);
    jpatchercontroller_undo(ctl_);
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(rect(boxes[i]).x, k.given[i].x);
      EXPECT_EQ(rect(boxes[i]).y, k.given[i].y);
    }
    jpatchercontroller_redo(ctl_);
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(rect(boxes[i]).x, k.expected[i].x);
  }
}

TEST_F(BoxEditTest, TooFewBoxesOrWrongWordsChangeNothing) {
  t_jbox* a = box(0, 0);
  t_jbox* b = box(100, 30);
  struct Case {
    std::vector<atom> atoms;
    const char* msg;
    long answer;
  };
  const Case cases[] = {
      {{asym("patching_rect"), aobj(a)}, "alignboxes", 0},
      {{asym("patching_rect"), asym("align_left"), aobj(a)}, "alignboxes_specific", 0},
      {{asym("patching_rect"), asym("align_sideways"), aobj(a), aobj(b)}, "alignboxes_specific",
       -1},
      {{asym("patching_rect"), asym("distribute_horizontally"), aobj(a), aobj(b)}, "distribute",
       0},
      {{asym("patching_rect")}, "fixwidth", 0},
      {{asym("patching_rect"), afloat(1), afloat(2), aobj(a)}, "sizeboxes", -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.msg);
    std::vector<atom> atoms = k.atoms;
    long r = 0;
    const std::string m = k.msg;
    if (m == "alignboxes") r = jpatchercontroller_alignboxes_imp(ctl_, nullptr, long(atoms.size()), atoms.data());
    if (m == "alignboxes_specific")
      r = jpatchercontroller_alignboxes_specific_imp(ctl_, nullptr, long(atoms.size()), atoms.data());
    if (m == "distribute") r = jpatchercontroller_distribute_imp(ctl_, nullptr, long(atoms.size()), atoms.data());
    if (m == "fixwidth") r = jpatchercontroller_fixwidth_imp(ctl_, nullptr, long(atoms.size()), atoms.data());
    if (m == "sizeboxes") r = jpatchercontroller_sizeboxes_imp(ctl_, nullptr, long(atoms.size()), atoms.data());
    EXPECT_EQ(r, k.answer);
  }
  EXPECT_EQ(depth(), 0);
  EXPECT_EQ(rect(a).x, 0);
  EXPECT_EQ(rect(b).x, 100);
}

TEST_F(BoxEditTest, RectanglesKeepTheFirstAndLastStateOfATransaction) {
  t_jbox* b = box(10, 10);
  atom at = aobj(b);
  jpatchercontroller_begintransaction(ctl_, "drag");
  for (double x : {20.0, 30.0, 40.0}) {
    t_rect r{x, x, 50, 20};
    EXPECT_EQ(jpatchercontroller_setboxrect(ctl_, 1, &at, gensym("patching_rect"), &r), 0);
  }
  jpatchercontroller_endtransaction(ctl_);
  ASSERT_EQ(depth(), 1);
  EXPECT_EQ(top_do().size(), 1u);
  EXPECT_EQ(top_undo().size(), 1u);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(rect(b).x, 10);
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(rect(b).x, 40);

  // Without flag 1 and with no transaction open, the edit still gets a step of its own.
  t_rect r{70, 70, 50, 20};
  EXPECT_EQ(jpatchercontroller_setboxrect(ctl_, 0, &at, gensym("patching_rect"), &r), 0);
  EXPECT_EQ(depth(), 2);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "setboxrect");
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(rect(b).x, 40);

  // Malformed steps are refused; a box that is not there changes and records nothing.
  atom shortlist[6] = {asym("patching_rect"), along(1), aobj(b), afloat(1), afloat(2), afloat(3)};
  EXPECT_EQ(jpatchercontroller_setboxrect_imp(ctl_, nullptr, 6, shortlist), -1);
  atom words[7] = {asym("patching_rect"), along(1), aobj(b), asym("x"), afloat(2), afloat(3),
                   afloat(4)};
  EXPECT_EQ(jpatchercontroller_setboxrect_imp(ctl_, nullptr, 7, words), -1);
  atom missing = asym("obj-999");
  EXPECT_EQ(jpatchercontroller_setboxrect(ctl_, 1, &missing, gensym("patching_rect"), &r), 0);
  EXPECT_EQ(depth(), 1);
  EXPECT_EQ(rect(b).x, 40);
}

TEST_F(BoxEditTest, FittingWidthsUndoes) {
  t_jbox* b = add_text(p_, "hello", 300);
  const double wide = rect(b).width;
  atom a[2] = {asym("patching_rect"), aobj(b)};
  EXPECT_EQ(jpatchercontroller_fixwidth_imp(ctl_, gensym("fixwidth"), 2, a), 0);
  const double fitted = rect(b).width;
  EXPECT_NE(fitted, wide);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "fixwidth");
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(rect(b).width, wide);
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(rect(b).width, fitted);
}

TEST_F(BoxEditTest, MovingIsNotRecordedAndCarriesBendsBetweenMovedBoxes) {
  t_jbox* a = box(10, 10);
  t_jbox* b = box(10, 200);
  t_jbox* c = box(200, 10);
  jpatcher_connectobj(p_, a, 0, b, 0, nullptr, 0, 0);
  jpatcher_connectobj(p_, a, 1, c, 0, nullptr, 0, 0);
  t_jpatchline* ab = jpatcher_getpatchline(p_, a, 0, b, 0);
  t_jpatchline* ac = jpatcher_getpatchline(p_, a, 1, c, 0);
  double pts[2] = {100, 100};
  object_attr_setdouble_array(ab, gensym("midpoints"), 2, pts);
  object_attr_setdouble_array(ac, gensym("midpoints"), 2, pts);
  double was_ab[2], was_ac[2], got[2];
  object_attr_getdouble_array(ab, gensym("midpoints"), 2, was_ab);
  object_attr_getdouble_array(ac, gensym("midpoints"), 2, was_ac);

  atom boxes[2] = {aobj(a), aobj(b)};
  EXPECT_EQ(jpatchercontroller_moveboxes(ctl_, 2, boxes, gensym("patching_rect"), 10, 5), 0);
  EXPECT_EQ(rect(a).x, 20);
  EXPECT_EQ(rect(b).y, 205);
  EXPECT_EQ(rect(c).x, 200);
  object_attr_getdouble_array(ab, gensym("midpoints"), 2, got);
  EXPECT_EQ(got[0], was_ab[0] + 10);
  EXPECT_EQ(got[1], was_ab[1] + 5);
  object_attr_getdouble_array(ac, gensym("midpoints"), 2, got);
  EXPECT_EQ(got[0], was_ac[0]) << "c did not move";
  EXPECT_EQ(depth(), 0);

  atom three[3] = {asym("patching_rect"), afloat(1), afloat(1)};
  EXPECT_EQ(jpatchercontroller_moveboxes_imp(ctl_, nullptr, 3, three), -1);
  atom wrong[4] = {asym("patching_rect"), asym("far"), afloat(1), aobj(a)};
  EXPECT_EQ(jpatchercontroller_moveboxes_imp(ctl_, nullptr, 4, wrong), -1);
  EXPECT_EQ(rect(a).x, 20);
}

TEST_F(BoxEditTest, StackingCommandsUndoThroughOrderPasses) {
  for (int i = 0; i < 4; ++i) box(10 + 60 * i, 10);
  const std::vector<t_jbox*> l = list();
  const std::string before = order();
  zorder("bringtofront", {l[1], l[3]});
  EXPECT_EQ(order(), ids({l[0], l[2], l[1], l[3]}));
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "bfront");
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(order(), before);
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(order(), ids({l[0], l[2], l[1], l[3]}));
  jpatchercontroller_undo(ctl_);

  zorder("sendtoback", {l[2], l[3]});
  EXPECT_EQ(order(), ids({l[2], l[3], l[0], l[1]}));
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(order(), before);

  // Into the background and back: the flag and the place both return.
  zorder("includebg", {l[3]});
  EXPECT_EQ(l[3]->b_background, 1);
  EXPECT_EQ(list().front(), l[3]);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(l[3]->b_background, 0);
  EXPECT_EQ(order(), before);
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(l[3]->b_background, 1);
}

// The step that undoes a stacking command names each named box once, in the list's order, with
// the box after it (none after the last), however the boxes are named: by themselves, by id or
// by moniker, in any order, twice, or not at all when they are no boxes of this patcher. The
// command's redo, which names the boxes by the monikers it keeps, leaves the order the command
// left, even for a box of another patcher that shares an id with one of this patcher's.
TEST_F(BoxEditTest, TheOrderStepNamesEachBoxOnceWithItsSuccessorInListOrder) {
  for (int i = 0; i < 5; ++i) box(10 + 60 * i, 10);
  const std::vector<t_jbox*> l = list();
  // A box of another patcher whose id is that of a box of this one behind the front.
  t_jpatcher* other = new_patcher();
  t_jbox* namesake = add_at(other, 0, 0);
  if (jpatcher_getboxfromid(p_, namesake->b_id) == l.back()) namesake = add_at(other, 0, 50);
  ASSERT_NE(jpatcher_getboxfromid(p_, namesake->b_id), nullptr);
  ASSERT_NE(jpatcher_getboxfromid(p_, namesake->b_id), l.back());
  std::vector<dictionary*> monikers;
  const auto by = [&](const char* how, int i) {
    t_jbox* b = l[size_t(i)];
    if (!std::strcmp(how, "id")) return asym(b->b_id->name);
    if (!std::strcmp(how, "box")) return aobj(b);
    monikers.push_back(jpatcher_monikerforobject(p_, reinterpret_cast<object*>(b)));
    return aobj(monikers.back());
  };
  const auto id = [&](int i) { return std::string(l[size_t(i)]->b_id->name); };
  struct Case {
    const char* message;
    const char* name;
    std::vector<atom> named;
    std::vector<int> pairs;  // box, then the box after it (-1: none)
    bool restores;           // the undo brings the first order back
  };
  const Case cases[] = {
      {"bringtofront", "out of order", {by("box", 3), by("box", 1)}, {1, 2, 3, 4}, true},
      {"bringtofront", "the last box, twice", {by("box", 4), by("id", 4), by("box", 0)},
       {0, 1, 4, -1}, true},
      {"sendtoback", "by moniker and id", {by("moniker", 2), by("id", 0), by("moniker", 3)},
       {0, 1, 2, 3, 3, 4}, true},
      {"bringforward", "by box and moniker", {by("box", 1), by("moniker", 3)}, {1, 2, 3, 4}, true},
      {"includebg", "with an attribute saved", {by("box", 2), by("box", 4)}, {2, 3, 4, -1}, true},
      {"bringtofront", "no box among them", {asym("no-such-box"), along(3)}, {}, true},
      // Its moniker names this patcher's box of the same id, which moves; the box is in no
      // place of this patcher's list to restore.
      {"bringtofront", "a box of another patcher", {aobj(namesake)}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + ": " + c.name);
    const size_t depth_before = size_t(depth());
    std::vector<atom> named = c.named;
    atom rv;
    object_method_typed(ctl_, gensym(c.message), long(named.size()), named.data(), &rv);
    const std::vector<t_jbox*> done = list();
    if (size_t(depth()) == depth_before) {
      // Nothing to move: nothing to undo.
      EXPECT_TRUE(c.pairs.empty());
      EXPECT_EQ(done, l);
      continue;
    }
    std::string want = "setzorder";
    for (int i : c.pairs) want += " s:" + (i < 0 ? std::string() : id(i));
    // Saved attributes come undone first.
    const std::vector<std::string> steps = top_undo();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), want);
    jpatchercontroller_undo(ctl_);
    if (c.restores) {
      EXPECT_EQ(list(), l);
    }
    jpatchercontroller_redo(ctl_);
    EXPECT_EQ(list(), done);
    jpatchercontroller_undo(ctl_);
  }
  for (dictionary* m : monikers) object_free(m);
}

// The patcher's own restack: the named boxes move in the list's order (whatever order they are
// named in, each once), and the marks other walks hold are left as they were, while a mark left
// behind at the level the restack opens moves nothing.
TEST_F(BoxEditTest, RestackMovesTheNamedBoxesInListOrderAndKeepsOtherMarks) {
  struct Case {
    const char* message;
    std::vector<int> named;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"bringtofront", {3, 1}, {0, 2, 4, 1, 3}},
      {"bringtofront", {1, 1, 4}, {0, 2, 3, 1, 4}},
      {"sendtoback", {1, 3}, {1, 3, 0, 2, 4}},
      {"bringforward", {0, 2}, {1, 0, 3, 2, 4}},
      // Two neighbours moved one step each, in the walk's order, trade places twice.
      {"bringforward", {0, 1}, {0, 1, 2, 3, 4}},
      {"sendbackward", {2, 4}, {0, 2, 1, 4, 3}},
      {"sendbackward", {3, 4}, {0, 1, 2, 3, 4}},
  };
  for (int i = 0; i < 5; ++i) box(10 + 60 * i, 10);
  const std::vector<t_jbox*> l = list();
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.message) + " of " + std::to_string(k.named.size()));
    // Back to the first order.
    for (t_jbox* b : l) jbox_bringtofront(b);
    // An outer walk holds marks on boxes 1 and 2; boxes 0 and 2 carry a stale bit of the level
    // the restack opens.
    ASSERT_EQ(jpatcher_box_pushtemp(p_), 0);
    const uint32_t outer = p_->p_tempmark;
    jpatcher_box_settemp(p_, l[1], 1);
    jpatcher_box_settemp(p_, l[2], 1);
    l[0]->b_temp |= outer * 2;
    l[2]->b_temp |= outer * 2;
    std::vector<atom> a;
    for (int i : k.named) a.push_back(aobj(l[size_t(i)]));
    atom rv;
    object_method_typed(p_, gensym(k.message), long(a.size()), a.data(), &rv);
    std::vector<t_jbox*> want;
    for (int i : k.expected) want.push_back(l[size_t(i)]);
    EXPECT_EQ(list(), want);
    EXPECT_EQ(p_->p_tempmark, outer);
    for (size_t i = 0; i < l.size(); ++i)
      EXPECT_EQ(jbox_ismarked(l[i]), (i == 1 || i == 2) ? 1 : 0) << i;
    for (t_jbox* b : l) jbox_cleartemp(b);
    jpatcher_box_poptemp(p_);
  }
}

TEST_F(BoxEditTest, OrderPassesEndEvenForContradictoryPairs) {
  for (int i = 0; i < 4; ++i) box(10 + 60 * i, 10);
  const std::vector<t_jbox*> l = list();
  // Two boxes asking for the same successor can never both have it.
  atom pairs[4] = {asym(l[0]->b_id->name), asym(l[3]->b_id->name), asym(l[1]->b_id->name),
                   asym(l[3]->b_id->name)};
  EXPECT_EQ(jpatchercontroller_setzorder_imp(ctl_, nullptr, 4, pairs), 0);
  EXPECT_EQ(list().size(), 4u);
  EXPECT_EQ(jpatchercontroller_setzorder_imp(ctl_, nullptr, 3, pairs), -1);
  EXPECT_EQ(jpatchercontroller_setzorder_imp(ctl_, nullptr, 0, pairs), 0);
  // A pair whose successor is the empty symbol sends its box to the front.
  atom front[2] = {asym(l[0]->b_id->name), asym("")};
  jpatchercontroller_setzorder_imp(ctl_, nullptr, 2, front);
  EXPECT_EQ(list().back(), l[0]);
}

// A view that keeps the boxes of the "zorder" notices it hears, in order.
struct ZNoticeView {
  object ob;
};
std::vector<t_jbox*> g_znotices;
void znoticeview_boxnotify(ZNoticeView*, symbol*, long argc, atom* argv) {
  if (argc > 1 && atom_getsym(argv) == gensym("zorder"))
    g_znotices.push_back(reinterpret_cast<t_jbox*>(argv[1].value.w_obj));
}
object* znotice_view() {
  static zubclass* c = [] {
    zubclass* k = class_new("znoticeview", nullptr, nullptr, long(sizeof(ZNoticeView)), nullptr, 0);
    class_addmethod(k, zub::to_method(&znoticeview_boxnotify), "boxnotify", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return static_cast<object*>(object_alloc(c));
}

TEST_F(BoxEditTest, OrderPassesMoveAsOneBoxAtATimeWouldWithOrWithoutAView) {
  // Pairs of box indexes (a box, the box to follow it; -1 for none), applied to 30 boxes.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> pairs;
  };
  std::vector<std::pair<int, int>> undo_of_front;  // every third box back from the front
  for (int i = 0; i < 30; i += 3) undo_of_front.emplace_back(i, i + 1);
  const Case cases[] = {
      {"an undone bring-to-front", undo_of_front},
      {"successors that move too", {{4, 5}, {5, 6}, {6, 7}, {20, 4}, {29, -1}}},
      {"two boxes asking for one successor", {{1, 10}, {2, 10}, {3, 10}}},
      {"one box named twice", {{7, 2}, {12, 20}, {7, 25}}},
      {"the front and a cycle", {{0, -1}, {1, 2}, {2, 1}, {9, 0}}},
  };
  for (bool with_view : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (with_view ? ", with a view" : ""));
      t_jpatcher* p = p_;
      for (llelem* e = p->p_boxes->head; e; e = p->p_boxes->head) object_free(e->thing);
      std::vector<t_jbox*> l;
      for (int i = 0; i < 30; ++i) l.push_back(box(10 + 60 * i, 10));
      // The passes as a list of boxes would run them.
      std::vector<t_jbox*> model = list(), moved;
      const size_t limit = k.pairs.size() + 1;
      for (size_t pass = 0; pass < limit; ++pass) {
        bool changed = false;
        for (size_t i = k.pairs.size(); i-- > 0;) {
          t_jbox* b = l[size_t(k.pairs[i].first)];
          t_jbox* n = k.pairs[i].second < 0 ? nullptr : l[size_t(k.pairs[i].second)];
          auto at = std::find(model.begin(), model.end(), b);
          t_jbox* next = at + 1 == model.end() ? nullptr : *(at + 1);
          if (next == n) continue;
          model.erase(at);
          model.insert(n ? std::find(model.begin(), model.end(), n) : model.end(), b);
          moved.push_back(b);
          changed = true;
        }
        if (!changed) break;
      }
      std::vector<atom> a;
      for (auto [b, n] : k.pairs) {
        a.push_back(asym(l[size_t(b)]->b_id->name));
        a.push_back(asym(n < 0 ? "" : l[size_t(n)]->b_id->name));
      }
      object* view = with_view ? znotice_view() : nullptr;
      if (view) linklist_append(p->p_views, view);
      g_znotices.clear();
      EXPECT_EQ(jpatchercontroller_setzorder_imp(ctl_, nullptr, long(a.size()), a.data()), 0);
      EXPECT_EQ(list(), model);
      if (view) {
        EXPECT_EQ(g_znotices, moved);
        linklist_chuckobject(p->p_views, view);
        object_free(view);
      }
    }
  }
}

// A box class whose "orderbefore" is a method of its own: it keeps what it heard, then moves the
// box as any box moves.
std::vector<std::pair<t_jbox*, t_jbox*>> g_selforders;
zubclass* g_selforderbox = nullptr;
long selforderbox_orderbefore(t_jbox* b, t_jbox* other) {
  g_selforders.emplace_back(b, other);
  return jbox_orderbefore(b, other);
}
void* selforderbox_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  auto* b = d ? static_cast<t_jbox*>(object_alloc(g_selforderbox)) : nullptr;
  if (!b) return nullptr;
  jbox_new(b, JBOX_DRAWFIRSTIN, argc, argv);
  attr_dictionary_process(b, d);
  jbox_ready(b);
  return b;
}
void selforderbox_free(t_jbox* b) { jbox_free(b); }
std::string selforderbox_class() {
  if (!g_selforderbox) {
    zubclass* c = class_new("selforderbox", zub::to_method(&selforderbox_new),
                            zub::to_method(&selforderbox_free), long(sizeof(t_jbox)), nullptr,
                            ATYPE_GIMME, 0);
    c->flags |= CLASSFLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, zub::direct_method<&selforderbox_orderbefore>(), "orderbefore",
                    ATYPE_CANT, 0);
    class_register(gensym("box"), c);
    g_selforderbox = c;
  }
  return "selforderbox";
}

// However the passes reach a box (straight to the box class's move, or by a send), a box whose
// class answers "orderbefore" itself hears it, with the successor its pair names, and every box
// ends where the pairs put it.
TEST_F(BoxEditTest, OrderPassesLetBoxesThatAnswerOrderbeforeThemselvesHearIt) {
  const std::string self = selforderbox_class();
  // Made front to back: the list holds the boxes of the other class at places 1 and 4.
  for (int i = 5; i >= 0; --i) {
    const std::string at = std::to_string(10 + 60 * i) + " 10 50 20";
    if (i == 1 || i == 4)
      add(p_, "@zubclass " + self + " @patching_rect " + at);
    else
      box(10 + 60 * i, 10);
  }
  const std::vector<t_jbox*> l = list();
  ASSERT_EQ(l.size(), 6u);
  ASSERT_EQ(object_class(l[1]), g_selforderbox);
  ASSERT_EQ(object_class(l[4]), g_selforderbox);
  // Boxes 0, 1 and 4 brought to the front, put back by pairs as an undo names them.
  const std::pair<int, int> pairs[] = {{0, 1}, {1, 2}, {4, 5}};
  const std::vector<std::pair<t_jbox*, t_jbox*>> heard = {{l[4], l[5]}, {l[1], l[2]}};
  for (bool with_view : {false, true}) {
    if (with_view) add_view(p_);
    for (bool by_object : {false, true}) {
      SCOPED_TRACE(std::string(by_object ? "named by object" : "named by id") +
                   (with_view ? ", with a view" : ""));
      for (t_jbox* b : l) jbox_bringtofront(b);
      for (int i : {0, 1, 4}) jbox_bringtofront(l[size_t(i)]);
      // A successor is always named by its id.
      std::vector<atom> a;
      for (auto [b, n] : pairs) {
        a.push_back(by_object ? aobj(l[size_t(b)]) : asym(l[size_t(b)]->b_id->name));
        a.push_back(asym(l[size_t(n)]->b_id->name));
      }
      g_selforders.clear();
      EXPECT_EQ(jpatchercontroller_setzorder_imp(ctl_, nullptr, long(a.size()), a.data()), 0);
      EXPECT_EQ(list(), l);
      EXPECT_EQ(g_selforders, heard);
    }
  }
}

TEST_F(BoxEditTest, StepsReadBackFromTheLogFormStillUndo) {
  t_jbox* a = box(10, 10);
  t_jbox* b = box(10, 200);
  jpatcher_connectobj(p_, a, 0, b, 1, nullptr, 0, 0);
  t_jpatchline* cord = jpatcher_getpatchline(p_, a, 0, b, 1);
  double pts[4] = {40, 90, 40, 150};
  object_attr_setdouble_array(cord, gensym("midpoints"), 4, pts);
  const std::string before = document();
  zorder("bringtofront", {list().front()});
  zorder("includebg", {b});
  atom at = aobj(b);
  t_rect r{300, 300, 80, 30};
  jpatchercontroller_setboxrect(ctl_, 1, &at, gensym("patching_rect"), &r);
  atom c = aobj(cord);
  jpatchercontroller_removelines(ctl_, 1, &c);
  ASSERT_EQ(depth(), 4);
  // The stacks as the crash-recovery log writes them, read back as JSON text.
  dictionary* d = dictionary_new();
  ASSERT_EQ(undomanager_appendtodictionary(ctl_->undo, d, true), 0);
  const std::string json = dictionary_to_json(d);
  object_free(d);
  dictionary* back = parse_dictionary(json.c_str());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(undomanager_fromdictionary(ctl_->undo, back), 0);
  object_free(back);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(jpatchercontroller_undo(ctl_), 0);
  EXPECT_EQ(document(), before);
}

// A view that frees a chosen box when it first hears a "zorder" notice.
struct FreeingView {
  object ob;
};
t_jbox* g_free_on_zorder = nullptr;
void freeingview_boxnotify(FreeingView*, symbol*, long argc, atom*) {
  if (argc > 1 && g_free_on_zorder) {
    t_jbox* b = g_free_on_zorder;
    g_free_on_zorder = nullptr;
    object_free(b);
  }
}
object* freeing_view() {
  static zubclass* c = [] {
    zubclass* k = class_new("zfreeingview", nullptr, nullptr, long(sizeof(FreeingView)), nullptr, 0);
    class_addmethod(k, zub::to_method(&freeingview_boxnotify), "boxnotify", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return static_cast<object*>(object_alloc(c));
}

// A move whose notice frees the box the walk would go on to is survived: nothing of the freed
// box is read, and the box that moved is at the front.
TEST_F(BoxEditTest, RestackSurvivesAMoveThatFreesTheNextBox) {
  for (int i = 0; i < 5; ++i) box(10 + 60 * i, 10);
  const std::vector<t_jbox*> l = list();
  object* view = freeing_view();
  linklist_append(p_->p_views, view);
  g_free_on_zorder = l[2];
  atom a[2] = {aobj(l[1]), aobj(l[3])};
  atom rv;
  object_method_typed(p_, gensym("bringtofront"), 2, a, &rv);
  const std::vector<t_jbox*> now = list();
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(std::count(now.begin(), now.end(), l[2]), 0);
  EXPECT_NE(std::find(now.begin(), now.end(), l[1]), now.end());
  EXPECT_EQ(p_->p_tempmark, 0u);
  linklist_chuckobject(p_->p_views, view);
  object_free(view);
}

// An undo's stacking passes survive a view that frees, on hearing the first move, a box a later
// pair names (as the box to move or as its successor): that pair is passed over, the others
// still put their boxes back.
TEST_F(BoxEditTest, OrderPassesPassOverAPairWhoseBoxAMoveFreed) {
  struct Case {
    int victim;
    std::vector<int> left;  // what is left, back to front, by place in the first list
  };
  const Case cases[] = {{1, {0, 2, 3, 4}}, {2, {0, 3, 4, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("freed: box " + std::to_string(c.victim));
    for (t_jbox* b : list()) jpatcher_deleteobj(p_, b);
    for (int i = 0; i < 5; ++i) box(10 + 60 * i, 10);
    const std::vector<t_jbox*> l = list();
    jbox_bringtofront(l[1]);
    jbox_bringtofront(l[3]);
    // The pairs an undo of bringing boxes 1 and 3 to the front names; the last is done first.
    std::vector<atom> a;
    for (auto [b, n] : {std::pair{1, 2}, std::pair{3, 4}}) {
      a.push_back(asym(l[size_t(b)]->b_id->name));
      a.push_back(asym(l[size_t(n)]->b_id->name));
    }
    object* view = freeing_view();
    linklist_append(p_->p_views, view);
    g_free_on_zorder = l[size_t(c.victim)];
    EXPECT_EQ(jpatchercontroller_setzorder_imp(ctl_, nullptr, long(a.size()), a.data()), 0);
    EXPECT_EQ(g_free_on_zorder, nullptr);
    std::vector<t_jbox*> want;
    for (int i : c.left) want.push_back(l[size_t(i)]);
    EXPECT_EQ(list(), want);
    linklist_chuckobject(p_->p_views, view);
    object_free(view);
  }
}

// The redo of a stacking command moves the boxes it names as they stand when it runs, whatever
// changed the list since its undo without being recorded (a box freed or added, another box
// moved, the named boxes traded places) and after chains of undos and redos: bringing boxes to
// the front leaves the others in their order followed by the named boxes in theirs, sending
// them to the back puts the named boxes first.
TEST_F(BoxEditTest, RedoMovesTheNamedBoxesAsTheyStandWhenItRuns) {
  enum Between { kNothing, kNamedFreed, kOtherFreed, kAdded, kOtherForward, kNamedTraded, kChain };
  struct Case {
    const char* message;
    Between between;
    const char* name;
  };
  const Case cases[] = {
      {"bringtofront", kNothing, "nothing between"},
      {"bringtofront", kNamedFreed, "a named box freed"},
      {"bringtofront", kOtherFreed, "another box freed"},
      {"bringtofront", kAdded, "a box added"},
      {"bringtofront", kOtherForward, "another box brought forward"},
      {"bringtofront", kNamedTraded, "the named boxes traded places"},
      {"bringtofront", kChain, "a redo and undo, then a trade"},
      {"sendtoback", kNamedTraded, "the named boxes traded places"},
      {"sendtoback", kOtherForward, "another box brought forward"},
      {"sendtoback", kNamedFreed, "a named box freed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + ": " + c.name);
    for (t_jbox* b : list()) jpatcher_deleteobj(p_, b);
    for (int i = 0; i < 7; ++i) box(10 + 60 * i, 10);
    const std::vector<t_jbox*> l = list();
    const std::vector<t_jbox*> named = {l[4], l[1], l[5]};
    zorder(c.message, named);
    jpatchercontroller_undo(ctl_);
    ASSERT_EQ(list(), l);
    switch (c.between) {
      case kNothing:
        break;
      case kNamedFreed:
        jpatcher_deleteobj(p_, l[4]);
        break;
      case kOtherFreed:
        jpatcher_deleteobj(p_, l[2]);
        break;
      case kAdded:
        box(10, 100);
        break;
      case kOtherForward:
        jbox_bringforward(l[0]);
        jbox_bringtofront(l[3]);
        break;
      case kNamedTraded:
        jbox_orderbefore(l[5], l[1]);
        jbox_orderbefore(l[4], l[0]);
        break;
      case kChain:
        jpatchercontroller_redo(ctl_);
        jpatchercontroller_undo(ctl_);
        jbox_orderbefore(l[5], l[4]);
        break;
    }
    // What the redo must leave: the list as it stands, the named boxes still in it moved to the
    // front (the list's end) or the back, keeping their order among themselves.
    const std::vector<t_jbox*> now = list();
    std::vector<t_jbox*> moved, stay;
    for (t_jbox* b : now)
      (std::find(named.begin(), named.end(), b) != named.end() ? moved : stay).push_back(b);
    std::vector<t_jbox*> want = !std::strcmp(c.message, "bringtofront") ? stay : moved;
    for (t_jbox* b : !std::strcmp(c.message, "bringtofront") ? moved : stay) want.push_back(b);
    ASSERT_NE(want, now);  // the redo has something to do
    jpatchercontroller_redo(ctl_);
    EXPECT_EQ(list(), want);
    // Undone again, every box is still in the list; with nothing between, in the first order.
    jpatchercontroller_undo(ctl_);
    EXPECT_EQ(list().size(), now.size());
    if (c.between == kNothing) {
      EXPECT_EQ(list(), l);
    }
  }
}

}  // namespace
}  // namespace zub::test
