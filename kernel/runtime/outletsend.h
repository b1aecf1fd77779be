// The send frame of the outlet layer, shared by the send functions (outletsend.cpp) and output
// substitution (outletsubst.cpp). Internal; the public calls are in outlet.h.
#pragma once

#include <cstdint>

#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/outletoverflow.h"
#include "kernel/runtime/symbol.h"

namespace zub {

// A message as the frame tells the debugger and the monitors.
struct Msg {
  symbol* s;
  long argc;
  atom* argv;
};

enum FrameWork : unsigned {
  WORK_MONITORS = 1,  // tell monitor listeners
  WORK_TRACE = 2,     // mark receivers for the debugger
  WORK_CHECKS = 4,    // stop after a receiver when an overflow unwinds
  WORK_ALL = 7,
};

// The outlet whose type and connections a send of `x` uses: its own, or while output
// substitution stands in for it, the substitute's.
inline outlet* route_of(outlet* x) {
  outlet* via = outlet_via(x);
  return via ? via : x;
}

void frame_leave(SendRecord& r);
void* frame_refuse_traced(SendRecord& r, outlet* x);
void* frame_overflow(SendRecord& r, outlet* x, bool tracing);
void frame_monitor(dll* c, const Msg& m);

// The full frame of one send: the disabled check, the debugger's hooks, the stack guard, then
// `deliver` for each connection in order, stepping over connections removed on the way.
template <typename Deliver>
inline void* send_frame(outlet* x, const Msg& traced, const Msg* monitored, unsigned work,
                        Deliver&& deliver) {
  if (!x) return nullptr;
  SendRecord& r = t_send;
  if (r.stack_limit == 0) send_record_make(r);
  if (overflow_pending() && (r.overflow || owner_disabled(x->owner))) return nullptr;
  ++r.depth;
  const bool tracing = tracing_now();
  msg_stack* stack = nullptr;
  if (tracing) {
    if (msg_debug_holding()) return frame_refuse_traced(r, x);
    stack = msg_stack_current();
    message_debug_push_outlet(stack, x, traced.s, traced.argc, traced.argv);
  }
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) <= r.stack_limit)
    return frame_overflow(r, x, tracing);

  object* owner = x->owner;
  SendFrame f{r.frames, nullptr, nullptr};
  r.frames = &f;
  for (dll* c = route_of(x)->connections; c; c = f.next) {
    f.current = c;
    f.next = c->next;
    if (monitored && (work & WORK_MONITORS) && (c->flags & DLL_FLAG_MONITOR)) {
      frame_monitor(c, *monitored);
      if (!f.current) continue;
    }
    if (tracing && (work & WORK_TRACE)) {
      message_debug_outlet_target(stack, x, c);
      if (msg_debug_abort_requested()) break;
      if (!f.current) continue;
    }
    deliver(c);
    if ((work & WORK_CHECKS) && overflow_pending() && (r.overflow || owner_disabled(owner)))
      break;
  }
  r.frames = f.up;
  if (tracing) message_debug_pop_outlet(stack, x);
  frame_leave(r);
  return reinterpret_cast<void*>(intptr_t(1));
}

// The "outlet" class's "list" method.
void* outlet_list_mess(outlet* x, symbol* s, long argc, atom* argv);

}  // namespace zub
