// Model operations of a patcher: linking boxes, cords and views into its lists, box ids, making
// boxes from box dictionaries through the class factory (a placeholder when the class is
// missing), making, finding, connecting and disconnecting cords, removing and replacing boxes,
// temporary marks, and the rename table of a paste.
//
// Every operation runs on the main thread and answers 0 (or an object) on success, -1 (or null)
// on failure.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

ZUB_API void jpatcher_linkbox(t_jpatcher* p, t_jbox* b);
ZUB_API void jpatcher_unlinkbox(t_jpatcher* p, t_jbox* b);
ZUB_API void jpatcher_linkline(t_jpatcher* p, object* line);
ZUB_API void jpatcher_unlinkline(t_jpatcher* p, object* line);
ZUB_API void jpatcher_linkview(t_jpatcher* p, object* view);
ZUB_API void jpatcher_unlinkview(t_jpatcher* p, object* view);

ZUB_API symbol* jpatcher_newobjid(t_jpatcher* p);
ZUB_API t_jbox* jpatcher_getboxfromid(t_jpatcher* p, symbol* id);
ZUB_API long jpatcher_findboxfromid(t_jbox* b, symbol* id);
ZUB_API t_jbox* jpatcher_boxfromatom(t_jpatcher* p, atom* a);

ZUB_API long jpatcher_newobject(t_jpatcher* p, symbol* s, long argc, atom* argv, atom* rv);
ZUB_API t_jbox* jpatcher_makejuibogus(t_jpatcher* p, symbol* classname, dictionary* d);
ZUB_API void jpatcher_offsetobject(t_jpatcher* p, t_jbox* b);
ZUB_API void jpatcher_appendnewobject(t_jpatcher* p, t_jbox* b);
ZUB_API void jpatcher_setoffset(t_jpatcher* p, double x, double y);
ZUB_API void jpatcher_getoffset(t_jpatcher* p, t_pt* out);

ZUB_API long jpatcher_remove(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API void jpatcher_deleteobj(t_jpatcher* p, t_jbox* b);

ZUB_API long jpatcher_getboxes(t_jpatcher* p, long* count, atom** atoms);
ZUB_API t_jbox* jpatcher_getnthobject(t_jpatcher* p, long index);
ZUB_API object* jpatcher_get_firstobject(t_jpatcher* p);
ZUB_API object* jpatcher_get_lastobject(t_jpatcher* p);
ZUB_API long jpatcher_get_count(t_jpatcher* p);
ZUB_API long jpatcher_get_bgcount(t_jpatcher* p);
ZUB_API long jpatcher_countfgboxes(t_jbox* b, long* counter);
ZUB_API long jpatcher_countbgboxes(t_jbox* b, long* counter);

// Temporary marks: push starts a mark (refused past 32 nested marks: -1), pop ends it.
ZUB_API long jpatcher_box_pushtemp(t_jpatcher* p);
ZUB_API void jpatcher_box_poptemp(t_jpatcher* p);
ZUB_API void jpatcher_box_marktemp(t_jpatcher* p, long argc, atom* argv);
ZUB_API void jpatcher_box_settemp(t_jpatcher* p, t_jbox* b, long flag);
ZUB_API long jbox_ismarked(t_jbox* b);
ZUB_API void jbox_cleartemp(t_jbox* b);

ZUB_API long jpatcher_box_updatedefaultvalue(void* request, t_jbox* b);

// The object a moniker dictionary names in the patcher (a box, a box's object, a cord, a
// patcher); an argument that is not a dictionary is answered unchanged.
ZUB_API void* jpatcher_objectformoniker(t_jpatcher* p, void* moniker);

// The rename table of a paste: made by the paste, read by the cords it reads.
ZUB_API long jpatcher_appendnamechange(t_jpatcher* p, symbol* oldname, symbol* newname);
ZUB_API symbol* jpatcher_getnamechange(t_jpatcher* p, symbol* name);
// Starts the table (answers whether this call made it) and ends the one it made.
ZUB_API long jpatcher_beginnamechanges(t_jpatcher* p);
ZUB_API void jpatcher_endnamechanges(t_jpatcher* p, long made);
