// Zip archives from outside through the "zubzlib" class: the listing, every entry read, and the
// archive unpacked. Whatever the bytes, nothing is written outside the destination folder, no
// entry read is over 1 MiB, and no symbolic link is made.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/install.h"
#include "kernel/containers/atomarray.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/fuzz/content_fuzz.h"

namespace {

int zubzlib_fuzz_entries(const std::string& dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
    ::closedir(d);
  }
  return n;
}

bool g_zubzlib_link_seen = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  content_fuzz_start();
  zub::content::zubzlib_initclass();
  ::mkdir((content_fuzz_root() + "/out").c_str(), 0777);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = content_fuzz_root();
  const std::string archive = root + "/a.zip", out = root + "/out", dest = out + "/dest";
  content_fuzz_write(archive, data, size);
  content_fuzz_remove(dest);
  ::mkdir(dest.c_str(), 0777);
  object* z = static_cast<object*>(object_new_typed(gensym("nobox"), gensym("zubzlib"), 0, nullptr));
  if (!z) std::abort();
  auto* list = static_cast<atomarray*>(object_method(z, gensym("getfilelist"), archive.c_str()));
  if (list) {
    long ac = 0;
    atom* av = nullptr;
    atomarray_getatoms(list, &ac, &av);
    for (long i = 0; i < ac && i < 64; ++i) {
      if (av[i].type != ATYPE_OBJECT) std::abort();
      const char* name = string_getptr(reinterpret_cast<_string*>(av[i].value.w_obj));
      char* bytes = nullptr;
      long n = 0;
      if (object_method(z, gensym("getfiledata"), archive.c_str(), name, &bytes, &n) == nullptr) {
        if (n < 0 || n > (1L << 20)) std::abort();
        sysmem_freeptr(bytes);
      }
    }
    for (long i = 0; i < ac; ++i) object_free(av[i].value.w_obj);
    object_free(list);
  }
  object_method(z, gensym("unzip"), archive.c_str(), dest.c_str());
  object_free(z);
  // Only the archive, the preferences and the destination's folder stand in the root.
  if (zubzlib_fuzz_entries(root) != 3 || zubzlib_fuzz_entries(out) != 1) std::abort();
  g_zubzlib_link_seen = false;
  ::nftw(dest.c_str(),
         [](const char*, const struct stat* st, int, FTW*) {
           if (S_ISLNK(st->st_mode)) g_zubzlib_link_seen = true;
           return 0;
         },
         16, FTW_PHYS);
  if (g_zubzlib_link_seen) std::abort();
  return 0;
}
