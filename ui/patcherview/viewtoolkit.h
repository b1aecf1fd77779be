// The patcher views start the toolkit's program-wide pieces once, when their class is made, and
// stop them once at quit: the program's look and feel, its one tooltip window and the listener
// that turns the windows' event contexts into the scheduler's. The quit task also shuts down,
// in order, the windows that must go before the toolkit does and the workspace after it.
//
// The pieces are reached through the hooks below: without the toolkit (or without a display,
// where no tooltip window is made) they do nothing.
#pragma once

#include "kernel/runtime/types.h"
#include "kernel/services.h"

namespace zub::ui {

struct ViewToolkitServices {
  // Installs and removes the look and feel, the tooltip window and the listener. Defaults:
  // nothing.
  void (*initjuce)();
  void (*uninitjuce)();
  // What the quit task shuts down around the toolkit: the console window, the hint window, the
  // magnifier, the menu layer (after the tooltip window), the workspace. Defaults: nothing, but
  // the hint window's, which is in this library.
  void (*console_shutdown)();
  void (*clue_shutdown)();
  void (*magnifier_shutdown)();
  void (*menus_shutdown)();
  void (*workspace_shutdown)();
};
ViewToolkitServices& viewtoolkit_services();

// Called once as the view class is made: starts the toolkit's pieces and installs the quit task.
void patcherview_starttoolkit();
// The quit task: console window, hint window, magnifier, the toolkit's pieces, workspace.
void patcherview_quittask(void*);

// The event-context sub-kind of a window event type (mouse 512, keyboard 768, command 256,
// paint 770, window 771; anything else 0).
long patcherview_eventcontext_variant(int type);

}  // namespace zub::ui

namespace zub {
ZUB_SERVICE_TABLE(ui::ViewToolkitServices)
}  // namespace zub
