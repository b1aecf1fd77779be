/*
 * Runs the toolkit's start and stop through a table of function pointers, and maps window event
 * types to event-context variants. Starting calls the initjuce hook and then installs the quit
 * task, which calls the shutdown hooks in a fixed order. The working table begins as a copy of the
 * defaults.
 */
#include "ui/patcherview/viewtoolkit.h"

#include "kernel/runtime/callunit.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/quittask.h"
#include "ui/popups/jclue.h"

namespace zub::ui {

namespace {

// A callable default, so a hook with nothing behind it needs no null test.
void viewtoolkit_nothing() {}
void viewtoolkit_clue_shutdown() {
  jclue_shutdown();
}

}  // namespace

ViewToolkitServices& viewtoolkit_services() {
  return service_table<ViewToolkitServices>();
}

// Types 0 to 4 have a variant, so 3 gives the paint one; negative or larger values fall to NONE.
long patcherview_eventcontext_variant(int type) {
  switch (type) {
    case 0:
      return EVENTCONTEXT_VARIANT_MOUSE;
    case 1:
      return EVENTCONTEXT_VARIANT_KEYBOARD;
    case 2:
      return EVENTCONTEXT_VARIANT_COMMAND;
    case 3:
      return EVENTCONTEXT_VARIANT_PAINT;
    case 4:
      return EVENTCONTEXT_VARIANT_WINDOW;
    default:
      return EVENTCONTEXT_VARIANT_NONE;
  }
}

void patcherview_quittask(void*) {
  zub::hook (&ViewToolkitServices::console_shutdown)();
  zub::hook (&ViewToolkitServices::clue_shutdown)();
  zub::hook (&ViewToolkitServices::magnifier_shutdown)();
  // Undoes initjuce, so it has to stay after the three window shutdowns above.
  zub::hook (&ViewToolkitServices::uninitjuce)();
  zub::hook (&ViewToolkitServices::workspace_shutdown)();
}

void patcherview_starttoolkit() {
  zub::hook (&ViewToolkitServices::initjuce)();
  quittask_install(zub::to_method(&patcherview_quittask), nullptr);
}

}  // namespace zub::ui

namespace zub {

template <>
const ui::ViewToolkitServices& service_defaults<ui::ViewToolkitServices>() {
  using namespace ui;
  static const ViewToolkitServices d{
      .initjuce = viewtoolkit_nothing,
      .uninitjuce = viewtoolkit_nothing,
      .console_shutdown = viewtoolkit_nothing,
      .clue_shutdown = viewtoolkit_clue_shutdown,
      .magnifier_shutdown = viewtoolkit_nothing,
      .menus_shutdown = viewtoolkit_nothing,
      .workspace_shutdown = viewtoolkit_nothing,
  };
  return d;
}
template <>
ui::ViewToolkitServices& service_table<ui::ViewToolkitServices>() {
  // A separate, writable copy: changing an entry here leaves the constant defaults intact.
  static ui::ViewToolkitServices t = service_defaults<ui::ViewToolkitServices>();
  return t;
}

}  // namespace zub
