// Desktop windows without a display, on an injected millisecond counter: rounding of their
// rectangle, fades in and out stepped by hand, fade times changed while a fade runs, and the
// owner's paint, reached only while the owner lives.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/gui/desktopui.h"
#include "graphics/gui/desktopuicomponent.h"
#include "graphics/gui/services.h"
#include "kernel/runtime/object.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/hook_guard.h"

namespace {

using zub::gui::DesktopUIComponent;
using zub::test::GuiTest;

// Time for the windows under test. It moves only when a test adds to it, so a fade's opacity
// depends on the milliseconds a test passes in and not on how fast the machine runs. Being a
// global it outlives each test, which is why SetUp sets it again.
uint32_t g_now = 0;
uint32_t fake_now() { return g_now; }

class DesktopWindows : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    g_now = 0xfffff000u;  // near the counter's wrap, which fades must take in their stride
  }
  // The windows go before the base fixture takes down what it set up for them.
  void TearDown() override {
    for (t_jdesktopui* w : windows_) jdesktopui_destroy(w);
    GuiTest::TearDown();
  }
  // Whatever is made here is destroyed in TearDown, so a test must not destroy such a window
  // itself.
  t_jdesktopui* window(object* owner = nullptr, t_rect r = {100, 100, 200, 150}) {
    return windows_.emplace_back(jdesktopui_new(owner, 0, r));
  }
  // Moves the clock on and steps the fade once.
  static void at(DesktopUIComponent* c, uint32_t ms) {
    // The clock moves first because the callback works out the opacity from it; the other way
    // round each step would show the time before it.
    g_now += ms;
    c->timerCallback();
  }

  // Puts fake_now in the slot the windows read their milliseconds from.
  zub::test::HookGuard<uint32_t (*)()> clock_{
      zub::gui::gui_services().millisecond_counter, &fake_now};
  std::vector<t_jdesktopui*> windows_;
};

// Halves go towards positive infinity: -2.5 becomes -2, where rounding away from zero would give
// -3, and 100.5 becomes 101, where rounding to even would give 100.
TEST_F(DesktopWindows, RectanglesAreRoundedHalvesUp) {
  t_jdesktopui* w = window(nullptr, t_rect{10.5, -2.5, 100.5, 49.4});
  t_rect r{};
  EXPECT_EQ(jdesktopui_getrect(w, &r), &r);
  EXPECT_EQ(r.x, 11);
  EXPECT_EQ(r.y, -2);
  EXPECT_EQ(r.width, 101);
  EXPECT_EQ(r.height, 49);
  // Values no window can have are still accepted: NaN becomes 0, a huge coordinate stops at
  // 1000000 and a negative width becomes 0.
  jdesktopui_setrect(w, t_rect{std::nan(""), 1e300, -20, 30});
  jdesktopui_getrect(w, &r);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 1000000);
  EXPECT_EQ(r.width, 0);
  jdesktopui_setposition(w, 40.5, 60.2);
  jdesktopui_getrect(w, &r);
  EXPECT_EQ(r.x, 41);
  EXPECT_EQ(r.y, 60);

  // Filled with non-zero values first, so the zeros below show that a null window clears the
  // rectangle.
  r = t_rect{1, 2, 3, 4};
  EXPECT_EQ(jdesktopui_getrect(nullptr, &r), &r);
  EXPECT_EQ(r.x + r.y + r.width + r.height, 0.0);
  jdesktopui_setvisible(nullptr, 1);
  EXPECT_EQ(jdesktopui_setfadetimes(nullptr, 1, 1), nullptr);
  EXPECT_EQ(jdesktopui_get_jgraphics(nullptr), nullptr);
}

TEST_F(DesktopWindows, WithoutFadeTimesTheyShowAndHideAtOnce) {
  auto* c = DesktopUIComponent::of(window());
  EXPECT_FALSE(c->shown());
  jdesktopui_setvisible(c->handle(), 1);
  EXPECT_TRUE(c->shown());
  EXPECT_EQ(c->alpha(), 1.0f);
  EXPECT_FALSE(c->isTimerRunning());
  jdesktopui_setvisible(c->handle(), 0);
  EXPECT_FALSE(c->shown());
}

TEST_F(DesktopWindows, AFadeInReachesFullOpacityInThirtyThreeMillisecondSteps) {
  auto* c = DesktopUIComponent::of(jdesktopui_setfadetimes(window(), 300, 300));
  jdesktopui_setvisible(c->handle(), 1);
  EXPECT_TRUE(c->shown());
  EXPECT_EQ(c->alpha(), 0.0f);
  EXPECT_EQ(c->getTimerInterval(), 33);
  int steps = 0;
  float last = 0.0f;
  // The limit of 20 steps makes a fade that never finishes fail the test instead of hanging it.
  while (c->alpha() < 1.0f && steps < 20) {
    at(c, 33);
    EXPECT_GT(c->alpha(), last);
    last = c->alpha();
    ++steps;
  }
  EXPECT_EQ(steps, 10);  // 297 ms is not enough, 330 is
  EXPECT_EQ(c->alpha(), 1.0f);
  // Shown in full: asking again starts nothing.
  jdesktopui_setvisible(c->handle(), 1);
  EXPECT_FALSE(c->isTimerRunning());
}

TEST_F(DesktopWindows, AFadeOutEndsInvisibleWithTheTimerOff) {
  auto* c = DesktopUIComponent::of(window());
  // Shown while the fade times are still zero, so the window is fully opaque at once and the
  // fade-out starts from 1.
  jdesktopui_setvisible(c->handle(), 1);
  jdesktopui_setfadetimes(c->handle(), 300, 300);
  jdesktopui_setvisible(c->handle(), 0);
  EXPECT_TRUE(c->isTimerRunning());
  at(c, 150);
  EXPECT_FLOAT_EQ(c->alpha(), 0.5f);
  EXPECT_TRUE(c->shown());
  at(c, 150);
  EXPECT_FALSE(c->shown());
  EXPECT_FALSE(c->isTimerRunning());
}

TEST_F(DesktopWindows, AFadeInFromHalfwayThroughAFadeOutTakesHalfItsTime) {
  auto* c = DesktopUIComponent::of(window());
  jdesktopui_setvisible(c->handle(), 1);
  jdesktopui_setfadetimes(c->handle(), 300, 300);
  jdesktopui_setvisible(c->handle(), 0);
  at(c, 150);
  ASSERT_FLOAT_EQ(c->alpha(), 0.5f);
  // Half the opacity is left to gain, so 150 of the 300 ms remain: 75 ms add 0.25, 149 ms are just
  // short and 150 ms complete it.
  jdesktopui_setvisible(c->handle(), 1);
  at(c, 75);
  EXPECT_FLOAT_EQ(c->alpha(), 0.75f);
  at(c, 74);
  EXPECT_LT(c->alpha(), 1.0f);
  at(c, 1);
  EXPECT_EQ(c->alpha(), 1.0f);
  // A fade-out from there starts again from full opacity.
  jdesktopui_setvisible(c->handle(), 0);
  at(c, 30);
  EXPECT_FLOAT_EQ(c->alpha(), 0.9f);
}

TEST_F(DesktopWindows, FadeTimesSetToZeroWhileAFadeRunsEndIt) {
  auto* c = DesktopUIComponent::of(jdesktopui_setfadetimes(window(), 300, 300));
  jdesktopui_setvisible(c->handle(), 1);
  at(c, 100);
  jdesktopui_setfadetimes(c->handle(), 0, 0);
  // 100 ms into a 300 ms fade the window is about a third opaque; with the time now zero the next
  // step goes straight to the end.
  at(c, 1);
  EXPECT_EQ(c->alpha(), 1.0f);
  jdesktopui_setfadetimes(c->handle(), 300, 300);
  jdesktopui_setvisible(c->handle(), 0);
  at(c, 100);
  jdesktopui_setfadetimes(c->handle(), -5, -7);  // negative times are 0
  EXPECT_EQ(c->fadeInTime(), 0);
  EXPECT_EQ(c->fadeOutTime(), 0);
  at(c, 1);
  EXPECT_FALSE(c->shown());
  EXPECT_FALSE(c->isTimerRunning());
}

TEST_F(DesktopWindows, ShownAtOnceDuringAFadeOutStaysShown) {
  auto* c = DesktopUIComponent::of(window());
  jdesktopui_setvisible(c->handle(), 1);
  jdesktopui_setfadetimes(c->handle(), 0, 300);
  jdesktopui_setvisible(c->handle(), 0);
  at(c, 200);
  // With a fade-in time of zero this must also stop the running fade-out, or its later steps would
  // hide the window again.
  jdesktopui_setvisible(c->handle(), 1);
  EXPECT_EQ(c->alpha(), 1.0f);
  EXPECT_FALSE(c->isTimerRunning());
  EXPECT_TRUE(c->shown());
}

TEST_F(DesktopWindows, TheOwnerPaintsThroughAContextOnlyWhileItLives) {
  zub::test::t_dtowner* owner = zub::test::dtowner_new();
  auto* c = DesktopUIComponent::of(window(&owner->ob, t_rect{0, 0, 40, 30}));
  juce::Image image(juce::Image::ARGB, 40, 30, true);
  {
    juce::Graphics g(image);
    c->paint(g);
  }
  ASSERT_EQ(*owner->heard, std::vector<std::string>{"paint"});
  EXPECT_NE(owner->painted_with, nullptr);
  EXPECT_EQ(c->graphics(), nullptr);  // only during the paint
  EXPECT_EQ(image.getPixelAt(20, 15), juce::Colour(255, 0, 0));
  EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
  // The corner lies outside the disc but counts as a hit until round_hits makes the owner refuse
  // it.
  EXPECT_TRUE(c->hitTest(1, 1));
  owner->round_hits = 1;
  EXPECT_FALSE(c->hitTest(1, 1));
  EXPECT_TRUE(c->hitTest(20, 15));

  // The window outlives its owner here and must notice that, leaving the second image untouched.
  object_free(owner);
  juce::Image after(juce::Image::ARGB, 40, 30, true);
  {
    juce::Graphics g(after);
    c->paint(g);
  }
  EXPECT_EQ(after.getPixelAt(20, 15).getAlpha(), 0);
  EXPECT_TRUE(c->hitTest(1, 1));  // the toolkit's own hit test
}

TEST_F(DesktopWindows, AWindowDestroyedFromTheOwnersPaintGoesOnceThePaintIsOver) {
  zub::test::t_dtowner* owner = zub::test::dtowner_new();
  kept_.keep(&owner->ob);
  owner->destroy_on_paint = 1;
  // Made directly and not through window(), because the owner's paint destroys it and TearDown
  // would do so a second time.
  t_jdesktopui* w = jdesktopui_new(&owner->ob, 0, t_rect{0, 0, 40, 30});
  juce::Component::SafePointer<juce::Component> alive(DesktopUIComponent::of(w));
  juce::Image image(juce::Image::ARGB, 40, 30, true);
  {
    juce::Graphics g(image);
    DesktopUIComponent::of(w)->paint(g);
  }
  // Still allocated after the paint, only hidden; the deletion needs the message loop, which runs
  // below in slices of 1 ms, at most 1000 of them.
  ASSERT_NE(alive, nullptr);
  EXPECT_FALSE(DesktopUIComponent::of(w)->shown());
  for (int i = 0; i < 1000 && alive != nullptr; ++i)
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
  EXPECT_EQ(alive, nullptr);
}

TEST_F(DesktopWindows, AFadingWindowPaintsTheOwnersDrawingFaded) {
  zub::test::t_dtowner* owner = zub::test::dtowner_new();
  kept_.keep(&owner->ob);
  auto* c = DesktopUIComponent::of(jdesktopui_setfadetimes(window(&owner->ob, t_rect{0, 0, 40, 30}), 100, 0));
  jdesktopui_setvisible(c->handle(), 1);
  at(c, 50);
  juce::Image image(juce::Image::ARGB, 40, 30, true);
  {
    juce::Graphics g(image);
    c->paint(g);
  }
  // Halfway through the 100 ms fade-in the opaque disc has half of 255, about 128.
  EXPECT_NEAR(image.getPixelAt(20, 15).getAlpha(), 128, 2);
}

}  // namespace
