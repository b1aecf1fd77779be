// The display-test kit itself: real key presses with modifiers reach a window, windows are found
// by title, the golden comparison tells a changed picture, the X clipboard round-trips UTF-8
// text, and Zub runs on a document under the test's display and ends on SIGTERM.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

#include "tests/support/display/golden.h"
#include "tests/support/display/ui_loop.h"
#include "tests/support/display/x_clipboard.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/display/zub_runner.h"

namespace {

using namespace zub::test;

// Runs as a static initialiser, ahead of the first fixture and so ahead of the toolkit_ member
// that starts the toolkit.
const bool g_kit_standalone = [] {
  toolkit_as_application();
  return true;
}();

// A DISPLAY that is set but empty counts as no display.
bool has_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_kit_standalone);
    if (!has_display()) GTEST_SKIP() << "needs an X display";
  }
  // Built with each fixture object, before SetUp, so the toolkit starts and stops around every
  // test here, skipped ones included.
  juce::ScopedJuceInitialiser_GUI toolkit_;
};

// A plain window that keeps the last key press it was given.
class KeyTarget : public juce::Component {
 public:
  KeyTarget() {
    setName("kit key target");
    setWantsKeyboardFocus(true);
    setBounds(60, 60, 240, 120);
    addToDesktop(juce::ComponentPeer::windowIsTemporary);
    setVisible(true);
  }
  bool keyPressed(const juce::KeyPress& k) override {
    last = k;
    ++presses;
    // Control characters are left out, so the Ctrl-Shift press of the first half adds nothing and
    // the later comparison with the whole typed text can hold.
    if (k.getTextCharacter() >= ' ') typed += k.getTextCharacter();
    return true;
  }
  void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::lightblue); }
  juce::KeyPress last;
  int presses = 0;
  juce::String typed;
};

TEST_F(Kit, KeysArriveWithTheirModifiersAndTextAsTyped) {
  XInput input;
  ASSERT_TRUE(input.ok());
  KeyTarget target;
  ASSERT_NE(wait_for_window("kit key target", 5000, [] { run_slice(); }), 0u);
  // The centre of the target: 60 + 240 / 2 = 180 and 60 + 120 / 2 = 120.
  input.click(180, 120);
  target.grabKeyboardFocus();
  ASSERT_TRUE(run_until([&] { return target.hasKeyboardFocus(false); }, 5000));
  input.key("a", kXCtrl | kXShift);
  ASSERT_TRUE(run_until([&] { return target.presses > 0; }, 5000));
  EXPECT_TRUE(target.last.getModifiers().isCtrlDown());
  EXPECT_TRUE(target.last.getModifiers().isShiftDown());
  EXPECT_FALSE(target.last.getModifiers().isAltDown());
  EXPECT_EQ(target.last.getKeyCode(), 'A');

  // Text, shifted and not.
  const juce::String text = "aB 1;!{";
  input.type_text(text.toStdString());
  EXPECT_TRUE(run_until([&] { return target.typed == text; }, 5000)) << target.typed.toStdString();
}

TEST_F(Kit, WindowsAreFoundByTitle) {
  juce::DocumentWindow w("Kit Window Title", juce::Colours::white, 0, true);
  w.setUsingNativeTitleBar(true);
  w.setBounds(120, 140, 300, 200);
  w.setVisible(true);
  // The callback keeps the message loop turning during the wait, since the window belongs to this
  // same thread. Only the size is compared below, not the position.
  const unsigned long id =
      wait_for_window("Kit Window Title", 5000, [] { run_slice(); });
  ASSERT_NE(id, 0u);
  juce::Rectangle<int> b;
  ASSERT_TRUE(window_bounds(id, &b));
  EXPECT_EQ(b.getWidth(), 300);
  EXPECT_EQ(b.getHeight(), 200);
  EXPECT_EQ(find_window("No Such Window"), 0u);
}

TEST_F(Kit, TheGoldenComparisonTellsAChangedPicture) {
  juce::Image a(juce::Image::RGB, 100, 100, true);
  a.clear(a.getBounds(), juce::Colour(100, 100, 100));
  // Raises the blue of the first `pixels` pixels, row by row, by `by`. The image has 10000 pixels,
  // so 100 of them are row 0 and 1 percent. An Image shares its pixels when copied, so without
  // createCopy the reference would change too.
  const auto changed = [&](int pixels, int by) {
    juce::Image b = a.createCopy();
    for (int i = 0; i < pixels; ++i) b.setPixelAt(i % 100, i / 100, juce::Colour(100, 100, uint8_t(100 + by)));
    return b;
  };
  juce::Image diff;
  // These cases bracket the tolerance: 100 pixels off by 30 fail, 50 pixels off by 30 pass, and
  // 100 pixels off by only 24 pass as well.
  const ImageDifference one_percent = compare_images(changed(100, 30), a, &diff);
  EXPECT_EQ(one_percent.differing, 100);
  EXPECT_FALSE(one_percent.within_tolerance());
  // Row 0 was changed and is marked red in the difference picture; row 50 was not.
  EXPECT_EQ(diff.getPixelAt(5, 0), juce::Colours::red);
  EXPECT_NE(diff.getPixelAt(5, 50), juce::Colours::red);
  EXPECT_TRUE(compare_images(changed(50, 30), a).within_tolerance());
  EXPECT_TRUE(compare_images(changed(100, 24), a).within_tolerance());
  // One row fewer is outside the tolerance whatever the pixels hold, and a golden file that does
  // not exist is a failed match, not a pass.
  EXPECT_FALSE(compare_images(juce::Image(juce::Image::RGB, 100, 99, true), a).within_tolerance());
  EXPECT_FALSE(matches_golden(changed(100, 30), "/nonexistent/folder/none.png"));
}

TEST_F(Kit, TheClipboardRoundTripsUtf8Json) {
  // Holds a two-byte and a three-byte UTF-8 sequence beside the quotes, so a transfer that recoded
  // the text as Latin-1 would fail the comparison.
  const std::string json =
      "{\"boxes\":[{\"box\":{\"text\":\"gr\xc3\xbcn \xe2\x9c\x93\",\"id\":\"obj-1\"}}]}";
  ASSERT_TRUE(clipboard_set(json));
  std::string back;
  ASSERT_TRUE(clipboard_get(&back));
  EXPECT_EQ(back, json);
}

TEST_F(Kit, ZubRunsOnADocumentAndEndsOnTermination) {
  ZubRunner zub;
  ASSERT_TRUE(zub.start({"tests/gui/data/loadbang_print.zubpat"}));
  // An expectation, not an assertion, so that the program is still terminated when the text does
  // not come.
  EXPECT_TRUE(zub.wait_for_output("loadbang reached", 30000)) << zub.output();
  EXPECT_EQ(zub.terminate(), 0);
  EXPECT_FALSE(zub.running());
}

}  // namespace
