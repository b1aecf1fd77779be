/*
 * A timer tick reads the pointer, finds the front-most component there that has a tip, and
 * compares component and text with what the previous tick saw, to show, replace or hide the tip.
 * showTip and hideTip do the window work for the tick and for trackMouse, which shows a tip
 * without the delay and marks it as manual so that the ticks leave it alone until the target or
 * its text changes. Clicks arrive through a global listener that just sets a flag, and the next
 * tick consumes it. Clock and pointer can be replaced, so tick can run without real time or a real
 * mouse.
 */
#include "ui/widgets/tooltipwindow.h"

#include "ui/boxcomponent/boxcomponent.h"

namespace zub::ui {

namespace {

// The delay is checked at ticks alone, so a tip can appear up to about this much later than
// delayMs_ asks.
constexpr int kTooltipTickMs = 123;
// A tip that went less than this long ago is replaced at once, without the delay.
constexpr uint32_t kTooltipRecentlyHiddenMs = 500;

}  // namespace

// Presses anywhere on the desktop: a reason to hide the tip, unless tracking.
class TrackingTooltipWindow::ClickWatcher : public juce::MouseListener {
 public:
  // The desktop keeps a plain pointer to the listener, so the destructor has to take it out again.
  explicit ClickWatcher(TrackingTooltipWindow& w) : window_(w) {
    juce::Desktop::getInstance().addGlobalMouseListener(this);
  }
  ~ClickWatcher() override { juce::Desktop::getInstance().removeGlobalMouseListener(this); }
  void mouseDown(const juce::MouseEvent&) override {
    if (window_.isVisible()) window_.clicked_ = true;
  }
  void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override {
    if (window_.isVisible()) window_.clicked_ = true;
  }

 private:
  TrackingTooltipWindow& window_;
};

TrackingTooltipWindow::TrackingTooltipWindow(juce::Component* parent, int delayMs)
    : juce::Component("tooltip"), delayMs_(delayMs) {
  setAlwaysOnTop(true);
  setOpaque(true);
  // The tip must not take the mouse from the component it describes.
  setInterceptsMouseClicks(false, false);
  if (parent) parent->addChildComponent(this);
  clicks_ = std::make_unique<ClickWatcher>(*this);
  startTimer(kTooltipTickMs);
}

TrackingTooltipWindow::~TrackingTooltipWindow() {
  // The timer stops first so that no tick runs during teardown, and the watcher goes while the
  // window it refers to still exists.
  stopTimer();
  hideTip();
  clicks_.reset();
}

uint32_t TrackingTooltipWindow::now() const {
  return clock_ ? clock_() : juce::Time::getApproximateMillisecondCounter();
}

juce::Point<int> TrackingTooltipWindow::pointer() const {
  if (pointer_) return pointer_();
  return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
}

// A tip already on screen is dropped when the mode changes; setTracking flips the flag alone and
// leaves the tip.
void TrackingTooltipWindow::startTracking() {
  if (isVisible()) hideTip();
  tracking_ = true;
}

void TrackingTooltipWindow::stopTracking() {
  if (isVisible()) hideTip();
  tracking_ = false;
}

bool TrackingTooltipWindow::HasTooltip(juce::Component* c) {
  auto* client = dynamic_cast<juce::TooltipClient*>(c);
  return client && client->getTooltip().isNotEmpty();
}

// Children are walked from the last, which is in front, to the first. A child whose subtree yields
// nothing does not end the walk, so a sibling behind it can still answer; the component's own tip
// comes after all its children.
juce::Component* TrackingTooltipWindow::findTooltipComponentAt(juce::Component* c,
                                                               juce::Point<int> local) {
  if (!c || !c->isVisible() || !c->getLocalBounds().contains(local)) return nullptr;
  for (int i = c->getNumChildComponents(); --i >= 0;) {
    juce::Component* child = c->getChildComponent(i);
    if (!child->isVisible() || !child->getBounds().contains(local)) continue;
    const juce::Point<int> inChild = child->getLocalPoint(c, local);
    if (juce::Component* found = findTooltipComponentAt(child, inChild)) return found;
  }
  return HasTooltip(c) ? c : nullptr;
}

juce::Component* TrackingTooltipWindow::getTooltipComponent() {
  const juce::Point<int> at = pointer();
  // The mode stays on for the whole search. The loop leaves by break, not by return, so that it is
  // switched off again below.
  BoxComponent::setSpecialHitTestMode(true);
  juce::Component* found = nullptr;
  juce::Desktop& desktop = juce::Desktop::getInstance();
  for (int i = desktop.getNumComponents(); --i >= 0;) {
    juce::Component* top = desktop.getComponent(i);
    if (top == this || !top->isVisible()) continue;
    const juce::Point<int> local = top->getLocalPoint(nullptr, at);
    if (!top->getLocalBounds().contains(local)) continue;
    found = findTooltipComponentAt(top, local);
    break;  // the front window under the pointer decides alone
  }
  BoxComponent::setSpecialHitTestMode(false);
  return found;
}

juce::String TrackingTooltipWindow::tipFor(juce::Component* c) {
  if (!c) return {};
  // A held button empties the tip only when clicks hide it.
  if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && hideWhenMouseIsClicked())
    return {};
  if (c->isCurrentlyBlockedByAnotherModalComponent()) return {};
  auto* client = dynamic_cast<juce::TooltipClient*>(c);
  return client ? client->getTooltip() : juce::String();
}

// Recording the component and its tip here makes the next tick see no change, which is what keeps
// the manual tip up.
void TrackingTooltipWindow::trackMouse(juce::Component* c) {
  auto* client = dynamic_cast<juce::TooltipClient*>(c);
  if (!client) return;
  const juce::String tip = client->getTooltip();
  lastComponent_ = c;
  lastTip_ = tip;
  if (tip.isEmpty()) {
    hideTip();
    return;
  }
  manual_ = true;
  showTip(pointer(), tip);
  repaint();
}

void TrackingTooltipWindow::showTip(juce::Point<int> screenPos, const juce::String& tip) {
  if (tipShowing_ != tip) {
    tipShowing_ = tip;
    repaint();
  }
  if (juce::Component* parent = getParentComponent()) {
    setBounds(getLookAndFeel().getTooltipBounds(tip, parent->getLocalPoint(nullptr, screenPos),
                                                parent->getLocalBounds()));
    setVisible(true);
  } else {
    // Used as the screen area when no display is found for the point.
    juce::Rectangle<int> area(0, 0, 1280, 1024);
    if (const juce::Displays::Display* d =
            juce::Desktop::getInstance().getDisplays().getDisplayForPoint(screenPos))
      area = d->userArea;
    setBounds(getLookAndFeel().getTooltipBounds(tip, screenPos, area));
    setVisible(true);
    if (!isOnDesktop())
      addToDesktop(juce::ComponentPeer::windowHasDropShadow |
                   juce::ComponentPeer::windowIsTemporary |
                   juce::ComponentPeer::windowIgnoresKeyPresses |
                   juce::ComponentPeer::windowIgnoresMouseClicks);
  }
  toFront(false);
  clicked_ = false;
}

void TrackingTooltipWindow::hideTip() {
  // Cleared even when nothing is visible, so a pending manual state cannot hold back later ticks.
  manual_ = false;
  if (!isVisible()) return;
  tipShowing_ = {};
  clicked_ = false;
  removeFromDesktop();
  setVisible(false);
  lastHide_ = now();
}

void TrackingTooltipWindow::paint(juce::Graphics& g) {
  getLookAndFeel().drawTooltip(g, tipShowing_, getWidth(), getHeight());
}

void TrackingTooltipWindow::tick() {
  juce::Component* comp = getTooltipComponent();
  const bool dismissed = clicked_ && hideWhenMouseIsClicked();
  // Cleared even when clicks do not hide the tip, so a click made while tracking cannot dismiss a
  // tip later.
  clicked_ = false;
  const juce::String tip = tipFor(comp);
  const juce::Point<int> at = pointer();
  // More than 12 pixels between two ticks restarts the delay; slower drifting counts as resting.
  const bool movedQuickly = at.getDistanceFrom(lastPointer_) > 12;
  lastPointer_ = at;
  const bool changed = tip != lastTip_ || comp != lastComponent_.getComponent();
  const uint32_t t = now();
  if (manual_ && !changed && !dismissed) return;  // a tip shown by trackMouse stays put
  manual_ = false;
  lastComponent_ = comp;
  lastTip_ = tip;
  if (changed || dismissed || movedQuickly) lastChange_ = t;
  // The unsigned difference stays right when the counter wraps. With a tip hidden at 10000 and
  // another component reached at 10300, 300 is below 500 and its tip shows at once. After a
  // dismissal the target is unchanged, so its tip has to wait out the delay again.
  if (isVisible() || uint32_t(t - lastHide_) < kTooltipRecentlyHiddenMs) {
    if (!comp || dismissed || tip.isEmpty())
      hideTip();
    else if (changed)
      showTip(at, tip);
  } else if (tip.isNotEmpty() && tip != tipShowing_ &&
             uint32_t(t - lastChange_) > uint32_t(delayMs_)) {
    showTip(at, tip);
  }
}

}  // namespace zub::ui
