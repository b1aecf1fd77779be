// Joins the menus, commands and named colours to the parts that reach them through seams.
#pragma once

struct t_jmenu;
struct t_jcommand;

namespace zub {

// What the program object's enumerators hand the file menus of the loader and the preferences
// as their menu: the menu record to fill and the command whose items they are.
struct MenuContext {
  t_jmenu* menu;
  t_jcommand* command;
};

// Fills the hooks that the menus answer (called while the shell wires its subsystems).
void menus_wire();

}  // namespace zub
