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

// The state of the keyboard now (one round trip to the server); 0 without a display. Any
// thread.
unsigned x_keyboard_state();

}  // namespace zub::platform
