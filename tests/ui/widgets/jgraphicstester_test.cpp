// The drawing demonstration box: its thirty drawings against golden pictures, and the messages
// that choose a drawing, a pattern, a transform or a file, drawn into image surfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/surface.h"
#include "graphics/toolkit.h"
#include "graphics/vector/testerdemos.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/graphics/drawing.h"
#include "tests/support/display/golden.h"
#include "tests/support/temp_paths.h"
#include "tests/ui/ui_fixture.h"
#include "ui/widgets/jgraphicstester.h"

namespace zub::test {
namespace {

class JgraphicsTester : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ui::jgraphics_tester_initclass();
    box_ = add_json(new_patcher(),
                    R"({"zubclass": "jgraphics_tester", "patching_rect": [0, 0, 128, 128]})");
    ASSERT_NE(box_, nullptr);
  }
  void send(const char* sel, std::vector<atom> a = {}) {
    object_method_typed(box_, gensym(sel), long(a.size()), a.data(), nullptr);
  }
  static std::vector<atom> nums(std::initializer_list<double> v) {
    std::vector<atom> out;
    for (double d : v) {
      atom a;
      atom_setfloat(&a, d);
      out.push_back(a);
    }
    return out;
  }
  // The box drawn into a fresh 128 x 128 surface.
  Canvas draw() {
    Canvas c(128, 128);
    ui::jgraphics_tester_draw(box_, c.g.get(), 128, 128);
    return c;
  }
  t_jbox* box_ = nullptr;
};

TEST_F(JgraphicsTester, DemonstrationsMatchTheirGoldens) {
  for (long n = 0; n < zub::gfx::kTesterDemoCount; ++n) {
    SCOPED_TRACE(n);
    atom a;
    atom_setlong(&a, n);
    object_method_typed(box_, gensym("int"), 1, &a, nullptr);
    Canvas c = draw();
    EXPECT_TRUE(matches_golden(jgraphics_image_from_surface(c.surface.get()),
                               "jgraphics_tester_" + std::to_string(n) + ".png"));
  }
}

TEST_F(JgraphicsTester, OutOfRangeIndicesKeepTheDrawing) {
  atom a;
  atom_setlong(&a, 20);  // two squares at the corners
  object_method_typed(box_, gensym("int"), 1, &a, nullptr);
  for (long n : {30L, -1L}) {
    atom_setlong(&a, n);
    object_method_typed(box_, gensym("int"), 1, &a, nullptr);
    Canvas c = draw();
    EXPECT_EQ(c.at(10, 10).g, 204) << n;
    EXPECT_EQ(c.at(64, 64).a, 0) << n;
  }
  atom s;
  atom_setsym(&s, gensym("other"));
  object_method_typed(box_, gensym("paintmeth"), 1, &s, nullptr);
  EXPECT_EQ(draw().covered(0, 0, 128, 128, 1), 0);
}

TEST_F(JgraphicsTester, PatternsPaintUnderTheDrawing) {
  send("setpattern", nums({1, 0, 0}));
  EXPECT_EQ(draw().at(64, 64), kRed);
  // Forms too short change nothing.
  send("setpattern", nums({0, 1}));
  EXPECT_EQ(draw().at(64, 64), kRed);
  atom lin[4];
  atom_setsym(lin, gensym("linear"));
  atom_setfloat(lin + 1, 0);
  atom_setfloat(lin + 2, 0);
  atom_setfloat(lin + 3, 128);
  object_method_typed(box_, gensym("setpattern"), 4, lin, nullptr);  // y2 0: a horizontal ramp
  EXPECT_EQ(draw().at(64, 64).a, 0);                                // no stops: no pattern
  send("addcolorstop", nums({0, 1, 0, 0}));
  EXPECT_EQ(draw().at(64, 64).a, 0);  // one stop: still none
  send("addcolorstop", nums({1, 0, 0, 1}));
  Canvas c = draw();
  EXPECT_GT(c.at(5, 64).r, 230);
  EXPECT_GT(c.at(122, 64).b, 230);
  send("addcolorstop", nums({0.5, 1}));  // too short
  send("clearcolorstops");
  EXPECT_EQ(draw().at(64, 64).a, 0);
  atom image;
  atom_setsym(&image, gensym("image"));
  send("setpattern", nums({0, 0, 1, 1}));
  object_method_typed(box_, gensym("setpattern"), 1, &image, nullptr);
  EXPECT_EQ(draw().at(64, 64).a, 0);
}

TEST_F(JgraphicsTester, TransformsMoveTheDrawing) {
  atom a;
  atom_setlong(&a, 3);  // a filled rectangle over 0.1 .. 0.9 of the unit square
  object_method_typed(box_, gensym("int"), 1, &a, nullptr);
  atom_setlong(&a, 1);
  object_method_typed(box_, gensym("autoscale"), 1, &a, nullptr);
  // With autoscale the transform works in units of the box: translate 0.5 0 moves the drawing
  // by half the box's width.
  Canvas before = draw();
  send("translate", nums({0.5, 0}));
  Canvas after = draw();
  EXPECT_EQ(before.at(20, 64).a, 255);
  EXPECT_EQ(after.at(20, 64).a, 0);
  EXPECT_EQ(after.at(90, 64).a, 255);
  EXPECT_EQ(after.at(120, 64).a, 255);
  // Without autoscale, in pixels: a rotation by half a turn about the centre maps the drawing
  // onto itself, about the origin it leaves the box; without arguments nothing changes.
  send("identity");
  atom_setlong(&a, 0);
  object_method_typed(box_, gensym("autoscale"), 1, &a, nullptr);
  send("rotate");
  EXPECT_EQ(draw().at(64, 64).a, 255);
  send("rotate", nums({180, 64, 64}));
  EXPECT_EQ(draw().at(64, 64).a, 255);
  send("identity");
  send("rotate", nums({180}));
  EXPECT_EQ(draw().covered(0, 0, 128, 128, 1), 0);
}

TEST_F(JgraphicsTester, ReadsSvgByItsSuffixInAnyCase) {
  TempPaths paths;
  paths.write("SHAPE.SVG",
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
              "<rect width=\"20\" height=\"20\" fill=\"#0000ff\"/></svg>");
  atom name;
  atom_setsym(&name, gensym("SHAPE.SVG"));
  object_method_typed(box_, gensym("read"), 1, &name, nullptr);
  run_queue();
  Canvas c = draw();
  EXPECT_EQ(c.at(10, 10), kBlue);
  EXPECT_EQ(c.at(35, 10), kBlue);  // repeated along the width, 5 apart
  EXPECT_EQ(c.at(22, 10).a, 0);
  EXPECT_EQ(c.at(10, 30).a, 0);
}

}  // namespace
}  // namespace zub::test
