// Hash tables of many slots shared by threads: their key index is changed by stores and
// removals in different slots at once, while other threads look keys up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/object.h"
#include "kernel/system/sysmem.h"
#include "tests/support/kernel_init.h"
#include "tests/support/threads.h"

namespace {

symbol* key(intptr_t k) {
  return reinterpret_cast<symbol*>(k * 16);
}

class HashtabThreadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
};

// Four threads each fill their own share of keys (far more keys than slots), remove every other
// one and store the rest again, while each also looks up the others' keys: lookups see a key's
// own value or nothing, and the table ends with exactly the kept keys in slot order.
TEST_F(HashtabThreadsTest, StoresRemovalsAndLookupsOnManyThreads) {
  constexpr int kThreads = 4;
  constexpr intptr_t kKeys = 12000;
  hashtab* x = hashtab_new(1999);
  std::atomic<bool> sane{true};
  zub::test::run_together(kThreads, [&](int t) {
    for (int round = 0; round < 2; ++round) {
      for (intptr_t k = 1 + t; k <= kKeys; k += kThreads) {
        hashtab_storelong(x, key(k), k);
        intptr_t other = 1 + (k * 7919) % kKeys;
        intptr_t v = 0;
        if (hashtab_lookuplong(x, key(other), &v) == ERR_NONE && v != other) sane = false;
      }
      for (intptr_t k = 1 + t; k <= kKeys; k += kThreads)
        if (k % 2 == 0 && hashtab_delete(x, key(k)) != ERR_NONE) sane = false;
    }
  });
  EXPECT_TRUE(sane.load());
  ASSERT_EQ(hashtab_getsize(x), kKeys / 2);
  std::vector<intptr_t> want;
  for (uint32_t slot = 0; slot < 1999; ++slot)
    for (intptr_t k = 1; k <= kKeys; k += 2)
      if (uint32_t(k * 16) % 1999 == slot) want.push_back(k);
  long n = 0;
  symbol** keys = nullptr;
  hashtab_getkeys(x, &n, &keys);
  ASSERT_EQ(n, long(want.size()));
  // Within a slot the threads' stores interleave: compare slot by slot as sets.
  std::vector<intptr_t> got;
  for (long i = 0; i < n; ++i) got.push_back(reinterpret_cast<intptr_t>(keys[i]) / 16);
  sysmem_freeptr(keys);
  for (size_t i = 0, j; i < want.size(); i = j) {
    uint32_t slot = uint32_t(want[i] * 16) % 1999;
    for (j = i; j < want.size() && uint32_t(want[j] * 16) % 1999 == slot;) ++j;
    std::vector<intptr_t> a(want.begin() + long(i), want.begin() + long(j));
    std::vector<intptr_t> b(got.begin() + long(i), got.begin() + long(j));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b) << "slot " << slot;
  }
  for (intptr_t k = 1; k <= kKeys; ++k) {
    intptr_t v = 0;
    EXPECT_EQ(hashtab_lookuplong(x, key(k), &v), k % 2 ? ERR_NONE : ERR_GENERIC) << k;
  }
  object_free(x);
}

// One thread replaces the values of a few keys, removes them and stores them again and changes
// their flags, while others read the same keys: a read finds the key absent or one of the
// values stored under it, with flags that were given to it, never a value of another key.
TEST_F(HashtabThreadsTest, ReadersSeeWholeValuesWhileTheirKeysChange) {
  constexpr intptr_t kKeys = 48;
  constexpr int kRounds = 1500;
  hashtab* x = hashtab_new(1999);
  std::atomic<bool> done{false};
  std::atomic<bool> sane{true};
  std::atomic<long> found{0};
  zub::test::run_together(4, [&](int t) {
    if (t == 0) {
      for (int round = 0; round < kRounds; ++round)
        for (intptr_t k = 1; k <= kKeys; ++k) {
          if ((k + round) % 5 == 0) {
            hashtab_delete(x, key(k));
          } else {
            hashtab_storelong(x, key(k), k * 100000 + round);
            hashtab_keyflags(x, key(k), round % 2 ? HASHTAB_NOFREE : HASHTAB_NOMESSAGES);
          }
        }
      done = true;
      return;
    }
    while (!done.load()) {
      for (intptr_t k = 1; k <= kKeys; ++k) {
        intptr_t v = 0;
        if (hashtab_lookuplong(x, key(k), &v) == ERR_NONE) {
          ++found;
          if (v / 100000 != k) sane = false;
        }
        void* p = nullptr;
        long flags = 0;
        if (hashtab_lookupflags(x, key(k), &p, &flags) == ERR_NONE &&
            (reinterpret_cast<intptr_t>(p) / 100000 != k ||
             (flags != HASHTAB_NOFREE && flags != HASHTAB_NOMESSAGES)))
          sane = false;
      }
    }
  });
  EXPECT_TRUE(sane.load());
  EXPECT_GT(found.load(), 0);
  for (intptr_t k = 1; k <= kKeys; ++k) {
    intptr_t v = 0;
    const bool kept = (k + kRounds - 1) % 5 != 0;
    EXPECT_EQ(hashtab_lookuplong(x, key(k), &v), kept ? ERR_NONE : ERR_GENERIC) << k;
    if (kept) {
      EXPECT_EQ(v, k * 100000 + kRounds - 1) << k;
    }
  }
  object_free(x);
}

// Threads store the same keys into fresh tables at once, so that each key's slot list is often
// made by one thread while another is storing the key into it: every key ends with one entry,
// holding one of the values stored under it. With and without the key index.
TEST_F(HashtabThreadsTest, SameKeysStoredAtOnceEndAsOneEntryEach) {
  constexpr int kThreads = 4;
  constexpr intptr_t kKeys = 600;
  for (long slots : {13L, 1999L}) {
    for (int round = 0; round < 20; ++round) {
      hashtab* x = hashtab_new(slots);
      zub::test::run_together(kThreads, [&](int t) {
        for (intptr_t k = 1; k <= kKeys; ++k) hashtab_storelong(x, key(k), k * 10 + t);
      });
      ASSERT_EQ(hashtab_getsize(x), kKeys) << slots;
      long n = 0;
      symbol** keys = nullptr;
      hashtab_getkeys(x, &n, &keys);
      std::vector<intptr_t> got;
      for (long i = 0; i < n; ++i) got.push_back(reinterpret_cast<intptr_t>(keys[i]) / 16);
      sysmem_freeptr(keys);
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got.size(), size_t(kKeys)) << slots;
      for (intptr_t k = 1; k <= kKeys; ++k) {
        ASSERT_EQ(got[size_t(k - 1)], k) << slots;
        intptr_t v = 0;
        ASSERT_EQ(hashtab_lookuplong(x, key(k), &v), ERR_NONE) << slots << " " << k;
        EXPECT_EQ(v / 10, k) << slots;
      }
      object_free(x);
    }
  }
}

}  // namespace
