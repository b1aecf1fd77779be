// Drawing contexts: the state they start with, the three spaces, save and restore, and contexts
// over a component's toolkit graphics.
#include "graphics/context.h"

#include <gtest/gtest.h>

#include "graphics/matrix.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/toolkit.h"
#include "tests/graphics/drawing.h"

namespace zub::test {
namespace {

// A fresh context needs no set-up before drawing: the numeric zeros are the default cap, join and
// fill rule, and the matrix is the identity, so user units are pixels.
TEST(Context, NewStateDefaults) {
  Canvas c;
  t_jgraphics* g = c.g.get();
  EXPECT_EQ(jgraphics_get_line_width(g), 1.0);
  EXPECT_EQ(jgraphics_get_line_cap(g), 0);
  EXPECT_EQ(jgraphics_get_line_join(g), 0);
  EXPECT_EQ(jgraphics_get_fill_rule(g), 0);
  t_jmatrix m;
  jgraphics_get_matrix(g, &m);
  EXPECT_EQ((std::vector<double>{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}),
            (std::vector<double>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(jgraphics_get_target(g), c.surface.get());
  // The source is opaque black.
  jgraphics_rectangle(g, 0, 0, 4, 4);
  jgraphics_fill(g);
  EXPECT_EQ(c.at(1, 1), kBlack);
}

TEST(Context, TransformsActInUserSpaceAndKeepTheInverse) {
  Canvas c;
  t_jgraphics* g = c.g.get();
  // A later transform applies to the point first: (1, 1) is scaled to (2, 2) and then moved to
  // (12, 22). The other order would give (22, 42).
  jgraphics_translate(g, 10, 20);
  jgraphics_scale(g, 2, 2);
  double x = 1, y = 1;
  jgraphics_user_to_device(g, &x, &y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 22);
  jgraphics_device_to_user(g, &x, &y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);

  // The rotation joins the existing transform as its innermost step: (1, 0) turns to (0, 1),
  // scales to (0, 2) and moves to (10, 22). The way back is checked after each change because the
  // inverse has to follow the matrix.
  jgraphics_rotate(g, M_PI / 2);
  x = 1, y = 0;
  jgraphics_user_to_device(g, &x, &y);
  EXPECT_NEAR(x, 10, 1e-5);
  EXPECT_NEAR(y, 22, 1e-5);
  jgraphics_device_to_user(g, &x, &y);
  EXPECT_NEAR(x, 1, 1e-5);
  EXPECT_NEAR(y, 0, 1e-5);

  t_jmatrix m;
  jgraphics_matrix_init(&m, 1, 0, 0, 1, 5, 0);
  // The reset drops the earlier translation, scale and rotation, so only the new matrix counts: x
  // is 1 * 3 + 5 = 8 and y is 3.
  jgraphics_identity_matrix(g);
  jgraphics_transform(g, &m);
  jgraphics_scale(g, 3, 3);  // before the translation
  x = 1, y = 1;
  jgraphics_user_to_device(g, &x, &y);
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 3);
  jgraphics_device_to_user(g, &x, &y);
  EXPECT_NEAR(x, 1, 1e-6);

  jgraphics_matrix_init(&m, 0.1, 0, 0, 1, 0, 0);
  jgraphics_set_matrix(g, &m);
  jgraphics_get_matrix(g, &m);
  // The matrix is held in single precision, so 0.1 reads back as the nearest float and not as the
  // double passed in.
  EXPECT_EQ(m.xx, double(0.1f));
}

TEST(Context, SaveAndRestoreBracketTheState) {
  Canvas c;
  t_jgraphics* g = c.g.get();
  jgraphics_restore(g);  // never saved: nothing
  // This scale is set before the save and must survive the restore: the matrix comes back as 2,
  // neither 6 nor 1.
  jgraphics_scale(g, 2, 2);
  jgraphics_save(g);
  jgraphics_scale(g, 3, 3);
  jgraphics_set_line_width(g, 7);
  jgraphics_set_line_cap(g, 2);
  jgraphics_set_line_join(g, 1);
  jgraphics_set_fill_rule(g, 1);
  jgraphics_set_source_rgba(g, 1, 0, 0, 1);
  jgraphics_restore(g);
  t_jmatrix m;
  jgraphics_get_matrix(g, &m);
  EXPECT_EQ(m.xx, 2);
  EXPECT_EQ(m.yy, 2);
  EXPECT_EQ(jgraphics_get_line_width(g), 1.0);
  EXPECT_EQ(jgraphics_get_line_cap(g), 0);
  EXPECT_EQ(jgraphics_get_line_join(g), 0);
  EXPECT_EQ(jgraphics_get_fill_rule(g), 0);
  // Restore brings back the scale of 2, so it is cleared to make the rectangle and the probed
  // pixel use the same units.
  jgraphics_identity_matrix(g);
  jgraphics_rectangle_fill_fast(g, 0, 0, 2, 2);
  EXPECT_EQ(c.at(0, 0), kBlack);  // the source colour came back too
  // Saves left open are freed with the context.
  jgraphics_save(g);
  jgraphics_save(g);
}

TEST(Context, WithoutATargetDrawsIntoItsOwnSurface) {
  t_jgraphics* g = jgraphics_create(nullptr);
  t_jsurface* s = jgraphics_get_target(g);
  EXPECT_EQ(jgraphics_image_surface_get_width(s), 1);
  EXPECT_EQ(jgraphics_image_surface_get_height(s), 1);
  jgraphics_set_source_rgb(g, 0, 0, 1);
  jgraphics_paint(g);
  // The surface belongs to the context, so its pixel must be read before the destroy.
  EXPECT_EQ(pixel(s, 0, 0), kBlue);
  jgraphics_destroy(g);  // frees the surface (checked by the leak sanitizer)
  jgraphics_destroy(nullptr);
}

TEST(Context, ReferenceCountAndZoom) {
  Surface s(jgraphics_image_surface_create(0, 20, 20));
  t_jgraphics* g = jgraphics_create_zoomed(s.get(), 2.0);
  // The count is now 2, so the first destroy only lowers it and the second one frees the context.
  EXPECT_EQ(jgraphics_reference(g), g);
  jgraphics_destroy(g);
  // At zoom 2 the square from 1 to 3 covers device pixels 2 to 5 on each axis, so (5, 5) is its
  // last pixel and (6, 6) stays clear.
  jgraphics_rectangle_fill_fast(g, 1, 1, 2, 2);  // still alive; drawn at twice the size
  EXPECT_EQ(pixel(s.get(), 2, 2), kBlack);
  EXPECT_EQ(pixel(s.get(), 5, 5), kBlack);
  EXPECT_EQ(pixel(s.get(), 6, 6), kClear);
  jgraphics_destroy(g);
}

TEST(Context, OverAToolkitGraphicsDrawsThroughItsTransform) {
  juce::Image img(juce::Image::ARGB, 40, 40, true);
  juce::Graphics gr(img);
  t_jgraphics* g = jgraphics_create_internal(gr, juce::AffineTransform::translation(10, 5), 20, 20);
  // There is no image behind this target, hence the width of 0; drawing goes straight to the
  // caller's toolkit graphics.
  EXPECT_EQ(jgraphics_image_surface_get_width(jgraphics_get_target(g)), 0);
  jgraphics_set_source_rgb(g, 1, 0, 0);
  // The translation puts this square at x 10 to 13 and y 5 to 8 of the image, so (11, 6) is inside
  // while (1, 1) would be hit only if the transform were ignored.
  jgraphics_rectangle(g, 0, 0, 4, 4);
  jgraphics_fill(g);
  EXPECT_EQ(img.getPixelAt(11, 6), juce::Colours::red);
  EXPECT_EQ(img.getPixelAt(1, 1).getAlpha(), 0);
  // A clip left under an unbalanced save does not outlive the context.
  jgraphics_save(g);
  // This clip leaves only image pixel (10, 5) open. If it stayed on the borrowed graphics after
  // the destroy, the blue square at (30, 30) would not appear.
  jgraphics_clip(g, 0, 0, 1, 1);
  jgraphics_destroy(g);
  gr.setColour(juce::Colours::blue);
  gr.fillRect(30, 30, 2, 2);
  EXPECT_EQ(img.getPixelAt(30, 30), juce::Colours::blue);
}

TEST(Context, ScaleFactorOfATransform) {
  using T = juce::AffineTransform;
  EXPECT_EQ(jgraphics_scale_factor_from_transform(T()), 1.0);
  EXPECT_NEAR(jgraphics_scale_factor_from_transform(T::scale(2, 2)), 2.0, 1e-6);
  // A factor taken from the determinant would be 0 here. The expected value matches the stretch of
  // the unit diagonal, from length sqrt(2) to 2, which a translation leaves at 1.
  EXPECT_NEAR(jgraphics_scale_factor_from_transform(T::scale(2, 0)), std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(jgraphics_scale_factor_from_transform(T::translation(30, -4)), 1.0, 1e-6);
}

}  // namespace
}  // namespace zub::test
