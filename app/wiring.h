// Joins the subsystems that exist to the shell's start-up and shutdown steps, and to each other
// where one reaches the other through a seam (patchers and the built-in objects).
#pragma once

namespace zub {

// Fills every shell hook whose subsystem is built, leaving the others at their defaults. Called
// by zub_startup before its first step; tests that run start-up on doubles fill hooks after it.
void shell_wire_subsystems();

}  // namespace zub
