// Patcher files dropped onto a patcher, from outside: the input is written as a file in a folder
// of the search path and asked whether its first patcher box is embedded. The answer is 0 or 1
// for every input; no file may crash the reader or the walk over its boxes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/files/pathnames.h"
#include "kernel/files/pathlists.h"
#include "patcher/dragsteps.h"
#include "tests/fuzz/fuzz_patcher.h"

namespace {
std::string g_bpatcherfile_folder;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  char tmpl[] = "/tmp/bpatcherfile_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_bpatcherfile_folder = tmpl;
  int16_t path = 0;
  char name[512] = "";
  if (path_frompathname(g_bpatcherfile_folder.c_str(), &path, name) != 0 || !path) std::abort();
  path_setdefault(path, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = g_bpatcherfile_folder + "/dropped.zubpat";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const long answer = jpatcher_file_contains_bpatcher("dropped.zubpat");
  if (answer != 0 && answer != 1) std::abort();
  std::remove(file.c_str());
  return 0;
}
