// Object lists and attribute queries: the set of objects an inspector edits ("objectlist", a
// nobox class made on first use and never registered by name), functions that act on every
// object of a set, and the questions the inspector asks about one attribute of a set or of one
// object (shown at all, saved, frozen, numeric, which editor, which label, which text).
//
// Object lists never own their objects. Lists made from atoms take object atoms only and check
// each against the registry of live objects; anything else is refused with a console error.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct linklist;
struct t_jpatchercontroller;

struct objectlist {
  object ob;
  int32_t count;
  object** objects;  // owned; null while the count is 0
};
typedef objectlist t_objectlist;

// ---- making and comparing ----

// A list of `count` slots; the pointers are copied from `array` when given, else left null for
// the caller to fill.
objectlist* objectlist_new(long count, object** array);
// A list of the atoms' objects. Only object atoms naming live objects are taken; numbers
// (`longs` set, or not) are never taken as addresses: each is refused with the console error
// "objectlist: <n> is not an object" and left out. Without atoms the slots are left null.
objectlist* objectlist_new_fromatoms(long count, atom* atoms, long longs);
// A list of the boxes' objects, in order (a box without a separate object stands for itself).
objectlist* objectlist_fromboxobjectlist(objectlist* boxes);
void objectlist_free(objectlist* x);
// New atoms (sysmem), one object atom per object: 0, or -1.
zub_err objectlist_toatoms(objectlist* x, long* count, atom** atoms);
long objectlist_count(objectlist* x);
object* objectlist_getfirst(objectlist* x);
long objectlist_same(objectlist* a, objectlist* b);
long objectlist_contains(objectlist* x, object* o);
long objectlist_matchlist(objectlist* x, long count, object** array);
long objectlist_atom_sameobjects(objectlist* x, long count, atom* atoms);
long objectlist_sameclass(objectlist* x);
symbol* objectlist_classname(objectlist* x);
void objectlist_remove(objectlist* x, object* o);
// The display name of the objects; with `boxes` a box stands for its object; the empty symbol
// (quiet) or "multiple objects" when they differ.
symbol* objectlist_objectname(objectlist* x, long boxes, long quiet);

// ---- acting on every object ----

void objectlist_attach(objectlist* x, object* client);
void objectlist_detach(objectlist* x, object* client);
void objectlist_notify(objectlist* x, symbol* s, void* data);
void objectlist_redraw(objectlist* x);
void objectlist_show(objectlist* x);
void* objectlist_addattr(objectlist* x, symbol* name, symbol* type, long flags, long ac,
                         atom* av);
void objectlist_deleteattr(objectlist* x, symbol* name);
void objectlist_freeze(objectlist* x, symbol* name, long flag);
void objectlist_attr_setunits(objectlist* x, symbol* name, symbol* unit);
void objectlist_attr_setvalueof(objectlist* x, symbol* name, long ac, atom* av);
void objectlist_setattr(objectlist* x, symbol* name, t_jpatchercontroller* ctl, long ac,
                        atom* av);
// Applies the dictionary's attributes to every object, inside one undoable "pasteattr" step
// when the first object's box is in a patcher with a controller. Every key of the dictionary
// is saved before and after, so that undo puts back all that was applied.
void objectlist_apply(objectlist* x, symbol* attrname, dictionary* d);
void objectlist_savetabpreference(objectlist* x, symbol* tabname);

// ---- set queries (an empty list answers 0) ----

long objectlist_attr_allbasic(objectlist* x, symbol* name);
long objectlist_attr_alljboxattr(objectlist* x, symbol* name);
long objectlist_attr_allsaveable(objectlist* x, symbol* name);
long objectlist_attr_anyfrozen(objectlist* x, symbol* name);
long objectlist_attr_anyfrozen_deviating(objectlist* x, symbol* name);
long objectlist_attr_hasnameddefault_deviating(objectlist* x, symbol* name);
void objectlist_attr_getenumenabled(objectlist* x, symbol* name, long* count, atom** atoms);
// The names (a new sysmem array; count 0 and null when none) of the common box attributes and
// of the common object attributes.
void objectlist_getcommonboxattributes(objectlist* x, long* count, symbol*** names);
void objectlist_getcommonobjattributes(objectlist* x, long* count, symbol*** names);

// ---- single-object queries ----

long object_attr_inspectable(object* x, symbol* name);
long object_attr_jboxattr(object* x, symbol* name);
long object_attr_frozen(object* x, symbol* name);
long object_attr_saveable(object* x, symbol* name);
long object_attr_unique(object* x, symbol* name);
symbol* object_attr_getlabel(object* x, symbol* name);
long object_attr_isparam(object* x, symbol* name);
long object_attr_params_purgeable(object* x, symbol* name);
long object_attr_numeric(object* x, symbol* name);
symbol* object_attr_geteditortype(object* x, symbol* name);
void object_attr_gettext(object* x, symbol* name, long* size, char** text);
// The text is a new sysmem block, or the shared empty text when the size is 0 (never freed).
void object_attr_gettext_frozen(object* x, symbol* name, long frozen, long* size, char** text);
void object_attr_freetext(char* text);
long frozen_comparevalue(object* x, symbol* name);
long object_attr_hasdefault(object* x, symbol* name);
long object_attr_appearancedefault(object* x, symbol* name);

// The symbol of a tab name kept in the object's store under the key, else -1 and null.
long object_obex_lookup_symbol(object* x, symbol* key, symbol** out);

namespace zub::inspector {

// The class record of "objectlist", made on first use.
zubclass* objectlist_class();
// A symbol attribute-attribute of the object's attribute ("label", "category", "style"), or
// null.
symbol* attr_symattr(object* x, symbol* attrname, const char* which);

}  // namespace zub::inspector
