/*
 * Translates modifiers, key codes, characters, rectangles and edit commands between the toolkit
 * and the program, and passes pointer, cursor and monitor requests on to the desktop. A modifier
 * conversion joins two sources: the toolkit's own flags, looked up in a table, and the Super and
 * caps lock bits kept in an atomic. That kept state is only as fresh as its last refresh, so input
 * paths refresh first and convert afterwards. Cursor calls end in one setter that picks the
 * components to change, and pointer moves relative to a box or a view are turned step by step into
 * a screen position.
 */
#include "graphics/gui/input.h"

#include <X11/keysym.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "graphics/rounding.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxgeom.h"
#include "patcher/records.h"
#include "platform/display.h"

namespace zub::gui {

namespace {

// The kept X keyboard state, as program bits. Written by the input paths on the main thread,
// read by conversions on any thread.
std::atomic<long> g_platform_keys{0};

// Relaxed order is enough for these settings, because each value stands alone and publishes no
// other data. Their setters drop NaN and clamp, so readers get a finite number.
std::atomic<float> g_scroll_multiplier{1.0f};
std::atomic<double> g_refresh_period{33.333333};

// The program's bits of the toolkit's raw flags (shift 1, ctrl 2, alt 4, buttons 16, 32, 64; on
// X11 the command flag is the ctrl flag): Ctrl is command, Alt is option, and the right button
// makes a context-menu click.
constexpr std::array<uint16_t, 128> kFromToolkit = [] {
  // The index is the low seven raw flag bits, so the table is filled at compile time for every
  // combination. Shift with the right button is 1 + 32 = 33 and gives 2 | 32 | 128 = 162. Bit 8
  // has no test, so indexes that differ only there hold the same entry.
  std::array<uint16_t, 128> t{};
  for (int f = 0; f < 128; ++f) {
    long m = 0;
    if (f & 1) m |= kModShift;
    if (f & 2) m |= kModCommand;
    if (f & 4) m |= kModOption;
    if (f & 16) m |= kModLeftButton;
    if (f & 32) m |= kModRightButton | kModPopup;
    if (f & 64) m |= kModMiddleButton;
    t[size_t(f)] = uint16_t(m);
  }
  return t;
}();

// Super sets the popup bit along with control, which makes a click with Super held a context-menu
// click just as the right button does.
long from_platform(unsigned x) {
  long bits = 0;
  if (x & platform::kXSuperDown) bits |= kModControl | kModPopup;
  if (x & platform::kXCapsLock) bits |= kModCapsLock;
  return bits;
}

// This bound lies far inside the range of int; converting a double that int cannot hold would be
// undefined behaviour.
constexpr double kCoordLimit = 1000000.0;

// NaN has to be caught first: both comparisons below are false for it, so it would pass through
// the clamp unchanged. Infinities need no test of their own and end at the limit.
double sound_coord(double v) {
  if (std::isnan(v)) return 0.0;
  return v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v;
}

}  // namespace

long platform_keys() { return g_platform_keys.load(std::memory_order_relaxed); }
// The mask keeps foreign bits out. A stray shift or button bit stored here would be ORed into
// every later conversion until the next refresh.
void set_platform_keys(long bits) {
  g_platform_keys.store(bits & (kModControl | kModPopup | kModCapsLock), std::memory_order_relaxed);
}
// What is returned equals what is stored, since from_platform makes no bits beyond the three that
// set_platform_keys lets through.
long refresh_platform_keys() {
  const long bits = from_platform(platform::x_keyboard_state());
  set_platform_keys(bits);
  return bits;
}

// The order matters: the conversion reads the kept state, so converting before the refresh would
// report the Super and caps lock state of an earlier event.
long event_modifiers(const juce::ModifierKeys& m, long repeat) {
  refresh_platform_keys();
  return zub_modifiers_from_juce_modifier_keys(m, repeat);
}

// Type 1 becomes 2, the toolkit's normal arrow, and 18 becomes 19, its bottom-right corner. The
// range test comes first so that the cast cannot make a value outside the toolkit's list.
juce::MouseCursor standard_cursor(long type) {
  // The toolkit's list starts with "the parent's cursor": program type n is the toolkit's n + 1.
  if (type < 0 || type > 18) return juce::MouseCursor(juce::MouseCursor::NormalCursor);
  return juce::MouseCursor(static_cast<juce::MouseCursor::StandardCursorType>(type + 1));
}

int coord_round(double v) { return int(zub::gfx::round_biased(sound_coord(v))); }
// Truncation goes toward zero, so 2.7 gives 2 and -2.7 gives -2.
int coord_trunc(double v) { return int(sound_coord(v)); }

float scroll_multiplier() { return g_scroll_multiplier.load(std::memory_order_relaxed); }
double window_refresh_period() { return g_refresh_period.load(std::memory_order_relaxed); }

}  // namespace zub::gui

using namespace zub::gui;

// ---- Modifiers ----

long zub_modifiers_from_juce_modifier_keys(juce::ModifierKeys m, long repeat) {
  // The mask keeps the index inside the 128 entries and drops higher toolkit flags. The Super and
  // caps lock bits are taken as they were last kept; a caller outside the input paths has to
  // refresh them itself.
  long bits = kFromToolkit[size_t(m.getRawFlags() & 0x7f)] | platform_keys();
  if (repeat) bits |= kModRepeat;
  return bits;
}

// The way back loses information: control, caps lock and repeat have no toolkit flag here. Popup
// becomes the right button, so a Super-click (4 | 16 | 128) turns into the left and right button
// flags.
juce::ModifierKeys juce_modifiers_from_zub_modifiers(long modifiers) {
  int f = 0;
  if (modifiers & kModShift) f |= juce::ModifierKeys::shiftModifier;
  if (modifiers & kModCommand) f |= juce::ModifierKeys::ctrlModifier;
  if (modifiers & kModOption) f |= juce::ModifierKeys::altModifier;
  if (modifiers & kModLeftButton) f |= juce::ModifierKeys::leftButtonModifier;
  if (modifiers & (kModRightButton | kModPopup)) f |= juce::ModifierKeys::rightButtonModifier;
  if (modifiers & kModMiddleButton) f |= juce::ModifierKeys::middleButtonModifier;
  return juce::ModifierKeys(f);
}

// Both sources are cached values here: the toolkit's flags of the last event and the kept keyboard
// bits. Nothing is queried anew, unlike in the real-time version below.
long jkeyboard_getcurrentmodifiers(void) {
  if (!zub::platform::display_exists()) return 0;
  return zub_modifiers_from_juce_modifier_keys(juce::ModifierKeys::currentModifiers, 0);
}

long jkeyboard_getcurrentmodifiers_realtime(void) {
  if (!zub::platform::display_exists()) return 0;
  // No input event has refreshed the kept bits for this caller, so it is done here before the
  // conversion reads them.
  refresh_platform_keys();
  return zub_modifiers_from_juce_modifier_keys(juce::ModifierKeys::getCurrentModifiersRealtime(),
                                               0);
}

// ---- Key codes ----

namespace {

// The toolkit's key codes on X11, as constants a switch can name: the low byte of the key's X
// keysym, with the toolkit's extended-key flag for keys outside the Latin-1 block. A test checks
// them against the toolkit's own values and that they are distinct.
namespace key {
constexpr int kExtended = 0x10000000;
// XK_Left is 0xff51, so the left arrow becomes 0x10000051. Without the flag its low byte 0x51
// would be the same code as the letter Q.
constexpr int ext(long sym) { return int(sym & 0xff) | kExtended; }
constexpr int space = XK_space & 0xff;
constexpr int escape = XK_Escape & 0xff;
constexpr int ret = XK_Return & 0xff;
constexpr int tab = XK_Tab & 0xff;
constexpr int del = ext(XK_Delete);
constexpr int backspace = XK_BackSpace & 0xff;
constexpr int insert = ext(XK_Insert);
constexpr int up = ext(XK_Up);
constexpr int down = ext(XK_Down);
constexpr int left = ext(XK_Left);
constexpr int right = ext(XK_Right);
constexpr int pageup = ext(XK_Page_Up);
constexpr int pagedown = ext(XK_Page_Down);
constexpr int home = ext(XK_Home);
constexpr int end = ext(XK_End);
constexpr int f1 = ext(XK_F1), f2 = ext(XK_F2), f3 = ext(XK_F3), f4 = ext(XK_F4);
constexpr int f5 = ext(XK_F5), f6 = ext(XK_F6), f7 = ext(XK_F7), f8 = ext(XK_F8);
constexpr int f9 = ext(XK_F9), f10 = ext(XK_F10), f11 = ext(XK_F11), f12 = ext(XK_F12);
constexpr int f13 = ext(XK_F13), f14 = ext(XK_F14), f15 = ext(XK_F15), f16 = ext(XK_F16);
constexpr int kp0 = ext(XK_KP_0), kp1 = ext(XK_KP_1), kp2 = ext(XK_KP_2), kp3 = ext(XK_KP_3);
constexpr int kp4 = ext(XK_KP_4), kp5 = ext(XK_KP_5), kp6 = ext(XK_KP_6), kp7 = ext(XK_KP_7);
constexpr int kp8 = ext(XK_KP_8), kp9 = ext(XK_KP_9);
constexpr int kpadd = ext(XK_KP_Add);
constexpr int kpsubtract = ext(XK_KP_Subtract);
constexpr int kpmultiply = ext(XK_KP_Multiply);
constexpr int kpdivide = ext(XK_KP_Divide);
constexpr int kpseparator = ext(XK_KP_Separator);
constexpr int kpdecimal = ext(XK_KP_Decimal);
constexpr int kpequals = ext(XK_KP_Equal);
constexpr int kpdelete = ext(XK_KP_Delete);
// The media codes have bits outside the low byte and the extended flag, so they cannot index the
// 512-entry table and are matched by a switch. As int they are negative, so a long must carry them
// sign-extended to match.
constexpr int play = int(0xffeeff00u) | kExtended;
constexpr int stop = int(0xffeeff01u) | kExtended;
constexpr int fastforward = int(0xffeeff02u) | kExtended;
constexpr int rewind = int(0xffeeff03u) | kExtended;
}  // namespace key

// Program codes -2 .. -54 in order.
constexpr int kSpecial[] = {
    key::space,     key::escape,     key::ret,        key::tab,         key::del,
    key::backspace, key::insert,     key::up,         key::down,        key::left,
    key::right,     key::pageup,     key::pagedown,   key::home,        key::end,
    key::f1,        key::f2,         key::f3,         key::f4,          key::f5,
    key::f6,        key::f7,         key::f8,         key::f9,          key::f10,
    key::f11,       key::f12,        key::f13,        key::f14,         key::f15,
    key::f16,       key::kp0,        key::kp1,        key::kp2,         key::kp3,
    key::kp4,       key::kp5,        key::kp6,        key::kp7,         key::kp8,
    key::kp9,       key::kpadd,      key::kpsubtract, key::kpmultiply,  key::kpdivide,
    key::kpseparator, key::kpdecimal, key::kpequals,  key::kpdelete,    key::play,
    key::stop,      key::fastforward, key::rewind,
};
// The bounds test in juce_keycode_from_zub_keycode relies on this count: code -54 reads index 52,
// the last one. A key added or removed must change that range, and the media cases, with it.
static_assert(std::size(kSpecial) == 53);

// What each toolkit code below the media keys adds to become the program's code, by its low
// byte, the extended keys in the upper half: capital letters go to lower case, the special keys
// to their codes, every other entry is 0. A table read costs less than the jump of a switch
// over keys that come in no predictable order.
constexpr std::array<int32_t, 512> kToProgram = [] {
  std::array<int32_t, 512> t{};
  // 'A' is 65, and 65 + 32 = 97 is 'a'.
  for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = 32;
  for (size_t i = 0; i < std::size(kSpecial); ++i) {
    const int k = kSpecial[i];
    if ((unsigned(k) & ~unsigned(key::kExtended | 0xff)) != 0) continue;  // a media key
    // An entry is the program's code minus the toolkit's, so that adding it to the toolkit's code
    // leaves the program's. Space has index 0 and code 32: the entry is -34, and 32 - 34 = -2.
    t[size_t(k & 0xff) | ((k & key::kExtended) ? 256 : 0)] = -int32_t(i) - 2 - k;
  }
  return t;
}();

}  // namespace

// The test admits only codes made of a low byte and the extended flag. Shifting by 20 turns that
// flag into 256, the upper half of the table. The left arrow 0x10000051 thus reads entry 0x151 and
// becomes -11, its place in kSpecial. A code that is neither in the table nor a media key comes
// back unchanged.
long zub_keycode_from_juce_keycode(long keycode) {
  // Plain and extended keys: one table read. The media keys are the only others converted.
  if (__builtin_expect((keycode & ~long(key::kExtended | 0xff)) == 0, 1))
    return keycode + kToProgram[size_t(keycode & 0xff) | size_t(keycode >> 20)];
  switch (keycode) {
    case key::play: return -51;
    case key::stop: return -52;
    case key::fastforward: return -53;
    case key::rewind: return -54;
    default: return keycode;
  }
}

long juce_keycode_from_zub_keycode(long keycode) {
  // Code -11 reads index 9, the left arrow. Codes outside -2 to -54 pass through, so a lower-case
  // letter code stays lower case.
  if (keycode <= -2 && keycode >= -54) return kSpecial[-keycode - 2];
  return keycode;
}

long zub_character_from_juce_keypress(const juce::KeyPress& k) {
  const int code = k.getKeyCode();
  long c;
  // The special keys are matched by code before the text is consulted. F1 to F12 share the
  // character 16, so telling them apart takes the key code; F13 to F16 fall through to their text.
  if (code == key::left) c = 28;
  else if (code == key::right) c = 29;
  else if (code == key::up) c = 30;
  else if (code == key::down) c = 31;
  else if (code == key::pageup) c = 11;
  else if (code == key::pagedown) c = 12;
  else if (code == key::home) c = 1;
  else if (code == key::end) c = 4;
  else if (code == key::del) c = 127;
  else if (code == key::f1 || code == key::f2 || code == key::f3 || code == key::f4 ||
           code == key::f5 || code == key::f6 || code == key::f7 || code == key::f8 ||
           code == key::f9 || code == key::f10 || code == key::f11 || code == key::f12)
    c = 16;
  else
    c = long(k.getTextCharacter());
  // The control key (Super) without option gives the control character of a letter or symbol:
  // Super-A is 1. Ctrl is the command key and keeps its text (Ctrl-C is copy).
  if ((platform_keys() & kModControl) && !k.getModifiers().isAltDown()) {
    // Key code 'a' goes 97, 65, 1, and '[' (91) gives 27. Space gives -32 and extended keys give
    // huge numbers; both fail the range test and keep the character chosen above.
    long u = code;
    if (u >= 'a' && u <= 'z') u -= 32;
    u -= 64;
    if (u >= 0 && u < 32) return u;
  }
  return c;
}

long juce_textcharacter_from_zub_character(long c) {
  // These cases must stay in step with the characters chosen in zub_character_from_juce_keypress.
  // Super-A (1) and Super-D (4) share values with home and end, so they become 0 too.
  switch (c) {
    case 28: case 29: case 30: case 31: case 11: case 12: case 1: case 4: case 127: case 16:
      return 0;
    default:
      return c;
  }
}

// ---- Rectangles ----

void juce_rectangle_from_rect(const t_rect* r, juce::Rectangle<int>* out) {
  // Each field is truncated on its own: x 0.9 with width 1.9 gives 0 and 1, so the right edge is 1
  // although 2.8 would truncate to 2.
  if (!r || !out) return;
  *out = juce::Rectangle<int>(coord_trunc(r->x), coord_trunc(r->y), coord_trunc(r->width),
                              coord_trunc(r->height));
}

void rect_from_juce_rectangle(const juce::Rectangle<int>* r, t_rect* out) {
  if (!r || !out) return;
  *out = t_rect{double(r->getX()), double(r->getY()), double(r->getWidth()),
                double(r->getHeight())};
}

long jgraphics_rectintersectsrect(t_rect* a, t_rect* b) {
  if (!a || !b) return 0;
  // The strict comparisons make touching edges a miss: 0 + 10 > 10 is false. Only the size of a is
  // tested, so the order of arguments matters: an empty b strictly inside a still counts as a hit.
  const bool hit = a->x + a->width > b->x && a->y + a->height > b->y &&
                   b->x + b->width > a->x && b->y + b->height > a->y && a->width > 0 &&
                   a->height > 0;
  return hit ? -1 : 0;
}

long jgraphics_rectcontainsrect(t_rect* outer, t_rect* inner) {
  if (!outer || !inner) return 0;
  // Equal rectangles contain each other, and an empty inner rectangle lying on an edge of the
  // outer one is contained as well.
  const bool in = inner->x >= outer->x && outer->x + outer->width >= inner->x + inner->width &&
                  inner->y >= outer->y && outer->y + outer->height >= inner->y + inner->height;
  return in ? -1 : 0;
}

// ---- Edit commands ----

long jmenu_jucecommandid(symbol* s) {
  if (!s) return 0;
  // Symbols are interned, so comparing pointers compares names; the statics look each name up
  // once.
  static symbol* const cut = gensym("cut");
  static symbol* const copy = gensym("copy");
  static symbol* const paste = gensym("paste");
  static symbol* const selectall = gensym("selectall");
  static symbol* const undo = gensym("undo");
  static symbol* const redo = gensym("redo");
  if (s == cut) return juce::StandardApplicationCommandIDs::cut;
  if (s == copy) return juce::StandardApplicationCommandIDs::copy;
  if (s == paste) return juce::StandardApplicationCommandIDs::paste;
  if (s == selectall) return juce::StandardApplicationCommandIDs::selectAll;
  if (s == undo) return juce::StandardApplicationCommandIDs::undo;
  if (s == redo) return juce::StandardApplicationCommandIDs::redo;
  return 0;
}

// ---- Settings ----

void jgraphics_setscrollmultiplier(double m) {
  // NaN would fall through both comparisons and be stored. Negative multipliers are kept, down to
  // -1000.
  if (std::isnan(m)) return;
  const double held = m < -1000.0 ? -1000.0 : m > 1000.0 ? 1000.0 : m;
  zub::gui::g_scroll_multiplier.store(float(held), std::memory_order_relaxed);
}

void jgraphics_setwindowrefreshperiod(double ms) {
  if (std::isnan(ms)) return;
  zub::gui::g_refresh_period.store(ms < 0.0 ? 0.0 : ms > 60000.0 ? 60000.0 : ms,
                                   std::memory_order_relaxed);
}

// ---- Mouse ----

void jmouse_getposition_global(long* x, long* y) {
  juce::Point<int> p;
  if (zub::platform::display_exists()) p = juce::Desktop::getMousePosition();
  if (x) *x = p.x;
  if (y) *y = p.y;
}

void jmouse_setposition_global(long x, long y) {
  if (!zub::platform::display_exists()) return;
  // The detour through double clamps a large long to the coordinate limit before it is narrowed to
  // int.
  juce::Desktop::setMousePosition({coord_trunc(double(x)), coord_trunc(double(y))});
}

void jmouse_setposition_view(object* view, double x, double y) {
  if (!view) return;
  long sx = 0, sy = 0;
  patcherview_canvas_to_screen(view, x, y, &sx, &sy);
  jmouse_setposition_global(sx, sy);
}

// The box's place in this view is added first and the view then maps the sum to the screen: a box
// at 100 40 with the point 5 5 asks for canvas point 105 45.
void jmouse_setposition_box(object* view, t_jbox* box, double x, double y) {
  if (!view || !box) return;
  t_rect r{};
  jbox_get_rect_for_view(box, view, &r);
  jmouse_setposition_view(view, r.x + x, r.y + y);
}

// ---- Cursors ----

namespace {

// The view answers through the pointer. It starts null and stays so when the view has no component
// for the box, which is why callers test the result.
juce::Component* box_component(object* view, t_jbox* box) {
  juce::Component* c = nullptr;
  object_method(view, gensym("boxcomponent"), box, &c);
  return c;
}

}  // namespace

void jmouse_dosetcursor(object* view, t_jbox* box, const juce::MouseCursor& cursor) {
  if (!zub::platform::display_exists()) return;
  // Without a box the cursor belongs to the view's content; without a view either there is nothing
  // to set.
  if (!box) {
    if (!view) return;
    juce::Component* content = nullptr;
    object_method(view, gensym("patchercontentcomponent"), &content);
    if (content) {
      content->setMouseCursor(cursor);
      // Asks the toolkit to apply the cursor now instead of at the next mouse move.
      content->updateMouseCursor();
    }
    return;
  }
  if (view) {
    if (juce::Component* c = box_component(view, box)) c->setMouseCursor(cursor);
    return;
  }
  // A box given without a view reaches each view of its patcher. A box outside a patcher, or a
  // patcher without a view list, is left alone.
  t_jpatcher* p = jbox_get_patcher(box);
  if (!p || !p->p_views) return;
  const int32_t n = linklist_getsize(p->p_views);
  for (int32_t i = 0; i < n; ++i)
    if (auto* v = static_cast<object*>(linklist_getindex(p->p_views, i)))
      if (juce::Component* c = box_component(v, box)) c->setMouseCursor(cursor);
}

void jmouse_setcursor(object* view, t_jbox* box, long type) {
  // Tested here as well as in jmouse_dosetcursor, because the cursor argument would otherwise be
  // built before that test runs.
  if (!zub::platform::display_exists()) return;
  jmouse_dosetcursor(view, box, standard_cursor(type));
}

void jmouse_setcursor_surface(object* view, t_jbox* box, t_jsurface* surface, long xhot,
                              long yhot) {
  if (!surface || !zub::platform::display_exists()) return;
  const juce::Image image = jgraphics_image_from_surface(surface);
  if (!image.isValid()) return;
  // The hot spot is held to the image's pixels: in an image 16 wide, xhot 20 becomes 15 and -3
  // becomes 0.
  const int hx = int(std::clamp<long>(xhot, 0, image.getWidth() - 1));
  const int hy = int(std::clamp<long>(yhot, 0, image.getHeight() - 1));
  jmouse_dosetcursor(view, box, juce::MouseCursor(image, hx, hy));
}

// ---- Monitors ----

namespace {

void set_rect(t_rect* out, const juce::Rectangle<int>& r) {
  if (out) rect_from_juce_rectangle(&r, out);
}

}  // namespace

long jmonitor_getnumdisplays(void) {
  if (!zub::platform::display_exists()) return 0;
  return juce::Desktop::getInstance().getDisplays().displays.size();
}

void jmonitor_getdisplayrect(long workarea, long displayindex, t_rect* rect) {
  if (!rect) return;
  juce::Rectangle<int> r;
  if (zub::platform::display_exists()) {
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    // The index is compared as a long, before it is narrowed, so a huge value cannot wrap into a
    // valid one. A miss leaves r empty and the caller gets four zeros.
    if (displayindex >= 0 && displayindex < displays.size()) {
      const juce::Displays::Display& d = displays.getReference(int(displayindex));
      r = workarea ? d.userArea : d.totalArea;
    }
  }
  set_rect(rect, r);
}

void jmonitor_getdisplayrect_foralldisplays(long workarea, t_rect* rect) {
  if (!rect) return;
  juce::Rectangle<int> r;
  if (zub::platform::display_exists())
    r = juce::Desktop::getInstance().getDisplays().getRectangleList(workarea != 0).getBounds();
  set_rect(rect, r);
}

void jmonitor_getdisplayrect_forpoint(long workarea, double x, double y, t_rect* rect) {
  if (!rect) return;
  juce::Rectangle<int> r;
  if (zub::platform::display_exists()) {
    // The desktop hands its monitor list out read-only; refreshing it is the desktop's own
    // operation on its own list.
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    // Of the monitor queries here only this one refreshes the list first, so the lookup runs on
    // the current layout.
    displays.refresh();
    if (const juce::Displays::Display* d = displays.getDisplayForPoint({coord_trunc(x),
                                                                          coord_trunc(y)}))
      r = workarea ? d->userArea : d->totalArea;
  }
  set_rect(rect, r);
}
