// Clocks: timed callbacks. A clock, once set, calls its function with its argument when the
// logical time of its scheduler reaches the clock's time. Clocks wait in the time-ordered list
// of their scheduler's chain target (kernel/sched/scheduler.h); the poll of that scheduler runs
// them. Clocks are set and unset from any thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct zubscheduler;

// Links of a clock above the bottom level of its scheduler's ordered list: the list is a skip
// list, so that setting a clock among thousands of pending ones costs a few steps, not a walk.
constexpr int CLOCK_LIST_LEVELS = 12;

// A clock: an object with the short two-word header, then its fields. The callback's logical
// time is `time` when the clock runs on time; `due` (time plus offset) orders the list.
struct zubclock {
  struct messlist* messlist;
  uintptr_t magic;
  zubclock* next;           // next clock of the list it is in
  void* arg;                // passed to the function; usually the owner
  method fn;                // called as void fn(void* arg)
  zubclock** list;          // head word of the list it is in; null while not set
  double due;               // time + offset: the sort key
  double time;              // nominal time
  zubscheduler* scheduler;  // never null
  object* owner;            // purged with this object; null when the argument is no object
  void* mainthread;         // queue element that delivers the call on the main thread, or null
  // Kept by the list: the owner's generation (a freed owner is never called), the order of
  // setting among equal due times, and the links of the upper levels.
  uint64_t owner_gen;
  uint64_t seq;
  int32_t levels;
  zubclock* up[CLOCK_LIST_LEVELS - 1];
};

// Making and setting clocks. Times are milliseconds of the clock's scheduler.
ZUB_API zubclock* clock_new(void* owner, method fn);
ZUB_API zubclock* clock_new_withscheduler(void* owner, method fn, zubscheduler* s);
ZUB_API void clock_set(zubclock* c, int32_t time);
ZUB_API void clock_fset(zubclock* c, double time);
ZUB_API void clock_fset2(zubclock* c, double time, double offset);
// A negative delay counts as 0.
ZUB_API void clock_delay(zubclock* c, int32_t delay);
ZUB_API void clock_fdelay(zubclock* c, double delay);
ZUB_API void clock_fdelay2(zubclock* c, double delay, double offset);
ZUB_API void clock_unset(zubclock* c);

// The calling thread's current scheduler's time.
ZUB_API void clock_getftime(double* time);
ZUB_API void clock_getftime_nocache(double* time);

// The C library has a `clock_gettime`: this one keeps C++ linkage so that it never enters the
// exported symbol table under the clashing name; plug-ins get it through the name table.
double clock_gettime();

// Older calls kept for plug-ins: times truncated toward zero to whole milliseconds, the time of
// an object's scheduler, and the plain clock calls under their old names.
ZUB_API int32_t gettime(void);
ZUB_API int32_t getschedtime(void);
ZUB_API double gettime_forobject(void* obj);
ZUB_API void clock_xdelay(zubclock* c, int32_t delay);
ZUB_API void clock_xset(zubclock* c, int32_t time);
ZUB_API void clock_xunset(zubclock* c);

// Internal calls.
// As clock_fset.
void clock_insert(zubclock* c, double time);
// Unsets without taking the scheduler's clock mutex: the caller holds it. A clock in a holder's
// list is taken off under the holder's mutex, which comes after the scheduler's (the lock order
// is in kernel/sched/scheduler.h).
void clock_unset_nolock(zubclock* c);
int32_t clock_isset_nolock(zubclock* c);
// Runs the clock now: on the main thread later when it has a main-thread element.
void clock_execute(zubclock* c);
// On: the callback is delivered on the main thread through a queue element. Off: no longer.
void clock_set_mainthread(zubclock* c, int32_t flag);
// Sets the object whose free purges the clock (null: none).
void clock_setowner(zubclock* c, object* owner);
// Frees the clock (unset first). A poll of the clock's scheduler may be running the clock on
// another thread: the free then waits for that poll (it takes the scheduler's timer region, which
// a poll holds throughout), so that the callback is never called after the free returns.
// Lock order: the timer region comes before any lock a clock callback takes. Do not free a clock
// (or an object that owns clocks) while holding a lock that a callback of the same scheduler may
// take: the callback would wait for the lock and the free for the callback. From inside a
// callback of the same scheduler, on the polling thread, the free does not wait.
void clock_free(zubclock* c);
// The time of the object's scheduler.
void object_getftime(void* obj, double* time);

namespace zub {

// Sets the clock for `time` with `offset` (due at time + offset): the one path behind every set
// and delay call.
void clock_insert2(zubclock* c, double time, double offset);
// The class of clocks (made by scheduler_init).
zubclass* clock_class();
void clock_initclass();

}  // namespace zub
