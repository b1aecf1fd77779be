// Registries of live addresses. Every memory block, handle and object that the kernel hands out
// is recorded here with a generation number when it is made and removed when it is freed, so
// that "is this still a live block?" and "is it still the same one I saw?" are answered without
// ever reading the memory behind the address: freed memory is never touched to look for a tag.
//
// An address is live from `add` to `remove`. A generation is a number, never 0, that differs for
// each life of the same address: a holder that kept (address, generation) can tell a block or
// object that was freed and whose address was then handed out again from the one it knew.
// The answer for a bare address is only as good as the address: once a freed address has been
// handed out again, a stale holder that kept no generation cannot be told from the new owner.
//
// Thread-safe. Lookups (`generation`, `is_live`, `is_same`, `size`) take no lock and never wait
// for a writer. Changes, and the calls that promise the address stays live while they run
// (`remove_if`, `inspect`), take one short lock on one of many shards, chosen by address.
//
// The process's registries of blocks and objects keep the records of addresses in the block
// arena (kernel/system/blockarena.h) in the arena's record blocks instead: one word per address,
// changed with one atomic operation, and a word of payload that the object registry keeps with
// each life (for objects, their class), read with the generation without any lock. (`size` of
// those registries walks the arena's records under its lock: it is for tests and reports.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/system/blockarena.h"

namespace zub {

class LiveSet {
 public:
  LiveSet();
  // The registry of one lane of the arena's records (kLaneBlocks, kLaneObjects); other
  // addresses go to its tables.
  enum Lane : int { kNoLane = -1, kLaneBlocks = 0, kLaneObjects = 1 };
  explicit LiveSet(Lane lane);
  ~LiveSet();
  LiveSet(const LiveSet&) = delete;
  LiveSet& operator=(const LiveSet&) = delete;

  // Records the address as live; answers its new generation, or 0 when the registry could not
  // grow (out of memory: the caller must treat its allocation as failed). An address that is
  // still recorded is given a new generation.
  uint64_t add(const void* p) { return add(p, 0); }
  // The same, keeping a word of payload with this life, which `generation(p, &payload)` reads
  // back (kept for arena addresses of the object registry only; elsewhere it reads back 0).
  uint64_t add(const void* p, uintptr_t payload);
  // As `add`, for an address its caller has just allocated and shown to nobody: an arena
  // record is then written without an atomic exchange.
  uint64_t add_new(const void* p, uintptr_t payload = 0);
  // The same, for an address `kArenaRecordOffset` bytes into the arena slot whose records the
  // caller already holds (null: look them up).
  uint64_t add_new(const void* p, uintptr_t payload, ArenaRecord* record);

  // Ends the life of the address: answers the generation it had, or 0 when it was not live.
  uint64_t remove(const void* p);
  // Ends it only when it is live with exactly this generation; answers whether it did.
  bool remove(const void* p, uint64_t generation);
  // Ends it only when `accept` (called under the registry's lock, while the address is surely
  // live and nobody else can remove it) agrees; answers the generation, or 0 when the address
  // was not live or `accept` refused (then `*refused` is set, when given).
  uint64_t remove_if(const void* p, bool (*accept)(const void* p, void* ctx), void* ctx,
                     bool* refused = nullptr) {
    return remove_if(p, accept, ctx, refused, nullptr);
  }
  // The same, for an address `kArenaRecordOffset` bytes into the arena slot whose records the
  // caller already holds (null: look them up).
  uint64_t remove_if(const void* p, bool (*accept)(const void* p, void* ctx), void* ctx,
                     bool* refused, ArenaRecord* record);

  // The generation of a live address, 0 when it is not live.
  uint64_t generation(const void* p) const;
  // The generation and the payload kept with that same life (0 and 0 when not live).
  uint64_t generation(const void* p, uintptr_t* payload) const;
  bool is_live(const void* p) const { return generation(p) != 0; }
  bool is_same(const void* p, uint64_t gen) const { return gen != 0 && generation(p) == gen; }
  // Calls `fn` under the registry's lock while the address is live (so that no other thread
  // can end its life meanwhile); answers the generation, 0 (and no call) when not live.
  uint64_t inspect(const void* p, void (*fn)(const void* p, void* ctx), void* ctx) const;

  // Number of live addresses (a snapshot).
  size_t size() const;

  // As `add`, for a record outside the arena that its owner marks live by hand (object
  // registry only): the first few such addresses keep their lives in a short list of their own,
  // read before the tables, whose changes and locked calls take one atomic operation on the
  // address's word instead of a shard's lock. Every call answers for them as for any address.
  uint64_t add_pinned(const void* p);
  // For an address outside the arena that has such a word: as `inspect` (sets `*gen`, calls
  // `fn` while the address is live) and answers true; false, doing nothing, for any other.
  bool inspect_pinned(const void* p, void (*fn)(const void* p, void* ctx), void* ctx,
                      uint64_t* gen) const;

  struct Shard;
  struct Pinned;

 private:
  Shard* shards_;
  Lane lane_ = kNoLane;
  Pinned* pinned_ = nullptr;
};

// The process's registries: sysmem pointer blocks, sysmem handles, and objects (registered by
// the object system at allocation, removed when freed; queued calls and clocks check their
// receiver here).
LiveSet& live_blocks();
LiveSet& live_handles();
LiveSet& live_objects();

// The same as `live_objects().generation(p, payload)`, with the arena's records read in line:
// the check every dispatch and container call makes.
uint64_t object_generation_outside_arena(const void* p, uintptr_t* payload);
__attribute__((always_inline)) inline uint64_t object_generation(const void* p,
                                                                 uintptr_t* payload) {
  *payload = 0;
  if (ArenaFind r = arena_find_at(p)) {
    uint64_t gen = arena_read_life(r->object, &r->payload, payload);
    if (__builtin_expect(!gen || r.holds(), 1)) return gen;
  }
  return object_generation_outside_arena(p, payload);
}

// The arena records of the object address `p` (`kArenaRecordOffset` bytes into a slot), empty
// for any other address. Null and the first 16 addresses wrap around to addresses no slab has.
__attribute__((always_inline)) inline ArenaFind object_arena_record(const void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p) - kArenaRecordOffset;
  return arena_find(reinterpret_cast<const void*>(a));
}

// Reads the object life in arena records without a lock: 1 when live (with its payload, and
// the life's word when `word` is given), 0 when not, -1 when the life changed while it was
// read (or a registry's lock on it was taken or let go meanwhile), or the slab was given back
// meanwhile (the caller asks the registry, which looks afresh).
__attribute__((always_inline)) inline int object_read_payload(const ArenaFind& f,
                                                              uintptr_t* payload,
                                                              uint64_t* word = nullptr) {
  using namespace arena_life;
  const ArenaRecord* r = f.record;
  uint64_t v = r->object.load(std::memory_order_acquire);
  if (!(v & kLive)) return 0;
  uintptr_t value = r->payload.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  // A word that changed meanwhile may have come with another payload. (A lock taken or let go
  // meanwhile is rare enough to send to the registry too: one compare instead of a mask.)
  if (__builtin_expect(r->object.load(std::memory_order_relaxed) != v, 0)) return -1;
  if (__builtin_expect(!f.holds(), 0)) return -1;
  *payload = value;
  if (word) *word = v & ~kLocked;
  return 1;
}

// The payload of the object life at `p`, read in line for the checks that every call makes:
// true with `*payload` set (to `dead` when the address is not live) when an arena slot's records
// answered, false when the registry must be asked (no arena slot there, or the life or the slab
// changed while it was read).
__attribute__((always_inline)) inline bool object_payload_fast(const void* p, uintptr_t* payload,
                                                               uintptr_t dead) {
  const ArenaFind f = object_arena_record(p);
  if (__builtin_expect(!f, 0)) return false;
  const int live = object_read_payload(f, payload);
  if (live == 0) *payload = dead;
  return live >= 0;
}

// Whether the life whose word `object_read_payload` gave still goes on: the same word (but for
// a lock held meanwhile) in records that still serve the same slab. A life's generation is
// never given again in those records, so the same word is the same life.
__attribute__((always_inline)) inline bool object_life_goes_on(const ArenaFind& f,
                                                               uint64_t word) {
  uint64_t v = f.record->object.load(std::memory_order_acquire);
  return ((v ^ word) & ~arena_life::kLocked) == 0 && f.holds();
}

// Whether the object address `p` is live, and when it is, the payload kept with its life: the
// object check that every message and container call makes, kept to a few loads and no call
// for objects made in arena slots.
bool object_live_payload_slow(const void* p, uintptr_t* payload);
__attribute__((always_inline)) inline bool object_live_payload(const void* p,
                                                               uintptr_t* payload) {
  if (const ArenaFind r = object_arena_record(p)) {
    int live = object_read_payload(r, payload);
    if (__builtin_expect(live >= 0, 1)) return live != 0;
  }
  return object_live_payload_slow(p, payload);
}

// The same as `live_objects().add_new(p, payload, record)`, with the common case in line: an
// object made in an arena slot whose records the caller holds, and whose previous life has
// ended. The payload is written before the word that publishes the life (see LiveSet::add_new).
inline uint64_t object_life_begin(const void* p, uintptr_t payload, ArenaRecord* record) {
  using namespace arena_life;
  if (record) {
    uint64_t v = record->object.load(std::memory_order_relaxed);
    if (!(v & (kLive | kLocked))) {
      std::atomic_thread_fence(std::memory_order_release);
      record->payload.store(payload, std::memory_order_relaxed);
      uint64_t w = next(v);
      record->object.store(w, std::memory_order_release);
      return arena_life::generation(w);
    }
  }
  return live_objects().add_new(p, payload, record);
}

// Ends the object life recorded in an arena record that the caller holds, as
// `live_objects().remove(p)` does (waiting while a registry call holds the record): answers the
// generation that ended, 0 when it was not live. Once it answers, no thread sees the life, and
// none can be reading the object under the registry's lock.
inline uint64_t object_life_end(ArenaRecord* record) {
  using namespace arena_life;
  std::atomic<uint64_t>& w = record->object;
  uint64_t v = w.load(std::memory_order_acquire);
  unsigned spins = 0;
  for (;;) {
    if (!(v & kLive)) return 0;
    if (v & kLocked) {
      backoff(spins);
      v = w.load(std::memory_order_acquire);
      continue;
    }
    if (w.compare_exchange_weak(v, ended(v), std::memory_order_acq_rel, std::memory_order_acquire))
      return arena_life::generation(v);
  }
}

}  // namespace zub
