// The patcher frame as a window of its own on the X screen, its animations run by the toolkit's
// message loop: pinning the top toolbar grows the window upward while the patcher stays put on
// the screen; a drawer opened at the right edge of the screen takes its room from the patcher
// (pictures at both ends) and, closed, gives back the scroll position; full screen leaves out
// the drawer and the toolbars.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/bpatcher.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "platform/display.h"
#include "tests/support/display/golden.h"
#include "tests/support/display/ui_loop.h"
#include "tests/ui/ui_fixture.h"
#include "ui/boxview/jboxview.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherframe/patcherframe.h"

namespace zub::test {
namespace {

using ui::DividerComponent;
using ui::PatcherComponent;
using ui::PatcherFrameComponent;

// Set at namespace scope so that toolkit_as_application() runs during static initialization,
// before a fixture constructs its toolkit_. The returned true just gives the initialiser a value
// to store.
const bool g_pfd_as_application = [] {
  toolkit_as_application();
  return true;
}();

// The width stays 0 here because the frame gives the toolbar its width; only the height is the
// toolbar's own. With h = 30 the child is 22 high, 4 pixels in from the top and bottom.
struct PfdToolbar : juce::Component {
  explicit PfdToolbar(int h) {
    setSize(0, h);
    addAndMakeVisible(item);
    item.setBounds(4, 4, 20, h - 8);
  }
  void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff6080a0)); }
  juce::Component item;
};

// A flat fill with a 2-pixel border, so that the pictures show exactly where the drawer's content
// begins and ends.
struct PfdDrawerContent : juce::Component {
  void paint(juce::Graphics& g) override {
    g.fillAll(juce::Colour(0xffe8d8a0));
    g.setColour(juce::Colours::darkred);
    g.drawRect(getLocalBounds(), 2);
  }
};

class PatcherFrameDisplayTest : public ViewTest {
 protected:
  // The skip returns before the base's SetUp, yet gtest still calls TearDown afterwards, so
  // TearDown has to cope with a fixture that was never set up.
  void SetUp() override {
    if (!platform::display_exists()) GTEST_SKIP() << "no display";
    ViewTest::SetUp();
    // Copied before jpatchercontroller_install() runs, so that TearDown can put back the services
    // as they were before this test.
    saved_editing_ = zub::patcher::editing_services();
    jpatchercontroller_install();
    ui::install_patchercomponent();
    // Puts back the default for this one entry and leaves the rest of view_parts as the calls
    // above set it.
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  void TearDown() override {
    // Null when the test was skipped, when open() failed early, and in the embedded-patcher test,
    // which makes no frame.
    if (frame_) {
      // False leaves the components where they are instead of jumping them to their final places.
      // The animator must let go of the frame's components before they are deleted.
      juce::Desktop::getInstance().getAnimator().cancelAllAnimations(false);
      // A test can end while the frame is still full screen; the desktop must not keep a deleted
      // component as its kiosk component.
      if (juce::Desktop::getInstance().getKioskModeComponent())
        juce::Desktop::getInstance().setKioskModeComponent(nullptr, false);
      // The frame was built on v_, so it goes before the base tears down its part.
      frame_.reset();
    }
    // The same condition as in SetUp, so the base's TearDown runs only if its SetUp did.
    if (platform::display_exists()) {
      ViewTest::TearDown();
      zub::patcher::editing_services() = saved_editing_;
    }
  }
  // A frame for a view of the document, a window at the screen rectangle.
  PatcherFrameComponent* open(const std::string& boxes, juce::Rectangle<int> at,
                              const char* toolbarid = "patchereditor") {
    // `boxes` is pasted as text between the brackets: "" gives an empty list, and several boxes
    // need their own commas. A null return at any step is what the callers' ASSERT_NE catches.
    p_ = patcher_from(R"({"locked": 0, "boxes": [)" + boxes + "]}");
    if (!p_) return nullptr;
    v_ = make_view(p_);
    if (!v_ || !v_->v_patchercomponent) return nullptr;
    // Set before the frame is constructed, so the view already carries its toolbar id when the
    // frame's constructor receives it.
    v_->v_toolbarid = gensym(toolbarid);
    frame_ = std::make_unique<PatcherFrameComponent>(v_);
    frame_->setBounds(at);
    // A temporary window without a title bar flag is left alone by the X window manager. The
    // frame's screen bounds are then exactly the rectangle given, which the tests compare to the
    // pixel.
    frame_->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    frame_->setVisible(true);
    run_until([&] { return frame_->isShowing(); }, 2000);
    run_slice(100);
    return frame_.get();
  }
  juce::Component* main() const { return frame_->getMainComponent(); }
  PatcherComponent* pc() const { return dynamic_cast<PatcherComponent*>(main()); }
  // Either animation counts: pinning a toolbar animates the window, while a drawer without room to
  // widen the window animates inside it.
  bool animating() const { return frame_->isWindowAnimating() || frame_->isDrawerAnimating(); }
  // Runs the loop while the frame animates, calling `each` at every slice.
  bool run_animation(const std::function<void()>& each = {}) {
    // Gives up after 3000 ms and then returns false, so an animation that never ends fails the
    // caller's ASSERT_TRUE instead of hanging.
    return run_until(
        [&] {
          // Called before the check, so the slice in which the animation is found to have ended is
          // sampled too, and the samples include the resting place.
          if (each) each();
          return !animating();
        },
        3000);
  }

  // Declared before frame_, so it is destroyed after it: the toolkit must outlive the components.
  juce::ScopedJuceInitialiser_GUI toolkit_;
  t_jpatcher* p_ = nullptr;
  t_patcherview* v_ = nullptr;
  std::unique_ptr<PatcherFrameComponent> frame_;
  zub::patcher::EditingServices saved_editing_{};
};

// Follows the patcher's screen position through the whole animation, not just at its end: the
// window's top must rise by as much as the patcher moves down inside it, at each sampled step.
TEST_F(PatcherFrameDisplayTest, PinningTheTopToolbarGrowsTheWindowUpwardAndThePatcherStaysPut) {
  ASSERT_NE(open("", {300, 60, 400, 300}), nullptr);
  PfdToolbar top(30);
  // Set before the toolbar is handed over, so the frame meets it unpinned and the later change is
  // a real one.
  top.getProperties().set("pinned", false);
  frame_->setToolbarMode(2, false);
  frame_->setToolbarComponent(PatcherFrameComponent::kTop, &top);
  // Unpinned in the on-demand mode the toolbar places itself and takes no room.
  ASSERT_EQ(main()->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
  const juce::Point<int> content = main()->getScreenPosition();

  // Changing a property notifies nobody, so the frame is told with notifyToolbarPinChanged(),
  // after the new value is in place.
  top.getProperties().set("pinned", true);
  frame_->notifyToolbarPinChanged(&top);
  EXPECT_TRUE(frame_->isWindowAnimating());
  std::vector<juce::Point<int>> seen;
  std::vector<int> tops;
  ASSERT_TRUE(run_animation([&] {
    seen.push_back(main()->getScreenPosition());
    tops.push_back(frame_->getScreenPosition().y);
  }));
  ASSERT_GE(seen.size(), 3u) << "the animation takes several steps";
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], content) << "step " << i << " of " << seen.size();
  // Some sample has the window above its starting y of 60, so the animation really moved the
  // window while the patcher stood still.
  EXPECT_LT(*std::min_element(tops.begin(), tops.end()), 60);
  // The 30-pixel toolbar is added at the top: y goes from 60 to 30 and the height from 300 to 330,
  // so the bottom edge stays at 360.
  EXPECT_EQ(frame_->getScreenBounds(), juce::Rectangle<int>(300, 30, 400, 330));
  EXPECT_EQ(main()->getBounds(), juce::Rectangle<int>(0, 30, 400, 300));
  EXPECT_EQ(main()->getScreenPosition(), content);
  EXPECT_EQ(top.getBounds(), juce::Rectangle<int>(0, 0, 400, 30));
  // The toolbar is a local of this test while the frame lives until TearDown, so it is taken out
  // of the frame first.
  frame_->setToolbarComponent(PatcherFrameComponent::kTop, nullptr);
}

TEST_F(PatcherFrameDisplayTest, ADrawerAtTheScreenEdgeNarrowsThePatcherAndClosedRestoresItsScroll) {
  const juce::Rectangle<int> screen =
      juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
  // The right edge lies on the edge of the usable screen, so the window cannot widen to make room
  // for a drawer.
  const juce::Rectangle<int> at(screen.getRight() - 400, 200, 400, 300);
  // The box spans x 330 to 380: inside the 400-pixel view at first, but beyond the less than 250
  // pixels left beside a 150-pixel drawer.
  ASSERT_NE(open(R"({"box": {"id": "obj-1", "zubclass": "newobj", "text": "print",
                     "fontname": "DejaVu Sans", "fontsize": 12.0,
                     "patching_rect": [330, 100, 50, 22]}})",
                 at),
            nullptr);
  ASSERT_NE(pc(), nullptr);
  t_jbox* box = jpatcher_getboxfromid(p_, gensym("obj-1"));
  // Selected so that narrowing the view has a box to keep in sight; the scroll checks below depend
  // on it.
  pc()->selectedBoxSet().addToSelection(pc()->boxComponentOf(box));
  int x0 = 0, y0 = 0, w = 0, h = 0;
  pc()->getVisibleArea(false, &x0, &y0, &w, &h);

  PfdDrawerContent content;
  v_->v_drawerwidth = 150;
  frame_->openDrawer(&content);
  EXPECT_TRUE(frame_->isDrawerAnimating()) << "no room to widen the window";
  ASSERT_TRUE(run_animation());
  EXPECT_EQ(frame_->getScreenBounds(), at) << "the window keeps its place and size";
  EXPECT_EQ(frame_->getDrawerWidth(), 150) << "the drawer gets the width it keeps";
  // The window keeps its 400 pixels, so the drawer's 150 and the divider's width both come out of
  // the patcher.
  EXPECT_EQ(main()->getWidth(), 400 - 150 - DividerComponent::kWidth);
  EXPECT_TRUE(frame_->getDivider()->isVisible());
  int x1 = 0;
  pc()->getVisibleArea(false, &x1, &y0, &w, &h);
  EXPECT_GT(x1, x0) << "the selected box was scrolled into the narrower view";
  run_slice(100);
  // The snapshot is painted from the component tree, not grabbed from the screen, so windows lying
  // over the frame cannot spoil it.
  EXPECT_TRUE(matches_golden(frame_->createComponentSnapshot(frame_->getLocalBounds()),
                             "patcherframe_drawer_open.png"));

  frame_->closeDrawer(false);
  ASSERT_TRUE(run_animation());
  EXPECT_EQ(frame_->getScreenBounds(), at);
  EXPECT_EQ(main()->getWidth(), 400);
  // Closing hides the drawer component but keeps it, so getDrawer() can still be asked.
  EXPECT_FALSE(frame_->getDrawer()->isVisible());
  int x2 = 0;
  pc()->getVisibleArea(false, &x2, &y0, &w, &h);
  EXPECT_EQ(x2, x0) << "the scroll position from before the drawer came back";
  run_slice(100);
  EXPECT_TRUE(matches_golden(frame_->createComponentSnapshot(frame_->getLocalBounds()),
                             "patcherframe_drawer_closed.png"));
}

TEST_F(PatcherFrameDisplayTest, FullScreenLeavesOutTheDrawerAndTheToolbars) {
  ASSERT_NE(open("", {100, 100, 500, 300}), nullptr);
  PfdToolbar top(30);
  frame_->setToolbarMode(1, false);
  frame_->setToolbarComponent(PatcherFrameComponent::kTop, &top);
  PfdDrawerContent content;
  v_->v_drawerwidth = 100;
  frame_->openDrawer(&content);
  ASSERT_TRUE(run_animation());
  ASSERT_TRUE(frame_->getDrawer()->isVisible());
  // Remembered to tell when the window has really been resized, since the full-screen state alone
  // does not prove that the new size has arrived.
  const int width = frame_->getWidth();

  juce::Desktop::getInstance().setKioskModeComponent(frame_.get(), false);
  run_until([&] { return frame_->isFullScreenNow() && frame_->getWidth() != width; }, 2000);
  // Laid out explicitly, so the checks do not depend on whether the loop has already done so.
  frame_->layout();
  EXPECT_FALSE(frame_->getDrawer()->isVisible());
  EXPECT_FALSE(frame_->getDivider()->isVisible());
  EXPECT_EQ(main()->getBounds(), frame_->getLocalBounds()) << "no toolbar, no drawer";

  juce::Desktop::getInstance().setKioskModeComponent(nullptr, false);
  run_until([&] { return !frame_->isFullScreenNow(); }, 2000);
  frame_->layout();
  // No second openDrawer() is needed: the frame remembers through full screen that the drawer was
  // open.
  EXPECT_TRUE(frame_->getDrawer()->isVisible());
  EXPECT_EQ(main()->getY(), 30);
  frame_->setToolbarComponent(PatcherFrameComponent::kTop, nullptr);
}

// An embedded-patcher box in an unlocked view, showing its patcher's view inside its frame.
TEST_F(PatcherFrameDisplayTest, AnEmbeddedPatcherBoxShowsItsPatchersView) {
  jbpatcher_initclass();
  // Copied before install_jboxview() and put back at the end of the test, as the fixture saves
  // just the editing services.
  const zub::patcher::ViewServices saved = zub::patcher::view_services();
  ui::install_jboxview();
  t_jpatcher* p = patcher_from(R"({"locked": 0, "boxes": [
      {"box": {"id": "top", "zubclass": "newobj", "text": "loadbang", "fontname": "DejaVu Sans",
               "fontsize": 12.0, "patching_rect": [20, 10, 70, 22]}},
      {"box": {"id": "bp", "zubclass": "bpatcher", "embed": 1, "patching_rect": [20, 50, 180, 110],
        "patcher": {"fileversion": 1, "bgcolor": [0.85, 0.9, 0.95, 1.0], "boxes": [
          {"box": {"id": "a", "zubclass": "newobj", "text": "print inner", "fontname": "DejaVu Sans",
                   "fontsize": 12.0, "patching_rect": [10, 10, 80, 22]}},
          {"box": {"id": "b", "zubclass": "newobj", "text": "+ 1", "fontname": "DejaVu Sans",
                   "fontsize": 12.0, "patching_rect": [10, 60, 40, 22]}}],
          "lines": [{"patchline": {"source": ["b", 0], "destination": ["a", 0]}}]}}}]})");
  ASSERT_NE(p, nullptr);
  t_patcherview* v = make_view(p);
  ASSERT_NE(v, nullptr);
  auto* pc = dynamic_cast<PatcherComponent*>(v->v_patchercomponent);
  ASSERT_NE(pc, nullptr);
  // The qualified call picks juce's own setBounds, whatever PatcherComponent declares by that
  // name. 240 by 180 holds the whole embedded box, which ends at (200, 160).
  pc->juce::Component::setBounds(0, 0, 240, 180);
  pc->updateVisibilityOfContent(false, true);
  // Queued work is run before the lookups below, which expect the contained view to exist.
  run_queue();
  t_jbox* bp = jpatcher_getboxfromid(p, gensym("bp"));
  ASSERT_NE(ui::jboxview_find_containedview(bp, reinterpret_cast<object*>(v)), nullptr);
  ASSERT_NE(pc->containedComponentOfBox(bp), nullptr);
  run_slice(100);
  EXPECT_TRUE(matches_golden(pc->createComponentSnapshot(pc->getLocalBounds()),
                             "boxview_embedded_patcher.png"));
  // This view is closed while the services it was made with are still installed.
  object_method(v, gensym("close"));
  zub::patcher::view_services() = saved;
}

}  // namespace
}  // namespace zub::test
