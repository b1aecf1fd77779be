// File watchers: a small object of the "nobox" class "filewatcher" that watches one file or one
// folder and tells its owner, on the main thread, when it changed, by calling the owner's
// "filechanged" method with (owner, name, path id). Change notices (from an outside
// "fseventwatcher" object when one exists, else from the system's folder notices, inotify) only
// wake the watcher: 1000 ms after the last notice of a burst it compares dates. A watched folder
// reports at every such update; a watched file only when its modification time changed, compared
// to the nanosecond ("moddate" keeps whole seconds since 1904).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct zubclock;

struct filewatcher {
  object ob;
  object* owner;
  int16_t path;       // the watched folder, or the folder of the watched file
  char* name;         // the watched file's name; empty for a folder
  uint32_t moddate;   // seconds since 1904, as last seen ("moddate")
  int64_t moddate_ns; // the same to the nanosecond (Unix time)
  zubclock* clock;
  long subscription;  // the system's folder notices; 0 for none
  object* eventwatcher;
  char started;
};

// The quiet period between the last notice of a burst and the update.
constexpr double FILEWATCHER_QUIET_MS = 1000.0;

ZUB_API void filewatcher_initclass(void);
// A watcher of the file `name` in the folder (of the folder itself when the name names one or
// is empty), not yet started; null when the folder cannot be had. The caller frees it with
// object_free.
ZUB_API void* filewatcher_new(void* owner, int16_t path, const char* name);
// 0 when watching, -1 on failure (collective volumes, items whose date cannot be read).
ZUB_API long filewatcher_start(void* x);
ZUB_API void filewatcher_stop(void* x);
ZUB_API void filewatcher_free(void* x);

namespace zub {
// The update of a watcher, as its clock runs it (tests).
void filewatcher_update(filewatcher* x);
}  // namespace zub
