// Registration, attachment and notification: how named things are shared across the system.
//
// An object is registered under a name in a name space ("box", "nobox", "dictionary", ...) and
// found by that name from anywhere. Several holders may register (or retain) the same object;
// it stays alive and registered until the last one lets go. Clients attach to a registered
// object by name and hear what it broadcasts with `object_notify` through their "notify"
// method, called as notify (client, sender's name, message, sender, data). A client may also
// subscribe to a name before anything is registered there: it is attached as soon as an object
// (of the class it asked for) registers under that name.
//
// Threads: registration, unregistration, attachment, detachment and registration counts change
// inside critical region 0 (the global region). Lookups by name take no region: they read
// entries the name-space tables publish, and read a registration record only while the registry
// of live objects vouches for it, so a lookup racing an unregistration answers null rather than
// reading a record that is being freed. Retain counts change atomically.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct hashtab;

// The registration record of a registered object (class "reg_object").
struct reg_object {
  ::object ob;
  symbol* name;
  ::object* object;  // the registered object
  int32_t count;          // holders of the registration
  hashtab* clients;       // attached clients (key and value the client); null before the first
};

// The pointer-map record of a registered object (class "reg_object_pmap"), filed under the
// object's address.
struct reg_object_pmap {
  ::object ob;
  ::object* object;
  symbol* name;
  symbol* name_space;
};

// What clients wait for under one name (class "reg_object_subscription_entry").
struct reg_object_subscription_entry {
  ::object ob;
  symbol* name_space;
  symbol* name;
  hashtab* subscribers;  // subscriber records keyed by client
};

// One client waiting under a name (class "reg_object_subscriber").
struct reg_object_subscriber {
  ::object ob;
  symbol* name_space;
  symbol* name;
  symbol* classname;  // the class the client wants; null or empty: any class
  ::object* client;
  uint64_t client_generation;  // the client's life when it subscribed (kernel/system/liveness.h)
};

// Registration. A null name registers under a fresh unique name; a null name space means
// "nobox"; the empty name unregisters. Answers the registered object (which may be another
// object already registered there, or a copy), or null when refused.
ZUB_API void* object_register(symbol* name_space, symbol* s, void* x);
// 0 when the registration ended (or the object was not registered); -1 while other holders
// keep it.
ZUB_API zub_err object_unregister(void* x);
// The object registered under the name, or null. A name "obj:<name space>:<name>" is looked up
// in its own name space, which must be the one given.
ZUB_API void* object_findregistered(symbol* name_space, symbol* s);
// The name space (when asked for) and name of a registered object: 0, or -1 when it is not
// registered.
ZUB_API zub_err object_findregisteredbyptr(symbol** name_space, symbol** s, void* x);
// "obj:<name space>:<name>" of the object registered there, or null when nothing is.
ZUB_API symbol* reg_object_singlesym(symbol* name_space, symbol* s);
// Splits a symbol "obj:<name space>:<name>": 0 with both parts when an object is registered
// there, else -1 with both outputs null.
ZUB_API zub_err reg_object_singlesym_split(symbol* ss, symbol** name_space, symbol** s);
// The table of a name space (name -> registration record), or null; never makes one.
ZUB_API hashtab* reg_object_namespace_lookup(symbol* name_space);
// The names registered in a name space, in a new array the caller frees with sysmem_freeptr;
// -1 when the name space cannot be made.
ZUB_API zub_err object_register_getnames(symbol* name_space, long* namecount, symbol*** names);

// Unique names: "u" followed by nine digits.
ZUB_API symbol* symbol_unique(void);
ZUB_API int32_t symbol_is_unique(symbol* s);

// Retain counts. A retained object survives one more `object_free` / `object_release`.
ZUB_API zub_err object_retain(void* x);
ZUB_API zub_err object_release(void* x);
// Drops one retain: 1 when the object may be freed now, else 0 (and one holder of its
// registration is let go).
ZUB_API int32_t object_release_canfree(void* x);
// Lets one holder of a registration go, never the last.
ZUB_API void object_decrement_registered(void* x);

// Attachment: the client hears the registered object's notifications.
ZUB_API void* object_attach(symbol* name_space, symbol* s, void* x);
ZUB_API zub_err object_detach(symbol* name_space, symbol* s, void* x);
ZUB_API zub_err object_attach_byptr(void* x, void* registeredobject);
// Registers the object under a unique name in the name space first when it is not registered.
ZUB_API zub_err object_attach_byptr_register(void* x, void* object_to_attach,
                                             symbol* reg_name_space);
ZUB_API zub_err object_detach_byptr(void* x, void* registeredobject);

// Subscriptions: attachment now or as soon as a matching object registers under the name.
ZUB_API void* object_subscribe(symbol* name_space, symbol* s, symbol* classname, void* x);
ZUB_API zub_err object_unsubscribe(symbol* name_space, symbol* s, symbol* classname, void* x);

// Tells one client only: its "notify" with (client, the object's name, message, object, data).
ZUB_API zub_err object_notify_specific(void* x, symbol* s, void* data, void* client);
// The self-notify flag: the object hears its own notifications.
ZUB_API zub_err object_obex_autostimulate_set(void* x, long on);
ZUB_API void object_obex_has_clients_set(void* x, long on);

// Start-up: the classes of the registration records and their symbols. Run by obex_init once
// the registered-object name spaces exist.
void reg_object_init();

namespace zub {

// Calls "notify" (sender's name, message, sender, data) of every client attached to a
// registered object, in table order. A client detached (or freed) by an earlier client's
// notification is not called; the walk ends when the sender's registration ends.
void reg_notify_clients(object* sender, symbol* msg, void* data);

// The registration record of a registered object, or null.
reg_object* reg_object_of(void* x);

// object_register(name_space, s, x) followed by object_attach_byptr(x, x): the same answers,
// notices and errors, in one hold of the region when nothing can come between the two.
void* object_register_selfattach(symbol* name_space, symbol* s, void* x);

}  // namespace zub
