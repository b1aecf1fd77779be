// Event serial numbers: each kind of thread advances and reads its own.
#include <gtest/gtest.h>

#include <thread>

#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/symbol.h"

namespace {

TEST(EventNumbers, OtherThreadsDoNotMoveTheMainThreadsNumber) {
  const int32_t main_before = evnum_get();
  int32_t other_before = 0, other_after = 0;
  std::thread timer([&] {
    other_before = evnum_get();
    for (int i = 0; i < 5; ++i) evnum_incr();
    other_after = evnum_get();
  });
  // The join orders the thread's writes to both locals before they are read here.
  timer.join();
  EXPECT_EQ(evnum_get(), main_before);
  EXPECT_EQ(other_after, other_before + 5);

  // A marker: the increment on this thread must add 1 and also reset the symbol's thing to null.
  gensym("")->thing = gensym("x");
  evnum_incr();
  EXPECT_EQ(evnum_get(), main_before + 1);
  EXPECT_EQ(gensym("")->thing, nullptr);
}

}  // namespace
