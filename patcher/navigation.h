// Searches, hit testing and the smaller queries and commands of a patcher: "find" over the
// boxes of a patcher and its subpatchers, the box under a point, taking a box's cords away and
// putting them back, the help name, the document's toolbar changes, opening the parent and the
// top patcher, locking a tree down, and a patcher's short description.
//
// Threads: main thread.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"

// Flags of jpatcher_find: what is compared, and how.
enum : long {
  JPATCHER_FIND_CLASS = 1,
  JPATCHER_FIND_TEXT = 2,
  JPATCHER_FIND_VARNAME = 4,
  JPATCHER_FIND_MATCHCASE = 0x10000,
  JPATCHER_FIND_WHOLE = 0x20000,
};

// The ids of the patcher's own matching boxes, and for each subpatcher with matches its patcher
// id and the number of matches (two atoms each); new arrays (sysmem_freeptr), null when empty.
// -1 for a null argument.
ZUB_API long jpatcher_find(t_jpatcher* p, const char* text, long flags, long* nboxes,
                           atom** boxes, long* npatchers, atom** patchers);
// "subpatcher <text after the first word>", "abstraction <file>", "<class> <file>", or empty,
// written into the buffer of that size.
ZUB_API void jpatcher_getdescription(t_jpatcher* p, char* buffer, long size);
// The box under the point in the view whose own hit test answers non-zero (the nearest one
// first, then the next nearest); its answer and part. -1 without patcher or view.
ZUB_API long jpatcher_hittest(t_jpatcher* p, object* view, double x, double y, long* result,
                              t_jbox** box, long* part);
// The cords with one end at the box as cord dictionaries (new array), and making them again.
ZUB_API long jpatcher_baglines(t_jpatcher* p, t_jbox* b, long* count, atom** lines);
ZUB_API long jpatcher_restorelines(t_jpatcher* p, long count, atom* lines);
ZUB_API void jpatcher_excludetoolbaritem(t_jpatcher* p, symbol* item);
ZUB_API void jpatcher_includetoolbaritem(t_jpatcher* p, symbol* item);
// The name the patcher's help is found under, into a buffer of at least 512 bytes.
ZUB_API void jpatcher_helpname(t_jpatcher* p, char* buffer);
ZUB_API object* jpatcher_getnthview(t_jpatcher* p, long index);
ZUB_API void jpatcher_openparent(t_jpatcher* p);
ZUB_API void jpatcher_opentoppatcher(t_jpatcher* p);
ZUB_API void jpatcher_lockdown(t_jpatcher* p);
ZUB_API void jpatcher_setrock(t_jpatcher* p, long argc, atom* argv);
ZUB_API void jpatcher_offset(t_jpatcher* p, long x, long y);
ZUB_API void jpatcher_border(t_jpatcher* p, long value);
ZUB_API object* jpatcher_getproject(t_jpatcher* p);
ZUB_API void jpatcher_showproject(t_jpatcher* p);
ZUB_API void jpatcher_startprogress_forbox(t_jpatcher* p, t_jbox* b, void* value);
ZUB_API void jpatcher_stopprogress_forbox(t_jpatcher* p, t_jbox* b);
ZUB_API void jpatcher_release_resources(t_jpatcher* p);
ZUB_API long jpatcher_get_dontshowsubpatcher(t_jpatcher* p);
ZUB_API void jpatcher_set_dontshowsubpatcher(t_jpatcher* p, long flag);
ZUB_API long jpatcher_candisplayview(t_jpatcher* p);
ZUB_API void jpatcher_pastefrompatcher(t_jpatcher* p, t_jpatcher* source);

namespace zub::patcher {
struct PatcherHandler;
// The handlers of these messages, for the patcher's message table; `count` receives their number.
const PatcherHandler* navigation_handlers(size_t* count);
}  // namespace zub::patcher
