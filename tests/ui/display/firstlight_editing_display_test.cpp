// Zub editing a document in its window under the test's display, with real X input and a fresh
// home: a double click on the canvas places an object box that is typed into, cords are drawn
// and boxes dragged with the mouse, a cord is deleted and the deletion undone, everything is
// copied to the X clipboard (and, made a document, bangs into both print boxes without a
// display) and pasted back 15 pixels off as one undo step, and the window's close asks about
// the changes, answered from the keyboard ("Cancel", then "Don't Save"), before Ctrl+Q quits.
// The same document without "locked": 0 is not edited by a double click.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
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

constexpr const char* kFlEditDoc = "tests/ui/data/editing/first_light.zubpat";
constexpr const char* kFlLockedDoc = "tests/ui/data/editing/locked/first_light.zubpat";
constexpr const char* kFlEditTitle = "first_light.zubpat";

// The document's rectangle: the canvas's top-left on the screen.
constexpr int kFlLeft = 120, kFlTop = 140;

int fl_count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The clipboard after Ctrl+C, waiting for it to change from `before`.
std::string fl_copy(XInput& input, const std::string& before) {
  std::string text;
  for (int attempt = 0; attempt < 3; ++attempt) {
    input.key("c", kXCtrl);
    for (int i = 0; i < 40; ++i) {
      // No answer from the clipboard's owner: press Ctrl+C again rather than ask again.
      if (!clipboard_get(&text)) break;
      if (text != before) return text;
      usleep(50 * 1000);
    }
  }
  return text;
}

void fl_settle(ZubRunner& zub, int ms) { zub.wait_for_output("never printed", ms); }

// Whether the window of that title is gone within the time, Zub's output read meanwhile.
bool fl_gone(ZubRunner& zub, const std::string& title, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    if (find_window(title) == 0) return true;
    fl_settle(zub, 50);
  }
  return find_window(title) == 0;
}

// The screen's area against a golden picture, taken again until it matches or the time is up:
// a loaded machine may not have drawn the last keys yet.
::testing::AssertionResult fl_golden(ZubRunner& zub, const juce::Rectangle<int>& area,
                                     const std::string& golden, int timeout_ms = 5000) {
  ::testing::AssertionResult result = matches_golden(grab_screen(area), golden);
  for (int waited = 0; !result && waited < timeout_ms; waited += 200) {
    fl_settle(zub, 200);
    result = matches_golden(grab_screen(area), golden);
  }
  return result;
}

// The first pixel of a cord (darker than the canvas and the boxes) along a row of the screen
// between two columns; -1 when there is none.
int fl_cord_column(int row, int x0, int x1) {
  const juce::Image line = grab_screen({x0, row, x1 - x0, 1});
  for (int x = 0; x < line.getWidth(); ++x) {
    const juce::Colour c = line.getPixelAt(x, 0);
    if (c.getRed() < 170 && c.getGreen() < 170 && c.getBlue() < 170) return x0 + x;
  }
  return -1;
}

// A drag at a person's pace: the press is taken before the pointer moves, and each step of the
// way before the next (the toolkit reads a drag from the pointer's state when it gets to it).
void fl_drag(XInput& input, ZubRunner& zub, int x0, int y0, int x1, int y1) {
  input.move(x0, y0);
  fl_settle(zub, 150);
  input.press(1);
  fl_settle(zub, 150);
  for (int i = 1; i <= 6; ++i) {
    input.move(x0 + (x1 - x0) * i / 6, y0 + (y1 - y0) * i / 6);
    fl_settle(zub, 60);
  }
  fl_settle(zub, 150);
  input.release(1);
  fl_settle(zub, 300);
}

class FirstLightEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::display_exists()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(input_.ok());
  }
  // Screen point of a canvas point.
  static int sx(double x) { return kFlLeft + int(x); }
  static int sy(double y) { return kFlTop + int(y); }
  unsigned long open(const char* doc) {
    if (!zub_.start({doc})) return 0;
    if (!zub_.wait_for_output("bang\n", 30000)) return 0;
    const unsigned long w = zub_.wait_for_window(kFlEditTitle, 30000);
    // The toolkit's logo over the first window goes after four seconds.
    fl_settle(zub_, 4500);
    return w;
  }
  XInput input_;
  ZubRunner zub_;
};

TEST_F(FirstLightEditing, TypedBoxCordsMovesDeleteUndoCopyPasteAndClose) {
  const unsigned long window = open(kFlEditDoc);
  ASSERT_NE(window, 0u) << zub_.output();
  juce::Rectangle<int> bounds;
  ASSERT_TRUE(window_bounds(window, &bounds));
  ASSERT_TRUE(input_.click_to_focus(window, sx(300), sy(250)));

  // A double click on the empty canvas makes an object box to type into.
  input_.double_click(sx(240), sy(120));
  fl_settle(zub_, 400);
  input_.type_text("print b");
  input_.key("Return");
  fl_settle(zub_, 500);
  // The typed box is an object box that shows its text on one line.
  EXPECT_TRUE(fl_golden(zub_, {sx(230), sy(110), 140, 40}, "firstlight_typed_box.png"));

  // [loadbang]'s outlet to [print b]'s inlet.
  fl_drag(input_, zub_, sx(49), sy(60), sx(249), sy(122));
  // [print a] dragged by (80, 40).
  fl_drag(input_, zub_, sx(70), sy(172), sx(150), sy(212));

  // The first cord, from (43, 62) to (123, 200) now, clicked halfway and deleted; undone.
  const int cordx = fl_cord_column(sy(131), sx(45), sx(125));
  ASSERT_GE(cordx, 0) << "the cord crosses the row halfway down";
  input_.click(cordx + 1, sy(131));
  fl_settle(zub_, 200);
  input_.key("Delete");
  fl_settle(zub_, 300);
  std::string before;
  clipboard_set("nothing yet");
  clipboard_get(&before);
  input_.key("a", kXCtrl);
  fl_settle(zub_, 200);
  const std::string deleted = fl_copy(input_, before);
  EXPECT_EQ(fl_count(deleted, "\"patchline\""), 1) << deleted;
  input_.key("z", kXCtrl);
  fl_settle(zub_, 300);

  input_.key("a", kXCtrl);
  fl_settle(zub_, 200);
  const std::string copied = fl_copy(input_, deleted);
  EXPECT_EQ(fl_count(copied, "\"newobj\""), 3) << copied;
  EXPECT_EQ(fl_count(copied, "\"patchline\""), 2) << copied;
  for (const char* text : {"\"loadbang\"", "\"print a\"", "\"print b\""})
    EXPECT_EQ(fl_count(copied, text), 1) << text;
  const std::regex at120(R"re("patching_rect"\s*:\s*\[\s*120(\.0+)?\s*,\s*200(\.0+)?\s*,)re");
  EXPECT_TRUE(std::regex_search(copied, at120)) << "print a at exactly (120, 200)\n" << copied;

  // The copy made a document bangs into both print boxes without a display.
  {
    const std::string doc = zub_.home() + "/copied.zubpat";
    std::ofstream(doc) << "{\"patcher\": " << copied << "}";
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    ZubRunner headless;
    const bool started = headless.start({doc});
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_TRUE(started);
    // Read on until the second bang (waiting for a text stops at the first one it sees).
    for (int i = 0; i < 80 && fl_count(headless.output(), "bang\n") < 2; ++i)
      fl_settle(headless, 250);
    EXPECT_EQ(fl_count(headless.output(), "bang\n"), 2) << headless.output();
    headless.terminate();
  }

  // Pasted: three more boxes, 15 pixels off.
  input_.key("v", kXCtrl);
  fl_settle(zub_, 400);
  input_.key("a", kXCtrl);
  fl_settle(zub_, 200);
  const std::string pasted = fl_copy(input_, copied);
  EXPECT_EQ(fl_count(pasted, "\"newobj\""), 6) << pasted;
  // Each copy 15 pixels right of and below its original.
  for (const char* at : {"55,55", "135,215", "255,135"}) {
    const std::string xy(at), x = xy.substr(0, xy.find(',')), y = xy.substr(xy.find(',') + 1);
    const std::regex copy_at(R"re("patching_rect"\s*:\s*\[\s*)re" + x + R"re((\.0+)?\s*,\s*)re" + y +
                             R"re((\.0+)?\s*,)re");
    EXPECT_TRUE(std::regex_search(pasted, copy_at)) << "a copy at (" << at << ")\n" << pasted;
  }
  // One undo takes the whole paste back.
  input_.key("z", kXCtrl);
  fl_settle(zub_, 300);
  input_.key("a", kXCtrl);
  const std::string unpasted = fl_copy(input_, pasted);
  EXPECT_EQ(fl_count(unpasted, "\"newobj\""), 3) << unpasted;

  // Ctrl+W asks about the changes and the question takes the keyboard: Escape is "Cancel",
  // which keeps the window and its changes (a second Ctrl+W asks again).
  const std::string question = "Save changes to first_light.zubpat before closing?";
  ASSERT_TRUE(input_.click_to_focus(window, sx(300), sy(250)));
  input_.key("w", kXCtrl);
  unsigned long asked = zub_.wait_for_window(question, 10000);
  ASSERT_NE(asked, 0u) << zub_.output();
  ASSERT_TRUE(input_.wait_for_focus(asked, 5000)) << "the question has the keyboard";
  fl_settle(zub_, 300);
  input_.key("Escape");
  EXPECT_TRUE(fl_gone(zub_, question, 5000)) << zub_.output();
  EXPECT_NE(find_window(kFlEditTitle), 0u);

  // Asked again, "Don't Save" (Tab, Tab from "Save", past "Cancel", then Return) closes it.
  ASSERT_TRUE(input_.click_to_focus(window, sx(300), sy(250)));
  input_.key("w", kXCtrl);
  asked = zub_.wait_for_window(question, 10000);
  ASSERT_NE(asked, 0u) << "still dirty after Cancel\n" << zub_.output();
  ASSERT_TRUE(input_.wait_for_focus(asked, 5000));
  fl_settle(zub_, 300);
  input_.key("Tab");
  fl_settle(zub_, 100);
  input_.key("Tab");
  fl_settle(zub_, 100);
  input_.key("Return");
  EXPECT_TRUE(fl_gone(zub_, question, 5000)) << zub_.output();
  EXPECT_TRUE(fl_gone(zub_, kFlEditTitle, 5000)) << "Don't Save closes the window";

  // Ctrl+Q (on the console, the window left) ends Zub well.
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
  EXPECT_EQ(status, 0);
  if (!ended) zub_.terminate();
  // The name typed into the object box went into the history of typed names, written at the
  // end of the run.
  std::ifstream history(zub_.home() + "/.config/Brandel/Zub 7/userhistory.zubpref");
  const std::string saved((std::istreambuf_iterator<char>(history)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("\"text\" : \"print\""), std::string::npos) << saved;
}

TEST_F(FirstLightEditing, ALockedDocumentIgnoresTheDoubleClick) {
  const unsigned long window = open(kFlLockedDoc);
  ASSERT_NE(window, 0u) << zub_.output();
  juce::Rectangle<int> bounds;
  ASSERT_TRUE(window_bounds(window, &bounds));
  ASSERT_TRUE(input_.click_to_focus(window, sx(300), sy(250)));
  const juce::Image before = grab_screen(bounds);
  input_.double_click(sx(240), sy(120));
  fl_settle(zub_, 400);
  input_.type_text("print b");
  input_.key("Return");
  fl_settle(zub_, 500);
  EXPECT_TRUE(matches_golden(grab_screen(bounds), "firstlight_document_window_locked.png"));
  (void)before;
  EXPECT_EQ(zub_.terminate(), 0);
}

}  // namespace
}  // namespace zub::test
