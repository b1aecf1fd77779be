// Zub scaling two boxes in its window under the test's display, with real X input: a rubber
// band drawn over both with Ctrl held lays the scaling frame over them, its right-middle handle
// is dragged 50 pixels to the right, and the rectangles copied to the X clipboard are those the
// scaling maps (the left box keeps its x, the right one spreads, both grow); Ctrl+Z puts them
// back.
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>

#include "platform/display.h"
#include "tests/support/display/x_clipboard.h"
#include "tests/support/display/x_input.h"
#include "tests/support/display/x_screen.h"
#include "tests/support/display/zub_runner.h"

namespace zub::test {
namespace {

constexpr const char* kBsDoc = "tests/ui/data/editing/scaling.zubpat";
constexpr const char* kBsTitle = "scaling.zubpat";
// The canvas's top-left on the screen (the document's rectangle).
constexpr int kBsLeft = 120, kBsTop = 140;

struct BsRect {
  double x = 0, y = 0, w = 0, h = 0;
};

void bs_settle(ZubRunner& zub, int ms) {
  zub.wait_for_output("never printed", ms);
}

// The clipboard after Ctrl+C, waiting for it to change from `before`.
std::string bs_copy(XInput& input, const std::string& before) {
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

// The patching rectangle of each box in the copied JSON, by the box's text.
std::map<std::string, BsRect> bs_rects(const std::string& json) {
  static const std::regex text_re(R"re("text"\s*:\s*"([^"]*)")re");
  static const std::regex rect_re(
      R"re("patching_rect"\s*:\s*\[\s*([-0-9.eE]+)\s*,\s*([-0-9.eE]+)\s*,\s*([-0-9.eE]+)\s*,\s*([-0-9.eE]+)\s*\])re");
  std::map<std::string, BsRect> out;
  size_t at = json.find("\"box\"");
  while (at != std::string::npos) {
    const size_t next = json.find("\"box\"", at + 1);
    const std::string chunk =
        json.substr(at, next == std::string::npos ? std::string::npos : next - at);
    std::smatch t, r;
    if (std::regex_search(chunk, t, text_re) && std::regex_search(chunk, r, rect_re))
      out[t[1]] = BsRect{std::stod(r[1]), std::stod(r[2]), std::stod(r[3]), std::stod(r[4])};
    at = next;
  }
  return out;
}

// A drag at a person's pace, each step taken before the next.
void bs_drag(XInput& input, ZubRunner& zub, int x0, int y0, int x1, int y1) {
  input.move(x0, y0);
  bs_settle(zub, 150);
  input.press(1);
  bs_settle(zub, 150);
  for (int i = 1; i <= 6; ++i) {
    input.move(x0 + (x1 - x0) * i / 6, y0 + (y1 - y0) * i / 6);
    bs_settle(zub, 60);
  }
  bs_settle(zub, 150);
  input.release(1);
  bs_settle(zub, 300);
}

class BoxScalingOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::display_exists()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(input_.ok());
  }
  static int sx(double x) { return kBsLeft + int(x); }
  static int sy(double y) { return kBsTop + int(y); }
  std::map<std::string, BsRect> copy_all(std::string* last) {
    input_.key("a", kXCtrl);
    bs_settle(zub_, 200);
    *last = bs_copy(input_, *last);
    return bs_rects(*last);
  }
  XInput input_;
  ZubRunner zub_;
};

TEST_F(BoxScalingOnScreen, CtrlRubberBandThenRightHandleDraggedFiftyScalesAndUndoRestores) {
  ASSERT_TRUE(zub_.start({kBsDoc}));
  const unsigned long window = zub_.wait_for_window(kBsTitle, 30000);
  ASSERT_NE(window, 0u) << zub_.output();
  bs_settle(zub_, 4500);  // the toolkit's logo over the first window goes
  ASSERT_TRUE(input_.click_to_focus(window, sx(300), sy(250)));

  std::string clip = "nothing yet";
  clipboard_set(clip);
  clipboard_get(&clip);
  const std::map<std::string, BsRect> start = copy_all(&clip);
  ASSERT_EQ(start.count("loadbang"), 1u) << clip;
  ASSERT_EQ(start.count("print s"), 1u) << clip;
  input_.click(sx(300), sy(250));  // nothing selected
  bs_settle(zub_, 200);

  // The span of both boxes, from the left box's left to the right box's right.
  const BsRect a = start.at("loadbang"), b = start.at("print s");
  const double x0 = a.x, right = b.x + b.w, top = a.y, bottom = b.y + b.h;
  input_.hold(kXCtrl);
  bs_drag(input_, zub_, sx(x0 - 20), sy(top - 20), sx(right + 20), sy(bottom + 20));
  input_.let_go(kXCtrl);
  bs_settle(zub_, 300);

  // The right-middle handle sits on the span's right edge, halfway down.
  const int hx = sx(right), hy = sy(top + std::nearbyint((bottom - top) / 2));
  bs_drag(input_, zub_, hx, hy, hx + 50, hy);

  const std::map<std::string, BsRect> scaled = copy_all(&clip);
  ASSERT_EQ(scaled.size(), 2u) << clip;
  const double w0 = right - x0, k = (w0 + 50) / w0;
  const BsRect sa = scaled.at("loadbang"), sb = scaled.at("print s");
  EXPECT_NEAR(sa.x, a.x, 0.01) << clip;
  EXPECT_NEAR(sa.w, a.w * k, 0.01) << clip;
  EXPECT_NEAR(sa.y, a.y, 0.01);
  EXPECT_NEAR(sb.x, (b.x - x0) * k + x0, 0.01) << clip;
  EXPECT_NEAR(sb.x + sb.w, right + 50, 0.01) << clip;
  EXPECT_NEAR(sb.y, b.y, 0.01);
  EXPECT_GT(sa.h, a.h) << "the boxes grow in height with their font";

  input_.key("z", kXCtrl);
  bs_settle(zub_, 300);
  const std::map<std::string, BsRect> undone = copy_all(&clip);
  for (const char* text : {"loadbang", "print s"}) {
    ASSERT_EQ(undone.count(text), 1u) << clip;
    const BsRect& u = undone.at(text);
    const BsRect& s = start.at(text);
    EXPECT_NEAR(u.x, s.x, 0.01) << text;
    EXPECT_NEAR(u.y, s.y, 0.01) << text;
    EXPECT_NEAR(u.w, s.w, 0.01) << text;
    EXPECT_NEAR(u.h, s.h, 0.01) << text;
  }
  zub_.terminate();
}

}  // namespace
}  // namespace zub::test
