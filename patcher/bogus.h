// Placeholder boxes and assistance text.
//
// A document must survive classes that are missing where it is opened. Two placeholder classes
// (both in the "box" name space) stand in for what could not be made:
//   "jbogus"   a plain object with no inlets or outlets of its own, held by an object box whose
//              text could not be made into an object; its help name is the first word of the
//              box text when the object-name table knows it
//   "juibogus" a whole box made when a box dictionary names a missing box class: attribute
//              "realclass" (the missing class), every other key of its dictionary kept as an
//              instance attribute marked "save" and "bogus", so the document writes it back
// Both swallow every message and grow inlets and outlets on demand so that the document's
// patch cords still connect (jbogus_makeinlet, jbogus_makeoutlet).
//
// assist_getstring builds the hint shown over an inlet or outlet: the object's own "assist"
// text after the box's description, or a default naming the inlet and what it takes.
//
// Threads: the main thread.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "patcher/records.h"
#include "kernel/services.h"

// Registers "jbogus" and "juibogus" (once; jpatcher_api_init calls it).
ZUB_API void jbogus_initclass(void);
// The same, with the classes built the first time one of them is asked for by name.
void jbogus_initclass_lazy();

// Makes sure the box's object has inlets (outlets) 0 to n, appending plain ones, refreshes the
// box's inlets and outlets and answers inlet (outlet) n.
ZUB_API void* jbogus_makeinlet(t_jbox* b, long n);
ZUB_API outlet* jbogus_makeoutlet(t_jbox* b, long n);

// Kinds of assistance text.
enum : long { ASSIST_INLET = 1, ASSIST_OUTLET = 2 };
// The size of the text buffer assist_getstring writes.
constexpr long ASSIST_STRING_MAX = 512;

// The assistance text of inlet or outlet `index` (from 0) of the box into `text`, which holds
// ASSIST_STRING_MAX bytes; the text is cut to fit. The flag byte (may be null) is set to 0, or
// by the object's "inletinfo". Nothing is written for a box without an object.
ZUB_API void assist_getstring(t_jbox* b, long kind, long index, char* text, char* flag);
// The per-entry step of the "juibogus" constructor; the context points to the dictionary and
// the box.
struct dictionary_entry;
ZUB_API void object_addattrs_fromdictionary_cb(dictionary_entry* entry, void* context);
// The patcher's own "assist": writes nothing.
ZUB_API void jpatcher_assist(t_jpatcher* p, void* box, long kind, long index, char* text);


namespace zub::patcher {

}  // namespace zub::patcher
