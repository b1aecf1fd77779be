// Sources and painting: solid colours through the colour transform, patterns fixed to user
// space, fill, stroke, paint, clip, groups and the fast integer drawing.
#include "graphics/paint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/path.h"
#include "graphics/toolkit.h"
#include "tests/graphics/drawing.h"

namespace zub::test {
namespace {

// The number of rows at column x whose alpha is at least half.
int thickness_at(const Canvas& c, long x, long h) {
  return c.covered(x, 0, 1, h);
}

TEST(Paint, FillClearsThePathAndPreserveKeepsIt) {
  Canvas c(20, 20);
  t_jgraphics* g = c.g.get();
  jgraphics_set_source_rgba(g, 1, 0, 0, 1);
  jgraphics_rectangle(g, 2, 2, 6, 6);
  jgraphics_fill(g);
  EXPECT_EQ(c.at(4, 4), kRed);
  EXPECT_EQ(c.at(9, 9), kClear);
  t_jpath* p = jgraphics_copy_path(g);
  EXPECT_TRUE(jgraphics_juce_path_from_path(p).isEmpty());
  jgraphics_path_destroy(p);

  jgraphics_rectangle(g, 10, 10, 6, 6);
  jgraphics_fill_preserve(g);
  jgraphics_set_source_rgb(g, 0, 0, 1);
  jgraphics_set_line_width(g, 2);
  jgraphics_stroke(g);  // the kept path
  EXPECT_EQ(c.at(10, 10), kBlue);
  EXPECT_EQ(c.at(13, 13), kRed);
}

// The rasteriser works in 24.8 fixed point: shapes reaching millions of pixels out (or not
// finite) are not drawn, and the path is used up as usual.
TEST(Paint, ShapesBeyondTheRasterDrawNothing) {
  struct Case {
    double far, width;
  } cases[] = {{1e10, 1.0}, {-3e7, 1.0}, {std::nan(""), 1.0}, {10.0, 1e30}};
  for (const Case& k : cases) {
    Canvas c(20, 20);
    t_jgraphics* g = c.g.get();
    jgraphics_move_to(g, 1, 1);
    jgraphics_line_to(g, k.far, 1);
    jgraphics_line_to(g, 1, 15);
    jgraphics_close_path(g);
    jgraphics_set_line_width(g, k.width);
    jgraphics_stroke_preserve(g);
    const double dash[] = {2.0, 2.0};
    jgraphics_set_dash(g, dash, 2, 0.0);
    jgraphics_stroke_preserve(g);
    // The triangle of the last case is an ordinary one: only its stroke is too wide.
    if (k.width == 1.0)
      jgraphics_fill(g);
    else
      jgraphics_new_path(g);
    EXPECT_EQ(c.covered(0, 0, 20, 20, 1), 0) << k.far << " " << k.width;
    t_jpath* p = jgraphics_copy_path(g);
    EXPECT_TRUE(jgraphics_juce_path_from_path(p).isEmpty());
    jgraphics_path_destroy(p);
  }
}

TEST(Paint, FillRuleAndOpacity) {
  Canvas c(30, 30);
  t_jgraphics* g = c.g.get();
  jgraphics_rectangle(g, 0, 0, 30, 30);
  jgraphics_rectangle(g, 10, 10, 10, 10);
  jgraphics_set_fill_rule(g, 1);
  jgraphics_fill(g);
  EXPECT_EQ(c.at(15, 15), kClear);  // even-odd: a hole
  EXPECT_EQ(c.at(5, 5), kBlack);
  jgraphics_set_fill_rule(g, 0);
  jgraphics_rectangle(g, 10, 10, 10, 10);
  jgraphics_fill_with_alpha(g, 0.5);
  EXPECT_NEAR(c.at(15, 15).a, 128, 1);
}

TEST(Paint, ColourTransformAppliesToLaterSolidSources) {
  Canvas c(4, 4);
  t_jgraphics* g = c.g.get();
  jgraphics_save(g);
  jgraphics_scale_source_rgba(g, 1, 1, 1, 0.5);
  jgraphics_set_source_rgba(g, 0, 0, 1, 1);
  jgraphics_rectangle_fill_fast(g, 0, 0, 1, 1);
  EXPECT_EQ(c.at(0, 0).a, 128);
  EXPECT_GE(c.at(0, 0).b, 250);
  jgraphics_restore(g);
  jgraphics_translate_source_rgba(g, 0.5, 0, 0, 0);
  jgraphics_set_source_rgba(g, 0.8, 0, 0, 1);  // 1.3: the colour clamps it
  jgraphics_rectangle_fill_fast(g, 1, 1, 1, 1);
  EXPECT_EQ(c.at(1, 1), kRed);
  jgraphics_set_source_jrgba(g, nullptr);  // nothing
  jgraphics_set_source_jrgba(nullptr, nullptr);
}

TEST(Paint, PatternSourcesAreFixedToTheirUserSpace) {
  Surface tile(jgraphics_image_surface_create(0, 2, 2));
  jgraphics_image_surface_set_pixel(tile.get(), 0, 0, 1, 0, 0, 1);
  Canvas c(16, 16);
  t_jgraphics* g = c.g.get();
  jgraphics_set_source_rgb(g, 0, 0, 1);
  jgraphics_translate(g, 1, 0);
  jgraphics_set_source_surface(g, tile.get(), 0, 1);  // origin at (1, 1) on the target
  jgraphics_translate(g, 5, 5);                       // does not move the pattern
  jgraphics_paint(g);
  EXPECT_EQ(c.at(1, 1), kRed);
  EXPECT_EQ(c.at(3, 3), kRed);
  EXPECT_EQ(c.at(2, 1), kClear);
  // The fast calls still use the last solid colour.
  jgraphics_rectangle_fill_fast(g, 0, 0, 1, 1);
  EXPECT_EQ(c.at(6, 5), kBlue);
  // No source: the toolkit's default fill.
  jgraphics_set_source(g, nullptr);
  jgraphics_identity_matrix(g);
  jgraphics_rectangle(g, 10, 10, 2, 2);
  jgraphics_fill(g);
  EXPECT_EQ(c.at(10, 10), kBlack);
}

TEST(Paint, SharedCheckerboard) {
  jgraphics_init();
  Canvas c(20, 20);
  jgraphics_set_source_shared(c.g.get(), 0);
  jgraphics_paint(c.g.get());
  EXPECT_EQ(c.at(0, 0), kBlack);
  EXPECT_EQ(c.at(1, 0), kWhite);
  EXPECT_EQ(c.at(0, 1), kWhite);
  EXPECT_EQ(c.at(9, 9), kBlack);
  EXPECT_EQ(c.at(8, 9), kWhite);
  jgraphics_set_source_shared(c.g.get(), 1);  // only 0 exists: the source stays
  jgraphics_paint(c.g.get());
  EXPECT_EQ(c.at(1, 0), kWhite);
}

TEST(Paint, StrokeWidthScalesWithAndWithoutDashes) {
  for (bool dashed : {false, true}) {
    Canvas c(60, 40);
    t_jgraphics* g = c.g.get();
    jgraphics_scale(g, 3, 3);
    jgraphics_set_line_width(g, 2);
    if (dashed) {
      const double d[] = {4, 2};
      jgraphics_set_dash(g, d, 2, 0);
    }
    jgraphics_move_to(g, 2, 20.0 / 3);
    jgraphics_line_to(g, 18, 20.0 / 3);
    jgraphics_stroke(g);
    EXPECT_EQ(thickness_at(c, 8, 40), 6) << dashed;  // inside the first dash
    // Dashes of 4 and 2 user units: 12 pixels on, 6 off.
    EXPECT_EQ(c.at(21, 20).a, dashed ? 0 : 255) << dashed;
  }
}

TEST(Paint, DashesIgnoreTheOffsetAndOddCountsDrawSolid) {
  auto draw = [](const double* d, long count, double offset) {
    auto c = std::make_unique<Canvas>(60, 8);
    t_jgraphics* g = c->g.get();
    jgraphics_set_line_width(g, 2);
    jgraphics_set_dash(g, d, count, offset);
    jgraphics_move_to(g, 0, 4);
    jgraphics_line_to(g, 60, 4);
    jgraphics_stroke(g);
    return c;
  };
  const double d[] = {4, 2};
  auto a = draw(d, 2, 0), b = draw(d, 2, 3);
  for (long x = 0; x < 60; ++x) EXPECT_EQ(a->at(x, 4), b->at(x, 4)) << x;
  EXPECT_EQ(a->at(5, 4).a, 0);
  // A negative count draws solid lines, as 0 does; so do dashes that never advance.
  const double zeros[] = {0, 0, -1};
  for (auto [dashes, count] : {std::pair{d, -2L}, std::pair{zeros, 3L}}) {
    auto s = draw(dashes, count, 0);
    EXPECT_EQ(s->covered(0, 3, 60, 2), 120) << count;
  }
}

TEST(Paint, CapsJoinsAndStrokeOpacity) {
  Canvas c(40, 20);
  t_jgraphics* g = c.g.get();
  jgraphics_set_line_width(g, 4);
  jgraphics_set_line_cap(g, 2);  // square: reaches past the end
  jgraphics_move_to(g, 10, 5);
  jgraphics_line_to(g, 20, 5);
  jgraphics_stroke(g);
  EXPECT_EQ(c.at(8, 5), kBlack);
  jgraphics_set_line_cap(g, 0);  // butt
  jgraphics_move_to(g, 10, 15);
  jgraphics_line_to(g, 20, 15);
  jgraphics_stroke_with_alpha(g, 0.5);
  EXPECT_EQ(c.at(8, 15), kClear);
  EXPECT_NEAR(c.at(15, 15).a, 128, 1);
  jgraphics_move_to(g, 30, 5);
  jgraphics_line_to(g, 35, 5);
  jgraphics_stroke_preserve_with_alpha(g, 1.0);
  t_jpath* kept = jgraphics_copy_path(g);
  EXPECT_FALSE(jgraphics_juce_path_from_path(kept).isEmpty());
  jgraphics_path_destroy(kept);
}

TEST(Paint, ClipCutsToWholePixelsAndLastsUntilRestore) {
  Canvas c(30, 30);
  t_jgraphics* g = c.g.get();
  jgraphics_move_to(g, 1, 1);
  jgraphics_save(g);
  jgraphics_clip(g, 0, 0, 10.9, 10.9);
  jgraphics_paint(g);
  EXPECT_EQ(c.covered(0, 0, 30, 30, 1), 100);
  EXPECT_EQ(c.at(9, 9), kBlack);
  EXPECT_EQ(c.at(10, 10), kClear);
  t_jpath* p = jgraphics_copy_path(g);  // the path is neither used nor cleared
  juce::Path::Iterator it(jgraphics_juce_path_from_path(p));
  EXPECT_TRUE(it.next());
  jgraphics_path_destroy(p);
  jgraphics_restore(g);
  jgraphics_set_source_rgb(g, 1, 0, 0);
  jgraphics_rectangle_fill_fast(g, 20, 20, 2, 2);
  EXPECT_EQ(c.at(21, 21), kRed);
  // Under a flip the clip is the rectangle the corners span.
  Canvas f(30, 30);
  jgraphics_translate(f.g.get(), 30, 0);
  jgraphics_scale(f.g.get(), -1, 1);
  jgraphics_clip(f.g.get(), 0, 0, 5, 5);
  jgraphics_paint(f.g.get());
  EXPECT_EQ(f.covered(0, 0, 30, 30, 1), 25);
  EXPECT_EQ(f.at(27, 2), kBlack);
}

TEST(Paint, FastRectanglesAndLines) {
  Canvas c(40, 40);
  t_jgraphics* g = c.g.get();
  jgraphics_rectangle_fill_fast(g, 0.5, 0.5, 10, 10);  // the integer rectangle (1, 1, 10, 10)
  EXPECT_EQ(c.covered(0, 0, 40, 40, 1), 100);
  EXPECT_EQ(c.at(1, 1), kBlack);
  EXPECT_EQ(c.at(10, 10), kBlack);
  EXPECT_EQ(c.at(0, 0), kClear);
  EXPECT_EQ(c.at(11, 11), kClear);

  Canvas d(40, 40);
  jgraphics_rectangle_draw_fast(d.g.get(), 5, 5, 20, 10, 2);
  EXPECT_EQ(d.at(5, 5), kBlack);
  EXPECT_EQ(d.at(6, 6), kBlack);
  EXPECT_EQ(d.at(7, 7), kClear);
  EXPECT_EQ(d.covered(0, 0, 40, 40, 1), 20 * 10 - 16 * 6);

  Canvas l(40, 40);
  jgraphics_line_draw_fast(l.g.get(), 0, 20, 40, 20, 4);
  EXPECT_EQ(thickness_at(l, 20, 40), 4);
}

TEST(Paint, FastOutlinesKeepTheirWidthUnderFlipsAndRotations) {
  // A flip or a quarter turn makes the first row's sum negative: the outline still shows,
  // as wide as its width.
  struct Case {
    const char* name;
    void (*turn)(t_jgraphics*);
  } cases[] = {
      {"flip",
       [](t_jgraphics* g) {
         jgraphics_translate(g, 40, 0);
         jgraphics_scale(g, -1, 1);
       }},
      {"quarter turn",
       [](t_jgraphics* g) {
         jgraphics_translate(g, 40, 0);
         jgraphics_rotate(g, M_PI / 2);
       }},
  };
  for (const Case& k : cases) {
    Canvas c(40, 40);
    k.turn(c.g.get());
    jgraphics_rectangle_draw_fast(c.g.get(), 5, 5, 20, 20, 2);
    EXPECT_EQ(c.covered(0, 0, 40, 40, 1), 20 * 20 - 16 * 16) << k.name;
    Canvas l(40, 40);
    k.turn(l.g.get());
    jgraphics_line_draw_fast(l.g.get(), 5, 0, 5, 40, 2);
    EXPECT_GE(l.covered(0, 0, 40, 40), 2 * 40 - 4) << k.name;
  }
}

TEST(Paint, GroupsOnImagesKeepTheirDrawing) {
  Canvas c(50, 30);
  t_jgraphics* g = c.g.get();
  jgraphics_push_group(g);
  EXPECT_NE(jgraphics_get_group_target(g), c.surface.get());
  EXPECT_EQ(jgraphics_get_target(g), c.surface.get());
  EXPECT_EQ(jgraphics_image_surface_get_width(jgraphics_get_group_target(g)), 50);
  jgraphics_set_source_rgb(g, 1, 0, 0);
  jgraphics_rectangle(g, 30, 10, 10, 10);
  jgraphics_fill(g);
  EXPECT_EQ(c.at(35, 15), kClear);  // not on the target yet
  jgraphics_pop_group_to_source(g);
  EXPECT_EQ(jgraphics_get_group_target(g), c.surface.get());
  jgraphics_paint(g);
  EXPECT_EQ(c.at(35, 15), kRed);
  EXPECT_EQ(c.at(5, 5), kClear);

  jgraphics_push_group(g);
  jgraphics_paint(g);
  t_jsurface* s = jgraphics_pop_group_surface(g);
  EXPECT_EQ(jgraphics_image_surface_get_height(s), 30);
  EXPECT_EQ(pixel(s, 35, 15), kRed);
  EXPECT_EQ(pixel(s, 5, 5), kClear);
  jgraphics_surface_destroy(s);

  jgraphics_push_group(g);
  t_jpattern* p = jgraphics_pop_group(g);
  EXPECT_EQ(jgraphics_pattern_get_type(p), 1);
  jgraphics_pattern_destroy(p);
  // Popping with nothing pushed still answers a pattern of the current surface.
  p = jgraphics_pop_group(g);
  EXPECT_EQ(jgraphics_pattern_get_surface(p), c.surface.get());
  jgraphics_pattern_destroy(p);
}

TEST(Paint, GroupsOverAComponentTakeItsSize) {
  juce::Image img(juce::Image::ARGB, 100, 100, true);
  juce::Graphics gr(img);
  t_jgraphics* g = jgraphics_create_internal(gr, juce::AffineTransform::scale(2), 30, 20);
  jgraphics_push_group(g);
  EXPECT_EQ(jgraphics_image_surface_get_width(jgraphics_get_group_target(g)), 60);
  EXPECT_EQ(jgraphics_image_surface_get_height(jgraphics_get_group_target(g)), 40);
  jgraphics_pop_group_to_source(g);
  jgraphics_destroy(g);
}

}  // namespace
}  // namespace zub::test
