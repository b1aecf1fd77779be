// Folders found by name in the lists, list output and walking, containment tests, and single
// files kept findable through the path cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/namedfolders.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/potentialnames.h"
#include "kernel/files/searchprefs.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysmem.h"
#include "tests/kernel/filesearch_world.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::asym;
using zub::test::folder_id;
using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::TempPaths;
using zub::test::files::list_ids;

// Each test makes real folders under a temporary root, turns them into int16_t ids, and compares
// the ids that lookups return. Folders become findable once path_build puts them in the search
// list, while single files need the global path cache to exist first. Both are shared by the whole
// process, so SetUp empties them and TearDown resets the preferences and paths again. Answers that
// the program takes from replaceable hooks are set through globals read by small functions.
class Named : public ::testing::Test {
 protected:
  void SetUp() override {
    zub::pathcache_free_global();
    zub::pathlist_clear(PATHLIST_SEARCH);
  }
  void TearDown() override {
    zub::searchprefs_reset();
    zub::test::files::restart_paths();
  }
  // Gives the text that the list output is expected to show for a folder, or "?" if the conversion
  // fails, so that a failure shows as a mismatch.
  std::string potential(int16_t id) {
    char name[MAX_PATH_CHARS];
    return path_topotentialname(id, "", name, 1) == 0 ? name : "?";
  }
  TempPaths root_;
};

// The hook is a plain function pointer and cannot capture anything, so a test passes its answer
// through this global.
int16_t g_support = 0;
int16_t support_hook() { return g_support; }

TEST_F(Named, FoldersByTheirLastName) {
  int16_t a = folder_id(root_.mkdir("A/styles"));
  int16_t b = folder_id(root_.mkdir("B/styles"));
  int16_t bparent = folder_id(root_.path("B"));
  root_.mkdir("B/Styles2");
  zub::path_build(PATHLIST_SEARCH, a, 0);
  // The 1 brings in the folders below B as well: B/styles is never added by itself, yet the lookup
  // under B finds it.
  zub::path_build(PATHLIST_SEARCH, bparent, 1);
  int16_t found = 0;
  ASSERT_EQ(nameinpath("styles", &found), 0);
  EXPECT_EQ(found, a) << "the first in the list";
  EXPECT_EQ(nameinpath("Styles", &found), -1) << "exactly, with case";
  EXPECT_EQ(nameinpath("", &found), -1);
  // Over the whole list A/styles wins by coming first; limiting the lookup to B gives the other
  // folder of the same name.
  ASSERT_EQ(path_nameinpath("styles", bparent, &found), 0);
  EXPECT_EQ(found, b) << "only folders added under B";
  EXPECT_EQ(path_nameinpath("styles", folder_id(root_.mkdir("C")), &found), -1);

  // The application's own folders: the support folder first, then the application folder, then
  // what the support folder's "support" brought, then anywhere in the search list.
  int16_t support = folder_id(root_.mkdir("sup"));
  int16_t inner = folder_id(root_.mkdir("sup/support"));
  int16_t deep = folder_id(root_.mkdir("sup/support/drivers"));
  root_.mkdir("app/interfaces");
  root_.mkdir("sup/interfaces");
  g_support = support;
  HookGuard<int16_t (*)()> hook(zub::file_services().path_getsupportpath, &support_hook);
  zub::test::AppFolder app(folder_id(root_.path("app")));
  zub::path_build(PATHLIST_SEARCH, inner, 1);
  // Both sup and app hold an "interfaces" folder here. Once the one in sup is deleted the same
  // call answers with app's, so the lookup follows what is on disk.
  ASSERT_EQ(path_sysnameinpath("interfaces", &found), 0);
  EXPECT_EQ(found, folder_id(root_.path("sup/interfaces")));
  ::rmdir(root_.path("sup/interfaces").c_str());
  ASSERT_EQ(path_sysnameinpath("interfaces", &found), 0);
  EXPECT_EQ(found, folder_id(root_.path("app/interfaces")));
  // Neither sup nor app holds "drivers" directly; it is found because sup/support was added along
  // with its subfolders.
  ASSERT_EQ(path_sysnameinpath("drivers", &found), 0);
  EXPECT_EQ(found, deep);
  ASSERT_EQ(path_sysnameinpath("styles", &found), 0);
  EXPECT_EQ(found, a);
  EXPECT_EQ(path_sysnameinpath("nothing", &found), -1);
  // The hook that other parts use answers the same.
  EXPECT_EQ(zub::file_services().path_sysnameinpath("drivers"), deep);
  EXPECT_EQ(path_getpath_pack(support, "support", &found, 1), 0);
  EXPECT_EQ(found, inner);
}

TEST_F(Named, PrintingAndWalkingALists) {
  int16_t a = folder_id(root_.mkdir("a"));
  int16_t b = folder_id(root_.mkdir("b"));
  // The address of the list's head is taken once, while the list is empty, and still serves after
  // folders are added.
  pathlink** search = zub::pathlist_head(PATHLIST_SEARCH);
  int16_t id = 0;
  EXPECT_EQ(path_getnext(search, &id), -1) << "an empty list";
  zub::path_build(PATHLIST_SEARCH, a, 0);
  zub::path_build(PATHLIST_SEARCH, b, 0);
  EXPECT_EQ(path_listcount(search), 2);
  // The id is both input and output: 0 asks for the first folder, and each call replaces it with
  // the one after it, so the walk goes 0, a, b and then -1.
  ASSERT_EQ(path_getnext(search, &id), 0);
  EXPECT_EQ(id, a);
  ASSERT_EQ(path_getnext(search, &id), 0);
  EXPECT_EQ(id, b);
  EXPECT_EQ(path_getnext(search, &id), -1) << "after the last";
  // An id that is not in the list ends the walk instead of starting it over.
  id = -999;
  EXPECT_EQ(path_getnext(search, &id), -1) << "not in the list";
  RecordingConsole console;
  path_printlist(search);
  path_printnamed("b");
  path_printnamed("nothing-of-that-name");
  EXPECT_EQ(console.texts(), (std::vector<std::string>{" " + potential(a), " " + potential(b),
                                                       " " + potential(b), " <no named path>"}));
  // The text comes as a handle that the caller frees. Here each folder ends with a newline and has
  // no leading space, unlike the console lines above.
  char** text = path_tobuffer(search);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(*text), potential(a) + "\n" + potential(b) + "\n");
  sysmem_freehandle(text);
  path_restoredefault(b);
  EXPECT_EQ(path_getdefault(), b);
  path_restoredefault(5);
  EXPECT_EQ(path_getdefault(), b) << "a collective's volume changes nothing";
}

TEST_F(Named, Containment) {
  int16_t top = folder_id(root_.mkdir("top/mid/low"));
  // mkdir made the whole chain and returned its deepest folder, so the id first held in top is
  // really that of low; top gets its own value two lines down.
  int16_t low = top;
  int16_t mid = folder_id(root_.path("top/mid"));
  top = folder_id(root_.path("top"));
  int16_t sibling = folder_id(root_.mkdir("top/other"));
  // The first argument is the inner folder and the second the outer one. A folder counts as inside
  // itself, and id 0 is inside nothing.
  EXPECT_TRUE(path_inpath(low, top)) << "a grandparent";
  EXPECT_TRUE(path_inpath(low, low));
  EXPECT_FALSE(path_inpath(mid, sibling));
  EXPECT_FALSE(path_inpath(top, low));
  EXPECT_FALSE(path_inpath(0, top));
  EXPECT_TRUE(path_isknownlocation(path_getapppath()));
  EXPECT_TRUE(path_isknownlocation(path_getsupportpath()));
  EXPECT_FALSE(path_isknownlocation(low));
  EXPECT_FALSE(path_isknownlocation(0));
}

int16_t g_projects = 0;
int16_t projects_hook() { return g_projects; }

TEST_F(Named, ProjectFolders) {
  int16_t plain = folder_id(root_.mkdir("plain/deeper"));
  // The first id was that of plain/deeper, made only so that both levels exist; from here on plain
  // means the parent.
  plain = folder_id(root_.path("plain"));
  int16_t proj = folder_id(root_.mkdir("song/patchers"));
  int16_t patchers = proj;
  proj = folder_id(root_.path("song"));
  root_.write("song/song.zubproj", "{}");
  EXPECT_FALSE(path_inprojectfolder(plain));
  EXPECT_TRUE(path_inprojectfolder(proj)) << "it holds the project document";
  EXPECT_TRUE(path_inprojectfolder(patchers)) << "its parent does";
  EXPECT_FALSE(path_inprojectfolder(0));
  // plain holds no project document and was refused above. Naming it as the default projects
  // folder is what makes its subfolder count.
  g_projects = plain;
  HookGuard<int16_t (*)()> hook(zub::file_services().project_defaultfolder, &projects_hook);
  EXPECT_TRUE(path_inprojectfolder(folder_id(root_.path("plain/deeper"))))
      << "inside the default projects folder";
  // Files of a project folder do not join the cache by themselves.
  root_.write("song/patchers/p.txt", "p");
  // Without a cache path_addfile fails anyway, so it is built first to make the -1 below come from
  // the project folder.
  path_buildcache();
  char full[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(patchers, "p.txt", full), 0);
  EXPECT_EQ(path_addfile(full), -1);
  // Starts at a value no count can have, so the 0 below must have been written by the call. The
  // counts that are not needed are passed as null.
  long files = -1;
  zub::pathcache_counts(zub::pathcache_global(), nullptr, &files, nullptr);
  EXPECT_EQ(files, 0);
}

TEST_F(Named, HiddenOnlyFolders) {
  int16_t a = folder_id(root_.mkdir("a/empty"));
  a = folder_id(root_.path("a"));
  root_.write("a/.DS_Store", "x");
  // A .DS_Store file and an empty subfolder do not count as contents.
  EXPECT_TRUE(path_folder_is_essentially_empty(a));
  root_.write("a/empty/.hidden", "x");
  // The link points from a/empty back to a. A search that followed it every time would never end.
  ASSERT_EQ(::symlink("..", root_.path("a/empty/up").c_str()), 0);
  EXPECT_TRUE(path_folder_is_essentially_empty(a)) << "a link back up is looked at once";
  // One ordinary file is enough, even a level down.
  root_.write("a/empty/readme", "x");
  EXPECT_FALSE(path_folder_is_essentially_empty(a));
  // The id is taken while the folder exists and stays usable as an argument after the removal. A
  // true answer therefore does not prove that the folder is there.
  int16_t gone = folder_id(root_.mkdir("gone"));
  ASSERT_EQ(::rmdir(root_.path("gone").c_str()), 0);
  EXPECT_TRUE(path_folder_is_essentially_empty(gone)) << "a folder that cannot be read";
}

// Answers for volume 10 only and fills in both results; for other volumes it returns -1 and leaves
// them untouched.
int16_t coll_name(int16_t vol, int16_t* path, char* name) {
  if (vol != 10) return -1;
  *path = -3;
  std::snprintf(name, MAX_FILENAME_CHARS, "set.zbf");
  return 0;
}

TEST_F(Named, MovedFilesAndCollectives) {
  root_.write("here.txt", "h");
  EXPECT_EQ(updatepath_pathhaschanged("here.txt", root_.id()), 0) << "still there";
  int16_t other = folder_id(root_.mkdir("other"));
  EXPECT_EQ(updatepath_pathhaschanged("here.txt", other), root_.id()) << "found elsewhere";
  // 0 also comes back when the file is found nowhere, so a caller cannot take 0 to mean that the
  // file is still in place.
  EXPECT_EQ(updatepath_pathhaschanged("nowhere.txt", root_.id()), 0);
  int16_t path = 0;
  char name[MAX_FILENAME_CHARS];
  // Before the hook is set, even volume 10 has no answer.
  EXPECT_EQ(path_collpathnamefrompath(10, &path, name), -1);
  HookGuard<int16_t (*)(int16_t, int16_t*, char*)> hook(zub::file_services().xpcoll_pathname,
                                                        &coll_name);
  ASSERT_EQ(path_collpathnamefrompath(10, &path, name), 0);
  EXPECT_EQ(path, -3);
  EXPECT_STREQ(name, "set.zbf");
  EXPECT_EQ(path_collpathnamefrompath(-2, &path, name), -1);
}

TEST_F(Named, SingleFilesOutsideTheSearchPath) {
  // Two folders whose names differ only in case: removal must find the one named.
  int16_t upper = folder_id(root_.mkdir("Dir"));
  int16_t lower = folder_id(root_.mkdir("dir"));
  // This needs a file system that tells upper from lower case; elsewhere both names would give the
  // same folder.
  ASSERT_NE(upper, lower);
  root_.write("Dir/x.txt", "u");
  root_.write("dir/x.txt", "l");
  root_.write("Dir/y.txt", "y");
  char full[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(upper, "x.txt", full), 0);
  EXPECT_EQ(path_addfile(full), -1) << "no cache yet";
  path_buildcache();
  ASSERT_EQ(path_addfile(full), 0);
  char name[MAX_PATH_CHARS] = "x.txt";
  int16_t vol = 0;
  uint32_t type = 0;
  // Dir was never put in the search list, so the file is found through its own entry in the cache.
  ASSERT_EQ(locatefile_extended_flags(name, &vol, &type, nullptr, 0, LOCATEFILE_NO_DEFAULT), 0);
  EXPECT_EQ(vol, upper);
  ASSERT_EQ(path_removefile(full), 0);
  // The name is written into the buffer again, so the second search does not depend on what the
  // first one left there.
  std::snprintf(name, sizeof name, "x.txt");
  EXPECT_NE(locatefile_extended_flags(name, &vol, &type, nullptr, 0, LOCATEFILE_NO_DEFAULT), 0)
      << "the file of the folder named, not of its lower-case twin";
  EXPECT_NE(path_removefile("Nowhere:/x.txt"), 0);
  // A folder the cache covers keeps its files.
  zub::path_build(PATHLIST_SEARCH, lower, 0);
  pathcache_fast_addfolder(zub::pathcache_global(), lower);
  ASSERT_EQ(path_topathname(lower, "x.txt", full), 0);
  // 1 means the file was left in place because its folder is covered, as opposed to 0 for a file
  // taken out.
  EXPECT_EQ(path_removefile(full), 1);
  EXPECT_EQ(path_addfile(full), -1) << "its folder is cached";

  // Several at once.
  char y[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(upper, "y.txt", y), 0);
  atom names[3] = {asym(y), asym("Nowhere:/z.txt"), zub::test::along(3)};
  atomarray* list = atomarray_new(3, names);
  // The answer is how many files joined: y.txt does, while the path in an unknown folder and the
  // number are passed over, giving 1 of 3. A null list gives 0.
  EXPECT_EQ(path_addfiles(list), 1);
  EXPECT_EQ(path_removefiles(list), 0);
  EXPECT_EQ(path_addfiles(nullptr), 0);
  object_free(list);
  // Folders: through "setsearchpath", labelled with their last name.
  int16_t extra = folder_id(root_.mkdir("Extra"));
  char ename[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(extra, "", ename), 0);
  atom folders[2] = {asym(ename), asym("Nowhere:/q")};
  atomarray* flist = atomarray_new(2, folders);
  EXPECT_EQ(path_addfolders(flist), 1);
  // The array is freed before the checks, so the search list does not depend on it.
  object_free(flist);
  // The new folder goes to the end of the search list, and the unknown one adds nothing after it.
  EXPECT_EQ(list_ids(PATHLIST_SEARCH).back(), extra);
  symbol* label = nullptr;
  path_getpreflabel(PATH_WHICH_SEARCH, 1, &label);
  EXPECT_STREQ(label->name, "Extra");
}

}  // namespace
