// Zub completing a typed object name in its window under the test's display, with real X input
// and a fresh home: a double click on the canvas of an editable document opens an object box,
// typing "pri" opens the completion popup with "print" first, Tab and Return take it, and the
// box made shows in what Ctrl+A, Ctrl+C copy. The window closed without saving, after Ctrl+Q the typed name is in the history of
// typed names Zub writes when it quits.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>

#include "platform/display.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/x_clipboard.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/display/zub_runner.h"

namespace zub::test {
namespace {

constexpr const char* kCfDoc = "tests/ui/data/editing/first_light.zubpat";
constexpr const char* kCfTitle = "first_light.zubpat";
constexpr int kCfLeft = 120, kCfTop = 140;

void cf_settle(ZubRunner& zub, int ms) { zub.wait_for_output("never printed", ms); }

std::string cf_copy(XInput& input, const std::string& before) {
  std::string text;
  for (int attempt = 0; attempt < 3; ++attempt) {
    input.key("c", kXCtrl);
    for (int i = 0; i < 40; ++i) {
      if (clipboard_get(&text) && text != before) return text;
      usleep(50 * 1000);
    }
  }
  return text;
}

class CompletionFirstLight : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::display_exists()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(input_.ok());
  }
  static int sx(double x) { return kCfLeft + int(x); }
  static int sy(double y) { return kCfTop + int(y); }
  XInput input_;
  ZubRunner zub_;
};

TEST_F(CompletionFirstLight, TypedPrefixOffersPrintAndTabReturnMakesIt) {
  ASSERT_TRUE(zub_.start({kCfDoc}));
  ASSERT_TRUE(zub_.wait_for_output("bang\n", 30000)) << zub_.output();
  const unsigned long window = zub_.wait_for_window(kCfTitle, 30000);
  ASSERT_NE(window, 0u) << zub_.output();
  cf_settle(zub_, 4500);  // the toolkit's logo over the first window
  ASSERT_TRUE(input_.click_to_focus(window, sx(300), sy(250)));

  input_.double_click(sx(240), sy(60));
  cf_settle(zub_, 400);
  input_.type_text("pri");
  cf_settle(zub_, 1500);
  // The popup opens below the box with "print" first; taken again until drawn on a loaded
  // machine. Its height comes from the first list of the run, the one for "p": the picture
  // holds the whole popup down to its bar with the close button.
  const juce::Rectangle<int> popup{sx(240), sy(60), 360, 240};
  ::testing::AssertionResult shown = matches_golden(grab_screen(popup), "completion_pri.png");
  for (int waited = 0; !shown && waited < 5000; waited += 200) {
    cf_settle(zub_, 200);
    shown = matches_golden(grab_screen(popup), "completion_pri.png");
  }
  EXPECT_TRUE(shown);

  input_.key("Tab");
  cf_settle(zub_, 300);
  input_.key("Return");
  cf_settle(zub_, 500);
  ASSERT_TRUE(input_.click_to_focus(window, sx(300), sy(250)));
  cf_settle(zub_, 300);
  input_.key("a", kXCtrl);
  cf_settle(zub_, 300);
  const std::string copied = cf_copy(input_, "");
  const std::regex made(R"re("text"\s*:\s*"print")re");
  EXPECT_TRUE(std::regex_search(copied, made)) << copied;

  // Closed without saving ("Don't Save": Tab, Tab from "Save", then Return).
  const std::string question = "Save changes to first_light.zubpat before closing?";
  ASSERT_TRUE(input_.click_to_focus(window, sx(300), sy(250)));
  input_.key("w", kXCtrl);
  const unsigned long asked = zub_.wait_for_window(question, 10000);
  ASSERT_NE(asked, 0u) << zub_.output();
  ASSERT_TRUE(input_.wait_for_focus(asked, 5000));
  cf_settle(zub_, 300);
  input_.key("Tab");
  cf_settle(zub_, 100);
  input_.key("Tab");
  cf_settle(zub_, 100);
  input_.key("Return");
  for (int waited = 0; waited < 5000 && find_window(kCfTitle) != 0; waited += 50)
    cf_settle(zub_, 50);

  const unsigned long console = find_window("Zub Console");
  ASSERT_NE(console, 0u);
  juce::Rectangle<int> cb;
  ASSERT_TRUE(window_bounds(console, &cb));
  int status = -1;
  bool ended = false;
  for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
    ASSERT_TRUE(input_.click_to_focus(console, cb.getCentreX(), cb.getBottom() - 20));
    input_.key("q", kXCtrl);
    ended = zub_.ended_within(6000, &status);
  }
  EXPECT_TRUE(ended) << zub_.output();
  if (!ended) zub_.terminate();
  std::ifstream history(zub_.home() + "/.config/Brandel/Zub 7/userhistory.zubpref");
  const std::string saved((std::istreambuf_iterator<char>(history)),
                          std::istreambuf_iterator<char>());
  const std::regex entry(
      R"re("newobj"\s*:\s*\[\s*\{\s*"kind"\s*:\s*"object"\s*,\s*"date"\s*:\s*1\s*,\s*"text"\s*:\s*"print"\s*\}\s*\])re");
  EXPECT_TRUE(std::regex_search(saved, entry)) << saved;
}

}  // namespace
}  // namespace zub::test
