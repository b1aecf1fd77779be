#include "ui/patcherview/zoom.h"

#include <cmath>

#include "graphics/rounding.h"

namespace zub::ui {

namespace {

// A world coordinate from a scaled canvas coordinate: rounded, moved by the origin, and held to
// what the toolkit's integer geometry takes (NaN counts as 0).
constexpr long kWorldLimit = 0x3fffffff;

int world_coord(double scaled, int origin) {
  if (std::isnan(scaled)) scaled = 0;
  const double lo = double(-kWorldLimit - origin), hi = double(kWorldLimit - origin);
  if (scaled > hi) scaled = hi;
  if (scaled < lo) scaled = lo;
  return gfx::to_int(gfx::round_biased(scaled) + origin);
}

// A canvas coordinate the transform can take: NaN is 0, infinities are held far beyond the
// world (a product with the transform's zero coefficients stays 0).
double sound_canvas(double v) {
  if (std::isnan(v)) return 0.0;
  return v > 1e15 ? 1e15 : v < -1e15 ? -1e15 : v;
}

}  // namespace

ZoomController::ZoomController(juce::Component* root, juce::Component* world)
    : root_(root), world_(world) {}

void ZoomController::ZoomTo(double zoom) {
  zoom_ = zoom;
  const float z = float(zoom);
  transform_ = juce::AffineTransform::scale(z, z);
  inverse_ = transform_.inverted();
  notifyZoom(root_);
}

void ZoomController::notifyZoom(juce::Component* c) {
  if (!c) return;
  if (auto* z = dynamic_cast<ZoomableComponent*>(c)) z->updateComponentBounds();
  for (int i = c->getNumChildComponents(); --i >= 0;) notifyZoom(c->getChildComponent(i));
}

void ZoomController::canvasToWorld(double x, double y, int* wx, int* wy) const {
  const juce::AffineTransform& t = transform_;
  x = sound_canvas(x);
  y = sound_canvas(y);
  const double sx = double(t.mat00) * x + double(t.mat01) * y + double(t.mat02);
  const double sy = double(t.mat10) * x + double(t.mat11) * y + double(t.mat12);
  if (wx) *wx = world_coord(sx, originx);
  if (wy) *wy = world_coord(sy, originy);
}

void ZoomController::worldToCanvas(int x, int y, double* cx, double* cy) const {
  const juce::AffineTransform& t = inverse_;
  const double dx = double(x - originx), dy = double(y - originy);
  if (cx) *cx = double(t.mat00) * dx + double(t.mat01) * dy + double(t.mat02);
  if (cy) *cy = double(t.mat10) * dx + double(t.mat11) * dy + double(t.mat12);
}

void ZoomController::componentPositionToCanvas(juce::Component* c, int x, int y, double* cx,
                                               double* cy) const {
  juce::Point<int> p(x, y);
  if (c && world_ && c != world_) p = world_->getLocalPoint(c, p);
  worldToCanvas(p.x, p.y, cx, cy);
}

void ZoomController::canvasToComponentPosition(juce::Component* c, double x, double y, int* cx,
                                               int* cy) const {
  juce::Point<int> p;
  canvasToWorld(x, y, &p.x, &p.y);
  if (c && world_ && c != world_) p = c->getLocalPoint(world_, p);
  if (cx) *cx = p.x;
  if (cy) *cy = p.y;
}

ZoomableComponent::ZoomableComponent(ZoomController* controller) : controller_(controller) {
  getProperties().set("ZoomableComponent", true);
}

ZoomableComponent::~ZoomableComponent() { deleteAllChildren(); }

void ZoomableComponent::paint(juce::Graphics&, const juce::AffineTransform&) {}
void ZoomableComponent::paintOverChildren(juce::Graphics&, const juce::AffineTransform&) {}

void ZoomableComponent::paint(juce::Graphics& g) {
  paint(g, controller_ ? controller_->getTransform() : juce::AffineTransform());
}

void ZoomableComponent::paintOverChildren(juce::Graphics& g) {
  paintOverChildren(g, controller_ ? controller_->getTransform() : juce::AffineTransform());
}

void ZoomableComponent::updateComponentBounds() {
  if (!controller_) return;
  double x = 0, y = 0, w = 0, h = 0;
  getBoundsCanvasRelative(&x, &y, &w, &h);
  juce::Component* parent = getParentComponent();
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  controller_->canvasToComponentPosition(parent, x, y, &x0, &y0);
  controller_->canvasToComponentPosition(parent, x + w, y + h, &x1, &y1);
  const juce::Rectangle<int> bounds(x0, y0, x1 - x0, y1 - y0);
  juce::ComponentAnimator& animator = controller_->getAnimator();
  const int ms = controller_->getAnimationTime();
  if (isShowing() && ms != 0) {
    animator.animateComponent(this, bounds, 1.0f, ms, false, 1.0, 1.0);
  } else {
    if (animator.isAnimating(this)) animator.cancelAnimation(this, false);
    setBounds(bounds);
  }
}

}  // namespace zub::ui
