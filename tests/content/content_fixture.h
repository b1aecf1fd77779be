// What the content tests share: a private folder holding the preferences (XDG_CONFIG_HOME),
// the user's documents (named by user-dirs.dirs there; the user package root lies in
// "Zub 7/Packages" inside), a factory
// package root and a support folder; a recording console; and small zip archives made here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

struct dictionary;
struct symbol;

namespace zub::test {

// One entry of a test archive: a name (folders end in "/"), its bytes, and whether it is a
// symbolic link (the bytes are then its target).
struct ZipItem {
  std::string name;
  std::string bytes;
  bool link = false;
};
// A zip archive of stored entries.
std::string make_zip(const std::vector<ZipItem>& items);

class ContentTest : public ::testing::Test {
 protected:
  ContentTest();
  void SetUp() override;
  void TearDown() override;

  // A package folder in the factory root (or another root folder) with its info file.
  std::string add_package(const std::string& folder, const std::string& info_json,
                          const std::string& root = "factory");
  // The user package root's system path, and the preferences folder's.
  std::string user_root() const;
  std::string prefs() const;
  // Sets the roots: the factory root, and the user root when it exists.
  void use_roots();
  // The info of a package, and a long entry of it (-999 when missing).
  static dictionary* info(const char* name);
  static long info_long(const char* name, const char* key);
  // The package keys in order.
  static std::vector<std::string> names();
  // The names in a folder (sorted), empty when it does not exist.
  static std::vector<std::string> listing(const std::string& folder);
  bool posted(const std::string& text) const;

  TempPaths temp_;
  EnvVar config_;
  RecordingConsole console_;
  int16_t factory_ = 0;
};

}  // namespace zub::test
