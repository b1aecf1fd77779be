// The small components a patcher component shows over its boxes and cords while the user edits:
// the badge on a moved box that another box would accept, the two end handles of a selected
// cord, the inspector button on a hovered box, a tinted flash over a region, the pulsing mark
// where the palette places an object, the screen over a disabled patcher and the round delete
// button of a cord. Each but the screen lives in canvas space (its getBoundsCanvasRelative, its
// paint with the canvas-to-component transform); the patcher component makes and deletes them.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/runtime/types.h"
#include "ui/patcherview/zoom.h"

struct t_jpath;

namespace zub::ui {

class BoxComponent;
class PatcherComponent;
class PatchlineComponent;

class DragoverFeedbackBadgeComponent : public ZoomableComponent {
 public:
  DragoverFeedbackBadgeComponent(BoxComponent* box, object* accepting, int diameter);
  void getBoundsCanvasRelative(double* x, double* y, double* w, double* h) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;

 private:
  BoxComponent* box_;
  object* object_;
  float diameter_;
  juce::DropShadowEffect shadow_;
  juce::Drawable* drawable_ = nullptr;  // from the shared picture cache, never freed here
};

class PatchlineHandleComponent : public ZoomableComponent, public juce::ComponentListener {
 public:
  // index 0 marks the source end of the cord, any other the destination end.
  PatchlineHandleComponent(PatcherComponent* owner, PatchlineComponent* line, long index);
  ~PatchlineHandleComponent() override;
  void moveHandleToPatchline(PatchlineComponent* line);
  void getBoundsCanvasRelative(double* x, double* y, double* w, double* h) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;
  bool hitTest(int x, int y) override;
  long getIndex() const { return index_; }
  PatchlineComponent* getPatchline() const;
  // The centre of the handle, canvas units (after getBoundsCanvasRelative).
  juce::Point<float> getCentre() const { return centre_; }

  void mouseMove(const juce::MouseEvent& e) override;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void componentMovedOrResized(juce::Component&, bool, bool) override { updateComponentBounds(); }

  // The handle's placement along a path of length `length` from its start point (sx, sy) and
  // its points along the way: the centre, canvas units. For tests and for the bounds.
  static juce::Point<float> placeOnPath(double length, bool sourceEnd,
                                        juce::Point<float> (*pointAt)(void*, double), void* ctx);

 private:
  void updatePath();
  void updateMouseCursor();

  PatcherComponent* owner_;
  juce::Component::SafePointer<PatchlineComponent> line_;
  long index_;
  juce::Point<float> centre_, segmentStart_, segmentEnd_;
  std::unique_ptr<juce::Path> path_;
  juce::Colour outline_, fill_;
};

class InspectorButtonComponent : public ZoomableComponent, public juce::ComponentListener {
 public:
  explicit InspectorButtonComponent(BoxComponent* box);
  ~InspectorButtonComponent() override;
  void getBoundsCanvasRelative(double* x, double* y, double* w, double* h) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;
  // The button names the object list while an object box is being typed into.
  bool actionIsObjectList() const;
  void mouseEnter(const juce::MouseEvent& e) override;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseDrag(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void componentMovedOrResized(juce::Component&, bool, bool) override { updateComponentBounds(); }
  bool isPressed() const { return pressed_; }

 private:
  juce::Component::SafePointer<BoxComponent> box_;
  bool pressed_ = false;
  juce::DropShadowEffect shadow_;
};

class TingeComponent : public ZoomableComponent, private juce::Timer {
 public:
  TingeComponent(const t_rect& rect, PatcherComponent* owner);
  void getBoundsCanvasRelative(double* x, double* y, double* w, double* h) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;
  // Shows the tinge; it starts fading after 2500 ms for a highlight, 1000 ms otherwise, unless
  // persistent (then only fadeAndDelete starts it).
  void show(const juce::Colour& colour, bool hilite, bool persistent);
  void fadeAndDelete() { startTimer(100); }
  double getAlpha() const { return alpha_; }
  // One step of the fade (the timer's), for tests: answers false once the tinge deleted itself.
  bool step();

 private:
  void timerCallback() override { step(); }
  PatcherComponent* owner_;
  t_rect rect_;
  double alpha_ = 0.5;
  bool fading_ = false;
  juce::Colour colour_;
};

class PaletteTargetComponent : public ZoomableComponent, private juce::Timer {
 public:
  PaletteTargetComponent(PatcherComponent* owner, int x, int y);
  void getBoundsCanvasRelative(double* x, double* y, double* w, double* h) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;
  double getAlpha() const { return alpha_; }
  void step();

 private:
  void timerCallback() override { step(); }
  int x_, y_;
  double alpha_ = 0.2;
  double alphaStep_ = 0.1;
};

class PatcherComponentDisableScreen : public juce::Component, public juce::ComponentListener {
 public:
  explicit PatcherComponentDisableScreen(juce::Component* patcherComponent);
  ~PatcherComponentDisableScreen() override;
  void paint(juce::Graphics& g) override;
  void componentMovedOrResized(juce::Component& c, bool moved, bool resized) override;

 private:
  juce::Component::SafePointer<juce::Component> covered_;
};

class PatchlineDeleterComponent : public ZoomableComponent {
 public:
  PatchlineDeleterComponent(PatcherComponent* owner, PatchlineComponent* line, int x, int y);
  void getBoundsCanvasRelative(double* x, double* y, double* w, double* h) override;
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using ZoomableComponent::paint;
  void mouseExit(const juce::MouseEvent& e) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;

 private:
  PatcherComponent* owner_;
  juce::Component::SafePointer<PatchlineComponent> line_;
  float size_ = 13.0f;
  int x_, y_;
  bool pressed_ = false;
  juce::DropShadowEffect shadow_;
};

}  // namespace zub::ui
