// Caption bubbles off the desktop, with the mouse fixed by the test and the timer ticked by
// hand: placement on the four sides and inside the constraint, a new text on the left side,
// the delayed show that appears after 500 ms and closes at the next tick once the mouse has
// left, and the "caption" object's "show", "hide" and freeing.
#include "ui/toolbars/caption.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/types.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "tests/ui/ui_fixture.h"

namespace zub::test {
namespace {

using ui::ToolbarCaptionComponent;
using ui::ToolbarCaptionContainer;

juce::Point<int> g_caption_mouse;

class Captions : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ToolbarCaptionComponent::setUseDesktop(false);
    ToolbarCaptionComponent::setPointerSource([] { return g_caption_mouse; });
    g_caption_mouse = {110, 110};
  }
  void TearDown() override {
    container_.hideCaption();
    ToolbarCaptionComponent::setPointerSource(nullptr);
    ToolbarCaptionComponent::setUseDesktop(true);
    ViewTest::TearDown();
  }
  ToolbarCaptionComponent* make(const char* text, int side,
                                juce::Rectangle<int> constraint = {0, 0, 1280, 1024}) {
    auto* c = new ToolbarCaptionComponent(&container_, text, target_, side, constraint,
                                          juce::Colours::white, juce::Colours::black, false);
    container_.caption = c;
    return c;
  }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  ToolbarCaptionContainer container_;
  juce::Rectangle<int> target_{100, 100, 40, 20};
};

TEST(CaptionPlacement, OnEachSideAndKeptInsideTheArea) {
  const juce::Rectangle<int> target(100, 100, 40, 20), screen(0, 0, 1280, 1024);
  struct Case {
    int side;
    juce::Rectangle<int> target, area, expected;
  } cases[] = {
      // t = 50: the caption is 64 by 26.
      {0, target, screen, {100 - 32 + 20, 74, 64, 26}},
      {1, target, screen, {88, 120, 64, 26}},
      {2, target, screen, {140, 97, 64, 26}},
      {3, target, screen, {36, 97, 64, 26}},
      // At the area's right edge the right edges meet; at its top the top edges.
      {2, {1250, 100, 30, 20}, screen, {1216, 97, 64, 26}},
      {0, {600, 10, 40, 20}, screen, {588, 0, 64, 26}},
      {3, {10, 1010, 20, 20}, screen, {0, 998, 64, 26}},
      // No area: left where it is.
      {3, {10, 100, 20, 20}, {}, {-54, 97, 64, 26}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToolbarCaptionComponent::placement(50, c.target, c.side, c.area), c.expected)
        << c.side << " " << c.target.toString();
}

TEST_F(Captions, TheCaptionFitsItsTextAndANewTextKeepsItsAnchoredEdge) {
  ToolbarCaptionComponent* c = make("Presentation", 3);
  EXPECT_EQ(c->getHeight(), 26);
  const juce::Font font =
      juce::Font(juce::String::fromUTF8(systemfontsym()->name), 12.0f, juce::Font::bold);
  EXPECT_NEAR(c->getWidth(), font.getStringWidthFloat("Presentation") + 14, 1.0);
  const int right = c->getRight();
  c->setText("Lock");
  EXPECT_EQ(c->getRight(), right);
  EXPECT_LT(c->getWidth(), 60);
  // Above or below, the centre stays.
  container_.hideCaption();
  c = make("Lock", 0);
  const int centre = c->getX() + c->getWidth() / 2;
  c->setText("Presentation Mode");
  EXPECT_NEAR(c->getX() + c->getWidth() / 2, centre, 1);
}

TEST_F(Captions, ADelayedCaptionAppearsAfter500msAndClosesAtTheNextTickOnceTheMouseLeft) {
  ToolbarCaptionComponent* c = make("Lock", 1);
  c->show(false);
  EXPECT_FALSE(c->isShown());
  EXPECT_EQ(c->timerInterval(), 500);
  g_caption_mouse = {500, 500};  // gone before the caption appears
  c->tick();
  EXPECT_TRUE(c->isShown());
  EXPECT_TRUE(c->isVisible());
  EXPECT_EQ(c->timerInterval(), 250);
  c->tick();
  EXPECT_EQ(container_.caption, nullptr) << "the container deleted it";
  // Shown at once, it stays while the mouse stays on the target.
  c = make("Lock", 1);
  c->show(true);
  g_caption_mouse = {110, 110};
  c->tick();
  c->tick();
  EXPECT_EQ(container_.caption, c);
  g_caption_mouse = {99, 110};
  c->tick();
  EXPECT_EQ(container_.caption, nullptr);
  // Without a container the caption deletes itself.
  juce::Component::SafePointer<ToolbarCaptionComponent> alone(new ToolbarCaptionComponent(
      nullptr, "Lock", target_, 1, {}, juce::Colours::white, juce::Colours::black, true));
  alone->show(true);
  alone->tick();
  EXPECT_EQ(alone.getComponent(), nullptr);
}

TEST_F(Captions, TheCaptionObjectShowsHidesAndFreesItsCaption) {
  ui::caption_initclass();
  auto* x = static_cast<object*>(object_new_typed(gensym("nobox"), gensym("caption"), 0, nullptr));
  ASSERT_NE(x, nullptr);
  // "hide" with nothing shown does nothing.
  object_method(x, gensym("hide"));
  EXPECT_EQ(ui::caption_shown(x), nullptr);
  method show = object_method_direct_getmethod(x, gensym("show"));
  ASSERT_NE(show, nullptr);
  const t_jrgba white{1, 1, 1, 1};
  auto send_show = [&](const char* text, long side) {
    zub::invoke<void*>(show, x, static_cast<object*>(nullptr), 100.0, 100.0, 40.0, 20.0, text,
                       &white, static_cast<const t_jrgba*>(nullptr), side, 0L);
  };
  send_show("Set to Default Value", 1);
  juce::Component::SafePointer<ToolbarCaptionComponent> first(ui::caption_shown(x));
  ASSERT_NE(first.getComponent(), nullptr);
  EXPECT_EQ(first->getText(), "Set to Default Value");
  EXPECT_EQ(first->getY(), 120) << "below the target";
  EXPECT_FALSE(first->isShown()) << "shown after the delay";
  EXPECT_EQ(first->timerInterval(), 500);
  // A second "show" replaces it; a side out of range is taken as above.
  send_show("Again", 9);
  EXPECT_EQ(first.getComponent(), nullptr);
  juce::Component::SafePointer<ToolbarCaptionComponent> second(ui::caption_shown(x));
  ASSERT_NE(second.getComponent(), nullptr);
  EXPECT_EQ(second->getBottom(), 100);
  object_method(x, gensym("hide"));
  EXPECT_EQ(second.getComponent(), nullptr);
  object_method(x, gensym("hide"));
  // Freeing the object deletes a caption still shown.
  send_show("Last", 0);
  juce::Component::SafePointer<ToolbarCaptionComponent> last(ui::caption_shown(x));
  ASSERT_NE(last.getComponent(), nullptr);
  object_free(x);
  EXPECT_EQ(last.getComponent(), nullptr);
}

}  // namespace
}  // namespace zub::test
