// The console sink posted to from many threads while the main thread drains: every line
// arrives, each thread's lines in the order it posted them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/console.h"
#include "tests/app/console_fixture.h"
#include "tests/support/threads.h"

namespace zub::test {
namespace {

TEST_F(ConsoleTest, EightThreadsKeepTheirOrder) {
  constexpr int kThreads = 8;
  constexpr int kPosts = 10000;
  std::vector<object*> speakers;
  for (int t = 0; t < kThreads; ++t)
    speakers.push_back(keep(make_speaker(("t" + std::to_string(t)).c_str())));
  jzubwindow* x = open();
  std::atomic<int> running{kThreads};
  std::thread drainer([&] {
    while (running.load() > 0 || console_pending() > 0) {
      jzubwindow_qfn(x);
      std::this_thread::yield();
    }
  });
  run_together(kThreads, [&](int t) {
    char text[32];
    for (int i = 0; i < kPosts; ++i) {
      // The ring holds 10,000 lines: leave the drain room, so that nothing is dropped.
      while (console_pending() > 5000) std::this_thread::yield();
      std::snprintf(text, sizeof text, "%d", i);
      object_poststring(speakers[t], 0, 7, text);
    }
    running.fetch_sub(1);
  });
  drainer.join();
  ASSERT_EQ(x->rows.size(), size_t(kThreads * kPosts));
  std::vector<int> next(kThreads, 0);
  for (postrow* row : x->rows) {
    const int t = std::atoi(row->refname->name + 1);
    ASSERT_EQ(std::atoi(row->text), next[t]) << "thread " << t;
    ++next[t];
  }
}

}  // namespace
}  // namespace zub::test
