// The placeholder of the outside matrix library ("kyverndummy", in "nobox").
//
// The library makes itself known by binding its object to the symbol "kyvern". Until it is
// loaded, the placeholder stands for it: made while the library is bound, it is the library
// object itself; otherwise the first message it receives looks for the library's plug-in file
// "kyv.matrix", loads it by making one instance, and from then on hands every message to the
// object bound to "kyvern". A missing file is not reported; a library that does not bind
// itself is ("kyverndummy: could not initialize Kyvern").
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"

struct kyverndummy {
  object ob;
  int32_t forwarding;  // messages go to the object bound to "kyvern"
};

// The program object's class set-up registers the class (once).
void kyverndummy_initclass();
