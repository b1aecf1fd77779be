// The interface's menu records as the popup menus read them: a menu with its list of items and
// the platform menu that backs it, and an item with its kind, menu, number, flags and enabled
// state. The menus of the application shell make and fill them; the item's text and check mark
// live in the platform menu (the `sysmenu_gettext` and `sysmenu_getcheck` hooks,
// graphics/gui/services.h).
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"

struct linklist;

struct t_jmenu {
  object ob;
  linklist* items;  // of t_jmenuitem, in menu order
  object* sysmenu;  // the platform menu that backs the menu
};

// Kinds of t_jmenuitem.
inline constexpr long JMENUITEM_KIND_SEPARATOR = 3;
// Bits of t_jmenuitem::flags.
inline constexpr long JMENUITEM_FLAG_HEADER = 2;  // a section header

struct t_jmenuitem {
  object ob;
  long kind;        // 3: a separator
  t_jmenu* menu;    // the menu that holds the item
  int16_t itemnum;  // its number in the platform menu (from 1), also its popup item id
  long flags;       // 2: a section header
  char enabled;     // 0: disabled
};
