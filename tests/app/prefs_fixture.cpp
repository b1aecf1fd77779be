/*
 * Gives each preferences test a settings folder of its own and a clean process-wide state around
 * one shared program object. The first set-up wires the shell, makes that object and keeps its
 * preference values as text. Each set-up points XDG_CONFIG_HOME at the test's temporary folder and
 * then clears the modules' state. The tear-down clears it again and restores the kept text,
 * because the object and its values outlive each test. The file helpers all work on the one folder
 * that the preferences code makes under that setting.
 */
#include "tests/app/prefs_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "app/defaults.h"
#include "app/preferences.h"
#include "app/prefeditors.h"
#include "app/program.h"
#include "app/simpleprefs.h"
#include "app/wiring.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/appfolders.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/timer.h"
#include "kernel/system/sysmem.h"

namespace zub::test {

namespace {

// The preference values right after the program object was made.
std::string g_baseline;

}  // namespace

void init_prefs() {
  static std::once_flag once;
  // The values have to be taken here, before a test can change them, since each tear-down restores
  // from this text.
  std::call_once(once, [] {
    shell_wire_subsystems();
    zub_m_obj_init();
    char** text = nullptr;
    if (preferences_savetohandle(prefs_program(), gensym("preferences"), &text, 0) == 0 && text)
      g_baseline = *text;
    if (text) sysmem_freehandle(text);
  });
}

object* prefs_program() { return reinterpret_cast<object*>(zub_program()); }

void PrefsTest::SetUp() {
  init_prefs();
  ASSERT_NE(prefs_program(), nullptr);
  // Set before the resets and before a test can ask for a path, so the folder found is the private
  // one.
  config_ = std::make_unique<EnvVar>("XDG_CONFIG_HOME", root_.path("config"));
  preferences_reset_for_tests();
  simpleprefs_reset_for_tests();
  prefeditors_reset_for_tests();
  defaults_reset_for_tests();
}

void PrefsTest::TearDown() {
  // No watcher may save into the next test's folder: it goes before the values come back.
  preferences_reset_for_tests();
  simpleprefs_reset_for_tests();
  // The restore reads from a file, so the kept text goes through one in the test's own folder.
  root_.write("baseline.zubpref", g_baseline);
  preferences_restore(prefs_program(), "baseline.zubpref", gensym("preferences"), root_.id(),
                      nullptr, nullptr);
  // Switches the scheduler itself, apart from the stored preference.
  zub::sched_setoverdrive(false);
  // The named defaults go back to their built-in values.
  if (t_defaults* store = defaults_singleton()) {
    atom rv;
    object_method_typed(store, gensym("defaultdefaults"), 0, nullptr, &rv);
  }
  defaults_reset_for_tests();
  // Comes last, so everything above still runs with the private folder.
  config_.reset();
}

std::string PrefsTest::prefs_dir() const {
  int16_t id = 0;
  preferences_path("", 1, &id);
  return root_.path("config/Brandel/Zub 7");
}

int16_t PrefsTest::prefs_folder() const {
  int16_t id = 0;
  preferences_path("", 1, &id);
  return id;
}

void PrefsTest::write_pref_file(const std::string& name, const std::string& text) const {
  // Called only to have the folder made.
  prefs_dir();
  root_.write("config/Brandel/Zub 7/" + name, text);
}

std::string PrefsTest::read_pref_file(const std::string& name) const {
  return root_.read("config/Brandel/Zub 7/" + name);
}

bool PrefsTest::has_pref_file(const std::string& name) const {
  return root_.exists("config/Brandel/Zub 7/" + name);
}

std::vector<std::string> PrefsTest::pref_folder_names() const {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(root_.path("config/Brandel/Zub 7").c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  // readdir gives no fixed order, and the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

std::string member_text(const std::string& file_text, const std::string& key) {
  const std::string tag = "\t\"" + key + "\" : ";
  // The leading tab and the quotes keep a key from matching the tail of a longer one.
  const size_t at = file_text.find(tag);
  if (at == std::string::npos) return "";
  const size_t from = at + tag.size();
  size_t end = file_text.find('\n', from);
  // Takes the rest of the line, so a line with 72 and a comma gives "72". A value that spans lines
  // gives only its first.
  std::string value = file_text.substr(from, end == std::string::npos ? end : end - from);
  if (!value.empty() && value.back() == ',') value.pop_back();
  return value;
}

}  // namespace zub::test
