// Zub on a document under the test's display, with a fresh home: the document window opens at
// the document's rectangle, titled with the file's name, with the menu bar over the patcher,
// its boxes and its cord (a golden picture); Ctrl+Q ends Zub in order, and the next start
// opens the window again.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include "platform/display.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/display/zub_runner.h"

namespace zub::test {
namespace {

constexpr const char* kFirstLight = "tests/ui/data/first_light.zubpat";
constexpr const char* kTitle = "first_light.zubpat";

TEST(FirstLight, DocumentWindowAtItsRectWithMenuBarAndBoxes) {
  if (!platform::display_exists()) GTEST_SKIP() << "no display";
  ZubRunner zub;
  ASSERT_TRUE(zub.start({kFirstLight}));
  ASSERT_TRUE(zub.wait_for_output("bang\n", 30000)) << zub.output();
  const unsigned long window = zub.wait_for_window(kTitle, 30000);
  ASSERT_NE(window, 0u) << zub.output();

  // The toolkit shows its logo over the first window for two seconds and fades it out over two
  // more: look once it has gone and the window has settled.
  zub.wait_for_output("never printed", 4500);

  // The patcher area is the document's rectangle (120, 140, 360 by 240): the window's own title
  // and menu bars sit above it.
  juce::Rectangle<int> bounds;
  ASSERT_TRUE(window_bounds(window, &bounds));
  EXPECT_EQ(bounds.getX(), 120);
  EXPECT_EQ(bounds.getWidth(), 360);
  EXPECT_EQ(bounds.getBottom(), 140 + 240);
  EXPECT_GT(bounds.getHeight(), 240);

  const juce::Image shot = grab_screen(bounds);
  EXPECT_TRUE(matches_golden(shot, "firstlight_document_window.png"));

  // Ctrl+Q on the window quits in order.
  XInput input;
  ASSERT_TRUE(input.ok());
  // A user presses again when a press did not take.
  int status = -1;
  bool ended = false;
  for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
    ASSERT_TRUE(input.click_to_focus(window, bounds.getCentreX(), bounds.getBottom() - 20));
    input.key("q", kXCtrl);
    ended = zub.ended_within(6000, &status);
  }
  EXPECT_TRUE(ended) << zub.output();
  EXPECT_EQ(status, 0);
  if (!ended) zub.terminate();

  // The next start, in the same home, opens the document window again.
  ASSERT_TRUE(zub.start({kFirstLight}));
  EXPECT_NE(zub.wait_for_window(kTitle, 30000), 0u) << zub.output();
  EXPECT_EQ(zub.terminate(), 0);
}

}  // namespace
}  // namespace zub::test
