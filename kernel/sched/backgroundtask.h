// Background tasks: independent requests queued to four long-lived threads, each calling a task
// function and then a completion function on the same background thread.
//
// A request moves from the queue to the execute list when a thread takes it, and is freed once
// its completion function returned. Cancelling or joining works by the request's address: a
// request that is in neither list has finished (or never existed), and is never read.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// A queued request (a sysmem block of seven words). Both functions are called as
// fn(object, argument, request).
struct backgroundtask_request {
  intptr_t flags;  // the caller's
  intptr_t state;  // 1 queued, 2 running, 0 done
  intptr_t reserved;
  void* object;
  void* argument;
  method task;
  method completion;
};

ZUB_API long backgroundtask_execute(void* obj, void* arg, method task, method completion,
                                    void** request, long flags);
ZUB_API long backgroundtask_execute_method(void* obj, symbol* sel, long ac, atom* av,
                                           void* cbobj, symbol* cbsel, long cbac, atom* cbav,
                                           void** request, long flags);
ZUB_API long backgroundtask_cancel(void* request);
ZUB_API long backgroundtask_join(void* request);
ZUB_API void backgroundtask_purge_object(void* obj);
ZUB_API void backgroundtask_join_object(void* obj);

// Object-system shutdown: sets the exit flag, joins the four threads; queued requests are
// dropped (freed without running). Requests made afterwards are refused.
void backgroundtask_terminate();

namespace zub {

// After backgroundtask_terminate: lets the next request start the threads again (tests).
void backgroundtask_restart();
// Requests queued and running right now.
int32_t backgroundtask_pending();
// Whether backgroundtask_terminate has set the exit flag (tests).
bool backgroundtask_exiting();

}  // namespace zub
