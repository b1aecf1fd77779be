// Console calls from several threads at once: every row arrives whole and every error counts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/system/post.h"
#include "tests/support/recording_console.h"

namespace {

// Four threads each post 500 errors and 500 plain rows, so 2000 errors must be counted and 4000
// rows recorded. A lost update in the counter or a dropped row shows up as a smaller number.
TEST(PostThreads, RowsAndErrorCountSurviveConcurrentPosting) {
  zub::test::RecordingConsole console;
  errorcount_set(0);
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        error("thread %d error %d", t, i);
        post("thread %d post %d", t, i);
      }
    });
  // The threads must be joined before the count and the rows are read, or the totals could still
  // be moving.
  for (auto& th : threads) th.join();
  EXPECT_EQ(errorcount_get(), kThreads * kEach);
  auto rows = console.rows();
  ASSERT_EQ(rows.size(), size_t(2 * kThreads * kEach));
  // Checks the first and last text of each thread. Rows of different threads may interleave, so no
  // order is expected.
  for (int t = 0; t < kThreads; ++t)
    for (int i : {0, kEach - 1}) {
      EXPECT_TRUE(console.has(1, "thread " + std::to_string(t) + " error " + std::to_string(i)));
      EXPECT_TRUE(console.has(0, "thread " + std::to_string(t) + " post " + std::to_string(i)));
    }
}

}  // namespace
