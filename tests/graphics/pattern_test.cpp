// Patterns: solid, surface and gradient sources turned into toolkit fills, and the fill
// descriptions of styles.
#include "graphics/pattern.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "graphics/matrix.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/services.h"
#include "graphics/toolkit.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/graphics/drawing.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

// Paints the whole canvas with the pattern.
void paint_with(Canvas& c, t_jpattern* p, double opacity = 1.0) {
  // The source must be set before painting, since the paint call takes whatever source the context
  // holds. Paint goes on top of what the canvas already shows.
  jgraphics_set_source(c.g.get(), p);
  jgraphics_paint_with_alpha(c.g.get(), opacity);
}

Rgba8 colour_at(t_jpattern* p, double position) {
  // Reads the blend straight from the pattern's stops without drawing, so neither pixel centres
  // nor edges affect the result and colours can be compared exactly.
  t_jrgba c{};
  jgraphics_pattern_get_color_at(p, position, &c);
  return bytes(c);
}

TEST(Pattern, TypesExtendsAndMatrices) {
  Surface s(jgraphics_image_surface_create(0, 2, 2));
  Pattern solid(jgraphics_pattern_create_rgba(1, 0, 0, 1));
  Pattern surface(jgraphics_pattern_create_for_surface(s.get()));
  Pattern linear(jgraphics_pattern_create_linear(0, 0, 1, 1));
  Pattern radial(jgraphics_pattern_create_radial(0, 0, 1, 1, 1, 2));
  // The type codes are 0 for solid, 1 for surface, 2 for linear and 3 for radial. Gradients start
  // with extend 3 and surfaces with 0.
  EXPECT_EQ(jgraphics_pattern_get_type(solid.get()), 0);
  EXPECT_EQ(jgraphics_pattern_get_type(surface.get()), 1);
  EXPECT_EQ(jgraphics_pattern_get_type(linear.get()), 2);
  EXPECT_EQ(jgraphics_pattern_get_type(radial.get()), 3);
  EXPECT_EQ(jgraphics_pattern_get_extend(surface.get()), 0);
  EXPECT_EQ(jgraphics_pattern_get_extend(linear.get()), 3);
  EXPECT_EQ(jgraphics_pattern_get_extend(radial.get()), 3);
  jgraphics_pattern_set_extend(linear.get(), 1);
  EXPECT_EQ(jgraphics_pattern_get_extend(linear.get()), 1);
  // The surface handed back is the very one the pattern was made from; a gradient or a null
  // pattern gives null.
  EXPECT_EQ(jgraphics_pattern_get_surface(surface.get()), s.get());
  EXPECT_EQ(jgraphics_pattern_get_surface(linear.get()), nullptr);
  EXPECT_EQ(jgraphics_pattern_get_surface(nullptr), nullptr);

  t_jmatrix m;
  // Here a later call takes effect after the earlier ones: scaling and then translating leaves the
  // offsets at (1, 1). If the scale also applied to the translation they would be (2, 3). The
  // drawing context combines its calls the other way round.
  jgraphics_pattern_scale(linear.get(), 2, 3);
  jgraphics_pattern_translate(linear.get(), 1, 1);
  jgraphics_pattern_get_matrix(linear.get(), &m);
  EXPECT_EQ((std::vector<double>{m.xx, m.yy, m.x0, m.y0}), (std::vector<double>{2, 3, 1, 1}));
  jgraphics_pattern_identity_matrix(linear.get());
  jgraphics_pattern_rotate(linear.get(), 0);
  jgraphics_pattern_get_matrix(linear.get(), &m);
  EXPECT_EQ(m.x0, 0);
  jgraphics_matrix_init_translate(&m, 4, 5);
  jgraphics_pattern_set_matrix(linear.get(), &m);
  jgraphics_pattern_get_matrix(linear.get(), &m);
  EXPECT_EQ(m.y0, 5);
  // Null patterns are accepted by both calls.
  jgraphics_pattern_translate(nullptr, 1, 1);
  jgraphics_pattern_destroy(nullptr);
  // A reference keeps the pattern alive past its creator's release.
  t_jpattern* kept = jgraphics_pattern_reference(solid.get());
  // This gives up the creator's hold only. The extra reference has to be released by its own
  // destroy below.
  solid.reset();
  EXPECT_EQ(jgraphics_pattern_get_type(kept), 0);
  jgraphics_pattern_destroy(kept);
}

TEST(Pattern, SolidAtAnOpacity) {
  Canvas c(4, 4);
  Pattern red(jgraphics_pattern_create_rgba(1, 0, 0, 1));
  paint_with(c, red.get(), 0.5);
  // Half of 255 is 127.5, so either rounding is accepted.
  EXPECT_NEAR(c.at(1, 1).a, 128, 1);
  // Without the clear, the half-transparent red would remain beneath the second paint and the
  // result would not come from that paint alone.
  jgraphics_image_surface_clear(c.surface.get(), 0, 0, 4, 4);
  paint_with(c, red.get(), 1.0);
  EXPECT_EQ(c.at(1, 1), kRed);
  // Adding a stop to a solid pattern does nothing.
  jgraphics_pattern_add_color_stop_rgba(red.get(), 0.5, 0, 0, 1, 1);
  paint_with(c, red.get());
  EXPECT_EQ(c.at(2, 2), kRed);
}

TEST(Pattern, SurfacePatternsTileFromTheirOrigin) {
  Surface tile(jgraphics_image_surface_create(0, 4, 4));
  // One red pixel in an otherwise clear tile marks the tile's origin wherever it lands.
  jgraphics_image_surface_set_pixel(tile.get(), 0, 0, 1, 0, 0, 1);
  Pattern p(jgraphics_pattern_create_for_surface(tile.get()));
  // The matrix maps canvas points into the pattern, so a translation of (-10, -20) puts the origin
  // at (10, 20). Pixel (14, 24) maps to (4, 4), one full tile on, and (6, 16) to (-4, -4), one
  // tile back; both wrap to the red pixel, while (11, 20) maps to the clear (1, 0).
  jgraphics_pattern_translate(p.get(), -10, -20);
  Canvas c(32, 32);
  paint_with(c, p.get());
  EXPECT_EQ(c.at(10, 20), kRed);
  EXPECT_EQ(c.at(14, 24), kRed);  // repeats beyond the image
  EXPECT_EQ(c.at(6, 16), kRed);
  EXPECT_EQ(c.at(11, 20), kClear);
}

TEST(Pattern, LinearGradientsPadTheirEndColours) {
  // The gradient covers only x = 20 to 80. Pixels 5 and 95 lie beyond it and take the end colours
  // unblended, while pixel 50 is about halfway, where red and blue are each near 128.
  Pattern p(jgraphics_pattern_create_linear(20, 0, 80, 0));
  jgraphics_pattern_add_color_stop_rgba(p.get(), 0, 1, 0, 0, 1);
  jgraphics_pattern_add_color_stop_rgba(p.get(), 1, 0, 0, 1, 1);
  Canvas c(100, 2);
  paint_with(c, p.get());
  EXPECT_EQ(c.at(5, 0), kRed);
  EXPECT_EQ(c.at(95, 0), kBlue);
  Rgba8 mid = c.at(50, 0);
  EXPECT_NEAR(mid.r, 128, 4);
  EXPECT_NEAR(mid.b, 128, 4);
}

TEST(Pattern, StopCountsAndOffsets) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 5>> stops;  // offset, r, g, b, a
    Rgba8 left, right;
  } cases[] = {
      {"no stop paints nothing", {}, kClear, kClear},
      {"one stop is solid", {{0.3, 0, 0, 1, 1}}, kBlue, kBlue},
      {"inner stops pad to the ends", {{0.25, 1, 0, 0, 1}, {0.75, 0, 0, 1, 1}}, kRed, kBlue},
      {"stops out of order", {{1, 0, 0, 1, 1}, {0, 1, 0, 0, 1}}, kRed, kBlue},
  };
  // The line runs from x = 10 to 30, so pixels 2 and 38 are outside it and show the padding. Inner
  // stops at 0.25 and 0.75 sit at x = 15 and 25, and their colours must still reach both ends.
  // Stops added in reverse must give the same picture as stops in order.
  for (const Case& k : cases) {
    Pattern p(jgraphics_pattern_create_linear(10, 0, 30, 0));
    for (const auto& s : k.stops)
      jgraphics_pattern_add_color_stop_rgba(p.get(), s[0], s[1], s[2], s[3], s[4]);
    Canvas c(40, 1);
    paint_with(c, p.get());
    EXPECT_EQ(c.at(2, 0), k.left) << k.name;
    EXPECT_EQ(c.at(38, 0), k.right) << k.name;
  }
}

TEST(Pattern, RadialGradients) {
  // The radius is the distance between the two points, here 10; the radius arguments 0 and 99 do
  // not set it. With 99, the pixel 15 below the centre would still be a blend rather than pure
  // blue.
  Pattern p(jgraphics_pattern_create_radial(20, 20, 0, 20, 30, 99));
  jgraphics_pattern_add_color_stop_rgba(p.get(), 0, 1, 0, 0, 1);
  jgraphics_pattern_add_color_stop_rgba(p.get(), 1, 0, 0, 1, 1);
  Canvas c(40, 40);
  paint_with(c, p.get());
  // The pixel's centre is about 0.7 from the gradient's, 7 % of the radius, which leaves red near
  // 237.
  EXPECT_GT(c.at(20, 20).r, 230);  // the pixel's centre is a little off the centre
  EXPECT_EQ(c.at(20, 35), kBlue);  // beyond the distance of the second point
  EXPECT_EQ(c.at(2, 2), kBlue);
  // Both points at the centre: a radius of 0, painted with the last stop.
  Pattern z(jgraphics_pattern_create_radial(50, 50, 0, 50, 50, 40));
  jgraphics_pattern_add_color_stop_rgba(z.get(), 0, 1, 0, 0, 1);
  jgraphics_pattern_add_color_stop_rgba(z.get(), 1, 0, 0, 1, 1);
  Canvas d(8, 8);
  paint_with(d, z.get());
  EXPECT_EQ(d.at(4, 4), kBlue);
}

TEST(Pattern, MiddleColourAtAProportion) {
  const t_jrgba red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  const t_rect r{0, 0, 100, 10};
  t_jpattern* p = nullptr;
  // Every call stores a new pattern in p, so the previous one has to be destroyed before p is used
  // again.
  jgraphics_gradient_with_points(&red, &blue, 0, 0, 1, 0, 0.5, &r, &p);
  const Rgba8 half = colour_at(p, 0.5);
  jgraphics_pattern_destroy(p);
  // The halfway blend moves to 30 %.
  jgraphics_gradient_with_points(&red, &blue, 0, 0, 1, 0, 0.3, &r, &p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(colour_at(p, 0.3), half);
  // Beyond the moved midpoint the blend goes on towards blue, so the colour at 0.5 must differ
  // from the one just past 0.3.
  EXPECT_NE(colour_at(p, 0.5), colour_at(p, 0.3 + 0.01));
  jgraphics_pattern_destroy(p);
  // Above 1 is clamped to 1; exactly 0.5 adds no stop.
  jgraphics_gradient_with_points(&red, &blue, 0, 0, 1, 0, 1.7, &r, &p);
  EXPECT_EQ(colour_at(p, 1.0), colour_at(p, 0.5));
  jgraphics_pattern_destroy(p);
  jgraphics_gradient_with_points(&red, &blue, 0, 0, 1, 0, 0.5, &r, &p);
  EXPECT_EQ(colour_at(p, 1.0), kBlue);
  EXPECT_EQ(colour_at(p, 0.0), kRed);
  jgraphics_pattern_destroy(p);
}

TEST(Pattern, AngleGradients) {
  const t_jrgba red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  struct Case {
    double angle;
    long x1, y1, x2, y2;  // a pixel near the red end, one near the blue end
  } cases[] = {{270, 10, 1, 10, 38}, {0, 1, 20, 18, 20}, {90, 10, 38, 10, 1}, {-90, 10, 1, 10, 38}};
  // Angles turn counter-clockwise on screen, from the first colour to the second: 0 runs left to
  // right, 90 bottom to top and 270 top to bottom. A negative angle wraps, so -90 matches 270.
  for (const Case& k : cases) {
    const t_rect r{0, 0, 20, 40};
    t_jpattern* p = nullptr;
    jgraphics_gradient_setup(&red, &blue, 0.5, k.angle, &r, &p);
    Canvas c(20, 40);
    paint_with(c, p);
    // The probes sit slightly inside the ends, so they are not pure: across the width of 20, the
    // centre of pixel 1 is at 7.5 %, leaving red near 236.
    EXPECT_GT(c.at(k.x1, k.y1).r, 220) << k.angle;
    EXPECT_GT(c.at(k.x2, k.y2).b, 220) << k.angle;
    jgraphics_pattern_destroy(p);
  }
}

TEST(Pattern, FillDescriptionsAsSources) {
  Canvas c(10, 10);
  _fillspec fs{};
  fs.color = {0, 1, 0, 1};
  const t_rect r{0, 0, 10, 10};
  // A solid fill sets the context's colour and returns null, so there is nothing to release. A
  // gradient returns its pattern, which the caller must destroy.
  EXPECT_EQ(jgraphics_setfill_fromfillspec(c.g.get(), &fs, &r), nullptr);  // solid
  jgraphics_paint(c.g.get());
  EXPECT_EQ(c.at(5, 5), (Rgba8{0, 255, 0, 255}));

  fs.is_gradient = 1;
  fs.color1 = {0.8, 0.6, 0.4, 1};
  fs.color2 = {0, 0, 0, 1};
  // A non-zero autogradient derives the end colour from color1 instead of using color2: 0.8, 0.6
  // and 0.4 halve to 0.4, 0.3 and 0.2 while alpha stays 1. The black color2 would show up if it
  // were used.
  fs.autogradient = 0.5;
  fs.angle = 270;
  fs.proportion = 0.5;
  t_jpattern* p = jgraphics_setfill_fromfillspec(c.g.get(), &fs, &r);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(colour_at(p, 1.0), bytes({0.4, 0.3, 0.2, 1}));
  EXPECT_EQ(colour_at(p, 0.0), bytes({0.8, 0.6, 0.4, 1}));
  jgraphics_paint(c.g.get());
  // 0.8 * 255 is 204; the tolerance covers the first row's centre, already 5 % into the gradient.
  EXPECT_NEAR(c.at(5, 0).r, 204, 12);  // color1 at the top
  jgraphics_pattern_destroy(p);

  // Autogradient has to be off for color2 to count again. The angle is still 270, so a blend from
  // left to right shows that the points take over from it.
  fs.autogradient = 0;
  fs.uses_points = 1;
  fs.color1 = {1, 0, 0, 1};
  fs.color2 = {0, 0, 1, 1};
  fs.pt1x = 0, fs.pt1y = 0, fs.pt2x = 1, fs.pt2y = 0;
  p = jgraphics_setfill_fromfillspec(c.g.get(), &fs, &r);
  jgraphics_paint(c.g.get());
  EXPECT_GT(c.at(0, 5).r, 230);
  EXPECT_GT(c.at(9, 5).b, 230);
  jgraphics_pattern_destroy(p);
}

TEST(Pattern, FillDescriptionsAsToolkitFills) {
  _fillspec fs{};
  fs.is_gradient = 1;
  fs.color1 = {1, 0, 0, 1};
  fs.color2 = {0, 0, 1, 1};
  fs.pt1x = 0, fs.pt1y = 0.5, fs.pt2x = 1, fs.pt2y = 0.5;
  fs.proportion = 0.25;
  juce::FillType fill;
  // The points are fractions of the box: (0, 0.5) becomes (10 + 0 * 100, 20 + 0.5 * 40) = (10,
  // 40), and x = 1 becomes 110. They are used here although uses_points is 0. A proportion other
  // than 0.5 adds a middle stop, hence three colours.
  jgraphics_filltype_from_fillspec(&fs, 10, 20, 100, 40, fill);
  ASSERT_TRUE(fill.isGradient());
  EXPECT_EQ(fill.gradient->point1, juce::Point<float>(10, 40));
  EXPECT_EQ(fill.gradient->point2, juce::Point<float>(110, 40));
  EXPECT_EQ(fill.gradient->getNumColours(), 3);
  EXPECT_EQ(fill.gradient->getColourPosition(1), 0.25);
  fs.is_gradient = 0;
  fs.color = {0, 1, 0, 1};
  // The same fill object is used again, so the call has to replace the earlier gradient with a
  // plain colour.
  jgraphics_filltype_from_fillspec(&fs, 0, 0, 1, 1, fill);
  EXPECT_EQ(fill.colour, juce::Colour(0xff00ff00));

  // From a fill description; its "width" and "height" take over.
  dictionary* d = dictionary_new();
  dictionary_appendsym(d, gensym("type"), gensym("gradient"));
  atom pts[2];
  atom_setfloat(&pts[0], 0);
  atom_setfloat(&pts[1], 0);
  dictionary_appendatoms(d, gensym("pt1"), 2, pts);
  atom_setfloat(&pts[0], 1);
  atom_setfloat(&pts[1], 1);
  dictionary_appendatoms(d, gensym("pt2"), 2, pts);
  dictionary_appendfloat(d, gensym("width"), 50);
  // Only "width" is in the dictionary, so the height of 10 passed here still counts and pt2 (1, 1)
  // becomes (50, 10).
  jgraphics_filltype_from_dictionary(d, 0, 0, 10, 10, fill);
  ASSERT_TRUE(fill.isGradient());
  EXPECT_EQ(fill.gradient->point2, juce::Point<float>(50, 10));
  object_free(d);
}

TEST(Pattern, NoFillDescriptionGivesBlack) {
  // Starting from red shows that the call overwrites the fill rather than leaving it alone.
  juce::FillType fill(juce::Colours::red);
  jgraphics_filltype_from_dictionary(nullptr, 0, 0, 10, 10, fill);
  EXPECT_EQ(fill.colour, juce::Colours::black);
}

TEST(Pattern, KeepsItsFillWhileTransformAndOpacityStay) {
  Pattern p(jgraphics_pattern_create_linear(0, 0, 10, 0));
  jgraphics_pattern_add_color_stop_rgba(p.get(), 0, 1, 0, 0, 1);
  jgraphics_pattern_add_color_stop_rgba(p.get(), 1, 0, 0, 1, 1);
  const juce::AffineTransform t = juce::AffineTransform::translation(3, 0);
  const juce::FillType* a = &p->getFillType(t, 1.0);
  // A copy is needed because the reference points at the fill kept inside the pattern, which later
  // calls with other arguments replace.
  const juce::FillType first = *a;
  EXPECT_EQ(&p->getFillType(t, 1.0), a);
  EXPECT_TRUE(p->getFillType(t, 1.0) == first);
  EXPECT_FALSE(p->getFillType(t, 0.5) == first);
  EXPECT_FALSE(p->getFillType(juce::AffineTransform(), 1.0) == first);
  jgraphics_pattern_add_color_stop_rgba(p.get(), 0.5, 0, 1, 0, 1);
  // The arguments equal those of the call before the stop was added, so a fill kept on transform
  // and opacity alone would still have two colours. Adding a stop must make the kept fill stale.
  EXPECT_EQ(p->getFillType(juce::AffineTransform(), 1.0).gradient->getNumColours(), 3);
  jgraphics_pattern_translate(p.get(), 5, 0);  // a new matrix: a new fill
  // The fill carries the inverse of the pattern's matrix, so a translation of 5 appears as -5.
  EXPECT_EQ(p->getFillType(juce::AffineTransform(), 1.0).transform,
            juce::AffineTransform::translation(-5, 0));
}

}  // namespace
}  // namespace zub::test
