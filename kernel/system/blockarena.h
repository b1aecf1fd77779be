// The arena of small memory blocks behind `sysmem_newptr`: allocations up to kArenaMaxBytes come
// from slabs of equal-sized slots instead of the C library.
//
// Slabs are 64 KB-aligned stretches of address space that the arena maps for itself. The
// records of a slab's slots (the lives the registries of kernel/system/liveness.h keep for them)
// are kept apart, in a record block carved from address space of the arena's own and never given
// back: the slab map, a lock-free table over the address bits above the slab size, holds for
// each slab the address of its record block and its class, so a lookup never reads the slot
// itself nor the slab.
//
// A slab whose every slot is free may be given back (a few per class are kept idle for the next
// demand): its stretch serves the next slab of any class, its pages kept or given back to the
// system. Its map entry is cleared first and its record block goes to a pool from which later
// slabs take theirs (of any class whose records fit it); every generation a later slab hands
// out starts above every one handed out by a slab given back. So a lookup with a stale address
// always reads record memory, and either finds the entry gone or changed when it looks again
// (then the address is not live), or reads the records of that very address.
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

// The records of one slot, in its slab's record block: the life of the slot as a pointer block, and
// the life of the object that starts 16 bytes into it, with a word its registry keeps for it.
struct ArenaRecord {
  std::atomic<uint64_t> block;
  std::atomic<uint64_t> object;
  std::atomic<uintptr_t> payload;
};

// A record's life word: bit 0 set while live, bit 1 while a registry holds it locked (a call
// that must see the address stay live while it runs), then for pointer blocks the size asked
// for (13 bits), then the number of the slot's current or last life, which only grows and so
// serves as the generation (never 0 once the slot was first used). A slab made where another was
// given back starts its slots' lives above every generation any given-back slab handed out.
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
// word back (as it was, or ended) to let it go. Words of other lives with the same live and
// lock bits keep their generation above `gen_shift`.
// In line: every free of a block or object takes such a lock, almost always at the first try.
inline uint64_t lock_live(std::atomic<uint64_t>& w, uint64_t want = 0,
                          unsigned gen_shift = kGenShift) {
  unsigned spins = 0;
  uint64_t v = w.load(std::memory_order_acquire);
  for (;;) {
    if (!(v & kLive) || (want && (v >> gen_shift) != want)) return 0;
    if (__builtin_expect(v & kLocked, 0)) {
      backoff(spins);
      v = w.load(std::memory_order_acquire);
      continue;
    }
    if (w.compare_exchange_weak(v, v | kLocked, std::memory_order_acquire,
                                std::memory_order_acquire))
      return v;
  }
}
}  // namespace arena_life

// Records are kept for the address 16 bytes into a slot: where a pointer block (after its
// header) and an object made as one begin.
constexpr size_t kArenaRecordOffset = 16;

namespace arena_detail {

constexpr unsigned kSlabBits = 16;
constexpr unsigned kAddressBits = 47;
constexpr size_t kMapEntries = size_t(1) << (32 - kSlabBits);

// The head of a slab, at its start. Read only by the arena, and only while the slab is in use
// (a slot of it is handed out, or waits in its class's pool): lookups never read it.
struct alignas(64) SlabHead {
  uint32_t klass;
  uint32_t slot_size;
  uint32_t nslots;
  uint32_t number;  // the slab's number, which its pool entries carry (reused once given back)
  uint32_t pooled;  // its slots waiting in the class's pool (under the pool's lock)
  uint32_t index;   // its place in the list of slabs (under the slab lock)
  bool dropping;    // chosen to be given back (under the pool's lock)
  // The class whose slabs' need set the size of its record block (under the slab lock).
  uint8_t records_made_for;
  char* data;
  ArenaRecord* records;
  SlabHead* idle_prev;  // the class's idle slabs (under the pool's lock)
  SlabHead* idle_next;
};
static_assert(sizeof(SlabHead) == 64, "a slab's head is one cache line");

constexpr size_t kSlabBytes = size_t(1) << kSlabBits;
// A slab's slots fill its stretch but for its last 16 bytes (the room slabs of the C library
// left for its bookkeeping word, which the slot counts of every class were laid out for).
constexpr size_t kSlabAskBytes = kSlabBytes - 16;

// Slot sizes: steps of 16 bytes up to 512 (where the boxes and cords of a patcher lie, many
// thousands alike: a slot wastes at most 15 bytes of them), then wider steps. Every size is a
// multiple of 16, so that every slot (and the block 16 bytes into it) is 16-byte aligned.
inline constexpr uint32_t kSizes[] = {16,   32,   48,   64,   80,   96,   112,  128,  144,
                                      160,  176,  192,  208,  224,  240,  256,  272,  288,
                                      304,  320,  336,  352,  368,  384,  400,  416,  432,
                                      448,  464,  480,  496,  512,  640,  768,  896,  1024,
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

// Every slab of a class is laid out alike: its head, then the slots (64-byte aligned). The
// records of slot i are entry i of the slab's record block.
constexpr uint32_t slots_per_slab(uint32_t slot) {
  return uint32_t((kSlabAskBytes - sizeof(SlabHead)) / slot);
}
// Where the first slot of every slab starts: right after the head, whatever the class. The
// lookups use it as a constant, without reading it from the class's geometry.
constexpr uint32_t kSlotsStart = uint32_t(sizeof(SlabHead));
// The slot of an offset and whether a slot starts there come from one 64x64-bit multiply by
// ceil(2^64 / slot size): the high word is the quotient and the low word is below the multiplier
// exactly when the division leaves no remainder (true for any offset below 2^32).
struct Geometry {
  uint64_t multiplier;
  uint32_t data_offset;  // of the first slot, from the slab's start
  uint32_t nslots;
};
// Indexed by the class plus one, as the slab map's entries carry it (0 stays empty).
struct GeometryTable {
  Geometry by_tag[kClasses + 1];
  constexpr GeometryTable() : by_tag() {
    for (unsigned k = 0; k < kClasses; ++k)
      by_tag[k + 1] = {~uint64_t(0) / kSizes[k] + 1, kSlotsStart, slots_per_slab(kSizes[k])};
  }
};
inline constexpr GeometryTable kGeometry{};

// Which 64 KB-aligned stretches of memory are slabs: a two-level table over the address bits
// above the slab size. An entry is the address of the slab's record block (64-byte aligned)
// with the class plus one in its low bits, 0 when the stretch is no slab. It is set after the
// slab's head and records are written, and cleared before a slab is given back.
constexpr uintptr_t kTagMask = 63;
static_assert(kClasses < kTagMask, "a class plus one fits the low bits of a map entry");
struct SlabMap {
  std::atomic<uintptr_t> entry[kMapEntries];
};
extern std::atomic<SlabMap*> g_top[size_t(1) << (kAddressBits - 32)];

// Where the entry of the stretch `a` lies in, null when no map covers it.
inline const std::atomic<uintptr_t>* slab_entry_at(uintptr_t a) {
  // One shift serves both the range check and the index into the top level.
  uintptr_t top = a >> 32;
  if (top >= (uintptr_t(1) << (kAddressBits - 32))) return nullptr;
  SlabMap* m = g_top[top].load(std::memory_order_acquire);
  if (!m) return nullptr;
  return &m->entry[(a >> kSlabBits) & (kMapEntries - 1)];
}
// The map entry of the slab `a` lies in, 0 when it lies in none.
inline uintptr_t slab_entry_of(uintptr_t a) {
  const std::atomic<uintptr_t>* at = slab_entry_at(a);
  return at ? at->load(std::memory_order_acquire) : 0;
}
// The map entry of an address known to lie in a slab in use.
inline uintptr_t slab_entry_known(uintptr_t a) {
  return g_top[a >> 32].load(std::memory_order_acquire)
      ->entry[(a >> kSlabBits) & (kMapEntries - 1)]
      .load(std::memory_order_relaxed);
}
inline unsigned slab_class_known(uintptr_t a) { return unsigned(slab_entry_known(a) & kTagMask) - 1u; }
inline uintptr_t slab_base(uintptr_t a) { return a & ~(uintptr_t(kSlabBytes) - 1); }

// The records of the slot starting at `a` in a slab whose map entry is `entry`, or null when
// `a` starts no slot of it. An address before the first slot makes a huge offset, whose quotient
// no slot number reaches.
inline ArenaRecord* record_in_slab(uintptr_t a, uintptr_t entry) {
  const Geometry& g = kGeometry.by_tag[entry & kTagMask];
  uint64_t off = (a & (kSlabBytes - 1)) - uint64_t(kSlotsStart);
  unsigned __int128 product = static_cast<unsigned __int128>(off) * g.multiplier;
  uint64_t index = uint64_t(product >> 64);
  if (uint64_t(product) >= g.multiplier || index >= g.nslots) return nullptr;
  // An entry that is not 0 holds the address of a record block: the answer is never null, which
  // spares every caller a test of it.
  ArenaRecord* r = reinterpret_cast<ArenaRecord*>(entry & ~kTagMask) + index;
  if (!r) __builtin_unreachable();
  return r;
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
// The records of a slot of a slab in use, `a` given.
inline ArenaRecord* record_of_slot_entry(uintptr_t a, uintptr_t entry) {
  const Geometry& g = kGeometry.by_tag[entry & kTagMask];
  uint64_t off = (a & (kSlabBytes - 1)) - kSlotsStart;
  uint64_t index = uint64_t((static_cast<unsigned __int128>(off) * g.multiplier) >> 64);
  return reinterpret_cast<ArenaRecord*>(entry & ~kTagMask) + index;
}
}  // namespace arena_detail

// The records of a slot known to come from the arena (answered by arena_alloc, not yet given
// back to it).
inline ArenaRecord* arena_record_of_slot(const void* slot) {
  using namespace arena_detail;
  uintptr_t a = reinterpret_cast<uintptr_t>(slot);
  return record_of_slot_entry(a, slab_entry_known(a));
}

// As arena_alloc, setting `*record` to the slot's records.
inline void* arena_alloc_record(size_t bytes, ArenaRecord** record) {
  void* p = arena_alloc(bytes);
  if (p) *record = arena_record_of_slot(p);
  return p;
}

// The records an address was found to have, with the map entry that led to them. A lookup of an
// address that may be stale reads a life there, then asks `holds()`: when the entry changed
// meanwhile, the slab was given back, the records may serve another slab by now, and the life
// read is none of the address's (it is not live). A life seen live was published after the
// records were taken by their slab, so the entry seen again after it is at least that recent.
struct ArenaFind {
  ArenaRecord* record = nullptr;
  const std::atomic<uintptr_t>* at = nullptr;
  uintptr_t entry = 0;
  explicit operator bool() const { return record != nullptr; }
  ArenaRecord* operator->() const { return record; }
  bool holds() const { return at->load(std::memory_order_relaxed) == entry; }
};

// The records of the slot that starts at `slot`, found without any lock and without reading the
// slot's memory or the slab's head; empty when no arena slot starts there.
inline ArenaFind arena_find(const void* slot) {
  uintptr_t a = reinterpret_cast<uintptr_t>(slot);
  ArenaFind f;
  f.at = arena_detail::slab_entry_at(a);
  if (!f.at) return f;
  f.entry = f.at->load(std::memory_order_acquire);
  if (f.entry) f.record = arena_detail::record_in_slab(a, f.entry);
  return f;
}

// The same for the address `kArenaRecordOffset` bytes into a slot.
inline ArenaFind arena_find_at(const void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a < kArenaRecordOffset) return {};
  return arena_find(reinterpret_cast<const void*>(a - kArenaRecordOffset));
}

// The records of the slot that starts at `slot`, or null when no arena slot starts there. For
// an address whose slot its caller holds; a lookup of a possibly stale one uses arena_find.
inline ArenaRecord* arena_record(const void* slot) { return arena_find(slot).record; }

// The records of the address `kArenaRecordOffset` bytes into a slot, or null (as arena_record).
inline ArenaRecord* arena_record_at(const void* p) { return arena_find_at(p).record; }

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
    if (((w.load(std::memory_order_relaxed) ^ v) & ~kLocked) == 0) {
      *out = value;
      return generation(v);
    }
  }
}

// The size of the slot that starts at `slot`, 0 when no arena slot starts there.
size_t arena_slot_size(const void* slot);

// Calls `fn` on the records of every slot of the slabs in use (free or not).
void arena_each_record(void (*fn)(ArenaRecord& r, void* ctx), void* ctx);

// Slabs in use for allocations of `bytes` bytes (for tests: freed slots are reused).
size_t arena_slabs(size_t bytes);

// What the arena holds, for reports and tests: its slabs in use (not those given back), the
// slots waiting in its shared pools (not those a thread keeps at hand), and the idle slabs,
// every slot of which waits there: kept for the next demand, or not yet given back. A snapshot
// taken one pool at a time, so it is only exact while no other thread allocates or frees.
struct ArenaStats {
  size_t slabs = 0;
  size_t slab_bytes = 0;    // the slabs' stretches of 64 KB
  size_t pooled_bytes = 0;  // bytes of the pooled slots (their slot sizes)
  size_t idle_slabs = 0;
  // Bytes of record blocks the arena keeps, those of the slabs in use and those waiting for
  // later slabs (record blocks are never given back). For one class: the blocks made for its
  // slabs, whichever class's slab uses them now.
  size_t record_bytes = 0;
};
// Of the slabs for allocations of `bytes` bytes, or of every slab when `bytes` is 0.
ArenaStats arena_stats(size_t bytes = 0);

// Memory the arena holds and no slab uses: idle slabs beyond the few each class always keeps,
// the stretches of slabs given back that still hold their pages, and the pages of record blocks
// that wait for later slabs. arena_release_unused hands those pages back to the system (the
// stretches and the record blocks themselves stay, the records reading as ended lives) and
// answers how many bytes that was; arena_unused_bytes only counts.
size_t arena_unused_bytes();
size_t arena_release_unused();

}  // namespace zub
