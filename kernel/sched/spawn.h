// Spawned tasks: a step function run again and again on the main thread until it answers that
// it is done. A step answers 0 to run again in a later queue pass, a number of milliseconds to
// run again that much later, or a negative number to end; the task also ends when it is killed
// or its receiver is gone. When it ends its completion function is called once, with the spawn
// record in the receiver's place.
//
// Step: `long step(object* receiver, symbol* s, long argc, atom* argv)`; completion:
// `void done(spawn_record* x, symbol* s, long argc, atom* argv)`. The atoms are copied.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct spawn_record;

// Starts the task: its first step runs in a queue pass, put at the head of the queue when
// `front` is non-zero, else at the tail. Answers the record.
ZUB_API spawn_record* spawn_new(void* ob, method step, method done, symbol* s, int16_t argc,
                                atom* argv, int16_t front);
// The task ends at its next step (null, or a task that has ended already: nothing).
ZUB_API void spawn_kill(spawn_record* x);

// The element's function: one step.
void spawn_exec(spawn_record* x);
// The clock's function: queues the next step.
void spawn_tick(spawn_record* x);
// The record's free function: frees the element and the clock, calls the completion function,
// frees the atoms.
void spawn_free(spawn_record* x);

namespace zub {

// Whether the pointer is a live spawn record; its last step's answer (0 for anything else).
bool spawn_isrecord(const void* p);
int32_t spawn_lastresult(const void* p);

}  // namespace zub
