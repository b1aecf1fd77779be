// Colours cross to the toolkit as bytes and come back as byte / 255; the colour toolbox gives
// the toolkit's own results.
#include "graphics/color.h"

#include <gtest/gtest.h>

#include <limits>

#include "graphics/context.h"
#include "graphics/toolkit.h"
#include "tests/graphics/drawing.h"

namespace zub::test {
namespace {

TEST(Rounding, AddsABiasThenRoundsTiesToEven) {
  struct Case {
    double in;
    long out;
  } cases[] = {{2.5, 3},        {-2.5, -2},     {-1.5, -1},        {0.5, 1}, {-0.5, 0},
               {0.49999999, 1}, {0.4999999, 0}, {3.4999999999, 4}, {1.2, 1}, {-7.7, -8}};
  for (const Case& c : cases) EXPECT_EQ(jgraphics_round(c.in), c.out) << c.in;
}

// A component is limited to 0..1 before it is scaled by 255 and rounded, so 0.5 becomes 127.5 and
// then 128, and 1.2 becomes 255 instead of wrapping. NaN has to end as 0, since converting it to
// an integer directly is undefined.
TEST(Colour, ToTheToolkitClampsAndRoundsEachComponent) {
  struct Case {
    double r, g, b, a;
    Rgba8 out;
  } cases[] = {
      {0.5, 0.5, 0.5, 1.0, {128, 128, 128, 255}},
      {0.2, 0.0, 1.2, 1.0, {51, 0, 255, 255}},
      {-0.1, 0.5, 0.5, 0.5, {0, 128, 128, 128}},
      {0.5, -0.1, 0.5, 1.0, {128, 0, 128, 255}},
      {0.5, 0.5, -0.1, 1.0, {128, 128, 0, 255}},
      {0.5, 0.5, 0.5, -0.1, {128, 128, 128, 0}},
      {1.5, 1.5, 1.5, 1.5, {255, 255, 255, 255}},
      {std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0, 1.0, {0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    juce::Colour k = juce_color_from_doubles(c.r, c.g, c.b, c.a);
    EXPECT_EQ((Rgba8{k.getRed(), k.getGreen(), k.getBlue(), k.getAlpha()}), c.out);
  }
  // Back as byte / 255: 0.3 survives only to 8 bits.
  t_jrgba c{0.3, 0.0, 0.0, 1.0};
  // 0.3 * 255 is 76.5, which rounds up to byte 77 and reads back as about 0.302.
  EXPECT_DOUBLE_EQ(jrgba_from_juce_color(juce_color_from_jrgba(&c)).red, 77 / 255.0);
}

TEST(Colour, SetCopyCompareClip) {
  t_jrgba a{}, b{};
  jrgba_set(&a, 0.3, 0, 0, 1);
  jrgba_copy(&b, &a);
  EXPECT_EQ(jrgba_compare(&a, &b), 1);
  // The comparison has no tolerance: a difference of 1e-8 counts, although both reds would become
  // the same byte.
  b.red = 0.30000001;
  EXPECT_EQ(jrgba_compare(&a, &b), 0);
  EXPECT_EQ(jrgba_compare(&a, nullptr), 0);
  jrgba_copy(nullptr, &a);  // nothing
  jrgba_copy(&a, nullptr);
  EXPECT_EQ(a.red, 0.3);

  t_jrgba c{-1, 0.5, 2, 1};
  jgraphics_clip_rgba(&c);
  EXPECT_EQ(c.red, 0.0);
  EXPECT_EQ(c.green, 0.5);
  EXPECT_EQ(c.blue, 1.0);
  EXPECT_EQ(c.alpha, 1.0);
}

// The toolkit's colour operations, pinned to its results.
TEST(Colour, ToolboxGivesTheToolkitsColours) {
  const t_jrgba c{0.5, 0.25, 0.0, 1.0};  // bytes 128, 64, 0
  // Brightening by 1 halves each component's distance to 255 and drops the fraction: 128 gives 255
  // - 63.5 = 191.5, stored as 191.
  EXPECT_EQ(bytes(jgraphics_jrgba_brighter(&c, 1.0)), (Rgba8{191, 159, 127, 255}));
  EXPECT_EQ(bytes(jgraphics_jrgba_darker(&c, 1.0)), (Rgba8{64, 32, 0, 255}));
  const t_jrgba black{0, 0, 0, 1}, white{1, 1, 1, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  EXPECT_EQ(bytes(jgraphics_jrgba_contrasting(&black, 1.0)), kWhite);
  EXPECT_EQ(bytes(jgraphics_jrgba_contrasting(&white, 1.0)), kBlack);
  EXPECT_EQ(bytes(jgraphics_jrgba_interpolate(&red, &blue, 0.5)), (Rgba8{127, 0, 127, 255}));
  EXPECT_EQ(bytes(jgraphics_jrgba_interpolate(&red, &blue, 0.0)), kRed);
  const t_jrgba half_red{1, 0, 0, 0.5};
  // Half alpha is byte 128, leaving 127 for the white below: 255 * 127 / 256 is 126.5, cut to 126.
  EXPECT_EQ(bytes(jgraphics_jrgba_overlay(&white, &half_red)), (Rgba8{255, 126, 126, 255}));
  EXPECT_EQ(bytes(jgraphics_jrgba_contrastwith(&black, &white)),
            bytes(jrgba_from_juce_color(
                juce::Colour::contrasting(juce::Colours::black, juce::Colours::white))));

  // The -1 values lie outside the result range, so an output that was not written would show.
  double h = -1, s = -1, b = -1;
  jgraphics_jrgba_gethsb(&red, &h, &s, &b);
  EXPECT_EQ(h, 0.0);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(b, 1.0);
  EXPECT_EQ(bytes(jgraphics_jrgba_fromhsb(0.0, 1.0, 1.0, 1.0)), kRed);
  EXPECT_EQ(bytes(jgraphics_jrgba_fromhsb(2.0 / 3.0, 1.0, 1.0, 0.5)), (Rgba8{0, 0, 255, 128}));
}

// The sign picks the operation and the magnitude its amount: -1.0 must match darker by 1.0, which
// halves 128 and 64.
TEST(Colour, SetBrightnessBrightensOrDarkensInPlace) {
  t_jrgba c{0.5, 0.25, 0.0, 1.0};
  jgraphics_jrgba_set_brightness(&c, 1.0);
  EXPECT_EQ(bytes(c), (Rgba8{191, 159, 127, 255}));
  c = {0.5, 0.25, 0.0, 1.0};
  jgraphics_jrgba_set_brightness(&c, -1.0);
  EXPECT_EQ(bytes(c), (Rgba8{64, 32, 0, 255}));
  // darker(0) keeps the 8-bit colour; a value between bytes comes back on a byte.
  c = {0.3, 0.6, 0.9, 1.0};
  jgraphics_jrgba_set_brightness(&c, 0.0);
  EXPECT_DOUBLE_EQ(c.red, 77 / 255.0);
  EXPECT_DOUBLE_EQ(c.green, 153 / 255.0);
  EXPECT_DOUBLE_EQ(c.blue, 230 / 255.0);
}

TEST(Colour, NegativeAmountsActAsNone) {
  // The toolkit's brighter and darker are only defined for amounts of 0 or more.
  const t_jrgba c{0.5, 0.25, 0.0, 1.0};
  // Passed through unchanged, -1 would make the toolkit's 1 / (1 + amount) divide by zero, so the
  // expected result is the plain colour on its bytes.
  EXPECT_EQ(bytes(jgraphics_jrgba_brighter(&c, -1.0)), (Rgba8{128, 64, 0, 255}));
  EXPECT_EQ(bytes(jgraphics_jrgba_darker(&c, -0.5)), (Rgba8{128, 64, 0, 255}));
}

}  // namespace
}  // namespace zub::test
