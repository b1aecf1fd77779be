// Box layers through the view's messages, with the patcher component's layer table standing in
// for a box component's: images made once and blitted until invalidated, the image zoom held
// at 4, the display scale, images refused beyond 16384 pixels or below one, removal, and the
// selection query.
#include "ui/boxcomponent/boxlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/surface.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "tests/ui/ui_fixture.h"

namespace zub::test {
namespace {

class BoxLayers : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    p_ = new_patcher();
    box_ = add_at(p_, 10, 10);  // 50 by 20
    view_ = make_view(p_);
    part_ = recorded_part(view_);
    ASSERT_NE(part_, nullptr);
    part_->layers_of = [this](t_jbox* b) { return b == box_ ? &table_ : nullptr; };
  }
  void TearDown() override {
    table_.clear();
    if (target_) {
      patcherview_set_jgraphics(view_, nullptr);
      jgraphics_destroy(g_);
      jgraphics_surface_destroy(target_);
    }
    ViewTest::TearDown();
  }

  object* box() { return reinterpret_cast<object*>(box_); }
  object* view() { return reinterpret_cast<object*>(view_); }

  // Starts the layer and, when an image is to be drawn, fills it red and ends it.
  t_jgraphics* draw(symbol* name, double w = 0, double h = 0) {
    t_jgraphics* g = jbox_start_layer(box(), view(), name, w, h);
    if (g) {
      const t_jrgba red{1, 0, 0, 1};
      jgraphics_set_source_jrgba(g, &red);
      jgraphics_rectangle(g, 0, 0, 1000, 1000);
      jgraphics_fill(g);
      EXPECT_EQ(jbox_end_layer(box(), view(), name), 0);
    }
    return g;
  }

  // A target the view paints into (zoomed as a view would), made its current context.
  void paint_target(double zoom) {
    target_ = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 500, 200);
    g_ = jgraphics_create_zoomed(target_, zoom);
    patcherview_set_jgraphics(view_, g_);
  }
  double red_at(long x, long y) {
    t_jrgba c{};
    jgraphics_image_surface_get_pixel(target_, x, y, &c);
    return c.alpha > 0.5 && c.red > 0.9 ? 1 : 0;
  }
  long image_width(symbol* name) {
    t_boxlayer* l = table_.getLayer(name, false);
    return l && l->l_surface ? jgraphics_image_surface_get_width(l->l_surface) : -1;
  }
  long image_height(symbol* name) {
    t_boxlayer* l = table_.getLayer(name, false);
    return l && l->l_surface ? jgraphics_image_surface_get_height(l->l_surface) : -1;
  }

  t_jpatcher* p_ = nullptr;
  t_jbox* box_ = nullptr;
  t_patcherview* view_ = nullptr;
  RecordingPatcherPart* part_ = nullptr;
  ui::BoxLayerTable table_;
  t_jsurface* target_ = nullptr;
  t_jgraphics* g_ = nullptr;
};

TEST_F(BoxLayers, AValidLayerIsDrawnOnceAndBlittedUntilInvalidated) {
  symbol* name = gensym("content");
  paint_target(1.0);
  ASSERT_NE(draw(name), nullptr);
  EXPECT_EQ(image_width(name), 50);
  EXPECT_EQ(image_height(name), 20);
  // No context is open any more.
  EXPECT_EQ(jbox_end_layer(box(), view(), name), -1);
  // Still good: nothing to draw, and painting still shows the image.
  EXPECT_EQ(jbox_start_layer(box(), view(), name, 0, 0), nullptr);
  EXPECT_EQ(jbox_paint_layer(box(), view(), name, 10, 10), 0);
  EXPECT_EQ(red_at(10, 10), 1);
  EXPECT_EQ(red_at(59, 29), 1);
  EXPECT_EQ(red_at(60, 30), 0);
  EXPECT_EQ(red_at(9, 9), 0);

  // A place that is not a number is the origin; one far beyond the world draws nothing.
  EXPECT_EQ(jbox_paint_layer(box(), view(), name, std::numeric_limits<double>::quiet_NaN(), 80),
            0);
  EXPECT_EQ(red_at(0, 80), 1);
  EXPECT_EQ(jbox_paint_layer(box(), view(), name, 1e300, -1e300), 0);

  // Invalidated through every view of the patcher (no view named), or by name in one view, or
  // all layers of the box: drawn again.
  jbox_invalidate_layer(box(), nullptr, name);
  EXPECT_NE(draw(name), nullptr);
  jbox_invalidate_layer(box(), view(), name);
  EXPECT_NE(draw(name), nullptr);
  symbol* other = gensym("other");
  ASSERT_NE(draw(other), nullptr);
  jbox_invalidate_layer(box(), view(), nullptr);
  EXPECT_NE(draw(name), nullptr);
  EXPECT_NE(draw(other), nullptr);
  // A new size makes a new image.
  EXPECT_NE(draw(name, 30, 30), nullptr);
  EXPECT_EQ(image_width(name), 30);

  // Removed: nothing left to paint.
  EXPECT_EQ(jbox_remove_layer(box(), view(), name), 0);
  EXPECT_EQ(jbox_paint_layer(box(), view(), name, 0, 0), -1);
  EXPECT_EQ(table_.getLayer(name, false), nullptr);
  EXPECT_NE(table_.getLayer(other, false), nullptr);
}

TEST_F(BoxLayers, ImageSizesFollowZoomAndScaleWithinLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double zoom, scale, width, height;
    long pw, ph;  // -1: no image, start answers null and paint -1
  } cases[] = {
      {1.0, 1.0, 0, 0, 50, 20},                                         // 0 takes the box's size
      {2.0, 1.0, 0, 0, 100, 40},        {8.0, 1.0, 0, 0, 200, 80},      // made at 4
      {1.0, 2.0, 0, 0, 100, 40},        {1.5, 1.0, 33.5, 7.3, 50, 10},  // truncated
      {1.0, 1.0, 0.5, 20, -1, -1},      {1.0, 1.0, 20, -3, -1, -1},
      {1.0, 1.0, nan, 20, -1, -1},      {1.0, 1.0, 16384, 1, 16384, 1},
      {1.0, 1.0, 16385, 1, -1, -1},     {4.0, 2.0, 2048.5, 2, -1, -1},  // 16388 pixels
      {1.0, 1.0, 1e300, 1e300, -1, -1},
  };
  symbol* name = gensym("sized");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << " " << c.scale << " " << c.width);
    part_->zoom = c.zoom;
    part_->scale = c.scale;
    table_.invalidateAllLayers();
    t_jgraphics* g = draw(name, c.width, c.height);
    EXPECT_EQ(g != nullptr, c.pw > 0);
    EXPECT_EQ(image_width(name), c.pw);
    EXPECT_EQ(image_height(name), c.ph);
    if (c.pw < 0) {
      paint_target(1.0);
      EXPECT_EQ(jbox_paint_layer(box(), view(), name, 0, 0), -1);
      patcherview_set_jgraphics(view_, nullptr);
      jgraphics_destroy(g_);
      jgraphics_surface_destroy(target_);
      target_ = nullptr;
    }
  }
}

TEST_F(BoxLayers, AtZoomEightTheImageOfZoomFourIsDrawnAtTwiceItsSize) {
  symbol* name = gensym("zoomed");
  part_->zoom = 8.0;
  ASSERT_NE(draw(name, 10, 5), nullptr);
  EXPECT_EQ(image_width(name), 40);
  // The view's context draws canvas units at 8 pixels each: the 40-pixel image covers 80.
  paint_target(8.0);
  EXPECT_EQ(jbox_paint_layer(box(), view(), name, 1, 1), 0);
  EXPECT_EQ(red_at(8, 8), 1);
  EXPECT_EQ(red_at(87, 47), 1);
  EXPECT_EQ(red_at(88, 48), 0);
  EXPECT_EQ(red_at(7, 7), 0);
}

TEST_F(BoxLayers, MissingArgumentsAndComponentsGiveTheFailureResults) {
  symbol* name = gensym("x");
  EXPECT_EQ(jbox_start_layer(nullptr, view(), name, 0, 0), nullptr);
  EXPECT_EQ(jbox_start_layer(box(), nullptr, name, 0, 0), nullptr);
  EXPECT_EQ(jbox_start_layer(box(), view(), nullptr, 0, 0), nullptr);
  EXPECT_EQ(jbox_end_layer(box(), view(), name), -1);
  EXPECT_EQ(jbox_paint_layer(box(), view(), name, 0, 0), -1);
  // Drawn, but the view has no context to paint into outside a paint.
  ASSERT_NE(draw(name), nullptr);
  EXPECT_EQ(jbox_paint_layer(box(), view(), name, 0, 0), -1);
  // A box without a component in the view.
  t_jbox* other = add_at(p_, 100, 100);
  EXPECT_EQ(jbox_start_layer(reinterpret_cast<object*>(other), view(), name, 0, 0), nullptr);
  EXPECT_EQ(object_method(view(), gensym("invalidateallboxlayers"), other),
            reinterpret_cast<void*>(-1));
  EXPECT_EQ(jbox_remove_layer(reinterpret_cast<object*>(other), view(), name), -1);
}

TEST_F(BoxLayers, ABoxIsSelectedInAViewOnlyWhenUnlockedAndSelected) {
  EXPECT_EQ(jbox_is_selected_in_view(box(), view()), 0);
  atom a;
  atom_setobj(&a, box_);
  part_->selected = {a};
  view_->v_locked = 0;
  EXPECT_EQ(jbox_is_selected_in_view(box(), view()), 1);
  view_->v_locked = 1;
  EXPECT_EQ(jbox_is_selected_in_view(box(), view()), 0);
  EXPECT_EQ(jbox_is_selected_in_view(nullptr, view()), 0);
  EXPECT_EQ(jbox_is_selected_in_view(box(), nullptr), 0);
}

}  // namespace
}  // namespace zub::test
