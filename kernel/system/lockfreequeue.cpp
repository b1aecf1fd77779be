/*
 * Hands fixed-size elements from one thread to another through a single array. In use, push
 * advances only the write counter and pop only the read counter; each loads the other's with
 * acquire to pair with its release stores, so bytes are settled before the counter that announces
 * them. The counters run freely, and only the slot index is masked to the capacity.
 */
#include "kernel/system/lockfreequeue.h"

#include <cstring>

#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

// Rings are small hand-off buffers; these bounds keep the rounding and the counters exact.
constexpr long kMaxCount = 1L << 24;
constexpr long kMaxSize = 1L << 16;
constexpr size_t kMaxBytes = size_t(1) << 28;

long round_up(long n) {
  long p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The rounded shape, or false (with an error) when it is out of bounds.
bool shape(const char* fn, long count, long size, long* rcount, long* rsize) {
  // The single bounds come first, so round_up only sees values its shift can reach. The product
  // uses rounded figures: 2^24 elements of 16 bytes make exactly 2^28 and pass, while 17 bytes
  // round to 32 and fail.
  if (count > kMaxCount || size > kMaxSize ||
      size_t(round_up(count)) * size_t(round_up(size)) > kMaxBytes) {
    error("%s: a ring of %ld elements of %ld bytes is too large", fn, count, size);
    return false;
  }
  *rcount = round_up(count);
  *rsize = round_up(size);
  return true;
}

}  // namespace

lockfreequeue* lockfreequeue_new(long count, long size) {
  if (count < 2) count = 32;
  if (size < 1) size = 4;
  long c, s;
  if (!shape("lockfreequeue_new", count, size, &c, &s)) return nullptr;
  auto* x = static_cast<lockfreequeue*>(sysmem_newptrclear(sizeof(lockfreequeue)));
  if (!x) return nullptr;
  x->storage = static_cast<char*>(sysmem_newptrclear(size_t(c) * size_t(s)));
  if (!x->storage) {
    sysmem_freeptr(x);
    return nullptr;
  }
  x->write.store(0, std::memory_order_relaxed);
  x->read.store(0, std::memory_order_relaxed);
  x->capacity = uint32_t(c);
  x->capacity2 = uint32_t(c) * 2;
  x->elemsize = size_t(s);
  return x;
}

int32_t lockfreequeue_resize(lockfreequeue* x, long count, long size) {
  if (!x) return -1;
  long c, s;
  if (!shape("lockfreequeue_resize", count < 1 ? 1 : count, size < 1 ? 1 : size, &c, &s))
    return -1;
  if (uint32_t(c) == x->capacity && size_t(s) == x->elemsize) return -1;
  auto* storage = static_cast<char*>(sysmem_newptrclear(size_t(c) * size_t(s)));
  if (!storage) return -1;
  // The old array goes only once the new one is held, so a failed allocation leaves the ring as it
  // was.
  sysmem_freeptr(x->storage);
  x->storage = storage;
  x->capacity = uint32_t(c);
  x->capacity2 = uint32_t(c) * 2;
  x->elemsize = size_t(s);
  x->write.store(0, std::memory_order_release);
  x->read.store(0, std::memory_order_release);
  return 0;
}

void lockfreequeue_free(lockfreequeue* x) {
  if (!x) return;
  sysmem_freeptr(x->storage);
  sysmem_freeptr(x);
}

int32_t lockfreequeue_push(lockfreequeue* x, const void* element) {
  if (!x || !element) return 1;
  const uint32_t w = x->write.load(std::memory_order_relaxed);
  const uint32_t r = x->read.load(std::memory_order_acquire);
  // Unsigned subtraction survives the 32-bit wrap: w = 2 and r = 0xFFFFFFFE give 4, two queued
  // elements.
  const uint32_t used = w - r;
  if (used == x->capacity2) return 1;
  // With 32 slots, 63 means a pop is still copying out of the very slot this push would fill.
  if (used == x->capacity2 - 1) return 2;
  x->write.store(w + 1, std::memory_order_release);
  std::memcpy(x->storage + size_t((w / 2) & (x->capacity - 1)) * x->elemsize, element,
              x->elemsize);
  x->write.store(w + 2, std::memory_order_release);
  return 0;
}

int32_t lockfreequeue_pop(lockfreequeue* x, void* element) {
  if (!x || !element) return 1;
  const uint32_t r = x->read.load(std::memory_order_relaxed);
  const uint32_t w = x->write.load(std::memory_order_acquire);
  if (w == r) return 1;
  if (w - r == 1) return 2;
  x->read.store(r + 1, std::memory_order_release);
  std::memcpy(element, x->storage + size_t((r / 2) & (x->capacity - 1)) * x->elemsize,
              x->elemsize);
  // Only this second step gives the slot back to push, so it must follow the copy.
  x->read.store(r + 2, std::memory_order_release);
  return 0;
}
