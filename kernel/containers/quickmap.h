// Quick maps: a two-way map between pairs of words (symbols as a rule), held by an object of the
// nobox class "quickmap". The forward table maps key 1 to key 2, the backward table key 2 to
// key 1; neither ever frees or sends messages to what it holds.
//
// A pair stays consistent only when it is added and dropped as a pair: adding key 1 again with
// another key 2 leaves the old key 2's backward entry in place.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct hashtab;

struct quickmap {
  object ob;
  hashtab* forward;   // key 1 -> key 2
  hashtab* backward;  // key 2 -> key 1
};
typedef quickmap _quickmap;

// Slots of each table.
constexpr long QUICKMAP_SLOTS = 59;

ZUB_API quickmap* quickmap_new(void);
// The class's free function: frees both tables; the keys are never freed.
void quickmap_free(quickmap* x);

// Stores the pair in both tables: the result of the backward store (0, or -1).
ZUB_API zub_err quickmap_add(quickmap* x, void* p1, void* p2);
// Removes key 1 from the forward table and key 2 from the backward table: the result of the
// second removal.
ZUB_API zub_err quickmap_drop(quickmap* x, void* p1, void* p2);
// The other key of a pair: 0, or -1 with a null result.
ZUB_API zub_err quickmap_lookup_key1(quickmap* x, void* p1, void** p2);
ZUB_API zub_err quickmap_lookup_key2(quickmap* x, void* p2, void** p1);
// Makes both tables read-only (nonzero) or not.
ZUB_API void quickmap_readonly(quickmap* x, long way);

// Builds the "quickmap" class with its messages and registers it in "nobox" (once).
void quickmap_initclass();
