// Zub on a document whose [active], [closebang] and [freebang] each print through a cord: the
// window taking the focus prints 1 (from "act"), the window's picture shows the boxes and their
// cords (a golden picture), and Ctrl+W closes it: two bangs (from "close" as the window closes,
// from "free" as the patcher goes), and none before. Standard output mirrors the console's texts
// without the names.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <string>

#include "platform/display.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/display/zub_runner.h"

namespace zub::test {
namespace {

constexpr const char* kWindowEvents = "tests/ui/data/window_events.zubpat";
constexpr const char* kWindowEventsTitle = "window_events.zubpat";

TEST(WindowEvents, ActivationCordsAndClosing) {
  if (!platform::display_exists()) GTEST_SKIP() << "no display";
  ZubRunner zub;
  ASSERT_TRUE(zub.start({kWindowEvents}));
  const unsigned long window = zub.wait_for_window(kWindowEventsTitle, 30000);
  ASSERT_NE(window, 0u) << zub.output();
  // The toolkit's logo leaves the first window after about four seconds.
  zub.wait_for_output("never printed", 4500);

  juce::Rectangle<int> bounds;
  ASSERT_TRUE(window_bounds(window, &bounds));
  XInput input;
  ASSERT_TRUE(input.ok());
  // Empty canvas right of the last pair of boxes, below the menu bar.
  const int cx = bounds.getRight() - 15, cy = bounds.getBottom() - 15;
  ASSERT_TRUE(input.click_to_focus(window, cx, cy));
  EXPECT_TRUE(zub.wait_for_output("\n1\n", 10000)) << zub.output();
  // The pointer leaves the window so that nothing under it changes the picture.
  input.move(bounds.getRight() + 40, bounds.getBottom() + 40);
  zub.wait_for_output("never printed", 500);  // the window repaints as it becomes active

  const juce::Image shot = grab_screen(bounds);
  EXPECT_TRUE(matches_golden(shot, "windowevents_document_window.png"));
  EXPECT_EQ(zub.output().find("bang"), std::string::npos) << zub.output();

  // Ctrl+W closes the window: its patcher hears the closing, then goes.
  bool closed = false;
  for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
    if (!input.click_to_focus(window, cx, cy)) continue;
    input.key("w", kXCtrl);
    closed = zub.wait_for_output("bang\nbang\n", 6000);
  }
  EXPECT_TRUE(closed) << zub.output();
  zub.wait_for_output("never printed", 500);
  EXPECT_EQ(find_window(kWindowEventsTitle), 0u);
  const std::string out = zub.output();
  EXPECT_EQ(out.find("bang", out.find("bang\nbang\n") + 10), std::string::npos) << out;

  EXPECT_EQ(zub.terminate(), 0);
}

}  // namespace
}  // namespace zub::test
