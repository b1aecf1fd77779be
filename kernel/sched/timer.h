// The timer thread and the time base, and the hooks through which an outside audio engine takes
// the scheduler over.
//
// The time base counts milliseconds (a double) from its start, read from the kernel's time
// source (`zub::time_services().now_ms`, injected in tests). The timer thread asks for real-time
// priority; it sleeps until the global scheduler's earliest clock is due (5 s at most, not at
// all while MIDI input waits), then polls the scheduler itself (overdrive on) or asks the main
// thread to poll and waits 1 ms (overdrive off). Anyone who changes the head of the global
// clock list signals it (`systimer_signal`) so that it recomputes its wait.
#pragma once

#include <cstdint>

#include "kernel/api.h"

// The takeover record, published as the thing of the symbol "__takeover". The audio engine
// advances `time` from its own thread and calls `takeaction`, which polls the scheduler up to
// that time while overdrive is on.
struct sched_takeover {
  void (*takeaction)(void);        // systimer_takeaction
  void (*settakeover)(long flag);  // sched_set_takeover
  double time;                     // scheduler time, ms
  double samplesperms;             // 44.1
  double mspersample;              // 1 / 44.1
  double samplesperms2;            // 44.1
  double mspersample2;             // 1 / 44.1
  double* sparetime;               // a spare time variable of the scheduler
  intptr_t reserved;               // 0
  uint8_t* overdrive;              // the overdrive flag
};

ZUB_API double systimer_gettime(void);
ZUB_API void sched_set_takeover(long flag);
ZUB_API int32_t isr_set(int32_t flag);
ZUB_API int32_t inisr_set(int32_t flag);

// Internal calls.
double mactimer_gettime();
void systimer_settime(double time);
void mactimer_settime(double time);
void systimer_signal();
void mactimer_signal();
void systimer_pollaction();
void systimer_setinterval(double ms);
double systimer_getinterval();
void systimer_dosynctakeovertime(double tolerance);
void systimer_notifystartiovector();
void systimer_takeaction();
void sched_preempt(long oldoverdrive, long newoverdrive);
void mactimer_start();
void mactimer_stop();
// 0 when the calling thread now runs under the real-time policy.
int32_t move_pthread_to_realtime_scheduling_class();

// Start-up and shutdown: the published hooks, the timer thread.
void sched_init();
void sched_start();
void systimer_start();
void systimer_stop();

namespace zub {

// The overdrive flag: on, the timer thread polls the scheduler; off, the main thread does. The
// application's "overdrive" message calls sched_preempt before it changes the flag.
bool sched_overdrive();
void sched_setoverdrive(bool on);

// The time up to which the next poll runs (set by the timer thread when it decides to poll).
double systimer_currenttime();

// The takeover record and whether the audio engine has taken the scheduler over.
sched_takeover* sched_gettakeover();
bool sched_istakenover();

// Whether the timer thread runs, and whether it got real-time priority when it started.
bool systimer_running();
bool systimer_realtime();
// Forces the path where real-time priority is refused (for tests of the fallback).
void systimer_refuse_realtime(bool refuse);
// Number of rounds the timer thread has made (woken, waited or polled), for tests.
uint64_t systimer_rounds();

}  // namespace zub
