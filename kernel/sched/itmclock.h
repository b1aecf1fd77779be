// itm clocks: events that a time model runs at a tick position (kernel/sched/itm.h). A regular
// clock fires once when the model reaches its position; a permanent clock sits in the model's
// permanent list and fires every time the transport passes its position. Time values
// (kernel/sched/timeobj.h) use them as their tick clocks; plug-ins use them directly.
//
// A clock goes before the first clock of larger position, so clocks of equal position fire in
// the order they were set. Clocks are set and unset from any thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct itm;
struct timeobject;

namespace zub {
struct ItmEventList;
}

// An itm clock (class "itmclock", registered in "nobox").
struct itmclock {
  object ob;
  double position;  // ticks
  method fn;        // called as void fn(void* owner) when the clock fires
  void* spare;
  void* owner;
  int32_t permanent;  // non-zero: the clock belongs in its model's permanent list
  int32_t quantum;    // ticks; a seek moves a clock with a quantum to the next multiple of it
  symbol* eventlist;  // the event list of a permanent clock; null or the empty symbol: default
  itm* model;         // the model it is installed in; null when not installed
  timeobject* timeobj;            // the time value it belongs to, or null
  int32_t startedwhilerunning;    // installed while its model's transport ran
  // Kept by the event lists, under their lock: the list the clock is in (null when none), the
  // position it was put in at and its order of setting among equal positions.
  zub::ItmEventList* list;
  double keypos;
  uint64_t seq;
};

// A new clock, not installed.
ZUB_API itmclock* itmclock_new(void* owner, void* timeobj, method fn, void* spare, long permanent);
// Position = the model's current position + the delay; the quantum is kept; installs.
ZUB_API void itmclock_delay(itmclock* x, itm* m, symbol* eventlist, double delay, long quantum);
// Position = the given one; installs.
ZUB_API void itmclock_set(itmclock* x, itm* m, symbol* eventlist, double position);
// Takes the clock out of its model's list and forgets the model.
ZUB_API void itmclock_unset(itmclock* x);
// 1 when a's position is smaller than b's, else 0.
ZUB_API long itm_compare(itmclock* a, itmclock* b);

namespace zub {

void itmclock_initclass();
// Whether the pointer is a live itm clock.
bool is_itmclock(const void* p);

}  // namespace zub
