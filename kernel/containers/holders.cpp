#include "kernel/containers/holders.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/object.h"
#include "kernel/system/probing.h"

namespace zub {

namespace {

// One holder of a child and how many times it holds it.
struct HoldersHold {
  object* holder;
  uint32_t count;
};

// The holders of one child. Almost every child has one holder, so the slot keeps the first
// itself and the others (rare: the same dictionary stored under two parents) in a list of the
// table's pool. 24 bytes, so that a document's worth of links stays small beside the document.
//
// `holds` belongs to the slot's place, not to the child in it: it counts the links held by the
// holders whose home is this place (see Table). A check of a child reads it in the line that
// the child's own slot is looked for in, and a holder's count in the line that the walk up from
// it starts in, where a separate array of counters cost a miss of its own for each.
//
// The child and `holds` come first, so that both are in one line for all but one slot in eight.
struct Slot {
  object* child;       // null for a free slot
  uint32_t more : 24;  // 1 + the index of the list of the other holders in the pool, or 0
  uint32_t holds : 8;  // links held by holders of this home; stays in place when slots move
  uint32_t count;      // how many times the first holder holds the child
  object* holder;      // the first holder; never null in a used slot

  // The child's part (all but `holds`) taken from another slot.
  void take_from(const Slot& o) {
    child = o.child;
    holder = o.holder;
    count = o.count;
    more = o.more;
  }
  // The child's part made anew, with no other holders.
  void set(object* c, object* h, uint32_t n) {
    child = c;
    holder = h;
    count = n;
    more = 0;
  }
};
static_assert(sizeof(Slot) == 24);

// An open-addressed table of children by address, probed linearly; removal shifts the run back
// so that no mark of a removed child lengthens later searches. It grows at three quarters full
// and, since a loaded document links every container it holds and then frees them all, gives
// its memory back when it falls below an eighth: rebuilt at most half full, so that a table
// hovering at either boundary does not rebuild again before half as many links come or go.
//
// It also counts the links by holder, in the `holds` byte of each slot (by the holder's home):
// a container whose counter is zero holds nothing through the links, so a link check with it as
// the child needs no walk. A counter that reaches 255 stays there until the next rebuild counts
// again, so zero is always right. The counts are of links, not of objects: they stay right for
// links left to containers that are gone.
class Table {
 public:
  static constexpr size_t kMinCapacity = 64;
  // The most slots: indices and the capacity are kept in 32 bits.
  static constexpr size_t kMaxCapacity = size_t(1) << 31;
  // The most lists of other holders `more` can name.
  static constexpr size_t kMaxLists = (size_t(1) << 24) - 1;

  ~Table() { std::free(slots_); }

  // Whether the object may hold a child through the links: false means it surely holds none.
  bool may_hold(const object* o) const { return used_ != 0 && slots_[home(o)].holds != 0; }
  // One holder-and-child link more (or fewer) held by `holder`.
  void count_hold(const object* holder) {
    Slot& s = slots_[home(holder)];
    if (s.holds != kSaturated) ++s.holds;
  }
  void uncount_hold(const object* holder) {
    Slot& s = slots_[home(holder)];
    if (s.holds != kSaturated) --s.holds;
  }

  Slot* find(const object* child) {
    if (!used_) return nullptr;
    for (size_t i = home(child);; i = (i + 1) & mask_) {
      if (slots_[i].child == child) return &slots_[i];
      if (!slots_[i].child) return nullptr;
    }
  }

  // The child's slot, made empty (no holder yet) when missing; null when no memory.
  Slot* take(object* child) {
    // One pass over the run: it ends at the child or at the free slot the child then takes,
    // unless the table must grow first.
    size_t i = 0;
    const size_t cap = capacity();
    if (cap) {
      for (i = home(child); slots_[i].child; i = (i + 1) & mask_)
        if (slots_[i].child == child) return &slots_[i];
    }
    if ((used_ + 1) * 4 > cap * 3) {
      if (!rebuild(cap ? cap * 2 : kMinCapacity)) return nullptr;
      for (i = home(child); slots_[i].child;) i = (i + 1) & mask_;
    }
    slots_[i].set(child, nullptr, 0);
    ++used_;
    return &slots_[i];
  }

  // Removes the slot (its list too) with the links it holds; slots found before are no longer
  // valid after.
  void erase(Slot* s) {
    if (s->holder) uncount_hold(s->holder);
    if (const std::vector<HoldersHold>* l = list(s))
      for (const HoldersHold& h : *l) uncount_hold(h.holder);
    release_list(s);
    size_t i = size_t(s - slots_);
    slots_[i].child = nullptr;
    --used_;
    zub::probe_close_hole(
        i, mask_, [&](size_t j) { return !slots_[j].child; },
        [&](size_t j) { return home(slots_[j].child); },
        [&](size_t from, size_t to) {
          slots_[to].take_from(slots_[from]);
          slots_[from].child = nullptr;
        });
    if (capacity() > kMinCapacity && used_ * 8 < capacity()) {
      size_t cap = kMinCapacity;
      while (cap < used_ * 2) cap *= 2;
      rebuild(cap);  // when that fails the table stays as it is, which is still right
    }
  }

  // The other holders of the slot's child, or null.
  std::vector<HoldersHold>* list(const Slot* s) { return s->more ? &pool_[s->more - 1] : nullptr; }

  // The list of the slot's other holders, made when missing; null when no memory.
  std::vector<HoldersHold>* make_list(Slot* s) {
    if (s->more) return &pool_[s->more - 1];
    try {
      if (free_.empty()) {
        if (pool_.size() >= kMaxLists) return nullptr;  // as when no memory
        pool_.emplace_back();
        s->more = uint32_t(pool_.size());
      } else {
        s->more = free_.back() + 1;
        free_.pop_back();
      }
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return &pool_[s->more - 1];
  }

  // Gives the slot's list back to the pool (nothing when it has none).
  void release_list(Slot* s) {
    if (!s->more) return;
    uint32_t k = s->more - 1;
    s->more = 0;
    std::vector<HoldersHold>().swap(pool_[k]);
    try {
      free_.push_back(k);
    } catch (const std::bad_alloc&) {
      // The list stays unused; nothing is lost but its 24 bytes.
    }
    if (free_.size() == pool_.size()) {
      std::vector<std::vector<HoldersHold>>().swap(pool_);
      std::vector<uint32_t>().swap(free_);
    }
  }

  size_t size() const { return used_; }
  size_t bytes() const {
    size_t n = capacity() * sizeof(Slot) + pool_.capacity() * sizeof(pool_[0]) +
               free_.capacity() * sizeof(uint32_t);
    for (const auto& l : pool_) n += l.capacity() * sizeof(HoldersHold);
    return n;
  }

 private:
  // Fibonacci hashing: the top bits of the address times the golden ratio, so that objects laid
  // out at a fixed stride spread over the whole table.
  size_t home(const object* child) const {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(child)) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> shift_);
  }

  size_t capacity() const { return slots_ ? size_t(mask_) + 1 : 0; }

  bool rebuild(size_t cap) {
    if (cap > kMaxCapacity) return false;
    auto* slots = static_cast<Slot*>(std::calloc(cap, sizeof(Slot)));
    if (!slots) return false;
    Slot* old = slots_;
    size_t old_cap = capacity();
    slots_ = slots;
    mask_ = uint32_t(cap - 1);
    shift_ = 64 - unsigned(std::countr_zero(cap));
    // The counters start again from zero in the new places.
    for (size_t i = 0; i < old_cap; ++i) {
      if (!old[i].child) continue;
      size_t j = home(old[i].child);
      while (slots_[j].child) j = (j + 1) & mask_;
      slots_[j].take_from(old[i]);
      if (slots_[j].holder) count_hold(slots_[j].holder);
      if (const std::vector<HoldersHold>* l = list(&slots_[j]))
        for (const HoldersHold& h : *l) count_hold(h.holder);
    }
    std::free(old);
    return true;
  }

  static constexpr uint8_t kSaturated = 255;
  // What every operation reads first, in 24 bytes: with the lock before it they fill one line.
  Slot* slots_ = nullptr;
  uint32_t mask_ = 0;  // capacity - 1 while slots_ is set
  unsigned shift_ = 64;
  size_t used_ = 0;
  std::vector<std::vector<HoldersHold>> pool_;
  std::vector<uint32_t> free_;  // indices of unused lists in the pool
};

// The lock and the table side by side, so that taking the lock brings in the table's fields:
// the lock is 40 bytes and the table's first fields 24. Never destroyed: frees at exit may
// still ask.
struct Links {
  std::mutex mutex;
  Table table;
};
union LinksStore {
  Links links;
  constexpr LinksStore() : links() {}
  ~LinksStore() {}
};
alignas(64) constinit LinksStore g_links;
inline std::mutex& links_mutex() {
  return g_links.links.mutex;
}
inline Table& table() {
  return g_links.links.table;
}
// Whether any link exists (in the table or in an array's record): freeing a container with none
// skips the lock.
std::atomic<size_t> g_linked{0};

// An atom array whose one link is to one holder, once, and which holds no container through
// links, keeps that holder in its own record (`atomarray::heldby`) instead of the table: most
// arrays of a document (rectangles, cord ends) are such leaves, made, held and freed without a
// look into the table. The word is zero while the array has no link, the holder while it has
// that one, and kInTable from the first time it has more (a second link, or a container
// linked to it) for the rest of its life: its links are the table's from then on.
//
// So every container that holds another has its own links in the table, and a walk up through
// the holders reads no record but that of the container it starts from (the holders met above
// it may be gone: only their addresses are compared, as in the table).
constexpr uintptr_t kInTable = 1;
// Arrays whose link is kept in their record.
size_t g_inline = 0;

// The array's word when the object is an atom array (of that class itself), else null.
uintptr_t* held_word(object* o) {
  if (object_class(o) != atomarray_class()) return nullptr;
  return &reinterpret_cast<atomarray*>(o)->heldby;
}

// The array's word where an array may keep its link in its record: null when no array keeps
// one (so none needs reading: a word of zero or kInTable answers as the table does) or the
// object is no array.
uintptr_t* kept_word(object* o) {
  return g_inline ? held_word(o) : nullptr;
}

// The holder kept in the record, or null (no link, or links in the table).
object* inline_holder(const uintptr_t* w) {
  return w && *w != kInTable ? reinterpret_cast<object*>(*w) : nullptr;
}

bool table_add(object* child, object* holder);

// The array's links go to the table for good (its one holder, if it has one, with them). False
// when no memory: nothing changes then.
bool to_table(object* o, uintptr_t* w) {
  if (*w == kInTable) return true;
  if (*w) {
    if (!table_add(o, reinterpret_cast<object*>(*w))) return false;
    --g_inline;
  }
  *w = kInTable;
  return true;
}

// `hw` is the holder's word (held_word).
bool add(object* child, object* holder, uintptr_t* hw) {
  // A holder's own links must be found without reading its record.
  if (hw && !to_table(holder, hw)) return false;
  if (uintptr_t* w = held_word(child); w && *w != kInTable) {
    const auto h = reinterpret_cast<uintptr_t>(holder);
    if (!*w && !(h & kInTable)) {
      *w = h;
      ++g_inline;
      return true;
    }
    if (!to_table(child, w)) return false;
  }
  return table_add(child, holder);
}

bool add(object* child, object* holder) {
  return add(child, holder, held_word(holder));
}

bool table_add(object* child, object* holder) {
  Table& t = table();
  Slot* s = t.take(child);
  if (!s) return false;
  if (!s->holder) {
    s->set(child, holder, 1);
    t.count_hold(holder);
    return true;
  }
  if (s->holder == holder) {
    ++s->count;
    return true;
  }
  if (std::vector<HoldersHold>* l = t.list(s)) {
    for (HoldersHold& h : *l) {
      if (h.holder == holder) {
        ++h.count;
        return true;
      }
    }
  }
  std::vector<HoldersHold>* l = t.make_list(s);
  if (!l) return false;
  try {
    l->push_back(HoldersHold{holder, 1});
  } catch (const std::bad_alloc&) {
    if (l->empty()) t.release_list(s);
    return false;
  }
  t.count_hold(holder);
  return true;
}

void remove(object* child, object* holder) {
  Table& t = table();
  Slot* s = t.find(child);
  if (!s) {
    // Not in the table: its link, if any, is in its record (a child found in the table never
    // keeps one there, so its class is not read).
    if (uintptr_t* w = kept_word(child);
        w && *w == reinterpret_cast<uintptr_t>(holder)) {
      *w = 0;
      --g_inline;
    }
    return;
  }
  std::vector<HoldersHold>* l = t.list(s);
  if (s->holder == holder) {
    if (--s->count != 0) return;
    if (!l) {
      t.erase(s);
      return;
    }
    // Another holder takes the first place.
    t.uncount_hold(holder);
    s->holder = l->back().holder;
    s->count = l->back().count;
    l->pop_back();
  } else {
    if (!l) return;
    size_t i = 0;
    while (i < l->size() && (*l)[i].holder != holder) ++i;
    if (i == l->size() || --(*l)[i].count != 0) return;
    t.uncount_hold(holder);
    (*l)[i] = l->back();
    l->pop_back();
  }
  if (l->empty()) t.release_list(s);
}

// The child's link to `from` taken over by `to`: in place when it is the child's one link (a
// value moved whole from one container into another), else as a removal and an addition.
void move(object* child, object* from, object* to) {
  uintptr_t* w = kept_word(child);
  uintptr_t* tw = held_word(to);
  // Kept in the record, or a new holder that keeps its own link there: as the two steps.
  if ((w && *w != kInTable) || (tw && *tw != kInTable)) {
    remove(child, from);
    add(child, to, tw);
    return;
  }
  Table& t = table();
  Slot* s = t.find(child);
  if (s && s->holder == from && s->count == 1 && !t.list(s) && to != from) {
    t.uncount_hold(from);
    s->holder = to;
    t.count_hold(to);
    return;
  }
  remove(child, from);
  add(child, to, tw);
}

void publish_size() {
  g_linked.store(table().size() + g_inline, std::memory_order_relaxed);
}

// Calls f(holder) for each holder of the child.
template <class F>
void each_holder(const Slot* s, F&& f) {
  f(s->holder);
  if (const std::vector<HoldersHold>* l = table().list(s))
    for (const HoldersHold& h : *l) f(h.holder);
}

// Walks up from `start` through the holders: whether `target` is met. Most trees give each
// container one holder, so the walk is as long as `start` is deep. Runs under the lock, which
// lets the walk keep its lists from one call to the next.
bool reaches(object* start, object* target) {
  if (start == target) return true;
  // An array with its link in its record has that one holder, whose links are in the table.
  if (uintptr_t* w = kept_word(start); w && *w != kInTable) {
    if (!*w) return false;
    start = reinterpret_cast<object*>(*w);
  }
  // Chains of single holders first, without lists.
  const Slot* s = nullptr;
  int steps = 0;
  for (object* o = start;; o = s->holder) {
    if (o == target) return true;
    s = table().find(o);
    if (!s) return false;
    // Very long chains go on below, where every container is visited once.
    if (s->more || ++steps > 256) break;
  }
  static std::vector<object*> todo, seen;
  todo.assign(1, start);
  seen.assign(1, start);
  while (!todo.empty()) {
    object* o = todo.back();
    todo.pop_back();
    const Slot* s = table().find(o);
    if (!s) continue;
    bool found = false;
    each_holder(s, [&](object* h) {
      if (found) return;
      if (h == target) {
        found = true;
        return;
      }
      for (object* v : seen)
        if (v == h) return;
      seen.push_back(h);
      todo.push_back(h);
    });
    if (found) return true;
  }
  return false;
}

// The containers among atoms, gathered a few at a time outside the lock and handed to `apply`
// (which runs under it).
template <class F>
[[gnu::noinline]] void each_container_batch(const atom* av, long ac, F&& apply) {
  constexpr int kBatch = 32;
  object* batch[kBatch];
  int n = 0;
  auto flush = [&] {
    if (n == 0) return;
    std::lock_guard<std::mutex> lock(links_mutex());
    for (int i = 0; i < n; ++i) apply(batch[i]);
    publish_size();
    n = 0;
  };
  for (long i = 0; i < ac; ++i) {
    if (av[i].type != ATYPE_OBJECT) continue;
    object* o = av[i].value.w_obj;
    if (!o || !is_container(o)) continue;
    batch[n++] = o;
    if (n == kBatch) flush();
  }
  flush();
}

// As each_container_batch, from the first object among the atoms: most arrays hold numbers and
// symbols only, and are passed over without setting up a batch.
template <class F>
void each_container(const atom* av, long ac, F&& apply) {
  if (!av || ac <= 0) return;
  long i = 0;
  while (i < ac && av[i].type != ATYPE_OBJECT) ++i;
  if (i < ac) each_container_batch(av + i, ac - i, apply);
}

}  // namespace

bool is_container(const void* o) {
  if (!o) return false;
  zubclass* c = object_class(const_cast<void*>(o));
  if (!c) return false;
  // Both classes are made once and kept for the life of the process.
  static std::atomic<zubclass*> dictionaries{nullptr};
  zubclass* dc = dictionaries.load(std::memory_order_acquire);
  if (!dc) {
    dc = dictionary_class();
    dictionaries.store(dc, std::memory_order_release);
  }
  return c == dc || c == atomarray_class();
}

bool holders_link_checked(object* child, object* holder) {
  if (!child || !holder) return false;
  if (child == holder) return false;
  std::lock_guard<std::mutex> lock(links_mutex());
  // The walk can only end at the child if the child holds something (a fresh value, or one of
  // plain atoms, holds nothing, and then the walk is skipped). The table counts the links it
  // keeps; a link kept in an array's record is the first step of a walk or none, since an
  // array that holds a container has its links in the table.
  uintptr_t* hw = held_word(holder);
  if ((table().may_hold(child) || inline_holder(hw) == child) && reaches(holder, child))
    return false;
  bool ok = add(child, holder, hw);
  publish_size();
  return ok;
}

void holders_link(object* child, object* holder) {
  if (!child || !holder) return;
  std::lock_guard<std::mutex> lock(links_mutex());
  add(child, holder);
  publish_size();
}

void holders_link_pairs(object* const* pairs, long n) {
  if (!pairs || n <= 0) return;
  std::lock_guard<std::mutex> lock(links_mutex());
  for (long i = 0; i < n; ++i)
    if (pairs[2 * i] && pairs[2 * i + 1]) add(pairs[2 * i], pairs[2 * i + 1]);
  publish_size();
}

void holders_move_links(object* const* triples, long n) {
  if (!triples || n <= 0) return;
  std::lock_guard<std::mutex> lock(links_mutex());
  for (long i = 0; i < n; ++i) {
    object* child = triples[3 * i];
    object* from = triples[3 * i + 1];
    object* to = triples[3 * i + 2];
    if (!child) continue;
    if (!to)
      remove(child, from);
    else if (from)
      move(child, from, to);
    else
      add(child, to);
  }
  publish_size();
}

void holders_unlink(object* child, object* holder) {
  if (!child || !holder || g_linked.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(links_mutex());
  remove(child, holder);
  publish_size();
}

void holders_link_atoms(const atom* av, long ac, object* holder) {
  if (!holder) return;
  each_container(av, ac, [&](object* o) { add(o, holder); });
}

void holders_unlink_atoms(const atom* av, long ac, object* holder) {
  if (!holder || g_linked.load(std::memory_order_relaxed) == 0) return;
  each_container(av, ac, [&](object* o) { remove(o, holder); });
}

void holders_move_atoms(const atom* av, long ac, object* from, object* to) {
  each_container(av, ac, [&](object* o) {
    remove(o, from);
    add(o, to);
  });
}

void holders_forget(object* container) {
  if (!container || g_linked.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(links_mutex());
  if (uintptr_t* w = kept_word(container); w && *w != kInTable) {
    if (*w) {
      *w = 0;
      --g_inline;
    }
  } else if (Slot* s = table().find(container)) {
    table().erase(s);
  }
  publish_size();
}

bool holders_reach(object* start, object* ancestor) {
  std::lock_guard<std::mutex> lock(links_mutex());
  return reaches(start, ancestor);
}

long holders_linked_count() {
  std::lock_guard<std::mutex> lock(links_mutex());
  return long(table().size() + g_inline);
}

size_t holders_table_bytes() {
  std::lock_guard<std::mutex> lock(links_mutex());
  return table().bytes();
}

}  // namespace zub
