// The path table: ids by folder identity, growth, the 16-bit limit, the default path and the
// path lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kernel/files/fileops.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::folder_id;
using zub::test::RecordingConsole;
using zub::test::TempPaths;

// A path object of a made-up folder: the table never looks at the disk when registering.
pathobject fake_folder(uint64_t n) {
  pathobject p{};
  p.ref.folder = "/made/up";
  p.ref.id.dev = 0xFEED;
  p.ref.id.ino = n;
  return p;
}

// Tests that count ids from the first slot start from an empty table, and give the process
// its start-up table back.
class FreshTable : public ::testing::Test {
 protected:
  void SetUp() override { zub::path_table_reset(); }
  void TearDown() override {
    zub::path_table_reset();
    path_init();
  }
};

TEST(PathTable, OneIdForAFolderHoweverItIsReached) {
  TempPaths paths;
  paths.mkdir("a/b");
  ASSERT_EQ(::symlink("a", paths.path("link").c_str()), 0);
  int16_t direct = folder_id(paths.path("a"));
  ASSERT_LT(direct, 0);
  EXPECT_EQ(folder_id(paths.path("link")), direct);
  EXPECT_EQ(folder_id(paths.path("a/../a")), direct);
  EXPECT_EQ(folder_id(paths.path("a/b/..")), direct);

  // The same through the program's own names and through the parent's id.
  char name[MAX_PATH_CHARS];
  ASSERT_EQ(path_nameconform(paths.path("link").c_str(), name, PATH_STYLE_ZUB, PATH_TYPE_ABSOLUTE), 0);
  int16_t id = 0;
  char file[MAX_PATH_CHARS];
  ASSERT_EQ(path_frompathname(name, &id, file), 0);
  EXPECT_EQ(id, direct);
  EXPECT_STREQ(file, "");
  EXPECT_EQ(path_getpath(paths.id(), "a", &id), 0);
  EXPECT_EQ(id, direct);
  EXPECT_EQ(path_getpath(paths.id(), "A", &id), 0) << "names match without regard to case";
  EXPECT_EQ(id, direct);

  pathobject a, b;
  ASSERT_TRUE(zub::path_copy(direct, &a));
  ASSERT_EQ(pathobject_subfolder(&a, "b", &b), 0);
  EXPECT_EQ(b.id, 0) << "a sub-folder comes unregistered";
  EXPECT_FALSE(pathobject_equal(&a, &b));
  pathobject up;
  ASSERT_EQ(pathobject_getparent(&b, &up), 0);
  EXPECT_TRUE(pathobject_equal(&a, &up));

  // A renamed folder keeps its id and answers with its new name.
  ASSERT_EQ(::rename(paths.path("a").c_str(), paths.path("renamed").c_str()), 0);
  EXPECT_EQ(folder_id(paths.path("renamed")), direct);
  char own[MAX_PATH_CHARS];
  int16_t parent = 0;
  ASSERT_EQ(path_getname(direct, own, &parent), 0);
  EXPECT_STREQ(own, "renamed");
  EXPECT_EQ(parent, paths.id());
}

TEST(PathTable, SubFoldersAreOnePlainName) {
  TempPaths paths;
  paths.mkdir("a/b");
  paths.write("file", "x");
  int16_t id = 7;
  for (const char* name : {"a/b", "..", ".", "", "file", "missing"})
    EXPECT_EQ(path_getpath(paths.id(), name, &id), -1) << name;
  EXPECT_EQ(id, 7);
  EXPECT_EQ(path_getpath(12, "a", &id), -1) << "a collective's volume holds no folders";
  EXPECT_EQ(path_getpath(-30000, "a", &id), -1) << "an unknown id";
}

TEST_F(FreshTable, IdsAreMinusTheLowestFreeSlotAndTheTableGrows) {
  EXPECT_EQ(zub::path_table_size(), PATH_TABLE_FIRST);
  pathobject first = fake_folder(1), second = fake_folder(2);
  EXPECT_EQ(pathobject_genpath_dir(&first), -1);
  EXPECT_EQ(pathobject_genpath_dir(&second), -2);
  pathobject again = fake_folder(1);
  EXPECT_EQ(pathobject_lookup(&again), -1);
  EXPECT_EQ(again.id, -1) << "the look-up writes the id into the object";
  EXPECT_EQ(pathobject_genpath_dir(&again), -1);

  for (uint64_t n = 3; n <= 1023; ++n) {
    pathobject p = fake_folder(n);
    ASSERT_EQ(pathobject_genpath_dir(&p), -int16_t(n));
  }
  EXPECT_EQ(zub::path_table_size(), 1024) << "slots 1 to 1023 are usable";
  pathobject p = fake_folder(1024);
  EXPECT_EQ(pathobject_genpath_dir(&p), -1024);
  EXPECT_EQ(zub::path_table_size(), 1536);
  EXPECT_EQ(path_indexlookup(-1024)->ref.id.ino, 1024u);
  EXPECT_EQ(path_indexlookup(-1)->ref.id.ino, 1u) << "stored objects survive the growth";
  EXPECT_EQ(path_indexlookup(-1600), nullptr);
  EXPECT_EQ(path_indexlookup(10), nullptr) << "positive ids are collectives";
}

TEST_F(FreshTable, TheLastIdIsMinus32767AndOneErrorLineRefusesTheRest) {
  RecordingConsole console;
  for (uint64_t n = 1; n <= 32767; ++n) {
    pathobject p = fake_folder(n);
    ASSERT_EQ(path_newfrompathobject(&p), -int16_t(n));
  }
  EXPECT_TRUE(console.rows().empty());
  for (uint64_t n = 40000; n < 40003; ++n) {
    pathobject p = fake_folder(n);
    EXPECT_EQ(pathobject_genpath_dir(&p), 0) << "ids never wrap into collective volumes";
    EXPECT_EQ(p.id, 0);
  }
  ASSERT_EQ(console.rows().size(), 1u);
  EXPECT_EQ(console.rows()[0].kind, 1);
  EXPECT_NE(console.rows()[0].text.find("32767"), std::string::npos) << console.rows()[0].text;
  pathobject known = fake_folder(5);
  EXPECT_EQ(pathobject_genpath_dir(&known), -5) << "registered folders are still found";
}

TEST_F(FreshTable, AFolderMadeAnewGetsANewIdEvenWhenItsInodeComesBack) {
  // A deleted folder leaves the identity index: the same identity seen again is a new folder.
  pathobject gone = fake_folder(77);
  EXPECT_EQ(pathobject_genpath_dir(&gone), -1);
  zub::path_forget(gone.ref.id);
  pathobject back = fake_folder(77);
  EXPECT_EQ(pathobject_genpath_dir(&back), -2);
  EXPECT_NE(path_indexlookup(-1), nullptr) << "the old id stays taken";

  TempPaths paths;
  paths.mkdir("box");
  paths.write("box/inside.txt", "x");
  int16_t old = folder_id(paths.path("box"));
  struct stat before;
  ASSERT_EQ(::stat(paths.path("box").c_str(), &before), 0);
  int16_t fresh = 0;
  ASSERT_EQ(path_createnewfolder(paths.id(), "box", &fresh), 0);
  EXPECT_NE(fresh, old);
  EXPECT_FALSE(paths.exists("box/inside.txt")) << "an empty folder of the same name";
  EXPECT_EQ(folder_id(paths.path("box")), fresh);
}

TEST_F(FreshTable, IdZeroIsTheHeadOfTheDefaultList) {
  EXPECT_EQ(path_getdefault(), 0);
  EXPECT_EQ(path_indexlookup(0), nullptr) << "an empty default list resolves to nothing";
  TempPaths paths;  // makes its folder the default path
  EXPECT_EQ(path_getdefault(), paths.id());
  EXPECT_EQ(path_indexlookup(0), path_indexlookup(paths.id()));
  path_setdefault(20, 0);
  EXPECT_EQ(path_getdefault(), paths.id()) << "a collective's volume leaves the list alone";
  path_setdefault(0, 1);
  EXPECT_EQ(path_getdefault(), paths.id());
}

// Object boxes set the default folder and put it back, most often to the list it already is.
TEST(PathLists, SettingTheDefaultAgainKeepsAFlatListAndFlattensARecursiveOne) {
  TempPaths paths;
  paths.mkdir("top/sub");
  int16_t top = folder_id(paths.path("top"));
  int16_t ids[8];
  path_setdefault(top, 1);
  ASSERT_EQ(zub::pathlist_ids(PATHLIST_DEFAULT, ids, 8), 2);
  path_setdefault(top, 0);
  ASSERT_EQ(zub::pathlist_ids(PATHLIST_DEFAULT, ids, 8), 1) << "the same head, built flat";
  pathlink* flat = *zub::pathlist_head(PATHLIST_DEFAULT);
  EXPECT_EQ(flat->recursive, 0);
  path_setdefault(top, 0);
  EXPECT_EQ(*zub::pathlist_head(PATHLIST_DEFAULT), flat) << "the same list stays";
  EXPECT_EQ(zub::pathlist_ids(PATHLIST_DEFAULT, ids, 8), 1);
  path_setdefault(top, 1);
  EXPECT_EQ(zub::pathlist_ids(PATHLIST_DEFAULT, ids, 8), 2) << "asked recursive: built again";
  path_setdefault(paths.id(), 0);
  EXPECT_EQ(path_getdefault(), paths.id());
}

TEST(PathLists, RecursiveBuildsAddSubFoldersOnceAndRefuseARoot) {
  TempPaths paths;
  paths.mkdir("top/b/deep");
  paths.mkdir("top/a");
  paths.mkdir("top/.hidden");
  paths.mkdir("top/pack.zbo");
  ASSERT_EQ(::symlink("..", paths.path("top/a/up").c_str()), 0);  // back to top: walked once
  int16_t top = folder_id(paths.path("top"));
  path_setdefault(top, 1);
  int16_t ids[16];
  int32_t n = zub::pathlist_ids(PATHLIST_DEFAULT, ids, 16);
  ASSERT_EQ(n, 4) << "top, a, b, b/deep; no hidden folder, no package";
  EXPECT_EQ(ids[0], top);
  EXPECT_EQ(ids[1], folder_id(paths.path("top/a")));
  EXPECT_EQ(ids[2], folder_id(paths.path("top/b")));
  EXPECT_EQ(ids[3], folder_id(paths.path("top/b/deep")));
  pathlink* head = *zub::pathlist_head(PATHLIST_DEFAULT);
  EXPECT_EQ(head->recursive, 1);
  EXPECT_EQ(head->next->next->next->root, top);
  EXPECT_EQ(head->next->next->next->parent, ids[2]);

  // Taking a folder out of a list and putting it back keeps its id.
  zub::pathlist_clear(PATHLIST_SEARCH);
  EXPECT_EQ(zub::path_build(PATHLIST_SEARCH, top, 0), 1);
  EXPECT_EQ(zub::path_build(PATHLIST_SEARCH, top, 0), 0) << "a folder is in a list once";
  zub::pathlist_clear(PATHLIST_SEARCH);
  EXPECT_EQ(zub::path_build(PATHLIST_SEARCH, folder_id(paths.path("top")), 0), 1);
  EXPECT_EQ(zub::pathlist_ids(PATHLIST_SEARCH, ids, 16), 1);
  EXPECT_EQ(ids[0], top);
  zub::pathlist_clear(PATHLIST_SEARCH);

  RecordingConsole console;
  int16_t root = folder_id("/");
  EXPECT_NE(path_isroot(root), 0);
  EXPECT_EQ(path_isroot(top), 0);
  EXPECT_EQ(zub::path_build(PATHLIST_SEARCH, root, 1), 0);
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{
                                {1, nullptr, "cannot build search path from root directory"}}));
}

TEST(PathInit, PublishesTheListsAndTheApplicationFolder) {
  EXPECT_EQ(gensym("__pathlist_search__")->thing, zub::pathlist_head(PATHLIST_SEARCH));
  EXPECT_EQ(gensym("__pathlist_startup__")->thing, zub::pathlist_head(PATHLIST_STARTUP));
  EXPECT_EQ(gensym("__pathlist_help__")->thing, zub::pathlist_head(PATHLIST_HELP));
  EXPECT_EQ(gensym("__pathlist_default__")->thing, zub::pathlist_head(PATHLIST_DEFAULT));
  EXPECT_NE(gensym("__pref_resfile__")->thing, nullptr);
  // The application folder is the folder of the running program.
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string exe(self);
  EXPECT_EQ(path_getapppath(), folder_id(exe.substr(0, exe.rfind('/'))));
  // A program that is no bundle and has no "resources" folder is its own support folder.
  EXPECT_EQ(path_getsupportpath(), path_getapppath());
  EXPECT_EQ(path_resourcespath(), 0);
}

}  // namespace
