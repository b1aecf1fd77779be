// The path cache: indexes by name and base name, the order of folders, files that vanish, loose
// files, the dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/object.h"
#include "kernel/files/locatefile.h"
#include "kernel/sched/qelem.h"
#include "tests/kernel/filesearch_world.h"
#include "tests/support/manual_pump.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;
using zub::test::folder_id;
using zub::test::RecordingConsole;
using zub::test::TempPaths;

const uint32_t kPathcacheText = fourcc("TEXT");
const uint32_t kPathcacheJson = fourcc("JSON");

// One answer of a look-up. A result of 0 means found; the other fields are meaningful only then.
struct Hit {
  int16_t result;
  std::string name;
  int16_t path;
  uint32_t type;
};

// A cache of its own for each test.
class Cache : public ::testing::Test {
 protected:
  // Takes no folders from the search path, so a test sees just what it adds to x_.
  void SetUp() override { x_ = pathcache_fast_new(); }
  void TearDown() override { object_free(x_); }
  int16_t folder(const std::string& name) { return folder_id(root_.mkdir(name)); }
  // The look-up works in a writable buffer, because it replaces the name with the one on disk. An
  // empty type list is passed as a count of 0, which restricts nothing but also turns off matching
  // by base name.
  Hit find(const std::string& name, std::vector<uint32_t> types = {}) {
    char buf[MAX_PATH_CHARS];
    std::snprintf(buf, sizeof buf, "%s", name.c_str());
    Hit h{0, "", 0, 0};
    h.result = pathcache_fast_locatefile(x_, buf, &h.path, &h.type, types.data(),
                                         int16_t(types.size()));
    h.name = buf;
    return h;
  }
  long files() {
    long n = 0;
    // Null is passed for the counts that are not wanted; the middle one is the number of names.
    zub::pathcache_counts(x_, nullptr, &n, nullptr);
    return n;
  }
  TempPaths root_;
  pathcache_fast* x_ = nullptr;
};

TEST_F(Cache, TheEarlierFolderWinsAndTheWarningComesOnce) {
  int16_t a = folder("a");
  int16_t b = folder("b");
  root_.write("a/a.txt", "1");
  root_.write("b/a.txt", "2");
  ASSERT_EQ(pathcache_fast_addfolder(x_, a), 0);
  ASSERT_EQ(pathcache_fast_addfolder(x_, b), 0);
  RecordingConsole console;
  // Asked in capitals to show that case does not matter. Both folders have the file, and a was
  // added first, so a answers.
  Hit h = find("A.TXT");
  EXPECT_EQ(h.result, 0);
  EXPECT_EQ(h.path, a);
  EXPECT_EQ(h.name, "a.txt") << "the name as on disk";
  EXPECT_EQ(h.type, kPathcacheText);
  char full[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(a, "a.txt", full), 0);
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"Warning: you have multiple files in your search path with "
                                      "the name a.txt",
                                      std::string("  using this file: ") + full}));
  console.clear();
  // The file is still a duplicate here, so the empty console shows that the cache remembers having
  // warned.
  EXPECT_EQ(find("a.txt").path, a);
  EXPECT_TRUE(console.rows().empty()) << "once per name";
  // A folder read again keeps its place.
  ASSERT_EQ(zub::pathcache_fast_refreshfolder(x_, a, nullptr), 0);
  // The refresh must not put a behind b, or the answer would change to b without anyone having
  // touched the search order.
  EXPECT_EQ(find("a.txt").path, a);
  // Once the earlier folder goes, the later one answers, no longer a duplicate.
  pathcache_fast_removefolder(x_, a);
  EXPECT_FALSE(pathcache_fast_containsfolder(x_, a));
  EXPECT_EQ(find("a.txt").path, b);
  EXPECT_TRUE(console.rows().empty());
  // A folder added again comes last.
  ASSERT_EQ(pathcache_fast_addfolder(x_, a), 0);
  // Removing a gave up its place, so adding it again puts it behind b, unlike the refresh above.
  EXPECT_EQ(find("a.txt").path, b);
  linklist* ids = pathcache_fast_getpaths(x_);
  ASSERT_EQ(linklist_getsize(ids), 2);
  // The list's items are folder ids held in the pointers themselves, so they are cast back to
  // numbers and never followed.
  EXPECT_EQ(intptr_t(linklist_getindex(ids, 0)), b);
  EXPECT_EQ(intptr_t(linklist_getindex(ids, 1)), a);
  object_free(ids);
  EXPECT_NE(pathcache_fast_addfolder(x_, 0), 0);
  EXPECT_NE(pathcache_fast_addfolder(x_, folder_id(root_.path("none"))), 0);
}

TEST_F(Cache, BaseNamesAndTypeLists) {
  int16_t a = folder("a");
  int16_t b = folder("b");
  root_.write("a/tune.zubpat", "{\"patcher\":{}}");
  root_.write("b/tune.txt", "text");
  root_.write("b/synth", "plain text without a suffix");
  root_.write("b/synth.zubpat", "{\"patcher\":{}}");
  root_.write("b/help.zubhelp", "{}");
  pathcache_fast_addfolder(x_, a);
  pathcache_fast_addfolder(x_, b);
  // The type list's order decides, whatever the folders' order.
  Hit t = find("tune", {kPathcacheText, kPathcacheJson});
  // Folder a comes first and has tune.zubpat, yet the text type is listed first, so b's tune.txt
  // wins. With the types swapped the answer swaps too.
  EXPECT_EQ(t.name, "tune.txt");
  EXPECT_EQ(t.path, b);
  EXPECT_EQ(find("tune", {kPathcacheJson, kPathcacheText}).name, "tune.zubpat");
  // A file without a suffix is the name itself, when its type qualifies.
  Hit s = find("synth", {kPathcacheJson, kPathcacheText});
  // The bare file wins although its type is listed second and synth.zubpat has the type listed
  // first. With JSON alone the bare file no longer qualifies and synth.zubpat answers.
  EXPECT_EQ(s.name, "synth");
  EXPECT_EQ(s.type, kPathcacheText);
  EXPECT_EQ(find("synth", {kPathcacheJson}).name, "synth.zubpat");
  // A name with its suffix goes straight to the file; a suffix that is kept is no suffix.
  Hit direct = find("synth.zubpat", {kPathcacheJson});
  EXPECT_EQ(direct.name, "synth.zubpat");
  EXPECT_EQ(direct.type, kPathcacheJson);
  EXPECT_EQ(find("help.zubhelp").result, 0);
  // For this file the base name is the full name, so "help" matches nothing even with its type in
  // the list.
  EXPECT_NE(find("help", {kPathcacheJson}).result, 0);
  EXPECT_NE(find("tune").result, 0) << "no type list: the name as it is";
  EXPECT_NE(find("").result, 0);
  long folders = 0, names = 0, bases = 0;
  zub::pathcache_counts(x_, &folders, &names, &bases);
  EXPECT_EQ(folders, 2);
  // Two files named tune, two named synth and one help.zubhelp make 5 names.
  EXPECT_EQ(names, 5);
  EXPECT_EQ(bases, 3) << "tune, synth, help.zubhelp";
}

TEST_F(Cache, AFileGoneFromDiskIsDroppedOnTheMainThread) {
  int16_t a = folder("a");
  root_.write("a/gone.txt", "1");
  root_.write("a/back.txt", "1");
  root_.write("a/base.zubpat", "{}");
  pathcache_fast_addfolder(x_, a);
  ASSERT_EQ(files(), 3);
  ::unlink(root_.path("a/gone.txt").c_str());
  ::unlink(root_.path("a/back.txt").c_str());
  ::unlink(root_.path("a/base.zubpat").c_str());
  // The cache still lists the three files, but a look-up checks the disk, so each fails. The third
  // is looked up by base name to cover that way in as well.
  EXPECT_NE(find("gone.txt").result, 0);
  EXPECT_NE(find("back.txt").result, 0);
  EXPECT_NE(find("base", {kPathcacheJson}).result, 0);
  EXPECT_EQ(files(), 3) << "a look-up changes nothing itself";
  // Written after the failed look-ups and before the queue runs, so the queue pass has to check
  // the disk again and not trust what the look-up found.
  root_.write("a/back.txt", "again");
  sched_dequeue();  // the main thread's queue pass
  EXPECT_EQ(files(), 1) << "what is still gone leaves";
  EXPECT_EQ(find("back.txt").result, 0) << "what came back stays";
}

TEST_F(Cache, LooseFiles) {
  int16_t a = folder("a");
  int16_t other = folder("elsewhere");
  root_.write("a/Shared.txt", "a");
  root_.write("elsewhere/Shared.txt", "o");
  root_.write("elsewhere/.hidden", "h");
  root_.write("elsewhere/lone.txt", "l");
  pathcache_fast_addfolder(x_, a);
  // Refused: a name starting with a dot, a file that is not there, and a name that leads out of
  // the folder.
  EXPECT_NE(pathcache_fast_addfile(x_, ".hidden", other, 0), 0);
  EXPECT_NE(pathcache_fast_addfile(x_, "missing.txt", other, 0), 0);
  EXPECT_NE(pathcache_fast_addfile(x_, "../x", other, 0), 0);
  // A type of 0 is accepted as well as a stated one, as in the next line.
  ASSERT_EQ(pathcache_fast_addfile(x_, "lone.txt", other, 0), 0);
  ASSERT_EQ(pathcache_fast_addfile(x_, "Shared.txt", other, kPathcacheText), 0);
  EXPECT_EQ(find("lone.txt").path, other);
  // The loose Shared.txt does not push out the one from folder a; both are kept under one name in
  // the order they came.
  EXPECT_EQ(find("shared.txt").path, a) << "the folder came first";
  // Removal by the name as spelt (the keys are lower case).
  pathcache_fast_removefileinfolder(x_, "Shared.txt", other);
  // What remains is Shared.txt of folder a and lone.txt, so only the entry of the named folder was
  // taken out.
  EXPECT_EQ(files(), 2);
  EXPECT_EQ(find("Shared.txt").path, a);
  pathcache_fast_removefileinfolder(x_, "LONE.TXT", other);
  EXPECT_NE(find("lone.txt").result, 0);
  // Names no folder. The file is still on disk afterwards, so the failed look-up shows that the
  // cache answers from its own index.
  pathcache_fast_removefile(x_, "shared.txt");
  EXPECT_NE(find("shared.txt").result, 0);
  EXPECT_EQ(files(), 0);
}

TEST_F(Cache, TheDump) {
  int16_t a = folder("a");
  root_.write("a/one.txt", "12345");
  pathcache_fast_addfolder(x_, a);
  std::string before = zub::pathcache_folder_signature(x_, a);
  EXPECT_EQ(before.size(), 32u);
  RecordingConsole console;
  pathcache_fast_dump(x_);
  std::vector<std::string> lines = console.texts();
  // A heading, one line for the folder, one for its file and a closing rule of 76 dashes.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "pathcache_fast_dump: 1 folders, 1 files, and 1 basenames\n");
  // A result of 0 from rfind with start 0 means that the line begins with this text.
  EXPECT_EQ(lines[1].rfind("folder: " + before + "    ", 0), 0u) << lines[1];
  char full[MAX_PATH_CHARS];
  // An empty file name gives the path of the folder itself.
  ASSERT_EQ(path_topathname(a, "", full), 0);
  EXPECT_NE(lines[1].find(std::string("    ") + full + "\n"), std::string::npos) << lines[1];
  // The file holds "12345", so the size is 5, set to the right in ten columns. The part between
  // this and the name is not checked, as it depends on when the test runs.
  EXPECT_EQ(lines[2].rfind("         5    'TEXT'    ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[2].substr(lines[2].size() - 8), "one.txt\n");
  EXPECT_EQ(lines[3], std::string(76, '-'));
  // The signature follows the files' names, dates and sizes.
  root_.write("a/two.txt", "x");
  // The new file counts only after the folder is read again.
  zub::pathcache_fast_refreshfolder(x_, a, nullptr);
  EXPECT_NE(zub::pathcache_folder_signature(x_, a), before);
}

TEST_F(Cache, TheSearchPathsCache) {
  int16_t a = folder("a");
  root_.write("a/inA.txt", "");
  // The cache and the search list are global, so both are emptied first; otherwise the outcome
  // would depend on earlier tests.
  zub::pathcache_free_global();
  zub::pathlist_clear(PATHLIST_SEARCH);
  zub::path_build(PATHLIST_SEARCH, a, 0);
  path_buildcache();
  ASSERT_NE(zub::pathcache_global(), nullptr);
  EXPECT_TRUE(pathcache_fast_containsfolder(zub::pathcache_global(), a));
  EXPECT_EQ(path_getenablepathcache(), 1);
  RecordingConsole console;
  // A second build is refused with an error and does not replace the first.
  path_buildcache();
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{
                                {1, nullptr, "error: s_pathcache_fast is already allocated!"}}));
  // Folders joining and leaving the search list join and leave the cache.
  int16_t b = folder("b");
  // No build or refresh follows: changing the search list is enough to update the cache.
  path_addpath(b, 0, 0);
  EXPECT_TRUE(pathcache_fast_containsfolder(zub::pathcache_global(), b));
  path_removepath(b);
  EXPECT_FALSE(pathcache_fast_containsfolder(zub::pathcache_global(), b));
  // Puts the global path state back for the tests that follow, and the cache is gone with it.
  zub::test::files::restart_paths();
  EXPECT_EQ(zub::pathcache_global(), nullptr);
}

// The start-up step leaves the search path's cache for its first use: a file looked up makes it,
// and otherwise the main-thread queue does, once; a cache freed meanwhile is not made again.
TEST_F(Cache, TheStartUpStepsCacheIsMadeWhenFirstNeeded) {
  int16_t a = folder("a");
  root_.write("a/inA.txt", "");
  zub::test::ManualPump pump;
  // Queued work runs only when the test pumps, so the moment before the cache exists can be seen.
  pump.on_dequeue([] { sched_dequeue(); });
  for (bool looked_up : {true, false}) {
    SCOPED_TRACE(looked_up ? "a file looked up" : "the queue");
    zub::pathcache_free_global();
    zub::pathlist_clear(PATHLIST_SEARCH);
    zub::path_build(PATHLIST_SEARCH, a, 0);
    // This only asks for the cache; the null check that follows shows that nothing is built yet.
    zub::path_buildcache_when_needed();
    EXPECT_EQ(zub::pathcache_global(), nullptr);
    if (looked_up) {
      char name[MAX_PATH_CHARS] = "inA.txt";
      int16_t vol = 0;
      uint32_t type = 0;
      EXPECT_EQ(locatefile_extended(name, &vol, &type, nullptr, 0), 0);
      EXPECT_EQ(vol, a);
      ASSERT_NE(zub::pathcache_global(), nullptr);
    }
    // Null in the second round, where nothing was looked up and the queue has yet to build the
    // cache.
    pathcache_fast* made = zub::pathcache_global();
    RecordingConsole console;
    pump.pump_until_idle();
    // A second build would print the "already allocated" error, so a silent console means that the
    // queue left an existing cache alone.
    EXPECT_TRUE(console.rows().empty()) << "made once";
    ASSERT_NE(zub::pathcache_global(), nullptr);
    if (made) {
      EXPECT_EQ(zub::pathcache_global(), made);
    }
    EXPECT_TRUE(pathcache_fast_containsfolder(zub::pathcache_global(), a));
  }
  zub::path_buildcache_when_needed();
  // Freed while the request is still waiting, so the pump below must find the request cancelled
  // and build nothing.
  zub::pathcache_free_global();
  pump.pump_until_idle();
  EXPECT_EQ(zub::pathcache_global(), nullptr);
  zub::test::files::restart_paths();
}

}  // namespace
