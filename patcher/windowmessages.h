// The patcher's window, view and visibility messages: showing and raising its windows, passing
// window and view commands on to its views (the window commands that arrive before any view are
// kept and replayed on the first show), freeing it or its box, scaling its boxes, and switching
// editing of its contents off and on.
#pragma once

#include "kernel/api.h"
#include "patcher/records.h"

// The one word "allowedit" takes to allow editing again ("zub_allowedit_7f3a"), set when the
// patcher class is made.
ZUB_API symbol* g_jpatcher_allowedit_guard;

// The deferred targets of "front", "frontnocheck" and "select".
ZUB_API void jpatcher_dofront(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API void jpatcher_dofrontnocheck(t_jpatcher* p, symbol* s, long argc, atom* argv);
ZUB_API void jpatcher_doselect(t_jpatcher* p, symbol* s, long argc, atom* argv);

namespace zub::patcher {

struct PatcherHandler;

// The handlers of these messages, for the patcher class's message table.
const PatcherHandler* window_message_handlers(size_t* count);

// The most window messages a patcher without a view keeps for its first show.
constexpr int32_t kMostDeferredWindowMessages = 1024;

}  // namespace zub::patcher
