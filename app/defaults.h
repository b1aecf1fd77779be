// Object defaults: the application-wide defaults of the attributes that classes declare with
// the attribute of attribute "defaultname" (the colours of patchers, inlets, outlets and cords
// ...), which the user may change.
//
// The store is one object of the class "defaults" (the singleton, bound to the symbol "defs"),
// carrying one attribute per named default, named "<class>_<attribute>". Each such attribute
// keeps its value in its own attribute of attribute "value" (one atom, or an atom array for a
// list) with its "label", "style", "classname", "attrname", "enumvals", "category" and
// "category_first". It is filled in order by the classes as they register, by the definition
// files of the folders "default-definitions", and by the user's values in "defaults.zubdefaults"
// of the preferences folder. A change of a value tells the store's clients first
// ("defaultvaluechanged", with the old and the new value), so that every patcher can move the
// boxes still at the old default to the new one. Further "defaults" objects made by name are
// override instances: a patcher or an object that keeps one under its key "defaults" sees its
// values instead of the singleton's.
//
// Beside it, the per-patcher default table of plug-ins (patcher_setdefault ...), which shares
// nothing with the store.
//
// Threads: main thread.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;

// A "defaults" object: all its data are attributes of its own.
struct t_defaults {
  object ob;
  void* obex;
};

// What "defaultvaluechanged" carries, sent before the value changes.
struct t_defaults_change {
  t_defaults* instance;
  long oldcount;
  atom* oldatoms;
  symbol* attrname;
  symbol* classname;
  long newcount;
  atom* newatoms;
  symbol* key;
};

// The singleton, made (with the class) on first use.
ZUB_API t_defaults* defaults_getinstance(void);
// Registers a named default of a class (the kernel's class registration calls it).
void defaults_register(zubclass* c, object* attr);
// Start-up: the definition files, then the user's values. Shutdown: saves the user's values when
// one changed.
void defaults_startup();
void defaults_shutdown();

// The named default that applies to the object for the attribute: 0 with the atoms, or -1. With
// `allocated` 1 the caller frees the atoms (sysmem_freeptr); with 0 they belong to the store (read
// them only until the default changes).
ZUB_API zub_err defaults_attr_getvalueof(void* x, symbol* attrname, long* ac, atom** av,
                                         char* allocated);
// 1 when the object's value of the attribute equals its named default, else 0.
ZUB_API long defaults_comparevalue(void* x, symbol* attrname);
// 1 when the named default has exactly four atoms equal to the colour's components, else 0.
ZUB_API long defaults_comparecolor(void* x, symbol* attrname, t_jrgba* color);
// Moves the object's attribute to the change's new value when it holds the old one.
ZUB_API zub_err defaults_setdefaultvalue(void* x, t_defaults_change* change);
// The program object's "listskinfiles": nothing in this edition.
ZUB_API void defaults_listskinfiles(void);

// The accessors of every named default.
ZUB_API long defaults_attr_get(t_defaults* x, void* attr, long* ac, atom** av);
ZUB_API long defaults_attr_set(t_defaults* x, void* attr, long ac, atom* av);

// The per-patcher default table. A patcher of -1 stands for every patcher.
ZUB_API zub_err patcher_setdefault(object* patcher, symbol* key, long ac, atom* av);
// Copies the list into the caller's array, which must have room for all of it: prefer
// patcher_getdefault_n.
ZUB_API zub_err patcher_getdefault(object* patcher, symbol* key, long* ac, atom* av);
// The same with the array's capacity: -1, and nothing written, when the list does not fit.
ZUB_API zub_err patcher_getdefault_n(object* patcher, symbol* key, long* ac, atom* av,
                                     long capacity);
ZUB_API zub_err patcher_removedefault(object* patcher, symbol* key);

namespace zub {

// The "defaults" class (null before the first use).
zubclass* defaults_class();
// The singleton when it exists (never makes it).
t_defaults* defaults_singleton();
// The named-default attribute of an instance for a key, or null.
void* defaults_findattr(t_defaults* x, symbol* key);
// Defines a named default and adds it to the instance, replacing one of the same key: the
// attribute, or null (also for a key of more than 255 characters).
void* defaults_define_on(t_defaults* x, symbol* classname, symbol* attrname, symbol* label,
                         symbol* style, symbol* category, long enumcount, atom* enumvals,
                         atom* value);
// Patchers follow the store and take their colours from it (when the patcher library is part of
// the program; otherwise nothing).
void defaults_wire_patchers();
// Forgets the store's dirty flag, its definition folders and the file it read (tests).
void defaults_reset_for_tests();
bool defaults_dirty();

}  // namespace zub
