// The live-address registry under real threads: racing removals and concurrent lives.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "kernel/sched/liveness.h"

namespace {

const void* fake(uintptr_t n) { return reinterpret_cast<const void*>(0x200000 + n * 32); }

// Several threads free the same addresses at once (a racing double free): each address is
// ended by exactly one of them.
TEST(LiveSetThreads, RacingRemovalsEndEachLifeOnce) {
  zub::LiveSet set;
  constexpr uintptr_t n = 5000;
  constexpr int threads = 4;
  for (uintptr_t i = 0; i < n; ++i) ASSERT_NE(set.add(fake(i)), 0u);
  std::vector<std::atomic<int>> wins(n);
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < threads) {
      }
      for (uintptr_t i = 0; i < n; ++i)
        if (set.remove(fake(i))) wins[i].fetch_add(1);
    });
  for (auto& th : pool) th.join();
  for (uintptr_t i = 0; i < n; ++i) ASSERT_EQ(wins[i].load(), 1) << i;
  EXPECT_EQ(set.size(), 0u);
}

// Threads live through their own addresses while the others do the same in the same shards.
TEST(LiveSetThreads, ConcurrentLivesStayApart) {
  zub::LiveSet set;
  constexpr int threads = 4;
  constexpr uintptr_t per = 3000;
  std::atomic<int> bad{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      std::vector<uint64_t> gens(per);
      for (int round = 0; round < 3; ++round) {
        for (uintptr_t i = 0; i < per; ++i) gens[i] = set.add(fake(i * threads + t));
        for (uintptr_t i = 0; i < per; ++i)
          if (!set.is_same(fake(i * threads + t), gens[i])) bad.fetch_add(1);
        for (uintptr_t i = 0; i < per; ++i)
          if (!set.remove(fake(i * threads + t), gens[i])) bad.fetch_add(1);
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(set.size(), 0u);
}

}  // namespace
