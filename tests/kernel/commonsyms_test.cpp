// The predefined symbols: the live static set and common-symbols table match the data file
// they are generated from, name by name and index by index.
#include "kernel/runtime/commonsyms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kernel/runtime/symbol.h"

namespace {

struct DataFile {
  std::vector<std::string> statics;
  std::vector<std::string> common;  // common[0] is index 1
};

// Reads kernel/runtime/commonsyms.txt: sections, one double-quoted name per line.
DataFile read_data_file() {
  DataFile data;
  std::ifstream in(ZUB_SOURCE_DIR "/kernel/runtime/commonsyms.txt");
  EXPECT_TRUE(in.good());
  std::vector<std::string>* section = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "[static]") {
      section = &data.statics;
    } else if (line == "[common]") {
      section = &data.common;
    } else {
      EXPECT_NE(section, nullptr) << line;
      EXPECT_TRUE(line.size() >= 2 && line.front() == '"' && line.back() == '"') << line;
      if (!section || line.size() < 2) continue;
      std::string name;
      for (size_t i = 1; i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && i + 2 < line.size()) ++i;
        name.push_back(line[i]);
      }
      section->push_back(name);
    }
  }
  return data;
}

TEST(CommonSymbols, EveryIndexHoldsTheSymbolOfItsName) {
  DataFile data = read_data_file();
  ASSERT_EQ(data.common.size(), COMMON_SYMBOLS_WORDS - 1);
  common_symbols_word* table = common_symbols_gettable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0].value, 500);
  for (size_t i = 1; i < COMMON_SYMBOLS_WORDS; ++i) {
    ASSERT_NE(table[i].sym, nullptr) << i;
    EXPECT_EQ(table[i].sym->name, data.common[i - 1]) << i;
    EXPECT_EQ(table[i].sym, gensym(data.common[i - 1].c_str())) << i;
  }
}

TEST(CommonSymbols, FixedEntriesThatPlugInsRelyOn) {
  common_symbols_word* table = common_symbols_gettable();
  EXPECT_EQ(common_symbols_gettable(), table);
  EXPECT_EQ(table[41].sym, gensym("anything"));
  EXPECT_EQ(table[41].sym, ps_anything);
  EXPECT_EQ(table[921].sym, ps_);
  const std::pair<int, int> same[] = {{269, 270}, {569, 781}, {644, 646}};
  for (auto [a, b] : same) EXPECT_EQ(table[a].sym, table[b].sym) << a << " " << b;
  EXPECT_STREQ(table[269].sym->name, "delete");
  EXPECT_STREQ(table[569].sym->name, "lines");
  EXPECT_STREQ(table[644].sym->name, "insert");
  EXPECT_STREQ(table[164].sym->name, " ");
  EXPECT_STREQ(table[1454].sym->name, "Sans Serif");
  // A common name that is also static is the static record itself.
  EXPECT_EQ(table[85].sym, ps_bang);
}

TEST(StaticSymbols, MatchTheDataFileAndAreTheirOwnSymbols) {
  DataFile data = read_data_file();
  ASSERT_EQ(data.statics.size(), STATIC_SYMBOLS_COUNT);
  for (size_t i = 0; i < STATIC_SYMBOLS_COUNT; ++i) {
    EXPECT_EQ(g_static_symbols[i].name, data.statics[i]) << i;
    EXPECT_EQ(g_static_symbols[i].next, nullptr) << i;
    // Found through the predefined index, never made again.
    EXPECT_EQ(gensym(data.statics[i].c_str()), &g_static_symbols[i]) << i;
  }
  EXPECT_STREQ(g_static_symbols[STATIC_SYMBOLS_COUNT - 1].name, "");
}

}  // namespace
