// "indexmap": the row store of one section of a data view. It keeps the client's row
// references in position order and answers in constant time both which reference is at a
// position (an array of entries) and at which position a reference is (a kernel hash table of
// 1021 slots from reference to entry, whose position field every change keeps equal to its
// index in the array). The array doubles when it is full.
//
// A reference is stored at most once, and 0 (no row) never: appending one already present, or
// 0, is refused. Every function takes the store's lock, changes and queries alike, so that
// another thread may append or delete while the main thread reads or sorts. Sorting compares
// without the lock held (the comparison may call out): it copies the order, sorts the copy and
// puts it back under the lock; rows appended meanwhile follow the sorted ones in their order,
// rows deleted meanwhile stay deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct hashtab;

struct _indexmap_entry {
  int32_t position;  // equal to the entry's index in the array
  void* data;        // the row reference
  int32_t deleted;   // marked during a batch delete
};
typedef _indexmap_entry t_indexmap_entry;

namespace zub::dataview {
struct EntryPool;
}

struct _indexmap {
  object ob;
  hashtab* bydata;               // row reference -> entry; values not owned
  t_indexmap_entry** entries;    // position order
  int32_t capacity;
  int32_t count;
  uint32_t lock;                 // word lock over every field
  zub::dataview::EntryPool* pool;  // where the entries live
  uint64_t version;              // counts changes, so that a sort sees whether it raced one
};
typedef _indexmap t_indexmap;

// A comparison of two row references: nonzero when the first may stay before the second.
typedef long (*indexmap_cmpfn)(void* a, void* b);

// Builds the class "indexmap" (once; not registered in a name space).
void indexmap_initclass();

t_indexmap* indexmap_new(void);
void indexmap_free(t_indexmap* x);
// 0, or -1 when refused (0, a reference already present, or no memory).
long indexmap_append(t_indexmap* x, void* data);
// 0, or -1 when the reference is absent. Later rows move up one position.
long indexmap_delete(t_indexmap* x, void* data);
// Deletes every present reference of the array in one pass over the store; the order of the
// rows that stay is kept. 0.
long indexmap_delete_multi(t_indexmap* x, long count, void** data);
void indexmap_clear(t_indexmap* x);
// The reference at a position, 0 outside 0..count-1.
void* indexmap_datafromindex(t_indexmap* x, long position);
// 0 with the position, or a nonzero error (the position untouched) when absent.
long indexmap_indexfromdata(t_indexmap* x, void* data, long* position);
long indexmap_getsize(t_indexmap* x);
void indexmap_sort(t_indexmap* x, indexmap_cmpfn cmpfn);

namespace zub::dataview {

// The references in position order, appended to `out`.
void indexmap_copyrows(t_indexmap* x, std::vector<void*>& out);

// A copy of the order taken for a sort: the entries and references in position order and the
// store's change count when it was taken.
struct IndexmapOrder {
  std::vector<t_indexmap_entry*> entries;
  std::vector<void*> rows;
  uint64_t version = 0;
};
void indexmap_takeorder(t_indexmap* x, IndexmapOrder& order);
// Puts the rows back in the order of `perm` (indices into order.rows). When the store changed
// since the order was taken, rows deleted meanwhile are left out and rows added meanwhile
// follow, in their order.
void indexmap_putorder(t_indexmap* x, const IndexmapOrder& order, const std::vector<uint32_t>& perm);
// Sorts with the list sort's merge order and any comparison of two references (called without
// the store's lock).
void indexmap_sortwith(t_indexmap* x, const std::function<bool(void*, void*)>& left_first);

}  // namespace zub::dataview
