// The start-up folders: what they hold is loaded in listing order, depth first, with "disabled"
// passed over and a folder reached twice through a link loaded once; package folders are not
// recursed; "//" names the program object while a file loads. Single-file mode and the
// version word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "loader/external.h"
#include "loader/loader.h"
#include "loader/services.h"
#include "loader/startupfolders.h"
#include "platform/appbundle.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/hook_guard.h"

namespace {

using zub::test::HookGuard;
using zub::test::LoaderTest;
using zub::test::patcher_doc;

// Stands in for the program object: records every message it gets.
struct Program {
  object ob;
};
std::vector<std::string> g_startupfolders_heard;
// Notes only the selector and drops the arguments, so "zub one;" is heard as "one".
void* program_anything(Program*, symbol* s, long, atom*) {
  g_startupfolders_heard.push_back(s->name);
  return nullptr;
}
// The static local runs the registration once per process, however many tests ask for the class.
zubclass* startupfolders_program_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("startupprogram", nullptr, nullptr, sizeof(Program), nullptr, 0);
    // "anything" with ATYPE_GIMME catches each selector without a method of its own, so the test
    // files can use whatever words they like.
    class_addmethod(k, zub::to_method(&program_anything), "anything", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

class StartupFolders : public LoaderTest {
 protected:
  // A message in a file goes to the object bound to its first word, so "zub" is pointed at the
  // recorder. "//" gets the address of marker_, which is no object: loading has to bind "//" to
  // the program before a file uses it, and put the marker back afterwards.
  void SetUp() override {
    LoaderTest::SetUp();
    g_startupfolders_heard.clear();
    program_ = object_alloc(startupfolders_program_class());
    saved_zub_ = gensym("zub")->thing;
    saved_comment_ = gensym("//")->thing;
    gensym("zub")->thing = program_;
    gensym("//")->thing = &marker_;
  }
  void TearDown() override {
    // Both bindings are restored before the object is freed, so no symbol is left pointing at it.
    gensym("zub")->thing = saved_zub_;
    gensym("//")->thing = saved_comment_;
    object_free(program_);
    LoaderTest::TearDown();
  }
  // The path id of a folder inside the private folder ("a/b" is found a step at a time).
  int16_t folder(const std::string& name) {
    paths_.mkdir(name);
    int16_t id = paths_.id();
    size_t from = 0;
    // For "a/b" the first pass looks up "a" and sets from to 2. The second finds no slash, takes
    // "b" up to the end and sets from to 4, which is past the size of 3 and ends the loop.
    while (from <= name.size()) {
      size_t to = name.find('/', from);
      if (to == std::string::npos) to = name.size();
      const std::string part = name.substr(from, to - from);
      int16_t next = 0;
      EXPECT_EQ(path_getpath(id, part.c_str(), &next), 0) << name;
      id = next;
      from = to + 1;
    }
    return id;
  }

  void* program_ = nullptr;
  void* saved_zub_ = nullptr;
  void* saved_comment_ = nullptr;
  int marker_ = 0;
};

TEST_F(StartupFolders, ItemsLoadInOrderDepthFirstAndDisabledIsPassedOver) {
  // One "disabled" folder at the top and one a level down, since the rule must hold at both
  // depths.
  for (const char* sub : {"init/b/disabled", "init/disabled"}) paths_.mkdir(sub);
  // The second line is addressed to "//" and still has to reach the program, which is why "two" is
  // among the expected words.
  paths_.write("init/a.txt", "zub one;\n// two;\n");
  // Folder "b" sorts between a.txt and d.txt, so "three" has to be heard before "four".
  paths_.write("init/b/c.txt", "zub three;");
  paths_.write("init/b/disabled/x.txt", "zub never;");
  paths_.write("init/disabled/y.txt", "zub never;");
  paths_.write("init/d.txt", "zub four;");
  paths_.write("init/e.zubpat", patcher_doc());
  paths_.write("init/notes.md", "zub never;");
  paths_.write("init/words.txt", "not a message file");
  std::vector<std::string> externals;
  static std::vector<std::string>* s_externals = &externals;
  HookGuard<int32_t (*)(const char*, int16_t, symbol*)> load{
      zub::loader::services().external_load,
      [](const char* name, int16_t, symbol* objectname) -> int32_t {
        // Records the file name together with the object name, which arrives without its ending:
        // "thing.zbo as thing".
        s_externals->push_back(std::string(name) + " as " + objectname->name);
        return 0;
      }};
  paths_.write("init/thing.zbo", "");

  startup_doload(folder("init"));
  EXPECT_EQ(g_startupfolders_heard, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(gensym("//")->thing, &marker_) << "the binding of \"//\" is given back";
  EXPECT_EQ(externals, (std::vector<std::string>{"thing.zbo as thing"}));
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "loadbang e.zubpat"), 1);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "jed words.txt"), 0)
      << "a start-up file that is not a message file is not shown as text";
  // The patcher a start-up file made stays open, as a window would.
  ASSERT_NE(last_loadbang_, nullptr);
  keep(last_loadbang_);
}

TEST_F(StartupFolders, PackageFoldersAreNotRecursedAndAMissingFolderIsNothing) {
  // "more" lies inside a package's folder and holds a file that must not be heard, which shows
  // that sub-folders are not entered.
  for (const char* sub : {"pkg1/init/more", "pkg2/init"}) paths_.mkdir(sub);
  paths_.write("pkg1/init/a.txt", "zub one;");
  paths_.write("pkg1/init/more/b.txt", "zub never;");
  paths_.write("pkg2/init/c.txt", "zub two;");
  static std::vector<int16_t> s_ids;
  static std::string s_asked;
  s_ids = {folder("pkg1/init"), folder("pkg2/init")};
  s_asked.clear();
  HookGuard<long (*)(const char*, int16_t*, long)> list{
      zub::loader::services().packages_subpaths,
      [](const char* name, int16_t* paths, long most) -> long {
        s_asked = name;
        // Writes no more ids than the caller has room for, but the return value is the full number
        // of folders.
        for (long i = 0; i < most && i < long(s_ids.size()); ++i) paths[i] = s_ids[size_t(i)];
        return long(s_ids.size());
      }};
  startup_load_from_packages("init");
  EXPECT_EQ(s_asked, "init");
  // The folders are loaded in the order in which the hook listed them.
  EXPECT_EQ(g_startupfolders_heard, (std::vector<std::string>{"one", "two"}));

  g_startupfolders_heard.clear();
  // A folder that does not exist must pass without any message to the program.
  startup_load("no such start-up folder");
  EXPECT_TRUE(g_startupfolders_heard.empty());
}

}  // namespace

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// Points at the running test's notes_ and is null between tests, which program_note checks before
// it writes.
std::vector<std::string>* g_notes = nullptr;

struct Program {
  object ob;
};

// Joins the arguments with single spaces and leaves out the selector: "note a comment" is stored
// as "a comment".
void* program_note(Program*, symbol*, long argc, atom* argv) {
  std::string text;
  for (long i = 0; i < argc; ++i) {
    if (i) text += " ";
    text += argv[i].type == ATYPE_SYMBOL ? argv[i].value.w_sym->name
                                         : std::to_string(atom_getlong(&argv[i]));
  }
  if (g_notes) g_notes->push_back(text);
  return nullptr;
}

// Within this namespace it hides the function of the same name above. The class is registered
// under another name, so the two can exist side by side.
zubclass* startupfolders_program_class() {
  static zubclass* c = [] {
    zubclass* k =
        class_new("startup_test_program", nullptr, nullptr, long(sizeof(Program)), nullptr, 0);
    class_addmethod(k, to_method(&program_note), "note", ATYPE_GIMME, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

class StartupFoldersTest : public LoaderTest {
 protected:
  // Unlike the fixture above, this one leaves "//" unbound, and the link test expects to find it
  // null again after loading.
  void SetUp() override {
    LoaderTest::SetUp();
    g_notes = &notes_;
    program_ = static_cast<object*>(object_alloc(startupfolders_program_class()));
    saved_program_ = gensym("zub")->thing;
    gensym("zub")->thing = program_;
  }
  void TearDown() override {
    gensym("zub")->thing = saved_program_;
    object_free(program_);
    // notes_ goes away with the fixture, so the pointer is cleared first.
    g_notes = nullptr;
    platform::inject_executable_path("");
    // The single-file state outlives a test and would otherwise carry over into the next one.
    loader::single_reset();
    LoaderTest::TearDown();
  }
  // A start-up text file that reports itself twice: once to the program object by its name,
  // once through "//".
  void note_file(const std::string& name, const std::string& note) {
    paths_.mkdir(fs::path(name).parent_path().string());
    // For the note "c" the file reads "zub note c;" and "// note c comment;", which arrive as "c"
    // and "c comment".
    paths_.write(name, "zub note " + note + ";\n// note " + note + " comment;\n");
  }
  int16_t folder(const std::string& name) {
    paths_.mkdir(name);
    int16_t id = 0;
    std::string rel = name;
    int16_t parent = paths_.id();
    size_t slash;
    while ((slash = rel.find('/')) != std::string::npos) {
      // parent is both the folder to search and the place for the result, so each step goes one
      // level down. The last part is looked up after the loop, into id.
      EXPECT_EQ(path_getpath(parent, rel.substr(0, slash).c_str(), &parent), 0);
      rel = rel.substr(slash + 1);
    }
    EXPECT_EQ(path_getpath(parent, rel.c_str(), &id), 0);
    return id;
  }

  std::vector<std::string> notes_;
  object* program_ = nullptr;
  void* saved_program_ = nullptr;
};

TEST_F(StartupFoldersTest, AFolderReachedTwiceThroughALinkIsLoadedOnce) {
  int16_t init = folder("init");
  note_file("init/a.txt", "a");
  note_file("init/disabled/b.txt", "b");
  note_file("init/more/c.txt", "c");
  note_file("init/more/disabled/d.txt", "d");
  paths_.write("init/ignored.png", "not a start-up file");
  // A link back up would be followed for ever.
  fs::create_directory_symlink(paths_.path("init"), paths_.path("init/more/loop"));
  startup_doload(init);
  // Sorted because order is not the point here. A second visit through the link would show as a
  // repeated "a", and an entered "disabled" folder as "b" or "d".
  std::vector<std::string> sorted = notes_;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a", "a comment", "c", "c comment"}));
  // "//" is bound again to what it was.
  EXPECT_EQ(gensym("//")->thing, nullptr);
}

TEST_F(StartupFoldersTest, TheVersionWordComesFromTheApplicationsVersion) {
  // Each part of the version becomes one hexadecimal digit, so 7.3.5 is 0x735. A missing third
  // part counts as 0: 8.1 gives 0x810.
  EXPECT_EQ(loader::version_word("7.3.5"), 0x735);
  EXPECT_EQ(loader::version_word("8.1"), 0x810);
  EXPECT_EQ(loader::version_word("x"), 0);
  EXPECT_EQ(loader::version_word(nullptr), 0);
  // A program that is no bundle has no version to read.
  get_zubversion();
  // 1845 is 0x735, the same word that "7.3.5" gives, and serves as the value when no version can
  // be read.
  EXPECT_EQ(loader::zubversion_word(), 1845);
}

TEST_F(StartupFoldersTest, AnApplicationWithItsOwnCollectiveRunsInSingleFileMode) {
  xpcoll_init();
  fs::path app = fs::path(paths_.folder()) / "Demo.app";
  fs::create_directories(app / "Contents" / "Linux");
  fs::create_directories(app / "Contents" / "Resources");
  paths_.write("Demo.app/Contents/Info.plist",
               "<plist><dict><key>CFBundleVersion</key><string>7.3.5</string></dict></plist>");
  // Only the folders and the Info.plist are made. The executable itself is just a path from which
  // the bundle is found.
  platform::inject_executable_path((app / "Contents" / "Linux" / "Demo").string());

  char name[MAX_FILENAME_CHARS];
  single_filename(name);
  EXPECT_STREQ(name, "Demo.zbf");
  EXPECT_EQ(single_check(), 0) << "no collective yet";
  // Run once without the collective: the version is taken from the Info.plist, but single-file
  // mode stays off.
  loader::startup_path_init_step(8);
  loader::startup_path_init_step(12);
  EXPECT_FALSE(loader::single_mode());
  EXPECT_EQ(loader::zubversion_word(), 0x735);

  // The collective: one document loaded with it.
  int16_t resources = folder("Demo.app/Contents/Resources");
  xpcoll* w = nullptr;
  // Written to the bundle's Resources folder under the name single_filename gave, which is where
  // single_check then finds it.
  ASSERT_EQ(xpcoll_beginwrite("Demo.zbf", resources, &w), 0);
  std::string doc = patcher_doc();
  char** h = sysmem_newhandle(intptr_t(doc.size()));
  std::memcpy(*h, doc.data(), doc.size());
  ASSERT_NE(xpcoll_addhandle(w, h, "demo.zubpat", fourcc("JSON"), 0, 0,
                             XPCENTRY_FLAG_MAIN | XPCENTRY_FLAG_LOAD, 0),
            nullptr);
  // The handle is still the test's own after it was added, so it is freed here.
  sysmem_freehandle(h);
  ASSERT_EQ(xpcoll_endwrite(w), 0);
  object_free(w);

  EXPECT_EQ(single_check(), 1);
  {
    // Through the hooks the path system's start-up and zubversion() call.
    FileServices saved = file_services();
    static int s_before = 0;
    // Installed before externals_init, which has to keep this hook and call it from its own: steps
    // 8 and 12 add up to 20.
    file_services().path_init_step = [](int step) { s_before += step; };
    loader::externals_init();
    file_services().path_init_step(8);
    file_services().path_init_step(12);
    EXPECT_EQ(s_before, 20) << "what filled the hook before still runs";
    EXPECT_TRUE(loader::single_mode());
    // Single-file mode adds 0x4000 to the version word, which gives 0x4735.
    EXPECT_EQ(zubversion(), 0x735 + 0x4000);
    file_services() = saved;
  }
  // Opens the collective but loads none of its documents. That happens in single_checkappforfiles
  // below, once loader_init has run.
  single_open();
  ASSERT_NE(loader::single_collective(), nullptr);
  EXPECT_TRUE(calls_.empty()) << "nothing loads before the main loop runs";
  FileServices saved = file_services();
  loader::loader_init();  // the collective loads its documents through the loader
  single_checkappforfiles();
  file_services() = saved;
  EXPECT_NE(std::find(calls_.begin(), calls_.end(), "loadbang demo.zubpat"), calls_.end());
}

}  // namespace
}  // namespace zub::test
