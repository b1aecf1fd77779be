// The patcher frame around the patcher component of a real view, off the desktop: the toolbar
// modes, the layout of toolbar stand-ins and bars, the frame rectangle for a patcher rectangle,
// the saved rectangle, the drawer with its divider and its stored width, and the click screen.
// (Window animations need the screen: display/patcherframe_display_test.cpp.)
#include "ui/patcherframe/patcherframe.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

#include "kernel/runtime/symbol.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "tests/ui/ui_fixture.h"
#include "ui/patchercomponent/patchercomponent.h"

namespace zub::test {
namespace {

using ui::DividerComponent;
using ui::PatcherFrameComponent;

// A toolbar stand-in: a plain component with one item, of a fixed thickness.
struct FrameToolbarStandIn {
  FrameToolbarStandIn(int w, int h, bool pinned = true) {
    c.setSize(w, h);
    c.addAndMakeVisible(item);
    c.getProperties().set("pinned", pinned);
  }
  // Members are destroyed in reverse order, so item goes first and leaves c while c still exists.
  juce::Component c, item;
};

// Fixture that puts a real frame around a real view's patcher component. A test has one current
// patcher, view and frame at a time, and open() replaces all three.
class PatcherFrameTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // Copied before the controller is installed, because the editing services are shared by the
    // whole process; TearDown puts the copy back.
    saved_editing_ = zub::patcher::editing_services();
    jpatchercontroller_install();
    ui::install_patchercomponent();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  void TearDown() override {
    // The frame was built on the view, so it goes before the base fixture cleans up.
    frame_.reset();
    ViewTest::TearDown();
    zub::patcher::editing_services() = saved_editing_;
  }
  // Writes the toolbar id and visibility into the view before the frame is made, because the frame
  // picks its starting mode from them. It returns null if the patcher, the view or its component
  // is missing. A test that opens a second time resets frame_ first; otherwise the old frame would
  // still be there while the new one is built.
  PatcherFrameComponent* open(const char* toolbarid = nullptr, long toolbarvisible = 0) {
    p_ = patcher_from(R"({"locked": 0, "boxes": []})");
    if (!p_) return nullptr;
    v_ = make_view(p_);
    if (!v_ || !v_->v_patchercomponent) return nullptr;
    if (toolbarid) v_->v_toolbarid = gensym(toolbarid);
    v_->v_toolbarvisible = char(toolbarvisible);
    frame_ = std::make_unique<PatcherFrameComponent>(v_);
    frame_->setBounds(0, 0, 400, 300);
    run_queue();
    return frame_.get();
  }
  juce::Rectangle<int> main() const { return frame_->getMainComponent()->getBounds(); }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  t_jpatcher* p_ = nullptr;
  t_patcherview* v_ = nullptr;
  std::unique_ptr<PatcherFrameComponent> frame_;
  zub::patcher::EditingServices saved_editing_{};
};

TEST_F(PatcherFrameTest, OnDemandModeStaysOnlyForTheEditorToolbars) {
  // Mode 2 is kept for "patchereditor" and "liveeditor9" and falls back to 1 for an empty or other
  // id. Modes 0 and 1 are kept as asked.
  const struct {
    const char* id;
    long asked, kept;
  } cases[] = {{"patchereditor", 2, 2}, {"liveeditor9", 2, 2}, {"", 2, 1},
               {"othereditor", 2, 1},   {"othereditor", 0, 0}, {"liveeditor9", 1, 1}};
  ASSERT_NE(open(), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    v_->v_toolbarid = gensym(c.id);
    frame_->setToolbarMode(c.asked, false);
    EXPECT_EQ(frame_->getToolbarMode(), c.kept);
  }
  // Made for a view that shows its toolbar: the on-demand mode, as the toolbar id allows.
  frame_.reset();
  ASSERT_NE(open("patchereditor", 1), nullptr);
  EXPECT_EQ(frame_->getToolbarMode(), 2);
}

TEST_F(PatcherFrameTest, ToolbarsAndBarsSitAroundThePatcherAndTheFrameRectangleFollows) {
  ASSERT_NE(open(), nullptr);
  FrameToolbarStandIn top(0, 30), bottom(0, 20), left(10, 0), right(15, 0);
  frame_->setToolbarMode(1, false);
  frame_->setToolbarComponent(PatcherFrameComponent::kTop, &top.c);
  frame_->setToolbarComponent(PatcherFrameComponent::kBottom, &bottom.c);
  frame_->setToolbarComponent(PatcherFrameComponent::kLeft, &left.c);
  frame_->setToolbarComponent(PatcherFrameComponent::kRight, &right.c);
  // What the four toolbars leave over: 400 - 10 - 15 = 375 wide and 300 - 30 - 20 = 250 high,
  // starting at (10, 30).
  EXPECT_EQ(main(), juce::Rectangle<int>(10, 30, 375, 250));
  EXPECT_EQ(top.c.getBounds(), juce::Rectangle<int>(0, 0, 400, 30));
  EXPECT_EQ(bottom.c.getBounds(), juce::Rectangle<int>(0, 280, 400, 20));
  EXPECT_EQ(left.c.getBounds(), juce::Rectangle<int>(0, 0, 10, 300));
  EXPECT_EQ(right.c.getBounds(), juce::Rectangle<int>(385, 0, 15, 300));
  // The same sums the other way round: 100 - 10 = 90 and 100 - 30 = 70 for the corner, 375 + 25 =
  // 400 and 250 + 50 = 300 for the size.
  EXPECT_EQ(frame_->getBoundsForPatcherComponentBounds({100, 100, 375, 250}),
            juce::Rectangle<int>(90, 70, 400, 300));
  EXPECT_EQ(frame_->getBoundsForPatcherComponentBounds({100, 100, -5, -5}),
            juce::Rectangle<int>(90, 70, 25, 50))
      << "a negative size counts as none";

  // A shown find bar pushes the patcher down under a pinned top toolbar...
  juce::Component find;
  find.setSize(100, 24);
  frame_->setBarComponent(PatcherFrameComponent::kFindBar, &find);
  frame_->setFindVisible(true);
  EXPECT_TRUE(juce::Desktop::getInstance().getAnimator().isAnimating(
      &frame_->barContainer(PatcherFrameComponent::kFindBar)))
      << "the bar slides in";
  // Passing true puts everything at its final position, so the layout can be checked without
  // waiting for the slide.
  juce::Desktop::getInstance().getAnimator().cancelAllAnimations(true);
  EXPECT_TRUE(frame_->isFindVisible());
  // The bar takes 24 from the top: y goes from 30 to 54 and the height from 250 to 226.
  EXPECT_EQ(main(), juce::Rectangle<int>(10, 54, 375, 226));
  EXPECT_EQ(frame_->barContainer(PatcherFrameComponent::kFindBar).getBounds(),
            juce::Rectangle<int>(10, 30, 375, 24));
  t_rect saved{10, 54, 375, 226};
  // The saved rectangle must not depend on an open find bar, so its 24 are given back: 54 becomes
  // 30 and 226 becomes 250. Without this, saving with the bar open would store a smaller patcher.
  frame_->adjustPatcherRectForSave(&saved);
  EXPECT_EQ(saved.y, 30);
  EXPECT_EQ(saved.height, 250);

  // ...but slides over it when the top toolbar shows on demand, unpinned.
  v_->v_toolbarid = gensym("patchereditor");
  // The toolbar id has to be set first, or mode 2 would be turned into 1.
  frame_->setToolbarMode(2, false);
  top.c.getProperties().set("pinned", false);
  // Changing the property does not go through the frame, so the layout is asked for by hand.
  frame_->layout();
  EXPECT_EQ(frame_->getHeightOfTopBarsThatCurrentlyConsumePatcherSpace(), 0);
  EXPECT_EQ(main().getY(), 0) << "no top toolbar and no bar take room";
  frame_->setFindVisible(false);
  EXPECT_FALSE(frame_->isFindVisible());

  // With no toolbars at all the patcher fills the frame.
  frame_->setToolbarMode(0, false);
  frame_->layout();
  EXPECT_EQ(main(), juce::Rectangle<int>(0, 0, 400, 300));
  for (int pos = 0; pos < 4; ++pos) frame_->setToolbarComponent(pos, nullptr);
}

TEST_F(PatcherFrameTest, DividerAtFortyNineClosesTheDrawerAndAtFiftyKeepsAndStoresIt) {
  ASSERT_NE(open(), nullptr);
  juce::Component content;
  // Stored in the view before the drawer opens, because opening takes its width from there.
  v_->v_drawerwidth = 120;
  frame_->openDrawer(&content);
  ASSERT_TRUE(frame_->isDrawerOpen());
  ASSERT_NE(frame_->getDivider(), nullptr);
  EXPECT_EQ(frame_->getDrawerWidth(), 120);
  EXPECT_EQ(main().getWidth(), 400 - 120 - DividerComponent::kWidth);
  EXPECT_EQ(frame_->getDivider()->getX(), main().getRight());
  EXPECT_EQ(frame_->getDrawer()->getX(), main().getRight() + DividerComponent::kWidth);
  EXPECT_EQ(content.getBounds(), frame_->getDrawer()->getLocalBounds());

  DividerComponent* divider = frame_->getDivider();
  // Dragging the divider right by (120 - wanted) leaves the drawer `wanted` wide.
  auto drag_to = [&](int wanted) {
    const juce::Time now = juce::Time::getCurrentTime();
    auto ev = [&](float x) {
      return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, 10},
                              juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0, 0, 0,
                              0, 0, divider, divider, now, {3, 10}, now, 1, false);
    };
    divider->mouseDown(ev(3));
    divider->mouseDrag(ev(float(3 + frame_->getDrawerWidth() - wanted)));
    divider->mouseUp(ev(float(3 + frame_->getDrawerWidth() - wanted)));
  };
  drag_to(50);
  EXPECT_TRUE(frame_->isDrawerOpen());
  EXPECT_EQ(frame_->getDrawerWidth(), 50);
  EXPECT_EQ(v_->v_drawerwidth, 50) << "the width is stored";
  EXPECT_EQ(main().getWidth(), 400 - 50 - DividerComponent::kWidth);
  drag_to(49);
  EXPECT_FALSE(frame_->isDrawerOpen()) << "too narrow to use: closed";
  // The narrow width that closed the drawer is not stored, so opening it again would use the last
  // usable one.
  EXPECT_EQ(v_->v_drawerwidth, 50);
  // The divider's room is given back as well as the drawer's.
  EXPECT_EQ(main().getWidth(), 400);
  EXPECT_FALSE(frame_->getDrawer()->isVisible());
}

TEST_F(PatcherFrameTest, AStoredDrawerWidthIsBroughtIntoFiftyToTheFrameWidth) {
  // Below 50, negatives included, the width becomes 50; 5000 is cut to the frame's 400; 200 lies
  // in between and stays.
  const struct { int32_t stored, width; } cases[] = {{10, 50}, {-7, 50}, {5000, 400}, {200, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    frame_.reset();
    ASSERT_NE(open(), nullptr);
    v_->v_drawerwidth = c.stored;
    juce::Component content;
    frame_->openDrawer(&content);
    EXPECT_EQ(frame_->getDrawerWidth(), c.width);
    // A drawer of 400 leaves nothing for the patcher once the divider is counted, so its width has
    // to stop at 0 and not go negative.
    EXPECT_GE(main().getWidth(), 0);
    // The content is local to this turn of the loop, so the drawer and the frame have to go before
    // it does.
    frame_->closeDrawer(false);
    frame_.reset();
  }
}

TEST_F(PatcherFrameTest, AClickScreenKeepsOutOfTheExcludedToolbars) {
  ASSERT_NE(open(), nullptr);
  FrameToolbarStandIn top(0, 30), left(10, 0), right(15, 0);
  frame_->setToolbarMode(1, false);
  frame_->setToolbarComponent(PatcherFrameComponent::kTop, &top.c);
  frame_->setToolbarComponent(PatcherFrameComponent::kLeft, &left.c);
  frame_->setToolbarComponent(PatcherFrameComponent::kRight, &right.c);
  // A 1 keeps the screen off that toolbar. Leaving out left gives x 10 and width 390; leaving out
  // top and right gives y 30, width 400 - 15 = 385 and height 300 - 30 = 270.
  const struct {
    int exclusions[4];  // top, left, bottom, right
    juce::Rectangle<int> covers;
  } cases[] = {{{0, 1, 0, 0}, {10, 0, 390, 300}},
               {{1, 0, 0, 1}, {0, 30, 385, 270}},
               {{0, 0, 0, 0}, {0, 0, 400, 300}}};
  for (const auto& c : cases) {
    // Nothing removes the screen between rows, so a further call has to end with a screen that
    // follows the new exclusions.
    frame_->addClickScreen(nullptr, c.exclusions);
    ASSERT_NE(frame_->getClickScreen(), nullptr);
    EXPECT_EQ(frame_->getClickScreen()->getBounds(), c.covers);
    EXPECT_EQ(frame_->getIndexOfChildComponent(frame_->getClickScreen()),
              frame_->getNumChildComponents() - 1)
        << "on top";
  }
  // The last row excluded nothing, so after the resize the screen has to cover the whole new
  // frame.
  frame_->setSize(300, 200);
  EXPECT_EQ(frame_->getClickScreen()->getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
  frame_->removeClickScreen();
  EXPECT_EQ(frame_->getClickScreen(), nullptr);
  for (int pos = 0; pos < 4; ++pos) frame_->setToolbarComponent(pos, nullptr);
}

}  // namespace
}  // namespace zub::test
