/*
 * Draws the pin of a toolbar and times the sliding of an unpinned one. The pin reacts to the mouse
 * only in toolbar mode 2, where a click flips the pinned state through the toolbar. The area
 * listener hears the mouse of the whole frame: moves and enters go to activationTest, which starts
 * or cancels a wait on the one timer, and tick then shows or hides the toolbar. pendingShow_
 * records which of the two the running wait is for, so it is set before the timer starts.
 */
#include "ui/toolbars/toolbarpin.h"

#include "graphics/toolkit.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "ui/toolbars/toolbar.h"

namespace zub::ui {

namespace {

PatcherToolbarAreaListener::PointerSource& toolbarpin_pointer() {
  static PatcherToolbarAreaListener::PointerSource source;
  return source;
}

juce::Colour toolbarpin_named(const char* name, juce::Colour fallback) {
  // Starting from the fallback means a lookup that writes nothing still yields a usable colour.
  juce::Colour c = fallback;
  jcolor_getjucecolor(gensym(name), c);
  return c;
}

// The same numbering as the position argument of ToolbarServices::definition, with bottom as the
// default 0.
int toolbarpin_side(PatcherToolbarComponent::Position p) {
  switch (p) {
    case PatcherToolbarComponent::top:
      return 1;
    case PatcherToolbarComponent::left:
      return 2;
    case PatcherToolbarComponent::right:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

// ---- the pin

PatcherToolbarPinComponent::PatcherToolbarPinComponent(PatcherToolbarComponent& toolbar)
    : toolbar_(toolbar) {
  setName("pin");
}

PatcherToolbarPinComponent::~PatcherToolbarPinComponent() {
  hideCaption();
}

void PatcherToolbarPinComponent::paint(juce::Graphics& g) {
  if (toolbar_.getHost().getToolbarMode() != 2 || !toolbar_.isMouseInside()) return;
  const float w = float(getWidth()), h = float(getHeight());
  juce::Path p;
  // The triangle's tip points to the window edge the toolbar sits on. At the bottom, a 10 by 6 pin
  // has corners (0,0), (10,0) and (5,6), so it points down.
  switch (toolbar_.getPosition()) {
    case PatcherToolbarComponent::bottom:
      p.addTriangle(0, 0, w, 0, w * 0.5f, h);
      break;
    case PatcherToolbarComponent::top:
      p.addTriangle(0, h, w, h, w * 0.5f, 0);
      break;
    case PatcherToolbarComponent::left:
      p.addTriangle(w, 0, w, h, 0, h * 0.5f);
      break;
    case PatcherToolbarComponent::right:
      p.addTriangle(0, 0, 0, h, w, h * 0.5f);
      break;
  }
  g.setColour(over_ ? toolbarpin_named("yellowpin", juce::Colour(0xffffd200))
                    : toolbarpin_named("toolbar_background_active", juce::Colour(0xff3a3a3a))
                          .brighter(0.25f));
  g.fillPath(p);
}

void PatcherToolbarPinComponent::toggle(bool all) {
  // The new state is worked out once from this toolbar: if it is pinned and another is not,
  // Alt-click unpins both instead of swapping them.
  if (all)
    toolbar_.setAllToolbarsPinned(!toolbar_.isPinned());
  else
    toolbar_.setToolbarPinned(!toolbar_.isPinned(), true);
  repaint();
}

void PatcherToolbarPinComponent::mouseDown(const juce::MouseEvent& e) {
  if (toolbar_.getHost().getToolbarMode() != 2) return;
  toggle(e.mods.isAltDown());
}

void PatcherToolbarPinComponent::mouseEnter(const juce::MouseEvent&) {
  if (toolbar_.getHost().getToolbarMode() != 2) return;
  over_ = true;
  // The pointer to the caption is overwritten below, so an earlier bubble has to go first.
  hideCaption();
  const juce::String text =
      juce::String::fromUTF8(zub::str_tr(toolbar_.isPinned() ? "Unpin toolbar" : "Pin toolbar"));
  caption = new ToolbarCaptionComponent(
      this, text, getScreenBounds(), toolbarpin_side(toolbar_.getPosition()),
      toolbar_.getHost().getFrameScreenBounds(),
      toolbarpin_named("yellowpin", juce::Colour(0xffffd200)),
      toolbarpin_named("toolbar_background_active", juce::Colour(0xff3a3a3a)),
      toolbar_.captionWouldBeOverTabs());
  caption->show(false);
  repaint();
}

void PatcherToolbarPinComponent::mouseExit(const juce::MouseEvent&) {
  over_ = false;
  repaint();
  hideCaption();
}

// ---- the watcher of the frame's mouse

PatcherToolbarAreaListener::PatcherToolbarAreaListener(PatcherToolbarComponent& toolbar)
    : toolbar_(toolbar), frame_(toolbar.getHost().getFrameComponent()) {
  if (frame_) {
    // The true asks for events of nested children too; without it, moves over the frame's contents
    // would go unheard.
    frame_->addMouseListener(this, true);
    frame_->addComponentListener(this);
  }
}

PatcherToolbarAreaListener::~PatcherToolbarAreaListener() {
  stopTimer();
  // The frame may be destroyed before this listener; the SafePointer is null then and there is
  // nothing to unregister from.
  if (frame_) {
    frame_->removeMouseListener(this);
    frame_->removeComponentListener(this);
  }
}

void PatcherToolbarAreaListener::setPointerSource(PointerSource source) {
  toolbarpin_pointer() = std::move(source);
}

juce::Point<int> PatcherToolbarAreaListener::pointer() const {
  // The source is shared by all listeners; while it is empty, or once an empty function is set,
  // the real mouse position is used.
  if (toolbarpin_pointer()) return toolbarpin_pointer()();
  return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
}

void PatcherToolbarAreaListener::activationTest(juce::Point<int> screen, bool leftButtonDown) {
  PatcherToolbarHost& host = toolbar_.getHost();
  if (toolbar_.isPinned() || host.isAnimatingWindow() ||
      juce::Desktop::getInstance().getAnimator().isAnimating(&toolbar_))
    return;
  const bool inside = toolbar_.isScreenPositionInActivationArea(screen);
  if (inside && toolbar_.isShowing()) {
    // Coming back before the hide wait ends cancels it, which matters because tick hides without
    // looking at the pointer again.
    if (isTimerRunning()) stopTimer();
  } else if (inside) {
    // A held button opens nothing, and further moves do not restart the wait: it ends 150 ms after
    // the move that began it.
    if (leftButtonDown || isTimerRunning()) return;
    pendingShow_ = true;
    startTimer(kShowDelayMs);
  } else if (toolbar_.isShowing()) {
    // Keyboard focus in the toolbar, its children or the top bars keeps it open. Moves at 0 and
    // 100 ms outside still hide it at 400 ms, not 500.
    if (isTimerRunning() || toolbar_.hasKeyboardFocus(true) || host.anyTopBarsHaveFocus()) return;
    pendingShow_ = false;
    startTimer(kHideDelayMs);
  }
}

void PatcherToolbarAreaListener::tick() {
  if (pendingShow_) {
    // The pointer may have left during the wait without stopping it, so its position is read
    // afresh.
    if (toolbar_.isScreenPositionInActivationArea(pointer())) toolbar_.showDynamicToolbar(true);
    pendingShow_ = false;
  } else {
    toolbar_.hideDynamicToolbar(true);
  }
  // A JUCE timer repeats until stopped, and a running one would also block the next wait in
  // activationTest.
  stopTimer();
}

void PatcherToolbarAreaListener::updateMouseInside(const juce::MouseEvent& e) {
  // The event may belong to any child of the frame, so the test goes through screen coordinates.
  // This also holds for exits, since leaving one child can still end inside the toolbar.
  const juce::Point<int> at = toolbar_.getLocalPoint(nullptr, e.getScreenPosition());
  toolbar_.setMouseInside(toolbar_.getLocalBounds().contains(at));
}

void PatcherToolbarAreaListener::mouseMove(const juce::MouseEvent& e) {
  activationTest(e.getScreenPosition(), e.mods.isLeftButtonDown());
}

void PatcherToolbarAreaListener::mouseEnter(const juce::MouseEvent& e) {
  activationTest(e.getScreenPosition(), e.mods.isLeftButtonDown());
  updateMouseInside(e);
}

void PatcherToolbarAreaListener::mouseExit(const juce::MouseEvent& e) {
  updateMouseInside(e);
}

void PatcherToolbarAreaListener::componentMovedOrResized(juce::Component&, bool, bool resized) {
  // Resizes that come from the window's own animation are left out, as are plain moves.
  if (resized && toolbar_.getHost().getToolbarMode() == 2 &&
      !toolbar_.getHost().isAnimatingWindow())
    toolbar_.hideDynamicToolbar(true);
}

}  // namespace zub::ui
