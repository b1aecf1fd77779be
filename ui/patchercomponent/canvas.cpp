/*
 * Provides the scrolling canvas of a patcher. The viewport scrolls at once or in timed steps, and
 * tells its own moves from the user's by a flag that visibleAreaChanged reads. The content
 * component hands mouse and key events to the patcher component and paints the background, the
 * grid, the device area and the drag overlays. Grid painting first brings a cached tile image up
 * to date, then tiles it over the visible part, or draws the marks one by one when the steps are
 * too wide for a tile. A focus traverser lets boxes in a locked patcher name their neighbours.
 */
#include "ui/patchercomponent/canvas.h"

#include <algorithm>
#include <cmath>

#include "graphics/rounding.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/attranswer.h"
#include "patcher/patchernotify.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/widgets/eventcontexts.h"
#include "ui/widgets/scrollbars.h"

namespace zub::ui {

namespace {

juce::Colour canvas_colour(const t_jrgba& c) {
  auto unit = [](double v) { return std::isnan(v) ? 0.0f : float(std::clamp(v, 0.0, 1.0)); };
  return juce::Colour::fromFloatRGBA(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

uint32_t canvas_default_clock() { return juce::Time::getMillisecondCounter(); }
PatcherViewport::Clock g_canvas_clock = &canvas_default_clock;

int g_canvas_snapmargin = 2;

// The sign-keeping fractional part of a / step, times step, rounded.
int grid_phase(int origin, double step) {
  // An origin of -25 with a step of 10 gives q = -2.5, a fraction of -0.5 and a phase of -5. The
  // step must not be 0; paintGrid checks this first.
  const double q = double(origin) / step;
  return gfx::round_int((q - std::trunc(q)) * step);
}

}  // namespace

GridBrushAxis grid_brush_axis(double step) {
  GridBrushAxis a;
  if (!(step >= kGridMinStep) || !std::isfinite(step)) return a;
  if (step < kGridBrushReach) {
    // A tile holds n whole steps, but its width must be a whole number of pixels; the correction
    // keeps the rounding error for paintGrid. Ten steps of 10.24 make 102.4, so the width is 102
    // and the correction -0.4.
    const double n = double(gfx::round_biased(kGridBrushReach / step));
    a.width = gfx::round_int(n * step);
    a.correction = a.width - n * step;
  } else {
    // Held to what an integer holds; such a step is drawn line by line, not through an image.
    const double s = std::min(step, 1e9);
    a.width = gfx::round_int(s);
    a.correction = a.width - s;
  }
  return a;
}

int boxsnapmargin() { return g_canvas_snapmargin; }
void set_boxsnapmargin(long margin) {
  g_canvas_snapmargin = int(std::clamp(margin, 0L, 1000000L));
}

long patchercomponent_getboxsnapmargin(void*, void*, long* ac, atom** av) {
  return zub::patcher::attr_answer_long(g_canvas_snapmargin, ac, av);
}

long patchercomponent_setboxsnapmargin(void*, void*, long ac, atom* av) {
  if (ac < 1 || !av) return 0;
  const double v = atom_getfloat(av);
  // NaN becomes 0, and the value is clamped while still a double because converting one that a
  // long cannot hold is undefined. A negative margin then ends as 0 in set_boxsnapmargin.
  set_boxsnapmargin(std::isnan(v) ? 0L : long(std::clamp(v, -1e6, 1e6)));
  return 0;
}

// ---- the viewport ----

PatcherViewport::PatcherViewport(PatcherComponent* owner) : owner_(owner) {
  setWantsKeyboardFocus(false);
  setScrollOnDragMode(ScrollOnDragMode::never);
  // Overlay bars when the look and feel asks for them.
  zub::ui::DynamicScrollBarManager::attachTo(*this);
}

PatcherViewport::~PatcherViewport() { stopTimer(); }

void PatcherViewport::lookAndFeelChanged() {
  juce::Viewport::lookAndFeelChanged();
  if (auto* bars = zub::ui::DynamicScrollBarManager::find(*this)) bars->lookAndFeelChanged();
}

void PatcherViewport::setClock(Clock c) { g_canvas_clock = c ? c : &canvas_default_clock; }
uint32_t PatcherViewport::now() { return g_canvas_clock(); }

void PatcherViewport::stopAnimation() {
  stopTimer();
  animEnd_ = 0;
}

void PatcherViewport::setViewPosition(int x, int y) {
  // While an animation runs, a plain move just replaces its target and keeps its end time. Code
  // that must move the view at once during one has to call the juce::Viewport version, as
  // animationStep does.
  if (animEnd_) {
    targetX_ = x;
    targetY_ = y;
    return;
  }
  // visibleAreaChanged is called from inside this move and must find the flag set, or it would
  // count the move as the user's.
  const juce::ScopedValueSetter<bool> moving(moving_, true);
  juce::Viewport::setViewPosition(x, y);
}

void PatcherViewport::setViewPosition(int x, int y, int milliseconds) {
  // Clears animEnd_ first, otherwise the immediate move below would be taken as a new target.
  stopAnimation();
  if (milliseconds <= 0) {
    setViewPosition(x, y);
    return;
  }
  // 0 marks "no animation": an end time that wraps to 0 ends a millisecond later.
  uint32_t end = now() + uint32_t(milliseconds);
  animEnd_ = end ? end : 1;
  targetX_ = x;
  targetY_ = y;
  startTimer(kTimerPeriod);
}

void PatcherViewport::timerCallback() { animationStep(now()); }

void PatcherViewport::animationStep(uint32_t t) {
  if (!animEnd_) return;
  // Unsigned subtraction read as signed stays right when the millisecond counter wraps: an end of
  // 5 seen 5 milliseconds before the wrap leaves 10.
  const int32_t left = int32_t(animEnd_ - t);
  const int32_t steps = left / kTimerPeriod;
  const juce::ScopedValueSetter<bool> moving(moving_, true);
  if (steps > 0) {
    const int cx = getViewPositionX(), cy = getViewPositionY();
    // Moves by an equal share of what is left: 90 pixels with 3 steps to go moves 30. Recomputing
    // the share at each step absorbs a changed target or a late timer.
    const int dx = gfx::round_int(double(targetX_ - cx) / steps);
    const int dy = gfx::round_int(double(targetY_ - cy) / steps);
    // When both shares round to 0, as 4 pixels over 10 steps do, the animation ends early and
    // jumps to the target.
    if (dx != 0 || dy != 0) {
      juce::Viewport::setViewPosition(cx + dx, cy + dy);
      return;
    }
  }
  const int x = targetX_, y = targetY_;
  stopAnimation();
  juce::Viewport::setViewPosition(x, y);
}

void PatcherViewport::constrainVisibleArea() {
  if (!constrain_) return;
  juce::Component* viewed = getViewedComponent();
  if (!viewed) return;
  const int x = viewPositionX(), y = viewPositionY();
  // With content 1000 wide and 400 visible, x is held between 0 and 600; content smaller than the
  // view is held at 0.
  const int maxx = std::max(0, viewed->getWidth() - getMaximumVisibleWidth());
  const int maxy = std::max(0, viewed->getHeight() - getMaximumVisibleHeight());
  const int nx = std::clamp(x, 0, maxx), ny = std::clamp(y, 0, maxy);
  if (nx != x || ny != y) setViewPosition(nx, ny);
}

void PatcherViewport::paint(juce::Graphics& g) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::paint, this);
  juce::Component* viewed = getViewedComponent();
  if (!viewed) return;
  const int vw = getMaximumVisibleWidth(), vh = getMaximumVisibleHeight();
  if (viewed->getWidth() <= vw || viewed->getHeight() <= vh) return;
  // The corner between the two scroll bars.
  g.setColour(findColour(juce::ScrollBar::backgroundColourId, true).withAlpha(1.0f));
  g.fillRect(vw, vh, getWidth() - vw, getHeight() - vh);
}

void PatcherViewport::visibleAreaChanged(const juce::Rectangle<int>&) {
  // A move that is not ours came from the scroll bars or the wheel.
  if (!moving_) userScrolled_ = true;
  if (owner_) {
    if (t_patcherview* v = owner_->getView()) {
      static symbol* const s_notify = gensym("visiblecanvasrectnotify");
      if (zgetfn(v, s_notify)) object_method(v, s_notify);
    }
  }
  // paintGrid fills just the visible rectangle and sets its tiles by the scroll position, so a
  // scroll needs a fresh paint.
  if (juce::Component* viewed = getViewedComponent()) viewed->repaint();
}

void PatcherViewport::mouseWheelMove(const juce::MouseEvent& e,
                                     const juce::MouseWheelDetails& w) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  // Otherwise the next timer step would pull the view back towards the old target.
  stopAnimation();
  juce::Viewport::mouseWheelMove(e, w);
}

// ---- the canvas ----

PatcherContentComponent::PatcherContentComponent(PatcherComponent* owner) : owner_(owner) {
  setWantsKeyboardFocus(true);
  setFocusContainerType(FocusContainerType::keyboardFocusContainer);
}

// Deletes the children still attached, so a child owned elsewhere must be removed before this
// runs.
PatcherContentComponent::~PatcherContentComponent() { deleteAllChildren(); }

// This and the mouse handlers after it hold an event context while the patcher component works,
// and pass the event on unconverted, so its positions stay relative to this canvas.
void PatcherContentComponent::mouseMove(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  owner_->mouseMove(e);
}
void PatcherContentComponent::mouseEnter(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  owner_->mouseEnter(e);
}
void PatcherContentComponent::mouseExit(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  owner_->mouseExit(e);
}
void PatcherContentComponent::mouseDown(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  owner_->mouseDown(e);
}
void PatcherContentComponent::mouseDrag(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  owner_->mouseDrag(e);
}
void PatcherContentComponent::mouseUp(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  owner_->mouseUp(e);
}
void PatcherContentComponent::mouseDoubleClick(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  owner_->mouseDoubleClick(e);
}

std::unique_ptr<juce::ComponentTraverser> PatcherContentComponent::createKeyboardFocusTraverser() {
  return std::make_unique<PatcherKeyboardFocusTraverser>(owner_);
}

bool PatcherContentComponent::keyPressed(const juce::KeyPress& key) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::keyboard, this);
  return owner_->keyPressedFromContentComponent(key);
}

bool PatcherContentComponent::keyStateChanged(bool) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::keyboard, this);
  owner_->keyStateChangedFromContentComponent(false);
  return false;
}

// Rebuilds the tile when there is none, or when the zoomed steps, the line or dot style, or the
// background colour differ from those it was made with. The results are left in stepX_, stepY_,
// direct_ and brush_ for paintGrid.
void PatcherContentComponent::makeGridBrushImageCurrent() {
  t_jpatcher* p = owner_->getPatcher();
  t_jrgba bg{1, 1, 1, 1};
  if (!p || jpatcher_get_editing_bgcolor(p, &bg) != 0) bg = t_jrgba{1, 1, 1, 1};
  const juce::Colour colour = canvas_colour(bg);
  double gx = 0, gy = 0;
  if (p) jpatcher_get_gridsize(p, &gx, &gy);
  if (!(gx != 0) || !(gy != 0)) {
    // Zero, or NaN: no grid.
    stepX_ = stepY_ = 0;
    return;
  }
  const double zoom = owner_->getZoomFactor();
  const double sx = gx * zoom, sy = gy * zoom;
  if (!(sx > 0) || !(sy > 0)) return;
  t_patcherview* v = owner_->getView();
  const bool lines = v && v->v_grid;
  if (brush_.isValid() || direct_) {
    // stepX_ is 0 after a spell without a grid and sx is above 0 here, so a returning grid does
    // not pass as current.
    if (sx == stepX_ && sy == stepY_ && lines == lines_ && colour == brushColour_) return;
  }
  stepX_ = sx;
  stepY_ = sy;
  lines_ = lines;
  brushColour_ = colour;
  const GridBrushAxis ax = grid_brush_axis(sx), ay = grid_brush_axis(sy);
  corrX_ = ax.correction;
  corrY_ = ay.correction;
  brush_ = juce::Image();
  // Steps too small draw nothing; steps too large are drawn directly.
  if (ax.width == 0 || ay.width == 0) {
    direct_ = false;
    stepX_ = stepY_ = 0;
    return;
  }
  direct_ = sx > kGridBrushReach || sy > kGridBrushReach;
  if (direct_) return;
  // Cleared to transparent, so the background already painted shows between the marks.
  brush_ = juce::Image(juce::Image::ARGB, ax.width, ay.width, true);
  juce::Graphics g(brush_);
  if (lines) {
    g.setColour(colour.contrasting(0.1f));
    for (int k = 0;; ++k) {
      // Rounded from k * sx and not summed up, so errors do not pile up: a step of 10.24 gives 0,
      // 10, 20, 31, 41.
      const int x = gfx::round_int(k * sx);
      if (x >= ax.width) break;
      g.fillRect(x, 0, 1, ay.width);
    }
    for (int k = 0;; ++k) {
      const int y = gfx::round_int(k * sy);
      if (y >= ay.width) break;
      g.fillRect(0, y, ax.width, 1);
    }
  } else {
    const juce::Colour dot = colour.contrasting(0.2f);
    for (int j = 0;; ++j) {
      const int y = gfx::round_int(j * sy);
      if (y >= ay.width) break;
      for (int k = 0;; ++k) {
        const int x = gfx::round_int(k * sx);
        if (x >= ax.width) break;
        brush_.setPixelAt(x, y, dot);
      }
    }
  }
}

void PatcherContentComponent::paintGridDirectly(juce::Graphics& g, juce::Point<int> origin,
                                                juce::Rectangle<int> visible) {
  // Only the few lines that cross the visible area.
  const double x0 = std::floor((visible.getX() - origin.x) / stepX_);
  const double y0 = std::floor((visible.getY() - origin.y) / stepY_);
  if (lines_) {
    g.setColour(brushColour_.contrasting(0.1f));
    for (double k = x0;; ++k) {
      const double x = origin.x + k * stepX_;
      if (x >= visible.getRight()) break;
      g.fillRect(float(gfx::round_int(x)), float(visible.getY()), 1.0f, float(visible.getHeight()));
    }
    for (double k = y0;; ++k) {
      const double y = origin.y + k * stepY_;
      if (y >= visible.getBottom()) break;
      g.fillRect(float(visible.getX()), float(gfx::round_int(y)), float(visible.getWidth()), 1.0f);
    }
  } else {
    g.setColour(brushColour_.contrasting(0.2f));
    for (double j = y0;; ++j) {
      const double y = origin.y + j * stepY_;
      if (y >= visible.getBottom()) break;
      for (double k = x0;; ++k) {
        const double x = origin.x + k * stepX_;
        if (x >= visible.getRight()) break;
        g.fillRect(gfx::round_int(x), gfx::round_int(y), 1, 1);
      }
    }
  }
}

void PatcherContentComponent::paintGrid(juce::Graphics& g, juce::Point<int> origin) {
  makeGridBrushImageCurrent();
  if (!(stepX_ > 0) || !(stepY_ > 0)) return;
  PatcherViewport* vp = owner_->getViewport();
  const int scrollx = vp ? vp->viewPositionX() : 0, scrolly = vp ? vp->viewPositionY() : 0;
  const int vw = vp ? vp->getMaximumVisibleWidth() : getWidth();
  const int vh = vp ? vp->getMaximumVisibleHeight() : getHeight();
  const juce::Rectangle<int> visible(scrollx, scrolly, vw, vh);
  if (direct_) {
    paintGridDirectly(g, origin, visible);
    return;
  }
  if (!brush_.isValid()) return;
  const int px = grid_phase(origin.x, stepX_), py = grid_phase(origin.y, stepY_);
  // Each whole tile scrolled past is off by the correction, so the start is shifted by the sum.
  // With tiles 102 wide and a correction of -0.4, a scroll of 1020 passes 10 tiles and moves the
  // pattern by +4, to where ten true widths of 102.4 would end.
  const int ax = px - gfx::round_int(corrX_ * double(scrollx / brush_.getWidth()));
  const int ay = py - gfx::round_int(corrY_ * double(scrolly / brush_.getHeight()));
  g.setTiledImageFill(brush_, ax, ay, 1.0f);
  g.fillRect(visible);
}

void PatcherContentComponent::paint(juce::Graphics& g) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::paint, this);
  t_jpatcher* p = owner_->getPatcher();
  t_patcherview* v = owner_->getView();
  if (!p) return;
  // A locked patcher shows a plain background, without grid or device area.
  if (owner_->getLocked()) {
    t_jrgba bg{1, 1, 1, 1};
    jpatcher_get_bgcolor(p, &bg);
    object* holder = nullptr;
    static symbol* const s_getholder = gensym("getholder");
    if (v && zgetfn(v, s_getholder)) object_method(v, s_getholder, &holder);
    if (!holder) jpatcher_bgcolor_override(p, &bg);
    g.fillAll(canvas_colour(bg));
    return;
  }
  t_jrgba ebg{1, 1, 1, 1};
  if (jpatcher_get_editing_bgcolor(p, &ebg) != 0) ebg = t_jrgba{1, 1, 1, 1};
  const juce::Colour bg = canvas_colour(ebg);
  int ox = 0, oy = 0;
  owner_->canvasToComponentPosition(this, 0.0, 0.0, &ox, &oy);
  const juce::Point<int> origin(ox, oy);

  // The device area shows in the view the patcher opens in.
  const bool presentation = owner_->getPresentation();
  const bool shown = presentation == (p->p_openinpresentation != 0);
  // A device size that is 0, negative or NaN falls back to the patcher's open rectangle, axis by
  // axis.
  double dw = p->p_devicewidth, dh = p->p_deviceheight;
  if (!(dw > 0)) dw = p->p_openrect.width;
  if (!(dh > 0)) dh = p->p_openrect.height;
  const bool sized = shown && dw > 0 && dh > 0;
  juce::Point<int> far(getWidth(), getHeight());
  if (sized) {
    int fx = 0, fy = 0;
    owner_->canvasToComponentPosition(this, std::min(dw, 1e6), std::min(dh, 1e6), &fx, &fy);
    far = {fx == 0 ? getWidth() : fx, fy == 0 ? getHeight() : fy};
  }
  // The maxima keep a far corner that falls before the origin from turning the rectangle inside
  // out.
  const juce::Rectangle<int> device = juce::Rectangle<int>::leftTopRightBottom(
      origin.x, origin.y, std::max(origin.x, far.x), std::max(origin.y, far.y));
  if (sized) {
    g.setColour(bg.contrasting(0.05f));
    juce::RectangleList<int> outside(getLocalBounds());
    outside.subtract(device);
    g.fillRectList(outside);
    g.setColour(bg);
    g.fillRect(device);
  } else {
    g.fillAll(bg);
  }
  paintGrid(g, origin);
  if (sized) {
    g.setColour(bg.contrasting(0.7f));
    g.drawRect(device.expanded(1), 1);
  }
}

void PatcherContentComponent::paintOverChildren(juce::Graphics& g) {
  if (owner_->isRubberBandActive()) {
    // The band is kept in the world component's coordinates, so that component's position is added
    // to bring it to this canvas.
    const juce::Rectangle<int> band =
        owner_->getRubberBand() + owner_->getWorldComponent()->getPosition();
    g.setColour(juce::Colours::white);
    g.drawRect(band, 1);
    g.setColour(juce::Colour::fromFloatRGBA(0.35f, 0.55f, 0.9f, 0.35f));
    g.fillRect(band);
  }
  if (owner_->isDragAndDropActive()) {
    PatcherViewport* vp = owner_->getViewport();
    const juce::Rectangle<int> visible =
        vp ? juce::Rectangle<int>(vp->viewPositionX(), vp->viewPositionY(),
                                  vp->getMaximumVisibleWidth(), vp->getMaximumVisibleHeight())
           : getLocalBounds();
    g.setColour(juce::Colours::mediumblue.withAlpha(0.25f));
    g.drawRect(visible, 6);
  }
}

// ---- keyboard focus order ----

namespace {

// Asks the focused box for a neighbour's name by message and finds that box. A null result leaves
// the choice to the caller: the patcher is unlocked, the component belongs to no box, the box does
// not answer, the name is empty or unknown, or the target does not take focus.
juce::Component* canvas_focus_target(PatcherComponent* owner, juce::Component* current,
                                     const char* selector) {
  if (!owner || !owner->getLocked()) return nullptr;
  BoxComponent* bc = BoxComponent::fromComponent(current);
  if (!bc) return nullptr;
  t_jbox* b = bc->getBox();
  t_jpatcher* p = owner->getPatcher();
  if (!b || !p) return nullptr;
  symbol* s = gensym(selector);
  if (!zgetfn(b, s)) return nullptr;
  auto* name = static_cast<symbol*>(object_method(b, s));
  if (!name || !name->name || !*name->name) return nullptr;
  // A name is tried before an id, so a box's name wins over another box's id.
  t_jbox* target = jpatcher_getnamedbox(p, name);
  if (!target) target = jpatcher_getboxfromid(p, name);
  BoxComponent* tc = target ? owner->boxComponentOf(target) : nullptr;
  return tc && tc->getWantsKeyboardFocus() ? tc : nullptr;
}

}  // namespace

juce::Component* PatcherKeyboardFocusTraverser::getNextComponent(juce::Component* current) {
  if (juce::Component* c = canvas_focus_target(owner_, current, "nextfocus")) return c;
  // Without a named neighbour, going forward returns to the canvas, and going backward to the
  // patcher component itself.
  return owner_ ? owner_->getContent() : nullptr;
}

juce::Component* PatcherKeyboardFocusTraverser::getPreviousComponent(juce::Component* current) {
  if (juce::Component* c = canvas_focus_target(owner_, current, "prevfocus")) return c;
  return owner_;
}

// ---- the containers ----

PatcherWorldComponent::PatcherWorldComponent() { setInterceptsMouseClicks(false, true); }

PatcherLayerComponent::PatcherLayerComponent(PatcherComponent* owner) : owner_(owner) {
  // As in the world component, clicks on empty areas pass to what lies behind while the children
  // still receive theirs.
  setInterceptsMouseClicks(false, true);
}

}  // namespace zub::ui
