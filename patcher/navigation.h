// Searches, hit testing and the smaller queries and commands of a patcher: "find" over the
// boxes of a patcher and its subpatchers, the box under a point, taking a box's cords away and
// putting them back, the help name, the document's toolbar changes, opening the parent and the
// top patcher, locking a tree down, and a patcher's short description.
//
// Threads: main thread.
#pragma once

#include "kernel/api.h"
#include "graphics/types.h"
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
// The rectangle the boxes cover in the view (null: their patching rectangles; count 0: all the
// patcher's boxes), with the cords between them unless the view shows its presentation; boxes
// hidden in the view are left out, and in a locked view hidden cords. 0, -1 without patcher or
// rectangle.
ZUB_API long jpatcher_boxspan(t_jpatcher* p, object* view, long count, atom* boxes, t_rect* out);
// Starts text editing of the box the atom names (a box id symbol or a moniker) in the first
// view, all of its text selected; without a view, when the patcher is next shown.
ZUB_API void jpatcher_selectbox(t_jpatcher* p, atom a);
// Gives the patcher a project of its own, with the plug-in volume and device type it keeps.
ZUB_API void jpatcher_embedproject(t_jpatcher* p, object* project);
// A new dictionary of the "bpatcher" box that shows the patcher: by name for a patcher saved in
// a folder, else embedding the patcher.
ZUB_API void jpatcher_transform_tobpatcher(t_jpatcher* p, void* unused, dictionary** result);
// A new view of the patcher for a box that shows it, or null without the view class.
ZUB_API object* jpatcher_getboxview(t_jpatcher* p);
// Whether the patcher has a project and holds a device's archive.
ZUB_API long jpatcher_holdsazbd(t_jpatcher* p);
// The device object of the patcher that holds the parameter hub, or null.
ZUB_API void jpatcher_get_plugdevice(t_jpatcher* p, object** device);
ZUB_API long jpatcher_is_in_live(t_jpatcher* p);
ZUB_API long jpatcher_is_in_zubtilde(t_jpatcher* p);
// The signal chain the patcher's processing runs in: its own, its holding box's patcher's, or
// its creator's; none while a poly~ or pfft~ makes it or when its owner keeps the chain.
ZUB_API object* jpatcher_getdspchain(t_jpatcher* p);
// Asks the signal chain for the patcher's processor load, into the three values.
ZUB_API void jpatcher_signal_getcpuusage(t_jpatcher* p, void* a, void* b, void* c);

namespace zub::patcher {
struct PatcherHandler;
// The handlers of these messages, for the patcher's message table; `count` receives their number.
const PatcherHandler* navigation_handlers(size_t* count);
}  // namespace zub::patcher
