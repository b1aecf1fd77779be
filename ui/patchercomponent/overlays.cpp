/*
 * Draws the small components that lie over a patcher's boxes and cords: badges, handles, buttons,
 * tinges, targets and a screen that covers it all. All but the screen report their place in canvas
 * units through getBoundsCanvasRelative, and updateComponentBounds brings them to it, so they need
 * a parent before their bounds count. Those tied to a box or a cord look it up again when asked
 * and shrink to an empty rectangle when it is gone. Tinges and cord deleters delete themselves,
 * while the patcher component owns the cord handles, the palette target and the screen. Its
 * methods at the end create them and put them into its layers.
 */
#include "ui/patchercomponent/overlays.h"

#include <algorithm>
#include <cmath>

#include "graphics/path.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/cordgeom.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/popups/jclue.h"

namespace zub::ui {

namespace {

// The canvas rectangle of a component through its zoom controller.
bool overlays_canvas_rect(juce::Component* c, ZoomController* z, double* x, double* y, double* w,
                          double* h) {
  // A component without a parent has no place on the canvas yet. The outputs aren't set in that
  // case, so callers must check the result before using them.
  if (!c || !z || !c->getParentComponent()) return false;
  double x1 = 0, y1 = 0;
  // Both corners are converted and then subtracted, which gives width and height in canvas units
  // at any zoom.
  z->componentPositionToCanvas(c, 0, 0, x, y);
  z->componentPositionToCanvas(c, c->getWidth(), c->getHeight(), &x1, &y1);
  *w = x1 - *x;
  *h = y1 - *y;
  return true;
}

void overlays_zero(double* x, double* y, double* w, double* h) { *x = *y = *w = *h = 0; }

}  // namespace

// ---- Drag-over badge ----

DragoverFeedbackBadgeComponent::DragoverFeedbackBadgeComponent(BoxComponent* box, object* accepting,
                                                               int diameter)
    : ZoomableComponent(box ? box->getZoomController() : nullptr), box_(box), object_(accepting),
      diameter_(float(diameter)) {
  // The badge lets the mouse through, so that it doesn't come between a drag and the box below it.
  setInterceptsMouseClicks(false, false);
  shadow_.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 1, {0, 0}));
  setComponentEffect(&shadow_);
}

void DragoverFeedbackBadgeComponent::getBoundsCanvasRelative(double* x, double* y, double* w,
                                                             double* h) {
  // The badge sits in the box's top right corner, inside its edges: for a box at x 100 with width
  // 80 and a diameter of 20, it starts at x 160.
  double bx = 0, by = 0, bw = 0, bh = 0;
  if (!overlays_canvas_rect(box_, getZoomController(), &bx, &by, &bw, &bh))
    return overlays_zero(x, y, w, h);
  *x = bx + bw - diameter_;
  *y = by;
  *w = *h = diameter_;
}

void DragoverFeedbackBadgeComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
  // The object can be freed while the badge is still up, so it is checked at each paint.
  if (!object_ || !object_valid(object_)) return;
  if (!drawable_) {
    symbol* name = nullptr;
    if (zgetfn(object_, gensym("drawdragoverfeedback")))
      object_method(object_, gensym("drawdragoverfeedback"), &name);
    // Pictures by name come from the drawing library's picture cache, which does not load SVG
    // yet: without one the badge paints nothing and asks again at the next paint.
    (void)name;
    if (!drawable_) return;
  }
  const float d = diameter_;
  g.setColour(juce::Colours::white);
  g.drawEllipse(0, 0, d, d, 3.0f);
  const float d1 = std::max(0.0f, d - 1);
  drawable_->drawWithin(g, {0.5f, 0.5f, d1, d1}, juce::RectanglePlacement::stretchToFit, 1.0f);
}

// ---- Cord end handle ----

PatchlineHandleComponent::PatchlineHandleComponent(PatcherComponent* owner,
                                                   PatchlineComponent* line, long index)
    : ZoomableComponent(owner ? owner->getZoomController() : nullptr), owner_(owner),
      index_(index) {
  // Pressing a handle leaves the keyboard focus where it is.
  setMouseClickGrabsKeyboardFocus(false);
  setWantsKeyboardFocus(false);
  moveHandleToPatchline(line);
}

PatchlineHandleComponent::~PatchlineHandleComponent() {
  // The cord's component can go before the handle does; the safe pointer is then null and there is
  // no listener left to remove.
  if (PatchlineComponent* l = line_.getComponent()) l->removeComponentListener(this);
}

PatchlineComponent* PatchlineHandleComponent::getPatchline() const { return line_.getComponent(); }

// The handle listens to one cord at a time, so it leaves the old one before it joins the new one.
// A null line is allowed and gives empty bounds.
void PatchlineHandleComponent::moveHandleToPatchline(PatchlineComponent* line) {
  if (PatchlineComponent* old = line_.getComponent()) old->removeComponentListener(this);
  line_ = line;
  if (line) line->addComponentListener(this);
  updateComponentBounds();
}

juce::Point<float> PatchlineHandleComponent::placeOnPath(
    double length, bool sourceEnd, juce::Point<float> (*pointAt)(void*, double), void* ctx) {
  // The handle is centred on a 6-unit stretch of the cord, set in from the end by o. At length 100
  // the source stretch runs from 3.6 to 9.6 and the other from 90.4 to 96.4. At length 14, o is 1
  // and the centres lie at 4 and 10, so two circles of radius 3 just touch. Below 12, o turns
  // negative and the stretch reaches beyond the cord's end.
  const double o = length >= 17.4 ? 3.6 : std::max((length - 12) / 2, -3.0);
  const double s = sourceEnd ? std::max(o, 0.0) : (o >= 0 ? length - o - 6 : length);
  juce::Point<float> a, b;
  if (o >= 0) {
    a = pointAt(ctx, s);
    b = pointAt(ctx, s + 6);
  } else {
    const juce::Point<float> p = pointAt(ctx, s);
    // On a short cord the stretch is laid out vertically from the end point. For a cord running 8
    // units straight down, o is -2 and the centres come to 1 and 7 units from its top, still 6
    // apart. The limit of -3 puts the centres on the end points themselves.
    const float of = float(o);
    if (sourceEnd) {
      a = {p.x, p.y + of};
      b = {p.x, p.y + of + 6};
    } else {
      b = {p.x, p.y - of};
      a = {p.x, p.y - of - 6};
    }
  }
  const float dist = a.getDistanceFrom(b);
  // On a curve a and b can be less than 6 apart, so the step of 3 is measured along the straight
  // line between them. If they coincide, a is used and nothing is divided by zero.
  return dist > 0 ? a + (b - a) * (3.0f / dist) : a;
}

void PatchlineHandleComponent::getBoundsCanvasRelative(double* x, double* y, double* w,
                                                       double* h) {
  // New bounds can mean a new centre, so the cached circle is dropped here; hitTest and paint
  // build it again when they need it.
  path_.reset();
  PatchlineComponent* line = line_.getComponent();
  t_jpatchline* cord = line ? line->getCord() : nullptr;
  if (!cord) return overlays_zero(x, y, w, h);
  long ac = 0;
  atom* av = nullptr;
  object_attr_getvalueof(cord, gensym("allpoints"), &ac, &av);
  // Only the number of values is wanted. The array was allocated for this call and is freed at
  // once.
  if (av) sysmem_freeptr(av);
  // Points come as pairs of x and y, so 4 values are 2 points, the least a cord needs to have
  // handles.
  const long n = ac / 2;
  t_jpath* path = jpatchline_getpath(cord);
  if (n < 2 || index_ >= n || !path) return overlays_zero(x, y, w, h);
  const double length = jgraphics_path_getlength(path);
  const bool source = index_ == 0;
  fill_ = source ? juce::Colours::lightgreen.withAlpha(0.3f) : juce::Colours::red.withAlpha(0.3f);
  outline_ = source ? juce::Colours::darkgreen : juce::Colours::darkred;
  centre_ = placeOnPath(
      length, source,
      [](void* ctx, double d) {
        double px = 0, py = 0;
        jgraphics_path_getpointalongpath(static_cast<t_jpath*>(ctx), d, &px, &py);
        return juce::Point<float>(float(px), float(py));
      },
      path);
  *x = centre_.x - 6.0;
  *y = centre_.y - 6.0;
  *w = *h = 12.0;
}

// The circle is in canvas units, which is why paint draws it through the transform. With a radius
// of 3 in bounds 12 units wide, it leaves room for the outline.
void PatchlineHandleComponent::updatePath() {
  path_ = std::make_unique<juce::Path>();
  path_->addEllipse(centre_.x - 3, centre_.y - 3, 6, 6);
}

// Only the circle counts as hit, not the whole 12-unit square, so clicks in the corners reach what
// lies below. The position is converted to canvas units first, because centre_ and the radius of 3
// are in those.
bool PatchlineHandleComponent::hitTest(int x, int y) {
  if (getWidth() == 0 || getHeight() == 0) return false;
  if (!path_) updatePath();
  ZoomController* z = getZoomController();
  if (!z) return false;
  double cx = 0, cy = 0;
  z->componentPositionToCanvas(this, x, y, &cx, &cy);
  return juce::Point<float>(float(cx), float(cy)).getDistanceFrom(centre_) <= 3.0f;
}

void PatchlineHandleComponent::paint(juce::Graphics& g, const juce::AffineTransform& transform) {
  // The handle isn't drawn while it is pressed, which leaves the view of the dragged cord end
  // clear.
  if (isMouseButtonDown() || getWidth() == 0) return;
  if (!path_) updatePath();
  g.setColour(isMouseOver() ? fill_.withAlpha(1.0f) : fill_);
  g.fillPath(*path_, transform);
  g.setColour(outline_);
  g.strokePath(*path_, juce::PathStrokeType(1.0f), transform);
}

void PatchlineHandleComponent::updateMouseCursor() {
  setMouseCursor(juce::ModifierKeys::currentModifiers.isAltDown()
                     ? juce::MouseCursor::CopyingCursor
                     : juce::MouseCursor::NormalCursor);
}

void PatchlineHandleComponent::mouseMove(const juce::MouseEvent& e) {
  updateMouseCursor();
  // The handle doesn't run the gesture itself. Mouse events go on to the patcher component in that
  // component's own coordinates, so a drag is handled there as if it had started there.
  if (owner_) owner_->mouseMove(e.getEventRelativeTo(owner_));
}
void PatchlineHandleComponent::mouseEnter(const juce::MouseEvent&) {
  updateMouseCursor();
  repaint();
}
void PatchlineHandleComponent::mouseExit(const juce::MouseEvent&) { repaint(); }
void PatchlineHandleComponent::mouseDown(const juce::MouseEvent& e) {
  if (owner_) owner_->mouseDown(e.getEventRelativeTo(owner_));
}
void PatchlineHandleComponent::mouseDrag(const juce::MouseEvent& e) {
  if (owner_) owner_->mouseDrag(e.getEventRelativeTo(owner_));
}
void PatchlineHandleComponent::mouseUp(const juce::MouseEvent& e) {
  if (owner_) owner_->mouseUp(e.getEventRelativeTo(owner_));
}

// ---- Inspector button ----

InspectorButtonComponent::InspectorButtonComponent(BoxComponent* box)
    : ZoomableComponent(box ? box->getZoomController() : nullptr), box_(box) {
  shadow_.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, {0, 0}));
  setComponentEffect(&shadow_);
  if (box) box->addComponentListener(this);
  setInterceptsMouseClicks(true, true);
}

InspectorButtonComponent::~InspectorButtonComponent() {
  if (BoxComponent* b = box_.getComponent()) b->removeComponentListener(this);
}

void InspectorButtonComponent::getBoundsCanvasRelative(double* x, double* y, double* w,
                                                       double* h) {
  double bx = 0, by = 0, bw = 0, bh = 0;
  ZoomController* z = getZoomController();
  if (!overlays_canvas_rect(box_.getComponent(), z, &bx, &by, &bw, &bh))
    return overlays_zero(x, y, w, h);
  // Dividing by the zoom keeps the button at 16 pixels on screen: at zoom 2 it is 8 canvas units
  // wide. A zoom of zero or less counts as 1. The controller can't be null here, as the call above
  // fails without one.
  const double zoom = z->getZoom() > 0 ? z->getZoom() : 1.0;
  const double size = 16.0 / zoom;
  *x = bx + 1.5 * BoxComponent::kMargin - size;
  *y = by + bh / 2 - size / 2;
  *w = *h = size;
}

void InspectorButtonComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
  // The circular menu's logo belongs to the box menus, not there yet: a plain round button.
  const float d = 14.0f;
  // Centres the 14-pixel circle in the component: at a width of 16 the offset is 1. The fixed size
  // fits because the bounds don't grow with the zoom.
  const float o = (float(getWidth()) - d) / 2;
  g.setColour(pressed_ ? juce::Colour(0xff3c3c3c)
                       : (isMouseOver() ? juce::Colour(0xff5a5a5a) : juce::Colour(0xff787878)));
  g.fillEllipse(o, o, d, d);
  g.setColour(juce::Colours::white);
  g.drawEllipse(o + 3, o + 3, d - 6, d - 6, 1.5f);
}

// True only for a newobj box whose text is being edited at this moment, so the answer can change
// while the button is up. A box that is gone gives false.
bool InspectorButtonComponent::actionIsObjectList() const {
  BoxComponent* b = box_.getComponent();
  return b && object_classname(b->getBox()) == gensym("newobj") &&
         b->getHost().getCurrentEditBox() == b;
}

void InspectorButtonComponent::mouseEnter(const juce::MouseEvent&) {
  repaint();
  jclue_writemessage("jpatcher", actionIsObjectList() ? "objectlistbutton" : "inspectorbutton");
}
void InspectorButtonComponent::mouseExit(const juce::MouseEvent&) {
  repaint();
  jclue_clear();
}
void InspectorButtonComponent::mouseDown(const juce::MouseEvent&) {
  pressed_ = true;
  repaint();
}
// Dragging off the button releases its look and dragging back presses it again; it repaints only
// when this changes.
void InspectorButtonComponent::mouseDrag(const juce::MouseEvent& e) {
  const bool over = getLocalBounds().contains(e.getPosition());
  if (over != pressed_) {
    pressed_ = over;
    repaint();
  }
}
void InspectorButtonComponent::mouseUp(const juce::MouseEvent&) {
  pressed_ = false;
  repaint();
}

// ---- Tinge ----

TingeComponent::TingeComponent(const t_rect& rect, PatcherComponent* owner)
    : ZoomableComponent(owner ? owner->getZoomController() : nullptr), owner_(owner),
      rect_{rect.x - 4, rect.y - 4, rect.width + 8, rect.height + 8} {
  setInterceptsMouseClicks(false, false);
}

// The rectangle was widened by 4 on each side when the tinge was made, so the colour reaches past
// what it marks: 10, 10, 50, 20 became 6, 6, 58, 28.
void TingeComponent::getBoundsCanvasRelative(double* x, double* y, double* w, double* h) {
  *x = rect_.x;
  *y = rect_.y;
  *w = rect_.width;
  *h = rect_.height;
}

void TingeComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
  ZoomController* z = getZoomController();
  g.setColour(colour_.withAlpha(float(alpha_)));
  // This paints in the component's own pixels, so the corner radius is scaled by hand: 9 at zoom
  // 1, 18 at zoom 2.
  g.fillRoundedRectangle(getLocalBounds().toFloat(), float(9.0 * (z ? z->getZoom() : 1.0)));
}

void TingeComponent::show(const juce::Colour& colour, bool hilite, bool persistent) {
  colour_ = colour;
  updateComponentBounds();
  setVisible(true);
  // The first interval is the time the tinge stays at full strength, longer for a hilite. A
  // persistent one starts no timer and so doesn't fade by itself.
  if (!persistent) startTimer(hilite ? 2500 : 1000);
}

// The first call switches the timer from the waiting time to 100 ms; from then on the alpha falls
// by 0.05 a step, half of the full range in a second. False means that the component has deleted
// itself, so the caller must not touch it again.
bool TingeComponent::step() {
  if (!fading_) {
    fading_ = true;
    startTimer(100);
  }
  repaint();
  if (alpha_ > 0.05) {
    alpha_ -= 0.05;
    return true;
  }
  stopTimer();
  delete this;
  return false;
}

// ---- Palette target ----

PaletteTargetComponent::PaletteTargetComponent(PatcherComponent* owner, int x, int y)
    : ZoomableComponent(owner ? owner->getZoomController() : nullptr), x_(x), y_(y) {
  setInterceptsMouseClicks(false, false);
  startTimer(200);
}

void PaletteTargetComponent::getBoundsCanvasRelative(double* x, double* y, double* w, double* h) {
  *x = x_;
  *y = y_;
  *w = *h = 20;
}

void PaletteTargetComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
  const int w = getWidth(), h = getHeight();
  g.setColour(juce::Colours::red.withAlpha(float(alpha_)));
  g.drawRoundedRectangle(2.0f, 2.0f, float(w - 4), float(h - 4), 6.0f, 4.0f);
  g.fillRoundedRectangle(float(w / 2 - 3), float(h / 2 - 3), 6.0f, 6.0f, 2.0f);
}

void PaletteTargetComponent::step() {
  // The alpha swings between about 0.3 and 0.7. The direction turns only after a limit has been
  // passed, so the value goes slightly beyond it before it comes back.
  alpha_ += alphaStep_;
  if (alpha_ > 0.7)
    alphaStep_ = -0.1;
  else if (alpha_ < 0.3)
    alphaStep_ = 0.1;
  repaint();
}

// ---- Disable screen ----

PatcherComponentDisableScreen::PatcherComponentDisableScreen(juce::Component* patcherComponent)
    : covered_(patcherComponent) {
  // The screen takes the clicks meant for the patcher component, and staying on top keeps it above
  // layers and components added later.
  setInterceptsMouseClicks(true, true);
  setAlwaysOnTop(true);
  if (patcherComponent) {
    setBounds(0, 0, patcherComponent->getWidth(), patcherComponent->getHeight());
    patcherComponent->addComponentListener(this);
  }
}

PatcherComponentDisableScreen::~PatcherComponentDisableScreen() {
  if (juce::Component* c = covered_.getComponent()) c->removeComponentListener(this);
}

void PatcherComponentDisableScreen::paint(juce::Graphics& g) {
  g.fillAll(juce::Colour::fromRGBA(245, 245, 245, juce::uint8(0.7 * 255 + 0.5)));
}

void PatcherComponentDisableScreen::componentMovedOrResized(juce::Component& c, bool, bool resized) {
  // As a child of the covered component the screen starts at 0, 0, so a move needs no answer and
  // only a new size counts.
  if (resized) setBounds(0, 0, c.getWidth(), c.getHeight());
}

// ---- Cord deleter ----

PatchlineDeleterComponent::PatchlineDeleterComponent(PatcherComponent* owner,
                                                     PatchlineComponent* line, int x, int y)
    : ZoomableComponent(owner ? owner->getZoomController() : nullptr), owner_(owner), line_(line),
      x_(x), y_(y) {
  shadow_.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, {0, 0}));
  setComponentEffect(&shadow_);
}

void PatchlineDeleterComponent::getBoundsCanvasRelative(double* x, double* y, double* w,
                                                        double* h) {
  *x = x_;
  *y = y_;
  *w = *h = size_;
}

void PatchlineDeleterComponent::paint(juce::Graphics& g, const juce::AffineTransform& transform) {
  juce::Colour c = juce::Colours::red.withAlpha(0.85f);
  if (pressed_) c = c.darker(0.25f);
  g.setColour(c);
  juce::Path circle;
  circle.addEllipse(0, 0, size_, size_);
  g.fillPath(circle, transform);
  g.setColour(juce::Colours::white);
  g.drawLine(4, 4, size_ - 4, size_ - 4);
  g.drawLine(4, size_ - 4, size_ - 4, 4);
}

// The deleter removes itself when the mouse leaves it. Whoever creates one must allocate it with
// new and not keep a plain pointer to it.
void PatchlineDeleterComponent::mouseExit(const juce::MouseEvent&) { delete this; }

void PatchlineDeleterComponent::mouseDown(const juce::MouseEvent&) {
  pressed_ = true;
  repaint();
}

void PatchlineDeleterComponent::mouseUp(const juce::MouseEvent&) {
  PatchlineComponent* line = line_.getComponent();
  // The cord is copied into a local because line_ is gone after the delete below. Freeing the cord
  // comes last: it makes the patcher component drop the cord's own component as well.
  t_jpatchline* cord = line ? line->getCord() : nullptr;
  delete this;
  if (cord && object_valid(cord)) object_free(cord);
}

// ---- The patcher component's makers ----

juce::Component::SafePointer<TingeComponent> PatcherComponent::tinge(const t_rect& r,
                                                                     juce::Colour colour,
                                                                     bool hilite, bool persistent) {
  auto* t = new TingeComponent(r, this);
  // The overlay layer holds it; it deletes itself when it has faded.
  overlayLayer_->addChildComponent(t);
  // show sets the bounds, so the tinge must already be in its layer. The result is a safe pointer
  // because the tinge can delete itself, after which the pointer reads null.
  t->show(colour, hilite, persistent);
  return t;
}

void PatcherComponent::showTarget(int x, int y) {
  // There is at most one target; the old one goes before the new one is made.
  hideTarget();
  paletteTarget_ = std::make_unique<PaletteTargetComponent>(this, x, y);
  overlayLayer_->addAndMakeVisible(paletteTarget_.get());
  paletteTarget_->updateComponentBounds();
}

void PatcherComponent::hideTarget() { paletteTarget_.reset(); }

void PatcherComponent::setPatcherDisabled(bool disabled) {
  if (!disabled) {
    disableScreen_.reset();
    return;
  }
  // Disabling twice keeps the screen that is already there.
  if (disableScreen_) return;
  disableScreen_ = std::make_unique<PatcherComponentDisableScreen>(this);
  addAndMakeVisible(disableScreen_.get());
}

void PatcherComponent::rebuildPatchlineHandles() {
  // The old handles go first, so a locked patcher or the presentation ends up with none.
  patchlineHandles_.clear();
  if (getLocked() || getPresentation() || !patchingOverlayLayer_) return;
  for (SelectableComponent* c : selectedLines_.items()) {
    auto* line = dynamic_cast<PatchlineComponent*>(c);
    if (!line) continue;
    // End 0 is the cord's source and end 1 its destination, matching the index test in
    // getBoundsCanvasRelative. The bounds are updated again here because the constructor's call
    // came before the handle had a parent.
    for (long end : {0L, 1L}) {
      auto h = std::make_unique<PatchlineHandleComponent>(this, line, end);
      patchingOverlayLayer_->addAndMakeVisible(h.get());
      h->updateComponentBounds();
      patchlineHandles_.push_back(std::move(h));
    }
  }
}

}  // namespace zub::ui
