#include "ui/dataview/indexmap.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/system/wordlock.h"
#include "ui/dataview/mergeorder.h"

namespace zub::dataview {

// Entries live in blocks of a thousand, so that a row costs no allocation of its own; freed
// entries wait in a list for the next append.
struct EntryPool {
  static constexpr size_t kBlock = 1024;
  std::vector<t_indexmap_entry*> blocks;
  size_t used = kBlock;  // entries handed out of the last block
  t_indexmap_entry* spare = nullptr;  // freed entries, linked through their data field

  ~EntryPool() {
    for (t_indexmap_entry* b : blocks) delete[] b;
  }
  t_indexmap_entry* take() {
    if (spare) {
      t_indexmap_entry* e = spare;
      spare = static_cast<t_indexmap_entry*>(e->data);
      return e;
    }
    if (used == kBlock) {
      auto* b = new (std::nothrow) t_indexmap_entry[kBlock];
      if (!b) return nullptr;
      blocks.push_back(b);
      used = 0;
    }
    return &blocks.back()[used++];
  }
  void give(t_indexmap_entry* e) {
    e->data = spare;
    spare = e;
  }
};

}  // namespace zub::dataview

namespace {

using zub::dataview::EntryPool;

constexpr long kIndexmapSlots = 1021;
constexpr int32_t kIndexmapFirstCapacity = 100;

zubclass* g_indexmap_class = nullptr;
std::once_flag g_indexmap_once;

struct StoreGuard {
  explicit StoreGuard(t_indexmap* x) : x_(x) { zub::word_lock(&x_->lock); }
  ~StoreGuard() { zub::word_unlock(&x_->lock); }
  StoreGuard(const StoreGuard&) = delete;
  StoreGuard& operator=(const StoreGuard&) = delete;
  t_indexmap* x_;
};

symbol* key_of(void* data) { return static_cast<symbol*>(data); }

// A set of row references for one batch delete: open addressing in a power of two of at least
// twice the references given.
class RefSet {
 public:
  explicit RefSet(size_t n) {
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    cells_ = static_cast<void**>(std::calloc(cap, sizeof(void*)));
    mask_ = cap - 1;
  }
  ~RefSet() { std::free(cells_); }
  RefSet(const RefSet&) = delete;
  RefSet& operator=(const RefSet&) = delete;
  bool ok() const { return cells_ != nullptr; }
  void add(void* p) {
    for (size_t i = home(p);; i = (i + 1) & mask_) {
      if (cells_[i] == p) return;
      if (!cells_[i]) {
        cells_[i] = p;
        return;
      }
    }
  }
  bool has(void* p) const {
    for (size_t i = home(p);; i = (i + 1) & mask_) {
      if (cells_[i] == p) return true;
      if (!cells_[i]) return false;
    }
  }

 private:
  size_t home(void* p) const {
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }
  void** cells_ = nullptr;
  size_t mask_ = 0;
};

hashtab* new_lookup() {
  hashtab* t = hashtab_new(kIndexmapSlots);
  if (t) hashtab_flags(t, HASHTAB_NOMESSAGES | HASHTAB_SILENT);
  return t;
}

bool make_room(t_indexmap* x) {
  if (x->count < x->capacity) return true;
  if (x->count == INT32_MAX) return false;
  int64_t want = x->capacity < kIndexmapFirstCapacity ? kIndexmapFirstCapacity
                                                       : int64_t(x->capacity) * 2;
  if (want > INT32_MAX) want = INT32_MAX;
  void* grown = std::realloc(x->entries, size_t(want) * sizeof(t_indexmap_entry*));
  if (!grown) return false;
  x->entries = static_cast<t_indexmap_entry**>(grown);
  x->capacity = int32_t(want);
  return true;
}

t_indexmap_entry* find_entry(t_indexmap* x, void* data) {
  void* v = nullptr;
  if (!x->bydata || hashtab_lookup(x->bydata, key_of(data), &v) != 0) return nullptr;
  return static_cast<t_indexmap_entry*>(v);
}

// Frees every entry and makes the array and the lookup new (the lock held).
void reset_store(t_indexmap* x) {
  if (x->bydata) object_free(x->bydata);
  x->bydata = new_lookup();
  delete x->pool;
  x->pool = new (std::nothrow) EntryPool;
  std::free(x->entries);
  x->entries = static_cast<t_indexmap_entry**>(
      std::calloc(size_t(kIndexmapFirstCapacity), sizeof(t_indexmap_entry*)));
  x->capacity = x->entries ? kIndexmapFirstCapacity : 0;
  x->count = 0;
  ++x->version;
}

}  // namespace

void indexmap_initclass() {
  std::call_once(g_indexmap_once, [] {
    g_indexmap_class = class_new("indexmap", zub::to_method(&indexmap_new),
                                 zub::to_method(&indexmap_free), long(sizeof(t_indexmap)),
                                 nullptr, 0);
  });
}

t_indexmap* indexmap_new(void) {
  indexmap_initclass();
  if (!g_indexmap_class) return nullptr;
  auto* x = static_cast<t_indexmap*>(object_alloc(g_indexmap_class));
  if (!x) return nullptr;
  x->lock = 0;
  x->entries = nullptr;
  x->bydata = nullptr;
  x->pool = nullptr;
  x->version = 0;
  reset_store(x);
  if (!x->bydata || !x->pool || !x->entries) {
    object_free(x);
    return nullptr;
  }
  return x;
}

void indexmap_free(t_indexmap* x) {
  if (!x) return;
  if (x->bydata) object_free(x->bydata);
  x->bydata = nullptr;
  delete x->pool;
  x->pool = nullptr;
  std::free(x->entries);
  x->entries = nullptr;
  x->count = x->capacity = 0;
}

long indexmap_append(t_indexmap* x, void* data) {
  if (!x || !data) return -1;
  StoreGuard g(x);
  if (!x->bydata || !x->pool || !make_room(x)) return -1;
  t_indexmap_entry* e = x->pool->take();
  if (!e) return -1;
  e->position = x->count;
  e->data = data;
  e->deleted = 0;
  void* held = nullptr;
  if (zub::hashtab_store_absent(x->bydata, key_of(data), e, &held) != 0) {
    // Already present (or the lookup could not grow): a second entry for one reference would be
    // written twice by a sort and freed twice by a delete.
    x->pool->give(e);
    return -1;
  }
  x->entries[x->count++] = e;
  ++x->version;
  return 0;
}

long indexmap_delete(t_indexmap* x, void* data) {
  if (!x || !data) return -1;
  StoreGuard g(x);
  t_indexmap_entry* e = find_entry(x, data);
  if (!e) return -1;
  hashtab_chuckkey(x->bydata, key_of(data));
  for (int32_t i = e->position; i + 1 < x->count; ++i) {
    x->entries[i] = x->entries[i + 1];
    x->entries[i]->position = i;
  }
  --x->count;
  x->pool->give(e);
  ++x->version;
  return 0;
}

long indexmap_delete_multi(t_indexmap* x, long count, void** data) {
  if (!x || count <= 0 || !data) return 0;
  // The references to delete, in a set of their own: one pass over the rows then finds each
  // row to delete without asking the lookup for every reference given (given ones that are
  // absent, or given twice, change nothing).
  RefSet gone{size_t(count)};
  if (!gone.ok()) return 0;
  for (long i = 0; i < count; ++i)
    if (data[i]) gone.add(data[i]);
  StoreGuard g(x);
  int32_t to = 0;
  for (int32_t from = 0; from < x->count; ++from) {
    t_indexmap_entry* e = x->entries[from];
    if (gone.has(e->data)) {
      hashtab_chuckkey(x->bydata, key_of(e->data));
      x->pool->give(e);
      continue;
    }
    e->position = to;
    x->entries[to++] = e;
  }
  if (to != x->count) ++x->version;
  x->count = to;
  return 0;
}

void indexmap_clear(t_indexmap* x) {
  if (!x) return;
  StoreGuard g(x);
  reset_store(x);
}

void* indexmap_datafromindex(t_indexmap* x, long position) {
  if (!x || position < 0) return nullptr;
  StoreGuard g(x);
  return position < x->count ? x->entries[position]->data : nullptr;
}

long indexmap_indexfromdata(t_indexmap* x, void* data, long* position) {
  if (!x) return ERR_GENERIC;
  StoreGuard g(x);
  t_indexmap_entry* e = data ? find_entry(x, data) : nullptr;
  if (!e) return ERR_GENERIC;
  if (position) *position = e->position;
  return ERR_NONE;
}

long indexmap_getsize(t_indexmap* x) {
  if (!x) return 0;
  StoreGuard g(x);
  return x->count;
}

void indexmap_sort(t_indexmap* x, indexmap_cmpfn cmpfn) {
  if (!x || !cmpfn) return;
  zub::dataview::indexmap_sortwith(x, [cmpfn](void* a, void* b) { return cmpfn(a, b) != 0; });
}

namespace zub::dataview {

void indexmap_copyrows(t_indexmap* x, std::vector<void*>& out) {
  if (!x) return;
  StoreGuard g(x);
  out.reserve(out.size() + size_t(x->count));
  for (int32_t i = 0; i < x->count; ++i) out.push_back(x->entries[i]->data);
}

void indexmap_takeorder(t_indexmap* x, IndexmapOrder& order) {
  order.entries.clear();
  order.rows.clear();
  order.version = 0;
  if (!x) return;
  StoreGuard g(x);
  order.entries.assign(x->entries, x->entries + x->count);
  order.rows.reserve(size_t(x->count));
  for (int32_t i = 0; i < x->count; ++i) order.rows.push_back(x->entries[i]->data);
  order.version = x->version;
}

void indexmap_putorder(t_indexmap* x, const IndexmapOrder& order,
                       const std::vector<uint32_t>& perm) {
  if (!x) return;
  StoreGuard g(x);
  const size_t n = order.rows.size();
  if (x->version == order.version && size_t(x->count) == n && perm.size() == n) {
    // Nothing changed meanwhile: the entries taken are the store's.
    for (size_t i = 0; i < n; ++i) {
      t_indexmap_entry* e = order.entries[perm[i]];
      e->position = int32_t(i);
      x->entries[i] = e;
    }
    ++x->version;
    return;
  }
  // The store changed while the copy was sorted: the sorted rows still present come first, each
  // once, then every other row in its present order. Entries are found again by reference (the
  // copied ones may be gone); `deleted` marks those placed.
  std::vector<t_indexmap_entry*> placed;
  placed.reserve(size_t(x->count));
  for (uint32_t p : perm) {
    if (p >= n) continue;
    t_indexmap_entry* e = find_entry(x, order.rows[p]);
    if (!e || e->deleted) continue;
    e->deleted = 1;
    placed.push_back(e);
  }
  for (int32_t i = 0; i < x->count; ++i)
    if (!x->entries[i]->deleted) placed.push_back(x->entries[i]);
  for (size_t i = 0; i < placed.size(); ++i) {
    placed[i]->deleted = 0;
    placed[i]->position = int32_t(i);
    x->entries[i] = placed[i];
  }
  ++x->version;
}

void indexmap_sortwith(t_indexmap* x, const std::function<bool(void*, void*)>& left_first) {
  if (!x) return;
  IndexmapOrder order;
  indexmap_takeorder(x, order);
  std::vector<uint32_t> perm(order.rows.size());
  for (size_t i = 0; i < perm.size(); ++i) perm[i] = uint32_t(i);
  merge_order(perm, [&](uint32_t a, uint32_t b) { return left_first(order.rows[a], order.rows[b]); });
  indexmap_putorder(x, order, perm);
}

}  // namespace zub::dataview
