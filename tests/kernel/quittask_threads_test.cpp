// Quit tasks installed and removed from several threads at once are all kept or removed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/system/quittask.h"

namespace {

std::atomic<int> g_count{0};
void count(void*) { g_count.fetch_add(1); }
void dropped(void*) { g_count.fetch_add(1000); }

TEST(QuitTaskThreads, InstallsFromManyThreadsAreAllKept) {
  quittask_exec();
  g_count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        quittask_install(zub::to_method(&count), nullptr);
        quittask_install(zub::to_method(&dropped), nullptr);
        quittask_remove(zub::to_method(&dropped));
      }
    });
  for (auto& t : threads) t.join();
  quittask_exec();
  EXPECT_EQ(g_count.load(), 2000);
}

}  // namespace
