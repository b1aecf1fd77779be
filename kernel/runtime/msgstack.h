// Message-stack tracing: the message debugger.
//
// While tracing is on (kernel/sched/trace.h), every send from an outlet on the main thread is
// recorded on the thread's stack of nodes (sender, receiver, selector, arguments), so that a
// debugger view can show the chain of messages that led to the current one. A send through a
// connection that carries a break (a watchpoint set to stop), or any send while single-stepping,
// stops inside a nested run of the application's event loop until the user steps, continues or
// quits. While a stop is open, sends made by what runs inside it (clocks, queued elements, user
// events) deliver nothing.
//
// Stacks are kept per thread (class "msg_stack", registered in the name space "stack"), made on
// first use and kept for the life of the process; their nodes (class "msg_stack_node") live from
// the start of a send to its end. Views watch a stack by counting themselves as its clients:
// while it has clients, its nodes are registered too and the stack notifies "modified" when it
// changes. The symbol "__MSG_STACK_CURRENT__" is bound to `msg_stack_current` so that code
// outside the kernel can find it.
//
// Threads: a stack's base and top change under its mutex, so a view on the main thread can read
// any stack. An object freed while nodes name it is forgotten by them (kernel/runtime/object).
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/runtime/types.h"
#include "kernel/system/systhread.h"

struct outlet;
struct msg_stack_node;

// The most arguments a node keeps of its message.
constexpr long MSG_STACK_MAXARGS = 256;

// A thread's stack of traced sends.
struct msg_stack {
  object ob;
  systhread thread;
  int32_t clients;        // views that watch the stack
  msg_stack_node* base;   // the first, oldest send
  msg_stack_node* top;    // the newest send
  systhread_mutex mutex;  // guards base, top and the links and targets of the nodes
};

// One traced send.
struct msg_stack_node {
  object ob;
  msg_stack_node* below;  // the send that was running when this one began (null for the base)
  msg_stack_node* above;  // the send that began inside this one (null for the top)
  symbol* selector;
  int32_t count;          // arguments kept, at most MSG_STACK_MAXARGS
  atom* arguments;        // their copy (null when none)
  object* source;         // the object whose outlet sent the message
  object* destination;    // the receiver being served (an inlet stands for its owner)
  int32_t outlet_number;  // the sending outlet among the source's outlets (0 = first)
  int32_t inlet_number;   // always 0
  int32_t watchpoint;     // the number of the watchpoint on the highlighted cord, or 0
  msg_stack* stack;       // the stack it is linked on; null once popped
};

// A record of class "msg_stack_stats", made only by a direct creation with an object, two values
// and an array of doubles of which the second value is the count (at most four are kept).
struct msg_stack_stats {
  object ob;
  symbol* classname;  // the object's class name, or null
  int32_t value1;
  int32_t value2;
  int32_t count;  // doubles kept
  double values[4];
};

// Makes the classes and publishes "__MSG_STACK_CURRENT__". Start-up; later calls do nothing.
void msg_stack_init();
// The calling thread's stack, made and registered on first use. Null only when out of memory.
msg_stack* msg_stack_current();
// Pushes a node for a send to `destination` (an inlet stands for its owner) with the first
// MSG_STACK_MAXARGS atoms; answers the new top node, null when out of memory.
msg_stack_node* msg_stack_push(msg_stack* x, void* destination, symbol* s, long argc, atom* argv);
// Pops the top node and frees it.
void msg_stack_pop(msg_stack* x);

// The outlet layer's side. A traced send pushes its node (no receiver yet, the outlet's owner as
// source), marks each receiver before it is served (which may stop there) and pops at its end.
void message_debug_push_outlet(msg_stack* x, outlet* o, symbol* s, long argc, atom* argv);
void message_debug_outlet_target(msg_stack* x, void* ignored, void* connection);
void message_debug_pop_outlet(msg_stack* x, outlet* o);

// A stop: shows the debugger, highlights the cord of the top node and runs the application's
// event loop nested until the user steps, continues or quits.
void msg_stack_traceloop(msg_stack* x);

// The controls. Step: ends an open stop; the traced chain goes on to the next stop. Continue:
// ends a stop opened in single-step mode and lets the rest of the chain run past its breaks;
// tracing goes off when the chain ends.
void msg_debug_step();
void msg_debug_autocontinue();
// 1 when a stop is open in single-step mode.
int32_t msg_debug_canstep();
// 1 when tracing is on and the calling thread's stack is not empty.
int32_t msg_debug_canpause();

// 1 when the object is the source of the calling thread's base node or the receiver of any of its
// nodes; the patcher layer refuses to close or edit a patcher whose objects are on the stack.
int32_t msg_stack_contains_object(void* obj);
// The number of nodes on the calling thread's stack.
long msg_stack_objectcount();
// Highlights the cord between the node's source and receiver: answers the cord, or null.
void* msg_stack_node_hilite(msg_stack_node* node);
// The outlet's position among its owner's outlets; the owner's outlet count when it is not among
// them; 0 without owner.
long outlet_ordinal(outlet* o);

namespace zub {

// The debugger's switches.
extern std::atomic<bool> g_msg_debug_intraceloop;   // the nested loop of a stop is running
extern std::atomic<bool> g_msg_debug_stepping;      // stop before every receiver
extern std::atomic<uint8_t> g_msg_debug_wantabort;  // bit 0: abort the traced chain
extern std::atomic<bool> g_msg_debug_ignorebreaks;  // continue past breaks until the stack empties

// Whether a traced send must deliver nothing: a stop is open, or an abort is pending.
bool msg_debug_holding();
// Whether an abort of the traced chain is pending.
bool msg_debug_abort_requested();
// After a traced send delivered nothing, with the thread's send depth after it: an abort pending
// is over once no send runs on the thread.
void msg_debug_refuse(outlet* o, int32_t depth);
// Empties the calling thread's stack (a stack overflow ends every traced send).
void msg_stack_clear();
// Nodes linked on any stack (msgstack.cpp): an object freed looks at the stacks only while there
// are some, which the free sequence of every object asks in line.
extern std::atomic<long> msg_stack_linked;
// Every node of every stack that names the object names nothing from now on.
void msg_stack_forget_linked(object* obj);
// An object being freed: every node that names it names nothing from now on.
inline void msg_stack_forget(object* obj) {
  if (obj && msg_stack_linked.load(std::memory_order_acquire) != 0) msg_stack_forget_linked(obj);
}

}  // namespace zub
