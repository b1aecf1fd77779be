// The system generator drawn from many threads at once: each draw takes its own step of the one
// sequence, none is lost or repeated.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/system/sysrandom.h"
#include "tests/support/threads.h"

namespace {

TEST(RerandThreads, DrawsTogetherShareOutOneSequence) {
  constexpr int kThreads = 6;
  constexpr int kDraws = 3000;
  // A negative seed restarts the table at the next draw: the sequence is the one a caller's own
  // state started from 1 gives.
  std::vector<int32_t> expected;
  int32_t value = 1;
  int32_t table[RAN1_TABLE_SIZE] = {};
  int32_t last = 0;
  for (int i = 0; i < kThreads * kDraws; ++i) expected.push_back(ran1s(&value, table, &last));

  rand_setseed(-1);
  std::vector<std::vector<int32_t>> drawn(kThreads);
  zub::test::run_together(kThreads, [&](int t) {
    for (int i = 0; i < kDraws; ++i) drawn[size_t(t)].push_back(rerand());
  });
  std::vector<int32_t> all;
  for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}

}  // namespace
