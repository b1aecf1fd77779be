// The sketch_image class: sizes, colour keying, premultiplied surfaces, and pixel copies between
// images and sketches with and without antialiasing.
#include "graphics/sketch/sketchimage.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/sketch/sketch.h"
#include "graphics/surface.h"
#include "kernel/containers/atomarray.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"

namespace zub::test {
namespace {

void* make_nobox(const char* cls, std::vector<atom> args) {
  sketch_init();
  return object_new_typed(S("nobox"), S(cls), long(args.size()),
                          args.empty() ? nullptr : args.data());
}

void send_to(void* x, const char* sel, std::vector<atom> args) {
  object_method_typed(x, S(sel), long(args.size()), args.empty() ? nullptr : args.data(), nullptr);
}

std::vector<double> pixel_of(void* x, long px, long py) {
  atom a[2], rv;
  atom_setlong(a, px);
  atom_setlong(a + 1, py);
  atom_setlong(&rv, 0);
  object_method_typed(x, S("getpixel"), 2, a, &rv);
  auto* aa = static_cast<atomarray*>(atom_getobj(&rv));
  long ac = 0;
  atom* av = nullptr;
  atomarray_getatoms(aa, &ac, &av);
  std::vector<double> out;
  for (long i = 0; i < ac; ++i) out.push_back(atom_getfloat(av + i));
  object_free(aa);
  return out;
}

TEST(SketchImage, CreationSizes) {
  struct {
    std::vector<atom> args;
    int w, h;
  } cases[] = {{{along(10), along(20)}, 10, 20},
               {{along(10)}, 10, 10},
               {{along(0)}, 1, 1},
               {{}, 32, 32},
               {{afloat(1e30), afloat(std::nan(""))}, 16384, 1}};
  for (auto& c : cases) {
    auto* x = static_cast<t_sketch_image*>(make_nobox("sketch_image", c.args));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->width, c.w);
    EXPECT_EQ(x->height, c.h);
    ASSERT_NE(x->image, nullptr);
    EXPECT_EQ(x->image->width, c.w);
    EXPECT_EQ(pixel_of(x, 0, 0), (std::vector<double>{0, 0, 0, 1}));  // opaque black
    object_free(x);
  }
}

TEST(SketchImage, AlphaChromaFadesAcrossTheBand) {
  auto* x = static_cast<t_sketch_image*>(make_nobox("sketch_image", {along(4), along(1)}));
  // Distances from pure green: 25, 37, 50, 60 (red bytes).
  const int reds[] = {25, 37, 50, 60};
  for (int i = 0; i < 4; ++i) {
    unsigned char* p = x->image->data + i * 4;
    p[0] = 0, p[1] = 255, p[2] = static_cast<unsigned char>(reds[i]), p[3] = 9;
  }
  send_to(x, "alphachroma",
          {along(0), along(1), along(0), afloat(0.1), afloat(0.1), along(0), along(1)});
  EXPECT_EQ(x->image->data[3], 0);  // 25 is within the tolerance (25.6)
  EXPECT_EQ(x->image->data[4 + 3], (((37 - 25) * 256 / 25) * 255) >> 8);
  EXPECT_EQ(x->image->data[8 + 3], 255);
  EXPECT_EQ(x->image->data[12 + 3], 255);
  object_free(x);
}

TEST(SketchImage, SurfacesArePremultipliedOnRequest) {
  auto* x = static_cast<t_sketch_image*>(make_nobox("sketch_image", {along(2)}));
  send_to(x, "clear", {along(1), along(0), along(0), along(1)});
  auto* s = static_cast<t_jsurface*>(object_method(x, S("get_image_surface")));
  ASSERT_NE(s, nullptr);
  long ls = 0, ps = 0;
  const unsigned char* p = jgraphics_image_surface_lockpixels_readonly(s, 0, 0, 2, 2, &ls, &ps);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[2], 254);  // (255 * 255) >> 8
  jgraphics_image_surface_unlockpixels_readonly(s, p);
  // Cached: the same surface whichever form is asked next.
  EXPECT_EQ(object_method(x, S("get_image_surface_no_premultiply")), s);
  object_free(x);
}

TEST(SketchImage, CopiesBetweenSketchesAndImages) {
  auto* sk = static_cast<t_sketch*>(make_nobox("sketch", {along(20), along(20)}));  // 40 x 40
  send_to(sk, "setpixel", {along(3), along(4), along(1), along(0), along(0), along(1)});
  // From an antialiased sketch: half the buffer, 2 x 2 means.
  auto* im = static_cast<t_sketch_image*>(make_nobox("sketch_image", {}));
  atom src;
  atom_setobj(&src, sk);
  send_to(im, "copypixels", {src});
  EXPECT_EQ(pixel_of(im, 3, 4), (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(pixel_of(im, 5, 5), (std::vector<double>{1, 1, 1, 1}));
  auto* made = static_cast<t_sketch_image*>(make_nobox("sketch_image", {src}));
  EXPECT_EQ(made->width, 20);
  EXPECT_EQ(pixel_of(made, 3, 4), (std::vector<double>{1, 0, 0, 1}));

  // Into an antialiased sketch from an image: each pixel fills a 2 x 2 block.
  send_to(im, "setpixel", {along(1), along(1), along(0), along(0), along(1), along(1)});
  atom isrc;
  atom_setobj(&isrc, im);
  send_to(sk, "copypixels", {isrc});
  float c[4];
  sketch_native_image_getpixelfloat(sk->image, 3, 3, c);
  EXPECT_EQ(c[2], 1.f);
  EXPECT_EQ(c[0], 0.f);

  // Between two antialiased sketches every number doubles: 20 x 20 logical pixels.
  auto* other = static_cast<t_sketch*>(make_nobox("sketch", {along(20), along(20)}));
  send_to(other, "setpixel", {along(19), along(19), along(0), along(1), along(0), along(1)});
  atom osrc;
  atom_setobj(&osrc, other);
  send_to(sk, "copypixels", {osrc, along(0), along(0), along(0), along(0), along(20), along(20)});
  EXPECT_EQ(pixel_of(sk, 19, 19), (std::vector<double>{0, 1, 0, 1}));
  EXPECT_EQ(pixel_of(sk, 1, 1), (std::vector<double>{1, 1, 1, 1}));

  // Sources of other classes copy nothing.
  atom junk;
  atom_setsym(&junk, S("nothing"));
  send_to(sk, "copypixels", {junk});
  object_free(other);
  object_free(made);
  object_free(im);
  object_free(sk);
}

}  // namespace
}  // namespace zub::test
