// Pointer blocks and small blocks crossing threads: made on one thread and freed on another,
// and freed by several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/system/blockarena.h"
#include "kernel/system/liveness.h"
#include "kernel/system/memoryheap.h"
#include "kernel/system/sysmem.h"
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

// Threads pass blocks round a ring while they keep making new ones: each block is freed by
// another thread than its maker, and a slot handed out twice would show as a stamp overwritten
// by its second owner.
TEST(SysmemThreads, BlocksFreedByOtherThreadsAreNeverHandedOutTwice) {
  constexpr int kThreads = 4, kRounds = 3000;
  struct Inbox {
    std::mutex lock;
    std::vector<std::pair<unsigned char*, size_t>> blocks;
  };
  std::vector<Inbox> inbox(kThreads);
  std::atomic<int> bad{0};
  auto check_and_free = [&](unsigned char* p, size_t size) {
    const unsigned char stamp = p[0];
    for (size_t i = 1; i < size; ++i)
      if (p[i] != stamp) {
        bad.fetch_add(1);
        break;
      }
    if (sysmem_ptrsize(p) != size) bad.fetch_add(1);
    sysmem_freeptr(p);
  };
  run_together(kThreads, [&](int t) {
    std::vector<std::pair<unsigned char*, size_t>> mine;
    for (int r = 0; r < kRounds; ++r) {
      size_t size = size_t(1 + (r * 37 + t * 11) % 600);
      auto* p = static_cast<unsigned char*>(sysmem_newptr(size));
      if (!p) {
        bad.fetch_add(1);
        continue;
      }
      std::memset(p, (t * 64 + r) & 0xff, size);
      {
        std::lock_guard<std::mutex> g(inbox[size_t((t + 1) % kThreads)].lock);
        inbox[size_t((t + 1) % kThreads)].blocks.emplace_back(p, size);
      }
      if (r % 16 == 0) {
        std::lock_guard<std::mutex> g(inbox[size_t(t)].lock);
        mine.swap(inbox[size_t(t)].blocks);
      }
      for (auto& [q, n] : mine) check_and_free(q, n);
      mine.clear();
    }
  });
  for (auto& box : inbox)
    for (auto& [q, n] : box.blocks) check_and_free(q, n);
  EXPECT_EQ(bad.load(), 0);
}

// A thread that ends hands the free blocks it kept back for others: the same number of blocks
// made again afterwards needs no new memory.
TEST(SysmemThreads, AnEndingThreadLeavesItsFreeBlocksToOthers) {
  constexpr size_t kSize = 2500;  // a size no other test makes
  constexpr int kCount = 100;
  std::thread worker([] {
    std::vector<void*> made;
    for (int i = 0; i < kCount; ++i) made.push_back(sysmem_newptr(kSize));
    for (void* p : made) sysmem_freeptr(p);
  });
  worker.join();
  size_t slabs = zub::arena_slabs(kSize + 16);
  ASSERT_GT(slabs, 0u);
  std::vector<void*> again;
  for (int i = 0; i < kCount; ++i) again.push_back(sysmem_newptr(kSize));
  EXPECT_EQ(zub::arena_slabs(kSize + 16), slabs);
  for (void* p : again) sysmem_freeptr(p);
}

// The arena's account is taken while other threads make slabs and free blocks: it waits for
// no lock it could deadlock on, and never counts more idle slabs than slabs.
TEST(SysmemThreads, ArenaStatsRunAlongsideAllocation) {
  constexpr size_t kSize = 3000;  // a size no other test makes
  std::atomic<int> workers_left{2};
  std::atomic<int> odd{0};
  run_together(3, [&](int t) {
    if (t == 0) {
      while (workers_left.load()) {
        for (size_t bytes : {size_t(0), kSize + 16}) {
          zub::ArenaStats st = zub::arena_stats(bytes);
          if (st.idle_slabs > st.slabs || st.slab_bytes != st.slabs * zub::arena_detail::kSlabBytes)
            odd.fetch_add(1);
        }
      }
      return;
    }
    for (int round = 0; round < 20; ++round) {
      std::vector<void*> made;
      for (int i = 0; i < 200; ++i) made.push_back(sysmem_newptr(kSize));
      for (void* p : made) sysmem_freeptr(p);
    }
    workers_left.fetch_sub(1);
  });
  EXPECT_EQ(odd.load(), 0);
  EXPECT_GT(zub::arena_stats(kSize + 16).slabs, 0u);
}

}  // namespace

namespace {

// Lock-free checks of stale blocks race with slabs given back and made again at the same
// addresses: a stale block is never seen live with its old generation, an object life read
// there carries only a payload its owner gave, and no check reads memory given back.
TEST(SysmemThreads, StaleChecksRaceSlabsGivenBackAndMadeAgain) {
  using namespace zub::arena_detail;
  constexpr size_t kSize = 1400;  // a size no other test makes
  constexpr uintptr_t kPayload = 0x5a50;
  const size_t per_slab = kGeometry.by_tag[kClassOf.of[(kSize + 16 + 15) >> 4] + 1].nslots;
  const size_t count = 20 * per_slab;
  std::vector<std::pair<void*, uint64_t>> stale;
  {
    std::vector<void*> made;
    for (size_t i = 0; i < 2 * count; ++i) made.push_back(sysmem_newptr(kSize));
    for (void* p : made) {
      stale.emplace_back(p, zub::sysmem_generation(p));
      sysmem_freeptr(p);
    }
  }
  std::atomic<int> workers_left{2};
  std::atomic<int> wrong{0};
  std::atomic<size_t> seen_live{0};
  run_together(4, [&](int t) {
    if (t >= 2) {
      do {
        for (const auto& [p, gen] : stale) {
          if (zub::live_blocks().is_same(p, gen)) wrong.fetch_add(1);
          uintptr_t payload = 0;
          if (zub::object_live_payload(p, &payload)) {
            seen_live.fetch_add(1, std::memory_order_relaxed);
            if (payload != kPayload) wrong.fetch_add(1);
          }
          size_t size = sysmem_ptrsize(p);
          if (size && size != kSize) wrong.fetch_add(1);
        }
      } while (workers_left.load());
      return;
    }
    for (int round = 0; round < 12; ++round) {
      std::vector<void*> made;
      for (size_t i = 0; i < count; ++i) {
        void* p = sysmem_newptr(kSize);
        if (!p || !zub::live_objects().add_new(p, kPayload)) wrong.fetch_add(1);
        made.push_back(p);
      }
      for (void* p : made) {
        zub::live_objects().remove(p);
        sysmem_freeptr(p);
      }
    }
    workers_left.fetch_sub(1);
  });
  EXPECT_EQ(wrong.load(), 0);
  for (const auto& [p, gen] : stale) EXPECT_FALSE(zub::live_blocks().is_same(p, gen));
}

}  // namespace
