// Start-up folders and single-file mode: which files of a start-up folder are loaded, the
// program object named by "//" while they load, folders reached twice, the packages' folders,
// the application's own collective and the version word.
#include "loader/startupfolders.h"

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
#include "platform/appbundle.h"
#include "tests/loader/loader_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string>* g_notes = nullptr;

struct Program {
  object ob;
};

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

zubclass* program_class() {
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
  void SetUp() override {
    LoaderTest::SetUp();
    g_notes = &notes_;
    program_ = static_cast<object*>(object_alloc(program_class()));
    saved_program_ = gensym("zub")->thing;
    gensym("zub")->thing = program_;
  }
  void TearDown() override {
    gensym("zub")->thing = saved_program_;
    object_free(program_);
    g_notes = nullptr;
    platform::inject_executable_path("");
    loader::single_reset();
    LoaderTest::TearDown();
  }
  // A start-up text file that reports itself twice: once to the program object by its name,
  // once through "//".
  void note_file(const std::string& name, const std::string& note) {
    paths_.mkdir(fs::path(name).parent_path().string());
    paths_.write(name, "zub note " + note + ";\n// note " + note + " comment;\n");
  }
  int16_t folder(const std::string& name) {
    paths_.mkdir(name);
    int16_t id = 0;
    std::string rel = name;
    int16_t parent = paths_.id();
    size_t slash;
    while ((slash = rel.find('/')) != std::string::npos) {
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

TEST_F(StartupFoldersTest, AFolderIsLoadedDepthFirstWithoutItsDisabledPart) {
  int16_t init = folder("init");
  note_file("init/a.txt", "a");
  note_file("init/disabled/b.txt", "b");
  note_file("init/more/c.txt", "c");
  note_file("init/more/disabled/d.txt", "d");
  paths_.write("init/ignored.png", "not a start-up file");
  // A link back up would be followed for ever.
  fs::create_directory_symlink(paths_.path("init"), paths_.path("init/more/loop"));
  startup_doload(init);
  std::vector<std::string> sorted = notes_;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a", "a comment", "c", "c comment"}));
  // "//" is bound again to what it was.
  EXPECT_EQ(gensym("//")->thing, nullptr);
}

TEST_F(StartupFoldersTest, PackagesLoadTheirStartUpFoldersWithoutSubFolders) {
  int16_t pkg = folder("pkg/init");
  note_file("pkg/init/d.txt", "d");
  note_file("pkg/init/more/e.txt", "e");
  static int16_t s_pkg;
  s_pkg = pkg;
  static std::string s_asked;
  HookGuard list(
      loader::services().packages_createsubpathlist,
      +[](const char* name, long* count) -> int16_t* {
        s_asked = name;
        auto* paths = static_cast<int16_t*>(sysmem_newptr(sizeof(int16_t)));
        paths[0] = s_pkg;
        *count = 1;
        return paths;
      });
  startup_load_from_packages("init");
  EXPECT_EQ(s_asked, "init");
  EXPECT_EQ(notes_, (std::vector<std::string>{"d", "d comment"}));
}

TEST_F(StartupFoldersTest, WithoutPackagesNothingIsLoaded) {
  startup_load_from_packages("init");
  EXPECT_TRUE(notes_.empty());
}

TEST_F(StartupFoldersTest, TheVersionWordComesFromTheApplicationsVersion) {
  EXPECT_EQ(loader::version_word("7.3.5"), 0x735);
  EXPECT_EQ(loader::version_word("8.1"), 0x810);
  EXPECT_EQ(loader::version_word("x"), 0);
  EXPECT_EQ(loader::version_word(nullptr), 0);
  // A program that is no bundle has no version to read.
  get_zubversion();
  EXPECT_EQ(loader::zubversion_word(), 1845);
}

TEST_F(StartupFoldersTest, AnApplicationWithItsOwnCollectiveRunsInSingleFileMode) {
  xpcoll_init();
  fs::path app = fs::path(paths_.folder()) / "Demo.app";
  fs::create_directories(app / "Contents" / "Linux");
  fs::create_directories(app / "Contents" / "Resources");
  paths_.write("Demo.app/Contents/Info.plist",
               "<plist><dict><key>CFBundleVersion</key><string>7.3.5</string></dict></plist>");
  platform::inject_executable_path((app / "Contents" / "Linux" / "Demo").string());

  char name[MAX_FILENAME_CHARS];
  single_filename(name);
  EXPECT_STREQ(name, "Demo.zbf");
  EXPECT_EQ(single_check(), 0) << "no collective yet";
  loader::startup_path_init_step(8);
  loader::startup_path_init_step(12);
  EXPECT_FALSE(loader::single_mode());
  EXPECT_EQ(loader::zubversion_word(), 0x735);

  // The collective: one document loaded with it.
  int16_t resources = folder("Demo.app/Contents/Resources");
  xpcoll* w = nullptr;
  ASSERT_EQ(xpcoll_beginwrite("Demo.zbf", resources, &w), 0);
  std::string doc = patcher_doc();
  char** h = sysmem_newhandle(intptr_t(doc.size()));
  std::memcpy(*h, doc.data(), doc.size());
  ASSERT_NE(xpcoll_addhandle(w, h, "demo.zubpat", fourcc("JSON"), 0, 0,
                             XPCENTRY_FLAG_MAIN | XPCENTRY_FLAG_LOAD, 0),
            nullptr);
  sysmem_freehandle(h);
  ASSERT_EQ(xpcoll_endwrite(w), 0);
  object_free(w);

  EXPECT_EQ(single_check(), 1);
  {
    // Through the hooks the path system's start-up and zubversion() call.
    FileServices saved = file_services();
    static int s_before = 0;
    file_services().path_init_step = [](int step) { s_before += step; };
    loader::externals_init();
    file_services().path_init_step(8);
    file_services().path_init_step(12);
    EXPECT_EQ(s_before, 20) << "what filled the hook before still runs";
    EXPECT_TRUE(loader::single_mode());
    EXPECT_EQ(zubversion(), 0x735 + 0x4000);
    file_services() = saved;
  }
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
