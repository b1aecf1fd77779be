// Pointer blocks and small blocks crossing threads: made on one thread and freed on another,
// and freed by several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/sched/liveness.h"
#include "kernel/sched/memoryheap.h"
#include "kernel/sched/sysmem.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/threads.h"

namespace {

using zub::test::run_together;
using zub::test::StdoutCapture;

size_t count_lines(const std::string& text, const std::string& prefix) {
  size_t n = 0;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
    ++n;
  return n;
}

// A racing double free: every block is released by exactly one thread; the others are told it
// is a bad pointer.
TEST(SysmemThreads, RacingFreesReleaseEachBlockOnce) {
  constexpr int blocks = 150;  // the reports must fit the capture pipe
  constexpr int threads = 4;
  std::vector<void*> ptrs(blocks);
  for (auto& p : ptrs) {
    p = sysmem_newptr(48);
    ASSERT_NE(p, nullptr);
  }
  StdoutCapture capture;
  run_together(threads, [&](int) {
    for (void* p : ptrs) sysmem_freeptr(p);
  });
  const std::string out = capture.finish();

  EXPECT_EQ(count_lines(out, "sysmem_freeptr: trying to free bad ptr "),
            size_t(blocks * (threads - 1)));
  for (void* p : ptrs) EXPECT_FALSE(zub::live_blocks().is_live(p));
}

// Blocks made on one thread and filled, then checked and freed on another.
TEST(SysmemThreads, BlocksPassBetweenThreads) {
  constexpr int count = 2000;
  std::vector<unsigned char*> made(count);
  std::vector<unsigned char*> small(count);
  std::thread maker([&] {
    for (int i = 0; i < count; ++i) {
      made[i] = static_cast<unsigned char*>(sysmem_newptr(size_t(16 + i % 100)));
      std::memset(made[i], i & 0xff, size_t(16 + i % 100));
      small[i] = static_cast<unsigned char*>(getbytes16(int16_t(8 + i % 64)));
      std::memset(small[i], (i + 1) & 0xff, size_t(8 + i % 64));
    }
  });
  maker.join();
  std::atomic<int> bad{0};
  std::thread freer([&] {
    for (int i = 0; i < count; ++i) {
      if (sysmem_ptrsize(made[i]) != size_t(16 + i % 100) || made[i][0] != (i & 0xff) ||
          small[i][0] != ((i + 1) & 0xff))
        bad.fetch_add(1);
      sysmem_freeptr(made[i]);
      freebytes16(small[i], int16_t(8 + i % 64));
    }
  });
  freer.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
