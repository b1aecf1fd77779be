// The path table and the path lists used from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "kernel/files/fileops.h"
#include "kernel/files/fileref.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "tests/support/atoms.h"
#include "tests/support/path_guards.h"
#include "tests/support/temp_paths.h"
#include "tests/support/threads.h"

namespace {

using zub::test::numbered;

using zub::test::folder_id;
using zub::test::run_together;
using zub::test::TempPaths;

// Threads 0 and 2 walk the folders upwards and threads 1 and 3 downwards, so two pairs race on the
// same folder from the start, and both directions meet near the middle. Whoever registers a folder
// first, the other three must be given the same id.
TEST(PathTableThreads, RacingRegistrationsGiveEachFolderOneId) {
  TempPaths paths;
  constexpr int kFolders = 40;
  for (int i = 0; i < kFolders; ++i) paths.mkdir(numbered("f", i));
  std::vector<std::vector<int16_t>> seen(4, std::vector<int16_t>(kFolders));
  run_together(4, [&](int t) {
    for (int i = 0; i < kFolders; ++i) {
      int k = (t % 2) ? kFolders - 1 - i : i;  // two threads from each end
      // Each thread writes just its own row of seen, sized beforehand, so the results need no
      // lock. They are compared after run_together returns.
      seen[t][k] = folder_id(paths.path(numbered("f", k)));
      char name[MAX_PATH_CHARS];
      EXPECT_EQ(path_topathname(seen[t][k], "", name), 0);
    }
  });
  std::set<int16_t> ids;
  for (int i = 0; i < kFolders; ++i) {
    for (int t = 1; t < 4; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << i;
    // Ids of registered folders are expected below zero. The set then shows that two folders never
    // share one: 40 folders must leave 40 different ids.
    EXPECT_LT(seen[0][i], 0);
    ids.insert(seen[0][i]);
  }
  EXPECT_EQ(ids.size(), size_t(kFolders));
}

TEST(PathTableThreads, ReadersSeeAWholeDefaultListWhileItIsReplaced) {
  TempPaths paths;
  paths.mkdir("a/x");
  paths.mkdir("b/y");
  int16_t a = folder_id(paths.path("a")), b = folder_id(paths.path("b"));
  path_setdefault(a, 1);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  run_together(3, [&](int t) {
    if (t == 0) {
      for (int i = 0; i < 300; ++i) path_setdefault(i % 2 ? a : b, 1);
      done.store(true);
      return;
    }
    // Readers loop until the writer has made its 300 replacements.
    while (!done.load()) {
      int16_t id = path_getdefault();
      if (id != a && id != b) bad.fetch_add(1);
      int16_t ids[8];
      int32_t n = zub::pathlist_ids(PATHLIST_DEFAULT, ids, 8);
      // Each folder has one subfolder, a/x or b/y, so either list holds two ids. Any other count
      // means a reader met a list half replaced.
      if (n != 2) bad.fetch_add(1);
      void* state = path_openfolder(0);  // the folder of the default path
      path_closefolder(state);
    }
  });
  EXPECT_EQ(bad.load(), 0);
  path_setdefault(paths.id(), 0);
}

}  // namespace
