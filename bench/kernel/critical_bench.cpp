// Cost of entering and leaving a critical region nobody else holds: the price every scheduler
// poll, registration and patch-cord change pays.
#include <benchmark/benchmark.h>

#include "kernel/system/critical.h"
#include "kernel/system/systhread.h"

namespace {

void BM_CriticalEnterExit(benchmark::State& state) {
  critical_region r = nullptr;
  critical_new(&r);
  for (auto _ : state) {
    critical_enter(r);
    critical_exit(r);
  }
  critical_free(r);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CriticalEnterExit);

void BM_CriticalEnterExitGlobal(benchmark::State& state) {
  for (auto _ : state) {
    critical_enter(nullptr);
    critical_exit(nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CriticalEnterExitGlobal);

void BM_MutexLockUnlock(benchmark::State& state) {
  systhread_mutex m = nullptr;
  systhread_mutex_new(&m, SYSTHREAD_MUTEX_NORMAL);
  for (auto _ : state) {
    systhread_mutex_lock(m);
    systhread_mutex_unlock(m);
  }
  systhread_mutex_free(m);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MutexLockUnlock);

}  // namespace
