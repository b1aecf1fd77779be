/*
 * Turns pointer, wheel and keyboard actions into XTest events on one display connection, held from
 * construction to destruction. The compound gestures are built from move, hold, press, release and
 * let_go, and these sync with the server so that the steps arrive in order. Text is split into
 * code points, mapped to keysyms and handed to tap_keysym, which finds or makes a key for the
 * symbol. The focus calls poll the server, because another program takes the focus in its own
 * time. Without a display that has XTest, display_ stays null and no event is sent.
 */
#include "tests/support/display/x_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

namespace zub::test {

namespace {

// hold and let_go both walk this table, so a modifier bit goes down and comes up through the same
// left-hand key.
constexpr struct {
  unsigned mod;
  KeySym sym;
} kModKeys[] = {
    {kXCtrl, XK_Control_L}, {kXShift, XK_Shift_L}, {kXAlt, XK_Alt_L}, {kXSuper, XK_Super_L}};

// The code points of UTF-8 text (invalid bytes are passed over).
std::vector<unsigned> code_points(const std::string& s) {
  std::vector<unsigned> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the number of bytes that follow: 0xC3 >> 5 is 6, so one; 0xE2 >> 4 is
    // 14, so two; 0xF0 >> 3 is 30, so three. A stray 0x80 matches none and gives -1.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A sequence cut off by the end of the text is passed over too, which keeps the reads below
    // inside the string.
    if (n < 0 || i + size_t(n) >= s.size()) {
      ++i;
      continue;
    }
    // The mask keeps the lead byte's own bits: 0xC3 0xA9 gives 0xC3 & 0x1f = 3, then (3 << 6) |
    // 0x29 = 0xE9.
    unsigned cp = n == 0 ? c : c & (0x3f >> n);
    for (int k = 1; k <= n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3f);
    out.push_back(cp);
    i += size_t(n) + 1;
  }
  return out;
}

}  // namespace

XInput::XInput() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    // Closed here because the destructor sees only display_, which is still null.
    XCloseDisplay(d);
    return;
  }
  display_ = d;
}

XInput::~XInput() {
  if (display_) XCloseDisplay(display_);
}

void XInput::sync() {
  if (display_) XSync(display_, False);
}

void XInput::move(int x, int y) {
  if (!display_) return;
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  sync();
}

void XInput::press(int button) {
  if (!display_) return;
  XTestFakeButtonEvent(display_, unsigned(button), True, CurrentTime);
  sync();
}

void XInput::release(int button) {
  if (!display_) return;
  XTestFakeButtonEvent(display_, unsigned(button), False, CurrentTime);
  sync();
}

void XInput::hold(unsigned mods) {
  if (!display_) return;
  for (const auto& m : kModKeys)
    if (mods & m.mod) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m.sym), True, CurrentTime);
  sync();
}

void XInput::let_go(unsigned mods) {
  if (!display_) return;
  for (const auto& m : kModKeys)
    if (mods & m.mod)
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m.sym), False, CurrentTime);
  sync();
}

// The modifiers go down before the button and come up after it, so that both the press and the
// release carry them.
void XInput::click(int x, int y, int button, unsigned mods) {
  move(x, y);
  hold(mods);
  press(button);
  release(button);
  let_go(mods);
}

void XInput::double_click(int x, int y, unsigned mods) {
  move(x, y);
  hold(mods);
  press(1);
  release(1);
  press(1);
  release(1);
  let_go(mods);
}

void XInput::drag(int x0, int y0, int x1, int y1, int steps, int button, unsigned mods) {
  // Fewer than one step would divide by zero below or leave out the move to the end point.
  if (steps < 1) steps = 1;
  move(x0, y0);
  hold(mods);
  press(button);
  // Multiplying before dividing makes the last step land exactly on the end: 0 to 10 in 4 steps
  // goes through 2, 5, 7 and 10.
  for (int i = 1; i <= steps; ++i)
    move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  release(button);
  let_go(mods);
}

// X reports the wheel as buttons: 4 up, 5 down, 6 left, 7 right, one press and release for a
// notch. A `down` of -2 clicks button 4 twice.
void XInput::wheel(int x, int y, int down, int right) {
  move(x, y);
  for (int i = 0; i < (down < 0 ? -down : down); ++i) {
    press(down < 0 ? 4 : 5);
    release(down < 0 ? 4 : 5);
  }
  for (int i = 0; i < (right < 0 ? -right : right); ++i) {
    press(right < 0 ? 6 : 7);
    release(right < 0 ? 6 : 7);
  }
}

void XInput::key(const std::string& name, unsigned mods) {
  if (!display_) return;
  const KeySym sym = XStringToKeysym(name.c_str());
  // An unknown name is given up before any modifier goes down.
  if (sym == NoSymbol) return;
  hold(mods);
  tap_keysym(sym);
  let_go(mods);
}

// Presses and releases the key of the symbol, with Shift when it is the key's shifted symbol;
// a symbol no key has is put on a spare key for the moment.
void XInput::tap_keysym(unsigned long sym) {
  KeyCode code = XKeysymToKeycode(display_, sym);
  if (code != 0) {
    // Shift is needed when the symbol is on the key's second level and not its first: on a US map
    // "A" shares the key of "a", so "A" needs it and "a" does not.
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym &&
                         XkbKeycodeToKeysym(display_, code, 0, 1) == sym;
    if (shifted) hold(kXShift);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    sync();
    if (shifted) let_go(kXShift);
    return;
  }
  int low = 0, high = 0;
  XDisplayKeycodes(display_, &low, &high);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display_, KeyCode(low), high - low + 1, &per);
  if (!map) return;
  int spare = 0;
  // Looks from the highest keycode down for a key with no symbol in any column. The map is one
  // flat array with `per` entries to a key: with low 8 and per 7, keycode 10 starts at entry 14.
  for (int k = high; k >= low && spare == 0; --k) {
    bool empty = true;
    for (int j = 0; j < per; ++j) empty = empty && map[(k - low) * per + j] == NoSymbol;
    if (empty) spare = k;
  }
  XFree(map);
  if (spare == 0) return;
  // The symbol goes on both levels, so it comes out the same with or without Shift.
  KeySym both[2] = {sym, sym};
  XChangeKeyboardMapping(display_, spare, 2, both, 1);
  sync();
  XTestFakeKeyEvent(display_, KeyCode(spare), True, CurrentTime);
  XTestFakeKeyEvent(display_, KeyCode(spare), False, CurrentTime);
  sync();
  // The key is emptied again, so that the next symbol without a key can use it.
  KeySym none[2] = {NoSymbol, NoSymbol};
  XChangeKeyboardMapping(display_, spare, 2, none, 1);
  sync();
}

void XInput::type_text(const std::string& utf8) {
  if (!display_) return;
  for (unsigned cp : code_points(utf8)) {
    KeySym sym;
    // Latin-1 code points are their own keysyms; above them the keysym is the code point with
    // 0x01000000 set, so U+20AC becomes 0x010020AC.
    if (cp == '\n') sym = XK_Return;
    else if (cp == '\t') sym = XK_Tab;
    else if (cp < 0x100) sym = cp;
    else sym = 0x01000000 | cp;
    tap_keysym(sym);
  }
}

bool XInput::wait_for_focus(unsigned long window, int timeout_ms) {
  if (!display_) return false;
  // Whether `w` is the window or lies inside it, walking up its parents.
  const auto inside = [this, window](Window w) {
    // None and PointerRoot are special focus values, not windows whose parents can be asked for.
    while (w != None && w != PointerRoot) {
      if (w == window) return true;
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      // A child of the root that did not match ends the walk: the focus is in another top-level
      // window.
      if (parent == root) return false;
      w = parent;
    }
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // The focus is checked before the time, so a timeout of 0 still gets one look.
    if (inside(focus)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool XInput::click_to_focus(unsigned long window, int x, int y) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    click(x, y);
    if (wait_for_focus(window, 3000)) return true;
  }
  return false;
}

}  // namespace zub::test
