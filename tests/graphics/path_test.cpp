// The current path: points mapped into device space, arcs, shapes, queries, and the geometry
// tests of hit testing.
#include "graphics/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/paint.h"
#include "graphics/toolkit.h"
#include "kernel/system/sysmem.h"
#include "tests/graphics/drawing.h"

namespace zub::test {
namespace {

// Builds paths on a Canvas and reads them back as a list of device-space elements, as the box of
// the fill, and through hit tests and separate path objects. The two helpers do the reading:
// elements copies the path's points into a vector and then frees the toolkit's array and the path
// copy, and extents returns the four corner values together. Points add up in a context, so cases
// that must not mix start from a fresh Canvas or call jgraphics_new_path first. Tests that
// transform the context often reset the matrix before measuring, so that results read in device
// units.
std::vector<t_jgraphics_pathelem> elements(t_jgraphics* g) {
  t_jpath* p = jgraphics_copy_path(g);
  t_jgraphics_pathelem* e = nullptr;
  long n = jgraphics_path_getpathelems(p, &e);
  std::vector<t_jgraphics_pathelem> out(e, e + n);
  sysmem_freeptr(e);
  jgraphics_path_destroy(p);
  return out;
}

struct Extents {
  double x1, y1, x2, y2;
};
Extents extents(t_jgraphics* g) {
  Extents e{};
  jgraphics_fill_extents(g, &e.x1, &e.y1, &e.x2, &e.y2);
  return e;
}

TEST(Path, ElementsOfMoveLineCubicClose) {
  Canvas c;
  t_jgraphics* g = c.g.get();
  jgraphics_move_to(g, 1, 2);
  jgraphics_line_to(g, 3, 4);
  // A cubic has two control points before its end, so the end (9, 10) is found in x3 and y3, while
  // moves and lines keep their only point in x1 and y1.
  jgraphics_curve_to(g, 5, 6, 7, 8, 9, 10);
  jgraphics_close_path(g);
  auto e = elements(g);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].type, 0);
  EXPECT_EQ(e[1].type, 1);
  EXPECT_EQ(e[2].type, 3);
  EXPECT_EQ(e[3].type, 4);
  EXPECT_EQ(e[0].x1, 1);
  EXPECT_EQ(e[0].x2, 0);  // unused points are 0
  EXPECT_EQ(e[2].x3, 9);
  EXPECT_EQ(e[2].y3, 10);
  EXPECT_EQ(e[3].x1, 0);
  jgraphics_new_path(g);
  EXPECT_TRUE(elements(g).empty());
}

TEST(Path, PointsAreStoredInDeviceSpace) {
  Canvas c;
  t_jgraphics* g = c.g.get();
  // The call made last is applied to the point first: (1, 1) is scaled to (2, 2) and then moved to
  // (12, 2). Swapping the two calls would give x = (1 + 10) * 2 = 22.
  jgraphics_translate(g, 10, 0);
  jgraphics_scale(g, 2, 2);
  jgraphics_move_to(g, 1, 1);
  auto e = elements(g);
  EXPECT_EQ(e[0].x1, 12);
  EXPECT_EQ(e[0].y1, 2);
  double x = 0, y = 0;
  jgraphics_get_current_point(g, &x, &y);  // back in user space
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  // Each relative call starts at the point the previous one left, in user units: the line ends at
  // (1 + 2, 1) = (3, 1), the move at (3, 4), and the curve at (3, 5). All three pairs of the curve
  // are offsets from (3, 4). Mapped, its end is (3 * 2 + 10, 5 * 2) = (16, 10).
  jgraphics_rel_line_to(g, 2, 0);
  jgraphics_rel_move_to(g, 0, 3);
  jgraphics_rel_curve_to(g, 1, 0, 1, 1, 0, 1);
  e = elements(g);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[1].x1, 16);  // (3, 1) mapped
  EXPECT_EQ(e[2].y1, 8);   // (3, 4) mapped
  EXPECT_EQ(e[3].x3, 16);
  EXPECT_EQ(e[3].y3, 10);
  // Either output may be null when only one coordinate is wanted.
  jgraphics_get_current_point(g, nullptr, &y);
  EXPECT_EQ(y, 5);
}

TEST(Path, ArcAnglesStartAtPlusXAndGrowClockwise) {
  Canvas c;
  t_jgraphics* g = c.g.get();
  // With y growing downwards, a quarter turn from +x goes from (60, 50) to (50, 60), which looks
  // clockwise. The end is read from x1 and y1 of the last element, which works because that
  // element has a single point; a cubic would hold it in x3.
  jgraphics_arc(g, 50, 50, 10, 0, M_PI / 2);
  auto e = elements(g);
  ASSERT_GE(e.size(), 2u);
  EXPECT_EQ(e.front().type, 0);
  EXPECT_NEAR(e.front().x1, 60, 1e-4);
  EXPECT_NEAR(e.front().y1, 50, 1e-4);
  EXPECT_NEAR(e.back().x1, 50, 1e-4);
  EXPECT_NEAR(e.back().y1, 60, 1e-4);
  Extents x = extents(g);
  EXPECT_NEAR(x.x1, 50, 0.01);
  EXPECT_NEAR(x.y2, 60, 0.01);

  // A move first: a line joins it to the arc's start.
  jgraphics_new_path(g);
  jgraphics_move_to(g, 0, 0);
  jgraphics_arc(g, 50, 50, 10, 0, M_PI / 2);
  e = elements(g);
  EXPECT_EQ(e[0].type, 0);
  EXPECT_EQ(e[1].type, 1);
  EXPECT_NEAR(e[1].x1, 60, 1e-4);
}

TEST(Path, ArcSpansAreAtMostOneTurn) {
  struct Case {
    double a1, a2;
    bool negative;
    double covered;  // part of the full circle drawn
  } cases[] = {{0, -M_PI / 2, false, 0.75},
               {0, 5 * M_PI, false, 1.0},
               {0, M_PI / 2, true, 0.75},
               {1e9, 1e9 + M_PI / 2, false, 0.25},
               {-1e12, 0, false, 1.0}};
  // A positive arc raises its end angle until it lies past the start, so 0 to -90° becomes 0 to
  // 270°, or 0.75 of a turn; the negative arc mirrors this. Spans beyond a turn, such as 5π, count
  // as one full circle. At 1e9 a double still resolves far less than the tolerance, so the quarter
  // turn survives.
  for (const Case& k : cases) {
    Canvas c(100, 100);
    t_jgraphics* g = c.g.get();
    if (k.negative)
      jgraphics_arc_negative(g, 50, 50, 40, k.a1, k.a2);
    else
      jgraphics_arc(g, 50, 50, 40, k.a1, k.a2);
    t_jpath* p = jgraphics_copy_path(g);
    // Length divided by the circumference gives the share drawn. This holds only because the path
    // contains nothing but the arc: a point set earlier would add a joining line to the length.
    EXPECT_NEAR(jgraphics_path_getlength(p) / (2 * M_PI * 40), k.covered, 0.01) << k.a1;
    jgraphics_path_destroy(p);
  }
  // Angles that are not numbers add nothing.
  Canvas c;
  jgraphics_arc(c.g.get(), 10, 10, 5, NAN, 1);
  EXPECT_TRUE(elements(c.g.get()).empty());
}

TEST(Path, ArcsStayEllipsesUnderTransforms) {
  Canvas c(100, 100);
  t_jgraphics* g = c.g.get();
  // The scale has to be active while the arc is added. The centre moves to (40, 30) and the radii
  // become 20 and 10, so the box runs from x = 20 to 60 and is 20 high.
  jgraphics_scale(g, 2, 1);
  jgraphics_arc(g, 20, 30, 10, 0, 2 * M_PI);
  // Resetting the matrix does not move points already stored, so the extents now come out in
  // device units.
  jgraphics_identity_matrix(g);
  Extents e = extents(g);
  EXPECT_NEAR(e.x2 - e.x1, 40, 0.05);
  EXPECT_NEAR(e.y2 - e.y1, 20, 0.05);
  EXPECT_NEAR(e.x1, 20, 0.05);
}

TEST(Path, ShapesAndTheirExtents) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can run
    // every shape.
    void (*add)(t_jgraphics*);
    Extents want;
  } cases[] = {
      {"rectangle", [](t_jgraphics* g) { jgraphics_rectangle(g, 5, 5, 10, 20); }, {5, 5, 15, 25}},
      {"negative", [](t_jgraphics* g) { jgraphics_rectangle(g, 10, 10, -5, -5); }, {5, 5, 10, 10}},
      {"rounded",
       [](t_jgraphics* g) { jgraphics_rectangle_rounded(g, 0, 0, 20, 10, 6, 6); },
       {0, 0, 20, 10}},
      {"oval", [](t_jgraphics* g) { jgraphics_oval(g, 2, 4, 20, 10); }, {2, 4, 22, 14}},
      {"ellipse", [](t_jgraphics* g) { jgraphics_ellipse(g, 2, 4, 20, 10); }, {2, 4, 22, 14}},
      {"triangle", [](t_jgraphics* g) { jgraphics_triangle(g, 0, 0, 10, 0, 5, 8); }, {0, 0, 10, 8}},
      {"pie",
       [](t_jgraphics* g) { jgraphics_piesegment(g, 20, 20, 10, 0, M_PI / 2, 0); },
       {20, 20, 30, 30}},
  };
  for (const Case& k : cases) {
    Canvas c;
    k.add(c.g.get());
    Extents e = extents(c.g.get());
    // The tolerance leaves room for curves that are only approximated. The pie's box starts at its
    // centre (20, 20), because the wedge includes that point.
    EXPECT_NEAR(e.x1, k.want.x1, 0.05) << k.name;
    EXPECT_NEAR(e.y1, k.want.y1, 0.05) << k.name;
    EXPECT_NEAR(e.x2, k.want.x2, 0.05) << k.name;
    EXPECT_NEAR(e.y2, k.want.y2, 0.05) << k.name;
  }
  // The rectangle runs clockwise from its top-left corner.
  Canvas c;
  // The negative size is turned round before the points are added: 10 - 5 = 5 becomes the left and
  // top edge, so the direction stays the same as for a positive size.
  jgraphics_rectangle(c.g.get(), 10, 10, -5, -5);
  auto e = elements(c.g.get());
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ((std::vector<float>{e[0].x1, e[0].y1, e[1].x1, e[1].y1, e[2].x1, e[2].y1}),
            (std::vector<float>{5, 5, 10, 5, 10, 10}));
  // An empty path spans the two starting corners.
  Canvas empty;
  // The box is inside out, with x1 above x2, which is how an empty path can be told from one with
  // a real box.
  Extents x = extents(empty.g.get());
  EXPECT_EQ(x.x1, 1e9f);
  EXPECT_EQ(x.x2, -1e9f);
}

TEST(Path, RoundedRectangleCorners) {
  // Oval sizes beyond the rectangle give the ellipse that fills it; 0 gives the plain
  // rectangle from its top-left corner.
  Canvas a(40, 40);
  // The ellipse has its centre at (20, 10) and radii 20 and 10. For (1, 1), 0.95² + 0.9² is above
  // 1, so it is outside; for (2, 10), 0.9² is below 1, so it is inside.
  jgraphics_rectangle_rounded(a.g.get(), 0, 0, 40, 20, 100, 100);
  EXPECT_EQ(jgraphics_in_fill(a.g.get(), 1, 1), 0);
  EXPECT_EQ(jgraphics_in_fill(a.g.get(), 20, 10), 1);
  EXPECT_EQ(jgraphics_in_fill(a.g.get(), 2, 10), 1);
  Canvas b;
  jgraphics_rectangle_rounded(b.g.get(), 3, 4, 10, 10, 0, 0);
  auto e = elements(b.g.get());
  EXPECT_EQ(e[0].x1, 3);
  EXPECT_EQ(e[0].y1, 4);
  EXPECT_EQ(jgraphics_in_fill(b.g.get(), 3.5, 4.5), 1);
}

TEST(Path, BubbleCarriesItsArrowOnTheChosenSide) {
  struct Case {
    long side;
    double tipx, tipy;
  } cases[] = {{0, 30, -10}, {1, -10, 20}, {2, 30, 50}, {3, 70, 20}};
  for (const Case& k : cases) {
    Canvas c(100, 100);
    t_jgraphics* g = c.g.get();
    jgraphics_bubble(g, 10, 10, 40, 20, 4, k.tipx, k.tipy, k.side, 0.5, 8);
    Extents e = extents(g);
    // The body spans 10 to 50 by 10 to 30. Clamping both sides with the body's edge makes this
    // check matter only when the tip lies beyond that edge; arrows at the top and right are
    // covered by the point halfway along them.
    EXPECT_NEAR(std::min(e.x1, 10.0), std::min(k.tipx, 10.0), 0.01) << k.side;
    EXPECT_NEAR(std::max(e.y2, 30.0), std::max(k.tipy, 30.0), 0.01) << k.side;
    EXPECT_EQ(jgraphics_in_fill(g, 30, 20), 1) << k.side;
    // Halfway along the arrow, inside it.
    EXPECT_EQ(jgraphics_in_fill(g,
                                k.side == 1   ? 0
                                : k.side == 3 ? 60
                                              : 30,
                                k.side == 0   ? 0
                                : k.side == 2 ? 40
                                              : 20),
              1)
        << k.side;
  }
}

TEST(Path, HitTestsAndRoundedCorners) {
  Canvas c;
  t_jgraphics* g = c.g.get();
  jgraphics_translate(g, 100, 0);
  jgraphics_rectangle(g, 0, 0, 10, 10);
  // Hit points are in user space: (5, 5) is mapped to (105, 5), inside the moved rectangle.
  EXPECT_EQ(jgraphics_in_fill(g, 5, 5), 1);
  EXPECT_EQ(jgraphics_in_fill(g, 15, 5), 0);
  EXPECT_EQ(jgraphics_path_intersects_line(g, -5, 5, 5, 5), 1);
  EXPECT_EQ(jgraphics_path_intersects_line(g, 20, 5, 30, 5), 0);
  // This changes the current path itself. The point tested afterwards is only about 0.28 from the
  // old corner, so it is lost to the rounding while the middle stays filled.
  jgraphics_path_roundcorners(g, 3);
  jgraphics_identity_matrix(g);
  EXPECT_EQ(jgraphics_in_fill(g, 100.2, 0.2), 0);
  EXPECT_EQ(jgraphics_in_fill(g, 105, 5), 1);
}

TEST(Path, AppendMapsByTheUserTransform) {
  Canvas c;
  t_jgraphics* g = c.g.get();
  jgraphics_rectangle(g, 0, 0, 2, 2);
  // The copy is taken before the scale, so its corner is still (2, 2). Appending maps it by the
  // matrix in force at that moment, giving (6, 6).
  t_jpath* p = jgraphics_copy_path(g);
  jgraphics_new_path(g);
  jgraphics_scale(g, 3, 3);
  jgraphics_append_path(g, p);
  jgraphics_identity_matrix(g);
  Extents e = extents(g);
  EXPECT_EQ(e.x2, 6);
  jgraphics_path_destroy(p);
  jgraphics_path_destroy(nullptr);
}

TEST(Path, GeometryTests) {
  // The rectangle is half open: its left and top edges belong to it, its right and bottom edges do
  // not, so neighbouring rectangles never share a point.
  EXPECT_EQ(jgraphics_ptinrect({0, 0}, {0, 0, 10, 10}), 1);
  EXPECT_EQ(jgraphics_ptinrect({10, 5}, {0, 0, 10, 10}), 0);
  EXPECT_EQ(jgraphics_ptinrect({5, 10}, {0, 0, 10, 10}), 0);
  EXPECT_EQ(jgraphics_ptinrect({9.99, 9.99}, {0, 0, 10, 10}), 1);

  EXPECT_EQ(jgraphics_points_on_same_side_of_line(0, 1, 5, 2, 0, 0, 10, 0), 1);
  EXPECT_EQ(jgraphics_points_on_same_side_of_line(0, 1, 5, -2, 0, 0, 10, 0), 0);
  EXPECT_EQ(jgraphics_points_on_same_side_of_line(0, 0, 5, 2, 0, 0, 10, 0), 0);  // on the line

  double x = 0, y = 0;
  EXPECT_EQ(jgraphics_lines_intersect(0, 0, 10, 10, 0, 10, 10, 0, &x, &y), 1);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 5);
  // Extended without limit, these lines would meet at (0, 0), but that lies outside the second
  // segment, so there is no hit.
  EXPECT_EQ(jgraphics_lines_intersect(0, 0, 1, 1, 5, 0, 6, 0, &x, &y), 0);

  // The edges are tried top, left, right, bottom.
  EXPECT_EQ(jgraphics_line_intersects_rect(-5, 5, 15, 5, {0, 0, 10, 10}, &x, &y), 1);
  // The segment crosses both the left and the right edge; the left one is tried first, so its
  // crossing is reported.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 5);
  EXPECT_EQ(jgraphics_line_intersects_rect(5, -5, 5, 15, {0, 0, 10, 10}, &x, &y), 1);
  EXPECT_EQ(y, 0);
  // A segment wholly inside crosses no edge and therefore counts as no hit.
  EXPECT_EQ(jgraphics_line_intersects_rect(2, 2, 3, 3, {0, 0, 10, 10}, &x, &y), 0);
}

TEST(Path, PathObjectQueries) {
  Canvas c;
  jgraphics_move_to(c.g.get(), 0, 0);
  jgraphics_line_to(c.g.get(), 10, 0);
  t_jpath* p = jgraphics_copy_path(c.g.get());
  EXPECT_EQ(jgraphics_path_getlength(p), 10);
  double x = 0, y = 0;
  jgraphics_path_getpointalongpath(p, 4, &x, &y);
  EXPECT_EQ(x, 4);
  // The return value is the distance along the path to the nearest point, 3, not the gap of 5
  // between the given point and the path.
  EXPECT_NEAR(jgraphics_path_getnearestpoint(p, 3, 5, &x, &y), 3, 1e-4);
  EXPECT_NEAR(y, 0, 1e-4);
  EXPECT_EQ(jgraphics_path_intersectsline(p, 5, -1, 5, 1), 1);
  // A width of 4 reaches 2 to each side of the line, so y = 1.5 is inside and 2.5 outside. The
  // stroked path is a separate object and needs its own destroy.
  t_jpath* s = jgraphics_path_createstroked(p, 4, 0, 0);
  EXPECT_TRUE(jgraphics_juce_path_from_path(s).contains(5, 1.5f));
  EXPECT_FALSE(jgraphics_juce_path_from_path(s).contains(5, 2.5f));
  jgraphics_path_destroy(s);
  jgraphics_path_destroy(p);
}

TEST(Path, DiagonalHatching) {
  Canvas c(40, 20);
  t_jgraphics* g = c.g.get();
  jgraphics_diagonal_line_fill(g, 2, {0, 0, 40, 20});
  // Lines leave the top edge every 5 units and run down-left at 45°.
  EXPECT_GT(c.at(5, 0).a, 0);
  // The line that starts at x = 25 on the top edge reaches x = 15 ten rows down. Adding three
  // neighbouring pixels allows for a small sideways offset.
  EXPECT_GT(c.at(15, 10).a + c.at(14, 10).a + c.at(16, 10).a, 0);
  EXPECT_GT(c.covered(0, 0, 40, 20, 64), 40 * 20 / 5);
  // Of 800 pixels, more than 160 and fewer than 600 must be covered, which rules out both a nearly
  // blank and a nearly solid result.
  EXPECT_LT(c.covered(0, 0, 40, 20, 64), 40 * 20 * 3 / 4);
  // A spacing that is not above 0 draws nothing instead of hanging.
  Canvas d(10, 10);
  jgraphics_diagonal_line_fill(d.g.get(), 0, {0, 0, 10, 10});
  jgraphics_diagonal_line_fill(d.g.get(), -1, {0, 0, 10, 10});
  EXPECT_EQ(d.covered(0, 0, 10, 10, 1), 0);
}

TEST(PathGeometry, PointInRoundedRectangle) {
  struct Case {
    t_pt p;
    long in;
  };
  // The point (0.2, 0.2) lies in the plain rectangle, so only the corner test can reject it.
  const t_rect r{0, 0, 40, 20};
  const Case cases[] = {
      {{20, 0}, 1},     // the middle vertical band reaches the top edge
      {{0, 10}, 1},     // the middle horizontal band reaches the left edge
      {{0.2, 0.2}, 0},  // cut off by the corner
      {{5, 5}, 1},      // inside the corner's curve
      {{40, 10}, 0},    // the right edge is outside
      {{-1, 10}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(jgraphics_ptinroundedrect(c.p, r, 8, 8), c.in) << c.p.x << "," << c.p.y;
  // Without corners it is the plain rectangle.
  EXPECT_EQ(jgraphics_ptinroundedrect({0, 0}, r, 0, 0), 1);
}

}  // namespace
}  // namespace zub::test
