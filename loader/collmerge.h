// Unfreezing: the files a frozen device carries in its collective are written back to disk, into
// its project folder. Each stored file is first compared with the file of the same name that a
// search finds on disk; one whose disk twin differs is a conflict, and every entry carries a
// merge action that says which version wins (none yet, keep, the collective's, the disk's).
// Replaced disk files and set-aside stored files are kept in a dated folder inside "discarded",
// never overwritten.
//
// Names from a collective come from outside: an entry whose name is empty, holds "/" or is "." or
// ".." is never written, and a folder name likewise, so nothing lands outside the target folder.
// Without a project folder nothing is unfrozen at all.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct xpcoll;
struct xpcentry;

enum : int32_t {
  MERGEACTION_NONE = 0,
  MERGEACTION_KEEP = 1,
  MERGEACTION_USECOLLECTIVE = 2,
  MERGEACTION_USEDISK = 3,
};

ZUB_API long xpcentry_mergeaction(xpcentry* e);
ZUB_API void xpcentry_setmergeaction(xpcentry* e, long action);
ZUB_API long xpcentry_isconflict(xpcentry* e);
ZUB_API long xpcentry_isunresolvedconflict(xpcentry* e);
ZUB_API long xpcentry_islowpriority(xpcentry* e);

// Bit 0 of the answer: a low-priority entry was examined; bit 1: one had no file on disk. Flags
// bit 0: the main documents are examined too.
ZUB_API long xpcoll_initmerge(xpcoll* x, long flags);
ZUB_API long xpcoll_numconflicts(xpcoll* x);
ZUB_API long xpcoll_numunresolvedconflicts(xpcoll* x);
ZUB_API long xpcoll_nummergeaction(xpcoll* x, long action);
ZUB_API long xpcoll_nummergeactionusedisk(xpcoll* x);
ZUB_API long xpcoll_nummergeactionusecollective(xpcoll* x);
ZUB_API long xpcoll_haslowpriority(xpcoll* x);
// Flags bit 0: the main documents too; bit 1: files go into the device files folder unless their
// disk twin already lies inside it. Answers 0.
ZUB_API long xpcoll_merge(xpcoll* x, object* device, long parent, symbol* foldername, long flags);
// 0 when unfrozen; -1 (nothing written, the device keeps its collective) without a project
// folder or with unresolved conflicts.
ZUB_API long xpcoll_unfreezedevice(xpcoll* x, object* device, object* project);

namespace zub::loader {

struct MergeServices {
  // The current project (it answers "filewantsglobal", "setfilewantsglobal" and
  // "getprojectpath"), or null. Default: none.
  object* (*current_project)();
};
MergeServices& merge_services();

// Puts the merge messages on the collective class ("initmerge", "numconflicts" ...).
void collmerge_initclass();

}  // namespace zub::loader

namespace zub {
ZUB_SERVICE_TABLE(loader::MergeServices)
}  // namespace zub
