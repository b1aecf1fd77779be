// Image surfaces: making them, decoding and encoding files and memory, pixel access, locks,
// scrolling, the device offset and drawing a surface into a context.
#include "graphics/surface.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/imagecodec.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/services.h"
#include "graphics/toolkit.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/syscrypto.h"
#include "kernel/system/sysmem.h"
#include "platform/resources.h"
#include "tests/graphics/drawing.h"
#include "tests/support/hook_guard.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {


// Copies the encoder's block into a string by its size, since image bytes hold zeros, and then
// frees the block, which belongs to the caller. The pointer and size start at null and 0, so a
// type that writes nothing comes back as an empty string.
std::string encoded(t_jsurface* s, long type) {
  void* data = nullptr;
  long size = 0;
  jgraphics_write_image_surface_to_filedata(s, type, &data, &size);
  std::string out(static_cast<const char*>(data), size_t(size));
  sysmem_freeptr(data);
  return out;
}

// A small picture: red left half, blue right half, a transparent pixel at (0, 0).
Surface picture(long w = 8, long h = 4) {
  // Format 0 is ARGB, which the transparent pixel needs. The Surface owns what the create call
  // returns, and returning it by value passes that ownership to the test.
  Surface s(jgraphics_image_surface_create(0, w, h));
  // With the default width of 8, columns 0 to 3 are red and 4 to 7 blue. An odd width gives the
  // extra column to blue, since w / 2 rounds down.
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x)
      jgraphics_image_surface_set_pixel(s.get(), x, y, x < w / 2 ? 1 : 0, 0, x < w / 2 ? 0 : 1, 1);
  // Has to follow the loop, which would paint this corner red again. Tests use the corner to see
  // whether alpha survives and whether a picture landed one pixel off.
  jgraphics_image_surface_set_pixel(s.get(), 0, 0, 0, 0, 0, 0);
  return s;
}

// Encodes without line breaks. The result is read up to its terminating zero, so the size the call
// answers is not used; the text is the caller's to free.
std::string b64(const std::string& bytes) {
  char* text = nullptr;
  long size = 0;
  EXPECT_EQ(b64_encode_nonl(bytes.data(), long(bytes.size()), &text, &size), 0);
  std::string out(text);
  sysmem_freeptr(text);
  return out;
}

// A 1 × 1 GIF whose one pixel is red.
const std::string kRedGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    35);

// Reads four bytes, highest first, as PNG stores its numbers: 00 00 0b 13 gives 11 · 256 + 19 =
// 2835. Each char goes through uint8_t first, because a signed 0xff would otherwise widen to
// 0xffffffff and spoil the other bytes. The string must hold at least four bytes from the given
// position.
uint32_t be32(const std::string& s, size_t at) {
  auto b = [&](size_t i) { return uint32_t(uint8_t(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Covers the three format numbers, 0 for ARGB, 1 for RGB and 2 for a single channel, and the sizes
// at either end: nothing is ever smaller than 1 × 1, while a huge size is refused instead of being
// cut down.
TEST(Surface, CreateSizesAndFormats) {
  Surface a(jgraphics_image_surface_create(0, 0, 0));
  EXPECT_EQ(jgraphics_image_surface_get_width(a.get()), 1);
  EXPECT_EQ(jgraphics_image_surface_get_height(a.get()), 1);
  EXPECT_EQ(jgraphics_image_from_surface(a.get()).getFormat(), juce::Image::ARGB);
  Surface b(jgraphics_image_surface_create(5, 3, 2));
  EXPECT_EQ(jgraphics_image_from_surface(b.get()).getFormat(), juce::Image::SingleChannel);
  Surface c(jgraphics_image_surface_create(1, -4, 7));  // negative sizes become 1
  EXPECT_EQ(jgraphics_image_surface_get_width(c.get()), 1);
  EXPECT_EQ(jgraphics_image_surface_get_height(c.get()), 7);
  EXPECT_EQ(jgraphics_image_from_surface(c.get()).getFormat(), juce::Image::RGB);
  // 2^20 × 2^20 is 2^40 pixels, a product that would wrap to 0 in 32 bits and so slip under a
  // limit checked in that width.
  EXPECT_EQ(jgraphics_image_surface_create(0, 1 << 20, 1 << 20), nullptr);  // beyond the budget
  EXPECT_EQ(jgraphics_image_surface_get_width(nullptr), 0);
  // A new ARGB surface starts out transparent, without a clear call.
  EXPECT_EQ(pixel(a.get(), 0, 0), kClear);
}

TEST(Surface, PixelsRoundTripAsBytes) {
  Surface s(jgraphics_image_surface_create(0, 4, 4));
  // Channels are scaled by 255, rounded and clamped: 0.5 gives 127.5 and so 128, 0.2 gives 51, and
  // 1.2 is held at 255. Alpha is 1, so premultiplying leaves the colours as they are.
  jgraphics_image_surface_set_pixel(s.get(), 1, 2, 0.5, 0.2, 1.2, 1.0);
  EXPECT_EQ(pixel(s.get(), 1, 2), (Rgba8{128, 51, 255, 255}));
  jgraphics_image_surface_set_pixel(s.get(), 9, 9, 1, 1, 1, 1);  // outside: nothing
  EXPECT_EQ(pixel(s.get(), 9, 9), kClear);
  jgraphics_image_surface_clear(s.get(), 0, 0, 4, 4);
  EXPECT_EQ(pixel(s.get(), 1, 2), kClear);
}

// The surface uses the caller's buffer as its pixels: drawing must show up in the buffer at once,
// and the release callback must run once, when the surface goes and not before.
TEST(Surface, CallerMemoryIsDrawnInPlaceAndReleased) {
  static int released = 0;
  // Set again on entry because the static keeps its count when the test is repeated in one
  // process.
  released = 0;
  // 80 bytes are four rows of 20: 16 bytes of pixels and 4 of padding. The padding shows whether
  // rows are found by the stride given or by the width.
  std::vector<uint8_t> mem(4 * 4 * 4 + 16, 0);
  {
    // The callback gets the last argument back, here the address of the counter.
    Surface s(jgraphics_image_surface_create_for_data(
        mem.data(), 0, 4, 4, 20, [](void* arg) { ++*static_cast<int*>(arg); }, &released));
    ASSERT_TRUE(s);
    // Declared after the surface, so it is destroyed first and holds nothing of the surface when
    // the block ends.
    Context g(jgraphics_create(s.get()));
    jgraphics_set_source_rgb(g.get(), 1, 0, 0);
    jgraphics_rectangle_fill_fast(g.get(), 1, 1, 1, 1);
    // Row 1, pixel 1: B, G, R, A in memory.
    EXPECT_EQ((std::vector<int>{mem[20 + 4], mem[20 + 5], mem[20 + 6], mem[20 + 7]}),
              (std::vector<int>{0, 0, 255, 255}));
    // A copy of the image does not touch the caller's memory.
    juce::Image copy = jgraphics_image_from_surface(s.get()).createCopy();
    // Byte 26 is the red of row 1, pixel 1. Painting the copy blue would turn it to 0 if the copy
    // still shared the buffer.
    copy.setPixelAt(1, 1, juce::Colours::blue);
    EXPECT_EQ(mem[20 + 6], 255);
    EXPECT_EQ(copy.getPixelAt(2, 1).getAlpha(), 0);
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);
  // Rows shorter than the width would let the toolkit run past them.
  EXPECT_EQ(jgraphics_image_surface_create_for_data(mem.data(), 0, 4, 4, 15, nullptr, nullptr),
            nullptr);
  // Single-channel data is one byte per pixel.
  std::vector<uint8_t> alpha(3 * 2, 0);
  // Three bytes to a row without padding, so pixel (2, 1) is byte 1 · 3 + 2 = 5. Its value is the
  // alpha, as the colour passed is black.
  Surface a(jgraphics_image_surface_create_for_data(alpha.data(), 2, 3, 2, 3, nullptr, nullptr));
  ASSERT_TRUE(a);
  jgraphics_image_surface_set_pixel(a.get(), 2, 1, 0, 0, 0, 1);
  EXPECT_EQ(alpha[5], 255);
}

// The pixels are changed in the caller's own buffer as the surface is made, which is why the
// checks look at the vectors and not at the surfaces.
TEST(Surface, PremultipliesTheCallersPixels) {
  // B, G, R, A in memory.
  std::vector<uint8_t> mem = {0, 100, 255, 128, 10, 20, 30, 255, 10, 20, 30, 0};
  Surface s(
      jgraphics_image_surface_create_for_data_premult(mem.data(), 0, 3, 1, 12, nullptr, nullptr));
  // At alpha 128 the green 100 becomes 50 and the red 255 becomes 127, one below what dividing by
  // 255 would give. The opaque pixel keeps its values, and the one with alpha 0 loses its colour
  // altogether.
  EXPECT_EQ(mem, (std::vector<uint8_t>{0, 50, 127, 128, 10, 20, 30, 255, 0, 0, 0, 0}));
  // Other formats are left alone.
  std::vector<uint8_t> rgb = {10, 20, 30};
  Surface r(
      jgraphics_image_surface_create_for_data_premult(rgb.data(), 1, 1, 1, 3, nullptr, nullptr));
  EXPECT_EQ(rgb, (std::vector<uint8_t>{10, 20, 30}));
}

// A lock answers a pointer straight into the pixels together with the line and pixel strides, and
// must be given back through the matching unlock call with that same pointer.
TEST(Surface, LocksCoverRectanglesInsideTheImage) {
  Surface s(jgraphics_image_surface_create(0, 10, 10));
  long ls = 0, ps = 0;
  unsigned char* a = jgraphics_image_surface_lockpixels(s.get(), 0, 0, 10, 10, &ls, &ps);
  ASSERT_NE(a, nullptr);
  // Ten ARGB pixels of 4 bytes make a line of 40, with no padding.
  EXPECT_EQ(ls, 40);
  EXPECT_EQ(ps, 4);
  // A second lock releases the first; its pointer is the rectangle's first pixel.
  unsigned char* b = jgraphics_image_surface_lockpixels(s.get(), 2, 3, 4, 4, &ls, &ps);
  // Three lines down and two pixels across: 3 · 40 + 2 · 4 = 128 bytes past the first lock's
  // pointer. The strides stay those of the whole image, not of the 4 × 4 rectangle.
  EXPECT_EQ(b, a + 3 * 40 + 2 * 4);
  b[0] = 255, b[1] = 0, b[2] = 0, b[3] = 255;  // blue
  jgraphics_image_surface_unlockpixels(s.get(), b);
  EXPECT_EQ(pixel(s.get(), 2, 3), kBlue);
  // Both strides may be null when the caller reads one pixel and has no need of them. The first
  // byte is the blue channel just written.
  const unsigned char* r =
      jgraphics_image_surface_lockpixels_readonly(s.get(), 2, 3, 1, 1, nullptr, nullptr);
  EXPECT_EQ(r[0], 255);
  jgraphics_image_surface_unlockpixels_readonly(s.get(), r);
  // Rectangles are refused, not clipped. The cases start left of the image, end at 11 in an image
  // of 10, are one pixel too wide, and have an empty width and a negative height.
  struct Case {
    long x, y, w, h;
  } outside[] = {{-1, 0, 2, 2}, {9, 9, 2, 2}, {0, 0, 11, 1}, {5, 5, 0, 3}, {0, 0, 1, -1}};
  for (const Case& c : outside)
    EXPECT_EQ(jgraphics_image_surface_lockpixels(s.get(), c.x, c.y, c.w, c.h, &ls, &ps), nullptr)
        << c.x << " " << c.y << " " << c.w << " " << c.h;
  EXPECT_EQ(jgraphics_image_surface_lockpixels(nullptr, 0, 0, 1, 1, &ls, &ps), nullptr);
}

// Moving the whole image down by 10 takes the red pixel from row 5 to row 15 and leaves the top
// ten rows without valid content; those come back as a path for the caller to redraw.
TEST(Surface, ScrollMovesPixelsAndAnswersTheStaleArea) {
  Surface s(jgraphics_image_surface_create(0, 100, 100));
  jgraphics_image_surface_set_pixel(s.get(), 5, 5, 1, 0, 0, 1);
  t_jpath* stale = nullptr;
  jgraphics_image_surface_scroll(s.get(), 0, 0, 100, 100, 0, 10, &stale);
  EXPECT_EQ(pixel(s.get(), 5, 15), kRed);
  ASSERT_NE(stale, nullptr);
  juce::Rectangle<float> b = jgraphics_juce_path_from_path(stale).getBounds();
  EXPECT_EQ(b, juce::Rectangle<float>(0, 0, 100, 10));
  // The path is made by the scroll call and belongs to the caller.
  jgraphics_path_destroy(stale);
  // Distances far beyond the image must be clipped before anything is copied. Null says the caller
  // does not want the stale area.
  jgraphics_image_surface_scroll(s.get(), 0, 0, 100, 100, 1000, -4000, nullptr);  // clipped away
}

// The context is made before the offset is set, so this also checks that a change reaches contexts
// already drawing on the surface.
TEST(Surface, DeviceOffsetMovesTheOriginByTheRoundedChange) {
  Surface s(jgraphics_image_surface_create(0, 30, 4));
  Context g(jgraphics_create(s.get()));
  // The stored offset stays 10.5, but the origin moves by whole pixels: 10.5 rounds to 11.
  jgraphics_surface_set_device_offset(s.get(), 10.5, 0);
  double x = 0, y = 0;
  jgraphics_surface_get_device_offset(s.get(), &x, nullptr);
  EXPECT_EQ(x, 10.5);
  jgraphics_rectangle_fill_fast(g.get(), 0, 0, 1, 1);
  EXPECT_EQ(pixel(s.get(), 11, 0), kBlack);  // +11
  EXPECT_EQ(pixel(s.get(), 10, 0), kClear);
  // The origin moves by the rounded difference from the last offset, not to the rounded new
  // offset. It goes from 11 to 11 - 10 = 1, so drawing at 0 lands in column 1 although the stored
  // offset reads 0.
  jgraphics_surface_set_device_offset(s.get(), 0, 0);  // round(-10.5) = -10
  // Row 2 keeps this pixel apart from the one drawn in row 0 under the first offset.
  jgraphics_rectangle_fill_fast(g.get(), 0, 2, 1, 1);
  EXPECT_EQ(pixel(s.get(), 1, 2), kBlack);
  EXPECT_EQ(pixel(s.get(), 0, 2), kClear);
  jgraphics_surface_get_device_offset(s.get(), &x, &y);
  EXPECT_EQ(x, 0);
}

// The picture's red and blue halves tell which part of the source was drawn, and the canvas starts
// clear, so each draw can be checked by its edges.
TEST(Surface, DrawScalesAndTakesTheSourceAlpha) {
  Surface src = picture(8, 4);
  Canvas c(40, 40);
  t_jgraphics* g = c.g.get();
  // Four columns spread over 16 and four rows over 8, so the target covers x 10 to 25 and y 10 to
  // 17. The two clear pixels lie just outside it.
  jgraphics_image_surface_draw(g, src.get(), {4, 0, 4, 4}, {10, 10, 16, 8});  // the blue half
  EXPECT_EQ(c.at(12, 12), kBlue);
  EXPECT_EQ(c.at(23, 15), kBlue);
  EXPECT_EQ(c.at(27, 17), kClear);
  EXPECT_EQ(c.at(8, 10), kClear);
  // Counts the touched pixels, so a blurred or widened edge fails even where the sampled points
  // are right.
  EXPECT_EQ(c.covered(0, 0, 40, 30), 16 * 8);
  // Only the alpha of the current source counts: the black does not tint the image, so red stays
  // near 255 while alpha falls to about 128.
  jgraphics_set_source_rgba(g, 0, 0, 0, 0.5);
  jgraphics_image_surface_draw(g, src.get(), {0, 0, 8, 4}, {0, 30, 8, 4});
  const Rgba8 half = c.at(2, 31);
  EXPECT_GE(half.r, 250);
  EXPECT_NEAR(half.a, 128, 1);
  // Unscaled at the rounded origin.
  jgraphics_set_source_rgba(g, 0, 0, 0, 1);
  // Pixel (21, 30) decides the rounding. With the origin at 20 it shows the source's red (1, 0);
  // at 21 it would show the transparent corner instead. The blue check would pass either way.
  jgraphics_translate(g, 20.5, 30.4);
  jgraphics_image_surface_draw_fast(g, src.get());
  EXPECT_EQ(c.at(20 + 7, 30 + 1), kBlue);  // 20.5 rounds to even: 20
  EXPECT_EQ(c.at(21, 30), kRed);
}

// Writes the picture to memory and reads it back. PNG must return the pixels unchanged,
// transparent corner included, while JPEG is lossy and is checked within limits.
TEST(Surface, EncodesAndDecodesMemory) {
  Surface s = picture();
  std::string png = encoded(s.get(), 0);
  ASSERT_GT(png.size(), 8u);
  // A PNG file starts with the byte 0x89, so its letters begin at index 1.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  Surface back(jgraphics_image_surface_create_from_filedata(png.data(), long(png.size())));
  ASSERT_TRUE(back);
  EXPECT_EQ(pixel(back.get(), 0, 0), kClear);
  EXPECT_EQ(pixel(back.get(), 1, 0), kRed);
  EXPECT_EQ(pixel(back.get(), 7, 3), kBlue);

  std::string jpeg = encoded(s.get(), 1);
  EXPECT_EQ(uint8_t(jpeg[0]), 0xff);
  Surface j(jgraphics_image_surface_create_from_filedata(jpeg.data(), long(jpeg.size())));
  ASSERT_TRUE(j);
  EXPECT_EQ(jgraphics_image_from_surface(j.get()).getFormat(), juce::Image::RGB);  // as decoded
  // Pixel (7, 2) is at the far side of the blue half, away from the red edge that compression
  // smears.
  Rgba8 p = pixel(j.get(), 7, 2);
  EXPECT_LT(p.r, 60);
  EXPECT_GT(p.b, 200);

  EXPECT_TRUE(encoded(s.get(), 7).empty());  // other types: nothing

  Surface gif(jgraphics_image_surface_create_from_filedata(kRedGif.data(), long(kRedGif.size())));
  ASSERT_TRUE(gif);
  EXPECT_EQ(pixel(gif.get(), 0, 0), kRed);

  // Not image data, cut short, or too large a picture: no surface.
  EXPECT_EQ(jgraphics_image_surface_create_from_filedata("hello world", 11), nullptr);
  // Twenty bytes take off the closing 12-byte IEND chunk and reach into the chunk before it, so
  // the picture itself is incomplete.
  EXPECT_EQ(jgraphics_image_surface_create_from_filedata(png.data(), long(png.size()) - 20),
            nullptr);
  // Forty bytes keep the JPEG signature but end long before the picture's data, so recognising the
  // format is not enough.
  EXPECT_EQ(jgraphics_image_surface_create_from_filedata(jpeg.data(), 40), nullptr);
  EXPECT_EQ(jgraphics_image_surface_create_from_filedata(nullptr, 10), nullptr);
  EXPECT_EQ(jgraphics_image_surface_create_from_filedata(png.data(), 0), nullptr);
}

// Reads a whole file from the source tree in binary mode. A file that cannot be opened gives an
// empty string, which the caller must test for, so that a missing file is reported by name and not
// taken for a decoding failure.
std::string read_seed(const std::string& name) {
  const std::string path =
      std::string(ZUB_SOURCE_DIR) + "/tests/fuzz/corpus/imagefile_fuzz/" + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string out;
  if (!f) return out;
  char buf[4096];
  // Only the n bytes just read are appended; the loop ends when fread answers 0, at the end of the
  // file or on an error.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// The readers give the toolkit's images for every kind of file its decoders take, and stop on
// broken ones.
TEST(Surface, DecodesEveryKindOfFile) {
  // Each row gives the size and pixel format a file must decode to. Where the size is 0 the
  // decoder must refuse the file, and the row's format is not looked at.
  struct Case {
    const char* name;
    int w, h;  // 0: no image
    juce::Image::PixelFormat format;
  } cases[] = {
      {"rgba.png", 8, 6, juce::Image::ARGB},         {"rgb_interlaced.png", 9, 7, juce::Image::RGB},
      {"palette_trns.png", 8, 4, juce::Image::ARGB}, {"palette_2bit.png", 7, 3, juce::Image::RGB},
      {"grey16_trns.png", 5, 5, juce::Image::ARGB},  {"grey_alpha.png", 4, 4, juce::Image::ARGB},
      {"baseline.jpg", 16, 8, juce::Image::RGB},     {"progressive.jpg", 17, 9, juce::Image::RGB},
      {"grey.jpg", 8, 8, juce::Image::RGB},          {"cmyk.jpg", 0, 0, juce::Image::RGB},
      {"truncated.png", 0, 0, juce::Image::RGB},     {"oversized.png", 0, 0, juce::Image::RGB},
      {"oversized.jpg", 0, 0, juce::Image::RGB},     {"oversized.gif", 0, 0, juce::Image::RGB},
      {"red1x1.gif", 1, 1, juce::Image::RGB},        {"transparent.gif", 7, 6, juce::Image::ARGB},
      {"interlaced.gif", 7, 6, juce::Image::RGB},
  };
  for (const Case& k : cases) {
    const std::string bytes = read_seed(k.name);
    ASSERT_FALSE(bytes.empty()) << k.name;
    const juce::Image ours = gfx::decode_image(bytes.data(), bytes.size());
    // Nothing more can be compared for a refused file, and the size checks below would fail on an
    // invalid image.
    if (k.w == 0) {
      EXPECT_FALSE(ours.isValid()) << k.name;
      continue;
    }
    ASSERT_TRUE(ours.isValid()) << k.name;
    EXPECT_EQ(ours.getWidth(), k.w) << k.name;
    EXPECT_EQ(ours.getHeight(), k.h) << k.name;
    EXPECT_EQ(ours.getFormat(), k.format) << k.name;
    // Picks out PNG, whose second byte is 'P', and JPEG, which starts with 0xff. GIF files have
    // 'I' there and are checked against a known pattern further down.
    if (bytes[1] == 'P' || uint8_t(bytes[0]) == 0xff) {
      // The toolkit's own decoders are safe on whole files: the pixels are theirs.
      const juce::Image theirs = juce::ImageFileFormat::loadFrom(bytes.data(), bytes.size());
      // Stops the test on a difference in format, since comparing pixels would then only repeat
      // the same failure for the whole image.
      ASSERT_EQ(theirs.getFormat(), ours.getFormat()) << k.name;
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x)
          ASSERT_EQ(ours.getPixelAt(x, y), theirs.getPixelAt(x, y))
              << k.name << " " << x << "," << y;
    }
  }
  // The GIFs hold colour (x·3 + y) mod 4 of red, green, blue and white; white is transparent
  // in one of them.
  const juce::Colour colours[4] = {juce::Colours::red, juce::Colour(0xff00ff00),
                                   juce::Colours::blue, juce::Colours::white};
  for (const char* name : {"transparent.gif", "interlaced.gif"}) {
    const std::string bytes = read_seed(name);
    const juce::Image img = gfx::decode_image(bytes.data(), bytes.size());
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 7; ++x) {
        // A step right changes the index by 3 and a step down by 1, so neighbours always differ
        // and a shifted line shows. Pixel (1, 0) gives 3, white or transparent; pixel (2, 3) gives
        // 9 mod 4 = 1, green.
        const int i = (x * 3 + y) % 4;
        const juce::Colour want =
            i == 3 && img.hasAlphaChannel() ? juce::Colours::transparentBlack : colours[i];
        ASSERT_EQ(img.getPixelAt(x, y), want) << name << " " << x << "," << y;
      }
  }
  // The length is written out because the string is a temporary. It lives until the whole
  // expression ends, so its bytes stay valid through the decoding.
  EXPECT_EQ(gfx::decode_image(read_seed("red1x1.gif").data(), 35).getPixelAt(0, 0),
            juce::Colours::red);
}

// Both headers claim a size the following data does not have, and each is otherwise well formed,
// so the size has to be the reason for refusal.
TEST(Surface, HeadersOverThePixelBudgetAreRefusedBeforeDecoding) {
  // A PNG header of 20000 × 20000 pixels and nothing after it.
  Surface s = picture();
  std::string png = encoded(s.get(), 0);
  std::string big = png;
  const uint8_t size[8] = {0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20};
  // Width and height start at byte 16, after the 8-byte signature and the length and type of the
  // IHDR chunk. 0x4e20 is 20000, and 20000² is 400 million pixels against a budget of 16384²,
  // about 268 million.
  big.replace(16, 8, reinterpret_cast<const char*>(size), 8);
  // The checksum covers the chunk's type and its 13 bytes of data, 17 bytes from offset 12, and is
  // stored right behind them at 29. Left as it was, it would let the file be refused for a bad
  // checksum and the budget would go untested.
  const uLong crc = crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(big.data() + 12), 17);
  for (int i = 0; i < 4; ++i) big[29 + size_t(i)] = char(crc >> (24 - 8 * i));
  EXPECT_EQ(jgraphics_image_surface_create_from_filedata(big.data(), long(big.size())), nullptr);
  // The same for a GIF's first image.
  std::string gif = kRedGif;
  // The image block starts at byte 19, after the 13 header bytes and a palette of two colours. Its
  // width and height are bytes 24 to 27, so both become 65535.
  gif[24] = gif[25] = gif[26] = gif[27] = char(0xff);
  EXPECT_EQ(jgraphics_image_surface_create_from_filedata(gif.data(), long(gif.size())), nullptr);
  // A smaller budget refuses the small picture too.
  gfx::set_image_pixel_budget(16);
  EXPECT_EQ(jgraphics_image_surface_create_from_filedata(png.data(), long(png.size())), nullptr);
  // The budget is shared by the whole process, so it must go back up or later tests could not load
  // their pictures. The same bytes then decode again, which shows that only the budget had refused
  // them.
  gfx::set_image_pixel_budget(int64_t(16384) * 16384);
  EXPECT_NE(Surface(jgraphics_image_surface_create_from_filedata(png.data(), long(png.size()))),
            nullptr);
}

TEST(Surface, Base64TextAndTheMissingImage) {
  Surface s = picture();
  char* text = nullptr;
  long length = 0;
  jgraphics_write_image_surface_to_base64(s.get(), 0, &text, &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(size_t(length), std::strlen(text));
  Surface back(jgraphics_image_surface_create_from_base64(text, length));
  sysmem_freeptr(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(pixel(back.get(), 7, 3), kBlue);

  // Valid base64 of something that is no image: the built-in picture.
  std::string notes = b64("just some notes, not a picture");
  Surface missing(jgraphics_image_surface_create_from_base64(notes.data(), long(notes.size())));
  ASSERT_TRUE(missing);
  // The size and two sampled greys identify the built-in picture.
  EXPECT_EQ(jgraphics_image_surface_get_width(missing.get()), 512);
  EXPECT_EQ(jgraphics_image_surface_get_height(missing.get()), 512);
  EXPECT_EQ(pixel(missing.get(), 2, 2), (Rgba8{129, 129, 129, 255}));
  EXPECT_EQ(pixel(missing.get(), 12, 256), (Rgba8{174, 174, 174, 255}));
  EXPECT_EQ(jgraphics_image_surface_create_from_base64("!!!!", 4), nullptr);
  EXPECT_EQ(jgraphics_image_surface_create_from_base64(nullptr, 4), nullptr);
  EXPECT_EQ(jgraphics_image_surface_create_from_base64(notes.data(), 0), nullptr);
}

// Follows the resolution into the file byte by byte, with a second file written without one to
// compare against.
TEST(Surface, WritesPngWithTheResolution) {
  TempPaths paths;
  Surface s = picture();
  // PNG stores pixels per metre: 72 per inch is 72 / 0.0254 = 2834.6, rounded to 2835. A
  // resolution of 0 leaves the chunk out.
  EXPECT_EQ(jgraphics_image_surface_writepng(s.get(), "dpi.png", paths.id(), 72), 0);
  EXPECT_EQ(jgraphics_image_surface_writepng(s.get(), "plain.png", paths.id(), 0), 0);
  const std::string dpi = paths.read("dpi.png"), plain = paths.read("plain.png");
  EXPECT_EQ(plain.find("pHYs"), std::string::npos);
  const size_t at = dpi.find("pHYs");
  // The signature takes 8 bytes and IHDR 25, so the next chunk starts at 33, and its type follows
  // 4 bytes of length.
  ASSERT_EQ(at, 33u + 4);  // the chunk right after IHDR
  EXPECT_EQ(be32(dpi, at - 4), 9u);
  EXPECT_EQ(be32(dpi, at + 4), 2835u);
  EXPECT_EQ(be32(dpi, at + 8), 2835u);
  EXPECT_EQ(dpi[at + 12], 1);  // metres
  // The checksum runs over the 4 bytes of type and 9 of data, and is stored 13 bytes after the
  // type.
  const uLong crc = crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(dpi.data() + at), 13);
  EXPECT_EQ(be32(dpi, at + 13), uint32_t(crc));
  // The chunk adds 4 bytes of length, 4 of type, 9 of data and 4 of checksum, and nothing else may
  // differ in size.
  EXPECT_EQ(dpi.size(), plain.size() + 21);
  // Read back through the file path.
  Surface back(jgraphics_image_surface_create_from_file("dpi.png", paths.id()));
  ASSERT_TRUE(back);
  EXPECT_EQ(pixel(back.get(), 1, 1), kRed);
  // An existing file is replaced, not rewritten in place.
  paths.write("old.png", std::string(100000, 'x'));
  EXPECT_EQ(jgraphics_image_surface_writepng(s.get(), "old.png", paths.id(), 0), 0);
  // Any of the 100000 old bytes left behind the new, shorter picture would make the contents
  // differ.
  EXPECT_EQ(paths.read("old.png"), plain);
  EXPECT_EQ(jgraphics_image_surface_writepng(nullptr, "x.png", paths.id(), 0), -1);
  EXPECT_EQ(jgraphics_image_surface_writepng(s.get(), "no/such/folder.png", paths.id(), 0), -1);
}

TEST(Surface, WritesJpegAndSingleChannelPng) {
  TempPaths paths;
  Surface s = picture();
  EXPECT_EQ(jgraphics_image_surface_writejpeg(s.get(), "p.jpg", paths.id()), 0);
  Surface j(jgraphics_image_surface_create_from_file("p.jpg", paths.id()));
  ASSERT_TRUE(j);
  EXPECT_EQ(jgraphics_image_from_surface(j.get()).getFormat(), juce::Image::ARGB);  // files: ARGB
  // JPEG changes values slightly, so a well-saturated red is enough here.
  EXPECT_GT(pixel(j.get(), 1, 2).r, 200);
  // A single-channel picture goes out as white with its alpha.
  Surface a(jgraphics_image_surface_create(2, 4, 4));
  jgraphics_image_surface_set_pixel(a.get(), 3, 3, 0, 0, 0, 1);
  EXPECT_EQ(jgraphics_image_surface_writepng(a.get(), "a.png", paths.id(), 0), 0);
  Surface back(jgraphics_image_surface_create_from_file("a.png", paths.id()));
  ASSERT_TRUE(back);
  EXPECT_EQ(pixel(back.get(), 3, 3), kWhite);
  EXPECT_EQ(pixel(back.get(), 0, 0).a, 0);
}

// Goes through the ways a file can fail to load, then publishes an importer and asks for the same
// unreadable file again.
TEST(Surface, FilesNeedAFolderAndFallBackToTheImporter) {
  TempPaths paths;
  Surface s = picture();
  ASSERT_EQ(jgraphics_image_surface_writepng(s.get(), "p.png", paths.id(), 0), 0);
  EXPECT_EQ(jgraphics_image_surface_create_from_file("p.png", 0), nullptr);  // path id 0
  EXPECT_EQ(jgraphics_image_surface_create_from_file("none.png", paths.id()), nullptr);
  paths.write("movie.mov", "not an image the toolkit reads");
  EXPECT_EQ(jgraphics_image_surface_create_from_file("movie.mov", paths.id()), nullptr);

  // The movie-image importer, when its functions are published, reads what the toolkit cannot.
  static std::string asked;
  // The importer is found by name: gensym answers the same symbol for the same text, and the
  // function hangs in its thing slot. The plus sign turns each lambda into a plain function
  // pointer, so they cannot capture, and the name asked for goes into a static.
  symbol* installed = gensym("qtimage_qt_installed");
  symbol* create = gensym("qtimage_image_surface_create_from_qtfile");
  installed->thing = reinterpret_cast<void*>(+[](long) -> long { return 1; });
  create->thing = reinterpret_cast<void*>(+[](const char* name, int16_t) -> t_jsurface* {
    asked = name;
    return jgraphics_image_surface_create(0, 3, 3);
  });
  Surface m(jgraphics_image_surface_create_from_file("movie.mov", paths.id()));
  // Cleared before the assertion, which leaves the test when it fails. Later tests would otherwise
  // find the importer and get a surface where they expect none.
  installed->thing = nullptr;
  create->thing = nullptr;
  ASSERT_TRUE(m);
  EXPECT_EQ(asked, "movie.mov");
  EXPECT_EQ(jgraphics_image_surface_get_width(m.get()), 3);
}

// The matrix family's movie object, as far as the image reader uses it: a box class whose inner
// object answers "frameasjsurface" with a surface in the symbol slot of its answer.
struct MovieLog {
  // Holds in order what the movie object was asked to do. It is global because the class methods
  // are plain functions and have no other way to reach the test.
  std::vector<std::string> calls;
  object* inner = nullptr;
  bool nested = false;
};
MovieLog g_movie;

// Looks the class up by name, so it works only after the test has registered it among the boxes.
void* movie_new() {
  return object_alloc(class_findbyname(gensym("box"), gensym("kyv.movie")));
}
// Records the path it was given and the number of arguments, then tries a second read from inside
// the first, which only a method called during a read can do.
long movie_frame(object*, symbol*, long ac, atom* av, atom* rv) {
  g_movie.calls.push_back(std::string("frameasjsurface ") + atom_getsym(av)->name + " " +
                          std::to_string(ac));
  // A nested read while this one runs gets nothing.
  g_movie.nested = jgraphics_image_surface_create_from_kyv_movie("/other") != nullptr;
  // The answer carries the surface pointer in the place of a symbol. The surface passes to the
  // reader, and the test's Surface releases it in the end.
  atom_setsym(rv, reinterpret_cast<symbol*>(jgraphics_image_surface_create(0, 6, 2)));
  return 0;
}
void* movie_dispose(object*) {
  g_movie.calls.push_back("dispose");
  return nullptr;
}

// Asks for the same file three times: without the class, with the class but no library, and with
// both. Only the last may give a surface, so each part is shown to be needed.
TEST(Surface, MovieObjectReadsWhatNothingElseCan) {
  TempPaths paths;
  paths.write("clip.mov", "a movie, not a picture");
  // Without the class or the matrix library: nothing.
  EXPECT_EQ(jgraphics_image_surface_create_from_file("clip.mov", paths.id()), nullptr);
  zubclass* box =
      class_new("kyv.movie", zub::to_method(&movie_new), nullptr, sizeof(object), nullptr, 0);
  class_register(gensym("box"), box);
  zubclass* inner = class_new("kyv_movie_inner", nullptr, nullptr, sizeof(object), nullptr, 0);
  // ATYPE_GIMMEBACK gives the method an argument list and an atom to answer in, matching the
  // parameters of movie_frame.
  class_addmethod(inner, zub::to_method(&movie_frame), "frameasjsurface", ATYPE_GIMMEBACK, 0);
  class_addmethod(inner, zub::to_method(&movie_dispose), "dispose", 0);
  class_register(gensym("nobox"), inner);
  g_movie.inner = static_cast<object*>(object_alloc(inner));
  EXPECT_EQ(jgraphics_image_surface_create_from_file("clip.mov", paths.id()), nullptr);  // no library
  HookGuard init(
      gfx::matrix_services().kyv_init, +[]() -> long { return 1; });
  // Stands in for the step from the box to the object inside it, and always hands out the one
  // inner object made above.
  HookGuard wrap(
      gfx::matrix_services().kyv_box_inner, +[](object*) -> object* { return g_movie.inner; });
  Surface m(jgraphics_image_surface_create_from_file("clip.mov", paths.id()));
  ASSERT_TRUE(m);
  EXPECT_EQ(jgraphics_image_surface_get_width(m.get()), 6);
  char full[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(paths.id(), "clip.mov", full), 0);  // the path in Zub's own style
  // Comparing the whole list checks the order too: one frame is read, with the full path and four
  // arguments, and the object is disposed of afterwards, once.
  EXPECT_EQ(g_movie.calls,
            (std::vector<std::string>{"frameasjsurface " + std::string(full) + " 4", "dispose"}));
  EXPECT_FALSE(g_movie.nested);
  // The test allocated the inner object itself, so it also frees it, after the calls have been
  // compared.
  object_free(g_movie.inner);
}

// A file inside a collective cannot be opened directly, so the reader asks a service for a
// temporary copy, loads that and deletes it. The service is replaced here by one that knows a
// single file.
TEST(Surface, CollectiveFilesAreReadThroughATemporaryCopy) {
  TempPaths paths;
  Surface s = picture();
  const std::string png = encoded(s.get(), 0);
  // A collective (positive path id) that holds "c.png": the copy lands in the folder.
  static TempPaths* folder = nullptr;
  static std::string content;
  // The replacement is a plain function and cannot capture, so the folder and the bytes reach it
  // through statics, which are filled before the reader is called.
  folder = &paths;
  content = png;
  HookGuard copy(
      file_services().path_copytotempfile,
      +[](int16_t path, const char* name, int16_t* outpath, char* outname) -> int16_t {
        // Any other path id or name fails, which the second request below relies on.
        if (path != 12 || std::strcmp(name, "c.png") != 0) return -1;
        folder->write("tmp-c.png", content);
        *outpath = folder->id();
        // The copy may have another folder and name than the file asked for, and the reader has to
        // use the pair answered here.
        std::strcpy(outname, "tmp-c.png");
        return 0;
      });
  Surface c(jgraphics_image_surface_create_from_file("c.png", 12));
  ASSERT_TRUE(c);
  EXPECT_EQ(pixel(c.get(), 7, 3), kBlue);
  EXPECT_FALSE(paths.exists("tmp-c.png"));  // deleted afterwards
  // Created only now, so it records the failing request and not the successful one.
  RecordingConsole console;
  EXPECT_EQ(jgraphics_image_surface_create_from_file("other.png", 12), nullptr);
  EXPECT_TRUE(
      console.has(1, "jgraphics_image_surface_create_from_file: unable to write temp file"));
}

// Requests for the same file share one surface for as long as someone holds it, and each request
// adds a reference that must be given back.
TEST(Surface, ReferencedSurfacesAreSharedWhileHeld) {
  TempPaths paths;
  Surface s = picture();
  ASSERT_EQ(jgraphics_image_surface_writepng(s.get(), "shared.png", paths.id(), 0), 0);
  // Kept as plain pointers, not Surface, so that the test can compare them and choose when each
  // reference is dropped.
  t_jsurface* a = jgraphics_image_surface_create_referenced("shared.png", paths.id());
  t_jsurface* b = jgraphics_image_surface_create_referenced("shared.png", paths.id());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refcount, 2);
  jgraphics_surface_destroy(a);
  jgraphics_surface_destroy(b);
  // Gone with the last reference: the next request reads the file again.
  Surface blue(jgraphics_image_surface_create(0, 2, 2));
  jgraphics_image_surface_set_pixel(blue.get(), 0, 0, 0, 0, 1, 1);
  ASSERT_EQ(jgraphics_image_surface_writepng(blue.get(), "shared.png", paths.id(), 0), 0);
  Surface c(jgraphics_image_surface_create_referenced("shared.png", paths.id()));
  ASSERT_TRUE(c);
  EXPECT_EQ(jgraphics_image_surface_get_width(c.get()), 2);
  EXPECT_EQ(c->refcount, 1);
  EXPECT_EQ(jgraphics_image_surface_create_referenced("missing.png", paths.id()), nullptr);
}

TEST(Surface, SupportedFilesFollowTheFileTypeTable) {
  // A suffix registered as an image (flag 2) is supported; one registered otherwise is not.
  fileformat_add(gensym(".zimg"), gensym("ZIMG"), 2 | 1, gensym("test image"), gensym(""));
  fileformat_add(gensym(".znot"), gensym("ZNOT"), 1, gensym("test text"), gensym(""));
  EXPECT_EQ(jgraphics_image_file_supported("a.zimg"), 2);
  EXPECT_EQ(jgraphics_image_file_supported("a.znot"), 0);
  EXPECT_EQ(jgraphics_image_file_supported("a.unknownsuffix"), 0);
}

// Builds a small bundle on disk and reads from it an image and a plain block of data, both by
// names without a suffix.
TEST(Surface, BundleResources) {
  TempPaths paths;
  Surface s = picture();
  const std::string png = encoded(s.get(), 0);
  std::filesystem::create_directories(paths.folder() + "/B.zubext/Contents/Resources");
  paths.write("B.zubext/Contents/Resources/icon.png", png);
  paths.write("B.zubext/Contents/Resources/notes", "plain");
  const platform::ResourceBundle bundle =
      platform::resource_bundle_for_folder(paths.folder() + "/B.zubext");
  // The name is given without ".png"; the suffix is found by the lookup.
  Surface r(jgraphics_image_surface_create_from_resource(&bundle, "icon"));
  ASSERT_TRUE(r);
  EXPECT_EQ(pixel(r.get(), 7, 3), kBlue);
  EXPECT_EQ(jgraphics_image_surface_create_from_resource(&bundle, "nothing"), nullptr);
  EXPECT_EQ(jgraphics_image_surface_create_from_resource(nullptr, "icon"), nullptr);

  void* data = nullptr;
  long size = 0;
  atom types[1];
  atom_setsym(types, gensym("txt"));
  // The type "txt" asks for notes.txt, which does not exist, and the lookup falls back to the bare
  // name.
  EXPECT_EQ(jgraphics_get_resource_data(&bundle, "notes", 1, types, &data, &size), 0);
  ASSERT_NE(data, nullptr);  // found without a type
  EXPECT_EQ(std::string(static_cast<char*>(data), size_t(size)), "plain");
  sysmem_freeptr(data);
  // The call answers 0 even when it finds nothing, so the pointer is the only sign. Without this
  // reset it would still hold the freed block.
  data = nullptr;
  // Names that would leave the resources folder find nothing.
  paths.write("B.zubext/Contents/secret", "x");
  // The file exists at exactly the place this name leads to, so a null pointer means the name was
  // refused and not that the file was missing.
  EXPECT_EQ(jgraphics_get_resource_data(&bundle, "../secret", 0, nullptr, &data, &size), 0);
  EXPECT_EQ(data, nullptr);
}

}  // namespace
}  // namespace zub::test
