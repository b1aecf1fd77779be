// The "menubar" box: a patcher's own menus, described by a script of messages that follows the
// box in an old-form document ("#X about ...", "#X file ...", "#X menutitle ...", "#X item ...",
// "#X end") and is written back the same way. This holds the script's model: the About text,
// the File and Edit items, up to 60 menus of the patcher's own (menus 5 to 64) and an outlet per
// menu, the item texts with their markers, and the writer of the script.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/runtime/types.h"

namespace zub::objects {

// One item: its number, its text without the markers, its shortcut character (0 none), whether
// it is enabled, and whether "append" added it rather than the script.
struct MenubarItem {
  int32_t number = 0;
  std::string text;
  int32_t shortcut = 0;
  bool enabled = true;
  bool appended = false;
};

// Parses an item's text: a leading "(" disables it; a text of at least 3 characters ending in
// "/" and one printable character has that character as its shortcut. Both markers are removed.
MenubarItem menubar_parse(int32_t number, const std::string& text);
// The item's text with its markers put back.
std::string menubar_format(const MenubarItem& item);

inline constexpr long kMenubarMinMenus = 4;
inline constexpr long kMenubarMaxMenus = 64;

}  // namespace zub::objects

struct t_menubar;

// Builds the class "menubar" (and "mbitem"), once.
void menubar_initclass();

namespace zub::objects {

// What a menubar object holds, for tests: the number of menus, whether menu N (from 1) is
// defined, its title, and its items.
long menubar_count(t_menubar* x);
bool menubar_defined(t_menubar* x, long menu);
std::string menubar_title(t_menubar* x, long menu);
std::vector<MenubarItem> menubar_items(t_menubar* x, long menu);

}  // namespace zub::objects
