#include "loader/startupfolders.h"

#include <cstring>
#include <vector>

#include "kernel/files/fileref.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/symbol.h"
#include "loader/internal.h"
#include "loader/loader.h"
#include "loader/services.h"

namespace {

using namespace zub::loader;

constexpr uint32_t TYPE_EXTERNAL = zub::fourcc("iLaX");

void load_items(int16_t path, bool recurse) {
  void* folder = path_openfolder(path);
  if (!folder) return;
  char name[MAX_FILENAME_CHARS];
  uint32_t type = 0;
  while (path_foldernextfile(folder, &type, name, 0)) {
    if (type == FOLDER_TYPE) {
      int16_t sub = 0;
      if (recurse && std::strcmp(name, "disabled") != 0 && path_getpath(path, name, &sub) == 0)
        load_items(sub, true);
      continue;
    }
    startup_load_one(type, name, path);
  }
  path_closefolder(folder);
}

}  // namespace

void startup_load(const char* foldername) {
  int16_t path = 0;
  if (foldername && path_sysnameinpath(foldername, &path) == 0) startup_doload(path);
}

void startup_doload(int16_t path) { load_items(path, true); }

void startup_load_from_packages(const char* foldername) {
  auto list = services().packages_subpaths;
  if (!list || !foldername) return;
  const long count = list(foldername, nullptr, 0);
  if (count <= 0) return;
  std::vector<int16_t> paths(size_t(count), 0);
  const long got = list(foldername, paths.data(), count);
  for (long i = 0; i < got && i < count; ++i) load_items(paths[size_t(i)], false);
}

void startup_load_one(uint32_t type, const char* name, int16_t path) {
  if (!name) return;
  if (type == TYPE_JSON || type == TYPE_TEXT || type == TYPE_ZUBB) {
    startupfile(name, path, type);
  } else if (type == TYPE_EXTERNAL) {
    auto objectname = services().nametab_objectname;
    if (auto load = services().external_load)
      load(name, path, objectname ? objectname(name, path) : nullptr);
  }
}

long startupfile(const char* name, int16_t path, uint32_t type) {
  // While the file loads, "//" names the program object: comment lines of message text go there.
  static symbol* const s_comment = gensym("//");
  static symbol* const s_zub = gensym("zub");
  void* previous = s_comment->thing;
  s_comment->thing = s_zub->thing;
  void* made = primload_type(name, path, type);
  s_comment->thing = previous;
  if (!made) return 0;
  send_if_answered(made, "front");
  return 1;
}
