// Bundles: references to bundle folders, and the bundle whose code holds an address.
#include "platform/bundle.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_paths.h"

namespace {

namespace fs = std::filesystem;

TEST(Bundle, FolderOfAFileIsCutBeforeItsLastContents) {
  EXPECT_EQ(zub::bundle_folder_of("/a/X.bundle/Contents/Linux/x.so"), "/a/X.bundle");
  // Only the last Contents counts, so a bundle nested in another Contents folder is found as
  // itself.
  EXPECT_EQ(zub::bundle_folder_of("/a/Contents/B.bundle/Contents/Linux/b.so"),
            "/a/Contents/B.bundle");
  // A folder counts only if its whole name is Contents; ContentsX merely begins with it.
  EXPECT_EQ(zub::bundle_folder_of("/a/ContentsX/y.so"), "");
  EXPECT_EQ(zub::bundle_folder_of("/usr/lib/libz.so"), "");
}

TEST(Bundle, TheBundleOfAFunctionInALoadedPlugIn) {
  zub::test::TempPaths temp;
  // A path of more than 511 characters.
  fs::path root = temp.folder();
  // Six names of 90 characters and their separators make 546 characters, past 511 whatever the
  // temporary folder is called.
  for (int i = 0; i < 6; ++i) root /= std::string(90, char('a' + i));
  fs::path bundle = root / "X.bundle";
  fs::create_directories(bundle / "Contents" / "Linux");
  fs::path so = bundle / "Contents" / "Linux" / "x.so";
  // The copy is what gets loaded, so the address of its function leads back to this long path.
  fs::copy_file(ZUB_BUNDLE_PROBE, so);
  ASSERT_GT(so.string().size(), 511u);
  void* handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  void* fn = dlsym(handle, "bundle_probe_answer");
  ASSERT_NE(fn, nullptr);
  zub_bundle* b = GetCurrentlyExecutingBundleOfFunction(fn);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(fs::path(bundle_getpath(b)), bundle);
  EXPECT_EQ(bundle_retain(b), b);
  // Two releases: one for the reference that the lookup gave, one for bundle_retain(), which hands
  // back the same pointer.
  bundle_release(b);
  bundle_release(b);
  dlclose(handle);

  // The test program itself lies in no bundle; nothing is at address 0.
  EXPECT_EQ(GetCurrentlyExecutingBundle(), nullptr);
  EXPECT_EQ(GetCurrentlyExecutingBundleOfFunction(nullptr), nullptr);
  EXPECT_EQ(bundle_create((fs::path(temp.folder()) / "missing").c_str()), nullptr);
  EXPECT_STREQ(bundle_getpath(nullptr), "");
}

}  // namespace
