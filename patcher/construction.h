// The context a patcher is built in: the scheduler that times its objects (its creator's, or a
// new one chained to the global scheduler for a top-level patcher), the file-load event context
// a top-level patcher opens when none is open (or when a device document is read for it), and
// the object-attribute prototype handed down from the patcher or host that asked for it, with
// the collective and the device file it came from. Inside a DAW host a top-level patcher would
// also get a plug interface; no host exists here, so the plug context is always 1 (none).
//
// Threads: main thread only.
#pragma once

#include "kernel/api.h"
#include "patcher/records.h"

struct hashtab;

// The prototype the next patcher made takes (and unbinds).
ZUB_API void jpatcher_setobexprototype(hashtab* prototype);
// Run (deferred) once a device patcher was named: a patcher from a collective whose top-level
// patcher has a project has its device unfrozen into the project's folders, in an event context
// of that project, and hears that its parent patcher changed.
ZUB_API void jpatcher_unfreeze(t_jpatcher* p);
// The patcher's collective: the reference to the old one (if any) is given back and one to the
// new one (a live collective, or null) is taken, so that a collective lives as long as the
// patchers that came from it.
ZUB_API void jpatcher_setcoll(t_jpatcher* p, object* collective);

namespace zub::patcher {

// The construction hooks of the patcher constructor (filled by jpatcher_api_init when empty):
// begin answers whether it opened a file-load event context; end restores the scheduler that
// was current and closes that context.
bool jpatcher_construction_begin(t_jpatcher* p);
void jpatcher_construction_end(t_jpatcher* p, bool opened);

// The plug context of a patcher: 1 (no plug interface).
long jpatcher_plugcontext(t_jpatcher* p);

}  // namespace zub::patcher
