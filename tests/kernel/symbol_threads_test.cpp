// Interning from many threads at once: lookups run without the lock while other threads add
// names, and every name still ends up with exactly one record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "kernel/runtime/symbol.h"
#include "tests/support/recording_console.h"

namespace {

// Every thread interns all the names, each in its own order; every name must end up with exactly
// one record, the same for every thread.
void race_for(const std::vector<std::string>& names) {
  constexpr int kThreads = 8;
  const int kNames = int(names.size());
  zub::test::RecordingConsole console;  // symtab_total posts a line
  int32_t before = symtab_total();
  std::vector<std::vector<symbol*>> results(kThreads, std::vector<symbol*>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread works through all the names in its own order, so that every name is
      // raced for by several threads at different moments.
      std::vector<int> order(kNames);
      for (int i = 0; i < kNames; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(t) + 1));
      // Every other thread gives the length it knows: both ways must meet on one record.
      for (int i : order)
        results[t][i] =
            t % 2 ? zub::gensym_sized(names[i].c_str(), names[i].size()) : gensym(names[i].c_str());
    });
  }
  for (auto& th : threads) th.join();

  std::unordered_set<symbol*> distinct;
  for (int i = 0; i < kNames; ++i) {
    symbol* s = results[0][i];
    ASSERT_NE(s, nullptr) << names[i];
    ASSERT_STREQ(s->name, names[i].c_str());
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(results[t][i], s) << names[i] << " thread " << t;
    distinct.insert(s);
  }
  EXPECT_EQ(distinct.size(), size_t(kNames));
  EXPECT_EQ(symtab_total(), before + kNames);
}

TEST(SymbolThreads, OverlappingNamesGetOneRecordEach) {
  std::vector<std::string> names;
  // Readers probe the look-up index while other threads add to it and make it grow.
  for (int i = 0; i < 100000; ++i) names.push_back(std::to_string(i) + "-threaded");
  race_for(names);
}

// Names sharing their first eight characters, which the table's own hash cannot tell apart, made
// and looked up by racing threads.
TEST(SymbolThreads, NamesSharingTheirHeadGetOneRecordEach) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) names.push_back("longchain-threaded-" + std::to_string(i));
  race_for(names);
}

}  // namespace
