// The pseudo-random generators: exact sequences, restarts and the system generator's seed.
#include "kernel/system/sysrandom.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_clock.h"

namespace {

struct State {
  int32_t value;
  int32_t table[RAN1_TABLE_SIZE] = {};
  int32_t last = 0;
  explicit State(int32_t seed) : value(seed) {}
  int32_t draw() { return ran1s(&value, table, &last); }
  std::vector<int32_t> draws(int n) {
    std::vector<int32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(draw());
    return out;
  }
};

const std::vector<int32_t> kSeedOne = {893351816, 197493099, 1624379149, 1137522503,
                                       1998097157, 823564440};

TEST(Ran1s, SeedOneGivesTheSameSequenceEveryRun) {
  EXPECT_EQ(State(1).draws(6), kSeedOne);
  EXPECT_EQ(State(7).draws(3), (std::vector<int32_t>{263789375, 920132265, 1382451693}));
}

TEST(Ran1s, UnderlyingGeneratorIsTheMinimalStandard) {
  // After the 40 steps of the start and 9,960 draws the current value is the 10,000th value
  // of 16807^n mod 2^31 - 1 from 1, the published check value of the minimal standard.
  State s(1);
  for (int i = 0; i < 9960; ++i) s.draw();
  EXPECT_EQ(s.value, 1043618065);
}

TEST(Ran1s, RestartsFromZeroNegativeOrFreshState) {
  EXPECT_EQ(State(0).draws(6), kSeedOne) << "0 counts as 1";
  EXPECT_EQ(State(-1).draws(6), kSeedOne) << "a negative value is negated";
  EXPECT_EQ(State(-7).draws(3), State(7).draws(3));

  // A positive value with a used table carries on without restarting.
  State s(1);
  s.draws(2);
  State copy = s;
  EXPECT_EQ(copy.draws(4), std::vector<int32_t>(kSeedOne.begin() + 2, kSeedOne.end()));

  State extreme(INT32_MIN);
  for (int i = 0; i < 100; ++i) {
    int32_t v = extreme.draw();
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 2147483647);
  }
  EXPECT_EQ(ran1s(nullptr, s.table, &s.last), 0);
}

TEST(Ran1s, OutputsStayInRange) {
  State s(12345);
  for (int i = 0; i < 20000; ++i) {
    int32_t v = s.draw();
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 2147483646);
  }
}

TEST(Rerand, SystemGeneratorFollowsItsSeed) {
  rand_setseed(-1);  // a negative value restarts the table at the next draw
  std::vector<int32_t> got;
  for (int i = 0; i < 6; ++i) got.push_back(rerand());
  EXPECT_EQ(got, kSeedOne);
}

TEST(Rerand, SeedZeroTakesTheTickCount) {
  auto run = [](int32_t seed) {
    rand_setseed(-1);
    rerand();
    rand_setseed(seed);
    std::vector<int32_t> out;
    for (int i = 0; i < 40; ++i) out.push_back(rerand());
    return out;
  };
  std::vector<int32_t> from_ticks;
  {
    zub::test::FakeClock clock(2500.0);  // 150 sixtieths of a second
    from_ticks = run(0);
  }
  EXPECT_EQ(from_ticks, run(150));
  EXPECT_NE(from_ticks, run(151));
}

}  // namespace
