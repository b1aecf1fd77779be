#include "kernel/system/sysmem.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/system/blockarena.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"

std::atomic<int16_t> g_zub_memislow{0};

namespace {

// The 16 bytes in front of every pointer block. The last 8 are the block's visible header
// (size, tag); the first 8 keep the full size, so that blocks of 4 GB or more know their size,
// and make the caller's pointer 16-byte aligned like any other allocation.
struct BlockHeader {
  uint64_t full_size;
  uint32_t size;
  char tag[4];
};
static_assert(sizeof(BlockHeader) == 16, "pointer blocks keep a 16-byte prefix");

constexpr char kTagLive[4] = {'G', 'R', 'A', 'L'};
constexpr char kTagOther[4] = {'L', 'A', 'M', 'S'};

inline BlockHeader* header_of(const void* block) {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                        sizeof(BlockHeader));
}

void report_alloc_failure(size_t size) {
  cpost("sysmem_newptr: unable to allocate block of size %zu!\n", size);
}

void sysmem_write_header(void* base, size_t size) {
  auto* h = static_cast<BlockHeader*>(base);
  h->full_size = size;
  h->size = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
  std::memcpy(h->tag, kTagLive, 4);
}

// A block from the C library: recorded in the registry's tables.
void* finish_block(void* base, size_t size) {
  sysmem_write_header(base, size);
  void* block = static_cast<char*>(base) + sizeof(BlockHeader);
  if (!zub::live_blocks().add_new(block)) {  // the registry could not grow
    std::free(base);
    report_alloc_failure(size);
    return nullptr;
  }
  return block;
}

// A block in an arena slot: its life (with its size) is the slot's record. The slot came off a
// free list, so nobody else holds its record: one store publishes the new life.
void* finish_arena_block(void* base, size_t size, zub::ArenaRecord* record) {
  sysmem_write_header(base, size);
  std::atomic<uint64_t>& w = record->block;
  w.store(zub::arena_life::next(w.load(std::memory_order_relaxed), size),
          std::memory_order_release);
  return static_cast<char*>(base) + sizeof(BlockHeader);
}

constexpr size_t kArenaBlockMax = zub::kArenaMaxBytes - sizeof(BlockHeader);

void* sysmem_new_block(size_t size, bool clear) {
  if (size == 0) return nullptr;
  if (size <= kArenaBlockMax) {
    zub::ArenaRecord* record;
    if (void* base = zub::arena_alloc_record(size + sizeof(BlockHeader), &record)) {
      if (clear) std::memset(static_cast<char*>(base) + sizeof(BlockHeader), 0, size);
      return finish_arena_block(base, size, record);
    }
  }
  if (size > SIZE_MAX - sizeof(BlockHeader)) {
    report_alloc_failure(size);
    return nullptr;
  }
  void* base = clear ? std::calloc(1, size + sizeof(BlockHeader))
                     : std::malloc(size + sizeof(BlockHeader));
  if (!base) {
    report_alloc_failure(size);
    return nullptr;
  }
  return finish_block(base, size);
}

bool tag_intact(const BlockHeader* h) {
  return std::memcmp(h->tag, kTagLive, 4) == 0 || std::memcmp(h->tag, kTagOther, 4) == 0;
}

// Called under the registry's lock while the block is surely live: a block whose tag is intact
// is taken (its tag cleared, its size noted); a damaged one is left alone.
bool take_if_tagged(const void* block, void* size_out) {
  BlockHeader* h = header_of(block);
  if (!tag_intact(h)) return false;
  std::memset(h->tag, 0, 4);
  if (size_out) *static_cast<size_t*>(size_out) = size_t(h->full_size);
  return true;
}

struct Taken {
  void* base = nullptr;  // null: not a live, intact block
  bool arena = false;
};

// Ends the life of an arena block: its record is locked while the tag is checked, so that a
// second free on another thread meanwhile waits, then finds it not live.
// `find`, when given, is the lookup of a block that may be stale: a life locked in a slab given
// back meanwhile is none of the block's, which then is not live.
// In line, as take_block: the free of every block and object passes here.
[[gnu::always_inline]] inline bool take_arena_block(std::atomic<uint64_t>& w, void* block,
                                                    size_t* size, bool* live,
                                                    const zub::ArenaFind* find) {
  using namespace zub::arena_life;
  uint64_t v = lock_live(w);
  if (v && find && !find->holds()) {
    w.store(v, std::memory_order_release);
    v = 0;
  }
  if (!v) {
    *live = false;
    return false;
  }
  BlockHeader* h = header_of(block);
  if (!tag_intact(h)) {
    w.store(v, std::memory_order_release);  // damaged: it stays as it was
    return false;
  }
  std::memset(h->tag, 0, 4);
  if (size) *size = zub::arena_life::size(v);
  w.store(ended(v), std::memory_order_release);
  return true;
}

// Ends the life of a block and answers the allocation behind it, or null when the block is not
// a live, intact block: reported, unless `quiet_if_dead` and the address is simply not live.
[[gnu::always_inline]] inline Taken take_block(void* block, size_t* size,
                                               bool quiet_if_dead = false,
                                               zub::ArenaRecord* record = nullptr) {
  Taken t;
  bool live = true;
  zub::ArenaFind found;
  if (!record) found = zub::arena_find_at(block);
  if (zub::ArenaRecord* r = record ? record : found.record) {
    if (take_arena_block(r->block, block, size, &live, record ? nullptr : &found)) {
      t.base = header_of(block);
      t.arena = true;
    }
  } else {
    bool refused = false;
    if (zub::live_blocks().remove_if(block, take_if_tagged, size, &refused))
      t.base = header_of(block);
    else
      live = refused;
  }
  if (!t.base && !(quiet_if_dead && !live))
    cpost("sysmem_freeptr: trying to free bad ptr %p\n", block);
  return t;
}

void sysmem_release(const Taken& t) {
  if (t.arena) {
    zub::arena_release(t.base);
  } else {
    std::free(t.base);
  }
}

void* resize_block(void* block, size_t size, bool clear) {
  if (!block) return sysmem_new_block(size, clear);
  if (size == 0) {
    sysmem_freeptr(block);
    return nullptr;
  }
  size_t old = 0;
  Taken t = take_block(block, &old);
  if (!t.base) return nullptr;
  if (size > SIZE_MAX - sizeof(BlockHeader)) {
    sysmem_release(t);
    report_alloc_failure(size);
    return nullptr;
  }
  const size_t total = size + sizeof(BlockHeader);
  void* grown = nullptr;
  bool arena = false;
  if (t.arena) {
    // An arena block stays in its slot while it fits there (and does not leave most of a large
    // slot unused); else it moves, by its new size, to another slot or to the C library.
    size_t room = zub::arena_slot_size(t.base);
    if (total <= room && (room <= 256 || total > room / 2)) {
      grown = t.base;
      arena = true;
    } else {
      if (size <= kArenaBlockMax && (grown = zub::arena_alloc(total))) {
        arena = true;
      } else {
        grown = std::malloc(total);
      }
      if (grown) std::memcpy(grown, t.base, sizeof(BlockHeader) + (old < size ? old : size));
      zub::arena_release(t.base);
    }
  } else {
    grown = std::realloc(t.base, total);
    if (!grown) std::free(t.base);
  }
  if (!grown) {  // the old block is always given up
    report_alloc_failure(size);
    return nullptr;
  }
  if (clear && size > old)
    std::memset(static_cast<char*>(grown) + sizeof(BlockHeader) + old, 0, size - old);
  return arena ? finish_arena_block(grown, size, zub::arena_record_of_slot(grown))
               : finish_block(grown, size);
}

}  // namespace

void* sysmem_newptr(size_t size) { return sysmem_new_block(size, false); }

void* sysmem_newptrclear(size_t size) { return sysmem_new_block(size, true); }

size_t sysmem_ptrsize(void* block) {
  if (zub::ArenaFind r = zub::arena_find_at(block)) {
    uint64_t w = r->block.load(std::memory_order_acquire);
    return (w & zub::arena_life::kLive) && r.holds() ? zub::arena_life::size(w) : 0;
  }
  size_t size = 0;
  zub::live_blocks().inspect(
      block,
      [](const void* b, void* out) { *static_cast<size_t*>(out) = size_t(header_of(b)->full_size); },
      &size);
  return size;
}

void* sysmem_resizeptr(void* block, size_t size) { return resize_block(block, size, false); }

void* sysmem_resizeptrclear(void* block, size_t size) { return resize_block(block, size, true); }

void sysmem_freeptr(void* block) {
  if (!block) return;
  Taken t = take_block(block, nullptr);
  if (t.base) sysmem_release(t);
}

void sysmem_copyptr(const void* src, void* dst, size_t bytes) {
  if (bytes == 0 || !src || !dst) return;
  std::memmove(dst, src, bytes);
}

uint64_t zub::sysmem_generation(const void* block) { return live_blocks().generation(block); }

void* zub::sysmem_newptr_record(size_t size, ArenaRecord** record) {
  if (size && size <= kArenaBlockMax) {
    if (void* base = arena_alloc_record(size + sizeof(BlockHeader), record))
      return finish_arena_block(base, size, *record);
  }
  *record = nullptr;
  return sysmem_new_block(size, false);
}

size_t zub::sysmem_release_unused(size_t least) {
  const size_t waiting = arena_unused_bytes() + mallinfo2().fordblks;
  if (waiting < least) return 0;
  arena_release_unused();
  malloc_trim(0);
  return waiting;
}

bool zub::sysmem_freeptr_if_block(void* block) { return sysmem_freeptr_if_block(block, nullptr); }

bool zub::sysmem_freeptr_if_block(void* block, ArenaRecord* record) {
  if (!block) return false;
  Taken t = take_block(block, nullptr, true, record);
  if (!t.base) return false;
  sysmem_release(t);
  return true;
}

// ---- handles ----

namespace {

// A handle is the address of `data`: the caller reaches the bytes through one indirection, so
// they may move when the handle grows, unless it is locked.
struct HandleRec {
  char* data;  // never null: at least one byte is allocated
  intptr_t size;
  intptr_t capacity;  // bytes allocated; a locked handle may change size only within them
  bool locked;
};
static_assert(offsetof(HandleRec, data) == 0, "the handle addresses its master pointer");

inline HandleRec* rec_of(char** handle) { return reinterpret_cast<HandleRec*>(handle); }
inline char** handle_of(HandleRec* r) { return &r->data; }

bool handle_live(char** handle) { return handle && zub::live_handles().is_live(handle); }

void report_handle_size(const char* who, intptr_t got, intptr_t asked) {
  cpost("%s: allocsize %ld is not equal to requested size %ld\n", who, long(got), long(asked));
}

char** new_handle(intptr_t size, bool clear) {
  if (size < 0) {
    report_handle_size("sysmem_newhandle", 0, size);
    return nullptr;
  }
  auto* r = static_cast<HandleRec*>(std::malloc(sizeof(HandleRec)));
  size_t bytes = size > 0 ? size_t(size) : 1;
  char* data = r ? static_cast<char*>(clear ? std::calloc(1, bytes) : std::malloc(bytes)) : nullptr;
  if (!data || !zub::live_handles().add(handle_of(r))) {
    std::free(data);
    std::free(r);
    if (size != 0) report_handle_size("sysmem_newhandle", 0, size);
    return nullptr;
  }
  r->data = data;
  r->size = size;
  r->capacity = intptr_t(bytes);
  r->locked = false;
  return handle_of(r);
}

// Resizes a live handle; answers the memory error code.
int16_t resize_live(HandleRec* r, intptr_t size) {
  if (size < 0) return SYSMEM_ERR_SIZE;
  if (size <= r->capacity && (r->locked || size == r->size)) {
    r->size = size;
    return SYSMEM_ERR_NONE;
  }
  if (r->locked) return SYSMEM_ERR_MEMFULL;  // growing would move pinned data
  size_t bytes = size > 0 ? size_t(size) : 1;
  auto* data = static_cast<char*>(std::realloc(r->data, bytes));
  if (!data) return SYSMEM_ERR_MEMFULL;
  r->data = data;
  r->size = size;
  r->capacity = intptr_t(bytes);
  return SYSMEM_ERR_NONE;
}

// Places `count` bytes at `offset` of a live handle that grows by `count`, moving the bytes from
// `offset` on up. The source may lie inside the handle itself.
int32_t insert_bytes(HandleRec* r, intptr_t offset, const void* bytes, intptr_t count) {
  if (count > INTPTR_MAX - r->size) return SYSMEM_ERR_MEMFULL;
  const char* src = static_cast<const char*>(bytes);
  char* copy = nullptr;
  uintptr_t s0 = reinterpret_cast<uintptr_t>(src), d0 = reinterpret_cast<uintptr_t>(r->data);
  if (s0 < d0 + uintptr_t(r->capacity) && d0 < s0 + uintptr_t(count)) {
    // The source lies in the handle's own bytes, which may move or shift under it.
    copy = static_cast<char*>(std::malloc(size_t(count)));
    if (!copy) return SYSMEM_ERR_MEMFULL;
    std::memcpy(copy, src, size_t(count));
    src = copy;
  }
  intptr_t old = r->size;
  intptr_t asked = old + count;
  int16_t err = resize_live(r, asked);
  if (err) {
    std::free(copy);
    report_handle_size("sysmem_resizehandle", r->size, asked);
    return err;
  }
  if (offset < old) std::memmove(r->data + offset + count, r->data + offset, size_t(old - offset));
  std::memcpy(r->data + offset, src, size_t(count));
  std::free(copy);
  return 0;
}

}  // namespace

char** sysmem_newhandle(intptr_t size) { return new_handle(size, false); }

char** sysmem_newhandleclear(intptr_t size) { return new_handle(size, true); }

uint8_t sysmem_lockhandle(char** handle, int32_t lock) {
  if (!handle_live(handle)) return 0;
  HandleRec* r = rec_of(handle);
  uint8_t was = r->locked ? 128 : 0;
  r->locked = lock != 0;
  return was;
}

int16_t sysmem_resizehandle(char** handle, intptr_t size) {
  if (!handle_live(handle)) return SYSMEM_ERR_NILHANDLE;
  HandleRec* r = rec_of(handle);
  int16_t err = resize_live(r, size);
  if (err) report_handle_size("sysmem_resizehandle", r->size, size);
  return err;
}

intptr_t sysmem_handlesize(char** handle) {
  return handle_live(handle) ? rec_of(handle)->size : 0;
}

void sysmem_freehandle(char** handle) {
  if (!handle) return;
  if (!zub::live_handles().remove(handle)) {
    cpost("sysmem_freehandle: trying to free bad handle %p\n", static_cast<void*>(handle));
    return;
  }
  HandleRec* r = rec_of(handle);
  std::free(r->data);
  std::free(r);
}

void sysmem_hlock(char** handle) {
  if (handle_live(handle)) rec_of(handle)->locked = true;
}

void sysmem_hunlock(char** handle) {
  if (handle_live(handle)) rec_of(handle)->locked = false;
}

int32_t sysmem_ptrandhand(const void* bytes, char** handle, intptr_t count) {
  if (!bytes || !handle || count <= 0 || !handle_live(handle)) return -1;
  HandleRec* r = rec_of(handle);
  return insert_bytes(r, r->size, bytes, count);
}

int32_t sysmem_ptrbeforehand(const void* bytes, char** handle, intptr_t count) {
  if (!bytes || !handle || count <= 0 || !handle_live(handle)) return -1;
  return insert_bytes(rec_of(handle), 0, bytes, count);
}

int32_t sysmem_appendtextptrtohand(const char* text, char** handle) {
  if (!text || !handle_live(handle)) return -1;
  HandleRec* r = rec_of(handle);
  // A text handle keeps exactly one terminator: the new text starts on the old one.
  if (r->size > 0 && r->data[r->size - 1] == 0) {
    size_t len = std::strlen(text);
    if (len == 0) return 0;
    // Insert the characters before the terminator; the terminator then ends the whole text.
    return insert_bytes(r, r->size - 1, text, intptr_t(len));
  }
  return insert_bytes(r, r->size, text, intptr_t(std::strlen(text) + 1));
}

int32_t sysmem_nullterminatehandle(char** handle) {
  if (!handle_live(handle)) return -1;
  HandleRec* r = rec_of(handle);
  if (r->size > 0 && r->data[r->size - 1] == 0) return 0;
  char zero = 0;
  return insert_bytes(r, r->size, &zero, 1);
}

// ---- legacy calls ----

char** newhandle(intptr_t size) { return sysmem_newhandle(size); }

int32_t growhandle(char** handle, intptr_t size) {
  return sysmem_resizehandle(handle, size) == 0 ? 0 : -1;
}

void disposhandle(char** handle) { sysmem_freehandle(handle); }

void* getbytes(int16_t size) {
  if (size < 0) {
    error("getbytes: trying to alloc negative number of bytes");
    return nullptr;
  }
  if (size == 0) return nullptr;
  return sysmem_newptr(size_t(size));
}

void freebytes(void* block, int16_t) { sysmem_freeptr(block); }

void freeraw(object* x, zubclass* c) {
  if (!x) return;
  // The free function may only see a record that is still a live block.
  if (c && c->free_fn && zub::live_blocks().is_live(x)) {
    zub::invoke<void>(c->free_fn, static_cast<void*>(x));
  }
  sysmem_freeptr(x);
}
