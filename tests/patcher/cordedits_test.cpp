// Cord edits through the controller: made and removed cords come back with undo and redo and
// their source outlets hear of it each time; bends keep the first shape for undo and the last
// for redo; connections that are refused or already there leave no step.
#include "patcher/cordedits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysmem.h"
#include "patcher/cordgeom.h"
#include "patcher/patchline.h"
#include "tests/patcher/edit_fixture.h"

namespace zub::test {
namespace {

std::vector<double> bends(t_jpatchline* x) {
  // Room for 32 points as x y pairs. A count of zero or an error code below zero gives an empty
  // list.
  double v[64];
  long n = object_attr_getdouble_array(x, gensym("midpoints"), 64, v);
  return std::vector<double>(v, v + (n > 0 ? n : 0));
}
// Writes the attribute directly, not through the controller, so setting up a shape adds no undo
// step.
void set_bends(t_jpatchline* x, std::vector<double> v) {
  object_attr_setdouble_array(x, gensym("midpoints"), long(v.size()), v.data());
}

class CordEditTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    // One box straight above the other at the same x, so a cord between outlet 0 and inlet 0 runs
    // straight down.
    a_ = box(10, 10);
    b_ = box(10, 200);
  }
  // Connects in the patcher itself and not through the controller. Tests can thus start with a
  // cord in place and an undo depth of zero.
  t_jpatchline* connect(long outlet = 0, long inlet = 0) {
    jpatcher_connectobj(p_, a_, outlet, b_, inlet, nullptr, 0, 0);
    return jpatcher_getpatchline(p_, a_, outlet, b_, inlet);
  }
  // A cord with a source, outlet 0 of the upper box, and no destination yet. It is the caller's to
  // free if no connection takes it.
  t_jpatchline* pending() {
    atom av[3] = {aobj(p_), aobj(a_), along(0)};
    return static_cast<t_jpatchline*>(
        object_new_typed(gensym("nobox"), gensym("jpatchline"), 3, av));
  }
  // How often the upper box was told of a connection made or removed. After the map is cleared,
  // reading it gives 0.
  int heard() { return g_userconnects[a_]; }

  t_jbox* a_ = nullptr;
  t_jbox* b_ = nullptr;
};

TEST_F(CordEditTest, ADragOfTwentyStepsKeepsTheFirstAndLastShape) {
  t_jpatchline* cord = connect();
  set_bends(cord, {60, 100, 120, 150});
  // Read back and not assumed, so the comparisons rest on the shape the cord really took.
  const std::vector<double> first = bends(cord);
  atom c = aobj(cord);
  jpatchercontroller_begintransaction(ctl_, "drag");
  // The second argument is true on the first step alone. Each step passes its own small move and
  // not the total, so twenty moves of (1, 2) add up to (20, 40): a bend at (60, 100) ends at (80,
  // 140).
  for (int i = 0; i < 20; ++i) jpatchercontroller_movelines(ctl_, i == 0, 1, &c, 1, 2);
  jpatchercontroller_endtransaction(ctl_);
  const std::vector<double> last = bends(cord);
  EXPECT_EQ(last, (std::vector<double>{first[0] + 20, first[1] + 40, first[2] + 20, first[3] + 40}));
  ASSERT_EQ(depth(), 1);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "drag");
  // Twenty moves leave one command to redo and one to undo: the steps in between are not kept.
  ASSERT_EQ(top_do().size(), 1u);
  ASSERT_EQ(top_undo().size(), 1u);
  // A search that may match just at position 0, in other words a test for the prefix.
  EXPECT_EQ(top_do()[0].rfind("setattr s:midpoints", 0), 0u);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(bends(cord), first);
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(bends(cord), last);
  // A move with no transaction open keeps its shape before all the same.
  jpatchercontroller_movelines(ctl_, 1, 1, &c, 5, 5);
  EXPECT_EQ(depth(), 2);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(bends(cord), last);
}

TEST_F(CordEditTest, ARemovedCordComesBackAndItsOutletHearsEveryTime) {
  t_jpatchline* cord = connect(1, 1);
  set_bends(cord, {30, 100, 90, 100});
  const std::string before = document();
  // Forgets what was heard while the cord was set up, so the counts below start with the removal.
  g_userconnects.clear();
  atom c = aobj(cord);
  EXPECT_EQ(jpatchercontroller_removelines(ctl_, 1, &c), 0);
  EXPECT_EQ(jpatcher_getpatchline(p_, a_, 1, b_, 1), nullptr);
  EXPECT_EQ(heard(), 1);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "removeline");
  jpatchercontroller_undo(ctl_);
  // The cord is found again by its boxes and numbers, not through the old pointer, as undo need
  // not bring back the same object.
  ASSERT_NE(jpatcher_getpatchline(p_, a_, 1, b_, 1), nullptr);
  EXPECT_EQ(heard(), 2);
  EXPECT_EQ(document(), before) << "the cord, its bends and its ends as they were";
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(jpatcher_getpatchline(p_, a_, 1, b_, 1), nullptr);
  EXPECT_EQ(heard(), 3);
}

TEST_F(CordEditTest, NewCordsFromDictionariesUndoAndRedo) {
  t_jpatchline* x = connect(0, 0);
  t_jpatchline* y = connect(1, 1);
  set_bends(y, {40, 80, 40, 120});
  const std::string connected = document();
  atom cords[2] = {aobj(x), aobj(y)};
  atom* dicts = nullptr;
  // The dictionaries are written while the cords still exist; they are all that is left of the
  // cords once these are freed.
  ASSERT_EQ(jpatcher_linestodictionaries(p_, 2, cords, &dicts), 2);
  object_free(x);
  object_free(y);
  // Taken after the cords are freed outside the controller: this is the state undo has to return
  // to.
  const std::string empty = document();
  g_userconnects.clear();
  jpatchercontroller_newlines_imp(ctl_, gensym("newlines"), 2, dicts);
  // Both the dictionaries and their array belong to the caller. They go before undo and redo run,
  // so the recorded step has to manage without them.
  for (int i = 0; i < 2; ++i) object_free(dicts[i].value.w_obj);
  sysmem_freeptr(dicts);
  EXPECT_EQ(document(), connected);
  // Each of the two cords is reported separately, so insertion, undo and redo add two apiece.
  EXPECT_EQ(heard(), 2);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "insertlines");
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(document(), empty);
  EXPECT_EQ(heard(), 4);
  jpatchercontroller_redo(ctl_);
  EXPECT_EQ(document(), connected);
  EXPECT_EQ(heard(), 6);
}

TEST_F(CordEditTest, ConnectingTwiceRecordsOnceAndMakesOneCord) {
  EXPECT_EQ(jpatchercontroller_connectobjects(ctl_, a_, 0, b_, 1, nullptr), 0);
  ASSERT_NE(jpatcher_getpatchline(p_, a_, 0, b_, 1), nullptr);
  EXPECT_EQ(heard(), 1);
  // Connecting what is already connected answers 0 like a success, yet adds neither a cord nor a
  // step. The name on top stays "insertobject", which the first call got by passing no name, and
  // does not become "again".
  EXPECT_EQ(jpatchercontroller_connectobjects(ctl_, a_, 0, b_, 1, gensym("again")), 0);
  EXPECT_EQ(depth(), 1);
  EXPECT_EQ(linklist_getsize(p_->p_lines), 1);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "insertobject");
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(jpatcher_getpatchline(p_, a_, 0, b_, 1), nullptr);
  jpatchercontroller_redo(ctl_);
  EXPECT_NE(jpatcher_getpatchline(p_, a_, 0, b_, 1), nullptr);
}

TEST_F(CordEditTest, ARefusedConnectionLeavesNoCommand) {
  t_jpatchline* refused = pending();
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(jpatchercontroller_completeconnection(ctl_, refused, b_, 7), 0) << "no inlet 7";
  EXPECT_EQ(depth(), 0);
  EXPECT_FALSE(jpatchercontroller_insidetransaction(ctl_));
  EXPECT_EQ(heard(), 0);
  // A refused cord is not freed by the controller, so the test still holds it and lets it go.
  object_free(refused);
  // Bad shapes of the message are refused before anything happens.
  atom bad[2] = {aobj(b_), along(0)};
  EXPECT_EQ(jpatchercontroller_completeconnection_imp(ctl_, gensym("completeconnection"), 2, bad),
            -1);

  t_jpatchline* cord = pending();
  EXPECT_EQ(jpatchercontroller_completeconnection(ctl_, cord, b_, 1), 0);
  EXPECT_EQ(depth(), 1);
  EXPECT_STREQ(jpatchercontroller_topundoname(ctl_), "connect");
  // Making a pending cord reports nothing, as the zero above shows. Completing it does, and so do
  // the undo and the redo, hence 1, 2 and 3.
  EXPECT_EQ(heard(), 1);
  jpatchercontroller_undo(ctl_);
  EXPECT_EQ(jpatcher_getpatchline(p_, a_, 0, b_, 1), nullptr);
  EXPECT_EQ(heard(), 2);
  jpatchercontroller_redo(ctl_);
  EXPECT_NE(jpatcher_getpatchline(p_, a_, 0, b_, 1), nullptr);
  EXPECT_EQ(heard(), 3);
}

TEST_F(CordEditTest, ShapeEditsRestoreTheBendsTheyChanged) {
  t_jpatchline* cord = connect();
  // The cord runs straight down: the fallback shape bends half way, the route just below the
  // outlet.
  double sx, sy, ex, ey;
  jpatchline_getstartpoint(cord, &sx, &sy);
  jpatchline_getendpoint(cord, &ex, &ey);
  // The next multiple of 3 beyond the outlet. A start at 31.5 is cut to 31, 31 / 3 is 10, and 3
  // times 11 gives 33; a start at exactly 30 also gives 33, never 30 itself.
  const double half = (sy + ey) / 2, below = 3.0 * (long(sy) / 3 + 1);
  struct Case {
    const char* name;
    std::vector<double> after;
    long (*edit)(t_jpatchercontroller*, atom*);
  };
  // The first two edits put both bends at one height, at the x of the start and of the end,
  // whatever shape the cord had before.
  const Case cases[] = {
      {"lineup", {sx, half, ex, half},
       [](t_jpatchercontroller* ctl, atom* c) {
         return jpatchercontroller_alignlines_imp(ctl, gensym("alignlines"), 1, c);
       }},
      {"route", {sx, below, ex, below},
       [](t_jpatchercontroller* ctl, atom* c) {
         return jpatchercontroller_route_imp(ctl, gensym("route"), 1, c);
       }},
      {"removesegment", {60, 100},
       [](t_jpatchercontroller* ctl, atom* c) {
         // The index -1 means the last segment. Its bend (120, 150) goes with it and (60, 100)
         // stays.
         return jpatchercontroller_removesegment(ctl, c, -1, 0);
       }},
      {"movesegment", {130, 160, 190, 210},
       [](t_jpatchercontroller* ctl, atom* c) {
         // Moves the segment between the two bends by (70, 60), so both follow: (60, 100) goes to
         // (130, 160) and (120, 150) to (190, 210).
         return jpatchercontroller_movesegment(ctl, c, 1, 1, 70, 60);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Every case starts from the same two bends. As this adds no undo step, the undo below takes
    // back the edit and nothing else.
    set_bends(cord, {60, 100, 120, 150});
    const std::vector<double> before = bends(cord);
    atom c = aobj(cord);
    EXPECT_EQ(k.edit(ctl_, &c), 0);
    EXPECT_EQ(bends(cord), k.after);
    jpatchercontroller_undo(ctl_);
    EXPECT_EQ(bends(cord), before);
    jpatchercontroller_redo(ctl_);
    EXPECT_EQ(bends(cord), k.after);
  }
  atom none = asym("nothing");
  atom c = aobj(cord);
  // No controller, no cord, and an atom that holds a symbol where a cord belongs: each is answered
  // with -1.
  EXPECT_EQ(jpatchercontroller_removesegment(nullptr, &c, 0, 0), -1);
  EXPECT_EQ(jpatchercontroller_removesegment(ctl_, nullptr, 0, 0), -1);
  EXPECT_EQ(jpatchercontroller_removesegment(ctl_, &none, 0, 0), -1);
}

}  // namespace
}  // namespace zub::test
