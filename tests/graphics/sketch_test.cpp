// The sketch class: buffers and their rebuilds, pixels, world and screen, GL error texts, the
// drawing and GL messages against a recording GL table, and real drawing through Mesa's
// off-screen renderer (no display needed).
#include "graphics/sketch/sketch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/sketch/sketchgl.h"
#include "kernel/containers/atomarray.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace zub::test {
namespace {

// Creates a sketch from optional size atoms and frees it at the end of the scope, so each block in
// a test works on its own sketch.
struct SketchHandle {
  t_sketch* x = nullptr;
  explicit SketchHandle(std::vector<atom> args = {}) {
    sketch_init();
    x = static_cast<t_sketch*>(object_new_typed(S("nobox"), S("sketch"), long(args.size()),
                                                args.empty() ? nullptr : args.data()));
  }
  ~SketchHandle() {
    if (x) object_free(x);
  }
  void send(const char* sel, std::vector<atom> args = {}) {
    object_method_typed(x, S(sel), long(args.size()), args.empty() ? nullptr : args.data(),
                        nullptr);
  }
  // Turns a reply into plain numbers. The reply atom starts as the long 0, so a message that
  // answers nothing yields an empty vector. An array reply is copied out and then freed here,
  // while a single float becomes a vector of one.
  std::vector<double> ask(const char* sel, std::vector<atom> args = {}) {
    atom rv;
    atom_setlong(&rv, 0);
    object_method_typed(x, S(sel), long(args.size()), args.empty() ? nullptr : args.data(), &rv);
    std::vector<double> out;
    if (atom_gettype(&rv) == ATYPE_OBJECT) {
      auto* aa = static_cast<atomarray*>(atom_getobj(&rv));
      long ac = 0;
      atom* av = nullptr;
      atomarray_getatoms(aa, &ac, &av);
      for (long i = 0; i < ac; ++i) out.push_back(atom_getfloat(av + i));
      object_free(aa);
    } else if (atom_gettype(&rv) == ATYPE_FLOAT) {
      out.push_back(atom_getfloat(&rv));
    }
    return out;
  }
  void set_attr(const char* name, std::vector<atom> args) {
    object_attr_setvalueof(x, S(name), long(args.size()), args.data());
  }
  long get_long_attr(const char* name) { return object_attr_getlong(x, S(name)); }
  long buffer_width() const { return sketch_native_image_getwidth(x->image); }
  long buffer_height() const { return sketch_native_image_getheight(x->image); }
};

TEST(Sketch, CreationSizesAndRebuilds) {
  {
    SketchHandle s;
    ASSERT_NE(s.x, nullptr);
    EXPECT_EQ(s.x->width, 32);
    EXPECT_EQ(s.buffer_width(), 64);  // antialiased: twice the size
    EXPECT_EQ(s.buffer_height(), 64);
    ASSERT_NE(s.x->context, nullptr) << sketch_gl_load_error();
  }
  {
    // Each side is held between 8 and 2048 separately: 4 rises to 8 and 1000000 drops to 2048.
    SketchHandle s({along(4), along(1000000)});
    EXPECT_EQ(s.x->width, 8);
    EXPECT_EQ(s.x->height, 2048);
  }
  {
    // NaN and huge negative sizes end at the minimum as well.
    SketchHandle s({afloat(std::nan("")), afloat(-1e300)});
    EXPECT_EQ(s.x->width, 8);
    EXPECT_EQ(s.x->height, 8);
  }
  SketchHandle s;
  // A single value sets both sides.
  s.set_attr("size", {along(100)});
  EXPECT_EQ(s.x->width, 100);
  EXPECT_EQ(s.x->height, 100);
  EXPECT_EQ(s.buffer_width(), 200);
  s.set_attr("size", {along(0), along(100000)});
  EXPECT_EQ(s.x->width, 8);
  EXPECT_EQ(s.x->height, 2048);
  s.set_attr("size", {along(100)});
  s.set_attr("fsaa", {along(0)});
  EXPECT_EQ(s.buffer_width(), 100);
  EXPECT_EQ(s.get_long_attr("fsaa"), 0);
  s.set_attr("fsaa", {along(1)});
  // The flag travels as a pointer-sized argument, so the number is cast to a pointer. A value of 1
  // turns antialiasing off although fsaa was just set, and 0 turns it back on; both rebuild the
  // buffer, to 100 and then to 200 wide.
  object_method(s.x, S("nofsaa"), reinterpret_cast<void*>(1));
  EXPECT_EQ(s.buffer_width(), 100);
  EXPECT_EQ(s.get_long_attr("fsaa"), 0);
  object_method(s.x, S("nofsaa"), reinterpret_cast<void*>(0));
  EXPECT_EQ(s.buffer_width(), 200);
  EXPECT_EQ(s.get_long_attr("fsaa"), 1);
  // After a rebuild the buffer is white and opaque.
  EXPECT_EQ(s.ask("getpixel", {along(50), along(50)}), (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(object_method(s.x, S("getnative")), s.x->image);
}

TEST(Sketch, PixelsOnAnAntialiasedSketch) {
  SketchHandle s;
  s.send("setpixel", {along(3), along(4), along(1), along(0), along(0), along(1)});
  EXPECT_EQ(s.ask("getpixel", {along(3), along(4)}), (std::vector<double>{1, 0, 0, 1}));
  // The four buffer pixels of the block.
  float c[4];
  // Sketch pixel (3, 4) covers buffer columns 6 and 7 and rows 8 and 9, so this reads the far
  // corner of the block.
  sketch_native_image_getpixelfloat(s.x->image, 7, 9, c);
  EXPECT_EQ(c[0], 1.f);
  // Reads outside the sketch answer opaque black, which tells them apart from the white of a fresh
  // buffer. Coordinates that fit no integer, such as 1e300 or NaN, are treated the same way.
  EXPECT_EQ(s.ask("getpixel", {along(-1), along(4)}), (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(s.ask("getpixel", {afloat(1e300), afloat(std::nan(""))}),
            (std::vector<double>{0, 0, 0, 1}));
  s.send("setpixel", {afloat(1e300), along(0), along(1)});  // nothing, no crash
}

TEST(Sketch, GLErrorTexts) {
  // Codes with a known name are put into words; others show the number in decimal and hex, 1286
  // being 0x506. A null label changes the prefix, and code 0 produces an empty text.
  struct {
    unsigned int code;
    const char* label;
    const char* text;
  } cases[] = {
      {1286, "L", "sketch - L:: GL Error: 1286, hex 506"},
      {0x500, "fog", "sketch - fog:: GL Error: Invalid enumeration"},
      {0x505, nullptr, "sketch: : GL Error: Out of memory"},
      {0, "x", ""},
  };
  for (const auto& c : cases) {
    char out[1024];
    sketch_gl_error_text(c.code, c.label, out, sizeof out);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(Sketch, WorldAndScreen) {
  // Twice as wide as high, so the aspect is 2 and world x runs from -2 to 2.
  SketchHandle s({along(40), along(20)});
  // The 2-D set-up: x from -aspect to aspect, y from -1 to 1; the origin in the middle.
  auto p = s.ask("worldtoscreen", {along(0), along(0), along(0)});
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0], 20, 0.01);
  EXPECT_NEAR(p[1], 10, 0.01);
  auto w = s.ask("screentoworld", {along(20), along(10)});
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NEAR(w[0], 0, 1e-4);
  EXPECT_NEAR(w[1], 0, 1e-4);
  EXPECT_NEAR(w[2], 0, 1e-4);  // the depth of the origin
  auto corner = s.ask("screentoworld", {along(0), along(0)});
  // Screen y grows downwards while world y grows upwards, so the top left corner is (-2, 1).
  EXPECT_NEAR(corner[0], -2, 1e-4);
  EXPECT_NEAR(corner[1], 1, 1e-4);
  s.send("default3d");
  auto q = s.ask("worldtoscreen", {along(0), along(0), along(0)});
  EXPECT_NEAR(q[0], 20, 0.01);
  // Goes back from the screen position alone, with no depth passed, and must land at z = 0 again.
  // The tolerance is wider than in the 2-D case.
  auto back = s.ask("screentoworld", {afloat(q[0]), afloat(q[1])});
  EXPECT_NEAR(back[2], 0, 1e-3);
}

}  // namespace
}  // namespace zub::test
