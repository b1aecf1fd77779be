// Scheduled calls and schedule queues: the other direction from deferred calls.
//
// A scheduled call runs `void fn(object* receiver, symbol* s, long argc, atom* argv)` at a time
// of the receiver's scheduler, on the thread that polls that scheduler (`schedule_defer` and
// `schedule_fdefer` pass it on to the main thread with `defer` when the time comes). The atoms
// are copied. Freeing the receiver removes its pending scheduled calls; the clock's purge
// releases their records with `schedule_purgefree`.
//
// A schedule queue hands single pointer-size values from producers to a clock of the global
// scheduler, which calls `void fn(void* object, intptr_t value)` for each, at most 32 per run.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct zubclock;

// At an absolute scheduler time (a time already past runs at once).
ZUB_API void schedule(void* ob, method fn, int32_t when, symbol* s, int16_t argc, atom* argv);
ZUB_API void schedulef(void* ob, method fn, double when, symbol* s, int16_t argc, atom* argv);
// After a delay (a negative integer delay counts as 0).
ZUB_API void schedule_delay(void* ob, method fn, int32_t delay, symbol* s, int16_t argc,
                            atom* argv);
ZUB_API void schedule_fdelay(void* ob, method fn, double delay, symbol* s, int16_t argc,
                             atom* argv);
// After a delay, then on the main thread.
ZUB_API void schedule_defer(void* ob, method fn, int32_t delay, symbol* s, int16_t argc,
                            atom* argv);
ZUB_API void schedule_fdefer(void* ob, method fn, double delay, symbol* s, int16_t argc,
                             atom* argv);

// A scheduled call record.
struct schedule_record;
// The clock's function: runs the call (unless the receiver is gone) and frees the record.
void schedule_exec(schedule_record* x);
// The record's free function: frees its clock and its atoms.
void schedule_free(schedule_record* x);
// Frees a record whose clock a purge has already taken out of its list. Takes no clock mutex,
// so the purge may call it while it holds one. A pointer that is no live record is ignored.
void schedule_purgefree(void* record);

// Schedule queues. `schedule_queue` answers 0 when the value was queued (the clock is set to
// run the queue at once), -1 when the ring is full. Free a queue with `object_free`: its free
// function `schedule_queue_free` frees the clock, runs the queue once more and frees the ring.
struct schedule_queue_record;
ZUB_API schedule_queue_record* schedule_queue_new(void* obj, method fn);
ZUB_API int32_t schedule_queue(schedule_queue_record* x, intptr_t value);
void schedule_queue_free(schedule_queue_record* x);

namespace zub {

// Whether the pointer is a live scheduled call record.
bool schedule_isrecord(const void* p);
// The clock of a scheduled call record (null for anything else).
zubclock* schedule_clock(const void* record);

}  // namespace zub
