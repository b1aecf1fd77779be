/*
 * Replaces a viewport's own scroll bars with overlay bars that appear while the user scrolls or
 * points at them and then fade out. One DynamicScrollBarManager per viewport owns the overlays,
 * and refresh copies range and position from the viewport into them. An axis is "latently visible"
 * when its content is larger than the view; only then do wheel, mouse or keys bring its bar up.
 * DSBMMouseListener notes the activity and runs the timer that decides when to hide, while the
 * manager's own timer does the fading. The default look and feel decides whether the overlays are
 * used or the classic bars stay.
 */
#include "ui/widgets/scrollbars.h"

#include <cmath>
#include <map>

#include "graphics/gui/lookandfeel.h"

namespace zub::ui {

using namespace juce;

namespace {

// Activity younger than this counts as scrolling now; the indicator timer's period; the fade.
constexpr uint32_t kScrollbarsActivityWindow = 401;
// An age of 400 ms still counts as active, so with punctual ticks the bars begin to go at the
// fifth tick, 500 ms after the last activity.
constexpr int kScrollbarsTickMs = 100;
constexpr int kScrollbarsFadeMs = 250;
// Gives a fade of 250 ms about ten steps.
constexpr int kScrollbarsFadeTickMs = 25;

// The program's look and feel answers from the scroll-bar preference; one without the answer
// keeps the classic bars.
template <class LookAndFeelType>
bool scrollbars_mode_of(LookAndFeelType& lf) {
  // Checked at compile time: for a type without the method, the call is never compiled and the
  // answer is false.
  if constexpr (requires { lf.getViewportMouseoverScrollMode(); })
    return lf.getViewportMouseoverScrollMode();
  else
    return false;
}

// A look and feel of another type answers false, which keeps the classic bars.
bool scrollbars_default_query(LookAndFeel& lf) {
  auto* zub_lf = dynamic_cast<zub::gui::ZubLookAndFeel*>(&lf);
  return zub_lf && scrollbars_mode_of(*zub_lf);
}

DynamicScrollBarManager::ScrollModeQuery g_scrollbars_query = &scrollbars_default_query;
// Empty means the toolkit's millisecond counter; see DynamicScrollBarManager::now.
DynamicScrollBarManager::Clock g_scrollbars_clock;

// Every attached manager by its viewport. Main thread only.
std::map<const Viewport*, DynamicScrollBarManager*>& scrollbars_managers() {
  // The map is never destroyed, so a manager that goes away late in the program's exit can still
  // erase its entry.
  static auto* managers = new std::map<const Viewport*, DynamicScrollBarManager*>();
  return *managers;
}

// Asks the default look and feel, not one set on a single viewport.
bool scrollbars_wants_overlay() {
  return g_scrollbars_query && g_scrollbars_query(LookAndFeel::getDefaultLookAndFeel());
}

// The wheel amount counts when it is not zero (a not-a-number counts too).
bool scrollbars_moves(float amount) {
  return amount != 0.0f || std::isnan(amount);
}

}  // namespace

// ---- the mouse listener ----

DSBMMouseListener::DSBMMouseListener(DynamicScrollBarManager& m) : manager(m) {
  // True includes the viewport's nested children, so moves and wheel turns over the content are
  // seen as well.
  manager.getViewport().addMouseListener(this, true);
  manager.getViewport().addComponentListener(this);
}

// Still uses the viewport, so the listener has to be destroyed while the manager's reference to it
// is usable.
DSBMMouseListener::~DSBMMouseListener() {
  stopTimer();
  manager.getViewport().removeMouseListener(this);
  manager.getViewport().removeComponentListener(this);
}

// Marks the start or continuation of scrolling: notes the size and time that timerCallback
// compares with and restarts the timer. While the indicator counts as showing, showIndicator
// refuses to hide a bar.
void DSBMMouseListener::startIndicator() {
  savedWidth = manager.getViewport().getWidth();
  savedHeight = manager.getViewport().getHeight();
  lastActivity = DynamicScrollBarManager::now();
  manager.setIndicatorShowing(true);
  startTimer(kScrollbarsTickMs);
}

// Shows the bar under the pointer and hides the one that is not. While the scroll indicator is up
// no bar is hidden from here. With `inside` false neither bar counts as pointed at.
void DSBMMouseListener::checkVisibility(const MouseEvent& e, bool inside) {
  Viewport& view = manager.getViewport();
  // Events may come from a child, so the position is converted to the viewport's coordinates, in
  // which the bar bounds are given.
  const Point<int> at = e.getEventRelativeTo(&view).getPosition();
  ScrollBar& h = manager.getHorizontalScrollBar();
  ScrollBar& v = manager.getVerticalScrollBar();
  const bool overH = inside && manager.getHorizontalScrollBarVisibleOrLatentlyVisible() &&
                     h.getBounds().contains(at);
  const bool overV = inside && manager.getVerticalScrollBarVisibleOrLatentlyVisible() &&
                     v.getBounds().contains(at);
  if (!manager.isIndicatorShowing()) manager.showHorizontalScrollIndicator(overH, 0);
  if (overV)
    manager.showVerticalScrollIndicator(true, 0);
  else if (!manager.isIndicatorShowing())
    manager.showVerticalScrollIndicator(false, 0);
}

void DSBMMouseListener::mouseMove(const MouseEvent& e) {
  checkVisibility(e, true);
}
void DSBMMouseListener::mouseEnter(const MouseEvent& e) {
  checkVisibility(e, true);
}
void DSBMMouseListener::mouseExit(const MouseEvent& e) {
  checkVisibility(e, false);
}
void DSBMMouseListener::mouseDown(const MouseEvent&) {
  // Keeps isScrollingNow true for as long as the button is held, so a refresh in the middle of a
  // drag does not hide the bars.
  buttonDown = true;
}

void DSBMMouseListener::mouseUp(const MouseEvent& e) {
  buttonDown = false;
  checkVisibility(e, false);
}

// Looks at each axis on its own; one that needs no bar ignores the wheel. The listener only
// watches here and leaves the scrolling to the viewport.
void DSBMMouseListener::mouseWheelMove(const MouseEvent&, const MouseWheelDetails& wheel) {
  bool handled = false;
  if (scrollbars_moves(wheel.deltaX) && manager.getHorizontalScrollBarVisibleOrLatentlyVisible()) {
    manager.setIndicatorShowing(false);
    if (!manager.getHorizontalScrollBar().isVisible())
      manager.showHorizontalScrollIndicator(true, 0);
    handled = true;
  }
  if (scrollbars_moves(wheel.deltaY) && manager.getVerticalScrollBarVisibleOrLatentlyVisible()) {
    manager.setIndicatorShowing(false);
    if (!manager.getVerticalScrollBar().isVisible()) manager.showVerticalScrollIndicator(true, 0);
    handled = true;
  }
  // One call serves both axes, since they share the activity time and the timer.
  if (handled) startIndicator();
}

// A resize ends the indicator at once: timerCallback finds a size other than the saved one and
// hides without waiting.
void DSBMMouseListener::componentMovedOrResized(Component&, bool, bool wasResized) {
  if (wasResized && manager.isIndicatorShowing()) timerCallback();
}

void DSBMMouseListener::timerCallback() {
  Viewport& view = manager.getViewport();
  // The size saved by startIndicator. With it unchanged and the activity recent, the timer simply
  // waits for its next tick.
  const bool sameSize = view.getWidth() == savedWidth && view.getHeight() == savedHeight;
  if (sameSize &&
      uint32_t(DynamicScrollBarManager::now() - lastActivity) < kScrollbarsActivityWindow)
    return;
  stopTimer();
  // Has to come before the two hide calls, because showIndicator ignores a hide while the
  // indicator is showing.
  manager.setIndicatorShowing(false);
  // Fades only when the size is unchanged and the axis still needs its bar; otherwise a duration
  // of 0 hides it at once.
  manager.showVerticalScrollIndicator(
      false,
      sameSize && manager.getVerticalScrollBarVisibleOrLatentlyVisible() ? kScrollbarsFadeMs : 0);
  manager.showHorizontalScrollIndicator(
      false,
      sameSize && manager.getHorizontalScrollBarVisibleOrLatentlyVisible() ? kScrollbarsFadeMs : 0);
  view.repaint();
}

// ---- the manager ----

void DynamicScrollBarManager::setMouseoverScrollModeQuery(ScrollModeQuery query) {
  // A null query restores the default one.
  g_scrollbars_query = query ? query : &scrollbars_default_query;
}

void DynamicScrollBarManager::setClock(Clock clock) {
  g_scrollbars_clock = std::move(clock);
}

uint32_t DynamicScrollBarManager::now() {
  return g_scrollbars_clock ? g_scrollbars_clock() : Time::getApproximateMillisecondCounter();
}

// Makes the manager for a viewport, or returns the one it already has. The caller does not own it:
// it deletes itself when the viewport is deleted. It is entered in the map before
// lookAndFeelChanged picks its mode.
DynamicScrollBarManager& DynamicScrollBarManager::attachTo(Viewport& viewport) {
  if (DynamicScrollBarManager* m = find(viewport)) return *m;
  auto* m = new DynamicScrollBarManager(viewport);
  scrollbars_managers()[&viewport] = m;
  m->lookAndFeelChanged();
  return *m;
}

DynamicScrollBarManager* DynamicScrollBarManager::find(const Viewport& viewport) {
  auto& all = scrollbars_managers();
  auto it = all.find(&viewport);
  return it == all.end() ? nullptr : it->second;
}

void DynamicScrollBarManager::lookAndFeelChangedForAll() {
  // The loop walks the live map, so lookAndFeelChanged must not attach or delete managers.
  for (auto& [view, m] : scrollbars_managers()) m->lookAndFeelChanged();
}

DynamicScrollBarManager::DynamicScrollBarManager(Viewport& v)
    : horizontalScrollBar(std::make_unique<ScrollBar>(false)),
      verticalScrollBar(std::make_unique<ScrollBar>(true)),
      viewport(v) {
  for (ScrollBar* bar : {horizontalScrollBar.get(), verticalScrollBar.get()}) {
    // Auto-hide is off so that only the manager decides when a bar is seen.
    bar->setAutoHide(false);
    bar->setAlwaysOnTop(true);
    bar->addListener(this);
    // Adds the bar without making it visible.
    viewport.addChildComponent(bar);
  }
  viewport.addComponentListener(this);
  viewport.addKeyListener(this);
  // The viewport's own bars report movements of the view that did not start at an overlay;
  // scrollBarMoved answers them with a refresh.
  viewport.getHorizontalScrollBar().addListener(this);
  viewport.getVerticalScrollBar().addListener(this);
  // The viewport's first child holds the viewed component.
  holder_ = viewport.getNumChildComponents() > 0 ? viewport.getChildComponent(0) : nullptr;
  if (holder_) holder_->addComponentListener(this);
  hookViewedComponent();
}

DynamicScrollBarManager::~DynamicScrollBarManager() {
  stopTimer();
  // Goes early, as its destructor reaches the viewport through this manager.
  mouseListener.reset();
  scrollbars_managers().erase(&viewport);
  // The viewed component is held weakly, so one that has already been deleted reads as null and is
  // skipped.
  if (Component* c = viewed_.getComponent()) c->removeComponentListener(this);
  if (holder_) holder_->removeComponentListener(this);
  // A viewport being deleted is down to its Component part: its own bars are gone.
  if (!viewportDying_) {
    viewport.getHorizontalScrollBar().removeListener(this);
    viewport.getVerticalScrollBar().removeListener(this);
  }
  viewport.removeKeyListener(this);
  viewport.removeComponentListener(this);
}

void DynamicScrollBarManager::componentBeingDeleted(Component& c) {
  if (&c == &viewport) {
    holder_ = nullptr;
    viewportDying_ = true;
    // Must be the last step, since no member may be touched after it. It also means a manager has
    // to live on the heap, as attachTo makes it.
    delete this;
  } else if (&c == holder_) {
    holder_ = nullptr;
  }
}

// Moves the listener to the component now being viewed. An unchanged one returns early, so it is
// never registered twice in a row, and null is accepted as "nothing viewed".
void DynamicScrollBarManager::hookViewedComponent() {
  Component* now = viewport.getViewedComponent();
  if (now == viewed_.getComponent()) return;
  if (Component* old = viewed_.getComponent()) old->removeComponentListener(this);
  viewed_ = now;
  if (now) now->addComponentListener(this);
}

// Switches between overlays and classic bars; asking for the current mode does nothing.
void DynamicScrollBarManager::enableDynamicScrolling(bool on) {
  if (on == enabled) return;
  enabled = on;
  if (on) {
    // Remembers which bars the owner wanted, both to give them back when switched off and to know
    // which axes may scroll.
    ownBarsVertical_ = viewport.isVerticalScrollBarShown();
    ownBarsHorizontal_ = viewport.isHorizontalScrollBarShown();
    // The first two arguments hide the viewport's bars; the last two still allow scrolling without
    // a bar on the axes that had one.
    viewport.setScrollBarsShown(false, false, ownBarsVertical_, ownBarsHorizontal_);
    mouseListener = std::make_unique<DSBMMouseListener>(*this);
    verticalScrollBar->setVisible(false);
    horizontalScrollBar->setVisible(false);
  } else {
    mouseListener.reset();
    indicatorShowing = false;
    // Running fades are dropped and the alpha set back to 1 below, so a half-faded bar is not left
    // over for the next time.
    verticalFade = horizontalFade = Fade{};
    stopTimer();
    verticalScrollBar->setVisible(false);
    horizontalScrollBar->setVisible(false);
    verticalScrollBar->setAlpha(1.0f);
    horizontalScrollBar->setAlpha(1.0f);
    viewport.setScrollBarsShown(ownBarsVertical_, ownBarsHorizontal_);
  }
  refresh();
}

void DynamicScrollBarManager::lookAndFeelChanged() {
  enableDynamicScrolling(scrollbars_wants_overlay());
  // enableDynamicScrolling returns early when the mode is unchanged, so the bars are refreshed
  // here in that case.
  refresh();
}

bool DynamicScrollBarManager::isScrollingNow() const {
  if (!enabled || !mouseListener) return false;
  // Unsigned subtraction stays right when the counter wraps: from 4294967246 to 50 it gives 100.
  return mouseListener->buttonDown ||
         uint32_t(now() - mouseListener->lastActivity) < kScrollbarsActivityWindow;
}

// Hides idle overlays, records the new needs and briefly shows a bar that has just become needed,
// so the user learns that there is more to see. An axis that was needed before is not shown again.
void DynamicScrollBarManager::updateDynamicScrolling(bool horizontalNeeded, bool verticalNeeded) {
  if (!isScrollingNow()) {
    // With dynamic scrolling off the viewport's own bars show what is needed; the overlays rest.
    showIndicator(*horizontalScrollBar, false, 0);
    showIndicator(*verticalScrollBar, false, 0);
  }
  if (!enabled) return;
  const bool wasH = horizontalLatentlyVisible, wasV = verticalLatentlyVisible;
  horizontalLatentlyVisible = horizontalNeeded;
  verticalLatentlyVisible = verticalNeeded;
  auto worth = [](const ScrollBar& bar) {
    const double visible = bar.getCurrentRangeSize();
    // A view of 200 over content of 500 qualifies; a view of size 0, not yet laid out, does not.
    return bar.getRangeLimit().getLength() > visible && visible > 0.0;
  };
  if (!wasH && horizontalNeeded && worth(*horizontalScrollBar)) {
    showHorizontalScrollIndicator(true, 0);
    if (mouseListener) mouseListener->startIndicator();
  }
  if (!wasV && verticalNeeded && worth(*verticalScrollBar)) {
    showVerticalScrollIndicator(true, 0);
    if (mouseListener) mouseListener->startIndicator();
  }
}

// The one gate through which the overlays are shown and hidden while dynamic scrolling is on.
// Showing is immediate and cancels a fade; hiding can be refused, faded or immediate, and a
// request for the present state does nothing.
void DynamicScrollBarManager::showIndicator(ScrollBar& bar, bool show, int fadeMilliseconds) {
  Fade& fade = &bar == verticalScrollBar.get() ? verticalFade : horizontalFade;
  if (!show && indicatorShowing) return;
  if (show && fade.running) {
    // Shown again while fading: back to full strength.
    fade.running = false;
    bar.setAlpha(1.0f);
  }
  if (bar.isVisible() == show) return;
  if (!show && fadeMilliseconds > 0) {
    // A second request to hide lets the running fade go on instead of starting it over.
    if (fade.running) return;
    fade = Fade{true, now(), fadeMilliseconds};
    startTimer(kScrollbarsFadeTickMs);
    // The bar stays visible during the fade; timerCallback hides it at the end.
    return;
  }
  // Also reached by a hide with duration 0, which cuts a running fade short.
  fade.running = false;
  bar.setAlpha(1.0f);
  bar.setVisible(show);
}

void DynamicScrollBarManager::showVerticalScrollIndicator(bool show, int fadeMilliseconds) {
  showIndicator(*verticalScrollBar, show, fadeMilliseconds);
}

void DynamicScrollBarManager::showHorizontalScrollIndicator(bool show, int fadeMilliseconds) {
  showIndicator(*horizontalScrollBar, show, fadeMilliseconds);
}

bool DynamicScrollBarManager::isFading(const ScrollBar& bar) const {
  return (&bar == verticalScrollBar.get() ? verticalFade : horizontalFade).running;
}

// Advances the fades and stops the timer when none is left running.
void DynamicScrollBarManager::timerCallback() {
  bool any = false;
  for (auto [bar, fade] : {std::pair{verticalScrollBar.get(), &verticalFade},
                           std::pair{horizontalScrollBar.get(), &horizontalFade}}) {
    if (!fade->running) continue;
    const uint32_t elapsed = now() - fade->start;
    if (elapsed >= uint32_t(fade->duration)) {
      fade->running = false;
      // Hidden before the alpha returns to 1, so the bar does not flash at full strength; the next
      // show then starts opaque.
      bar->setVisible(false);
      bar->setAlpha(1.0f);
    } else {
      // After 100 of 250 ms the alpha is 1 - 0.4 = 0.6.
      bar->setAlpha(1.0f - float(elapsed) / float(fade->duration));
      any = true;
    }
  }
  if (!any) stopTimer();
}

// Does the work of both timers by hand. The listener goes first, so a hide it starts is already
// known to the fade step.
void DynamicScrollBarManager::tick() {
  if (mouseListener && mouseListener->isTimerRunning()) mouseListener->timerCallback();
  timerCallback();
}

// Brings up the bar for a key press and restarts the activity time, just as the wheel does.
void DynamicScrollBarManager::keyboardScroll(ScrollBar& bar, bool latentlyVisible) {
  if (!enabled || !latentlyVisible) return;
  indicatorShowing = false;
  if (!bar.isVisible()) showIndicator(bar, true, 0);
  if (mouseListener) mouseListener->startIndicator();
}

void DynamicScrollBarManager::updateVerticalDynamicScrollingForKeyboardEvent() {
  keyboardScroll(*verticalScrollBar, verticalLatentlyVisible);
}

void DynamicScrollBarManager::updateHorizontalDynamicScrollingForKeyboardEvent() {
  keyboardScroll(*horizontalScrollBar, horizontalLatentlyVisible);
}

// Sends scrolling keys to the overlay bar of a needed axis. False lets the key travel on.
bool DynamicScrollBarManager::keyPressed(const KeyPress& key, Component*) {
  if (!enabled) return false;  // the viewport's own bars take the keys
  const int code = key.getKeyCode();
  const bool upDown = code == KeyPress::upKey || code == KeyPress::downKey ||
                      code == KeyPress::pageUpKey || code == KeyPress::pageDownKey ||
                      code == KeyPress::homeKey || code == KeyPress::endKey;
  const bool leftRight = code == KeyPress::leftKey || code == KeyPress::rightKey;
  // The bar tells its listeners later: the view follows it at once.
  if (upDown && verticalLatentlyVisible) {
    // The bar is shown before it gets the key, because a hidden ScrollBar does not act on keys.
    updateVerticalDynamicScrollingForKeyboardEvent();
    const bool used = verticalScrollBar->keyPressed(key);
    viewport.setViewPosition(viewport.getViewPositionX(),
                             roundToInt(verticalScrollBar->getCurrentRangeStart()));
    return used;
  }
  // Up, down, page, home and end get here only when the vertical axis needs no bar; they then move
  // the view sideways. Left and right always use this axis.
  if ((upDown || leftRight) && horizontalLatentlyVisible) {
    updateHorizontalDynamicScrollingForKeyboardEvent();
    const bool used = horizontalScrollBar->keyPressed(key);
    viewport.setViewPosition(roundToInt(horizontalScrollBar->getCurrentRangeStart()),
                             viewport.getViewPositionY());
    return used;
  }
  return false;
}

// A moved overlay moves the view, and each axis keeps the other's position. A report from the
// viewport's own bars goes the other way and updates the overlays. Reports during a refresh are
// ignored, which breaks the circle between the two.
void DynamicScrollBarManager::scrollBarMoved(ScrollBar* bar, double newRangeStart) {
  if (syncing_) return;
  if (bar == horizontalScrollBar.get())
    viewport.setViewPosition(roundToInt(newRangeStart), viewport.getViewPositionY());
  else if (bar == verticalScrollBar.get())
    viewport.setViewPosition(viewport.getViewPositionX(), roundToInt(newRangeStart));
  else
    refresh();
}

void DynamicScrollBarManager::componentMovedOrResized(Component&, bool, bool) {
  refresh();
}

void DynamicScrollBarManager::componentChildrenChanged(Component&) {
  // The holder's children change when another component is viewed, so the listener has to move
  // before the new sizes are read.
  hookViewedComponent();
  refresh();
}

void DynamicScrollBarManager::layoutBars() {
  const int t = viewport.getScrollBarThickness();
  const int w = viewport.getWidth(), h = viewport.getHeight();
  // With both bars the corner stays free: for thickness 10 in a 200 by 100 viewport the vertical
  // bar is 90 high and the horizontal one 190 wide.
  const bool both = horizontalLatentlyVisible && verticalLatentlyVisible;
  verticalScrollBar->setBounds(w - t, 0, t, both ? h - t : h);
  horizontalScrollBar->setBounds(0, h - t, both ? w - t : w, t);
}

// Brings the overlays in line with the viewport: ranges, step sizes, needs, layout and visibility,
// in that order.
void DynamicScrollBarManager::refresh() {
  if (syncing_) return;
  // Changes made below can call back into this class; the flag turns such calls away and is reset
  // on leaving.
  const ScopedValueSetter<bool> guard(syncing_, true);
  if (enabled && (viewport.isVerticalScrollBarShown() || viewport.isHorizontalScrollBarShown())) {
    // The owner asked for bars again (its scroll settings changed): that is what an axis may
    // scroll; the overlays keep standing in for the bars.
    ownBarsVertical_ = viewport.isVerticalScrollBarShown();
    ownBarsHorizontal_ = viewport.isHorizontalScrollBarShown();
    viewport.setScrollBarsShown(false, false, ownBarsVertical_, ownBarsHorizontal_);
  }
  hookViewedComponent();
  Component* content = viewport.getViewedComponent();
  // Without content the range is empty and neither axis needs a bar.
  const int contentW = content ? content->getWidth() : 0;
  const int contentH = content ? content->getHeight() : 0;
  const Rectangle<int> area = viewport.getViewArea();
  horizontalScrollBar->setRangeLimits(0.0, double(contentW));
  horizontalScrollBar->setCurrentRange(double(area.getX()), double(area.getWidth()),
                                       dontSendNotification);
  verticalScrollBar->setRangeLimits(0.0, double(contentH));
  verticalScrollBar->setCurrentRange(double(area.getY()), double(area.getHeight()),
                                     dontSendNotification);
  horizontalScrollBar->setSingleStepSize(viewport.getHorizontalScrollBar().getSingleStepSize());
  verticalScrollBar->setSingleStepSize(viewport.getVerticalScrollBar().getSingleStepSize());
  // An axis the owner keeps from scrolling needs no bar.
  const bool needH = content && contentW > area.getWidth() && (!enabled || ownBarsHorizontal_);
  const bool needV = content && contentH > area.getHeight() && (!enabled || ownBarsVertical_);
  // Lay out with the new needs first: the check for a newly needed bar reads their ranges.
  const bool keptH = horizontalLatentlyVisible, keptV = verticalLatentlyVisible;
  horizontalLatentlyVisible = needH;
  verticalLatentlyVisible = needV;
  layoutBars();
  // The old values return so that updateDynamicScrolling can see an axis change from not needed to
  // needed; with the new ones in place it would never show a new bar.
  horizontalLatentlyVisible = keptH;
  verticalLatentlyVisible = keptV;
  if (enabled)
    updateDynamicScrolling(needH, needV);
  else
    horizontalLatentlyVisible = verticalLatentlyVisible = false;
}

}  // namespace zub::ui
