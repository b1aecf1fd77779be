// Real X input for display tests, through the XTest extension on a connection of its own: the
// server takes the events as if they came from the mouse and the keyboard, so they reach
// whichever window is under the pointer (or has the focus), Zub's own or the test's.
#pragma once

#include <string>

struct _XDisplay;

namespace zub::test {

// Modifier keys held around a click or a key.
inline constexpr unsigned kXCtrl = 1;
inline constexpr unsigned kXShift = 2;
inline constexpr unsigned kXAlt = 4;
inline constexpr unsigned kXSuper = 8;

class XInput {
 public:
  XInput();  // connects to $DISPLAY
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // Whether the display and its XTest extension are there.
  bool ok() const { return display_ != nullptr; }

  // Every call below returns once the server has taken its events.
  void move(int x, int y);
  void press(int button);
  void release(int button);
  // Button 1 left, 2 middle, 3 right.
  void click(int x, int y, int button = 1, unsigned mods = 0);
  void double_click(int x, int y, unsigned mods = 0);
  // Presses at the start, moves to the end in `steps` equal steps, releases there.
  void drag(int x0, int y0, int x1, int y1, int steps = 8, int button = 1, unsigned mods = 0);
  // Wheel clicks at a point: positive `down` scrolls down, positive `right` right.
  void wheel(int x, int y, int down, int right = 0);
  // A key by its X name ("Escape", "Return", "F12", "c"), pressed and released with modifiers.
  void key(const std::string& name, unsigned mods = 0);
  void hold(unsigned mods);
  void let_go(unsigned mods);
  // Types UTF-8 text, one character after another, with Shift where the keyboard map wants it.
  // A character the map lacks is put on a spare key for the moment; only a client that reloads
  // its copy of the map when told (the toolkit's windows do not) reads it as that character, so
  // type what the server's map holds (US letters, digits, punctuation) into Zub.
  void type_text(const std::string& utf8);

  // Waits until the keyboard focus is in that window (itself or a window inside it): a click
  // gives a toolkit window the focus only once its program has read the click, and a key sent
  // before then goes to the window that had it. False when the time runs out.
  bool wait_for_focus(unsigned long window, int timeout_ms);
  // Clicks at the point until that window has the focus, as a user clicks again when the first
  // click did not take: with no window manager the toolkit takes the focus itself, and a click
  // that comes as another of the program's windows closes does not always give it. False after
  // three clicks without it.
  bool click_to_focus(unsigned long window, int x, int y);

 private:
  void sync();
  void tap_keysym(unsigned long sym);

  _XDisplay* display_ = nullptr;
};

}  // namespace zub::test
