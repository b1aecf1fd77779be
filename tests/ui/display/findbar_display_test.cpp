// Zub's find bar in a patcher window under the test's display, with real X input: Ctrl+F opens
// the bar at the window's top edge with the keyboard in its field, the typed text finds the two
// [print foo] boxes (not [print bar]) and says so, and the bar's Select All selects just those,
// as the copy of the selection shows.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <unistd.h>

#include <string>

#include "platform/display.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/x_clipboard.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/display/zub_runner.h"

namespace zub::test {
namespace {

constexpr const char* kFindDoc = "tests/ui/data/find/find_foo.zubpat";
constexpr const char* kFindTitle = "find_foo.zubpat";
// The document's rectangle: the canvas's top-left on the screen, 400 wide.
constexpr int kFindLeft = 120, kFindTop = 140;

void findbar_settle(ZubRunner& zub, int ms) { zub.wait_for_output("never printed", ms); }

int findbar_count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FindBarDisplay, CtrlFOpensTheBarAndSelectAllSelectsTheMatches) {
  if (!platform::display_exists()) GTEST_SKIP() << "no display";
  XInput input;
  ASSERT_TRUE(input.ok());
  ZubRunner zub;
  ASSERT_TRUE(zub.start({kFindDoc}));
  ASSERT_TRUE(zub.wait_for_output("bang\n", 30000)) << zub.output();
  const unsigned long window = zub.wait_for_window(kFindTitle, 30000);
  ASSERT_NE(window, 0u) << zub.output();
  // The toolkit's logo over the first window goes after four seconds.
  findbar_settle(zub, 4500);
  ASSERT_TRUE(input.click_to_focus(window, kFindLeft + 200, kFindTop + 250));

  const int barRow = kFindTop + 13;
  input.key("f", kXCtrl);
  findbar_settle(zub, 600);

  // The keyboard is in the field: the text finds as it is typed.
  input.type_text("foo");
  findbar_settle(zub, 800);
  // The bar with the text and its count of matches, over the canvas pushed down.
  const juce::Rectangle<int> top(kFindLeft, kFindTop, 400, 60);
  ::testing::AssertionResult shown = matches_golden(grab_screen(top), "findbar_two_matches.png");
  for (int waited = 0; !shown && waited < 5000; waited += 200) {
    findbar_settle(zub, 200);
    shown = matches_golden(grab_screen(top), "findbar_two_matches.png");
  }
  EXPECT_TRUE(shown);

  // Select All sits right of the 100-pixel field (the window is too narrow for a wider one).
  input.click(kFindLeft + 100 + 10 + 15, barRow);
  findbar_settle(zub, 500);
  std::string before;
  clipboard_set("nothing yet");
  clipboard_get(&before);
  std::string copied = before;
  for (int attempt = 0; attempt < 3 && copied == before; ++attempt) {
    input.key("c", kXCtrl);
    for (int i = 0; i < 40 && copied == before; ++i) {
      clipboard_get(&copied);
      usleep(50 * 1000);
    }
  }
  EXPECT_EQ(findbar_count(copied, "\"print foo\""), 2) << copied;
  EXPECT_EQ(findbar_count(copied, "\"print bar\""), 0) << copied;
  EXPECT_EQ(findbar_count(copied, "\"loadbang\""), 0) << copied;

  EXPECT_EQ(zub.terminate(), 0);
}

}  // namespace
}  // namespace zub::test
