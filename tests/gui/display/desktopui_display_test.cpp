// Desktop windows on a real X screen, driven with real X input: the owner's painting on the
// screen against its golden picture, mouse messages with the window's own coordinates and the
// program's modifier bits (Super read from X), the wheel with the scroll multiplier, the owner's
// hit test, and a window destroyed from inside the owner's mouse method.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "graphics/gui/desktopui.h"
#include "graphics/gui/desktopuicomponent.h"
#include "graphics/gui/input.h"
#include "kernel/runtime/object.h"
#include "tests/gui/display/screen_fixture.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/ui_loop.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"

namespace {

using namespace zub::test;
using zub::gui::DesktopUIComponent;

class DesktopOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    input_.move(5, 5);
    owner_ = dtowner_new();
    window_ = jdesktopui_new(&owner_->ob, 0, t_rect{100, 100, 200, 150});
    jdesktopui_setvisible(window_, 1);
    // Shown once the disc is on the screen.
    ASSERT_TRUE(run_until(
        [&] {
          const juce::Image centre = grab_screen({200, 175, 1, 1});
          return centre.isValid() && centre.getPixelAt(0, 0) == juce::Colour(255, 0, 0);
        },
        5000));
  }
  void TearDown() override {
    if (IsSkipped()) return;
    if (window_) jdesktopui_destroy(window_);
    jgraphics_setscrollmultiplier(1.0);
    object_free(owner_);
    ScreenTest::TearDown();
  }
  // The owner's messages of one kind, in order.
  std::vector<std::string> heard(const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& h : *owner_->heard)
      if (h.compare(0, kind.size() + 1, kind + " ") == 0) out.push_back(h);
    return out;
  }
  bool hears(const std::string& kind, size_t count = 1) {
    return run_until([&] { return heard(kind).size() >= count; }, 5000);
  }

  t_dtowner* owner_ = nullptr;
  t_jdesktopui* window_ = nullptr;
};

TEST_F(DesktopOnScreen, TheOwnersDiscIsOnTheScreen) {
  EXPECT_TRUE(matches_golden(grab_screen({100, 100, 200, 150}), "desktopui_red_disc.png"));
}

TEST_F(DesktopOnScreen, ClicksArriveInTheWindowsCoordinatesWithTheProgramsModifiers) {
  input_.click(150, 160);
  ASSERT_TRUE(hears("mousedown"));
  ASSERT_TRUE(hears("mouseup"));
  EXPECT_EQ(heard("mousedown")[0], "mousedown 50 60 16");
  EXPECT_FALSE(heard("mouseenter").empty());

  // Super is read from X when the event is handled: held, as a person holds it, until then.
  input_.hold(kXSuper);
  input_.click(160, 170);
  const bool super_heard = hears("mousedown", 2);
  input_.let_go(kXSuper);
  ASSERT_TRUE(super_heard);
  EXPECT_EQ(heard("mousedown")[1], "mousedown 60 70 148");

  input_.click(160, 170, 3);
  ASSERT_TRUE(hears("mousedown", 3));
  EXPECT_EQ(heard("mousedown")[2], "mousedown 60 70 160");

  const size_t ups = heard("mouseup").size();
  input_.drag(120, 120, 180, 140, 4);
  ASSERT_TRUE(hears("mouseup", ups + 1));  // after every step of the drag
  ASSERT_FALSE(heard("mousedrag").empty());
  EXPECT_EQ(heard("mousedrag").back(), "mousedrag 80 40 16");
}

TEST_F(DesktopOnScreen, TheScrollMultiplierScalesTheWheel) {
  input_.wheel(200, 175, -1);
  ASSERT_TRUE(hears("mousewheel"));
  jgraphics_setscrollmultiplier(2.0);
  input_.wheel(200, 175, -1);
  ASSERT_TRUE(hears("mousewheel", 2));
  const auto dy = [](const std::string& line) { return std::stod(line.substr(line.rfind(' '))); };
  const double once = dy(heard("mousewheel")[0]);
  EXPECT_GT(once, 0.0);
  EXPECT_DOUBLE_EQ(dy(heard("mousewheel")[1]), 2.0 * once);
}

TEST_F(DesktopOnScreen, TheOwnersHitTestDecidesWhatBelongsToTheWindow) {
  owner_->round_hits = 1;
  input_.click(103, 103);  // a corner outside the disc
  input_.click(200, 175);
  ASSERT_TRUE(hears("mousedown"));
  EXPECT_EQ(heard("mousedown").size(), 1u);
  EXPECT_EQ(heard("mousedown")[0], "mousedown 100 75 16");
  EXPECT_FALSE(heard("hittest").empty());
}

TEST_F(DesktopOnScreen, AWindowDestroyedFromTheOwnersMouseMethodGoesAfterTheHandler) {
  owner_->destroy_on_down = 1;
  juce::Component::SafePointer<juce::Component> component(DesktopUIComponent::of(window_));
  input_.click(150, 160);
  ASSERT_TRUE(hears("mousedown"));
  ASSERT_TRUE(run_until([&] { return component == nullptr; }, 5000));
  window_ = nullptr;
  // Nothing reached the owner after its window was gone.
  EXPECT_TRUE(heard("mouseup").empty());
}

TEST_F(DesktopOnScreen, AnOwnerThatIsGoneHearsNothing) {
  object_free(owner_);
  owner_ = dtowner_new();  // perhaps at the same address: a new life all the same
  // A second window whose owner lives: once it hears its click, the first click was handled.
  t_dtowner* witness = dtowner_new();
  t_jdesktopui* second = jdesktopui_new(&witness->ob, 0, t_rect{400, 100, 100, 100});
  jdesktopui_setvisible(second, 1);
  ASSERT_TRUE(run_until(
      [&] {
        const juce::Image centre = grab_screen({450, 150, 1, 1});
        return centre.isValid() && centre.getPixelAt(0, 0) == juce::Colour(255, 0, 0);
      },
      5000));
  input_.click(150, 160);
  input_.click(450, 150);
  EXPECT_TRUE(run_until(
      [&] {
        for (const std::string& h : *witness->heard)
          if (h.rfind("mousedown", 0) == 0) return true;
        return false;
      },
      5000));
  EXPECT_TRUE(owner_->heard->empty());
  jdesktopui_destroy(second);
  object_free(witness);
}

TEST_F(DesktopOnScreen, ThePointerPlacedByTheProgramIsReadBack) {
  jmouse_setposition_global(300, 200);
  long x = 0, y = 0;
  EXPECT_TRUE(run_until(
      [&] {
        jmouse_getposition_global(&x, &y);
        return x == 300 && y == 200;
      },
      5000));
}

}  // namespace
