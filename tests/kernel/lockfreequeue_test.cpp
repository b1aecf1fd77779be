// The lock-free hand-off ring: shapes, order, full and empty answers, the in-progress answers,
// counters that wrap, and resizing.
#include "kernel/system/lockfreequeue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/recording_console.h"

namespace {

struct RingGuard {
  lockfreequeue* x;
  explicit RingGuard(lockfreequeue* r) : x(r) {}
  ~RingGuard() { lockfreequeue_free(x); }
  RingGuard(const RingGuard&) = delete;
  RingGuard& operator=(const RingGuard&) = delete;
};

TEST(Ring, NewRoundsItsShapeUpToPowersOfTwo) {
  struct Case {
    long count, size;
    uint32_t capacity;
    size_t elemsize;
  };
  const Case cases[] = {
      {0, 0, 32, 4},  {1, -3, 32, 4}, {2, 1, 2, 1},   {5, 3, 8, 4},
      {32, 8, 32, 8}, {33, 5, 64, 8}, {1000, 16, 1024, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.size));
    lockfreequeue* x = lockfreequeue_new(c.count, c.size);
    ASSERT_NE(x, nullptr);
    RingGuard g(x);
    EXPECT_EQ(x->capacity, c.capacity);
    EXPECT_EQ(x->capacity2, c.capacity * 2);
    EXPECT_EQ(x->elemsize, c.elemsize);
    EXPECT_EQ(x->write.load(), 0u);
    EXPECT_EQ(x->read.load(), 0u);
  }
}

TEST(Ring, ARingTooLargeIsRefusedWithAnError) {
  zub::test::RecordingConsole console;
  EXPECT_EQ(lockfreequeue_new(1L << 40, 4), nullptr);
  EXPECT_EQ(lockfreequeue_new(1 << 20, 1 << 20), nullptr);
  EXPECT_TRUE(console.has(1, "lockfreequeue_new: a ring of 1099511627776 elements of 4 bytes is "
                             "too large"));
}

TEST(Ring, PushAndPopKeepOrderAndReportFullAndEmpty) {
  RingGuard g(lockfreequeue_new(4, sizeof(int32_t)));
  lockfreequeue* x = g.x;
  int32_t v = 0;
  EXPECT_EQ(lockfreequeue_pop(x, &v), 1);
  for (int32_t i = 1; i <= 4; ++i) EXPECT_EQ(lockfreequeue_push(x, &i), 0);
  int32_t extra = 5;
  EXPECT_EQ(lockfreequeue_push(x, &extra), 1);
  for (int32_t i = 1; i <= 4; ++i) {
    ASSERT_EQ(lockfreequeue_pop(x, &v), 0);
    EXPECT_EQ(v, i);
  }
  EXPECT_EQ(lockfreequeue_pop(x, &v), 1);
  // Null rings and elements are refused like an empty or full ring.
  EXPECT_EQ(lockfreequeue_push(nullptr, &v), 1);
  EXPECT_EQ(lockfreequeue_pop(nullptr, &v), 1);
  EXPECT_EQ(lockfreequeue_push(x, nullptr), 1);
  lockfreequeue_free(nullptr);
}

TEST(Ring, AnOperationInProgressOnTheOtherSideIsReported) {
  RingGuard g(lockfreequeue_new(2, sizeof(int32_t)));
  lockfreequeue* x = g.x;
  int32_t v = 7;
  // A push half done (odd write counter) on an otherwise empty ring: nothing to pop yet.
  x->write.store(1);
  EXPECT_EQ(lockfreequeue_pop(x, &v), 2);
  x->write.store(0);
  // A full ring whose oldest element is being popped (odd read counter).
  ASSERT_EQ(lockfreequeue_push(x, &v), 0);
  ASSERT_EQ(lockfreequeue_push(x, &v), 0);
  x->read.store(1);
  EXPECT_EQ(lockfreequeue_push(x, &v), 2);
  x->read.store(2);  // the pop completed: one slot is free again
  EXPECT_EQ(lockfreequeue_push(x, &v), 0);
}

TEST(Ring, CountersThatWrapKeepTheOrder) {
  RingGuard g(lockfreequeue_new(8, sizeof(uint32_t)));
  lockfreequeue* x = g.x;
  x->write.store(0xFFFFFFF0u);
  x->read.store(0xFFFFFFF0u);
  uint32_t next_in = 0, next_out = 0;
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 5; ++i, ++next_in) ASSERT_EQ(lockfreequeue_push(x, &next_in), 0);
    for (int i = 0; i < 5; ++i) {
      uint32_t v = 0;
      ASSERT_EQ(lockfreequeue_pop(x, &v), 0);
      EXPECT_EQ(v, next_out++);
    }
  }
  EXPECT_LT(x->write.load(), 0xFFFFFFF0u);  // it did wrap
}

TEST(Ring, ResizeReplacesTheStorageUnlessTheShapeIsTheSame) {
  RingGuard g(lockfreequeue_new(8, 4));
  lockfreequeue* x = g.x;
  int32_t v = 3;
  lockfreequeue_push(x, &v);
  EXPECT_EQ(lockfreequeue_resize(x, 7, 3), -1);  // rounds to the same 8 x 4
  EXPECT_EQ(lockfreequeue_pop(x, &v), 0);        // nothing was dropped
  lockfreequeue_push(x, &v);
  EXPECT_EQ(lockfreequeue_resize(x, 16, 8), 0);
  EXPECT_EQ(x->capacity, 16u);
  EXPECT_EQ(x->elemsize, 8u);
  int64_t w = 0;
  EXPECT_EQ(lockfreequeue_pop(x, &w), 1);  // dropped
  for (int64_t i = 0; i < 16; ++i) EXPECT_EQ(lockfreequeue_push(x, &i), 0);
  EXPECT_EQ(lockfreequeue_push(x, &w), 1);
  EXPECT_EQ(lockfreequeue_resize(nullptr, 4, 4), -1);
}

}  // namespace
