// The passes a patcher runs over its boxes: the load pass after a document is read (presets
// first, ordinary objects next, the objects that fire at load time last, each patcher once per
// load), the close pass and the free pass.
//
// Every pass walks the box list from its start (the back of the z-order) and, for each box,
// calls the named method of the box when the box's class has it, else of the box's object, else
// nothing. A box freed by an earlier box's method during the pass is skipped; a box added during
// the pass is not visited.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"
#include "kernel/services.h"

ZUB_API void jpatcher_loadbang(t_jpatcher* p);
ZUB_API void jpatcher_loadbangfun(t_jbox* b, long pass);
ZUB_API void jpatcher_aftersnapshotrestorefun(t_jbox* b);
ZUB_API void jpatcher_closebang(t_jpatcher* p);
ZUB_API void jpatcher_closebangfun(t_jbox* b);
ZUB_API void jpatcher_freebang(t_jpatcher* p);
ZUB_API void jpatcher_freebang_iterfun1(t_jpatcher* p, object* obj);
ZUB_API void jpatcher_freebang_iterfun2(t_jpatcher* p, object* obj);
ZUB_API void jpatcher_getnextloadbang(t_jpatcher* p, object** next);
ZUB_API void jpatcher_setnextloadbang(t_jpatcher* p, object* next);

namespace zub::patcher {

// What the passes reach in later subsystems.
struct LoadOrderServices {
  // The patcher's snapshot list restores its initial snapshot: true when it did. Default: no
  // restore.
  bool (*snapshot_initial_restore)(t_jpatcher* p);
};
LoadOrderServices& loadorder_services();
}  // namespace zub::patcher

namespace zub {
ZUB_SERVICE_TABLE(patcher::LoadOrderServices)
}  // namespace zub

namespace zub::patcher {

}  // namespace zub::patcher
