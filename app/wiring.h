// Joins the subsystems that exist to the shell's start-up and shutdown steps, and to each other
// where one reaches the other through a seam (patchers and the built-in objects).
#pragma once

struct object;
struct symbol;
struct t_jbox;

namespace zub {

// A box's context menu on the screen (programs with the window layer and patchers): the labels
// ("---" a separator) with their check marks in a popup menu near the box in the view; answers
// the number chosen, from 1, or 0 for none. The answer to the patcher's box_contextmenu hook.
long box_contextmenu_popup(t_jbox* box, object* view, long count, symbol* const* labels,
                           const long* checks);

// Fills every shell hook whose subsystem is built, leaving the others at their defaults. Called
// by zub_startup before its first step; tests that run start-up on doubles fill hooks after it.
void shell_wire_subsystems();

}  // namespace zub
