// The registry of live addresses answers liveness and identity without touching the addresses.
#include "kernel/system/liveness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "kernel/system/sysmem.h"

namespace {

// Addresses that are never dereferenced: the registry must not read what it records.
const void* fake(uintptr_t n, uintptr_t stride = 16) {
  return reinterpret_cast<const void*>(0x100000 + n * stride);
}

TEST(LiveSet, LifeAndGenerationsOfOneAddress) {
  zub::LiveSet set;
  const void* p = fake(1);
  EXPECT_FALSE(set.is_live(p));
  EXPECT_EQ(set.remove(p), 0u) << "an address never added is not live";

  uint64_t first = set.add(p);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(set.generation(p), first);
  EXPECT_TRUE(set.is_same(p, first));

  EXPECT_EQ(set.remove(p), first);
  EXPECT_FALSE(set.is_live(p));
  EXPECT_EQ(set.remove(p), 0u) << "a second removal finds nothing";

  // The address is handed out again: it is live, but not the one the old generation named.
  uint64_t second = set.add(p);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_TRUE(set.is_live(p));
  EXPECT_FALSE(set.is_same(p, first));
  EXPECT_FALSE(set.remove(p, first)) << "a stale generation must not end the new life";
  EXPECT_TRUE(set.remove(p, second));
  EXPECT_EQ(set.size(), 0u);
}

TEST(LiveSet, NullIsNeverLive) {
  zub::LiveSet set;
  EXPECT_EQ(set.add(nullptr), 0u);
  EXPECT_FALSE(set.is_live(nullptr));
  EXPECT_EQ(set.remove(nullptr), 0u);
  EXPECT_FALSE(set.is_same(nullptr, 0));
  EXPECT_FALSE(set.is_same(fake(3), 0)) << "generation 0 names nothing";
}

TEST(LiveSet, RemoveIfAndInspectRunOnlyForLiveAddresses) {
  zub::LiveSet set;
  const void* p = fake(7);
  int calls = 0;
  auto count = [](const void*, void* ctx) { ++*static_cast<int*>(ctx); };
  EXPECT_EQ(set.inspect(p, count, &calls), 0u);
  EXPECT_EQ(calls, 0);

  uint64_t gen = set.add(p);
  EXPECT_EQ(set.inspect(p, count, &calls), gen);
  EXPECT_EQ(calls, 1);

  bool refused = false;
  auto no = [](const void*, void*) { return false; };
  auto yes = [](const void*, void*) { return true; };
  EXPECT_EQ(set.remove_if(p, no, nullptr, &refused), 0u);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(set.is_live(p)) << "a refused removal keeps the address live";
  EXPECT_EQ(set.remove_if(p, yes, nullptr, &refused), gen);
  EXPECT_FALSE(refused);
  EXPECT_EQ(set.remove_if(p, yes, nullptr, &refused), 0u);
  EXPECT_FALSE(refused) << "not live is not a refusal";
}

// Many addresses laid out like blocks of a few size classes, removed in an interleaved order:
// growing, shrinking and closing the gaps of the probe runs must never lose or invent a member.
TEST(LiveSet, ManyAddressesSurviveGrowthShrinkingAndRemovals) {
  zub::LiveSet set;
  for (uintptr_t stride : {16u, 64u, 4096u}) {
    SCOPED_TRACE(stride);
    constexpr uintptr_t n = 20000;
    std::vector<uint64_t> gens(n);
    for (uintptr_t i = 0; i < n; ++i) {
      gens[i] = set.add(fake(i, stride));
      ASSERT_NE(gens[i], 0u);
    }
    EXPECT_EQ(set.size(), n);
    for (uintptr_t i = 0; i < n; i += 3) ASSERT_EQ(set.remove(fake(i, stride)), gens[i]);
    for (uintptr_t i = 0; i < n; ++i)
      ASSERT_EQ(set.generation(fake(i, stride)), i % 3 == 0 ? 0u : gens[i]) << i;
    for (uintptr_t i = 0; i < n; ++i) {
      if (i % 3 != 0) {
        ASSERT_EQ(set.remove(fake(i, stride)), gens[i]) << i;
      }
    }
    EXPECT_EQ(set.size(), 0u);
    for (uintptr_t i = 0; i < n; ++i) ASSERT_FALSE(set.is_live(fake(i, stride)));
  }
}

// Dead addresses keep their place until the registry is rebuilt without them. A long stream of
// addresses that live once and never come back forces many rebuilds, some into tables that were
// used before: the addresses that stay live must keep their generation through all of them, and
// an address that comes back after its record was dropped must not get an old generation again.
TEST(LiveSet, RebuildsKeepLiveAddressesAndNeverRepeatAGeneration) {
  zub::LiveSet set;
  constexpr uintptr_t kKept = 500;
  std::vector<uint64_t> kept(kKept);
  for (uintptr_t i = 0; i < kKept; ++i) {
    kept[i] = set.add(fake(i, 32));
    ASSERT_NE(kept[i], 0u);
  }
  // One address lives and dies over and over between the rebuilds; every life is new.
  const void* back = fake(1000000, 32);
  std::set<uint64_t> lives;
  uintptr_t next = 2000000;
  for (int round = 0; round < 200; ++round) {
    uint64_t g = set.add(back);
    ASSERT_TRUE(lives.insert(g).second) << "generation " << g << " given twice";
    ASSERT_EQ(set.remove(back), g);
    for (int i = 0; i < 400; ++i, ++next) {
      const void* once = fake(next, 32);
      uint64_t gen = set.add(once);
      ASSERT_NE(gen, 0u);
      ASSERT_TRUE(set.remove(once, gen));
    }
    ASSERT_EQ(set.size(), kKept);
  }
  for (uintptr_t i = 0; i < kKept; ++i) ASSERT_EQ(set.generation(fake(i, 32)), kept[i]) << i;
  EXPECT_FALSE(set.is_live(back));
  for (uintptr_t i = 2000000; i < next; i += 97) ASSERT_FALSE(set.is_live(fake(i, 32))) << i;
  for (uintptr_t i = 0; i < kKept; ++i) ASSERT_TRUE(set.remove(fake(i, 32), kept[i]));
  EXPECT_EQ(set.size(), 0u);
}

// Recording an address that is still live starts a new life in place of the old one.
TEST(LiveSet, AddingALiveAddressAgainGivesItANewLife) {
  zub::LiveSet set;
  const void* p = fake(5);
  uint64_t first = set.add(p);
  uint64_t second = set.add(p);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_EQ(set.size(), 1u) << "still one live address";
  EXPECT_FALSE(set.is_same(p, first));
  EXPECT_FALSE(set.remove(p, first));
  EXPECT_EQ(set.remove(p), second);
  EXPECT_EQ(set.size(), 0u);
}

TEST(LiveSet, ProcessRegistriesAreSeparate) {
  // An object lives at the address of its memory block: both registries record it on their own.
  int x = 0;
  uint64_t gen = zub::live_objects().add(&x);
  ASSERT_NE(gen, 0u);
  EXPECT_FALSE(zub::live_blocks().is_live(&x));
  EXPECT_FALSE(zub::live_handles().is_live(&x));
  EXPECT_TRUE(zub::live_objects().remove(&x, gen));
}

// Small blocks live in the block arena, whose records the process's registries keep in the slab
// headers: every call behaves as for any other address, and the object registry reads back the
// word kept with each life (elsewhere it reads back 0).
TEST(LiveSet, ArenaAddressesBehaveAsAnyOtherAndKeepTheirPayload) {
  zub::LiveSet& objects = zub::live_objects();
  void* block = sysmem_newptr(40);
  ASSERT_NE(block, nullptr);
  size_t before = objects.size();
  uintptr_t payload = 1;
  EXPECT_EQ(objects.generation(block, &payload), 0u);
  EXPECT_EQ(payload, 0u);

  uint64_t first = objects.add(block, 0x1230);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(objects.size(), before + 1);
  EXPECT_EQ(objects.generation(block, &payload), first);
  EXPECT_EQ(payload, 0x1230u);
  uint64_t second = objects.add(block, 0x4560);  // a live address gets a new life
  EXPECT_NE(second, first);
  EXPECT_EQ(objects.size(), before + 1);
  EXPECT_EQ(objects.generation(block, &payload), second);
  EXPECT_EQ(payload, 0x4560u);
  EXPECT_FALSE(objects.remove(block, first));

  int calls = 0;
  auto count = [](const void*, void* ctx) { ++*static_cast<int*>(ctx); };
  EXPECT_EQ(objects.inspect(block, count, &calls), second);
  bool refused = false;
  EXPECT_EQ(objects.remove_if(
                block, [](const void*, void*) { return false; }, nullptr, &refused),
            0u);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(objects.is_same(block, second));
  EXPECT_EQ(objects.remove_if(
                block, [](const void*, void* ctx) { return ++*static_cast<int*>(ctx) > 0; }, &calls),
            second);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(objects.size(), before);
  EXPECT_EQ(objects.remove(block), 0u);
  EXPECT_EQ(objects.inspect(block, count, &calls), 0u);
  EXPECT_EQ(calls, 2);

  // The block's own life is apart from the object's.
  EXPECT_TRUE(zub::live_blocks().is_live(block));
  uint64_t block_gen = zub::sysmem_generation(block);
  sysmem_freeptr(block);
  EXPECT_FALSE(zub::live_blocks().is_same(block, block_gen));

  // Outside the arena the payload is not kept.
  int x = 0;
  uint64_t gen = objects.add(&x, 0x789);
  EXPECT_EQ(objects.generation(&x, &payload), gen);
  EXPECT_EQ(payload, 0u);
  EXPECT_TRUE(objects.remove(&x, gen));
}

// A slot's records are found from its address by arithmetic on its slab's class and the record
// block its map entry names: for every class and every byte of a slab, an address has records
// exactly when a slot starts there, and they are that slot's. Slots stay clear of the C
// library's word after a slab. (Pure arithmetic on made-up addresses: nothing is read.)
TEST(LiveSet, ArenaRecordsOfEveryOffsetOfEverySlabClass) {
  using namespace zub::arena_detail;
  const uintptr_t base = uintptr_t(7) << kSlabBits;
  const uintptr_t records = uintptr_t(3) << 40;
  for (unsigned k = 0; k < kClasses; ++k) {
    const Geometry& g = kGeometry.by_tag[k + 1];
    const uint32_t size = kSizes[k];
    ASSERT_GE(g.nslots, 1u) << size;
    ASSERT_LE(g.data_offset + uint64_t(g.nslots) * size, kSlabAskBytes) << size;
    ASSERT_GE(g.data_offset, sizeof(SlabHead)) << size;
    int found = 0;
    for (uintptr_t off = 0; off < kSlabBytes; ++off) {
      const zub::ArenaRecord* r = record_in_slab(base + off, records | (k + 1));
      const bool slot = off >= g.data_offset && (off - g.data_offset) % size == 0 &&
                        (off - g.data_offset) / size < g.nslots;
      ASSERT_EQ(r != nullptr, slot) << "size " << size << " offset " << off;
      if (!slot) continue;
      ++found;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(r),
                records + (off - g.data_offset) / size * sizeof(zub::ArenaRecord));
    }
    EXPECT_EQ(found, int(g.nslots)) << size;
  }
}

// Object checks of addresses around a live object in the arena: only the object's own address
// is live; null, tiny and unaligned addresses, and the block's start, are not.
TEST(LiveSet, ObjectChecksAnswerOnlyForTheObjectsOwnAddress) {
  void* block = sysmem_newptr(40);
  ASSERT_NE(block, nullptr);
  ASSERT_NE(zub::live_objects().add(block, 0x1230), 0u);
  uintptr_t payload = 0;
  EXPECT_TRUE(zub::object_live_payload(block, &payload));
  EXPECT_EQ(payload, 0x1230u);
  const uintptr_t a = reinterpret_cast<uintptr_t>(block);
  for (uintptr_t p : {uintptr_t(0), uintptr_t(1), uintptr_t(15), uintptr_t(16), a - 16, a - 1,
                      a + 1, a + 8, a + 16})
    EXPECT_FALSE(zub::object_live_payload(reinterpret_cast<const void*>(p), &payload)) << p - a;
  zub::live_objects().remove(block);
  EXPECT_FALSE(zub::object_live_payload(block, &payload));
  sysmem_freeptr(block);
}

// Callers that hold a slot's records already pass them: the lives and payloads are the same as
// when the registry looks the records up, in either registry.
TEST(LiveSet, ArenaCallsWithTheRecordsAtHandMatchTheLookedUpOnes) {
  void* block = sysmem_newptr(40);
  ASSERT_NE(block, nullptr);
  zub::ArenaRecord* record = zub::arena_record_at(block);
  ASSERT_NE(record, nullptr);
  zub::LiveSet& objects = zub::live_objects();

  uint64_t first = objects.add_new(block, 0x1230, record);
  ASSERT_NE(first, 0u);
  uintptr_t payload = 0;
  EXPECT_EQ(objects.generation(block, &payload), first);
  EXPECT_EQ(payload, 0x1230u);
  uint64_t second = objects.add_new(block, 0x4560, record);  // still live: a new life
  EXPECT_GT(second, first);
  EXPECT_EQ(objects.generation(block, &payload), second);
  EXPECT_EQ(payload, 0x4560u);

  bool refused = false;
  EXPECT_EQ(objects.remove_if(
                block, [](const void*, void*) { return false; }, nullptr, &refused, record),
            0u);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(objects.is_same(block, second));
  EXPECT_EQ(objects.remove_if(block, nullptr, nullptr, &refused, record), second);
  EXPECT_FALSE(refused);
  EXPECT_FALSE(objects.is_live(block));
  EXPECT_EQ(objects.remove_if(block, nullptr, nullptr, &refused, record), 0u);
  EXPECT_FALSE(refused) << "not live: nothing to refuse";

  // The block's own life, in the other registry, was never touched.
  uint64_t block_gen = zub::sysmem_generation(block);
  EXPECT_NE(block_gen, 0u);
  EXPECT_EQ(zub::live_blocks().remove_if(block, nullptr, nullptr, nullptr, record), block_gen);
  EXPECT_EQ(zub::live_blocks().add_new(block, 0, record), block_gen + 1);
  sysmem_freeptr(block);
  EXPECT_FALSE(zub::live_blocks().is_live(block));
}

// A slot handed out again is a new life of its address: no generation comes back.
TEST(LiveSet, ArenaSlotsReusedGetNewGenerations) {
  std::set<std::pair<void*, uint64_t>> seen;
  std::vector<void*> blocks;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 100; ++i) {
      void* p = sysmem_newptr(24);
      ASSERT_NE(p, nullptr);
      uint64_t gen = zub::sysmem_generation(p);
      ASSERT_NE(gen, 0u);
      EXPECT_TRUE(seen.insert({p, gen}).second) << "a life of " << p << " came back";
      blocks.push_back(p);
    }
    for (void* p : blocks) sysmem_freeptr(p);
    for (void* p : blocks) EXPECT_FALSE(zub::live_blocks().is_live(p));
    blocks.clear();
  }
}

// Records marked live by hand keep their lives in words of their own (the first few of them),
// read before the tables: every call must answer for them exactly as for any address, and an
// address that cannot get a word, or whose life the table already holds, stays in the table.
TEST(LiveSet, PinnedAddressesAnswerAsAnyOther) {
  // A registry of this lane also counts the process's live arena objects: sizes are compared
  // with the count before.
  zub::LiveSet set(zub::LiveSet::kLaneObjects);
  const size_t others = set.size();
  constexpr uintptr_t kAddresses = 24;  // more than get a word of their own
  auto count = [](const void*, void* ctx) { ++*static_cast<int*>(ctx); };
  auto no = [](const void*, void*) { return false; };
  auto yes = [](const void*, void*) { return true; };
  size_t pinned = 0;
  for (uintptr_t i = 0; i < kAddresses; ++i) {
    SCOPED_TRACE(i);
    const void* p = fake(i, 48);
    uint64_t first = set.add_pinned(p);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(set.generation(p), first);
    uint64_t seen = 0;
    int calls = 0;
    if (set.inspect_pinned(p, count, &calls, &seen)) {
      ++pinned;
      EXPECT_EQ(seen, first);
      EXPECT_EQ(calls, 1);
    }
    uint64_t second = set.add_pinned(p);
    EXPECT_NE(second, first) << "marked again: a new life";
    EXPECT_FALSE(set.is_same(p, first));
    EXPECT_FALSE(set.remove(p, first)) << "a stale generation must not end the new life";
    calls = 0;
    EXPECT_EQ(set.inspect(p, count, &calls), second);
    EXPECT_EQ(calls, 1);
    bool refused = false;
    EXPECT_EQ(set.remove_if(p, no, nullptr, &refused), 0u);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(set.is_same(p, second));
    EXPECT_EQ(set.remove_if(p, yes, nullptr, &refused), second);
    EXPECT_FALSE(set.is_live(p));
    calls = 0;
    EXPECT_EQ(set.inspect(p, count, &calls), 0u);
    EXPECT_EQ(set.remove(p), 0u);
    EXPECT_EQ(calls, 0);
    // A plain add of a pinned address gives it a life in its own word all the same.
    uint64_t third = set.add(p);
    EXPECT_TRUE(set.is_same(p, third));
    EXPECT_EQ((std::set<uint64_t>{first, second, third}.size()), 3u) << "each life its own";
  }
  EXPECT_GT(pinned, 0u);
  EXPECT_LT(pinned, kAddresses);
  EXPECT_EQ(set.size(), others + kAddresses);
  for (uintptr_t i = 0; i < kAddresses; ++i) {
    uint64_t g = set.generation(fake(i, 48));
    EXPECT_EQ(set.remove(fake(i, 48)), g);
    uint64_t seen = 1;
    int calls = 0;
    if (set.inspect_pinned(fake(i, 48), count, &calls, &seen)) {
      EXPECT_EQ(seen, 0u);
    }
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(set.size(), others);

  // Lives the table held before keep their generations apart from the pinned ones, and a table
  // life still going on is not moved.
  zub::LiveSet fresh(zub::LiveSet::kLaneObjects);
  const void* q = fake(1000, 48);
  uint64_t in_table = fresh.add(q);
  uint64_t again = fresh.add_pinned(q);
  uint64_t seen = 0;
  EXPECT_FALSE(fresh.inspect_pinned(q, nullptr, nullptr, &seen)) << "its life was in the table";
  EXPECT_NE(again, in_table);
  EXPECT_EQ(fresh.remove(q), again);
  uint64_t pinned_life = fresh.add_pinned(q);
  EXPECT_TRUE(fresh.inspect_pinned(q, nullptr, nullptr, &seen));
  EXPECT_EQ(seen, pinned_life);
  EXPECT_FALSE(fresh.is_same(q, in_table));
  EXPECT_FALSE(fresh.is_same(q, again));
  EXPECT_EQ(fresh.remove(q), pinned_life);

  // Registries without records of objects keep no words: pinning is a plain add there.
  zub::LiveSet plain;
  uint64_t g = plain.add_pinned(q);
  EXPECT_TRUE(plain.is_same(q, g));
  EXPECT_FALSE(plain.inspect_pinned(q, nullptr, nullptr, &seen));
  EXPECT_EQ(plain.add_pinned(nullptr), 0u);
}

}  // namespace
