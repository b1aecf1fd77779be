// The message table of the patcher class: every selector in registration order with its
// argument types and the area of the patcher that handles it. Handlers that exist are
// registered as given; those of areas still to come are stubs that do nothing and answer null.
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

// A handler that exists, registered in place of the stub (its own types when it has them).
struct PatcherHandler {
  const char* selector;
  method fn;
  long type;  // an ATYPE_ code, ATYPE_NOTHING for none
  long type2 = 0;  // a second argument's code, or 0
};

// Registers the whole table on the class: the given handlers in their rows, stubs elsewhere.
void jpatcher_registermessages(zubclass* c, const PatcherHandler* handlers, size_t count);

// Whether the selector is registered as a stub (its area is not built yet).
bool jpatcher_message_is_stub(zubclass* c, symbol* selector);

}  // namespace zub::patcher
