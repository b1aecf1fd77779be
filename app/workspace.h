// The workspace: one process-wide object that holds, for the patchers taking part, a dictionary
// describing each (their recovery data). Patchers restoring themselves from it count a restore
// under way. The quit sequence tells it that a quit may happen, will happen or was cancelled: it
// copies its data when a quit begins and writes that copy, as JSON, to a file named after the
// process in the preferences folder when the quit goes on. Nothing reads the file back; the
// preference "restorewindows" decides only whether the file is deleted when the workspace goes.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/runtime/types.h"

struct dictionary;
struct qelem;

struct zubworkspace {
  object ob;
  dictionary* data;             // the clients' dictionaries, under "zubworkspacedata-<name>"
  std::vector<object*>* clients;  // not owned; nothing in this edition adds to it
  std::vector<object*>* others;   // kept and freed with the object; nothing fills it
  qelem* saverequest;           // set on every change; its task does nothing
  int32_t restoredepth;
  uint8_t restorefromcrash;  // never set in this edition
  uint8_t quitting;
  dictionary* snapshot;  // the data as it was when a quit began, or null
};

// The workspace, made (class and instance) on first use.
zubworkspace* zubworkspace_getglobal();
void zubworkspace_initclass();
// Frees the workspace, if any (the patcher views' quit task).
void zubworkspace_shutdown();
// The workspace file's folder and name ("zubworkspace-<pid>.txt" in the preferences folder):
// the length of the name, or the folder look-up's error.
long zubworkspace_getfilepath(zubworkspace* x, int16_t* path, char* name, long size);
zub_err zubworkspace_adddata(zubworkspace* x, symbol* name, dictionary* d);
zub_err zubworkspace_getdata(zubworkspace* x, symbol* name, dictionary** d);
void zubworkspace_removedata(zubworkspace* x, symbol* name);
bool zubworkspace_hasclient(zubworkspace* x, object* client);
long zubworkspace_addclient(zubworkspace* x, object* client);
void zubworkspace_removeclient(zubworkspace* x, object* client);
void zubworkspace_removeclient_sync(zubworkspace* x, object* client);
void zubworkspace_notifychange(zubworkspace* x, object* client);
bool zubworkspace_inside_restore(zubworkspace* x, uint8_t* fromcrash);
void zubworkspace_set_inside_restore(zubworkspace* x, long entering);
void zubworkspace_notifymightquit(zubworkspace* x);
void zubworkspace_notifywillquit(zubworkspace* x);
void zubworkspace_notifyquitcancelled(zubworkspace* x);
// Writes the dictionary as the workspace file: 0, or -1 / the write's error.
long zubworkspace_writetodisk(zubworkspace* x, dictionary* d);

namespace zub {
// Whether "Restore Windows on Launch" is on: the program object's "restorewindows" (off when the
// preferences are not there).
bool workspace_restorewindows();
}  // namespace zub
