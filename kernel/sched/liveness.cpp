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
constexpr unsigned kMinBits = 6;  // smallest table: 64 slots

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

// One slot of a table: an address and the generation of its current life, 0 once that life
// has ended. Entries never move within a table, and a dead address keeps its slot, so its next
// life (heap addresses come back often) finds the slot again without claiming a new one. A new
// address may take over the slot of a dead one on its probe run. So a slot's key changes only
// while its generation is 0, and a generation is written only while the slot holds its address.
struct Slot {
  std::atomic<uintptr_t> key{0};  // 0: empty
  std::atomic<uint64_t> gen{0};   // 0: not live
};

// A table is one allocation: a header that only writers touch, then the slots. Readers know a
// table by one word, the address of its slots with the table's size (as a power of two) in the
// low bits, so that they reach a slot in two dependent loads.
struct TableHead {
  unsigned bits;
  TableHead* next_spare;  // writers only, under the shard's lock
};
constexpr size_t kHeadBytes = 64;  // keeps the slots on cache-line boundaries
static_assert(sizeof(TableHead) <= kHeadBytes, "the header fits before the slots");
constexpr uintptr_t kBitsMask = 63;

inline Slot* slots_of(uintptr_t word) { return reinterpret_cast<Slot*>(word & ~kBitsMask); }
inline unsigned bits_of(uintptr_t word) { return unsigned(word & kBitsMask); }
inline TableHead* head_of(uintptr_t word) {
  return reinterpret_cast<TableHead*>(reinterpret_cast<char*>(slots_of(word)) - kHeadBytes);
}
inline uintptr_t word_of(TableHead* head) {
  return reinterpret_cast<uintptr_t>(reinterpret_cast<char*>(head) + kHeadBytes) | head->bits;
}

// The generation recorded for the key: a reader's walk, bounded so that it ends even in a table
// that is being refilled (its answer is then thrown away).
inline uint64_t read_gen(uintptr_t word, uintptr_t key, uint64_t h) {
  const Slot* slots = slots_of(word);
  unsigned bits = bits_of(word);
  size_t mask = (size_t(1) << bits) - 1;
  size_t i = slot_of(h, bits);
  for (size_t n = 0; n <= mask; ++n, i = (i + 1) & mask) {
    uintptr_t k = slots[i].key.load(std::memory_order_acquire);
    if (k == key) return slots[i].gen.load(std::memory_order_acquire);
    if (k == 0) return 0;
  }
  return 0;
}

// Writers, under the lock: the key's slot, or the empty slot that ends its probe run (a table
// always keeps empty slots, so the run ends).
inline Slot& find_slot(uintptr_t word, uintptr_t key, uint64_t h) {
  Slot* slots = slots_of(word);
  unsigned bits = bits_of(word);
  size_t mask = (size_t(1) << bits) - 1;
  for (size_t i = slot_of(h, bits);; i = (i + 1) & mask) {
    uintptr_t k = slots[i].key.load(std::memory_order_relaxed);
    if (k == key || k == 0) return slots[i];
  }
}

TableHead* new_table(unsigned bits) {
  size_t n = size_t(1) << bits;
  void* mem = std::aligned_alloc(64, kHeadBytes + n * sizeof(Slot));
  if (!mem) return nullptr;
  auto* head = new (mem) TableHead{bits, nullptr};
  Slot* slots = slots_of(word_of(head));
  for (size_t i = 0; i < n; ++i) new (&slots[i]) Slot;
  return head;
}

void delete_table(TableHead* head) {
  head->~TableHead();  // Slot and TableHead are trivially destructible
  std::free(head);
}

}  // namespace

// One shard: a table that readers walk without any lock, and a small spin lock that serialises
// the writers (and the calls that promise the address stays live while they run). The lock
// spins briefly, then yields, then sleeps, so that a real-time thread waiting for it never
// keeps a preempted holder of lower priority from finishing.
//
// A table is never freed under a reader's feet: a replaced table is kept (and may be reused
// later), so a reader that still walks it reads stale but valid memory, and learns from the
// version that it must look again.
//
// The first cache line is what readers read; it changes only when the table is replaced, so
// readers on other cores keep it while writers come and go on the second line.
struct alignas(64) LiveSet::Shard {
  std::atomic<uintptr_t> table{0};  // 0 before the first add
  // Bumped after each change that a reader could misread: the table replaced (and an old one
  // perhaps refilled), or a slot handed to another address. A reader that reads the same
  // version before and after its walk saw no such change half done.
  std::atomic<uint64_t> version{0};

  alignas(64) std::atomic<bool> locked{false};
  std::atomic<size_t> count{0};  // live addresses; written under the lock
  size_t keyed = 0;              // slots holding an address, live or not
  uint64_t next_gen = 1;
  TableHead* spares = nullptr;  // replaced tables, kept for reuse and freed with the set

  void lock() {
    if (!locked.exchange(true, std::memory_order_acquire)) return;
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

  void add_count(size_t delta) {
    count.store(count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  }

  // Under the lock. The current table's slot of a live key, or null.
  Slot* live_slot(uintptr_t key, uint64_t h) const {
    uintptr_t word = table.load(std::memory_order_relaxed);
    if (!word) return nullptr;
    Slot& s = find_slot(word, key, h);
    if (s.key.load(std::memory_order_relaxed) != key) return nullptr;
    return s.gen.load(std::memory_order_relaxed) ? &s : nullptr;
  }

  // Under the lock: ends the life recorded in a slot; the address keeps its slot.
  void end(Slot& s) {
    s.gen.store(0, std::memory_order_release);
    add_count(size_t(-1));
  }

  // Under the lock. Makes room for one more address: when the table has no room left, a fresh
  // one with only the live addresses, large enough that a good number of new addresses fit
  // before the next rebuild.
  bool make_room() {
    uintptr_t old = table.load(std::memory_order_relaxed);
    if (old && (keyed + 1) * 2 <= (size_t(1) << bits_of(old))) return true;
    return rebuild(old);
  }

  bool rebuild(uintptr_t old) {
    size_t live = count.load(std::memory_order_relaxed);
    unsigned bits = old ? bits_of(old) : kMinBits;
    while ((live + 1) * 8 > (size_t(1) << bits) * 3) ++bits;

    TableHead* head = take_spare(bits);
    Slot* fresh;
    size_t n = size_t(1) << bits;
    if (head) {
      // A reader may still walk this table from before it was replaced: every store is a
      // release, so a reader that sees one of them also sees the version bump that retired it,
      // and walks again.
      fresh = slots_of(word_of(head));
      for (size_t i = 0; i < n; ++i) {
        fresh[i].key.store(0, std::memory_order_release);
        fresh[i].gen.store(0, std::memory_order_release);
      }
    } else {
      head = new_table(bits);
      if (!head) return false;
      fresh = slots_of(word_of(head));
    }
    uintptr_t word = word_of(head);
    keyed = 0;
    if (old) {
      Slot* slots = slots_of(old);
      for (size_t i = 0, m = size_t(1) << bits_of(old); i < m; ++i) {
        uint64_t g = slots[i].gen.load(std::memory_order_relaxed);
        if (!g) continue;
        uintptr_t k = slots[i].key.load(std::memory_order_relaxed);
        Slot& s = find_slot(word, k, hash_of(k));
        s.key.store(k, std::memory_order_release);
        s.gen.store(g, std::memory_order_release);
        ++keyed;
      }
      TableHead* retired = head_of(old);
      retired->next_spare = spares;
      spares = retired;
    }
    table.store(word, std::memory_order_release);
    version.store(version.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
  }

  TableHead* take_spare(unsigned bits) {
    for (TableHead** link = &spares; *link; link = &(*link)->next_spare) {
      if ((*link)->bits == bits) {
        TableHead* t = *link;
        *link = t->next_spare;
        t->next_spare = nullptr;
        return t;
      }
    }
    return nullptr;
  }

  ~Shard() {
    if (uintptr_t word = table.load(std::memory_order_relaxed)) delete_table(head_of(word));
    while (spares) {
      TableHead* t = spares;
      spares = t->next_spare;
      delete_table(t);
    }
  }
};

LiveSet::LiveSet() : shards_(new Shard[kShards]) {}

LiveSet::~LiveSet() { delete[] shards_; }

uint64_t LiveSet::add(const void* p) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  // The address's own slot when it has one; else the first dead address's slot on its probe run.
  Slot* slot = nullptr;
  Slot* dead = nullptr;
  if (uintptr_t word = s.table.load(std::memory_order_relaxed)) {
    Slot* slots = slots_of(word);
    size_t mask = (size_t(1) << bits_of(word)) - 1;
    for (size_t i = slot_of(h, bits_of(word));; i = (i + 1) & mask) {
      uintptr_t k = slots[i].key.load(std::memory_order_relaxed);
      if (k == key) {
        slot = &slots[i];
        break;
      }
      if (k == 0) break;
      if (!dead && !slots[i].gen.load(std::memory_order_relaxed)) dead = &slots[i];
    }
  }
  bool rekeyed = false;
  if (!slot && dead) {
    // The slot changes hands. A reader that read the old key and then the new life's
    // generation would pair them wrongly; the version bump below makes it walk again.
    slot = dead;
    slot->key.store(key, std::memory_order_release);
    rekeyed = true;
  } else if (!slot) {
    // A new address in an empty slot, once there is room.
    if (!s.make_room()) {
      s.unlock();
      return 0;
    }
    slot = &find_slot(s.table.load(std::memory_order_relaxed), key, h);
    slot->key.store(key, std::memory_order_release);
    ++s.keyed;
  }
  uint64_t gen = s.next_gen++;
  if (!slot->gen.load(std::memory_order_relaxed)) s.add_count(1);
  slot->gen.store(gen, std::memory_order_release);
  if (rekeyed) s.version.store(s.version.load(std::memory_order_relaxed) + 1, std::memory_order_release);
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
  if (Slot* slot = s.live_slot(key, h)) {
    gen = slot->gen.load(std::memory_order_relaxed);
    s.end(*slot);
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
  Slot* slot = s.live_slot(key, h);
  bool hit = slot && slot->gen.load(std::memory_order_relaxed) == generation;
  if (hit) s.end(*slot);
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
  if (Slot* slot = s.live_slot(key, h)) {
    if (!accept || accept(p, ctx)) {
      gen = slot->gen.load(std::memory_order_relaxed);
      s.end(*slot);
    } else if (refused) {
      *refused = true;
    }
  }
  s.unlock();
  return gen;
}

// No lock, and no waiting for a writer. The generation word is read whole, so a reader sees a
// life either before or after a change of it. What a reader could get wrong is a slot that
// changed hands (or a replaced table refilled) between its reading the key and the generation:
// every store a writer makes is a release and each such change bumps the version, so a reader
// that saw a store of the change also sees the bump and walks again; such changes are rare.
uint64_t LiveSet::generation(const void* p) const {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  uint64_t h = hash_of(key);
  const Shard& s = shards_[shard_of(h)];
  for (;;) {
    uint64_t version = s.version.load(std::memory_order_acquire);
    uintptr_t word = s.table.load(std::memory_order_acquire);
    if (!word) return 0;  // nothing was ever recorded in this shard
    uint64_t gen = read_gen(word, key, h);
    if (s.version.load(std::memory_order_acquire) == version) return gen;
  }
}

uint64_t LiveSet::inspect(const void* p, void (*fn)(const void*, void*), void* ctx) const {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  uint64_t gen = 0;
  if (Slot* slot = s.live_slot(key, h)) {
    gen = slot->gen.load(std::memory_order_relaxed);
    if (fn) fn(p, ctx);
  }
  s.unlock();
  return gen;
}

size_t LiveSet::size() const {
  size_t n = 0;
  for (unsigned i = 0; i < kShards; ++i) n += shards_[i].count.load(std::memory_order_relaxed);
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
