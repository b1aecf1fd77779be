// A plug-in loaded with dlopen resolves the host's exported API by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(PluginExport, PluginCallsAnExportedHostFunction) {
  void* handle = dlopen(ZUB_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using entry_fn = int (*)(int);
  auto entry = reinterpret_cast<entry_fn>(dlsym(handle, "ext_main"));
  ASSERT_NE(entry, nullptr) << dlerror();
  EXPECT_EQ(entry(20), 41);
  dlclose(handle);
}

}  // namespace
