// Real drawing through Mesa's off-screen renderer (no display): pictures of a sketch's native
// image against golden pictures, and pixels written directly surviving later GL drawing.
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "graphics/sketch/sketch.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/display/golden.h"

namespace zub::test {
namespace {

// Owns a sketch that draws with the real off-screen renderer, since no recording table is
// installed here.
struct RenderSketch {
  t_sketch* x;
  explicit RenderSketch(long w, long h) {
    // Asks Mesa's software rasteriser to work in the calling thread. The last argument keeps a
    // value already in the environment, and the call precedes sketch_init so that it is in place
    // before a context is created.
    setenv("LP_NUM_THREADS", "0", 0);
    sketch_init();
    atom dims[2];
    atom_setlong(dims, w);
    atom_setlong(dims + 1, h);
    x = static_cast<t_sketch*>(object_new_typed(S("nobox"), S("sketch"), 2, dims));
  }
  ~RenderSketch() { object_free(x); }
  void send(const char* sel, std::vector<atom> args = {}) {
    object_method_typed(x, S(sel), long(args.size()), args.empty() ? nullptr : args.data(),
                        nullptr);
  }
  // Fetches the image through getoffscreen and copies it into a JUCE image for comparison.
  juce::Image picture() {
    auto* img = static_cast<t_sketch_native_image*>(object_method(x, S("getoffscreen")));
    juce::Image out(juce::Image::ARGB, img->width, img->height, true);
    juce::Image::BitmapData bd(out, juce::Image::BitmapData::writeOnly);
    // Copied row by row because the two images may pad their rows differently; only width * 4
    // bytes of each row are pixels.
    for (int y = 0; y < img->height; ++y)
      std::memcpy(bd.getLinePointer(y), img->data + y * img->rowstride, size_t(img->width) * 4);
    return out;
  }
};

TEST(SketchRender, RedTriangleIn2D) {
  RenderSketch s(32, 32);
  // Without a context there would be no drawing to compare, so the test stops here.
  ASSERT_NE(s.x->context, nullptr);
  s.send("glcolor", {along(1), along(0), along(0)});
  s.send("tri", {afloat(-0.8), afloat(-0.8), along(0), afloat(0.8), afloat(-0.8), along(0),
                 along(0), afloat(0.8), along(0)});
  EXPECT_TRUE(matches_golden(s.picture(), "sketch_red_tri.png"));
}

TEST(SketchRender, LitSphere) {
  RenderSketch s(32, 32);
  s.send("default3d");
  s.send("glcolor", {afloat(0.2), afloat(0.5), afloat(1)});
  s.send("sphere", {afloat(0.8)});
  EXPECT_TRUE(matches_golden(s.picture(), "sketch_lit_sphere.png"));
}

TEST(SketchRender, TexturedPlane) {
  RenderSketch s(32, 32);
  atom dims[2];
  atom_setlong(dims, 2);
  atom_setlong(dims + 1, 2);
  void* img = object_new_typed(S("nobox"), S("sketch_image"), 2, dims);
  auto px = [&](long x, long y, double r, double b) {
    std::vector<atom> a = {along(x), along(y), afloat(r), along(0), afloat(b), along(1)};
    object_method_typed(img, S("setpixel"), 6, a.data(), nullptr);
  };
  // Red on one diagonal and blue on the other, so a texture mirrored along a single axis swaps the
  // colours and shows in the picture.
  px(0, 0, 1, 0), px(1, 1, 1, 0), px(1, 0, 0, 1), px(0, 1, 0, 1);
  // White, so that a texture multiplied by the current colour keeps its own.
  s.send("glcolor", {along(1), along(1), along(1)});
  atom a;
  atom_setobj(&a, img);
  s.send("glbindtexture", {a});
  s.send("plane", {afloat(0.8)});
  EXPECT_TRUE(matches_golden(s.picture(), "sketch_textured_plane.png"));
  object_free(img);
}

TEST(SketchRender, OutlinedRibbonStroke) {
  RenderSketch s(32, 32);
  s.send("beginstroke", {asym("basic2d")});
  s.send("strokeparam", {asym("scale"), afloat(0.3)});
  s.send("strokeparam", {asym("color"), afloat(1), afloat(0.8), along(0)});
  s.send("strokeparam", {asym("outcolor"), along(0), along(0), along(1)});
  s.send("strokeparam", {asym("outline"), along(1)});
  // The points zigzag, so the outline has to follow bends in both directions.
  for (auto [px, py] : std::vector<std::pair<double, double>>{{-0.8, -0.6}, {-0.2, 0.7},
                                                                {0.3, -0.5}, {0.8, 0.6}})
    s.send("strokepoint", {afloat(px), afloat(py)});
  s.send("endstroke");
  EXPECT_TRUE(matches_golden(s.picture(), "sketch_ribbon_stroke.png"));
}

TEST(SketchRender, DirectPixelsSurviveLaterDrawing) {
  RenderSketch s(16, 16);
  // Sets sketch pixel (1, 1) to opaque green without going through GL drawing.
  s.send("setpixel", {along(1), along(1), along(0), along(1), along(0), along(1)});
  s.send("glcolor", {along(0), along(0), along(1)});
  // Drawn at the right edge, halfway up, well away from the green pixel near the top left corner.
  // It cannot cover that pixel, so a lost green means the buffer was overwritten.
  s.send("point", {afloat(1), afloat(0), along(0)});
  s.send("glfinish");
  float c[4];
  auto* img = static_cast<t_sketch_native_image*>(object_method(s.x, S("getoffscreen")));
  // The buffer is twice the sketch's size, so sketch pixel (1, 1) covers buffer pixels 2 and 3 on
  // each axis.
  sketch_native_image_getpixelfloat(img, 2, 2, c);
  EXPECT_EQ(c[1], 1.f) << "green pixel lost: " << c[0] << " " << c[1] << " " << c[2];
}

}  // namespace
}  // namespace zub::test
