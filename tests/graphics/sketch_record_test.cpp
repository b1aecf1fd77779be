// The sketch's drawing and GL messages against a recording GL table: which calls each message
// makes, with which numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/sketch/sketch.h"
#include "graphics/sketch/sketchgl.h"
#include "graphics/sketch/sketchstroke.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"

namespace zub::test {
namespace {

// Integers, enums and floats are all widened to double, so one vector comparison serves every
// call. Widening a float is exact, hence expected values such as 0.625 can be compared with
// equality.
struct GLCall {
  std::string name;
  std::vector<double> args;
};
// The table's lambdas capture nothing, so the log has to live at namespace scope. It grows until
// cleared; tests clear it just before the message they want to look at.
std::vector<GLCall> g_glcalls;
// The capability the recording table reports enabled (none by default).
sketch_glenum g_textured = 0;
// Index into a line stroke's curve degrees where colour begins, after the three coordinates.
constexpr int32_t kLineColorDim = 3;

void rec(const char* name, std::vector<double> args = {}) {
  g_glcalls.push_back({name, std::move(args)});
}

// Builds the table that stands in for GL. Entries that log only a name drop their arguments, so a
// test can count those calls but not compare their numbers. The query entries log nothing and
// answer with fixed values, which keeps the log to calls that change state or draw.
SketchGL recording_gl() {
  SketchGL g{};
  g.Begin = [](sketch_glenum m) { rec("Begin", {double(m)}); };
  g.End = [] { rec("End"); };
  g.Vertex3f = [](float a, float b, float c) { rec("Vertex", {a, b, c}); };
  g.Normal3f = [](float a, float b, float c) { rec("Normal", {a, b, c}); };
  g.TexCoord2f = [](float a, float b) { rec("TexCoord", {a, b}); };
  g.Color4f = [](float a, float b, float c, float d) { rec("Color", {a, b, c, d}); };
  g.Enable = [](sketch_glenum c) { rec("Enable", {double(c)}); };
  g.Disable = [](sketch_glenum c) { rec("Disable", {double(c)}); };
  // At most one capability reads as enabled. With g_textured at 0, every real capability such as
  // TEXTURE_2D reads as off.
  g.IsEnabled = [](sketch_glenum c) -> unsigned char { return c == g_textured; };
  g.Clear = [](unsigned int m) { rec("Clear", {double(m)}); };
  g.ClearColor = [](float, float, float, float) { rec("ClearColor"); };
  g.BlendFunc = [](sketch_glenum s, sketch_glenum d) { rec("BlendFunc", {double(s), double(d)}); };
  g.LineWidth = [](float w) { rec("LineWidth", {w}); };
  g.PointSize = [](float w) { rec("PointSize", {w}); };
  g.PolygonMode = [](sketch_glenum f, sketch_glenum m) {
    rec("PolygonMode", {double(f), double(m)});
  };
  g.ShadeModel = [](sketch_glenum m) { rec("ShadeModel", {double(m)}); };
  g.MatrixMode = [](sketch_glenum m) { rec("MatrixMode", {double(m)}); };
  g.LoadIdentity = [] { rec("LoadIdentity"); };
  g.LoadMatrixd = [](const double*) { rec("LoadMatrix"); };
  g.MultMatrixd = [](const double*) { rec("MultMatrix"); };
  g.Ortho = [](double, double, double, double, double, double) { rec("Ortho"); };
  g.Translatef = [](float a, float b, float c) { rec("Translate", {a, b, c}); };
  g.Rotatef = [](float a, float b, float c, float d) { rec("Rotate", {a, b, c, d}); };
  g.Scalef = [](float a, float b, float c) { rec("Scale", {a, b, c}); };
  g.PushMatrix = [] { rec("PushMatrix"); };
  g.PopMatrix = [] { rec("PopMatrix"); };
  g.Viewport = [](int a, int b, int c, int d) {
    rec("Viewport", {double(a), double(b), double(c), double(d)});
  };
  // The texture limit is a single int, kept tiny so that a 9-pixel image already exceeds it. Any
  // other query receives four ints shaped like a viewport of 64 by 64, so the caller's array needs
  // room for four.
  g.GetIntegerv = [](sketch_glenum p, int* out) {
    if (p == sketchgl::MAX_TEXTURE_SIZE)
      out[0] = 8;
    else
      out[0] = out[1] = 0, out[2] = out[3] = 64;
  };
  // Fills in the identity: i % 5 == 0 holds for 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix.
  g.GetDoublev = [](sketch_glenum, double* m) {
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0;
  };
  g.ReadPixels = [](int, int, int, int, sketch_glenum, sketch_glenum, void*) { rec("ReadPixels"); };
  g.GetError = []() -> unsigned int { return 0; };
  g.Finish = [] { rec("Finish"); };
  g.TexEnvi = [](sketch_glenum, sketch_glenum, int v) { rec("TexEnvi", {double(v)}); };
  g.TexParameteri = [](sketch_glenum, sketch_glenum p, int v) {
    rec("TexParameteri", {double(p), double(v)});
  };
  // Hands out texture name 1 without logging it, so creating a name leaves no trace in g_glcalls.
  g.GenTextures = [](int, unsigned int* n) { *n = 1; };
  g.DeleteTextures = [](int, const unsigned int*) { rec("DeleteTextures"); };
  g.BindTexture = [](sketch_glenum, unsigned int) { rec("BindTexture"); };
  g.TexImage2D = [](sketch_glenum, int, int, int w, int h, int, sketch_glenum, sketch_glenum,
                    const void*) {
    rec("TexImage2D", {double(w), double(h)});
  };
  g.LightModeli = [](sketch_glenum, int) { rec("LightModeli"); };
  g.Materialfv = [](sketch_glenum, sketch_glenum, const float*) { rec("Material"); };
  g.Hint = [](sketch_glenum t, sketch_glenum m) { rec("Hint", {double(t), double(m)}); };
  g.Fogi = [](sketch_glenum p, int v) { rec("Fogi", {double(p), double(v)}); };
  g.Fogf = [](sketch_glenum p, float v) { rec("Fogf", {double(p), v}); };
  g.ClearDepth = [](double) { rec("ClearDepth"); };
  g.ClipPlane = [](sketch_glenum p, const double*) { rec("ClipPlane", {double(p)}); };
  g.ColorMask = [](unsigned char r, unsigned char gg, unsigned char b, unsigned char a) {
    rec("ColorMask", {double(r), double(gg), double(b), double(a)});
  };
  g.ColorMaterial = [](sketch_glenum, sketch_glenum) { rec("ColorMaterial"); };
  g.CullFace = [](sketch_glenum f) { rec("CullFace", {double(f)}); };
  g.DepthMask = [](unsigned char) { rec("DepthMask"); };
  g.DepthRange = [](double, double) { rec("DepthRange"); };
  g.EdgeFlag = [](unsigned char) { rec("EdgeFlag"); };
  g.Flush = [] { rec("Flush"); };
  g.Frustum = [](double, double, double, double, double, double) { rec("Frustum"); };
  g.LightModelfv = [](sketch_glenum, const float*) { rec("LightModelfv"); };
  g.Lightfv = [](sketch_glenum l, sketch_glenum p, const float*) {
    rec("Light", {double(l), double(p)});
  };
  g.LineStipple = [](int f, unsigned short p) { rec("LineStipple", {double(f), double(p)}); };
  g.LogicOp = [](sketch_glenum o) { rec("LogicOp", {double(o)}); };
  g.PolygonOffset = [](float, float) { rec("PolygonOffset"); };
  g.PushAttrib = [](unsigned int m) { rec("PushAttrib", {double(m)}); };
  g.PopAttrib = [] { rec("PopAttrib"); };
  g.Rectf = [](float, float, float, float) { rec("Rect"); };
  g.Scissor = [](int, int, int, int) { rec("Scissor"); };
  g.TexEnvfv = [](sketch_glenum, sketch_glenum, const float*) { rec("TexEnvfv"); };
  // Logs just the first value behind the pointer, which is where a texture generation mode sits.
  g.TexGenfv = [](sketch_glenum c, sketch_glenum p, const float* v) {
    rec("TexGen", {double(c), double(p), v[0]});
  };
  g.TexParameterfv = [](sketch_glenum, sketch_glenum, const float*) { rec("TexParameterfv"); };
  return g;
}

// Off-screen context functions that succeed without rendering. The context is the address of a
// static int: non-null, so creation counts as successful, and never read through by these
// functions.
SketchOSMesa fake_osmesa() {
  SketchOSMesa o{};
  o.CreateContextExt = [](sketch_glenum, int, int, int, void*) -> void* {
    static int token;
    return &token;
  };
  o.DestroyContext = [](void*) {};
  o.MakeCurrent = [](void*, void*, sketch_glenum, int, int) -> unsigned char { return 1; };
  o.PixelStore = [](int, int) {};
  return o;
}

class SketchRecording : public ::testing::Test {
 protected:
  // The tables go in before the sketch is created, so that calls made during its construction
  // reach the recorder. They are members because install is given their addresses, which must stay
  // valid as long as the sketch uses them. The log is cleared last, so a test starts without the
  // construction calls.
  void SetUp() override {
    gl_ = recording_gl();
    om_ = fake_osmesa();
    sketch_gl_install(&gl_);
    sketch_osmesa_install(&om_);
    sketch_init();
    x_ = static_cast<t_sketch*>(object_new_typed(S("nobox"), S("sketch"), 0, nullptr));
    g_glcalls.clear();
  }
  // The sketch is freed while the recording tables are still installed, as its clean-up may call
  // GL. Only then are the pointers to the members withdrawn, before the members themselves go
  // away.
  void TearDown() override {
    object_free(x_);
    sketch_gl_install(nullptr);
    sketch_osmesa_install(nullptr);
  }
  void send(const char* sel, std::vector<atom> args = {}) {
    object_method_typed(x_, S(sel), long(args.size()), args.empty() ? nullptr : args.data(),
                        nullptr);
  }
  // Returns copies in call order, so a result stays valid after g_glcalls is cleared.
  std::vector<GLCall> calls(const char* name) const {
    std::vector<GLCall> out;
    for (const GLCall& c : g_glcalls)
      if (c.name == name) out.push_back(c);
    return out;
  }
  SketchGL gl_;
  SketchOSMesa om_;
  t_sketch* x_ = nullptr;
};

TEST_F(SketchRecording, ShapeVertexCounts) {
  struct {
    const char* shape;
    std::vector<atom> slices;
    // An outline has one vertex more than its slices, since it returns to the start: 41 for 40
    // slices. Filled circles and ellipses add one more, so 4 slices give 6. Banded shapes have two
    // rows per band: the sphere with 4 and 2 gives 2 bands of 2 * (4 + 1), or 20, and the plane
    // with 2 and 3 gives 3 * 2 * (2 + 1), or 18.
    size_t vertices, bands;
  } cases[] = {
      {"circle", {}, 42, 1},
      {"framecircle", {}, 41, 1},
      {"ellipse", {along(4)}, 6, 1},
      {"cube", {along(1)}, 0, 0},
      {"cube", {along(3)}, 24, 6},
      {"sphere", {along(4), along(2)}, 20, 2},
      {"sphere", {along(4), along(0)}, 0, 0},
      {"plane", {along(2), along(3)}, 18, 3},
      {"torus", {along(0), along(2)}, 4, 2},
  };
  for (const auto& c : cases) {
    // A bare shapeslice would set all counts to zero, so cases without slices skip the message.
    // The setting carries over from case to case on the shared sketch, which is why the cases
    // relying on the default counts come first.
    if (!c.slices.empty()) send("shapeslice", c.slices);
    g_glcalls.clear();
    send(c.shape);
    EXPECT_EQ(calls("Vertex").size(), c.vertices) << c.shape;
    EXPECT_EQ(calls("Begin").size(), c.bands) << c.shape;
    // Each shape has to restore the matrix stack, even when it draws no vertices.
    EXPECT_EQ(calls("PushMatrix").size(), calls("PopMatrix").size());
  }
  // Slice counts act as at most 4096.
  send("shapeslice", {afloat(1e30)});
  g_glcalls.clear();
  send("framecircle");
  // 4096 slices plus the vertex that closes the outline.
  EXPECT_EQ(calls("Vertex").size(), 4097u);
}

TEST_F(SketchRecording, ShapeSliceAndPrimitive) {
  send("shapeslice", {along(10), along(20)});
  // Counts left out take the first value, not the previous setting; with no values at all, every
  // count becomes 0.
  EXPECT_EQ((std::vector<int>(x_->slices, x_->slices + 4)), (std::vector<int>{10, 20, 10, 10}));
  send("shapeslice");
  EXPECT_EQ((std::vector<int>(x_->slices, x_->slices + 4)), (std::vector<int>{0, 0, 0, 0}));
  struct {
    const char* name;
    // The two messages read names differently. For shapeprim, triangle_strip is unknown and gives
    // 8, whereas glbegin takes it as 5. An unknown name resets shapeprim to 8 even after lines had
    // set it to 1, and makes glbegin use 1.
    int shape, begin;
  } prims[] = {{"triangle_strip", 8, 5}, {"tri_strip", 5, 5}, {"lines", 1, 1},
               {"bogus", 8, 1},          {"polygon", 9, 9},   {"quad_grid", 8, 8}};
  for (const auto& p : prims) {
    send("shapeprim", {asym(p.name)});
    EXPECT_EQ(x_->shapeprim, p.shape) << p.name;
    g_glcalls.clear();
    send("glbegin", {asym(p.name)});
    ASSERT_EQ(calls("Begin").size(), 1u);
    EXPECT_EQ(calls("Begin")[0].args[0], p.begin) << p.name;
    // Ends the primitive so that the next round starts with none open.
    send("glend");
  }
}

TEST_F(SketchRecording, PenAndLines) {
  // line is relative to the pen: the first goes from 0 to 1 on x, the second from 1 to 2, leaving
  // the pen at 2.
  send("line", {along(1), along(0), along(0)});
  send("line", {along(1), along(0), along(0)});
  auto v = calls("Vertex");
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[2].args, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(v[3].args, (std::vector<double>{2, 0, 0}));
  EXPECT_EQ(x_->pen[0], 2.f);
  // glvertex moves the pen, so lineto starts there.
  send("glbegin", {asym("points")});
  send("glvertex", {along(1), along(2), along(3)});
  // Drops what glbegin and glvertex logged, so the two vertices counted below are those of lineto.
  g_glcalls.clear();
  // Unlike line, lineto takes an absolute end point, here the origin.
  send("lineto", {along(0), along(0), along(0)});
  v = calls("Vertex");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].args, (std::vector<double>{1, 2, 3}));
  // The open glbegin was ended first, and every drawing message finishes.
  EXPECT_EQ(g_glcalls.front().name, "End");
  EXPECT_EQ(calls("Finish").size(), 1u);
  // quad normals from the neighbours; missing coordinates are 0
  g_glcalls.clear();
  // Eight numbers fill (0,0,0), (1,0,0) and (1,1) with z missing, then nothing for the fourth
  // point. At the second point the neighbouring edges run along x and y, whose cross product is
  // (0, 0, 1).
  send("quad", {along(0), along(0), along(0), along(1), along(0), along(0), along(1), along(1)});
  auto n = calls("Normal");
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(n[1].args, (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(x_->pen[0], 0.f);  // the fourth point: all missing
}

TEST_F(SketchRecording, GLMessages) {
  // Missing arguments take a default for their own position: glblendfunc alone gives 0x302 and
  // 0x303, and dst_color replaces only the first. An out-of-range number such as 99 becomes 0, and
  // the fourth glcolormask value is 0 when left out.
  struct {
    const char* sel;
    std::vector<atom> args;
    // A message may make several GL calls. glfog with exp and 0.5 sets the mode through Fogi and
    // the density through Fogf, so it appears once for each.
    const char* call;
    // On an antialiased sketch, sizes in pixels are doubled to match the buffer: line width 1
    // becomes 2, point size 1.5 becomes 3, and the viewport 1 2 3 4 becomes 2 4 6 8.
    std::vector<double> expect;  // empty with call null: no call of that name
  } cases[] = {
      {"glblendfunc", {}, "BlendFunc", {0x302, 0x303}},
      {"glblendfunc", {along(1), along(0)}, "BlendFunc", {1, 0}},
      {"glblendfunc", {asym("dst_color")}, "BlendFunc", {0x306, 0x303}},
      {"glblendfunc", {along(99), asym("one")}, "BlendFunc", {0, 1}},
      {"gllinewidth", {along(1)}, "LineWidth", {2}},  // antialiased
      {"glpointsize", {afloat(1.5)}, "PointSize", {3}},
      {"glenable", {asym("depth_test")}, "Enable", {2929}},
      {"glclear", {asym("bogus")}, "Clear", {16640}},
      {"glclear", {asym("color")}, "Clear", {16384}},
      {"glcolormask", {along(1), along(1), along(1)}, "ColorMask", {1, 1, 1, 0}},
      {"glpolygonmode", {asym("front"), asym("line")}, "PolygonMode", {1028, 6913}},
      {"glpolygonmode", {asym("front")}, "PolygonMode", {1028, 6914}},
      {"glcullface", {asym("bogus")}, "CullFace", {1029}},
      {"glhint", {asym("fog"), asym("nicest")}, "Hint", {3156, 4354}},
      {"glfog", {asym("exp"), afloat(0.5)}, "Fogi", {0xB65, 2048}},
      {"glfog", {asym("exp"), afloat(0.5)}, "Fogf", {0xB62, 0.5}},
      {"gllight", {along(3), asym("position")}, "Light", {16387, 4611}},
      {"gllight", {asym("light9")}, "Light", {16384, 4608}},
      {"gllinestipple", {}, "LineStipple", {1, 240}},
      {"gllogicop", {asym("xor")}, "LogicOp", {5382}},
      {"glpushattrib", {}, "PushAttrib", {0xFFFFF}},
      {"glviewport", {along(1), along(2), along(3), along(4)}, "Viewport", {2, 4, 6, 8}},
      {"gltexgen",
       {asym("t"), asym("texture_gen_mode"), asym("sphere_map")},
       "TexGen",
       {8193, 9472, 9218}},
      {"glclipplane", {asym("clip_plane3")}, "ClipPlane", {12291}},
  };
  // Unknown names fall back on a default for these messages: glclear with bogus clears colour and
  // depth, 16384 + 256 = 16640, and light9 acts as light 0, 16384.
  for (const auto& c : cases) {
    g_glcalls.clear();
    send(c.sel, c.args);
    auto got = calls(c.call);
    // Asserted rather than expected, because got[0] is read next.
    ASSERT_EQ(got.size(), 1u) << c.sel;
    EXPECT_EQ(got[0].args, c.expect) << c.sel;
  }
  g_glcalls.clear();
  // An unknown capability has no fallback; neither message reaches GL.
  send("glenable", {asym("something_unknown")});
  send("gldisable", {asym("something_unknown")});
  EXPECT_TRUE(calls("Enable").empty());
  EXPECT_TRUE(calls("Disable").empty());
  g_glcalls.clear();
  // A parameter name without a value sets nothing.
  send("gltexparameter", {asym("mag_filter")});
  EXPECT_TRUE(calls("TexParameteri").empty());
  // Alpha becomes 1 when just three components are given.
  send("glcolor", {afloat(0.5), afloat(0.25), afloat(1)});
  EXPECT_EQ(x_->color[3], 1.f);
  EXPECT_EQ(x_->color[1], 0.25f);
}

TEST_F(SketchRecording, TextureBinding) {
  // The temporary vector lives until the end of the full expression, long enough for the
  // constructor to read the atoms.
  auto* img = object_new_typed(S("nobox"), S("sketch_image"), 2,
                               std::vector<atom>{along(5), along(3)}.data());
  atom a;
  atom_setobj(&a, img);
  send("glbindtexture", {a});
  auto up = calls("TexImage2D");
  ASSERT_EQ(up.size(), 1u);
  // Each side goes up to the next power of two, so 5 by 3 is uploaded as 8 by 4.
  EXPECT_EQ(up[0].args, (std::vector<double>{8, 4}));
  auto sc = calls("Scale");
  ASSERT_EQ(sc.size(), 1u);
  // The texture matrix shrinks coordinates to the part the image fills: 5 / 8 = 0.625 and 3 / 4 =
  // 0.75. Without it, coordinates from 0 to 1 would reach into the padding.
  EXPECT_EQ(sc[0].args, (std::vector<double>{0.625, 0.75, 1}));
  EXPECT_EQ(x_->texwidth, 8);
  // Beyond the renderer's largest texture (8 here): refused with the memory message.
  RecordingConsole console;
  // A width of 9 rounds up to 16, above the limit of 8 that the recording table reports.
  object_attr_setvalueof(img, S("size"), 2, std::vector<atom>{along(9), along(2)}.data());
  g_glcalls.clear();
  send("glbindtexture", {a});
  EXPECT_TRUE(calls("TexImage2D").empty());
  bool posted = false;
  for (const auto& t : console.texts())
    posted |= t.find("could not allocate memory for texture") != std::string::npos;
  EXPECT_TRUE(posted);
  // Anything but an image binds nothing.
  atom junk;
  atom_setlong(&junk, 3);
  g_glcalls.clear();
  send("glbindtexture", {junk});
  // The whole log is empty, so the argument is rejected before any recorded GL call is made.
  EXPECT_TRUE(g_glcalls.empty());
  object_free(img);
}

// ---- strokes ----

class SketchStroke : public SketchRecording {
 protected:
  // g_textured is a global and outlives the fixture; left set, it would make later tests draw with
  // texture coordinates.
  void TearDown() override {
    g_textured = 0;
    SketchRecording::TearDown();
  }
  void param(std::vector<atom> a) { send("strokeparam", std::move(a)); }
  // Sends two or three coordinates as floats; a missing z comes out as 0 in the vertices.
  void point(std::vector<double> p) {
    std::vector<atom> a;
    for (double v : p) a.push_back(afloat(v));
    send("strokepoint", a);
  }
  // Ends the stroke and answers the vertices it drew.
  std::vector<GLCall> end() {
    g_glcalls.clear();
    send("endstroke");
    // endstroke lets go of the stroke whether or not it drew anything. The log is kept afterwards,
    // so callers can still ask for the Color, Begin or TexCoord calls of the same stroke.
    EXPECT_EQ(x_->stroke, nullptr);
    return calls("Vertex");
  }
};

TEST_F(SketchStroke, LineEvaluatesSpansOfSegmentsPlusOne) {
  send("beginstroke");
  point({0, 0, 0});
  point({1, 2, 0});
  point({4, 0, 1});
  auto v = end();
  // Three points make two spans, each evaluated at 20 segments plus one: 2 * 21 = 42. Vertex 20
  // ends the first span and vertex 21 starts the second at the same place.
  ASSERT_EQ(v.size(), 42u);
  EXPECT_EQ(v.front().args, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(v.back().args, (std::vector<double>{4, 0, 1}));
  EXPECT_EQ(v[20].args, v[21].args);  // the shared span end, twice
  EXPECT_NE(v[19].args, v[20].args);
  EXPECT_EQ(calls("Begin").at(0).args[0], sketchgl::LINE_STRIP);
  // One colour, the template's default black, set once.
  auto c = calls("Color");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].args, (std::vector<double>{0, 0, 0, 1}));
}

// The order is held between 1 and 64, with NaN counting as 1, and is 3 when no value follows the
// name. A segment count of 0 acts as 1, giving 2 * (1 + 1) = 4 vertices. The name slices sets the
// same count: 2 * (5 + 1) = 12.
TEST_F(SketchStroke, OrderAndSegments) {
  struct {
    std::vector<atom> order, segments;
    size_t vertices;
    int32_t degree;
  } cases[] = {
      {{asym("order"), along(100)}, {}, 42, 64},
      {{asym("order"), along(0)}, {}, 42, 1},
      {{asym("order"), afloat(std::nan(""))}, {}, 42, 1},
      {{asym("order")}, {asym("segments"), along(0)}, 4, 3},
      {{asym("order"), along(2)}, {asym("slices"), along(5)}, 12, 2},
  };
  for (const auto& c : cases) {
    send("beginstroke");
    param(c.order);
    if (!c.segments.empty()) param(c.segments);
    // The curve has to be inspected while the stroke is open, because end() leaves x_->stroke
    // null.
    auto* st = reinterpret_cast<t_sketch_stroke*>(x_->stroke);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->curve->degrees[0], c.degree);
    // Changing the order affects the coordinates, while colour keeps degree 0 and so does not
    // blend between points.
    EXPECT_EQ(st->curve->degrees[kLineColorDim], 0) << "colour stays held";
    point({0, 0});
    point({10, 0});
    point({10, 10});
    auto v = end();
    ASSERT_EQ(v.size(), c.vertices) << c.degree;
    // Whatever the degree, the curve starts at the first point and ends at the last.
    EXPECT_EQ(v.front().args, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(v.back().args, (std::vector<double>{10, 10, 0}));
  }
  // Degree 1 is the polyline through the points, at segment resolution.
  send("beginstroke");
  param({asym("order"), along(0)});
  param({asym("segments"), along(2)});
  point({0, 0});
  point({10, 0});
  auto v = end();
  // One span of two segments gives three vertices, the middle one halfway at x = 5.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1].args, (std::vector<double>{5, 0, 0}));
}

TEST_F(SketchStroke, ColorBeforeOrAfterPoints) {
  // Before any point: the whole stroke in that colour, set once.
  send("beginstroke");
  param({asym("color"), afloat(1), afloat(0), afloat(0)});
  point({0, 0});
  point({1, 0});
  point({2, 0});
  end();
  auto c = calls("Color");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].args, (std::vector<double>{1, 0, 0, 1}));
  // After the second point: varies from there on; the first points keep the colour they had.
  send("beginstroke");
  point({0, 0});
  point({1, 0});
  param({asym("color"), afloat(1), afloat(0), afloat(0)});
  point({2, 0});
  point({3, 0});
  auto v = end();
  c = calls("Color");
  // A varying colour is set for every vertex, with one call on top; a constant one needs a single
  // call for the whole stroke.
  ASSERT_EQ(c.size(), v.size() + 1);
  EXPECT_EQ(c[1].args, (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(c.back().args, (std::vector<double>{1, 0, 0, 1}));
  // "alpha" after a point varies as well; a line "color" with no value changes nothing.
  send("beginstroke");
  point({0, 0});
  // Had the bare name altered the colour, the final check for black with alpha 0.5 would fail.
  param({asym("color")});
  param({asym("alpha"), afloat(0.5)});
  point({1, 0});
  v = end();
  c = calls("Color");
  ASSERT_EQ(c.size(), v.size() + 1);
  EXPECT_EQ(c.back().args, (std::vector<double>{0, 0, 0, 0.5}));
}

TEST_F(SketchStroke, NothingDrawnWithoutEnoughPointsOrWithinLimits) {
  send("strokepoint", {afloat(1)});  // no stroke open: ignored
  send("endstroke");
  EXPECT_TRUE(calls("Begin").empty());
  send("beginstroke", {asym("basic2d")});
  // A single point has no span to evaluate.
  point({5, 5});
  end();
  EXPECT_TRUE(calls("Begin").empty());
  send("beginstroke");
  end();
  EXPECT_TRUE(calls("Begin").empty());
  // An evaluation needing more than 2^24 values fails as a memory shortage.
  send("beginstroke");
  // The limit is on values, not points: even this one span would need about 1e12 evaluations, far
  // above 2^24 = 16777216.
  param({asym("segments"), afloat(1e12)});
  point({0, 0});
  point({1, 1});
  end();
  EXPECT_TRUE(calls("Begin").empty());
  // A rebuild discards an open stroke without drawing it.
  send("beginstroke");
  point({0, 0});
  point({1, 1});
  g_glcalls.clear();
  // Setting the size rebuilds the buffers, which drops the stroke.
  object_attr_setvalueof(x_, S("size"), 2, std::vector<atom>{along(40), along(40)}.data());
  EXPECT_EQ(x_->stroke, nullptr);
  EXPECT_TRUE(calls("Begin").empty());
}

TEST_F(SketchStroke, BeginStrokeEndsTheOpenOne) {
  send("beginstroke");
  point({0, 0});
  point({1, 1});
  g_glcalls.clear();
  send("beginstroke", {asym("basic2d")});
  // The open line stroke is drawn before the new one replaces it: one span of 20 segments, 21
  // vertices.
  EXPECT_EQ(calls("Vertex").size(), 21u);
  EXPECT_EQ(object_classname(x_->stroke), S("sketch_stroke_basic2d"));
  send("endstroke");
}

// A straight ribbon of width 2 from (0, 0) to (10, 0), one segment per span, as a polyline.
class SketchRibbon : public SketchStroke {
 protected:
  // Parameters go in before the points so that they hold for the whole stroke. The fixed ones come
  // first, and a scale of 2 puts the edges one unit either side of the line, at y = 1 and y = -1.
  void straight(std::vector<std::vector<atom>> params) {
    send("beginstroke", {asym("basic2d")});
    param({asym("order"), along(1)});
    param({asym("segments"), along(1)});
    param({asym("scale"), along(2)});
    for (auto& p : params) param(p);
    point({0, 0});
    point({10, 0});
  }
  static std::vector<std::vector<double>> xy(const std::vector<GLCall>& v) {
    std::vector<std::vector<double>> out;
    for (const GLCall& c : v) out.push_back(c.args);
    return out;
  }
};

TEST_F(SketchRibbon, SingleStripAndOutlineLoop) {
  straight({{asym("outline"), along(1)}});
  auto v = end();
  using P = std::vector<std::vector<double>>;
  // The strip alternates between the two edges at each end of the segment. The loop then walks
  // along the lower edge and returns along the upper one, so the outline closes without crossing
  // the ribbon.
  EXPECT_EQ(xy(v), (P{{0, 1, 0}, {0, -1, 0}, {10, 1, 0}, {10, -1, 0},
                      {0, -1, 0}, {10, -1, 0}, {10, 1, 0}, {0, 1, 0}}));
  auto b = calls("Begin");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].args[0], sketchgl::TRIANGLE_STRIP);
  EXPECT_EQ(b[1].args[0], sketchgl::LINE_LOOP);
  // Texturing reads as disabled here, so no texture coordinates are sent.
  EXPECT_TRUE(calls("TexCoord").empty());
}

TEST_F(SketchRibbon, OutlineColourDrawsSegmentsWithEndLines) {
  straight({{asym("outline"), along(1)},
            {asym("outcolor"), afloat(0), afloat(0), afloat(1)},
            {asym("color"), afloat(1), afloat(1), afloat(0)}});
  auto v = end();
  using P = std::vector<std::vector<double>>;
  // With its own outline colour the ribbon is no longer one strip and one loop: each segment is
  // followed by its two side lines, and separate lines cap the start and the end.
  EXPECT_EQ(xy(v), (P{{0, 1, 0}, {0, -1, 0},                            // start line
                      {0, 1, 0}, {0, -1, 0}, {10, 1, 0}, {10, -1, 0},   // the segment
                      {0, 1, 0}, {10, 1, 0}, {0, -1, 0}, {10, -1, 0},   // its sides
                      {10, 1, 0}, {10, -1, 0}}));                       // end line
  auto c = calls("Color");
  ASSERT_FALSE(c.empty());
  // The start line comes before the fill, so blue is set first and yellow follows for the segment.
  EXPECT_EQ(c.front().args, (std::vector<double>{0, 0, 1, 1}));  // outline colour kept
  EXPECT_EQ(c[1].args, (std::vector<double>{1, 1, 0, 1}));
}

TEST_F(SketchRibbon, TexturedEdgesAndClosedCurve) {
  // Makes the table's IsEnabled answer yes for 2-D texturing, which the stroke needs before it
  // sends coordinates.
  g_textured = sketchgl::TEXTURE_2D;
  straight({{asym("texture"), afloat(0.25)}});
  end();
  auto t = calls("TexCoord");
  ASSERT_EQ(t.size(), 4u);
  // The texture parameter gives the first coordinate, and the second runs across the ribbon, 0 on
  // one edge and 1 on the other.
  EXPECT_EQ(t[0].args, (std::vector<double>{0.25, 0}));
  EXPECT_EQ(t[1].args, (std::vector<double>{0.25, 1}));
  // A closed outlined curve: drawn from the cyclic knots, no end lines, finite vertices.
  g_textured = 0;
  send("beginstroke", {asym("basic2d")});
  param({asym("closed")});
  param({asym("outline"), along(1)});
  param({asym("outcolor"), afloat(1)});
  for (auto p : std::vector<std::vector<double>>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}) point(p);
  auto v = end();
  // Checked first, since the loop below would pass on an empty list.
  EXPECT_FALSE(v.empty());
  for (const GLCall& c : v)
    for (double d : c.args) EXPECT_TRUE(std::isfinite(d));
}

}  // namespace
}  // namespace zub::test
