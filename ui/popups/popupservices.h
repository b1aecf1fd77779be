// Hooks through which the drag record, the drop target and the hint window reach the window
// layer and the application shell: the drop menu, the modifier keys, raising the program's
// window, and the preferences of the hint window. As for every hook table, a null entry means
// its default, and code calls an entry through `zub::hook`.
#pragma once

#include "graphics/types.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

namespace zub::ui {

// One entry of the drop menu: its text (UTF-8) and, for colour actions, the colour of its icon.
struct DropMenuEntry {
  const char* text;
  bool has_color;
  t_jrgba color;
};

struct PopupServices {
  // Shows the menu of drop actions at a screen point and answers the chosen entry (1 for the
  // first), 0 when none was chosen. Default: none is chosen, as with no display.
  long (*drop_menu)(const DropMenuEntry* entries, long count, long x, long y);
  // Whether the Option key (Alt) is held now. Default: no.
  bool (*option_down)();
  // Brings the program's own windows to the front. Default: nothing.
  void (*bring_to_front)();
  // Defines the hint window's preferences "cluewindow_rect" (an atom rectangle, read and written
  // through the accessors given) and "cluewindow_startup" (an on/off option kept at the char
  // given). Default: nothing (the values stay the hint window's own).
  void (*define_clue_preferences)(method rect_get, method rect_set, char* startup_flag);
};

PopupServices& popup_services();

}  // namespace zub::ui

namespace zub {
ZUB_SERVICE_TABLE(ui::PopupServices)
}  // namespace zub
