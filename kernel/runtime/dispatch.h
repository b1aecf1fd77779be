// Message dispatch: how a message (a selector and its arguments) reaches a method.
//
// Typed dispatch (`typedmess`, `typedmess_lookup` + `typedmess_fun`) carries atoms: it finds the
// method by selector, checks and converts the atoms against the method's signature and calls it
// with them as real parameters. Direct dispatch (`object_method`) carries up to eight
// pointer-size words and hands them to the method as they are. Both fall back, in a fixed order,
// to attributes reached by messages, registered-object selectors ("obj:..."), "anything",
// delegation ("decorator") and defaults; both serve new-style objects (marker "obex" before
// their message list), legacy objects and objects of the outside matrix library (marker "KYV!").
//
// Every call goes through the call unit (kernel/runtime/callunit.h), which says how methods are
// declared. Dispatch allocates nothing and takes no lock of its own: the one shared structure it
// consults is the registry of live objects (one short spin lock per check), so that whether an
// object is still alive is never read from memory that may have been freed.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// Typed dispatch. The method's pointer-size result; 0 when the message is not understood or its
// arguments are refused.
ZUB_API void* typedmess(void* x, symbol* s, long argc, atom* argv);
// The entry that answers the selector, or null after reporting. With `exact` nonzero the
// registered-object and "anything" fallbacks are skipped.
ZUB_API messlist* typedmess_lookup(void* x, symbol* s, long exact);
// Calls an entry found by typedmess_lookup: converts the atoms by its signature and calls it.
ZUB_API void* typedmess_fun(void* x, messlist* m, symbol* s, long argc, atom* argv);

// Direct dispatch with up to eight pointer-size arguments; 0 when nothing answers. Plug-ins
// reach the exported variadic `object_method (x, s, ...)`, which reads eight words (defined in
// dispatch.cpp, not declared here); C++ callers get the template at the end of this header,
// which pads the words with zeros so that no method reads a word its caller did not pass.
ZUB_API void* object_method_imp(void* x, symbol* s, void* a1, void* a2, void* a3, void* a4,
                                void* a5, void* a6, void* a7, void* a8);

// Typed calls that answer through a result atom: 0 when called, -1 when not understood, refused
// or not callable that way.
ZUB_API zub_err object_method_typed(void* x, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API zub_err object_method_typedfun(void* x, messlist* m, symbol* s, long argc, atom* argv,
                                       atom* rv);

// Function lookups.
ZUB_API method object_getmethod(void* x, symbol* s);     // method_false when none
ZUB_API method my_object_getmethod(void* x, symbol* s);  // null when none
ZUB_API method object_method_direct_getmethod(void* x, symbol* s);
ZUB_API void* object_method_direct_getobject(void* x, symbol* s);
// The function bound to the selector in the object's message list, without fallbacks. When there
// is none: getfn reports "doesn't understand" and answers nullfn, egetfn answers nullfn, zgetfn
// null. An invalid object is reported as corrupt and answers nullfn.
ZUB_API method getfn(void* x, symbol* s);
ZUB_API method egetfn(void* x, symbol* s);
ZUB_API method zgetfn(void* x, symbol* s);
// The entry that direct dispatch calls: the standard no-method entry for an invalid object or a
// class without message list, the standard free entry for "free", the object's own method for
// classes with per-object methods, else the class's entry (null when absent).
ZUB_API messlist* object_mess(void* x, symbol* s);
// An entry found by scanning the object's message list from entry 1, or null.
ZUB_API messlist* getml(void* x, symbol* s);
// The method object for the selector: the object's own, else its class's.
ZUB_API void* object_getmethod_object(void* x, symbol* s);
// The typed wrapper for the selector: for classes with per-object methods the object's own
// first, then the class's.
ZUB_API messlist* object_typedwrapper_get(void* x, symbol* s);

// Functions that answer null, 0 and 1 whatever they are given (direct type: object and eight
// words). nullfn is the "not understood" answer of getfn and egetfn, method_false that of the
// other lookups.
ZUB_API void* nullfn(void* x, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                     intptr_t);
ZUB_API void* method_false(void* x, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                           intptr_t, intptr_t);
ZUB_API void* method_true(void* x, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          intptr_t, intptr_t);

// Attributes through messages.
// The accessor that answers a message named after an attribute (its setter) or "get" + its name
// (its getter, *isget = 1); null when none or when the class has CLASSFLAG_NOATTRMESSAGES.
ZUB_API method object_attr_method(void* x, symbol* s, void** attr, long* isget);
ZUB_API void* object_attr_get(void* x, symbol* attrname);
ZUB_API void* object_attr_gettarget(void* x, symbol* attrname);
ZUB_API long object_attr_usercanget(void* x, symbol* attrname);
ZUB_API long object_attr_usercanset(void* x, symbol* attrname);
// Reads the value: when *argc is nonzero and *argv non-null the caller's array is filled, else
// the getter allocates the atoms (free them with sysmem_freeptr). -1 when the attribute or its
// getter is missing, ERR_INVALID_PTR for null out pointers.
ZUB_API zub_err object_attr_getvalueof(void* x, symbol* attrname, long* argc, atom** argv);
// Writes the value, marks the attribute changed and notifies "attr_modified".
ZUB_API zub_err object_attr_setvalueof(void* x, symbol* attrname, long argc, atom* argv);
// The gimme method behind "get" + name messages: sends the value out of the object's "dumpout".
ZUB_API void* object_attr_getdump(void* x, symbol* s, long argc, atom* argv);
// The attribute names of the object: its class's, then its own that the class does not have, in
// a new array (free it with sysmem_freeptr; null when there are none).
ZUB_API zub_err object_attr_getnames(void* x, long* argc, symbol*** argv);

// The value protocol ("getvalueof" / "setvalueof").
ZUB_API zub_err object_getvalueof(void* x, long* ac, atom** av);
ZUB_API zub_err object_setvalueof(void* x, long ac, atom* av);
ZUB_API zub_err object_getvalueof_ext(void* x, long* ac, atom** av, void* extra);
ZUB_API zub_err object_setvalueof_ext(void* x, long ac, atom* av, void* extra);
// One symbol "object (<class name>)", in the caller's array when *ac is nonzero and *av set,
// else in a new one-atom array.
ZUB_API zub_err object_getvalueof_default(void* x, long* ac, atom** av);

// The newest-object variable: the object most recently answered by a creator called through the
// new-object receiver. Typed dispatch writes it; the application publishes its address in the
// binding of "g_zub_newest".
extern void* g_zub_newest;

namespace zub {

// The standard message-list entries. `obex_init` fills them with
// `dispatch_standard_entries_init` at start-up; until then they are empty (null selector and
// function) and dispatch treats them as absent.
struct StandardEntries {
  messlist nonmethod;        // "nonmethod": method_false, no signature
  messlist free;             // "free": frees the object (object_free)
  messlist attr_getdump;     // "g_mess_attr_getdump": object_attr_getdump, gimme
  messlist attr_setvalueof;  // "g_mess_attr_setvalueof": object_attr_setvalueof, gimme
};
StandardEntries& standard_entries();
// Fills the four entries (selectors, functions, signatures). The functions are gimme-shaped or
// direct-shaped wrappers of the functions named above, so that the call unit calls each with its
// exact type.
void dispatch_standard_entries_init();

// The new-object receiver: the object whose message list holds the creators of the legacy object
// boxes. Typed dispatch calls its methods without an object argument and records their result in
// g_zub_newest. Set by the application's start-up; null until then. The receiver is a static
// object: setting it marks it live (object_mark_live) when the registry does not know it yet,
// and clearing or replacing it marks dead what was marked here.
void* newobj_receiver();
void newobj_receiver_set(void* x);

// typedmess_lookup in its normal mode, telling in `*keep` whether the entry found may be kept
// for the pair of object and selector as long as lookup_epoch() (class.h), read before the call,
// stays the same: true for an entry of the object's class that typed dispatch calls as it is,
// or its "anything" method when neither a method nor an attribute answers the selector; false
// for attribute accessors, registered-object selectors, per-object methods, typed wrappers, the
// new-object receiver and objects of other kinds, whose answers are looked up each time.
messlist* typedmess_lookup_keepable(void* x, symbol* s, bool* keep);

// Calls an entry that typedmess_lookup_keepable kept for the object and the selector, and that
// is not a gimme method, as typedmess_fun would: a method of no parameters given no atoms, and
// one of a single long or float given one atom of that type, are called straight; any other
// call converts the atoms through typedmess_fun.
void* call_kept_typed(void* x, messlist* m, symbol* s, long argc, atom* argv);

// Calls the entry's method on the object with pointer-size words, in the shape its signature
// declares: gimme methods as (x, s, argc, argv), gimme-back ones with the result atom too,
// methods of integer-class parameters with exactly those, anything else as a direct method of
// eight words. 0 for a null entry or function.
intptr_t call_method_words(void* x, const messlist* m, const intptr_t a[8]);

namespace dispatch_detail {
template <typename T>
inline void* to_word(T v) {
  static_assert(!std::is_floating_point_v<T>,
                "object_method carries pointer-size words only: doubles need a typed call");
  if constexpr (std::is_pointer_v<T>) {
    return const_cast<void*>(reinterpret_cast<const void*>(v));
  } else if constexpr (std::is_null_pointer_v<T>) {
    return nullptr;
  } else {
    return reinterpret_cast<void*>(static_cast<intptr_t>(v));
  }
}
}  // namespace dispatch_detail

// Calls f(attr, ctx) once for each attribute object_attr_get answers for the names
// object_attr_getnames gives: the object's own attributes and the class's it does not hide, in
// no set order. False, with nothing called, when the class answers names or attributes through
// its own "attr_getnames" or "attr_get" method (the caller then asks by name).
bool each_attribute(void* x, void (*f)(void* attr, void* ctx), void* ctx);

// The same, with f called under the lock of the attribute table's slot list: f must send no
// message and touch no attribute table (it may read and write an attribute's own record).
bool each_attribute_locked(void* x, void (*f)(void* attr, void* ctx), void* ctx);

// object_attr_get, telling in `*held` whether an attribute table holds the attribute found (so
// that it stays alive while the caller runs), rather than the class's "attr_get" method.
void* object_attr_get_held(void* x, symbol* attrname, bool* held);

// object_attr_get for an object the caller found valid, of class c (as object_valid_class
// answered; null: read here), with nothing run since: the object is not checked again.
void* object_attr_get_live(void* x, zubclass* c, symbol* attrname);

// object_attr_get_live for a name the class's attribute table is known to lack: the object's own
// attributes, then the class's "attr_get" method.
void* object_attr_get_beside_table(void* x, zubclass* c, symbol* attrname);

// The rest of object_attr_get for a valid object of class c that has no attributes of its own,
// once class_attr_find(c, attrname) found nothing: what the class's "attr_get" method answers,
// if it has one. Spares a caller that already asked the class's table asking it again.
void* object_attr_get_unlisted(void* x, zubclass* c, symbol* attrname);

// object_attr_getvalueof for an attribute the caller already found: `attr` must be what
// object_attr_get answers for (x, attrname), and `get` null or what attr_getter answered for it
// since. Skips the look-ups by name and, for the kernel's attribute
// classes, the "getmethod" message.
zub_err attr_getvalueof_found(void* x, void* attr, symbol* attrname, method get, long* argc,
                              atom** argv);

// class_attr_get, answered from a per-class index of the class's attribute table made once for
// each version of the class tables (class_attributes_version), instead of a walk of the table's
// slot list per name. `plain` (when given) tells whether every attribute of that list is of the
// kernel's own classes (see attr_is_plain), so that the one found is.
void* class_attr_find(zubclass* c, symbol* name, bool* plain = nullptr);

// Clears ATTRFLAG_DIRTY on each attribute of the object's class, in the table's order, straight
// in their records. False, with nothing done, unless every attribute is of the kernel's own kinds
// and the object has no attributes of its own (the caller then walks them another way).
// `c`, when given, is the object's class, read by a caller that found the object valid with
// nothing run since: it is not checked nor read again.
bool clean_each_attribute(void* x, zubclass* c = nullptr);

// True once the class was asked for its "attr_get" method and has none: an attribute its table
// lacks is then answered null by name without a call.
bool class_known_without_attr_get(zubclass* c);

}  // namespace zub

// Direct dispatch for C++ callers: up to eight integer-class arguments, padded with zeros.
// clang-format off
template <typename... A>
  requires(sizeof...(A) <= 8)
inline void* object_method(void* x, symbol* s, A... a) {
  // clang-format on
  void* w[8] = {zub::dispatch_detail::to_word(a)...};
  return object_method_imp(x, s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}
