// The interface's menu records: a menu with its list of items and the platform menu that backs
// it, and an item with its kind, menu, number, flags and enabled state. The menus of the
// application shell (app/jmenu.h) make and fill them; the item's text and check mark live in the
// platform menu (the `sysmenu_gettext` and `sysmenu_getcheck` hooks, graphics/gui/services.h).
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"

struct linklist;
struct t_jcommand;

// A keyboard shortcut: kind 0 none, 1 a key (`key` the character, 9 delete), 2 a function key
// (`key` 16, `fkey` its number); modifiers 1 shift, 2 option, 4 control; the menu glyph (23 for
// delete, else 0) is kept and not shown.
struct t_jshortcut {
  int32_t key;
  int16_t kind;
  int16_t fkey;
  int16_t modifiers;
  int16_t glyph;
};

struct t_jmenu {
  object ob;
  linklist* items;  // of t_jmenuitem, in menu order
  object* sysmenu;  // the platform menu that backs the menu
  // What the interface file says of the menu.
  symbol* id;
  symbol* label;
  symbol* enabler;  // a command whose target enables the menu as a submenu
  symbol* icon;
  symbol* downicon;
  symbol* downcaption;
  symbol* caption;
  symbol* defaultcommand;
  char navkey;
  long flags;  // 1 made by an enumeration, 2 a generated folder submenu, 8 no popup
};

// Kinds of t_jmenuitem.
inline constexpr long JMENUITEM_KIND_COMMAND = 1;
inline constexpr long JMENUITEM_KIND_SUBMENU = 2;
inline constexpr long JMENUITEM_KIND_SEPARATOR = 3;
// Bits of t_jmenuitem::flags.
inline constexpr long JMENUITEM_FLAG_HOLDER = 1;  // holds an enumerated submenu, or placeholder
inline constexpr long JMENUITEM_FLAG_HEADER = 2;  // a section header

struct t_jmenuitem {
  object ob;
  long kind;        // 1 a command, 2 a submenu, 3 a separator
  t_jmenu* menu;    // the menu that holds the item
  int16_t itemnum;  // its number in the platform menu (from 1), also its popup item id
  long flags;       // 1: holds an enumerated submenu, or is the placeholder; 2: a section header
  char enabled;     // 0: disabled
  t_jmenu* submenu;
  t_jcommand* command;
  long cmdid;
  t_jshortcut shortcut;
  int16_t textchanged;  // its text was changed since its command's label was set
  long data;            // a word the enumerating object gives
};
