#include "kernel/sched/clock.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/liveness.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/timer.h"

namespace {

zubclass* g_clock_class = nullptr;
std::once_flag g_clock_once;

void clock_freefn(zubclock* c);

// Marks an object as owning clocks, so that freeing it purges them.
void mark_schedpurge(void* obj) {
  if (mobex* m = zub::obex_record_enforce(obj))
    std::atomic_ref<int32_t>(m->flags).fetch_or(OBEX_FLAG_SCHEDPURGE, std::memory_order_relaxed);
}

void set_owner(zubclock* c, void* obj) {
  uint64_t gen = obj ? zub::live_objects().generation(obj) : 0;
  if (gen && zub::object_valid(obj)) {
    c->owner = static_cast<object*>(obj);
    c->owner_gen = gen;
    mark_schedpurge(obj);
  } else {
    c->owner = nullptr;
    c->owner_gen = 0;
  }
}

}  // namespace

namespace zub {

void clock_initclass() {
  std::call_once(g_clock_once, [] {
    zubclass* c =
        class_new("clock", nullptr, to_method(&clock_freefn), sizeof(zubclock), nullptr, 0);
    if (!c) return;
    c->small_header = 1;
    c->obex_offset = -1;
    g_clock_class = c;
    gensym("clock_setowner")->thing = reinterpret_cast<void*>(&clock_setowner);
  });
}

zubclass* clock_class() {
  clock_initclass();
  return g_clock_class;
}

// The clock list of a scheduler is a skip list ordered by (due time, order of setting): level
// 0 is the plain list through `next` that everything else reads; upper levels only speed up the
// search for a place.
namespace {

// The list field is read without the mutex by the quick test of unsetting, so it is written
// atomically.
inline void set_list(zubclock* c, zubclock** list) {
  std::atomic_ref<zubclock**>(c->list).store(list, std::memory_order_release);
}

inline zubclock*& fwd(zubclock* c, int level) {
  return level == 0 ? c->next : c->up[level - 1];
}
inline zubclock*& head(zubscheduler* s, int level) {
  return level == 0 ? s->clocks : s->up[level - 1];
}
inline zubclock*& link(zubscheduler* s, zubclock* pred, int level) {
  return pred ? fwd(pred, level) : head(s, level);
}

// Whether a lies before b.
inline bool before(const zubclock* a, const zubclock* b) {
  return a->due < b->due || (a->due == b->due && a->seq < b->seq);
}

int random_levels(zubscheduler* s) {
  // xorshift; a level more for every two zero bits: one clock in four reaches level 1.
  uint32_t x = s->rng ? s->rng : 0x9E3779B9u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  s->rng = x;
  int levels = 1;
  while (levels < CLOCK_LIST_LEVELS && (x & 3) == 0) {
    ++levels;
    x >>= 2;
  }
  return levels;
}

}  // namespace

void clocklist_insert(zubscheduler* t, zubclock* c) {
  c->seq = ++t->seq;
  int levels = random_levels(t);
  if (levels > t->levels) t->levels = levels;
  zubclock* pred = nullptr;
  zubclock* update[CLOCK_LIST_LEVELS];
  for (int l = t->levels - 1; l >= 0; --l) {
    for (zubclock* n = link(t, pred, l); n && !before(c, n); n = link(t, pred, l)) pred = n;
    update[l] = pred;
  }
  c->levels = levels;
  for (int l = 0; l < levels; ++l) {
    zubclock*& slot = link(t, update[l], l);
    fwd(c, l) = slot;
    slot = c;
  }
  set_list(c, &t->clocks);
}

namespace {

// Unlinks the clock from every level it is on: whether it was in the list.
bool unlink_clock(zubscheduler* t, zubclock* c) {
  zubclock* pred = nullptr;
  bool found = false;
  for (int l = t->levels - 1; l >= 0; --l) {
    for (zubclock* n = link(t, pred, l); n && before(n, c); n = link(t, pred, l)) pred = n;
    if (l < c->levels) {
      zubclock*& slot = link(t, pred, l);
      if (slot == c) {
        slot = fwd(c, l);
        if (l == 0) found = true;
      }
    }
  }
  c->next = nullptr;
  return found;
}

}  // namespace

bool clocklist_remove(zubscheduler* t, zubclock* c) {
  const bool found = unlink_clock(t, c);
  set_list(c, nullptr);
  return found;
}

void clocklist_detach(zubscheduler* t, zubclock* c) {
  unlink_clock(t, c);
}

zubclock* clocklist_pophead(zubscheduler* t) {
  zubclock* c = t->clocks;
  if (!c) return nullptr;
  // The first clock is first on every level it has.
  for (int l = 0; l < c->levels; ++l) head(t, l) = fwd(c, l);
  c->next = nullptr;
  set_list(c, nullptr);
  return c;
}

void clocklist_clear(zubscheduler* t) {
  for (zubclock* c = t->clocks; c;) {
    zubclock* n = c->next;
    c->next = nullptr;
    set_list(c, nullptr);
    c = n;
  }
  for (int l = 0; l < CLOCK_LIST_LEVELS; ++l) head(t, l) = nullptr;
  t->levels = 0;
}

namespace {

// Marks a scheduler record that is a clock holder (in the magic word of its object header).
constexpr uintptr_t kClockHolderMagic = 0x636C6B68;  // "clkh"

zubscheduler* holder_of_list(zubclock** list) {
  if (!list) return nullptr;
  auto* h = reinterpret_cast<zubscheduler*>(reinterpret_cast<char*>(list) -
                                            offsetof(zubscheduler, clocks));
  return std::atomic_ref<uintptr_t>(h->ob.magic).load(std::memory_order_acquire) ==
                 kClockHolderMagic
             ? h
             : nullptr;
}

inline zubclock** list_of(zubclock* c) {
  return std::atomic_ref<zubclock**>(c->list).load(std::memory_order_acquire);
}

// Takes the clock off the holder's list if it is still there: whether it was.
bool leave_holder(zubscheduler* h, zubclock* c) {
  systhread_mutex_lock(h->mutex);
  const bool there = list_of(c) == &h->clocks;
  if (there) clocklist_remove(h, c);
  systhread_mutex_unlock(h->mutex);
  return there;
}

// Takes the clock off the list it is in. The caller holds the clock mutex of `t`, the chain
// target of the clock's scheduler: no clock joins a list meanwhile, so once off, it stays off.
void leave_list(zubscheduler* t, zubclock* c) {
  zubclock** list = list_of(c);
  if (!list) return;
  if (list == &t->clocks) {
    clocklist_remove(t, c);
  } else if (zubscheduler* h = holder_of_list(list)) {
    leave_holder(h, c);
  }
}

}  // namespace

bool clockholder_init(zubscheduler* h) {
  if (!h) return false;
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  if (systhread_mutex_new(&h->mutex, SYSTHREAD_MUTEX_NORMAL) != 0) {
    h->mutex = nullptr;
    return false;
  }
  std::atomic_ref<uintptr_t>(h->ob.magic).store(kClockHolderMagic, std::memory_order_release);
  return true;
}

void clockholder_free(zubscheduler* h) {
  if (!h || !h->mutex) return;
  systhread_mutex_lock(h->mutex);
  clocklist_clear(h);
  systhread_mutex_unlock(h->mutex);
  std::atomic_ref<uintptr_t>(h->ob.magic).store(0, std::memory_order_release);
  systhread_mutex_free(h->mutex);
  h->mutex = nullptr;
}

void clockholder_set(zubscheduler* h, zubclock* c, double due) {
  if (!h || !c) return;
  zubscheduler* t = zub::scheduler_locktarget(c->scheduler);
  leave_list(t, c);
  systhread_mutex_lock(h->mutex);
  c->time = due;
  c->due = due;
  clocklist_insert(h, c);
  systhread_mutex_unlock(h->mutex);
  systhread_mutex_unlock(t->mutex);
}

zubscheduler* clockholder_of(zubclock* c) {
  return c ? holder_of_list(list_of(c)) : nullptr;
}

void clock_insert2(zubclock* c, double time, double offset) {
  if (!c) return;
  // A time that is not a number would break the order of the list: it counts as 0.
  if (std::isnan(time)) time = 0.0;
  if (std::isnan(offset)) offset = 0.0;
  double due = time + offset;
  if (std::isnan(due)) {
    offset = 0.0;
    due = time;
  }
  zubscheduler* t = zub::scheduler_locktarget(c->scheduler);
  leave_list(t, c);
  double first = t->clocks ? t->clocks->due : 0.0;
  c->time = time;
  c->due = due;
  clocklist_insert(t, c);
  // The timer thread sleeps until the head of the global list is due: a new head wakes it to
  // recompute its wait. The signal goes out under the mutex, so it sees the new list.
  if (std::atomic_ref<int32_t>(c->scheduler->chained).load(std::memory_order_relaxed) &&
      t->clocks->due != first)
    systimer_signal();
  systhread_mutex_unlock(t->mutex);
}

}  // namespace zub

namespace {

void clock_freefn(zubclock* c) {
  // A poll of another thread may be running this very clock: its scheduler's region is held
  // for the whole poll, so taking it here waits until the clock is no longer in use. A clock
  // may outlive its scheduler; then no poll can reach it any more.
  zubscheduler* s = zub::is_scheduler(c->scheduler) ? zub::scheduler_chaintarget(c->scheduler)
                                                    : nullptr;
  critical_region region = s ? scheduler_get_timer_critical(s) : nullptr;
  if (region) critical_enter(region);
  clock_unset(c);
  if (region) critical_exit(region);
  if (c->mainthread) clock_set_mainthread(c, 0);
}

void unset_mainthread(zubclock* c) {
  if (auto* q = static_cast<qelem*>(c->mainthread)) qelem_unset(q);
}

double now_of(zubscheduler* s) {
  double t = 0.0;
  scheduler_gettime(s, &t);
  return t;
}

}  // namespace

zubclock* clock_new(void* owner, method fn) {
  return clock_new_withscheduler(owner, fn, scheduler_fromobject(owner));
}

zubclock* clock_new_withscheduler(void* owner, method fn, zubscheduler* s) {
  zubclass* cls = zub::clock_class();
  if (!cls) return nullptr;
  auto* c = static_cast<zubclock*>(object_alloc(cls));
  if (!c) return nullptr;
  c->arg = owner;
  c->fn = fn;
  c->scheduler = s ? s : scheduler_getglobal();
  set_owner(c, owner);
  return c;
}

void clock_set(zubclock* c, int32_t time) {
  zub::clock_insert2(c, double(time), 0.0);
}
void clock_fset(zubclock* c, double time) {
  zub::clock_insert2(c, time, 0.0);
}
void clock_fset2(zubclock* c, double time, double offset) {
  zub::clock_insert2(c, time, offset);
}
void clock_insert(zubclock* c, double time) {
  zub::clock_insert2(c, time, 0.0);
}

void clock_delay(zubclock* c, int32_t delay) {
  if (!c) return;
  zub::clock_insert2(c, now_of(c->scheduler) + double(delay < 0 ? 0 : delay), 0.0);
}

void clock_fdelay(zubclock* c, double delay) {
  if (!c) return;
  zub::clock_insert2(c, now_of(c->scheduler) + delay, 0.0);
}

void clock_fdelay2(zubclock* c, double delay, double offset) {
  if (!c) return;
  zub::clock_insert2(c, now_of(c->scheduler) + delay, offset);
}

void clock_unset(zubclock* c) {
  if (!c) return;
  // A clock that is not set needs no lock. One in a holder's list leaves it under the holder's
  // mutex alone, without touching its scheduler, which may be gone (a scheduler unsets only the
  // clocks of its own list when freed).
  zubclock** list = zub::list_of(c);
  zubscheduler* h = zub::holder_of_list(list);
  if (list && !(h && zub::leave_holder(h, c)) && zub::list_of(c)) {
    // In a scheduler's list, or moved meanwhile by a thread that held its scheduler's mutex.
    zubscheduler* t = zub::scheduler_locktarget(c->scheduler);
    zub::leave_list(t, c);
    systhread_mutex_unlock(t->mutex);
  }
  unset_mainthread(c);
}

void clock_unset_nolock(zubclock* c) {
  if (!c || !zub::list_of(c)) return;
  zub::leave_list(zub::scheduler_chaintarget(c->scheduler), c);
}

int32_t clock_isset_nolock(zubclock* c) {
  return c && std::atomic_ref<zubclock**>(c->list).load(std::memory_order_acquire) ? 1 : 0;
}

void clock_execute(zubclock* c) {
  if (!c) return;
  if (c->mainthread) {
    // The element calls the function with the argument on the main thread; it is owned by the
    // clock's owner, so freeing the owner removes it from the queue.
    qelem_set(static_cast<qelem*>(c->mainthread));
    return;
  }
  // An owner that was freed while the clock stayed set gets no call.
  if (c->owner && !zub::live_objects().is_same(c->owner, c->owner_gen)) return;
  eventcontext_begin(EVENTCONTEXT_CLASS_SCHEDULER, 0, 0, c->arg);
  const intptr_t word = reinterpret_cast<intptr_t>(c->arg);
  zub::call_words(c->fn, 1, &word);
  eventcontext_end();
}

void clock_set_mainthread(zubclock* c, int32_t flag) {
  if (!c) return;
  if (flag) {
    if (c->mainthread) return;
    qelem* q = qelem_new(c->arg, c->fn);
    if (!q) return;
    if (c->owner) qelem_setowner(q, c->owner);
    c->mainthread = q;
  } else if (auto* q = static_cast<qelem*>(c->mainthread)) {
    c->mainthread = nullptr;
    qelem_free(q);
  }
}

void clock_setowner(zubclock* c, object* owner) {
  if (!c) return;
  set_owner(c, owner);
  if (auto* q = static_cast<qelem*>(c->mainthread)) qelem_setowner(q, c->owner);
}

void clock_free(zubclock* c) {
  if (c) object_free(c);
}

void clock_getftime(double* time) {
  if (time) scheduler_gettime(scheduler_get(), time);
}

void clock_getftime_nocache(double* time) {
  if (time) scheduler_gettime_nocache(scheduler_get(), time);
}

double clock_gettime() {
  double t = 0.0;
  scheduler_gettime(scheduler_get(), &t);
  return t;
}

void object_getftime(void* obj, double* time) {
  if (time) scheduler_gettime(scheduler_fromobject(obj), time);
}

namespace {
// Whole milliseconds toward zero; times beyond the 32-bit range stop at its ends.
int32_t whole_ms(double t) {
  if (std::isnan(t)) return 0;
  if (t >= 2147483647.0) return INT32_MAX;
  if (t <= -2147483648.0) return INT32_MIN;
  return int32_t(t);
}
}  // namespace

int32_t gettime(void) {
  return whole_ms(clock_gettime());
}
int32_t getschedtime(void) {
  return whole_ms(clock_gettime());
}

double gettime_forobject(void* obj) {
  double t = 0.0;
  object_getftime(obj, &t);
  return t;
}

void clock_xdelay(zubclock* c, int32_t delay) {
  clock_delay(c, delay);
}
void clock_xset(zubclock* c, int32_t time) {
  clock_set(c, time);
}
void clock_xunset(zubclock* c) {
  clock_unset(c);
}
