// A world for the fuzz targets of the preferences and defaults readers: the kernel started, the
// shell's subsystems wired, the program object and the object defaults made, and a private
// folder (under TMPDIR) holding the one file each run writes the input to.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/defaults.h"
#include "app/program.h"
#include "app/wiring.h"
#include "kernel/files/pathtable.h"
#include "kernel/startup.h"
#include "platform/folderref.h"

namespace zub::fuzz {

struct PrefsWorld {
  int16_t folder = 0;  // the private folder's path id
  std::string file;    // the full name of the input file
};

inline PrefsWorld& prefs_world() {
  static PrefsWorld world;
  return world;
}

// Starts everything once; `folder_prefix` names the private folder, `file_name` the file in it.
inline void start_prefs_world(const char* folder_prefix, const char* file_name) {
  zub::kernel_startup(false);
  zub::shell_wire_subsystems();
  zub_m_obj_init();
  defaults_getinstance();
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base && *base ? base : "/tmp") + "/" + folder_prefix + "-XXXXXX";
  if (!::mkdtemp(templ.data())) std::abort();
  zub::platform::ItemRef ref;
  PrefsWorld& world = prefs_world();
  if (zub::platform::ref_from_path(templ.c_str(), true, &ref) != 0 ||
      !(world.folder = path_fromfsref(&ref)))
    std::abort();
  world.file = templ + "/" + file_name;
}

// Writes the run's input as the whole file.
inline void write_prefs_file(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(prefs_world().file.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace zub::fuzz
