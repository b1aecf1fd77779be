// Pointer blocks, handles and the legacy allocation calls.
#include "kernel/system/sysmem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/runtime/class.h"
#include "kernel/system/blockarena.h"
#include "kernel/system/liveness.h"
#include "tests/support/recording_console.h"

namespace {

// Captures the system log (standard output) while alive. Check results only after finish():
// a failing check prints to standard output too.
class SystemLogCapture {
 public:
  SystemLogCapture() {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (pipe(fds_) == 0) dup2(fds_[1], STDOUT_FILENO);
  }
  ~SystemLogCapture() { finish(); }
  std::string finish() {
    if (saved_ < 0) return out_;
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    close(fds_[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) out_.append(buf, size_t(n));
    close(fds_[0]);
    return out_;
  }

 private:
  int saved_ = -1;
  int fds_[2] = {-1, -1};
  std::string out_;
};

std::string bad_ptr_line(const void* p) {
  char line[128];
  std::snprintf(line, sizeof line, "sysmem_freeptr: trying to free bad ptr %p\n", p);
  return line;
}

std::string handle_bytes(char** h) { return std::string(*h, size_t(sysmem_handlesize(h))); }

char** sysmem_handle_of(const std::string& bytes) {
  char** h = sysmem_newhandle(intptr_t(bytes.size()));
  if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// ---- pointer blocks ----

TEST(SysmemPtr, BlockCarriesSizeAndTagBeforeIt) {
  auto* p = static_cast<char*>(sysmem_newptr(100));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "blocks are aligned like malloc's";
  uint32_t size;
  std::memcpy(&size, p - 8, 4);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(std::string(p - 4, 4), "GRAL");
  EXPECT_EQ(sysmem_ptrsize(p), 100u);
  EXPECT_NE(zub::sysmem_generation(p), 0u);
  std::memset(p, 0x5a, 100);  // the whole size is usable
  sysmem_freeptr(p);
  EXPECT_FALSE(zub::live_blocks().is_live(p));
}

TEST(SysmemPtr, ZeroSizesAndNullBlocksAreQuiet) {
  SystemLogCapture log;
  void* zero = sysmem_newptr(0);
  void* zero_clear = sysmem_newptrclear(0);
  size_t null_size = sysmem_ptrsize(nullptr);
  sysmem_freeptr(nullptr);
  std::string out = log.finish();
  EXPECT_EQ(zero, nullptr);
  EXPECT_EQ(zero_clear, nullptr);
  EXPECT_EQ(null_size, 0u);
  EXPECT_EQ(out, "");
}

TEST(SysmemPtr, NewptrclearZeroesEveryByte) {
  auto* p = static_cast<unsigned char*>(sysmem_newptrclear(4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
  sysmem_freeptr(p);
}

TEST(SysmemPtr, ImpossibleSizeIsReportedAndNull) {
  SystemLogCapture log;
  void* p = sysmem_newptr(SIZE_MAX - 4);
  std::string out = log.finish();
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(out, "sysmem_newptr: unable to allocate block of size " +
                     std::to_string(SIZE_MAX - 4) + "!\n");
}

// A second free is refused with the bad-pointer line, and so is any address that never was a
// block; neither is released (the sanitizer build would catch a release of either).
TEST(SysmemPtr, BadFreesAreReportedAndReleaseNothing) {
  void* p = sysmem_newptr(24);
  ASSERT_NE(p, nullptr);
  sysmem_freeptr(p);
  void* foreign = std::malloc(32);
  int local = 0;

  SystemLogCapture log;
  sysmem_freeptr(p);  // double free
  sysmem_freeptr(foreign);
  sysmem_freeptr(&local);
  std::string out = log.finish();
  EXPECT_EQ(out, bad_ptr_line(p) + bad_ptr_line(foreign) + bad_ptr_line(&local));
  EXPECT_EQ(sysmem_ptrsize(p), 0u) << "a freed block has no size, and is not read for one";
  std::free(foreign);  // still ours: nothing released it
}

TEST(SysmemPtr, DamagedTagIsRefusedAndTheBlockStaysLive) {
  auto* p = static_cast<char*>(sysmem_newptr(16));
  ASSERT_NE(p, nullptr);
  char saved[4];
  std::memcpy(saved, p - 4, 4);
  std::memcpy(p - 4, "XXXX", 4);  // an underrun wrote over the tag
  SystemLogCapture log;
  sysmem_freeptr(p);
  std::string out = log.finish();
  EXPECT_EQ(out, bad_ptr_line(p));
  EXPECT_TRUE(zub::live_blocks().is_live(p));

  std::memcpy(p - 4, "LAMS", 4);  // the other accepted tag
  sysmem_freeptr(p);
  EXPECT_FALSE(zub::live_blocks().is_live(p));
  (void)saved;
}

// The free that objects use for their memory: a live block (small or large, with or without its
// arena records at hand) is freed; an address that is no live block is left alone without a
// word; a damaged block is reported and stays live, as with sysmem_freeptr.
TEST(SysmemPtr, FreeIfBlockFreesLiveBlocksOnlyAndReportsDamage) {
  for (size_t size : {size_t(24), size_t(5000)}) {
    for (bool with_record : {false, true}) {
      void* p = sysmem_newptr(size);
      ASSERT_NE(p, nullptr);
      zub::ArenaRecord* record = with_record ? zub::arena_record_at(p) : nullptr;
      EXPECT_EQ(record != nullptr, with_record && size < 4000) << size;
      SystemLogCapture log;
      EXPECT_TRUE(zub::sysmem_freeptr_if_block(p, record)) << size;
      EXPECT_FALSE(zub::live_blocks().is_live(p));
      EXPECT_FALSE(zub::sysmem_freeptr_if_block(p, record)) << "freed already: " << size;
      EXPECT_EQ(log.finish(), "");
    }
  }
  int local = 0;
  {
    SystemLogCapture log;
    EXPECT_FALSE(zub::sysmem_freeptr_if_block(&local));
    EXPECT_FALSE(zub::sysmem_freeptr_if_block(nullptr));
    EXPECT_EQ(log.finish(), "");
  }

  // A damaged block is refused, reported and left live, whether its records are given (the
  // object free sequence's way) or looked up.
  for (bool with_record : {false, true}) {
    auto* p = static_cast<char*>(sysmem_newptr(16));
    ASSERT_NE(p, nullptr);
    zub::ArenaRecord* record = with_record ? zub::arena_record_at(p) : nullptr;
    std::memcpy(p - 4, "XXXX", 4);
    SystemLogCapture log;
    EXPECT_FALSE(zub::sysmem_freeptr_if_block(p, record)) << with_record;
    EXPECT_EQ(log.finish(), bad_ptr_line(p));
    EXPECT_TRUE(zub::live_blocks().is_live(p));
    std::memcpy(p - 4, "GRAL", 4);
    EXPECT_TRUE(zub::sysmem_freeptr_if_block(p, record)) << with_record;
    EXPECT_FALSE(zub::live_blocks().is_live(p));
  }
}

// Blocks freed in a burst are made again from the same memory, in bursts shorter and longer
// than what one thread keeps at hand, each block whole and apart from the others.
TEST(SysmemPtr, ABurstOfFreedBlocksIsMadeAgainWithoutNewMemory) {
  constexpr size_t kSize = 1700;  // a size no other test makes
  for (int count : {10, 300}) {
    std::vector<void*> made;
    for (int i = 0; i < count; ++i) made.push_back(sysmem_newptr(kSize));
    size_t slabs = zub::arena_slabs(kSize + 16);
    ASSERT_GT(slabs, 0u);
    for (void* p : made) sysmem_freeptr(p);
    std::vector<void*> again;
    for (int i = 0; i < count; ++i) {
      auto* p = static_cast<unsigned char*>(sysmem_newptr(kSize));
      ASSERT_NE(p, nullptr);
      std::memset(p, i & 0xff, kSize);
      again.push_back(p);
    }
    EXPECT_EQ(zub::arena_slabs(kSize + 16), slabs) << count;
    for (int i = 0; i < count; ++i) {
      auto* p = static_cast<unsigned char*>(again[size_t(i)]);
      EXPECT_EQ(sysmem_ptrsize(p), kSize);
      EXPECT_TRUE(p[0] == (i & 0xff) && p[kSize - 1] == (i & 0xff)) << "block " << i;
    }
    for (void* p : again) sysmem_freeptr(p);
  }
}

// The order in which an arena hands out its slots is only known while no other test has left
// freed slots of the same size: the checks below run in a fresh process of their own (a death
// test that re-executes this program), whatever ran before them in this one.
template <typename Check>
void in_fresh_process(Check check) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        check();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Freed slots wait in the thread's cache and then in the shared pool, which keeps them in a
// compact form: every one comes back as itself, whichever slab of the class it lies in.
void freed_blocks_come_back_as_the_very_same_slots() {
  using namespace zub::arena_detail;
  for (size_t size : {size_t(1), size_t(200), zub::kArenaMaxBytes - 16}) {
    const unsigned k = kClassOf.of[(size + 16 + 15) >> 4];
    const size_t count = 3 * size_t(kGeometry.by_tag[k + 1].nslots) + 7;  // several slabs
    std::vector<void*> made;
    for (size_t i = 0; i < count; ++i) {
      made.push_back(sysmem_newptr(size));
      ASSERT_NE(made.back(), nullptr) << size;
    }
    const std::set<void*> freed(made.begin(), made.end());
    ASSERT_EQ(freed.size(), count) << size;
    for (void* p : made) sysmem_freeptr(p);
    std::set<void*> again;
    for (size_t i = 0; i < count; ++i) again.insert(sysmem_newptr(size));
    EXPECT_TRUE(again == freed) << size;
    for (void* p : again) sysmem_freeptr(p);
  }
}

TEST(SysmemPtr, FreedBlocksComeBackAsTheVerySameSlots) {
  in_fresh_process(freed_blocks_come_back_as_the_very_same_slots);
}

// A class's first blocks come from new slabs slot by slot: the n-th block made in a slab lies in
// its n-th slot, also where a thread's batch of new slots ends one slab and starts the next.
TEST(SysmemPtr, NewSlabsHandOutTheirSlotsInOrder) {
  using namespace zub::arena_detail;
  constexpr size_t kSize = 1400;  // a size no other test makes
  const unsigned k = kClassOf.of[(kSize + 16 + 15) >> 4];
  const uint32_t nslots = kGeometry.by_tag[k + 1].nslots;
  const size_t count = 2 * size_t(nslots) + 5;  // batches of new slots straddle two slab ends
  std::vector<void*> made;
  std::map<uintptr_t, uint32_t> taken;  // per slab, the blocks made in it so far
  for (size_t i = 0; i < count; ++i) {
    void* p = sysmem_newptr(kSize);
    ASSERT_NE(p, nullptr);
    made.push_back(p);
    const uintptr_t slot = reinterpret_cast<uintptr_t>(p) - 16;
    uint32_t& n = taken[slab_base(slot)];
    EXPECT_EQ(slot, slab_base(slot) + kSlotsStart + size_t(n) * kSizes[k]) << "block " << i;
    ++n;
  }
  EXPECT_EQ(taken.size(), 3u);
  size_t full = 0;
  for (const auto& [base, n] : taken) full += n == nslots;
  EXPECT_EQ(full, 2u);
  for (void* p : made) sysmem_freeptr(p);
}

// Slots freed in a scattered order (a document's objects go back in the order its tree is walked,
// not the order they were made) come back slab by slab, each slab's slots in their order, so
// that blocks made together lie together again. A handful of blocks freed and made in turn
// still get back the very slots they just freed.
void scattered_frees_come_back_slab_by_slab_in_order() {
  using namespace zub::arena_detail;
  constexpr size_t kSize = 600;  // a size no other test makes
  const unsigned k = kClassOf.of[(kSize + 16 + 15) >> 4];
  const size_t count = 6 * size_t(kGeometry.by_tag[k + 1].nslots);
  std::vector<void*> made(count);
  for (void*& p : made) {
    p = sysmem_newptr(kSize);
    ASSERT_NE(p, nullptr);
  }
  std::mt19937 order(7);
  std::shuffle(made.begin(), made.end(), order);
  for (void* p : made) sysmem_freeptr(p);
  // The thread keeps the slots it freed last at hand and hands them out first, as they are.
  const size_t cached = t_cache.count[k];
  ASSERT_LT(cached, count / 2);
  std::vector<void*> again(count);
  for (void*& p : again) p = sysmem_newptr(kSize);
  std::set<uintptr_t> slabs_seen;
  uintptr_t slab = 0;
  uintptr_t last = 0;
  for (size_t i = cached; i < count; ++i) {
    const auto a = reinterpret_cast<uintptr_t>(again[i]);
    if (slab_base(a) != slab) {
      slab = slab_base(a);
      EXPECT_TRUE(slabs_seen.insert(slab).second) << "a slab taken up again, block " << i;
    } else {
      EXPECT_GT(a, last) << "block " << i;
    }
    last = a;
  }
  EXPECT_EQ(std::set<void*>(again.begin(), again.end()), std::set<void*>(made.begin(), made.end()));

  const std::vector<void*> few(again.end() - 5, again.end());
  for (void* p : few) sysmem_freeptr(p);
  std::set<void*> back;
  for (size_t i = 0; i < few.size(); ++i) back.insert(sysmem_newptr(kSize));
  EXPECT_EQ(back, std::set<void*>(few.begin(), few.end()));
  for (void* p : again) sysmem_freeptr(p);
}

TEST(SysmemPtr, ScatteredFreesComeBackSlabBySlabInOrder) {
  in_fresh_process(scattered_frees_come_back_slab_by_slab_in_order);
}

// A block (with its 16-byte header) takes the smallest slot that holds it: slots rise in steps
// of 16 bytes up to 512, where records made by the thousand (boxes, cords) lie, then wider. The
// whole block is usable, and a freed block is handed out again in the same slot.
TEST(SysmemPtr, BlocksTakeTheSmallestSlotThatHoldsThem) {
  using namespace zub::arena_detail;
  struct Case {
    size_t block;
    uint32_t slot;
  };
  const Case cases[] = {{1, 32},     {16, 32},    {17, 48},    {240, 256},  {241, 272},
                        {256, 272},  {288, 304},  {289, 320},  {304, 320},  {312, 336},
                        {320, 336},  {321, 352},  {480, 496},  {496, 512},  {497, 640},
                        {4080, 4096}};
  for (const Case& c : cases) {
    auto* p = static_cast<char*>(sysmem_newptr(c.block));
    ASSERT_NE(p, nullptr) << c.block;
    const unsigned k = slab_class_known(reinterpret_cast<uintptr_t>(p) - 16);
    EXPECT_EQ(kSizes[k], c.slot) << c.block;
    std::memset(p, 0x5A, c.block);
    sysmem_freeptr(p);
    void* again = sysmem_newptr(c.block);
    EXPECT_EQ(again, p) << c.block;
    sysmem_freeptr(again);
  }
}
// The arena's account of its slabs: a slab is idle when every one of its slots waits in the
// shared pool, and only then; idle slabs beyond a few are given back. Blocks filling many slabs
// are freed all, or all but one per slab.
TEST(SysmemPtr, ArenaStatsCountIdleSlabsOnlyWhenEverySlotIsFree) {
  using namespace zub::arena_detail;
  constexpr size_t kSize = 2300;  // a size no other test makes
  const unsigned k = kClassOf.of[(kSize + 16 + 15) >> 4];
  const size_t per_slab = kGeometry.by_tag[k + 1].nslots;
  const size_t count = 12 * per_slab;
  // At most kCacheCap freed slots stay in the thread's hands, spread over this many slabs.
  const size_t cached_slabs = (kCacheCap + per_slab - 1) / per_slab + 1;
  for (bool keep_one_per_slab : {false, true}) {
    const zub::ArenaStats start = zub::arena_stats(kSize + 16);
    std::vector<void*> made;
    for (size_t i = 0; i < count; ++i) {
      made.push_back(sysmem_newptr(kSize));
      ASSERT_NE(made.back(), nullptr);
    }
    const zub::ArenaStats full = zub::arena_stats(kSize + 16);
    EXPECT_EQ(full.slabs, zub::arena_slabs(kSize + 16));
    EXPECT_EQ(full.slab_bytes, full.slabs * kSlabBytes);
    EXPECT_GE(full.slabs, count / per_slab);
    EXPECT_LE(full.idle_slabs, start.idle_slabs) << "the free slots were taken first";

    std::set<uintptr_t> kept_slabs;
    std::vector<void*> kept;
    for (void* p : made) {
      if (keep_one_per_slab && kept_slabs.insert(slab_base(uintptr_t(p))).second) {
        kept.push_back(p);
      } else {
        sysmem_freeptr(p);
      }
    }
    const zub::ArenaStats after = zub::arena_stats(kSize + 16);
    EXPECT_EQ(after.slabs, zub::arena_slabs(kSize + 16));
    if (keep_one_per_slab) {
      EXPECT_EQ(after.slabs, full.slabs);
      EXPECT_GE(after.pooled_bytes, (count - kept.size() - kCacheCap) * kSizes[k]);
      EXPECT_LE(after.idle_slabs, start.idle_slabs);
    } else {
      // Every slab the blocks filled is idle or given back, but for those holding cached slots.
      EXPECT_LE(after.slabs - after.idle_slabs,
                full.slabs - full.idle_slabs - count / per_slab + cached_slabs);
      EXPECT_LT(after.slabs, full.slabs) << "idle slabs beyond a few are given back";
      EXPECT_LE(after.idle_slabs, after.slabs);
    }
    EXPECT_EQ(after.record_bytes, full.record_bytes) << "record blocks are kept";
    for (void* p : kept) sysmem_freeptr(p);
  }
  EXPECT_EQ(zub::arena_stats(0).slabs, zub::arena_stats().slabs);
  EXPECT_EQ(zub::arena_stats(zub::kArenaMaxBytes + 1).slabs, 0u);
}

// Idle slabs beyond a few go back to the C library. A block of theirs is then not live, by
// address or with its old generation, even once its address lies in a slab again (a slab made
// there starts its lives above every generation handed out before); a second free of it is
// reported; and slabs made afterwards hand out whole, working blocks. Loaded and freed again,
// the same demand keeps its slabs idle for the next time instead of making them afresh.
TEST(SysmemPtr, GivenBackSlabsLeaveTheirBlocksDeadAndLaterSlabsWork) {
  using namespace zub::arena_detail;
  constexpr size_t kSize = 1150;  // a size no other test makes
  const size_t per_slab = kGeometry.by_tag[kClassOf.of[(kSize + 16 + 15) >> 4] + 1].nslots;
  const size_t count = 40 * per_slab;
  std::vector<std::pair<void*, uint64_t>> earlier;  // blocks of the round before
  for (int round = 0; round < 4; ++round) {
    std::vector<std::pair<void*, uint64_t>> made;
    for (size_t i = 0; i < count; ++i) {
      auto* p = static_cast<unsigned char*>(sysmem_newptr(kSize));
      ASSERT_NE(p, nullptr);
      std::memset(p, int(i + round) & 0xff, kSize);
      made.emplace_back(p, zub::sysmem_generation(p));
      ASSERT_NE(made.back().second, 0u);
    }
    for (const auto& [p, gen] : earlier) EXPECT_FALSE(zub::live_blocks().is_same(p, gen));
    const size_t full = zub::arena_slabs(kSize + 16);
    for (size_t i = 0; i < count; ++i) {
      auto* p = static_cast<unsigned char*>(made[i].first);
      ASSERT_TRUE(p[0] == ((i + round) & 0xff) && p[kSize - 1] == ((i + round) & 0xff)) << i;
      ASSERT_EQ(sysmem_ptrsize(p), kSize);
    }
    for (const auto& [p, gen] : made) sysmem_freeptr(p);
    const size_t after = zub::arena_slabs(kSize + 16);
    if (round == 0) {
      EXPECT_LT(after, full / 2);
    } else {
      EXPECT_GE(after, full / 2) << round << ": the slabs made again are kept idle";
      EXPECT_LE(after, full) << round;
    }
    size_t outside = 0;
    for (const auto& [p, gen] : made) {
      EXPECT_EQ(zub::sysmem_generation(p), 0u);
      EXPECT_EQ(sysmem_ptrsize(p), 0u);
      EXPECT_FALSE(zub::live_objects().is_live(p));
      outside += zub::arena_record_at(p) == nullptr;
    }
    if (round == 0) {
      EXPECT_GT(outside, count / 2) << "most blocks lay in slabs given back";
    }
    if (round == 0) {
      void* stale = nullptr;
      for (const auto& [p, gen] : made)
        if (!zub::arena_record_at(p)) stale = p;
      SystemLogCapture log;
      sysmem_freeptr(stale);
      EXPECT_EQ(log.finish(), bad_ptr_line(stale));
    }
    earlier = std::move(made);
  }
}

// The record blocks of slabs given back serve the later slabs of another class whose records
// fit them: a demand that comes after a larger one of another size takes no new record memory.
// The blocks of the slabs given back stay dead, and the later slabs hand out whole, live blocks.
TEST(SysmemPtr, RecordBlocksOfGivenBackSlabsServeLaterSlabsOfAnotherClass) {
  using namespace zub::arena_detail;
  constexpr size_t kFirst = 1900;  // sizes no other test makes
  constexpr size_t kLater = 2700;
  const unsigned first = kClassOf.of[(kFirst + 16 + 15) >> 4];
  const unsigned later = kClassOf.of[(kLater + 16 + 15) >> 4];
  auto record_block = [](unsigned k) {
    return (kGeometry.by_tag[k + 1].nslots * sizeof(zub::ArenaRecord) + 63) / 64 * 64;
  };
  ASSERT_NE(first, later);
  ASSERT_GE(record_block(first), record_block(later)) << "the first class's records fit";
  ASSERT_LE(record_block(first), 2 * record_block(later)) << "and are not wasted on the later";

  const size_t per_slab = kGeometry.by_tag[first + 1].nslots;
  std::vector<std::pair<void*, uint64_t>> made;
  for (size_t i = 0; i < 40 * per_slab; ++i) {
    void* p = sysmem_newptr(kFirst);
    ASSERT_NE(p, nullptr);
    made.emplace_back(p, zub::sysmem_generation(p));
  }
  const size_t full = zub::arena_slabs(kFirst + 16);
  for (const auto& [p, gen] : made) sysmem_freeptr(p);
  const size_t given_back = full - zub::arena_slabs(kFirst + 16);
  ASSERT_GT(given_back, 8u);

  const size_t records = zub::arena_stats().record_bytes;
  const size_t later_records = zub::arena_stats(kLater + 16).record_bytes;
  const size_t later_slabs = zub::arena_slabs(kLater + 16);
  const size_t count = 6 * size_t(kGeometry.by_tag[later + 1].nslots);
  std::vector<unsigned char*> again;
  for (size_t i = 0; i < count; ++i) {
    auto* p = static_cast<unsigned char*>(sysmem_newptr(kLater));
    ASSERT_NE(p, nullptr);
    std::memset(p, int(i) & 0xff, kLater);
    again.push_back(p);
  }
  EXPECT_GE(zub::arena_slabs(kLater + 16), later_slabs + 5) << "slabs were made";
  EXPECT_EQ(zub::arena_stats().record_bytes, records) << "with record blocks left waiting";
  EXPECT_EQ(zub::arena_stats(kLater + 16).record_bytes, later_records);
  for (size_t i = 0; i < count; ++i) {
    unsigned char* p = again[i];
    ASSERT_TRUE(p[0] == (i & 0xff) && p[kLater - 1] == (i & 0xff)) << i;
    ASSERT_EQ(sysmem_ptrsize(p), kLater);
    ASSERT_NE(zub::sysmem_generation(p), 0u);
  }
  for (const auto& [p, gen] : made) {
    EXPECT_FALSE(zub::live_blocks().is_same(p, gen));
    EXPECT_FALSE(zub::live_objects().is_live(p));
  }
  for (unsigned char* p : again) {
    sysmem_freeptr(p);
    EXPECT_EQ(zub::sysmem_generation(p), 0u);
  }
}

// The memory of slabs given back serves the next slabs of another class: a demand of one size
// that follows the freeing of another takes its slabs from the stretches just given back, each
// lying between slabs still in use, and hands out whole, live blocks there.
TEST(SysmemPtr, SlabsGivenBackServeTheNextSlabsOfAnotherClass) {
  using namespace zub::arena_detail;
  constexpr size_t kFirst = 1000;  // sizes no other test makes
  constexpr size_t kKept = 700;
  constexpr size_t kLater = 800;
  auto per_slab = [](size_t size) {
    return size_t(kGeometry.by_tag[kClassOf.of[(size + 16 + 15) >> 4] + 1].nslots);
  };
  // Slabs of the first size between slabs that stay in use.
  std::vector<std::pair<void*, uint64_t>> first;
  std::vector<void*> kept;
  for (int round = 0; round < 24; ++round) {
    for (size_t i = 0; i < per_slab(kFirst); ++i) {
      void* p = sysmem_newptr(kFirst);
      ASSERT_NE(p, nullptr);
      first.emplace_back(p, zub::sysmem_generation(p));
    }
    for (size_t i = 0; i < per_slab(kKept); ++i) kept.push_back(sysmem_newptr(kKept));
  }
  std::set<uintptr_t> first_slabs;
  for (const auto& [p, gen] : first) first_slabs.insert(slab_base(uintptr_t(p)));
  for (const auto& [p, gen] : first) sysmem_freeptr(p);
  std::vector<unsigned char*> later;
  for (size_t i = 0; i < 8 * per_slab(kLater); ++i) {
    auto* p = static_cast<unsigned char*>(sysmem_newptr(kLater));
    ASSERT_NE(p, nullptr);
    std::memset(p, int(i) & 0xff, kLater);
    later.push_back(p);
  }
  size_t reused = 0;
  std::set<uintptr_t> later_slabs;
  for (unsigned char* p : later) later_slabs.insert(slab_base(uintptr_t(p)));
  for (uintptr_t slab : later_slabs) reused += first_slabs.count(slab);
  EXPECT_GE(reused, later_slabs.size() / 2) << "the later slabs lie where the first ones were";
  for (size_t i = 0; i < later.size(); ++i) {
    ASSERT_TRUE(later[i][0] == (i & 0xff) && later[i][kLater - 1] == (i & 0xff)) << i;
    ASSERT_EQ(sysmem_ptrsize(later[i]), kLater);
  }
  // An address of the first blocks may hold a later block now: only that block is live there.
  for (const auto& [p, gen] : first) EXPECT_FALSE(zub::live_blocks().is_same(p, gen));
  for (unsigned char* p : later) sysmem_freeptr(p);
  for (void* p : kept) sysmem_freeptr(p);
}

// Memory that nothing uses goes back on request once enough of it waits: the idle slabs a class
// keeps beyond the few it always keeps, and the pages of the record blocks that slabs given back
// left waiting. The blocks that lay there stay dead, and slabs made afterwards (on those record
// blocks, whose pages went back) hand out whole, live blocks.
TEST(SysmemPtr, UnusedMemoryGoesBackOnceEnoughWaits) {
  using namespace zub::arena_detail;
  constexpr size_t kSize = 120;  // a class whose record blocks span whole pages
  const size_t per_slab = kGeometry.by_tag[kClassOf.of[(kSize + 16 + 15) >> 4] + 1].nslots;
  ASSERT_GE(per_slab * sizeof(zub::ArenaRecord), size_t(2 * 4096));
  std::vector<std::pair<void*, uint64_t>> made;
  for (size_t i = 0; i < 64 * per_slab; ++i) {
    void* p = sysmem_newptr(kSize);
    ASSERT_NE(p, nullptr);
    made.emplace_back(p, zub::sysmem_generation(p));
  }
  for (const auto& [p, gen] : made) sysmem_freeptr(p);
  const size_t waiting = zub::arena_unused_bytes();
  ASSERT_GT(waiting, 0u);
  EXPECT_EQ(zub::sysmem_release_unused(SIZE_MAX), 0u) << "too little waits: nothing is done";
  EXPECT_EQ(zub::arena_unused_bytes(), waiting);
  EXPECT_GE(zub::sysmem_release_unused(waiting), waiting);
  EXPECT_EQ(zub::arena_unused_bytes(), 0u);
  EXPECT_LE(zub::arena_stats(kSize + 16).idle_slabs, 2u);
  for (const auto& [p, gen] : made) {
    EXPECT_FALSE(zub::live_blocks().is_same(p, gen));
    EXPECT_EQ(zub::sysmem_generation(p), 0u);
  }
  std::vector<unsigned char*> again;
  for (size_t i = 0; i < 16 * per_slab; ++i) {
    auto* p = static_cast<unsigned char*>(sysmem_newptr(kSize));
    ASSERT_NE(p, nullptr);
    std::memset(p, int(i) & 0xff, kSize);
    again.push_back(p);
  }
  for (size_t i = 0; i < again.size(); ++i) {
    unsigned char* p = again[i];
    ASSERT_TRUE(p[0] == (i & 0xff) && p[kSize - 1] == (i & 0xff)) << i;
    ASSERT_EQ(sysmem_ptrsize(p), kSize);
    ASSERT_NE(zub::sysmem_generation(p), 0u);
  }
  for (const auto& [p, gen] : made) EXPECT_FALSE(zub::live_blocks().is_same(p, gen));
  for (unsigned char* p : again) sysmem_freeptr(p);
}

// Blocks made for objects hand back their slot's records with them; blocks too large for the
// arena have none. Either kind is an ordinary block afterwards.
TEST(SysmemPtr, NewptrRecordHandsBackTheSlotRecords) {
  for (size_t size : {size_t(1), size_t(40), size_t(4080), size_t(4081), size_t(100000)}) {
    zub::ArenaRecord* record = reinterpret_cast<zub::ArenaRecord*>(uintptr_t(1));
    void* p = zub::sysmem_newptr_record(size, &record);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(record, zub::arena_record_at(p)) << size;
    EXPECT_EQ(record != nullptr, size <= 4080) << size;
    EXPECT_EQ(sysmem_ptrsize(p), size);
    EXPECT_NE(zub::sysmem_generation(p), 0u);
    sysmem_freeptr(p);
    EXPECT_EQ(zub::sysmem_generation(p), 0u);
  }
  zub::ArenaRecord* record = nullptr;
  SystemLogCapture log;
  EXPECT_EQ(zub::sysmem_newptr_record(0, &record), nullptr);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(log.finish(), "");
}

// Blocks of every size, on both sides of the largest small block, carry their size and contents
// and end their life on free; addresses inside a live block are not blocks and free nothing.
TEST(SysmemPtr, SmallAndLargeBlocksKeepSizeContentAndLife) {
  const size_t sizes[] = {1, 15, 16, 17, 100, 240, 1008, 1024, 2000, 4080, 4081, 70000};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    auto* p = static_cast<unsigned char*>(sysmem_newptrclear(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(sysmem_ptrsize(p), size);
    uint32_t visible = 0;
    std::memcpy(&visible, p - 8, 4);
    EXPECT_EQ(visible, size);
    EXPECT_EQ(std::memcmp(p - 4, "GRAL", 4), 0);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xA5, size);

    SystemLogCapture log;
    std::vector<void*> inside = {p + 8, p - 16};
    if (size > 16) inside.push_back(p + 16);
    for (void* q : inside) sysmem_freeptr(q);
    std::string out = log.finish();
    std::string expected;
    for (void* q : inside) expected += bad_ptr_line(q);
    EXPECT_EQ(out, expected);
    ASSERT_TRUE(zub::live_blocks().is_live(p));
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0xA5) << i;

    uint64_t gen = zub::sysmem_generation(p);
    sysmem_freeptr(p);
    EXPECT_FALSE(zub::live_blocks().is_live(p));
    EXPECT_EQ(sysmem_ptrsize(p), 0u);
    void* again = sysmem_newptr(size);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(zub::live_blocks().is_same(p, gen)) << "a new block is a new life";
    sysmem_freeptr(again);
  }
}

struct ResizeCase {
  size_t from, to;
  bool clear;
};

TEST(SysmemPtr, ResizeKeepsTheCommonBytesAndAlwaysGivesUpTheOldBlock) {
  const ResizeCase cases[] = {{10, 100, false},  {100, 10, false},   {64, 64, false},
                              {10, 5000, true},   {300, 20, true},    {100, 110, true},
                              {4000, 5000, true}, {5000, 30, false},  {30, 3000, true},
                              {4080, 4081, false}, {4081, 4080, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    auto* p = static_cast<unsigned char*>(sysmem_newptr(c.from));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    uint64_t old_gen = zub::sysmem_generation(p);
    auto* q = static_cast<unsigned char*>(c.clear ? sysmem_resizeptrclear(p, c.to)
                                                  : sysmem_resizeptr(p, c.to));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(sysmem_ptrsize(q), c.to);
    EXPECT_FALSE(zub::live_blocks().is_same(p, old_gen)) << "the old block is gone";
    size_t common = std::min(c.from, c.to);
    for (size_t i = 0; i < common; ++i)
      ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    if (c.clear) {
      for (size_t i = common; i < c.to; ++i) ASSERT_EQ(q[i], 0) << i;
    }
    sysmem_freeptr(q);
  }
}

TEST(SysmemPtr, ResizeEdges) {
  // A null block is a plain allocation.
  void* fresh = sysmem_resizeptr(nullptr, 40);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(sysmem_ptrsize(fresh), 40u);
  // Size 0 frees the block and answers null.
  EXPECT_EQ(sysmem_resizeptr(fresh, 0), nullptr);
  EXPECT_FALSE(zub::live_blocks().is_live(fresh));
  // A block that is not live is reported, not read, and no new block pretends to hold it.
  SystemLogCapture log;
  void* again = sysmem_resizeptr(fresh, 80);
  std::string out = log.finish();
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(out, bad_ptr_line(fresh));
}

TEST(SysmemPtr, CopyptrHandlesOverlapSourceFirst) {
  char buf[] = "abcdefgh";
  sysmem_copyptr(buf, buf + 2, 5);  // source first, destination second
  EXPECT_STREQ(buf, "ababcdeh");
  sysmem_copyptr(buf + 2, buf, 5);
  EXPECT_STREQ(buf, "abcdedeh");
  sysmem_copyptr(nullptr, buf, 0);
}

// ---- handles ----

TEST(SysmemHandle, NewResizeLockAndFree) {
  char** h = sysmem_newhandleclear(8);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(sysmem_handlesize(h), 8);
  EXPECT_EQ(handle_bytes(h), std::string(8, '\0'));

  std::memcpy(*h, "12345678", 8);
  EXPECT_EQ(sysmem_resizehandle(h, 3), 0);
  EXPECT_EQ(handle_bytes(h), "123");
  EXPECT_EQ(sysmem_resizehandle(h, 100000), 0);
  EXPECT_EQ(sysmem_handlesize(h), 100000);
  EXPECT_EQ(std::string(*h, 3), "123") << "the data moves with its contents";

  EXPECT_EQ(sysmem_lockhandle(h, 1), 0);
  EXPECT_EQ(sysmem_lockhandle(h, 1), 128);
  EXPECT_EQ(sysmem_lockhandle(h, 0), 128);
  EXPECT_EQ(sysmem_lockhandle(h, 0), 0);
  // hlock and hunlock set the same lock state; either call twice changes nothing more.
  sysmem_hlock(h);
  sysmem_hlock(h);
  EXPECT_EQ(sysmem_lockhandle(h, 1), 128);
  sysmem_hunlock(h);
  EXPECT_EQ(sysmem_lockhandle(h, 0), 0);
  sysmem_hlock(h);
  sysmem_hunlock(h);
  sysmem_hunlock(h);
  EXPECT_EQ(sysmem_lockhandle(h, 0), 0);
  sysmem_freehandle(h);
  EXPECT_EQ(sysmem_handlesize(h), 0);
  sysmem_hlock(h);  // a freed handle is refused, not touched
  sysmem_hlock(nullptr);
  sysmem_hunlock(nullptr);
}

// A locked handle pins its data: it may shrink and grow back within what it has, but a growth
// that would move the data fails with the memory error and the size line.
TEST(SysmemHandle, LockedHandleNeverMoves) {
  char** h = sysmem_handle_of("abcdefgh");
  ASSERT_NE(h, nullptr);
  sysmem_hlock(h);
  char* pinned = *h;
  EXPECT_EQ(sysmem_resizehandle(h, 4), 0);
  EXPECT_EQ(sysmem_resizehandle(h, 8), 0);
  EXPECT_EQ(*h, pinned);
  SystemLogCapture log;
  int16_t err = sysmem_resizehandle(h, 1 << 20);
  std::string out = log.finish();
  EXPECT_EQ(err, SYSMEM_ERR_MEMFULL);
  EXPECT_EQ(out, "sysmem_resizehandle: allocsize 8 is not equal to requested size 1048576\n");
  EXPECT_EQ(*h, pinned);
  EXPECT_EQ(growhandle(h, 1 << 20), -1);
  sysmem_hunlock(h);
  EXPECT_EQ(growhandle(h, 1 << 20), 0);
  EXPECT_EQ(std::string(*h, 4), "abcd");
  disposhandle(h);
}

TEST(SysmemHandle, RefusedSizesAndHandles) {
  SystemLogCapture log;
  char** neg = sysmem_newhandle(-5);
  char** h = newhandle(4);
  int16_t err = sysmem_resizehandle(h, -1);
  sysmem_freehandle(h);
  sysmem_freehandle(h);  // twice
  int16_t gone = sysmem_resizehandle(h, 10);
  std::string out = log.finish();
  EXPECT_EQ(neg, nullptr);
  EXPECT_EQ(err, SYSMEM_ERR_SIZE);
  EXPECT_EQ(gone, SYSMEM_ERR_NILHANDLE);
  char bad[128];
  std::snprintf(bad, sizeof bad, "sysmem_freehandle: trying to free bad handle %p\n",
                static_cast<void*>(h));
  EXPECT_EQ(out, std::string("sysmem_newhandle: allocsize 0 is not equal to requested size -5\n") +
                     "sysmem_resizehandle: allocsize 4 is not equal to requested size -1\n" + bad);
}

struct HandleEdit {
  const char* what;
  std::string start;
  int op;  // 0 ptrandhand, 1 ptrbeforehand, 2 appendtextptrtohand, 3 nullterminatehandle
  const char* arg;
  std::string expect;
};

TEST(SysmemHandle, AppendInsertAndTerminate) {
  using namespace std::string_literals;
  const HandleEdit cases[] = {
      {"append bytes", "abc", 0, "de", "abcde"},
      {"insert before", "abc", 1, "xy", "xyabc"},
      {"insert into empty", "", 1, "xy", "xy"},
      {"text onto text keeps one terminator", "abc\0"s, 2, "def", "abcdef\0"s},
      {"text onto bytes adds its terminator", "abc", 2, "def", "abcdef\0"s},
      {"text onto empty handle", "", 2, "def", "def\0"s},
      {"empty text onto text", "abc\0"s, 2, "", "abc\0"s},
      {"terminate bytes", "abc", 3, nullptr, "abc\0"s},
      {"terminate empty", "", 3, nullptr, "\0"s},
      {"already terminated", "abc\0"s, 3, nullptr, "abc\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char** h = sysmem_handle_of(c.start);
    ASSERT_NE(h, nullptr);
    int32_t r = -2;
    switch (c.op) {
      case 0: r = sysmem_ptrandhand(c.arg, h, intptr_t(std::strlen(c.arg))); break;
      case 1: r = sysmem_ptrbeforehand(c.arg, h, intptr_t(std::strlen(c.arg))); break;
      case 2: r = sysmem_appendtextptrtohand(c.arg, h); break;
      case 3: r = sysmem_nullterminatehandle(h); break;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(handle_bytes(h), c.expect);
    sysmem_freehandle(h);
  }
}

TEST(SysmemHandle, EditsRefuseMissingArguments) {
  char** h = sysmem_handle_of("abc");
  EXPECT_EQ(sysmem_ptrandhand(nullptr, h, 2), -1);
  EXPECT_EQ(sysmem_ptrandhand("x", nullptr, 1), -1);
  EXPECT_EQ(sysmem_ptrandhand("x", h, 0), -1);
  EXPECT_EQ(sysmem_ptrbeforehand("x", h, -3), -1);
  EXPECT_EQ(sysmem_appendtextptrtohand(nullptr, h), -1);
  EXPECT_EQ(sysmem_appendtextptrtohand("x", nullptr), -1);
  EXPECT_EQ(sysmem_nullterminatehandle(nullptr), -1);
  EXPECT_EQ(handle_bytes(h), "abc");
  sysmem_freehandle(h);
}

// The bytes to add may be the handle's own, which move when it grows.
TEST(SysmemHandle, AddingTheHandlesOwnBytes) {
  char** h = sysmem_handle_of("abcdefgh");
  for (int i = 0; i < 12; ++i) ASSERT_EQ(sysmem_ptrandhand(*h, h, sysmem_handlesize(h)), 0);
  EXPECT_EQ(sysmem_handlesize(h), 8 << 12);
  EXPECT_EQ(std::string(*h + (8 << 12) - 8, 8), "abcdefgh");
  sysmem_freehandle(h);

  h = sysmem_handle_of("xyz");
  ASSERT_EQ(sysmem_ptrbeforehand(*h + 1, h, 2), 0);
  EXPECT_EQ(handle_bytes(h), "yzxyz");
  sysmem_freehandle(h);
}

// ---- legacy calls ----

TEST(SysmemLegacy, Getbytes) {
  zub::test::RecordingConsole console;
  EXPECT_EQ(getbytes(-1), nullptr);
  EXPECT_EQ(getbytes(0), nullptr);
  EXPECT_EQ(console.rows(),
            (std::vector<zub::test::ConsoleRow>{
                {1, nullptr, "getbytes: trying to alloc negative number of bytes"}}));
  void* p = getbytes(300);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(sysmem_ptrsize(p), 300u) << "getbytes hands out plain pointer blocks";
  freebytes(p, 12345);  // the size is ignored
  EXPECT_FALSE(zub::live_blocks().is_live(p));
}

struct Freed {
  std::vector<void*> seen;
};
Freed* g_freed = nullptr;
void record_free(void* x) { g_freed->seen.push_back(x); }

TEST(SysmemLegacy, FreerawCallsTheClassFreeFunctionOnLiveRecordsOnly) {
  Freed freed;
  g_freed = &freed;
  zubclass with{};
  with.free_fn = reinterpret_cast<method>(reinterpret_cast<void (*)()>(record_free));
  zubclass without{};

  auto* a = static_cast<object*>(sysmem_newptrclear(sizeof(object)));
  auto* b = static_cast<object*>(sysmem_newptrclear(sizeof(object)));
  auto* c = static_cast<object*>(sysmem_newptrclear(sizeof(object)));
  freeraw(a, &with);
  freeraw(b, &without);
  freeraw(c, nullptr);
  EXPECT_EQ(freed.seen, std::vector<void*>{a});
  for (void* p : {a, b, c}) EXPECT_FALSE(zub::live_blocks().is_live(p));

  SystemLogCapture log;
  freeraw(a, &with);  // already freed: reported, and its free function is not called again
  std::string out = log.finish();
  EXPECT_EQ(freed.seen.size(), 1u);
  EXPECT_EQ(out, bad_ptr_line(a));
  g_freed = nullptr;
}

}  // namespace
