// The user's search-path records and the messages that set them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/searchprefs.h"
#include "kernel/runtime/symbol.h"
#include "tests/kernel/filesearch_world.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::along;
using zub::test::asym;
using zub::test::folder_id;
using zub::test::RecordingConsole;
using zub::test::TempPaths;
using zub::test::files::list_ids;

// Each test begins with no search records, no cached global paths and an empty search list,
// because record numbers and list order are what the tests compare. The helpers drop the result
// code of the call; their start values, "?" and -1, show up in a failed comparison when a call
// sets nothing.
class SearchPrefs : public ::testing::Test {
 protected:
  void SetUp() override {
    zub::searchprefs_reset();
    zub::pathcache_free_global();
    zub::pathlist_clear(PATHLIST_SEARCH);
  }
  void TearDown() override {
    zub::searchprefs_reset();
    zub::test::files::restart_paths();
  }
  static std::string pref(long index) {
    symbol* s = nullptr;
    path_getprefstring(PATH_WHICH_SEARCH, index, &s);
    return s ? s->name : "?";
  }
  static std::string label(long index) {
    symbol* s = nullptr;
    path_getpreflabel(PATH_WHICH_SEARCH, index, &s);
    return s ? s->name : "?";
  }
  static long flags(long index) {
    long f = -1;
    path_getprefflags(PATH_WHICH_SEARCH, index, &f);
    return f;
  }
  TempPaths root_;
};

// A global, since the hook is a plain function pointer and a lambda converts to one only when it
// captures nothing.
int g_refreshed = 0;

TEST_F(SearchPrefs, TheMessages) {
  zub::test::HookGuard<void (*)()> window(zub::file_services().filepreferences_update,
                                          [] { ++g_refreshed; });
  // This call is here to make both folders; the id of a/sub is replaced at once by that of its
  // parent, which the messages name. b gets a sub-folder too, so that the non-recursive message
  // has something to leave out.
  int16_t a = folder_id(root_.mkdir("a/sub"));
  a = folder_id(root_.path("a"));
  int16_t b = folder_id(root_.mkdir("b/sub"));
  b = folder_id(root_.path("b"));
  char an[MAX_PATH_CHARS], bn[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(a, "", an), 0);
  ASSERT_EQ(path_topathname(b, "", bn), 0);

  // "setsearchpath 3 <a> mine": with sub-folders, flags 1.
  atom args[3] = {along(3), asym(an), asym("mine")};
  path_setsearchpath(3, args);
  EXPECT_EQ(list_ids(PATHLIST_SEARCH), (std::vector<int16_t>{a, folder_id(root_.path("a/sub"))}));
  EXPECT_EQ(pref(3), an);
  EXPECT_EQ(label(3), "mine");
  EXPECT_EQ(flags(3), 1);
  EXPECT_EQ(g_refreshed, 1) << "record 3 is shown in the window";
  // Without sub-folders.
  atom nonrec[2] = {along(4), asym(bn)};
  path_setsearchpath_nonrecursive(2, nonrec);
  // A recursive add would have left b/sub last, as a/sub came after a above, so b at the end shows
  // that the sub-folder was left out.
  EXPECT_EQ(list_ids(PATHLIST_SEARCH).back(), b);
  EXPECT_EQ(flags(4), 0);
  EXPECT_EQ(label(4), "<none>");
  // An index alone stores "<none>" and adds nothing.
  size_t before = list_ids(PATHLIST_SEARCH).size();
  atom only[1] = {along(6)};
  path_setsearchpath(1, only);
  EXPECT_EQ(pref(6), "<none>");
  symbol* s = nullptr;
  EXPECT_EQ(path_getprefstring(PATH_WHICH_SEARCH, 6, &s), 1);
  EXPECT_EQ(label(6), "<none>");
  EXPECT_EQ(list_ids(PATHLIST_SEARCH).size(), before);
  // Without an index: the first free record.
  atom noindex[1] = {asym(bn)};
  path_setsearchpath(1, noindex);
  EXPECT_EQ(pref(1), bn);
  // The help path, the action path, the start-up name.
  path_sethelppath(gensym(an));
  EXPECT_EQ(list_ids(PATHLIST_HELP).front(), a);
  EXPECT_EQ(path_getprefstring(PATH_WHICH_HELP, 0, &s), 0);
  EXPECT_STREQ(s->name, an);
  path_setactionpath(gensym(bn));
  EXPECT_EQ(path_getprefstring(PATH_WHICH_STARTUP, 0, &s), 0);
  EXPECT_STREQ(s->name, "zub-startup:/") << "the fixed name, conformed as every answer is";
  // A folder that does not exist is recorded but adds nothing.
  before = list_ids(PATHLIST_SEARCH).size();
  atom gone[2] = {along(7), asym("Nowhere:/at/all")};
  path_setsearchpath(2, gone);
  EXPECT_EQ(list_ids(PATHLIST_SEARCH).size(), before);
  EXPECT_EQ(pref(7), "Nowhere:/at/all");
}

TEST_F(SearchPrefs, RecordNumbers) {
  EXPECT_EQ(path_getprefsize(PATH_WHICH_SEARCH), 1) << "an untouched array";
  EXPECT_EQ(path_getprefsize(PATH_WHICH_HELP), 1);
  path_setprefstring(PATH_WHICH_SEARCH, 7, gensym("<none>"), 0, gensym("seven"));
  EXPECT_EQ(path_getprefsize(PATH_WHICH_SEARCH), 7) << "a label counts";
  EXPECT_EQ(zub::searchprefs_count(), 16);
  // Bounded reads.
  path_setprefstring(PATH_WHICH_SEARCH, 1, gensym("Disk:/one"), 1, gensym("first"));
  path_setprefstring(PATH_WHICH_SEARCH, 16, gensym("Disk:/last"), 0, gensym("<none>"));
  // Indexes below 1 read record 1, and those above the count read the last record, 16 here.
  EXPECT_EQ(pref(0), "Disk:/one");
  EXPECT_EQ(pref(-3), "Disk:/one");
  EXPECT_EQ(pref(99), "Disk:/last");
  // Growth: to exactly the record asked for.
  EXPECT_EQ(path_expandsearchnames(20, 0, 0), 20);
  EXPECT_EQ(zub::searchprefs_count(), 20);
  // Automatic numbers start at 5.
  EXPECT_EQ(path_expandsearchnames(2, 1, 0), 5);
  EXPECT_EQ(path_expandsearchnames(2, 1, 16), 2) << "flag 16: the index itself";
  // A negative index takes the first free record, and grows by 10 when none is free.
  EXPECT_EQ(path_expandsearchnames(-1, 0, 0), 2);
  for (long i = 1; i <= 20; ++i) path_setprefstring(PATH_WHICH_SEARCH, i, gensym("Disk:/x"), 0, nullptr);
  // All 20 are used, so 10 are added and the answer is the last of them, 30, not the first new
  // one.
  EXPECT_EQ(path_expandsearchnames(-1, 0, 0), 30);
  EXPECT_EQ(zub::searchprefs_count(), 30);
  // Records 5 to 20 are in use, so the search from 5 stops at 21, the first of the ten just added.
  EXPECT_EQ(path_expandsearchnames(2, 1, 0), 21) << "one past the last record when all are used";
}

TEST_F(SearchPrefs, AHugeRecordNumberIsRefused) {
  RecordingConsole console;
  atom args[2] = {along(2000000000), asym("<none>")};
  // A number this large must be refused before any record is made, since growth goes to exactly
  // the record asked for.
  path_setsearchpath(2, args);
  EXPECT_EQ(zub::searchprefs_count(), 0) << "nothing made";
  ASSERT_EQ(console.rows().size(), 1u);
  EXPECT_EQ(console.rows()[0].kind, 1);
  EXPECT_EQ(console.rows()[0].text, "setsearchpath: record 2000000000 is out of range (1 to 1024)");
  // 0 is the refusal, as real records start at 1; 1024 itself is still allowed.
  EXPECT_EQ(path_expandsearchnames(1025, 0, 0), 0);
  EXPECT_EQ(path_expandsearchnames(1024, 0, 0), 1024);
}

TEST_F(SearchPrefs, PathAddpathRecordsTheFolder) {
  int16_t a = folder_id(root_.mkdir("a"));
  char an[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(a, "", an), 0);
  path_addpath(a, 1, 9);
  EXPECT_EQ(pref(9), an);
  EXPECT_EQ(flags(9), 1);
  EXPECT_EQ(label(9), "<none>");
  path_makefromsymbol(0, gensym(an), 0);
  EXPECT_EQ(list_ids(PATHLIST_STARTUP).back(), a);
  path_saveprefpaths();
  path_setpermanent(1, 9, 1);
}

}  // namespace
