/*
 * Runs the contents of start-up folders and manages the single collective of a built application.
 * A folder is walked item by item: documents are read as start-up files, externals go to a loader
 * hook. The single-file part keeps its mode, its collective and the version word in three globals.
 * The mode must be settled (step 8) before the version (step 12), because the version word carries
 * it. The collective has to be opened before the call that loads its contents.
 */
#include "loader/startupfolders.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernel/files/collective.h"
#include "kernel/files/fileref.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/internal.h"
#include "loader/loader.h"
#include "loader/services.h"
#include "platform/appbundle.h"

namespace {

using zub::loader::TYPE_JSON;
using zub::loader::TYPE_TEXT;
using zub::loader::TYPE_ZUBB;
using zub::loader::TYPE_EXTERNAL;

bool g_single = false;
xpcoll* s_single_xpcoll = nullptr;
// 0 means not worked out yet.
int16_t g_zub_version = 0;

// The folder's real path, which names it however it was reached; empty when unknown.
std::string folder_identity(int16_t path) {
  char sys[4096];
  if (!zub::path_syspath(path, sys, sizeof sys)) return {};
  // With a null buffer, realpath allocates the result, which is freed below. If it fails, the
  // unresolved path serves as the identity.
  char* real = ::realpath(sys, nullptr);
  if (!real) return sys;
  std::string out = real;
  std::free(real);
  return out;
}

// A null `visited` turns the duplicate check off, as for package folders, which are not searched
// deeper.
void doload(int16_t path, bool recurse, std::set<std::string>* visited) {
  if (visited) {
    std::string id = folder_identity(path);
    // One set is shared by the whole descent, so a link back to a parent folder ends here instead
    // of recursing again. A folder whose identity is unknown is loaded all the same.
    if (!id.empty() && !visited->insert(id).second) return;
  }
  void* folder = path_openfolder(path);
  if (!folder) return;
  char name[MAX_FILENAME_CHARS];
  uint32_t type = 0;
  while (path_foldernextfile(folder, &type, name, 0)) {
    if (type == FOLDER_TYPE) {
      if (!recurse || std::strcmp(name, "disabled") == 0) continue;
      int16_t sub = 0;
      // A sub-folder that cannot be resolved to a path id is skipped, and the walk goes on.
      if (path_getpath(path, name, &sub) == 0) doload(sub, true, visited);
    } else {
      startup_load_one(type, name, path);
    }
  }
  path_closefolder(folder);
}

// The application's resources folder and file name (empty when the program is no bundle).
bool app_resources(std::string* resources, std::string* appname) {
  zub::platform::AppLocation where = zub::platform::app_location();
  if (!where.bundle || where.resources.empty()) return false;
  std::string file = where.app_file;
  while (file.size() > 1 && file.back() == '/') file.pop_back();
  // Trailing slashes are gone by now, so "/Apps/Demo.app/" gives "Demo.app" and not an empty name.
  size_t slash = file.rfind('/');
  *appname = slash == std::string::npos ? file : file.substr(slash + 1);
  *resources = where.resources;
  return true;
}

}  // namespace

void startup_load(const char* foldername) {
  int16_t path = 0;
  if (!foldername || path_sysnameinpath(foldername, &path) != 0 || !path) return;
  startup_doload(path);
}

void startup_doload(int16_t path) {
  // The set lasts for one call, so a second call for the same folder loads it again.
  std::set<std::string> visited;
  doload(path, true, &visited);
}

void startup_load_from_packages(const char* foldername) {
  auto list = zub::hook(&zub::loader::Services::packages_subpaths);
  if (!foldername) return;
  // The first call only counts; the second fills an array of that size.
  const long count = list(foldername, nullptr, 0);
  if (count <= 0) return;
  std::vector<int16_t> paths(size_t(count), 0);
  const long got = list(foldername, paths.data(), count);
  // Bounded by both answers, since the second may be smaller or larger than the count the array
  // was sized for.
  for (long i = 0; i < got && i < count; ++i) doload(paths[size_t(i)], false, nullptr);
}

void startup_load_one(uint32_t type, const char* name, int16_t path) {
  if (!name) return;
  if (type == TYPE_JSON || type == TYPE_TEXT || type == TYPE_ZUBB) {
    startupfile(name, path, type);
  } else if (type == TYPE_EXTERNAL) {
    zub::hook(&zub::loader::Services::external_load)(name, path,
                                                zub::hook(&zub::loader::Services::nametab_objectname)(name, path));
  }
}

long startupfile(const char* name, int16_t path, uint32_t type) {
  symbol* comment = gensym("//");
  // The binding of "//" is put back right after the load, whether or not it made anything, and
  // before "front" is sent.
  void* saved = comment->thing;
  comment->thing = gensym("zub")->thing;
  void* made = primload_type(name, path, type);
  comment->thing = saved;
  if (!made) return 0;
  // An object that has no "front" method still counts as made.
  if (zub::object_valid(made) && zgetfn(made, gensym("front")))
    object_method(made, gensym("front"));
  return 1;
}

void single_filename(char* buffer) {
  if (!buffer) return;
  buffer[0] = 0;
  std::string resources, app;
  if (!app_resources(&resources, &app)) return;
  char name[MAX_FILENAME_CHARS];
  std::snprintf(name, sizeof name, "%s", app.c_str());
  uint32_t appl = zub::fourcc("APPL");
  fileformat_stripsuffix(name, &appl, 1);
  symbol* suffix = nullptr;
  fileformat_typetofirstsuffix(zub::fourcc("zb@c"), &suffix);
  std::string full = std::string(name) + (suffix && suffix->name[0] ? suffix->name : ".zbf");
  // The closing zero needs a byte too, so a name of exactly MAX_FILENAME_CHARS is refused and the
  // buffer stays empty.
  if (full.size() >= size_t(MAX_FILENAME_CHARS)) return;  // no such file can exist
  std::memcpy(buffer, full.c_str(), full.size() + 1);
}

long single_check(void) {
  std::string resources, app;
  char name[MAX_FILENAME_CHARS];
  single_filename(name);
  if (!name[0] || !app_resources(&resources, &app)) return 0;
  std::string file = resources + "/" + name;
  struct stat st;
  // A folder of that name does not count.
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

void single_open(void) {
  if (!single_check()) return;
  std::string resources, app;
  app_resources(&resources, &app);
  int16_t path = 0;
  char leaf[MAX_FILENAME_CHARS];
  if (path_frompathname(resources.c_str(), &path, leaf) != 0 || !path) return;
  // A leaf means that the resources folder itself was split off as the last name, so it is looked
  // up in its parent to get its own path id.
  if (leaf[0]) {
    int16_t sub = 0;
    if (path_getpath(path, leaf, &sub) != 0) return;
    path = sub;
  }
  char name[MAX_FILENAME_CHARS];
  single_filename(name);
  // The result may be null; single_checkappforfiles tests it before loading.
  s_single_xpcoll = xpcoll_open(name, path, zub::fourcc("zb@c"), 0, 0, nullptr);
}

void single_checkappforfiles(void) {
  if (single_check() && s_single_xpcoll) xpcoll_load(s_single_xpcoll, 0, nullptr);
}

void get_zubversion(void) {
  zub::platform::PlistStrings info = zub::platform::app_info();
  int16_t word =
      zub::loader::version_word(zub::platform::plist_string(info, "CFBundleVersion").c_str());
  // 1845 is 0x735. A version text of "0.0.0" also gives 0 and ends up here.
  if (word == 0) word = 1845;
  // Bit 14 lies above the twelve version bits, so the sum cannot disturb them: 0x735 becomes
  // 0x4735.
  if (g_single) word = int16_t(word + 0x4000);
  g_zub_version = word;
}

void collective_load(void) {}

namespace zub::loader {

int16_t version_word(const char* text) {
  int major = 0, minor = 0, revision = 0;
  // One number is enough, and the missing ones stay 0: "8" gives 0x800. A number above 15 loses
  // its upper bits, so "7.16.2" gives 0x702.
  if (!text || std::sscanf(text, "%d.%d.%d", &major, &minor, &revision) < 1) return 0;
  // Each number keeps its four bits, as the word has room for no more.
  return int16_t(((major & 0xF) << 8) | ((minor & 0xF) << 4) | (revision & 0xF));
}

int16_t zubversion_word() {
  // A call before step 8 works the word out without the single-file bit; step 12 computes it
  // again.
  if (g_zub_version == 0) get_zubversion();
  return g_zub_version;
}

bool single_mode() {
  return g_single;
}
xpcoll* single_collective() {
  return s_single_xpcoll;
}

void startup_path_init_step(int step) {
  if (step == 8) g_single = single_check() != 0;
  if (step == 12) get_zubversion();
}

void single_reset() {
  g_single = false;
  s_single_xpcoll = nullptr;
  g_zub_version = 0;
}

}  // namespace zub::loader
