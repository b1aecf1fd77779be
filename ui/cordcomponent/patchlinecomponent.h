// The on-screen component of one patch cord in one patcher view. It is thin: the cord object
// draws itself ("paint"), answers whether a rectangle crosses it ("hittest") and gives its
// bounds (its "getbounds", called straight); the component supplies the toolkit side: its bounds in the zoomed world,
// the drawing context of a paint, the hover shadow, the selected state and the cord's badge and
// message animation (cordbadge.h).
//
// The patcher component makes one per cord, keeps it in its cord layer and forwards the cord's
// notices to it; the component takes no mouse clicks: the patcher component finds cords with
// hitTest and intersects.
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>

#include "patcher/records.h"
#include "ui/boxcomponent/boxcomponent.h"

namespace zub::ui {

class PatcherComponent;
class PatchlineBadgeComponent;
class PatchlineMessageAnimation;

class PatchlineComponent : public SelectableComponent, public juce::ChangeBroadcaster {
 public:
  PatchlineComponent(PatcherComponent* patcherComponent, t_jpatchline* cord);
  ~PatchlineComponent() override;

  // ZoomableComponent: the cord's bounding rectangle in canvas coordinates (from the cord).
  void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) override;
  // The cord paints itself in canvas coordinates with the view's drawing context set.
  void paint(juce::Graphics& g, const juce::AffineTransform& transform) override;
  using SelectableComponent::paint;

  object* getObject() override { return reinterpret_cast<object*>(cord_); }
  symbol* getType() override;

  // Whether the cord passes within the hit tolerance (3.5 pixels at zoom 1, at least 1) of the
  // point, in this component's pixels; `segment`, when given, receives the segment hit.
  bool hitTest(int x, int y) override { return hitTest(x, y, nullptr); }
  bool hitTest(int x, int y, long* segment);
  // Whether the cord crosses the rectangle of world pixels. A rectangle that holds the whole
  // cord answers at once, without a segment.
  bool intersects(const juce::Rectangle<int>& rect, long* segment = nullptr);
  // The end points of the cord's longest straight segment (the first of equal ones), in canvas
  // coordinates; zeros when the cord has fewer than two points.
  void getLongestSegmentCanvasRelative(double* x1, double* y1, double* x2, double* y2);

  // Hover: the shadow on or off, the flag the cord's "paint" receives, and the badge refreshed.
  void setMouseIsOver(bool over);
  bool getMouseIsOver() const { return mouseOver_; }
  void shadow();
  void noShadow();

  // The badge exists while the cord is watched or disabled.
  void updateBadge();
  // The cord changed shape: bounds, paint, badge, then the listeners (badge and animation).
  void notify_linechanged();
  // Starts or finishes the message animation after the cord's pulsating state changed.
  void updatePulsation();
  // The cord's watchpoint saw a message: the badge flashes and shows it.
  void watchpointGotMessage();

  PatcherComponent* getPatcherComponent() const { return patcherComponent_; }
  t_jpatchline* getCord() const { return cord_; }
  PatchlineBadgeComponent* getBadge() const;
  PatchlineMessageAnimation* getMessageAnimation() const;

  // The component property that marks cord components.
  static const juce::Identifier& patchlineComponentProperty();

 private:
  friend PatchlineComponent* patchline_find_at(PatchlineComponent* const*, size_t,
                                               juce::Point<int>, long*);
  PatcherComponent* zoomSource() const;

  PatcherComponent* patcherComponent_;
  t_jpatchline* cord_;
  bool mouseOver_ = false;
  std::unique_ptr<juce::DropShadowEffect> shadow_;
  juce::Component::SafePointer<juce::Component> badge_;
  juce::Component::SafePointer<juce::Component> animation_;
};

// The first of the cords, in their order, whose hitTest takes the point of world pixels (the
// cord under the pointer), or null; `segment`, when given, receives the segment hit. The cords
// are those of one patcher component, in its cord layer.
PatchlineComponent* patchline_find_at(PatchlineComponent* const* cords, size_t count,
                                      juce::Point<int> world, long* segment = nullptr);

// The hit tolerance in pixels at a zoom factor: 3.5 pixels per unit of zoom, rounded to the
// nearest (halves to even), at least 1.
int patchline_hit_tolerance(double zoom);

}  // namespace zub::ui
