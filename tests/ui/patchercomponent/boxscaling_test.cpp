// The scaling frame over selected boxes in the patcher component of a real unlocked view (no
// desktop): the parts under the pointer, the scaled and spread rectangles, fonts, the boxes
// that cannot grow or grow in height with their width, moving, cord bends, the assistance text,
// the undo step, and a selection of no width.
#include "ui/patchercomponent/boxscaling.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/boxattr.h"
#include "patcher/boxgeom.h"
#include "patcher/navigation.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "patcher/scripting.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patchercomponent/patchercomponent.h"

namespace zub::test {
namespace {

using ui::BoxComponent;
using ui::BoxScalingComponent;
using ui::PatcherComponent;

const juce::ModifierKeys kBsLeft(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys kBsCtrlLeft(juce::ModifierKeys::leftButtonModifier |
                                     juce::ModifierKeys::ctrlModifier);

class BoxScalingTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    saved_editing_ = zub::patcher::editing_services();
    jpatchercontroller_install();
    ui::install_patchercomponent();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
    juce::ModifierKeys::currentModifiers = {};
  }
  void TearDown() override {
    juce::ModifierKeys::currentModifiers = {};
    ViewTest::TearDown();
    zub::patcher::editing_services() = saved_editing_;
  }

  PatcherComponent* open(const std::string& boxes, const std::string& lines = "") {
    p_ = patcher_from(R"({"locked": 0, "boxes": [)" + boxes + R"(], "lines": [)" + lines + "]}");
    if (!p_) return nullptr;
    t_patcherview* v = make_view(p_);
    pc_ = v ? dynamic_cast<PatcherComponent*>(v->v_patchercomponent) : nullptr;
    if (pc_) {
      pc_->juce::Component::setBounds(0, 0, 800, 600);
      pc_->updateVisibilityOfContent(false, true);
    }
    run_queue();
    return pc_;
  }
  // A box of the test class (no text), or an object box with its text when `text` is given.
  static std::string box(const char* id, double x, double y, double w, double h,
                         const char* text = nullptr) {
    const std::string kind = text ? std::string(R"("zubclass": "newobj", "text": ")") + text + "\""
                                  : std::string(R"("zubclass": ")") + kTestBox + "\"";
    return std::string(R"({"box": {"id": ")") + id + "\", " + kind +
           R"(, "fontsize": 12, "patching_rect": [)" + std::to_string(x) + ", " +
           std::to_string(y) + ", " + std::to_string(w) + ", " + std::to_string(h) + "]}}";
  }
  t_jbox* b(const char* id) { return jpatcher_getboxfromid(p_, gensym(id)); }
  static t_rect rect(t_jbox* x) {
    t_rect r{};
    jbox_get_rect_for_sym(x, gensym("patching_rect"), &r);
    return r;
  }
  // Selects the boxes and lays the scaling frame over them.
  BoxScalingComponent* scale(std::initializer_list<const char*> ids) {
    pc_->selectedBoxSet().deselectAll();
    for (const char* id : ids) pc_->selectedBoxSet().addToSelection(pc_->boxComponentOf(b(id)));
    pc_->menu_scale();
    return pc_->getBoxScalingComponent();
  }
  // A mouse event on the frame at a canvas point, the press at another.
  juce::MouseEvent ev(BoxScalingComponent* c, double x, double y, juce::ModifierKeys mods,
                      double dx, double dy) {
    auto at = [&](double cx, double cy) {
      int px = 0, py = 0;
      pc_->getZoomController()->canvasToComponentPosition(c, cx, cy, &px, &py);
      return juce::Point<float>(float(px), float(py));
    };
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at(x, y), mods, 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, c, c, now, at(dx, dy), now, 1, false);
  }
  // Presses the part's centre and drags it by (dx, dy) canvas units, then releases.
  void drag_part(BoxScalingComponent* c, int part, double dx, double dy,
                 juce::ModifierKeys mods = kBsLeft, bool release = true) {
    const juce::Rectangle<float> r = c->partRect(part);
    const t_rect s = c->span();
    const double x0 = s.x + r.getCentreX(), y0 = s.y + r.getCentreY();
    c->mouseDown(ev(c, x0, y0, mods, x0, y0));
    ASSERT_EQ(c->pressedPart(), part);
    c->mouseDrag(ev(c, x0 + dx, y0 + dy, mods, x0, y0));
    if (release) c->mouseUp(ev(c, x0 + dx, y0 + dy, mods.withoutMouseButtons(), x0, y0));
  }
  t_jpatchercontroller* ctl() { return reinterpret_cast<t_jpatchercontroller*>(p_->p_controller); }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  t_jpatcher* p_ = nullptr;
  PatcherComponent* pc_ = nullptr;
  zub::patcher::EditingServices saved_editing_{};
};

#define BS_EXPECT_RECT(r, X, Y, W, H) \
  do {                                \
    EXPECT_NEAR((r).x, X, 1e-6);      \
    EXPECT_NEAR((r).y, Y, 1e-6);      \
    EXPECT_NEAR((r).width, W, 1e-6);  \
    EXPECT_NEAR((r).height, H, 1e-6); \
  } while (0)

TEST_F(BoxScalingTest, RightMiddleDraggedFiftyOverAHundredScalesByHalfAgainAndOneUndoRestores) {
  ASSERT_NE(open(box("obj-1", 100, 100, 40, 20) + "," + box("obj-2", 160, 120, 40, 20)), nullptr);
  BoxScalingComponent* c = scale({"obj-1", "obj-2"});
  ASSERT_NE(c, nullptr);
  BS_EXPECT_RECT(c->span(), 100, 100, 100, 40);
  drag_part(c, 3, 50, 0, kBsLeft, false);
  // L = x0 and R = x0 + 150: the left box keeps x, both grow to 1.5 times, heights follow.
  BS_EXPECT_RECT(rect(b("obj-1")), 100, 100, 60, 30);
  BS_EXPECT_RECT(rect(b("obj-2")), 190, 120, 60, 30);
  EXPECT_EQ(c->assistanceText(), "scale: width=150.0% height=125.0%");
  c->mouseUp(ev(c, 0, 0, {}, 0, 0));
  EXPECT_FALSE(c->isDragging());
  EXPECT_EQ(std::string(jpatchercontroller_topundoname(ctl())), "Scale boxes");
  jpatchercontroller_undo(ctl());
  BS_EXPECT_RECT(rect(b("obj-1")), 100, 100, 40, 20);
  BS_EXPECT_RECT(rect(b("obj-2")), 160, 120, 40, 20);
}

TEST_F(BoxScalingTest, OneBoxShowsBothPercentagesAndCtrlSpreadsWithoutScaling) {
  ASSERT_NE(open(box("obj-1", 100, 100, 100, 20)), nullptr);
  BoxScalingComponent* c = scale({"obj-1"});
  ASSERT_NE(c, nullptr);
  drag_part(c, 3, 50, 0, kBsLeft, false);
  EXPECT_EQ(c->assistanceText(), "scale: width=150.0% height=150.0%");
  // Ctrl joins in the same drag: the size and the font go back to where they started.
  juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
  c->mouseDrag(ev(c, 250, 110, kBsCtrlLeft, 200, 110));
  BS_EXPECT_RECT(rect(b("obj-1")), 100, 100, 100, 20);
  EXPECT_NEAR(jbox_get_fontsize(b("obj-1")), 12, 1e-6);
  EXPECT_EQ(c->assistanceText().rfind("scale spacing: ", 0), 0u) << c->assistanceText();
  c->mouseUp(ev(c, 0, 0, {}, 0, 0));
}

TEST_F(BoxScalingTest, AnObjectBoxFontScalesAndCtrlInTheSameDragPutsItBack) {
  ASSERT_NE(open(box("obj-1", 100, 100, 100, 22, "print")), nullptr);
  BoxScalingComponent* c = scale({"obj-1"});
  ASSERT_NE(c, nullptr);
  const t_rect s = c->span();
  const double font0 = jbox_get_fontsize(b("obj-1"));
  drag_part(c, 4, 50, 50, kBsLeft, false);
  EXPECT_GT(jbox_get_fontsize(b("obj-1")), font0 + 1) << "the font grows with the box";
  juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
  const double x0 = s.x + c->partRect(4).getCentreX(), y0 = s.y + c->partRect(4).getCentreY();
  c->mouseDrag(ev(c, x0 + 60, y0 + 60, kBsCtrlLeft, x0, y0));
  EXPECT_NEAR(jbox_get_fontsize(b("obj-1")), font0, 1e-6);
  c->mouseUp(ev(c, 0, 0, {}, 0, 0));
}

TEST_F(BoxScalingTest, BoxesThatCannotGrowOrGrowWithTheirWidthKeepTheirRules) {
  ASSERT_NE(open(box("obj-1", 0, 0, 50, 20) + "," + box("obj-2", 50, 0, 50, 20) + "," +
                 box("obj-3", 0, 40, 40, 20)),
            nullptr);
  // The class flags, as a class that sets them gives them to its boxes.
  b("obj-1")->b_nogrow = 1;
  b("obj-2")->b_growy = 1;
  b("obj-3")->b_growboth = 1;
  BoxScalingComponent* c = scale({"obj-1", "obj-2", "obj-3"});
  ASSERT_NE(c, nullptr);
  BS_EXPECT_RECT(c->span(), 0, 0, 100, 60);
  // Bottom-right corner: twice as wide and 1.5 times as tall.
  drag_part(c, 4, 100, 30);
  BS_EXPECT_RECT(rect(b("obj-1")), 0, 0, 50, 20);      // moves only (it stays at the origin)
  BS_EXPECT_RECT(rect(b("obj-2")), 100, 0, 100, 100);  // square
  BS_EXPECT_RECT(rect(b("obj-3")), 0, 60, 80, 30);     // both axes on their own
}

TEST_F(BoxScalingTest, TheWholeSpanMovesTheBoxesAndCordBendsScaleWithTheSpan) {
  ASSERT_NE(open(box("obj-1", 100, 100, 40, 20) + "," + box("obj-2", 160, 200, 40, 20),
                 R"({"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 0],
                     "midpoints": [110.0, 150.0, 250.0, 150.0, 250.0, 190.0]}})"),
            nullptr);
  BoxScalingComponent* c = scale({"obj-1", "obj-2"});
  ASSERT_NE(c, nullptr);
  drag_part(c, 8, 30, 10, kBsLeft, false);
  BS_EXPECT_RECT(rect(b("obj-1")), 130, 110, 40, 20);
  EXPECT_EQ(c->assistanceText(), "move: \xce\x94x=30 \xce\x94y=10");
  c->mouseUp(ev(c, 0, 0, {}, 0, 0));

  // The left edge dragged 50 to the left: each bend's x maps from the span (which takes in the
  // cords between the boxes) to the span grown by 50 on the left; y stays.
  object* line = jpatcher_get_firstline(p_);
  ASSERT_NE(line, nullptr);
  auto midpoints = [&] {
    long ac = 0;
    atom* av = nullptr;
    std::vector<double> out;
    if (object_attr_getvalueof(line, gensym("midpoints"), &ac, &av) == 0)
      for (long i = 0; i < ac; ++i) out.push_back(atom_getfloat(av + i));
    if (av) sysmem_freeptr(av);
    return out;
  };
  const std::vector<double> before = midpoints();
  ASSERT_EQ(before.size(), 6u);
  const t_rect s0 = c->span();
  const double L = s0.x - 50, R = s0.x + s0.width;
  drag_part(c, 7, -50, 0);
  const std::vector<double> after = midpoints();
  ASSERT_EQ(after.size(), 6u);
  // The middle bend is free; the first and last line up with the outlet and inlet they leave.
  for (size_t i = 2; i < 4; i += 2) {
    EXPECT_NEAR(after[i], (before[i] - s0.x) * (R - L) / s0.width + L, 1e-6) << i;
    EXPECT_NEAR(after[i + 1], before[i + 1], 1e-6) << i;
  }
}

TEST_F(BoxScalingTest, AtZoomTwoAPressTwoPixelsInsideTheLeftEdgePassesThrough) {
  ASSERT_NE(open(box("obj-1", 100, 100, 40, 40)), nullptr);
  pc_->ZoomTo(2.0, false, t_pt{0, 0});
  BoxScalingComponent* c = scale({"obj-1"});
  ASSERT_NE(c, nullptr);
  for (int y = 0; y < c->getHeight(); ++y) {
    EXPECT_EQ(c->whichSizingRect(2, y), -1) << y;
    EXPECT_FALSE(c->hitTest(2, y));
  }
  // The left-middle handle starts at px = -3 canvas units: pixel 6 at zoom 2.
  EXPECT_EQ(c->whichSizingRect(6, c->getHeight() / 2), 7);
}

TEST_F(BoxScalingTest, ASpanOfNoWidthKeepsThatAxisAndTheScaleCommandToggles) {
  ASSERT_NE(open(box("obj-1", 100, 100, 0, 20) + "," + box("obj-2", 100, 140, 0, 20)), nullptr);
  if (rect(b("obj-1")).width != 0) GTEST_SKIP() << "boxes here keep a least width";
  BoxScalingComponent* c = scale({"obj-1", "obj-2"});
  ASSERT_NE(c, nullptr);
  drag_part(c, 4, 40, 60, kBsLeft, false);
  for (const char* id : {"obj-1", "obj-2"}) {
    const t_rect r = rect(b(id));
    for (double v : {r.x, r.y, r.width, r.height}) EXPECT_TRUE(std::isfinite(v)) << id;
    EXPECT_NEAR(r.x, 100, 1e-6) << id;
  }
  EXPECT_NEAR(rect(b("obj-2")).y, 100 + 40 * 2.0, 1e-6);
  EXPECT_EQ(c->assistanceText().find("nan"), std::string::npos) << c->assistanceText();
  c->mouseUp(ev(c, 0, 0, {}, 0, 0));
  pc_->menu_scale();
  EXPECT_EQ(pc_->getBoxScalingComponent(), nullptr);
}

TEST_F(BoxScalingTest, ChangingTheSelectionDropsTheFrame) {
  ASSERT_NE(open(box("obj-1", 100, 100, 40, 20) + "," + box("obj-2", 160, 120, 40, 20)), nullptr);
  ASSERT_NE(scale({"obj-1", "obj-2"}), nullptr);
  pc_->selectedBoxSet().deselect(pc_->boxComponentOf(b("obj-2")));
  EXPECT_EQ(pc_->getBoxScalingComponent(), nullptr);
}

#undef BS_EXPECT_RECT

}  // namespace
}  // namespace zub::test
