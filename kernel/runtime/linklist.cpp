#include "kernel/runtime/linklist.h"

#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/sysrandom.h"

// A walk in progress. Records live on the walker's stack and are chained into the list under
// its mutex, so that a removal can tell whether some walk will still step onto an element.
struct linklist_walk {
  llelem* current;  // element whose callback runs; null once it was unlinked
  llelem* next;     // element this walk steps to next
  llelem* saved;    // visited element of the enclosing walk, restored at the end
  linklist_walk* link;
};

namespace {

using LinklistGuard = zub::ListGuard;

// The count is read without the lock by `linklist_getsize`; every write is atomic.
inline void set_count(linklist* x, int32_t n) {
  __atomic_store_n(&x->count, n, __ATOMIC_RELAXED);
}
inline int32_t load_count(const linklist* x) {
  return __atomic_load_n(&x->count, __ATOMIC_RELAXED);
}

enum class Release { Keep, Object, Block };

Release release_rule(int32_t listflags, int32_t elemflags) {
  if ((listflags & 3) || (elemflags & 3)) return Release::Keep;
  if (listflags & LINKLIST_FREEPTR) return Release::Block;
  return Release::Object;
}

void linklist_release(void* obj, Release r) {
  if (!obj) return;
  if (r == Release::Object)
    object_free(obj);
  else if (r == Release::Block)
    sysmem_freeptr(obj);
}

// Objects whose release waits until the list's mutex is released: a free function may use the
// list again.
struct Pending {
  void* obj;
  Release rule;
};

class ReleaseQueue {
 public:
  // Takes the object now when the queue cannot grow (the caller still holds the mutex then,
  // which only matters to a free function that uses this very list).
  void add(void* obj, Release r) {
    if (!obj || r == Release::Keep) return;
    try {
      items_.push_back({obj, r});
    } catch (const std::bad_alloc&) {
      linklist_release(obj, r);
    }
  }
  void run() {
    for (const Pending& p : items_) linklist_release(p.obj, p.rule);
    items_.clear();
  }

 private:
  std::vector<Pending> items_;
};

llelem* new_element(void* o) {
  auto* e = static_cast<llelem*>(sysmem_newptr(sizeof(llelem)));
  if (!e) return nullptr;
  e->thing = o;
  e->next = e->prev = nullptr;
  e->flags = 0;
  e->marked = 0;
  return e;
}

// Linking; all under the mutex.
void link_before(linklist* x, llelem* e, llelem* before) {
  if (!before) {  // at the end
    e->prev = x->tail;
    e->next = nullptr;
    if (x->tail)
      x->tail->next = e;
    else
      x->head = e;
    x->tail = e;
  } else {
    e->next = before;
    e->prev = before->prev;
    if (before->prev)
      before->prev->next = e;
    else
      x->head = e;
    before->prev = e;
  }
  set_count(x, load_count(x) + 1);
}

void link_after(linklist* x, llelem* e, llelem* after) {
  link_before(x, e, after->next);
}

void unchain(linklist* x, llelem* e) {
  if (e->prev)
    e->prev->next = e->next;
  else
    x->head = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    x->tail = e->prev;
  e->next = e->prev = nullptr;
  set_count(x, load_count(x) - 1);
}

llelem* element_at(linklist* x, int32_t index) {
  if (index < 0) return nullptr;
  llelem* e = x->head;
  while (e && index-- > 0) e = e->next;
  return e;
}

// Lookup by object pointer: the cached element first.
llelem* find_ptr(linklist* x, void* p) {
  if (x->cache && x->cache->thing == p && p) return x->cache;
  if (!p) return nullptr;
  for (llelem* e = x->head; e; e = e->next)
    if (e->thing == p) return e;
  return nullptr;
}

// Whether the element's object (a hash-table entry) has this key: the first word after the
// object header.
bool holds_key(const llelem* e, void* key) {
  return e->thing && reinterpret_cast<void* const*>(static_cast<object*>(e->thing) + 1)[0] == key;
}

bool contains(linklist* x, llelem* p) {
  if (!p) return false;
  for (llelem* e = x->head; e; e = e->next)
    if (e == p) return true;
  return false;
}

bool is_walk_target(linklist* x, llelem* e) {
  for (linklist_walk* w = x->walks; w; w = w->link)
    if (w->next == e) return true;
  return false;
}

// Removes an element under the mutex: its object pointer becomes null at once; the record is
// unlinked and released now when no walk runs, or when it is the element being visited and no
// running walk steps onto it next; otherwise it is marked for the sweep. Answers whether it was
// unlinked now.
bool remove_element(linklist* x, llelem* e) {
  // A marked element is gone already; it may even lie outside the chain (a list cleared during
  // a walk), where only the sweep may touch it.
  if (e->marked) return false;
  e->thing = nullptr;
  if (x->cache == e) x->cache = nullptr;
  if (x->iterating.load(std::memory_order_acquire) > 0 &&
      (e != x->pending || is_walk_target(x, e))) {
    e->marked = 1;
    x->sweep = 1;
    return false;
  }
  if (x->pending == e) x->pending = nullptr;
  for (linklist_walk* w = x->walks; w; w = w->link) {
    if (w->current == e) w->current = nullptr;
    if (w->saved == e) w->saved = nullptr;
  }
  unchain(x, e);
  sysmem_freeptr(e);
  return true;
}

void free_chain(llelem* e) {
  while (e) {
    llelem* next = e->next;
    sysmem_freeptr(e);
    e = next;
  }
}

void sweep(linklist* x) {
  LinklistGuard g(x);
  if (!x->sweep || x->iterating.load(std::memory_order_acquire) != 0) return;
  x->sweep = 0;
  for (llelem* e = x->head; e;) {
    llelem* next = e->next;
    if (e->marked) {
      unchain(x, e);
      sysmem_freeptr(e);
    }
    e = next;
  }
  llelem* limbo = x->limbo;
  x->limbo = nullptr;
  g.unlock();
  free_chain(limbo);
}

void walk_push(linklist* x, linklist_walk* w) {
  w->current = w->next = nullptr;
  w->saved = x->pending;
  w->link = x->walks;
  x->walks = w;
  x->iterating.fetch_add(1, std::memory_order_acq_rel);
}

void walk_pop(linklist* x, linklist_walk* w) {
  // Walks of other threads may end in any order.
  for (linklist_walk** p = &x->walks; *p; p = &(*p)->link) {
    if (*p == w) {
      *p = w->link;
      break;
    }
  }
  x->pending = w->saved;
  x->iterating.fetch_sub(1, std::memory_order_acq_rel);
}

enum class WalkKind { Plain, Messages };

// The walk behind funall, funall_break, methodall and prune. `call` runs with the mutex
// released and answers a word; `after` runs with the mutex held and answers true to stop.
template <class Call, class After>
bool run_walk(linklist* x, WalkKind kind, Call call, After after) {
  LinklistGuard g(x);
  linklist_walk w;
  walk_push(x, &w);
  bool stopped = false;
  for (llelem* e = x->head; e; e = w.next) {
    void* obj = e->thing;
    w.current = e;
    w.next = e->next;
    if (!obj) continue;
    if (kind == WalkKind::Messages && (x->flags & (LINKLIST_NOMESSAGES | LINKLIST_FREEPTR)))
      continue;
    x->pending = e;
    g.unlock();
    intptr_t r = call(obj);
    g.lock();
    if (after(g, w, r)) {
      stopped = true;
      break;
    }
  }
  walk_pop(x, &w);
  g.unlock();
  sweep(x);
  return stopped;
}

// Walk callbacks take (object, argument) and answer a pointer-size word.
inline intptr_t linklist_call_fun(method fun, void* obj, void* arg) {
  return zub::invoke<intptr_t>(fun, obj, arg);
}

// Index of a removal, or -1 when it was deferred.
int32_t remove_at(linklist* x, int32_t index, bool free_object) {
  LinklistGuard g(x);
  llelem* e = element_at(x, index);
  if (!e) return -1;
  void* obj = e->thing;
  Release rule = free_object ? release_rule(x->flags, e->flags) : Release::Keep;
  bool now = remove_element(x, e);
  g.unlock();
  linklist_release(obj, rule);
  return now ? index : -1;
}

int32_t remove_object(linklist* x, void* o, bool free_object) {
  if (!x || !o) return -1;
  LinklistGuard g(x);
  llelem* e = x->head;
  while (e && e->thing != o) e = e->next;
  if (!e) return -1;
  Release rule = free_object ? release_rule(x->flags, e->flags) : Release::Keep;
  remove_element(x, e);
  g.unlock();
  linklist_release(o, rule);
  return 0;
}

int32_t remove_record(linklist* x, llelem* p, bool free_object) {
  if (!x) return -1;
  LinklistGuard g(x);
  if (!contains(x, p)) return -1;
  void* obj = p->thing;
  Release rule = free_object ? release_rule(x->flags, p->flags) : Release::Keep;
  bool now = remove_element(x, p);
  int32_t n = load_count(x);
  g.unlock();
  linklist_release(obj, rule);
  return now ? n : -1;
}

// Bottom-up merge sort of the chain; the left head is taken when cmp(left, right) is nonzero.
// Elements without object (removed during a walk) sort last, without being compared.
void merge_sort(linklist* x, linklist_cmpfn cmp) {
  llelem* list = x->head;
  if (!list) return;
  for (int64_t insize = 1;; insize *= 2) {
    llelem* p = list;
    llelem* tail = nullptr;
    list = nullptr;
    int merges = 0;
    while (p) {
      ++merges;
      llelem* q = p;
      int64_t psize = 0;
      for (int64_t i = 0; i < insize && q; ++i) {
        ++psize;
        q = q->next;
      }
      int64_t qsize = insize;
      while (psize > 0 || (qsize > 0 && q)) {
        llelem* e;
        bool take_left;
        if (psize == 0)
          take_left = false;
        else if (qsize == 0 || !q)
          take_left = true;
        else if (!p->thing)
          take_left = !q->thing;
        else if (!q->thing)
          take_left = true;
        else
          take_left = cmp(p->thing, q->thing) != 0;
        if (take_left) {
          e = p;
          p = p->next;
          --psize;
        } else {
          e = q;
          q = q->next;
          --qsize;
        }
        if (tail)
          tail->next = e;
        else
          list = e;
        tail = e;
      }
      p = q;
    }
    tail->next = nullptr;
    if (merges <= 1) break;
  }
  llelem* prev = nullptr;
  for (llelem* e = list; e; e = e->next) {
    e->prev = prev;
    prev = e;
  }
  x->head = list;
  x->tail = prev;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creating and freeing

linklist* linklist_new(void) {
  zub::container_classes_make();
  zub::container_messages_lazy();
  auto* x = reinterpret_cast<linklist*>(zub::container_alloc(zub::linklist_class()));
  if (!x) return nullptr;
  x->count = 0;
  x->head = x->tail = nullptr;
  x->readonly = 0;
  x->lock = 0;
  x->cache = nullptr;
  x->flags = 0;
  x->pending = nullptr;
  new (&x->iterating) std::atomic<int32_t>(0);
  x->sweep = 0;
  x->walks = nullptr;
  x->limbo = nullptr;
  return x;
}

void linklist_free(linklist* x) {
  if (!x) return;
  linklist_clear(x);
  // Records kept for walks that never ended (a list freed from inside its own walk) go too.
  free_chain(x->limbo);
  x->limbo = nullptr;
  zub::container_forget(&x->ob);
}

void linklist_chuck(linklist* x) {
  if (!x) return;
  llelem* chain;
  {
    LinklistGuard g(x);
    for (llelem* e = x->head; e; e = e->next) e->thing = nullptr;
    chain = x->head;
    x->head = x->tail = nullptr;
    set_count(x, 0);
    x->cache = nullptr;
    x->pending = nullptr;
  }
  free_chain(chain);
  object_free(x);
}

// ---------------------------------------------------------------------------------------------
// Queries

int32_t linklist_getsize(linklist* x) {
  return x ? load_count(x) : 0;
}

void* linklist_getindex(linklist* x, int32_t index) {
  if (!x) return nullptr;
  LinklistGuard g(x);
  llelem* e = element_at(x, index);
  return e ? e->thing : nullptr;
}

int32_t linklist_objptr2index(linklist* x, void* p) {
  if (!x || !p) return -1;
  LinklistGuard g(x);
  int32_t i = 0;
  for (llelem* e = x->head; e; e = e->next, ++i)
    if (e->thing == p) return i;
  return -1;
}

int32_t linklist_makearray(linklist* x, void** a, int32_t max) {
  if (!x || !a) return -1;
  LinklistGuard g(x);
  if (!x->head) return -1;
  if (max < 1) return 0;
  int32_t n = 0;
  for (llelem* e = x->head; e && n < max; e = e->next) a[n++] = e->thing;
  return n;
}

int32_t linklist_makeatomarray(linklist* x, int32_t max, atom* a) {
  if (!x || !a) return -1;
  LinklistGuard g(x);
  if (!x->head) return -1;
  if (max < 1) return 0;
  int32_t n = 0;
  for (llelem* e = x->head; e && n < max; e = e->next) atom_setobj(&a[n++], e->thing);
  return n;
}

int32_t linklist_findfirst(linklist* x, void** o, linklist_cmpfn cmpfn, void* cmpdata) {
  if (o) *o = nullptr;
  if (!x || !cmpfn) return -1;
  LinklistGuard g(x);
  int32_t i = 0;
  for (llelem* e = x->head; e; e = e->next, ++i) {
    if (e->thing && cmpfn(e->thing, cmpdata)) {
      if (o) *o = e->thing;
      return i;
    }
  }
  return -1;
}

void linklist_findall(linklist* x, linklist** out, linklist_cmpfn cmpfn, void* cmpdata) {
  if (!out) return;
  *out = nullptr;
  if (!x || !cmpfn) return;
  LinklistGuard g(x);
  for (llelem* e = x->head; e; e = e->next) {
    if (!e->thing || !cmpfn(e->thing, cmpdata)) continue;
    if (!*out && !(*out = linklist_new())) return;
    linklist_append(*out, e->thing);
  }
}

int32_t linklist_findfirst_hashkey(linklist* x, void** o, void* key) {
  if (o) *o = nullptr;
  if (!x) return -1;
  LinklistGuard g(x);
  int32_t i = 0;
  for (llelem* e = x->head; e; e = e->next, ++i) {
    if (holds_key(e, key)) {
      if (o) *o = e->thing;
      return i;
    }
  }
  return -1;
}

int32_t linklist_issorted(linklist* x, linklist_cmpfn cmpfn) {
  if (!x) return 1;
  if (!cmpfn) return 0;
  LinklistGuard g(x);
  void* before = nullptr;
  for (llelem* e = x->head; e; e = e->next) {
    if (!e->thing) continue;
    if (before && !cmpfn(before, e->thing)) return 0;
    before = e->thing;
  }
  return 1;
}

namespace {

// Answers in `item` the first element from `from` on, going by `step` (&llelem::prev or
// &llelem::next), that was not removed during a walk, and caches it. The caller holds the
// list's mutex.
int32_t live_from(linklist* x, llelem* from, llelem* llelem::*step, void** item) {
  llelem* n = from;
  while (n && n->marked) n = n->*step;
  x->cache = n;
  if (item && n) *item = n->thing;
  return 0;
}

}  // namespace

// Neighbours that were removed during a walk are passed over: they are no longer elements.
int32_t linklist_prev(linklist* x, void* p, void** prev) {
  if (prev) *prev = nullptr;
  if (!x) return 0;
  LinklistGuard g(x);
  llelem* e = find_ptr(x, p);
  return live_from(x, e ? e->prev : nullptr, &llelem::prev, prev);
}

int32_t linklist_next(linklist* x, void* p, void** next) {
  if (next) *next = nullptr;
  if (!x) return 0;
  LinklistGuard g(x);
  llelem* e = find_ptr(x, p);
  return live_from(x, e ? e->next : nullptr, &llelem::next, next);
}

int32_t linklist_last(linklist* x, void** item) {
  if (item) *item = nullptr;
  if (!x) return 0;
  LinklistGuard g(x);
  return live_from(x, x->tail, &llelem::prev, item);
}

int32_t linklist_getflags(linklist* x) {
  if (!x) return 0;
  // Read under the mutex even when the list is read-only.
  zub::linklist_lock(x);
  int32_t f = x->flags;
  zub::linklist_unlock(x);
  return f;
}

int32_t linklist_getobjptrflags(linklist* x, void* p) {
  if (!x) return 0;
  LinklistGuard g(x);
  llelem* e = find_ptr(x, p);
  return e ? e->flags : 0;
}

int32_t linklist_isiterating(linklist* x) {
  return x ? x->iterating.load(std::memory_order_acquire) : 0;
}

int32_t linklist_match(void* a, void* b) {
  return a == b;
}

// ---------------------------------------------------------------------------------------------
// Adding and placing

int32_t linklist_append(linklist* x, void* o) {
  if (!x) return -1;
  llelem* e = new_element(o);
  if (!e) return -1;
  LinklistGuard g(x);
  link_before(x, e, nullptr);
  return load_count(x);
}

int32_t linklist_insertindex(linklist* x, void* o, int32_t index) {
  if (!x) return -1;
  llelem* e = new_element(o);
  if (!e) return -1;
  LinklistGuard g(x);
  if (index < 0) index = 0;
  llelem* before = element_at(x, index);
  if (!before) index = load_count(x);
  link_before(x, e, before);
  return index;
}

int32_t linklist_insert_sorted(linklist* x, void* o, linklist_cmpfn cmpfn) {
  if (!x || !cmpfn) return -1;
  llelem* e = new_element(o);
  if (!e) return -1;
  LinklistGuard g(x);
  int32_t i = 0;
  llelem* before = x->head;
  for (; before; before = before->next, ++i)
    if (before->thing && cmpfn(o, before->thing)) break;
  link_before(x, e, before);
  return i;
}

static llelem* insert_by_ref(linklist* x, void* o, void* objptr, bool after) {
  if (!x) return nullptr;
  llelem* e = new_element(o);
  if (!e) return nullptr;
  LinklistGuard g(x);
  llelem* ref = find_ptr(x, objptr);
  if (!ref) {
    g.unlock();
    sysmem_freeptr(e);
    return nullptr;
  }
  if (after)
    link_after(x, e, ref);
  else
    link_before(x, e, ref);
  return e;
}

llelem* linklist_insertafterobjptr(linklist* x, void* o, void* objptr) {
  return insert_by_ref(x, o, objptr, true);
}

llelem* linklist_insertbeforeobjptr(linklist* x, void* o, void* objptr) {
  return insert_by_ref(x, o, objptr, false);
}

void linklist_append_unique(linklist* x, void* o) {
  if (!x) return;
  llelem* e = new_element(o);
  if (!e) return;
  LinklistGuard g(x);
  if (find_ptr(x, o)) {
    g.unlock();
    sysmem_freeptr(e);
    return;
  }
  link_before(x, e, nullptr);
}

int32_t linklist_substitute(linklist* x, void* p, void* newp) {
  if (!x) return 0;
  LinklistGuard g(x);
  if (llelem* e = find_ptr(x, p)) e->thing = newp;
  return 0;
}

static llelem* move_by_ref(linklist* x, void* o, void* objptr, bool after) {
  if (!x) return nullptr;
  LinklistGuard g(x);
  llelem* e = find_ptr(x, o);
  llelem* ref = find_ptr(x, objptr);
  if (!e || !ref) return nullptr;
  if (e == ref) return e;
  unchain(x, e);
  if (after)
    link_after(x, e, ref);
  else
    link_before(x, e, ref);
  return e;
}

llelem* linklist_moveafterobjptr(linklist* x, void* o, void* objptr) {
  return move_by_ref(x, o, objptr, true);
}

llelem* linklist_movebeforeobjptr(linklist* x, void* o, void* objptr) {
  return move_by_ref(x, o, objptr, false);
}

int32_t linklist_swap(linklist* x, int32_t a, int32_t b) {
  if (!x) return -1;
  LinklistGuard g(x);
  llelem* ea = element_at(x, a);
  llelem* eb = element_at(x, b);
  if (!ea || !eb) return -1;
  void* t = ea->thing;
  ea->thing = eb->thing;
  eb->thing = t;
  return 0;
}

void linklist_reverse(linklist* x) {
  if (!x) return;
  LinklistGuard g(x);
  for (llelem* e = x->head; e;) {
    llelem* next = e->next;
    e->next = e->prev;
    e->prev = next;
    e = next;
  }
  llelem* h = x->head;
  x->head = x->tail;
  x->tail = h;
}

void linklist_rotate(linklist* x, int32_t i) {
  if (!x) return;
  LinklistGuard g(x);
  int64_t n = load_count(x);
  if (n < 2 || i == 0) return;
  // Rotating by the count gives the list back unchanged, so only the remainder is moved.
  int64_t k = int64_t(i) % n;
  if (k < 0) k += n;  // moving the first to the end m times = moving the last to the front n-m
  for (; k > 0; --k) {
    llelem* e = x->tail;
    unchain(x, e);
    link_before(x, e, x->head);
  }
}

void linklist_shuffle(linklist* x) {
  if (!x) return;
  LinklistGuard g(x);
  int32_t n = load_count(x);
  if (n < 1) return;
  std::vector<llelem*> at;
  try {
    at.reserve(size_t(n));
  } catch (const std::bad_alloc&) {
  }
  if (at.capacity() >= size_t(n)) {
    for (llelem* e = x->head; e; e = e->next) at.push_back(e);
    for (int32_t i = 0; i < n; ++i) {
      llelem* b = at[size_t(uint32_t(rerand()) % uint32_t(n))];
      std::swap(at[size_t(i)]->thing, b->thing);
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      llelem* b = element_at(x, int32_t(uint32_t(rerand()) % uint32_t(n)));
      std::swap(element_at(x, i)->thing, b->thing);
    }
  }
}

void linklist_sort(linklist* x, linklist_cmpfn cmpfn) {
  if (!x || !cmpfn) return;
  LinklistGuard g(x);
  merge_sort(x, cmpfn);
}

// ---------------------------------------------------------------------------------------------
// Removing

int32_t linklist_deleteindex(linklist* x, int32_t index) {
  return x ? remove_at(x, index, true) : -1;
}

int32_t linklist_chuckindex(linklist* x, int32_t index) {
  return x ? remove_at(x, index, false) : -1;
}

int32_t linklist_deleteobject(linklist* x, void* o) {
  return remove_object(x, o, true);
}
int32_t linklist_chuckobject(linklist* x, void* o) {
  return remove_object(x, o, false);
}
int32_t linklist_deleteptr(linklist* x, llelem* p) {
  return remove_record(x, p, true);
}
int32_t linklist_chuckptr(linklist* x, llelem* p) {
  return remove_record(x, p, false);
}

void linklist_deleteobjrange(linklist* x, void** objs) {
  if (!x || !objs || !objs[0]) return;
  int32_t n = 0;
  while (objs[n]) ++n;
  ReleaseQueue q;
  {
    LinklistGuard g(x);
    llelem* e = find_ptr(x, objs[0]);
    for (; e && n > 0; --n) {
      llelem* next = e->next;
      q.add(e->thing, release_rule(x->flags, e->flags));
      remove_element(x, e);
      e = next;
    }
  }
  q.run();
}

void linklist_clear(linklist* x) {
  if (!x) return;
  ReleaseQueue q;
  llelem* chain;
  {
    LinklistGuard g(x);
    chain = x->head;
    for (llelem* e = chain; e; e = e->next) {
      q.add(e->thing, release_rule(x->flags, e->flags));
      e->thing = nullptr;
    }
    x->head = x->tail = nullptr;
    set_count(x, 0);
    x->cache = nullptr;
    x->pending = nullptr;
    if (chain && x->iterating.load(std::memory_order_acquire) > 0) {
      // Running walks still step through these records: they are kept, marked, until the last
      // walk ends. Walks that reach the end of this chain go on into older kept records, all of
      // them without objects.
      llelem* last = chain;
      for (llelem* e = chain; e; e = e->next) {
        e->marked = 1;
        last = e;
      }
      last->next = x->limbo;
      x->limbo = chain;
      x->sweep = 1;
      chain = nullptr;
      // No walk is visiting any element of the list now.
      for (linklist_walk* w = x->walks; w; w = w->link) w->current = w->saved = nullptr;
    }
  }
  free_chain(chain);
  q.run();
}

void linklist_prune(linklist* x, linklist_cmpfn fun, void* arg, int32_t flags) {
  if (!x || !fun) return;
  run_walk(
      x, WalkKind::Plain, [&](void* obj) -> intptr_t { return fun(obj, arg); },
      [&](LinklistGuard& g, linklist_walk& w, intptr_t r) {
        if (!r || !w.current) return false;
        llelem* e = w.current;
        void* obj = e->thing;
        Release rule = (flags & 1) ? Release::Keep : release_rule(x->flags, e->flags);
        remove_element(x, e);
        if (obj && rule != Release::Keep) {
          g.unlock();
          linklist_release(obj, rule);
          g.lock();
        }
        return false;
      });
}

// ---------------------------------------------------------------------------------------------
// Walks and messages

int32_t linklist_funall(linklist* x, method fun, void* arg) {
  if (!x || !fun) return 0;
  run_walk(
      x, WalkKind::Plain, [&](void* obj) { return linklist_call_fun(fun, obj, arg); },
      [](LinklistGuard&, linklist_walk&, intptr_t) { return false; });
  return 0;
}

int32_t linklist_funall_break(linklist* x, method fun, void* arg) {
  if (!x || !fun) return 0;
  bool stopped = run_walk(
      x, WalkKind::Plain, [&](void* obj) { return linklist_call_fun(fun, obj, arg); },
      [](LinklistGuard&, linklist_walk&, intptr_t r) { return r != 0; });
  return stopped ? 1 : 0;
}

void* linklist_funindex(linklist* x, int32_t i, method fun, void* arg) {
  if (!x || !fun) return nullptr;
  void* obj;
  {
    LinklistGuard g(x);
    llelem* e = element_at(x, i);
    obj = e ? e->thing : nullptr;
  }
  if (!obj) return nullptr;
  return reinterpret_cast<void*>(linklist_call_fun(fun, obj, arg));
}

void linklist_methodall(linklist* x, symbol* s, void* a1, void* a2, void* a3, void* a4, void* a5,
                        void* a6, void* a7, void* a8) {
  if (!x || !s) return;
  run_walk(
      x, WalkKind::Messages,
      [&](void* obj) {
        // An element whose object was freed behind the list's back is not sent to.
        if (!zub::object_valid(obj)) return intptr_t(0);
        return reinterpret_cast<intptr_t>(
            object_method_imp(obj, s, a1, a2, a3, a4, a5, a6, a7, a8));
      },
      [](LinklistGuard&, linklist_walk&, intptr_t) { return false; });
}

void* linklist_methodindex(linklist* x, int32_t i, symbol* s, void* a1, void* a2, void* a3,
                           void* a4, void* a5, void* a6, void* a7) {
  if (!x || !s) return nullptr;
  void* obj;
  {
    LinklistGuard g(x);
    if (x->flags & (LINKLIST_NOMESSAGES | LINKLIST_FREEPTR)) return nullptr;
    llelem* e = element_at(x, i);
    obj = e ? e->thing : nullptr;
  }
  if (!obj || !zub::object_valid(obj)) return nullptr;
  return object_method_imp(obj, s, a1, a2, a3, a4, a5, a6, a7, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Settings

void linklist_readonly(linklist* x, int32_t readonly) {
  if (!x) return;
  // A holder of the mutex finishes first.
  if (__atomic_load_n(&x->readonly, __ATOMIC_RELAXED) == 0) {
    LinklistGuard g(x);
    __atomic_store_n(&x->readonly, readonly, __ATOMIC_RELAXED);
    return;
  }
  __atomic_store_n(&x->readonly, readonly, __ATOMIC_RELAXED);
}

void linklist_flags(linklist* x, int32_t flags) {
  if (!x) return;
  LinklistGuard g(x);
  x->flags = flags;
}

int32_t linklist_objptrflags(linklist* x, void* p, int32_t flags) {
  if (!x) return 0;
  LinklistGuard g(x);
  if (llelem* e = find_ptr(x, p)) e->flags = flags;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The container classes

namespace zub {

// Defined below; hashtab.cpp adds the table and entry messages.
void container_messages_add();
void hashtab_addmessages(zubclass* table, zubclass* entry);

namespace {

enum ContainerKind { kList, kTable, kEntry, kKinds };

struct ClassSlot {
  std::atomic<zubclass*> cls{nullptr};
  messlist standin[3] = {};           // entry 0 (class), entry 1 ("classname"), end
  std::atomic<bool> complete{false};  // the class's message list is final
};

ClassSlot g_slots[kKinds];

// Guards making the records and adding the messages. Recursive: adding messages makes tables,
// which come back here on the same thread.
std::recursive_mutex g_build_mutex;
std::atomic<bool> g_records_made{false};
bool g_records_making = false;
std::atomic<bool> g_messages_done{false};
bool g_messages_building = false;

// Instances that point at a stand-in message list, with their kind.
std::mutex g_unsettled_mutex;
std::unordered_map<object*, int> g_unsettled;

template <class F>
method as_method(F* f) {
  return zub::to_method(f);
}

int kind_of(const zubclass* c) {
  for (int k = 0; k < kKinds; ++k)
    if (c && g_slots[k].cls.load(std::memory_order_acquire) == c) return k;
  return -1;
}

void make_record(ContainerKind k, const char* name, method mnew, method mfree, long size,
                 int32_t creator_type) {
  zubclass* c = class_new(name, mnew, mfree, size, nullptr, creator_type, 0);
  if (!c) return;
  c->flags |= CLASSFLAG_NOZERO;  // every constructor sets all its fields
  ClassSlot& slot = g_slots[k];
  slot.standin[0] = c->messlist[0];
  slot.standin[1] = c->messlist[1];
  slot.standin[2] = messlist{};
  slot.cls.store(c, std::memory_order_release);
}

// Moves the instances of a class whose messages are now complete onto its own message list.
void settle(ContainerKind k) {
  std::lock_guard<std::mutex> lk(g_unsettled_mutex);
  ClassSlot& slot = g_slots[k];
  zubclass* c = slot.cls.load(std::memory_order_acquire);
  slot.complete.store(true, std::memory_order_release);
  if (!c) return;
  for (auto it = g_unsettled.begin(); it != g_unsettled.end();) {
    if (it->second == k) {
      it->first->messlist = c->messlist + 1;
      it = g_unsettled.erase(it);
    } else {
      ++it;
    }
  }
}

// "methodall" and "methodindex" carry the selector and the arguments in the message's eight
// words.
void* list_methodall_message(linklist* x, symbol* s, void* a1, void* a2, void* a3, void* a4,
                             void* a5, void* a6, void* a7) {
  linklist_methodall(x, s, a1, a2, a3, a4, a5, a6, a7);
  return nullptr;
}

void* list_methodindex_message(linklist* x, intptr_t i, symbol* s, void* a1, void* a2, void* a3,
                               void* a4, void* a5, void* a6) {
  return linklist_methodindex(x, int32_t(i), s, a1, a2, a3, a4, a5, a6);
}

void add_list_messages(zubclass* c) {
  add_direct<&linklist_chuck>(c, "chuck");
  add_direct<&linklist_chuckindex>(c, "chuckindex");
  add_direct<&linklist_getsize>(c, "getsize");
  add_direct<&linklist_getindex>(c, "getindex");
  add_direct<&linklist_objptr2index>(c, "objptr2index");
  add_direct<&linklist_append>(c, "append");
  add_direct<&linklist_insertindex>(c, "insert");
  add_direct<&linklist_deleteindex>(c, "delete");
  add_direct<&linklist_clear>(c, "clear");
  add_direct<&linklist_makearray>(c, "makearray");
  add_direct<&linklist_reverse>(c, "reverse");
  add_direct<&linklist_rotate>(c, "rotate");
  add_direct<&linklist_shuffle>(c, "shuffle");
  add_direct<&linklist_swap>(c, "swap");
  add_direct<&linklist_findfirst>(c, "findfirst");
  add_direct<&linklist_findall>(c, "findall");
  add_direct<&list_methodall_message>(c, "methodall");
  add_direct<&list_methodindex_message>(c, "methodindex");
  add_direct<&linklist_sort>(c, "sort");
  add_direct<&linklist_funall>(c, "funall");
  add_direct<&linklist_funall>(c, "funallsafe");
  add_direct<&linklist_funall_break>(c, "funall_break");
  add_direct<&linklist_funindex>(c, "funindex");
  add_direct<&linklist_substitute>(c, "substitute");
  add_direct<&linklist_prev>(c, "prev");
  add_direct<&linklist_next>(c, "next");
  add_direct<&linklist_last>(c, "last");
  add_direct<&linklist_readonly>(c, "readonly");
  add_direct<&linklist_flags>(c, "flags");
  add_direct<&linklist_getflags>(c, "getflags");
  add_direct<&linklist_objptrflags>(c, "objptrflags");
  add_direct<&linklist_getobjptrflags>(c, "getobjptrflags");
  add_direct<&linklist_isiterating>(c, "isiterating");
}

}  // namespace

zubclass* linklist_class() {
  return g_slots[kList].cls.load(std::memory_order_acquire);
}
zubclass* hashtab_class() {
  return g_slots[kTable].cls.load(std::memory_order_acquire);
}
zubclass* hashtab_entry_class() {
  return g_slots[kEntry].cls.load(std::memory_order_acquire);
}

void container_classes_make() {
  if (g_records_made.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> lk(g_build_mutex);
  if (g_records_made.load(std::memory_order_relaxed) || g_records_making) return;
  g_records_making = true;
  make_record(kList, "linklist", as_method(&linklist_new), as_method(&linklist_free),
              long(sizeof(linklist)), 0);
  // A table made by name takes an optional slot count (0: the default).
  make_record(kTable, "hashtab", as_method(&hashtab_new), as_method(&hashtab_free),
              long(sizeof(hashtab)), ATYPE_OPT_LONG);
  // Entries are made by their tables only.
  make_record(kEntry, "hashtab_entry", as_method(&hashtab_entry_new),
              as_method(&hashtab_entry_free), long(sizeof(hashtab_entry)), ATYPE_CANT);
  g_records_making = false;
  g_records_made.store(true, std::memory_order_release);
}

void container_messages_add() {
  if (g_messages_done.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> lk(g_build_mutex);
  if (g_messages_done.load(std::memory_order_relaxed) || g_messages_building) return;
  container_classes_make();
  zubclass* list = linklist_class();
  zubclass* table = hashtab_class();
  zubclass* entry = hashtab_entry_class();
  if (!list || !table || !entry) return;
  g_messages_building = true;
  add_list_messages(list);
  hashtab_addmessages(table, entry);
  settle(kList);
  settle(kTable);
  settle(kEntry);
  g_messages_building = false;
  g_messages_done.store(true, std::memory_order_release);
}

void container_messages_lazy() {
  if (!g_messages_done.load(std::memory_order_acquire) && obex_started()) container_messages_add();
}

object* container_alloc(zubclass* c) { return container_alloc(c, 0, nullptr); }

object* container_alloc(zubclass* c, size_t extra, void** room) {
  if (!c) return nullptr;
  auto* o = static_cast<object*>(extra ? zub::object_alloc_extra(c, extra, room) : object_alloc(c));
  if (!o) return nullptr;
  int k = kind_of(c);
  if (k < 0) return o;
  ClassSlot& slot = g_slots[k];
  if (slot.complete.load(std::memory_order_acquire)) return o;
  std::lock_guard<std::mutex> lk(g_unsettled_mutex);
  if (slot.complete.load(std::memory_order_relaxed)) {
    // Completed while it was being allocated: its final list.
    o->messlist = c->messlist + 1;
    return o;
  }
  try {
    g_unsettled.emplace(o, k);
    o->messlist = &slot.standin[1];
  } catch (const std::bad_alloc&) {
    // Untracked: it keeps the class's list as it stands now.
  }
  return o;
}

void container_forget(object* x) {
  for (int k = 0; k < kKinds; ++k) {
    if (!g_slots[k].complete.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lk(g_unsettled_mutex);
      g_unsettled.erase(x);
      return;
    }
  }
}

void linklist_append_locked(linklist* x, llelem* e) {
  link_before(x, e, nullptr);
}

llelem* linklist_element_new(void* thing) {
  return new_element(thing);
}

bool linklist_move_locked(linklist* x, llelem* e, llelem* ref, bool after) {
  if (!x || !e || !ref) return false;
  if (e == ref) return true;
  unchain(x, e);
  if (after)
    link_after(x, e, ref);
  else
    link_before(x, e, ref);
  return true;
}

bool linklist_remove_locked(linklist* x, llelem* e) {
  return remove_element(x, e);
}

}  // namespace zub

void linklist_initclass() {
  zub::container_messages_add();
}
