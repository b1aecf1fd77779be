// Data views in the real Zub on the X screen: the console window draws its rows (a post, an
// error and a warning in their colours), and a document with a "jdatatest" and an "fcb" box
// shows both tables, sorts on a header click and marks a clicked grid cell.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/display.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/display/zub_runner.h"

namespace zub::test {
namespace {

constexpr const char* kDvConsole = "Zub Console";
constexpr const char* kDvDocument = "tests/ui/data/dataview_boxes.zubpat";
constexpr const char* kDvTitle = "dataview_boxes.zubpat";

// Zub's output read for a while, so that windows have painted.
void dv_settle(ZubRunner& zub, int ms) {
  zub.wait_for_output("never printed", ms);
}

juce::Image dv_window_picture(unsigned long window) {
  juce::Rectangle<int> b;
  if (!window_bounds(window, &b)) return {};
  return grab_screen(b);
}

// Where a picture is kept for a person to look at when a check fails.
void dv_keep(const juce::Image& image, const std::string& name) {
  if (const char* dir = std::getenv("ZUB_DISPLAY_SHOTS"))
    write_png(image, std::string(dir) + "/" + name);
}

TEST(DataViewsOnScreen, ConsoleRowsAndTestBoxes) {
  if (!platform::display_exists()) GTEST_SKIP() << "no display";
  ZubRunner zub;
  XInput input;
  ASSERT_TRUE(input.ok());
  ASSERT_TRUE(zub.start({kDvDocument}));
  const unsigned long console = zub.wait_for_window(kDvConsole, 30000);
  ASSERT_NE(console, 0u) << zub.output();
  const unsigned long document = zub.wait_for_window(kDvTitle, 30000);
  ASSERT_NE(document, 0u) << zub.output();
  EXPECT_TRUE(zub.wait_for_output("2 3 26.\n", 30000)) << zub.output();
  // The toolkit's logo fades from the first window in four seconds.
  dv_settle(zub, 4500);
  // The console's top part: the document's window may cover its bottom.
  juce::Image console_rows = dv_window_picture(console);
  console_rows = console_rows.getClippedImage({0, 0, console_rows.getWidth(), 300});
  dv_keep(console_rows, "console.png");
  EXPECT_TRUE(matches_golden(console_rows, "dataview_console_rows.png"));
  juce::Rectangle<int> b;
  ASSERT_TRUE(window_bounds(document, &b));
  dv_keep(grab_screen(b), "document.png");
  // The "jdatatest" box sits at (20, 20) of the patcher, below the menu bar: its header "two"
  // sorts section one the other way round (4, 2); the "fcb" grid cell clicked turns grey.
  const juce::Point<int> table = b.getPosition() + juce::Point<int>(20, 70);
  const juce::Point<int> grid = b.getPosition() + juce::Point<int>(360, 70);
  const juce::Rectangle<int> rows(table.x, table.y + 40, 250, 70);
  const juce::Image before = grab_screen(rows);
  const juce::Point<int> cell = grid + juce::Point<int>(5 * 50 + 12, 20 + 6 * 18 + 9);
  const juce::Colour before_cell = grab_screen({cell.x, cell.y, 1, 1}).getPixelAt(0, 0);
  ASSERT_TRUE(input.click_to_focus(document, table.x + 68, table.y + 20));
  dv_settle(zub, 600);
  input.click(cell.x + 30, cell.y);
  dv_settle(zub, 800);
  const juce::Image after = grab_screen(rows);
  dv_keep(grab_screen(b), "document_clicked.png");
  EXPECT_TRUE(matches_golden(before, "dataview_jdatatest_rows.png"));
  EXPECT_TRUE(matches_golden(after, "dataview_jdatatest_sorted.png"));
  const juce::Colour grey = grab_screen({cell.x, cell.y, 1, 1}).getPixelAt(0, 0);
  EXPECT_NE(grey, before_cell);
  EXPECT_NEAR(grey.getRed(), 171, 2);
  EXPECT_NEAR(grey.getGreen(), 171, 2);
  EXPECT_EQ(zub.terminate(), 0);
}

}  // namespace
}  // namespace zub::test
