// The live-address registry under real threads: racing removals, concurrent lives, lookups that
// race with changes and with rebuilds of the tables they walk, and the promise of `inspect`.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"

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

// A small fast generator, one per thread.
struct Rng {
  uint64_t x;
  explicit Rng(uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t below(uint32_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return uint32_t(x % n);
  }
};

// Lives of addresses that come once and never again, so that the tables fill up with dead
// addresses and are rebuilt (and old tables reused) over and over while the others work.
void churn(zub::LiveSet& set, const std::atomic<bool>& stop, uintptr_t base) {
  for (uintptr_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
    const void* p = fake(base + n);
    uint64_t g = set.add(p);
    set.remove(p, g);
  }
}

// Writers share the same addresses: they start lives, end them by generation or blindly, and
// leave some running, while readers look the addresses up and a third thread forces rebuilds.
// Whatever a reader sees must be a generation that some writer was given for that very address.
TEST(LiveSetThreads, ReadersSeeOnlyGenerationsTheAddressHad) {
  zub::LiveSet set;
  constexpr uint32_t kPool = 24;
  constexpr int kWriters = 3, kReaders = 2, kRounds = 40000;
  std::vector<std::vector<std::pair<uint32_t, uint64_t>>> given(kWriters), seen(kReaders);
  std::atomic<int> writing{kWriters}, readers_in{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  for (int w = 0; w < kWriters; ++w)
    pool.emplace_back([&, w] {
      // Writers start once the readers run (on two busy cores they might otherwise finish first).
      while (readers_in.load() < kReaders) std::this_thread::yield();
      Rng rng(uint64_t(w) + 1);
      for (int r = 0; r < kRounds; ++r) {
        uint32_t i = rng.below(kPool);
        uint64_t g = set.add(fake(i));
        given[w].emplace_back(i, g);
        switch (rng.below(3)) {
          case 0: set.remove(fake(i), g); break;  // fails when another writer began a new life
          case 1: set.remove(fake(i)); break;
          default: break;  // left live
        }
      }
      writing.fetch_sub(1);
    });
  for (int r = 0; r < kReaders; ++r)
    pool.emplace_back([&, r] {
      Rng rng(uint64_t(r) + 100);
      readers_in.fetch_add(1);
      // Reading on a little after the writers end still sees only generations the addresses had.
      // The reads after the end are counted from the moment the reader sees it: on a loaded
      // machine the writers can run their whole course while the readers wait for a core.
      for (int after = 0; after < 10000;) {
        const bool ended = writing.load() == 0;
        uint32_t i = rng.below(kPool);
        if (uint64_t g = set.generation(fake(i))) seen[r].emplace_back(i, g);
        if (ended) ++after;
      }
    });
  std::thread churner(churn, std::ref(set), std::cref(stop), uintptr_t(1) << 20);
  for (auto& th : pool) th.join();
  stop.store(true);
  churner.join();

  std::vector<std::set<uint64_t>> had(kPool);
  for (auto& log : given)
    for (auto [i, g] : log) {
      ASSERT_NE(g, 0u);
      had[i].insert(g);
    }
  size_t looked = 0;
  for (auto& log : seen)
    for (auto [i, g] : log) {
      ASSERT_TRUE(had[i].count(g)) << "address " << i << " never had generation " << g;
      ++looked;
    }
  EXPECT_GT(looked, 0u);
  for (uint32_t i = 0; i < kPool; ++i) set.remove(fake(i));
  EXPECT_EQ(set.size(), 0u);
}

// Each address has one writer that lives through it again and again; a reader that looks at it
// repeatedly must see its lives in the order they happened, never an ended life after a later
// one, even when its walk crosses a rebuild of the table.
TEST(LiveSetThreads, ReadersSeeTheLivesOfAnAddressInOrder) {
  zub::LiveSet set;
  constexpr uint32_t kPool = 32;
  constexpr int kWriters = 2, kReaders = 2, kRounds = 15000;
  std::vector<std::vector<uint64_t>> lives(kPool);  // each written by the address's own writer
  std::vector<std::vector<std::vector<uint64_t>>> seen(kReaders,
                                                       std::vector<std::vector<uint64_t>>(kPool));
  std::atomic<int> writing{kWriters}, lost{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  for (int w = 0; w < kWriters; ++w)
    pool.emplace_back([&, w] {
      Rng rng(uint64_t(w) + 7);
      for (int r = 0; r < kRounds; ++r) {
        uint32_t i = uint32_t(w) + kWriters * rng.below(kPool / kWriters);
        if (set.is_live(fake(i))) {
          if (set.remove(fake(i)) != lives[i].back()) lost.fetch_add(1);
        } else {
          lives[i].push_back(set.add(fake(i)));
        }
      }
      writing.fetch_sub(1);
    });
  for (int r = 0; r < kReaders; ++r)
    pool.emplace_back([&, r] {
      Rng rng(uint64_t(r) + 50);
      while (writing.load() > 0) {
        uint32_t i = rng.below(kPool);
        uint64_t g = set.generation(fake(i));
        if (g && (seen[r][i].empty() || seen[r][i].back() != g)) seen[r][i].push_back(g);
      }
    });
  std::thread churner(churn, std::ref(set), std::cref(stop), uintptr_t(1) << 20);
  for (auto& th : pool) th.join();
  stop.store(true);
  churner.join();

  EXPECT_EQ(lost.load(), 0) << "a writer's own life was ended under it";
  for (int r = 0; r < kReaders; ++r)
    for (uint32_t i = 0; i < kPool; ++i) {
      size_t at = 0;
      for (uint64_t g : seen[r][i]) {
        auto it = std::find(lives[i].begin() + long(at), lives[i].end(), g);
        ASSERT_NE(it, lives[i].end()) << "reader " << r << ", address " << i << ": generation "
                                      << g << " is unknown or out of order";
        at = size_t(it - lives[i].begin());
      }
    }
  for (uint32_t i = 0; i < kPool; ++i) set.remove(fake(i));
  EXPECT_EQ(set.size(), 0u);
}

// `inspect` and `remove_if` run their callback while the address is live and no other thread can
// end that life: a remover marks an address as freed only after its removal returned, and the
// callbacks must never find the mark, from the start of their run to its end.
TEST(LiveSetThreads, CallbacksRunWhileNoOneCanEndTheLife) {
  zub::LiveSet set;
  constexpr uint32_t kPool = 8;
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::atomic<bool>> freed(kPool);
  for (uint32_t i = 0; i < kPool; ++i) ASSERT_NE(set.add(fake(i)), 0u);
  struct Ctx {
    std::atomic<bool>* freed;
    std::atomic<int>* bad;
  };
  std::atomic<int> bad{0};
  auto check = [](const void*, void* c) {
    auto* ctx = static_cast<Ctx*>(c);
    for (int k = 0; k < 64; ++k)  // a while, for a remover to slip in if it could
      if (ctx->freed->load()) {
        ctx->bad->fetch_add(1);
        break;
      }
  };
  auto accept = [](const void* p, void* c) {
    auto* ctx = static_cast<Ctx*>(c);
    if (ctx->freed->load()) ctx->bad->fetch_add(1);
    return reinterpret_cast<uintptr_t>(p) % 3 != 0;  // some addresses refuse
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t)
    pool.emplace_back([&, t] {
      Rng rng(uint64_t(t) + 3);
      for (int r = 0; r < kRounds; ++r) {
        uint32_t i = rng.below(kPool);
        Ctx ctx{&freed[i], &bad};
        bool ended = false;
        switch (rng.below(3)) {
          case 0: set.inspect(fake(i), check, &ctx); break;
          case 1: ended = set.remove_if(fake(i), accept, &ctx) != 0; break;
          default: ended = set.remove(fake(i)) != 0; break;
        }
        if (ended) {  // this thread alone ended the life: it frees and hands out the address again
          freed[i].store(true);
          freed[i].store(false);
          EXPECT_NE(set.add(fake(i)), 0u);
        }
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(set.size(), kPool);
}

// The same promise for records marked live by hand, whose lives lie in words of their own:
// callbacks of `inspect`, `inspect_pinned` and `remove_if` never overlap the end of the life they
// run for, and lives given by `add` and by `add_pinned` go to the same word.
TEST(LiveSetThreads, PinnedCallbacksRunWhileNoOneCanEndTheLife) {
  zub::LiveSet set(zub::LiveSet::kLaneObjects);
  const size_t others = set.size();  // the process's live arena objects, which it counts too
  constexpr uint32_t kPool = 4;
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::atomic<bool>> freed(kPool);
  for (uint32_t i = 0; i < kPool; ++i) ASSERT_NE(set.add_pinned(fake(i)), 0u);
  struct Ctx {
    std::atomic<bool>* freed;
    std::atomic<int>* bad;
  };
  std::atomic<int> bad{0}, unpinned{0};
  auto check = [](const void*, void* c) {
    auto* ctx = static_cast<Ctx*>(c);
    for (int k = 0; k < 64; ++k)
      if (ctx->freed->load()) {
        ctx->bad->fetch_add(1);
        break;
      }
  };
  auto accept = [](const void*, void* c) {
    auto* ctx = static_cast<Ctx*>(c);
    if (ctx->freed->load()) ctx->bad->fetch_add(1);
    return true;
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t)
    pool.emplace_back([&, t] {
      Rng rng(uint64_t(t) + 11);
      for (int r = 0; r < kRounds; ++r) {
        uint32_t i = rng.below(kPool);
        Ctx ctx{&freed[i], &bad};
        bool ended = false;
        uint64_t gen = 0;
        switch (rng.below(4)) {
          case 0: set.inspect(fake(i), check, &ctx); break;
          case 1:
            if (!set.inspect_pinned(fake(i), check, &ctx, &gen)) unpinned.fetch_add(1);
            break;
          case 2: ended = set.remove_if(fake(i), accept, &ctx) != 0; break;
          default: ended = set.remove(fake(i)) != 0; break;
        }
        if (ended) {
          freed[i].store(true);
          freed[i].store(false);
          EXPECT_NE(r % 2 ? set.add(fake(i)) : set.add_pinned(fake(i)), 0u);
        }
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(unpinned.load(), 0);
  EXPECT_EQ(set.size(), others + kPool);
}

// The object registry keeps a word with each life of an arena address; readers without any lock
// must read the word of the very life whose generation they got back, while a writer keeps
// giving the address new lives (each with its generation as its word) and ending them.
TEST(LiveSetThreads, ArenaPayloadsAreReadWithTheirOwnLife) {
  zub::LiveSet& objects = zub::live_objects();
  constexpr int kAddresses = 8, kReaders = 3, kRounds = 20000;
  std::vector<void*> blocks(kAddresses);
  for (auto& b : blocks) {
    b = sysmem_newptr(32);
    ASSERT_NE(b, nullptr);
  }
  // Lives of an arena address are numbered one after the other: the writer knows the next.
  std::vector<uint64_t> last(kAddresses);
  for (size_t i = 0; i < blocks.size(); ++i) {
    last[i] = objects.add(blocks[i], 0);
    objects.remove(blocks[i]);
  }
  std::atomic<bool> writing{true};
  std::atomic<int> mismatched{0}, seen_live{0}, readers_in{0};
  std::vector<std::thread> pool;
  pool.emplace_back([&] {
    // The writer starts once every reader runs, and goes on until some reader has caught a life
    // (a busy machine may not schedule the readers in time otherwise).
    while (readers_in.load() < kReaders) std::this_thread::yield();
    for (int r = 0; r < kRounds || (seen_live.load() == 0 && r < 100 * kRounds); ++r) {
      size_t i = size_t(r % kAddresses);
      if (objects.is_live(blocks[i])) {
        if (objects.remove(blocks[i]) != last[i]) mismatched.fetch_add(1);
        continue;
      }
      uint64_t expected = last[i] + 1;
      last[i] = objects.add(blocks[i], uintptr_t(expected) << 2);
      if (last[i] != expected) mismatched.fetch_add(1);
    }
    writing.store(false);
  });
  for (int r = 0; r < kReaders; ++r)
    pool.emplace_back([&, r] {
      size_t i = size_t(r);
      readers_in.fetch_add(1);
      while (writing.load()) {
        uintptr_t word = 0;
        uint64_t gen = objects.generation(blocks[i % kAddresses], &word);
        if (gen) {
          seen_live.fetch_add(1, std::memory_order_relaxed);
          if (word != uintptr_t(gen) << 2) mismatched.fetch_add(1);
        }
        ++i;
      }
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(mismatched.load(), 0);
  EXPECT_GT(seen_live.load(), 0);
  for (void* b : blocks) {
    objects.remove(b);
    sysmem_freeptr(b);
  }
}

}  // namespace
