// Notifications of the patcher to its views: a box notification (about one box) and a patcher
// notification (about the patcher), delivered through the deferral service, so that views on
// the main thread hear at once and changes made on other threads reach them later. On the way
// box notifications keep the scripting-name table and the cords of the box in step. Also the
// scripting-name relays, the dirty state and showing a patcher.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

ZUB_API void jpatcher_boxnotify(t_jpatcher* p, t_jbox* b, symbol* name);
ZUB_API void jpatcher_doboxnotify(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API void jpatcher_patchernotify(t_jpatcher* p, symbol* name);
ZUB_API void jpatcher_dopatchernotify(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API void jpatcher_varname_set(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API void jpatcher_varname_unset(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API long jpatcher_getdirty(t_jpatcher* p);
ZUB_API long jpatcher_get_dirty(t_jpatcher* p);
// Notifies "dirty" to the patcher and its parents up to the first one with a path id.
ZUB_API void jpatcher_updatedirty(t_jpatcher* p);
ZUB_API object* jpatcher_vis_imp(t_jpatcher* p, long front);
ZUB_API object* jpatcher_getview(t_jpatcher* p, long flags);
ZUB_API object* jpatcher_get_firstview(t_jpatcher* p);
ZUB_API void jpatcher_appendvismessage(t_jpatcher* p, symbol* s, long argc, atom* argv);
// The box of the patcher whose scripting name is the name, or null.
ZUB_API t_jbox* jpatcher_getnamedbox(t_jpatcher* p, symbol* name);
// Relays of the patcher's relay list ("addpvar", "deletepvar").
ZUB_API void jpatcher_addrelay(t_jpatcher* p, object* relay);
ZUB_API void jpatcher_removerelay(t_jpatcher* p, object* relay);

namespace zub::patcher {

// Marks the patcher saved: its saved serial becomes the controller's serial.
void jpatcher_setsaved(t_jpatcher* p);

}  // namespace zub::patcher
