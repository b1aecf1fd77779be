// A world for the path fuzz targets: the kernel started, a private home folder (names of the
// Desktop make their folder there) and a volume table of the target's own.
#pragma once

#include <cstdlib>
#include <string>

#include "kernel/startup.h"
#include "platform/volumes.h"

namespace zub::fuzz {

inline void start_path_world() {
  char home[] = "/tmp/zub-fuzz-home-XXXXXX";
  if (::mkdtemp(home)) {
    ::setenv("HOME", home, 1);
    ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
  }
  zub::kernel_startup(false);
  zub::platform::inject_volumes({{"Data", "/mnt/Data"}, {"Stick", "/media/user/Stick"}});
  zub::platform::set_boot_volume_name("Boot");
}

}  // namespace zub::fuzz
