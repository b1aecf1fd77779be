// A patcher and the file it was loaded from: every patcher whose file lies in a folder of the
// path table has a file watcher client; the clients of one file share a manager that watches the
// file. When the file changes on disk, or another instance of the same file saves it, every
// client's patcher hears "filechanged" (and reloads). Also the class update that re-makes the
// subpatchers loaded from a changed file, and the re-location of files after folders moved.
//
// Threads: main thread only (the watcher's notices arrive there).
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "patcher/records.h"

struct t_filewatchermanager;
struct t_filewatcherclient;

// The manager of a file: made by the first client of its key ("%ld-%s" of the folder's path id
// and the file name), freed with its last client.
ZUB_API t_filewatchermanager* filewatchermanager_new(int16_t path, const char* name);
ZUB_API void filewatchermanager_free(t_filewatchermanager* x);
ZUB_API void filewatchermanager_filechanged(t_filewatchermanager* x);
// Tells every client "filechanged"; clients made meanwhile join afterwards, clients freed
// meanwhile are not told. Frees the manager when it is left without clients.
ZUB_API void filewatchermanager_notify(t_filewatchermanager* x);

// A client for the owner (a patcher), joined to the manager of its key (made when there is none).
ZUB_API t_filewatcherclient* filewatcherclient_new(object* owner, int16_t path, const char* name);
ZUB_API void filewatcherclient_free(t_filewatcherclient* x);
ZUB_API void filewatcherclient_filechanged(t_filewatcherclient* x);
ZUB_API void filewatcherclient_appendclient(t_filewatcherclient* x);
// Starts the manager's watcher when it is not watching yet; 0 when watching.
ZUB_API long filewatcherclient_start(t_filewatcherclient* x);
// Stops the manager's watcher (while the owner writes the file).
ZUB_API void filewatcherclient_stop(t_filewatcherclient* x);
// While suspended the client passes no "filechanged" on.
ZUB_API void filewatcherclient_suspend(t_filewatcherclient* x, long suspended);

// The patcher's file was written: every other instance of the file hears "filechanged", the
// patcher itself does not. The watcher is restarted.
ZUB_API void jpatcher_filewatch_saved(t_jpatcher* p);

// Class update: for each subpatcher of the box's object loaded from the file (and not an edited
// abstraction), the object's "pupdate" (object, box, subpatcher). Answers 0.
ZUB_API long jpatcher_classupdate_iterfun(symbol* filename, t_jbox* box);
// Runs the class update on every box, unless the patcher came from a collective.
ZUB_API void jpatcher_classupdate(t_jpatcher* p, symbol* filename);

// Object paths after folders moved.
ZUB_API long jpatcher_resolvepath(t_jpatcher* p, int16_t oldpath);
ZUB_API long jpatcher_updateobjectpaths(t_jpatcher* p, void* arg);
ZUB_API long jpatcher_objbox_updatepath_iterfun(void* arg, object* box);
ZUB_API void jpatcher_updatepathids(t_jpatcher* p);

namespace zub::patcher {

// The manager of the key, or null (tests).
t_filewatchermanager* filewatchermanager_find(symbol* key);
// The patcher's file was named: a client for its key (negative path ids only), replacing one of
// another key, started.
void filewatch_patcher_named(t_jpatcher* p);
// The number of clients of the manager (tests).
long filewatchermanager_clientcount(t_filewatchermanager* x);

}  // namespace zub::patcher
