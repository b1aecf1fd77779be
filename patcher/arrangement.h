// The patcher's messages that move and restack groups of boxes: "moveboxes" offsets a named
// rectangle of each box (and the bends of cords between moved boxes), and "bringtofront",
// "sendtoback", "bringforward", "sendbackward", "includebg", "excludebg" restack the boxes named
// by the atoms (boxes, monikers or box ids).
//
// Threads: main thread.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"

// Atoms: rectangle name, dx, dy, boxes. Answers the last rectangle write (0), or -1 with fewer
// than 4 atoms.
ZUB_API long jpatcher_moveboxes(t_jpatcher* p, symbol* s, long argc, atom* argv);
// The six restacking messages, told apart by `s`. Answers 0.
ZUB_API long jpatcher_restack(t_jpatcher* p, symbol* s, long argc, atom* argv);
