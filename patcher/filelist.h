// The file list of a patcher: the externals and abstraction files a patcher and its subpatchers
// use, one line each in a text window ("jed"), abstractions first by name, then externals by
// class name, their folders lined up in one column; and opening a patcher's own file again.
//
// Threads: main thread.
#pragma once

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "patcher/records.h"

// Opens a text window titled "File List (<name>)" listing what the patcher uses.
ZUB_API void jpatcher_listfiles(t_jpatcher* p);
// Opens the patcher's own file (its file name, else its converted file name) from its folder in
// a new window: 0, or -1 when it has neither name or the file does not load.
ZUB_API long jpatcher_openoriginal(t_jpatcher* p);

// The steps of the file list, over a list of the collected objects (patchers and objects of
// classes loaded from a folder).
// Collects an object: a patcher goes to jpatcher_checkunique; an object of a class loaded from a
// folder is taken when no object of its class name is listed; its subpatchers go to
// jpatcher_checkunique. Answers 0.
ZUB_API long jpatcher_uniquelist(linklist* list, object* x);
// Takes a patcher with a file path and a name when no listed patcher has that name.
ZUB_API void jpatcher_checkunique(linklist* list, t_jpatcher* p);
// 1 when the object is a patcher of that name.
ZUB_API long jpatcher_findnamedpatcher(object* x, symbol* name);
// Non-zero when a belongs before b: patchers first by name, then objects by class name.
ZUB_API long jpatcher_sortbyobjectname_cb(object* a, object* b);
// What the measuring and printing steps share: the longest entry name in characters and the
// text window the lines go to.
struct t_jpatcher_filelist_print {
  long longest;
  object* window;
};
ZUB_API void jpatcher_longestobjectname_cb(object* x, t_jpatcher_filelist_print* r);
ZUB_API void jpatcher_postobject_cb(object* x, t_jpatcher_filelist_print* r);

namespace zub::patcher {
struct PatcherHandler;
// The handlers of "listfiles" and "openoriginal"; `count` receives their number.
const PatcherHandler* filelist_handlers(size_t* count);
}  // namespace zub::patcher
