/*
 * Shows a patcher view's component in a floating, modal, rounded window, and lets a handler object
 * decide what clicks, hovering and keys on its boxes mean. The window takes the component as
 * content it does not own and lays a click screen over it. The screen finds the box under the
 * mouse, puts a named question to the handler and acts on the answer: it passes the event to the
 * box, closes the window, or marks the box with a ring, a caption and perhaps a count button. The
 * runtime object at the end wraps the window, so that messages can show, hide and place it. View,
 * owner and handler are plain pointers that the window does not own.
 */
#include "ui/holders/patcherholder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "graphics/gui/input.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/boxgeom.h"
#include "patcher/records.h"
#include "ui/boxcomponent/boxcomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"

namespace zub::ui {

namespace {

// Made at the first call rather than at program start, and shared by measuring and drawing, so
// that the count button and the caption fit their text.
const juce::Font& holder_font() {
  static const juce::Font f("Arial", 14.0f, juce::Font::bold);
  return f;
}

bool holder_live(object* o) {
  return o && object_valid(o);
}

// An object that is gone, or has no method of that name, is passed over silently. The number
// travels as a pointer-sized argument.
void holder_tell(object* o, const char* s, long v) {
  if (holder_live(o) && zgetfn(o, gensym(s)))
    object_method(o, gensym(s), reinterpret_cast<void*>(intptr_t(v)));
}

}  // namespace

// ---- the rounded window ----

RoundedResizableWindow::RoundedResizableWindow(const juce::String& name, bool addToDesktop)
    : juce::ResizableWindow(name, juce::Colours::white.withAlpha(0.4f), addToDesktop) {}

void RoundedResizableWindow::paint(juce::Graphics& g) {
  g.setColour(getBackgroundColor());
  g.fillRoundedRectangle(getLocalBounds().toFloat(), 15.0f);
  if (!isFullScreen())
    getLookAndFeel().drawResizableWindowBorder(g, getWidth(), getHeight(), getBorderThickness(),
                                               *this);
}

void RoundedResizableWindow::resized() {
  juce::ResizableWindow::resized();
}

// ---- the holder window ----

JPatcherHolderComponent::JPatcherHolderComponent(t_patcherview* view, object* owner,
                                                 object* handler)
    : RoundedResizableWindow("PatcherHolder", false),
      view_(view),
      owner_(owner),
      handler_(handler) {
  // Without a view or patcher component the window gets neither screen nor content, which is why
  // later methods test screen_ before using it.
  juce::Component* pc =
      view_ && view_->v_patchercomponent ? view_->v_patchercomponent->component() : nullptr;
  if (pc) {
    screen_ = std::make_unique<PatcherClickScreen>(*this, pc, owner, handler, view);
    setContentNonOwned(pc, false);
  }
  setAlwaysOnTop(true);
  setWantsKeyboardFocus(true);
  // Bit 1 makes the window resizable with a corner grip. Bit 4 gives it a constrainer of its own,
  // to which setContentRect later gives a fixed aspect ratio. A handler without this method leaves
  // 0: a window of fixed size.
  long options = 0;
  if (holder_live(handler_) && zgetfn(handler_, gensym("holderoptions")))
    object_method(handler_, gensym("holderoptions"), &options);
  if (options & 4) {
    constrainer_ = std::make_unique<juce::ComponentBoundsConstrainer>();
    setConstrainer(constrainer_.get());
  }
  setResizable((options & 1) != 0, (options & 1) != 0);
  // The order is minimum width, minimum height, maximum width, maximum height. The -1 in first
  // place survives when the handler does not answer, and then no limits are set.
  double limits[4] = {-1, 0, 0, 0};
  if (holder_live(handler_) && zgetfn(handler_, gensym("resizelimits")))
    object_method(handler_, gensym("resizelimits"), limits);
  // Limits that are not finite, or a minimum above the maximum, are no limits.
  bool sound = limits[0] != -1;
  for (double l : limits) sound = sound && std::isfinite(l) && l >= 0 && l <= 1e6;
  sound = sound && limits[0] <= limits[2] && limits[1] <= limits[3];
  if (sound) {
    const int mw = int(std::lround(limits[0])), mh = int(std::lround(limits[1]));
    const int xw = int(std::lround(limits[2])), xh = int(std::lround(limits[3]));
    // The toolkit's setResizeLimits is meant for the window's default constrainer, so a
    // constrainer of our own gets the limits directly.
    if (constrainer_)
      constrainer_->setSizeLimits(mw, mh, xw, xh);
    else
      setResizeLimits(mw, mh, xw, xh);
  }
}

// The modal state ends first. Then the screen goes, taking itself out of the patcher component,
// which lives on and must not keep it as a child or listener. The content is let go last.
JPatcherHolderComponent::~JPatcherHolderComponent() {
  if (isCurrentlyModal(false)) exitModalState(0);
  // The view owns its patcher component: it leaves the window without being deleted.
  screen_.reset();
  clearContentComponent();
}

// Clears two bits of the usual window style, so the floating window gets no taskbar entry and no
// system drop shadow.
int JPatcherHolderComponent::getDesktopWindowStyleFlags() const {
  return juce::ResizableWindow::getDesktopWindowStyleFlags() &
         ~(juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow);
}

juce::Colour JPatcherHolderComponent::getBackgroundColor() {
  t_jpatcher* p = view_ ? view_->v_patcher : nullptr;
  t_jrgba c{0, 0, 0, 0.5};
  if (p) jpatcher_get_bgcolor(p, &c);
  return juce::Colour::fromFloatRGBA(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// The window itself holds the keyboard focus, so it hands keys on to the screen. Without a screen
// the key counts as unused.
bool JPatcherHolderComponent::keyPressed(const juce::KeyPress& key) {
  return screen_ && screen_->keyPressed(key);
}

// Tracking left from an earlier showing is cleared before anything can be painted. The window must
// be visible and on the desktop before it can take the focus. The modal state comes last; from
// then on, clicks outside arrive at inputAttemptWhenModal.
void JPatcherHolderComponent::show() {
  if (screen_) screen_->reset();
  setVisible(true);
  if (!isOnDesktop()) addToDesktop(getDesktopWindowStyleFlags());
  grabKeyboardFocus();
  enterModalState(true);
}

// Hides without a message to handler or owner; finishClosing sends those. The view is marked
// invisible before its window leaves the desktop.
void JPatcherHolderComponent::hide() {
  if (view_) patcherview_set_visible(&view_->v_ob, 0);
  setVisible(false);
  if (isOnDesktop()) removeFromDesktop();
}

// The common way out for closing from the screen, by loss of focus or by an outside click. The
// handler hears of it while the window is still up, and the owner gets "showtarget" 0 after it is
// hidden.
void JPatcherHolderComponent::finishClosing(bool tellHandler) {
  if (isCurrentlyModal(false)) exitModalState(0);
  if (tellHandler && holder_live(handler_) && zgetfn(handler_, gensym("invisaction")))
    object_method(handler_, gensym("invisaction"));
  hide();
  holder_tell(owner_, "showtarget", 0);
}

void JPatcherHolderComponent::closeFromScreen() {
  finishClosing(true);
}

// Focus moving between the window and its children leaves it open; focus leaving them closes it.
// The closing_ test matters because hiding the window shifts the focus too: without it, an outside
// click could close a second time and send the "invisaction" that inputAttemptWhenModal holds
// back.
void JPatcherHolderComponent::focusOfChildComponentChanged(FocusChangeType) {
  if (closing_ || !isVisible() || hasKeyboardFocus(true)) return;
  finishClosing(true);
}

// A click outside closes the window without telling the handler, unlike the other two ways.
void JPatcherHolderComponent::inputAttemptWhenModal() {
  closing_ = true;
  finishClosing(false);
  closing_ = false;
}

// The bounds without the border: a window at 100, 50 of 300 by 200 with a border of 4 gives 104,
// 54 and 292 by 192.
t_rect JPatcherHolderComponent::getContentRect() {
  const juce::BorderSize<int> b = getBorderThickness();
  const juce::Rectangle<int> r = getBounds();
  return t_rect{double(r.getX() + b.getLeft()), double(r.getY() + b.getTop()),
                double(r.getWidth() - b.getLeftAndRight()),
                double(r.getHeight() - b.getTopAndBottom())};
}

// The reverse of getContentRect: the border is added around r. Values that are not finite become 0
// and the others are held within a million, so the conversion to int stays defined.
void JPatcherHolderComponent::setContentRect(const t_rect& r) {
  auto coord = [](double v) {
    return std::isfinite(v) ? int(std::lround(std::clamp(v, -1e6, 1e6))) : 0;
  };
  const juce::BorderSize<int> b = getBorderThickness();
  const int w = std::max(0, coord(r.width) + b.getLeftAndRight());
  const int h = std::max(0, coord(r.height) + b.getTopAndBottom());
  setBounds(coord(r.x) - b.getLeft(), coord(r.y) - b.getTop(), w, h);
  // The ratio is that of the outer size, border included, and is renewed with each new rectangle.
  // The test on h avoids dividing by zero.
  if (constrainer_ && h > 0) constrainer_->setFixedAspectRatio(double(w) / double(h));
}

// ---- the prototype button ----

PrototypeButtonComponent::PrototypeButtonComponent(BoxComponent* box, PatcherClickScreen& screen,
                                                   long count)
    : ZoomableComponent(box ? box->getZoomController() : nullptr),
      screen_(screen),
      count_(count),
      box_(box) {
  // The count is fixed for the button's life, so its text is measured once, here.
  const juce::String text(count_);
  textWidth_ = holder_font().getStringWidth(text);
  textHeight_ = int(std::lround(holder_font().getHeight()));
  shadow_.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, {0, 0}));
  // The component keeps a bare pointer to the effect, so shadow_ has to be a member that lives as
  // long as the button.
  setComponentEffect(&shadow_);
  if (box) box->addComponentListener(this);
}

// The box component may be deleted before the button; box_ then reads null and there is nothing to
// unregister from.
PrototypeButtonComponent::~PrototypeButtonComponent() {
  if (juce::Component* b = box_.getComponent()) b->removeComponentListener(this);
}

BoxComponent* PrototypeButtonComponent::box() const {
  return BoxComponent::fromComponent(box_.getComponent());
}

// Centres the button on the middle of the box's top edge, 14 wider and 6 higher than its text. For
// a box at 100, 50 that is 60 wide, a text of 10 by 14 gives a button of 24 by 20 at 118, 40.
void PrototypeButtonComponent::getBoundsCanvasRelative(double* x, double* y, double* w, double* h) {
  BoxComponent* b = box();
  double bx = 0, by = 0, bw = 0, bh = 0;
  if (b) b->getBoundsCanvasRelative(&bx, &by, &bw, &bh);
  *w = textWidth_ + 14;
  *h = textHeight_ + 6;
  *x = bx + bw / 2 - *w / 2;
  *y = by - *h / 2;
}

void PrototypeButtonComponent::paint(juce::Graphics& g, const juce::AffineTransform&) {
  juce::Rectangle<float> r = getLocalBounds().toFloat();
  if (pressed_) r.translate(1, 1);
  juce::Colour fill(102, 124, 46);
  if (hovered_) fill = fill.darker(0.4f);
  g.setColour(fill);
  g.fillEllipse(r);
  g.setColour(juce::Colours::white);
  g.setFont(holder_font());
  g.drawText(juce::String(count_), r, juce::Justification::centred, false);
}

void PrototypeButtonComponent::mouseEnter(const juce::MouseEvent&) {
  hovered_ = true;
  repaint();
}
void PrototypeButtonComponent::mouseExit(const juce::MouseEvent&) {
  hovered_ = false;
  repaint();
}
void PrototypeButtonComponent::mouseDown(const juce::MouseEvent&) {
  pressed_ = true;
  repaint();
}
void PrototypeButtonComponent::mouseUp(const juce::MouseEvent& e) {
  pressed_ = false;
  repaint();
  // A press that turned into a drag does not count as a click. The call comes last, when the
  // button's own state is already settled.
  if (e.mouseWasClicked()) screen_.prototypeClicked(box());
}

// ---- the click screen ----

PatcherClickScreen::PatcherClickScreen(JPatcherHolderComponent& holder,
                                       juce::Component* patcherComponent, object* owner,
                                       object* handler, t_patcherview* view)
    : owner_(owner), holder_(holder), handler_(handler), view_(view), covered_(patcherComponent) {
  setWantsKeyboardFocus(true);
  if (patcherComponent) {
    // As the last child added, the screen lies over the boxes and gets their mouse events first.
    // Listening to the component keeps the two the same size.
    patcherComponent->addAndMakeVisible(this);
    setBounds(patcherComponent->getLocalBounds());
    patcherComponent->addComponentListener(this);
  }
}

// The button refers to this screen, so it goes first. The patcher component may already be gone,
// in which case there is nothing to leave.
PatcherClickScreen::~PatcherClickScreen() {
  button_.reset();
  if (juce::Component* c = covered_.getComponent()) {
    c->removeComponentListener(this);
    c->removeChildComponent(this);
  }
}

void PatcherClickScreen::componentMovedOrResized(juce::Component& c, bool, bool resized) {
  setBounds(c.getLocalBounds());
  // A mere move is not reported. After a resize the handler gets the new width and height as
  // floats, and its answer is ignored.
  if (resized && holder_live(handler_)) {
    atom a[2];
    atom_setfloat(&a[0], c.getWidth());
    atom_setfloat(&a[1], c.getHeight());
    atom rv;
    atom_setlong(&rv, 0);
    if (zgetfn(handler_, gensym("resizeaction")))
      object_method_typed(handler_, gensym("resizeaction"), 2, a, &rv);
  }
}

// Puts one question to the handler with the owner, the view, the box (which may be null) and, for
// keys, the key code as a fourth argument. A handler that is gone or lacks the method yields the
// long 0, which callers take as no wish at all.
atom PatcherClickScreen::ask(const char* question, object* box, const long* key) {
  atom rv;
  atom_setlong(&rv, 0);
  if (!holder_live(handler_) || !zgetfn(handler_, gensym(question))) return rv;
  atom a[4];
  atom_setobj(&a[0], owner_);
  atom_setobj(&a[1], view_);
  atom_setobj(&a[2], box);
  long n = 3;
  if (key) atom_setlong(&a[n++], int32_t(*key));
  object_method_typed(handler_, gensym(question), n, a, &rv);
  return rv;
}

// Stops intercepting clicks during the lookup, since otherwise the search would find the screen
// itself. From the component found it climbs the parents until one is a box component; reaching
// the patcher component means empty background. It also ends a window drag, so mouseDown must set
// windowDrag_ after calling it.
BoxComponent* PatcherClickScreen::boxAt(juce::Point<int> p) {
  windowDrag_ = false;
  setInterceptsMouseClicks(false, false);
  const juce::Point<int> at = holder_.getLocalPoint(this, p);
  juce::Component* c = holder_.getComponentAt(at);
  setInterceptsMouseClicks(true, true);
  juce::Component* pc = covered_.getComponent();
  for (; c && c != pc; c = c->getParentComponent())
    if (BoxComponent* b = BoxComponent::fromComponent(c)) return b;
  return nullptr;
}

void PatcherClickScreen::reset() {
  tracked_ = nullptr;
  caption_ = nullptr;
  hovered_ = nullptr;
  removePrototypeButton();
  repaint();
}

void PatcherClickScreen::removePrototypeButton() {
  button_.reset();
}

// Makes box the tracked one, or with null ends the tracking. The old button goes in either case,
// and a new one comes when the handler answers "specialcount" with a number other than 0.
// Repainting is left to the caller.
void PatcherClickScreen::trackBox(object* box) {
  removePrototypeButton();
  tracked_ = box;
  if (!box) return;
  if (!view_ || !view_->v_patchercomponent) return;
  BoxComponent* bc = BoxComponent::fromComponent(
      view_->v_patchercomponent->boxComponentFromBox(reinterpret_cast<t_jbox*>(box)));
  if (!bc) return;
  const atom answer = ask("specialcount", box);
  const long count = atom_getlong(&answer);
  if (count == 0) return;
  button_ = std::make_unique<PrototypeButtonComponent>(bc, *this, count);
  addAndMakeVisible(button_.get());
  button_->updateComponentBounds();
}

void PatcherClickScreen::prototypeClicked(BoxComponent* box) {
  // Tracking ends before the question is put, so the ring is gone at the next repaint.
  tracked_ = nullptr;
  caption_ = nullptr;
  object* b = box ? reinterpret_cast<object*>(box->getBox()) : nullptr;
  // The button goes after its click has been handled.
  juce::MessageManager::callAsync([safe = juce::Component::SafePointer<PatcherClickScreen>(this)] {
    // The message runs later, when the screen may have been deleted along with its window; the
    // safe pointer then reads null.
    if (safe) safe->removePrototypeButton();
  });
  const atom rv = ask("specialclick", b);
  if (atom_getlong(&rv)) repaint();
}

void PatcherClickScreen::mouseMove(const juce::MouseEvent& e) {
  const juce::Point<int> p = e.getPosition();
  // A move event at an unchanged position is dropped, so a resting mouse does not undo a box
  // chosen by key.
  if (p == lastMouse_) return;
  lastMouse_ = p;
  // For 100 milliseconds after a key press, movements do not change the tracking.
  if (juce::Time::getMillisecondCounter() - lastKey_ < 100) return;
  static symbol* const s_track = gensym("__track__");
  BoxComponent* bc = boxAt(p);
  object* candidate = nullptr;
  juce::Component* hoverNow = nullptr;
  if (!bc) {
    setMouseCursor(juce::MouseCursor::NormalCursor);
  } else {
    candidate = reinterpret_cast<object*>(bc->getBox());
    // A symbol in the answer is the caption to show, and the box is then tracked. The special
    // symbol "__track__" instead passes the hover on to the box itself, without ring or caption.
    const atom rv = ask("trackaction", candidate);
    caption_ = rv.type == ATYPE_SYMBOL ? atom_getsym(&rv) : nullptr;
    if (caption_ == s_track) {
      bc->mouseMove(e.getEventRelativeTo(bc));
      hoverNow = bc;
      caption_ = nullptr;
    }
    setMouseCursor(bc->getMouseCursor());
  }
  // A box that was being hovered gets its mouseExit once the mouse is no longer on it or its
  // hovering is no longer wanted.
  if (juce::Component* before = hovered_.getComponent(); before && before != hoverNow) {
    before->mouseExit(e.getEventRelativeTo(before));
    hovered_ = nullptr;
  }
  if (hoverNow) hovered_ = hoverNow;
  // Off the boxes candidate is null, so next is null whatever caption_ still holds. Comparing with
  // tracked_ keeps "specialcount" from being asked on each movement over the same box.
  object* next = caption_ ? candidate : nullptr;
  if (next != tracked_) {
    trackBox(next);
    repaint();
  }
}

void PatcherClickScreen::mouseDown(const juce::MouseEvent& e) {
  if (BoxComponent* bc = boxAt(e.getPosition())) {
    const atom rv = ask("clickaction", reinterpret_cast<object*>(bc->getBox()));
    // The answer -1 gives the press to the box, and pressed_ then sends it the drags and the
    // release as well. 1 closes the window. Other answers, and those that are not a long, swallow
    // the click.
    const long answer = rv.type == ATYPE_LONG ? atom_getlong(&rv) : 0;
    if (answer == -1) {
      bc->mouseDown(e.getEventRelativeTo(bc));
      pressed_ = bc;
      if (!holder_.hasKeyboardFocus(true)) holder_.grabKeyboardFocus();
    } else if (answer == 1) {
      holder_.closeFromScreen();
    }
    return;
  }
  if (!holder_.hasKeyboardFocus(true)) holder_.grabKeyboardFocus();
  // A press on empty background drags the whole window, so the event is converted to the window's
  // coordinates.
  dragger_.startDraggingComponent(&holder_, e.getEventRelativeTo(&holder_));
  windowDrag_ = true;
}

void PatcherClickScreen::mouseDrag(const juce::MouseEvent& e) {
  // A box deleted during its drag makes pressed_ read null. The window does not start moving
  // instead, as boxAt cleared windowDrag_ at the press.
  if (juce::Component* c = pressed_.getComponent()) {
    c->mouseDrag(e.getEventRelativeTo(c));
    setMouseCursor(c->getMouseCursor());
  } else if (windowDrag_) {
    dragger_.dragComponent(&holder_, e.getEventRelativeTo(&holder_), nullptr);
  }
}

void PatcherClickScreen::mouseUp(const juce::MouseEvent& e) {
  if (juce::Component* c = pressed_.getComponent()) {
    c->mouseUp(e.getEventRelativeTo(c));
    pressed_ = nullptr;
  }
}

void PatcherClickScreen::mouseDoubleClick(const juce::MouseEvent& e) {
  if (BoxComponent* bc = boxAt(e.getPosition())) {
    // The answers mean the same as for a single click. On empty background a double click takes
    // the focus and starts no drag.
    const atom rv = ask("doubleclickaction", reinterpret_cast<object*>(bc->getBox()));
    const long answer = rv.type == ATYPE_LONG ? atom_getlong(&rv) : 0;
    if (answer == -1) {
      bc->mouseDoubleClick(e.getEventRelativeTo(bc));
      pressed_ = bc;
      if (!holder_.hasKeyboardFocus(true)) holder_.grabKeyboardFocus();
    } else if (answer == 1) {
      holder_.closeFromScreen();
    }
    return;
  }
  if (!holder_.hasKeyboardFocus(true)) holder_.grabKeyboardFocus();
}

// The handler may answer with a box to track next, or with 1 to close; both use up the key. Other
// answers return false, which lets the key travel on.
bool PatcherClickScreen::keyPressed(const juce::KeyPress& key) {
  lastKey_ = juce::Time::getMillisecondCounter();
  const bool tab = key.getKeyCode() == juce::KeyPress::tabKey;
  if (tab && button_) removePrototypeButton();
  const long code = zub_keycode_from_juce_keycode(key.getKeyCode());
  const atom rv = ask("keyaction", tracked_, &code);
  if (rv.type == ATYPE_OBJECT && rv.value.w_obj) {
    object* next = rv.value.w_obj;
    // The box is tracked already, so nothing changes and the key is not used up.
    if (next == tracked_) return false;
    trackBox(next);
    hovered_ = nullptr;
    const atom cap = ask("caption", next);
    caption_ = cap.type == ATYPE_SYMBOL ? atom_getsym(&cap) : nullptr;
    repaint();
    return true;
  }
  if (rv.type == ATYPE_LONG && atom_getlong(&rv) == 1) {
    holder_.closeFromScreen();
    return true;
  }
  // A Tab that the handler gives no use ends the tracking, though the key itself still counts as
  // unused.
  if (tab) {
    tracked_ = nullptr;
    hovered_ = nullptr;
    caption_ = nullptr;
    removePrototypeButton();
    repaint();
  }
  return false;
}

void PatcherClickScreen::paint(juce::Graphics& g) {
  if (!tracked_ || !view_ || !view_->v_patchercomponent) return;
  auto* b = reinterpret_cast<t_jbox*>(tracked_);
  // tracked_ is a plain pointer and its box may have been freed since, so it is checked before the
  // rectangle is read.
  if (!object_valid(tracked_)) return;
  t_rect r{};
  jbox_get_patching_rect(b, &r);
  // The ring and caption in this screen's pixels.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  view_->v_patchercomponent->canvasToComponentPosition(r.x, r.y, &x0, &y0);
  // Converting both corners, rather than one corner and a size, brings the view's zoom into the
  // width and height.
  view_->v_patchercomponent->canvasToComponentPosition(r.x + r.width, r.y + r.height, &x1, &y1);
  const juce::Point<int> o =
      getLocalPoint(view_->v_patchercomponent->contentComponent(), juce::Point<int>());
  const float x = float(x0 + o.x), y = float(y0 + o.y), w = float(x1 - x0), h = float(y1 - y0);
  g.setColour(juce::Colours::white);
  // The ring stands 4 pixels outside the box: one at 100, 40 of 60 by 20 gets a ring at 96, 36 of
  // 68 by 28.
  g.drawRoundedRectangle(x - 4, y - 4, w + 8, h + 8, 4.0f, 2.0f);
  if (!caption_) return;
  const juce::String text = juce::String::fromUTF8(caption_->name);
  const float tw = float(holder_font().getStringWidth(text)), fh = holder_font().getHeight();
  g.setColour(juce::Colours::black.withAlpha(0.75f));
  // The caption's plate is centred below the box. For that same box and a text 40 wide, it starts
  // at 107, 62 and is 50 wide; the text starts at 112, 64, which leaves 5 pixels at either side.
  g.fillRoundedRectangle(std::round(x + w / 2 - tw / 2 - 3), std::round(y + h + 2),
                         std::round(tw + 10), std::round(fh + 3), 4.0f);
  g.setColour(juce::Colours::white);
  g.setFont(holder_font());
  g.drawText(text, int(std::lround(x + w / 2 - tw / 2 + 2)), int(std::lround(y + h + 4)),
             int(std::lround(tw + 4)), int(std::lround(fh)), juce::Justification::left, false);
}

// ---- the object ----

namespace {

// view and owner are borrowed, while holder is owned and deleted in jph_free. The place of obex is
// given to the class by offset.
struct t_jpatcherholder {
  object ob;
  void* obex;
  t_patcherview* view;
  object* owner;
  JPatcherHolderComponent* holder;
};

zubclass* g_jpatcherholder_class = nullptr;

// Takes the view, the owner and the handler, in that order, as valid objects. The first must be of
// class "patcherview", since it is cast to one, and a message manager must exist before a window
// can be made. These checks come before the allocation, so a refusal leaves nothing to free. The
// window starts with the view's rectangle as its content.
void* jph_new(symbol*, long argc, atom* argv) {
  if (argc < 3 || !argv) return nullptr;
  for (long i = 0; i < 3; ++i)
    if (argv[i].type != ATYPE_OBJECT || !argv[i].value.w_obj || !object_valid(argv[i].value.w_obj))
      return nullptr;
  if (object_classname(argv[0].value.w_obj) != gensym("patcherview")) return nullptr;
  if (!juce::MessageManager::getInstanceWithoutCreating()) return nullptr;
  auto* x = static_cast<t_jpatcherholder*>(object_alloc(g_jpatcherholder_class));
  if (!x) return nullptr;
  x->view = reinterpret_cast<t_patcherview*>(argv[0].value.w_obj);
  x->owner = argv[1].value.w_obj;
  x->holder = new JPatcherHolderComponent(x->view, x->owner, argv[2].value.w_obj);
  t_rect r{};
  patcherview_get_rect(&x->view->v_ob, &r);
  x->holder->setContentRect(r);
  return x;
}

void jph_free(t_jpatcherholder* x) {
  delete x->holder;
  x->holder = nullptr;
}

long jph_vis(t_jpatcherholder* x) {
  if (x->holder) x->holder->show();
  return 0;
}
long jph_invis(t_jpatcherholder* x) {
  if (x->holder) x->holder->hide();
  return 0;
}
// Accepts the message and ignores the title.
long jph_settitle(t_jpatcherholder*, symbol*) {
  return 0;
}
// Both rectangle messages speak of the content, without the window's border. A null rectangle is
// ignored.
long jph_getrect(t_jpatcherholder* x, t_rect* r) {
  if (r && x->holder) *r = x->holder->getContentRect();
  return 0;
}
long jph_setrect(t_jpatcherholder* x, t_rect* r) {
  if (r && x->holder) x->holder->setContentRect(*r);
  return 0;
}
// The window itself takes the focus, as it forwards keys to its screen.
long jph_getdefaultfocuscomponent(t_jpatcherholder* x, juce::Component** out) {
  if (out) *out = x->holder;
  return 0;
}
long jph_paintsbackground(t_jpatcherholder*) {
  return 1;
}
// The peer exists while the window is on the desktop, so the answer is null before the first
// showing and after hiding.
long jph_getcomponentpeer(t_jpatcherholder* x, void** out) {
  if (out) *out = x->holder ? x->holder->getPeer() : nullptr;
  return 0;
}

}  // namespace

// A second call does nothing. The global is set last, so a failed class_new leaves it null and a
// later call can try again. It must have run before jph_new, which allocates from this class.
void jpatcherholder_initclass() {
  if (g_jpatcherholder_class) return;
  zubclass* c = class_new("jpatcherholder", zub::to_method(&jph_new), zub::to_method(&jph_free),
                          long(sizeof(t_jpatcherholder)), nullptr, ATYPE_GIMME, 0);
  if (!c) return;
  class_obexoffset_set(c, long(offsetof(t_jpatcherholder, obex)));
  zub::add_direct<&jph_vis>(c, "vis");
  zub::add_direct<&jph_invis>(c, "invis");
  zub::add_direct<&jph_settitle>(c, "settitle");
  zub::add_direct<&jph_getrect>(c, "getrect");
  zub::add_direct<&jph_setrect>(c, "setrect");
  zub::add_direct<&jph_getdefaultfocuscomponent>(c, "getdefaultfocuscomponent");
  zub::add_direct<&jph_paintsbackground>(c, "paintsbackground");
  zub::add_direct<&jph_getcomponentpeer>(c, "getcomponentpeer");
  class_register(gensym("nobox"), c);
  g_jpatcherholder_class = c;
}

}  // namespace zub::ui
