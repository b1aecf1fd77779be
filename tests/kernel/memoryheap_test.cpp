// The small-block heaps: size classes, reuse, large sizes, counters and block changes.
#include "kernel/system/memoryheap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"
#include "tests/support/recording_console.h"

namespace {

TEST(Memoryheap, StartUpMadeBothHeaps) {
  memoryheap* h8 = zub::memoryheap_8();
  memoryheap* h16 = zub::memoryheap_16();
  ASSERT_NE(h8, nullptr);
  ASSERT_NE(h16, nullptr);
  EXPECT_EQ(h8->blocksize, 262144u);
  EXPECT_EQ(h8->grain, 8u);
  EXPECT_EQ(h8->classes, 2048u);
  EXPECT_EQ(h16->blocksize, 32768u);
  EXPECT_EQ(h16->grain, 16u);
  EXPECT_EQ(h16->classes, 512u);
  EXPECT_EQ(h16->end - h16->lowwater, 1024);
  void* p = getbytes16(48);
  EXPECT_NE(h16->reserve, nullptr) << "a spare block is ready before it is needed";
  freebytes16(p, 48);
}

// A freed block goes back to the list of its size class: any size that rounds to the same
// class gets it again.
TEST(Memoryheap, FreedBlockServesEverySizeOfItsClass) {
  void* p = getbytes16(20);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  std::memset(p, 0xab, 32);  // 20 bytes take 32
  freebytes16(p, 20);
  for (int16_t size = 17; size <= 32; ++size) {
    void* q = getbytes16(size);
    ASSERT_EQ(q, p) << size;
    freebytes16(q, size);
  }
  void* other = getbytes16(16);
  EXPECT_NE(other, p) << "a smaller class has its own list";
  freebytes16(other, 16);
}

TEST(Memoryheap, LargeSizesArePointerBlocks) {
  for (int16_t size : {int16_t(8192), int16_t(8193), int16_t(32767)}) {
    SCOPED_TRACE(size);
    void* p = getbytes16(size);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(zub::live_blocks().is_live(p));
    EXPECT_GE(sysmem_ptrsize(p), size_t(size));
    freebytes16(p, size);
    EXPECT_FALSE(zub::live_blocks().is_live(p));
  }
  void* below = getbytes16(8176);  // the largest small size goes back on a list
  freebytes16(below, 8176);
  EXPECT_EQ(getbytes16(8170), below);
  freebytes16(below, 8170);
}

TEST(Memoryheap, NoBytesAndNegativeSizes) {
  EXPECT_EQ(getbytes16(-1), nullptr);
  EXPECT_EQ(getbytes16(0), nullptr);
  void* p = getbytes16(40);
  freebytes16(p, 0);  // does nothing: the block is not put on a list
  void* q = getbytes16(40);
  EXPECT_NE(q, p);
  freebytes16(q, 40);
  freebytes16(p, 40);
}

TEST(Memoryheap, CountersReportAndReset) {
  utils_resetcount();
  void* a = getbytes16(20);   // 32
  void* b = getbytes16(100);  // 112
  freebytes16(a, 20);
  zub::test::RecordingConsole console;
  utils_report();
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{
                                {0, nullptr, "s_util_heap_zub_mem: gb 0, fb 0"},
                                {0, nullptr, "s_util_heap_zub_16mem: gb 144, fb 32"}}));
  freebytes16(b, 100);
  utils_resetcount();
  console.clear();
  utils_report();
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"s_util_heap_zub_mem: gb 0, fb 0",
                                                       "s_util_heap_zub_16mem: gb 0, fb 0"}));
}

// A heap of small blocks runs through several blocks: every allocation keeps its bytes apart
// from all others, across block changes and reuse.
TEST(Memoryheap, BlocksNeverOverlapAcrossBlockChanges) {
  // Heaps live for the whole process: keep this one reachable.
  static memoryheap* const h = memoryheap_new(2048, 16, 16, 4);  // sizes below 256 are small
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->smallmask, int32_t(1 - 256));
  struct Got {
    unsigned char* p;
    int16_t size;
    unsigned char fill;
  };
  std::vector<Got> got;
  std::set<void*> blocks_seen;
  for (int i = 0; i < 300; ++i) {
    auto size = int16_t(1 + (i * 37) % 250);
    auto* p = static_cast<unsigned char*>(memoryheap_getbytes(h, size));
    ASSERT_NE(p, nullptr) << i;
    auto fill = static_cast<unsigned char>(i);
    std::memset(p, fill, size_t(size));
    got.push_back({p, size, fill});
    if (i % 5 == 0) {  // give some back at once: they are handed out again
      memoryheap_freebytes(h, p, size);
      got.pop_back();
    }
    blocks_seen.insert(h->chain);
  }
  EXPECT_GT(blocks_seen.size(), 3u) << "the test should cross several blocks";
  for (const auto& g : got)
    for (int16_t k = 0; k < g.size; ++k) ASSERT_EQ(g.p[k], g.fill);
  for (const auto& g : got) memoryheap_freebytes(h, g.p, g.size);
  EXPECT_EQ(h->bytes_given.load(), h->bytes_returned.load());
}

TEST(Memoryheap, RefusesImpossibleShapes) {
  EXPECT_EQ(memoryheap_new(32768, 12, 512, 4), nullptr);  // grain not a power of two
  EXPECT_EQ(memoryheap_new(32768, 16, 512, 3), nullptr);  // shift does not match the grain
  EXPECT_EQ(memoryheap_new(32768, 16, 0, 4), nullptr);
}

}  // namespace
