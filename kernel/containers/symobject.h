// Symbol objects: one symbol wrapped as an object of the nobox class "symobject", so that
// symbols can be kept in lists and found there with a match function. The flags and data fields
// are the user's; the class frees nothing of its own and has no messages.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct symobject {
  object ob;
  symbol* sym;    // the empty symbol when made without one
  int32_t flags;  // 0 at creation
  void* data;     // null at creation
};
typedef symobject _symobject;

// The class's constructor; a null symbol gives the empty symbol.
ZUB_API void* symobject_new(symbol* sym);
// 1 when the symbol object `a` wraps the symbol `b`, else 0: a match function for
// linklist_findfirst.
ZUB_API int32_t symobject_linklist_match(void* a, void* b);

// Builds the "symobject" class and registers it in "nobox" (once).
void symobject_initclass();
