// The zoom controller and zoomable components, as toolkit components with no display: canvas to
// world and back, bounds recomputed from canvas rectangles, shared edges at any zoom, pinning of
// points beyond the world, and animations that do not apply to components not on screen.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <memory>
#include <vector>

#include "ui/patcherview/zoom.h"

namespace zub::test {
namespace {

using ui::ZoomableComponent;
using ui::ZoomController;

// A box with a fixed rectangle in canvas units. The base class turns it into component bounds, so
// a test compares those with numbers worked out by hand.
class CanvasBox : public ZoomableComponent {
 public:
  CanvasBox(ZoomController* z, double x, double y, double w, double h)
      : ZoomableComponent(z), r_{x, y, w, h} {}
  void getBoundsCanvasRelative(double* x, double* y, double* w, double* h) override {
    *x = r_[0];
    *y = r_[1];
    *w = r_[2];
    *h = r_[3];
  }
  // In the order x, y, width, height. Zooming does not change these values.
  double r_[4];
};

class Zoom : public ::testing::Test {
 protected:
  juce::ScopedJuceInitialiser_GUI toolkit_;
  juce::Component world_;
  // Declared after world_, which it is given by address, so it is built later and destroyed
  // earlier.
  ZoomController zoom_{&world_, &world_};
};

TEST_F(Zoom, CanvasPointsInTheWorld) {
  const double big = 1e12, nan = std::numeric_limits<double>::quiet_NaN();
  // The canvas origin lies at world 32768 on both axes: world = canvas * zoom + 32768, rounded to
  // the nearest integer with halves going up. So 3.5 at zoom 1 gives 32771.5 and then 32772. At
  // zoom 4, 3e8 gives 1.2e9, which is more than 0x3fffffff and is pinned there. A NaN counts as
  // canvas 0.
  const struct {
    double zoom, x, y;
    int wx, wy;
  } cases[] = {
      {1.0, 0, 0, 32768, 32768},
      {1.0, -10.4, 3.5, 32758, 32772},
      {1.5, 10, 30, 32783, 32813},
      {2.0, -16384, 0.25, 0, 32769},
      // Beyond what the world holds: pinned, never wrapped.
      {1.0, big, -big, 0x3fffffff, -0x3fffffff},
      {4.0, 3e8, 0, 0x3fffffff, 32768},
      {1.0, nan, 1, 32768, 32769},
      {1.0, 5, std::numeric_limits<double>::infinity(), 32773, 0x3fffffff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    zoom_.ZoomTo(c.zoom);
    int wx = 0, wy = 0;
    zoom_.canvasToWorld(c.x, c.y, &wx, &wy);
    EXPECT_EQ(wx, c.wx);
    EXPECT_EQ(wy, c.wy);
  }
  zoom_.ZoomTo(1.5);
  double cx = 0, cy = 0;
  // The way back undoes the offset and then the zoom: (32783 - 32768) / 1.5 = 10 and (32813 -
  // 32768) / 1.5 = 30.
  zoom_.worldToCanvas(32783, 32813, &cx, &cy);
  // The inverse has single-precision coefficients, as the transform has.
  EXPECT_NEAR(cx, 10, 1e-5);
  EXPECT_NEAR(cy, 30, 1e-5);
}

TEST_F(Zoom, ABoxTakesBothCornersOfItsCanvasRectangle) {
  auto* box = new CanvasBox(&zoom_, 10, 10, 20, 20);
  world_.addAndMakeVisible(box);
  zoom_.ZoomTo(1.5);
  // The near corner is 10 * 1.5 + 32768 = 32783 and the far one 30 * 1.5 + 32768 = 32813. The size
  // of 30 is their difference.
  EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(32783, 32783, 30, 30));
  // Inside a component that is itself moved in the world, the corner is in its parent's space.
  juce::Component inner;
  inner.setBounds(100, 50, 10, 10);
  world_.addAndMakeVisible(inner);
  auto* nested = new CanvasBox(&zoom_, 10, 10, 20, 20);
  inner.addAndMakeVisible(nested);
  // Called by hand because no ZoomTo follows the adding of this box. Its world corner 32783, 32783
  // less the parent's 100, 50 gives 32683, 32733.
  nested->updateComponentBounds();
  EXPECT_EQ(nested->getBounds(), juce::Rectangle<int>(32683, 32733, 30, 30));
  // A plain component does not delete its children, so this box is taken out and deleted here.
  inner.removeChildComponent(nested);
  delete nested;
  // This one lives on the stack and must leave the world before deleteAllChildren, which would
  // delete it.
  world_.removeChildComponent(&inner);
  world_.deleteAllChildren();
}

TEST_F(Zoom, BoxesSharingACanvasEdgeMeetAtEveryZoom) {
  auto* a = new CanvasBox(&zoom_, 0, 0, 10.3, 10);
  auto* b = new CanvasBox(&zoom_, 10.3, 0, 7.7, 10);
  world_.addAndMakeVisible(a);
  world_.addAndMakeVisible(b);
  for (double z : {0.25, 0.5, 0.75, 1.0, 1.1, 1.25, 1.37, 1.5, 2.0, 2.6, 3.0, 4.0}) {
    SCOPED_TRACE(z);
    zoom_.ZoomTo(z);
    // Both edges come from the same canvas value, 10.3. At zoom 1.5 it is 15.45, so each lands on
    // 32783. Any gap or overlap would mean that a size was rounded apart from its position.
    EXPECT_EQ(a->getRight(), b->getX());
  }
  world_.deleteAllChildren();
}

TEST_F(Zoom, ZoomingToTheSameFactorStillRecomputesEveryBox) {
  std::vector<CanvasBox*> boxes;
  for (int i = 0; i < 3; ++i) {
    boxes.push_back(new CanvasBox(&zoom_, 20.0 * i, 5, 10, 10));
    world_.addAndMakeVisible(boxes.back());
  }
  zoom_.ZoomTo(1.0);
  // Spoils the bounds without changing the zoom. A ZoomTo that returned early for an unchanged
  // factor would leave the boxes at this size.
  for (CanvasBox* b : boxes) b->setBounds(0, 0, 1, 1);
  zoom_.ZoomTo(1.0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(boxes[size_t(i)]->getBounds(), juce::Rectangle<int>(32768 + 20 * i, 32773, 10, 10));
  world_.deleteAllChildren();
}

TEST_F(Zoom, NestedZoomableComponentsFollowAndOthersKeepTheirBounds) {
  // A box inside a plain component and a box inside a box: both follow, in their parent's
  // space; the plain component is not moved.
  auto* plain = new juce::Component();
  plain->setBounds(32768 + 100, 32768 + 100, 400, 400);
  world_.addAndMakeVisible(plain);
  auto* inner = new CanvasBox(&zoom_, 60, 60, 10, 10);
  plain->addAndMakeVisible(inner);
  auto* outer = new CanvasBox(&zoom_, 0, 0, 100, 100);
  world_.addAndMakeVisible(outer);
  auto* nested = new CanvasBox(&zoom_, 10, 20, 5, 5);
  outer->addAndMakeVisible(nested);
  // The inner box has its world corner at 60 * 2 + 32768 = 32888, which is 20 inside its parent at
  // 32868. The nested one is at 10 * 2 and 20 * 2 inside a parent that sits on the origin.
  zoom_.ZoomTo(2.0);
  EXPECT_EQ(plain->getBounds(), juce::Rectangle<int>(32868, 32868, 400, 400));
  EXPECT_EQ(inner->getBounds(), juce::Rectangle<int>(20, 20, 20, 20));
  EXPECT_EQ(outer->getBounds(), juce::Rectangle<int>(32768, 32768, 200, 200));
  EXPECT_EQ(nested->getBounds(), juce::Rectangle<int>(20, 40, 10, 10));
  // The plain component would not delete its box, so that goes first. The outer box deletes its
  // own nested one.
  plain->deleteAllChildren();
  world_.deleteAllChildren();
}

TEST_F(Zoom, AComponentNotOnScreenMovesAtOnceWhateverTheAnimationTime) {
  zoom_.setAnimationTime(300);
  auto* box = new CanvasBox(&zoom_, 10, 10, 20, 20);
  world_.addAndMakeVisible(box);
  // The world is in no window, so the box does not count as showing even though it was made
  // visible. The rest of the test relies on this.
  ASSERT_FALSE(box->isShowing());
  zoom_.ZoomTo(2.0);
  EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(32788, 32788, 40, 40));
  EXPECT_FALSE(zoom_.getAnimator().isAnimating(box));
  world_.deleteAllChildren();
}

TEST_F(Zoom, ComponentPositionsAndCanvasPoints) {
  zoom_.ZoomTo(2.0);
  juce::Component child;
  child.setBounds(32768 + 100, 32768 + 40, 50, 50);
  world_.addAndMakeVisible(child);
  double cx = 0, cy = 0;
  // The point is at world 32868 + 10 and 32808 + 20, or 110 and 60 from the origin, and half of
  // that at zoom 2. The call further down runs the same sum backwards.
  zoom_.componentPositionToCanvas(&child, 10, 20, &cx, &cy);
  EXPECT_DOUBLE_EQ(cx, 55);
  EXPECT_DOUBLE_EQ(cy, 30);
  int x = 0, y = 0;
  zoom_.canvasToComponentPosition(&child, 55, 30, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  world_.removeChildComponent(&child);
}

TEST_F(Zoom, AZoomableComponentOwnsItsChildrenAndSaysWhatItIs) {
  auto box = std::make_unique<CanvasBox>(&zoom_, 0, 0, 1, 1);
  EXPECT_TRUE(bool(box->getProperties()["ZoomableComponent"]));
  // A SafePointer turns null when its component is deleted, which lets the test see the deletion
  // without touching freed memory.
  juce::Component::SafePointer<juce::Component> child(new juce::Component());
  box->addAndMakeVisible(child.getComponent());
  box.reset();
  EXPECT_EQ(child.getComponent(), nullptr);
}

}  // namespace
}  // namespace zub::test
