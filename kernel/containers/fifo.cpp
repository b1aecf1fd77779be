/*
 * Keeps a bounded list of item pointers on a linklist owned by each fifo. Adding inserts at index
 * 0 and drops from the far end once the count passes the capacity; the unique variant first takes
 * the item out of its old place, then uses the same add. The exports copy the pointers into new
 * blocks handed to the caller, and the atom import feeds symbols back through the two adds.
 */
#include "kernel/containers/fifo.h"

#include <climits>
#include <mutex>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"

namespace {

zubclass* g_fifo_class = nullptr;

linklist* new_items() {
  linklist* items = linklist_new();
  if (items) linklist_flags(items, LINKLIST_NOMESSAGES);  // items may be symbols
  return items;
}

}  // namespace

namespace zub {

zubclass* fifo_class() {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("fifo", nullptr, zub::to_method(&fifo_free), long(sizeof(fifo)),
                            nullptr, 0);
    // call_once does not run again after this return, so a failed class_new leaves the class null
    // for good and every later fifo_new returns null.
    if (!c) return;
    class_register(gensym("nobox"), c);
    g_fifo_class = c;
  });
  return g_fifo_class;
}

}  // namespace zub

fifo* fifo_new(long capacity) {
  zubclass* c = zub::fifo_class();
  if (!c) return nullptr;
  auto* x = static_cast<fifo*>(object_alloc(c));
  if (!x) return nullptr;
  x->items = new_items();
  // The bounds are tested while the value is still a long, since narrowing first could turn a huge
  // capacity into a small or negative one.
  x->capacity = capacity < 0 ? 0 : capacity > INT32_MAX ? INT32_MAX : int32_t(capacity);
  x->keep_items = 1;
  if (!x->items) {
    object_free(x);
    return nullptr;
  }
  return x;
}

void fifo_free(fifo* x) {
  if (!x) return;
  linklist_chuck(x->items);
  x->items = nullptr;
}

long fifo_getitemcount(fifo* x) { return x ? linklist_getsize(x->items) : 0; }

// A null result does not prove the item was stored: null arguments and a failed insert give it
// too. With capacity 0 the new item is itself the oldest and comes straight back.
void* fifo_add(fifo* x, void* item) {
  if (!x || !item || linklist_insertindex(x->items, item, 0) < 0) return nullptr;
  int32_t count = linklist_getsize(x->items);
  if (count <= x->capacity) return nullptr;
  // The pointer must be read before its entry is removed. With capacity 3, a fourth item makes
  // count 4 and index 3 goes.
  void* oldest = linklist_getindex(x->items, count - 1);
  linklist_chuckindex(x->items, count - 1);
  return oldest;
}

void* fifo_add_unique(fifo* x, void* item) {
  if (!x) return nullptr;
  int32_t at = linklist_objptr2index(x->items, item);
  if (at == 0) return nullptr;
  // Removing first keeps the item from appearing twice, and makes room so that a full list does
  // not push out another item.
  if (at > 0) linklist_chuckindex(x->items, at);
  return fifo_add(x, item);
}

void fifo_deleteindex(fifo* x, long index) {
  // Without the upper bound, a 64-bit index of 4294967296 would narrow to 0 and remove the newest
  // item.
  if (!x || index < 0 || index > INT32_MAX) return;
  linklist_chuckindex(x->items, int32_t(index));
}

void fifo_clear(fifo* x) {
  if (!x) return;
  // The replacement is made before the old list is released, so items never points to a released
  // list.
  linklist* fresh = new_items();
  if (!fresh) {
    // Without a fresh list the old one is emptied in place.
    while (linklist_getsize(x->items) > 0) linklist_chuckindex(x->items, 0);
    return;
  }
  linklist_chuck(x->items);
  x->items = fresh;
}

long fifo_contains(fifo* x, void* item) {
  return x && linklist_objptr2index(x->items, item) >= 0 ? 1 : 0;
}

zub_err fifo_getall_newestfirst(fifo* x, long* count, void*** items) {
  if (!x || !count || !items) return ERR_GENERIC;
  int32_t n = linklist_getsize(x->items);
  *count = 0;
  *items = nullptr;
  if (n <= 0) return ERR_NONE;
  auto** block = static_cast<void**>(sysmem_newptr(size_t(n) * sizeof(void*)));
  if (!block) return ERR_GENERIC;
  int32_t made = linklist_makearray(x->items, block, n);
  *count = made < 0 ? 0 : made;
  *items = block;
  return ERR_NONE;
}

zub_err fifo_symbols_toatoms_newestfirst(fifo* x, long* count, atom** atoms) {
  if (!x || !count || !atoms) return ERR_GENERIC;
  int32_t n = linklist_getsize(x->items);
  // Success is returned here too, so the caller must set count and atoms beforehand to recognise
  // an empty list.
  if (n <= 0) return ERR_NONE;
  auto* block = static_cast<void**>(sysmem_newptr(size_t(n) * sizeof(void*)));
  auto* out = static_cast<atom*>(sysmem_newptr(size_t(n) * sizeof(atom)));
  if (!block || !out) {
    sysmem_freeptr(block);
    sysmem_freeptr(out);
    return ERR_GENERIC;
  }
  int32_t made = linklist_makearray(x->items, block, n);
  if (made < 0) made = 0;
  // The cast is unchecked: every item in the list must be a symbol.
  for (int32_t i = 0; i < made; ++i) atom_setsym(&out[i], static_cast<symbol*>(block[i]));
  sysmem_freeptr(block);
  *count = made;
  *atoms = out;
  return ERR_NONE;
}

void fifo_symbols_fromatoms(fifo* x, long count, atom* atoms, long flags) {
  if (!x || count <= 0 || !atoms) return;
  auto put = [&](long i) {
    symbol* s = atom_getsym(&atoms[i]);
    if (flags & FIFO_FROMATOMS_UNIQUE)
      fifo_add_unique(x, s);
    else
      fifo_add(x, s);
  };
  // Direction also decides what survives a small capacity: atoms a b c into an empty list of
  // capacity 2 leave c b when forward, a b otherwise.
  if (flags & FIFO_FROMATOMS_FORWARD) {
    for (long i = 0; i < count; ++i) put(i);
  } else {
    for (long i = count - 1; i >= 0; --i) put(i);
  }
}
