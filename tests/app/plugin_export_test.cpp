// A plug-in loaded with dlopen resolves the host's exported API by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "kernel/runtime/symbol.h"
#include "tests/support/recording_console.h"

namespace {

TEST(PluginExport, PluginCallsTheHostsApiByName) {
  zub::test::RecordingConsole console;
  void* handle = dlopen(ZUB_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  using entry_fn = symbol* (*)(const char*);
  auto entry = reinterpret_cast<entry_fn>(dlsym(handle, "ext_main"));
  ASSERT_NE(entry, nullptr) << dlerror();
  // The plug-in reaches the host's own symbol table and console, not copies of them.
  EXPECT_EQ(entry("plugin_probe"), gensym("plugin_probe"));
  EXPECT_TRUE(console.has(0, "test plug-in: interning plugin_probe"));
  dlclose(handle);
}

}  // namespace
