// The X display as Zub sees it: whether there is one, and the keyboard state that the toolkit
// does not report on X11 (the Super key and caps lock), read on a connection of Zub's own.
#pragma once

namespace zub::platform {

// Whether an X display can be reached: DISPLAY names one and a connection to it opens. Asked
// once, before any window code touches the toolkit's desktop; the answer holds for the life of
// the process. Any thread.
bool display_exists();

// Keyboard state bits of x_keyboard_state.
inline constexpr unsigned kXSuperDown = 1;  // a key mapped to Super is held
inline constexpr unsigned kXCapsLock = 2;   // caps lock is on
inline constexpr unsigned kXShiftDown = 4;
inline constexpr unsigned kXControlDown = 8;  // a Ctrl key
inline constexpr unsigned kXAltDown = 16;     // a key mapped to Alt (the first modifier)
inline constexpr unsigned kXLeftButton = 32;  // the left mouse button is held

// The state of the keyboard now (one round trip to the server); 0 without a display. Any
// thread.
unsigned x_keyboard_state();

// Whether a key that the keyboard map gives this X key symbol is held now (one round trip);
// false without a display. Any thread.
bool x_keysym_down(unsigned long keysym);

// Whether a window manager runs on the display (one has claimed the root window's
// "_NET_SUPPORTING_WM_CHECK"); false without a display. Asked once, then kept.
bool x_window_manager_running();

}  // namespace zub::platform
