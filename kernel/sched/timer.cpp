#include "kernel/sched/timer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>

#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/sysqelem.h"
#include "kernel/system/systhread.h"
#include "kernel/services.h"

namespace {

// The time base: the time source's reading (in nanoseconds) when the base started.
std::atomic<int64_t> g_base_ns{0};
std::atomic<bool> g_base_started{false};

// The time up to which the next poll runs.
std::atomic<double> g_current{0.0};
// Stored and reported; the loop does not read it.
std::atomic<double> g_interval{0.0};
constexpr double kMinInterval = 1.0;
constexpr double kLongestWait = 5000.0;  // ms
constexpr double kTriggerWait = 0.001;   // s: between requests to the main thread

// Start, stop and takeover are rare and may come from several threads; this keeps them apart.
// It is never held while the timer thread is joined.
std::mutex g_control;
systhread g_thread = nullptr;
std::atomic<systhread_cond> g_cond{nullptr};
std::atomic<bool> g_acquired{false};
std::atomic<bool> g_started{false};
// Each run of the timer thread has its number; a run ends as soon as the number moves on, so
// a thread being stopped can never mistake the next run's start for its own.
std::atomic<uint64_t> g_epoch{0};
std::atomic<bool> g_running{false};
std::atomic<bool> g_realtime{false};
std::atomic<bool> g_refuse_realtime{false};
std::atomic<uint64_t> g_rounds{0};

uint8_t g_overdrive = 0;
std::atomic<bool> g_takenover{false};
sched_takeover g_takeover{};
double g_sparetime = 0.0;

int64_t source_ns() {
  return int64_t(zub::hook(&zub::TimeServices::now_ms)() * 1.0e6);
}

void start_base() {
  bool expected = false;
  if (!g_base_started.load(std::memory_order_acquire)) {
    int64_t now = source_ns();
    // The first reading starts the base; a reader that lost the race keeps the winner's.
    if (g_base_started.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
      g_base_ns.store(now, std::memory_order_release);
  }
}

inline double record_time() {
  return std::atomic_ref<double>(g_takeover.time).load(std::memory_order_acquire);
}
inline void set_record_time(double t) {
  std::atomic_ref<double>(g_takeover.time).store(t, std::memory_order_release);
}

// The timer thread: sleeps until the head of the global clock list is due, then polls or asks
// the main thread to poll. It holds the global clock mutex except while it waits (the wait
// releases it) and while it polls.
void* timer_loop(void* arg) {
  const uint64_t mine = uint64_t(reinterpret_cast<uintptr_t>(arg));
  g_realtime.store(move_pthread_to_realtime_scheduling_class() == 0, std::memory_order_release);
  g_current.store(systimer_gettime(), std::memory_order_release);
  zubscheduler* g = scheduler_getglobal();
  systhread_cond cond = g_cond.load(std::memory_order_acquire);
  if (!g || !cond) return nullptr;
  systhread_mutex_lock(g->mutex);
  while (g_epoch.load(std::memory_order_acquire) == mine) {
    g_rounds.fetch_add(1, std::memory_order_relaxed);
    const bool input = zub::hook(&zub::BuiltinServices::sysmidi_haspacket)() != 0;
    const double now = systimer_gettime();
    const double wait = g->clocks ? std::min(kLongestWait, g->clocks->due - now) : kLongestWait;
    if (!input && wait > 0.0) {
      systhread_cond_timedwait(cond, g->mutex, wait / 1000.0);
      continue;
    }
    g_current.store(now, std::memory_order_release);
    if (zub::sched_overdrive()) {
      systhread_mutex_unlock(g->mutex);
      int32_t handled = zub::sched_takepoll_count(0, now);
      systhread_mutex_lock(g->mutex);
      // A poll that could run nothing (another poll held the region, a throttle of 0) would
      // leave the same clock due: wait a little instead of spinning at real-time priority.
      if (handled <= 0 && g_epoch.load(std::memory_order_acquire) == mine)
        systhread_cond_timedwait(cond, g->mutex, kTriggerWait);
    } else {
      zub::hook(&zub::AppServices::trigger_schedpoll)();
      systhread_cond_timedwait(cond, g->mutex, kTriggerWait);
    }
  }
  systhread_mutex_unlock(g->mutex);
  return nullptr;
}

}  // namespace

// The time base.

double systimer_gettime(void) {
  start_base();
  return double(source_ns() - g_base_ns.load(std::memory_order_acquire)) * 1.0e-6;
}

double mactimer_gettime() {
  return systimer_gettime();
}

// Times whose distance from now does not fit the nanosecond base (about 292 years) are refused.
static bool timer_settable(double time) {
  if (!std::isfinite(time)) return false;
  const double shift = (systimer_gettime() - time) * 1.0e6;
  return shift > -9.0e18 && shift < 9.0e18;
}

void mactimer_settime(double time) {
  if (!timer_settable(time)) return;
  double now = systimer_gettime();
  g_base_ns.fetch_add(int64_t((now - time) * 1.0e6), std::memory_order_acq_rel);
}

void systimer_settime(double time) {
  if (!timer_settable(time)) return;
  g_current.store(time, std::memory_order_release);
  mactimer_settime(time);
}

void systimer_signal() {
  if (systhread_cond c = g_cond.load(std::memory_order_acquire)) systhread_cond_signal(c);
}

void mactimer_signal() {
  systimer_signal();
}

void systimer_pollaction() {
  sched_poll(0);
}

void systimer_setinterval(double ms) {
  g_interval.store(std::max(kMinInterval, ms));
}

double systimer_getinterval() {
  return g_interval.load();
}

// The timer thread.

int32_t move_pthread_to_realtime_scheduling_class() {
  int rc = EPERM;
  if (!g_refuse_realtime.load(std::memory_order_acquire)) {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  }
  if (rc != 0) {
    // Without the privilege the thread runs on at its normal priority.
    cpost("mactimer: move_pthread_to_realtime_scheduling_class failed!\n");
    return -1;
  }
  return 0;
}

void mactimer_start() {
  std::lock_guard<std::mutex> lock(g_control);
  if (g_acquired.load(std::memory_order_acquire)) return;
  start_base();
  if (!g_cond.load(std::memory_order_acquire)) {
    // Made once and kept: other threads may signal it at any time.
    systhread_cond c = nullptr;
    if (systhread_cond_new(&c) == 0) g_cond.store(c, std::memory_order_release);
  }
  if (g_interval.load() == 0.0) g_interval.store(kMinInterval);
  const uint64_t epoch = g_epoch.fetch_add(1, std::memory_order_acq_rel) + 1;
  systhread thread = nullptr;
  int32_t rc = g_cond.load()
                   ? systhread_create(&timer_loop, reinterpret_cast<void*>(uintptr_t(epoch)), 0, 0,
                                      0, &thread)
                   : -1;
  if (rc != 0) {
    error("mactimer thread could not be created: %d", int(rc));
    thread = nullptr;
  }
  g_thread = thread;
  g_running.store(thread != nullptr, std::memory_order_release);
  g_acquired.store(true, std::memory_order_release);
}

void mactimer_stop() {
  systhread thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_control);
    if (!g_acquired.load(std::memory_order_acquire)) return;
    g_acquired.store(false, std::memory_order_release);
    thread = g_thread;
    g_thread = nullptr;
    // The end of the run is announced under the clock mutex, so the thread cannot miss it
    // between its check and its wait.
    zubscheduler* g = scheduler_getglobal();
    if (g) systhread_mutex_lock(g->mutex);
    g_epoch.fetch_add(1, std::memory_order_acq_rel);
    systimer_signal();
    if (g) systhread_mutex_unlock(g->mutex);
  }
  if (!thread) return;
  if (thread == systhread_self()) {
    // Stopped from one of its own callbacks: it ends after the poll returns.
    systhread_detach(thread);
  } else {
    systhread_join(thread, nullptr);
  }
  g_running.store(false, std::memory_order_release);
}

void systimer_start() {
  if (g_started.exchange(true, std::memory_order_acq_rel)) return;
  gensym("systimer_notifystartiovector")->thing =
      reinterpret_cast<void*>(&systimer_notifystartiovector);
  mactimer_start();
}

void sched_start() {
  systimer_start();
}

void systimer_stop() {
  if (!g_started.exchange(false, std::memory_order_acq_rel)) return;
  mactimer_stop();
}

// Audio takeover.

void systimer_dosynctakeovertime(double tolerance) {
  const double t = record_time();
  const double drift = systimer_gettime() - t;
  if (drift < -tolerance || drift > tolerance) {
    g_current.store(t, std::memory_order_release);
    mactimer_settime(t);
  }
}

void systimer_notifystartiovector() {
  systimer_dosynctakeovertime(1.0);
}

void systimer_takeaction() {
  if (!zub::sched_overdrive()) return;
  systimer_dosynctakeovertime(100.0);
  double t = record_time();
  sched_takepoll(0, &t);
}

void sched_set_takeover(long flag) {
  if (flag) {
    if (g_takenover.load(std::memory_order_acquire)) return;
    if (zub::sched_overdrive()) systimer_stop();
    set_record_time(systimer_gettime());
    g_takenover.store(true, std::memory_order_release);
  } else {
    if (!g_takenover.load(std::memory_order_acquire)) return;
    g_takenover.store(false, std::memory_order_release);
    if (zub::sched_overdrive()) {
      systimer_settime(record_time());
      systimer_start();
    }
  }
}

void sched_preempt(long oldoverdrive, long newoverdrive) {
  if (!g_takenover.load(std::memory_order_acquire)) return;
  if (oldoverdrive && !newoverdrive) {
    // The main thread polls from now on: the timer thread must run again to ask it.
    systimer_settime(record_time());
    systimer_start();
  } else if (!oldoverdrive && newoverdrive) {
    systimer_stop();
    set_record_time(systimer_gettime());
  }
}

int32_t isr_set(int32_t) {
  post("isr_set: not supported!");
  return 0;
}

int32_t inisr_set(int32_t) {
  post("inisr_set: not supported!");
  return 0;
}

// Start-up.

void sched_init() {
  g_takeover.takeaction = &systimer_takeaction;
  g_takeover.settakeover = &sched_set_takeover;
  set_record_time(0.0);
  g_takeover.samplesperms = 44.1;
  g_takeover.mspersample = 1.0 / 44.1;
  g_takeover.samplesperms2 = 44.1;
  g_takeover.mspersample2 = 1.0 / 44.1;
  g_takeover.sparetime = &g_sparetime;
  g_takeover.reserved = 0;
  g_takeover.overdrive = &g_overdrive;

  gensym("##suspend##")->thing = zub::sched_suspendoutlet();
  gensym("##_initialenable_##")->thing = reinterpret_cast<void*>(intptr_t(1));
  gensym("sched_start")->thing = reinterpret_cast<void*>(&systimer_start);
  gensym("__takeover")->thing = &g_takeover;
  gensym("sched_midipacket_scheduler")->thing =
      reinterpret_cast<void*>(&sched_midipacket_scheduler);
  gensym("sched_disablequeue")->thing = reinterpret_cast<void*>(&sched_disablequeue);
  sysqelem_initclass();
}

namespace zub {

bool sched_overdrive() {
  return std::atomic_ref<uint8_t>(g_overdrive).load(std::memory_order_acquire) != 0;
}

void sched_setoverdrive(bool on) {
  std::atomic_ref<uint8_t>(g_overdrive).store(on ? 1 : 0, std::memory_order_release);
  // A thread waiting for the main thread's poll looks again.
  systimer_signal();
}

double systimer_currenttime() {
  return g_current.load(std::memory_order_acquire);
}

sched_takeover* sched_gettakeover() {
  return &g_takeover;
}
bool sched_istakenover() {
  return g_takenover.load(std::memory_order_acquire);
}

bool systimer_running() {
  return g_running.load(std::memory_order_acquire);
}
bool systimer_realtime() {
  return g_realtime.load(std::memory_order_acquire);
}
void systimer_refuse_realtime(bool refuse) {
  g_refuse_realtime.store(refuse, std::memory_order_release);
}
uint64_t systimer_rounds() {
  return g_rounds.load(std::memory_order_relaxed);
}

}  // namespace zub
