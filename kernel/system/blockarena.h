// The arena of small memory blocks behind `sysmem_newptr`: allocations up to kArenaMaxBytes come
// from slabs of equal-sized slots instead of the C library.
//
// Slabs are 64 KB, 64 KB-aligned, and are never handed back: an address that lay in a slab
// always will. That is what lets the registries of live addresses (kernel/system/liveness.h)
// keep the record of a slot's life in its slab's header, found from the address by a lock-free
// map lookup, instead of in a hash table; a lookup never reads the slot itself.
//
// Free slots are kept as plain lists of addresses (never linked through the slots): each thread
// caches a few per size, and hands a batch to a shared pool, or takes one from it, under the
// pool's mutex. A slot freed by another thread than the one that made it simply joins the
// freeing thread's cache. The arena only hands out memory: the records are its callers' to
// read and write. Under AddressSanitizer free slots are poisoned, so a use after free is caught.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zub {

// Largest allocation (bytes) the arena serves; larger ones go to the C library.
constexpr size_t kArenaMaxBytes = 4096;

// The records of one slot, in its slab's header: the life of the slot as a pointer block, and
// the life of the object that starts 16 bytes into it, with a word its registry keeps for it.
struct ArenaRecord {
  std::atomic<uint64_t> block;
  std::atomic<uint64_t> object;
  std::atomic<uintptr_t> payload;
};

// A record's life word: bit 0 set while live, bit 1 while a registry holds it locked (a call
// that must see the address stay live while it runs), then for pointer blocks the size asked
// for (13 bits), then the number of the slot's current or last life, which only grows and so
// serves as the generation (never 0 once the slot was first used).
namespace arena_life {
constexpr uint64_t kLive = 1;
constexpr uint64_t kLocked = 2;
constexpr unsigned kSizeShift = 2;
constexpr uint64_t kSizeMask = 0x1fff;
constexpr unsigned kGenShift = 15;
static_assert(kArenaMaxBytes <= kSizeMask, "the size of an arena block fits its life word");
inline uint64_t generation(uint64_t w) { return w >> kGenShift; }
inline size_t size(uint64_t w) { return size_t((w >> kSizeShift) & kSizeMask); }
// The word of the life after `w`, live.
inline uint64_t next(uint64_t w, size_t size = 0) {
  return ((generation(w) + 1) << kGenShift) | (uint64_t(size) << kSizeShift) | kLive;
}
// The word of a life that ended.
inline uint64_t ended(uint64_t w) { return w & ~(kLive | kLocked); }
// One wait for a locked word to be unlocked: spins briefly, then yields, then sleeps, so that a
// real-time thread waiting never keeps a preempted holder of lower priority from finishing.
void backoff(unsigned& spins);
// Locks the word while it is live (with that generation, when one is given), waiting while
// another holds it; answers its value before, or 0 when it was not live. The holder stores the
// word back (as it was, or ended) to let it go.
uint64_t lock_live(std::atomic<uint64_t>& w, uint64_t want = 0);
}  // namespace arena_life

// Records are kept for the address 16 bytes into a slot: where a pointer block (after its
// header) and an object made as one begin.
constexpr size_t kArenaRecordOffset = 16;

namespace arena_detail {

constexpr unsigned kSlabBits = 16;
constexpr unsigned kAddressBits = 47;
constexpr size_t kMapEntries = size_t(1) << (32 - kSlabBits);

struct alignas(64) SlabHead {
  uint32_t klass;
  uint32_t slot_size;
  uint32_t nslots;
  uint32_t inverse;  // ceil(2^32 / slot_size): the slot of an offset by one multiply
  uint32_t number;   // the slab's place in the order slabs were made (0, 1, ...)
  char* data;
  ArenaRecord* records;
};

// Slot sizes: steps of 16 bytes up to 256, then wider steps. Every size is a multiple of 16, so
// that every slot (and the block 16 bytes into it) is 16-byte aligned.
inline constexpr uint32_t kSizes[] = {16,   32,   48,   64,   80,   96,   112,  128,
                                      144,  160,  176,  192,  208,  224,  240,  256,
                                      320,  384,  448,  512,  640,  768,  896,  1024,
                                      1280, 1536, 1792, 2048, 2560, 3072, 4096};
inline constexpr unsigned kClasses = sizeof kSizes / sizeof kSizes[0];
static_assert(kSizes[kClasses - 1] == kArenaMaxBytes, "the largest class is the arena's limit");

// The class of a size, by the size in units of 16 bytes (rounded up).
struct ClassTable {
  uint8_t of[kArenaMaxBytes / 16 + 1];
  constexpr ClassTable() : of() {
    unsigned k = 0;
    for (unsigned units = 0; units <= kArenaMaxBytes / 16; ++units) {
      while (kSizes[k] < units * 16) ++k;
      of[units] = uint8_t(k);
    }
  }
};
inline constexpr ClassTable kClassOf{};

// Every slab of a class is laid out alike: its head, the records of its slots, then the slots
// (64-byte aligned). So the place of a slot's records follows from its address and its class
// alone, by arithmetic on constants, without reading the slab's head.
constexpr size_t kSlabBytes = size_t(1) << kSlabBits;
constexpr size_t round_up_to(size_t n, size_t to) { return (n + to - 1) / to * to; }
constexpr uint32_t slots_per_slab(uint32_t slot) {
  uint32_t n = uint32_t((kSlabBytes - sizeof(SlabHead)) / (slot + sizeof(ArenaRecord)));
  while (sizeof(SlabHead) + round_up_to(n * sizeof(ArenaRecord), 64) + size_t(n) * slot >
         kSlabBytes)
    --n;
  return n;
}
// The slot of an offset and whether a slot starts there come from one 64x64-bit multiply by
// ceil(2^64 / slot size): the high word is the quotient and the low word is below the multiplier
// exactly when the division leaves no remainder (true for any offset below 2^32).
struct Geometry {
  uint64_t multiplier;
  uint32_t data_offset;  // of the first slot, from the slab's start
  uint32_t nslots;
};
// Indexed by the slab map's entry, the class plus one (entry 0 stays empty).
struct GeometryTable {
  Geometry by_tag[kClasses + 1];
  constexpr GeometryTable() : by_tag() {
    for (unsigned k = 0; k < kClasses; ++k) {
      uint32_t size = kSizes[k], n = slots_per_slab(size);
      by_tag[k + 1] = {~uint64_t(0) / size + 1,
                       uint32_t(sizeof(SlabHead) + round_up_to(n * sizeof(ArenaRecord), 64)), n};
    }
  }
};
inline constexpr GeometryTable kGeometry{};
static_assert(kClasses < 255, "a class plus one fits a byte of the slab map");
constexpr size_t kRecordsOffset = sizeof(SlabHead);

// Which 64 KB-aligned stretches of memory are slabs, and of which class: a two-level table over
// the address bits above the slab size, holding the class plus one (0: not a slab). An entry is
// set once, after its slab's head and records are written, and never cleared.
struct SlabMap {
  std::atomic<uint8_t> slab_class[kMapEntries];
};
extern std::atomic<SlabMap*> g_top[size_t(1) << (kAddressBits - 32)];

// The class plus one of the slab `a` lies in, 0 when it lies in none.
inline unsigned slab_tag_of(uintptr_t a) {
  if (a >> kAddressBits) return 0;
  SlabMap* m = g_top[a >> 32].load(std::memory_order_acquire);
  if (!m) return 0;
  return m->slab_class[(a >> kSlabBits) & (kMapEntries - 1)].load(std::memory_order_acquire);
}
// The same for an address known to lie in a slab.
inline unsigned slab_class_known(uintptr_t a) {
  return g_top[a >> 32].load(std::memory_order_acquire)
             ->slab_class[(a >> kSlabBits) & (kMapEntries - 1)]
             .load(std::memory_order_relaxed) -
         1u;
}
inline uintptr_t slab_base(uintptr_t a) { return a & ~(uintptr_t(kSlabBytes) - 1); }

// The records of the slot starting at `a` in a slab whose map entry is `tag`, or null when `a`
// starts no slot of it. An address before the first slot makes a huge offset, whose quotient
// no slot number reaches.
inline ArenaRecord* record_in_slab(uintptr_t a, unsigned tag) {
  const Geometry& g = kGeometry.by_tag[tag];
  uint64_t off = (a & (kSlabBytes - 1)) - uint64_t(g.data_offset);
  unsigned __int128 product = static_cast<unsigned __int128>(off) * g.multiplier;
  uint64_t index = uint64_t(product >> 64);
  if (uint64_t(product) >= g.multiplier || index >= g.nslots) return nullptr;
  return reinterpret_cast<ArenaRecord*>(slab_base(a) + kRecordsOffset) + index;
}

// A thread keeps up to kCacheCap free slots of each class. Plain data, constant-initialised, so
// that reaching it costs no initialisation check; a separate thread-local object hands the
// cached slots back to the shared pools when the thread ends.
constexpr uint32_t kCacheCap = 64;
struct ThreadCache {
  void* slots[kClasses][kCacheCap];
  uint32_t count[kClasses];
  bool armed;  // the thread's hand-back at its end is arranged
  bool ended;  // the thread is ending: freed slots go straight to the pools
};
extern thread_local constinit ThreadCache t_cache;

// The rare paths: an empty cache (refilled from the pool or new slabs), and a release to a full
// cache, or on a thread not yet arranged for or ending.
void* alloc_slow(unsigned k);
void release_slow(unsigned k, void* slot);

#if defined(__SANITIZE_ADDRESS__)
#define ZUB_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUB_ARENA_ASAN 1
#endif
#endif
#ifdef ZUB_ARENA_ASAN
// Free slots are poisoned, so that a use after free is caught like any other.
void poison(void* slot, size_t bytes);
void unpoison(void* slot, size_t bytes);
#else
inline void poison(void*, size_t) {}
inline void unpoison(void*, size_t) {}
#endif

}  // namespace arena_detail

// Memory for `bytes` bytes (1 to kArenaMaxBytes), 16-byte aligned; null when `bytes` is out of
// range or memory runs out. The slot holds whatever its previous owner left.
inline void* arena_alloc(size_t bytes) {
  using namespace arena_detail;
  if (bytes - 1 >= kArenaMaxBytes) return nullptr;  // also 0
  unsigned k = kClassOf.of[(bytes + 15) >> 4];
  ThreadCache& c = t_cache;
  uint32_t n = c.count[k];
  if (!n) return alloc_slow(k);
  void* p = c.slots[k][--n];
  c.count[k] = n;
  unpoison(p, kSizes[k]);
  return p;
}

// Gives back a slot that arena_alloc handed out (its caller has ended its life in the records).
inline void arena_release(void* slot) {
  using namespace arena_detail;
  unsigned k = slab_class_known(reinterpret_cast<uintptr_t>(slot));
  poison(slot, kSizes[k]);
  ThreadCache& c = t_cache;
  uint32_t n = c.count[k];
  if (!c.armed || c.ended || n == kCacheCap) return release_slow(k, slot);
  c.slots[k][n] = slot;
  c.count[k] = n + 1;
}

namespace arena_detail {
// The records of a slot of class `k`.
inline ArenaRecord* record_of_slot_in(const void* slot, unsigned k) {
  uintptr_t a = reinterpret_cast<uintptr_t>(slot);
  const Geometry& g = kGeometry.by_tag[k + 1];
  uint64_t off = (a & (kSlabBytes - 1)) - g.data_offset;
  uint64_t index = uint64_t((static_cast<unsigned __int128>(off) * g.multiplier) >> 64);
  return reinterpret_cast<ArenaRecord*>(slab_base(a) + kRecordsOffset) + index;
}
}  // namespace arena_detail

// The records of a slot known to come from the arena (answered by arena_alloc).
inline ArenaRecord* arena_record_of_slot(const void* slot) {
  using namespace arena_detail;
  return record_of_slot_in(slot, slab_class_known(reinterpret_cast<uintptr_t>(slot)));
}

// As arena_alloc, setting `*record` to the slot's records (found from the class the size gives,
// without a look-up in the slab map).
inline void* arena_alloc_record(size_t bytes, ArenaRecord** record) {
  using namespace arena_detail;
  void* p = arena_alloc(bytes);
  if (p) *record = record_of_slot_in(p, kClassOf.of[(bytes + 15) >> 4]);
  return p;
}

// The records of the slot that starts at `slot`, or null when no arena slot starts there.
// Lock-free; never reads the slot's memory, nor the slab's head.
inline ArenaRecord* arena_record(const void* slot) {
  uintptr_t a = reinterpret_cast<uintptr_t>(slot);
  unsigned tag = arena_detail::slab_tag_of(a);
  return tag ? arena_detail::record_in_slab(a, tag) : nullptr;
}

// The records of the address `kArenaRecordOffset` bytes into a slot, or null.
inline ArenaRecord* arena_record_at(const void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a < kArenaRecordOffset) return nullptr;
  return arena_record(reinterpret_cast<const void*>(a - kArenaRecordOffset));
}

// Without any lock: the generation of the life a record word holds (0 when not live), and,
// when `out` is given, the payload of that very life.
inline uint64_t arena_read_life(const std::atomic<uint64_t>& w,
                                const std::atomic<uintptr_t>* payload, uintptr_t* out) {
  using namespace arena_life;
  for (;;) {
    uint64_t v = w.load(std::memory_order_acquire);
    if (!(v & kLive)) return 0;
    if (!out) return generation(v);
    uintptr_t value = payload ? payload->load(std::memory_order_relaxed) : 0;
    std::atomic_thread_fence(std::memory_order_acquire);
    // A word that changed meanwhile (other than by a lock) may have come with another payload.
    if ((w.load(std::memory_order_relaxed) | kLocked) == (v | kLocked)) {
      *out = value;
      return generation(v);
    }
  }
}

// The size of the slot that starts at `slot`, 0 when no arena slot starts there.
size_t arena_slot_size(const void* slot);

// Calls `fn` on the records of every slot made so far (slots of each slab, free or not).
void arena_each_record(void (*fn)(ArenaRecord& r, void* ctx), void* ctx);

// Slabs made so far for allocations of `bytes` bytes (for tests: freed slots are reused).
size_t arena_slabs(size_t bytes);

// What the arena holds, for reports and tests: its slabs, the slots waiting in its shared pools
// (not those a thread keeps at hand), and the idle slabs, every slot of which waits there: the
// memory a hand-back of whole slabs could give to the C library. A snapshot taken one pool at a
// time, so it is only exact while no other thread allocates or frees.
struct ArenaStats {
  size_t slabs = 0;
  size_t slab_bytes = 0;
  size_t pooled_bytes = 0;  // bytes of the pooled slots (their slot sizes)
  size_t idle_slabs = 0;
};
// Of the slabs for allocations of `bytes` bytes, or of every slab when `bytes` is 0.
ArenaStats arena_stats(size_t bytes = 0);

}  // namespace zub
