// Linked lists shared by threads: a walk releases the list's mutex around each callback, so
// other threads append and walk meanwhile; removals made by one thread's walk never pull an
// element from under another thread's walk.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/object.h"
#include "tests/support/kernel_init.h"
#include "tests/support/threads.h"

namespace {

using zub::to_method;

void* word(intptr_t w) {
  return reinterpret_cast<void*>(w);
}

struct Tally {
  int64_t visits = 0;
  intptr_t last = 0;
  bool ordered = true;
};

void* tally(void* o, Tally* t) {
  intptr_t v = reinterpret_cast<intptr_t>(o);
  if (v <= t->last) t->ordered = false;
  t->last = v;
  ++t->visits;
  return nullptr;
}

class LinklistThreadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zub::test::init_kernel(); }
};

TEST_F(LinklistThreadsTest, OneThreadAppendsWhileAnotherWalks) {
  constexpr int kStart = 100;
  constexpr int kAppended = 3000;
  linklist* x = linklist_new();
  linklist_flags(x, LINKLIST_KEEP);
  for (intptr_t i = 1; i <= kStart; ++i) linklist_append(x, word(i));

  std::atomic<bool> done{false};
  std::thread appender([&] {
    for (intptr_t i = kStart + 1; i <= kStart + kAppended; ++i) linklist_append(x, word(i));
    done.store(true);
  });
  int walks = 0;
  int64_t previous = 0;
  bool ordered = true;
  bool growing = true;
  while (!done.load() || walks < 2) {
    Tally t;
    linklist_funall(x, to_method(&tally), &t);
    ordered = ordered && t.ordered;
    growing = growing && t.visits >= previous && t.visits >= kStart;
    previous = t.visits;
    ++walks;
  }
  appender.join();
  EXPECT_TRUE(ordered);
  EXPECT_TRUE(growing);
  EXPECT_EQ(linklist_getsize(x), kStart + kAppended);
  EXPECT_EQ(linklist_isiterating(x), 0);
  object_free(x);
}

// Threads that lock a fresh list at the same moment, so that some of them wait in the system for
// the holder: no append is lost and the mutex ends free.
TEST_F(LinklistThreadsTest, ThreadsLockingAFreshListAtOnceLoseNoAppend) {
  constexpr int kThreads = 4;
  constexpr intptr_t kEach = 200;
  for (int round = 0; round < 50; ++round) {
    linklist* x = linklist_new();
    linklist_flags(x, LINKLIST_KEEP);
    zub::test::run_together(kThreads, [&](int t) {
      for (intptr_t i = 1; i <= kEach; ++i) linklist_append(x, word(t * kEach + i));
    });
    ASSERT_EQ(linklist_getsize(x), kThreads * kEach) << round;
    ASSERT_EQ(x->lock, 0u);
    object_free(x);
  }
}

// Each walk takes out the element it visits. With two threads walking at once, one thread's
// visited element is often the other's next step: that element must wait for the sweep.
void* take_out(void* o, linklist* x) {
  linklist_chuckobject(x, o);
  return nullptr;
}

TEST_F(LinklistThreadsTest, OverlappingWalksRemovingTheirElements) {
  constexpr int kRounds = 200;
  constexpr intptr_t kElements = 200;
  for (int round = 0; round < kRounds; ++round) {
    linklist* x = linklist_new();
    linklist_flags(x, LINKLIST_KEEP);
    for (intptr_t i = 1; i <= kElements; ++i) linklist_append(x, word(i));
    std::thread other([x] { linklist_funall(x, to_method(&take_out), x); });
    linklist_funall(x, to_method(&take_out), x);
    other.join();
    ASSERT_EQ(linklist_getsize(x), 0) << round;
    ASSERT_EQ(linklist_isiterating(x), 0);
    object_free(x);
  }
}

// A table's slot lists lock themselves: two threads storing the same new keys at once end with
// one entry per key, and lookups meanwhile see either nothing or a stored value.
TEST_F(LinklistThreadsTest, TwoThreadsStoringTheSameKeysInATable) {
  constexpr intptr_t kKeys = 2000;
  hashtab* x = hashtab_new(17);
  auto store_all = [x](intptr_t base) {
    for (intptr_t k = 1; k <= kKeys; ++k)
      hashtab_storelong(x, reinterpret_cast<symbol*>(k), base + k);
  };
  std::thread a(store_all, 0);
  std::thread b(store_all, 100000);
  bool sane = true;
  for (intptr_t k = 1; k <= kKeys; ++k) {
    intptr_t v = 0;
    if (hashtab_lookuplong(x, reinterpret_cast<symbol*>(k), &v) == 0)
      sane = sane && (v == k || v == 100000 + k);
  }
  a.join();
  b.join();
  EXPECT_TRUE(sane);
  EXPECT_EQ(hashtab_getsize(x), kKeys);
  object_free(x);
}

}  // namespace
