// The toolkit additions and small widgets with no desktop: the event-context listener list and
// its scopes, the modal editor's placement, the close button's picture, the "closebutton" box
// class, and the dynamic scroll bars of a viewport driven by an injected clock.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "graphics/gui/input.h"
#include "graphics/text.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/ui/ui_fixture.h"
#include "ui/widgets/closebutton.h"
#include "ui/widgets/eventcontexts.h"
#include "ui/widgets/modaleditor.h"
#include "ui/widgets/scrollbars.h"

namespace zub::test {
namespace {

// Writes "name begin type parameter" and "name end" into a shared log.
class RecordingContextListener : public zub::ui::EventContextListener {
 public:
  RecordingContextListener(std::string name, std::vector<std::string>& log)
      : name_(std::move(name)), log_(log) {}
  void eventContextBegin(int type, void* parameter) override {
    log_.push_back(name_ + " begin " + std::to_string(type) + (parameter ? " param" : ""));
    // Runs after the line is logged, so whatever the callback causes appears in the log behind
    // this listener's own entry.
    if (on_begin) on_begin();
  }
  void eventContextEnd() override { log_.push_back(name_ + " end"); }
  std::function<void()> on_begin;

 private:
  std::string name_;
  // Held by reference: several listeners write into one log, which is what lets a test check the
  // order between them.
  std::vector<std::string>& log_;
};

class EventContextsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The listener list outlives a test, so what was added here has to come off again. added_
    // holds every pointer given to add(), so a duplicate is removed twice and a null is passed on
    // too.
    for (auto* l : added_) zub::ui::DesktopAdditions::getInstance().removeEventContextListener(l);
  }
  void add(zub::ui::EventContextListener* l) {
    zub::ui::DesktopAdditions::getInstance().addEventContextListener(l);
    added_.push_back(l);
  }
  std::vector<zub::ui::EventContextListener*> added_;
  std::vector<std::string> log_;
};

TEST_F(EventContextsTest, DuplicateAndNullAddsChangeNothingAndTheLastAddedHearsFirst) {
  RecordingContextListener a("a", log_), b("b", log_);
  auto& desktop = zub::ui::DesktopAdditions::getInstance();
  // Counted from whatever is already registered, so the test does not depend on an empty list. Of
  // the four adds only a and b count, hence before + 2.
  const int before = desktop.getNumEventContextListeners();
  add(&a);
  add(&a);
  add(nullptr);
  add(&b);
  EXPECT_EQ(desktop.getNumEventContextListeners(), before + 2);
  { const zub::ui::EventContextScope scope(zub::ui::EventContextListener::keyboard, nullptr); }
  // Both begin and end go to the last added first: b, then a. Type 1 is the keyboard context, and
  // the null component leaves out " param".
  EXPECT_EQ(log_, (std::vector<std::string>{"b begin 1", "a begin 1", "b end", "a end"}));
}

TEST_F(EventContextsTest, AListenerRemovedDuringTheWalkIsSkipped) {
  RecordingContextListener a("a", log_), b("b", log_), c("c", log_);
  add(&a);
  add(&b);
  add(&c);
  // c, told first, frees b (a view freed inside an event).
  c.on_begin = [&] { zub::ui::DesktopAdditions::getInstance().removeEventContextListener(&b); };
  zub::ui::DesktopAdditions::getInstance().notifyBeginEventContext(0, nullptr);
  // The walk goes c, b, a. c removes b before its turn, so b logs nothing, and a must still be
  // reached although the list shrank under the walk. No scope is used here, so there are no end
  // lines.
  EXPECT_EQ(log_, (std::vector<std::string>{"c begin 0", "a begin 0"}));
}

TEST_F(EventContextsTest, NestedHandlersMakeOneContextWithTheirWindowsParameter) {
  RecordingContextListener a("a", log_);
  add(&a);
  juce::Component window, child;
  window.addAndMakeVisible(child);
  int tag = 0;
  zub::ui::DesktopAdditions::setEventContextParameter(window, &tag);
  EXPECT_EQ(zub::ui::DesktopAdditions::getEventContextParameter(window), &tag);
  {
    // The parameter was set on the window, yet this scope names the child: " param" in the log
    // shows that the lookup climbs to the window. The inner scope raises the depth to 2 but logs
    // nothing, so listeners hear one begin, with the outer type 0, and one end.
    const zub::ui::EventContextScope outer(zub::ui::EventContextListener::mouse, &child);
    const zub::ui::EventContextScope inner(zub::ui::EventContextListener::paint, &window);
    EXPECT_EQ(zub::ui::EventContextScope::depth(), 2);
  }
  EXPECT_EQ(zub::ui::EventContextScope::depth(), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"a begin 0 param", "a end"}));
}

TEST_F(EventContextsTest, SwitchesAreTheDrawingLayersSettings) {
  auto& d = zub::ui::DesktopAdditions::getInstance();
  jgraphics_setdebugrepaints(1);
  EXPECT_TRUE(d.getDebugRepaints());
  d.setDebugRepaints(false);
  EXPECT_FALSE(d.getDebugRepaints());
  d.setScrollMultiplier(2.5f);
  EXPECT_FLOAT_EQ(zub::gui::scroll_multiplier(), 2.5f);
  // The multiplier lives in the drawing layer and outlasts this test, so it is put back to 1.
  d.setScrollMultiplier(1.0f);
}

TEST(ModalEditorPlacement, StaysOnTheDisplayOnAllFourSides) {
  const juce::Rectangle<int> screen(0, 0, 1280, 1024);
  const struct {
    int x, y;
    juce::Rectangle<int> expect;
  } cases[] = {
      {100, 100, {125, 125, 418, 260}},
      {1270, 1014, {862, 764, 418, 260}},  // off the right and bottom edges
      {-300, -200, {0, 0, 418, 260}},      // off the left and top edges
  };
  // The window is 418 by 260 and goes 25 right and down of the given point, then is pushed back
  // inside the screen. For 1270, 1014 that gives 1295, 1039, held to 1280 - 418 = 862 and 1024 -
  // 260 = 764. For -300, -200 it gives -275, -175, held to 0, 0.
  for (const auto& c : cases)
    EXPECT_EQ(ui::ModalEditorWindow::placement({c.x, c.y}, screen), c.expect) << c.x << " " << c.y;
}

TEST(CloseButtonPicture, ThirteenPixelsDrawTheCrossFromThreePointNineToNinePointOne) {
  juce::ScopedJuceInitialiser_GUI toolkit;
  ui::CloseButton button("");
  button.setBounds(0, 0, 13, 13);
  // At scale 1 a picture pixel is one unit of the component, so the 13 pixel geometry can be
  // checked by coordinate.
  const juce::Image img = button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f);
  auto whiteness = [&](int x, int y) {
    const juce::Colour c = img.getPixelAt(x, y);
    return int(c.getRed()) + c.getGreen() + c.getBlue();
  };
  const int grey = whiteness(6, 1);  // the disc beside the cross
  // Both strokes are white at their middles and near their ends, and stop short of the corners.
  for (auto [x, y] : {std::pair{4, 4}, {6, 6}, {8, 8}, {8, 4}, {4, 8}})
    EXPECT_GT(whiteness(x, y), grey + 150) << x << "," << y;
  // The cross runs from 0.3 * 13 = 3.9 to 0.7 * 13 = 9.1. Pixel 2 ends at 3 and pixel 10 starts at
  // 10, so both lie outside it, while 4 and 8 in the loop above lie inside.
  for (auto [x, y] : {std::pair{2, 2}, {10, 10}, {10, 2}, {2, 10}})
    EXPECT_LT(whiteness(x, y), grey + 40) << x << "," << y;
}

class CloseButtonBoxTest : public ViewTest {};

TEST_F(CloseButtonBoxTest, AClickTellsTheBoxsClientsMousedown) {
  // The class has to exist before the JSON below names it, or no box can be made from it.
  ui::closebutton_initclass();
  t_jpatcher* p = new_patcher();
  t_jbox* b = add_json(p, R"({"zubclass": "closebutton", "patching_rect": [20, 20, 13, 13]})");
  ASSERT_NE(b, nullptr);
  Listener heard(b);
  object_method(b, gensym("click"));
  object_method(b, gensym("click"));
  EXPECT_EQ(std::count(heard.notices.begin(), heard.notices.end(), "mousedown"), 2);
}

// ---- dynamic scroll bars ----

uint32_t g_scrollbars_test_now = 0;

bool scrollbars_test_overlay(juce::LookAndFeel&) {
  return true;
}

class DynamicScrollBarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 256 ms before the 32-bit counter wraps. With steps of 25 ms the eleventh lands on 19, so a
    // wait of 375 ms crosses the wrap and elapsed times must come from unsigned subtraction.
    g_scrollbars_test_now = 0xFFFFFF00u;  // near the counter's wrap
    zub::ui::DynamicScrollBarManager::setClock([] { return g_scrollbars_test_now; });
    zub::ui::DynamicScrollBarManager::setMouseoverScrollModeQuery(&scrollbars_test_overlay);
    viewport_ = std::make_unique<juce::Viewport>();
    viewport_->setBounds(0, 0, 200, 150);
    content_.setBounds(0, 0, 180, 100);
    // false leaves ownership of the content with the fixture, where it is a plain member.
    viewport_->setViewedComponent(&content_, false);
    // Attached last, when the clock, the overlay query and content that fits (180 by 100 in 200 by
    // 150) are in place, so each test starts with no bar needed.
    manager_ = &zub::ui::DynamicScrollBarManager::attachTo(*viewport_);
  }
  void TearDown() override {
    // The viewport goes while the test's clock and query are still set; both are cleared
    // afterwards so that the next test does not inherit them.
    viewport_.reset();
    zub::ui::DynamicScrollBarManager::setMouseoverScrollModeQuery(nullptr);
    zub::ui::DynamicScrollBarManager::setClock(nullptr);
  }
  void advance(uint32_t ms) {
    // The timers tick every 100 ms and more often while fading.
    for (uint32_t done = 0; done < ms; done += 25) {
      g_scrollbars_test_now += 25;
      // Ticked by hand, since no message loop runs the timers here. Time moves in whole steps of
      // 25 ms, so a wait of 30 would advance 50.
      manager_->tick();
    }
  }

  // Declared first and so destroyed last, after the components that need the toolkit.
  juce::ScopedJuceInitialiser_GUI toolkit_;
  std::unique_ptr<juce::Viewport> viewport_;
  juce::Component content_;
  zub::ui::DynamicScrollBarManager* manager_ = nullptr;
};

TEST_F(DynamicScrollBarsTest, ContentThatGrowsShowsItsBarWhichFadesOutAfterTheQuietTime) {
  ASSERT_TRUE(manager_->isDynamicScrollingEnabled());
  juce::ScrollBar& v = manager_->getVerticalScrollBar();
  EXPECT_FALSE(v.isVisible());
  EXPECT_FALSE(viewport_->isVerticalScrollBarShown());  // the viewport's own bars are off
  content_.setSize(180, 600);
  EXPECT_TRUE(v.isVisible());
  EXPECT_EQ(viewport_->getMaximumVisibleWidth(), 200);  // the bar lies over the content
  // The waits add up: at 375 ms the bar is still fully shown, by 450 it is fading, and by 700 it
  // is gone.
  advance(375);
  EXPECT_TRUE(v.isVisible());
  EXPECT_FALSE(manager_->isFading(v));
  advance(75);
  EXPECT_TRUE(manager_->isFading(v));
  EXPECT_LT(v.getAlpha(), 1.0f);
  advance(250);
  EXPECT_FALSE(v.isVisible());
  EXPECT_FALSE(manager_->getHorizontalScrollBar().isVisible());  // never needed
}

TEST_F(DynamicScrollBarsTest, AResizeDuringTheIndicatorHidesTheBarAtOnce) {
  content_.setSize(180, 600);
  juce::ScrollBar& v = manager_->getVerticalScrollBar();
  ASSERT_TRUE(v.isVisible());
  advance(100);
  // The content is 600 high and the viewport only 160, so the bar is still needed; it goes because
  // of the resize, not because the content fits.
  viewport_->setSize(220, 160);
  EXPECT_FALSE(v.isVisible());
  EXPECT_FALSE(manager_->isFading(v));
}

TEST_F(DynamicScrollBarsTest, KeysShowANeededBarOnlyAndScrollThroughIt) {
  juce::ScrollBar& v = manager_->getVerticalScrollBar();
  juce::KeyListener& keys = *manager_;
  const juce::KeyPress pageDown(juce::KeyPress::pageDownKey);
  EXPECT_FALSE(keys.keyPressed(pageDown, viewport_.get()));  // content that fits
  EXPECT_FALSE(v.isVisible());
  content_.setSize(180, 600);
  // Long enough for the bar shown by the growth to fade out completely, so that the key press
  // alone brings it back.
  advance(700);
  ASSERT_FALSE(v.isVisible());
  EXPECT_TRUE(keys.keyPressed(pageDown, viewport_.get()));
  EXPECT_TRUE(v.isVisible());
  EXPECT_GT(viewport_->getViewPositionY(), 0);
  // A key that does not scroll is reported as not handled and stays available to others.
  EXPECT_FALSE(keys.keyPressed(juce::KeyPress('a'), viewport_.get()));
}

TEST_F(DynamicScrollBarsTest, TheOwnersScrollSettingsStillSayWhichAxesScroll) {
  // The owner keeps the vertical axis from scrolling, then asks for both bars again.
  viewport_->setScrollBarsShown(false, true);
  // Larger than the viewport on both axes, so only the owner's settings decide which bar may show.
  // The first argument of setScrollBarsShown is the vertical bar, the second the horizontal one.
  content_.setSize(400, 600);
  EXPECT_FALSE(viewport_->isHorizontalScrollBarShown());
  EXPECT_FALSE(manager_->getVerticalScrollBarVisibleOrLatentlyVisible());
  EXPECT_TRUE(manager_->getHorizontalScrollBarVisibleOrLatentlyVisible());
  viewport_->setScrollBarsShown(true, true);
  EXPECT_FALSE(viewport_->isVerticalScrollBarShown());  // overlays stand in for them
  EXPECT_TRUE(manager_->getVerticalScrollBarVisibleOrLatentlyVisible());
}

TEST_F(DynamicScrollBarsTest, OffGivesTheViewportItsOwnBarsBesideTheContent) {
  content_.setSize(180, 600);
  manager_->enableDynamicScrolling(false);
  EXPECT_FALSE(manager_->getVerticalScrollBar().isVisible());
  EXPECT_TRUE(viewport_->getVerticalScrollBar().isVisible());
  // The viewport's own bar takes room from the content, where the overlay left the full 200.
  EXPECT_EQ(viewport_->getMaximumVisibleWidth(), 200 - viewport_->getScrollBarThickness());
}

}  // namespace
}  // namespace zub::test
