#include "kernel/sched/itmclock.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/itm.h"
#include "kernel/sched/itmlist.h"

namespace {

std::atomic<zubclass*> g_itmclock_class{nullptr};

void itmclock_free(itmclock* x) { itmclock_unset(x); }

// Puts the clock into its model's lists: a permanent clock into the list of its event list, in
// position order, then the permanent clock is set for the first permanent event from the current
// position; a regular clock into the regular list, then the tick clock is set for the first
// event. The positions the model answers are read before the lists are locked, since an outside
// clock source answers them.
// The position (and the quantum of a delay) change under the lock: the lists are ordered by them.
void itmclock_install(itmclock* x, itm* m, symbol* eventlist, double pos, const int32_t* quantum) {
  if (std::isnan(pos)) pos = 0.0;
  if (x->permanent) {
    const double now = itm_getticks(m);
    zub::itm_events_lock();
    if (x->list) x->list->remove(x);
    x->position = pos;
    if (quantum) x->quantum = *quantum;
    zub::ItmEventList* list = zub::itm_permlist_locked(m, eventlist);
    x->eventlist = eventlist;
    list->insert(x);
    std::atomic_ref<itm*>(x->model).store(m, std::memory_order_release);
    if (itmclock* e = m->permanent->first_from(now)) zub::itm_pokeperm_locked(m, e);
    zub::itm_events_unlock();
    return;
  }
  const int32_t running = itm_getstate(m) > 0 ? 1 : 0;
  zub::itm_events_lock();
  if (x->list) x->list->remove(x);
  x->position = pos;
  if (quantum) x->quantum = *quantum;
  x->startedwhilerunning = running;
  m->regular->insert(x);
  std::atomic_ref<itm*>(x->model).store(m, std::memory_order_release);
  zub::itm_poke_first_locked(m);
  zub::itm_events_unlock();
}

itm* model_or_global(itm* m) {
  if (m && zub::is_itm(m)) return m;
  return itm_getglobal();
}

}  // namespace

namespace zub {

void itmclock_initclass() {
  if (g_itmclock_class.load(std::memory_order_acquire)) return;
  zubclass* c = class_new("itmclock", nullptr, zub::to_method(&itmclock_free), sizeof(itmclock),
                          nullptr, 0);
  if (!c) return;
  class_register(gensym("nobox"), c);
  g_itmclock_class.store(c, std::memory_order_release);
}

bool is_itmclock(const void* p) {
  zubclass* c = g_itmclock_class.load(std::memory_order_acquire);
  return p && c && object_valid(p) && object_class(const_cast<void*>(p)) == c;
}

}  // namespace zub

itmclock* itmclock_new(void* owner, void* timeobj, method fn, void* spare, long permanent) {
  zubclass* c = g_itmclock_class.load(std::memory_order_acquire);
  if (!c) {
    itm_initclass();
    c = g_itmclock_class.load(std::memory_order_acquire);
  }
  if (!c) return nullptr;
  auto* x = static_cast<itmclock*>(object_alloc(c));
  if (!x) return nullptr;
  x->owner = owner;
  x->timeobj = static_cast<timeobject*>(timeobj);
  x->fn = fn;
  x->spare = spare;
  x->permanent = permanent ? 1 : 0;
  return x;
}

void itmclock_delay(itmclock* x, itm* m, symbol* eventlist, double delay, long quantum) {
  if (!x || !(m = model_or_global(m))) return;
  const int32_t q =
      quantum > INT32_MAX ? INT32_MAX : quantum < INT32_MIN ? INT32_MIN : int32_t(quantum);
  itmclock_install(x, m, eventlist, itm_getticks(m) + (std::isnan(delay) ? 0.0 : delay), &q);
}

void itmclock_set(itmclock* x, itm* m, symbol* eventlist, double position) {
  if (!x || !(m = model_or_global(m))) return;
  itmclock_install(x, m, eventlist, position, nullptr);
}

void itmclock_unset(itmclock* x) {
  if (!x) return;
  zub::itm_events_lock();
  if (x->list) x->list->remove(x);
  std::atomic_ref<itm*>(x->model).store(nullptr, std::memory_order_release);
  zub::itm_events_unlock();
}

long itm_compare(itmclock* a, itmclock* b) {
  if (!a || !b) return 0;
  return a->position < b->position ? 1 : 0;
}
