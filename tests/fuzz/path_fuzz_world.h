// A world for the path fuzz targets: the kernel started, a private home folder (names of the
// Desktop make their folder there, and it goes when the target ends) and a volume table of the
// target's own.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/startup.h"
#include "platform/volumes.h"

namespace zub::fuzz {

inline std::string& fuzz_home() {
  static std::string home;
  return home;
}

inline void remove_fuzz_home() {
  if (fuzz_home().empty()) return;
  ::nftw(fuzz_home().c_str(),
         [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

inline void start_path_world() {
  char home[] = "/tmp/zub-fuzz-home-XXXXXX";
  if (::mkdtemp(home)) {
    fuzz_home() = home;
    std::atexit(remove_fuzz_home);
    ::setenv("HOME", home, 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
  }
  zub::kernel_startup(false);
  zub::platform::inject_volumes({{"Data", "/mnt/Data"}, {"Stick", "/media/user/Stick"}});
  zub::platform::set_boot_volume_name("Boot");
}

}  // namespace zub::fuzz
