// Look-ups on several threads while the main thread changes the search list and the path cache;
// the lists' lock under steady reading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathcache.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "tests/kernel/filesearch_world.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;
using zub::test::folder_id;
using zub::test::RecordingConsole;
using zub::test::TempPaths;

// Stresses file look-ups and the path lists' lock with four reader threads at once. In the first
// test the main thread adds, deletes and re-reads files in four listed folders and a tree while
// the readers search by name, and a last look-up checks that cache and disk agree again. The
// second test takes the reading and writing scopes directly. In both, an atomic stop flag ends the
// readers, which must be joined before the locals they capture by reference go away.
TEST(SearchThreads, LookupsWhileFoldersChange) {
  RecordingConsole console;  // duplicate warnings stay out of the log
  TempPaths root;
  std::vector<int16_t> folders;
  for (int f = 0; f < 4; ++f) {
    std::string name = "f" + std::to_string(f);
    folders.push_back(folder_id(root.mkdir(name)));
    for (int i = 0; i < 20; ++i)
      root.write(name + "/file" + std::to_string(i) + ".txt", "x");
    root.write(name + "/shared.zubpat", "{}");
  }
  int16_t tree = folder_id(root.mkdir("tree/a/b"));
  tree = folder_id(root.path("tree"));
  zub::pathcache_free_global();
  zub::pathlist_clear(PATHLIST_SEARCH);
  for (int16_t id : folders) zub::path_build(PATHLIST_SEARCH, id, 0);
  path_addpath(tree, 1, 0);
  path_buildcache();

  std::atomic<bool> stop{false};
  std::atomic<long> found{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      const uint32_t types[2] = {fourcc("TEXT"), fourcc("JSON")};
      long hits = 0;
      for (int round = 0; !stop.load() || round < 50; ++round) {
        char name[MAX_PATH_CHARS];
        // Numbers run from 0 to 24 but only file0 to file19 exist, so misses are looked up as well
        // as hits: round 18 in thread 3 asks for file21.txt.
        std::snprintf(name, sizeof name, "file%d.txt", (round + t) % 25);
        int16_t vol = 0;
        uint32_t type = 0;
        if (locatefile_extended(name, &vol, &type, nullptr, 0) == 0) ++hits;
        std::snprintf(name, sizeof name, "shared");
        if (locatefile_extended(name, &vol, &type, types, 2) == 0) ++hits;
        std::snprintf(name, sizeof name, "moving%d.txt", round % 3);
        locatefile_extended_flags(name, &vol, &type, nullptr, 0, LOCATEFILE_NO_DEFAULT);
        if (round > 100000) break;
      }
      found.fetch_add(hits);
    });
  }
  // The main thread: files come and go, folders are read again, join and leave the list.
  for (int round = 0; round < 60; ++round) {
    int16_t f = folders[size_t(round % 4)];
    std::string folder = "f" + std::to_string(round % 4);
    root.write(folder + "/moving" + std::to_string(round % 3) + ".txt", "m");
    ::unlink(root.path(folder + "/file" + std::to_string(round % 20) + ".txt").c_str());
    // The folder is announced as changed while its numbered file is missing; the file is written
    // back afterwards, so the cache may lag behind the disk until the next notice.
    path_pathcache_notifyfolderchanged(nullptr, f);
    root.write(folder + "/file" + std::to_string(round % 20) + ".txt", "x");
    if (round % 5 == 0) {
      path_removepath(tree);
      path_addpath(tree, 1, 0);
    }
    if (round % 7 == 0) root.mkdir("tree/n" + std::to_string(round));
    path_pathcache_notifyfolderchanged(nullptr, tree);
    zub::pathcache_run_queued(zub::pathcache_global());
  }
  stop.store(true);
  for (std::thread& r : readers) r.join();
  EXPECT_GT(found.load(), 0);

  // Afterwards everything is where it is on disk.
  for (int16_t f : folders) path_pathcache_notifyfolderchanged(nullptr, f);
  char name[MAX_PATH_CHARS] = "file7.txt";
  int16_t vol = 0;
  uint32_t type = 0;
  EXPECT_EQ(locatefile_extended_flags(name, &vol, &type, nullptr, 0, LOCATEFILE_NO_DEFAULT), 0);
  // All four folders hold file7.txt, so the expected answer is the folder that was put in the list
  // first.
  EXPECT_EQ(vol, folders[0]);
  zub::test::files::restart_paths();
}

TEST(SearchThreads, AWaitingWriterIsNotStarvedAndReadsNest) {
  std::atomic<bool> stop{false};
  std::atomic<int> reading{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        zub::PathListsReading outer;
        reading.fetch_add(1);
        {
          // A thread that reads may read again, even while a writer waits.
          zub::PathListsReading inner;
          for (int spin = 0; spin < 200; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        reading.fetch_sub(1);
      }
    });
  }
  // The readers stop only after these 200 writes, so a writer that never got its turn would show
  // as a test that hangs.
  for (int i = 0; i < 200; ++i) {
    zub::PathListsWriting w;
    // The count goes up after the outer read scope is taken and down before it is released, so a
    // value above 0 here would mean a reader and a writer inside together.
    EXPECT_EQ(reading.load(), 0) << "no reader holds the lock while a writer does";
    zub::PathListsReading nested;  // a writer may read
  }
  stop.store(true);
  for (std::thread& r : readers) r.join();
}

}  // namespace
