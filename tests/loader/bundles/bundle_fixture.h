// What the plug-in bundle tests share: the loader fixture with plug-in loading, the object-name
// table and the version hooks filled by their real owners, and bundle folders laid out in the
// test's default folder from the plug-ins the build made.
#pragma once

#include <string>

#include "kernel/services.h"
#include "tests/loader/loader_fixture.h"

namespace zub::test {

// The plug-ins the build made (one source, several variants).
extern const char* const kPlugExtMain;    // entry "ext_main"
extern const char* const kPlugMainOnly;   // entry "main"
extern const char* const kPlugNoEntry;    // neither
extern const char* const kPlugUndefined;  // needs a host function nobody defines

// An Info.plist with the string pairs given (key, value, key, value ...), and optionally the
// object properties given the same way.
std::string info_plist(const std::vector<std::string>& strings,
                       const std::vector<std::string>& properties = {});

class BundleTest : public LoaderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lays out "<folder>/<name>/Contents/Linux/<executable>.so" (the plug-in copied) and, when
  // given, "Contents/Info.plist"; the executable's name defaults to the bundle's base name.
  // `folder` is relative to the test's folder (empty: the folder itself). Answers the bundle's
  // system path.
  std::string make_bundle(const std::string& name, const char* plugin,
                          const std::string& plist = "", const std::string& executable = "",
                          const std::string& folder = "");
  // How many console rows have exactly this text.
  int rows_with(const std::string& text) const;
  // Whether some row contains the text.
  bool row_containing(const std::string& part) const;

 private:
  FileServices saved_files_;
};

}  // namespace zub::test
