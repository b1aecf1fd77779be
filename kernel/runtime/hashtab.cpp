#include "kernel/runtime/hashtab.h"

#include <algorithm>
#include <cinttypes>
#include <new>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/probing.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/wordlock.h"

namespace {

struct HashtabSymbols {
  symbol* entry_new;
  symbol* entry_free;
  symbol* table_free;
};

const HashtabSymbols& hashtab_syms() {
  static const HashtabSymbols s{gensym("hashtab_entry_new"), gensym("hashtab_entry_free"),
                         gensym("hashtab_free")};
  return s;
}

bool silent(const hashtab* x, int32_t entryflags) {
  return ((x->flags | entryflags) & HASHTAB_SILENT) != 0;
}

// Notifies the table's listeners. A table of this object system with no store of its own, of a
// class that does not hear itself, has none (object_notify would find nothing to call): most
// tables are such, and are told of every store without the check of the object's life.
void notify(hashtab* x, symbol* msg, void* data) {
  const messlist* head = x->ob.messlist ? x->ob.messlist - 1 : nullptr;
  if (zub::messlist_marker(head) == MESSLIST_MARKER_OBEX) {
    const auto* c = reinterpret_cast<const zubclass*>(head->sym);
    if (c && !c->selfnotify && !zub::obex_live_record(x, c)) return;
  }
  object_notify(x, msg, data);
}

inline int32_t load_readonly(const hashtab* x) {
  return __atomic_load_n(&x->readonly, __ATOMIC_RELAXED);
}

// The slot of a key: its low 32 bits, unsigned, modulo the (odd) slot count. The remainder is
// the high word of the fraction k / slotcount times slotcount, exact for any 32-bit k and count.
inline uint64_t slot_magic(uint32_t slotcount) {
  return ~uint64_t(0) / slotcount + 1;
}
inline linklist** slot_of(hashtab* x, const void* key) {
  uint32_t k = uint32_t(reinterpret_cast<uintptr_t>(key));
  uint64_t low = x->slotmagic * k;
  uint32_t slot = uint32_t((static_cast<unsigned __int128>(low) * uint32_t(x->slotcount)) >> 64);
  return &x->slots[slot];
}

inline linklist* load_slot(linklist** slot) {
  return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

// The slot list of a key, made when missing. Two threads that make it at once keep one list;
// `made` tells whether it is the one made here.
__attribute__((noinline)) linklist* make_slot_list(hashtab* x, linklist** slot, bool* made) {
  linklist* l = nullptr;
  linklist* fresh = linklist_new();
  if (!fresh) return nullptr;
  if (load_readonly(x)) linklist_readonly(fresh, 1);
  if (!__atomic_compare_exchange_n(slot, &l, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    object_free(fresh);
    return l;
  }
  *made = true;
  return fresh;
}

// The slot list of a key, null while it has none.
inline linklist* slot_list(hashtab* x, const void* key) {
  return load_slot(slot_of(x, key));
}

hashtab_entry* entry_of(llelem* e) {
  return static_cast<hashtab_entry*>(e->thing);
}

// The key index of a table of many slots: open addressing with linear probing over a power-of-
// two array of cells (a cell without element is empty), deletion by shifting later cells back,
// so no tombstones build up. It holds exactly the live elements of the slot lists. Its mutex is
// always taken inside the lock of the key's slot list, and every change of an element's list
// membership happens under both, so an element found here stays in its list, with its entry,
// while the slot's lock is held.
class KeyIndex {
 public:
  zub::WordLock lock;  // held only for a probe or two

  ~KeyIndex() { sysmem_freeptr(cells_); }

  llelem* find(const void* key) const {
    if (!cells_) return nullptr;
    for (uint32_t i = home(key);; i = (i + 1) & mask_) {
      if (!cells_[i].element) return nullptr;
      if (cells_[i].key == key) return cells_[i].element;
    }
  }

  // Asks for the cell where a probe for the key starts, without the lock: the array may be
  // replaced meanwhile, and then a line of the old one is fetched for nothing (a prefetch
  // neither faults nor changes anything).
  void prefetch(const void* key) const {
    Cell* cells = __atomic_load_n(&cells_, __ATOMIC_RELAXED);
    uint32_t shift = __atomic_load_n(&shift_, __ATOMIC_RELAXED);
    if (!cells || shift >= 64) return;
    uint64_t i = (uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull) >> shift;
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(cells) +
                                                     i * sizeof(Cell)));
  }

  // Room for one more key; false when memory runs out.
  bool reserve_one() {
    uint64_t want = uint64_t(count_) + 1;
    uint64_t cap = cells_ ? uint64_t(mask_) + 1 : 0;
    if (want * 10 <= cap * 7) return true;  // loads up to 0.7 keep probe runs short
    return rehash(cap ? cap * 2 : kMinCells);
  }

  // Adds a key known to be absent, after reserve_one.
  void insert(const void* key, llelem* element) {
    uint32_t i = home(key);
    while (cells_[i].element) i = (i + 1) & mask_;
    cells_[i] = {key, element};
    ++count_;
    if (count_ > recent_) recent_ = count_;
  }

  void erase(const void* key) {
    if (!cells_) return;
    uint32_t i = home(key);
    for (;; i = (i + 1) & mask_) {
      if (!cells_[i].element) return;
      if (cells_[i].key == key) break;
    }
    cells_[i] = {nullptr, nullptr};
    --count_;
    zub::probe_close_hole(
        i, mask_, [&](size_t j) { return !cells_[j].element; },
        [&](size_t j) { return size_t(home(cells_[j].key)); },
        [&](size_t from, size_t to) {
          cells_[to] = cells_[from];
          cells_[from] = {nullptr, nullptr};
        });
    // A table emptied again gives most of its index back, but not below the room its recent
    // fullest filling needs: a table that is filled and emptied over and over (the name space
    // of a document's boxes, loaded again and again) would otherwise rebuild its index on every
    // filling. Each emptying halves what counts as recent, so that room left unused by the
    // next fillings goes back over a few of them. Failing the rebuild, the big index serves.
    uint64_t cap = uint64_t(mask_) + 1;
    if (cap > kMinCells && uint64_t(count_) * 8 < cap) {
      uint64_t want = std::max<uint64_t>({cap / 4, kMinCells, cells_for(recent_)});
      if (want < cap) rehash(want);
    }
    if (count_ == 0) recent_ /= 2;
  }

 private:
  struct Cell {
    const void* key;
    llelem* element;
  };
  static constexpr uint64_t kMinCells = 64;

  // The fewest cells (a power of two) that hold n keys at a load of at most 0.7.
  static uint64_t cells_for(uint64_t n) {
    uint64_t cap = kMinCells;
    while (n * 10 > cap * 7) cap *= 2;
    return cap;
  }

  uint32_t home(const void* key) const {
    return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull) >>
                    shift_);
  }

  bool rehash(uint64_t cap) {
    if (cap > (uint64_t(1) << 31)) return false;
    auto* fresh = static_cast<Cell*>(sysmem_newptrclear(sizeof(Cell) * size_t(cap)));
    if (!fresh) return false;
    Cell* old = cells_;
    uint64_t oldcap = old ? uint64_t(mask_) + 1 : 0;
    // Stored atomically: `prefetch` reads the two without the lock.
    __atomic_store_n(&cells_, fresh, __ATOMIC_RELAXED);
    mask_ = uint32_t(cap - 1);
    __atomic_store_n(&shift_, 64 - uint32_t(__builtin_ctzll(cap)), __ATOMIC_RELAXED);
    count_ = 0;
    for (uint64_t k = 0; k < oldcap; ++k)
      if (old[k].element) insert(old[k].key, old[k].element);
    sysmem_freeptr(old);
    return true;
  }

  Cell* cells_ = nullptr;
  uint32_t mask_ = 0;
  uint32_t shift_ = 64;
  uint32_t count_ = 0;
  uint32_t recent_ = 0;  // the most keys held lately: the peak, halved at each emptying
};

KeyIndex* index_of(const hashtab* x) {
  return static_cast<KeyIndex*>(x->index);
}

// The index's lock for a scope, when the table has an index, taken after the slot's lock; finds
// a key's element by the index, or else by walking the slot list.
class IndexGuard {
 public:
  explicit IndexGuard(hashtab* x) : ix_(index_of(x)) {
    if (ix_) ix_->lock.lock();
  }
  ~IndexGuard() { unlock(); }
  IndexGuard(const IndexGuard&) = delete;
  IndexGuard& operator=(const IndexGuard&) = delete;
  void unlock() {
    if (ix_ && !released_) ix_->lock.unlock();
    released_ = true;
  }
  llelem* find(linklist* l, const void* key) const {
    return ix_ ? ix_->find(key) : zub::linklist_findkey_locked(l, const_cast<void*>(key));
  }
  bool reserve_one() { return !ix_ || ix_->reserve_one(); }
  void insert(const void* key, llelem* e) {
    if (ix_) ix_->insert(key, e);
  }
  void erase(const void* key) {
    if (ix_) ix_->erase(key);
  }

 private:
  KeyIndex* ix_;
  bool released_ = false;
};

// With `held`, a key already there keeps its value (answered in *held) and the answer is
// ERR_GENERIC: nothing is stored or announced.
zub_err store(hashtab* x, symbol* key, void* val, int32_t flags, bool safe, void** held = nullptr) {
  if (!x || !x->slots) return ERR_GENERIC;
  linklist** slot = slot_of(x, key);
  linklist* l = load_slot(slot);
  bool made = false;
  if (!l) l = make_slot_list(x, slot, &made);
  const zub_err unstored = held ? ERR_GENERIC : ERR_NONE;
  if (!l) return unstored;  // nothing stored
  hashtab_entry* fresh = nullptr;
  llelem* element = nullptr;
  // The entry and its element are made outside the locks.
  auto prepare = [&] {
    fresh = hashtab_entry_new(key, val);
    element = fresh ? zub::linklist_element_new(fresh) : nullptr;
    if (!element) {
      if (fresh) object_free(fresh);
      fresh = nullptr;
      return false;
    }
    fresh->flags = flags;
    fresh->parent = x;
    return true;
  };
  // A slot list made just now held no key, and a key stored only when absent is nearly always
  // new: the key is new unless another thread stores it meanwhile, so the entry is prepared
  // before the locks are first taken rather than after a look-up under them that would find
  // nothing (a key found there after all is still found below, and the entry goes unused). A
  // list made just now that cannot take the entry stores nothing; otherwise the look-up below
  // decides as before.
  if (made || held) {
    if (!made) {
      // The slot list's record (its lock, its ends) is fetched while the entry is made.
      __builtin_prefetch(&l->head, 1);
      __builtin_prefetch(&l->lock, 1);
    }
    if (!prepare() && made) return unstored;
  }
  int32_t notify_flags = flags;
  bool stored = true;
  for (;;) {
    zub::ListGuard g(l);
    IndexGuard ig(x);
    if (llelem* e = ig.find(l, key)) {
      hashtab_entry* entry = entry_of(e);
      if (held) {
        *held = entry->value;
        stored = false;
        break;
      }
      void* old = entry->value;
      int32_t oldflags = entry->flags;
      entry->value = val;
      if (!safe) entry->flags = flags;
      notify_flags = entry->flags;
      ig.unlock();
      g.unlock();
      if (!safe && old != val) zub::hashtab_release_value(old, x->flags, oldflags, false);
      break;
    }
    if (fresh) {
      stored = ig.reserve_one();
      if (!stored) break;  // no memory for the index: nothing stored
      zub::linklist_append_locked(l, element);
      ig.insert(key, element);
      fresh = nullptr;
      break;
    }
    ig.unlock();
    g.unlock();
    if (!prepare()) return unstored;
  }
  if (fresh) {  // another thread stored the key meanwhile: the prepared entry is not needed
    fresh->value = nullptr;
    object_free(fresh);
    sysmem_freeptr(element);
  }
  if (!stored) return unstored;
  if (!silent(x, notify_flags)) notify(x, hashtab_syms().entry_new, key);
  return ERR_NONE;
}

// Reads the entry of a key under its slot's lock.
template <class F>
zub_err with_entry(hashtab* x, symbol* key, F f) {
  if (!x || !x->slots) return ERR_GENERIC;
  linklist* l = slot_list(x, key);
  if (!l) return ERR_GENERIC;
  zub::ListGuard g(l);
  if (KeyIndex* ix = index_of(x)) {
    ix->lock.lock();
    llelem* e = ix->find(key);
    if (e) f(entry_of(e));
    ix->lock.unlock();
    return e ? ERR_NONE : ERR_GENERIC;
  }
  llelem* e = zub::linklist_findkey_locked(l, key);
  if (!e) return ERR_GENERIC;
  f(entry_of(e));
  return ERR_NONE;
}

// Reads the entry of a key for a look-up that changes nothing. A table with an index reads it
// under the index's lock alone, without finding and locking the key's slot list: every change a
// reader could see (an entry's value or flags, its place in its list, its removal) is made under
// both locks, and an entry leaves the index before it is freed.
template <class F>
zub_err read_entry(hashtab* x, symbol* key, F f) {
  if (!x || !x->slots) return ERR_GENERIC;
  KeyIndex* ix = index_of(x);
  if (!ix) return with_entry(x, key, f);
  ix->lock.lock();
  llelem* e = ix->find(key);
  if (e) f(entry_of(e));
  ix->lock.unlock();
  return e ? ERR_NONE : ERR_GENERIC;
}

// Removes the entry of a key: notifies "hashtab_entry_free" first (outside any lock: clients may
// use the table), then takes the entry out of its slot and frees it, which releases the value by
// the flags unless `keep` says to keep it (always, or when the flags hold 1 or 2).
enum class Keep { Always, ByFlags };

zub_err remove_key(hashtab* x, symbol* key, Keep keep) {
  int32_t entryflags = 0;
  if (with_entry(x, key, [&](hashtab_entry* e) { entryflags = e->flags; }) != ERR_NONE)
    return ERR_GENERIC;
  if (!silent(x, entryflags)) notify(x, hashtab_syms().entry_free, key);
  linklist* l = slot_list(x, key);
  if (!l) return ERR_NONE;
  hashtab_entry* gone = nullptr;
  {
    zub::ListGuard g(l);
    IndexGuard ig(x);
    llelem* e = ig.find(l, key);
    if (!e) return ERR_NONE;  // removed by someone else meanwhile
    gone = entry_of(e);
    if (keep == Keep::Always || ((x->flags | gone->flags) & (HASHTAB_NOFREE | HASHTAB_NOMESSAGES)))
      gone->value = nullptr;
    ig.erase(key);
    zub::linklist_remove_locked(l, e);
  }
  object_free(gone);
  return ERR_NONE;
}

// Frees every slot list: their entries go, and with them the values by the flags. A slot list
// that a walk is going through (a table cleared from inside its own walk) is emptied in place
// instead, so that the walk ends safely. The index forgets a list's keys before the list goes,
// so that code run by freed values finds the rest of the table as it is.
void free_slots(hashtab* x, bool keep_walked) {
  if (!x->slots) return;
  for (int32_t i = 0; i < x->slotcount; ++i) {
    linklist* l = load_slot(&x->slots[i]);
    if (!l) continue;
    if (index_of(x)) {
      zub::ListGuard g(l);
      IndexGuard ig(x);
      for (llelem* e = l->head; e; e = e->next)
        if (e->thing) ig.erase(entry_of(e)->key);
    }
    if (keep_walked && linklist_isiterating(l)) {
      linklist_clear(l);
      continue;
    }
    __atomic_store_n(&x->slots[i], nullptr, __ATOMIC_RELEASE);
    object_free(l);
  }
}

// Visits every slot list in order.
template <class F>
void each_slot(hashtab* x, F f) {
  if (!x || !x->slots) return;
  for (int32_t i = 0; i < x->slotcount; ++i)
    if (linklist* l = load_slot(&x->slots[i])) f(l);
}

// Visits every entry in iteration order under its slot's lock.
template <class F>
void each_entry_locked(hashtab* x, F f) {
  each_slot(x, [&](linklist* l) {
    zub::ListGuard g(l);
    for (llelem* e = l->head; e; e = e->next)
      if (e->thing) f(entry_of(e));
  });
}

// Walk callbacks take (value, argument) and answer a pointer-size word.
intptr_t call_fun(method fun, void* a, void* b) { return zub::invoke<intptr_t>(fun, a, b); }

struct FunArg {
  method fun;
  void* arg;
};

void* objfun_step(hashtab_entry* e, FunArg* fa) {
  return hashtab_entry_objfun(e, fa->fun, fa->arg);
}

struct Forward {
  symbol* s;
  void* a[7];
};

void* forward_step(hashtab_entry* e, Forward* f) {
  return hashtab_entry_forward(e, f->s, f->a[0], f->a[1], f->a[2], f->a[3], f->a[4], f->a[5],
                               f->a[6]);
}

struct MatchArg {
  linklist_cmpfn match;
  void* arg;
};

linklist* collect(hashtab* x, linklist* list, bool entries) {
  if (!x) return list;
  linklist* out = list;
  each_entry_locked(x, [&](hashtab_entry* e) {
    if (!out && !(out = linklist_new())) return;
    linklist_append(out, entries ? static_cast<void*>(e) : e->value);
  });
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tables

namespace {
// Whether the slot array lies in the table's own block (see hashtab_new_with_room).
bool slots_inline(const hashtab* x) { return static_cast<const void*>(x->slots) == x + 1; }
}  // namespace

hashtab* hashtab_new(long slotcount) { return hashtab_new_with_room(slotcount, 0, nullptr); }

hashtab* hashtab_new_with_room(long slotcount, size_t extra, void** room) {
  if (room) *room = nullptr;
  zub::container_classes_make();
  zub::container_messages_lazy();
  if (slotcount <= 0) slotcount = HASHTAB_DEFAULT_SLOTS;
  if (slotcount > INT32_MAX - 1) slotcount = INT32_MAX;  // the largest odd 32-bit count
  if (slotcount % 2 == 0) ++slotcount;
  const size_t slot_bytes = sizeof(linklist*) * size_t(slotcount);
  // A table asked for with room (an obex store) is small and lives as long as its owner: its
  // slot array and the room share the table's own block, cleared with it.
  void* inline_slots = nullptr;
  const bool inline_room = room && extra && slotcount < HASHTAB_INDEXED_SLOTS;
  auto* x = reinterpret_cast<hashtab*>(
      inline_room ? zub::container_alloc(zub::hashtab_class(), slot_bytes + extra, &inline_slots)
                  : zub::container_alloc(zub::hashtab_class()));
  if (!x) return nullptr;
  x->slotcount = int32_t(slotcount);
  x->slotmagic = slot_magic(uint32_t(slotcount));
  x->slots = nullptr;
  x->readonly = 0;
  x->flags = 0;
  x->mobex = nullptr;
  x->index = nullptr;
  // Right after the table's record, or not at all (an instance of a subclass made through the
  // inheritance stack is longer): that place is how the free tells the two apart.
  if (inline_slots != static_cast<void*>(x + 1)) inline_slots = nullptr;
  x->slots = static_cast<linklist**>(inline_slots ? inline_slots
                                                 : sysmem_newptrclear(slot_bytes + extra));
  if (x->slots && slotcount >= HASHTAB_INDEXED_SLOTS) {
    x->index = new (std::nothrow) KeyIndex;
    if (!x->index) {
      sysmem_freeptr(x->slots);
      x->slots = nullptr;
    }
  }
  if (x->slots && room) *room = reinterpret_cast<char*>(x->slots) + slot_bytes;
  if (!x->slots) {
    // Freed silently: nobody can be attached to a table that was never handed out.
    x->flags = HASHTAB_SILENT;
    object_free(x);
    return nullptr;
  }
  return x;
}

void hashtab_free(hashtab* x) {
  if (!x) return;
  free_slots(x, false);
  if (!slots_inline(x)) sysmem_freeptr(x->slots);
  x->slots = nullptr;
  delete index_of(x);
  x->index = nullptr;
  if (!silent(x, 0)) notify(x, hashtab_syms().table_free, nullptr);
  zub::container_forget(&x->ob);
}

zub_err hashtab_store(hashtab* x, symbol* key, void* val) {
  return store(x, key, val, 0, false);
}

zub_err hashtab_storeflags(hashtab* x, symbol* key, void* val, long flags) {
  return store(x, key, val, int32_t(flags), false);
}

zub_err hashtab_store_safe(hashtab* x, symbol* key, void* val) {
  return store(x, key, val, 0, true);
}

zub_err hashtab_storelong(hashtab* x, symbol* key, intptr_t val) {
  return store(x, key, reinterpret_cast<void*>(val), HASHTAB_NOMESSAGES, false);
}

zub_err hashtab_storesym(hashtab* x, symbol* key, symbol* val) {
  return store(x, key, val, HASHTAB_NOMESSAGES, false);
}

zub_err hashtab_lookup(hashtab* x, symbol* key, void** val) {
  if (!val) return ERR_GENERIC;
  *val = nullptr;
  return read_entry(x, key, [&](hashtab_entry* e) { *val = e->value; });
}

zub_err hashtab_lookupflags(hashtab* x, symbol* key, void** val, long* flags) {
  if (!val || !flags) return ERR_GENERIC;
  *val = nullptr;
  *flags = 0;
  return read_entry(x, key, [&](hashtab_entry* e) {
    *val = e->value;
    *flags = e->flags;
  });
}

zub_err hashtab_lookupentry(hashtab* x, symbol* key, hashtab_entry** entry) {
  if (!entry) return ERR_GENERIC;
  *entry = nullptr;
  return with_entry(x, key, [&](hashtab_entry* e) { *entry = e; });
}

zub_err hashtab_lookuplong(hashtab* x, symbol* key, intptr_t* val) {
  if (!val) return ERR_GENERIC;
  *val = 0;
  return read_entry(x, key, [&](hashtab_entry* e) { *val = reinterpret_cast<intptr_t>(e->value); });
}

zub_err hashtab_lookupsym(hashtab* x, symbol* key, symbol** val) {
  if (!val) return ERR_GENERIC;
  *val = nullptr;
  return read_entry(x, key, [&](hashtab_entry* e) { *val = static_cast<symbol*>(e->value); });
}

zub_err hashtab_delete(hashtab* x, symbol* key) {
  return remove_key(x, key, Keep::ByFlags);
}

zub_err hashtab_chuckkey(hashtab* x, symbol* key) {
  return remove_key(x, key, Keep::Always);
}

zub_err hashtab_clear(hashtab* x) {
  if (!x) return ERR_GENERIC;
  free_slots(x, true);
  if (!silent(x, 0)) notify(x, hashtab_syms().table_free, nullptr);
  return ERR_NONE;
}

zub_err hashtab_chuck(hashtab* x) {
  if (!x) return ERR_GENERIC;
  each_entry_locked(x, [](hashtab_entry* e) { e->value = nullptr; });
  if (!silent(x, 0)) notify(x, hashtab_syms().table_free, nullptr);
  object_free(x);
  return ERR_NONE;
}

long hashtab_getsize(hashtab* x) {
  long n = 0;
  each_slot(x, [&](linklist* l) { n += linklist_getsize(l); });
  return n;
}

zub_err hashtab_getkeys(hashtab* x, long* kc, symbol*** kv) {
  if (!kc || !kv) return ERR_GENERIC;
  bool callers = *kc > 0 && *kv;
  long room = callers ? *kc : 0;
  symbol** keys = callers ? *kv : nullptr;
  if (!callers) {
    *kc = 0;
    *kv = nullptr;
    room = hashtab_getsize(x);
    if (room <= 0) return x ? ERR_NONE : ERR_GENERIC;
    keys = static_cast<symbol**>(sysmem_newptr(sizeof(symbol*) * size_t(room)));
    if (!keys) return ERR_OUT_OF_MEMORY;
  }
  long n = 0;
  each_entry_locked(x, [&](hashtab_entry* e) {
    if (n < room) keys[n++] = e->key;
  });
  if (!callers && n == 0) {
    sysmem_freeptr(keys);
    keys = nullptr;
  }
  *kc = n;
  *kv = keys;
  return x ? ERR_NONE : ERR_GENERIC;
}

zub_err hashtab_findfirst(hashtab* x, void** o, linklist_cmpfn cmpfn, void* cmpdata) {
  if (!o) return ERR_GENERIC;
  *o = nullptr;
  if (!x || !cmpfn) return ERR_GENERIC;
  MatchArg m{cmpfn, cmpdata};
  zub_err result = ERR_GENERIC;
  each_slot(x, [&](linklist* l) {
    if (result == ERR_NONE) return;
    void* found = nullptr;
    if (linklist_findfirst(l, &found, &hashtab_cmpfn, &m) >= 0 && found) {
      *o = static_cast<hashtab_entry*>(found)->value;
      result = ERR_NONE;
    }
  });
  return result;
}

zub_err hashtab_funall(hashtab* x, method fun, void* arg) {
  if (!fun) return ERR_NONE;
  each_slot(x, [&](linklist* l) { linklist_funall(l, fun, arg); });
  return ERR_NONE;
}

zub_err hashtab_funall_sorted(hashtab* x, method fun, void* arg, linklist_cmpfn cmpfn) {
  if (!x || !fun) return ERR_NONE;
  linklist* order = hashtab_entriestolinklist(x, nullptr);
  if (!order) return ERR_NONE;
  if (cmpfn) linklist_sort(order, cmpfn);
  linklist_funall(order, fun, arg);
  linklist_chuck(order);
  return ERR_NONE;
}

zub_err hashtab_objfunall(hashtab* x, method fun, void* arg) {
  if (!fun) return ERR_NONE;
  FunArg fa{fun, arg};
  each_slot(x,
            [&](linklist* l) { linklist_funall(l, reinterpret_cast<method>(&objfun_step), &fa); });
  return ERR_NONE;
}

zub_err hashtab_methodall_imp(hashtab* x, symbol* s, void* a1, void* a2, void* a3, void* a4,
                              void* a5, void* a6, void* a7) {
  if (!x || !s) return ERR_NONE;
  Forward f{s, {a1, a2, a3, a4, a5, a6, a7}};
  each_slot(x,
            [&](linklist* l) { linklist_funall(l, reinterpret_cast<method>(&forward_step), &f); });
  return ERR_NONE;
}

zub_err hashtab_methodall(hashtab* x, symbol* s, void* a1, void* a2, void* a3, void* a4, void* a5,
                          void* a6, void* a7) {
  return hashtab_methodall_imp(x, s, a1, a2, a3, a4, a5, a6, a7);
}

zub_err hashtab_readonly(hashtab* x, long readonly) {
  if (!x) return ERR_GENERIC;
  __atomic_store_n(&x->readonly, int32_t(readonly), __ATOMIC_RELAXED);
  each_slot(x, [&](linklist* l) { linklist_readonly(l, int32_t(readonly)); });
  return ERR_NONE;
}

zub_err hashtab_flags(hashtab* x, long flags) {
  if (!x) return ERR_GENERIC;
  x->flags = int32_t(flags);
  return ERR_NONE;
}

long hashtab_getflags(hashtab* x) {
  return x ? x->flags : 0;
}

// The flags stay with the entry: marking the slot list's element as well would keep the slot
// list from ever freeing the entry record itself.
zub_err hashtab_keyflags(hashtab* x, symbol* key, long flags) {
  return with_entry(x, key, [&](hashtab_entry* e) { e->flags = int32_t(flags); });
}

long hashtab_getkeyflags(hashtab* x, symbol* key) {
  long flags = 0;
  with_entry(x, key, [&](hashtab_entry* e) { flags = e->flags; });
  return flags;
}

linklist* hashtab_tolinklist(hashtab* x, linklist* list) {
  return collect(x, list, false);
}

linklist* hashtab_entriestolinklist(hashtab* x, linklist* list) {
  return collect(x, list, true);
}

zub_err hashtab_print(hashtab* x) {
  if (!x || !x->slots) return ERR_GENERIC;
  long total = 0;
  int32_t used = 0;
  int32_t most = 0;
  for (int32_t i = 0; i < x->slotcount; ++i) {
    linklist* l = load_slot(&x->slots[i]);
    int32_t n = l ? linklist_getsize(l) : 0;
    if (n <= 0) continue;
    post("slot[%" PRId32 "] contains %" PRId32 " entries", i, n);
    total += n;
    ++used;
    most = std::max(most, n);
  }
  post("total size is %ld entries", total);
  post("using %" PRId32 " out of %" PRId32 " slots", used, x->slotcount);
  // An empty table has no non-empty slot to average over: its average is 0.
  post("average entries per non-empty slot is %f", used ? double(total) / double(used) : 0.0);
  post("maximum entries in a slot is %" PRId32, most);
  return ERR_NONE;
}

long zub_debug_is_debugger_attached(void) {
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Entries

hashtab_entry* hashtab_entry_new(symbol* key, void* value) {
  zub::container_classes_make();
  auto* x = reinterpret_cast<hashtab_entry*>(zub::container_alloc(zub::hashtab_entry_class()));
  if (!x) return nullptr;
  x->key = key;
  x->value = value;
  x->flags = 0;
  x->parent = nullptr;
  return x;
}

// Releases the value: flag 4 of the entry, else of the table: a memory block; else, unless
// either holds 1 or 2, a live object.
void hashtab_entry_free(hashtab_entry* x) {
  if (!x) return;
  int32_t tableflags = x->parent ? x->parent->flags : 0;
  void* v = x->value;
  x->value = nullptr;
  zub::hashtab_release_value(v, tableflags, x->flags, true);
  x->flags = 0;
  x->parent = nullptr;
  zub::container_forget(&x->ob);
}

void* hashtab_entry_forward(hashtab_entry* x, symbol* s, void* a1, void* a2, void* a3, void* a4,
                            void* a5, void* a6, void* a7) {
  if (!x || !s) return nullptr;
  int32_t flags = x->flags | (x->parent ? x->parent->flags : 0);
  if (flags & (HASHTAB_NOMESSAGES | HASHTAB_FREEPTR)) return nullptr;
  if (!zub::object_valid(x->value)) return nullptr;
  return object_method_imp(x->value, s, a1, a2, a3, a4, a5, a6, a7, nullptr);
}

void* hashtab_entry_objfun(hashtab_entry* x, method fun, void* arg) {
  if (!x || !fun || !zub::object_valid(x->value)) return nullptr;
  return reinterpret_cast<void*>(call_fun(fun, x->value, arg));
}

void hashtab_entry_null(hashtab_entry* x) {
  if (x) x->value = nullptr;
}

int32_t hashtab_cmpfn(void* entry, void* pair) {
  auto* e = static_cast<hashtab_entry*>(entry);
  auto* m = static_cast<MatchArg*>(pair);
  if (!e || !m || !m->match) return 0;
  return m->match(e->value, m->arg);
}

// ---------------------------------------------------------------------------------------------
// Classes

void hashtab_initclass() {
  zub::container_messages_add();
}

namespace zub {

zub_err hashtab_store_absent(hashtab* x, symbol* key, void* val, void** held) {
  if (held) *held = nullptr;
  void* ignored = nullptr;
  return store(x, key, val, 0, false, held ? held : &ignored);
}

void hashtab_prefetch(hashtab* x, symbol* key) {
  if (!x || !x->slots) return;
  // The slot's word only: reading it here would wait for it.
  __builtin_prefetch(slot_of(x, key));
  if (KeyIndex* ix = index_of(x)) ix->prefetch(key);
}

long hashtab_keys_into(hashtab* x, void** buf, long cap) {
  if (!x || !x->slots) return 0;
  long n = 0;
  each_entry_locked(x, [&](hashtab_entry* e) {
    if (n < cap) buf[n] = e->key;
    ++n;
  });
  return n;
}

void hashtab_addmessages(zubclass* table, zubclass* entry) {
  class_addmethod(table, reinterpret_cast<method>(&method_true), "class_hashtab", ATYPE_CANT, 0);
  add_direct<&hashtab_store>(table, "store");
  add_direct<&hashtab_lookup>(table, "lookup");
  add_direct<&hashtab_delete>(table, "delete");
  add_direct<&hashtab_clear>(table, "clear");
  add_direct<&hashtab_chuckkey>(table, "chuckkey");
  add_direct<&hashtab_chuck>(table, "chuck");
  add_direct<&hashtab_getsize>(table, "getsize");
  add_direct<&hashtab_print>(table, "print");
  add_direct<&hashtab_findfirst>(table, "findfirst");
  add_direct<&hashtab_methodall_imp>(table, "methodall");
  add_direct<&hashtab_funall>(table, "funall");
  add_direct<&hashtab_funall_sorted>(table, "funall_sorted");
  add_direct<&hashtab_objfunall>(table, "objfunall");
  add_direct<&hashtab_getkeys>(table, "getkeys");
  add_direct<&hashtab_readonly>(table, "readonly");
  add_direct<&hashtab_flags>(table, "flags");
  add_direct<&hashtab_getflags>(table, "getflags");
  add_direct<&hashtab_storeflags>(table, "storeflags");
  add_direct<&hashtab_lookupflags>(table, "lookupflags");
  add_direct<&hashtab_lookupentry>(table, "lookupentry");
  add_direct<&hashtab_keyflags>(table, "keyflags");
  add_direct<&hashtab_getkeyflags>(table, "getkeyflags");
  add_direct<&hashtab_tolinklist>(table, "tolinklist");
  add_direct<&hashtab_entry_forward>(entry, "forward");
  add_direct<&hashtab_entry_objfun>(entry, "objfun");
  // The selectors the table sends to its entries.
  gensym("forward");
  gensym("objfun");
}

void hashtab_each_locked(hashtab* x, void (*f)(symbol* key, void* value, void* ctx), void* ctx) {
  if (!f) return;
  each_entry_locked(x, [&](hashtab_entry* e) {
    if (e) f(e->key, e->value, ctx);
  });
}

}  // namespace zub

void zub::hashtab_release_value(void* value, int32_t tableflags, int32_t entryflags,
                                bool entry_free) {
  const int32_t f = tableflags | entryflags;
  if (!value) return;
  const bool kept = (f & (HASHTAB_NOFREE | HASHTAB_NOMESSAGES)) != 0;
  if (!entry_free && kept) return;
  if (f & HASHTAB_FREEPTR)
    sysmem_freeptr(value);
  else if (!kept && zub::object_valid(value)) {
    if (entry_free)
      freeobject(static_cast<object*>(value));
    else
      object_free(value);
  }
}
