// Native images: layout, float pixel access, clears, rectangle and channel copies with
// supersampling and blending, channel adjustment, flips, transposition and surfaces.
#include "graphics/sketch/nativeimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "graphics/surface.h"
#include "kernel/runtime/symbol.h"

namespace zub::test {
namespace {

// A refused size gives a null image, for which unique_ptr does not call the deleter.
struct NativeImageDeleter {
  void operator()(t_sketch_native_image* x) const { sketch_native_image_free(x); }
};
using NativeImagePtr = std::unique_ptr<t_sketch_native_image, NativeImageDeleter>;

NativeImagePtr native_image(long w, long h) {
  return NativeImagePtr(sketch_native_image_new(w, h));
}

// Rows are found through rowstride, not width * 4, because they may be padded. The four bytes of a
// pixel are blue, green, red and alpha. The position is not checked, so callers must stay inside
// the image.
const unsigned char* native_pixel(const t_sketch_native_image* x, long px, long py) {
  return x->data + py * x->rowstride + px * 4;
}

// A distinct opaque colour per pixel: blue = x, green = y.
void fill_coordinates(t_sketch_native_image* x) {
  for (long y = 0; y < x->height; ++y)
    for (long i = 0; i < x->width; ++i) {
      unsigned char* p = x->data + y * x->rowstride + i * 4;
      // Only the low byte is kept, so coordinates stay distinct up to a side of 256. The tests
      // that use this pattern go no higher than 64.
      p[0] = static_cast<unsigned char>(i);
      p[1] = static_cast<unsigned char>(y);
      p[2] = 7;
      p[3] = 255;
    }
}

TEST(NativeImage, RowsAreSixteenByteAlignedAndSidesAreBounded) {
  // A row takes 4 bytes per pixel, rounded up to a multiple of 16: a width of 5 needs 20 bytes and
  // gets 32, while a width of 4 fits 16 exactly. A side may be 1 to 16384, and 16384 * 4 gives the
  // stride of 65536.
  struct {
    long w, h;
    long stride;  // -1: refused
  } cases[] = {{5, 3, 32},  {4, 1, 16},     {1, 1, 16},     {0, 5, -1},
               {5, -1, -1}, {16385, 1, -1}, {1, 16385, -1}, {16384, 1, 65536}};
  for (const auto& c : cases) {
    auto x = native_image(c.w, c.h);
    if (c.stride < 0) {
      EXPECT_EQ(x, nullptr) << c.w << "x" << c.h;
      continue;
    }
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(sketch_native_image_getrowstride(x.get()), c.stride);
    EXPECT_EQ(sketch_native_image_getwidth(x.get()), c.w);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(x->data) % 16, 0u);
  }
  EXPECT_EQ(sketch_native_image_getwidth(nullptr), -1);
  EXPECT_EQ(sketch_native_image_getheight(nullptr), -1);
}

TEST(NativeImage, FloatPixelsConvertAndStayInside) {
  auto x = native_image(4, 4);
  sketch_native_image_clearchar(x.get(), 1, 2, 3, 4);
  ASSERT_EQ(sketch_native_image_setpixelfloat(x.get(), 1, 2, 1.5f, -0.2f, 0.5f, 1.f), 0);
  const unsigned char* p = native_pixel(x.get(), 1, 2);
  // Components outside 0 to 1 are clamped, so 1.5 is stored as 255 and -0.2 as 0. In between, the
  // fraction is cut off: 0.5 * 255 = 127.5 becomes 127.
  EXPECT_EQ(p[2], 255);  // red
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[0], 127);
  EXPECT_EQ(p[3], 255);
  float rgba[4];
  ASSERT_EQ(sketch_native_image_getpixelfloat(x.get(), 1, 2, rgba), 0);
  EXPECT_FLOAT_EQ(rgba[0], 1.f);
  EXPECT_FLOAT_EQ(rgba[1], 0.f);
  // Reading back gives the stored byte over 255, about 0.498, and not the 0.5 that was written.
  EXPECT_FLOAT_EQ(rgba[2], 127.f / 255.f);
  EXPECT_FLOAT_EQ(rgba[3], 1.f);
  // A component that is not a number is stored as 0.
  sketch_native_image_setpixelfloat(x.get(), 0, 0, std::nanf(""), 0, 0, 1);
  EXPECT_EQ(native_pixel(x.get(), 0, 0)[2], 0);

  float keep[4] = {9, 9, 9, 9};
  // One step outside each edge. In a 4 by 4 image the last valid index is 3, so 4 is already
  // refused.
  for (auto [px, py] : {std::pair{-1L, 0L}, {0L, -1L}, {4L, 0L}, {0L, 4L}}) {
    EXPECT_EQ(sketch_native_image_getpixelfloat(x.get(), px, py, keep), -1);
    EXPECT_EQ(sketch_native_image_setpixelfloat(x.get(), px, py, 1, 1, 1, 1), -1);
  }
  // A read that is refused leaves the caller's buffer as it was.
  EXPECT_EQ(keep[0], 9);
  EXPECT_EQ(sketch_native_image_getpixelfloat(nullptr, 0, 0, keep), -1);
}

TEST(NativeImage, ClearsWholePixelsAndSingleChannels) {
  auto x = native_image(5, 3);
  sketch_native_image_clearfloat(x.get(), 1, 0.5f, 0, 1);
  for (long y = 0; y < 3; ++y)
    for (long i = 0; i < 5; ++i) {
      const unsigned char* p = native_pixel(x.get(), i, y);
      ASSERT_EQ(p[0], 0);
      ASSERT_EQ(p[1], 127);
      ASSERT_EQ(p[2], 255);
      ASSERT_EQ(p[3], 255);
    }
  ASSERT_EQ(sketch_native_image_clearchannelchar(x.get(), 3, 9), 0);
  EXPECT_EQ(native_pixel(x.get(), 4, 2)[3], 9);
  EXPECT_EQ(native_pixel(x.get(), 4, 2)[2], 255);
  EXPECT_EQ(sketch_native_image_clearchannelchar(x.get(), 4, 9), -1);
  EXPECT_EQ(sketch_native_image_clearchannelchar(x.get(), -1, 9), -1);
  // The names map to byte positions within a pixel, so blue is 0 and red is 2. An unknown name
  // gives -1, which the channel calls refuse in turn.
  EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("red")), 2);
  EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("green")), 1);
  EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("blue")), 0);
  EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("alpha")), 3);
  EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("purple")), -1);
}

TEST(NativeImage, SupersampledCopiesAverageAndFillBlocks) {
  auto big = native_image(64, 64), small = native_image(32, 32);
  fill_coordinates(big.get());
  sketch_native_image_clearchar(small.get(), 0, 0, 0, 0);
  // Widths and heights of 0 stand for the whole image, which the check of the last pixel (31, 31)
  // confirms.
  sketch_native_image_copypixels(small.get(), big.get(), SKETCH_COPY_SRC_SUPERSAMPLED, 0, 0, 0, 0,
                                 0, 0, 0, 0, 1.0);
  // Block (3, 5) holds blue 6, 7 and green 10, 11: means 6 and 10 after the shift.
  EXPECT_EQ(native_pixel(small.get(), 3, 5)[0], 6);
  EXPECT_EQ(native_pixel(small.get(), 3, 5)[1], 10);
  // The last block holds blue 62 and 63 twice each: their sum of 250 shifted right by 2 is 62.
  EXPECT_EQ(native_pixel(small.get(), 31, 31)[0], 62);

  // Replaces the averages from the first copy, so small pixel (3, 5) again holds blue 3 and green
  // 5. Doubling its position gives the 2 by 2 block that starts at (6, 10).
  fill_coordinates(small.get());
  sketch_native_image_copypixels(big.get(), small.get(), SKETCH_COPY_DST_SUPERSAMPLED, 0, 0, 0, 0,
                                 0, 0, 0, 0, 1.0);
  for (auto [bx, by] : {std::pair{6L, 10L}, {7L, 10L}, {6L, 11L}, {7L, 11L}}) {
    EXPECT_EQ(native_pixel(big.get(), bx, by)[0], 3);
    EXPECT_EQ(native_pixel(big.get(), bx, by)[1], 5);
  }
}

TEST(NativeImage, CopiesClipToBothImages) {
  auto src = native_image(16, 8), dst = native_image(10, 10);
  fill_coordinates(src.get());
  sketch_native_image_clearchar(dst.get(), 0, 0, 0, 0);
  // A destination x of -5 starts the source five pixels in, at column 0.
  sketch_native_image_copypixels(dst.get(), src.get(), 0, -5, 0, 0, 0, 0, 0, 0, 0, 1.0);
  EXPECT_EQ(native_pixel(dst.get(), 0, 0)[0], 5);
  // Eleven source columns remain after the first five are skipped, and the destination takes ten:
  // its last column 9 comes from source column 9 + 5 = 14.
  EXPECT_EQ(native_pixel(dst.get(), 9, 7)[0], 14);
  EXPECT_EQ(native_pixel(dst.get(), 9, 8)[3], 0);  // below the source's 8 rows

  // Rectangles far outside, huge and overflowing sizes copy nothing or stay inside.
  const long big = std::numeric_limits<long>::max();
  // Each row holds the destination rectangle followed by the source rectangle. A position plus a
  // size such as big + big does not fit in a long, so clipping must not depend on that sum.
  const long hostile[][8] = {{big, 0, big, big, 0, 0, 0, 0},     {0, 0, 0, 0, big, big, big, big},
                             {-big, -big, big, big, 0, 0, 0, 0}, {0, 0, 0, 0, -big, -big, 3, 3},
                             {3, 3, -big, -big, 2, 2, -5, -5},   {-big, 0, 4, 4, 0, 0, 4, 4}};
  // Nothing is compared here. The copies only have to finish without touching memory outside the
  // images, and the alpha that is not a number goes through the same paths.
  for (const auto& r : hostile)
    for (long flags : {0L, 1L, 2L, 4L, 12L})
      sketch_native_image_copypixels(dst.get(), src.get(), flags, r[0], r[1], r[2], r[3], r[4],
                                     r[5], r[6], r[7], std::nan(""));
  EXPECT_EQ(sketch_native_image_copypixels(dst.get(), nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), -1);
}

TEST(NativeImage, BlendingAndConstantAlpha) {
  auto src = native_image(2, 1), dst = native_image(2, 1);
  // When blending, the weight comes from the source alpha, or from the alpha argument if constant
  // alpha is also set, and the destination alpha stays 77. A source alpha of 128 gives 200 * 128
  // >> 8 = 100. Constant alpha without blending copies the colour whole and stores 0.5 as 127.
  // With no flags the alpha argument has no effect, so even 0.0 gives a plain copy.
  struct {
    long flags;
    double alpha;
    unsigned char src_alpha;
    unsigned char red, alpha_out;  // destination red 0 alpha 77, source red 200
  } cases[] = {
      {SKETCH_COPY_BLEND, 1.0, 255, 200, 77},  // weight 256: exact copy of the colour
      {SKETCH_COPY_BLEND, 0.0, 255, 0, 77},
      {SKETCH_COPY_BLEND, 1.0, 128, 100, 77},  // weight 128
      {SKETCH_COPY_BLEND | SKETCH_COPY_CONSTANT_ALPHA, 1.0, 0, 200, 77},
      {SKETCH_COPY_CONSTANT_ALPHA, 0.5, 10, 200, 127},
      {0, 0.0, 10, 200, 10},
  };
  for (const auto& c : cases) {
    sketch_native_image_clearchar(src.get(), 200, 0, 0, c.src_alpha);
    // Blending reads the destination, so both images are reset for each case and no result carries
    // over into the next.
    sketch_native_image_clearchar(dst.get(), 0, 0, 0, 77);
    sketch_native_image_copypixels(dst.get(), src.get(), c.flags, 0, 0, 0, 0, 0, 0, 0, 0, c.alpha);
    EXPECT_EQ(native_pixel(dst.get(), 1, 0)[2], c.red) << c.flags << " " << c.alpha;
    EXPECT_EQ(native_pixel(dst.get(), 1, 0)[3], c.alpha_out) << c.flags << " " << c.alpha;
  }
}

TEST(NativeImage, ChannelCopyAndAdjustment) {
  // The images share only 2 columns and 3 rows, so row 3 of the destination has to keep its old
  // values.
  auto src = native_image(3, 3), dst = native_image(2, 4);
  sketch_native_image_clearchar(src.get(), 10, 20, 30, 40);
  sketch_native_image_clearchar(dst.get(), 0, 0, 0, 100);
  // The destination channel comes before the source channel: 3 is alpha and 2 is red.
  ASSERT_EQ(sketch_native_image_copychannel(dst.get(), src.get(), 0, 3, 2, 1.0), 0);  // red → alpha
  EXPECT_EQ(native_pixel(dst.get(), 1, 2)[3], 10);
  EXPECT_EQ(native_pixel(dst.get(), 1, 3)[3], 100);  // outside the shared rows
  sketch_native_image_copychannel(dst.get(), src.get(), SKETCH_COPY_INVERT, 0, 0, 1.0);
  EXPECT_EQ(native_pixel(dst.get(), 0, 0)[0], 255 - 30);
  sketch_native_image_copychannel(dst.get(), src.get(), SKETCH_COPY_BLEND, 1, 3, 0.5);
  EXPECT_EQ(native_pixel(dst.get(), 0, 0)[1], 20);  // (0 * 128 + 40 * 128) >> 8
  EXPECT_EQ(sketch_native_image_copychannel(dst.get(), src.get(), 0, 4, 0, 1.0), -1);

  // The offset is on the 0 to 1 scale: 0.1 * 255 is 25.5, and the fraction is lost in the stored
  // byte.
  sketch_native_image_adjustchannel(src.get(), 2, 2.0, 0.1);  // 10 * 2 + 25
  EXPECT_EQ(native_pixel(src.get(), 0, 0)[2], 45);
  // The product is far beyond a byte, so the result is clamped to 255 instead of wrapping.
  sketch_native_image_adjustchannel(src.get(), 1, 1e30, 0);
  EXPECT_EQ(native_pixel(src.get(), 0, 0)[1], 255);
  sketch_native_image_adjustchannel(src.get(), 0, std::nan(""), -1e30);
  EXPECT_EQ(native_pixel(src.get(), 0, 0)[0], 0);
}

TEST(NativeImage, FlipsAndTransposition) {
  auto x = native_image(3, 2);
  fill_coordinates(x.get());
  sketch_native_image_flip(x.get(), 1, 1);
  // With both axes flipped, the first pixel holds what was in the last one, at (2, 1).
  EXPECT_EQ(native_pixel(x.get(), 0, 0)[0], 2);
  EXPECT_EQ(native_pixel(x.get(), 0, 0)[1], 1);
  auto row = native_image(3, 1);
  fill_coordinates(row.get());
  // Only the vertical flip is requested, and with a single row there is nothing to exchange, so
  // the columns keep their order.
  sketch_native_image_flip(row.get(), 0, 1);
  EXPECT_EQ(native_pixel(row.get(), 2, 0)[0], 2);

  auto t = native_image(2, 3);
  // Filled again because the flip above has moved the pixels.
  fill_coordinates(x.get());
  ASSERT_EQ(sketch_native_image_swapxy(t.get(), x.get()), 0);
  EXPECT_EQ(native_pixel(t.get(), 1, 2)[0], 2);  // t(1, 2) = x(2, 1)
  EXPECT_EQ(native_pixel(t.get(), 1, 2)[1], 1);
}

TEST(NativeImage, CopiesAnImageSurface) {
  t_jsurface* s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 3, 2);
  jgraphics_image_surface_set_pixel(s, 2, 1, 1, 0, 0, 1);
  auto x = NativeImagePtr(sketch_native_image_newfromjsurface(s));
  // The surface is destroyed before any pixel is read, so the checks below hold only if the native
  // image has its own copy of the data.
  jgraphics_surface_destroy(s);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->width, 3);
  EXPECT_EQ(native_pixel(x.get(), 2, 1)[2], 255);
  EXPECT_EQ(native_pixel(x.get(), 2, 1)[3], 255);
  EXPECT_EQ(native_pixel(x.get(), 0, 0)[3], 0);
  EXPECT_EQ(sketch_native_image_newfromjsurface(nullptr), nullptr);
}

}  // namespace
}  // namespace zub::test
