// Box painting probed pixel by pixel: inlet and outlet marks by lock, the draw-inlets-when-
// locked flag and highlighting; the selection outline, presentation frame and their absence in
// the presentation; the outline's corners; the object's own paint in box coordinates; and the
// background and frame layers that the view keeps for the component.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/symbol.h"
#include "patcher/boxio.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "tests/ui/boxcomponent/boxhost_double.h"
#include "ui/boxcomponent/boxlayer.h"

namespace zub::test {
namespace {

// Two test boxes (two inlets, two outlets each): outlet 0 of the first feeds inlet 0 of the
// second; the second also takes part in the presentation.
constexpr const char* kTwoBoxes = R"({"locked": 0,
  "boxes": [
    {"box": {"id": "obj-1", "zubclass": "testbox", "patching_rect": [10, 10, 50, 20]}},
    {"box": {"id": "obj-2", "zubclass": "testbox", "patching_rect": [10, 100, 50, 20],
             "presentation": 1, "presentation_rect": [10, 100, 50, 20]}}],
  "lines": [{"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 0]}}]})";

class BoxPaint : public BoxComponentTest {
 protected:
  void SetUp() override {
    BoxComponentTest::SetUp();
    make(kTwoBoxes);
    for (t_jbox* b : {box(1), box(2)}) ASSERT_NE(b, nullptr);
  }
  t_jbox* box(int n) {
    return jpatcher_getboxfromid(p_, gensym(("obj-" + std::to_string(n)).c_str()));
  }
  // The pixel at a point in box coordinates (canvas units from the box's top-left corner).
  static juce::Colour at(const juce::Image& img, ui::BoxComponent* c, double bx, double by) {
    const double z = c->getZoomController()->getZoom();
    const int m = c->getMarginForScreen();
    return img.getPixelAt(int(std::floor(m + bx * z)), int(std::floor(m + by * z)));
  }
  static bool inked(juce::Colour c) { return c.getAlpha() > 128; }
  static bool clear(juce::Colour c) { return c.getAlpha() < 16; }

  // Whether the mark of inlet or outlet n shows: a point inside both its compact and expanded
  // shapes (the lower half of an inlet's cell, the upper half of an outlet's).
  bool mark(const juce::Image& img, ui::BoxComponent* c, long n, bool outlet) {
    t_rect r{};
    EXPECT_EQ(jbox_ioplacement(c->getBox(), reinterpret_cast<object*>(view_), n, &r, nullptr,
                               outlet ? 1 : 0),
              0);
    return inked(at(img, c, r.x + 3.5, r.y + (outlet ? 2.5 : 5.5)));
  }
};

TEST_F(BoxPaint, InletsAndOutletsShowByLockFlagAndHighlight) {
  ui::BoxComponent* c = host_->add(box(2));
  ASSERT_TRUE(jbox_io_isconnected(box(2), 0, 0));
  ASSERT_FALSE(jbox_io_isconnected(box(2), 1, 0));
  const struct {
    const char* name;
    bool locked, drawio, presentation;
    long hilited;  // inlet
    bool in0, in1, out0;
  } cases[] = {
      {"unlocked", false, false, false, -1, true, true, true},
      {"locked", true, false, false, -1, false, false, false},
      {"locked, draw inlets when locked", true, true, false, -1, true, true, true},
      // A highlight shows the highlighted inlet and the connected ones; unconnected marks stay
      // hidden in a locked view.
      {"locked, inlet 1 highlighted", true, false, false, 1, true, true, false},
      {"locked, inlet 0 highlighted", true, false, false, 0, true, false, false},
      {"unlocked presentation", false, false, true, -1, false, false, false},
      {"unlocked presentation, highlighted", false, false, true, 1, false, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    host_->locked = k.locked;
    host_->presentation = k.presentation;
    c->notify_locked(k.locked);
    c->getBox()->b_paintoptionA = k.drawio ? 1 : 0;
    c->invalidateFrame();
    c->setHilitedInletOutlet(k.hilited, false);
    const juce::Image img = picture(c);
    EXPECT_EQ(mark(img, c, 0, false), k.in0);
    EXPECT_EQ(mark(img, c, 1, false), k.in1);
    EXPECT_EQ(mark(img, c, 0, true), k.out0);
    c->setHilitedInletOutlet(-1, false);
  }
  c->getBox()->b_paintoptionA = 0;
}

TEST_F(BoxPaint, SelectionOutlineAndPresentationFrameByView) {
  ui::BoxComponent* c = host_->add(box(2));
  const juce::Colour selection = juce::Colour::fromFloatRGBA(0.36f, 0.58f, 0.95f, 1.0f);
  const juce::Colour frame = juce::Colour::fromFloatRGBA(0.93f, 0.55f, 0.93f, 1.0f);
  const struct {
    const char* name;
    bool selected, presentation, locked;
    juce::Colour outside;  // just outside the box's left edge (transparent: nothing)
  } cases[] = {
      {"selected, patching", true, false, false, selection},
      {"unselected, patching", false, false, false, frame},
      {"selected, presentation", true, true, false, juce::Colours::transparentBlack},
      {"unselected, presentation", false, true, false, juce::Colours::transparentBlack},
      {"unselected, locked", false, false, true, juce::Colours::transparentBlack},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    host_->presentation = k.presentation;
    host_->locked = k.locked;
    c->notify_locked(k.locked);
    c->notify_presentation();
    c->setSelectedState(k.selected);
    const juce::Image img = picture(c);
    const juce::Colour got = at(img, c, -1.5, 10);
    if (k.outside.getAlpha() == 0) {
      EXPECT_TRUE(clear(got)) << got.toDisplayString(true);
    } else {
      // The outline is drawn at 0.8 alpha over nothing.
      EXPECT_NEAR(got.getFloatRed(), k.outside.getFloatRed(), 0.05) << got.toDisplayString(true);
      EXPECT_NEAR(got.getFloatBlue(), k.outside.getFloatBlue(), 0.05);
    }
    // No marks in the presentation, whatever else.
    if (k.presentation) {
      EXPECT_FALSE(mark(img, c, 1, false));
    }
  }
}

// How far the top-left corner of the component's picture is from a stroked rounded rectangle
// of that corner size where the selection outline lies.
double corner_distance(const juce::Image& img, int m, double corner) {
  juce::Image ref(juce::Image::ARGB, img.getWidth(), img.getHeight(), true);
  {
    juce::Graphics g(ref);
    juce::Path p;
    p.addRoundedRectangle(m - 1.0f, m - 1.0f, 52.0f, 22.0f, float(corner) / 2);
    g.setColour(juce::Colours::black);
    g.strokePath(p, juce::PathStrokeType(2.0f));
  }
  double d = 0;
  for (int y = 0; y < m + 1; ++y)
    for (int x = 0; x < m + 1; ++x)
      if (x < m || y < m)
        d += std::abs(img.getPixelAt(x, y).getFloatAlpha() * 1.25 -
                      ref.getPixelAt(x, y).getFloatAlpha());
  return d;
}

TEST_F(BoxPaint, TheOutlineCornerIsThreeLargerThanTheBoxCorner) {
  t_jbox* b = add_bctest("@patching_rect 20 20 50 20");
  ui::BoxComponent* c = host_->add(b);
  c->setSelectedState(true);
  const int m = c->getMarginForScreen();
  for (long k : {0L, 4L}) {
    SCOPED_TRACE(k);
    object_attr_setlong(b, gensym("cornersize"), int32_t(k));
    const juce::Image img = picture(c);
    const double want = k ? double(k + 3) : 0.0;
    const double d = corner_distance(img, m, want);
    for (double other : {0.0, 4.0, 7.0, 10.0})
      if (other != want) {
        EXPECT_LT(d, corner_distance(img, m, other)) << other;
      }
  }
}

TEST_F(BoxPaint, TheObjectPaintsInBoxCoordinatesWithTheViewsContext) {
  t_jbox* b = add_bctest("@patching_rect 20 20 50 20");
  ui::BoxComponent* c = host_->add(b);
  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    host_->zoom.ZoomTo(zoom);
    bctest_log().clear();
    const juce::Image img = picture(c);
    EXPECT_EQ(bctest_log(), std::vector<std::string>{"paint"});
    EXPECT_EQ(at(img, c, 5, 5), juce::Colours::lime);
    EXPECT_FALSE(at(img, c, 11, 11) == juce::Colours::lime);
    EXPECT_FALSE(at(img, c, -1, 5) == juce::Colours::lime);
  }
  EXPECT_EQ(patcherview_get_jgraphics(view_), nullptr);
}

TEST_F(BoxPaint, BackgroundAndFrameAreKeptAsLayersUntilTheirLookChanges) {
  // A drawn frame and a filled background.
  t_jbox* b = box(1);
  b->b_paintoptionB = 1;
  b->b_drawframe = 1;
  p_->p_framethickness = 2;
  p_->p_framecolor1 = t_jrgba{0, 0, 1, 1};
  p_->p_framecolor2 = t_jrgba{1, 1, 0, 1};
  ui::BoxComponent* c = host_->add(b);
  juce::Image img = picture(c);
  EXPECT_EQ(at(img, c, 25, 10), juce::Colours::yellow);
  EXPECT_EQ(at(img, c, 0.5, 10), juce::Colours::blue);
  t_boxlayer* bg = c->getLayer(gensym("#bglayer"), false);
  t_boxlayer* frame = c->getLayer(gensym("#framelayer"), false);
  ASSERT_NE(bg, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(bg->l_invalid, 0);
  EXPECT_EQ(frame->l_invalid, 0);
  t_jsurface* kept = bg->l_surface;
  picture(c);
  EXPECT_EQ(bg->l_surface, kept);
  // A new fill colour is drawn again.
  p_->p_framecolor2 = t_jrgba{0, 1, 1, 1};
  img = picture(c);
  EXPECT_EQ(at(img, c, 25, 10), juce::Colours::cyan);
  // A frame that is fully transparent is drawn directly: the old frame layer is not shown.
  p_->p_framecolor1 = t_jrgba{0, 0, 1, 0};
  img = picture(c);
  EXPECT_TRUE(clear(at(img, c, 0.5, 10)));
  // Locking drops the frame's picture: it holds the inlet marks.
  c->notify_locked(true);
  EXPECT_EQ(frame->l_invalid, 1);
}

}  // namespace
}  // namespace zub::test
