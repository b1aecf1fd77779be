// A package's "package-info.json" from outside, read by the package scan: the name checks, the
// version, platform and architecture checks and the precedence between copies. Whatever the
// bytes, the scan ends with the five base packages recorded and every recorded info holding
// its domain.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "content/contentfs.h"
#include "content/packages.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/fuzz/content_fuzz.h"

namespace {
int16_t g_packageinfo_root = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  content_fuzz_start();
  const std::string root = content_fuzz_root() + "/packages";
  ::mkdir(root.c_str(), 0777);
  ::mkdir((root + "/P").c_str(), 0777);
  ::mkdir((root + "/P/help").c_str(), 0777);
  content_fuzz_write(root + "/P/help/a.zubhelp", reinterpret_cast<const uint8_t*>("x"), 1);
  g_packageinfo_root = zub::content::folder_id_of(root);
  zub::content::packages_setroots(g_packageinfo_root, 0, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  content_fuzz_write(content_fuzz_root() + "/packages/P/package-info.json", data, size);
  zub::content::packages_path_build();
  if (zub::content::packages_names().size() < 5) std::abort();
  for (symbol* key : zub::content::packages_names()) {
    long domain = -1;
    if (dictionary_getlong(zub::content::packages_info(key), gensym("domain"), &domain) != 0)
      std::abort();
  }
  dictionary* copy = zub::content::packages_cloneinfo(1);
  if (copy) object_free(copy);
  return 0;
}
