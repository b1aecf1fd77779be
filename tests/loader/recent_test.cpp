// Recent items and the Extras menu: the lists kept newest first, a file once and 20 a list, their
// file across a restart, the menus filled through the menu seam, and what choosing opens.
#include "loader/recent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/files/filetypes.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "loader/services.h"
#include "tests/support/hook_guard.h"
#include "tests/support/path_guards.h"
#include "tests/support/service_defaults.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

constexpr uint32_t kJSON = fourcc("JSON");
constexpr uint32_t kProject = fourcc("mPrj");

// Every test gets its own temporary tree, with the settings folder pointed into it, so the recent
// items file read and written here belongs to that test alone. The lists themselves live outside
// the fixture, which is why they are reset both before and after each test.
class Recent : public ::testing::Test {
 protected:
  // The initializer of config_ asks root_ for a path, so root_ must stay declared before config_:
  // members are built in declaration order.
  Recent() : config_("XDG_CONFIG_HOME", root_.path("config")) {
    root_.mkdir("config");
    root_.mkdir("docs");
    docs_ = folder_id(root_.path("docs"));
    // The reset comes after the environment variable is set, so that the first use of the lists in
    // a test looks in the temporary settings folder.
    loader::recent_reset();
  }
  // A destructor's body runs before its members are destroyed, so the lists are dropped while the
  // temporary folder and the variable are still in place.
  ~Recent() override { loader::recent_reset(); }

  // A file in the documents folder, made now.
  std::string file(const std::string& name) {
    root_.write("docs/" + name, "{}");
    // The name is handed back so that making a file and adding it fit in one call.
    return name;
  }
  std::string full(const std::string& name) {
    char out[MAX_PATH_CHARS];
    // A failed conversion gives "?", which is no full path, so a comparison with a real list entry
    // fails instead of reading an unset buffer.
    return path_topathname(docs_, name.c_str(), out) == 0 ? out : "?";
  }
  // Works for both lists, as their getters share a signature. The getter allocates the array and
  // the caller frees it; an empty list gives a null pointer, hence the test before the free. The
  // names are copied into strings first.
  static std::vector<std::string> names(void (*get)(long*, atom**)) {
    long count = 0;
    atom* atoms = nullptr;
    get(&count, &atoms);
    std::vector<std::string> out;
    for (long i = 0; i < count; ++i) out.push_back(atom_getsym(&atoms[i])->name);
    if (atoms) sysmem_freeptr(atoms);
    return out;
  }
  std::string recent_text() { return root_.read("config/Brandel/Zub 7/recentitems.txt"); }

  TempPaths root_;
  EnvVar config_;
  int16_t docs_ = 0;
};

TEST_F(Recent, NewestFirstAFileOnceTwentyAList) {
  long count = -1;
  // Both results start with values an empty list can't give, so the checks show that the getter
  // writes them even when it has nothing to return.
  atom* atoms = reinterpret_cast<atom*>(1);
  recent_getlist(&count, &atoms);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(atoms, nullptr);

  // Of p0 to p24 the last twenty stay, p24 down to p5. Adding p20 again moves it without changing
  // the length: p20, then p24 to p21, then p19 to p5, which puts p5 at index 19.
  for (int i = 0; i < 25; ++i)
    recent_add(file("p" + std::to_string(i) + ".zubpat").c_str(), docs_, kJSON, 0);
  recent_add("p20.zubpat", docs_, kJSON, 0);  // again: to the top, not twice
  recent_add("missing.zubpat", docs_, kJSON, 0);  // no such file: nothing
  // A project goes to its own list, so it doesn't push p5 out of the full list of files.
  recent_add(file("p.zubproj").c_str(), docs_, kProject, 0);
  const std::vector<std::string> got = names(&recent_getlist);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got[0], full("p20.zubpat"));
  EXPECT_EQ(got[1], full("p24.zubpat"));
  EXPECT_EQ(got[2], full("p23.zubpat"));
  EXPECT_EQ(got[19], full("p5.zubpat"));
  EXPECT_EQ(names(&recent_project_getlist), std::vector<std::string>{full("p.zubproj")});
  ASSERT_NE(recent_fromname(full("p24.zubpat").c_str()), nullptr);
  EXPECT_EQ(recent_fromname(full("p24.zubpat").c_str())->name, gensym("p24.zubpat"));
  EXPECT_EQ(recent_fromname(full("p0.zubpat").c_str()), nullptr) << "pushed out";
  EXPECT_NE(recent_project_fromname(full("p.zubproj").c_str()), nullptr);
}

TEST_F(Recent, ListsSurviveARestart) {
  // The folder has a semicolon and a space and the file name has quotes, all of which mean
  // something in the saved text, so the path only comes back whole if they are escaped.
  root_.mkdir("docs/a;b c");
  const int16_t odd = folder_id(root_.path("docs/a;b c"));
  root_.write("docs/a;b c/x \"q\".zubpat", "{}");
  recent_add(file("one.zubpat").c_str(), docs_, kJSON, 0);
  recent_add("x \"q\".zubpat", odd, kJSON, 0);
  recent_add(file("two.txt").c_str(), docs_, fourcc("TEXT"), 0);
  recent_add(file("p.zubproj").c_str(), docs_, kProject, 0);
  const std::vector<std::string> before = names(&recent_getlist);
  ASSERT_EQ(before.size(), 3u);
  recent_save();
  EXPECT_NE(recent_text().find("zub recentproject mPrj"), std::string::npos) << recent_text();

  // Forgetting the lists stands for the restart: the next getter has to read them back from the
  // saved file.
  loader::recent_reset();
  EXPECT_EQ(names(&recent_getlist), before);
  EXPECT_EQ(names(&recent_project_getlist), std::vector<std::string>{full("p.zubproj")});
  t_recentitem* two = recent_fromname(full("two.txt").c_str());
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->type, fourcc("TEXT"));
  EXPECT_EQ(two->path, docs_);

  // A file deleted since is dropped; the others keep their order.
  std::remove(root_.path("docs/one.zubpat").c_str());
  loader::recent_reset();
  // The order before was two.txt, the quoted name, one.zubpat, so losing the oldest leaves the
  // first two.
  EXPECT_EQ(names(&recent_getlist), (std::vector<std::string>{before[0], before[1]}));

  // A quit before any use keeps the file as it was.
  loader::recent_reset();
  // Nothing has read the lists since the reset. If this save wrote them out as they stand, empty,
  // the count below would be 0 and not 2.
  recent_save();
  loader::recent_reset();
  EXPECT_EQ(names(&recent_getlist).size(), 2u);
}

TEST_F(Recent, AnEditedFileLosesOnlyWhatCannotBeRead) {
  file("ok.zubpat");
  root_.mkdir("config/Brandel/Zub 7");
  // The file is written before the lists are first used, so it is what they load. Around one good
  // entry it has an unknown message, entries with no path or a number for one, a repeat, an empty
  // type, a path that doesn't exist and an unclosed quote.
  root_.write("config/Brandel/Zub 7/recentitems.txt",
              "zub quit; zub recentfile; zub recentfile JSON 5;\n"
              "zub recentfile JSON \"" + full("ok.zubpat") + "\" 1700000000;\n"
              "zub recentfile JSON \"" + full("ok.zubpat") + "\";\n"
              "zub recentfile \"\" \"" + full("ok.zubpat") + "\";\n"
              "zub recentfile JSON \"/no/such/file\"; \"open");
  EXPECT_EQ(names(&recent_getlist), std::vector<std::string>{full("ok.zubpat")});
  // The repeated entry has no date, and the date of the first one stands.
  EXPECT_EQ(recent_fromname(full("ok.zubpat").c_str())->date, 1700000000);
}

TEST_F(Recent, MenusAreFilledThroughTheSeamAndFindTheirItems) {
  EXPECT_TRUE(entries_without_default<loader::MenuServices>().empty());
  // The hooks are lambdas without captures, so what they record has to be static; it is cleared
  // because it outlasts a single run of the test.
  static std::vector<std::string> shown;
  shown.clear();
  HookGuard<decltype(loader::MenuServices::menu_clear)> clear(
      loader::menu_services().menu_clear, [](void*) { shown.clear(); });
  HookGuard<decltype(loader::MenuServices::menu_additem)> add(
      loader::menu_services().menu_additem, [](void*, const char* text) -> long {
        shown.push_back(text);
        // The size is taken after the push, so the first item gets command 101 and the second 102.
        return 100 + long(shown.size());
      });
  recent_add(file("a.zubpat").c_str(), docs_, kJSON, 0);
  recent_add(file("b.zubpat").c_str(), docs_, kJSON, 0);
  recent_enumerate(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"b.zubpat", "a.zubpat"}));
  ASSERT_NE(recent_fromcmd(102), nullptr);
  EXPECT_EQ(recent_fromcmd(102)->name, gensym("a.zubpat"));
  EXPECT_EQ(recent_fromcmd(7), nullptr);
  // No project was added, so the menu is cleared and stays empty. Command 101 was given to
  // b.zubpat in the other menu, and must not be found among the projects.
  recent_project_enumerate(nullptr);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(recent_project_fromcmd(101), nullptr);
}

TEST_F(Recent, ChoosingAnItemOpensItByItsType) {
  static std::vector<std::string> opened;
  opened.clear();
  HookGuard<decltype(loader::Services::project_load)> load(
      loader::services().project_load,
      [](const char* n, int16_t) { opened.push_back(std::string("project ") + n); });
  HookGuard<decltype(loader::Services::project_unpack)> unpack(
      loader::services().project_unpack,
      [](const char* n, int16_t) { opened.push_back(std::string("unpack ") + n); });
  HookGuard<decltype(loader::Services::lesson_open)> lesson(
      loader::services().lesson_open,
      [](const char* n, int16_t, long) { opened.push_back(std::string("lesson ") + n); });
  recent_openfile("p.zubproj", docs_, kProject);
  recent_openfile("p.zubzip", docs_, fourcc("mZip"));
  recent_openfile("l.txt", docs_, fourcc("mLsn"));
  // The type is plain text here, so it is the ending of the name that makes it a lesson.
  recent_openfile("intro.zublesson.txt", docs_, fourcc("TEXT"));
  recent_openfile("nothing", docs_, 0);
  EXPECT_EQ(opened, (std::vector<std::string>{"project p.zubproj", "unpack p.zubzip",
                                              "lesson l.txt", "lesson intro.zublesson.txt"}));
}

TEST_F(Recent, ExtrasComeFromTheOwnFolderThenThePackages) {
  root_.mkdir("pkg/extras");
  const int16_t pkg = folder_id(root_.path("pkg/extras"));
  static int16_t package_folder = 0;
  package_folder = pkg;
  HookGuard<decltype(FileServices::packages_subpaths)> packages(
      file_services().packages_subpaths, [](const char* name, int16_t* out, long most) -> long {
        // The room in the array is checked before the one folder is written, and the result is the
        // number of folders given.
        if (std::string(name) != "extras" || most < 1) return 0;
        out[0] = package_folder;
        return 1;
      });
  struct Walk {
    int16_t folder;
    long flags;
  };
  static std::vector<Walk> walks;
  walks.clear();
  HookGuard<decltype(loader::MenuServices::menu_enumerate_path)> walk(
      loader::menu_services().menu_enumerate_path,
      [](void*, int16_t folder, long flags, long (*filter)(int16_t, const char*),
         void (*entry)(long, const char*, int16_t)) {
        // The walk is recorded before the entries are reported, so the ids are 10 for the first
        // folder and 20 for the second. A filter result of 0 keeps a file, so only a.zubpat is
        // passed on.
        walks.push_back({folder, flags});
        // The menu layer asks the filter about each file.
        for (const char* name : {"a.zubpat", "b.txt"})
          if (filter(folder, name) == 0) entry(long(walks.size()) * 10, name, folder);
      });
  extras_enumerate(nullptr);
  ASSERT_EQ(walks.size(), 1u) << "no own extras folder here: the package's alone";
  EXPECT_EQ(walks[0].folder, pkg);
  EXPECT_EQ(walks[0].flags, 0) << "the first folder clears the menu";
  EXPECT_EQ(extras_filter(0, "x.zubpat"), 0);
  EXPECT_EQ(extras_filter(0, "x.txt"), -1);

  // An application folder named "extras" on the search path comes first.
  const int16_t own = folder_id(root_.mkdir("app/extras"));
  path_addpath(own, 0, 0);
  // The search path has changed since the menu was first filled, so the extras are updated before
  // they are enumerated again.
  extras_update();
  walks.clear();
  extras_enumerate(nullptr);
  ASSERT_EQ(walks.size(), 2u);
  EXPECT_EQ(walks[0].folder, own);
  EXPECT_EQ(walks[1].folder, pkg);
  EXPECT_EQ(walks[1].flags, 8) << "later folders append";
  // The search path isn't part of the fixture, so the folder is taken off it again for the tests
  // that follow.
  path_removepath(own);
}

}  // namespace
}  // namespace zub::test
