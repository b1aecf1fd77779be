#include "kernel/system/critical.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<critical_region> g_critical_global{nullptr};
// The stand-in global region, kept reachable after the scheduler records its own.
std::atomic<critical_region> g_standin{nullptr};
std::once_flag g_standin_once;

inline bool names_global(critical_region r) {
  return r == nullptr || r == reinterpret_cast<critical_region>(intptr_t(-1));
}

inline critical_region resolve(critical_region r) {
  return names_global(r) ? critical_getglobal() : r;
}

}  // namespace

critical_region critical_getglobal() {
  critical_region g = g_critical_global.load(std::memory_order_acquire);
  if (g) return g;
  std::call_once(g_standin_once, [] {
    critical_region made = nullptr;
    systhread_mutex_new(&made, SYSTHREAD_MUTEX_RECURSIVE);
    g_standin.store(made, std::memory_order_release);
    critical_region none = nullptr;
    // Succeeds only while no region is recorded. If critical_setglobal stored one after the load
    // above, that one stays and the final load returns it.
    g_critical_global.compare_exchange_strong(none, made, std::memory_order_acq_rel);
  });
  return g_critical_global.load(std::memory_order_acquire);
}

void critical_setglobal(critical_region region) {
  if (region) g_critical_global.store(region, std::memory_order_release);
}

void critical_new(critical_region* region) {
  if (!region) return;
  systhread_mutex_new(region, SYSTHREAD_MUTEX_RECURSIVE);
}

void critical_enter(critical_region region) { systhread_mutex_lock(resolve(region)); }

void critical_exit(critical_region region) { systhread_mutex_unlock(resolve(region)); }

int16_t critical_tryenter(critical_region region) {
  return int16_t(systhread_mutex_trylock(resolve(region)));
}

void critical_free(critical_region region) {
  // The global region belongs to the scheduler (or to this module) and is never freed here.
  if (names_global(region) || region == g_critical_global.load(std::memory_order_acquire) ||
      region == g_standin.load(std::memory_order_acquire))
    return;
  systhread_mutex_free(region);
}
