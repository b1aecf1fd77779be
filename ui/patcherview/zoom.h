// Zooming a patcher on screen. A patcher is laid out in canvas coordinates (doubles, the
// patcher's own units at zoom 1); on screen its boxes and cords are toolkit components inside a
// large "world" component, in integer pixels at the current zoom. The zoom controller of a
// patcher component (or a data view) keeps the mapping between the two and, when the zoom
// changes, has every zoomable component of its tree recompute its bounds. Zoomable components
// (boxes, cords, overlays) report their canvas bounds and paint with the controller's transform.
//
// Main thread only (toolkit components).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/rounding.h"

namespace zub::ui {

class ZoomableComponent;

class ZoomController {
 public:
  // The world position of canvas point (0, 0): far from the world's edge, so that boxes at
  // negative canvas positions keep non-negative world positions.
  static constexpr int kOrigin = 32768;

  // The tree whose zoomable components follow the zoom, and the component in whose space world
  // positions are measured.
  ZoomController(juce::Component* root, juce::Component* world);

  // Sets the zoom (both transforms, single-precision coefficients), then recomputes the bounds
  // of every zoomable component under the root (also when the zoom does not change).
  void ZoomTo(double zoom);
  // The component's bounds when it is zoomable, then those of its children, last child first.
  void notifyZoom(juce::Component* c);

  // Canvas to world pixels: scaled, rounded (1.5e-8 added first) and moved by the origin; a
  // point beyond what integer positions hold is pinned to their limit (NaN counts as 0).
  void canvasToWorld(double x, double y, int* wx, int* wy) const {
    const double* t = coeffs_;
    const double sx = t[0] * x + t[1] * y + t[2];
    const double sy = t[3] * x + t[4] * y + t[5];
    // Nearly every point lies well inside the world: rounded at once. NaN fails the test too.
    if (__builtin_expect(sx > -kFastReach && sx < kFastReach && sy > -kFastReach &&
                             sy < kFastReach,
                         1)) {
      const long rx = gfx::round_biased(sx) + originx, ry = gfx::round_biased(sy) + originy;
      if (__builtin_expect(rx >= -kWorldLimit && rx <= kWorldLimit && ry >= -kWorldLimit &&
                               ry <= kWorldLimit,
                           1)) {
        if (wx) *wx = int(rx);
        if (wy) *wy = int(ry);
        return;
      }
    }
    canvasToWorldPinned(x, y, wx, wy);
  }
  void worldToCanvas(int x, int y, double* cx, double* cy) const;
  // A point of the component to canvas, and a canvas point to the component's coordinates.
  void componentPositionToCanvas(juce::Component* c, int x, int y, double* cx, double* cy) const;
  void canvasToComponentPosition(juce::Component* c, double x, double y, int* cx, int* cy) const {
    juce::Point<int> p;
    canvasToWorld(x, y, &p.x, &p.y);
    if (c && world_ && c != world_) p = c->getLocalPoint(world_, p);
    if (cx) *cx = p.x;
    if (cy) *cy = p.y;
  }

  double getZoom() const { return zoom_; }
  const juce::AffineTransform& getTransform() const { return transform_; }
  const juce::AffineTransform& getInverseTransform() const { return inverse_; }
  juce::Component* getRoot() const { return root_; }
  juce::Component* getWorld() const { return world_; }
  juce::ComponentAnimator& getAnimator() { return animator_; }
  // Milliseconds that components take to move to their new bounds; 0 moves them at once.
  int getAnimationTime() const { return animationtime_; }
  void setAnimationTime(int ms) { animationtime_ = ms < 0 ? 0 : ms; }

  int originx = kOrigin;
  int originy = kOrigin;

  // The component as a zoomable component, or null.
  static ZoomableComponent* asZoomable(juce::Component* c);

 private:
  static constexpr long kWorldLimit = 0x3fffffff;
  static constexpr double kFastReach = 1e9;
  // The zoomable components among the descendants of c, in notifyZoom's order.
  void notifyChildren(juce::Component* c);
  void canvasToWorldPinned(double x, double y, int* wx, int* wy) const;

  juce::Component* root_;
  juce::Component* world_;
  double zoom_ = 1.0;
  juce::AffineTransform transform_;
  // The transform's coefficients as doubles, for the conversions of every point.
  double coeffs_[6] = {1, 0, 0, 0, 1, 0};
  juce::AffineTransform inverse_;
  juce::ComponentAnimator animator_;
  int animationtime_ = 0;
};

// The base of components that live in canvas space. Its bounds follow its canvas bounds through
// its controller; it paints with the controller's transform. Deleting it deletes its children.
class ZoomableComponent : public juce::Component {
 public:
  explicit ZoomableComponent(ZoomController* controller = nullptr);
  ~ZoomableComponent() override;

  // Painting in canvas space: the transform maps canvas to this component's pixels.
  virtual void paint(juce::Graphics& g, const juce::AffineTransform& transform);
  virtual void paintOverChildren(juce::Graphics& g, const juce::AffineTransform& transform);
  // The component's rectangle in canvas coordinates.
  virtual void getBoundsCanvasRelative(double* x, double* y, double* width, double* height) = 0;

  void paint(juce::Graphics& g) override;
  void paintOverChildren(juce::Graphics& g) override;

  // Moves and sizes the component from its canvas bounds: both corners are converted, so that
  // components sharing a canvas edge meet at the same pixel at every zoom.
  void updateComponentBounds();

  ZoomController* getZoomController() const { return controller_; }
  void setZoomController(ZoomController* controller) { controller_ = controller; }

 private:
  ZoomController* controller_;
};

}  // namespace zub::ui
