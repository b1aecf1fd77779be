// Quit tasks: functions run once when the application quits, most recently installed first.
//
// Tasks may be installed and removed from any thread; the list is locked while it changes, but
// not while a task runs, so a running task may install or remove tasks itself.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// A quit-task function: called with its argument.
typedef void (*quittask_fn)(void* arg);

struct quittask_record {
  quittask_record* next;
  method fn;
  void* arg;
};

// Puts a new task at the front of the list and answers its record.
ZUB_API void* quittask_install(method fn, void* arg);
// Removes and frees the first task (from the front) with that function, or with that function
// and argument; nothing when there is none.
ZUB_API void quittask_remove(method fn);
ZUB_API void quittask_remove2(method fn, void* arg);
// Until the list is empty: takes the front task off, runs it and frees its record. Run once, at
// the application's shutdown.
ZUB_API void quittask_exec(void);
