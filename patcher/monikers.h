// Monikers: small read-only dictionaries that name a box, the object in a box, a cord or a
// patcher by ids instead of pointers, so that undo steps, copy buffers and recovery logs stay
// valid while the things they name are freed and made again. Also the bookkeeping that keeps
// names unique (scripting names, global patcher names), the size of the new-object log, the
// window title of a patcher and the search for an open window by file.
//
// Threads: main thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

// A new moniker owned by the caller, or null (null arguments, or an object that is neither a
// cord, a patcher, a box nor an object held by a box). The patcher is only tested for null.
ZUB_API dictionary* jpatcher_monikerforobject(t_jpatcher* p, object* obj);
// 1 when the two monikers name the same box or cord, else 0 (patcher monikers never compare
// equal unless they are the same dictionary).
ZUB_API long jpatcher_comparemonikers(t_jpatcher* p, dictionary* a, dictionary* b);
// 1 when two atoms name the same box (monikers by id, objects by pointer, symbols as symbols).
ZUB_API long jpatcher_compareboxatoms(t_jpatcher* p, atom* a, atom* b);
// The number of boxes in the new-object log; 0 for a null patcher or no log.
ZUB_API long jpatcher_getnewobjectssize(t_jpatcher* p);
// A scripting name no box of the patcher has: the text, else the first "text[N]" (N from 1).
// Null for a null patcher or text, or a text too long to make a name of (511 characters).
ZUB_API symbol* jpatcher_uniqueboxname(t_jpatcher* p, const char* text);
// The same among global patcher names, where the patcher's own name counts as free.
ZUB_API symbol* jpatcher_uniqueglobalpatchername(t_jpatcher* p, const char* text);
// The title when one is set (the flag 1), else the name (the flag 0).
ZUB_API symbol* jpatcher_get_windowtitle(t_jpatcher* p, long* istitle);
// A top-level patcher shown in an open window whose file is the given one, or null; a path id
// of 0 matches any folder.
ZUB_API t_jpatcher* jpatcher_windowalreadyopen(const char* filename, int16_t path);

namespace zub::patcher {

// Fills the cord resolver of monikers (jpatcher_api_init calls it).
void monikers_init();

// The cord of the patcher from src's outlet to dst's inlet that comes first in the patcher's
// cord list, found through the source box's own cords.
t_jpatchline* find_cord(t_jpatcher* p, t_jbox* src, long outletnum, t_jbox* dst, long inletnum);

}  // namespace zub::patcher
