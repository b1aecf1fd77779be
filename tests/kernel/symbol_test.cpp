// The symbol table: hashing, interning, long names, the symbol context and dollar symbols.
#include "kernel/runtime/symbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/commonsyms.h"
#include "kernel/services.h"
#include "tests/support/recording_console.h"

namespace {

bool is_static_record(const symbol* s) {
  return s >= g_static_symbols && s < g_static_symbols + STATIC_SYMBOLS_COUNT;
}

TEST(SymbolHash, KnownValuesSlotsAndBuckets) {
  struct Case {
    const char* name;
    uint32_t hash;
  };
  const Case cases[] = {
      {"", 1u},
      {"a", 9506u},
      {"ab", 941192u},
      {"\xE9", 506u},  // high characters count as negative
      {"anything", 3811671535u},
      {"anythingelse", 3811671535u},  // only 8 characters are read
      {"obj:box:foo", 218154764u},    // hashed on ":box:foo"
      {"obj:x", 4060502880u},         // too short for the tail rule
  };
  for (const Case& c : cases) EXPECT_EQ(rawhash(c.name), c.hash) << c.name;

  EXPECT_EQ(rawhash("a") % SYMTAB_PREDEFINED_SLOTS, 1614u);
  EXPECT_EQ(rawhash("a") % SYMTAB_BUCKETS, 9506u);
  EXPECT_EQ(rawhash("anything") % SYMTAB_PREDEFINED_SLOTS, 1267u);
  EXPECT_EQ(rawhash("anything") % SYMTAB_BUCKETS, 15425u);
  // Registered-object names differ in their middle and share their tail rule.
  EXPECT_EQ(rawhash("obj:nobox:box:foo"), rawhash("obj:box:foo"));
  EXPECT_NE(rawhash("obj:box:foo"), rawhash("obj:box:fop"));
}

TEST(SymbolTable, InternsOneRecordPerName) {
  symbol* a = gensym("anything");
  symbol* b = gensym("anythingelse");
  EXPECT_EQ(a, ps_anything);
  EXPECT_TRUE(is_static_record(a));
  EXPECT_NE(a, b);
  EXPECT_FALSE(is_static_record(b));
  EXPECT_STREQ(b->name, "anythingelse");
  EXPECT_EQ(gensym("anythingelse"), b);
  // A copy of the text in other memory gives the same record.
  std::string copy = "anythingelse";
  EXPECT_EQ(gensym(copy.c_str()), b);
  // Same bucket, same predefined slot: told apart by their text.
  EXPECT_EQ(lookupsym("anything", nullptr), a);
  EXPECT_EQ(lookupsym("anythingelse", nullptr), b);

  // A miss reports the bucket where the name belongs.
  uint32_t bucket = 0;
  EXPECT_EQ(lookupsym("anything:never-interned", &bucket), nullptr);
  EXPECT_EQ(bucket, 15425u);

  EXPECT_EQ(gensym(""), ps_);
  EXPECT_EQ(gensym(nullptr), ps_);
}

// Names sharing their first eight characters share a bucket of the table's hash, and enough of
// them make the look-up index grow several times: every name, made or predefined, must still
// find exactly its record.
TEST(SymbolTable, ManyNamesInOneBucketStayDistinct) {
  std::vector<symbol*> made;
  char name[64];
  for (int i = 0; i < 40000; ++i) {
    std::snprintf(name, sizeof name, "onebucket_%d", i);
    made.push_back(gensym(name));
  }
  for (int i = 0; i < 40000; ++i) {
    std::snprintf(name, sizeof name, "onebucket_%d", i);
    ASSERT_STREQ(made[i]->name, name);
    ASSERT_EQ(gensym(name), made[i]);
    ASSERT_EQ(lookupsym(name, nullptr), made[i]);
    if (i > 0) {
      ASSERT_NE(made[i], made[i - 1]);
    }
  }
  EXPECT_EQ(gensym("anything"), ps_anything);
  EXPECT_EQ(gensym("int"), ps_int);
  EXPECT_EQ(gensym(""), ps_);
  uint32_t bucket = 0;
  EXPECT_EQ(lookupsym("onebucket_never", &bucket), nullptr);
  EXPECT_EQ(bucket, rawhash("onebucket_never") % SYMTAB_BUCKETS);
}

TEST(SymbolTable, StandardHandlesAndPortLetters) {
  struct Case {
    symbol* handle;
    const char* name;
  };
  const Case cases[] = {
      {ps_int, "int"},           {ps_float, "float"},     {ps_bang, "bang"},
      {ps_symbol, "symbol"},     {ps_list, "list"},       {ps_anything, "anything"},
      {ps_set, "set"},           {ps_in1, "in1"},         {ps_in2, "in2"},
      {ps_ft1, "ft1"},           {ps_ft2, "ft2"},         {ps_assist, "assist"},
      {ps_dblclick, "dblclick"}, {ps_click, "click"},     {ps_enable, "enable"},
      {ps_update, "update"},     {ps_monitor, "monitor"}, {ps_, ""},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.handle, nullptr) << c.name;
    EXPECT_STREQ(c.handle->name, c.name);
    EXPECT_TRUE(is_static_record(c.handle)) << c.name;
    EXPECT_EQ(gensym(c.name), c.handle) << c.name;
  }
  EXPECT_EQ(ps_, &g_static_symbols[STATIC_SYMBOLS_COUNT - 1]);
  const char* letters[] = {"a", "b", "c", "d", "e", "f"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(g_port_symbols[i], gensym(letters[i]));
    EXPECT_TRUE(is_static_record(g_port_symbols[i]));
  }
}

TEST(SymbolTable, LongNamesAreCutBeforeLookup) {
  std::string huge(40000, 'q');
  for (size_t i = 0; i < huge.size(); i += 7) huge[i] = char('a' + i % 26);
  symbol* s = gensym(huge.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::strlen(s->name), size_t(SYMTAB_MAX_NAME));
  EXPECT_EQ(std::string(s->name), huge.substr(0, SYMTAB_MAX_NAME));
  // Every spelling that shares the first 32,767 characters is the same symbol.
  EXPECT_EQ(gensym(huge.c_str()), s);
  EXPECT_EQ(gensym(huge.substr(0, SYMTAB_MAX_NAME).c_str()), s);
  EXPECT_EQ(gensym(huge.substr(0, SYMTAB_MAX_NAME + 1).c_str()), s);
  // One character less is another name, and the table still works after the big one.
  symbol* shorter = gensym(huge.substr(0, SYMTAB_MAX_NAME - 1).c_str());
  EXPECT_NE(shorter, s);
  EXPECT_EQ(std::strlen(shorter->name), size_t(SYMTAB_MAX_NAME - 1));
  EXPECT_STREQ(gensym("after-long-names")->name, "after-long-names");
}

// New records are packed one after another with their names' text (long names keep theirs
// apart): whatever the length, each record stays aligned and no later record overwrites an
// earlier name.
TEST(SymbolTable, NamesOfEveryLengthKeepTheirTextAndAlignment) {
  const size_t lengths[] = {2, 6, 7, 8, 9, 15, 16, 17, 23, 24, 25, 100, 254, 255, 256, 257, 1000};
  std::vector<std::pair<std::string, symbol*>> made;
  for (int round = 0; round < 3; ++round) {
    for (size_t length : lengths) {
      std::string name = "packed-" + std::to_string(round) + "-" + std::to_string(length) + "-";
      name.resize(std::max(length, name.size()), char('a' + length % 26));
      name.resize(length);
      name.back() = char('A' + round);
      made.emplace_back(name, gensym(name.c_str()));
      ASSERT_NE(made.back().second, nullptr) << length;
    }
  }
  for (const auto& [name, s] : made) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % alignof(symbol), 0u) << name.size();
    EXPECT_EQ(std::string(s->name), name) << name.size();
    EXPECT_EQ(s->thing, nullptr) << name.size();
    EXPECT_EQ(gensym(name.c_str()), s) << name.size();
    EXPECT_EQ(lookupsym(name.c_str(), nullptr), s) << name.size();
  }
}

// A new name is looked up once without the lock and then made under it: whatever the form of
// the name (hashed on its head, on its tail after "obj:", cut, sharing its first eight
// characters with others), the first gensym, the next ones and lookupsym all answer one record.
TEST(SymbolTable, NewNamesOfEveryHashFormAreFoundAgain) {
  std::string cut_obj = "obj:" + std::string(SYMTAB_MAX_NAME + 50, 'x');
  cut_obj[SYMTAB_MAX_NAME - 1] = 'y';  // the last kept character
  const std::string names[] = {
      "fresh-head-hashed-name", "obj:fresh-tail-hashed-name", "obj:short", "obj:", cut_obj,
      "sharedprefix-0001",      "sharedprefix-0002",
  };
  for (const std::string& name : names) {
    symbol* made = gensym(name.c_str());
    ASSERT_NE(made, nullptr) << name.substr(0, 40);
    std::string kept = name.substr(0, SYMTAB_MAX_NAME);
    EXPECT_EQ(std::string(made->name), kept) << name.substr(0, 40);
    EXPECT_EQ(gensym(name.c_str()), made) << name.substr(0, 40);
    EXPECT_EQ(gensym(kept.c_str()), made) << name.substr(0, 40);
    EXPECT_EQ(lookupsym(kept.c_str(), nullptr), made) << name.substr(0, 40);
  }
}

// gensym_sized answers what gensym answers for the same text, whichever of the two meets the
// name first: a predefined or existing name, a new one hashed on its head or on its tail after
// "obj:", one whose first eight characters many names share, one in the context's form and an
// over-long one.
TEST(SymbolTable, SizedNamesAreTheSymbolsGensymMakes) {
  const int32_t saved_number = utils_getcontextnumber();
  for (int i = 0; i < 12; ++i) gensym(("sizedchain-" + std::to_string(i)).c_str());
  gensym("sized-existing");
  std::string over = std::string(SYMTAB_MAX_NAME + 9, 'v');
  over[SYMTAB_MAX_NAME - 1] = 'w';
  struct Case {
    std::string name;
    bool sized_first;
    int32_t context;   // -1: no symbol context
    std::string made;  // the record's text, when not the name itself
  };
  const Case cases[] = {
      {"int", true, -1, ""},
      {"sized-existing", true, -1, ""},
      {"sized-fresh-head", true, -1, ""},
      {"sized-fresh-head-2", false, -1, ""},
      {"obj:sized-fresh-tail", true, -1, ""},
      {"obj:", true, -1, ""},
      {"", true, -1, ""},
      {"sizedchain-fresh", true, -1, ""},
      {"sizedchain-fresh-2", false, -1, ""},
      {"---sizedctx", true, 42, "042sizedctx"},
      {"---sizedctx", true, -1, ""},
      {over, true, -1, over.substr(0, SYMTAB_MAX_NAME)},
  };
  for (const Case& c : cases) {
    const std::string label = c.name.substr(0, 24);
    const std::string made = c.made.empty() ? c.name : c.made;
    utils_usecontext(c.context >= 0);
    if (c.context >= 0) utils_setcontext(c.context);
    symbol* first =
        c.sized_first ? zub::gensym_sized(c.name.c_str(), c.name.size()) : gensym(c.name.c_str());
    symbol* second =
        c.sized_first ? gensym(c.name.c_str()) : zub::gensym_sized(c.name.c_str(), c.name.size());
    utils_usecontext(0);
    ASSERT_NE(first, nullptr) << label;
    EXPECT_EQ(second, first) << label;
    EXPECT_EQ(std::string(first->name), made) << label;
    EXPECT_EQ(lookupsym(made.c_str(), nullptr), first) << label;
  }
  utils_setcontext(saved_number);
  EXPECT_EQ(zub::gensym_sized("int", 3), ps_int);
  EXPECT_EQ(zub::gensym_sized(nullptr, 0), ps_);
}

TEST(SymbolTable, TotalCountsStaticAndNewSymbols) {
  zub::test::RecordingConsole console;
  int32_t before = symtab_total();
  EXPECT_GE(before, int32_t(STATIC_SYMBOLS_COUNT));
  gensym("symtab-total-fresh-name");
  gensym("symtab-total-fresh-name");
  gensym("int");
  EXPECT_EQ(symtab_total(), before + 1);
  auto row = zub::test::ConsoleRow{0, nullptr, "533 static symbols"};
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{row, row}));
}

// Makes the next string or record block fail, and records the debug output meanwhile.
class BlockFailure {
 public:
  explicit BlockFailure(bool strings) {
    fail_strings_ = strings;
    previous_alloc_ = zub::symtab_set_block_allocator(&failing);
    previous_debug_ = zub::app_services().debugoutput;
    zub::app_services().debugoutput = [](const char* text) { lines_.push_back(text); };
    lines_.clear();
  }
  ~BlockFailure() {
    zub::symtab_set_block_allocator(previous_alloc_);
    zub::app_services().debugoutput = previous_debug_;
  }
  static std::vector<std::string> lines_;

 private:
  static void* failing(size_t count, size_t size) {
    bool is_string_block = size == 1;
    if (is_string_block == fail_strings_) return nullptr;
    return std::calloc(count, size);
  }
  static bool fail_strings_;
  zub::SymtabBlockAllocator previous_alloc_;
  void (*previous_debug_)(const char*);
};
std::vector<std::string> BlockFailure::lines_;
bool BlockFailure::fail_strings_;

TEST(SymbolTable, OutOfMemoryInsertsNothingAndRecovers) {
  struct Case {
    bool strings;
    size_t name_length;  // long names use up string blocks, short ones record blocks
    const char* message;
  };
  const Case cases[] = {
      {false, 12, "no space for new symbol"},
      {true, 5000, "no space for new string"},
  };
  int serial = 0;
  for (const Case& c : cases) {
    std::string failed;
    {
      BlockFailure failure(c.strings);
      // Intern fresh names until the current block is used up and the next one fails.
      for (int i = 0; i < 1000 && failed.empty(); ++i) {
        std::string name = "oom-" + std::to_string(serial++) + "-";
        name.resize(c.name_length, 'n');
        if (!gensym(name.c_str())) failed = name;
      }
      ASSERT_FALSE(failed.empty()) << c.message;
      EXPECT_EQ(BlockFailure::lines_, std::vector<std::string>{c.message});
      EXPECT_EQ(lookupsym(failed.c_str(), nullptr), nullptr);
    }
    // The lock was released and the table goes on working.
    symbol* s = gensym(failed.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, failed);
    EXPECT_EQ(gensym(failed.c_str()), s);
  }
}

class SymbolContext : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_inuse_ = utils_usecontext(0);
    saved_number_ = utils_getcontextnumber();
  }
  void TearDown() override {
    utils_usecontext(saved_inuse_);
    utils_setcontext(saved_number_);
  }
  int32_t saved_inuse_ = 0;
  int32_t saved_number_ = 0;
};

TEST_F(SymbolContext, SettingsAndDigits) {
  struct Case {
    int32_t set;
    int32_t number;
  };
  const Case cases[] = {{7, 7}, {123, 123}, {1234, 234}, {0, 0}, {999, 999}, {-5, 5}};
  for (const Case& c : cases) {
    utils_setcontext(c.set);
    EXPECT_EQ(utils_getcontextnumber(), c.number) << c.set;
  }
  EXPECT_EQ(utils_usecontext(5), 0);
  EXPECT_EQ(utils_contextinuse(), 1);
  EXPECT_EQ(utils_usecontext(0), 1);
  EXPECT_EQ(utils_contextinuse(), 0);
}

TEST_F(SymbolContext, SubstitutesThreeLeadingDashes) {
  struct Case {
    int32_t inuse;
    int32_t number;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {1, 7, "---abc", "007abc"},   {1, 7, "----abc", "----abc"}, {1, 7, "--abc", "--abc"},
      {0, 7, "---abc", "---abc"},   {1, 412, "---x y", "412x y"}, {1, 7, "---", "---"},
      {1, 7, "a---abc", "a---abc"},
  };
  for (const Case& c : cases) {
    utils_usecontext(c.inuse);
    utils_setcontext(c.number);
    symbol* s = gensym(c.name);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, c.expected) << c.name;
    utils_usecontext(0);
    EXPECT_EQ(s, gensym(c.expected)) << c.name;
  }
  // A long name is cut first and then given the digits.
  std::string huge = "---" + std::string(40000, 'z');
  utils_usecontext(1);
  utils_setcontext(31);
  symbol* s = gensym(huge.c_str());
  utils_usecontext(0);
  EXPECT_EQ(std::string(s->name), "031" + std::string(SYMTAB_MAX_NAME - 3, 'z'));
}

TEST(DollarSymbol, ExpandsFromTheArgumentList) {
  atom args[3];
  atom_setlong(&args[0], 12);
  atom_setfloat(&args[1], 1.5);
  atom_setsym(&args[2], gensym("foo"));
  struct Case {
    const char* name;
    int32_t c;
    const char* expected;  // null: no symbol
  };
  const Case cases[] = {
      {"2x", 3, "foox"},    {"3x", 3, nullptr},    {"2x", 0, nullptr}, {"0x", 0, nullptr},
      {"0abc", 3, "12abc"}, {"1", 3, "1.5"},       {"x1", 3, nullptr}, {"", 3, nullptr},
      {"2", 3, "foo"},      {"2-bar", 2, nullptr},
  };
  for (const Case& c : cases) {
    symbol* s = getdollsym(gensym(c.name), c.c, args);
    if (!c.expected) {
      EXPECT_EQ(s, nullptr) << c.name << " " << c.c;
    } else {
      ASSERT_NE(s, nullptr) << c.name;
      EXPECT_EQ(s, gensym(c.expected)) << c.name;
    }
  }
  atom whole;
  atom_setfloat(&whole, 2.0);
  EXPECT_EQ(getdollsym(gensym("0y"), 1, &whole), gensym("2.y"));
  EXPECT_EQ(getdollsym(nullptr, 3, args), nullptr);
  EXPECT_EQ(getdollsym(gensym("1x"), 3, nullptr), nullptr);
}

TEST(DollarSymbol, TextIsCutTo1023Characters) {
  std::string big(2000, 'k');
  atom arg;
  atom_setsym(&arg, gensym(big.c_str()));
  symbol* s = getdollsym(gensym("0tail"), 1, &arg);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s->name), std::string(1023, 'k'));
  atom_setsym(&arg, gensym(std::string(1020, 'k').c_str()));
  EXPECT_EQ(std::string(getdollsym(gensym("0tail"), 1, &arg)->name),
            std::string(1020, 'k') + "tai");
}

}  // namespace
