#include "kernel/system/blockarena.h"

#include <sched.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#ifdef ZUB_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zub {

using namespace arena_detail;

std::atomic<SlabMap*> arena_detail::g_top[size_t(1) << (kAddressBits - 32)];
thread_local constinit ThreadCache arena_detail::t_cache{};

#ifdef ZUB_ARENA_ASAN
void arena_detail::poison(void* slot, size_t bytes) { ASAN_POISON_MEMORY_REGION(slot, bytes); }
void arena_detail::unpoison(void* slot, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(slot, bytes); }
#endif

namespace {

constexpr size_t kChunkSlabs = 16;  // slabs taken from the C library at a time (1 MB)

// Slots that move between a thread's cache and the shared pool at a time.
constexpr uint32_t kBatch = 32;

struct Pool {
  std::mutex lock;
  std::vector<void*> free;
  SlabHead* carving = nullptr;
  uint32_t carved = 0;
};

struct Shared {
  Pool pools[kClasses];
  std::mutex slab_lock;  // new slabs, map levels and the list of slabs
  char* chunk = nullptr;
  size_t chunk_left = 0;
  std::vector<SlabHead*> slabs;
};

// Never destroyed: blocks may still be freed by destructors that run at exit.
Shared& shared() {
  static Shared* const s = new Shared;
  return *s;
}

// Hands `n` slots to the class's pool (when the pool cannot grow, they stay out of use).
void give_to_pool(unsigned k, void* const* slots, uint32_t n) {
  Pool& pool = shared().pools[k];
  std::lock_guard<std::mutex> g(pool.lock);
  try {
    pool.free.insert(pool.free.end(), slots, slots + n);
  } catch (const std::bad_alloc&) {
  }
}

struct CacheFlusher {
  ~CacheFlusher() {
    ThreadCache& c = t_cache;
    for (unsigned k = 0; k < kClasses; ++k) {
      if (c.count[k]) give_to_pool(k, c.slots[k], c.count[k]);
      c.count[k] = 0;
    }
    c.ended = true;
  }
};
thread_local CacheFlusher t_flusher;

void arm(ThreadCache& c) {
  c.armed = true;
  // Using the flusher makes the thread run its destructor when it ends.
  CacheFlusher* volatile f = &t_flusher;
  static_cast<void>(f);
}

// A new slab of the class, registered in the map; null when memory runs out.
SlabHead* new_slab(unsigned k) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.slab_lock);
  if (!s.chunk_left) {
    void* mem = std::aligned_alloc(kSlabBytes, kSlabBytes * kChunkSlabs);
    if (!mem) return nullptr;
    if (reinterpret_cast<uintptr_t>(mem) >> kAddressBits) {  // outside the map: not usable
      std::free(mem);
      return nullptr;
    }
    s.chunk = static_cast<char*>(mem);
    s.chunk_left = kChunkSlabs;
  }
  char* base = s.chunk;
  uintptr_t a = reinterpret_cast<uintptr_t>(base);
  std::atomic<SlabMap*>& top = g_top[a >> 32];
  SlabMap* m = top.load(std::memory_order_acquire);
  if (!m) {
    m = static_cast<SlabMap*>(std::calloc(1, sizeof(SlabMap)));
    if (!m) return nullptr;
    top.store(m, std::memory_order_release);
  }
  try {
    s.slabs.push_back(reinterpret_cast<SlabHead*>(base));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  s.chunk += kSlabBytes;
  --s.chunk_left;

  const Geometry& geo = kGeometry.by_tag[k + 1];
  auto* head = new (base) SlabHead;
  head->klass = k;
  head->slot_size = kSizes[k];
  head->nslots = geo.nslots;
  head->inverse = uint32_t(((uint64_t(1) << 32) + kSizes[k] - 1) / kSizes[k]);
  head->records = reinterpret_cast<ArenaRecord*>(base + kRecordsOffset);
  for (uint32_t i = 0; i < head->nslots; ++i) new (&head->records[i]) ArenaRecord{{0}, {0}, {0}};
  head->data = base + geo.data_offset;
  poison(head->data, size_t(head->nslots) * kSizes[k]);
  m->slab_class[(a >> kSlabBits) & (kMapEntries - 1)].store(uint8_t(k + 1),
                                                            std::memory_order_release);
  return head;
}

// Fills the thread's empty cache of the class from the pool, or with new slots, and answers one
// slot; null when memory runs out.
void* refill(unsigned k) {
  ThreadCache& c = t_cache;
  if (!c.armed) arm(c);
  const uint32_t size = kSizes[k];
  void** cache = c.slots[k];
  uint32_t got = 0;
  bool reused = false;
  {
    Pool& pool = shared().pools[k];
    std::lock_guard<std::mutex> g(pool.lock);
    size_t have = pool.free.size();
    if (have) {
      // Slots freed before are plentiful after a burst of frees: the cache is filled whole, so
      // that a burst of allocations comes back here half as often.
      got = uint32_t(have < kCacheCap ? have : kCacheCap);
      void* const* from = pool.free.data() + (have - got);
      for (uint32_t i = 0; i < got; ++i) cache[i] = from[i];
      pool.free.resize(have - got);
      reused = true;
    } else {
      while (got < kBatch) {
        if (!pool.carving || pool.carved == pool.carving->nslots) {
          SlabHead* fresh = new_slab(k);
          if (!fresh) break;
          pool.carving = fresh;
          pool.carved = 0;
        }
        // Handed out from the cache's top: the first slot of the slab goes out first.
        cache[kBatch - 1 - got] = pool.carving->data + size_t(pool.carved++) * size;
        ++got;
      }
      if (got && got < kBatch) std::memmove(cache, cache + (kBatch - got), got * sizeof(void*));
    }
  }
  if (!got) return nullptr;
  // Slots freed a while ago: their lines and their records are fetched now, all at once, rather
  // than one miss after another as they are handed out.
  if (reused) {
    for (uint32_t i = 0; i < got; ++i) {
      __builtin_prefetch(cache[i], 1, 2);
      __builtin_prefetch(arena_record_of_slot(cache[i]), 1, 2);
    }
  }
  void* p = cache[--got];
  c.count[k] = got;
  if (c.ended && got) {
    give_to_pool(k, cache, got);
    c.count[k] = 0;
  }
  unpoison(p, size);
  return p;
}

void flush_half(ThreadCache& c, unsigned k) {
  // The oldest half goes to the pool; the recently freed (warm) ones stay.
  void** cache = c.slots[k];
  give_to_pool(k, cache, kBatch);
  std::memmove(cache, cache + kBatch, (kCacheCap - kBatch) * sizeof(void*));
  c.count[k] -= kBatch;
}

void release_to_cache(ThreadCache& c, unsigned k, void* p) {
  if (!c.armed) arm(c);
  if (c.ended) {
    give_to_pool(k, &p, 1);
    return;
  }
  if (c.count[k] == kCacheCap) flush_half(c, k);
  c.slots[k][c.count[k]++] = p;
}

}  // namespace

void arena_life::backoff(unsigned& spins) {
  ++spins;
  if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  } else if (spins < 96) {
    sched_yield();
  } else {
    timespec ts{0, 20000};
    nanosleep(&ts, nullptr);
  }
}

uint64_t arena_life::lock_live(std::atomic<uint64_t>& w, uint64_t want) {
  unsigned spins = 0;
  uint64_t v = w.load(std::memory_order_acquire);
  for (;;) {
    if (!(v & kLive) || (want && generation(v) != want)) return 0;
    if (v & kLocked) {
      backoff(spins);
      v = w.load(std::memory_order_acquire);
      continue;
    }
    if (w.compare_exchange_weak(v, v | kLocked, std::memory_order_acquire,
                                std::memory_order_acquire))
      return v;
  }
}

void* arena_detail::alloc_slow(unsigned k) { return refill(k); }

void arena_detail::release_slow(unsigned k, void* slot) { release_to_cache(t_cache, k, slot); }

size_t arena_slot_size(const void* p) {
  if (!arena_record(p)) return 0;
  return kSizes[slab_class_known(reinterpret_cast<uintptr_t>(p))];
}

void arena_each_record(void (*fn)(ArenaRecord& r, void* ctx), void* ctx) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.slab_lock);
  for (SlabHead* h : s.slabs)
    for (uint32_t i = 0; i < h->nslots; ++i) fn(h->records[i], ctx);
}

size_t arena_slabs(size_t bytes) {
  if (bytes - 1 >= kArenaMaxBytes) return 0;
  unsigned k = kClassOf.of[(bytes + 15) >> 4];
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.slab_lock);
  size_t n = 0;
  for (SlabHead* h : s.slabs) n += h->klass == k;
  return n;
}

}  // namespace zub
