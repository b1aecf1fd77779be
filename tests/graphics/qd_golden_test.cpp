// A drawing made with the pen calls against its golden picture: lines of both cap kinds, frames
// and fills of rectangles, ovals, arcs and rounded rectangles, an erase, and a polygon.
#include <gtest/gtest.h>

#include "graphics/paint.h"
#include "graphics/qd.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/object.h"
#include "tests/graphics/drawing.h"
#include "tests/support/display/golden.h"

namespace zub::test {
namespace {

TEST(QdGolden, PenDrawing) {
  Canvas c(96, 96);
  jgraphics_set_source_rgba(c.g.get(), 1, 1, 1, 1);
  jgraphics_paint(c.g.get());
  t_qd* qd = qd_new(c.g.get());
  RGBColor blue{0, 0, 52000}, red{60000, 8000, 8000}, white{65535, 65535, 65535};
  qd_RGBBackColor(qd, &white);
  qd_RGBForeColor(qd, &blue);
  qd_PenSize(qd, 2, 2);
  qd_MoveTo(qd, 4, 4);
  qd_LineTo(qd, 44, 4);
  qd_LineTo(qd, 30, 30);
  Rect r{};
  qd_SetRect(&r, 50, 4, 92, 30);
  qd_PaintRect(qd, &r);
  qd_InsetRect(&r, 6, 6);
  qd_EraseRect(qd, &r);
  qd_RGBForeColor(qd, &red);
  qd_SetRect(&r, 4, 36, 44, 64);
  qd_FrameOval(qd, &r);
  qd_SetRect(&r, 50, 36, 92, 64);
  qd_PaintArc(qd, &r, 45, 270);
  qd_Black(qd);
  qd_PenNormal(qd);
  qd_SetRect(&r, 4, 68, 44, 92);
  qd_FrameRoundRect(qd, &r, 10, 10);
  qd_OpenPoly(qd);
  qd_MoveTo(qd, 50, 92);
  qd_LineTo(qd, 70, 68);
  qd_LineTo(qd, 92, 92);
  t_jpath* poly = qd_ClosePoly(qd);
  qd_PaintPoly(qd, poly);
  qd_KillPoly(qd, poly);
  object_free(qd);
  EXPECT_TRUE(matches_golden(jgraphics_image_from_surface(c.surface.get()), "qd_pen_drawing.png"));
}

}  // namespace
}  // namespace zub::test
