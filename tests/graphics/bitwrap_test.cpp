#include "graphics/bitwrap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/surface.h"
#include "tests/graphics/drawing.h"

namespace zub::test {
namespace {

// A buffer of w x h pixels of four bytes, each channel given by a function of x, y and channel.
struct Pixels {
  long w, h;
  std::vector<unsigned char> bytes;
  Pixels(long width, long height, unsigned char fill = 0)
      : w(width), h(height), bytes(size_t(width * height * 4), fill) {}
  unsigned char* at(long x, long y) { return bytes.data() + (y * w + x) * 4; }
  t_bitwrap record(int32_t planes = 4, int32_t bits = 8) {
    return {bytes.data(), int32_t(w), int32_t(h), int32_t(w * 4), planes, bits};
  }
};

class Bitwrap : public ::testing::Test {
 protected:
  void SetUp() override { bitwrap_init(); }
  void TearDown() override { bitwrap_quit(); }
};

TEST_F(Bitwrap, TriangleUpscaleKeepsCornersAndAveragesTheCentre) {
  Pixels src(2, 2);
  const unsigned char values[4][4] = {{0, 40, 200, 255}, {100, 80, 0, 255}, {20, 120, 60, 0},
                                      {200, 0, 100, 0}};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 4; ++c) src.at(i % 2, i / 2)[c] = values[i][c];
  Pixels dst(3, 3);
  t_bitwrap s = src.record(), d = dst.record();
  ASSERT_EQ(bitwrap_interp(&s, &d, &bitwrap_triangle_filter, 0), 0);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(dst.at(0, 0)[c], values[0][c]);
    EXPECT_EQ(dst.at(2, 0)[c], values[1][c]);
    EXPECT_EQ(dst.at(0, 2)[c], values[2][c]);
    EXPECT_EQ(dst.at(2, 2)[c], values[3][c]);
    int mean = (values[0][c] + values[1][c] + values[2][c] + values[3][c] + 2) / 4;
    EXPECT_NEAR(dst.at(1, 1)[c], mean, 1) << "channel " << c;
  }
}

TEST_F(Bitwrap, BoxShrinkTakesTwoColumnsAtTheScale) {
  // Source column x holds x in channel 0: destination column 1 is (2 + 3) * 49/99.
  Pixels src(100, 100);
  for (long y = 0; y < 100; ++y)
    for (long x = 0; x < 100; ++x) src.at(x, y)[0] = (unsigned char)x;
  Pixels dst(50, 50);
  t_bitwrap s = src.record(), d = dst.record();
  ASSERT_EQ(bitwrap_interp(&s, &d, &bitwrap_box_filter, 0), 0);
  // The vertical pass scales by the same sum of weights (2 * 49/99 for inner rows).
  double column = (2.0 + 3.0) * 49.0 / 99.0;
  double expected = column * 2.0 * 49.0 / 99.0;
  EXPECT_EQ(dst.at(1, 1)[0], (unsigned char)(expected + 0.5));
}

TEST_F(Bitwrap, OvershootIsClampedAndEdgesMirror) {
  // A sharp step under Lanczos3 rings above 255 and below 0.
  Pixels src(8, 1);
  for (long x = 0; x < 8; ++x) src.at(x, 0)[1] = x < 4 ? 0 : 255;
  Pixels dst(29, 1);
  t_bitwrap s = src.record(), d = dst.record();
  ASSERT_EQ(bitwrap_interp(&s, &d, &bitwrap_lanczos3_filter, 0), 0);
  bool low = false, high = false;
  for (long x = 0; x < 29; ++x) {
    low |= dst.at(x, 0)[1] == 0;
    high |= dst.at(x, 0)[1] == 255;
  }
  EXPECT_TRUE(low && high);
  // A flat image stays flat to the edges: the taps outside read pixels inside.
  Pixels flat(5, 5, 90);
  Pixels out(9, 7);
  t_bitwrap f = flat.record(), o = out.record();
  ASSERT_EQ(bitwrap_interp(&f, &o, &bitwrap_triangle_filter, 0), 0);
  for (long y = 0; y < 7; ++y)
    for (long x = 0; x < 9; ++x) ASSERT_EQ(out.at(x, y)[0], 90) << x << "," << y;
}

TEST_F(Bitwrap, RefusesWhatItCannotResampleAndLeavesTheDestination) {
  Pixels src(4, 4, 10), dst(2, 2, 77);
  struct Case {
    const char* what;
    t_bitwrap s, d;
    t_bitwrap_filter filter;
    double support;
  } cases[] = {
      {"3 planes", src.record(3), dst.record(3), &bitwrap_box_filter, 0},
      {"bits differ", src.record(4, 8), dst.record(4, 16), &bitwrap_box_filter, 0},
      {"16 bits", src.record(4, 16), dst.record(4, 16), &bitwrap_box_filter, 0},
      {"no filter", src.record(), dst.record(), nullptr, 0},
      {"own filter, no support", src.record(), dst.record(),
       +[](double t) { return t < 1 ? 1.0 : 0.0; }, 0},
      {"own filter, endless support", src.record(), dst.record(),
       +[](double t) { return t < 1 ? 1.0 : 0.0; }, 1e300},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bitwrap_interp(&c.s, &c.d, c.filter, c.support), -1);
    for (unsigned char b : dst.bytes) ASSERT_EQ(b, 77);
  }
  // Without the tables of start-up nothing can be resampled.
  bitwrap_quit();
  t_bitwrap s = src.record(), d = dst.record();
  EXPECT_EQ(bitwrap_interp(&s, &d, &bitwrap_mitchell_filter, 0), -1);
  bitwrap_init();
  EXPECT_EQ(bitwrap_interp(&s, &d, &bitwrap_mitchell_filter, 0), 0);
  EXPECT_EQ(bitwrap_filter_default(), &bitwrap_mitchell_filter);
}

TEST_F(Bitwrap, BuiltInFiltersUseTheirOwnSupport) {
  double support = 1;
  const double* table = nullptr;
  bool owned = true;
  ASSERT_TRUE(zub::gfx::bitwrap_filter_support(&bitwrap_lanczos3_filter, &support, &table, &owned));
  EXPECT_EQ(support, 3);
  EXPECT_FALSE(owned);
  EXPECT_DOUBLE_EQ(table[16384], bitwrap_lanczos3_filter(1.0));
  // A support argument of 1 still reaches three (scaled) pixels out: halving 9 columns to 5,
  // destination column 0 takes source column 5 (distance 2.5 after scaling, weight about 0.012)
  // twice: once itself and once as the mirror of column -5. With a support of 1 it would not
  // reach it at all.
  Pixels src(9, 1, 0), dst(5, 1);
  src.at(5, 0)[0] = 255;
  t_bitwrap s = src.record(), d = dst.record();
  ASSERT_EQ(bitwrap_interp(&s, &d, &bitwrap_lanczos3_filter, 1), 0);
  EXPECT_EQ(dst.at(0, 0)[0], 6);
  // A custom filter's table is made for its support.
  support = 1.25;
  ASSERT_TRUE(zub::gfx::bitwrap_filter_support(&bitwrap_bell_filter, &support, &table, &owned));
  EXPECT_EQ(support, 1.5);
  auto own = +[](double t) { return t < 0.5 && t > -0.5 ? 1.0 : 0.0; };
  support = 1.25;
  ASSERT_TRUE(zub::gfx::bitwrap_filter_support(own, &support, &table, &owned));
  EXPECT_TRUE(owned);
  EXPECT_EQ(support, 1.25);
  delete[] table;
}

TEST_F(Bitwrap, TinySourcesStayInsideTheirPixels) {
  // Lanczos3 over 2 pixels and sources of one pixel: every tap must read inside the buffer
  // (the sanitizer build checks) and a flat image stays flat.
  struct Case {
    long sw, sh, dw, dh;
  } cases[] = {{2, 2, 7, 7}, {1, 100, 5, 50}, {100, 1, 40, 3}, {1, 1, 4, 4}, {3, 3, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    Pixels src(c.sw, c.sh, 128), dst(c.dw, c.dh);
    t_bitwrap s = src.record(), d = dst.record();
    ASSERT_EQ(bitwrap_interp(&s, &d, &bitwrap_triangle_filter, 0), 0);
    EXPECT_EQ(dst.at(c.dw / 2, c.dh / 2)[0], 128);
    ASSERT_EQ(bitwrap_interp(&s, &d, &bitwrap_lanczos3_filter, 0), 0);
  }
}

TEST_F(Bitwrap, DescribesAnImageSurface) {
  Canvas c(20, 10);
  Rect r{2, 3, 8, 13};  // top, left, bottom, right
  t_bitwrap rec{};
  ASSERT_EQ(bitwrap_wrap_gworld(&rec, c.surface.get(), &r), 0);
  EXPECT_EQ(rec.width, 10);
  EXPECT_EQ(rec.height, 6);
  EXPECT_EQ(rec.planes, 4);
  EXPECT_EQ(rec.bits, 8);
  EXPECT_GE(rec.rowbytes, 20 * 4);
  jgraphics_image_surface_unlockpixels(c.surface.get(), rec.base);
  EXPECT_EQ(bitwrap_wrap_gworld(&rec, nullptr, &r), 1);
  Rect outside{0, 0, 50, 50};
  EXPECT_EQ(bitwrap_wrap_gworld(&rec, c.surface.get(), &outside), 1);
}

}  // namespace
}  // namespace zub::test
