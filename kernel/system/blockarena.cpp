#include "kernel/system/blockarena.h"

#include <sched.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <deque>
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

// A free slot in a pool is kept as 32 bits: the number of its slab, then its place in the slab.
// After a large document is freed the pools hold a great many slots, so their lists are half
// the size of a list of addresses, and they grow and shrink by small pieces (a list that only
// doubles keeps up to twice what it holds). That numbers at most 2^20 slabs (64 GB of small
// blocks); past them the arena makes no more, and blocks come from the C library.
constexpr unsigned kSlotBits = 12;
constexpr uint32_t kMaxSlabs = uint32_t(1) << (32 - kSlotBits);
static_assert(kGeometry.by_tag[1].nslots <= (uint32_t(1) << kSlotBits),
              "the place of a slot of the smallest class fits its bits");

// The slabs by number, for turning a pool's entries back into addresses: a table of leaves of
// 1024 heads, each leaf made with its first slab and never freed. A slab's entry and number are
// written when it is made, under the slab lock and the lock of its class's pool, before any of
// its slots is handed out; they are read for a slot that was handed out (its number, by the
// thread freeing it) or under that pool's lock (its entry).
constexpr unsigned kLeafBits = 10;
std::atomic<SlabHead**> g_slab_leaves[kMaxSlabs >> kLeafBits];

// The entry of a slot of the class whose geometry is `g`.
inline uint32_t pool_code(const void* slot, const Geometry& g) {
  uintptr_t a = reinterpret_cast<uintptr_t>(slot);
  uint64_t off = (a & (kSlabBytes - 1)) - g.data_offset;
  auto index = uint32_t((static_cast<unsigned __int128>(off) * g.multiplier) >> 64);
  return (reinterpret_cast<const SlabHead*>(slab_base(a))->number << kSlotBits) | index;
}

// The slot of an entry of a class whose slots start `data_offset` bytes into their slab.
inline void* pool_slot(uint32_t code, uint32_t data_offset, uint32_t slot_size) {
  uint32_t number = code >> kSlotBits;
  SlabHead* head = g_slab_leaves[number >> kLeafBits].load(std::memory_order_acquire)
                       [number & ((1u << kLeafBits) - 1)];
  return reinterpret_cast<char*>(head) + data_offset +
         size_t(code & ((1u << kSlotBits) - 1)) * slot_size;
}

struct Pool {
  std::mutex lock;
  std::deque<uint32_t> free;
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
  const Geometry& geo = kGeometry.by_tag[k + 1];
  uint32_t codes[kCacheCap];
  Pool& pool = shared().pools[k];
  while (n) {
    uint32_t m = n < kCacheCap ? n : kCacheCap;
    for (uint32_t i = 0; i < m; ++i) codes[i] = pool_code(slots[i], geo);
    {
      std::lock_guard<std::mutex> g(pool.lock);
      try {
        pool.free.insert(pool.free.end(), codes, codes + m);
      } catch (const std::bad_alloc&) {
      }
    }
    slots += m;
    n -= m;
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
  const size_t number = s.slabs.size();
  if (number >= kMaxSlabs) return nullptr;
  std::atomic<SlabHead**>& leaf = g_slab_leaves[number >> kLeafBits];
  SlabHead** heads = leaf.load(std::memory_order_relaxed);
  if (!heads) {
    heads = static_cast<SlabHead**>(std::calloc(size_t(1) << kLeafBits, sizeof(SlabHead*)));
    if (!heads) return nullptr;
    leaf.store(heads, std::memory_order_release);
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
  head->number = uint32_t(number);
  heads[number & ((size_t(1) << kLeafBits) - 1)] = head;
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
      auto from = pool.free.end() - got;
      const uint32_t data_offset = kGeometry.by_tag[k + 1].data_offset;
      for (uint32_t i = 0; i < got; ++i) cache[i] = pool_slot(from[i], data_offset, size);
      pool.free.erase(from, pool.free.end());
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

ArenaStats arena_stats(size_t bytes) {
  bool all = bytes == 0;
  unsigned only = 0;
  if (!all) {
    if (bytes - 1 >= kArenaMaxBytes) return {};
    only = kClassOf.of[(bytes + 15) >> 4];
  }
  Shared& s = shared();
  ArenaStats st;
  // Pooled slots per slab number. The pools are read before the slab list, one lock at a time:
  // a refill takes a pool's lock and then the slab lock, never the other way round.
  std::vector<uint32_t> pooled;
  for (unsigned k = 0; k < kClasses; ++k) {
    if (!all && k != only) continue;
    Pool& pool = s.pools[k];
    std::lock_guard<std::mutex> g(pool.lock);
    st.pooled_bytes += pool.free.size() * kSizes[k];
    for (uint32_t code : pool.free) {
      uint32_t number = code >> kSlotBits;
      if (number >= pooled.size()) pooled.resize(size_t(number) + 1);
      ++pooled[number];
    }
  }
  std::lock_guard<std::mutex> g(s.slab_lock);
  for (SlabHead* h : s.slabs) {
    if (!all && h->klass != only) continue;
    ++st.slabs;
    if (h->number < pooled.size() && pooled[h->number] == h->nslots) ++st.idle_slabs;
  }
  st.slab_bytes = st.slabs * kSlabBytes;
  return st;
}

}  // namespace zub
