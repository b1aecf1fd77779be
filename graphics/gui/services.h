// Hooks through which the window layer reaches parts of the system built after it: the platform
// menus behind the interface's menu records, and the millisecond counter that the fades of
// desktop windows run on (the toolkit's; tests inject their own). As for the kernel's hooks, a
// null entry means the default noted beside it, and code calls an entry through `zub::hook`.
#pragma once

#include <cstdint>

#include "kernel/services.h"

struct object;

namespace zub::gui {

struct GuiServices {
  // The text of an item of a platform menu (`item` counts from 1), written with its ending 0
  // into `text`, which holds 512 bytes. Default: an empty text.
  void (*sysmenu_gettext)(object* sysmenu, long item, char* text);
  // The check mark of that item (0: none). Default: none.
  void (*sysmenu_getcheck)(object* sysmenu, long item, int16_t* mark);
  // The toolkit's millisecond counter. Default: the toolkit's own.
  uint32_t (*millisecond_counter)();
};

GuiServices& gui_services();

}  // namespace zub::gui

namespace zub {
ZUB_SERVICE_TABLE(gui::GuiServices)
}  // namespace zub
