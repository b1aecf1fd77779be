// Cord components over real cords in the real patcher component of a view, with no desktop:
// the hit tolerance at each zoom, rectangles that hold or cross a cord, the longest segment,
// painting through the view's drawing context, hover, the badge's life and look, and the message
// animation on an injected clock. Watchpoints are a small double (cordtap_double.h).
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/trace.h"
#include "graphics/toolkit.h"
#include "patcher/cordgeom.h"
#include "patcher/cordpaint.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "tests/support/hook_guard.h"
#include "tests/ui/cordcomponent/cordtap_double.h"
#include "tests/ui/ui_fixture.h"
#include "ui/cordcomponent/cordbadge.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace zub::test {
namespace {

using ui::PatchlineBadgeComponent;
using ui::PatchlineComponent;
using ui::PatchlineMessageAnimation;
using ui::PatcherComponent;

std::vector<std::string> g_bubbles;
void cordtest_bubble(PatchlineComponent*, juce::Component* badge, const char* text) {
  g_bubbles.push_back(std::string(badge ? "badge: " : "none: ") + text);
}

uint32_t g_anim_now = 1000;
uint32_t cordtest_clock() { return g_anim_now; }

class PatchlineComponentTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ui::install_patchercomponent();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
    g_bubbles.clear();
    PatchlineMessageAnimation::setClock(&cordtest_clock);
  }
  void TearDown() override {
    PatchlineMessageAnimation::setClock(nullptr);
    g_zub_trace.store(false);
    ViewTest::TearDown();
  }

  // A patcher with a box above another and the cord from the first outlet of the upper one to
  // the first inlet of the lower one, shown in a view.
  void make(double zoom = 1.0) {
    p_ = new_patcher();
    a_ = add_at(p_, 100, 100);
    b_ = add_at(p_, 100, 300);
    cord_ = jpatcher_doconnectobj(p_, a_, 0, b_, 0);
    ASSERT_NE(cord_, nullptr);
    t_patcherview* v = make_view(p_);
    ASSERT_NE(v, nullptr);
    view_ = v;
    pc_ = dynamic_cast<PatcherComponent*>(v->v_patchercomponent);
    ASSERT_NE(pc_, nullptr);
    pc_->juce::Component::setBounds(0, 0, 600, 500);
    run_queue();
    pc_->ZoomTo(zoom, false, t_pt{});
    component_ = pc_->patchlineComponentOf(cord_);
    ASSERT_NE(component_, nullptr) << "the view made the cord's component";
    EXPECT_EQ(component_->getParentComponent(), pc_->getPatchlineLayer());
  }
  // A canvas point in the cord component's pixels.
  juce::Point<int> local(double x, double y) {
    int wx = 0, wy = 0;
    pc_->canvasToWorld(x, y, &wx, &wy);
    return {wx - component_->getX(), wy - component_->getY()};
  }
  // The world rectangle of a canvas rectangle.
  juce::Rectangle<int> world(double x, double y, double w, double h) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    pc_->canvasToWorld(x, y, &x0, &y0);
    pc_->canvasToWorld(x + w, y + h, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
  }
  void start_point(double* x, double* y) { jpatchline_getstartpoint(cord_, x, y); }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  t_jpatcher* p_ = nullptr;
  t_jbox* a_ = nullptr;
  t_jbox* b_ = nullptr;
  t_jpatchline* cord_ = nullptr;
  t_patcherview* view_ = nullptr;
  PatcherComponent* pc_ = nullptr;
  PatchlineComponent* component_ = nullptr;
};

TEST_F(PatchlineComponentTest, HitToleranceFollowsTheZoom) {
  const struct {
    double zoom;
    int tolerance;
  } cases[] = {{0.1, 1}, {1.0, 4}, {1.5, 5}, {2.0, 7}, {0.5, 2}, {0.0, 1}};
  for (const auto& c : cases) EXPECT_EQ(ui::patchline_hit_tolerance(c.zoom), c.tolerance) << c.zoom;

  // On the cord: hit, segment 0; beside it by more than the tolerance: missed, at both zooms.
  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    make(zoom);
    double sx = 0, sy = 0;
    start_point(&sx, &sy);
    long segment = 99;
    const juce::Point<int> on = local(sx, sy + 100);
    EXPECT_TRUE(component_->hitTest(on.x, on.y, &segment));
    EXPECT_EQ(segment, 0);
    // Just inside the tolerance, and just beyond it (inside the cord's bounds at zoom 2).
    const int tolerance = ui::patchline_hit_tolerance(zoom);
    const juce::Point<int> near = on + juce::Point<int>(tolerance / 2 - 1, 0);
    EXPECT_TRUE(component_->hitTest(near.x, near.y, &segment));
    segment = 99;
    const juce::Point<int> off = on + juce::Point<int>(tolerance / 2 + 2, 0);
    EXPECT_FALSE(component_->hitTest(off.x, off.y, &segment));
  }
}

TEST_F(PatchlineComponentTest, CordUnderAPoint) {
  make(2.0);
  // A second cord beside the first, from the upper box's second outlet.
  t_jpatchline* other = jpatcher_doconnectobj(p_, a_, 1, b_, 1);
  ASSERT_NE(other, nullptr);
  run_queue();
  PatchlineComponent* second = pc_->patchlineComponentOf(other);
  ASSERT_NE(second, nullptr);
  double sx = 0, sy = 0, ox = 0, oy = 0;
  start_point(&sx, &sy);
  jpatchline_getstartpoint(other, &ox, &oy);
  PatchlineComponent* const list[] = {nullptr, component_, second};
  const auto at = [&](double x, double y) {
    int wx = 0, wy = 0;
    pc_->canvasToWorld(x, y, &wx, &wy);
    return ui::patchline_find_at(list, 3, {wx, wy});
  };
  EXPECT_EQ(at(sx, sy + 100), component_);
  EXPECT_EQ(at(sx + 1, sy + 100), component_) << "within the tolerance";
  EXPECT_EQ(at(ox, oy + 100), second);
  EXPECT_EQ(at((sx + ox) / 2, sy + 100), nullptr);
  EXPECT_EQ(ui::patchline_find_at(list, 1, {0, 0}), nullptr);

  // Around and across the edges of each cord's bounds, the search answers what the cord's own
  // hit test does.
  for (PatchlineComponent* c : {component_, second}) {
    const juce::Rectangle<int> b = c->getBounds();
    for (int wx = b.getX() - 6; wx <= b.getRight() + 6; ++wx)
      for (int wy : {b.getY() - 6, b.getY() - 2, b.getY(), b.getCentreY(), b.getBottom() - 1,
                     b.getBottom() + 1, b.getBottom() + 6}) {
        PatchlineComponent* const one[] = {c};
        const bool hit = c->hitTest(wx - b.getX(), wy - b.getY());
        EXPECT_EQ(ui::patchline_find_at(one, 1, {wx, wy}) == c, hit) << wx << " " << wy;
      }
  }
}

TEST_F(PatchlineComponentTest, RectanglesHoldingOrCrossingTheCord) {
  make(2.0);
  double sx = 0, sy = 0;
  start_point(&sx, &sy);
  // Holding the whole cord: yes without asking the cord, the segment untouched.
  long segment = 99;
  EXPECT_TRUE(component_->intersects(component_->getBounds().expanded(3), &segment));
  EXPECT_EQ(segment, 99);
  // Crossing: the cord is asked in canvas coordinates (world pixels are far from any cord).
  EXPECT_TRUE(component_->intersects(world(sx - 10, sy + 80, 20, 10), &segment));
  EXPECT_EQ(segment, 0);
  // Inside the bounds but beside the cord, and outside the bounds altogether.
  segment = 99;
  EXPECT_FALSE(component_->intersects(world(sx + 1, sy + 80, 1, 2), &segment));
  EXPECT_EQ(segment, -1);
  // A hit on a later segment is a hit.
  atom mid[2];
  atom_setfloat(&mid[0], sx);
  atom_setfloat(&mid[1], sy + 20);
  jpatchline_settrail(cord_, 2, mid);
  component_->notify_linechanged();
  EXPECT_TRUE(component_->intersects(world(sx - 10, sy + 80, 20, 10), &segment));
  EXPECT_EQ(segment, 1);
  segment = 99;
  EXPECT_FALSE(component_->intersects(world(sx + 300, sy, 10, 10), &segment));
  EXPECT_FALSE(component_->intersects({}, &segment)) << "empty rectangles never overlap";
  EXPECT_EQ(segment, 99);
}

TEST_F(PatchlineComponentTest, LongestSegmentKeepsTheFirstOfEqualOnes) {
  make();
  double sx = 0, sy = 0, ex = 0, ey = 0;
  start_point(&sx, &sy);
  jpatchline_getendpoint(cord_, &ex, &ey);
  ASSERT_EQ(sx, ex) << "a straight vertical cord";
  const struct {
    std::vector<double> midpoints;
    double y1, y2;  // the expected segment's ends, as offsets from the start
  } cases[] = {
      {{}, 0, ey - sy},
      {{sx, sy + (ey - sy) / 2}, 0, (ey - sy) / 2},  // two equal halves: the first
      {{sx, sy + 20}, 20, ey - sy},                  // the second is longer
  };
  for (const auto& c : cases) {
    std::vector<atom> av(c.midpoints.size());
    for (size_t i = 0; i < av.size(); ++i) atom_setfloat(&av[i], c.midpoints[i]);
    jpatchline_settrail(cord_, long(av.size()), av.data());
    double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    component_->getLongestSegmentCanvasRelative(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, sx);
    EXPECT_EQ(x2, sx);
    EXPECT_DOUBLE_EQ(y1, sy + c.y1);
    EXPECT_DOUBLE_EQ(y2, sy + c.y2);
  }
}

TEST_F(PatchlineComponentTest, PaintsThroughTheViewsContextAtEveryZoom) {
  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    make(zoom);
    double sx = 0, sy = 0;
    start_point(&sx, &sy);
    for (bool selected : {false, true}) {
      component_->setSelectedState(selected);
      const juce::Image image =
          component_->createComponentSnapshot(component_->getLocalBounds(), false, 1.0f);
      const juce::Point<int> on = local(sx, sy + 100), off = local(sx + 8, sy + 100);
      EXPECT_GT(image.getPixelAt(on.x, on.y).getAlpha(), 128);
      EXPECT_EQ(image.getPixelAt(off.x, off.y).getAlpha(), 0);
      EXPECT_EQ(patcherview_get_jgraphics(view_), nullptr) << "cleared after the paint";
    }
  }
}

TEST_F(PatchlineComponentTest, HoverShadowAndBadgeLife) {
  make();
  component_->setMouseIsOver(true);
  EXPECT_TRUE(component_->getMouseIsOver());
  EXPECT_NE(component_->getComponentEffect(), nullptr);
  component_->setMouseIsOver(false);
  EXPECT_EQ(component_->getComponentEffect(), nullptr);

  // Neither disabled nor watched: no badge. Disabled: a badge above the cords; enabled: gone.
  EXPECT_EQ(component_->getBadge(), nullptr);
  object_attr_setlong(cord_, gensym("disabled"), 1);
  component_->updateBadge();
  PatchlineBadgeComponent* badge = component_->getBadge();
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->getParentComponent(), ui::patchline_badge_layer(pc_));
  // On the middle of the cord, 18 canvas units wide.
  double sx = 0, sy = 0, ex = 0, ey = 0;
  start_point(&sx, &sy);
  jpatchline_getendpoint(cord_, &ex, &ey);
  double bx = 0, by = 0, bw = 0, bh = 0;
  badge->getBoundsCanvasRelative(&bx, &by, &bw, &bh);
  EXPECT_DOUBLE_EQ(bx + 8, sx);
  EXPECT_DOUBLE_EQ(by + 8, (sy + ey) / 2);
  EXPECT_EQ(bw, 18);
  EXPECT_NEAR(badge->getPathPosition(), (ey - sy) / 2, 1.0);
  // The badge follows a changed cord.
  const juce::Rectangle<int> before = badge->getBounds();
  atom mid[2];
  atom_setfloat(&mid[0], sx);
  atom_setfloat(&mid[1], sy + 20);
  jpatchline_settrail(cord_, 2, mid);
  component_->notify_linechanged();
  EXPECT_NE(badge->getBounds(), before);
  object_attr_setlong(cord_, gensym("disabled"), 0);
  component_->updateBadge();
  EXPECT_EQ(component_->getBadge(), nullptr);

  // Without a badge a watchpoint message does nothing; a pulsate-off for a cord that never
  // pulsated makes no animation.
  component_->watchpointGotMessage();
  EXPECT_TRUE(g_bubbles.empty());
  component_->updatePulsation();
  EXPECT_EQ(component_->getMessageAnimation(), nullptr);
}

TEST_F(PatchlineComponentTest, BadgeLooks) {
  HookGuard make_tap(patcher::cord_services().attach_watchpoint, &cordtap_make);
  HookGuard tap_off(patcher::cord_services().remove_watchpoint, &cordtap_off);
  HookGuard bubble(zub::service_table<ui::CordViewServices>().show_watchpoint_bubble,
                   &cordtest_bubble);
  make();
  const struct {
    long id, flags;
    bool disabled, tracing;
    long lock;
    bool drawn;
    const char* text;
    long state;
    float font, opacity;
  } cases[] = {
      {7, 1, false, false, 0, true, "7", 1, 14, 0.4f},
      {12, 2, false, true, 0, true, "12", 2, 12, 1.0f},
      {-1, 1, false, false, 0, true, "", 1, 14, 0.4f},
      {7, 2, true, false, 0, true, "x", 0, 14, 0.4f},   // disabled wins over the flags
      {7, 3, false, true, 0, true, "7", 3, 14, 1.0f},
      {7, 1, false, false, 1, false, "", 0, 14, 0.4f},  // locked, tracing off: only disabled
      {7, 1, true, false, 1, true, "x", 0, 14, 0.4f},
      {7, 1, false, true, 1, true, "7", 1, 14, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.flags) + " " + c.text);
    jpatchline_removewiretap(cord_);
    g_cordtap_next_id = c.id;
    jpatchline_addwiretap(cord_, c.id, c.flags);
    ASSERT_NE(cord_->wiretap, nullptr);
    object_attr_setlong(cord_, gensym("disabled"), c.disabled ? 1 : 0);
    g_zub_trace.store(c.tracing);
    view_->v_locked = char(c.lock);  // the lock the view was made with
    component_->updateBadge();
    ASSERT_NE(component_->getBadge(), nullptr);
    const PatchlineBadgeComponent::Look look = component_->getBadge()->look();
    EXPECT_EQ(look.drawn, c.drawn);
    if (!c.drawn) continue;
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.state, c.state);
    EXPECT_EQ(look.fontHeight, c.font);
    EXPECT_EQ(look.opacity, c.opacity);
  }
  // Hidden when locked: no badge drawn even while tracing.
  object_attr_setlong(cord_, gensym("hidden"), 1);
  EXPECT_FALSE(component_->getBadge()->look().drawn);

  // A watchpoint message shows its text by the badge; an empty one shows nothing.
  component_->watchpointGotMessage();
  EXPECT_TRUE(g_bubbles.empty());
  reinterpret_cast<t_cordtap*>(cord_->wiretap)->lastmessage = gensym("bang");
  component_->watchpointGotMessage();
  EXPECT_EQ(g_bubbles, (std::vector<std::string>{"badge: bang"}));
}

TEST_F(PatchlineComponentTest, MessageAnimationRunsToTheBadgeAndOn) {
  make();
  double sx = 0, sy = 0, ex = 0, ey = 0;
  start_point(&sx, &sy);
  jpatchline_getendpoint(cord_, &ex, &ey);
  const float length = float(ey - sy);
  object_attr_setlong(cord_, gensym("disabled"), 1);
  component_->updateBadge();
  const float badgeAt = component_->getBadge()->getPathPosition();

  g_anim_now = 1000;
  jpatchline_pulsate(cord_, 1);
  component_->updatePulsation();
  PatchlineMessageAnimation* anim = component_->getMessageAnimation();
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->getParentComponent(), ui::patchline_badge_layer(pc_));
  EXPECT_EQ(anim->getCurrentPosition(), 0.0f);
  const struct {
    uint32_t at;
    float position;
    bool holding;
    int timer;
  } frames[] = {
      {1125, badgeAt / 2, false, 20},  // half way in 125 ms
      {1250, badgeAt, true, 500},      // at the badge in 250 ms, resting 500 ms
      {1750, 0, false, 20},            // and again from the start
      {1875, badgeAt / 2, false, 20},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.at);
    g_anim_now = f.at;
    anim->tick();
    EXPECT_NEAR(anim->getCurrentPosition(), f.position, 0.01);
    EXPECT_EQ(anim->isHolding(), f.holding);
    EXPECT_EQ(anim->getTimerMs(), f.timer);
  }
  // Continue: from the badge to the cord's end in 250 ms, then the animation is gone.
  jpatchline_pulsate(cord_, 0);
  component_->updatePulsation();
  EXPECT_FALSE(anim->isBreakpoint());
  EXPECT_NEAR(anim->getCurrentPosition(), badgeAt, 0.01);
  g_anim_now += 125;
  anim->tick();
  EXPECT_NEAR(anim->getCurrentPosition(), (badgeAt + length) / 2, 1.0);
  g_anim_now += 125;
  anim->tick();
  EXPECT_EQ(component_->getMessageAnimation(), nullptr);
}

}  // namespace
}  // namespace zub::test
