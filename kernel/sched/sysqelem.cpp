/*
 * Runs queued elements' functions in the order they were set, in bounded passes. An element goes
 * from `sysqelem_set`, which appends it and asks the pump for a pass, to `sysqelem_dequeue`, which
 * takes elements out one at a time and calls them. The element's `set` flag mirrors its place in
 * the list, and after creation both change together inside `g_region`, so setting from several
 * threads queues it once. Functions run outside the region and may therefore set, unset or free
 * elements.
 */
#include "kernel/sched/sysqelem.h"

#include <mutex>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/critical.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"

namespace {

zubclass* g_sysqelem_class = nullptr;
linklist* g_sysqelem_list = nullptr;
critical_region g_region = nullptr;
std::once_flag g_sysqelem_once;

std::atomic<int32_t> g_sysqelem_throttle{1000};
std::atomic<double> g_flushperiod{33.333333};
std::atomic<double> g_lastend{0.0};

// Takes a dying element out of the queue, so that a later pass doesn't meet a freed pointer.
void sysqelem_freefn(sysqelem* x) { sysqelem_unset(x); }

void sysqelem_make_class() {
  std::call_once(g_sysqelem_once, [] {
    critical_new(&g_region);
    g_sysqelem_list = linklist_new();
    linklist_flags(g_sysqelem_list, LINKLIST_KEEP);
    zubclass* c = class_new("sysqelem", nullptr, zub::to_method(&sysqelem_freefn),
                            long(sizeof(sysqelem)), nullptr, 0);
    if (!c) return;
    // Not callable from patchers: both messages take nothing a patcher can send.
    class_addmethod(c, zub::direct_method<&sysqelem_set>(), "set", ATYPE_CANT, 0);
    class_addmethod(c, zub::direct_method<&sysqelem_unset>(), "unset", ATYPE_CANT, 0);
    class_register(gensym("nobox"), c);
    g_sysqelem_class = c;
  });
}

double now() { return zub::hook(&zub::TimeServices::now_ms)(); }

bool list_empty() {
  critical_enter(g_region);
  bool empty = linklist_getsize(g_sysqelem_list) == 0;
  critical_exit(g_region);
  return empty;
}

// Takes the first element out of the queue and clears its flag; null when the queue is empty.
sysqelem* take_first() {
  critical_enter(g_region);
  auto* x = static_cast<sysqelem*>(linklist_getindex(g_sysqelem_list, 0));
  if (x) {
    linklist_chuckindex(g_sysqelem_list, 0);
    // The flag is cleared before the function runs, so a function that sets its own element again
    // gets it appended again rather than ignored.
    x->set.store(0, std::memory_order_release);
  }
  critical_exit(g_region);
  return x;
}

}  // namespace

void sysqelem_initclass() { sysqelem_make_class(); }

sysqelem* sysqelem_new(void* argument, method fn) {
  sysqelem_make_class();
  if (!g_sysqelem_class) return nullptr;
  auto* x = static_cast<sysqelem*>(object_alloc(g_sysqelem_class));
  if (!x) return nullptr;
  x->function = fn;
  x->argument = argument;
  x->set.store(0, std::memory_order_relaxed);
  return x;
}

void sysqelem_set(sysqelem* x) {
  if (!x) return;
  // The first test spares a queued element the region. The second, inside it, decides: if two
  // threads both read 0, the later one finds 1 and doesn't append a duplicate.
  if (!x->set.load(std::memory_order_acquire)) {
    critical_enter(g_region);
    if (!x->set.load(std::memory_order_relaxed)) {
      x->set.store(1, std::memory_order_release);
      linklist_append(g_sysqelem_list, x);
    }
    critical_exit(g_region);
  }
  zub::hook(&zub::AppServices::trigger_sysqelemdequeue)();
}

void sysqelem_unset(sysqelem* x) {
  // A null region means that the queue was never made, so nothing can be in it.
  if (!x || !g_region) return;
  critical_enter(g_region);
  if (x->set.load(std::memory_order_relaxed) && linklist_chuckobject(g_sysqelem_list, x) == 0)
    x->set.store(0, std::memory_order_release);
  critical_exit(g_region);
}

void sysqelem_dequeue() {
  sysqelem_make_class();
  const int32_t throttle = g_sysqelem_throttle.load(std::memory_order_relaxed);
  const double period = g_flushperiod.load(std::memory_order_relaxed);
  zub::sched_passcount_advance();

  // With a period of -20, a pass that comes 12 ms after the last one ended is skipped, and a new
  // one is requested if work is waiting.
  if (period < 0 && now() - g_lastend.load(std::memory_order_relaxed) <= -period) {
    if (!list_empty()) zub::hook(&zub::AppServices::trigger_sysqelemdequeue)();
    return;
  }
  // An element set during the pass joins the end and can still run in it, as long as the throttle
  // allows.
  for (int32_t i = 0; throttle < 0 || i < throttle; ++i) {
    sysqelem* x = take_first();
    if (!x) {
      g_lastend.store(now(), std::memory_order_relaxed);
      return;
    }
    // The function may free the element (a deferred call frees its record and element).
    zub::invoke<void>(x->function, x->argument, x);
  }
  g_lastend.store(now(), std::memory_order_relaxed);
  if (!list_empty()) zub::hook(&zub::AppServices::trigger_sysqelemdequeue)();
}

int32_t sysqelem_setthrottle(int32_t value, int32_t* old) {
  // Since -1 only reads, a caller who wants no limit must pass another negative value, such as -2.
  int32_t was = value == -1 ? g_sysqelem_throttle.load(std::memory_order_relaxed)
                            : g_sysqelem_throttle.exchange(value, std::memory_order_relaxed);
  if (old) *old = was;
  return was;
}

namespace zub {

double sysqelem_flushperiod() { return g_flushperiod.load(std::memory_order_relaxed); }
void sysqelem_setflushperiod(double ms) { g_flushperiod.store(ms, std::memory_order_relaxed); }

int32_t sysqelem_queuedcount() {
  sysqelem_make_class();
  critical_enter(g_region);
  int32_t n = linklist_getsize(g_sysqelem_list);
  critical_exit(g_region);
  return n;
}

}  // namespace zub
