// What the tests of the preferences and the object defaults share: the program object made once
// with the preferences wired (as start-up makes it), and per test a private settings folder
// ($XDG_CONFIG_HOME) with the preferences' process-wide state forgotten before and after, and
// the preference values of the start put back after the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/runtime/types.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace zub::test {

// Wires the shell's subsystems and makes the program object (once per process).
void init_prefs();
// The program object.
object* prefs_program();

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The preferences folder ("Brandel/Zub 7" in the private settings folder), made; its path id.
  std::string prefs_dir() const;
  int16_t prefs_folder() const;
  // A file of the preferences folder: written, read, whether it is there, and the names there.
  void write_pref_file(const std::string& name, const std::string& text) const;
  std::string read_pref_file(const std::string& name = "zubpreferences.zubpref") const;
  bool has_pref_file(const std::string& name = "zubpreferences.zubpref") const;
  std::vector<std::string> pref_folder_names() const;

  TempPaths root_;
  std::unique_ptr<EnvVar> config_;
  RecordingConsole console_;
};

// A member of the "preferences" object of a preferences text, as its text ("72", "\"avf\"",
// "[ 1, 2 ]"), or "" when absent.
std::string member_text(const std::string& file_text, const std::string& key);

}  // namespace zub::test
