// The menu of preference editors: the files of the folder "preference-editors" found in the
// search path, listed in a menu by the program object's "listeditors" and opened (once) by its
// "editor" message.
#pragma once

#include <cstdint>

#include "kernel/api.h"

struct object;

// Fills the menu with the editors from command number `base` on (the folder is looked up once).
void prefeditors_enumerate(object* menu, long base);
// Opens the editor of a menu command.
void prefeditors_fromcmd(long command);
// -1 (leave out) for a file whose name holds "Audio Status", else 0.
long prefeditors_filter(int16_t path, const char* name);

namespace zub {

// Forgets the folder and the command table (tests).
void prefeditors_reset_for_tests();

}  // namespace zub
