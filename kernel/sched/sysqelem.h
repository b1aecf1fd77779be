// The redraw queue: low-priority main-thread work (drawing, above all) run by the pump's redraw
// pass, at most the throttle (1,000) elements per pass, and no more often than the flush period.
// Its elements are objects of the class "sysqelem" (name space "nobox"); their function is
// called with (argument, element).
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/runtime/types.h"

struct sysqelem {
  object ob;
  method function;  // void function(argument, element)
  void* argument;
  std::atomic<int32_t> set;  // 1 while in the queue
};

// Makes the class, the queue and its critical region (run by sched_init; sysqelem_new makes them
// on first use too).
void sysqelem_initclass();
// A new element, not set.
sysqelem* sysqelem_new(void* argument, method fn);
// When not set: marks it set and appends it. Then asks the pump for a redraw pass.
void sysqelem_set(sysqelem* x);
// When in the queue: removes it and clears the flag.
void sysqelem_unset(sysqelem* x);
// The redraw pass, run by the pump on the main thread.
void sysqelem_dequeue();
// Answers the old throttle (also stored in *old when given) and sets the new one; -1 leaves it
// unchanged. 0 runs nothing; a negative throttle sets no limit.
int32_t sysqelem_setthrottle(int32_t value, int32_t* old);

namespace zub {

// The flush period in milliseconds (33.333333 at start): the program object's "refreshrate"
// and the preference of that name set it, as 1,000 / Hz. With a positive period the pump keeps
// redraw passes that far apart; with a negative one the pass itself skips until its magnitude
// has passed since the last pass ended.
double sysqelem_flushperiod();
void sysqelem_setflushperiod(double ms);
// The number of elements in the redraw queue.
int32_t sysqelem_queuedcount();

}  // namespace zub
