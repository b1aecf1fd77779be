// The object box ("newobj", alias "newex"): a box whose text names a class and its arguments.
// Making the box makes the object its text names, through the patcher's class factory, with the
// special forms of subpatchers ("p", "patcher"), legacy save lists and objects made beforehand;
// a typed UI class name turns the box into that UI box; a box whose text makes nothing holds a
// placeholder object. The box also writes its object's saved state into the document ("jsave")
// and re-evaluates or replaces itself when its text is edited ("enter", "pupdate").
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"
#include "patcher/records.h"
#include "kernel/services.h"
#include "patcher/completionrecords.h"

struct t_jgraphics;
struct dictionary;

// The object box record.
struct t_jnewobj {
  t_jbox j_box;
  t_jrgba j_bgcolor;
};

// Builds the class and registers it in "box" under "newobj" and "newex". Later calls do nothing.
ZUB_API void jnewobj_initclass(void);
ZUB_API void* jnewobj_new(symbol* s, long argc, atom* argv);
ZUB_API void jnewobj_free(t_jnewobj* x);

// 1 when the first word of the box text is "p" or "patcher".
ZUB_API long jnewobj_containspatcher(t_jbox* b);
// The patcher's class name space when set, else "box".
ZUB_API symbol* jnewobj_classnamespace(t_jbox* b);
ZUB_API void jnewobj_settextmargins(t_jbox* b, t_jpatcher* p);
ZUB_API void* jnewobj_paint(t_jnewobj* x, object* view);

// Saving and retyping.
ZUB_API void* jnewobj_jsave(t_jnewobj* x, dictionary* d);
ZUB_API void* jnewobj_enter(t_jnewobj* x);
ZUB_API void* jnewobj_pupdate(t_jnewobj* x);
ZUB_API void jnewobj_appendobjectattributes(object* obj, dictionary* d, symbol* marker,
                                            long frozen, symbol* key);
ZUB_API void jnewobj_appendattrattributes(object* obj, dictionary* d, symbol* marker, long frozen,
                                          symbol* key);
// Converts an old-format object box record into the box dictionary; answers 0.
ZUB_API long jnewobj_stdargs(dictionary* d, symbol* classname, long argc, atom* argv);

// The program object's "newobj_border" message: reads up to two numbers, changes nothing.
ZUB_API void* jnewobj_setborder(object* x, symbol* s, long argc, atom* argv);

namespace zub::patcher {

// What the object box reaches in subsystems beside or after it. A null entry takes the default
// noted beside it.
struct ObjectBoxServices {
  // The depth of patcher-file loads under way. Default: 0 (no load).
  long (*loaddepth)();
  // The preference that lets Return end the editing of an object box. Default: on.
  bool (*return_ends_editing)();
  // The history of typed names and the recent-objects collection. Defaults: nothing.
  void (*userhistory_add)(symbol* kind, symbol* name, symbol* category, symbol* extra);
  // The entries of a class's history whose text contains the text, most recent first: a block
  // the caller frees (sysmem_freeptr) and its count, both left alone when the class has none.
  // Default: none.
  void (*userhistory_search)(symbol* cls, const char* text, long* count,
                             UserHistoryEntry** entries);
  // The class information of a class of a name space: a dictionary with "digest",
  // "description", "description_xml", "objargs" and "attributes", borrowed from the lookup.
  // Default: none (the reference pages are not part of this program).
  dictionary* (*class_info)(symbol* name_space, symbol* classname);
  void (*objectcollection_addtext)(symbol* name_space, symbol* kind, symbol* collection,
                                   symbol* text);
  // The items of a drag record. Defaults: none.
  long (*jdrag_itemcount)(object* drag);
  const char* (*jdrag_getitemstring)(object* drag, long index);
  // Offers a drop action to the drag record: the message sent to the target when it is chosen,
  // with its label. Default: nothing is offered.
  void (*jdrag_add)(object* drag, object* target, symbol* message, const char* label);
};
ObjectBoxServices& objectbox_services();
}  // namespace zub::patcher

namespace zub {
ZUB_SERVICE_TABLE(patcher::ObjectBoxServices)
}  // namespace zub

namespace zub::patcher {

// The class (after jnewobj_initclass).
zubclass* jnewobj_class();

// What "paint" draws: the fill colour of the box, the colour and height of the bands at its top
// and bottom.
struct NewobjPaint {
  t_jrgba fill;
  t_jrgba band;
  double top;
  double bottom;
};
NewobjPaint jnewobj_paintplan(t_jnewobj* x);

}  // namespace zub::patcher
