#include "ui/patcherview/zoom.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <typeinfo>

namespace zub::ui {

namespace {

// A world coordinate from a scaled canvas coordinate: rounded, moved by the origin, and held to
// what the toolkit's integer geometry takes (NaN counts as 0).
constexpr long kLimit = 0x3fffffff;

int world_coord(double scaled, int origin) {
  if (std::isnan(scaled)) scaled = 0;
  const double lo = double(-kLimit - origin), hi = double(kLimit - origin);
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

// What the types of the components met so far are: a walk over a tree of components tells the
// zoomable ones from the others by the type of each, read from the object it visits anyway, and
// asks the language (a dynamic cast) only for a type it has not met. A patcher has few types of
// components and many components. Main thread only, as components are.
struct TypeMemo {
  const std::type_info* type = nullptr;
  bool zoomable = false;
};
constexpr size_t kTypeMemos = 16;
TypeMemo g_types[kTypeMemos];
size_t g_next_type = 0;

const juce::Identifier& zoomable_property() {
  static const juce::Identifier id("ZoomableComponent");
  return id;
}

}  // namespace

ZoomableComponent* ZoomController::asZoomable(juce::Component* c) {
  if (!c) return nullptr;
  const std::type_info* type = &typeid(*c);
  for (const TypeMemo& m : g_types)
    if (m.type == type) return m.zoomable ? static_cast<ZoomableComponent*>(c) : nullptr;
  ZoomableComponent* z = dynamic_cast<ZoomableComponent*>(c);
  g_types[g_next_type] = TypeMemo{type, z != nullptr};
  g_next_type = (g_next_type + 1) % kTypeMemos;
  return z;
}

ZoomController::ZoomController(juce::Component* root, juce::Component* world)
    : root_(root), world_(world) {}

void ZoomController::ZoomTo(double zoom) {
  zoom_ = zoom;
  const float z = float(zoom);
  transform_ = juce::AffineTransform::scale(z, z);
  inverse_ = transform_.inverted();
  const juce::AffineTransform& t = transform_;
  const double coeffs[6] = {t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12};
  std::copy(std::begin(coeffs), std::end(coeffs), coeffs_);
  notifyZoom(root_);
}

namespace {

// How many children ahead of the one being moved the walk asks the memory for: a large
// patcher's components are far apart in memory and each costs a cache miss at its first touch,
// which the toolkit's work on the previous ones then hides.
constexpr int kFetchAhead = 4;

inline void fetch_component(const juce::Component* c) {
  const char* p = reinterpret_cast<const char*>(c);
  for (size_t off = 0; off < sizeof(ZoomableComponent); off += 64) __builtin_prefetch(p + off);
}

}  // namespace

void ZoomController::notifyZoom(juce::Component* c) {
  if (!c) return;
  if (ZoomableComponent* z = asZoomable(c)) z->updateComponentBounds();
  notifyChildren(c);
}

void ZoomController::notifyChildren(juce::Component* c) {
  // Last child first, each before its own children, as notifyZoom of every child would; a
  // childless child is not entered.
  const juce::Array<juce::Component*>& children = c->getChildren();
  for (int i = children.size(); --i >= 0;) {
    if (i >= kFetchAhead) fetch_component(children.getUnchecked(i - kFetchAhead));
    juce::Component* child = children.getUnchecked(i);
    if (ZoomableComponent* z = asZoomable(child)) z->updateComponentBounds();
    if (!child->getChildren().isEmpty()) notifyChildren(child);
  }
}

void ZoomController::canvasToWorldPinned(double x, double y, int* wx, int* wy) const {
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

ZoomableComponent::ZoomableComponent(ZoomController* controller) : controller_(controller) {
  getProperties().set(zoomable_property(), true);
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
  // Both corners in world pixels first, then (for a parent other than the world) in the
  // parent's space.
  juce::Point<int> p0, p1;
  controller_->canvasToWorld(x, y, &p0.x, &p0.y);
  controller_->canvasToWorld(x + w, y + h, &p1.x, &p1.y);
  juce::Component* parent = getParentComponent();
  juce::Component* world = controller_->getWorld();
  // A layer that covers the world from its origin, untransformed (as the patcher component's
  // layers do), has the world's coordinates.
  const bool sameSpace = parent && parent->getParentComponent() == world &&
                         parent->getPosition().isOrigin() && !parent->isTransformed();
  if (parent && world && parent != world && !sameSpace) {
    p0 = parent->getLocalPoint(world, p0);
    p1 = parent->getLocalPoint(world, p1);
  }
  const juce::Rectangle<int> bounds(p0.x, p0.y, p1.x - p0.x, p1.y - p0.y);
  juce::ComponentAnimator& animator = controller_->getAnimator();
  const int ms = controller_->getAnimationTime();
  if (ms != 0 && isShowing()) {
    animator.animateComponent(this, bounds, 1.0f, ms, false, 1.0, 1.0);
  } else {
    if (animator.isAnimating(this)) animator.cancelAnimation(this, false);
    setBounds(bounds);
  }
}

}  // namespace zub::ui
