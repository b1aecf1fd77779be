#include "kernel/system/liveness.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "kernel/system/blockarena.h"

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

}  // namespace

// The shards' records: named types, since the set's shards hold them.
// One slot of a table: an address and the generation of its current life, 0 once that life
// has ended. Entries never move within a table, and a dead address mostly keeps its slot, so its
// next life (heap addresses come back often) finds the slot again. A new address may take over
// the slot of a dead one on its probe run, and a dead slot that ends a run is emptied. So a
// slot's key changes only while its generation is 0, and a generation is written only while the
// slot holds its address.
struct LivenessSlot {
  std::atomic<uintptr_t> key{0};  // 0: empty
  std::atomic<uint64_t> gen{0};   // 0: not live
};

// A table is one allocation: a header that only writers touch, then the slots. Readers know a
// table by one word, the address of its slots with the table's size (as a power of two) in the
// low bits, so that one load gives them both, always from the same table.
struct TableHead {
  unsigned bits;
  TableHead* next_spare;  // writers only, under the shard's lock
};

namespace {

constexpr size_t kHeadBytes = 64;  // keeps the slots on cache-line boundaries
static_assert(sizeof(TableHead) <= kHeadBytes, "the header fits before the slots");
constexpr uintptr_t kBitsMask = 63;

inline LivenessSlot* slots_of(uintptr_t word) { return reinterpret_cast<LivenessSlot*>(word & ~kBitsMask); }
inline unsigned bits_of(uintptr_t word) { return unsigned(word & kBitsMask); }
inline LivenessSlot* slots_of(TableHead* head) {
  return reinterpret_cast<LivenessSlot*>(reinterpret_cast<char*>(head) + kHeadBytes);
}
inline TableHead* head_of(LivenessSlot* slots) {
  return reinterpret_cast<TableHead*>(reinterpret_cast<char*>(slots) - kHeadBytes);
}

TableHead* new_table(unsigned bits) {
  size_t n = size_t(1) << bits;
  void* mem = std::aligned_alloc(64, kHeadBytes + n * sizeof(LivenessSlot));
  if (!mem) return nullptr;
  auto* head = new (mem) TableHead{bits, nullptr};
  LivenessSlot* slots = slots_of(head);
  for (size_t i = 0; i < n; ++i) new (&slots[i]) LivenessSlot;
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
// The first cache line is what readers read; it changes only when the table is replaced or a
// slot changes hands, so readers on other cores keep it while writers work on the second line.
struct alignas(64) LiveSet::Shard {
  std::atomic<uintptr_t> table{0};  // 0 before the first add
  // Bumped after each change that a reader could misread: the table replaced (and an old one
  // perhaps refilled), or a slot handed to another address or emptied.
  std::atomic<uint64_t> version{0};

  alignas(64) std::atomic<bool> locked{false};
  // The current table as writers use it, under the lock.
  LivenessSlot* slots = nullptr;
  size_t mask = 0;
  unsigned bits = 0;
  std::atomic<size_t> count{0};  // live addresses; written under the lock
  size_t keyed = 0;              // slots holding an address, live or not
  // Table generations start far above any the arena's records reach (49 bits), so that an
  // address that lay in a slab given back and is then recorded here (or the other way round)
  // never gets a generation a stale holder kept for it before.
  uint64_t next_gen = uint64_t(1) << 62;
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

  // Without the lock: the key's generation as it was at one moment (0: not live).
  //
  // When a slot changes hands, the writer stores the new key, then the new generation, then
  // bumps the version. A reader reads the key, the generation, the key again, and the version
  // again. Had it read the old key but a generation of a later owner, seeing that generation
  // makes it see the later key too (the stores are releases, the loads acquires), so the second
  // key differs; had the slot come back to this key meanwhile, that handing back came after the
  // bump of the first change, which the reader then sees. Either way it walks again. A replaced
  // table that is refilled is caught the same way, by the bump that retired it.
  uint64_t look(uintptr_t key, uint64_t h) const {
    constexpr uint64_t kChanged = ~uint64_t(0);  // never a generation
    for (;;) {
      uint64_t seen = version.load(std::memory_order_acquire);
      uintptr_t word = table.load(std::memory_order_acquire);
      if (!word) return 0;  // nothing was ever recorded in this shard
      const LivenessSlot* at = slots_of(word);
      unsigned b = bits_of(word);
      size_t m = (size_t(1) << b) - 1;
      size_t i = slot_of(h, b);
      uint64_t gen = 0;
      // Bounded, so that it ends even in a table that is being refilled (and then walks again).
      for (size_t n = 0; n <= m; ++n, i = (i + 1) & m) {
        uintptr_t k = at[i].key.load(std::memory_order_acquire);
        if (k == key) {
          gen = at[i].gen.load(std::memory_order_acquire);
          if (at[i].key.load(std::memory_order_acquire) != key) gen = kChanged;
          break;
        }
        if (k == 0) break;
      }
      if (gen != kChanged && version.load(std::memory_order_acquire) == seen) return gen;
    }
  }

  // Under the lock: the key's slot, or null. `free`, when given and the key has no slot, gets
  // the first slot of a dead address on the key's probe run, or else the empty slot ending it.
  LivenessSlot* find(uintptr_t key, uint64_t h, LivenessSlot** free = nullptr) const {
    if (!slots) return nullptr;
    LivenessSlot* dead = nullptr;
    for (size_t i = slot_of(h, bits);; i = (i + 1) & mask) {  // a table always has empty slots
      uintptr_t k = slots[i].key.load(std::memory_order_relaxed);
      if (k == key) return &slots[i];
      if (k == 0) {
        if (free) *free = dead ? dead : &slots[i];
        return nullptr;
      }
      if (free && !dead && !slots[i].gen.load(std::memory_order_relaxed)) dead = &slots[i];
    }
  }

  // Under the lock: the key's slot when its address is live (with its generation), else null.
  LivenessSlot* live(uintptr_t key, uint64_t h, uint64_t* gen) const {
    LivenessSlot* s = find(key, h);
    if (!s) return nullptr;
    *gen = s->gen.load(std::memory_order_relaxed);
    return *gen ? s : nullptr;
  }

  void add_count(size_t delta) {
    count.store(count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  }

  // Under the lock: ends the life recorded in a slot. The address keeps its slot for its next
  // life. But once more than half the slots hold addresses, dead ones would soon force a
  // rebuild: then a dead slot followed by an empty one, which no probe run goes through, is
  // emptied, with the dead slots right before it.
  void end(LivenessSlot& s) {
    s.gen.store(0, std::memory_order_release);
    add_count(size_t(-1));
    if (keyed * 2 <= mask + 1) return;
    size_t i = size_t(&s - slots);
    if (slots[(i + 1) & mask].key.load(std::memory_order_relaxed)) return;
    do {
      slots[i].key.store(0, std::memory_order_release);
      --keyed;
      i = (i - 1) & mask;
    } while (slots[i].key.load(std::memory_order_relaxed) &&
             !slots[i].gen.load(std::memory_order_relaxed));
    bump();  // the slots changed hands, to nobody
  }

  void bump() {
    version.store(version.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // Under the lock: an empty slot for a new address (the one given, unless the table had to be
  // rebuilt), or null when the registry could not grow. Slots of dead addresses count as taken:
  // at five eighths taken, the live addresses move to a table at most three eighths full, so
  // that a quarter of it at least fills with new addresses before the next rebuild.
  LivenessSlot* claim(uint64_t h, LivenessSlot* empty) {
    if (!slots || (keyed + 1) * 8 > (mask + 1) * 5) {
      if (!rebuild()) return nullptr;
      size_t i = slot_of(h, bits);
      while (slots[i].key.load(std::memory_order_relaxed)) i = (i + 1) & mask;
      empty = &slots[i];
    }
    ++keyed;
    return empty;
  }

  bool rebuild() {
    size_t live_count = count.load(std::memory_order_relaxed);
    unsigned b = slots ? bits : kMinBits;
    while ((live_count + 1) * 8 > (size_t(1) << b) * 3) ++b;
    size_t n = size_t(1) << b, m = n - 1;

    TableHead* head = take_spare(b);
    if (head) {
      // A reader may still walk this table from before it was replaced: every store is a
      // release, so a reader that sees one of them also sees the version bump that retired it,
      // and walks again.
      LivenessSlot* reused = slots_of(head);
      for (size_t i = 0; i < n; ++i) {
        reused[i].key.store(0, std::memory_order_release);
        reused[i].gen.store(0, std::memory_order_release);
      }
    } else {
      head = new_table(b);
      if (!head) return false;
    }
    LivenessSlot* fresh = slots_of(head);
    keyed = 0;
    if (slots) {
      for (size_t i = 0; i <= mask; ++i) {
        uint64_t g = slots[i].gen.load(std::memory_order_relaxed);
        if (!g) continue;
        uintptr_t k = slots[i].key.load(std::memory_order_relaxed);
        size_t j = slot_of(hash_of(k), b);
        while (fresh[j].key.load(std::memory_order_relaxed)) j = (j + 1) & m;
        fresh[j].key.store(k, std::memory_order_release);
        fresh[j].gen.store(g, std::memory_order_release);
        ++keyed;
      }
      TableHead* retired = head_of(slots);
      retired->next_spare = spares;
      spares = retired;
    }
    slots = fresh;
    mask = m;
    bits = b;
    table.store(reinterpret_cast<uintptr_t>(fresh) | b, std::memory_order_release);
    bump();
    return true;
  }

  TableHead* take_spare(unsigned b) {
    for (TableHead** link = &spares; *link; link = &(*link)->next_spare) {
      if ((*link)->bits == b) {
        TableHead* t = *link;
        *link = t->next_spare;
        t->next_spare = nullptr;
        return t;
      }
    }
    return nullptr;
  }

  ~Shard() {
    if (slots) delete_table(head_of(slots));
    while (spares) {
      TableHead* t = spares;
      spares = t->next_spare;
      delete_table(t);
    }
  }
};

// ---- Records kept in the arena ----
//
// An arena address's life is one word of its slot's record (see `arena_life`). Every change is
// one atomic operation on it; the lock bit stands in for a shard's lock while `inspect` or
// `remove_if` runs its callback, and changes wait for it, lookups never do. A new life's
// payload is written while the word says "not live, locked", and before the word is published,
// so a reader that saw the same word before and after reading the payload read that life's.

namespace {

using namespace arena_life;

// The word of an arena address's life in the lane, with the lookup that found it (see
// ArenaFind: a lookup of an address that may be stale makes sure afterwards that its slab was
// not given back meanwhile).
struct LaneWord {
  std::atomic<uint64_t>* w = nullptr;
  std::atomic<uintptr_t>* payload = nullptr;
  ArenaFind find;
};

LaneWord lane_word(LiveSet::Lane lane, const void* p) {
  LaneWord l;
  if (lane == LiveSet::kNoLane) return l;
  l.find = arena_find_at(p);
  if (!l.find) return l;
  if (lane == LiveSet::kLaneBlocks) {
    l.w = &l.find->block;
  } else {
    l.w = &l.find->object;
    l.payload = &l.find->payload;
  }
  return l;
}

// A new life for a word that the caller holds (locked, or unknown to anybody): `v` is its value
// before.
uint64_t lane_publish(std::atomic<uint64_t>& w, std::atomic<uintptr_t>* payload, uint64_t v,
                      uintptr_t value) {
  if (payload) {
    w.store(ended(v) | kLocked, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    payload->store(value, std::memory_order_relaxed);
  }
  uint64_t next_word = next(v);
  w.store(next_word, std::memory_order_release);
  return generation(next_word);
}

uint64_t lane_add(std::atomic<uint64_t>& w, std::atomic<uintptr_t>* payload, uintptr_t value) {
  unsigned spins = 0;
  uint64_t v = w.load(std::memory_order_relaxed);
  for (;;) {
    if (v & kLocked) {
      backoff(spins);
      v = w.load(std::memory_order_relaxed);
      continue;
    }
    if (w.compare_exchange_weak(v, v | kLocked, std::memory_order_acquire,
                                std::memory_order_relaxed))
      return lane_publish(w, payload, v, value);
  }
}

struct LaneCount {
  LiveSet::Lane lane;
  size_t n;
};

}  // namespace

// ---- Records marked live by hand ----
//
// A record that its owner marks live (a static object such as the new-object receiver, which
// every box made is created through) lies outside the arena: in the tables, every check of it
// walks a shard's table, and every read of its header takes the shard's lock. The first kSlots
// such addresses keep a word each here instead, as an arena record does: bit 0 set while live,
// bit 1 while a call holds it locked, the generation above them. An address keeps its slot for
// good, so a reader that found it there never sees the slot change hands. A slot is taken under
// the address's shard lock while the table holds no life of it, and `add` looks here again under
// that lock, so an address never has a life in both. Generations come from one counter whose
// range lies between the arena's (below 2^49) and the tables' (from 2^62): a holder that kept
// a generation of another kind of life of the address never mistakes one for the other.
struct LiveSet::Pinned {
  static constexpr unsigned kSlots = 16;
  static constexpr uint64_t kLiveBit = arena_life::kLive;
  static constexpr uint64_t kLockBit = arena_life::kLocked;

  std::atomic<unsigned> used{0};  // slots taken; their keys are written before
  std::atomic<uintptr_t> key[kSlots] = {};
  std::atomic<uint64_t> word[kSlots] = {};
  std::atomic<uint64_t> next_gen{uint64_t(1) << 60};
  std::mutex claiming;

  // The word of a pinned address, null for any other.
  std::atomic<uint64_t>* find(uintptr_t k) {
    unsigned n = used.load(std::memory_order_acquire);
    for (unsigned i = 0; i < n; ++i)
      if (key[i].load(std::memory_order_relaxed) == k) return &word[i];
    return nullptr;
  }

  static constexpr unsigned kGenShift = 2;
  static uint64_t gen_of(uint64_t v) { return v >> kGenShift; }

  // Without any lock: the generation of the life the word holds, 0 when not live.
  static uint64_t read(const std::atomic<uint64_t>& w) {
    uint64_t v = w.load(std::memory_order_acquire);
    return (v & kLiveBit) ? gen_of(v) : 0;
  }

  // A new life, ending the one the address has, if any (waiting while a call holds it).
  uint64_t begin(std::atomic<uint64_t>& w) {
    const uint64_t fresh =
        (next_gen.fetch_add(1, std::memory_order_relaxed) << kGenShift) | kLiveBit;
    unsigned spins = 0;
    uint64_t v = w.load(std::memory_order_relaxed);
    for (;;) {
      if (v & kLockBit) {
        arena_life::backoff(spins);
        v = w.load(std::memory_order_relaxed);
        continue;
      }
      if (w.compare_exchange_weak(v, fresh, std::memory_order_acq_rel, std::memory_order_relaxed))
        return gen_of(fresh);
    }
  }

  // Locks the word while it is live (with that generation, when one is given), as an arena
  // record's word is locked: the live and lock bits are the same, the generation sits lower.
  static uint64_t lock_live(std::atomic<uint64_t>& w, uint64_t want = 0) {
    return arena_life::lock_live(w, want, kGenShift);
  }
  static uint64_t ended(uint64_t v) { return arena_life::ended(v); }
};

LiveSet::LiveSet() : shards_(new Shard[kShards]) {}

LiveSet::LiveSet(Lane lane)
    : shards_(new Shard[kShards]),
      lane_(lane),
      pinned_(lane == kLaneObjects ? new Pinned : nullptr) {}

LiveSet::~LiveSet() {
  delete pinned_;
  delete[] shards_;
}

uint64_t LiveSet::add_pinned(const void* p) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  if (!pinned_ || lane_word(lane_, p).w) return add(p);
  if (std::atomic<uint64_t>* w = pinned_->find(key)) return pinned_->begin(*w);
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  std::atomic<uint64_t>* w = nullptr;
  {
    std::lock_guard<std::mutex> claim(pinned_->claiming);
    s.lock();
    uint64_t gen = 0;
    w = pinned_->find(key);
    // An address the table holds live stays there for this life.
    if (!w && !s.live(key, h, &gen)) {
      unsigned n = pinned_->used.load(std::memory_order_relaxed);
      if (n < Pinned::kSlots) {
        pinned_->key[n].store(key, std::memory_order_relaxed);
        w = &pinned_->word[n];
        pinned_->used.store(n + 1, std::memory_order_release);
      }
    }
    s.unlock();
  }
  return w ? pinned_->begin(*w) : add(p);
}

uint64_t LiveSet::add(const void* p, uintptr_t payload) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  if (LaneWord l = lane_word(lane_, p); l.w) return lane_add(*l.w, l.payload, payload);
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  // Looked for under the lock that pinning an address takes.
  if (pinned_) {
    if (std::atomic<uint64_t>* w = pinned_->find(key)) {
      s.unlock();
      return pinned_->begin(*w);
    }
  }
  // The address's own slot when it has one (a dead address keeps its slot); else the first dead
  // address's slot on its probe run; else an empty slot.
  LivenessSlot* free = nullptr;
  LivenessSlot* slot = s.find(key, h, &free);
  bool rekeyed = false;
  if (!slot) {
    if (free && free->key.load(std::memory_order_relaxed)) {
      // The slot changes hands. A reader that read the old key and then the new life's
      // generation would pair them wrongly; the version bump below makes it walk again.
      slot = free;
      rekeyed = true;
    } else if (!(slot = s.claim(h, free))) {
      s.unlock();
      return 0;
    }
    slot->key.store(key, std::memory_order_release);
  }
  uint64_t gen = s.next_gen++;
  if (!slot->gen.load(std::memory_order_relaxed)) s.add_count(1);
  slot->gen.store(gen, std::memory_order_release);
  if (rekeyed) s.bump();
  s.unlock();
  return gen;
}

uint64_t LiveSet::add_new(const void* p, uintptr_t payload) {
  return add_new(p, payload, nullptr);
}

uint64_t LiveSet::add_new(const void* p, uintptr_t payload, ArenaRecord* record) {
  std::atomic<uintptr_t>* pl = nullptr;
  std::atomic<uint64_t>* w = nullptr;
  if (record && p && lane_ != kNoLane) {
    if (lane_ == kLaneBlocks) {
      w = &record->block;
    } else {
      w = &record->object;
      pl = &record->payload;
    }
  } else if (p) {
    LaneWord l = lane_word(lane_, p);
    w = l.w;
    pl = l.payload;
  }
  if (!w) return add(p, payload);
  uint64_t v = w->load(std::memory_order_relaxed);
  if (v & (kLive | kLocked)) return lane_add(*w, pl, payload);
  // Nobody else knows the address: its word stays as it is until this store publishes it. The
  // fence pairs with the one of a reader of the previous life that reads this payload: that
  // reader then sees the previous life ended when it reads the word again.
  if (pl) {
    std::atomic_thread_fence(std::memory_order_release);
    pl->store(payload, std::memory_order_relaxed);
  }
  uint64_t next_word = next(v);
  w->store(next_word, std::memory_order_release);
  return arena_life::generation(next_word);
}

uint64_t LiveSet::remove(const void* p) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  if (LaneWord l = lane_word(lane_, p); l.w) {
    uint64_t v = lock_live(*l.w);
    if (v && !l.find.holds()) {
      l.w->store(v, std::memory_order_release);  // not the address's life: look again
      return remove(p);
    }
    if (v) l.w->store(ended(v), std::memory_order_release);
    return arena_life::generation(v);
  }
  if (std::atomic<uint64_t>* w = pinned_ ? pinned_->find(key) : nullptr) {
    uint64_t v = Pinned::lock_live(*w);
    if (v) w->store(Pinned::ended(v), std::memory_order_release);
    return Pinned::gen_of(v);
  }
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  uint64_t gen = 0;
  if (LivenessSlot* slot = s.live(key, h, &gen)) s.end(*slot);
  s.unlock();
  return gen;
}

bool LiveSet::remove(const void* p, uint64_t generation) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key || !generation) return false;
  if (LaneWord l = lane_word(lane_, p); l.w) {
    uint64_t v = lock_live(*l.w, generation);
    if (v && !l.find.holds()) {
      l.w->store(v, std::memory_order_release);
      return remove(p, generation);
    }
    if (v) l.w->store(ended(v), std::memory_order_release);
    return v != 0;
  }
  if (std::atomic<uint64_t>* w = pinned_ ? pinned_->find(key) : nullptr) {
    uint64_t v = Pinned::lock_live(*w, generation);
    if (v) w->store(Pinned::ended(v), std::memory_order_release);
    return v != 0;
  }
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  uint64_t gen = 0;
  LivenessSlot* slot = s.live(key, h, &gen);
  bool hit = slot && gen == generation;
  if (hit) s.end(*slot);
  s.unlock();
  return hit;
}

uint64_t LiveSet::remove_if(const void* p, bool (*accept)(const void*, void*), void* ctx,
                            bool* refused, ArenaRecord* record) {
  if (refused) *refused = false;
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  std::atomic<uint64_t>* w = nullptr;
  LaneWord l;
  if (record && lane_ != kNoLane) {
    w = lane_ == kLaneBlocks ? &record->block : &record->object;
  } else {
    l = lane_word(lane_, p);
    w = l.w;
  }
  if (w) {
    uint64_t v = lock_live(*w);
    if (!v) return 0;
    if (l.find && !l.find.holds()) {
      w->store(v, std::memory_order_release);
      return remove_if(p, accept, ctx, refused, nullptr);
    }
    if (!accept || accept(p, ctx)) {
      w->store(ended(v), std::memory_order_release);
      return arena_life::generation(v);
    }
    w->store(v, std::memory_order_release);
    if (refused) *refused = true;
    return 0;
  }
  if (std::atomic<uint64_t>* pw = pinned_ ? pinned_->find(key) : nullptr) {
    uint64_t v = Pinned::lock_live(*pw);
    if (!v) return 0;
    if (!accept || accept(p, ctx)) {
      pw->store(Pinned::ended(v), std::memory_order_release);
      return Pinned::gen_of(v);
    }
    pw->store(v, std::memory_order_release);
    if (refused) *refused = true;
    return 0;
  }
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  uint64_t gen = 0;
  if (LivenessSlot* slot = s.live(key, h, &gen)) {
    if (!accept || accept(p, ctx)) {
      s.end(*slot);
    } else {
      gen = 0;
      if (refused) *refused = true;
    }
  }
  s.unlock();
  return gen;
}

// No lock, and no waiting for a writer: the generation word is read whole, so a reader sees a
// life either before or after a change of it, and a slot that changed hands meanwhile makes it
// walk again (see `Shard::look`); such changes are rare next to the lookups.
uint64_t LiveSet::generation(const void* p) const {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  if (LaneWord l = lane_word(lane_, p); l.w) {
    uint64_t gen = arena_read_life(*l.w, nullptr, nullptr);
    if (!gen || l.find.holds()) return gen;
    return generation(p);
  }
  if (const std::atomic<uint64_t>* w = pinned_ ? pinned_->find(key) : nullptr)
    return Pinned::read(*w);
  uint64_t h = hash_of(key);
  return shards_[shard_of(h)].look(key, h);
}

uint64_t LiveSet::generation(const void* p, uintptr_t* payload) const {
  uintptr_t ignored = 0;
  if (!payload) payload = &ignored;
  *payload = 0;
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  if (LaneWord l = lane_word(lane_, p); l.w) {
    uint64_t gen = arena_read_life(*l.w, l.payload, payload);
    if (!gen || l.find.holds()) return gen;
    return generation(p, payload);
  }
  if (const std::atomic<uint64_t>* w = pinned_ ? pinned_->find(key) : nullptr)
    return Pinned::read(*w);
  uint64_t h = hash_of(key);
  return shards_[shard_of(h)].look(key, h);
}

uint64_t object_generation_outside_arena(const void* p, uintptr_t* payload) {
  return live_objects().generation(p, payload);
}

bool object_live_payload_slow(const void* p, uintptr_t* payload) {
  return live_objects().generation(p, payload) != 0;
}

uint64_t LiveSet::inspect(const void* p, void (*fn)(const void*, void*), void* ctx) const {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (!key) return 0;
  if (LaneWord l = lane_word(lane_, p); l.w) {
    std::atomic<uint64_t>* w = l.w;
    uint64_t v = lock_live(*w);
    if (!v) return 0;
    if (!l.find.holds()) {
      w->store(v, std::memory_order_release);
      return inspect(p, fn, ctx);
    }
    if (fn) fn(p, ctx);
    w->store(v, std::memory_order_release);
    return arena_life::generation(v);
  }
  if (std::atomic<uint64_t>* w = pinned_ ? pinned_->find(key) : nullptr) {
    uint64_t v = Pinned::lock_live(*w);
    if (!v) return 0;
    if (fn) fn(p, ctx);
    w->store(v, std::memory_order_release);
    return Pinned::gen_of(v);
  }
  uint64_t h = hash_of(key);
  Shard& s = shards_[shard_of(h)];
  s.lock();
  uint64_t gen = 0;
  if (s.live(key, h, &gen) && fn) fn(p, ctx);
  s.unlock();
  return gen;
}

bool LiveSet::inspect_pinned(const void* p, void (*fn)(const void*, void*), void* ctx,
                             uint64_t* gen) const {
  std::atomic<uint64_t>* w = pinned_ ? pinned_->find(reinterpret_cast<uintptr_t>(p)) : nullptr;
  if (!w) return false;
  uint64_t v = Pinned::lock_live(*w);
  *gen = Pinned::gen_of(v);
  if (!v) return true;
  if (fn) fn(p, ctx);
  w->store(v, std::memory_order_release);
  return true;
}

size_t LiveSet::size() const {
  size_t n = 0;
  for (unsigned i = 0; i < kShards; ++i) n += shards_[i].count.load(std::memory_order_relaxed);
  if (pinned_) {
    unsigned used = pinned_->used.load(std::memory_order_acquire);
    for (unsigned i = 0; i < used; ++i)
      n += (pinned_->word[i].load(std::memory_order_relaxed) & Pinned::kLiveBit) != 0;
  }
  if (lane_ != kNoLane) {
    LaneCount c{lane_, 0};
    arena_each_record(
        [](ArenaRecord& r, void* ctx) {
          auto* c = static_cast<LaneCount*>(ctx);
          const auto& w = c->lane == kLaneBlocks ? r.block : r.object;
          c->n += (w.load(std::memory_order_relaxed) & kLive) != 0;
        },
        &c);
    n += c.n;
  }
  return n;
}

// The process's registries live until the process ends: blocks may still be freed by static
// destructors that run after any other static object is gone.
LiveSet& live_blocks() {
  static LiveSet* const set = new LiveSet(LiveSet::kLaneBlocks);
  return *set;
}
LiveSet& live_handles() {
  static LiveSet* const set = new LiveSet;
  return *set;
}
LiveSet& live_objects() {
  static LiveSet* const set = new LiveSet(LiveSet::kLaneObjects);
  return *set;
}

}  // namespace zub
