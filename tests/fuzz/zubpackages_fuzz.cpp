// The switches file "zubpackages.json" from outside: read by the scan, the enable and domain
// queries and the sub-folder lists, then changed and written back by enabling a package.
// Whatever the bytes, every query answers and the file written back reads again.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "content/contentfs.h"
#include "content/packages.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/appfolders.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/content_fuzz.h"

namespace {
std::string g_zubpackages_file;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  content_fuzz_start();
  const std::string root = content_fuzz_root() + "/packages";
  ::mkdir(root.c_str(), 0777);
  for (const char* p : {"A", "B"}) {
    ::mkdir((root + "/" + p).c_str(), 0777);
    ::mkdir((root + "/" + p + "/styles").c_str(), 0777);
  }
  zub::content::packages_setroots(zub::content::folder_id_of(root), 0, 0);
  int16_t prefs = 0;
  preferences_path(nullptr, 1, &prefs);
  g_zubpackages_file = zub::content::system_path_of(prefs) + "/zubpackages.json";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  content_fuzz_write(g_zubpackages_file, data, size);
  zub::content::packages_path_build();
  for (const char* name : {"A", "B", "Zub", ""}) {
    zub::content::packages_getenable(gensym(name));
    zub::content::packages_getactivedomain(gensym(name));
  }
  if (linklist* list = zub::content::packages_createsubpathlist("styles", 0)) object_free(list);
  zub::content::packages_enablepackage_internal(gensym("A"), size & 1 ? 0 : 1, 0);
  if (dictionary* back = zub::content::packages_readswitches()) object_free(back);
  return 0;
}
