// The scrolling part of a patcher component: the viewport, which scrolls the canvas and can glide
// to a target, the canvas (the viewport's viewed component: background, device area, grid,
// rubber band and drop highlight, and the keys of the patcher), and the plain container
// components of the canvas layers.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

#include "kernel/runtime/types.h"

namespace zub::ui {

class PatcherComponent;

// The size of a grid brush along one axis for a grid step in pixels: a whole number of steps
// about 512 pixels long (one step when the step is 512 or more), and the difference between the
// rounded length and the exact steps it holds. A step that draws no grid gives width 0.
struct GridBrushAxis {
  int width = 0;
  double correction = 0;
};
GridBrushAxis grid_brush_axis(double step);

// Grid steps under this many pixels draw no grid; steps over kGridBrushReach are drawn line by
// line rather than through a brush image as large as one step.
inline constexpr double kGridMinStep = 2.0;
inline constexpr double kGridBrushReach = 512.0;

class PatcherViewport : public juce::Viewport, private juce::Timer {
 public:
  // The animation's clock (milliseconds); tests put their own in.
  using Clock = uint32_t (*)();
  static constexpr int kTimerPeriod = 33;

  explicit PatcherViewport(PatcherComponent* owner);
  ~PatcherViewport() override;
  // A new look and feel may choose overlay bars or classic ones.
  void lookAndFeelChanged() override;

  // The view position: the animation's target while one runs. The toolkit's getters are not
  // virtual, so everything in the patcher component reads these.
  int viewPositionX() const { return animEnd_ ? targetX_ : getViewPositionX(); }
  int viewPositionY() const { return animEnd_ ? targetY_ : getViewPositionY(); }
  bool isAnimating() const { return animEnd_ != 0; }

  // Moves the view (only the target while an animation runs), or glides to it over the given
  // milliseconds (0 jumps at once).
  void setViewPosition(int x, int y);
  void setViewPosition(int x, int y, int milliseconds);
  // Holds the position inside the viewed component (while constraining is on).
  void constrainVisibleArea();
  void setConstrainViewPosition(bool on) { constrain_ = on; }
  bool getConstrainViewPosition() const { return constrain_; }

  // One step of the animation at the clock's time (the timer calls it).
  void animationStep(uint32_t now);
  static void setClock(Clock c);
  static uint32_t now();

  // A scroll made by the user (scroll bars, wheel) since the flag was last cleared.
  bool userScrolled() const { return userScrolled_; }
  void clearUserScrolled() { userScrolled_ = false; }

  void paint(juce::Graphics& g) override;
  void visibleAreaChanged(const juce::Rectangle<int>& area) override;
  void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;

 private:
  void timerCallback() override;
  void stopAnimation();

  PatcherComponent* owner_;
  uint32_t animEnd_ = 0;
  int targetX_ = 0;
  int targetY_ = 0;
  bool constrain_ = true;
  bool userScrolled_ = false;
  bool moving_ = false;
};

class PatcherContentComponent : public juce::Component {
 public:
  explicit PatcherContentComponent(PatcherComponent* owner);
  ~PatcherContentComponent() override;

  void mouseMove(const juce::MouseEvent& e) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void mouseDoubleClick(const juce::MouseEvent& e) override;
  std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
  void paint(juce::Graphics& g) override;
  void paintOverChildren(juce::Graphics& g) override;
  bool keyPressed(const juce::KeyPress& key) override;
  bool keyStateChanged(bool isKeyDown) override;
  void focusGained(FocusChangeType) override {}
  void focusLost(FocusChangeType) override {}

  // Brings the grid brush up to date with the patcher's grid, the zoom, the view's grid style
  // and the background colour.
  void makeGridBrushImageCurrent();

  // The brush as it stands (for the tests and the painting).
  const juce::Image& gridBrush() const { return brush_; }
  double gridStepX() const { return stepX_; }
  double gridStepY() const { return stepY_; }
  double tileCorrectionX() const { return corrX_; }
  double tileCorrectionY() const { return corrY_; }
  // Steps too large for a brush: the grid is drawn line by line.
  bool gridDrawnDirectly() const { return direct_; }

 private:
  void paintGrid(juce::Graphics& g, juce::Point<int> origin);
  void paintGridDirectly(juce::Graphics& g, juce::Point<int> origin,
                         juce::Rectangle<int> visible);

  PatcherComponent* owner_;
  juce::Image brush_;
  double stepX_ = 0;
  double stepY_ = 0;
  double corrX_ = 0;
  double corrY_ = 0;
  juce::Colour brushColour_ = juce::Colours::white;
  bool lines_ = false;
  bool direct_ = false;
};

// The keyboard focus order of a locked patcher: a box's "nextfocus" and "prevfocus" name the
// box whose component takes the focus next.
class PatcherKeyboardFocusTraverser : public juce::KeyboardFocusTraverser {
 public:
  explicit PatcherKeyboardFocusTraverser(PatcherComponent* owner) : owner_(owner) {}
  juce::Component* getNextComponent(juce::Component* current) override;
  juce::Component* getPreviousComponent(juce::Component* current) override;
  juce::Component* getDefaultComponent(juce::Component*) override { return nullptr; }

 private:
  PatcherComponent* owner_;
};

// The world component and the layers inside it: plain containers that delete their children.
class PatcherWorldComponent : public juce::Component {
 public:
  PatcherWorldComponent();
  ~PatcherWorldComponent() override { deleteAllChildren(); }
};

class PatcherLayerComponent : public juce::Component {
 public:
  explicit PatcherLayerComponent(PatcherComponent* owner);
  ~PatcherLayerComponent() override { deleteAllChildren(); }
  PatcherComponent* getPatcherComponent() const { return owner_; }

 private:
  PatcherComponent* owner_;
};

// The margin of box snapping in pixels: the preference "patcher_boxsnapmargin" (2 until set;
// negative values are stored as 0).
int boxsnapmargin();
void set_boxsnapmargin(long margin);
// Its accessors as a preference: one long atom; a value below 0 is stored as 0, none changes
// nothing.
long patchercomponent_getboxsnapmargin(void* x, void* attr, long* ac, atom** av);
long patchercomponent_setboxsnapmargin(void* x, void* attr, long ac, atom* av);

}  // namespace zub::ui
