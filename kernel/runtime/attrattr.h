// Attributes of attributes, and the per-object states built on them.
//
// Every attribute is an object, so it can carry attributes of its own ("label", "style",
// "category", "default", "save" ...). An attribute of a class attribute is seen by every instance
// of the class; to give one object's attribute an attribute of its own, the object first gets a
// private clone of the class attribute (`object_attr_enforcelocal`), which hides the class's
// attribute of that name, and the attribute of attribute goes onto the clone.
//
// On top of them: changed (dirty) attributes, disabled attributes (kept per object in the
// obex table "disabledattrs", with the attribute of attribute "disabled" as fallback), invisible
// attributes ("invisible") and frozen attributes ("frozen" and the value kept at the freeze,
// "freezevalue"). Each change of state notifies the object ("attr_setdisabled",
// "attr_setinvisible", "attr_freeze") with the attribute.
//
// Threads: attributes of attributes are added where classes and objects are built (the main
// thread); their values are read and written through the generic attribute access, from any
// thread that may touch the attribute.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// Adding attributes of attributes: to a class attribute (seen by every instance), or to one
// object's attribute after making it local. -1 when the attribute is missing.
ZUB_API zub_err class_attr_addattr(zubclass* c, symbol* attrname, void* attr);
ZUB_API zub_err object_attr_addattr(void* x, symbol* attrname, void* attr);
// Gives the object its own clone of the attribute unless it has one: 0, or -1 after the error
// "object_attr_enforcelocal: could not enforce <attr> in <class>".
ZUB_API zub_err object_attr_enforcelocal(void* x, symbol* attrname);

// Reading and writing attributes of attributes: the attribute-of-attribute object (0 when
// missing), its value as atoms, and its value as an integer.
ZUB_API void* class_attr_attr_get(zubclass* c, symbol* attrname, symbol* name);
ZUB_API void* object_attr_attr_get(void* x, symbol* attrname, symbol* name);
ZUB_API zub_err class_attr_attr_setvalueof(zubclass* c, symbol* attrname, symbol* name, long ac,
                                           atom* av);
ZUB_API zub_err object_attr_attr_setvalueof(void* x, symbol* attrname, symbol* name, long ac,
                                            atom* av);
ZUB_API zub_err class_attr_attr_getvalueof(zubclass* c, symbol* attrname, symbol* name, long* ac,
                                           atom** av);
ZUB_API zub_err object_attr_attr_getvalueof(void* x, symbol* attrname, symbol* name, long* ac,
                                            atom** av);
ZUB_API int32_t object_attr_attr_getlong(void* x, symbol* attrname, symbol* name);

// Making a self-storing attribute with an initial value and adding it: to a class, to an
// object, to a class attribute, to an object's (local) attribute. The value comes from atoms,
// from text parsed into atoms, or from format letters with values (atom_setformat). -1 when the
// attribute cannot be made, else the answer of the adding call; an attribute that could not be
// added is freed.
ZUB_API zub_err class_addattr_atoms(zubclass* c, const char* name, symbol* type, long flags,
                                    long ac, atom* av);
ZUB_API zub_err class_addattr_parse(zubclass* c, const char* name, symbol* type, long flags,
                                    const char* parsestr);
ZUB_API zub_err class_addattr_format(zubclass* c, const char* name, symbol* type, long flags,
                                     const char* fmt, ...);
ZUB_API zub_err object_addattr_atoms(void* x, const char* name, symbol* type, long flags, long ac,
                                     atom* av);
ZUB_API zub_err object_addattr_parse(void* x, const char* name, symbol* type, long flags,
                                     const char* parsestr);
ZUB_API zub_err object_addattr_format(void* x, const char* name, symbol* type, long flags,
                                      const char* fmt, ...);
ZUB_API zub_err class_attr_addattr_atoms(zubclass* c, const char* attrname, const char* name,
                                         symbol* type, long flags, long ac, atom* av);
ZUB_API zub_err class_attr_addattr_parse(zubclass* c, const char* attrname, const char* name,
                                         symbol* type, long flags, const char* parsestr);
ZUB_API zub_err class_attr_addattr_format(zubclass* c, const char* attrname, const char* name,
                                          symbol* type, long flags, const char* fmt, ...);
ZUB_API zub_err object_attr_addattr_atoms(void* x, const char* attrname, const char* name,
                                          symbol* type, long flags, long ac, atom* av);
ZUB_API zub_err object_attr_addattr_parse(void* x, const char* attrname, const char* name,
                                          symbol* type, long flags, const char* parsestr);
ZUB_API zub_err object_attr_addattr_format(void* x, const char* attrname, const char* name,
                                           symbol* type, long flags, const char* fmt, ...);

// Changed, disabled, invisible and frozen attributes.
// ATTRFLAG_DIRTY when the attribute was changed, else 0 (also without such attribute).
ZUB_API long object_attr_getdirty(void* x, symbol* attrname);
ZUB_API long object_attr_getdisabled(void* x, symbol* attrname);
ZUB_API zub_err object_attr_setdisabled(void* x, symbol* attrname, long disabled);
ZUB_API zub_err object_attr_setinvisible(void* x, symbol* attrname, long invisible);
// Freezing keeps the current value; a thaw of an attribute never frozen answers -1.
ZUB_API zub_err object_attr_freeze(void* x, symbol* attrname, long freeze);
// The value kept at the freeze while the attribute is frozen; otherwise -1 with `frozenonly`,
// else the current value.
ZUB_API zub_err object_attr_getvalueof_frozen(void* x, symbol* attrname, long frozenonly,
                                              long* ac, atom** av);

// Replaces the argument references ("<marker><n>") of the atoms, in place, by the arguments of
// the patcher that holds the object ("#P"): 0, or -1 when the object is in no patcher.
ZUB_API zub_err object_replaceargs(void* x, long ac, atom* av, char marker, char keep);

// Accessors and method for retired attributes and messages: they accept the old values and
// messages and do nothing. Install the method with ATYPE_GIMME.
ZUB_API zub_err object_attr_obsolete_getter(void* x, void* attr, long* ac, atom** av);
ZUB_API zub_err object_attr_obsolete_setter(void* x, void* attr, long ac, atom* av);
ZUB_API void* object_method_obsolete(void* x, symbol* s, long ac, atom* av);

namespace zub {

// The object's own attribute of that name (not its class's), or null.
void* object_own_attr(void* x, symbol* attrname);

}  // namespace zub
