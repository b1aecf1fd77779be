// The inspector windows' tab bar ("tab") and separator line ("live.line") box classes.
#pragma once

#include "kernel/runtime/types.h"

namespace zub::inspector {

// Told while the pointer drags over a segment: the owner's argument, the tab box, the segment's
// name and its left edge.
typedef void (*tabbar_dragfn)(void* arg, object* tabbox, symbol* segment, double offset);

void tabbar_initclass();

}  // namespace zub::inspector
