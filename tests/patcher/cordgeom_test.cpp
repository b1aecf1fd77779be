// Cord geometry: end points, snapping of midpoints to their neighbours' axes, the segment edits,
// the hit test, and the drawing path with its curve, loose-end circle and bounds.
#include "patcher/cordgeom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graphics/context.h"
#include "graphics/path.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/boxgeom.h"
#include "patcher/patchline.h"
#include "tests/patcher/cord_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

using V = std::vector<double>;

V mids(t_jpatchline* x) {
  return midpoints_of(x);
}

void set_mids(t_jpatchline* x, V v) {
  std::vector<atom> a;
  for (double d : v) a.push_back(afloat(d));
  jpatchline_settrail(x, long(a.size()), a.data());
}

class CordGeomTest : public CordTest {};

TEST_F(CordGeomTest, PathsOfCordsWithoutMidpoints) {
  t_jpatcher* p = new_patcher();
  // Straight below: one vertical line, on the pixel centres.
  t_jpatchline* v = cord(p, box_outlet_at(p, 100, 40), 0, box_inlet_at(p, 100, 200), 0);
  ASSERT_NE(v, nullptr);
  std::vector<PathElem> e = path_elems(jpatchline_getpath(v));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].type, 0);
  EXPECT_EQ(e[0].pts, (V{100.5, 40.5}));
  EXPECT_EQ(e[1].type, 1);
  EXPECT_EQ(e[1].pts, (V{100.5, 200.5}));
  // Wired: bounds 2 wider than the path on every side.
  t_rect r{};
  jpatchline_getbounds(v, &r);
  EXPECT_NEAR(r.x, 98.5, 1e-4);
  EXPECT_NEAR(r.y, 38.5, 1e-4);
  EXPECT_NEAR(r.width, 4.0, 1e-4);
  EXPECT_NEAR(r.height, 164.0, 1e-4);

  // A curve leaving downwards: 200 high, so it bends 1.8 times the curvature.
  t_jpatchline* c = cord(p, box_outlet_at(p, 0, 0), 0, box_inlet_at(p, 100, 200), 0);
  ASSERT_NE(c, nullptr);
  e = path_elems(jpatchline_getpath(c));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].type, 3);
  EXPECT_EQ(e[1].pts, (V{0.5, 54.5, 100.5, 146.5, 100.5, 200.5}));

  // Nearly level cords bend less: half at a height of 0.
  struct Case {
    double ex, ey, curve;
  };
  for (const Case& k :
       {Case{100, 10, 0.225}, Case{100, 0, 0.15}, Case{10, 10, 0.3}, Case{100, 30, 0.3}}) {
    t_jpatchline* l = cord(p, box_outlet_at(p, 0, 0), 0, box_inlet_at(p, k.ex, k.ey), 0);
    ASSERT_NE(l, nullptr);
    EXPECT_NEAR(jpatchline_curveheight(l), k.curve, 1e-12) << k.ex << " " << k.ey;
  }
}

TEST_F(CordGeomTest, CurvesDrawnDirectly) {
  t_jgraphics* g = jgraphics_create(nullptr);
  struct Case {
    double p, x1, y1, x2, y2;
    V cubic;  // empty: a straight line
  };
  const Case cases[] = {
      {1.0, 0, 0, 100, 200, {0.5, 54.5, 100.5, 146.5, 100.5, 200.5}},
      // Short: the curvature shrinks with the length (here 50).
      {1.0, 0, 0, 0, 50, {}},
      {1.0, 0, 0, 30, 40, {0.5, 15.5, 30.5, 25.5, 30.5, 40.5}},
      // Upwards: the control points move apart sideways by at most 30.
      {1.0, 0, 200, 100, 0, {30.5, 254.5, 70.5, -53.5, 100.5, 0.5}},
      // Wiggling: at progress 0 the amplitude is 0 (sin 0), so the same control points.
      {0.0, 0, 0, 100, 200, {0.5, 54.5, 100.5, 146.5, 100.5, 200.5}},
  };
  for (const Case& k : cases) {
    jgraphics_new_path(g);
    jgraphics_move_to(g, k.x1, k.y1);
    jpatchline_curveto(g, 0.3, k.p, 0.5, k.x1, k.y1, k.x2, k.y2);
    t_jpath* path = jgraphics_copy_path(g);
    std::vector<PathElem> e = path_elems(path);
    jgraphics_path_destroy(path);
    ASSERT_EQ(e.size(), 2u);
    if (k.cubic.empty()) {
      EXPECT_EQ(e[1].type, 1);
      EXPECT_EQ(e[1].pts, (V{k.x2, k.y2}));
    } else {
      EXPECT_EQ(e[1].type, 3);
      EXPECT_EQ(e[1].pts, k.cubic) << k.x2 << " " << k.y2;
    }
  }
  // Mid-wiggle the first control point swings to one side and the second to the other.
  jgraphics_new_path(g);
  jgraphics_move_to(g, 0, 0);
  jpatchline_curveto(g, 0.3, 0.125, 0.5, 0, 0, 0, 200);
  t_jpath* path = jgraphics_copy_path(g);
  std::vector<PathElem> e = path_elems(path);
  jgraphics_path_destroy(path);
  ASSERT_EQ(e[1].type, 3);
  EXPECT_LT(e[1].pts[0], -5.0);
  EXPECT_GT(e[1].pts[2], 5.0);
  jgraphics_destroy(g);
}

TEST_F(CordGeomTest, MidpointsSnapToTheAxisOfTheirNeighbour) {
  t_jpatcher* p = new_patcher();
  t_jpatchline* x = cord(p, box_outlet_at(p, 100, 40), 0, box_inlet_at(p, 300, 300), 0);
  ASSERT_NE(x, nullptr);
  set_mids(x, {150, 150});
  struct Case {
    double x, y;
    V want;
  };
  const Case cases[] = {
      {105, 80, {100, 80}},  // steep, 5 to the side: made vertical
      {107, 80, {107, 80}},  // 7 to the side: kept
      {140, 43, {140, 43}},  // flat next to the outlet: never made level with it
  };
  for (const Case& k : cases) {
    EXPECT_EQ(jpatchline_setmidpoint(x, 0, k.x, k.y), 0);
    EXPECT_EQ(mids(x), k.want) << k.x << " " << k.y;
  }
  // Further midpoints snap to the one before; an index past the end sets the last.
  set_mids(x, {100, 80, 200, 83, 203, 150});
  EXPECT_EQ(mids(x), (V{100, 80, 200, 80, 200, 150}));
  jpatchline_setmidpoint(x, 9, 180, 140);
  EXPECT_EQ(mids(x), (V{100, 80, 200, 80, 180, 140}));
  // A threshold of 0 snaps nothing.
  x->straightthresh = 0;
  jpatchline_setmidpoint(x, 1, 103, 84);
  EXPECT_EQ(mids(x), (V{100, 80, 103, 84, 180, 140}));
  // Without midpoints there is nothing to set.
  t_jpatchline* y = cord(p, box_outlet_at(p, 10, 10), 0, box_inlet_at(p, 10, 100), 0);
  EXPECT_EQ(jpatchline_setmidpoint(y, 0, 1, 1), -1);
}

TEST_F(CordGeomTest, EndSegmentsAlignWithTheirEnds) {
  t_jpatcher* p = new_patcher();
  t_jpatchline* x = cord(p, box_outlet_at(p, 100, 40), 0, box_inlet_at(p, 300, 300), 0);
  x->straightthresh = 0;
  // Within 6 of the outlet's and the inlet's x: both ends made straight, and kept so.
  set_mids(x, {104, 100, 297, 200});
  EXPECT_EQ(mids(x), (V{100, 100, 300, 200}));
  EXPECT_EQ(x->straightstart, 1);
  EXPECT_EQ(x->straightend, 1);
  // Farther: left as they are.
  set_mids(x, {120, 100, 250, 200});
  EXPECT_EQ(mids(x), (V{120, 100, 250, 200}));
  EXPECT_EQ(x->straightstart, 0);
  EXPECT_EQ(x->straightend, 0);
  // A level first pair takes the start's x, a level last pair the end's.
  set_mids(x, {150, 100, 250, 100});
  EXPECT_EQ(mids(x), (V{100, 100, 300, 100}));
  // Moving the source box: "straighten" keeps the straight ends on the boxes.
  x->straightstart = 1;
  x->straightend = 0;
  t_rect r = x->box1->b_patching_rect;
  r.x += 30;
  jbox_set_patching_rect(x->box1, &r);
  object_method(x, gensym("straighten"));
  EXPECT_EQ(mids(x)[0], 130);
}

TEST_F(CordGeomTest, SegmentEdits) {
  t_jpatcher* p = new_patcher();
  t_jpatchline* x = cord(p, box_outlet_at(p, 10, 10), 0, box_inlet_at(p, 400, 400), 0);
  x->straightthresh = 0;
  auto reset = [&] { set_mids(x, {100, 100, 100, 200, 250, 200, 250, 300}); };
  struct Case {
    V args;
    long result;
    V want;
  };
  const Case moves[] = {
      {{1, 10, 10}, 0, {110, 100, 110, 200, 250, 200, 250, 300}},     // vertical: sideways only
      {{1, 10, 10, 1}, 0, {110, 110, 110, 210, 250, 200, 250, 300}},  // freed: diagonally
      {{2, 10, 10}, 0, {100, 100, 100, 210, 250, 210, 250, 300}},     // horizontal: up or down
      {{0, 10, 10}, -1, {100, 100, 100, 200, 250, 200, 250, 300}},    // index 0: refused
      {{4, 10, 10}, -1, {100, 100, 100, 200, 250, 200, 250, 300}},    // past the last segment
      {{1, 10}, -1, {100, 100, 100, 200, 250, 200, 250, 300}},        // too few atoms
  };
  for (const Case& k : moves) {
    reset();
    std::vector<atom> a;
    for (double d : k.args) a.push_back(afloat(d));
    atom rv;
    atom_setlong(&rv, 99);
    object_method_typed(x, gensym("movesegment"), long(a.size()), a.data(), &rv);
    EXPECT_EQ(atom_getlong(&rv), k.result);
    EXPECT_EQ(mids(x), k.want);
  }
  reset();
  atom a = along(-1);
  object_method_typed(x, gensym("removesegment"), 1, &a, nullptr);
  EXPECT_EQ(mids(x), (V{100, 100, 100, 200, 250, 200}));
  a = along(0);
  object_method_typed(x, gensym("removesegment"), 1, &a, nullptr);
  EXPECT_EQ(mids(x), (V{100, 200, 250, 200}));
  // Inserting grows the list past its first capacity, in order.
  for (int i = 0; i < 30; ++i) jpatchline_insertsegment(x, 0, i, i);
  ASSERT_EQ(x->trail->count, 32);
  EXPECT_EQ(x->trail->points[0].x, 29);
  EXPECT_EQ(x->trail->points[30].x, 100);
  jpatchline_insertsegment(x, 99, 7, 8);
  EXPECT_EQ(x->trail->points[32].x, 7);
  // Offsetting moves every midpoint.
  set_mids(x, {100, 100, 200, 150});
  atom d[2] = {afloat(5), afloat(7)};
  object_method_typed(x, gensym("offsetmidpoints"), 2, d, nullptr);
  EXPECT_EQ(mids(x), (V{105, 107, 205, 157}));
}

TEST_F(CordGeomTest, MidpointsFromOutsideAreMadeSound) {
  t_jpatcher* p = new_patcher();
  t_jpatchline* x = cord(p, box_outlet_at(p, 10, 10), 0, box_inlet_at(p, 400, 400), 0);
  x->straightthresh = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Pairs with a coordinate that is not finite are dropped; far ones are clamped; an odd last
  // atom is ignored.
  set_mids(x, {nan, 5, 150, 150, 160, inf, 1e30, -1e30, 7});
  EXPECT_EQ(mids(x), (V{150, 150, 1e6, -1e6}));
  EXPECT_EQ(jpatchline_insertsegment(x, 0, nan, 1), -1);
  EXPECT_EQ(jpatchline_setmidpoint(x, 0, 1, inf), -1);
  jpatchline_offsetmidpoints(x, nan, 0);
  EXPECT_EQ(mids(x), (V{150, 150, 1e6, -1e6}));
  t_rect r{};
  jpatchline_getbounds(x, &r);
  EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.width));
}

TEST_F(CordGeomTest, HitTests) {
  t_jpatcher* p = new_patcher();
  t_jpatchline* x = cord(p, box_outlet_at(p, 100, 40), 0, box_inlet_at(p, 200, 200), 0);
  x->straightthresh = 0;
  set_mids(x, {100, 100, 200, 100});
  struct Case {
    V rect;
    long hit;
  };
  const Case cases[] = {
      {{95, 60, 10, 10}, 0},    // the segment from the outlet
      {{140, 95, 10, 10}, 1},   // between the midpoints
      {{195, 150, 10, 10}, 2},  // into the inlet
      {{120, 50, 30, 30}, -1},  // between two corners, touching nothing
      {{0, 0, 10, 10}, -1},
  };
  auto hittest = [&](t_jpatchline* c, V r) {
    std::vector<atom> a;
    for (double d : r) a.push_back(afloat(d));
    atom rv;
    atom_setlong(&rv, 77);
    EXPECT_EQ(object_method_typed(c, gensym("hittest"), long(a.size()), a.data(), &rv), 0);
    return atom_getlong(&rv);
  };
  for (const Case& k : cases) EXPECT_EQ(hittest(x, k.rect), k.hit) << k.rect[0];
  EXPECT_EQ(jpatchline_hittest(x, nullptr, 3, nullptr, nullptr), -1) << "too few atoms";
  // Without midpoints the path is tested.
  t_jpatchline* s = cord(p, box_outlet_at(p, 300, 40), 0, box_inlet_at(p, 300, 200), 0);
  EXPECT_EQ(hittest(s, {295, 100, 10, 10}), 0);
  EXPECT_EQ(hittest(s, {310, 100, 10, 10}), -1);
  EXPECT_EQ(jpatchline_lineintersectsrect(t_pt{2.5, 2.5}, t_pt{3.5, 3.5}, t_rect{2, 2, 2, 2}), 0)
      << "a segment wholly inside crosses no edge";
  EXPECT_EQ(jpatchline_lineintersectsrect(t_pt{0, 5}, t_pt{10, 5}, t_rect{2, 0, 2, 10}), 1);
}

TEST_F(CordGeomTest, PendingCordsEndInACircle) {
  t_jpatcher* p = new_patcher();
  t_jbox* a = box_outlet_at(p, 100, 40);
  t_jpatchline* x = cord_entry(
      p, R"({"source": [")" + std::string(a->b_id->name) + R"(", 0], "midpoints": [200, 200]})");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->box2, nullptr);
  std::vector<PathElem> e = path_elems(jpatchline_getpath(x));
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ(e[0].pts, (V{100.5, 40.5}));
  // The rest is a circle of radius 2 around the loose end: bounds 3 wider than it.
  t_rect r{};
  jpatchline_getbounds(x, &r);
  EXPECT_NEAR(r.x, 100.5 - 3, 0.1);
  EXPECT_NEAR(r.x + r.width, 202.5 + 3, 0.1);
  EXPECT_NEAR(r.y + r.height, 202.5 + 3, 0.1);
  // Without a midpoint the cord is a point at its outlet.
  t_jpatchline* none = cord_entry(p, R"({"source": [")" + std::string(a->b_id->name) + R"(", 0]})");
  ASSERT_NE(none, nullptr);
  jpatchline_getbounds(none, &r);
  EXPECT_NEAR(r.x, 100.5 - 3, 1e-9) << "a pending cord without midpoints is a point at its outlet";
  EXPECT_NEAR(r.width, 6, 1e-9);
}

TEST_F(CordGeomTest, RebuiltAfterAChange) {
  t_jpatcher* p = new_patcher();
  t_jpatchline* x = cord(p, box_outlet_at(p, 100, 40), 0, box_inlet_at(p, 100, 200), 0);
  t_jpath* first = jpatchline_getpath(x);
  EXPECT_EQ(jpatchline_getpath(x), first) << "cached";
  jpatchline_insertsegment(x, 0, 150, 120);
  std::vector<PathElem> e = path_elems(jpatchline_getpath(x));
  ASSERT_GE(e.size(), 3u);
  // Polyline corners are rounded.
  bool rounded = false;
  for (const PathElem& k : e) rounded = rounded || k.type == 2;
  EXPECT_TRUE(rounded);
}

}  // namespace
}  // namespace zub::test
