// The start the content fuzzers share: a silent console, the object system, and a private
// folder that holds the preferences (XDG_CONFIG_HOME) and the package roots, removed at exit.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/fuzz/fuzz_kernel_start.h"

inline std::string& content_fuzz_root() {
  static std::string root;
  return root;
}

inline void content_fuzz_remove(const std::string& path) {
  ::nftw(path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); },
         16, FTW_DEPTH | FTW_PHYS);
}

inline void content_fuzz_start() {
  fuzz_kernel_start();
  char pattern[] = "/tmp/zub_content_fuzz_XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  content_fuzz_root() = pattern;
  ::mkdir((content_fuzz_root() + "/config").c_str(), 0777);
  ::setenv("XDG_CONFIG_HOME", (content_fuzz_root() + "/config").c_str(), 1);
  std::atexit([] { content_fuzz_remove(content_fuzz_root()); });
}

inline void content_fuzz_write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}
