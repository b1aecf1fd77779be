// File watchers on a fake time line: notices from the system's folder watch move the watcher's
// clock; the update runs on the main thread a quiet second after the last notice.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/filewatcher.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "platform/filewatch.h"
#include "tests/kernel/filesearch_world.h"
#include "tests/support/path_guards.h"
#include "tests/support/probe.h"
#include "tests/support/recording_console.h"
#include "tests/support/sched_time.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::folder_id;
using zub::test::RecordingConsole;
using zub::test::SchedTime;
using zub::test::TempPaths;
using zub::test::files::list_ids;
using zub::test::files::Recording;

// The system's notices are handed over, the fake time moves on and the scheduler and the main
// thread's queue run.
class Watch : public ::testing::Test {
 protected:
  // Moves the test to a point on its time line, in milliseconds. Offsets count from the start, not
  // from the last call: at(500) and then at(1200) lets 700 pass.
  void at(double offset) {
    // Handed over before the clock moves, so a save made after at(500) counts as a notice at 500,
    // even though at(1200) is the call that delivers it.
    zub::platform::watch_flush();
    time_.poll_at(offset);
    // The watcher's update, then what it queued (the cache's folder changes).
    for (int pass = 0; pass < 3; ++pass) sched_dequeue();
  }
  // Makes a watcher whose messages go to owner_, where tests read them as lines. Those made are
  // kept for TearDown; a null result is passed on to the caller and not kept.
  filewatcher* watcher(int16_t path, const char* name) {
    auto* w = static_cast<filewatcher*>(filewatcher_new(owner_.obj(), path, name));
    if (w) made_.push_back(w);
    return w;
  }
  // Runs before the fixture's members are destroyed, so the watchers are gone before their owner
  // and the folder they watch.
  void TearDown() override {
    for (filewatcher* w : made_) object_free(w);
  }
  void rewrite(const std::string& name, const std::string& bytes) { root_.write(name, bytes); }
  // The whole modification date, nanoseconds included, so that a test can put exactly the same
  // date back.
  timespec mtime(const std::string& name) {
    struct stat st;
    ::stat(root_.path(name).c_str(), &st);
    return st.st_mtim;
  }
  // Declared first and so destroyed last: the owner and the folder go while the fake time is still
  // in place.
  SchedTime time_;
  TempPaths root_;
  Recording owner_;
  std::vector<filewatcher*> made_;
};

TEST_F(Watch, TwoSavesWithinASecondGiveOneNotice) {
  root_.write("f.txt", "1");
  filewatcher* w = watcher(root_.id(), "f.txt");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(filewatcher_start(w), 0);
  EXPECT_EQ(object_attr_getlong(w, gensym("started")), 1);
  EXPECT_EQ(object_attr_getlong(w, gensym("path")), root_.id());
  at(0);
  // This save counts at 0 and would be due at 1000; the next one counts at 500 and moves that to
  // 1500. So 1200 is still quiet and 1600 has the message.
  rewrite("f.txt", "22");
  at(500);
  rewrite("f.txt", "333");
  at(1200);
  EXPECT_TRUE(owner_.lines.empty()) << "the second save moved the update";
  at(1600);
  EXPECT_EQ(owner_.lines,
            (std::vector<std::string>{"filechanged 'f.txt' " + std::to_string(root_.id())}));
  // A long quiet time afterwards brings no second message for the same saves.
  at(5000);
  EXPECT_EQ(owner_.lines.size(), 1u);
  // "moddate" keeps whole seconds since 1904.
  struct stat st;
  ::stat(root_.path("f.txt").c_str(), &st);
  // File dates count from 1970. The 66 years from 1904 have 17 leap days: 24107 days of 86400
  // seconds are the 2082844800 added here. Both sides are cut to 32 unsigned bits, so a sign in
  // the attribute's long does not matter.
  EXPECT_EQ(uint32_t(object_attr_getlong(w, gensym("moddate"))),
            uint32_t(int64_t(st.st_mtim.tv_sec) + 2082844800));
}

TEST_F(Watch, AFolderReportsEveryChangeWithAnEmptyName) {
  root_.mkdir("box");
  root_.write("box/a.txt", "a");
  // A folder named in its parent: the folder itself is watched.
  filewatcher* w = watcher(root_.id(), "box");
  ASSERT_NE(w, nullptr);
  int16_t box = folder_id(root_.path("box"));
  EXPECT_EQ(w->path, box);
  EXPECT_STREQ(w->name, "");
  ASSERT_EQ(filewatcher_start(w), 0);
  // A touch that changes no date at all.
  timespec same[2] = {{0, UTIME_OMIT}, mtime("box/a.txt")};
  // The access date is left out and the modification date is written over itself. The system still
  // sends a notice, and a watched folder passes it on without comparing dates, unlike a watcher of
  // one file.
  ASSERT_EQ(::utimensat(AT_FDCWD, root_.path("box/a.txt").c_str(), same, 0), 0);
  at(2000);
  EXPECT_EQ(owner_.lines,
            (std::vector<std::string>{"filechanged '' " + std::to_string(box)}));
  // After "stop" nothing more comes.
  filewatcher_stop(w);
  EXPECT_EQ(object_attr_getlong(w, gensym("started")), 0);
  root_.write("box/b.txt", "b");
  at(5000);
  EXPECT_EQ(owner_.lines.size(), 1u);
}

TEST_F(Watch, AFileRewrittenWithItsOldDateIsNoChange) {
  root_.write("g.txt", "1");
  filewatcher* w = watcher(root_.id(), "g.txt");
  ASSERT_EQ(filewatcher_start(w), 0);
  // Taken after the start and before the rewrite, so it is the date the watcher compares with.
  timespec old = mtime("g.txt");
  rewrite("g.txt", "changed");
  timespec back[2] = {{0, UTIME_OMIT}, old};
  // The date is put back before at() hands over the notices. When the update looks, the contents
  // differ but the date does not, and the date decides.
  ASSERT_EQ(::utimensat(AT_FDCWD, root_.path("g.txt").c_str(), back, 0), 0);
  at(2000);
  EXPECT_TRUE(owner_.lines.empty());
  // Within the same second, a new date is a change: dates compare to the nanosecond.
  timespec later[2] = {{0, UTIME_OMIT}, {old.tv_sec, old.tv_nsec == 0 ? 1 : 0}};
  // The nanoseconds become 1 if they were 0, and otherwise 0, so the date surely differs within
  // the same second. It may even be earlier than the old one: being different is enough.
  ASSERT_EQ(::utimensat(AT_FDCWD, root_.path("g.txt").c_str(), later, 0), 0);
  at(4000);
  EXPECT_EQ(owner_.lines.size(), 1u);
}

TEST_F(Watch, WhatCannotBeWatched) {
  EXPECT_EQ(filewatcher_start(watcher(root_.id(), "missing.txt")), -1) << "no date to read";
  EXPECT_EQ(filewatcher_start(watcher(12, "in-a-collective")), -1);
  filewatcher* rootless = watcher(0, "");
  ASSERT_NE(rootless, nullptr) << "path 0 is the default folder";
  // An owner without "filechanged" hears of it from the method look-up.
  zub::test::Probe* mute = zub::test::probe(1);
  auto* w = static_cast<filewatcher*>(filewatcher_new(mute, root_.id(), ""));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(filewatcher_start(w), 0);
  RecordingConsole console;
  root_.write("poke.txt", "p");
  at(2000);
  ASSERT_EQ(console.rows().size(), 1u);
  EXPECT_NE(console.rows()[0].text.find("doesn't understand \"filechanged\""), std::string::npos)
      << console.rows()[0].text;
  // Not made through watcher(), so TearDown does not know it. It is freed here, before the owner
  // it reports to.
  object_free(w);
  object_free(mute);
}

TEST_F(Watch, AtTheSystemsLimitTheFailureIsToldOnce) {
  // The limit is set to the number of folders watched now, so the next new subscription fails.
  zub::platform::watch_limit_for_tests(long(zub::platform::watch_folders()));
  RecordingConsole console;
  for (const char* name : {"l1", "l2", "l3"}) {
    root_.mkdir(name);
    EXPECT_EQ(filewatcher_start(watcher(folder_id(root_.path(name)), "")), 0)
        << "a watcher whose subscription failed still counts as started";
  }
  // Reset before the ASSERT below, which can leave the test early; a limit left in place would
  // reach the tests that follow.
  zub::platform::watch_limit_for_tests(-1);
  std::vector<zub::test::ConsoleRow> rows = console.rows();
  // Three subscriptions failed, but one row was posted.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, 1);
  EXPECT_NE(rows[0].text.find(": can't subscribe to file, error 28"), std::string::npos)
      << rows[0].text;
}

// The search path follows its folders through their watchers.
TEST_F(Watch, TheSearchListFollowsItsFolders) {
  int16_t top = folder_id(root_.mkdir("top"));
  root_.mkdir("top/old/inner");
  zub::pathcache_free_global();
  // The list and the cache are emptied first, so the exact lists expected below hold just this
  // test's folders.
  zub::pathlist_clear(PATHLIST_SEARCH);
  path_addpath(top, 1, 0);
  path_buildcache();
  int16_t old = folder_id(root_.path("top/old"));
  int16_t inner = folder_id(root_.path("top/old/inner"));
  // A folder comes before its sub-folders, each followed by its own subtree.
  ASSERT_EQ(list_ids(PATHLIST_SEARCH), (std::vector<int16_t>{top, old, inner}));
  root_.mkdir("top/new");
  // Written before the notices are handed over, so the file is already there when the update reads
  // the new folder.
  root_.write("top/new/n.txt", "n");
  at(2000);
  int16_t fresh = folder_id(root_.path("top/new"));
  EXPECT_EQ(list_ids(PATHLIST_SEARCH), (std::vector<int16_t>{top, old, inner, fresh}))
      << "a new sub-folder joins after its notice";
  char name[MAX_PATH_CHARS] = "n.txt";
  int16_t vol = 0;
  uint32_t type = 0;
  // The list alone is not enough: the name cache must have learned the new folder's file too, and
  // answer with that folder's id.
  EXPECT_EQ(pathcache_fast_locatefile(zub::pathcache_global(), name, &vol, &type, nullptr, 0), 0);
  EXPECT_EQ(vol, fresh);
  // Takes "inner" along, though only "old" is named.
  ASSERT_EQ(path_deletefolder(top, "old"), 0);
  at(4000);
  EXPECT_EQ(list_ids(PATHLIST_SEARCH), (std::vector<int16_t>{top, fresh}))
      << "a deleted one leaves with its subtree";
  // The global search list and cache were replaced above, so the paths are started over for later
  // tests.
  zub::test::files::restart_paths();
}

}  // namespace
