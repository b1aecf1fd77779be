// Snapping and alignment while boxes are moved or sized in an unlocked view: the effective snap
// settings (Ctrl inverts them), the correction of each step so that edges, centres and
// straight cords line up with other boxes or fall on the grid, the thin guides that show what
// a box snapped to, the offset or size shown in the clue window, and the sizing handles drawn
// on a selected box's edges.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

#include "graphics/types.h"
#include "ui/patcherview/zoom.h"

struct t_jbox;

namespace zub::ui {

class BoxComponent;
class PatcherComponent;

// Grid is the view's "gridsnap", objects its "snaptoobjects"; while Ctrl is held, either on
// turns both off, and both off turns object snapping on.
void getEffectiveSnapSettings(PatcherComponent& pc, bool* grid, bool* objects);

// A thin line of the named colour "alignmentguide" between two canvas points, in the overlay
// layer.
class AlignmentGuideComponent : public ZoomableComponent {
 public:
  AlignmentGuideComponent(PatcherComponent& pc, t_pt start, t_pt end);
  void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;
  t_pt start() const { return start_; }
  t_pt end() const { return end_; }

 private:
  t_pt start_, end_;
};

// What the moves and sizes of a patcher component tell it after each step: it snaps the boxes
// (only for gestures of the pointer; the keys' moves are never corrected), keeps the guides and
// writes the offset or size into the clue window.
class SizingSnapper : private juce::Timer {
 public:
  explicit SizingSnapper(PatcherComponent& pc) : pc_(pc) {}
  ~SizingSnapper() override;

  void moveBoxBegin(bool fromMouse);
  void movedBox();
  void moveBoxEnd();
  void sizeBoxBegin(bool fromMouse);
  void sizedBox();
  void sizeBoxEnd();
  // Corrects the boxes (edge flags: 1 left, 2 top, 4 right, 8 bottom, 16 the whole box moves).
  void snapBoxes(long count, t_jbox** boxes, t_jbox* reference, long flags);
  void freeAlignmentGuides(bool fade);
  AlignmentGuideComponent* verticalGuide() const { return vertical_.getComponent(); }
  AlignmentGuideComponent* horizontalGuide() const { return horizontal_.getComponent(); }
  // The last text shown for a step.
  const std::string& lastText() const { return text_; }

  static constexpr int guideLinger = 950;

 private:
  void timerCallback() override;
  void begin(bool fromMouse);
  void show(const char* title, const std::string& text);

  PatcherComponent& pc_;
  bool fromMouse_ = false;
  juce::Component::SafePointer<AlignmentGuideComponent> vertical_, horizontal_;
  std::string text_;
};

// A handle on the edge or corner of a selected box through which it is sized: 8 canvas units
// (never below 2 pixels), white with a thin black outline; presses go to the patcher component
// as presses on the box's grow handle with the handle's mode.
class BoxSizingComponent : public ZoomableComponent, private juce::ComponentListener {
 public:
  // `mode` is the edge or corner it sizes, `placement` where on the box it sits (numbered alike).
  BoxSizingComponent(BoxComponent* box, long mode, long placement, bool interactive);
  ~BoxSizingComponent() override;
  void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  long mode() const { return mode_; }
  long placement() const { return placement_; }
  BoxComponent* box() const { return box_.getComponent(); }
  // The handle's size in canvas units at a zoom.
  static double handleSize(double zoom);

 private:
  void componentMovedOrResized(juce::Component&, bool, bool) override { updateComponentBounds(); }
  juce::Component::SafePointer<BoxComponent> box_;
  long mode_;
  long placement_;
};

// Brings the sizing handles of a box component up to date after its selection changed: none
// unless it is selected in an unlocked view; in the patching view four corners (a box that
// grows only in width sizes its side edges from them), in the presentation the sides and
// corners its growth allows.
void updateBoxSizingHandles(PatcherComponent& pc, juce::Component* c);

}  // namespace zub::ui
