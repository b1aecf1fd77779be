// What the menu records' three sources (jmenu.cpp, jmenurun.cpp, jmenuenum.cpp) share: the
// process-wide tables, the classes and the small steps each part uses.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "app/jmenu.h"
#include "app/sysmenu.h"

namespace zub::menus {

struct Tables {
  std::unordered_map<symbol*, t_jcommand*> commands;
  std::unordered_map<long, t_jcommand*> commands_by_id;
  std::unordered_map<long, t_jmenuitem*> items_by_id;
  std::unordered_map<symbol*, t_jmenu*> menus;
  std::unordered_map<symbol*, t_jtoolbar*> toolbars;
  std::unordered_map<symbol*, t_jtoolbargroup*> toolbargroups;
  std::unordered_map<symbol*, t_jcontrol*> controls;
  std::unordered_map<symbol*, t_jcommandgroup*> commandgroups;
  std::unordered_map<symbol*, t_jcolor*> colors;
  dictionary* interface = nullptr;
  t_jmenubar* menubar = nullptr;
  long next_id = 4352;      // the last command id given out
  long next_menu_id = 256;  // the last platform menu id given out
  t_jmenuitem* separator = nullptr;
  object* target_window = nullptr;
  object* popup_target = nullptr;

  // Room for an interface file's records without growing.
  void reserve() {
    commands.reserve(256);
    commands_by_id.reserve(1024);
    items_by_id.reserve(1024);
    menus.reserve(128);
  }
};
Tables& tables();

// The classes (made by jmenu_init).
zubclass* menuitem_class();
zubclass* enum_class();

// A new item of that kind, enabled.
t_jmenuitem* item_new(long kind);
// Frees an item (not the shared separator): its platform item is deleted by its menu.
void item_free(t_jmenuitem* item);
// The next command id, or the toolkit's standard one for the edit commands.
long command_id_for(t_jcommand* command);
// Adds the menu to the list once.
void add_menu_once(std::vector<t_jmenu*>* list, t_jmenu* menu);
void remove_menu(std::vector<t_jmenu*>* list, t_jmenu* menu);
// The platform item of a menu item (null for a separator or a missing one).
t_jm* platform_item(t_jmenuitem* item);
// Renumbers the items of a menu 1, 2, 3, ... as the platform menu holds them.
void reindex_items(t_jmenu* menu);
// Frees a menu made by an enumeration: its items, its platform menu and its table entry.
void menu_free(t_jmenu* menu);
// Fills the menu by the command's enumeration (jmenu_enumerate).
void enumerate(t_jmenu* menu, t_jcommand* command);
// The enable answer of a target for a command message: -1 when it has no "updatecommand" or
// leaves the state alone.
long ask_enable(object* receiver, symbol* message);
// The object a command goes to for a window (see jmenuitem_process); null when none.
object* receiver_for(t_jcommand* command, object* window);

// A command that no table lists (the proxy popup's own); freed by its maker.
t_jcommand* make_unlisted_command(symbol* message, symbol* label, symbol* target,
                                  symbol* enummsg, symbol* enumtarget);

// Appends an item with its text (jmenu_appenditem with the text interned already).
void append_item(t_jmenu* menu, t_jmenuitem* item, symbol* text);

// Text as an atom value shows it: a symbol's name, a string object's text, else null.
symbol* atom_symbol(const atom* a);

}  // namespace zub::menus
