// The patcher's queries by name and its answers to the inspector and to the context menu of the
// box that holds it: the cord between two boxes, the scripting names, abstraction marks, new
// views, the inspector's frame, colour, title, fonts and toolbar, and the "Open Original" item of
// an abstraction.
//
// Threads: main thread.
#pragma once

#include <cstddef>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"

struct t_jpatchline;

// What the patcher hears as a client (of its project, views, defaults and parameters): changed
// object defaults, its project going away, a parameter change that spoils the current
// snapshot, and its views' selections and drags, which its other views echo. Whatever it says
// of itself is ignored.
ZUB_API long jpatcher_notify(t_jpatcher* p, symbol* s, symbol* msg, object* sender, void* data);
// A patcher being freed that was never saved ("Untitled..." with no file) drops its snapshots.
ZUB_API void jpatcher_dropuntitledsnapshots(t_jpatcher* p);
// Sends the object "pupdate" (with itself and the patcher) in the patcher's folder and in an
// event context of its top-level patcher, so that it reloads what depends on a changed file.
ZUB_API long jpatcher_pupdate(t_jpatcher* p, object* x);
// The patcher's file changed: its holding box (or associated object) reloads, the top-level
// patcher's dependency list is dropped to be built again, and its clients hear "pupdate".
ZUB_API void jpatcher_filechanged(t_jpatcher* p);
// The first cord from the source object's outlet to the destination object's inlet, or null.
ZUB_API t_jpatchline* jpatcher_linefromobjects(t_jpatcher* p, object* src, object* dst,
                                               long outlet, long inlet);
// The scripting names of the boxes as a new array of symbols (sysmem_freeptr); 0.
ZUB_API long jpatcher_getboxnames(t_jpatcher* p, long* count, symbol*** names);
ZUB_API void jpatcher_setclass(t_jpatcher* p);
ZUB_API void jpatcher_clearclass(t_jpatcher* p);
ZUB_API object* jpatcher_makeview(t_jpatcher* p, object* owner);
ZUB_API void jpatcher_inspector_rect(t_jpatcher* p, double* x, double* y, double* w, double* h);
ZUB_API void jpatcher_inspector_color(t_jpatcher* p, double* r, double* g, double* b, double* a);
ZUB_API void jpatcher_inspector_title(t_jpatcher* p, symbol** title);
ZUB_API long jpatcher_inspector_customize(t_jpatcher* p, object* inspector);
ZUB_API void jpatcher_inspector_fontattr(t_jpatcher* p, symbol** name, symbol** size,
                                         symbol** face);
ZUB_API void jpatcher_inspector_toolbarid(t_jpatcher* p, symbol** id);
// Asked with *count 0: adds the patcher's items for its holding box's menu and counts them;
// asked again with the chosen item.
ZUB_API void jpatcher_contextmenu(t_jpatcher* p, long* count, symbol** items);

namespace zub::patcher {
struct PatcherHandler;
const PatcherHandler* notifyqueries_handlers(size_t* count);
}  // namespace zub::patcher
