// The console window of the real Zub on the X screen, beside a document's window: shown at
// start-up in a fresh home, still shown at the next start when the program quit with it open,
// and gone from later starts once the user has closed it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/display.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/display/zub_runner.h"

namespace zub::test {
namespace {

constexpr const char* kConsole = "Zub Console";
constexpr const char* kDocument = "tests/ui/data/first_light.zubpat";
constexpr const char* kTitle = "first_light.zubpat";

// Whether the window of that title is gone within the time, Zub's output read meanwhile.
bool gone(ZubRunner& zub, const std::string& title, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (find_window(title) == 0) return true;
    zub.wait_for_output("never printed", 50);
  }
  return find_window(title) == 0;
}

// A click into the window, then a key with Ctrl, as the user picks a window and a command.
void command_key(XInput& input, unsigned long window, const char* key) {
  juce::Rectangle<int> b;
  ASSERT_TRUE(window_bounds(window, &b));
  ASSERT_TRUE(input.click_to_focus(window, b.getCentreX(), b.getBottom() - 20));
  input.key(key, kXCtrl);
}

TEST(ConsoleWindowOnScreen, ShowsAtStartUpUntilTheUserClosesIt) {
  if (!platform::display_exists()) GTEST_SKIP() << "no display";
  ZubRunner zub;
  XInput input;
  ASSERT_TRUE(input.ok());
  // A fresh home: the console shows at start-up beside the document; quitting with it open
  // keeps it for the next start.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    ASSERT_TRUE(zub.start({kDocument}));
    EXPECT_NE(zub.wait_for_window(kConsole, 30000), 0u) << zub.output();
    EXPECT_NE(zub.wait_for_window(kTitle, 30000), 0u) << zub.output();
    EXPECT_TRUE(zub.wait_for_output("bang\n", 30000)) << zub.output();
    EXPECT_EQ(zub.terminate(), 0);
  }
  // Closed by the user, then Ctrl+Q on the document: Zub ends well.
  ASSERT_TRUE(zub.start({kDocument}));
  const unsigned long console = zub.wait_for_window(kConsole, 30000);
  ASSERT_NE(console, 0u) << zub.output();
  const unsigned long document = zub.wait_for_window(kTitle, 30000);
  ASSERT_NE(document, 0u) << zub.output();
  // The toolkit's logo fades from the first window in four seconds.
  zub.wait_for_output("never printed", 4500);
  // A user presses again when a press did not take; the next press only comes once the first
  // has had its time.
  bool closed = false;
  for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
    command_key(input, console, "w");
    closed = gone(zub, kConsole, 4000);
  }
  EXPECT_TRUE(closed);
  EXPECT_NE(find_window(kTitle), 0u);
  int status = -1;
  bool ended = false;
  for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
    command_key(input, document, "q");
    ended = zub.ended_within(6000, &status);
  }
  EXPECT_TRUE(ended) << zub.output();
  EXPECT_EQ(status, 0);
  if (!ended) zub.terminate();

  // It stays closed at the next start; the console would show before the document runs.
  ASSERT_TRUE(zub.start({kDocument}));
  EXPECT_NE(zub.wait_for_window(kTitle, 30000), 0u) << zub.output();
  EXPECT_TRUE(zub.wait_for_output("bang\n", 30000)) << zub.output();
  EXPECT_EQ(zub.wait_for_window(kConsole, 2000), 0u);
  EXPECT_EQ(zub.terminate(), 0);
}

}  // namespace
}  // namespace zub::test
