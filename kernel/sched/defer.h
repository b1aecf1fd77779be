// Deferred calls: a function call with a receiver, a selector and atoms, made later on the main
// thread. The atoms are copied when the call is deferred. The function has the shape
// `void fn(object* receiver, symbol* s, long argc, atom* argv)`.
//
// A deferred call waits in a queue element owned by its receiver, so freeing the receiver
// removes it; an idle call (selector "idlepriority") and a call through the redraw queue have
// no owner, and when their receiver is gone by the time they run they call nothing. Whether the
// receiver is still the object it was is asked of the registry of live objects, by address and
// generation.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// On the main thread, calls the function at once and answers null; elsewhere as `defer_low`.
ZUB_API void* defer(void* ob, method fn, symbol* s, int16_t argc, atom* argv);
// The same as `defer`.
ZUB_API void* defer_medium(void* ob, method fn, symbol* s, int16_t argc, atom* argv);
// Queues the call at the tail of the queue; answers its record.
ZUB_API void* defer_low(void* ob, method fn, symbol* s, int16_t argc, atom* argv);
// Queues the call at the head of the queue; answers its record.
ZUB_API void* defer_front(void* ob, method fn, symbol* s, int16_t argc, atom* argv);
// Queues the call in the redraw queue; answers its record.
ZUB_API void* defer_sys_low(void* ob, method fn, symbol* s, int16_t argc, atom* argv);

// The symbol's text reported as an error or a post of the object, on the main thread (at once
// when called there).
ZUB_API void error_sym(void* x, symbol* s);
ZUB_API void post_sym(void* x, symbol* s);
// The deferred functions of the two.
ZUB_API void error_dosym(void* x, symbol* s, long argc, atom* argv);
ZUB_API void post_dosym(void* x, symbol* s, long argc, atom* argv);

// A deferred call record.
struct defer_record;
// Runs the call (unless its receiver is gone) and frees the record.
void defer_exec(defer_record* x);
// The record's free function: frees the copied atoms and the record's element.
void defer_free(defer_record* x);
// Start-up: interns "idlepriority".
void defer_init();

namespace zub {

// Whether the pointer is a live deferred call record.
bool defer_isrecord(const void* p);

// Shared with the scheduled calls: a copy of `argc` atoms in a new sysmem block (null for none;
// a negative count or missing atoms count as none), and the generation of a receiver in the
// registry of live objects (0 for null or for what is not a live object).
atom* atoms_copy(int16_t argc, const atom* argv, int16_t* copied);
uint64_t receiver_generation(void* receiver);
// Whether a receiver kept with its generation may be called: null, or still that live object.
bool receiver_alive(void* receiver, uint64_t generation);

// Fills the fields that deferred, scheduled and spawned call records share: the receiver with
// its generation, the selector and a copy of the atoms.
template <class Record>
void keep_call(Record* x, void* ob, symbol* s, int16_t argc, atom* argv) {
  x->receiver = static_cast<object*>(ob);
  x->generation = receiver_generation(ob);
  x->selector = s;
  int16_t copied = 0;
  x->argv = atoms_copy(argc, argv, &copied);
  x->argc = copied;
}

}  // namespace zub
