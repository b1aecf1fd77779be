// Output substitution: while a receiver handles a message, its outlets send through the
// connections of substitute outlets (those of a capturing object), so that the receiver's output
// leaves through the capturing object's cords. The public calls (`substmess`, `outlet_substmess`,
// `outlet_fanmess`) and the standard methods `stdlist` and `stdfloat` are declared in outlet.h.
#pragma once

#include "kernel/runtime/outlet.h"

namespace zub {

// Substitutions running on this thread that send through the outlet stop using it (it is being
// freed).
void substitution_forget(outlet* x);

}  // namespace zub
