/*
 * Checks the qd layer by drawing onto a small in-memory canvas and reading its pixels back. Each
 * drawing test builds a qd over the canvas's context, so state set through qd, such as colour or
 * line cap, can be seen on that context or in what it paints. The rectangle helpers need no qd and
 * are checked as plain conversions, including values beyond the 16-bit range.
 */
#include "graphics/qd.h"

#include <gtest/gtest.h>

#include "graphics/context.h"
#include "graphics/path.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/object.h"
#include "tests/graphics/drawing.h"

namespace zub::test {
namespace {

// Releases through object_free, as t_qd is a kernel object. Tests declare the Qd after its Canvas,
// so it is destroyed first, while the context still exists.
struct QdRelease {
  void operator()(t_qd* q) const { object_free(q); }
};
using Qd = std::unique_ptr<t_qd, QdRelease>;

TEST(Qd, ColoursRoundTripThroughSixteenBits) {
  Canvas c(4, 4);
  Qd qd(qd_new(c.g.get()));
  RGBColor in{65535, 0, 32768}, out{};
  qd_RGBForeColor(qd.get(), &in);
  t_jrgba fore{};
  qd_GetForeJColor(qd.get(), &fore);
  EXPECT_EQ(fore.red, 1.0);
  EXPECT_EQ(fore.green, 0.0);
  // The divisor is 65535: 32768 / 65535 is about 0.5000076, and an exact half would miss this
  // tolerance.
  EXPECT_NEAR(fore.blue, 0.500007, 1e-6);
  EXPECT_EQ(fore.alpha, 1.0);
  qd_GetForeColor(qd.get(), &out);
  EXPECT_EQ(out.red, 65535);
  EXPECT_EQ(out.green, 0);
  EXPECT_EQ(out.blue, 32768);
  // The foreground is the context's source: painting shows it.
  qd_White(qd.get());
  Rect all{0, 0, 4, 4};
  qd_PaintRect(qd.get(), &all);
  EXPECT_EQ(c.at(2, 2), kWhite);
}

TEST(Qd, RectanglesConvertBothWays) {
  Rect r{};
  // Arguments run left, top, right, bottom, while Rect stores top first.
  qd_SetRect(&r, 10, 20, 110, 70);
  t_rect t{};
  qd_RectToTRect(&r, &t);
  EXPECT_EQ(t.x, 10);
  EXPECT_EQ(t.y, 20);
  EXPECT_EQ(t.width, 100);
  EXPECT_EQ(t.height, 50);
  struct Case {
    t_rect in;
    Rect out;  // top, left, bottom, right
    Rect zero;
  } cases[] = {
      {{10.7, 20.2, 99.6, 50.1}, {20, 10, 70, 110}, {0, 0, 50, 99}},
      // Beyond 16 bits: held at the ends of the range.
      {{1e6, -1e6, 5e6, 10}, {-32768, 32767, -32768, 32767}, {0, 0, 10, 32767}},
      {{0, 0, -1e9, 1e9}, {0, 0, 32767, -32768}, {0, 0, 32767, -32768}},
  };
  // Right and bottom are summed before truncation: 10.7 + 99.6 = 110.3 gives 110, where truncating
  // the parts first would give 109.
  for (const Case& c : cases) {
    Rect out{}, zero{};
    t_rect in = c.in;
    qd_TRectToRect(&in, &out);
    qd_TRectToRectZero(&in, &zero);
    EXPECT_EQ(out.top, c.out.top);
    EXPECT_EQ(out.left, c.out.left);
    EXPECT_EQ(out.bottom, c.out.bottom);
    EXPECT_EQ(out.right, c.out.right);
    EXPECT_EQ(zero.bottom, c.zero.bottom);
    EXPECT_EQ(zero.right, c.zero.right);
    EXPECT_EQ(zero.top + zero.left, 0);
  }
  t_rect box{0, 0, 10, 10};
  // Points on the right and bottom edges count as inside.
  EXPECT_TRUE(qd_TPtInTRect(10, 10, &box));
  EXPECT_TRUE(qd_TPtInTRect(0, 5, &box));
  EXPECT_FALSE(qd_TPtInTRect(10.01, 5, &box));
}

TEST(Qd, LinesSitOnPixelCentresWithCapsByDirection) {
  Canvas c(16, 16);
  Qd qd(qd_new(c.g.get()));
  qd_MoveTo(qd.get(), 0, 0);
  qd_LineTo(qd.get(), 10, 0);
  // From (0.5, 0.5) to (10.5, 0.5) with square caps: row 0 covered from x 0 to 10.
  EXPECT_EQ(jgraphics_get_line_cap(c.g.get()), JGRAPHICS_LINE_CAP_SQUARE);
  EXPECT_EQ(c.at(0, 0), kBlack);
  EXPECT_EQ(c.at(10, 0), kBlack);
  EXPECT_EQ(c.at(5, 1).a, 0);
  double x = 0, y = 0;
  qd_GetPenLoc(qd.get(), &x, &y);
  EXPECT_EQ(x, 10);
  // Relative to the pen and neither horizontal nor vertical, so the cap turns round.
  qd_Line(qd.get(), 3, 4);
  EXPECT_EQ(jgraphics_get_line_cap(c.g.get()), JGRAPHICS_LINE_CAP_ROUND);
}

TEST(Qd, PaintArcFillsTheQuarterFromTwelveToThree) {
  Canvas c(40, 40);
  Qd qd(qd_new(c.g.get()));
  Rect r{0, 0, 40, 40};
  // Angles start at twelve o'clock and run clockwise.
  qd_PaintArc(qd.get(), &r, 0, 90);
  EXPECT_EQ(c.at(28, 12), kBlack);   // upper right
  EXPECT_EQ(c.at(12, 12).a, 0);      // upper left
  EXPECT_EQ(c.at(28, 28).a, 0);      // lower right
  EXPECT_EQ(c.at(12, 28).a, 0);      // lower left
}

TEST(Qd, RecordingsDoNotNest) {
  Canvas c(20, 20);
  Qd qd(qd_new(c.g.get()));
  qd_OpenPoly(qd.get());
  qd_MoveTo(qd.get(), 0, 0);
  qd_LineTo(qd.get(), 20, 0);
  qd_OpenRgn(qd.get());  // ignored: a polygon is being recorded
  EXPECT_EQ(qd_CloseRgn(qd.get()), nullptr);
  // Still part of the polygon, which closes to the triangle (0,0), (20,0), (20,20).
  qd_LineTo(qd.get(), 20, 20);
  EXPECT_EQ(c.covered(0, 0, 20, 20, 1), 0);  // recording draws nothing
  t_jpath* poly = qd_ClosePoly(qd.get());
  ASSERT_NE(poly, nullptr);
  qd_PaintPoly(qd.get(), poly);
  EXPECT_EQ(c.at(15, 5), kBlack);
  EXPECT_EQ(c.at(5, 15).a, 0);
  qd_KillPoly(qd.get(), poly);
  // Closed, a second close gives nothing.
  EXPECT_EQ(qd_ClosePoly(qd.get()), nullptr);
}

}  // namespace
}  // namespace zub::test
