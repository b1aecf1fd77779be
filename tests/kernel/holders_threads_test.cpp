// Holder links made and taken from several threads at once, through growths and shrinks of the
// shared table, while other threads walk up through it and free containers that never had links
// (the path that skips the lock).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernel/containers/holders.h"
#include "tests/support/kernel_init.h"
#include "tests/support/threads.h"

namespace {

TEST(HoldersThreads, LinksFromManyThreadsAllGoAgain) {
  zub::test::init_kernel();
  const long base = zub::holders_linked_count();
  constexpr int kThreads = 4;
  constexpr size_t kPerThread = 6000;
  // Nothing in the table reads an object: plain addresses stand in for containers.
  std::vector<uint64_t> store(2 * (kThreads * kPerThread + kThreads));
  auto fake = [&](size_t i) { return reinterpret_cast<object*>(&store[2 * i]); };
  zub::test::run_together(kThreads, [&](int t) {
    object* holder = fake(kThreads * kPerThread + size_t(t));
    object* mine = fake(size_t(t) * kPerThread);
    for (int round = 0; round < 3; ++round) {
      for (size_t i = 0; i < kPerThread; ++i) {
        zub::holders_link(fake(size_t(t) * kPerThread + i), holder);
        if (i % 64 == 0) {
          EXPECT_TRUE(zub::holders_reach(mine, holder));
        }
      }
      for (size_t i = kPerThread; i-- > 0;) {
        if (i % 2) {
          zub::holders_unlink(fake(size_t(t) * kPerThread + i), holder);
        } else {
          zub::holders_forget(fake(size_t(t) * kPerThread + i));
        }
        // A container no thread links: its free asks the table only when anything is linked.
        zub::holders_forget(holder);
      }
      EXPECT_FALSE(zub::holders_reach(mine, holder));
    }
  });
  EXPECT_EQ(zub::holders_linked_count(), base);
}

}  // namespace
