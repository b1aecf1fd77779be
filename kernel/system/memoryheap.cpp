#include "kernel/system/memoryheap.h"

#include <atomic>
#include <mutex>
#include <new>

#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "kernel/services.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZUB_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUB_HEAP_ASAN 1
#endif
#endif

#ifdef ZUB_HEAP_ASAN
#include <sanitizer/asan_interface.h>
// Memory that the heap holds but nobody owns is poisoned, so that a use after freebytes16 or a
// read past a small block is caught like any other heap fault.
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

memoryheap* g_heap8 = nullptr;
memoryheap* g_heap16 = nullptr;

// Both heaps share this mutex, made on first use.
systhread_mutex g_heap_mutex = nullptr;

void heap_lock() { systhread_mutex_newlock(&g_heap_mutex, SYSTHREAD_MUTEX_NORMAL); }
void heap_unlock() {
  systhread_mutex_unlock(std::atomic_ref<systhread_mutex>(g_heap_mutex).load(std::memory_order_acquire));
}

inline char* memoryheap_round_up(char* p, uint32_t grain) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return p + ((grain - (a & (grain - 1))) & (grain - 1));
}

inline int32_t round_size(const memoryheap* h, int32_t size) {
  return (size + int32_t(h->grain) - 1) & ~(int32_t(h->grain) - 1);
}

// A fresh block of block size plus one grain: the grain covers rounding the start and leaves a
// spare tail of at least 8 bytes, where the block records the block made before it. The chain
// keeps every block reachable, also those abandoned with some room left.
char* new_block(memoryheap* h) {
  auto* raw = static_cast<char*>(sysmem_newptr(size_t(h->blocksize) + h->grain));
  if (!raw) return nullptr;
  char* start = memoryheap_round_up(raw, h->grain);
  *reinterpret_cast<void**>(raw + h->blocksize + h->grain - sizeof(void*)) = h->chain;
  h->chain = raw;
  HEAP_POISON(start, h->blocksize);
  return start;
}

// Bytes from the current position up to a mark of the current block (negative past it).
inline intptr_t room_to(const memoryheap* h, const char* mark) {
  return intptr_t(reinterpret_cast<uintptr_t>(mark) - reinterpret_cast<uintptr_t>(h->current));
}

// Caller holds the heap mutex.
void poll_locked(memoryheap* h) {
  if (!h->reserve) h->reserve = new_block(h);
}

bool debugging() { return zub::hook(&zub::AppServices::debug_enabled)(); }

}  // namespace

memoryheap* memoryheap_new(uint32_t blocksize, uint32_t grain, uint32_t classes, uint32_t shift) {
  if (grain < sizeof(void*) || (grain & (grain - 1)) || classes == 0 || blocksize <= 1024 ||
      (1u << shift) != grain)
    return nullptr;
  void* mem = sysmem_newptrclear(sizeof(memoryheap));
  if (!mem) return nullptr;
  auto* h = new (mem) memoryheap{};
  h->blocksize = blocksize;
  h->grain = grain;
  h->classes = classes;
  h->shift = shift;
  h->smallmask = int32_t(1u - classes * grain);
  h->freelists = static_cast<void**>(sysmem_newptrclear(sizeof(void*) * classes));
  heap_lock();
  char* start = h->freelists ? new_block(h) : nullptr;
  heap_unlock();
  if (!start) {
    sysmem_freeptr(h->freelists);
    sysmem_freeptr(mem);
    return nullptr;
  }
  h->raw = h->chain;
  h->current = start;
  h->end = start + blocksize;
  h->lowwater = h->end - 1024;
  return h;
}

void memoryheap_poll(memoryheap* heap) {
  if (!heap) return;
  heap_lock();
  poll_locked(heap);
  heap_unlock();
}

void* memoryheap_getbytes(memoryheap* h, int16_t size) {
  // A block of no bytes would share its address with the next one handed out.
  if (!h || size <= 0) return nullptr;
  int32_t rounded = round_size(h, size);
  h->bytes_given.fetch_add(rounded, std::memory_order_relaxed);
  if (rounded & h->smallmask) return sysmem_newptr(size_t(rounded));

  heap_lock();
  void** list = &h->freelists[uint32_t(rounded) >> h->shift];
  if (void* p = *list) {
    HEAP_UNPOISON(p, size_t(rounded));
    *list = *static_cast<void**>(p);
    heap_unlock();
    return p;
  }
  if (!h->reserve) {
    poll_locked(h);
    if (!h->reserve && room_to(h, h->lowwater) < rounded) {
      if (debugging()) post("setting g_zub_memislow");
      g_zub_memislow = 1;
    }
  }
  if (room_to(h, h->end) < rounded) {
    if (!h->reserve) {
      heap_unlock();
      return nullptr;
    }
    // The rest of the old block is abandoned; a new reserve is made at once.
    h->current = h->reserve;
    h->reserve = nullptr;
    h->end = h->current + h->blocksize;
    h->lowwater = h->end - 1024;
    poll_locked(h);
  }
  char* p = h->current;
  h->current += rounded;
  HEAP_UNPOISON(p, size_t(rounded));
  heap_unlock();
  return p;
}

void memoryheap_freebytes(memoryheap* h, void* block, int16_t size) {
  if (!h || !block || size <= 0) return;
  int32_t rounded = round_size(h, size);
  h->bytes_returned.fetch_add(rounded, std::memory_order_relaxed);
  if (rounded & h->smallmask) {
    sysmem_freeptr(block);
    return;
  }
  heap_lock();
  void** list = &h->freelists[uint32_t(rounded) >> h->shift];
  *static_cast<void**>(block) = *list;
  *list = block;
  HEAP_POISON(block, size_t(rounded));
  heap_unlock();
}

void* getbytes16(int16_t size) {
  if (size < 0) return nullptr;
  return memoryheap_getbytes(g_heap16, size);
}

void freebytes16(void* block, int16_t size) {
  if (size == 0) return;
  memoryheap_freebytes(g_heap16, block, size);
}

void utils_heaps_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_heap8 = memoryheap_new(262144, 8, 2048, 3);
    g_heap16 = memoryheap_new(32768, 16, 512, 4);
  });
}

void utils_report() {
  if (g_heap8)
    post("s_util_heap_zub_mem: gb %ld, fb %ld", long(g_heap8->bytes_given.load()),
         long(g_heap8->bytes_returned.load()));
  if (g_heap16)
    post("s_util_heap_zub_16mem: gb %ld, fb %ld", long(g_heap16->bytes_given.load()),
         long(g_heap16->bytes_returned.load()));
}

void utils_resetcount() {
  for (memoryheap* h : {g_heap8, g_heap16}) {
    if (!h) continue;
    h->bytes_given = 0;
    h->bytes_returned = 0;
  }
}

memoryheap* zub::memoryheap_8() { return g_heap8; }
memoryheap* zub::memoryheap_16() { return g_heap16; }

// The file's macros end with it (sources are compiled in batches).
#undef HEAP_POISON
#undef HEAP_UNPOISON
#undef ZUB_HEAP_ASAN
