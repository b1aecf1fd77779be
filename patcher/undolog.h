// The crash-recovery log of a patcher's edits: a JSON file in the "ZubEditorLogFiles" folder
// that holds the commands made since the last save, rewritten (once per burst of changes) after
// every push, undo and redo, and replayed when a patcher is restored after a crash.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct t_datetime;
struct t_undomanager;

// The log file of one patcher, held by its editing controller.
struct t_undolog {
  int16_t path;    // folder path id; 0 while there is no log file
  char name[512];  // file name; empty while there is no log file
  object* patcher;  // hears "notifyzubworkspacechange" when the file comes or goes; may be null
};

// What the log needs of preferences and the clock, until those services exist. A null entry
// means the default noted beside it; code calls an entry through `zub::hook`.
struct UndoLogServices {
  // Whether the preference "crashrecovery" is "Never". Default: no (undolog_crashrecovery_on).
  bool (*crashrecovery_never)();
  // The current local date and time. Default: the system clock (systime_datetime).
  void (*datetime)(t_datetime* d);
  // The folder of the log files, 0 when there is none. Default: zubeditorlogs_getpath.
  int16_t (*folder)();
};
// The live table: starts as the defaults.
extern UndoLogServices g_undolog_services;
bool undolog_crashrecovery_on();

// The sub-folder "ZubEditorLogFiles" of the preferences folder, made when missing; 0 when the
// preferences folder is not available.
ZUB_API int16_t zubeditorlogs_getpath();

// Makes the log file when there is none yet: "stack-<date>_<time>.log", or with "[n]" before
// ".log" while the name is taken. 0, or -1 (with a console error) when no file could be made.
ZUB_API zub_err undolog_create(t_undolog* log);
// Adopts an existing log file of the log folder; changes nothing when it does not exist.
ZUB_API void undolog_setname(t_undolog* log, const char* name);
// Deletes the log file, if any, and forgets it.
ZUB_API void undolog_delete(t_undolog* log, bool notify);

// A selector that edits record, with a check of its atoms (null: any atoms). Only registered
// selectors are replayed from a log file.
typedef bool (*undolog_stepcheck)(long argc, atom* argv);
ZUB_API void undolog_allowstep(symbol* selector, undolog_stepcheck check);

// The log rewrite the manager's queue element runs.
void undomanager_doupdatelogfile(t_undomanager* mgr);
// The text that rewrite writes: the JSON writer's text of the manager's dictionary form without
// `all`, or empty when nothing is unsaved.
std::string undolog_text(t_undomanager* mgr);
// Reads the manager's log file back and replays it against the saved document. 0, or -1 when
// nothing was replayed.
ZUB_API zub_err undomanager_loadfromlogfile(t_undomanager* mgr);

namespace zub {
ZUB_SERVICE_TABLE(UndoLogServices)
}  // namespace zub
