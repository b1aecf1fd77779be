// The legacy creator: the object bound to "#N" that the old patcher forms and the object box send
// creation messages to ("sel 1 2" makes a select with 1 and 2). Its class is a table of creation
// messages, one per legacy class the application builds itself, with a catch-all that finds or
// loads any other class by name. Besides it, the access of plug-ins to the data of named tables.
#pragma once

#include <cstdint>

#include "kernel/api.h"

struct symbol;
struct zubclass;

// Builds the creator class "#N", makes the creator and binds "#N" to it, so that it also becomes
// the object runtime's new-object receiver. Later calls do nothing.
void legacy_creator_init();
// Adds the creators of the old object boxes to the new-object receiver's class being installed
// ("anything" first, then "vpatcher", "vpreset", "picture" ...): the kernel's receiver takes them
// through its hook, the built-in objects' own through legacy_creator_init.
void legacy_creators_add();
// The creator (after legacy_creator_init), or null.
void* legacy_creator();

// Kept for callers that ask for an existing creator class: always null, the creator class is
// built anew at start-up.
ZUB_API zubclass* qnew_getclass(void);
// The data handle and size of the table bound to the name: 0, or -1 (nothing written) when no
// live object of the class "tabledata" is bound to it.
ZUB_API long table_get(symbol* name, int32_t*** handle, long* size);
// Tells the clients of the table bound to the name that its data changed ("modified"): 0, or -1
// as for table_get.
ZUB_API long table_dirty(symbol* name);
