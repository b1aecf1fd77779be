#include "kernel/files/filewatcher.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/files/appfolders.h"
#include "kernel/files/fileops.h"
#include "kernel/files/fileref.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/potentialnames.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/clock.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "platform/filewatch.h"
#include "platform/folderref.h"

namespace {

zubclass* s_filewatcher_class = nullptr;
// The one-time look for the outside event plug-in, and whether it is missing.
std::once_flag s_init_once;
std::atomic<bool> s_plugin_unavailable{false};
// A subscription refused at the system's limit is reported once, until one succeeds again.
std::atomic<bool> s_limit_reported{false};

symbol* sym(const char* text) { return gensym(text); }

// The date of the watched item: 0 and its seconds since 1904 (32 bits, as path_getfilemoddate
// gives them) and its Unix time in nanoseconds, or -1.
int16_t read_date(const filewatcher* x, uint32_t* seconds, int64_t* ns) {
  *seconds = 0;
  *ns = 0;
  zub::platform::ItemRef ref;
  if (!zub::item_in_folder(x->path, x->name, true, &ref)) return -1;
  zub::platform::ItemInfo info;
  if (zub::platform::ref_stat(ref, true, &info) != 0) return -1;
  int64_t date = info.modified + FILE_DATE_OFFSET;
  *seconds = (date >= 0 && date <= int64_t(UINT32_MAX)) ? uint32_t(date) : 0xFFFFFFFFu;
  *ns = info.modified_ns;
  return 0;
}

// A notice, on the reader thread (or the plug-in's): the update runs a quiet period after the
// last one.
void notice(void* context) {
  auto* x = static_cast<filewatcher*>(context);
  clock_fdelay(x->clock, FILEWATCHER_QUIET_MS);
}

void plugin_callback(filewatcher* x) { notice(x); }

void clock_tick(filewatcher* x) { zub::filewatcher_update(x); }

// The outside plug-in lives in the support folder's "extensions/zub"; Linux has no such
// plug-in, so it is missing unless someone put one there, and its class must have been loaded
// by the external loader before it is used.
void init_plugin() {
  int16_t support = path_getsupportpath();
  char name[MAX_PATH_CHARS];
  bool present = false;
  if (support && path_topotentialname(support, "", name, 1) == 0) {
    std::string file = std::string(name);
    if (!file.empty() && file.back() != '/') file += "/";
    file += "extensions/zub/fseventwatcher.zbo";
    int16_t folder = 0;
    char leaf[MAX_PATH_CHARS];
    present = path_frompathname(file.c_str(), &folder, leaf) == 0;
  }
  s_plugin_unavailable.store(!present);
}

long start_method(filewatcher* x) { return filewatcher_start(x); }
long stop_method(filewatcher* x) {
  filewatcher_stop(x);
  return 0;
}

void filewatcher_add_attr(const char* name, const char* type, long flags, size_t offset) {
  if (void* a = attr_offset_new(name, gensym(type), flags, nullptr, nullptr, long(offset)))
    if (class_addattr(s_filewatcher_class, a) != ERR_NONE) object_free(a);
}

}  // namespace

void filewatcher_initclass(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    zubclass* c = class_new("filewatcher", nullptr, zub::to_method(&filewatcher_free),
                            long(sizeof(filewatcher)), nullptr, 0);
    if (!c) return;
    s_filewatcher_class = c;
    zub::add_direct<&start_method>(c, "start");
    zub::add_direct<&stop_method>(c, "stop");
    filewatcher_add_attr("moddate", "atom_long", 0, offsetof(filewatcher, moddate));
    filewatcher_add_attr("started", "char", 514, offsetof(filewatcher, started));
    filewatcher_add_attr("path", "filepath", 514, offsetof(filewatcher, path));
    class_register(gensym("nobox"), c);
  });
}

void* filewatcher_new(void* owner, int16_t path, const char* name) {
  filewatcher_initclass();
  if (!s_filewatcher_class) return nullptr;
  auto* x = static_cast<filewatcher*>(object_alloc(s_filewatcher_class));
  if (!x) return nullptr;
  x->owner = static_cast<object*>(owner);
  x->path = path;
  if (name && *name && path <= 0 && path_namesfolder(path, name, 1)) {
    // A folder named in its parent: the folder itself is watched.
    int16_t own = 0;
    if (path_getpath(path, name, &own) != 0) {
      cpost("filewatcher_new: error in path_getpath(), fatal.\n");
      object_free(x);
      return nullptr;
    }
    x->path = own;
    name = "";
  }
  size_t n = name ? strnlen(name, MAX_PATH_CHARS - 1) : 0;
  x->name = static_cast<char*>(sysmem_newptrclear(long(n + 1)));
  if (!x->name) {
    object_free(x);
    return nullptr;
  }
  if (n) std::memcpy(x->name, name, n);
  x->clock = clock_new(x, zub::to_method(&clock_tick));
  if (x->clock) clock_set_mainthread(x->clock, 1);
  std::call_once(s_init_once, init_plugin);
  return x;
}

long filewatcher_start(void* xx) {
  auto* x = static_cast<filewatcher*>(xx);
  if (!x || x->path > 0) return -1;
  uint32_t date = 0;
  int64_t ns = 0;
  if (read_date(x, &date, &ns) != 0) return -1;
  if (x->started) filewatcher_stop(x);
  x->moddate = date;
  x->moddate_ns = ns;
  x->subscription = 0;
  static symbol* const nobox = sym("nobox");
  static symbol* const fsevents = sym("fseventwatcher");
  if (!s_plugin_unavailable.load() && class_findbyname(nobox, fsevents)) {
    x->eventwatcher = static_cast<object*>(object_new_typed(nobox, fsevents, 0, nullptr));
    if (x->eventwatcher) {
      object_method(x->eventwatcher, sym("setcallback"), zub::to_method(&plugin_callback), x);
      object_method(x->eventwatcher, sym("setpath"), long(x->path), long(x->name[0]));
      x->started = 1;
      return 0;
    }
  }
  char folder[MAX_PATH_CHARS * 2];
  if (!zub::path_syspath(x->path, folder, sizeof folder)) {
    error("filewatcher: %s: can't reference file, error %d", x->name, -1);
    return -1;
  }
  long sub = zub::platform::watch_folder(folder, notice, x);
  if (sub > 0) {
    x->subscription = sub;
    s_limit_reported.store(false);
  } else {
    // At the system's limit every further folder would say the same: once is enough.
    bool at_limit = sub == -ENOSPC;
    if (!at_limit || !s_limit_reported.exchange(true))
      error("filewatcher: %s: can't subscribe to file, error %d", x->name[0] ? x->name : folder,
            int(-sub));
  }
  x->started = 1;
  return 0;
}

void filewatcher_stop(void* xx) {
  auto* x = static_cast<filewatcher*>(xx);
  if (!x) return;
  if (x->eventwatcher) {
    object_free(x->eventwatcher);
    x->eventwatcher = nullptr;
  } else if (x->subscription) {
    // After this no notice touches the watcher.
    zub::platform::unwatch(x->subscription);
  }
  x->subscription = 0;
  x->started = 0;
  if (x->clock) clock_unset(x->clock);
}

void filewatcher_free(void* xx) {
  auto* x = static_cast<filewatcher*>(xx);
  if (!x) return;
  if (x->started) filewatcher_stop(x);
  if (x->subscription) zub::platform::unwatch(x->subscription);
  if (x->eventwatcher) object_free(x->eventwatcher);
  x->eventwatcher = nullptr;
  if (x->clock) clock_free(x->clock);
  x->clock = nullptr;
  sysmem_freeptr(x->name);
  x->name = nullptr;
}

namespace zub {

void filewatcher_update(filewatcher* x) {
  if (!x || x->path > 0) return;
  uint32_t date = 0;
  int64_t ns = 0;
  if (read_date(x, &date, &ns) != 0) {
    date = 0;
    ns = 0;
  }
  if (x->name[0] && ns == x->moddate_ns) return;
  x->moddate = date;
  x->moddate_ns = ns;
  // The owner may free the watcher: what it is told is copied first.
  static symbol* const filechanged = gensym("filechanged");
  object* owner = x->owner;
  int16_t path = x->path;
  char name[MAX_PATH_CHARS];
  std::snprintf(name, sizeof name, "%s", x->name);
  if (!owner) return;
  if (zgetfn(owner, filechanged))
    object_method(owner, filechanged, name, long(path));
  else
    getfn(owner, filechanged);
}

}  // namespace zub
