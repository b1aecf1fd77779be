// Look-ups in the open collectives on several threads while the main thread opens, renames and
// releases collectives: readers see a collective whole or not at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;

TEST(CollectiveThreads, LookupsWhileCollectivesComeAndGo) {
  zub::test::TempPaths paths;
  xpcoll* w = nullptr;
  ASSERT_EQ(xpcoll_beginwrite("t.zbf", paths.id(), &w), 0);
  // One zeroed 4-byte handle serves as the data of all 200 entries, because the look-ups only
  // depend on names.
  char** h = sysmem_newhandleclear(4);
  for (int i = 0; i < 200; ++i)
    xpcoll_addhandle(w, h, ("Entry" + std::to_string(i) + ".txt").c_str(), fourcc("TEXT"), 0, 0,
                     0, 0);
  sysmem_freehandle(h);
  ASSERT_EQ(xpcoll_endwrite(w), 0);
  object_free(w);
  xpcoll* base = xpcoll_open("t.zbf", paths.id(), fourcc("zb@c"), 0, 0, nullptr);
  ASSERT_NE(base, nullptr);
  const int16_t basevol = base->volume;

  std::atomic<bool> stop{false};
  std::atomic<long> misses{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      char name[MAX_PATH_CHARS];
      long i = t;
      while (!stop.load()) {
        // The query differs in case from the stored name, so entry7.TXT has to find Entry7.txt.
        // The modulus keeps i within the 200 names written, so a failed look-up counts as a miss.
        std::string asked = "entry" + std::to_string(i++ % 200) + ".TXT";
        int16_t vol = 0;
        uint32_t type = 0;
        int16_t low = 0;
        // The collective opened first always answers; others come and go.
        if (xpcoll_filesearch(asked.c_str(), 0, &vol, &type, nullptr, 0, &low) != 0 ||
            vol != basevol)
          misses.fetch_add(1);
        // The name is copied afresh on each pass because this call takes a writable buffer. Its
        // result is not checked.
        std::strcpy(name, asked.c_str());
        locatefile_extended(name, &vol, &type, nullptr, 0);
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    xpcoll* x = xpcoll_open("t.zbf", paths.id(), fourcc("zb@c"), 0, 0, nullptr);
    ASSERT_NE(x, nullptr);
    // Only the second opening is renamed. If the change reached base, readers asking for
    // entry1.txt would start counting misses.
    xpcoll_renameentry(x, gensym("entry1.txt"), gensym("Renamed.txt"));
    xpcoll_dereference(x);
  }
  // The readers loop until this flag is set, so it must come before the joins. base is released
  // only after them, since the readers count on it to answer.
  stop.store(true);
  for (auto& r : readers) r.join();
  EXPECT_EQ(misses.load(), 0);
  xpcoll_dereference(base);
  EXPECT_EQ(zub::xpcoll_count(), 0);
}

}  // namespace
