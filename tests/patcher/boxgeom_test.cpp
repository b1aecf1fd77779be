// Box geometry: rectangles, limits, the presentation switch, hit tests and hiding in views.
#include <gtest/gtest.h>

#include <string>

#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/patcher.h"
#include "tests/patcher/patcher_fixture.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

// Pins down how a box's rectangles are stored, limited, copied and compared with points and other
// rectangles. Each test places one box with add_at, which the expectations take to be 50 by 20.
// Changes are observed either through the fixture's view log or by reading the box's fields
// directly.
class BoxGeomTest : public PatcherTest {};

TEST_F(BoxGeomTest, SettingTheSameRectangleSaysNothing) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 20);
  add_view(p);
  // Emptied after the view is added, so the counts below cover only the jbox_setrect calls.
  view_log().clear();
  jbox_setrect(b, S("patching_rect"), 10, 20, 50, 20);
  EXPECT_TRUE(view_log().empty());
  jbox_setrect(b, S("patching_rect"), 11, 20, 50, 20);
  EXPECT_EQ(view_log().size(), 1u);
  jbox_setrect(b, S("elsewhere"), 0, 0, 1, 1);  // only the two rectangle names
  EXPECT_EQ(b->b_patching_rect.x, 11);
}

TEST_F(BoxGeomTest, LimitsApplyOnlyAfterTheFirstPaint) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 0, 0);
  jbox_setrect(b, S("patching_rect"), 0, 0, 2, 3);
  EXPECT_EQ(b->b_patching_rect.width, 2);
  painted(b);
  // The 2 by 3 size stood while the box was unpainted; once painted, validation raises both sides
  // to 10.
  jbox_validaterects(b);
  EXPECT_EQ(b->b_patching_rect.width, 10);
  EXPECT_EQ(b->b_patching_rect.height, 10);
}

TEST_F(BoxGeomTest, PresentationOnCopiesThePatchingRectangle) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 20);
  painted(b);
  jbox_setpresentation(b, 1);
  EXPECT_EQ(b->b_presentation_rect.x, 10);
  EXPECT_EQ(b->b_presentation_rect.width, 50);
  jbox_setrect(b, S("presentation_rect"), 100, 100, 60, 60);
  jbox_setpresentation(b, 0);
  // Switching off drops the 60 by 60 rectangle, which is why switching on again has to copy
  // afresh.
  EXPECT_EQ(b->b_presentation_rect.width, 0);
  jbox_setpresentation(b, 1);
  EXPECT_EQ(b->b_presentation_rect.x, 10);  // from the patching rectangle again
}

TEST_F(BoxGeomTest, PointsAndRectangles) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 20);
  struct Case {
    t_pt pt;
    long in;
  };
  // The box spans x 10 to 60 and y 20 to 40. Its left and top edges count as inside, its right
  // edge does not: 59.9 hits, 60 misses.
  const Case points[] = {{{10, 20}, 1}, {{59.9, 39.9}, 1}, {{60, 20}, 0}, {{9.9, 25}, 0}};
  for (const Case& c : points) {
    t_pt pt = c.pt;
    EXPECT_EQ(jbox_intersectspt(b, S("patching_rect"), &pt), c.in) << c.pt.x << "," << c.pt.y;
  }
  // The first shares only the edge at x 60, the second a 1 by 1 corner, and the third lies within
  // the box but has no width.
  t_rect touching{60, 20, 10, 10}, overlapping{59, 39, 10, 10}, empty{20, 25, 0, 5};
  EXPECT_EQ(jbox_intersectsrect(b, S("patching_rect"), &touching), 0);
  EXPECT_EQ(jbox_intersectsrect(b, S("patching_rect"), &overlapping), 1);
  EXPECT_EQ(jbox_intersectsrect(b, S("patching_rect"), &empty), 0);
}

TEST_F(BoxGeomTest, WhichRectangleAndDrawParameters) {
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_at(p, 10, 20);
  atom s = asym("presentation_rect");
  EXPECT_EQ(jbox_whichviewrect(b, 1, &s, nullptr), S("presentation_rect"));
  // With no atoms to name a rectangle, the answer falls back to the patching one.
  EXPECT_EQ(jbox_whichviewrect(b, 0, nullptr, nullptr), S("patching_rect"));
  t_jboxdrawparams params{};
  jbox_getdrawparams(b, nullptr, &params);
  EXPECT_EQ(params.d_inletheight, 8);
  EXPECT_EQ(params.d_outletheight, 8);
  EXPECT_EQ(params.d_borderthickness, 1);
  EXPECT_NEAR(params.d_bordercolor.red, 146 / 255.0, 1e-9);
  EXPECT_EQ(params.d_boxfillcolor.alpha, 0);
}

}  // namespace
}  // namespace zub::test
