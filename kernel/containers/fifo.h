// Bounded recent lists (class "fifo", nobox): the most recent items, newest first, up to a
// capacity. Items are plain pointers (symbols or objects) that the list never frees; an item
// pushed out by a newer one is handed back to the caller.
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"

struct linklist;

struct fifo {
  object ob;
  linklist* items;     // newest at index 0
  int32_t capacity;    // most items kept
  int32_t keep_items;  // 1: the list never frees its items (set at creation)
};
typedef fifo _fifo;

// A new list keeping at most `capacity` items (a negative capacity counts as 0); the class is
// made on first use.
fifo* fifo_new(long capacity);
// The class's free function: releases the items list without freeing the items.
void fifo_free(fifo* x);

long fifo_getitemcount(fifo* x);
// Puts the item first; when the list then holds more than its capacity, the oldest item is
// removed (not freed) and returned, else null.
void* fifo_add(fifo* x, void* item);
// Null and no change when the item is already first; an item further back is moved to the
// front; otherwise as fifo_add.
void* fifo_add_unique(fifo* x, void* item);
// Removes the item at the index (not freed).
void fifo_deleteindex(fifo* x, long index);
// Removes every item (not freed).
void fifo_clear(fifo* x);
// 1 when the item is in the list, else 0.
long fifo_contains(fifo* x, void* item);

// The items newest first in a new pointer array (released with sysmem_freeptr; null when the
// list is empty): 0, or -1 for null pointers or no memory.
zub_err fifo_getall_newestfirst(fifo* x, long* count, void*** items);
// The items as symbol atoms, newest first, in a new block; with no items the outs are left
// untouched. 0, or -1 for null pointers or no memory.
zub_err fifo_symbols_toatoms_newestfirst(fifo* x, long* count, atom** atoms);
// Adds the symbols of the atoms from the last to the first, so that the first ends up newest;
// flag FIFO_FROMATOMS_FORWARD adds them from the first to the last, FIFO_FROMATOMS_UNIQUE adds
// them with fifo_add_unique.
enum : long {
  FIFO_FROMATOMS_UNIQUE = 2,
  FIFO_FROMATOMS_FORWARD = 4,
};
void fifo_symbols_fromatoms(fifo* x, long count, atom* atoms, long flags);

namespace zub {

// The class record, made on first use; null when it cannot be made.
zubclass* fifo_class();

}  // namespace zub
