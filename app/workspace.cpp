/*
 * Keeps one shared workspace object and carries its data through a quit. Named dictionaries go in
 * and out of its data under prefixed keys, while a depth counter tells callers whether a restore
 * is under way. When a quit may happen the data is cloned; going ahead writes the clone to a file
 * named after the process, and cancelling drops it. Freeing the workspace comes last, and the
 * restore preference read at that moment decides whether the file stays.
 */
#include "app/workspace.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/program.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/atomicfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/system/quittask.h"
#include "kernel/system/sysmem.h"

namespace {

// Stays set after a shutdown, so a later request for the workspace makes just a new instance.
zubclass* g_workspace_class = nullptr;
zubworkspace* g_workspace = nullptr;

void workspace_savetask(zubworkspace*) {}

// The quit task that frees the workspace at the end of shutdown.
void workspace_quittask(void*) { zubworkspace_shutdown(); }

// "zubworkspacedata-<name>", cut to 127 characters.
symbol* workspace_key(symbol* name) {
  // The prefix and dash take 17 of the 127 characters, leaving 110 for the name: two names that
  // agree in their first 110 characters share one entry. A null name gives the bare prefix with
  // its dash.
  char key[128];
  std::snprintf(key, sizeof key, "%s-%s", "zubworkspacedata", name && name->name ? name->name : "");
  return gensym(key);
}

void workspace_changed(zubworkspace* x) {
  if (x->saverequest) qelem_set(x->saverequest);
}

void* workspace_new() {
  auto* x = static_cast<zubworkspace*>(object_alloc(g_workspace_class));
  if (!x) return nullptr;
  x->data = dictionary_new();
  x->clients = new std::vector<object*>;
  x->others = new std::vector<object*>;
  x->saverequest = qelem_new(x, zub::to_method(&workspace_savetask));
  x->restoredepth = 0;
  x->restorefromcrash = 0;
  x->quitting = 0;
  x->snapshot = nullptr;
  return x;
}

void workspace_free(zubworkspace* x) {
  // The preference is read from the program object, so with no program it counts as off and the
  // file is deleted.
  if (!zub::workspace_restorewindows()) {
    int16_t path = 0;
    char name[MAX_FILENAME_CHARS];
    if (zubworkspace_getfilepath(x, &path, name, sizeof name) > 0) path_deletefile(name, path);
  }
  if (x->snapshot) object_free(x->snapshot);
  x->snapshot = nullptr;
  if (x->data) object_free(x->data);
  x->data = nullptr;
  if (x->saverequest) qelem_free(x->saverequest);
  x->saverequest = nullptr;
  delete x->clients;
  delete x->others;
  x->clients = x->others = nullptr;
  if (g_workspace == x) g_workspace = nullptr;
}

}  // namespace

void zubworkspace_initclass() {
  if (g_workspace_class) return;
  zubclass* c = class_new("zubworkspace", zub::to_method(&workspace_new),
                          zub::to_method(&workspace_free), long(sizeof(zubworkspace)), nullptr, 0);
  if (!c) return;
  class_register(gensym("nobox"), c);
  g_workspace_class = c;
}

// Registers the instance with the program object and installs a quit task, so the workspace is
// freed even if nobody else shuts it down. If the class or the instance can't be made, the answer
// is null and the next call tries again.
zubworkspace* zubworkspace_getglobal() {
  if (g_workspace) return g_workspace;
  zubworkspace_initclass();
  if (!g_workspace_class) return nullptr;
  g_workspace = static_cast<zubworkspace*>(object_new(gensym("nobox"), gensym("zubworkspace")));
  if (!g_workspace) return nullptr;
  if (zubprogram* p = zub_program()) object_obex_storeflags(p, gensym("workspace"), g_workspace, 1);
  quittask_install(zub::to_method(&workspace_quittask), nullptr);
  return g_workspace;
}

void zubworkspace_shutdown() {
  // Shutdown can come from the views' quit task or from the workspace's own; taking the latter out
  // first keeps it from running again later.
  quittask_remove(zub::to_method(&workspace_quittask));
  if (zubworkspace* x = g_workspace) {
    // The program's entry is cleared before the free, so it isn't left pointing at a freed object.
    if (zubprogram* p = zub_program()) object_obex_storeflags(p, gensym("workspace"), nullptr, 1);
    object_free(x);
  }
  g_workspace = nullptr;
}

long zubworkspace_getfilepath(zubworkspace*, int16_t* path, char* name, long size) {
  int16_t folder = 0;
  const int16_t err = preferences_path("", 1, &folder);
  if (err) return err;
  if (path) *path = folder;
  // The folder is already filled in here, so a caller may pass a null name to ask for the folder
  // alone.
  if (!name || size <= 0) return 0;
  const int n = std::snprintf(name, size_t(size), "%s-%ld.%s", "zubworkspace", long(getpid()), "txt");
  // A cut name counts as failure: process 4321 gives "zubworkspace-4321.txt", 21 characters, which
  // needs a size of at least 22.
  return n < 0 || n >= size ? -1 : n;
}

zub_err zubworkspace_adddata(zubworkspace* x, symbol* name, dictionary* d) {
  if (!x || !x->data || !d) return ERR_GENERIC;
  const zub_err err = dictionary_appenddictionary(x->data, workspace_key(name), reinterpret_cast<object*>(d));
  workspace_changed(x);
  return err;
}

zub_err zubworkspace_getdata(zubworkspace* x, symbol* name, dictionary** d) {
  if (!d) return zub_err(-1);
  *d = nullptr;
  if (!x || !x->data) return ERR_GENERIC;
  object* found = nullptr;
  const zub_err err = dictionary_getdictionary(x->data, workspace_key(name), &found);
  if (err == ERR_NONE) *d = reinterpret_cast<dictionary*>(found);
  return err;
}

void zubworkspace_removedata(zubworkspace* x, symbol* name) {
  if (!x || !x->data) return;
  dictionary_deleteentry(x->data, workspace_key(name));
  workspace_changed(x);
}

bool zubworkspace_hasclient(zubworkspace* x, object* client) {
  if (!x || !x->clients) return false;
  for (object* o : *x->clients)
    if (o == client) return true;
  return false;
}

// Clients are not kept in this edition: the list stays empty.
long zubworkspace_addclient(zubworkspace*, object*) { return 0; }
void zubworkspace_removeclient(zubworkspace*, object*) {}
void zubworkspace_removeclient_sync(zubworkspace*, object*) {}
void zubworkspace_notifychange(zubworkspace*, object*) {}

bool zubworkspace_inside_restore(zubworkspace* x, uint8_t* fromcrash) {
  if (!x) return false;
  if (fromcrash) *fromcrash = x->restorefromcrash;
  return x->restoredepth > 0;
}

// Calls must come in pairs. Restores may nest: enter, enter, leave goes 1, 2, 1, which still
// counts as inside.
void zubworkspace_set_inside_restore(zubworkspace* x, long entering) {
  if (!x) return;
  x->restoredepth += entering ? 1 : -1;
}

// The copy is taken before any window closes: closing windows takes their entries out.
void zubworkspace_notifymightquit(zubworkspace* x) {
  if (!x) return;
  x->quitting = 1;
  // A second announcement without a cancel between replaces the earlier copy with the current
  // data.
  if (x->snapshot) object_free(x->snapshot);
  x->snapshot = x->data ? dictionary_clone(x->data) : nullptr;
}

void zubworkspace_notifyquitcancelled(zubworkspace* x) {
  if (!x) return;
  x->quitting = 0;
  if (x->snapshot) object_free(x->snapshot);
  x->snapshot = nullptr;
}

void zubworkspace_notifywillquit(zubworkspace* x) {
  if (!x) return;
  x->quitting = 0;
  // With no copy, because no quit was announced or it was cancelled, nothing is written.
  if (!x->snapshot) return;
  zubworkspace_writetodisk(x, x->snapshot);
  object_free(x->snapshot);
  x->snapshot = nullptr;
}

long zubworkspace_writetodisk(zubworkspace* x, dictionary* d) {
  int16_t path = 0;
  char name[MAX_FILENAME_CHARS];
  if (!d || zubworkspace_getfilepath(x, &path, name, sizeof name) <= 0) return -1;
  jsonwriter* w = jsonwriter_new();
  if (!w) return -1;
  char** text = nullptr;
  // Stays -1 if the conversion fails or yields no text, and then no write is attempted.
  long result = -1;
  if (jsonwriter_writedictionary(w, d) == ERR_NONE && jsonwriter_getoutput(w, &text) == ERR_NONE &&
      text && *text)
    result = zub::atomicfile_write(path, name, *text, std::strlen(*text));
  object_free(w);
  return result;
}

namespace zub {

bool workspace_restorewindows() {
  zubprogram* p = zub_program();
  if (!p) return false;
  long argc = 0;
  atom* argv = nullptr;
  bool on = false;
  if (object_attr_getvalueof(p, gensym("restorewindows"), &argc, &argv) == ERR_NONE && argc > 0)
    on = atom_getlong(argv) != 0;
  // The value's memory is released here even when the read failed or returned no atoms.
  if (argv) sysmem_freeptr(argv);
  return on;
}

}  // namespace zub
