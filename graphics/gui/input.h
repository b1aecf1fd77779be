// Where the object system meets the toolkit's input and screen model: modifier keys, key codes
// and characters in both directions, the mouse pointer and cursors, monitor geometry, rectangle
// conversions and tests, the edit commands' toolkit ids, and two rendering settings.
//
// Without a display (platform/display.h) nothing here touches the toolkit's desktop: there are
// no monitors, the mouse stays at 0 0, moving it and setting cursors do nothing, and the
// modifier keys read as none.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"

struct object;
struct t_jbox;
struct t_jsurface;
struct symbol;

namespace juce {
class Component;
class KeyPress;
class ModifierKeys;
class MouseCursor;
template <typename>
class Rectangle;
}  // namespace juce

// ---- Exported ----

// The mouse position in screen pixels (either pointer may be null).
ZUB_API void jmouse_getposition_global(long* x, long* y);
// Moves the pointer to a screen point, to a point of a view's canvas, or to a point relative to
// a box's top-left in a view.
ZUB_API void jmouse_setposition_global(long x, long y);
ZUB_API void jmouse_setposition_view(object* view, double x, double y);
ZUB_API void jmouse_setposition_box(object* view, t_jbox* box, double x, double y);
// The cursor over a view's content (box null), over a box in one view, or over a box in every
// view of its patcher (view null): a standard cursor 0..18 (0 none, 1 arrow, 2 wait, 3 I-beam,
// 4 crosshair, 5 copying arrow, 6 pointing hand, 7 dragging hand, 8 left-right, 9 up-down,
// 10 four-way, 11-14 top, bottom, left and right edge, 15-18 top-left, top-right, bottom-left
// and bottom-right corner), any other number the arrow; or an image with its hot spot.
ZUB_API void jmouse_setcursor(object* view, t_jbox* box, long type);
ZUB_API void jmouse_setcursor_surface(object* view, t_jbox* box, t_jsurface* surface, long xhot,
                                      long yhot);

// Monitors: their number, the rectangle of one (its work area when `workarea` is nonzero; an
// index out of range gives the empty rectangle), the bounds of all, and the one holding a point.
ZUB_API long jmonitor_getnumdisplays(void);
ZUB_API void jmonitor_getdisplayrect(long workarea, long displayindex, t_rect* rect);
ZUB_API void jmonitor_getdisplayrect_foralldisplays(long workarea, t_rect* rect);
ZUB_API void jmonitor_getdisplayrect_forpoint(long workarea, double x, double y, t_rect* rect);

// The program's modifier bits of the last input event.
ZUB_API long jkeyboard_getcurrentmodifiers(void);

// -1 when the rectangles overlap (shared edges do not; an empty `a` never does), else 0.
ZUB_API long jgraphics_rectintersectsrect(t_rect* a, t_rect* b);
// -1 when `outer` contains `inner` (edges may coincide), else 0.
ZUB_API long jgraphics_rectcontainsrect(t_rect* outer, t_rect* inner);

// ---- For the program's own components ----

namespace zub::gui {

// The program's modifier bits.
inline constexpr long kModCommand = 1;  // Ctrl
inline constexpr long kModShift = 2;
inline constexpr long kModControl = 4;  // the Super key
inline constexpr long kModOption = 8;   // Alt
inline constexpr long kModLeftButton = 16;
inline constexpr long kModRightButton = 32;
inline constexpr long kModMiddleButton = 64;
inline constexpr long kModPopup = 128;  // Super or the right button: a context-menu click
inline constexpr long kModCapsLock = 256;
inline constexpr long kModRepeat = 512;  // the key event repeats automatically

// The keyboard state the toolkit does not report on X11 (the Super key and caps lock), as the
// program's bits (kModControl | kModPopup, kModCapsLock). The conversions read the state kept
// here; every input path refreshes it once per event (`refresh_platform_keys`), and tests set
// it.
long platform_keys();
void set_platform_keys(long bits);
// Reads the state from X now and keeps it (0 without a display); answers it.
long refresh_platform_keys();

// The modifier bits of an input event: the kept state refreshed, then converted.
long event_modifiers(const juce::ModifierKeys& m, long repeat = 0);

// The cursor of a program cursor number (0..18 as jmouse_setcursor; any other the arrow).
juce::MouseCursor standard_cursor(long type);

// A double made an integer coordinate or size: NaN is 0 and values are held to ±1,000,000, then
// rounded (add 1.5e-8, round to nearest, so that halves go up) or truncated.
int coord_round(double v);
int coord_trunc(double v);

// The settings of jgraphics_setscrollmultiplier and jgraphics_setwindowrefreshperiod, read by
// the program's windows: wheel distances are multiplied by the first (1 at start).
float scroll_multiplier();
double window_refresh_period();

}  // namespace zub::gui

long zub_modifiers_from_juce_modifier_keys(juce::ModifierKeys m, long repeat);
juce::ModifierKeys juce_modifiers_from_zub_modifiers(long modifiers);
// The modifier bits held now (the toolkit's real-time query and the X keyboard state); for use
// outside event handling. 0 without a display.
long jkeyboard_getcurrentmodifiers_realtime(void);

long zub_keycode_from_juce_keycode(long keycode);
long juce_keycode_from_zub_keycode(long keycode);
long zub_character_from_juce_keypress(const juce::KeyPress& key);
// 0 for the navigation characters zub_character_from_juce_keypress makes, else the character.
long juce_textcharacter_from_zub_character(long c);

// `_rect` to the toolkit truncates each value; back each int becomes a double. Both do nothing
// when a pointer is null.
void juce_rectangle_from_rect(const t_rect* r, juce::Rectangle<int>* out);
void rect_from_juce_rectangle(const juce::Rectangle<int>* r, t_rect* out);

// The toolkit's command id of an edit command ("cut" ... "redo"), 0 for any other symbol.
long jmenu_jucecommandid(symbol* s);

void jgraphics_setscrollmultiplier(double m);
void jgraphics_setwindowrefreshperiod(double ms);

// Sets the cursor over a view's content, a box in a view, or a box in every view of its patcher.
void jmouse_dosetcursor(object* view, t_jbox* box, const juce::MouseCursor& cursor);
