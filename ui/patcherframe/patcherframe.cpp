/*
 * Lays out a patcher window: the patcher or its tabs in the middle, toolbars on four sides,
 * sliding bars under the top toolbar and a drawer at the right. Other code fills the slots;
 * layout() places their components from shared state such as the toolbar mode, the pins and the
 * open drawer. A pin, mode or drawer change first finishes a running animation, notes what
 * changes, and calls updateWindowBounds, which resizes the window around the content or, without
 * room, the content inside the window. The desktop's animator reports back through
 * changeListenerCallback, and animationEnded clears the flags and lays out once more.
 */
#include "ui/patcherframe/patcherframe.h"

#include <algorithm>
#include <cmath>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherframe/framechrome.h"
#include "ui/patcherview/patcherview.h"

namespace zub::ui {

namespace {

juce::ComponentAnimator& patcherframe_animator() {
  return juce::Desktop::getInstance().getAnimator();
}

// A null or no longer valid object counts as lacking the attribute, so the view's drawer
// controller can be passed unchecked.
bool patcherframe_has_attr(object* o, symbol* name) {
  return o && object_valid(o) && object_attr_get(o, name) != nullptr;
}

}  // namespace

// ---- bar containers ----

void PatcherFrameBarContainerComponent::setBarComponent(juce::Component* bar) {
  juce::Component* old = bar_.getComponent();
  if (old == bar) return;
  if (old) {
    // The container keeps showing the bar while it slides away.
    if (!bar && getWidth() > 0 && getHeight() > 0)
      snapshot_ = createComponentSnapshot(getLocalBounds());
    // The snapshot has to be taken before this, because it draws the container together with its
    // children.
    removeChildComponent(old);
  }
  bar_ = bar;
  if (bar) {
    snapshot_ = juce::Image();
    setSize(getWidth(), bar->getHeight());
    addAndMakeVisible(bar);
    // resized() runs only when the container's size really changed, so the bar is fitted here as
    // well.
    bar->setBounds(getLocalBounds());
  }
  frame_.layout();
}

// Finds the target by trying it: shown_ flips, layout() moves the container to its new place, and
// the container is then put back and animated there. With a duration of 0 the layout's result
// simply stands. Start speed 3 and end speed 0 let the bar set off fast and ease to a stop.
void PatcherFrameBarContainerComponent::animateBar(bool show, int duration) {
  if (show == shown_) return;
  shown_ = show;
  const juce::Rectangle<int> from = getBounds();
  frame_.layout();
  const juce::Rectangle<int> to = getBounds();
  if (duration > 0) {
    setBounds(from);
    patcherframe_animator().animateComponent(this, to, 1.0f, duration, false, 3.0, 0.0);
  }
}

// A hidden bar is moved up by its own height, so its bottom edge is where its top would have been
// and the next bar closes the gap. With height 30 and above 40, a shown bar spans 40 to 70 and a
// hidden one 10 to 40.
juce::Rectangle<int> PatcherFrameBarContainerComponent::placeBelow(int left, int above,
                                                                   int right) const {
  const int h = getHeight();
  return {left, above + (shown_ ? 0 : -h), std::max(0, right - left), h};
}

void PatcherFrameBarContainerComponent::paint(juce::Graphics& g) {
  if (!bar_ && snapshot_.isValid()) g.drawImageAt(snapshot_, 0, 0);
}

void PatcherFrameBarContainerComponent::resized() {
  if (juce::Component* bar = bar_.getComponent()) bar->setBounds(getLocalBounds());
}

// ---- drawer and divider ----

void DrawerComponent::setContent(juce::Component* content) {
  juce::Component* old = content_.getComponent();
  if (old && old != content) removeChildComponent(old);
  content_ = content;
  if (content) {
    content->setTopLeftPosition(0, 0);
    addAndMakeVisible(content);
  }
  // Swapping the content does not change the drawer's size, so the new child is fitted by calling
  // this directly.
  resized();
}

void DrawerComponent::setBar(juce::Component* bar) {
  if (juce::Component* old = bar_.getComponent(); old && old != bar) removeChildComponent(old);
  bar_ = bar;
  if (bar) addAndMakeVisible(bar);
  resized();
}

void DrawerComponent::resized() {
  juce::Rectangle<int> r = getLocalBounds();
  if (juce::Component* bar = bar_.getComponent()) bar->setBounds(r.removeFromTop(bar->getHeight()));
  if (juce::Component* c = content_.getComponent()) c->setBounds(r);
  // This is how a new drawer width reaches the frame, for instance while the divider is dragged.
  // When layout() itself sized the drawer, its inLayout_ guard ends the round trip.
  frame_.layout();
}

DividerComponent::DividerComponent(PatcherFrameComponent& frame, DrawerComponent& drawer)
    : frame_(frame), drawer_(drawer) {
  setWantsKeyboardFocus(false);
  setMouseClickGrabsKeyboardFocus(false);
  setSize(kWidth, 0);
}

void DividerComponent::paint(juce::Graphics& g) {
  const juce::Colour grey(202, 202, 202);
  const float w = float(getWidth()), h = float(getHeight());
  g.setGradientFill(juce::ColourGradient(grey, 0, 0, grey.darker(0.3f), w - 1, 0, false));
  g.fillAll();
  // The shorter side sets the dot's size: a tall divider 10 wide gets a radius of 4, a dot 8
  // across.
  const float cx = w / 2, cy = h / 2, radius = 0.4f * std::min(w, h);
  g.setGradientFill(juce::ColourGradient(juce::Colours::white, cx + 0.1f * radius, cy + radius,
                                         juce::Colours::black, cx, cy - 4 * radius, true));
  g.fillEllipse(cx - radius, cy - radius, 2 * radius, 2 * radius);
}

void DividerComponent::mouseEnter(const juce::MouseEvent&) {
  setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
}

void DividerComponent::mouseExit(const juce::MouseEvent&) {
  setMouseCursor(juce::MouseCursor::NormalCursor);
}

void DividerComponent::mouseDown(const juce::MouseEvent&) {
  frame_.dividerBarDragStart();
  // Drag steps are measured from the bounds at the press, so clamping in one step does not carry
  // over into the next.
  dragStart_ = drawer_.getBounds();
}

// The drawer lies to the right of the divider, so moving left widens it: from 200, a distance of
// -30 gives 230. Widths below the drawer's minimum are allowed during the drag; dividerBarDragStop
// decides on release whether the drawer closes.
void DividerComponent::mouseDrag(const juce::MouseEvent& e) {
  const int most = std::max(0, frame_.getWidth() - kWidth);
  const int w = std::clamp(dragStart_.getWidth() - e.getDistanceFromDragStartX(), 0, most);
  drawer_.setSize(w, drawer_.getHeight());
}

void DividerComponent::mouseUp(const juce::MouseEvent&) {
  frame_.dividerBarDragStop(dragStart_);
}

// ---- focus container and click screen ----

PatcherFrameComponentFocusContainer::PatcherFrameComponentFocusContainer(
    PatcherFrameComponent& frame)
    : frame_(frame) {
  // The container covers the whole frame, so it lets clicks through itself while its children
  // still receive them.
  setInterceptsMouseClicks(false, true);
  setWantsKeyboardFocus(true);
  juce::Desktop::getInstance().addFocusChangeListener(this);
}

PatcherFrameComponentFocusContainer::~PatcherFrameComponentFocusContainer() {
  juce::Desktop::getInstance().removeFocusChangeListener(this);
}

// Never keeps the focus if it can pass it on: to the descendant that had it last or, when that one
// is gone or has moved out of the container, to the active patcher component. The test against
// this prevents handing the focus back to itself.
void PatcherFrameComponentFocusContainer::focusGained(FocusChangeType) {
  juce::Component* to = lastFocused_.getComponent();
  if (!to || !isParentOf(to)) to = frame_.activePatcherComponent();
  if (to && to != this && to->isShowing()) to->grabKeyboardFocus();
}

// Called for focus changes anywhere on the desktop, so those outside the container are dropped.
// Focus on the container itself is dropped too, or lastFocused_ would lose the child that
// focusGained has to return to.
void PatcherFrameComponentFocusContainer::globalFocusChanged(juce::Component* focused) {
  if (!focused || focused == this || !isParentOf(focused)) return;
  lastFocused_ = focused;
  t_patcherview* v = frame_.getView();
  if (v && !v->v_active) patcherview_activate(v, 1);
}

PatcherFrameClickScreenComponent::PatcherFrameClickScreenComponent(PatcherFrameComponent& frame,
                                                                   object* target)
    : frame_(frame), target_(target) {
  setInterceptsMouseClicks(true, false);
}

// A press on the covered area goes no further than this component. The target hears of it only if
// it is still valid and has a "clickinscreen" method.
void PatcherFrameClickScreenComponent::mouseDown(const juce::MouseEvent&) {
  static symbol* const s_clickinscreen = gensym("clickinscreen");
  (void)frame_;
  if (target_ && object_valid(target_) && zgetfn(target_, s_clickinscreen))
    object_method(target_, s_clickinscreen);
}

// ---- the frame ----

PatcherFrameComponent::PatcherFrameComponent(t_patcherview* view) : view_(view) {
  setWantsKeyboardFocus(false);
  focus_ = std::make_unique<PatcherFrameComponentFocusContainer>(*this);
  addAndMakeVisible(focus_.get());
  if (view_ && view_->v_patchercomponent) {
    patcherComponent_ = view_->v_patchercomponent->component();
    if (juce::Component* pc = patcherComponent_.getComponent()) focus_->addAndMakeVisible(pc);
  }
  // The bars do not exist yet at this point. Without animation the call only stores the mode and
  // touches neither them nor the window.
  setToolbarMode(view_ && view_->v_toolbarvisible ? 2 : 0, false);
  for (auto& bar : bars_) {
    bar = std::make_unique<PatcherFrameBarContainerComponent>(*this);
    focus_->addAndMakeVisible(bar.get());
    bar->toBack();
  }
  if (juce::Component* pc = patcherComponent_.getComponent()) pc->addComponentListener(this);
  // The animator is shared by the whole desktop, so changeListenerCallback also hears of
  // animations that are not the frame's.
  patcherframe_animator().addChangeListener(this);
}

// The slots' components belong to others, so they are taken out of the frame's containers before
// those are destroyed. The animator's listener goes first, so that no end of an animation reaches
// a frame that is half taken apart.
PatcherFrameComponent::~PatcherFrameComponent() {
  patcherframe_animator().removeChangeListener(this);
  for (juce::Component* c : {patcherComponent_.getComponent(), tabbed_.getComponent()})
    if (c) c->removeComponentListener(this);
  // The parent is checked because a component may have been moved elsewhere; with tabs, for
  // example, the patcher component is no longer a child of the focus container.
  for (juce::Component* c : {patcherComponent_.getComponent(), tabbed_.getComponent()})
    if (c && c->getParentComponent() == focus_.get()) focus_->removeChildComponent(c);
  for (auto& t : toolbars_)
    if (juce::Component* c = t.getComponent(); c && c->getParentComponent() == focus_.get())
      focus_->removeChildComponent(c);
  for (auto& bar : bars_)
    if (bar && bar->getBarComponent()) bar->removeChildComponent(bar->getBarComponent());
  clickScreen_.reset();
  if (drawer_) {
    if (juce::Component* c = drawer_->getContent()) drawer_->removeChildComponent(c);
    if (juce::Component* c = drawer_->getBar()) drawer_->removeChildComponent(c);
  }
  // The divider holds a reference to the drawer and therefore goes before it.
  divider_.reset();
  drawer_.reset();
  for (auto& bar : bars_) bar.reset();
  focus_.reset();
}

// Gives the frame itself while it has no parent, which is why getMonitorRectReducedByWindowBorders
// compares the result with this.
juce::Component* PatcherFrameComponent::topLevel() const {
  return const_cast<PatcherFrameComponent*>(this)->getTopLevelComponent();
}

// The content area is the tabbed component if there is one, else the patcher component. Layout and
// window sizing go through here, so both cases share their arithmetic.
juce::Component* PatcherFrameComponent::getMainComponent() const {
  if (juce::Component* t = tabbed_.getComponent()) return t;
  return patcherComponent_.getComponent();
}

// On false r is left as it was: either none was given, or the frame has a parent that is not on
// the desktop yet.
bool PatcherFrameComponent::getScreenBounds(t_rect* r) {
  if (!r) return false;
  juce::Rectangle<int> b;
  if (getTopLevelComponent()->isOnDesktop())
    b = juce::Component::getScreenBounds();
  else if (!getParentComponent())
    b = getBounds();  // before its window exists the frame holds the place it is to take
  else
    return false;
  *r = t_rect{double(b.getX()), double(b.getY()), double(b.getWidth()), double(b.getHeight())};
  return true;
}

// ---- slots ----

void PatcherFrameComponent::setToolbarComponent(int position, juce::Component* toolbar) {
  if (position < 0 || position > 3) return;
  juce::Component* old = toolbars_[position].getComponent();
  if (old == toolbar) return;
  if (old && old->getParentComponent() == focus_.get()) focus_->removeChildComponent(old);
  toolbars_[position] = toolbar;
  if (toolbar) {
    focus_->addChildComponent(toolbar);
    toolbar->setVisible(toolbar->getNumChildComponents() > 0 ||
                        bool(toolbar->getProperties().getWithDefault("hasitems", false)));
    // The other toolbars and the bars go behind the top toolbar.
    if (juce::Component* top = toolbars_[kTop].getComponent()) top->toFront(false);
  }
  layout();
}

juce::Component* PatcherFrameComponent::getPatcherToolbarComponent(int position) const {
  return position >= 0 && position <= 3 ? toolbars_[position].getComponent() : nullptr;
}

void PatcherFrameComponent::setBarComponent(Bar bar, juce::Component* c) {
  bars_[bar]->setBarComponent(c);
}

void PatcherFrameComponent::setTabbedComponent(juce::Component* tabbed) {
  juce::Component* old = tabbed_.getComponent();
  if (old == tabbed) return;
  if (old) {
    old->removeComponentListener(this);
    if (old->getParentComponent() == focus_.get()) focus_->removeChildComponent(old);
  }
  tabbed_ = tabbed;
  juce::Component* pc = patcherComponent_.getComponent();
  if (tabbed) {
    // The tabbed component takes the patcher component's place among the children.
    const int index = pc ? focus_->getIndexOfChildComponent(pc) : -1;
    if (pc && pc->getParentComponent() == focus_.get()) focus_->removeChildComponent(pc);
    // Index -1, which results when the patcher component is missing or not a child here, puts the
    // tabs in front of the other children.
    focus_->addAndMakeVisible(tabbed, index);
    tabbed->addComponentListener(this);
  } else if (pc && pc->getParentComponent() != focus_.get()) {
    // Index 0 is the back of the z-order, so the container's other children stay in front of the
    // patcher.
    focus_->addAndMakeVisible(pc, 0);
  }
  layout();
}

// ---- toolbars in the layout ----

bool PatcherFrameComponent::isToolbarPinned(int position) const {
  juce::Component* t = getPatcherToolbarComponent(position);
  // A toolbar that has not set the property counts as pinned; an empty slot does not.
  return t && bool(t->getProperties().getWithDefault("pinned", true));
}

// Mode 0 shows no toolbar and mode 1 shows them all, whereas mode 2 keeps room only for the pinned
// ones and the others come up on demand.
bool PatcherFrameComponent::shouldToolbarBeShowing(int position) const {
  if (!getPatcherToolbarComponent(position)) return false;
  if (toolbarMode_ == 0) return false;
  if (toolbarMode_ == 1) return true;
  return isToolbarPinned(position);
}

// Top and bottom toolbars take height, the side ones give 0 here. During a window animation a
// toolbar that is going away still counts, so that its room does not vanish before the window has
// shrunk.
int PatcherFrameComponent::getToolbarHeightForLayout(int position) const {
  juce::Component* t = getPatcherToolbarComponent(position);
  if (!t || !t->isVisible() || (position != kTop && position != kBottom)) return 0;
  const bool counts = shouldToolbarBeShowing(position) ||
                      (windowAnimating_ && (toolbarModeChanged_ || changing_ == t));
  return counts ? t->getHeight() : 0;
}

// The same rule for the widths of the side toolbars. A left toolbar 32 wide that is unpinned in
// mode 2 counts 32 while the window animates and 0 once animationEnded has cleared changing_.
int PatcherFrameComponent::getToolbarWidthForLayout(int position) const {
  juce::Component* t = getPatcherToolbarComponent(position);
  if (!t || !t->isVisible() || (position != kLeft && position != kRight)) return 0;
  const bool counts = shouldToolbarBeShowing(position) ||
                      (windowAnimating_ && (toolbarModeChanged_ || changing_ == t));
  return counts ? t->getWidth() : 0;
}

// Counts bars that lie over the patcher too, unlike the next method.
int PatcherFrameComponent::getHeightOfAllTopBars() const {
  int h = 0;
  for (const auto& bar : bars_)
    if (bar && bar->getBarComponent() && bar->isShown()) h += bar->getHeight();
  return h;
}

// With a find bar of 30 and a message bar of 20, a pinned top toolbar gives 50, and an unpinned
// one in mode 1 or 2 gives 20, because the message bar pushes the patcher down regardless. A
// missing top toolbar counts as unpinned.
int PatcherFrameComponent::getHeightOfTopBarsThatCurrentlyConsumePatcherSpace() const {
  // With toolbars on and the top toolbar unpinned, the find bar and the format palette slide
  // over the patcher instead of pushing it down.
  const bool overlay = toolbarMode_ != 0 && !isToolbarPinned(kTop);
  int h = 0;
  for (int i = 0; i < 3; ++i) {
    const auto& bar = bars_[i];
    if (!bar || !bar->getBarComponent() || !bar->isShown()) continue;
    if (overlay && i != kMessageBar) continue;
    h += bar->getHeight();
  }
  return h;
}

int PatcherFrameComponent::getHeightOfTopBarsThatShouldHideWithTheTopPatcherToolbar() const {
  const auto& bar = bars_[kFormatPaletteBar];
  return bar && bar->getBarComponent() && bar->isShown() ? bar->getHeight() : 0;
}

bool PatcherFrameComponent::isFindVisible() {
  return bars_[kFindBar]->getBarComponent() && bars_[kFindBar]->isShown();
}

bool PatcherFrameComponent::isFormatPaletteVisible() const {
  return bars_[kFormatPaletteBar]->getBarComponent() && bars_[kFormatPaletteBar]->isShown();
}

void PatcherFrameComponent::setFindVisible(bool visible) {
  PatcherFrameBarContainerComponent& c = *bars_[kFindBar];
  const bool hadFocus = c.hasKeyboardFocus(true);
  if (view_) view_->v_findshown = visible ? 1 : 0;
  c.animateBar(visible, 150);
  // The bar slides out of sight but stays a child, so without this the keys would keep going to a
  // hidden field.
  if (!visible && hadFocus)
    if (juce::Component* pc = patcherComponent_.getComponent()) pc->grabKeyboardFocus();
  layout();
}

bool PatcherFrameComponent::isFullScreenNow() const {
  juce::Component* top = topLevel();
  if (juce::Desktop::getInstance().getKioskModeComponent() == top && top) return true;
  const juce::ComponentPeer* peer = top ? top->getPeer() : nullptr;
  return peer && peer->isFullScreen();
}

// ---- layout ----

void PatcherFrameComponent::resized() {
  // A squeeze leaves the frame's size alone, so the flag lasts until animationEnded has used it.
  // Once the frame is resized the available room is different, and the next drawer change decides
  // afresh.
  contentSqueezed_ = false;
  layout();
  sizeClickScreen();
}

// Works from the outside in: toolbar sizes (T, B, L, R), the height of the bars (TB), divider and
// drawer (Dv, Dw), then the content rectangle M; everything after that is placed relative to M.
// Apart from the guard against re-entry it can be called at any time, and callers do so after
// changing state.
void PatcherFrameComponent::layout() {
  // Placing the drawer and the bars makes them lay out, which asks the frame again.
  if (!focus_ || inLayout_ || !bars_[kMessageBar]) return;
  const juce::ScopedValueSetter<bool> once(inLayout_, true);
  int T = getToolbarHeightForLayout(kTop), B = getToolbarHeightForLayout(kBottom);
  int L = getToolbarWidthForLayout(kLeft), R = getToolbarWidthForLayout(kRight);
  const int TB = getHeightOfTopBarsThatCurrentlyConsumePatcherSpace();
  const int W = getWidth(), H = getHeight();
  // This also undoes the shift that an animation step may have given the container further down.
  focus_->setBounds(getLocalBounds());

  const bool fullScreen = isFullScreenNow();
  // Visibility is touched only when full screen begins or ends: both parts are hidden on entering
  // and, if the drawer is still open, shown again on leaving.
  if (fullScreen != fullScreenSeen_) {
    const bool show = !fullScreen && drawerOpen_;
    if (divider_) divider_->setVisible(show);
    if (drawer_) drawer_->setVisible(show);
    fullScreenSeen_ = fullScreen;
  }
  if (fullScreen) L = R = T = 0;
  const bool drawerPresent = drawer_ && drawerOpen_ && !fullScreen;
  const int Dv = drawerPresent ? DividerComponent::kWidth : 0;
  int Dw = drawerPresent ? drawer_->getWidth() : 0;

  juce::Component* main = getMainComponent();
  const int mainW = main ? main->getWidth() : 0, mainH = main ? main->getHeight() : 0;
  int w = 0;
  int h = H - T - TB - (fullScreen ? 0 : B);
  // While the window animates the content keeps its size, and the space left over goes to whatever
  // is changing. The extra test of changing_ keeps an empty slot from matching when nothing is
  // changing.
  if (windowAnimating_) {
    w = mainW;
    h = mainH;
    if (drawerPresent) {
      // With W at 1010, a drawer of 300, a divider of 8, no right toolbar and content of 692, L
      // becomes 10: the left toolbar has been uncovered by 10 so far.
      if (changing_ == toolbars_[kLeft].getComponent() && changing_) L = W - (Dw + Dv + R + mainW);
      if (changing_ == toolbars_[kRight].getComponent() && changing_) R = W - (Dw + Dv + L + mainW);
      if (toolbarModeChanged_) L = R = (W - (Dw + Dv + mainW)) / 2;
    }
  } else if (drawerAnimating_ || (userResizingDrawer_ && drawerPresent)) {
    // Here the content's width leads and the drawer takes the rest: with W 1000, no side toolbars,
    // a divider of 8 and content of 800 it gets 192. While the drawer animates the least width
    // does not apply, because an opening drawer starts from nothing.
    w = mainW;
    if (drawerPresent) {
      const int wanted = W - (L + Dv + R + mainW);
      if (!drawerAnimating_ && wanted < kMinimumDrawerWidth && wanted < drawer_->getWidth()) {
        // The user's resize may not squeeze the drawer below its least width: the patcher
        // gives up the room instead.
        w = W - L - R - Dv - Dw;
      } else {
        Dw = std::max(0, wanted);
        drawer_->setSize(Dw, H);
      }
    }
  } else {
    // At rest the drawer's width leads. A frame of 1000 by 700 with top and bottom toolbars of 30,
    // bars of 20, a divider of 8 and a drawer of 300 gives content of 692 by 620 at (0, 50).
    w = W - L - R - Dv - Dw;
  }
  const juce::Rectangle<int> M(L, T + TB, std::max(0, w), std::max(0, h));

  if (windowAnimating_ && changing_ != drawer_.get()) {
    // The content stays put on the screen while the window around it grows or shrinks.
    const juce::Point<int> at = getScreenPosition() + M.getPosition();
    // If the content would land at screen x 142 but belongs at 132, d.x is 10 and the container
    // moves to -10, with 10 more width so that it still reaches the right edge. The drawer and the
    // divider are children of the frame itself and do not move along.
    const juce::Point<int> d = at - contentScreenBounds_.getPosition();
    focus_->setBounds(-d.x, -d.y, W + d.x, H + d.y);
  }
  if (main) main->setBounds(M);

  if (drawerPresent) {
    divider_->setBounds(L + R + M.getWidth(), 0, Dv, H);
    drawer_->setBounds(L + R + M.getWidth() + Dv, 0, Dw, H);
    // Widths that an animation passes through are not remembered, or reopening would use some
    // intermediate size.
    if (userResizingDrawer_ && !drawerAnimating_ && !windowAnimating_) {
      drawer_->rememberedWidth = drawer_->getWidth();
      storeDrawerWidth(drawer_->getWidth());
    }
  }

  const juce::Rectangle<int> FC = focus_->getBounds();
  juce::Component* drawer = drawer_.get();
  for (int pos = 0; pos < 4; ++pos) {
    juce::Component* t = toolbars_[pos].getComponent();
    if (!t || !t->isVisible()) continue;
    const bool pinned = isToolbarPinned(pos);
    // A toolbar that appears on demand places itself.
    if (toolbarMode_ == 2 && !pinned) continue;
    // A toolbar that has just been pinned sticks to the frame's edge instead of to M, so the
    // moving window uncovers it. For the left and top edges that is -FC.getX() and -FC.getY() in
    // the container's coordinates.
    const bool changing = changing_ == t && pinned;
    const int th = t->getHeight(), tw = t->getWidth();
    switch (pos) {
      case kBottom:
      case kTop: {
        const bool fromLeft =
            changing_ && (changing_ == toolbars_[kLeft].getComponent() || changing_ == drawer);
        const int x = fromLeft ? -FC.getX() : 0;
        const int y = pos == kBottom ? (changing ? FC.getY() + FC.getHeight() - th : M.getBottom())
                                     : (changing ? -FC.getY() : M.getY() - TB - th);
        t->setBounds(x, y, L + R + M.getWidth(), th);
        break;
      }
      case kLeft:
      case kRight: {
        const int x = pos == kLeft ? (changing ? -FC.getX() : M.getX() - tw)
                                   : (changing ? FC.getX() + FC.getWidth() - tw : M.getRight());
        // Side toolbars also run beside the top and bottom ones: with T 30, TB 20, content of 620
        // at y 50 and B 30 they start at 0 and are 700 high.
        t->setBounds(x, M.getY() - TB - T, tw, T + TB + M.getHeight() + B);
        break;
      }
      default:
        break;
    }
  }

  // The bars hang below the top toolbar, one below the other, between the side toolbars.
  int above = M.getY() - TB;
  // The starting point leaves out bars that take no room, so those overlap the top of the content
  // instead of pushing it down.
  for (auto& bar : bars_) {
    if (!bar) continue;
    // A sliding bar is left to the animator until it arrives, while the bars after it are placed
    // from its final rectangle straight away.
    const bool animating = patcherframe_animator().isAnimating(bar.get());
    const juce::Rectangle<int> r = bar->placeBelow(M.getX(), above, M.getRight());
    if (!animating) bar->setBounds(r);
    above = r.getBottom();
  }
}

void PatcherFrameComponent::paint(juce::Graphics& g) {
  if (auto* pc = dynamic_cast<PatcherComponent*>(patcherComponent_.getComponent()))
    return g.fillAll(pc->getCurrentBackgroundColour());
  g.fillAll(juce::Colours::white);
}

// The reverse of layout(): from the rectangle wanted for the content to the frame that produces
// it. Content at (100, 100) of 692 by 620, with toolbars of 30 above and below, bars of 20, a
// divider of 8 and a drawer of 300, needs a frame at (100, 50) of 1000 by 700. Negative sizes
// count as 0.
juce::Rectangle<int> PatcherFrameComponent::getBoundsForPatcherComponentBounds(
    juce::Rectangle<int> r) const {
  const int L = getToolbarWidthForLayout(kLeft), R = getToolbarWidthForLayout(kRight);
  const int T = getToolbarHeightForLayout(kTop), B = getToolbarHeightForLayout(kBottom);
  const int TB = getHeightOfTopBarsThatCurrentlyConsumePatcherSpace();
  const int left = r.getX() - L, top = r.getY() - T - TB;
  int right = r.getX() + std::max(0, r.getWidth()) + R;
  const int bottom = r.getY() + std::max(0, r.getHeight()) + B;
  if (drawerOpen_ && divider_ && drawer_) {
    if (divider_->isVisible()) right += divider_->getWidth();
    if (drawer_->isVisible()) right += drawer_->getWidth();
  }
  return {left, top, right - left, bottom - top};
}

void PatcherFrameComponent::getBoundsForPatcherComponentBounds(int x, int y, int width, int height,
                                                               int* fx, int* fy, int* fwidth,
                                                               int* fheight) {
  const juce::Rectangle<int> r = getBoundsForPatcherComponentBounds({x, y, width, height});
  if (fx) *fx = r.getX();
  if (fy) *fy = r.getY();
  if (fwidth) *fwidth = r.getWidth();
  if (fheight) *fheight = r.getHeight();
}

// Starts from the content's present place and leaves the drawer out, unlike
// getBoundsForPatcherComponentBounds.
juce::Rectangle<int> PatcherFrameComponent::getBoundsForPatcherAndVisibleBars() const {
  juce::Component* main = getMainComponent();
  const juce::Rectangle<int> m = main ? main->getBounds() : juce::Rectangle<int>();
  const int L = getToolbarWidthForLayout(kLeft), R = getToolbarWidthForLayout(kRight);
  const int T = getToolbarHeightForLayout(kTop), B = getToolbarHeightForLayout(kBottom);
  const int TB = getHeightOfTopBarsThatCurrentlyConsumePatcherSpace();
  return {m.getX() - L, m.getY() - T - TB, std::max(0, m.getWidth()) + L + R,
          std::max(0, m.getHeight()) + T + TB + B};
}

juce::Rectangle<int> PatcherFrameComponent::getMonitorRectReducedByWindowBorders() const {
  const juce::Point<int> centre =
      const_cast<PatcherFrameComponent*>(this)->juce::Component::getScreenBounds().getCentre();
  // The frame's centre decides which monitor counts. A centre on no display falls back to the
  // primary one, and with no display at all the area is empty.
  const juce::Displays::Display* d =
      juce::Desktop::getInstance().getDisplays().getDisplayForPoint(centre);
  if (!d) d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
  juce::Rectangle<int> area = d ? d->userArea : juce::Rectangle<int>();
  juce::Component* top = topLevel();
  if (top && top != this) {
    // The window's own bars (title and menu bar) and the window manager's frame sit outside
    // the frame: the frame has that much less room.
    const juce::Rectangle<int> mine =
        const_cast<PatcherFrameComponent*>(this)->juce::Component::getScreenBounds();
    const juce::Rectangle<int> outer = top->getScreenBounds();
    // With the window's top at 100 and the frame's at 150, 50 comes off the top. Differences below
    // zero are ignored, so the area is never enlarged.
    area.removeFromTop(std::max(0, mine.getY() - outer.getY()));
    area.removeFromLeft(std::max(0, mine.getX() - outer.getX()));
    area.removeFromRight(std::max(0, outer.getRight() - mine.getRight()));
    area.removeFromBottom(std::max(0, outer.getBottom() - mine.getBottom()));
  }
  if (const juce::ComponentPeer* peer = top ? top->getPeer() : nullptr)
    if (auto border = peer->getFrameSizeIfPresent()) {
      area.removeFromTop(border->getTop());
      area.removeFromLeft(border->getLeft());
      area.removeFromRight(border->getRight());
      area.removeFromBottom(border->getBottom());
    }
  return area;
}

// Gives the room of the bars back to the patcher, so the stored rectangle does not depend on which
// bars happened to be open: with 20 of bars, y 120 and height 580 become y 100 and height 600.
void PatcherFrameComponent::adjustPatcherRectForSave(t_rect* r) {
  if (!r) return;
  const int TB = getHeightOfTopBarsThatCurrentlyConsumePatcherSpace();
  r->y -= TB;
  r->height += TB;
}

bool PatcherFrameComponent::getTabComponentScreenBounds(t_rect* r) {
  juce::Component* t = tabbed_.getComponent();
  if (!t || !r || !t->isShowing()) return false;
  const juce::Rectangle<int> b = t->getScreenBounds();
  *r = t_rect{double(b.getX()), double(b.getY()), double(b.getWidth()), double(b.getHeight())};
  return true;
}

// The tabbed component is put into its slot by the tab bar's owner; the frame lays out around
// whatever it holds.
void PatcherFrameComponent::updateTabs() {
  layout();
}

void PatcherFrameComponent::toolbarChanged() {
  for (auto& t : toolbars_)
    if (juce::Component* c = t.getComponent()) c->repaint();
  layout();
}

// The slots hold plain components here; PatcherWindowFrameComponent overrides this for the
// toolbars it owns.
void PatcherFrameComponent::updateToolbarTimers() {}

// The message bar is put into its slot by whoever shows the patcher's errors; without one the
// frame has nothing to show them in.
void PatcherFrameComponent::updateObtrusiveErrors() {
  PatcherFrameBarContainerComponent& c = *bars_[kMessageBar];
  juce::Component* bar = c.getBarComponent();
  if (!view_ || !view_->v_patcher || !bar) return;
  // The bar's own visibility says whether its container slides in or out. A bar without height has
  // nothing to slide.
  if (bar->getHeight() > 0) c.animateBar(bar->isVisible(), 250);
  layout();
}

void PatcherFrameComponent::setToolbarMode(long mode, bool animate) {
  // Done before the mode changes, so that the layout ending the old animation still uses the old
  // mode.
  cancelCurrentWindowAnimation();
  if (mode == 2) {
    static symbol* const s_patchereditor = gensym("patchereditor");
    static symbol* const s_liveeditor9 = gensym("liveeditor9");
    symbol* id = view_ ? view_->v_toolbarid : nullptr;
    // Only these two toolbar ids have the on-demand mode; with another id, or without a view, mode
    // 2 turns into 1 and the toolbars stay up.
    if (id != s_patchereditor && id != s_liveeditor9) mode = 1;
  }
  toolbarMode_ = std::clamp(mode, 0L, 2L);
  // Without animation no layout follows for the new mode, so that is left to the caller.
  if (animate) {
    toolbarModeChanged_ = true;
    updateWindowBounds();
  }
}

// ---- window resizing ----

void PatcherFrameComponent::notifyToolbarPinChanged(juce::Component* toolbar) {
  // Has to come before changing_ is set: ending an animation runs animationEnded, which clears
  // changing_.
  cancelCurrentWindowAnimation();
  changing_ = toolbar;
  updateWindowBounds();
}

// Expects the new state (mode, pin or drawerOpen_, and changing_) to be set already. It takes the
// content's place on the screen, works out the frame that fits around it, brings that onto the
// monitor, and animates either the whole window or only the content.
void PatcherFrameComponent::updateWindowBounds() {
  juce::Component* main = getMainComponent();
  juce::Component* top = topLevel();
  if (!main || !top || !isShowing()) {
    // Nothing on the screen to keep in place: the layout takes the change at once.
    toolbarModeChanged_ = false;
    // No animation will follow to clear these flags, so they are cleared here.
    changing_ = nullptr;
    if (drawer_) {
      drawer_->setVisible(drawerOpen_);
      if (divider_) divider_->setVisible(drawerOpen_);
      if (drawerOpen_) drawer_->setSize(drawer_->rememberedWidth, getHeight());
    }
    layout();
    return;
  }
  const juce::Rectangle<int> monitor = getMonitorRectReducedByWindowBorders();
  drawerAnimating_ = false;
  const juce::Rectangle<int> frameScreen = juce::Component::getScreenBounds();
  const bool drawerChanging = drawer_ && changing_ == drawer_.get();
  if (drawerChanging && drawerOpen_) {
    // Checks whether the window can grow to the right. On a monitor ending at 1920, a frame 800
    // wide with a drawer of 300 and a divider of 8 fits from x 700 (1808) but not from x 1000
    // (2108); then the content is squeezed instead.
    if (frameScreen.getX() + drawer_->rememberedWidth + getWidth() + DividerComponent::kWidth >
        monitor.getRight())
      contentSqueezed_ = true;
    // A drawer closed by dragging left the window at its size, so reopening takes the room from
    // the content again.
    if (closedByDrag_) contentSqueezed_ = true;
  }
  // Taken before the drawer is set to zero width, because that resize lays out the frame and
  // changes the content.
  contentScreenBounds_ = main->getScreenBounds();
  if (contentSqueezed_ && drawerOpen_ && drawer_) drawer_->setSize(0, drawer_->getHeight());

  // The frame rectangle that keeps the content where it is, on the monitor.
  const juce::Rectangle<int> local = getLocalArea(nullptr, contentScreenBounds_);
  juce::Rectangle<int> wanted =
      getBoundsForPatcherComponentBounds(local) + frameScreen.getPosition();
  // The frame rectangle counts the divider and drawer only if they are visible, and at their
  // present width. This swaps those amounts for the final ones: content of 800 with both still
  // hidden becomes 1108 for a divider of 8 and a drawer of 300.
  if (drawerChanging && drawerOpen_ && drawer_)
    wanted.setWidth(wanted.getWidth() + DividerComponent::kWidth + drawer_->rememberedWidth -
                    (divider_->isVisible() ? divider_->getWidth() : 0) -
                    (drawer_->isVisible() ? drawer_->getWidth() : 0));
  juce::Rectangle<int> mon = monitor;
  // Raising the monitor's left edge to the frame's own keeps a drawer change from pushing the
  // window left; it may only use the room to its right.
  if (drawerChanging)
    mon = mon.withLeft(std::min(mon.getRight(), std::max(mon.getX(), frameScreen.getX())));
  if (wanted.getWidth() > mon.getWidth()) {
    wanted.setWidth(mon.getWidth());
    if (drawerChanging) contentSqueezed_ = true;
  }
  if (wanted.getHeight() > mon.getHeight()) wanted.setHeight(mon.getHeight());
  // The size has been cut to the monitor already, so the right and bottom corrections cannot push
  // the left or top edge out again. A width of 400 at x 1700 on a monitor from 0 to 1920 is
  // shifted by -180 to 1520.
  juce::Point<int> shift;
  if (wanted.getX() < mon.getX()) shift.x = mon.getX() - wanted.getX();
  if (wanted.getY() < mon.getY()) shift.y = mon.getY() - wanted.getY();
  if (wanted.getRight() + shift.x > mon.getRight())
    shift.x -= wanted.getRight() + shift.x - mon.getRight();
  if (wanted.getBottom() + shift.y > mon.getBottom())
    shift.y -= wanted.getBottom() + shift.y - mon.getBottom();
  wanted += shift;
  // The place the content must hold during the animation moves with the window, or layout() would
  // pull it back by the shift.
  contentScreenBounds_ += shift;

  if (drawer_ && drawerChanging) {
    // Needed for closing as well as opening: the drawer stays in view while it animates, and
    // animationEnded hides it if it ended up closed.
    drawer_->setVisible(true);
    divider_->setVisible(true);
  }
  // contentSqueezed_ outlives the opening, so a drawer that was opened inside the window also
  // closes inside it, unless the frame was resized in between.
  if (!contentSqueezed_ && !closedByDrag_) {
    if (drawerChanging && drawerOpen_) drawer_->setSize(drawer_->rememberedWidth, getHeight());
    windowAnimating_ = true;
    const juce::Rectangle<int> outer = top->getScreenBounds();
    // Turns the frame's rectangle into the window's by keeping the margins between them. If the
    // frame starts 50 below the window's top, the target starts 50 higher than wanted and is
    // taller by the window's whole extra height.
    const juce::Rectangle<int> target(
        wanted.getX() - (frameScreen.getX() - outer.getX()),
        wanted.getY() - (frameScreen.getY() - outer.getY()),
        wanted.getWidth() + (outer.getWidth() - frameScreen.getWidth()),
        wanted.getHeight() + (outer.getHeight() - frameScreen.getHeight()));
    patcherframe_animator().animateComponent(top, target, 1.0f, kAnimationMs, false, 1.0, 1.0);
  } else {
    // The window keeps its size: the patcher gives the drawer its room, or takes it back.
    juce::Rectangle<int> to = main->getBounds();
    // In a frame 1000 wide with a divider of 8 and no side toolbars, the zero-width drawer has
    // left the content 992, so opening 300 animates it to 692. Closing adds the divider and the
    // drawer's present width, which a drag may have made smaller than the remembered one.
    if (drawerOpen_ && drawer_)
      to.setWidth(std::max(0, to.getWidth() - drawer_->rememberedWidth));
    else if (drawer_)
      to.setWidth(to.getWidth() + DividerComponent::kWidth + drawer_->getWidth());
    drawerAnimating_ = true;
    patcherframe_animator().animateComponent(main, to, 1.0f, kAnimationMs, false, 1.0, 1.0);
  }
}

// Jumps to the end of the running animation and delivers the animator's message at once, so
// animationEnded runs before this returns. Were the message to come later, it would find the flags
// of the next change and clear those.
void PatcherFrameComponent::cancelCurrentWindowAnimation() {
  juce::ComponentAnimator& a = patcherframe_animator();
  if (windowAnimating_) {
    if (juce::Component* top = topLevel()) a.cancelAnimation(top, true);
    a.sendSynchronousChangeMessage();
  } else if (drawerAnimating_) {
    if (juce::Component* main = getMainComponent()) a.cancelAnimation(main, true);
    a.sendSynchronousChangeMessage();
  }
}

// The message does not say which animation ended, and sliding bars cause it too. The end counts
// only when neither the window nor the content is still moving.
void PatcherFrameComponent::changeListenerCallback(juce::ChangeBroadcaster*) {
  if (!windowAnimating_ && !drawerAnimating_) return;
  juce::ComponentAnimator& a = patcherframe_animator();
  for (juce::Component* c : {topLevel(), patcherComponent_.getComponent(), tabbed_.getComponent()})
    if (c && a.isAnimating(c)) return;
  animationEnded();
}

void PatcherFrameComponent::animationEnded() {
  // Cleared before layout() below, which would otherwise place everything by the rules for a
  // running animation.
  windowAnimating_ = drawerAnimating_ = false;
  toolbarModeChanged_ = false;
  changing_ = nullptr;
  if (!drawerOpen_) {
    if (divider_) divider_->setVisible(false);
    if (drawer_) drawer_->setVisible(false);
  }
  layout();
  PatcherPart* part = view_ ? view_->v_patchercomponent : nullptr;
  if (!part || !part->hasViewport()) return;
  int x = 0, y = 0, w = 0, h = 0;
  // After a squeeze the selection may be hidden, so it is scrolled into view and the positions
  // before and after are kept for the closing.
  if (drawerOpen_ && contentSqueezed_) {
    part->getVisibleArea(false, &x, &y, &w, &h);
    viewPositionBefore_ = {x, y};
    part->scrollSelectionIntoView();
    part->getVisibleArea(false, &x, &y, &w, &h);
    viewPositionAfter_ = {x, y};
    squeezeBookkept_ = true;
  } else if (!drawerOpen_ && squeezeBookkept_) {
    part->getVisibleArea(false, &x, &y, &w, &h);
    // The old position comes back only if the view has not been scrolled since. Opening moved it
    // from (400, 0) to (520, 0): if it is still at 520 on closing it returns to 400, and at 560 it
    // stays.
    if (juce::Point<int>(x, y) == viewPositionAfter_)
      part->scrollViewportTo(viewPositionBefore_.x, viewPositionBefore_.y);
    squeezeBookkept_ = false;
  }
}

// When the animator resizes the content, this call makes the drawer follow step by step. Pure
// moves are ignored because the layout depends only on the content's size.
void PatcherFrameComponent::componentMovedOrResized(juce::Component& c, bool, bool resized) {
  if (resized && (&c == patcherComponent_.getComponent() || &c == tabbed_.getComponent())) layout();
}

// ---- drawer ----

int PatcherFrameComponent::storedDrawerWidth() const {
  static symbol* const s_drawerwidth = gensym("drawerwidth");
  long w = view_ ? view_->v_drawerwidth : 0;
  object* ctl = view_ ? view_->v_drawercontroller : nullptr;
  if (patcherframe_has_attr(ctl, s_drawerwidth)) w = object_attr_getlong(ctl, s_drawerwidth);
  const int most = std::max(kMinimumDrawerWidth, getWidth());
  return int(std::clamp(w, long(kMinimumDrawerWidth), long(most)));
}

// Written to the view and, where it has the attribute, to the controller, so storedDrawerWidth
// finds the same width whichever one it reads.
void PatcherFrameComponent::storeDrawerWidth(int width) {
  static symbol* const s_drawerwidth = gensym("drawerwidth");
  if (!view_) return;
  view_->v_drawerwidth = width;
  object* ctl = view_->v_drawercontroller;
  if (patcherframe_has_attr(ctl, s_drawerwidth)) object_attr_setlong(ctl, s_drawerwidth, width);
}

// The first call creates the drawer and its divider, both hidden, and later calls reuse them. If
// the drawer is already open only its content is exchanged and the window stays as it is.
void PatcherFrameComponent::openDrawer(juce::Component* content) {
  if (!drawer_) {
    drawer_ = std::make_unique<DrawerComponent>(*this);
    drawer_->rememberedWidth = storedDrawerWidth();
    drawer_->setSize(drawer_->rememberedWidth, getHeight());
    divider_ = std::make_unique<DividerComponent>(*this, *drawer_);
    addChildComponent(divider_.get());
    addChildComponent(drawer_.get());
  }
  // Ends a closing that is still under way before drawerOpen_ flips, because animationEnded
  // decides by that flag whether to hide the drawer.
  cancelCurrentWindowAnimation();
  drawer_->setContent(content);
  if (!drawerOpen_) {
    drawerOpen_ = true;
    changing_ = drawer_.get();
    // A drag or an earlier animation may have left another width, so the remembered one is
    // restored.
    drawer_->setSize(drawer_->rememberedWidth, getHeight());
    updateWindowBounds();
  }
}

void PatcherFrameComponent::closeDrawer(bool byDrag) {
  if (!drawer_ || !drawerOpen_) return;
  cancelCurrentWindowAnimation();
  drawerOpen_ = false;
  changing_ = drawer_.get();
  // Kept after the closing: the next opening reads it to learn that the window did not shrink.
  closedByDrag_ = byDrag;
  updateWindowBounds();
}

// Turns on the button whose component name equals the symbol and turns the others off, without
// notifying listeners, so the update does not act like a click.
void PatcherFrameComponent::updateDrawerButtonState(symbol* s) {
  juce::Component* bar = drawer_ ? drawer_->getBar() : nullptr;
  if (!bar || !s) return;
  for (juce::Component* c : bar->getChildren())
    if (auto* b = dynamic_cast<juce::Button*>(c))
      b->setToggleState(b->getName() == juce::String::fromUTF8(s->name),
                        juce::dontSendNotification);
}

int PatcherFrameComponent::getDrawerWidth() const {
  return drawer_ && drawerOpen_ ? drawer_->getWidth() : 0;
}

void PatcherFrameComponent::dividerBarDragStart() {
  // In the on-demand mode the toolbars that show now hide again; they place themselves.
  if (toolbarMode_ != 2) return;
  for (int pos = 0; pos < 4; ++pos)
    if (juce::Component* t = toolbars_[pos].getComponent();
        t && t->isVisible() && !isToolbarPinned(pos))
      t->setVisible(false);
}

void PatcherFrameComponent::dividerBarDragStop(juce::Rectangle<int>) {
  if (!drawer_) return;
  const int w = drawer_->getWidth();
  if (w >= kMinimumDrawerWidth) {
    drawer_->rememberedWidth = w;
    storeDrawerWidth(w);
  } else {
    // A drawer released below its least width closes, and the narrow width is not stored here.
    closeDrawer(true);
  }
}

// ---- click screen ----

void PatcherFrameComponent::addClickScreen(object* target, const int exclusions[4]) {
  clickScreen_ = std::make_unique<PatcherFrameClickScreenComponent>(*this, target);
  for (int i = 0; i < 4; ++i) clickExclusions_[i] = exclusions ? exclusions[i] : 0;
  sizeClickScreen();
  addAndMakeVisible(clickScreen_.get());
  clickScreen_->toFront(false);
}

void PatcherFrameComponent::removeClickScreen() {
  clickScreen_.reset();
}

// Runs again on each resize of the frame. With only the top excluded, a toolbar of 30 in a frame
// of 1000 by 700 leaves (0, 30) with 1000 by 670; hidden toolbars take nothing off.
void PatcherFrameComponent::sizeClickScreen() {
  if (!clickScreen_) return;
  juce::Rectangle<int> r = getLocalBounds();
  auto size = [this](int pos, bool height) {
    juce::Component* t = toolbars_[pos].getComponent();
    return t && t->isVisible() ? (height ? t->getHeight() : t->getWidth()) : 0;
  };
  if (clickExclusions_[0]) r.removeFromTop(size(kTop, true));
  if (clickExclusions_[1]) r.removeFromLeft(size(kLeft, false));
  if (clickExclusions_[2]) r.removeFromBottom(size(kBottom, true));
  if (clickExclusions_[3]) r.removeFromRight(size(kRight, false));
  clickScreen_->setBounds(r);
}

// ---- the view's seam ----

namespace {

// Gives no frame without a view or where JUCE's message manager does not exist, and asks for the
// latter without creating one.
FramePart* patcherframe_make(t_patcherview* v) {
  if (!v || !juce::MessageManager::getInstanceWithoutCreating()) return nullptr;
  return new PatcherWindowFrameComponent(v);
}

}  // namespace

// Hands the factory over as a function pointer, so the view's side can make frames without knowing
// their class. It has to run before the first frame is asked for.
void install_patcherframe() {
  view_parts().frame_new = &patcherframe_make;
}

}  // namespace zub::ui
