// The scaling frame over a selection of boxes: a frame around the boxes' common span with eight
// handles on its corners and edge midpoints. Dragging a handle scales the span (every box keeps
// its relative place inside it and, unless Ctrl is held, its size and font scale with it; the
// bends of cords between the boxes follow); dragging inside the frame moves the boxes. A bubble
// beside the span tells the change while dragging.
//
// The patcher component owns it (in its overlay layer) and drops it when the box selection
// changes or the scale command is given again. Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/types.h"
#include "kernel/runtime/types.h"
#include "ui/patcherview/zoom.h"

namespace zub::ui {

class PatcherComponent;

// The assistance bubble beside the span: one line of text.
class BoxScalingBubble : public juce::BubbleComponent {
 public:
  void setText(const juce::String& text);
  const juce::String& getText() const { return text_; }
  void getContentSize(int& width, int& height) override;
  void paintContent(juce::Graphics& g, int width, int height) override;

 private:
  juce::String text_;
};

class BoxScalingComponent : public ZoomableComponent {
 public:
  // Parts by number: 0 top-left, 1 top middle, 2 top-right, 3 right middle, 4 bottom-right,
  // 5 bottom middle, 6 bottom-left, 7 left middle, 8 the whole span (move).
  static constexpr int kPartCount = 9;
  static constexpr double kMargin = 6.0;
  static constexpr float kHandleSize = 6.0f;

  BoxScalingComponent(PatcherComponent* owner, long mode);
  ~BoxScalingComponent() override;

  long getMode() const { return mode_; }
  using ZoomableComponent::paint;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) override;
  void resized() override;
  bool hitTest(int x, int y) override;
  void mouseMove(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;

  // The part under a point of this component's pixels, or -1.
  int whichSizingRect(int x, int y) const;
  // The part rectangles in canvas units relative to the span's top-left corner.
  const juce::Rectangle<float>& partRect(int part) const { return handleRects_[size_t(part)]; }
  const t_rect& span() const { return span_; }
  int pressedPart() const { return handle_; }
  bool isDragging() const { return dragging_; }
  // What the bubble shows during a drag ("scale: width=150.0% height=150.0%").
  const std::string& assistanceText() const { return assistanceText_; }

 private:
  void scaleStep(const juce::MouseEvent& e);
  void initMidpoints();
  void freeMidpoints();
  void refreshAssistance();
  void showScaleAssistanceComponentAt(const t_rect& r, const std::string& text);
  void freeScaleAssistanceComponent();

  PatcherComponent* owner_;
  long mode_;
  std::vector<atom> boxes_;
  std::vector<atom> lines_;
  // The "midpoints" of each cord as the drag found them, read once per drag.
  std::vector<std::vector<atom>> midpoints_;
  bool midpointsRead_ = false;
  std::vector<atom> scratch_;
  t_rect span_{0, 0, 0, 0};
  t_rect startSpan_{0, 0, 0, 0};
  int handle_ = -1;
  bool dragging_ = false;
  juce::Rectangle<float> handleRects_[kPartCount];
  std::string assistanceText_;
  std::unique_ptr<BoxScalingBubble> bubble_;
};

}  // namespace zub::ui
