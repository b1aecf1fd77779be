/*
 * Finds the folders the program depends on and turns their system paths into path ids, with 0
 * meaning there is none. location() asks the platform once where the application is and remembers
 * the answer; path_init_appfolder turns that into the application and resources ids.
 * path_getplugpaths and path_init_searchlists read the application id back and do nothing while it
 * is 0, so they must run later. The first picks the support folder, keeps its id in s_support and
 * lets path_buildresources add it to the search list. The user and preferences folders go through
 * folder_id and subfolder instead, and zfw_apppath_from climbs the file system from a bundle's
 * path without using the remembered location.
 */
#include "kernel/files/appfolders.h"

#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>

#include "kernel/files/filehooks.h"
#include "kernel/files/fileops.h"
#include "kernel/files/fileref.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"
#include "platform/appbundle.h"
#include "platform/bundle.h"
#include "platform/folderref.h"
#include "platform/userfolders.h"

namespace platform = zub::platform;

namespace {

// The package folders searched inside the support folder, in search order.
const char* const kPackageFolders[] = {
    "examples",   "extensions", "externals",  "patchers",  "help",    "interfaces",  "java-classes",
    "jsextensions", "jsui",     "media",      "misc",      "docs",    "lessons",     "clippings",
    "javascript", "code",       "extras",     "tours",     "object-icons", nullptr};

// What start-up learnt about the application; set on the main thread at start-up, read after.
struct AppState {
  std::mutex lock;
  bool known = false;
  platform::AppLocation where;
  std::string support_name;
};
// Made on first use and never freed, so code that runs late during exit can still reach it.
AppState& app() {
  static AppState* a = new AppState;
  return *a;
}

// 0 stands for no support folder, or one still being searched for.
std::atomic<int16_t> s_support{0};
std::atomic<int16_t> s_systemzub{0};

// The lock is held for the whole first lookup, so a second caller waits for the finished record.
// The returned reference points into shared state: appfolders_reset empties that same record.
const platform::AppLocation& location() {
  AppState& a = app();
  std::lock_guard<std::mutex> hold(a.lock);
  if (!a.known) {
    a.where = platform::app_location();
    // Links on the way are followed: the application is where its files really are.
    for (std::string* p : {&a.where.app_file, &a.where.folder, &a.where.resources}) {
      if (p->empty()) continue;
      // With a null buffer realpath allocates the result, which has to be freed here. When it
      // fails, the path stays as the platform gave it.
      if (char* real = ::realpath(p->c_str(), nullptr)) {
        *p = real;
        std::free(real);
      }
    }
    a.known = true;
  }
  return a.where;
}

// "/opt/Zub.app" gives "Zub.app"; a text without a slash comes back whole, and one ending in a
// slash gives an empty name.
std::string last_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The id of a folder by its system path, made when missing with `create`; 0 when none.
int16_t folder_id(const std::string& path, bool create) {
  // An empty path, as from a user folder that could not be determined, ends here as "none".
  // Relative paths are refused too, since they would depend on the working directory.
  if (path.empty() || path[0] != '/') return 0;
  platform::ItemRef ref;
  if (platform::ref_from_path(path.c_str(), true, &ref) != 0) {
    // mkdir makes just the last level, so a missing parent folder still gives 0. The reference is
    // then taken again, because the first attempt had nothing to refer to.
    if (!create || ::mkdir(path.c_str(), 0777) != 0) return 0;
    if (platform::ref_from_path(path.c_str(), true, &ref) != 0) return 0;
  }
  // An ordinary file at that path is no folder and gets no id.
  if (!ref.is_dir()) return 0;
  return zub::path_register(ref);
}

// A sub-folder of a folder, made when missing with `create`: 0 and its id, or an error.
int16_t subfolder(int16_t parent, const char* name, bool create, int16_t* out) {
  if (!platform::is_plain_name(name)) return -1;
  // An existing folder is taken as it is, whatever `create` says.
  if (path_getpath(parent, name, out) == 0) return 0;
  if (!create) return -1;
  return path_createfolder(parent, name, out) == 0 ? 0 : -1;
}

// The identifier in a bundle's Info.plist.
std::string identifier_of(const std::string& bundle) {
  platform::PlistStrings strings;
  if (!platform::plist_read(bundle + "/Contents/Info.plist", &strings)) return {};
  return platform::plist_string(strings, "CFBundleIdentifier");
}

// Letter case is ignored. A missing or unreadable Info.plist gives an empty identifier, which
// never matches.
bool is_zub_bundle(const std::string& bundle) {
  std::string id = identifier_of(bundle);
  return !id.empty() && strcasecmp(id.c_str(), zub::ZUB_BUNDLE_IDENTIFIER) == 0;
}

// The name must be longer than the ending: "a.app" has five characters and is compared from offset
// 1, while a bare ".app" is refused.
bool ends_with_app(const std::string& name) {
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".app") == 0;
}

// The folder at the end of a walk of sub-folder names from a folder, as far as it goes.
int16_t walk_down(int16_t from, std::initializer_list<const char*> names, bool* complete) {
  int16_t at = from;
  *complete = true;
  for (const char* name : names) {
    int16_t next = 0;
    // If "Contents" exists but "Resources" does not, the id of "Contents" is returned with
    // `complete` false, so a caller that needs the whole walk must test the flag.
    if (path_getpath(at, name, &next) != 0) {
      *complete = false;
      return at;
    }
    at = next;
  }
  return at;
}

}  // namespace

// Called for its effect on the remembered record; the returned reference is not needed.
void path_getappfileref(void) { location(); }

int16_t path_getresourcespathobject(pathobject* out) {
  const platform::AppLocation& where = location();
  if (!out || !where.bundle) return -1;
  platform::ItemRef ref;
  if (platform::ref_from_path(where.resources.c_str(), true, &ref) != 0) return -1;
  return pathobject_fromfsref(out, &ref);
}

int16_t path_userdocfolder(void) { return folder_id(platform::documents_folder(), true); }

int16_t path_userzubfolder(void) {
  std::string docs = platform::documents_folder();
  // Without this test an empty documents path would become "/Zub 7", a folder at the root of the
  // file system.
  if (docs.empty()) return 0;
  return folder_id(docs + "/Zub 7", false);
}

int16_t path_systemzubfolder(void) {
  // Only a found folder is kept. A 0 is not stored, so a folder that appears later is found by the
  // next call.
  if (int16_t kept = s_systemzub.load()) return kept;
  int16_t id = folder_id(platform::shared_data_folder() + "/Zub 7", false);
  if (id) s_systemzub.store(id);
  return id;
}

int16_t path_appsupport_tq8folder(void) {
  std::string config = platform::config_folder();
  if (config.empty()) return 0;
  return folder_id(config + "/Brandel", false);
}

void path_sendapppath(symbol* receiver) {
  // The symbol may have nothing bound to it, or something that is no longer a valid object; then
  // nothing is sent.
  if (!receiver || !receiver->thing || !zub::object_valid(receiver->thing)) return;
  char name[MAX_PATH_CHARS];
  if (path_topathname(path_getapppath(), "", name) != 0) return;
  // The separator has to be added before gensym, because the finished name itself is the message
  // selector.
  path_finalseparator(name, PATH_STYLE_ZUB);
  typedmess(receiver->thing, gensym(name), 0, nullptr);
}

int16_t preferences_path(const char* name, int16_t create, int16_t* path) {
  return preferences_dopath(name, create, path, 4013);
}

// With a null name the result is "Brandel/Zub 7" in the settings folder; with "Foo" it is "Foo"
// there, without the inner folder. If "Foo" cannot be made, the answer falls back to "Brandel/Zub
// 7". The last argument is not used.
int16_t preferences_dopath(const char* name, int16_t create, int16_t* path, int16_t) {
  // Cleared first, so that every error return leaves the caller with 0.
  if (path) *path = 0;
  // 1. The application-support folder.
  int16_t support = folder_id(platform::config_folder(), create != 0);
  if (!support) return -1;
  // 2, 3. Linux has no string-list resource: the default name is empty, which means "Brandel".
  std::string wanted = name && *name ? name : "";
  if (wanted.empty() || wanted == "Zub 7 Preferences") wanted = "Brandel";
  if (!platform::is_plain_name(wanted.c_str())) return -1;
  // 4. The folder, made when missing; "Brandel" when another name cannot be made.
  int16_t folder = 0;
  if (subfolder(support, wanted.c_str(), create != 0, &folder) != 0) {
    // Falling back is for creation alone: a plain lookup of a missing folder reports an error, and
    // "Brandel" has nothing further to fall back to.
    if (!create || wanted == "Brandel") return -1;
    wanted = "Brandel";
    if (subfolder(support, wanted.c_str(), true, &folder) != 0) return -1;
  }
  // 5. The maker's folder holds the program's own.
  if (wanted == "Brandel") {
    int16_t own = 0;
    if (subfolder(folder, "Zub 7", create != 0, &own) != 0) return -1;
    folder = own;
  }
  if (path) *path = folder;
  return 0;
}

int16_t preferences_subpath(const char* name, int16_t parent, int16_t create, int16_t* path) {
  if (path) *path = 0;
  if (!name) return -1;
  int16_t id = 0;
  if (subfolder(parent, name, create != 0, &id) != 0) return -1;
  if (path) *path = id;
  return 0;
}

void path_zfw_apppath(pathobject* out) {
  std::string executing;
  // The path is copied before the bundle is released. With no executing bundle the text stays
  // empty, which zfw_apppath_from answers with false.
  if (zub_bundle* b = GetCurrentlyExecutingBundle()) {
    executing = bundle_getpath(b);
    bundle_release(b);
  }
  std::string appname;
  if (!zub::zfw_apppath_from(executing, out, &appname))
    post("Could not locate the Zub executable. The Zub installation is probably broken.\n");
}

int16_t path_zfw_getapppath(char* out) {
  if (!out) return -1;
  // The caller's buffer holds an empty string whenever -1 is returned after this point.
  out[0] = 0;
  pathobject folder;
  std::string executing;
  if (zub_bundle* b = GetCurrentlyExecutingBundle()) {
    executing = bundle_getpath(b);
    bundle_release(b);
  }
  std::string appname;
  if (!zub::zfw_apppath_from(executing, &folder, &appname)) return -1;
  return pathobject_topotentialname(&folder, appname.c_str(), out, 1) == 0 ? 0 : -1;
}

int16_t path_zfw_appl_iszub(const char* pathname) {
  if (!pathname) return 0;
  char native[MAX_PATH_CHARS];
  if (path_nameconform(pathname, native, PATH_STYLE_NATIVE, PATH_TYPE_SYSTEM) != 0) return 0;
  struct stat st;
  // stat follows links, so a link to a bundle folder counts as the bundle.
  if (::stat(native, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return is_zub_bundle(native) ? 1 : 0;
}

void path_getplugpaths(void) {
  s_support.store(0);
  app().support_name.clear();
  int16_t appfolder = path_getapppath();
  if (!appfolder) return;
  int16_t found = 0;
  // 2. The bundle's "Contents/Resources/TQ8" (or "resources" there).
  std::string appfile = zub::app_filename();
  int16_t bundle = 0;
  if (!appfile.empty() && path_getpath(appfolder, appfile.c_str(), &bundle) == 0) {
    bool complete = false;
    int16_t resources = walk_down(bundle, {"Contents", "Resources"}, &complete);
    // If "Contents/Resources" exists but holds neither folder, `found` goes back to 0, which lets
    // the next step look beside the application.
    if (complete && path_getpath(resources, "TQ8", &found) != 0 &&
        path_getpath(resources, "resources", &found) != 0)
      found = 0;
  }
  // 3, 4. "resources" beside the application, else the application's folder itself.
  if (!found && path_getpath(appfolder, "resources", &found) != 0) found = appfolder;
  // 5. Its name, and into the search list.
  char name[MAX_PATH_CHARS];
  int16_t parent = 0;
  // Stays in use when the folder's own name cannot be read or is empty.
  std::string own = "resources";
  if (path_getname(found, name, &parent) == 0 && name[0]) own = name;
  {
    std::lock_guard<std::mutex> hold(app().lock);
    app().support_name = own;
  }
  // The id is published after the name, so whoever sees the new id also finds its name. It must
  // come before path_buildresources, which returns at once while the id is 0.
  s_support.store(found);
  path_buildresources();
}

void path_buildresources(void) {
  int16_t support = s_support.load();
  if (!support) return;
  pathlink** search = zub::pathlist_head(PATHLIST_SEARCH);
  // The support folder itself; its sub-folders come in only through the package folders.
  pathobject folder;
  if (!zub::path_copy(support, &folder)) return;
  {
    auto* record = static_cast<pathlink*>(sysmem_newptrclear(sizeof(pathlink)));
    if (!record) return;
    record->id = support;
    record->root = support;
    record->recursive = 1;
    // The record is freed here only when the list did not take it.
    if (!pathlink_append(search, record, nullptr)) sysmem_freeptr(record);
  }
  const char* const* names = zub::package_foldernames();
  if (!names) return;
  path_addtoskiplist("unibrowser");
  // The skip list is switched on just for the walks below. The returns above come before this
  // line, so none of them can leave it on.
  zub::path_skiplist_enable(true);
  for (const char* const* n = names; *n; ++n) {
    pathobject sub;
    // A package folder that does not exist is passed over; the others keep the order of the name
    // list.
    if (pathobject_subfolder(&folder, *n, &sub) != 0) continue;
    // The folder itself goes in first, and its contents are walked only if that succeeded. The
    // same pathlink_add serves as the callback for the walk.
    if (pathlink_add(search, &sub, support, support)) path_eachdo(sub.id, pathlink_add, search, support);
  }
  zub::path_skiplist_enable(false);
}

namespace zub {

int16_t support_folder_id() { return s_support.load(); }

// Returns a copy made under the lock, so a later change does not touch the caller's string.
std::string support_folder_name() {
  std::lock_guard<std::mutex> hold(app().lock);
  return app().support_name;
}

bool app_isbundle() { return location().bundle; }

std::string app_filename() { return last_of(location().app_file); }

std::string main_bundle_identifier() {
  const platform::AppLocation& where = location();
  if (!where.bundle) return {};
  platform::PlistStrings strings;
  if (!platform::plist_read(where.info_plist, &strings)) return {};
  return platform::plist_string(strings, "CFBundleIdentifier");
}

const char* const* package_foldernames_default() { return kPackageFolders; }

const char* const* package_foldernames() {
  return hook(&FileServices::package_foldernames)();
}

void path_init_appfolder() {
  const platform::AppLocation& where = location();
  // 5. The folder that holds the application file.
  path_setapppath(folder_id(where.folder, false));
  // 6. The bundle's resources folder.
  path_setresourcespath(where.bundle ? folder_id(where.resources, false) : 0);
}

void path_init_searchlists() {
  int16_t appfolder = path_getapppath();
  if (!appfolder) return;
  const bool standalone = hook_standalone();
  pathlink** search = pathlist_head(PATHLIST_SEARCH);
  // A bundle lying directly in a root folder does not bring that folder into the search list.
  if (!(app_isbundle() && path_isroot(appfolder))) path_build(search, appfolder, standalone ? 0 : 1);
  if (!standalone) return;
  // A stand-alone application also searches its resources, and in collective-only mode only
  // them.
  int16_t resources = 0;
  if (app_isbundle()) {
    resources = path_resourcespath();
  } else {
    bool complete = false;
    // Without "Contents", `at` is still the application folder, so "support" is looked for there
    // and then in "resources/support". With the full walk, the search starts from "TQ8", else
    // "resources", inside the bundle layout.
    int16_t at = walk_down(appfolder, {"Contents", "Resources"}, &complete);
    if (complete && path_getpath(at, "TQ8", &at) != 0) path_getpath(at, "resources", &at);
    if (path_getpath(at, "support", &resources) != 0) {
      int16_t inner = 0;
      if (path_getpath(at, "resources", &inner) != 0 ||
          path_getpath(inner, "support", &resources) != 0)
        resources = 0;
    }
  }
  if (!resources) return;
  path_build(search, resources, 1);
  path_build(pathlist_head(PATHLIST_SUPPORT), resources, 1);
}

// The ids set by path_init_appfolder and the search lists are not touched here, so the start-up
// steps have to be run again for a new tree.
void appfolders_reset() {
  AppState& a = app();
  {
    std::lock_guard<std::mutex> hold(a.lock);
    a.known = false;
    a.where = platform::AppLocation{};
    a.support_name.clear();
  }
  s_support.store(0);
  s_systemzub.store(0);
}

bool zfw_apppath_from(const std::string& executing, pathobject* out, std::string* appname) {
  if (out) *out = pathobject{};
  // parent_of counts on a slash being present: given "x.bundle" it would hand the same text back
  // and the climb would get nowhere.
  if (executing.empty() || executing[0] != '/') return false;
  // Writes the results once both conversions have succeeded; either output may be null.
  auto answer = [&](const std::string& folder, const std::string& name) {
    platform::ItemRef ref;
    if (platform::ref_from_path(folder.c_str(), true, &ref) != 0) return false;
    pathobject found;
    if (pathobject_fromfsref(&found, &ref) != 0) return false;
    pathobject_genpath_dir(&found);
    if (out) *out = found;
    if (appname) *appname = name;
    return true;
  };
  auto parent_of = [](const std::string& p) {
    // "/opt/Zub.app" gives "/opt" and "/Zub.app" gives "/". The parent of "/" is "/" again, which
    // is why the loop below tests for it.
    size_t slash = p.find_last_of('/');
    return slash == 0 ? std::string("/") : p.substr(0, slash);
  };
  // 1. The bundle whose code runs is the application itself.
  if (is_zub_bundle(executing)) return answer(parent_of(executing), last_of(executing));
  // 2. Up from the folder that holds it: the folder itself, or an application in it.
  std::string at = parent_of(executing);
  // From "/opt/plug/x.bundle" the loop lists "/opt/plug", then "/opt", where it finds "Zub.app"
  // and answers "/opt" with that name. From "/opt/Zub.app/Contents/x.bundle" it climbs to
  // "/opt/Zub.app" and recognises that folder itself.
  for (;;) {
    if (ends_with_app(last_of(at)) && is_zub_bundle(at)) return answer(parent_of(at), last_of(at));
    // A level that cannot be turned into an id ends the search instead of being skipped.
    int16_t id = folder_id(at, false);
    if (!id) return false;
    void* state = path_openfolder(id);
    uint32_t type = 0;
    char name[MAX_FILENAME_CHARS];
    std::string hit;
    while (state && path_foldernextfile(state, &type, name, 0)) {
      // The ending is tested first, so Info.plist is read just for likely candidates.
      if (!ends_with_app(name)) continue;
      // Appended in place: GCC 12 misreads `"/" + std::string(name)` as an overlapping copy.
      std::string candidate = at == "/" ? std::string() : at;
      candidate += '/';
      candidate += name;
      if (is_zub_bundle(candidate)) {
        // The name is kept and the loop left, rather than answering here, so that the open folder
        // is closed first.
        hit = name;
        break;
      }
    }
    path_closefolder(state);
    if (!hit.empty()) return answer(at, hit);
    if (at == "/") return false;
    at = parent_of(at);
  }
}

}  // namespace zub
