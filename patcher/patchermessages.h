// The message table of the patcher class: every selector in registration order with its
// argument types and the area of the patcher that handles it. Handlers that exist are
// registered as given; the selectors of areas still to come are not registered at all, so that
// a sender gets the "doesn't understand" error instead of a silent answer.
// Every message from "assist" on is marked "undocumented" (left out of reference listings).
//
// Threads: built once on the main thread at start-up.
#pragma once

#include <cstddef>

#include "kernel/runtime/types.h"

namespace zub::patcher {

// One row: selector, argument types ("C" direct call only, "G" gimme, "B" gimme with a returned
// atom, "" none, "L" long, "F" float, "S" symbol, "l" optional long, "s" optional symbol, "LL"
// two longs; "T" the transform), and the area that handles it.
struct PatcherMessage {
  const char* selector;
  const char* types;
  const char* owner;
};
const PatcherMessage* jpatcher_messagetable(size_t* count);

// A handler that exists, registered in its row (its own types when it has them).
struct PatcherHandler {
  const char* selector;
  method fn;
  long type;  // an ATYPE_ code, ATYPE_NOTHING for none
  long type2 = 0;  // a second argument's code, or 0
};

// Registers the given handlers, and this module's own, in the table's order; the other rows stay
// unregistered.
void jpatcher_registermessages(zubclass* c, const PatcherHandler* handlers, size_t count);

}  // namespace zub::patcher
