// The matrix plug-ins as the program meets them: what the bundles and the matrix framework need
// from outside (Zub's exported API and the system's runtime, never a name Zub keeps out), and a
// patch with a kyv.sobel box run by Zub with the framework in its bundle and by a Zub without
// it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

#include "tests/app/elf_symbols.h"

namespace {

namespace fs = std::filesystem;

using zub::test::dynamic_symbols;
using zub::test::library_of;

const std::string kBundle = ZUB_BUNDLE;
const std::string kDist = fs::path(ZUB_BUNDLE).parent_path().string();
const std::string kFramework = kBundle + "/Contents/Frameworks/libkyvern.so.1";

TEST(MatrixPlugins, NeedOnlyTheApiTheFrameworkAndTheRuntime) {
  const std::set<std::string> zub = dynamic_symbols(kBundle + "/Contents/Linux/Zub", false);
  const std::set<std::string> kyvern = dynamic_symbols(kFramework, false);
  ASSERT_FALSE(zub.empty());
  ASSERT_TRUE(kyvern.count("kyv_class_new"));
  // The runtime: the C and C++ libraries, the unwinder and the dynamic linker the program
  // itself runs on.
  std::set<std::string> runtime;
  void* probes[] = {reinterpret_cast<void*>(&printf), reinterpret_cast<void*>(&::fmod),
                    reinterpret_cast<void*>(&std::terminate), dlsym(RTLD_DEFAULT, "_Unwind_Resume"),
                    dlsym(RTLD_DEFAULT, "__tls_get_addr")};
  for (void* probe : probes) {
    const std::string lib = probe ? library_of(probe) : "";
    if (!lib.empty()) runtime.merge(dynamic_symbols(lib, false));
  }
  ASSERT_GT(runtime.size(), 1000u);
  struct Case {
    std::string path;
    bool may_use_framework;
  } cases[] = {{kFramework, false},
               {kDist + "/externals/kyv.sobel.zbo/Contents/Linux/kyv.sobel.so", true},
               {kDist + "/externals/kyv.mxform2d.zbo/Contents/Linux/kyv.mxform2d.so", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::set<std::string> needed = dynamic_symbols(c.path, true);
    ASSERT_FALSE(needed.empty());
    for (const std::string& name : needed) {
      // Names Zub keeps out of its table, which the C library defines for something else.
      EXPECT_TRUE(name != "error" && name != "warn") << name;
      const bool from_zub = zub.count(name) != 0;
      const bool from_framework = c.may_use_framework && kyvern.count(name) != 0;
      EXPECT_TRUE(from_zub || from_framework || runtime.count(name)) << name;
      // What Zub exports is taken from Zub, never from the runtime by a clash of names.
      if (from_zub) {
        EXPECT_FALSE(runtime.count(name)) << name;
      }
    }
  }
}

// Runs a Zub executable on the document with a private home and no display; its standard
// output.
std::string run(const std::string& zub, const std::string& document, const std::string& home) {
  const std::string cmd = "env -u DISPLAY -u LANG -u LC_ALL HOME='" + home +
                          "' timeout --preserve-status -s TERM 20 '" + zub + "' '" + document +
                          "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class MatrixRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zub_matrix_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    fs::create_directories(home_ + "/patches");
    document_ = home_ + "/patches/matrix_sobel.zubpat";
    fs::copy_file(fs::path(ZUB_SOURCE_DIR) / "tests/app/data/matrix_sobel.zubpat", document_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  std::string home_, document_;
};

TEST_F(MatrixRun, ZubWithItsFrameworkMakesTheBoxFromItsExternalsFolder) {
  const std::string out = run(kBundle + "/Contents/Linux/Zub", document_, home_);
  EXPECT_NE(out.find("thresh 0.25\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("unable to load"), std::string::npos) << out;
}

TEST_F(MatrixRun, WithoutTheFrameworkTheBundleFailsWithTheLinkersReason) {
  // The program outside its bundle has no Frameworks folder; the bundle lies beside the patch.
  fs::copy(kDist + "/externals/kyv.sobel.zbo", home_ + "/patches/kyv.sobel.zbo",
           fs::copy_options::recursive);
  const std::string out = run(ZUB_EXECUTABLE, document_, home_);
  EXPECT_NE(out.find("kyv.sobel: unable to load object bundle executable\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("libkyvern.so.1: cannot open shared object file"), std::string::npos) << out;
  EXPECT_EQ(out.find("thresh 0.25"), std::string::npos) << out;
}

}  // namespace
