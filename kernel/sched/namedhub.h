// Named hubs: objects of the nobox class "through", each bound to a symbol, that let senders
// and receivers meet by name instead of by patch cord. Senders hand a message to the hub; the
// hub sends it out of its outlet to every receiver connected to it.
//
// Receivers belong to schedulers. Receivers added without a scheduler hang on the hub's own
// outlet and always hear a message at once, on the sending thread. Receivers added with a
// scheduler hang on that scheduler's peer: an object of the same class and name, not bound to
// the symbol, with its own outlet, clock and queue. A message sent from one scheduler to the
// peer of another is copied, queued on the peer, and delivered by the peer's clock in the
// peer's scheduler at the sender's logical time. Sends from the main thread, between the same
// scheduler, and between two schedulers chained to the global one are delivered at once.
//
// Lifetimes: a hub lives from the first `through_new` on its name to the `through_detach` that
// drops its last reference; a peer lives while receivers of its scheduler are connected to it.
// A send holds the hub and each peer it visits for its whole length, so a receiver may add or
// remove receivers, and let go of the hub, while the message is being delivered.
//
// Threads: any thread may send. The peer list is read under the hub's read-write lock and
// changed under its write lock, but no receiver is ever called with that lock held. A peer's
// queue is guarded by the peer's own critical region. Reference counts change atomically.
// Binding a name and letting go of the last reference are serialised, so `through_new` on one
// thread and the last `through_detach` on another never meet a half-freed hub.
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"
#include "kernel/system/critical.h"
#include "kernel/system/systhread.h"

struct linklist;
struct zubclock;
struct zubscheduler;

// A hub, or the peer of a hub for one scheduler. Its one untyped outlet is its first outlet.
struct through {
  object ob;
  symbol* name;                // the symbol the hub is bound to (peers are not bound)
  int32_t refcount;            // hub: its users; peer: its receivers; changed atomically
  atom* data;                  // atoms users keep with the hub (through_newdata), or null
  int32_t datasize;            // atoms in `data`
  zubscheduler* scheduler;     // null for a hub; the scheduler a peer serves
  critical_region region;      // guards `pending` (peers only)
  linklist* pending;           // queued message copies waiting for the peer's clock, or null
  zubclock* clock;             // delivers `pending` in the peer's scheduler (peers only)
  systhread_rwlock peerslock;  // guards `peers`; made with the first peer
  linklist* peers;             // the peers of a hub, or null; the list does not free them
  // Private to the hub layer, guarded by the peer's scheduler's timer region: the peer's clock
  // is delivering its queue right now; the peer lost its last receiver meanwhile and goes when
  // that delivery ends.
  uint8_t delivering;
  uint8_t doomed;
};

// Called once the last target of a send has delivered its copy (or at once when nothing was
// queued), with the argument given to the send.
typedef void (*through_completion)(void* arg);

// The hub bound to the symbol, with one more reference: made and bound when the symbol has no
// bound object; null (and the error "<name>: already exists") when the symbol is bound to an
// object of another class.
through* through_new(symbol* s);
// Drops one reference; the last one frees the hub and unbinds its symbol.
void through_detach(through* x);

// Receivers. Without a scheduler the receiver (an object, an inlet or an outlet) is connected to
// the hub's own outlet; with one, to the outlet of that scheduler's peer, made when missing.
void through_add(through* x, zubscheduler* s, void* receiver);
void through_rm(through* x, zubscheduler* s, void* receiver);
// The hub's peer for the scheduler, or null.
through* through_findpeer(through* x, zubscheduler* s);

// Bit 0 of a send's flags: receivers that would get a queued copy get nothing instead.
enum : long { THROUGH_FLAG_NOQUEUE = 1 };

// Sending from the sender's scheduler (taken as none on the main thread). A non-null handler is
// then sent "handlesend" with the hub's name, the selector, the count and the atoms. The
// completion function runs once every queued copy was delivered, or before the send returns
// when nothing was queued.
void through_scheduler_sendit_extended(through* x, zubscheduler* sender, void* handler, long flags,
                                       symbol* s, long argc, atom* argv, through_completion done,
                                       void* done_arg);
void through_scheduler_sendit(through* x, zubscheduler* sender, void* handler, long flags,
                              symbol* s, long argc, atom* argv);
void through_scheduler_bang(through* x, zubscheduler* sender, void* handler, long flags);
void through_scheduler_int(through* x, zubscheduler* sender, void* handler, long flags, long n);
void through_scheduler_float(through* x, zubscheduler* sender, void* handler, long flags, double f);
void through_scheduler_list(through* x, zubscheduler* sender, void* handler, long flags, symbol* s,
                            long argc, atom* argv);
void through_scheduler_anything(through* x, zubscheduler* sender, void* handler, long flags,
                                symbol* s, long argc, atom* argv);

// The hub's messages: a send from the calling thread's current scheduler, without handler,
// flags or completion.
void* through_bang(through* x);
void* through_int(through* x, long n);
void* through_float(through* x, double f);
void* through_list(through* x, symbol* s, long argc, atom* argv);
void* through_anything(through* x, symbol* s, long argc, atom* argv);

// Replaces the hub's atoms by a fresh, zeroed buffer of `count` atoms (the old contents are not
// kept) and answers it; null, with a count of 0, for a count of 0 or less or when memory fails.
atom* through_newdata(through* x, long count);

// Builds the "through" class and registers it in "nobox" (once; later calls do nothing).
void through_initclass();

namespace zub {

// The "through" class, or null before through_initclass.
zubclass* through_class();
// Whether the pointer is a live hub or peer.
bool is_through(const void* x);

}  // namespace zub
