#include "kernel/system/blockarena.h"

#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#ifdef ZUB_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace zub {

using namespace arena_detail;

std::atomic<SlabMap*> arena_detail::g_top[size_t(1) << (kAddressBits - 32)];
thread_local constinit ThreadCache arena_detail::t_cache{};

namespace {
// Memory the arena maps for itself holds pointers to blocks of the C library (in the objects of
// its slots): the leak checker of the sanitizer builds looks through it as through the heap.
void register_root(const void* p, size_t bytes) {
#ifdef ZUB_ARENA_ASAN
  __lsan_register_root_region(p, bytes);
#else
  static_cast<void>(p);
  static_cast<void>(bytes);
#endif
}
}  // namespace

#ifdef ZUB_ARENA_ASAN
void arena_detail::poison(void* slot, size_t bytes) { ASAN_POISON_MEMORY_REGION(slot, bytes); }
void arena_detail::unpoison(void* slot, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(slot, bytes); }
#endif

namespace {

// Slots that move between a thread's cache and the shared pool at a time.
constexpr uint32_t kBatch = 32;

// A free slot in a pool is kept as 32 bits: the number of its slab, then its place in the slab.
// After a large document is freed the pools hold a great many slots, so their lists are half
// the size of a list of addresses, and they grow and shrink by small pieces (a list that only
// doubles keeps up to twice what it holds). That numbers at most 2^20 slabs in use at once
// (64 GB of small blocks); past them the arena makes no more, and blocks come from the C
// library. The number of a slab given back goes to the next slab made.
constexpr unsigned kSlotBits = 12;
constexpr uint32_t kMaxSlabs = uint32_t(1) << (32 - kSlotBits);
static_assert(kGeometry.by_tag[1].nslots <= (uint32_t(1) << kSlotBits),
              "the place of a slot of the smallest class fits its bits");

// Idle slabs a class keeps for the next demand: at least two, a sixteenth of its recent peak,
// and as many as it had to make afresh after it last gave slabs back. So most of a large
// document's slabs go back once it is freed, while a document loaded and freed over and over
// takes its slabs afresh only the first time round. Two cover a class whose use swings by a
// slab or so; a wider swing is learned from the slabs made again, so a larger floor would only
// keep idle slabs in every class a freed document used.
constexpr uint32_t kMinIdle = 2;
constexpr uint32_t kPeakShare = 16;
// Idle slabs beyond the reserve are given back once their slots make an eighth of the pool: a
// give-back walks the pool (at most all of it) to take their slots out, so every walk is paid
// for by the frees that preceded it.
constexpr uint32_t kGiveBackShare = 8;
// Slabs given back by one walk at most (the walk repeats when more are idle).
constexpr uint32_t kGiveBackMax = 64;

// The slabs by number, for turning a pool's entries back into addresses: a table of leaves of
// 1024 heads, each leaf made with its first slab and never freed. A slab's entry and number are
// written when it is made, under the slab lock and the lock of its class's pool, before any of
// its slots is handed out; they are read for a slot that was handed out (its number, by the
// thread freeing it) or under that pool's lock (its entry).
constexpr unsigned kLeafBits = 10;
std::atomic<SlabHead**> g_slab_leaves[kMaxSlabs >> kLeafBits];

inline SlabHead* head_of_number(uint32_t number) {
  return g_slab_leaves[number >> kLeafBits].load(std::memory_order_acquire)
      [number & ((1u << kLeafBits) - 1)];
}

// The entry of a slot of the class whose geometry is `g`.
inline uint32_t pool_code(const void* slot, const Geometry& g) {
  uintptr_t a = reinterpret_cast<uintptr_t>(slot);
  uint64_t off = (a & (kSlabBytes - 1)) - g.data_offset;
  auto index = uint32_t((static_cast<unsigned __int128>(off) * g.multiplier) >> 64);
  return (reinterpret_cast<const SlabHead*>(slab_base(a))->number << kSlotBits) | index;
}

struct Pool {
  std::mutex lock;
  std::deque<uint32_t> free;
  SlabHead* carving = nullptr;
  uint32_t carved = 0;
  uint32_t slabs = 0;  // in use
  uint32_t peak = 0;   // slabs in use at the recent peak: decays as slabs are given back
  uint32_t idle = 0;
  uint32_t returned = 0;  // slabs given back and not yet made again
  uint32_t retaken = 0;   // slabs made again since the last give-back
  uint32_t learned = 0;   // idle slabs to keep, from the slabs made again between give-backs
  // The idle slabs, newest first: every slot of each waits in `free`.
  SlabHead* idle_first = nullptr;
  SlabHead* idle_last = nullptr;
  // `free` begins with a run of this many entries in descending order (lowest last), then the
  // entries freed since it was last put in order (see keep_in_order).
  size_t ordered = 0;
};

constexpr size_t round_up_to(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Records of a slab's slots: one block per slab, never given back.
size_t record_block_bytes(unsigned k) {
  return round_up_to(size_t(kGeometry.by_tag[k + 1].nslots) * sizeof(ArenaRecord), 64);
}

// A record block waiting for a later slab serves any class whose records fit it, as long as it
// is at most this many times what they need: the record blocks a large document leaves behind
// once it is freed then serve the slabs that come after it, whatever their class, without
// small slabs taking the blocks that larger ones could have used.
constexpr size_t kRecordReuseSlack = 2;

struct Shared {
  Pool pools[kClasses];
  std::mutex slab_lock;  // new slabs and those given back, map levels, numbers, record blocks
  std::vector<SlabHead*> slabs;
  std::vector<uint32_t> spare_numbers;
  uint32_t next_number = 0;
  // Record blocks waiting for later slabs, by the class they were made for (which sets their size).
  std::vector<ArenaRecord*> spare_records[kClasses];
  // How many of the blocks at the top of each list of spare records still hold their pages (the
  // others were handed back to the system by arena_release_unused and read as zeros).
  size_t spare_resident[kClasses] = {};
  uint32_t record_blocks_made[kClasses] = {};
  size_t record_bytes = 0;
  // Where new record blocks are carved: stretches of address space of their own, taken from
  // the system whole and never given back (as record blocks are never freed), so that the blocks
  // lie next to one another with nothing else between them, and the pages of blocks that wait
  // for later slabs can go back to the system together (see arena_release_unused).
  char* region_next = nullptr;
  char* region_end = nullptr;
  // Above every generation handed out by a slab given back: a new slab's lives start here.
  uint64_t generation_floor = 0;
  // Slabs are carved from stretches of address space of the arena's own, 64 KB-aligned, taken
  // from the system whole: the C library would need twice a slab's size to find its alignment,
  // and leave the rest around it to its other blocks. The stretch of a slab given back serves
  // the next slab of any class: it waits with its pages (at most kSpareSlabsMax of them), so that
  // a document's blocks of one size freed while blocks of other sizes are made (a patcher made
  // from the document) are taken again at once, or with its pages given back to the system.
  char* slab_next = nullptr;
  char* slab_end = nullptr;
  std::vector<void*> spare_slabs;
  std::vector<void*> discarded_slabs;
};

constexpr size_t kSpareSlabsMax = 256;
constexpr size_t kSlabRegionBytes = size_t(32) << 20;

// Never destroyed: blocks may still be freed by destructors that run at exit.
Shared& shared() {
  static Shared* const s = new Shared;
  return *s;
}

// Under the pool's lock: the slab's slots are all in the pool now, or no longer.
void idle_push(Pool& pool, SlabHead* h) {
  h->idle_prev = nullptr;
  h->idle_next = pool.idle_first;
  if (pool.idle_first)
    pool.idle_first->idle_prev = h;
  else
    pool.idle_last = h;
  pool.idle_first = h;
  ++pool.idle;
}
void idle_unlink(Pool& pool, SlabHead* h) {
  if (h->idle_prev)
    h->idle_prev->idle_next = h->idle_next;
  else
    pool.idle_first = h->idle_next;
  if (h->idle_next)
    h->idle_next->idle_prev = h->idle_prev;
  else
    pool.idle_last = h->idle_prev;
  h->idle_prev = h->idle_next = nullptr;
  --pool.idle;
}

// Under the pool's lock: the idle slabs beyond the class's reserve, when it is time to give them
// back (see kGiveBackShare).
uint32_t idle_beyond_reserve(Pool& pool, unsigned k) {
  if (pool.retaken) {
    // The first give-back since the class made slabs again: the demand it just saw returns.
    pool.learned = pool.retaken > pool.learned / 2 ? pool.retaken : pool.learned / 2;
    pool.retaken = 0;
  }
  uint32_t reserve = pool.peak / kPeakShare;
  if (reserve < kMinIdle) reserve = kMinIdle;
  if (reserve < pool.learned) reserve = pool.learned;
  if (pool.idle <= reserve) return 0;
  uint32_t beyond = pool.idle - reserve;
  if (size_t(beyond) * kGeometry.by_tag[k + 1].nslots * kGiveBackShare < pool.free.size())
    return 0;
  return beyond < kGiveBackMax ? beyond : kGiveBackMax;
}

// Under the pool's lock: takes up to `n` idle slabs (the latest to become idle) out of the
// class, their slots out of its pool, and their entries out of the slab map; answers how many.
// Their memory is the caller's to free, once it lets the pool go.
uint32_t take_idle_slabs(Pool& pool, unsigned k, uint32_t n, SlabHead** out) {
  Shared& s = shared();
  uint32_t got = 0;
  while (got < n && pool.idle_first) {
    SlabHead* h = pool.idle_first;
    idle_unlink(pool, h);
    h->dropping = true;
    if (pool.carving == h) pool.carving = nullptr;
    out[got++] = h;
  }
  if (!got) return 0;
  // The slots of a slab that just became idle were mostly freed lately, near the pool's end:
  // the pool is walked back only as far as its earliest one, then closed up from there.
  size_t left = size_t(got) * kGeometry.by_tag[k + 1].nslots;
  auto from = pool.free.end();
  while (left && from != pool.free.begin()) {
    --from;
    left -= head_of_number(*from >> kSlotBits)->dropping;
  }
  // What stays keeps its order, but the ordered run is counted only up to the walk's start.
  const size_t walked_from = size_t(from - pool.free.begin());
  if (pool.ordered > walked_from) pool.ordered = walked_from;
  pool.free.erase(std::remove_if(from, pool.free.end(),
                                 [](uint32_t code) {
                                   return head_of_number(code >> kSlotBits)->dropping;
                                 }),
                  pool.free.end());
  pool.slabs -= got;
  pool.returned += got;
  // The peak fades a little with every give-back, so the reserve follows demand down slowly.
  pool.peak -= pool.peak / 16;
  if (pool.peak < pool.slabs) pool.peak = pool.slabs;

  std::lock_guard<std::mutex> g(s.slab_lock);
  for (uint32_t i = 0; i < got; ++i) {
    SlabHead* h = out[i];
    uintptr_t a = reinterpret_cast<uintptr_t>(h);
    // Lookups from here on find no slab; one that found it before reads records that stay
    // records (see ArenaFind), and every life there has ended.
    g_top[a >> 32].load(std::memory_order_relaxed)
        ->entry[(a >> kSlabBits) & (kMapEntries - 1)]
        .store(0, std::memory_order_release);
    uint64_t top = 0;
    for (uint32_t j = 0; j < h->nslots; ++j) {
      uint64_t b = arena_life::generation(h->records[j].block.load(std::memory_order_relaxed));
      uint64_t o = arena_life::generation(h->records[j].object.load(std::memory_order_relaxed));
      if (b > top) top = b;
      if (o > top) top = o;
    }
    if (top > s.generation_floor) s.generation_floor = top;
    try {
      s.spare_records[h->records_made_for].push_back(h->records);
      ++s.spare_resident[h->records_made_for];
    } catch (const std::bad_alloc&) {
      // The block stays records nobody will use again: lookups may still read it.
    }
    SlabHead* last = s.slabs.back();
    last->index = h->index;
    s.slabs[h->index] = last;
    s.slabs.pop_back();
    try {
      s.spare_numbers.push_back(h->number);
    } catch (const std::bad_alloc&) {
    }
  }
  return got;
}

// The pages wholly inside `bytes` bytes at `p`, handed back to the system: they read as zeros
// from then on, until written again.
void discard_pages(void* p, size_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// Under the slab lock: a slab's stretch that no slab uses goes back to the system, its address
// kept for a later slab (a stretch nobody can keep stays as it is, out of use).
void discard_stretch(Shared& s, void* mem) {
  discard_pages(mem, kSlabBytes);
  try {
    s.discarded_slabs.push_back(mem);
  } catch (const std::bad_alloc&) {
  }
}

// Under the slab lock: a 64 KB-aligned stretch for a new slab, one given back first; null when
// memory runs out.
void* take_stretch(Shared& s) {
  if (!s.spare_slabs.empty()) {
    void* mem = s.spare_slabs.back();
    s.spare_slabs.pop_back();
    return mem;
  }
  if (!s.discarded_slabs.empty()) {
    void* mem = s.discarded_slabs.back();
    s.discarded_slabs.pop_back();
    return mem;
  }
  if (s.slab_next == s.slab_end) {
    // A region and one slab more, of which the 64 KB-aligned part is kept.
    const size_t size = kSlabRegionBytes + kSlabBytes;
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(m);
    char* aligned = reinterpret_cast<char*>(
        (reinterpret_cast<uintptr_t>(start) + kSlabBytes - 1) & ~(uintptr_t(kSlabBytes) - 1));
    if (aligned > start) munmap(start, size_t(aligned - start));
    char* end = aligned + kSlabRegionBytes;
    if (start + size > end) munmap(end, size_t(start + size - end));
    register_root(aligned, kSlabRegionBytes);
    s.slab_next = aligned;
    s.slab_end = end;
  }
  void* mem = s.slab_next;
  s.slab_next += kSlabBytes;
  return mem;
}

// Keeps the slabs' stretches for later slabs, with their pages up to kSpareSlabsMax.
void free_slabs(SlabHead* const* slabs, uint32_t n) {
  if (!n) return;
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.slab_lock);
  for (uint32_t i = 0; i < n; ++i) {
    unpoison(slabs[i], kSlabAskBytes);
    bool kept = false;
    if (s.spare_slabs.size() < kSpareSlabsMax) {
      try {
        s.spare_slabs.push_back(slabs[i]);
        kept = true;
      } catch (const std::bad_alloc&) {
      }
    }
    if (!kept) discard_stretch(s, slabs[i]);
  }
}

// Freed slots that wait unordered at the pool's end when it is next drawn on: at least this many,
// and at least a quarter of the pool, before the pool is put in order again. Each ordering
// (linear in the pool) is then paid for by the frees since the last one, and a steady run of
// small frees and allocations (which takes back the slots it just freed) never pays for it.
constexpr size_t kMinUnordered = 4 * kCacheCap;
constexpr size_t kUnorderedShare = 4;

// Under the pool's lock. Once a great many slots have come back (a document freed), their order
// is the order they were freed in, and a document allocated from them would lie scattered over
// the slabs: every object it reads would wait on a miss of the cache and of the address
// translation. Kept in order of slab and place, the pool hands out each slab's slots one after
// another, so that objects made together lie together, as in fresh slabs; and it takes from
// the same slabs first every time, so that those it reaches last empty out and can be given
// back. Sorted by counting (by place, then by slab), linear in the pool's size; when the scratch
// memory cannot be had, the pool stays as it is.
void keep_in_order(Pool& pool) {
  const size_t size = pool.free.size();
  const size_t unordered = size - pool.ordered;
  if (unordered < kMinUnordered || unordered * kUnorderedShare < size) return;
  constexpr size_t kPlaces = size_t(1) << kSlotBits;
  constexpr uint32_t kLastPlace = uint32_t(kPlaces - 1);
  // Descending, since the pool hands out from its end: counts are kept by distance from the top.
  uint32_t by_place[kPlaces] = {};
  uint32_t top_slab = 0;
  for (uint32_t code : pool.free) {
    ++by_place[kLastPlace - (code & kLastPlace)];
    top_slab = std::max(top_slab, code >> kSlotBits);
  }
  std::unique_ptr<uint32_t[]> first(new (std::nothrow) uint32_t[size]);
  std::unique_ptr<uint32_t[]> by_slab(new (std::nothrow) uint32_t[size_t(top_slab) + 1]());
  if (!first || !by_slab) return;
  uint32_t at = 0;
  for (uint32_t& c : by_place) at += std::exchange(c, at);
  for (uint32_t code : pool.free) first[by_place[kLastPlace - (code & kLastPlace)]++] = code;
  for (size_t i = 0; i < size; ++i) ++by_slab[top_slab - (first[i] >> kSlotBits)];
  at = 0;
  for (uint32_t i = 0; i <= top_slab; ++i) at += std::exchange(by_slab[i], at);
  // The pool's own entries are all in `first` by now: the second pass writes straight back.
  for (size_t i = 0; i < size; ++i) {
    const uint32_t code = first[i];
    pool.free[by_slab[top_slab - (code >> kSlotBits)]++] = code;
  }
  pool.ordered = size;
}

// Hands `n` slots to the class's pool (when the pool cannot grow, they stay out of use).
void give_to_pool(unsigned k, void* const* slots, uint32_t n) {
  const Geometry& geo = kGeometry.by_tag[k + 1];
  uint32_t codes[kCacheCap];
  Pool& pool = shared().pools[k];
  SlabHead* dropped[kGiveBackMax];
  while (n) {
    uint32_t m = n < kCacheCap ? n : kCacheCap;
    for (uint32_t i = 0; i < m; ++i) codes[i] = pool_code(slots[i], geo);
    uint32_t ndropped = 0;
    {
      std::lock_guard<std::mutex> g(pool.lock);
      bool kept = true;
      try {
        pool.free.insert(pool.free.end(), codes, codes + m);
      } catch (const std::bad_alloc&) {
        kept = false;
      }
      if (kept) {
        for (uint32_t i = 0; i < m; ++i) {
          auto* h = reinterpret_cast<SlabHead*>(slab_base(reinterpret_cast<uintptr_t>(slots[i])));
          if (++h->pooled == h->nslots) idle_push(pool, h);
        }
        if (uint32_t beyond = idle_beyond_reserve(pool, k))
          ndropped = take_idle_slabs(pool, k, beyond, dropped);
      }
    }
    free_slabs(dropped, ndropped);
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

// Under the slab lock: a number for a new slab, with its leaf and its idle links made; or
// kMaxSlabs when there is none.
uint32_t take_number(Shared& s) {
  if (!s.spare_numbers.empty()) {
    uint32_t number = s.spare_numbers.back();
    s.spare_numbers.pop_back();
    return number;
  }
  uint32_t number = s.next_number;
  if (number >= kMaxSlabs) return kMaxSlabs;
  std::atomic<SlabHead**>& leaf = g_slab_leaves[number >> kLeafBits];
  if (!leaf.load(std::memory_order_relaxed)) {
    auto* heads = static_cast<SlabHead**>(std::calloc(size_t(1) << kLeafBits, sizeof(SlabHead*)));
    if (!heads) return kMaxSlabs;
    leaf.store(heads, std::memory_order_release);
  }
  ++s.next_number;
  return number;
}

// Under the slab lock: the class of the waiting record blocks that best serve a slab of the
// class `k` (its own, else the smallest that fits within kRecordReuseSlack), or kClasses when
// none waits.
unsigned spare_records_for(const Shared& s, unsigned k) {
  if (!s.spare_records[k].empty()) return k;
  const size_t need = record_block_bytes(k);
  unsigned best = kClasses;
  for (unsigned j = 0; j < kClasses; ++j) {
    if (s.spare_records[j].empty()) continue;
    const size_t have = record_block_bytes(j);
    if (have < need || have > need * kRecordReuseSlack) continue;
    if (best == kClasses || have < record_block_bytes(best)) best = j;
  }
  return best;
}

// Under the slab lock: a record block for a slab of the class, its lives all ended and every
// generation at the floor, with the class it was made for in `*made_for`; null when memory runs
// out. A block made for another class is used only as far as this class's slots reach: the
// words past them, which only lookups of the slab that had it before could reach, stay as they
// were (every life there ended, and that slab's map entry is gone).
// Under the slab lock: a new record block of `bytes` bytes (a multiple of 64), 64-byte aligned;
// null when memory runs out.
constexpr size_t kRecordRegionBytes = size_t(4) << 20;
void* carve_records(Shared& s, size_t bytes) {
  if (size_t(s.region_end - s.region_next) < bytes) {
    const size_t size = std::max(kRecordRegionBytes, round_up_to(bytes, kRecordRegionBytes));
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    register_root(m, size);
    s.region_next = static_cast<char*>(m);
    s.region_end = s.region_next + size;
  }
  void* p = s.region_next;
  s.region_next += bytes;
  return p;
}

ArenaRecord* take_records(Shared& s, unsigned k, uint8_t* made_for) {
  ArenaRecord* records;
  const uint32_t n = kGeometry.by_tag[k + 1].nslots;
  if (unsigned j = spare_records_for(s, k); j < kClasses) {
    records = s.spare_records[j].back();
    s.spare_records[j].pop_back();
    if (s.spare_resident[j]) --s.spare_resident[j];
    *made_for = uint8_t(j);
    // Lookups that found a slab given back may still read these words: atomic stores, each of
    // a life that ended.
    const uint64_t w = s.generation_floor << arena_life::kGenShift;
    for (uint32_t i = 0; i < n; ++i) {
      records[i].block.store(w, std::memory_order_relaxed);
      records[i].object.store(w, std::memory_order_relaxed);
      records[i].payload.store(0, std::memory_order_relaxed);
    }
    return records;
  }
  void* mem = carve_records(s, record_block_bytes(k));
  if (!mem) return nullptr;
  records = static_cast<ArenaRecord*>(mem);
  const uint64_t w = s.generation_floor << arena_life::kGenShift;
  for (uint32_t i = 0; i < n; ++i) new (&records[i]) ArenaRecord{{w}, {w}, {0}};
  s.record_bytes += record_block_bytes(k);
  ++s.record_blocks_made[k];
  *made_for = uint8_t(k);
  return records;
}

// Under the slab lock: gives back what a slab that could not be made took.
void return_parts(Shared& s, unsigned made_for, uint32_t number, ArenaRecord* records) {
  if (records) {
    try {
      s.spare_records[made_for].push_back(records);
      ++s.spare_resident[made_for];
    } catch (const std::bad_alloc&) {
    }
  }
  if (number < kMaxSlabs) {
    try {
      s.spare_numbers.push_back(number);
    } catch (const std::bad_alloc&) {
    }
  }
}

// A new slab of the class, registered in the map; null when memory runs out. Called under the
// class's pool lock.
SlabHead* new_slab(unsigned k) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.slab_lock);
  void* mem = take_stretch(s);
  if (!mem) return nullptr;
  char* base = static_cast<char*>(mem);
  uintptr_t a = reinterpret_cast<uintptr_t>(base);
  if (a >> kAddressBits) {  // outside the map: not usable
    discard_stretch(s, mem);
    return nullptr;
  }
  std::atomic<SlabMap*>& top = g_top[a >> 32];
  SlabMap* m = top.load(std::memory_order_acquire);
  if (!m) {
    m = static_cast<SlabMap*>(std::calloc(1, sizeof(SlabMap)));
    if (!m) {
      discard_stretch(s, mem);
      return nullptr;
    }
    top.store(m, std::memory_order_release);
  }
  const uint32_t number = take_number(s);
  uint8_t made_for = uint8_t(k);
  ArenaRecord* records = number < kMaxSlabs ? take_records(s, k, &made_for) : nullptr;
  bool listed = false;
  if (records) {
    try {
      s.slabs.push_back(reinterpret_cast<SlabHead*>(base));
      listed = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!listed) {
    return_parts(s, made_for, number, records);
    discard_stretch(s, mem);
    return nullptr;
  }

  const Geometry& geo = kGeometry.by_tag[k + 1];
  auto* head = new (base) SlabHead;
  head->klass = k;
  head->slot_size = kSizes[k];
  head->nslots = geo.nslots;
  head->number = number;
  head->pooled = 0;
  head->index = uint32_t(s.slabs.size() - 1);
  head->dropping = false;
  head->records_made_for = made_for;
  head->idle_prev = head->idle_next = nullptr;
  head->records = records;
  head->data = base + geo.data_offset;
  g_slab_leaves[number >> kLeafBits].load(std::memory_order_relaxed)
      [number & ((1u << kLeafBits) - 1)] = head;
  poison(head->data, size_t(head->nslots) * kSizes[k]);
  m->entry[(a >> kSlabBits) & (kMapEntries - 1)].store(
      reinterpret_cast<uintptr_t>(records) | (k + 1), std::memory_order_release);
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
  // The records of the reused slots, from their slabs' heads (read for the slots anyway), so
  // that fetching them below costs no lookup in the slab map.
  ArenaRecord* records[kCacheCap];
  {
    Pool& pool = shared().pools[k];
    std::lock_guard<std::mutex> g(pool.lock);
    keep_in_order(pool);
    size_t have = pool.free.size();
    if (have) {
      // Slots freed before are plentiful after a burst of frees: the cache is filled whole, so
      // that a burst of allocations comes back here half as often.
      got = uint32_t(have < kCacheCap ? have : kCacheCap);
      auto from = pool.free.end() - got;
      const uint32_t data_offset = kGeometry.by_tag[k + 1].data_offset;
      for (uint32_t i = 0; i < got; ++i) {
        uint32_t code = from[i];
        SlabHead* h = head_of_number(code >> kSlotBits);
        if (h->pooled-- == h->nslots) idle_unlink(pool, h);
        const uint32_t place = code & ((1u << kSlotBits) - 1);
        cache[i] = reinterpret_cast<char*>(h) + data_offset + size_t(place) * size;
        records[i] = h->records + place;
      }
      pool.free.erase(from, pool.free.end());
      if (pool.ordered > pool.free.size()) pool.ordered = pool.free.size();
      reused = true;
    } else {
      // Fresh slots are taken in runs, each slot of a slab after the one before it.
      while (got < kBatch) {
        if (!pool.carving || pool.carved == pool.carving->nslots) {
          SlabHead* fresh = new_slab(k);
          if (!fresh) break;
          pool.carving = fresh;
          pool.carved = 0;
          if (++pool.slabs > pool.peak) pool.peak = pool.slabs;
          if (pool.returned) {
            --pool.returned;
            ++pool.retaken;
          }
        }
        // Handed out from the cache's top: the first slot of the slab goes out first.
        const uint32_t left = pool.carving->nslots - pool.carved;
        const uint32_t run = left < kBatch - got ? left : kBatch - got;
        char* slot = pool.carving->data + size_t(pool.carved) * size;
        pool.carved += run;
        for (uint32_t i = 0; i < run; ++i, slot += size) cache[kBatch - 1 - got - i] = slot;
        got += run;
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
      __builtin_prefetch(records[i], 1, 2);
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

void* arena_detail::alloc_slow(unsigned k) { return refill(k); }

void arena_detail::release_slow(unsigned k, void* slot) { release_to_cache(t_cache, k, slot); }

size_t arena_slot_size(const void* p) {
  ArenaFind f = arena_find(p);
  if (!f) return 0;
  return kSizes[(f.entry & kTagMask) - 1];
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

namespace {

// Under the pool's lock: the idle slabs of the class beyond the smallest reserve.
uint32_t idle_beyond_least(const Pool& pool) {
  return pool.idle > kMinIdle ? pool.idle - kMinIdle : 0;
}

}  // namespace

size_t arena_unused_bytes() {
  Shared& s = shared();
  size_t n = 0;
  for (unsigned k = 0; k < kClasses; ++k) {
    Pool& pool = s.pools[k];
    std::lock_guard<std::mutex> g(pool.lock);
    n += size_t(idle_beyond_least(pool)) * kSlabBytes;
  }
  std::lock_guard<std::mutex> g(s.slab_lock);
  for (unsigned k = 0; k < kClasses; ++k) n += s.spare_resident[k] * record_block_bytes(k);
  return n + s.spare_slabs.size() * kSlabBytes;
}

size_t arena_release_unused() {
  Shared& s = shared();
  size_t given = 0;
  for (unsigned k = 0; k < kClasses; ++k) {
    Pool& pool = s.pools[k];
    SlabHead* dropped[kGiveBackMax];
    for (;;) {
      uint32_t n = 0;
      {
        std::lock_guard<std::mutex> g(pool.lock);
        const uint32_t beyond = idle_beyond_least(pool);
        if (beyond) n = take_idle_slabs(pool, k, std::min(beyond, kGiveBackMax), dropped);
      }
      if (!n) break;
      free_slabs(dropped, n);
      given += size_t(n) * kSlabBytes;
    }
  }
  // The records of slabs given back stay readable for lookups that found those slabs: every
  // life in them has ended, and a page read as zeros holds ended lives too. A later slab that
  // takes such a block writes all of its records first. Waiting blocks that lie side by side go
  // as one stretch, so that the pages they share go too.
  std::lock_guard<std::mutex> g(s.slab_lock);
  given += s.spare_slabs.size() * kSlabBytes;
  for (void* mem : s.spare_slabs) discard_stretch(s, mem);
  std::vector<void*>().swap(s.spare_slabs);
  size_t resident = 0;
  for (unsigned k = 0; k < kClasses; ++k) {
    resident += s.spare_resident[k] * record_block_bytes(k);
    s.spare_resident[k] = 0;
  }
  if (!resident) return given;
  given += resident;
  std::vector<std::pair<char*, char*>> waiting;
  try {
    for (unsigned k = 0; k < kClasses; ++k)
      for (ArenaRecord* r : s.spare_records[k]) {
        char* from = reinterpret_cast<char*>(r);
        waiting.emplace_back(from, from + record_block_bytes(k));
      }
  } catch (const std::bad_alloc&) {
    return given;  // the pages stay: nothing is lost but memory
  }
  std::sort(waiting.begin(), waiting.end());
  for (size_t i = 0; i < waiting.size();) {
    char* from = waiting[i].first;
    char* to = waiting[i].second;
    for (++i; i < waiting.size() && waiting[i].first == to; ++i) to = waiting[i].second;
    discard_pages(from, size_t(to - from));
  }
  return given;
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
  if (all) {
    st.record_bytes = s.record_bytes;
  } else {
    st.record_bytes = size_t(s.record_blocks_made[only]) * record_block_bytes(only);
  }
  return st;
}

}  // namespace zub
