// What the patcher toolbars read of the interface files' toolbar definitions, and how they run
// an item: a seam the application fills (its menus own the records). Defaults: no definitions,
// items enabled and unchecked, clicks go nowhere.
#pragma once

#include <string>
#include <vector>

#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct t_jtoolbaritem;

namespace zub::ui {

// What an item component shows of its definition.
struct ToolbarItemInfo {
  enum Kind { none, command, menu, control } kind = none;
  std::string label, caption, downcaption;
  std::string icon, downicon;  // file names, empty for none
  symbol* message = nullptr;   // the command's message (a menu's default command's)
  symbol* colorname = nullptr;
  long flags = 0;      // the command's flags: 64 toggle, 128 glow, 256 menu marker, 1024 drag out
  long menuflags = 0;  // a menu's flags: 4 press and hold
  bool checked = false;
  // A control: the class of its object, its lengths and its caption colour.
  symbol* classname = nullptr;
  long length = 0, minlength = 0;
  symbol* color = nullptr;
  void* controldef = nullptr;  // handed to the control object as it is made
};

struct ToolbarServices {
  // The items of the toolbar for the position (0 bottom, 1 top, 2 left, 3 right) that the
  // toolbar id selects: through its toolbar group when one has that id, else the id names the
  // bottom toolbar and the other positions have none.
  void (*definition)(symbol* toolbarid, int position, std::vector<t_jtoolbaritem*>* items);
  symbol* (*item_name)(t_jtoolbaritem* item);
  symbol* (*item_label)(t_jtoolbaritem* item);
  void (*item_info)(t_jtoolbaritem* item, ToolbarItemInfo* info);
  void (*item_status)(t_jtoolbaritem* item, object* window, long* checked, long* enabled);
  void (*item_click)(t_jtoolbaritem* item, object* window, object* view, long menuclick, long x,
                     long y);
  // The item's menu, brought up to date for the window, popped up above the screen rectangle (or
  // below it) with the menu's default command checked meanwhile; a chosen entry runs.
  void (*item_popupmenu)(t_jtoolbaritem* item, object* window, int x, int y, int width, int height,
                         bool below);
  // Whether a command group lists the command ("permanent": items that cannot be removed).
  long (*group_contains)(symbol* group, symbol* command);
  // The key text of an object-insert entry bound to the message (empty for none).
  std::string (*insert_key)(symbol* message);
};
ToolbarServices& toolbar_services();

}  // namespace zub::ui

namespace zub {
ZUB_SERVICE_TABLE(ui::ToolbarServices)
}  // namespace zub
