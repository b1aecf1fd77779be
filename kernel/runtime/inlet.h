// Inlets and proxy inlets.
//
// An object's leftmost inlet is the object itself: a cord into inlet 0 leads straight to the
// object. Every further inlet is an inlet record in the object's inlet list (the `inlets` word of
// its header); a cord into inlet N leads to the N-th record. A record forwards what it receives
// to its target: typed records call one method of the target (normally the owner), converting
// int and float between each other; untyped records pass the message on as it is, to any object
// (an outlet, for the inlet boxes of subpatchers, or a proxy).
//
// A proxy stands between an untyped record and its owner so that the owner's ordinary methods can
// ask through which inlet a message came (`proxy_getinlet`). The number is kept per thread and
// restored after each message, so nested messages through other proxies leave every owner with
// the right answer when control returns.
//
// The first record of an object whose class keeps no obex offset also holds the object's obex
// store; an object without records keeps it in an "obex_container" record that stands alone in
// the list. The store moves with the head of the list.
//
// Inlet lists are changed on the thread that builds or edits the object; the list of outlets
// connected to a record changes inside the connecting outlet's critical region (outlet.h).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct hashtab;
struct dll;
struct mobex;

// An inlet record (class "inlet", short header). The "obex_container" record has the same shape.
struct inlet {
  struct messlist* messlist;  // short header: message list and magic only
  uintptr_t magic;
  void* target;    // the object that receives what the inlet receives
  object* owner;   // the object whose inlet this is (errors are reported for it), or null
  symbol* type;    // null: untyped; else the one selector accepted
  union {
    method fn;  // the target's method for the mapped selector
    // An untyped record (private to the inlet layer): the proxy made for it, while that proxy is
    // its target, to which it passes what it receives without looking its methods up. Set where
    // a proxy takes the record, cleared when the proxy is freed or the target changes.
    struct proxy* own_proxy;
  };
  inlet* next;     // next inlet record of the owner
  // The connections that lead into this inlet, newest first, linked through `in_next`: the
  // records of the outlets' lists themselves, and any entries of inlet_notify (outlet.h).
  dll* connected;
  int16_t xpos;    // offset from the left edge of the box, kept by the box layer
  mobex* obex;     // in the first record only: the record of the owner's obex store, or null
  // How `fn` is called (zub::CallMode) and the selector it answers.
  symbol* mapped;
  uint8_t call;
};

// A proxy (class "proxy", a regular object). What a message through the proxy reads (the
// number location, the owner, the number, the cached methods and how to call them) lies together
// after two colder words: 64 bytes that one cache line holds when the record starts 16 bytes
// into a 64-byte aligned block, as the object allocator's blocks of this size do.
struct proxy {
  object ob;
  symbol* anything_map;  // when set, other messages reach the owner under this selector
  inlet* in;             // the inlet record whose target is this proxy
  int32_t* stuffloc;     // the owner's field set to `number` while a message passes, or null
  object* owner;         // the object the proxy forwards to
  int32_t number;        // the inlet number this proxy stands for
  // How each cached method is called (zub::CallMode).
  uint8_t int_call;
  uint8_t bang_call;
  uint8_t float_call;
  uint8_t list_call;
  method int_fn;  // the owner's "int", "bang", "float" and "list" methods, or null
  method bang_fn;
  method float_fn;
  method list_fn;
};

// Inlet records and lists. A null owner makes a free-standing record.
ZUB_API inlet* c_inlet_new(void* owner, void* target, symbol* type, symbol* mapped);
ZUB_API inlet* inlet_append(void* owner, void* target, symbol* type, symbol* mapped);
ZUB_API inlet* inlet_insert_after(void* owner, void* target, symbol* type, symbol* mapped,
                                  inlet* previous);
ZUB_API long inlet_count(void* x);
ZUB_API void* inlet_nth(void* x, long n);
ZUB_API void inlet_to(inlet* x, void* target);
ZUB_API void inlet_chain(inlet* x);
ZUB_API void inlet_delete(inlet* x);

// Proxies.
ZUB_API void* proxy_new(void* owner, long number, int32_t* stuffloc);
ZUB_API void* proxy_append(void* owner, long number, int32_t* stuffloc);
ZUB_API void* proxy_insert(void* owner, long number, int32_t* stuffloc, void* previous);
ZUB_API void* proxy_new_forinlet(void* owner, long number, int32_t* stuffloc, inlet* in);
ZUB_API void proxy_setinletptr(void* x, inlet* in);
ZUB_API inlet* proxy_getinletptr(void* x);
ZUB_API void proxy_delete(void* x);
// The number of the proxy through which the current message of this thread reached the object;
// 0 for the left inlet or when no proxy of the object is passing a message.
ZUB_API long proxy_getinlet(void* x);

// Start-up step: makes and registers the "proxy" class.
void proxy_initclass();

// The class methods of inlet records: what an outlet calls when a cord leads into one.
void* inlet_bang(inlet* x);
void* inlet_int(inlet* x, long n);
void* inlet_float(inlet* x, double f);
void* inlet_fixfix(inlet* x, long a, long b);
void* inlet_list(inlet* x, symbol* s, long argc, atom* argv);
void* inlet_anything(inlet* x, symbol* s, long argc, atom* argv);
// 0 when an outlet of the type may connect to the inlet, else 1.
long inlet_checkin(inlet* x, symbol* type);
// The class free function: hands the owner's store on, unlinks the record from its owner's list.
void inlet_free(inlet* x);

// Connection bookkeeping inside the connecting outlet's critical region: with a connection,
// records that the outlet connects to the inlet (an entry of its own naming the connection);
// with null, forgets the newest record of that outlet.
void inlet_notify(inlet* x, void* outlet, dll* connection);
// Posts "inlet:" and the class of the owner of each connected outlet.
void inlet_print(inlet* x);

namespace zub {

// The "inlet" and "proxy" classes (made and registered on first use).
zubclass* inlet_class();
zubclass* proxy_class();
// Whether the pointer is a live inlet record (not the obex container).
bool is_inlet(const void* x);
// The same for an object whose class was read already.
bool is_inlet_class(const zubclass* c);
// Lists a new connection of an outlet known to be live (the record in the outlet's list) as the
// inlet's entry for that outlet.
void inlet_add_connection(inlet* x, outlet* from, dll* connection);
// What a typed outlet's route reaches through the record for a send of `type` ("bang", "int" or
// "float"): while the record is untyped and passes straight to its own proxy, the proxy and its
// class's method for the type, so that a send skips the record. False otherwise.
bool inlet_proxy_route(const inlet* x, symbol* type, void** target, method* fn);
// Takes the connection, about to be freed, out of the inlet's list; forgets the outlet's newest
// entry (inlet_notify with null) when the connection was not listed.
void inlet_drop_connection(inlet* x, outlet* from, dll* connection);

}  // namespace zub
