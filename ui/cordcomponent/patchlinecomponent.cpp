/*
 * Connects a cord object to the toolkit: painting, hit tests and bounds are turned into messages
 * to the cord, with world pixels converted to canvas coordinates on the way. Finding the cord
 * under the pointer starts with cheap tests on component bounds and asks the cord itself last. The
 * component also makes and deletes the badge and the message animation, which sit in another layer
 * and hold plain pointers back to it. A change of shape therefore updates the component first,
 * then the badge, then the listeners.
 */
#include "ui/cordcomponent/patchlinecomponent.h"

#include <cmath>
#include <typeinfo>

#include "graphics/context.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/patchline.h"
#include "ui/cordcomponent/cordbadge.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace zub::ui {

namespace {

struct CordSyms {
  symbol* patchline = gensym("patchline");
  symbol* paint = gensym("paint");
  symbol* hittest = gensym("hittest");
  symbol* getbounds = gensym("getbounds");
  symbol* allpoints = gensym("allpoints");
  symbol* wiretap = gensym("wiretap");
  symbol* disabled = gensym("disabled");
};

// Built on the first call, so no symbol is looked up during static initialisation.
const CordSyms& cord_syms() {
  static const CordSyms s;
  return s;
}

// The view's drawing context during one "paint" of a cord: set on entry, cleared and destroyed
// on every way out.
class CordPaintContext {
 public:
  CordPaintContext(t_patcherview* view, t_jgraphics* jg) : view_(view), jg_(jg) {
    if (view_) patcherview_set_jgraphics(view_, jg_);
  }
  // The view lets go of the context before it is destroyed, so it never points at a dead one.
  ~CordPaintContext() {
    if (view_) patcherview_set_jgraphics(view_, nullptr);
    if (jg_) jgraphics_destroy(jg_);
  }
  // A copy would destroy the same context twice.
  CordPaintContext(const CordPaintContext&) = delete;
  CordPaintContext& operator=(const CordPaintContext&) = delete;

 private:
  t_patcherview* view_;
  t_jgraphics* jg_;
};

}  // namespace

PatchlineComponent* patchline_find_at(PatchlineComponent* const* cords, size_t count,
                                      juce::Point<int> world, long* segment) {
  // The cords of one patcher component share its zoom, so the tolerance square of hitTest is
  // the same for all of them: made once, then tested against each cord's bounds in a loop the
  // processor can run ahead in (components lie far apart in memory), and only cords whose bounds
  // it meets are asked.
  size_t first = 0;
  while (first < count && !cords[first]) ++first;
  // Reached with an empty list or one of nulls alone; past here cords[first] can be used for the
  // zoom.
  if (first == count) return nullptr;
  PatcherComponent* pc = cords[first]->zoomSource();
  const int tolerance = patchline_hit_tolerance(pc ? pc->getZoomFactor() : 1.0);
  const int half = tolerance / 2;
  // At zoom 1 the tolerance is 4, so the point (100,50) gives a 4 by 4 square from (98,48).
  const juce::Rectangle<int> square(world.x - half, world.y - half, tolerance, tolerance);
  for (size_t i = first; i < count; ++i) {
    PatchlineComponent* c = cords[i];
    if (c && square.intersects(c->getBounds()) && c->intersects(square, segment)) return c;
  }
  return nullptr;
}

// Zoom 1 gives 3.5 and so 4, zoom 3 gives 10.5 and so 10, and zoom 0.1 gives the minimum of 1.
int patchline_hit_tolerance(double zoom) {
  const double t = zoom * 3.5;
  if (!(t >= 1.0)) return 1;  // also NaN
  // The cap keeps the rounded value within the range of int, infinity included.
  if (t >= 1e6) return 1000000;
  const long r = std::lrint(t);  // the default rounding: halves to even
  return r < 1 ? 1 : int(r);
}

const juce::Identifier& PatchlineComponent::patchlineComponentProperty() {
  static const juce::Identifier id("PatchlineComponent");
  return id;
}

// updateBadge comes last because it reads both pointers and may hand this component to a new
// badge, which registers as a listener at once.
PatchlineComponent::PatchlineComponent(PatcherComponent* patcherComponent, t_jpatchline* cord)
    : SelectableComponent(patcherComponent ? patcherComponent->getZoomController() : nullptr),
      patcherComponent_(patcherComponent),
      cord_(cord) {
  getProperties().set(patchlineComponentProperty(), true);
  setInterceptsMouseClicks(false, false);
  updateBadge();
}

// The effect is detached before shadow_ is freed. The animation and the badge are deleted here, in
// the body, because their destructors remove themselves from this component's listener list, which
// must still exist. Either may already be gone, in which case its pointer is null.
PatchlineComponent::~PatchlineComponent() {
  setComponentEffect(nullptr);
  shadow_.reset();
  delete animation_.getComponent();
  delete badge_.getComponent();
  if (juce::Component* parent = getParentComponent()) parent->repaint(getBounds());
}

symbol* PatchlineComponent::getType() { return cord_syms().patchline; }

// The cast holds because updateBadge is the one place that stores a component in badge_, and it
// stores this type.
PatchlineBadgeComponent* PatchlineComponent::getBadge() const {
  return static_cast<PatchlineBadgeComponent*>(badge_.getComponent());
}

PatchlineMessageAnimation* PatchlineComponent::getMessageAnimation() const {
  return static_cast<PatchlineMessageAnimation*>(animation_.getComponent());
}

void PatchlineComponent::getBoundsCanvasRelative(double* x, double* y, double* width,
                                                 double* height) {
  t_rect r{0, 0, 0, 0};
  if (cord_) object_method(cord_, cord_syms().getbounds, &r);
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (width) *width = r.width;
  if (height) *height = r.height;
}

void PatchlineComponent::paint(juce::Graphics& g, const juce::AffineTransform& transform) {
  if (!cord_ || !patcherComponent_) return;
  ZoomController* zoom = patcherComponent_->getZoomController();
  // Moves the drawing origin from the component's corner to the canvas origin: with the component
  // at (120,40) and the origin at (20,10), it shifts by (-100,-30).
  if (zoom) g.setOrigin(juce::Point<int>(zoom->originx, zoom->originy) - getPosition());
  double x = 0, y = 0, w = 0, h = 0;
  getBoundsCanvasRelative(&x, &y, &w, &h);
  t_patcherview* view = patcherComponent_->getView();
  // Lives until the function returns, so the view has its drawing context for the whole of the
  // cord's "paint".
  CordPaintContext context(view, jgraphics_create_internal(g, transform, w, h));
  object_method(cord_, cord_syms().paint, view, long(isSelected() ? 1 : 0),
                long(mouseOver_ ? 1 : 0));
}

PatcherComponent* PatchlineComponent::zoomSource() const {
  // The cord layer's owner is this component's patcher component. The parent pointer shares a
  // cache line with the bounds that the test reads anyway, while this component's own fields
  // lie further on: a pointer passing over thousands of cords reads one line of each.
  juce::Component* parent = getParentComponent();
  // The exact type match makes the static_cast valid; under any other parent the stored pointer is
  // used.
  if (parent && typeid(*parent) == typeid(PatcherLayerComponent))
    return static_cast<PatcherLayerComponent*>(parent)->getPatcherComponent();
  return patcherComponent_;
}

bool PatchlineComponent::hitTest(int x, int y, long* segment) {
  PatcherComponent* pc = zoomSource();
  const int tolerance = patchline_hit_tolerance(pc ? pc->getZoomFactor() : 1.0);
  const int half = tolerance / 2;
  return intersects(
      juce::Rectangle<int>(getX() + x - half, getY() + y - half, tolerance, tolerance), segment);
}

// Settles the clear cases from the bounds, then asks the cord in canvas coordinates. `segment` is
// written only once the cord has answered, and a miss writes -1 to it; the early returns leave it
// as it was.
bool PatchlineComponent::intersects(const juce::Rectangle<int>& rect, long* segment) {
  const juce::Rectangle<int> bounds = getBounds();
  if (!rect.intersects(bounds)) return false;
  if (rect.contains(bounds)) return true;
  if (!cord_ || !patcherComponent_) return false;
  double l = 0, t = 0, r = 0, b = 0;
  patcherComponent_->worldToCanvas(rect.getX(), rect.getY(), &l, &t);
  patcherComponent_->worldToCanvas(rect.getRight(), rect.getBottom(), &r, &b);
  atom av[4];
  atom_setfloat(&av[0], l);
  atom_setfloat(&av[1], t);
  atom_setfloat(&av[2], r - l);
  atom_setfloat(&av[3], b - t);
  atom rv;
  // Starts as a miss, so a "hittest" that sets no result does not count as a hit.
  atom_setlong(&rv, -1);
  if (object_method_typed(cord_, cord_syms().hittest, 4, av, &rv) != ERR_NONE) return false;
  const long hit = atom_getlong(&rv);
  if (segment) *segment = hit;
  return hit != -1;
}

void PatchlineComponent::getLongestSegmentCanvasRelative(double* x1, double* y1, double* x2,
                                                         double* y2) {
  double best[4] = {0, 0, 0, 0};
  long ac = 0;
  atom* av = nullptr;
  if (cord_ && object_attr_getvalueof(cord_, cord_syms().allpoints, &ac, &av) == ERR_NONE &&
      av && ac >= 4) {
    double bestLength = 0;
    // The points are a flat list of x and y, and stepping by 2 makes each segment's end the next
    // one's start. For (0,0), (30,0), (30,40) the squared lengths are 900 and 1600, so the second
    // wins. Comparing squares needs no root, and the strict test keeps the first of equals.
    for (long i = 0; i + 3 < ac; i += 2) {
      const double ax = atom_getfloat(&av[i]), ay = atom_getfloat(&av[i + 1]);
      const double bx = atom_getfloat(&av[i + 2]), by = atom_getfloat(&av[i + 3]);
      const double dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
      if (length > bestLength) {
        bestLength = length;
        best[0] = ax, best[1] = ay, best[2] = bx, best[3] = by;
      }
    }
  }
  // The array is freed whether or not it held enough points.
  if (av) sysmem_freeptr(av);
  if (x1) *x1 = best[0];
  if (y1) *y1 = best[1];
  if (x2) *x2 = best[2];
  if (y2) *y2 = best[3];
}

// The effect is made on the first hover and kept for later ones; noShadow merely detaches it.
void PatchlineComponent::shadow() {
  if (!shadow_) {
    shadow_ = std::make_unique<juce::DropShadowEffect>();
    shadow_->setShadowProperties(juce::DropShadow(juce::Colours::black, 3, {0, 0}));
  }
  setComponentEffect(shadow_.get());
}

void PatchlineComponent::noShadow() { setComponentEffect(nullptr); }

void PatchlineComponent::setMouseIsOver(bool over) {
  if (over)
    shadow();
  else
    noShadow();
  mouseOver_ = over;
  updateBadge();
}

// Safe to call repeatedly: it creates, refreshes or deletes as the cord's state requires. Without
// a layer nothing is made, and a later call tries again. The layer does not own the badge; this
// component deletes it.
void PatchlineComponent::updateBadge() {
  const bool needed =
      cord_ && (object_attr_getobj(cord_, cord_syms().wiretap) != nullptr ||
                object_attr_getlong(cord_, cord_syms().disabled) != 0);
  if (!needed) {
    delete badge_.getComponent();
    badge_ = nullptr;
    return;
  }
  PatchlineBadgeComponent* badge = getBadge();
  if (!badge) {
    juce::Component* layer = patchline_badge_layer(patcherComponent_);
    if (!layer) return;
    badge = new PatchlineBadgeComponent(this);
    badge_ = badge;
    layer->addAndMakeVisible(badge);
  }
  badge->updateComponentBounds();
  // A new number or state can leave the bounds unchanged, so the repaint is asked for explicitly.
  badge->repaint();
}

void PatchlineComponent::notify_linechanged() {
  updateComponentBounds();
  repaint();
  // Must precede the change message: the animation answers that by reading the badge's position
  // along the path.
  updateBadge();
  // The badge and the animation follow the new shape before anything paints them.
  sendSynchronousChangeMessage();
}

// A call while the cord still pulsates restarts the run from the cord's start. Once it stops, an
// existing animation is sent on to the end and deletes itself there, so the next pulsation makes a
// new one.
void PatchlineComponent::updatePulsation() {
  if (cord_ && cord_->pulsate) {
    PatchlineMessageAnimation* animation = getMessageAnimation();
    if (!animation) {
      juce::Component* layer = patchline_badge_layer(patcherComponent_);
      if (!layer) return;
      animation = new PatchlineMessageAnimation(this, getBadge());
      animation_ = animation;
      layer->addAndMakeVisible(animation);
    }
    animation->triggerBreakpointAnimation();
  } else if (PatchlineMessageAnimation* animation = getMessageAnimation()) {
    animation->triggerContinueAnimation();
  }
}

// The bubble points at the badge, so without a badge the message is not shown.
void PatchlineComponent::watchpointGotMessage() {
  PatchlineBadgeComponent* badge = getBadge();
  if (!badge) return;
  badge->repaint();
  patchline_show_watchpoint_message(this);
}

}  // namespace zub::ui
