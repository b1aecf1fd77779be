// Zub with the inspector window under the test's display, with real X input: the boxes of an
// unlocked document selected and the inspector opened from the keyboard (Ctrl+I): the window
// comes, named after the objects, at its first place.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <string>

#include "platform/display.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/display/zub_runner.h"

namespace zub::test {
namespace {

constexpr const char* kInspDispDoc = "tests/ui/data/inspector_boxes.zubpat";

void inspdisp_settle(ZubRunner& zub, int ms) { zub.wait_for_output("never printed", ms); }

class InspectorDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::display_exists()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(input_.ok());
  }
  XInput input_;
  ZubRunner zub_;
};

TEST_F(InspectorDisplay, CtrlIOpensTheWindowOnTheSelection) {
  ASSERT_TRUE(zub_.start({kInspDispDoc}));
  const unsigned long window = zub_.wait_for_window("inspector_boxes.zubpat", 30000);
  ASSERT_NE(window, 0u) << zub_.output();
  inspdisp_settle(zub_, 4500);  // the toolkit's logo goes
  ASSERT_TRUE(input_.click_to_focus(window, 100 + 300, 100 + 250));
  input_.key("a", kXCtrl);
  inspdisp_settle(zub_, 300);
  unsigned long inspector = 0;
  for (int attempt = 0; attempt < 3 && !inspector; ++attempt) {
    input_.key("i", kXCtrl);
    inspector = zub_.wait_for_window("multiple objects inspector", 8000);
  }
  ASSERT_NE(inspector, 0u) << zub_.output();
  juce::Rectangle<int> bounds;
  ASSERT_TRUE(window_bounds(inspector, &bounds));
  // The very first window's content: (200, 200), 500 by 400; the window's menu bar and toolbar
  // sit above the content.
  EXPECT_NEAR(bounds.getX(), 200, 30);
  EXPECT_LE(bounds.getY(), 200);
  EXPECT_GE(bounds.getY(), 100);
  EXPECT_NEAR(bounds.getWidth(), 500, 40);
  EXPECT_GE(bounds.getBottom(), 560);
}

}  // namespace
}  // namespace zub::test
