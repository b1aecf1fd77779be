// Snapping while dragging: to the grid, to the edges and centres of boxes, and cords made
// vertical; only the coordinates and arrays handed in change.
#include "patcher/snapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "patcher/boxgeom.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/queries.h"
#include "tests/patcher/cord_fixture.h"
#include "tests/patcher/view_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// Places boxes at known coordinates in a new patcher, calls one snapping function at a time, and
// compares the returned box or status and the variables passed by pointer with positions worked
// out by hand. The object lookup takes two count-and-array pairs, first the boxes to look at and
// then those to leave out, with the largest snapping distance last. The edit view is the only
// object the class itself keeps: it is made on first use and freed before the base class tears
// down.
class SnappingTest : public CordTest {
 protected:
  void TearDown() override {
    // Tests that never call view() leave this null, so there is nothing to free.
    if (view_) object_free(view_);
    CordTest::TearDown();
  }
  t_editview* view() {
    if (!view_) view_ = editview_new();
    return view_;
  }
  t_editview* view_ = nullptr;
};

TEST_F(SnappingTest, Grid) {
  t_jpatcher* p = new_patcher();
  p->p_gridsize = t_pt{15, 15};
  struct Case {
    double in, out;
  };
  // Halves round away from zero: 7.5 / 15 is 0.5 and goes to 15, and -7.5 goes to -15. 22.6 / 15
  // is about 1.51, so it goes to two steps, 30.
  for (const Case& k :
       {Case{7.4, 0}, Case{7.5, 15}, Case{-7.5, -15}, Case{-7.4, 0}, Case{22.6, 30}, Case{0, 0}}) {
    double x = k.in, y = k.in;
    EXPECT_EQ(jpatcher_snappointtogrid(p, &x, &y), 0);
    EXPECT_EQ(x, k.out) << k.in;
    EXPECT_EQ(y, k.out) << k.in;
  }
  p->p_gridsize = t_pt{0, 10};
  double x = 7.3, y = 7.3;
  // A null pointer leaves that axis out, so each axis can be snapped alone. For y, 7.3 / 10 rounds
  // to one step, 10.
  jpatcher_snappointtogrid(p, &x, nullptr);
  EXPECT_EQ(x, 7.3) << "a step of 0 leaves the coordinate";
  jpatcher_snappointtogrid(p, nullptr, &y);
  EXPECT_EQ(y, 10);
}

TEST_F(SnappingTest, ToTheEdgesOfBoxes) {
  t_jpatcher* p = new_patcher();
  // Left 50, top 50, width 50 and height 40 put the right edge at 100, the bottom at 90 and the
  // centre at (75, 70). With a distance of 5, x = 102 reaches the right edge and 106, which is 6
  // away, does not.
  t_jbox* b = add(p, "@zubclass testbox @patching_rect 50 50 50 40");
  add(p, "@zubclass testbox @patching_rect 500 50 50 40");  // outside the visible canvas
  struct Case {
    long kind;
    double px, py;
    bool snaps;
    double want;  // the moved coordinate
  };
  const Case cases[] = {
      {JPATCHER_SNAP_RIGHT, 102, 70, true, 100},
      {JPATCHER_SNAP_RIGHT, 106, 70, false, 106},
      {JPATCHER_SNAP_LEFT, 46, 70, true, 50},
      {JPATCHER_SNAP_TOP, 70, 53, true, 50},
      {JPATCHER_SNAP_BOTTOM, 70, 94, true, 90},
      {JPATCHER_SNAP_VCENTER, 70, 68, true, 70},
      {JPATCHER_SNAP_HCENTER, 77, 70, true, 75},
      {JPATCHER_SNAP_LEFT, 503, 70, false, 503},
      {7, 50, 50, false, 50},
  };
  for (const Case& k : cases) {
    double x = k.px, y = k.py;
    t_jbox* got =
        jpatcher_snappointtoobject(p, &view()->ob, &x, &y, 0, nullptr, 0, nullptr, k.kind, 5);
    // These kinds move x and the rest move y. Kind 7 matches nothing even on the box's corner, so
    // both coordinates must come back as given.
    const bool horizontal = k.kind == 1 || k.kind == 3 || k.kind == 6 || k.kind == 7;
    EXPECT_EQ(got, k.snaps ? b : nullptr) << k.kind << " " << k.px;
    EXPECT_EQ(horizontal ? x : y, k.want) << k.kind;
    EXPECT_EQ(horizontal ? y : x, horizontal ? k.py : k.px) << "the other coordinate stays";
  }
  // An excluded box is never snapped to; given boxes are the only ones looked at.
  atom self = aobj(b);
  double x = 102, y = 70;
  EXPECT_EQ(jpatcher_snappointtoobject(p, &view()->ob, &x, &y, 0, nullptr, 1, &self,
                                       JPATCHER_SNAP_RIGHT, 5),
            nullptr);
  EXPECT_EQ(jpatcher_snappointtoobject(p, &view()->ob, &x, &y, 1, &self, 0, nullptr,
                                       JPATCHER_SNAP_RIGHT, 5),
            b);
}

TEST_F(SnappingTest, InsideOverlappingBoxesTheFrontOneWins) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = add_at(p, 0, 0);
  t_jbox* b = add_at(p, 0, 0);
  // Which box is in front is read from the patcher's list, not assumed from the order of creation.
  t_jbox* front = static_cast<t_jbox*>(linklist_getindex(p->p_boxes, 1));
  ASSERT_TRUE(front == a || front == b);
  t_jbox* back = front == a ? b : a;
  t_rect fr{0, 0, 100, 100}, br{10, 10, 100, 100};
  jbox_set_patching_rect(front, &fr);
  jbox_set_patching_rect(back, &br);
  // The back box's left edge is nearer the point, but the point lies in both.
  double x = 12, y = 50;
  // The left edges are 12 and 2 away, so the distance of 20 admits both and only the stacking
  // order can decide.
  EXPECT_EQ(jpatcher_snappointtoobject(p, &view()->ob, &x, &y, 0, nullptr, 0, nullptr,
                                       JPATCHER_SNAP_LEFT, 20),
            front);
  EXPECT_EQ(x, 0);
  // Outside both: the nearest.
  atom both[2] = {aobj(a), aobj(b)};
  t_jbox* got = nullptr;
  // The right edges are at 100 and 110, so from x = 150 the back box is 40 away and the front one
  // 50.
  EXPECT_EQ(jpatcher_nearestbox(p, nullptr, 150, 50, 2, both, &got), 0);
  EXPECT_EQ(got, back);
  EXPECT_EQ(jpatcher_nearestbox(p, nullptr, -20, 5, 2, both, &got), 0);
  EXPECT_EQ(got, front);
  EXPECT_EQ(jpatcher_nearestbox(p, nullptr, 0, 0, 2, both, nullptr), -1);
}

TEST_F(SnappingTest, ExcludingKeepsTheOrder) {
  t_jpatcher* p = new_patcher();
  std::vector<t_jbox*> b;
  for (int i = 0; i < 5; ++i) b.push_back(add_at(p, 60.0 * i, 0));
  atom boxes[5] = {aobj(b[0]), aobj(b[1]), aobj(b[2]), aobj(b[3]), aobj(b[4])};
  // Listed out of order on purpose: the survivors must keep the order of the box array, whatever
  // the order of the exclusions.
  atom excl[2] = {aobj(b[3]), aobj(b[1])};
  long n = 5;
  // The count goes in as 5 and comes back as 3, with the kept boxes moved up in the same array.
  EXPECT_EQ(jpatcher_excludeboxes(p, 2, excl, &n, boxes), 0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(atom_getobj(&boxes[0]), b[0]);
  EXPECT_EQ(atom_getobj(&boxes[1]), b[2]);
  EXPECT_EQ(atom_getobj(&boxes[2]), b[4]);
  EXPECT_FALSE(jbox_ismarked(b[1])) << "the mark is gone again";
  EXPECT_EQ(jpatcher_excludeboxes(p, 0, nullptr, &n, boxes), 0);
  EXPECT_EQ(n, 3);
}

TEST_F(SnappingTest, CordsOfADraggedBoxBecomeVertical) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = box_outlet_at(p, 100, 40);
  t_jbox* b = box_inlet_at(p, 104, 200);
  t_jbox* c = box_inlet_at(p, 300, 300);
  cord(p, a, 0, b, 0);
  cord(p, a, 1, c, 1);
  // Neither 7 is an expected answer, so a call that failed to write its results would show.
  long index = 7, side = 7;
  double ax = 0, ay = 0, bx = 0, by = 0;
  // Dragging b: its inlet 0 cord is 4 off vertical.
  EXPECT_EQ(
      jpatcher_snapobjecttoconnection(p, b, 0, nullptr, 6, 0, &index, &ax, &ay, &side, &bx, &by),
      0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(side, 1);
  // The first point is the dragged box's own end of the cord and the second the far end, so bx -
  // ax = -4 is the move that makes the cord vertical.
  EXPECT_EQ(ax, 104);
  EXPECT_EQ(bx, 100);
  // Dragged together with its source: no snapping to the cord between them.
  atom both[2] = {aobj(a), aobj(b)};
  // Finding no cord is not an error: the status is still 0, and the index of -1 tells the caller.
  EXPECT_EQ(jpatcher_snapobjecttoconnection(p, b, 2, both, 6, 0, &index, &ax, &ay, &side, &bx, &by),
            0);
  EXPECT_EQ(index, -1);
  // Skipping the first inlet, or too far off vertical: none.
  jpatcher_snapobjecttoconnection(p, b, 0, nullptr, 6, 1, &index, &ax, &ay, &side, &bx, &by);
  EXPECT_EQ(index, -1);
  jpatcher_snapobjecttoconnection(p, b, 0, nullptr, 3, 0, &index, &ax, &ay, &side, &bx, &by);
  EXPECT_EQ(index, -1);
  // Dragging the source: its outlet 0 cord, seen from above.
  jpatcher_snapobjecttoconnection(p, a, 0, nullptr, 6, 0, &index, &ax, &ay, &side, &bx, &by);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(side, 0);
  EXPECT_EQ(ax, 100);
  EXPECT_EQ(bx, 104);
}

}  // namespace
}  // namespace zub::test
