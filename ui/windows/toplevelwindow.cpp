/*
 * Runs the desktop side of a document window: it pulls title, dirty state, colour and content from
 * the owner by message, and reports activation to the program object and the command target. The
 * constructor makes and places a window without content; makeVisible later fetches the content and
 * shows it, and makeInvisible undoes that. Changes to the frame or to transparency need a new
 * desktop window, so they end in recreate, which can be held back by setRecreateDeferred or
 * reached through an asynchronous update. The cascade counts and the title flag are shared by all
 * windows without a lock.
 */
#include "ui/windows/toplevelwindow.h"

#include <array>
#include <cmath>

#include "graphics/gui/lookandfeel.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "platform/display.h"
#include "ui/widgets/framehooks.h"
#include "ui/windows/jwind.h"
#include "ui/windows/services.h"

namespace zub::ui {

namespace {

// Windows placed at each of the six cascade positions.
std::array<int8_t, 6> g_cascade{};

// Raised while a window's title is being set: the menus do not rebuild the window list then.
bool g_inside_titleset = false;

// Owners and targets pass through here before a message, so a pointer to an object that is no
// longer valid is treated like null.
object* live(void* x) { return x && object_valid(x) ? static_cast<object*>(x) : nullptr; }

symbol* S(const char* s) { return gensym(s); }

// The owner's symbol attribute, or null when it has none.
symbol* owner_sym(object* owner, const char* name) {
  if (!live(owner) || !object_attr_get(owner, S(name))) return nullptr;
  return object_attr_getsym(owner, S(name));
}

// A missing attribute reads as false, so an owner without "dirty" counts as unchanged.
bool owner_flag(object* owner, const char* name) {
  if (!live(owner) || !object_attr_get(owner, S(name))) return false;
  return object_attr_getlong(owner, S(name)) != 0;
}

// The owner's method with one out-pointer, when the owner has it.
template <class T>
bool ask_out(object* owner, const char* selector, T* out) {
  if (!live(owner) || !zgetfn(owner, S(selector))) return false;
  object_method(owner, S(selector), out);
  return true;
}

// For optional notices: an owner without the method is passed over silently.
void tell(object* owner, const char* selector) {
  if (live(owner) && zgetfn(owner, S(selector))) object_method(owner, S(selector));
}

// The program's look and feel, shared by every window for the life of the process.
gui::ZubLookAndFeel& window_lookandfeel() {
  // Allocated and never deleted, so no static destructor can take it from a window still open at
  // exit.
  static auto* lf = new gui::ZubLookAndFeel();
  return *lf;
}

juce::Rectangle<int> primary_work_area() {
  const juce::Displays& displays = juce::Desktop::getInstance().getDisplays();
  if (const juce::Displays::Display* d = displays.getPrimaryDisplay()) return d->userArea;
  return {0, 0, 1280, 1024};
}

}  // namespace

bool jwind_inside_titleset() { return g_inside_titleset; }

// Zero on all sides while there is no peer, or while the peer does not know its frame yet.
juce::BorderSize<int> frame_of(const juce::Component& window) {
  if (auto* peer = window.getPeer())
    if (const auto frame = peer->getFrameSizeIfPresent()) return *frame;
  return {};
}

void reset_cascade_for_tests() { g_cascade.fill(0); }

// The toolkit's list also holds other kinds of top-level window; the cast drops those and keeps
// the list's order.
std::vector<ZubTopLevelWindow*> document_windows() {
  std::vector<ZubTopLevelWindow*> out;
  for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    if (auto* w = dynamic_cast<ZubTopLevelWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
      out.push_back(w);
  return out;
}

// ---- the child constrainer ----

void ChildComponentBoundsConstrainer::checkBounds(juce::Rectangle<int>& bounds,
                                                  const juce::Rectangle<int>& previous,
                                                  const juce::Rectangle<int>&,
                                                  bool top, bool left, bool bottom, bool right) {
  // The size limits belong to the child, not to the window around it, so a dragged side edge is
  // first translated into the child's coordinates, limited there, and the correction added back to
  // the window.
  juce::Component* c = child();
  if (!c) return;
  const juce::Rectangle<int> cb = c->getBounds();
  const int minW = getMinimumWidth(), maxW = getMaximumWidth();
  const int minH = getMinimumHeight(), maxH = getMaximumHeight();
  if (left) {
    // The child's left edge follows the window's; it stays within the child's width limits.
    const int moved = bounds.getX() - previous.getX();
    // With a child from 0 to 100, a minimum width of 50 and a window edge dragged from 100 to 160,
    // want is 60 and edge 50, so the window's left edge ends at 150.
    const int childRight = cb.getRight();
    const int want = cb.getX() + moved;
    const int edge = juce::jlimit(childRight - maxW, childRight - minW, want);
    bounds.setLeft(bounds.getX() + (edge - want));
  }
  if (right) {
    // A window going from 800 to 700 with a child 120 wide would leave the child 20; held to 50,
    // it gives the window 30 back, so 730.
    const int childW = bounds.getWidth() - previous.getWidth() + cb.getWidth();
    const int limited = juce::jlimit(minW, maxW, childW);
    bounds.setWidth(bounds.getWidth() + (limited - childW));
  }
  if (top) {
    const int moved = bounds.getY() - previous.getY();
    const int childBottom = cb.getBottom();
    const int want = cb.getY() + moved;
    const int edge = juce::jlimit(childBottom - maxH, childBottom - minH, want);
    bounds.setTop(bounds.getY() + (edge - want));
  }
  if (bottom) bounds.setHeight(juce::jlimit(minH, maxH, bounds.getHeight()));
}

// ---- the window ----

ZubTopLevelWindow::ZubTopLevelWindow(t_jwind* wind, object* owner)
    : juce::DocumentWindow("", juce::Colours::white, juce::DocumentWindow::allButtons, false),
      wind_(wind),
      owner_(owner) {
  setLookAndFeel(&window_lookandfeel());
  setWantsKeyboardFocus(false);
  // Without a window manager nothing outside would draw a title bar, so the window draws its own.
  setUsingNativeTitleBar(platform::x_window_manager_running());
  setDropShadowEnabled(false);
  setResizable(true, false);
  // Stays null when the owner lacks the method; the limits then apply to the window itself instead
  // of to a child.
  juce::Component* patchercomponent = nullptr;
  ask_out(owner_, "patchercomponent", &patchercomponent);
  constrainer_.setSizeLimits(50, 50, 32768, 32768);
  if (patchercomponent) {
    constrainer_.setChild(patchercomponent);
    setConstrainer(&constrainer_);
  } else {
    setResizeLimits(50, 50, 32768, 32768);
  }
  setBounds(0, 0, 800, 600);
  // Every event of the window is told with its window object.
  zub::ui::DesktopAdditions::setEventContextParameter(*this, wind_);
  frameview_ = std::make_unique<zub::ui::JuceFrameView>(*this, owner_);
  // The base was constructed with its desktop flag false, so the peer is made here, where this
  // class's style flags and the owner are available.
  addToDesktop(getDesktopWindowStyleFlags());
  // The first of the six cascade positions that holds the fewest windows.
  int slot = 0;
  // The strict comparison keeps the lowest slot on a tie: counts 1, 1, 0, 0, 0, 0 give slot 2,
  // which is 75 pixels into the work area plus the frame.
  for (int i = 1; i < 6; ++i)
    if (g_cascade[size_t(i)] < g_cascade[size_t(slot)]) slot = i;
  const juce::Rectangle<int> area = primary_work_area();
  const juce::BorderSize<int> frame = frame_of(*this);
  {
    // 200 is the mark moved() looks for. It must be gone again before the real slot is stored
    // below, or later moves would never release it.
    const juce::ScopedValueSetter<int> placing(cascade_, 200);
    setTopLeftPosition(area.getX() + 25 + 25 * slot + frame.getLeft(),
                       area.getY() + 25 + 25 * slot + frame.getTop());
  }
  ++g_cascade[size_t(slot)];
  cascade_ = slot;
  updateTitle();
  updateDirty();
  updateBackgroundColor();
  updateMenuBar();
  if (juce::KeyListener* keys = zub::hook(&WindowServices::keylistener)()) addKeyListener(keys);
}

ZubTopLevelWindow::~ZubTopLevelWindow() {
  // A rebuild still queued must not call back into a window that is being destroyed.
  cancelPendingUpdate();
  frameview_.reset();
  // Runs while the window is still whole: it has the active window checked again, detaches the
  // content and gives back the cascade slot.
  makeInvisible();
  if (juce::KeyListener* keys = zub::hook(&WindowServices::keylistener)()) removeKeyListener(keys);
  menubar_ = nullptr;
  setMenuBar(nullptr);
  removeFromDesktop();
  setLookAndFeel(nullptr);
}

void ZubTopLevelWindow::releaseCascadeSlot() {
  // Only 0 to 5 are slots. After release the value is 127, so hiding, moving and destroying the
  // same window lower its count once at most.
  if (cascade_ < 0 || cascade_ >= 6) return;
  if (g_cascade[size_t(cascade_)] > 0) --g_cascade[size_t(cascade_)];
  cascade_ = 127;
}

void ZubTopLevelWindow::setName(const juce::String& newName) {
  // The former value is restored rather than false, so a title set from within another title
  // change leaves the flag raised for the outer one.
  const bool was = g_inside_titleset;
  g_inside_titleset = true;
  juce::DocumentWindow::setName(newName);
  g_inside_titleset = was;
}

void ZubTopLevelWindow::updateTitle() {
  symbol* t = owner_sym(owner_, "title");
  // title_ holds the text without the mark, so updateDirty can add or drop the "*" without asking
  // the owner again.
  title_ = juce::String::fromUTF8(t ? t->name : "");
  // Linux has no "edited" mark on the window: a dirty document's title begins with "*".
  setName(dirty_ ? "*" + title_ : title_);
  setProxyIcon();
}

void ZubTopLevelWindow::updateDirty() {
  const bool d = owner_flag(owner_, "dirty");
  // An unchanged state returns early and sets no title.
  if (d == dirty_) return;
  dirty_ = d;
  setName(dirty_ ? "*" + title_ : title_);
}

// A window's represented file has no place on Linux desktops: nothing is shown for it.
void ZubTopLevelWindow::setProxyIcon() {}

void ZubTopLevelWindow::updateMenuBar() {
  juce::MenuBarModel* model =
      wind_ && wind_->hasmenu ? zub::hook(&WindowServices::menubar)() : nullptr;
  if (model == menubar_) return;
  // The content keeps its place: the window grows or shrinks by the bar.
  const bool placed = isOnDesktop();
  // Must be read before the bar changes, because the border it subtracts includes the bar. Adding
  // a bar 24 pixels high moves the window's top up by 24 and leaves the content where it was.
  const juce::Rectangle<int> content = contentRect();
  menubar_ = model;
  // Given a model, the base makes a standard bar here; the one set below replaces it and then
  // belongs to the base.
  setMenuBar(model);
  // The bar that lets a press spent on closing a popup menu open nothing.
  if (model) setMenuBarComponent(new zub::ui::PopupAwareMenuBarComponent(model));
  if (placed) setContentRect(content);
}

void ZubTopLevelWindow::makeVisible() {
  if (!live(owner_)) return;
  const juce::Rectangle<int> kept = getBounds();
  juce::Component* content = nullptr;
  ask_out(owner_, "getcomponent", &content);
  // The content stays the owner's property; the window only shows it and never deletes it.
  if (content && content != getContentComponent()) setContentNonOwned(content, false);
  setBounds(kept);
  setVisible(true);
  bringToFront(true);
  // The content normally takes the keyboard focus; a window whose content takes none holds it
  // itself, so that it becomes the active window and its menu keys reach it.
  if (!hasKeyboardFocus(true)) {
    setWantsKeyboardFocus(true);
    grabKeyboardFocus();
  }
  setBroughtToFrontOnMouseClick(true);
}

void ZubTopLevelWindow::makeInvisible() {
  setVisible(false);
  // Comes after hiding, so the check already finds this window invisible.
  if (wind_) jwind_checkactive(wind_);
  if (getContentComponent()) clearContentComponent();
  // Only the constructor takes a slot, so a window shown again is not counted in the cascade.
  releaseCascadeSlot();
}

void ZubTopLevelWindow::updateComponent() {
  juce::Component* content = nullptr;
  ask_out(owner_, "getcomponent", &content);
  // With no component from the owner the present content stays.
  if (content) setContentNonOwned(content, false);
}

void ZubTopLevelWindow::resized() {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
  juce::DocumentWindow::resized();
}

void ZubTopLevelWindow::focusGained(FocusChangeType) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
}

void ZubTopLevelWindow::focusLost(FocusChangeType) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
}

void ZubTopLevelWindow::moved() {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
  juce::DocumentWindow::moved();
  // The placement of the constructor is no move: the slot goes back on the first real one.
  if (cascade_ != 200) releaseCascadeSlot();
}

void ZubTopLevelWindow::bringToFront(bool activate) {
  // Set before toFront, because broughtToFront reads and clears it to tell a requested activation
  // from a mere change of order.
  activation_asked_ = activate;
  toFront(activate);
}

void ZubTopLevelWindow::broughtToFront() {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
  juce::DocumentWindow::broughtToFront();
  if (!wind_) return;
  // Raised but not yet active: the focus is requested only if activation was asked for, and the
  // status change that follows does the rest.
  if (!isActiveWindow()) {
    if (activation_asked_)
      if (auto* peer = getPeer()) peer->grabFocus();
    activation_asked_ = false;
    return;
  }
  activation_asked_ = false;
  // The toolkit reports activation only when it changes, so a window already active repeats the
  // report if the program object still names another one.
  object* program = live(gensym("zub")->thing);
  if (program && object_attr_getobj(program, S("activewindow")) != &wind_->ob)
    activeWindowStatusChanged();
}

void ZubTopLevelWindow::activeWindowStatusChanged() {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::window, this);
  juce::DocumentWindow::activeWindowStatusChanged();
  if (!wind_) return;
  object* program = live(gensym("zub")->thing);
  object* target = live(wind_->commandtarget);
  atom a;
  // The program object learns of the new window before the target gets "activate", so the target's
  // handler already finds it as "activewindow". Losing activation clears only this window's own
  // flag; the program's attributes keep their values until another window or jwind code changes
  // them.
  if (isActiveWindow()) {
    wind_->active = 1;
    if (program) object_attr_setobj(program, S("activewindow"), wind_);
    atom_setlong(&a, -1);
    if (target && zgetfn(target, S("activate"))) object_method(target, S("activate"), -1L);
    // A floating window becomes the active window but leaves the last ordinary one recorded here.
    if (!floating_ && program) object_attr_setobj(program, S("activenonfloatingwindow"), wind_);
  } else {
    wind_->active = 0;
    if (target && zgetfn(target, S("activate"))) object_method(target, S("activate"), 0L);
  }
  repaint();
}

int ZubTopLevelWindow::getDesktopWindowStyleFlags() const {
  // Flags are read when a peer is made, so a change to what they depend on shows only after
  // recreate.
  int flags = juce::DocumentWindow::getDesktopWindowStyleFlags();
  if (notitlebar_ || reallyfullscreen_)
    flags &= ~(juce::ComponentPeer::windowHasTitleBar |
               juce::ComponentPeer::windowHasMinimiseButton |
               juce::ComponentPeer::windowHasMaximiseButton |
               juce::ComponentPeer::windowHasCloseButton);
  // An untitled window whose colour lets the desktop through is painted transparent.
  if (!titled() && getOwnerBackgroundColor().getAlpha() < 255)
    flags |= juce::ComponentPeer::windowIsSemiTransparent;
  return flags;
}

void ZubTopLevelWindow::closeButtonPressed() {
  // Nothing is hidden here: jwind_close puts the question to the owner, and on a refusal the
  // window stays as it is.
  if (wind_) jwind_close(wind_);
}

void ZubTopLevelWindow::mouseDown(const juce::MouseEvent& e) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::mouse, this);
  // An Alt-click in the title bar the window draws itself goes to the owner.
  if (e.mods.isAltDown() && getTitleBarArea().contains(e.getPosition()) && live(owner_) &&
      zgetfn(owner_, S("atbclick"))) {
    object_method(owner_, S("atbclick"), long(e.x), long(e.y));
    return;
  }
  juce::DocumentWindow::mouseDown(e);
}

void ZubTopLevelWindow::modifierKeysChanged(const juce::ModifierKeys& modifiers) {
  const zub::ui::EventContextScope event_context(zub::ui::EventContextListener::keyboard, this);
  juce::DocumentWindow::modifierKeysChanged(modifiers);
}

void ZubTopLevelWindow::setRecreateDeferred(bool deferred) {
  // However many rebuilds are asked for while deferred, one runs at the end. The pending mark is
  // cleared first, so a request made during that rebuild is not lost.
  recreatedeferred_ = deferred;
  if (!deferred && recreatepending_) {
    recreatepending_ = false;
    recreate();
  }
}

void ZubTopLevelWindow::applyTitleBar() {
  if (titled()) {
    int buttons = 0;
    if (hasminimise_) buttons |= minimiseButton;
    if (haszoom_) buttons |= maximiseButton;
    if (hasclose_) buttons |= closeButton;
    setTitleBarButtonsRequired(buttons, false);
    setUsingNativeTitleBar(platform::x_window_manager_running());
    setTitleBarHeight(26);
  } else {
    setTitleBarButtonsRequired(0, false);
    // With the native setting on, the toolkit neither draws a title bar nor reserves height for
    // one; the style flags keep the system from adding its own.
    setUsingNativeTitleBar(true);
  }
}

void ZubTopLevelWindow::recreate() {
  // Off the desktop there is no peer to replace; the next one made reads the current flags anyway.
  if (!isOnDesktop()) return;
  if (recreatedeferred_) {
    recreatepending_ = true;
    return;
  }
  ++recreations_;
  const juce::Rectangle<int> kept = getBounds();
  const bool visible = isVisible();
  // Paired with "recreate_vis" below, so the owner knows when the desktop window is about to go
  // and when the new one stands.
  tell(owner_, "recreate_invis");
  setVisible(false);
  const bool full = reallyfullscreen_;
  // Full screen is left on the old peer and entered again on the new one, before the saved bounds
  // return.
  if (full) setFullScreen(false);
  removeFromDesktop();
  // Colour and title bar must be settled before addToDesktop, whose flags depend on them.
  updateBackgroundColor();
  applyTitleBar();
  addToDesktop(getDesktopWindowStyleFlags());
  setAlwaysOnTop(floating_);
  if (full) setFullScreen(true);
  setVisible(visible);
  juce::TopLevelWindow::recreateDesktopWindow();
  if (titled() && !floating_) setProxyIcon();
  tell(owner_, "recreate_vis");
  // Setting equal bounds does nothing in the toolkit, so the size is changed and put back to force
  // a real resize: 800 by 600 becomes 802 by 602, then 800 by 600.
  setBounds(kept.expanded(1));
  setBounds(kept);
}

void ZubTopLevelWindow::setFloating(bool on) {
  floating_ = on;
  setAlwaysOnTop(on);
}

// Records the wish only; the desktop window keeps its frame until the next recreate.
void ZubTopLevelWindow::setNoTitleBar(bool on) { notitlebar_ = on; }

void ZubTopLevelWindow::setReallyFullScreen(bool on) {
  if (on == reallyfullscreen_) return;
  // Read before the flag changes, so a window that already has no title bar goes full screen
  // without a rebuild.
  const bool wastitled = titled();
  if (on) {
    reallyfullscreen_ = true;
    if (wastitled) recreate();
    setFullScreen(true);
  } else {
    // Cleared before recreate, which would otherwise build a bare window and send it back to full
    // screen.
    reallyfullscreen_ = false;
    setFullScreen(false);
    if (!notitlebar_) recreate();
  }
}

juce::Colour ZubTopLevelWindow::getOwnerBackgroundColor() const {
  object* target = wind_ ? live(wind_->commandtarget) : nullptr;
  // White stands in whenever the target is gone, lacks the attribute or gives fewer than three
  // values; a missing fourth value means opaque.
  if (!target || !object_attr_get(target, S("bgcolor"))) return juce::Colours::white;
  long ac = 0;
  atom* av = nullptr;
  juce::Colour c = juce::Colours::white;
  if (object_attr_getvalueof(target, S("bgcolor"), &ac, &av) == 0 && ac >= 3 && av) {
    auto channel = [](double v) {
      // The finite test comes first because converting NaN to an integer is undefined; such values
      // become 255. Otherwise 0.5 gives 127.5 + 0.5, so 128, and 1.7 is held to 255.
      return uint8_t(std::isfinite(v) ? juce::jlimit(0.0, 1.0, v) * 255.0 + 0.5 : 255.0);
    };
    c = juce::Colour(channel(atom_getfloat(av)), channel(atom_getfloat(av + 1)),
                     channel(atom_getfloat(av + 2)),
                     ac >= 4 ? channel(atom_getfloat(av + 3)) : uint8_t(255));
  }
  // The values were allocated by the attribute call, so they are freed even when too few came
  // back.
  if (av) sysmem_freeptr(av);
  return c;
}

void ZubTopLevelWindow::updateBackgroundColor() {
  juce::Colour c = getOwnerBackgroundColor();
  if (titled()) c = c.withAlpha(uint8_t(255));
  // Must be taken before the new colour is stored, or the change of opacity could not be seen.
  const bool wasopaque = getBackgroundColour().isOpaque();
  setBackgroundColour(c);
  // While recreate runs, the window is off the desktop at this point, so its own call here cannot
  // queue another rebuild.
  if (!titled() && isOnDesktop() && wasopaque != c.isOpaque() && !recreatedeferred_) {
    // The desktop window's transparency follows the colour.
    triggerAsyncUpdate();
  }
}

void ZubTopLevelWindow::handleAsyncUpdate() {
  // Checked again because the window may have gained a title bar or left the desktop since the
  // update was queued.
  if (!titled() && isOnDesktop()) recreate();
}

void ZubTopLevelWindow::paint(juce::Graphics& g) {
  // Closed in paintOverChildren, which the toolkit calls after the children are painted, so the
  // context spans the whole window's drawing.
  paintcontext_.begin(this);
  juce::Colour c = hud_ ? juce::Colour(0xe0202020) : getBackgroundColour();
  g.fillAll(c);
  if (!isUsingNativeTitleBar() && titled()) {
    const juce::Rectangle<int> bar = getTitleBarArea();
    getLookAndFeel().drawDocumentWindowTitleBar(*this, g, bar.getWidth(), bar.getHeight(), 0,
                                                0, nullptr, false);
  }
  if (!titled() && getOwnerBackgroundColor().isOpaque() != c.isOpaque()) triggerAsyncUpdate();
}

void ZubTopLevelWindow::paintOverChildren(juce::Graphics& g) {
  zub::ui::DesktopAdditions::getInstance().paintDebugRepaint(g);
  paintcontext_.end();
}

juce::BorderSize<int> ZubTopLevelWindow::decorations() const {
  // The toolkit's border query is not const, though it changes nothing in the window.
  return const_cast<ZubTopLevelWindow*>(this)->getContentComponentBorder();
}

juce::Rectangle<int> ZubTopLevelWindow::contentRect() const {
  return decorations().subtractedFrom(getBounds());
}

void ZubTopLevelWindow::setContentRect(const juce::Rectangle<int>& r) {
  // The inverse of contentRect, valid only with the decorations of the moment; after a bar
  // changes, the same content rectangle gives other window bounds.
  setBounds(decorations().addedTo(r));
}

void ZubTopLevelWindow::moveIfOffDisplay() {
  const juce::BorderSize<int> frame = frame_of(*this);
  int frametop = frame.getTop();
  // An unknown frame is taken as 20 pixels high: a titled window at (100, 75) and 800 wide is
  // tested by the strip (100, 55, 800, 20).
  if (frametop == 0 && titled()) frametop = 20;
  const juce::Rectangle<int> strip(getX() - frame.getLeft(), getY() - frametop,
                                   frame.getLeft() + getWidth() + frame.getRight(), frametop);
  const juce::Displays& displays = juce::Desktop::getInstance().getDisplays();
  const juce::RectangleList<int> areas = displays.getRectangleList(true);
  // The displays' work areas are taken together, so a title bar lying across two adjoining ones
  // counts as reachable.
  if (areas.containsRectangle(strip)) return;
  const juce::Displays::Display* best = nullptr;
  int bestdistance = 1000000;
  // Nearness is measured between top-left corners; a display 1,000,000 pixels away or more is not
  // considered.
  for (const juce::Displays::Display& d : displays.displays) {
    const double dx = d.userArea.getX() - strip.getX(), dy = d.userArea.getY() - strip.getY();
    const int distance = int(std::sqrt(dx * dx + dy * dy));
    if (distance < bestdistance) {
      bestdistance = distance;
      best = &d;
    }
  }
  if (!best) return;
  const juce::Rectangle<int> a = best->userArea;
  int mx = 0, my = 0;
  // The left edge is tested first, so a strip sticking out on both sides is aligned to the left. A
  // strip from 1800 to 2600 on an area ending at 1920 moves by -680.
  if (strip.getX() < a.getX())
    mx = a.getX() - strip.getX();
  else if (strip.getRight() > a.getRight())
    mx = a.getRight() - strip.getRight();
  // Below the area the window also rises by half its height: with the area ending at 1080, the
  // strip at 1100 and a height of 600, it moves by -320, so its top lands at 780 and the upper
  // half shows.
  if (strip.getY() < a.getY())
    my = a.getY() - strip.getY();
  else if (strip.getBottom() > a.getBottom())
    my = a.getBottom() - strip.getBottom() - getHeight() / 2;
  setTopLeftPosition(getX() + mx, getY() + my);
}

}  // namespace zub::ui
