// A lock-free ring of fixed-size elements between exactly one pushing and one popping thread at
// a time. It never blocks: a full or empty ring, or one whose other side is in the middle of an
// operation, answers a code instead.
//
// Each counter is advanced twice per operation, once before the copy and once after it, so an
// odd counter means that side's operation is in progress; the slot of an operation is
// (counter / 2) modulo the capacity.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/api.h"

struct lockfreequeue {
  std::atomic<uint32_t> write;  // counter of the pushing side
  std::atomic<uint32_t> read;   // counter of the popping side
  uint32_t capacity;            // slots, a power of two
  uint32_t capacity2;           // twice the capacity
  size_t elemsize;              // bytes per slot, a power of two
  char* storage;
};

// A ring of `count` slots (below 2: 32) of `size` bytes (below 1: 4), both rounded up to powers
// of two; storage zeroed. Null when the ring would be too large.
ZUB_API lockfreequeue* lockfreequeue_new(long count, long size);
// Rounds both up to powers of two; -1 when both equal the current ones, else replaces the
// storage (queued elements are dropped) and answers 0. Never while either side is in use.
int32_t lockfreequeue_resize(lockfreequeue* x, long count, long size);
ZUB_API void lockfreequeue_free(lockfreequeue* x);
// 0 and the element copied in; 1 when full; 2 when full while a pop is in progress.
ZUB_API int32_t lockfreequeue_push(lockfreequeue* x, const void* element);
// 0 and the oldest element copied out; 1 when empty; 2 when a push is in progress.
ZUB_API int32_t lockfreequeue_pop(lockfreequeue* x, void* element);
