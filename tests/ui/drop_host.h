// The toolkit side of a drop target, as a double: the receiver it names, a hover timer that only
// says whether it runs (tests tick the target by hand), the recipient component's place on the
// screen (or none) and where the pointer is.
#pragma once

#include "ui/popups/droptarget.h"

namespace zub::test {

class DropHostDouble : public ui::DropTargetHost {
 public:
  object* receiver = nullptr;
  bool has_component = true;
  int screen_dx = 0, screen_dy = 0;  // the component's origin on the screen
  int pointer_x = 0, pointer_y = 0;
  bool timer = false;
  int timer_ms = 0;
  int receiver_asked = 0;

  object* dragReceiver() override {
    ++receiver_asked;
    return receiver;
  }
  void* dragReference() override { return nullptr; }
  void startHoverTimer(int ms) override {
    timer = true;
    timer_ms = ms;
  }
  void stopHoverTimer() override { timer = false; }
  bool recipientToScreen(int x, int y, int* sx, int* sy) override {
    if (!has_component) return false;
    *sx = x + screen_dx;
    *sy = y + screen_dy;
    return true;
  }
  void pointerInRecipient(int* x, int* y) override {
    *x = pointer_x;
    *y = pointer_y;
  }
};

}  // namespace zub::test
