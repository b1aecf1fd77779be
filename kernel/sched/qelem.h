// Queue elements: work that must run on the main thread (drawing, windows, dialogs, anything not
// safe on the timer thread) is put in the queue and run by the main-thread pump's queue pass.
//
// An element is set from any thread; setting an element that is already set does nothing more,
// so repeated requests for the same work coalesce into one run. The pass runs at most the queue
// throttle (10) elements and asks the pump for another pass while work remains, so that the
// main thread returns to its event loop. An element is unlinked and its set flag cleared before
// its function runs: it may set itself again, or put others at the front, while it runs.
//
// How setting stays cheap from many threads: a set claims the element with one compare-and-swap
// and pushes it on a lock-free intake stack; nothing else is taken. Everything that needs the
// queue's order (the pass, front insertion, unsetting, purging) takes the queue lock and first
// moves the intake, oldest first, to the tail of the queue proper.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// A queue element. Made by `qelem_new`, released by `qelem_free` (never as an object).
struct qelem {
  qelem* link;      // next element while queued or waiting in the intake (null at the tail)
  void* argument;   // passed to the function
  method function;  // void function(argument)
  // The set flag, widened to tell where a set element is: zub::QELEM_* below.
  std::atomic<uint32_t> state;
  std::atomic<object*> owner;  // the element is purged when this object is freed
  qelem* prev;  // previous element while in the queue proper
};

// Queue elements.
ZUB_API qelem* qelem_new(void* argument, method fn);
ZUB_API void qelem_set(qelem* q);
ZUB_API void qelem_front(qelem* q);
ZUB_API void qelem_unset(qelem* q);
ZUB_API void qelem_free(qelem* q);
// Records the owner; a non-null owner is marked so that freeing it purges the element.
// Published as the thing of the symbol "qelem_setowner" by the first `qelem_new`.
void qelem_setowner(qelem* q, object* owner);
// The same as the calls above; the idle queue is the queue itself.
ZUB_API void qelem_idleset(qelem* q);
ZUB_API void qelem_idlefront(qelem* q);
ZUB_API void qelem_idleunset(qelem* q);
ZUB_API void qelem_idlefree(qelem* q);

// The queue lock: held only for changes of the queue, never while work runs.
void qelem_critical_enter();
void qelem_critical_exit();

// The queue pass, run by the pump on the main thread.
void sched_dequeue();
// 1 when fewer than 10 elements are queued (counting up to the throttle), else 0. Runs nothing.
ZUB_API int32_t sched_idledequeue(void);
// 1 on the main thread while a queue pass runs.
ZUB_API int32_t sched_isinqueue(void);
// Answers the old throttle (also stored in *old when given) and sets the new one; -1 leaves
// it unchanged. A throttle of 0 or less runs nothing.
ZUB_API int32_t sched_setqueuethrottle(int32_t value, int32_t* old);
// Sets the disable flag (a disabled queue runs nothing); answers the old one. Published as the
// thing of the symbol "sched_disablequeue".
int32_t sched_disablequeue(int32_t flag);
// Removes every queued element owned by the object; a deferred call waiting in such an element
// is freed. Called by object freeing for objects marked as owning queue elements.
void sched_purgeqelems(object* x);
// Posts "%ld: %lx" (position, element address) for each queued element.
void sched_printqueue();
// Answers the old in-alert flag and sets it. On: Command-period is ignored at once; off: it
// stops being ignored 1,000 ms later. The file dialogs call it around their modal run.
int32_t sched_ignorecancel(int32_t flag);
// Stops ignoring Command-period.
void sched_resetcancel();

namespace zub {

// States of `qelem::state`.
enum : uint32_t {
  QELEM_IDLE = 0,     // not set
  QELEM_PENDING = 1,  // set, in the intake (or about to be pushed there)
  QELEM_QUEUED = 2,   // set, in the queue proper
};

// The pass counter that the queue pass and the redraw pass advance (read by `serialno`).
int32_t sched_passcount();
void sched_passcount_advance();
// Whether Command-period is ignored right now.
bool sched_cancelignored();
// The number of elements in the queue (the intake counted in), for tests and reports.
int32_t qelem_queuedcount();

}  // namespace zub
