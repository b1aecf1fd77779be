// Hooks through which the document windows reach the application shell above them: the menu bar
// every window carries with the keys of its commands, and the menu code's window bookkeeping.
// As for the kernel's hooks, a null entry means the default noted beside it.
#pragma once

#include "kernel/services.h"

struct object;

namespace juce {
class KeyListener;
class MenuBarModel;
}  // namespace juce

namespace zub::ui {

struct WindowServices {
  // The menu bar of the application, or null when there is none yet. Default: none.
  juce::MenuBarModel* (*menubar)();
  // The listener that runs the menu bar's commands from their keys. Default: none.
  juce::KeyListener* (*keylistener)();
  // A window-menu item id passed on after a window command ran (the menu bar's processing).
  // Default: nothing.
  void (*menubar_process)(long id);
  // The window goes away: the menus forget it as the window they run commands for. Default:
  // nothing.
  void (*cleartargetwind)(object* window);
};
WindowServices& window_services();

}  // namespace zub::ui

namespace zub {
ZUB_SERVICE_TABLE(ui::WindowServices)
}  // namespace zub
