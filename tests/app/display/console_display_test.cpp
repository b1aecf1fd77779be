// The console window of the real Zub on the X screen: shown at start-up in a fresh home, still
// shown at the next start when the program quit with it open, and gone from later starts once the
// user has closed it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/display/zub_runner.h"

namespace zub::test {
namespace {

constexpr const char* kConsole = "Zub Console";
constexpr const char* kDocument = "tests/gui/data/loadbang_print.zubpat";

// Whether the window of that title is gone within the time, Zub's output read meanwhile.
bool gone(ZubRunner& zub, const std::string& title, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (find_window(title) == 0) return true;
    zub.wait_for_output("\x01", 50);
  }
  return find_window(title) == 0;
}

TEST(ConsoleWindowOnScreen, ShowsAtStartUpUntilTheUserClosesIt) {
  ZubRunner zub;
  // A fresh home: the console shows at start-up; quitting with it open keeps it for next time.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    ASSERT_TRUE(zub.start({kDocument}));
    EXPECT_NE(zub.wait_for_window(kConsole, 30000), 0u) << zub.output();
    EXPECT_TRUE(zub.wait_for_output("loadbang reached", 30000)) << zub.output();
    EXPECT_EQ(zub.terminate(), 0);
  }
  // Closed by the user, it stays closed at the next start.
  ASSERT_TRUE(zub.start({kDocument}));
  const unsigned long console = zub.wait_for_window(kConsole, 30000);
  ASSERT_NE(console, 0u) << zub.output();
  // Shown, it has the keyboard focus: Ctrl+W closes it as the user would.
  zub.wait_for_output("loadbang reached", 30000);
  XInput input;
  ASSERT_TRUE(input.ok());
  input.key("w", kXCtrl);
  EXPECT_TRUE(gone(zub, kConsole, 10000));
  EXPECT_EQ(zub.terminate(), 0);

  ASSERT_TRUE(zub.start({kDocument}));
  // The console would show before the document runs.
  EXPECT_TRUE(zub.wait_for_output("loadbang reached", 30000)) << zub.output();
  EXPECT_EQ(zub.wait_for_window(kConsole, 2000), 0u);
  EXPECT_EQ(zub.terminate(), 0);
}

}  // namespace
}  // namespace zub::test
