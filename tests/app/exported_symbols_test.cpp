// The Zub executable exports its API and nothing that the C library also defines.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "tests/app/elf_symbols.h"

namespace {

using zub::test::dynamic_symbols;
using zub::test::library_of;

TEST(ExportedSymbols, ZubExportsItsApi) {
  auto zub = dynamic_symbols(ZUB_EXECUTABLE);
  for (const char* api : {"zub_startup", "gensym", "object_method", "outlet_int", "post",
                          "error_subscribe", "error_unsubscribe", "loadbang_queueobject",
                          "loadbang_dequeue", "path_nameconform", "path_opensysfile",
                          "fileformat_add", "jgraphics_create", "jgraphics_image_surface_create",
                          "jrgba_set", "object_obex_enforce", "dictionary_hasentry",
                          "sysmem_hlock", "sysmem_hunlock"})
    EXPECT_TRUE(zub.count(api)) << api << " is not exported";
  for (const char* clash : {"error", "warn"}) EXPECT_FALSE(zub.count(clash)) << clash;
  // Only C names: no C++ runtime or toolkit symbol leaks out for plug-ins to interpose.
  for (const auto& name : zub) EXPECT_NE(name.rfind("_Z", 0), 0u) << name;
}

TEST(ExportedSymbols, NoOverlapWithTheCLibrary) {
  auto zub = dynamic_symbols(ZUB_EXECUTABLE);
  ASSERT_FALSE(zub.empty());
  double (*cosine)(double) = &::cos;
  for (void* probe : {reinterpret_cast<void*>(&printf), reinterpret_cast<void*>(cosine)}) {
    std::string lib = library_of(probe);
    ASSERT_FALSE(lib.empty());
    auto libc = dynamic_symbols(lib);
    ASSERT_GT(libc.size(), 100u) << lib;
    for (const auto& name : zub) {
      if (name.empty() || name[0] == '_') continue;  // linker-made markers such as _edata
      EXPECT_FALSE(libc.count(name)) << name << " is also defined by " << lib;
    }
  }
}

}  // namespace
