#include "kernel/sched/liveness.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zub {

namespace {

constexpr unsigned kShardBits = 6;
constexpr unsigned kShards = 1u << kShardBits;
constexpr unsigned kMinBits = 6;      // smallest table: 64 slots
constexpr unsigned kShrinkBits = 12;  // tables up to 4,096 slots never shrink

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Fibonacci hashing: the high bits of the product are well mixed even when addresses share
// their low bits (blocks of one size class are spaced alike). The top bits pick the shard, the
// bits below them the slot.
inline uint64_t hash_of(uintptr_t key) {
  return uint64_t(key >> 4) * 0x9E3779B97F4A7C15ull;
}
inline unsigned shard_of(uint64_t h) { return unsigned(h >> (64 - kShardBits)); }
inline size_t slot_of(uint64_t h, unsigned bits) {
  return size_t((h << kShardBits) >> (64 - bits));
}

struct Entry {
  uintptr_t key;  // 0: empty slot
  uint64_t gen;
};

}  // namespace

// One shard: an open-addressing table with linear probing under a small spin lock. The lock
// spins briefly, then yields, then sleeps, so that a real-time thread waiting for it never
// keeps a preempted holder of lower priority from finishing.
struct alignas(64) LiveSet::Shard {
  std::atomic<bool> locked{false};
  unsigned bits = 0;  // table size is 1 << bits; 0 before the first add
  size_t count = 0;
  uint64_t next_gen = 1;
  Entry* table = nullptr;

  void lock() {
    bool expected = false;
    if (locked.compare_exchange_weak(expected, true, std::memory_order_acquire,
                                     std::memory_order_relaxed))
      return;
    lock_slow();
  }
  void lock_slow() {
    unsigned spins = 0;
    for (;;) {
      while (locked.load(std::memory_order_relaxed)) {
        ++spins;
        if (spins < 128) {
          cpu_relax();
        } else if (spins < 160) {
          sched_yield();
        } else {
          timespec ts{0, 20000};
          nanosleep(&ts, nullptr);
        }
      }
      if (!locked.exchange(true, std::memory_order_acquire)) return;
    }
  }
  void unlock() { locked.store(false, std::memory_order_release); }

  size_t mask() const { return (size_t(1) << bits) - 1; }

  // Index of the key's slot, or SIZE_MAX when the key is absent.
  size_t find(uintptr_t key, uint64_t h) const {
    if (!table) return SIZE_MAX;
    size_t m = mask();
    for (size_t i = slot_of(h, bits);; i = (i + 1) & m) {
      if (table[i].key == key) return i;
      if (table[i].key == 0) return SIZE_MAX;
    }
  }

  bool rehash(unsigned new_bits) {
    auto* fresh = static_cast<Entry*>(std::calloc(size_t(1) << new_bits, sizeof(Entry)));
    if (!fresh) return false;
    size_t m = (size_t(1) << new_bits) - 1;
    if (table) {
      for (size_t i = 0, n = size_t(1) << bits; i < n; ++i) {
        if (!table[i].key) continue;
        size_t j = slot_of(hash_of(table[i].key), new_bits);
        while (fresh[j].key) j = (j + 1) & m;
        fresh[j] = table[i];
      }
      std::free(table);
    }
    table = fresh;
    bits = new_bits;
    return true;
  }

  // Empties slot i and moves later members of its probe run back so that no lookup stops early.
  void erase_at(size_t i) {
    size_t m = mask();
    table[i].key = 0;
    for (size_t j = (i + 1) & m; table[j].key; j = (j + 1) & m) {
      size_t home = slot_of(hash_of(table[j].key), bits);
      // The entry at j may fill the hole at i when its home is not cyclically in (i, j].
      bool between = (i < j) ? (home > i && home <= j) : (home > i || home <= j);
      if (!between) {
        table[i] = table[j];
        table[j].key = 0;
        i = j;
      }
    }
    --count;
    // Large tables shrink once they are mostly empty; small ones keep their size, so that a
    // burst of blocks made and freed again does not rebuild the table each time.
    if (bits > kShrinkBits && count * 16 < (size_t(1) << bits)) rehash(bits - 1);  // may fail
  }
};

LiveSet::LiveSet() : shards_(new Shard[kShards]) {}

LiveSet::~LiveSet() {
  for (unsigned s = 0; s < kShards; ++s) std::free(shards_[s].table);
  delete[] shards_;
}

uint64_t LiveSet::add(const void* p) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  if ((s.count + 1) * 2 > (size_t(1) << s.bits) && !s.rehash(s.table ? s.bits + 1 : kMinBits)) {
    s.unlock();
    return 0;
  }
  // One probe run: the key's own slot when it is still recorded, else the first empty one.
  uint64_t gen = s.next_gen++;
  size_t m = s.mask();
  size_t i = slot_of(h, s.bits);
  while (s.table[i].key && s.table[i].key != key) i = (i + 1) & m;
  if (!s.table[i].key) ++s.count;
  s.table[i] = Entry{key, gen};
  s.unlock();
  return gen;
}

uint64_t LiveSet::remove(const void* p) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  uint64_t gen = 0;
  size_t i = s.find(key, h);
  if (i != SIZE_MAX) {
    gen = s.table[i].gen;
    s.erase_at(i);
  }
  s.unlock();
  return gen;
}

bool LiveSet::remove(const void* p, uint64_t generation) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key || !generation) return false;
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  size_t i = s.find(key, h);
  bool hit = i != SIZE_MAX && s.table[i].gen == generation;
  if (hit) s.erase_at(i);
  s.unlock();
  return hit;
}

uint64_t LiveSet::remove_if(const void* p, bool (*accept)(const void*, void*), void* ctx,
                            bool* refused) {
  if (refused) *refused = false;
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  uint64_t gen = 0;
  size_t i = s.find(key, h);
  if (i != SIZE_MAX) {
    if (!accept || accept(p, ctx)) {
      gen = s.table[i].gen;
      s.erase_at(i);
    } else if (refused) {
      *refused = true;
    }
  }
  s.unlock();
  return gen;
}

uint64_t LiveSet::generation(const void* p) const {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  size_t i = s.find(key, h);
  uint64_t gen = i != SIZE_MAX ? s.table[i].gen : 0;
  s.unlock();
  return gen;
}

uint64_t LiveSet::inspect(const void* p, void (*fn)(const void*, void*), void* ctx) const {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  size_t i = s.find(key, h);
  uint64_t gen = 0;
  if (i != SIZE_MAX) {
    gen = s.table[i].gen;
    if (fn) fn(p, ctx);
  }
  s.unlock();
  return gen;
}

size_t LiveSet::size() const {
  size_t n = 0;
  for (unsigned i = 0; i < kShards; ++i) {
    Shard& s = shards_[i];
    s.lock();
    n += s.count;
    s.unlock();
  }
  return n;
}

// The process's registries live until the process ends: blocks may still be freed by static
// destructors that run after any other static object is gone.
LiveSet& live_blocks() {
  static LiveSet* const set = new LiveSet;
  return *set;
}
LiveSet& live_handles() {
  static LiveSet* const set = new LiveSet;
  return *set;
}
LiveSet& live_objects() {
  static LiveSet* const set = new LiveSet;
  return *set;
}

}  // namespace zub
