// Global symbols: named bindings of one object per (name, class name). Referrers attach to a
// binding and hear "globalsymbol_binding" and "globalsymbol_unbinding" (with the object as data)
// through their "notify" method when an object of that class is bound to the name or unbound
// from it; a referrer may come before anything is bound.
//
// Each binding is an object of the nobox class "globalsymbol", registered in "nobox" under a
// unique name so that referrers can attach to it, and kept in a table under "<name>_<class
// name>". A binding lives while it has references or a bound object.
//
// Threads: the table and every binding change inside one critical region, which is never held
// while a referrer is told anything or attached; any thread may use these calls.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct globalsymbol {
  object ob;
  symbol* name;
  symbol* classname;
  int32_t refcount;  // referrers (and calls telling them something right now)
  object* bound;     // or null
};

// Adds a reference to the binding (made, unbound, when missing), attaches the referrer to it and
// answers the bound object, or null. An empty name does nothing and answers null.
ZUB_API void* globalsymbol_reference(void* referrer, const char* name, const char* classname);
// Detaches the referrer and drops its reference; a binding left without references and without
// bound object goes.
ZUB_API void globalsymbol_dereference(void* referrer, const char* name, const char* classname);
// Binds the object to the name for its class: 0, or -1 for an empty name or when the name is
// taken by a binding of another class (error "<name>: already bound to a <class>").
ZUB_API long globalsymbol_bind(void* x, const char* name);
// Unbinds the name for the object's class (whichever object of that class was bound).
ZUB_API void globalsymbol_unbind(void* x, const char* name);
// Tells the referrers of the binding (name, the object's class name) the message with the data.
ZUB_API void globalsymbol_notify(void* x, const char* name, symbol* message, void* data);

// Builds the "globalsymbol" class, its table and its region (once; later calls do nothing).
void globalsymbol_initclass();

namespace zub {

// The binding for the name and class name, or null (for tests and reports).
globalsymbol* globalsymbol_find(const char* name, const char* classname);

}  // namespace zub
