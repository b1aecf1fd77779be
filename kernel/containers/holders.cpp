#include "kernel/containers/holders.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/object.h"

namespace zub {

namespace {

// One holder of a child and how many times it holds it.
struct Hold {
  object* holder;
  int32_t count;
};

// The holders of one child: almost always one, so the first two live in the slot itself.
struct Slot {
  object* child;  // null for a free slot
  Hold first[2];
  std::vector<Hold>* more;  // the others, or null
};

// An open-addressed table of children by address, probed linearly; removal shifts the run back
// so that no mark of a removed child lengthens later searches.
class Table {
 public:
  ~Table() {
    for (size_t i = 0; i < cap_; ++i) delete slots_[i].more;
    std::free(slots_);
  }

  Slot* find(const object* child) {
    if (!used_) return nullptr;
    for (size_t i = home(child);; i = (i + 1) & mask_) {
      if (slots_[i].child == child) return &slots_[i];
      if (!slots_[i].child) return nullptr;
    }
  }

  // The child's slot, made empty when missing; null when no memory.
  Slot* take(object* child) {
    if (Slot* s = find(child)) return s;
    if ((used_ + 1) * 2 > cap_ && !grow()) return nullptr;
    size_t i = home(child);
    while (slots_[i].child) i = (i + 1) & mask_;
    slots_[i] = Slot{child, {{nullptr, 0}, {nullptr, 0}}, nullptr};
    ++used_;
    return &slots_[i];
  }

  void erase(Slot* s) {
    delete s->more;
    size_t i = size_t(s - slots_);
    slots_[i].child = nullptr;
    slots_[i].more = nullptr;
    --used_;
    for (size_t j = (i + 1) & mask_; slots_[j].child; j = (j + 1) & mask_) {
      size_t h = home(slots_[j].child);
      // The slot at j stays when its home lies cyclically in (i, j].
      bool stays = i < j ? (h > i && h <= j) : (h > i || h <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      slots_[j].child = nullptr;
      slots_[j].more = nullptr;
      i = j;
    }
  }

  size_t size() const { return used_; }

 private:
  size_t home(const object* child) const {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(child)) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32) & mask_;
  }

  bool grow() {
    size_t cap = cap_ ? cap_ * 2 : 64;
    auto* slots = static_cast<Slot*>(std::calloc(cap, sizeof(Slot)));
    if (!slots) return false;
    Slot* old = slots_;
    size_t old_cap = cap_;
    slots_ = slots;
    cap_ = cap;
    mask_ = cap - 1;
    for (size_t i = 0; i < old_cap; ++i) {
      if (!old[i].child) continue;
      size_t j = home(old[i].child);
      while (slots_[j].child) j = (j + 1) & mask_;
      slots_[j] = old[i];
    }
    std::free(old);
    return true;
  }

  Slot* slots_ = nullptr;
  size_t cap_ = 0;
  size_t mask_ = 0;
  size_t used_ = 0;
};

std::mutex g_mutex;
inline Table& table() {
  static Table* t = new Table;  // lives to the end of the process: frees at exit may still ask
  return *t;
}
// Whether any link exists: freeing a container with none skips the lock.
std::atomic<size_t> g_linked{0};

bool add(object* child, object* holder) {
  Slot* s = table().take(child);
  if (!s) return false;
  for (Hold& h : s->first) {
    if (h.holder == holder) {
      ++h.count;
      return true;
    }
  }
  if (s->more) {
    for (Hold& h : *s->more) {
      if (h.holder == holder) {
        ++h.count;
        return true;
      }
    }
  }
  for (Hold& h : s->first) {
    if (!h.holder) {
      h = Hold{holder, 1};
      return true;
    }
  }
  try {
    if (!s->more) s->more = new std::vector<Hold>;
    s->more->push_back(Hold{holder, 1});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void remove(object* child, object* holder) {
  Slot* s = table().find(child);
  if (!s) return;
  bool done = false;
  for (Hold& h : s->first) {
    if (h.holder == holder) {
      if (--h.count == 0) h = Hold{nullptr, 0};
      done = true;
      break;
    }
  }
  if (!done && s->more) {
    for (size_t i = 0; i < s->more->size(); ++i) {
      if ((*s->more)[i].holder != holder) continue;
      if (--(*s->more)[i].count == 0) s->more->erase(s->more->begin() + long(i));
      break;
    }
  }
  if (!s->first[0].holder && !s->first[1].holder && (!s->more || s->more->empty()))
    table().erase(s);
}

void publish_size() { g_linked.store(table().size(), std::memory_order_relaxed); }

// Calls f(holder) for each holder of the child.
template <class F>
void each_holder(const Slot* s, F&& f) {
  for (const Hold& h : s->first)
    if (h.holder) f(h.holder);
  if (s->more)
    for (const Hold& h : *s->more) f(h.holder);
}

// Walks up from `start` through the holders: whether `target` is met. Most trees give each
// container one holder, so the walk is as long as `start` is deep. Runs under the lock, which
// lets the walk keep its lists from one call to the next.
bool reaches(object* start, object* target) {
  // Chains of single holders first, without lists.
  const Slot* s = nullptr;
  int steps = 0;
  for (object* o = start;; o = s->first[0].holder ? s->first[0].holder : s->first[1].holder) {
    if (o == target) return true;
    s = table().find(o);
    if (!s) return false;
    const bool single = !s->more && (!s->first[0].holder || !s->first[1].holder);
    // Very long chains go on below, where every container is visited once.
    if (!single || ++steps > 256) break;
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
void each_container_batch(const atom* av, long ac, F&& apply) {
  if (!av || ac <= 0) return;
  constexpr int kBatch = 32;
  object* batch[kBatch];
  int n = 0;
  auto flush = [&] {
    if (n == 0) return;
    std::lock_guard<std::mutex> lock(g_mutex);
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
  std::lock_guard<std::mutex> lock(g_mutex);
  if (reaches(holder, child)) return false;
  bool ok = add(child, holder);
  publish_size();
  return ok;
}

void holders_link(object* child, object* holder) {
  if (!child || !holder) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  add(child, holder);
  publish_size();
}

void holders_unlink(object* child, object* holder) {
  if (!child || !holder || g_linked.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  remove(child, holder);
  publish_size();
}

void holders_link_atoms(const atom* av, long ac, object* holder) {
  if (!holder) return;
  each_container_batch(av, ac, [&](object* o) { add(o, holder); });
}

void holders_unlink_atoms(const atom* av, long ac, object* holder) {
  if (!holder || g_linked.load(std::memory_order_relaxed) == 0) return;
  each_container_batch(av, ac, [&](object* o) { remove(o, holder); });
}

void holders_move_atoms(const atom* av, long ac, object* from, object* to) {
  each_container_batch(av, ac, [&](object* o) {
    remove(o, from);
    add(o, to);
  });
}

void holders_forget(object* container) {
  if (!container || g_linked.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (Slot* s = table().find(container)) table().erase(s);
  publish_size();
}

bool holders_reach(object* start, object* ancestor) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return reaches(start, ancestor);
}

long holders_linked_count() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return long(table().size());
}

}  // namespace zub
