// What a patcher keeps outside its document: its share of the workspace (the crash-recovery log
// it names, its saved serial number, its windows) with the restore from that share and the box
// path that finds a subpatcher's share again; and its snapshot payload (the values of its
// parameters, kept by its parameter hub), with the client messages of its snapshot list.
//
// Threads: main thread.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"

struct dictionary;

// The share of one patcher, written into the top-level patcher's workspace dictionary (the
// dictionary itself for the top-level patcher, else its "subpatchers" under the box path).
// Answers 0.
ZUB_API long jpatcher_getzubworkspacedata_fun(t_jpatcher* p, dictionary* d);
// The symbol that names a subpatcher within its top-level patcher; empty for a top-level one.
ZUB_API symbol* jpatcher_get_boxpath(t_jpatcher* p);
// Restores one patcher from its share: the log's name, the saved serial number, the edited-
// abstraction mark, the windows, then the logged edits are replayed. Entries of the wrong kind
// are passed over. Answers the result of the "restorefromworkspace" notice.
ZUB_API long jpatcher_restorefromzubworkspace_initpatcher_withdictionary(t_jpatcher* p,
                                                                          dictionary* d);
// The windows from "views": the first entry goes to the first view (made when there is none),
// every later one to a new view.
ZUB_API void jpatcher_restoreviewsfromzubworkspace(t_jpatcher* p, dictionary* d);
// The search record of jpatcher_find_title_cb.
struct t_jpatcher_findtitle {
  symbol* title;
  object* result;  // the patcher of the window found
};
// The window iteration step that finds a window by its title: 1 when found.
ZUB_API long jpatcher_find_title_cb(object* window, struct t_jpatcher_findtitle* r);

// The snapshot list's client messages.
// 0 without a parameter hub, else the hub's answer to "hasparameters".
ZUB_API long jpatcher_cansnapshot(t_jpatcher* p);
ZUB_API symbol* jpatcher_snapshotname(t_jpatcher* p);
// A new payload {"valuedictionary": the hub's values} owned by the caller, with its type
// "patcher", its subtype "Undefined" and its origin the patcher's name; null without a hub.
ZUB_API long jpatcher_createsnapshotpayload(t_jpatcher* p, symbol** type, symbol** subtype,
                                            symbol** origin, dictionary** payload);
// Gives the hub the payload's values and each child snapshot to the object at its box path;
// then, also without a payload, "aftersnapshotrestore" to the patcher's clients and boxes, and,
// queued, "snapshotvalid" 1.
ZUB_API long jpatcher_applysnapshotpayload(t_jpatcher* p, dictionary* payload);
// The name (also answered) and the kind "patcher".
ZUB_API symbol* jpatcher_getsearchdata(t_jpatcher* p, void* ignored, symbol** name,
                                       symbol** kind);

namespace zub::patcher {
// Adds the snapshot client messages to the patcher class.
void workspacedata_addmethods(zubclass* c);
}  // namespace zub::patcher
