// Small class and object utilities: reference objects, the typed-method attribute setter, class
// flag tests, the purge flags and the cached "notify" method of the obex, attribute "touch"
// notifications, sorted symbol arrays, and error and post reports by symbol made on the main
// thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// A reference object: stands for another object, which it answers as its "decorator", so that
// every message it does not understand is handed on. Freeing it leaves the referenced object.
struct object_reference {
  object ob;
  void* referenced;
};
ZUB_API void* object_reference_new(void* x);
ZUB_API void object_reference_free(object_reference* x);
ZUB_API void* object_reference_decorator(object_reference* x);

// An attribute setter that calls the method object held by the attribute's attribute of
// attribute "typedfun" through typed dispatch (no result atom): 0, ERR_INVALID_PTR for a null
// attribute, and the error "attr_typedfun_set: no method object" without one.
ZUB_API zub_err attr_typedfun_set(void* x, void* attr, long ac, atom* av);

// Class flags.
ZUB_API long class_is_box(zubclass* c);
ZUB_API long class_is_ui(zubclass* c);
ZUB_API zub_err class_set_ui(zubclass* c);

// The obex flags word (0 without obex) and its purge flags: clocks (bit 4) and queue elements
// (bit 5) make the obex when missing (-1 when the object cannot have one); console lines (bit 6)
// only change an existing obex (-1 without).
ZUB_API long object_obex_flags_get(void* x);
ZUB_API zub_err object_obex_needsschedpurge_set(void* x, long on);
ZUB_API zub_err object_obex_needsqueuepurge_set(void* x, long on);
ZUB_API long object_obex_needsconsolepurge_get(void* x);
ZUB_API zub_err object_obex_needsconsolepurge_set(void* x, long on);
// The object's "notify" method, cached in the obex (0 when it has none).
ZUB_API method object_obex_notify_get(void* x);

// Notifies "attr_modified" with the attribute without changing it: -1 without such attribute,
// else the notification's answer. `object_attr_touch_parse` touches every attribute named in
// the text (at most 256 names) and answers -1.
ZUB_API zub_err object_attr_touch(void* x, symbol* attrname);
ZUB_API zub_err object_attr_touch_parse(void* x, const char* attrnames);

// Symbols: the sort order (nonzero when a's name is not greater than b's), a stable sort of an
// array by name, and the symbol without enclosing double quotes.
ZUB_API long symbol_compare(symbol* a, symbol* b);
ZUB_API zub_err symbolarray_sort(long ac, symbol** av);
ZUB_API symbol* symbol_stripquotes(symbol* s);

// Retired: posts the warning "object_obex_quickref obsolete".
ZUB_API void object_obex_quickref(void* x, long* numitems, symbol** items);

// Start-up step: makes and registers the "object_reference" class in "nobox".
void object_reference_initclass();
