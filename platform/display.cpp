#include "platform/display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <mutex>

namespace zub::platform {

namespace {

struct Connection {
  std::mutex lock;
  Display* display = nullptr;
  unsigned super_mask = 0;  // the modifier bits that keys mapped to Super set
  bool xkb = false;
};

// The modifier bits of the modifiers that hold a Super key.
unsigned super_modifiers(Display* d) {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(d);
  if (!map) return Mod4Mask;
  const KeyCode left = XKeysymToKeycode(d, XK_Super_L);
  const KeyCode right = XKeysymToKeycode(d, XK_Super_R);
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (code != 0 && (code == left || code == right)) mask |= 1u << mod;
    }
  }
  XFreeModifiermap(map);
  // Shift, caps lock and control are never Super, whatever a keyboard map says.
  mask &= ~unsigned(ShiftMask | LockMask | ControlMask);
  return mask ? mask : unsigned(Mod4Mask);
}

Connection& connection() {
  static Connection* c = [] {
    auto* made = new Connection();  // kept for the life of the process
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return made;
    made->display = XOpenDisplay(nullptr);
    if (!made->display) return made;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    made->xkb = XkbQueryExtension(made->display, &opcode, &event, &error, &major, &minor);
    made->super_mask = super_modifiers(made->display);
    return made;
  }();
  return *c;
}

}  // namespace

bool display_exists() { return connection().display != nullptr; }

unsigned x_keyboard_state() {
  Connection& c = connection();
  if (!c.display) return 0;
  std::lock_guard<std::mutex> hold(c.lock);
  unsigned mods = 0;
  unsigned buttons = 0;
  if (c.xkb) {
    XkbStateRec state{};
    if (XkbGetState(c.display, XkbUseCoreKbd, &state) != Success) return 0;
    mods = state.mods;
    buttons = state.ptr_buttons;
  } else {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    if (!XQueryPointer(c.display, DefaultRootWindow(c.display), &root, &child, &rx, &ry, &wx, &wy,
                       &mask))
      return 0;
    mods = mask;
    buttons = mask;
  }
  unsigned bits = 0;
  if (mods & c.super_mask) bits |= kXSuperDown;
  if (mods & LockMask) bits |= kXCapsLock;
  if (mods & ShiftMask) bits |= kXShiftDown;
  if (mods & ControlMask) bits |= kXControlDown;
  if (mods & Mod1Mask) bits |= kXAltDown;
  if (buttons & Button1Mask) bits |= kXLeftButton;
  return bits;
}

bool x_keysym_down(unsigned long keysym) {
  Connection& c = connection();
  if (!c.display) return false;
  std::lock_guard<std::mutex> hold(c.lock);
  const KeyCode code = XKeysymToKeycode(c.display, KeySym(keysym));
  if (code == 0) return false;
  char keys[32] = {};
  XQueryKeymap(c.display, keys);
  return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1;
}

bool x_window_manager_running() {
  static const bool running = [] {
    Connection& c = connection();
    if (!c.display) return false;
    std::lock_guard<std::mutex> hold(c.lock);
    const Atom check = XInternAtom(c.display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int r = XGetWindowProperty(c.display, DefaultRootWindow(c.display), check, 0, 1, False,
                                     XA_WINDOW, &type, &format, &count, &after, &data);
    const bool found = r == Success && type == XA_WINDOW && count == 1 && data != nullptr;
    if (data) XFree(data);
    return found;
  }();
  return running;
}

}  // namespace zub::platform
