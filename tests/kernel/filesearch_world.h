// Fixtures of the file-search tests: a fake application laid out under a private folder with a
// home of its own, the path system started against it, an object that records the messages it
// gets, and a table of collective entries that stands in for the open collectives.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/files/appfolders.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/tempfiles.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "platform/appbundle.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/path_guards.h"
#include "tests/support/temp_paths.h"

namespace zub::test::files {

// Starts the path system again from scratch: every list emptied, the cache gone, the
// application and its folders looked for anew.
inline void restart_paths() {
  pathcache_free_global();
  for (int32_t which : {PATHLIST_SEARCH, PATHLIST_STARTUP, PATHLIST_HELP, PATHLIST_DEFAULT,
                        PATHLIST_SUPPORT})
    pathlist_clear(which);
  appfolders_reset();
  tempfolder_reset();
  path_init();
}

inline std::string info_plist(const std::string& identifier) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "  <key>CFBundleExecutable</key>\n  <string>Zub</string>\n"
         "  <key>CFBundleIdentifier</key>\n  <string>" +
         identifier + "</string>\n</dict>\n</plist>\n";
}

// A fake application under `root`: "dist/Zub.app/Contents/{Linux/Zub, Info.plist,
// Resources/TQ8/}" (or, without `bundle`, "bin/prog"), a home folder "home" and a shared data
// folder "share". The tests lay out further folders, then call start(). The real program comes
// back when the object goes.
class FakeApp {
 public:
  explicit FakeApp(const TempPaths& root, bool bundle = true,
                   const std::string& identifier = ZUB_BUNDLE_IDENTIFIER)
      : root_(root),
        home_env_("HOME", root.path("home")),
        config_env_("XDG_CONFIG_HOME", std::nullopt),
        data_env_("XDG_DATA_DIRS", root.path("share")) {
    root.mkdir("home");
    root.mkdir("share");
    if (bundle) {
      root.mkdir("dist/Zub.app/Contents/Linux");
      root.mkdir("dist/Zub.app/Contents/Resources/TQ8");
      root.write("dist/Zub.app/Contents/Linux/Zub", "#!\n");
      root.write("dist/Zub.app/Contents/Info.plist", info_plist(identifier));
      exe_ = root.path("dist/Zub.app/Contents/Linux/Zub");
    } else {
      root.mkdir("bin");
      root.write("bin/prog", "#!\n");
      exe_ = root.path("bin/prog");
    }
  }
  ~FakeApp() {
    platform::inject_executable_path("");
    restart_paths();
  }
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;

  void start() {
    platform::inject_executable_path(exe_);
    restart_paths();
  }
  std::string path(const std::string& name) const { return root_.path(name); }
  std::string tq8(const std::string& name = "") const {
    return root_.path("dist/Zub.app/Contents/Resources/TQ8") + (name.empty() ? "" : "/" + name);
  }
  std::string prefs() const { return root_.path("home/.config/Brandel/Zub 7"); }

 private:
  const TempPaths& root_;
  EnvVar home_env_, config_env_, data_env_;
  std::string exe_;
};

// Objects that record every message they get as "selector arg arg ...".
struct Recorder {
  object ob;
  std::vector<std::string>* lines;
};

inline std::string text_of(const atom& a) {
  switch (a.type) {
    case ATYPE_LONG: return std::to_string(atom_getlong(&a));
    case ATYPE_FLOAT: return fmt(atom_getfloat(&a));
    case ATYPE_SYMBOL: return atom_getsym(&a)->name;
    default: return describe(a);
  }
}

inline void* recorder_anything(Recorder* x, symbol* s, long argc, atom* argv) {
  std::string line = s->name;
  for (long i = 0; i < argc; ++i) line += " " + text_of(argv[i]);
  x->lines->push_back(line);
  return nullptr;
}

inline long recorder_added(Recorder* x, long id, long recursive) {
  x->lines->push_back("added " + std::to_string(id) + " " + std::to_string(recursive));
  return 0;
}

inline long recorder_removed(Recorder* x, long id) {
  x->lines->push_back("removed " + std::to_string(id));
  return 0;
}

inline long recorder_filechanged(Recorder* x, char* name, long path) {
  x->lines->push_back("filechanged '" + std::string(name) + "' " + std::to_string(path));
  return 0;
}

// The folders a recorder standing for a project answers "getsearchpath" with.
inline std::vector<int16_t>& project_paths() {
  static std::vector<int16_t> ids;
  return ids;
}

inline long recorder_getsearchpath(Recorder* x, long* count, int16_t** ids) {
  x->lines->push_back("getsearchpath");
  const std::vector<int16_t>& paths = project_paths();
  *count = long(paths.size());
  *ids = nullptr;
  if (paths.empty()) return 0;
  *ids = static_cast<int16_t*>(sysmem_newptr(long(sizeof(int16_t) * paths.size())));
  std::memcpy(*ids, paths.data(), sizeof(int16_t) * paths.size());
  return 0;
}

inline zubclass* recorder_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("filesearch_recorder", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
    class_addmethod(k, to_method(&recorder_anything), "anything", ATYPE_GIMME, 0);
    add_direct<&recorder_added>(k, "notifypathadded");
    add_direct<&recorder_removed>(k, "notifypathwillberemoved");
    add_direct<&recorder_filechanged>(k, "filechanged");
    add_direct<&recorder_getsearchpath>(k, "getsearchpath");
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

// A recorder that lives as long as the holder.
class Recording {
 public:
  Recording() {
    x_ = static_cast<Recorder*>(object_alloc(recorder_class()));
    x_->lines = &lines;
  }
  ~Recording() { object_free(x_); }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  object* obj() const { return &x_->ob; }
  std::vector<std::string> lines;

 private:
  Recorder* x_;
};

// The open collectives, as a table of entries searched by lower-case name.
struct CollectiveEntry {
  std::string name;
  uint32_t type;
  int16_t vol;
  bool low;
};

inline std::vector<CollectiveEntry>& collective_entries() {
  static std::vector<CollectiveEntry> entries;
  return entries;
}

inline int16_t collective_search(const char* name, int16_t vol, int16_t* outvol, uint32_t* type,
                                 const uint32_t* types, int16_t count, int16_t* low) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  for (const CollectiveEntry& e : collective_entries()) {
    std::string entry = e.name;
    std::transform(entry.begin(), entry.end(), entry.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (entry != key || (vol && vol != e.vol)) continue;
    if (!typelist_included(e.type, types, count)) return -1;
    if (outvol) *outvol = e.vol;
    if (type) *type = e.type;
    if (low) *low = e.low ? 1 : 0;
    return 0;
  }
  return -1;
}

// The collectives of the table, for the life of the object.
class Collectives {
 public:
  explicit Collectives(std::vector<CollectiveEntry> entries)
      : guard_(file_services().xpcoll_filesearch, &collective_search) {
    collective_entries() = std::move(entries);
  }
  ~Collectives() { collective_entries().clear(); }
  Collectives(const Collectives&) = delete;
  Collectives& operator=(const Collectives&) = delete;

 private:
  HookGuard<int16_t (*)(const char*, int16_t, int16_t*, uint32_t*, const uint32_t*, int16_t,
                        int16_t*)>
      guard_;
};

// The ids of a list, in order.
inline std::vector<int16_t> list_ids(int32_t which) {
  int16_t ids[512];
  int32_t n = pathlist_ids(which, ids, 512);
  return std::vector<int16_t>(ids, ids + std::min<int32_t>(n, 512));
}

}  // namespace zub::test::files
