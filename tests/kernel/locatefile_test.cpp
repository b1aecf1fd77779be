// Finding files by name, and building and pruning the search lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/system/sysmem.h"
#include "tests/kernel/filesearch_world.h"
#include "tests/support/hook_guard.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;
using zub::test::folder_id;
using zub::test::HookGuard;
using zub::test::RecordingConsole;
using zub::test::TempPaths;
using zub::test::files::Collectives;
using zub::test::files::list_ids;
using zub::test::files::Recording;
using zub::test::files::restart_paths;

// Both codes serve in two roles: as entries of the type list given to a look-up, and as the type
// expected back from it.
const uint32_t kText = fourcc("TEXT");
const uint32_t kJson = fourcc("JSON");

// Everything a look-up hands back, gathered so that a test can check it in one expression. After a
// miss, `name` still holds whatever the look-up left in the buffer.
struct Found {
  int16_t result;
  std::string name;
  int16_t vol;
  uint32_t type;
};

// The look-up writes the found name over the one it was given, so it works on a full-size local
// copy. A negative `flags` picks the form without flags; 0 is a real value and goes to the flags
// form, so `locate(n)` and `locate(n, {}, 0)` call different functions. An empty `types` passes a
// count of 0, which means no restriction by type.
Found locate(const std::string& name, std::vector<uint32_t> types = {}, int32_t flags = -1) {
  char buf[MAX_PATH_CHARS];
  std::snprintf(buf, sizeof buf, "%s", name.c_str());
  Found f{0, "", 0, 0};
  f.result = flags < 0 ? locatefile_extended(buf, &f.vol, &f.type, types.data(), int16_t(types.size()))
                       : locatefile_extended_flags(buf, &f.vol, &f.type, types.data(),
                                                   int16_t(types.size()), flags);
  // Read back only after the call, since the buffer is both input and output.
  f.name = buf;
  return f;
}

// Every test starts from the path system of the running program and gives it back afterwards.
class Search : public ::testing::Test {
 protected:
  // These settings and lists belong to the whole process, so a test that left the collective-only
  // mode or slow searching on would change the results of the tests after it.
  void TearDown() override {
    path_setsearchformissingfiles(1);
    path_useslowbutcompletesearching(0);
    restart_paths();
  }
  // The search list holding only these folders (not recursive), and a cache of it.
  void search_only(std::initializer_list<int16_t> ids, bool cache) {
    // The old cache goes too: a cache of the former list could otherwise still answer, and with
    // `cache` false the tests count on there being none.
    zub::pathcache_free_global();
    zub::pathlist_clear(PATHLIST_SEARCH);
    for (int16_t id : ids) zub::path_build(PATHLIST_SEARCH, id, 0);
    if (cache) path_buildcache();
  }
  TempPaths root_;  // the default folder
};

// The entry is stored as plain "x.txt" and still answers to "sub/x.txt", while the file of that
// name on disk does not. The inner block bounds the life of `open`, so the second look-up runs
// with the collective gone.
TEST_F(Search, ANameWithAFolderPartIsLookedForInCollectivesOnly) {
  root_.write("x.txt", "x");
  {
    Collectives open({{"x.txt", kText, 10, false}});
    Found f = locate("sub/x.txt");
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.name, "x.txt");
    EXPECT_EQ(f.vol, 10);
    EXPECT_EQ(f.type, kText);
  }
  Found miss = locate("sub/x.txt");
  EXPECT_NE(miss.result, 0) << "x.txt in the default folder is not 'sub/x.txt'";
  EXPECT_EQ(miss.name, "sub/x.txt") << "the name comes back as given";
  // A name that is a path of its own is found where it points.
  char full[MAX_PATH_CHARS];
  // The full path is built from folder id and name, and the look-up must take it apart into the
  // same two pieces again.
  ASSERT_EQ(path_topathname(root_.id(), "x.txt", full), 0);
  Found own = locate(full);
  EXPECT_EQ(own.result, 0);
  EXPECT_EQ(own.name, "x.txt");
  EXPECT_EQ(own.vol, root_.id());
  // Pointing straight at the file does not get round the type list: a text file is refused when
  // only JSON is asked for.
  Found wrongtype = locate(full, {kJson});
  EXPECT_NE(wrongtype.result, 0);
}

// With `kJson` in the list, "synth" is tried as "synth.zubpat" and the completed name comes back.
// `kText` does not lead to that suffix, so the same file stays unfound.
TEST_F(Search, TheTypeListSuppliesTheSuffix) {
  root_.write("synth.zubpat", "{\"patcher\":{}}");
  Found f = locate("synth", {kJson});
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.name, "synth.zubpat");
  EXPECT_EQ(f.vol, root_.id());
  EXPECT_EQ(f.type, kJson);
  EXPECT_NE(locate("synth").result, 0) << "no suffix is added without a type list";
  EXPECT_NE(locate("synth", {kText}).result, 0);
  // Collectives get the suffixes first.
  Collectives open({{"synth.zubpat", kJson, 12, false}});
  // The file in the default folder is still there, so the id 12 instead of `root_.id()` is what
  // shows the order.
  EXPECT_EQ(locate("synth", {kJson}).vol, 12);
}

// The two files tell the sources apart: "indefault.txt" lies directly in the default folder,
// "incache.txt" in a sub-folder that only the search list and its cache reach.
TEST_F(Search, Flag8SkipsTheDefaultListButNotTheCache) {
  root_.write("indefault.txt", "d");
  std::string s = root_.mkdir("searched");
  root_.write("searched/incache.txt", "c");
  search_only({folder_id(s)}, true);
  EXPECT_EQ(locate("indefault.txt", {}, 0).result, 0);
  EXPECT_NE(locate("indefault.txt", {}, LOCATEFILE_NO_DEFAULT).result, 0);
  Found cached = locate("incache.txt", {}, LOCATEFILE_NO_DEFAULT);
  EXPECT_EQ(cached.result, 0);
  EXPECT_EQ(cached.vol, folder_id(s));
  // Without the cache only slow searching walks the search list.
  zub::pathcache_free_global();
  // The folder is still on the search list, but a normal look-up asks the cache and not the list
  // itself, so freeing the cache hides the file.
  EXPECT_NE(locate("incache.txt").result, 0);
  path_useslowbutcompletesearching(1);
  EXPECT_EQ(locate("incache.txt").vol, folder_id(s));
}

// The fourth field of an entry marks it as low priority. Such an entry is the last resort, behind
// the default list, the cache and the slow walk; an entry without the mark is taken before the
// disk is looked at.
TEST_F(Search, ALowPriorityCollectiveEntryLosesToAFileOnDisk) {
  root_.write("both.txt", "d");
  std::string s = root_.mkdir("searched");
  root_.write("searched/cached.txt", "c");
  search_only({folder_id(s)}, true);
  Collectives open({{"both.txt", kText, 11, true},
                    {"cached.txt", kText, 11, true},
                    {"only.txt", kText, 11, true},
                    {"first.txt", kText, 13, false}});
  root_.write("first.txt", "d");
  EXPECT_EQ(locate("both.txt").vol, root_.id()) << "the default list";
  EXPECT_EQ(locate("cached.txt").vol, folder_id(s)) << "the path cache";
  EXPECT_EQ(locate("only.txt").vol, 11) << "nothing else has it";
  EXPECT_EQ(locate("first.txt").vol, 13) << "a collective entry of normal priority comes first";
  // The file on disk was hidden by the entry with id 13; leaving collectives out brings it to
  // light.
  EXPECT_EQ(locate("first.txt", {}, LOCATEFILE_NO_COLLECTIVES).vol, root_.id());
  zub::pathcache_free_global();
  path_useslowbutcompletesearching(1);
  EXPECT_EQ(locate("cached.txt").vol, folder_id(s)) << "slow searching";
}

// Turning off the search for missing files leaves collectives and the support folders as sources.
// "d.txt" is in the default folder and is still reported missing, while "s.txt" is found on disk
// through the support list.
TEST_F(Search, CollectiveOnlyMode) {
  root_.write("d.txt", "d");
  std::string s = root_.mkdir("support");
  root_.write("support/s.txt", "s");
  zub::path_build(PATHLIST_SUPPORT, folder_id(s), 0);
  path_setsearchformissingfiles(0);
  EXPECT_TRUE(zub::path_collectiveonly());
  RecordingConsole console;
  Found miss = locate("d.txt");
  EXPECT_NE(miss.result, 0);
  EXPECT_EQ(miss.name, "d.txt");
  // Comparing all rows, not just looking for one, also proves that the miss is reported a single
  // time.
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{
                                {1, nullptr, "d.txt: no such file in collective"}}));
  EXPECT_EQ(locate("s.txt").vol, folder_id(s));
  char name[MAX_PATH_CHARS] = "d.txt";
  int16_t vol = 0, binary = 0;
  console.clear();
  EXPECT_EQ(locatefile(name, &vol, &binary), 1);
  EXPECT_TRUE(console.has(1, "d.txt: can't find in collective"));
  path_setsearchformissingfiles(1);
  // With the mode off again, the flag limits just this one call; the next line finds the same file
  // without it.
  EXPECT_EQ(locate("d.txt", {}, LOCATEFILE_COLLECTIVES_ONLY).result, -1) << "flag 2 is the same";
  EXPECT_EQ(locate("d.txt").vol, root_.id());
}

TEST_F(Search, NamesAreComposedPrivately) {
  // Composed, U+0958 becomes two characters of three bytes each: the look-up's own copy grows,
  // the caller's buffer, exactly as long as the name, is never written past (nor at all).
  const char devanagari[] = "\xE0\xA5\x98.txt";
  // The name takes 3 + 4 + 1 = 8 bytes with its terminator, its composed form 6 + 4 + 1 = 11. A
  // heap block of exactly 8 bytes leaves no slack, so composing in place would run past its end,
  // where a memory checker can notice it.
  auto exact = std::make_unique<char[]>(sizeof devanagari);
  std::memcpy(exact.get(), devanagari, sizeof devanagari);
  int16_t vol = 0;
  uint32_t type = 0;
  EXPECT_NE(locatefile_extended(exact.get(), &vol, &type, nullptr, 0), 0);
  EXPECT_STREQ(exact.get(), devanagari);
  // A decomposed name finds the file of the composed one, and is given its name.
  root_.write("\xC3\xA9t\xC3\xA9.txt", "e");
  // Here composing shortens the name: each "e" plus U+0301 is three bytes and becomes the two
  // bytes C3 A9, which is how the file is named on disk.
  Found f = locate("e\xCC\x81te\xCC\x81.txt");
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.name, "\xC3\xA9t\xC3\xA9.txt");
}

TEST_F(Search, OlderForms) {
  root_.write("old.pat", "max v2;");
  root_.write("notes.txt", "n");
  char name[MAX_PATH_CHARS] = "notes.txt";
  // `binary` starts at 9 so that the 0 checked below must have been written by the call.
  int16_t vol = 0, binary = 9;
  EXPECT_EQ(locatefile(name, &vol, &binary), 0);
  EXPECT_EQ(vol, root_.id());
  EXPECT_EQ(binary, 0);
  std::snprintf(name, sizeof name, "missing.txt");
  EXPECT_EQ(locatefile(name, &vol, &binary), 1);
  std::snprintf(name, sizeof name, "notes.txt");
  // A creator of 0 asks for none in particular; any other value cannot match.
  EXPECT_EQ(locatefiletype(name, &vol, kText, 0), 0);
  EXPECT_NE(locatefiletype(name, &vol, kJson, 0), 0);
  EXPECT_NE(locatefiletype(name, &vol, kText, fourcc("zub2")), 0) << "files carry no creator";
  uint32_t type = 0;
  EXPECT_EQ(locatefilelist(name, &vol, &type, nullptr, 0), 0);
  EXPECT_EQ(type, kText);
  // A list of one's own.
  std::string other = root_.mkdir("other");
  root_.write("other/own.txt", "o");
  pathlink* mine = nullptr;
  // A null head is an empty list, which `path_build` fills. One folder without its sub-folders
  // gives one record, so freeing the head at the end is enough.
  path_build(&mine, folder_id(other), 0);
  std::snprintf(name, sizeof name, "own.txt");
  EXPECT_EQ(locatefile_pathlist(&mine, name, &vol, &type, nullptr, 0), 0);
  EXPECT_EQ(vol, folder_id(other));
  sysmem_freeptr(mine);
}

int16_t g_project_answer = -1;
object* g_project = nullptr;
object* project_hook() { return g_project; }
// Ignores the name asked for and, when told to succeed, gives a fixed file with id -7, so that an
// answer from the project cannot be mistaken for one from disk.
int16_t project_locate(object*, char* name, int16_t* vol, uint32_t* type, const uint32_t*, int16_t,
                       int32_t) {
  if (g_project_answer != 0) return -1;
  std::snprintf(name, MAX_PATH_CHARS, "from-project.txt");
  *vol = -7;
  *type = kText;
  return 0;
}
// Knows one name and leaves the outputs alone for others, so that the search goes on to the
// project.
int16_t collective_load(char* name, int16_t* vol, uint32_t* type, const uint32_t*, int16_t) {
  if (std::strcmp(name, "loading.txt") != 0) return 1;
  *vol = 15;
  *type = kText;
  return 0;
}

TEST_F(Search, TheProjectAndThePatcherBeingLoadedAnswerFirst) {
  root_.write("plain.txt", "p");
  Recording project;
  g_project = project.obj();
  HookGuard<object* (*)()> p1(zub::file_services().event_getproject, &project_hook);
  HookGuard<int16_t (*)(object*, char*, int16_t*, uint32_t*, const uint32_t*, int16_t, int32_t)>
      p2(zub::file_services().project_locatefile, &project_locate);
  HookGuard<int16_t (*)(char*, int16_t*, uint32_t*, const uint32_t*, int16_t)> c1(
      zub::file_services().event_locatefile_collectiveload, &collective_load);
  g_project_answer = -1;
  // The file is in the default folder, yet the refusal of the project is final: the search does
  // not fall back to the disk, whatever the flags in the next two lines.
  EXPECT_NE(locate("plain.txt").result, 0) << "inside a project, the project answers";
  EXPECT_EQ(locate("plain.txt", {}, LOCATEFILE_COLLECTIVES_ONLY).result, -1);
  EXPECT_EQ(locate("plain.txt", {}, LOCATEFILE_NO_COLLECTIVES).result, -1);
  g_project_answer = 0;
  Found f = locate("plain.txt");
  EXPECT_EQ(f.name, "from-project.txt");
  EXPECT_EQ(f.vol, -7);
  EXPECT_EQ(locate("loading.txt").vol, 15) << "the collective being loaded comes before";
  // Passing 0 selects the flags form, so the name goes straight to the project, which answers -7
  // where the plain form gave 15.
  EXPECT_EQ(locate("loading.txt", {}, 0).vol, -7) << "the flags form does not ask it";
  // The search path of the event: the project's folders.
  zub::test::files::project_paths() = {root_.id()};
  long count = 0;
  int16_t* ids = nullptr;
  EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ids[0], root_.id());
  // The array is allocated by the call and belongs to the caller.
  sysmem_freeptr(ids);
  zub::test::files::project_paths().clear();
  // `project` dies with this test, so the global must not keep pointing at it.
  g_project = nullptr;
}

int16_t collective_temp(object*) { return -9; }

TEST_F(Search, TheSearchPathOfACollectiveBeingLoaded) {
  // Starts at 5 to show that the call resets the count even when it has no path to give.
  long count = 5;
  int16_t* ids = nullptr;
  EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ids, nullptr);
  HookGuard<int16_t (*)(object*)> temp(zub::file_services().collective_temppath, &collective_temp);
  Recording patcher;
  // The outer context carries the patcher, the inner UI context carries no object. The answer -9
  // shows that the call looks past the inner one. Each begin needs its own end, or the contexts
  // would leak into later tests.
  eventcontext_begin(10, 0, 0, patcher.obj());
  eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, 0, nullptr);
  EXPECT_EQ(path_getsearchpath_forcontext(&count, &ids), 1);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids[0], -9);
  sysmem_freeptr(ids);
  eventcontext_end();
  eventcontext_end();
  // Both functions can also be reached by name, through the `thing` of a symbol.
  EXPECT_EQ(gensym("__path_getsearchpath_forcontext__")->thing,
            reinterpret_cast<void*>(&path_getsearchpath_forcontext));
  EXPECT_EQ(gensym("__locatefile_extended_flags__")->thing,
            reinterpret_cast<void*>(&locatefile_extended_flags));
}

TEST_F(Search, ResolvingNamesAndAliases) {
  root_.mkdir("dir");
  root_.mkdir("target");
  root_.write("target/real.txt", "r");
  ASSERT_EQ(::symlink(root_.path("target/real.txt").c_str(), root_.path("link.txt").c_str()), 0);
  char name[MAX_PATH_CHARS] = "dir";
  int16_t vol = 0;
  // `name` is input and output here: a folder moves wholly into `vol` and leaves the name empty,
  // while a link below is replaced by the folder and name of its target.
  ASSERT_EQ(path_resolvefile(name, root_.id(), &vol), 0);
  EXPECT_EQ(vol, folder_id(root_.path("dir")));
  EXPECT_STREQ(name, "") << "a folder gives itself";
  std::snprintf(name, sizeof name, "link.txt");
  ASSERT_EQ(path_resolvefile(name, root_.id(), &vol), 0);
  EXPECT_EQ(vol, folder_id(root_.path("target")));
  EXPECT_STREQ(name, "real.txt");
  std::snprintf(name, sizeof name, "link.txt");
  int16_t target = 0;
  uint32_t type = 0;
  // The last argument decides whether an alias is followed. With 0 the link is refused, and `name`
  // must survive that failure, since the next call uses it without filling it again.
  EXPECT_NE(path_findfile(name, root_.id(), &target, &type, nullptr, 0, 0, 0), 0);
  ASSERT_EQ(path_findfile(name, root_.id(), &target, &type, nullptr, 0, 0, 1), 0);
  EXPECT_EQ(target, folder_id(root_.path("target")));
  EXPECT_EQ(locate("link.txt").vol, folder_id(root_.path("target")));
  std::snprintf(name, sizeof name, "nothing");
  EXPECT_NE(path_resolvefile(name, root_.id(), &vol), 0);
  t_fileinfo info;
  EXPECT_EQ(path_fileinfo("dir", root_.id(), &info), 0);
  EXPECT_EQ(info.flags, uint32_t(FILEINFO_FOLDER));
  EXPECT_NE(path_extendedfileinfo("x", 12, &info, nullptr, 0, 0), 0) << "no collective is open";
  EXPECT_EQ(path_fileisresource("x", root_.id()), 0);
  EXPECT_EQ(path_fileisresource("x", 12), 0);
}

// The lists.
class Lists : public Search {
 protected:
  // Starting with an empty search list lets the tests compare its whole contents, order included.
  // `TearDown` of the base class still restores the paths.
  void SetUp() override {
    zub::pathcache_free_global();
    zub::pathlist_clear(PATHLIST_SEARCH);
  }
  std::vector<int16_t> search() const { return list_ids(PATHLIST_SEARCH); }
};

// The expected lists show the order of a recursive add: each folder is followed by what lies below
// it before its next sibling, so `y` comes before `z`.
TEST_F(Lists, AFolderAddedWithItsSubFoldersLeavesWithThem) {
  int16_t a = folder_id(root_.mkdir("a"));
  int16_t x = folder_id(root_.mkdir("a/x"));
  int16_t y = folder_id(root_.mkdir("a/x/y"));
  int16_t z = folder_id(root_.mkdir("a/z"));
  int16_t b = folder_id(root_.mkdir("b"));
  path_addpath(a, 1, 0);
  path_addpath(b, 0, 0);
  EXPECT_EQ(search(), (std::vector<int16_t>{a, x, y, z, b}));
  pathlink** list = zub::pathlist_head(PATHLIST_SEARCH);
  pathlink* dup = static_cast<pathlink*>(sysmem_newptrclear(sizeof(pathlink)));
  dup->id = x;
  pathlink* existing = nullptr;
  // A folder already listed is not added a second time: the call returns 0 and points `existing`
  // at the record in the list. The rejected record stays with the caller, who frees it.
  EXPECT_EQ(pathlink_append(list, dup, &existing), 0);
  ASSERT_NE(existing, nullptr);
  EXPECT_EQ(existing->root, a);
  EXPECT_EQ(existing->parent, a);
  sysmem_freeptr(dup);

  path_remove(list, x, 1);
  EXPECT_EQ(search(), (std::vector<int16_t>{a, z, b})) << "x and what lies below it";
  path_removepath(a);
  EXPECT_EQ(search(), (std::vector<int16_t>{b}));
  path_addpath(a, 1, 0);
  EXPECT_EQ(search(), (std::vector<int16_t>{b, a, x, y, z})) << "the same ids again";
  // With 0 as the last argument `x` and `z` go, being children of `a`, while `y`, whose parent is
  // `x`, stays, and so does `a` itself.
  path_removechildren(list, a, 0);
  EXPECT_EQ(search(), (std::vector<int16_t>{b, a, y})) << "only the direct sub-folders";
  path_addsearchpath(z, a);
  pathlink rec;
  ASSERT_TRUE(zub::pathlist_find(PATHLIST_SEARCH, z, &rec));
  EXPECT_EQ(rec.root, b) << "the head of the search list";
  EXPECT_EQ(rec.parent, a);
  EXPECT_EQ(rec.recursive, 0);
  // By name.
  char full[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(b, "", full), 0);
  // The folder is given by its full path here instead of its id, and the path must resolve to the
  // same `b`.
  path_removenamed(PATH_WHICH_SEARCH, full);
  std::vector<int16_t> left = search();
  EXPECT_EQ(std::count(left.begin(), left.end(), b), 0);
  path_addnamed(PATH_WHICH_HELP, full, 0);
  EXPECT_EQ(list_ids(PATHLIST_HELP).back(), b);
  path_addnamed(7, full, 0);  // no such list: nothing
}

TEST_F(Lists, AnAliasFolderListsItsTargetsSubFolders) {
  root_.mkdir("real/inner");
  ASSERT_EQ(::symlink(root_.path("real").c_str(), root_.path("alias").c_str()), 0);
  pathobject alias;
  zub::platform::ItemRef ref;
  ASSERT_EQ(zub::platform::ref_from_path(root_.path("alias").c_str(), true, &ref), 0);
  // The id added is that of the link, but the list is expected to hold the ids of the real folder
  // and its sub-folder.
  int16_t id = path_fromfsref(&ref);
  path_addpath(id, 1, 0);
  EXPECT_EQ(search(), (std::vector<int16_t>{folder_id(root_.path("real")),
                                            folder_id(root_.path("real/inner"))}));
  (void)alias;
}

TEST_F(Lists, TheRemotePeerHearsOfTopFoldersOnly) {
  Recording peer;
  // A lambda used as a plain function pointer cannot capture, hence the static. It is assigned
  // separately because an initializer would run just once and keep the peer of the first run.
  static object* s_peer = nullptr;
  s_peer = peer.obj();
  HookGuard<object* (*)()> sync(zub::file_services().remote_pathsync, [] { return s_peer; });
  int16_t a = folder_id(root_.mkdir("a/x/y"));
  // `mkdir` made the whole chain and returned the deepest folder; the test needs the id of the top
  // one.
  a = folder_id(root_.path("a"));
  path_addpath(a, 1, 0);
  path_removepath(a);
  // Three folders enter and leave the list, but the peer gets one line for each change, with the
  // recursive flag on the add.
  EXPECT_EQ(peer.lines, (std::vector<std::string>{"added " + std::to_string(a) + " 1",
                                                   "removed " + std::to_string(a)}));
}

TEST_F(Lists, ARescanFindsNewSubFoldersAndDropsVanishedOnes) {
  int16_t a = folder_id(root_.mkdir("a"));
  int16_t x = folder_id(root_.mkdir("a/x"));
  int16_t y = folder_id(root_.mkdir("a/x/y"));
  int16_t keep = folder_id(root_.mkdir("a/keep"));
  path_addpath(a, 1, 0);
  path_buildcache();
  pathcache_fast* cache = zub::pathcache_global();
  ASSERT_TRUE(pathcache_fast_containsfolder(cache, y));
  // A new sub-folder tree comes, an old one goes.
  root_.mkdir("a/fresh/deep");
  root_.write("a/fresh/deep/f.txt", "");
  int16_t fresh = folder_id(root_.path("a/fresh"));
  int16_t deep = folder_id(root_.path("a/fresh/deep"));
  // `rmdir` takes only empty folders, so the inner one has to go first.
  ASSERT_EQ(::rmdir(root_.path("a/x/y").c_str()), 0);
  ASSERT_EQ(::rmdir(root_.path("a/x").c_str()), 0);
  path_pathcache_notifyfolderchanged(nullptr, a);
  // Folders that survive the rescan keep their places and new ones are appended, parents before
  // children.
  EXPECT_EQ(search(), (std::vector<int16_t>{a, keep, fresh, deep}));
  pathlink rec;
  ASSERT_TRUE(zub::pathlist_find(PATHLIST_SEARCH, deep, &rec));
  EXPECT_EQ(rec.root, a);
  EXPECT_EQ(rec.parent, fresh);
  // `cache` was fetched before the change and is used again here: the rescan updates the cache in
  // place, it does not replace it.
  EXPECT_FALSE(pathcache_fast_containsfolder(cache, x));
  EXPECT_FALSE(pathcache_fast_containsfolder(cache, y));
  EXPECT_TRUE(pathcache_fast_containsfolder(cache, deep));
  EXPECT_EQ(locate("f.txt").vol, deep);
  // The folder itself goes: everything below it goes with it.
  root_.write("a/keep/k.txt", "");
  ASSERT_EQ(path_deletefolder(root_.id(), "a"), 0);
  // The folder no longer exists when its change is announced; its id alone must suffice to clear
  // it and its sub-folders from list and cache.
  path_pathcache_notifyfolderchanged(nullptr, a);
  EXPECT_TRUE(search().empty());
  EXPECT_FALSE(pathcache_fast_containsfolder(cache, a));
  EXPECT_FALSE(pathcache_fast_containsfolder(cache, deep));
}

TEST_F(Lists, APackageFolderHookAndTheSkipList) {
  static int calls = 0;
  HookGuard<void (*)()> packages(zub::file_services().packages_initpaths, [] { ++calls; });
  path_initprefs();
  EXPECT_EQ(calls, 1);
  int16_t a = folder_id(root_.mkdir("a/keep"));
  root_.mkdir("a/skipme");
  a = folder_id(root_.path("a"));
  path_addtoskiplist("skipme");
  EXPECT_EQ(path_checkskiplist("skipme"), 0) << "not while disabled";
  zub::path_skiplist_enable(true);
  EXPECT_EQ(path_checkskiplist("skipme"), 1);
  // The skip list is consulted while the sub-folders are walked, so it has to be enabled around
  // this call. Disabling it afterwards does not bring "skipme" back into the list.
  path_addpath(a, 1, 0);
  zub::path_skiplist_enable(false);
  EXPECT_EQ(search(), (std::vector<int16_t>{a, folder_id(root_.path("a/keep"))}));
}

}  // namespace
