// What the completion popup decides without a window: the order of offered names (exact match,
// typing history, preferred names), the preferred names file, attribute insertion into the box
// text, row details and the conversion of byte offsets to character positions.
#include "ui/widgets/completionlogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/containers/dictionary.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/json_doc.h"
#include "tests/support/kernel_init.h"
#include "tests/support/stdout_capture.h"

namespace zub::test {
namespace {

// Interns the names, lets completion_rank reorder the symbol array in place and reads the names
// back. The returned count must equal the number passed in, so ranking may move names but not drop
// or merge them.
std::vector<std::string> rank(const char* word, std::vector<const char*> names,
                              const ui::CompletionHistory* history,
                              const ui::CompletionNameSet* winners) {
  std::vector<symbol*> syms;
  for (const char* n : names) syms.push_back(gensym(n));
  EXPECT_EQ(ui::completion_rank(word, syms.data(), long(syms.size()), history, winners),
            long(syms.size()));
  std::vector<std::string> out;
  for (symbol* s : syms) out.push_back(s->name);
  return out;
}

using Names = std::vector<std::string>;

// Each test needs the kernel set up before its body runs, since the bodies intern symbols or parse
// objects.
class CompletionLogic : public ::testing::Test {
 protected:
  void SetUp() override { init_kernel(); }
};

TEST_F(CompletionLogic, RankingPutsExactThenTypedThenPreferredNames) {
  // The number beside a name grows with how recently it was typed: in `both`, pack (7) ranks ahead
  // of pak (2).
  const ui::CompletionHistory pak{{gensym("pak"), 5}};
  const ui::CompletionHistory typed{{gensym("unpack"), 3}, {gensym("zl"), 9}};
  const ui::CompletionHistory both{{gensym("pak"), 2}, {gensym("pack"), 7}, {gensym("PA"), 9}};
  const ui::CompletionNameSet pack{gensym("pack")};
  const ui::CompletionNameSet trigger{gensym("trigger")};
  struct Case {
    const char* what;
    std::vector<const char*> names;
    const ui::CompletionHistory* history;
    const ui::CompletionNameSet* winners;
    // The expected order for the word "pa". With `typed`, pak still comes first as a name that
    // begins with the word, then zl (9) and unpack (3) by recency, and untyped pack comes last.
    // Names that no rule separates keep the order they were passed in, so zl stays ahead of metro
    // behind trigger.
    Names ranked;
  } cases[] = {
      {"exact match ignoring case first",
       {"unpack", "pak", "pack", "PA"},
       &both,
       &pack,
       {"PA", "pack", "pak", "unpack"}},
      {"recently typed prefix name",
       {"unpack", "pak", "pack"},
       &pak,
       nullptr,
       {"pak", "pack", "unpack"}},
      {"first preferred prefix name",
       {"unpack", "pak", "pack"},
       nullptr,
       &pack,
       {"pack", "pak", "unpack"}},
      {"no history, no winners: the query's order",
       {"unpack", "pak", "pack"},
       nullptr,
       nullptr,
       {"pak", "pack", "unpack"}},
      {"typed non-prefix names before untyped prefix names",
       {"pak", "zl", "unpack", "pack"},
       &typed,
       nullptr,
       {"pak", "zl", "unpack", "pack"}},
      {"typed names newest first", {"pak", "pack"}, &both, nullptr, {"pack", "pak"}},
      {"no prefix name: the first preferred other name",
       {"zl", "metro", "trigger"},
       nullptr,
       &trigger,
       {"trigger", "zl", "metro"}},
      {"no prefix name: a typed one before preferred ones",
       {"zl", "metro", "trigger"},
       &typed,
       &trigger,
       {"zl", "metro", "trigger"}},
      {"a repeated name stays twice",
       {"pack", "pa", "pack"},
       nullptr,
       nullptr,
       {"pa", "pack", "pack"}},
  };
  // Standard output is captured around all the rankings, so one search at the end covers the whole
  // table.
  StdoutCapture log;
  for (const Case& c : cases)
    EXPECT_EQ(rank("pa", c.names, c.history, c.winners), c.ranked) << c.what;
  EXPECT_EQ(log.finish().find("we lost"), std::string::npos);
}

TEST_F(CompletionLogic, WinnersFileTakesNamesOnly) {
  // The lists sit one level down, under group names that do not matter. A value may be an array or
  // a single string, and top-level entries that are not dictionaries are skipped.
  object* file = parse_json(R"({
    "objects" : { "winners" : [ "pack", 3, { "x" : 1 }, "metro" ], "losers" : [ "pak", 2.5 ] },
    "more" : { "winners" : "trigger" },
    "skip" : 12, "list" : [ "print" ] })");
  ASSERT_NE(file, nullptr);
  ui::CompletionWinnerSets sets;
  EXPECT_TRUE(ui::completion_winners_read(reinterpret_cast<dictionary*>(file), &sets));
  // Winners from both groups are merged: pack and metro from the array, trigger from the lone
  // string. The number 3 and the nested dictionary are passed over without ending the read.
  EXPECT_EQ(sets.winners,
            (ui::CompletionNameSet{gensym("pack"), gensym("metro"), gensym("trigger")}));
  EXPECT_EQ(sets.losers, (ui::CompletionNameSet{gensym("pak")}));
  // The parsed object belongs to the test. The sets hold symbols, not pieces of the file, so they
  // are compared first only for readability.
  object_free(file);
  object* none = parse_json(R"({ "a" : { "b" : [ "c" ] }, "d" : 1 })");
  ui::CompletionWinnerSets empty;
  // Valid input with neither a winners nor a losers list gives false.
  EXPECT_FALSE(ui::completion_winners_read(reinterpret_cast<dictionary*>(none), &empty));
  object_free(none);
}

TEST_F(CompletionLogic, AChosenAttributeReplacesTheLastAtWord) {
  struct Case {
    std::string text;
    std::string result;
    // The caret lands right after the inserted name: in "x @a 1 @lo 2" the last @ is at 7, and 7
    // plus the five characters of "@loop" is 12. Without an @ word the attribute is appended, with
    // a blank added only when needed: "x 1" gives 3 + 1 + 5 = 9, while "x " gives 2 + 5 = 7.
    size_t caret;
  } cases[] = {
      {"x @lo 1", "x @loop 1", 7}, {"x @a 1 @lo 2", "x @a 1 @loop 2", 12},
      {"x @lo", "x @loop", 7},     {"x 1", "x 1 @loop", 9},
      {"x ", "x @loop", 7},        {"", "@loop", 5},
  };
  for (const Case& c : cases) {
    // Reset for each case so that a value left by the previous one cannot pass.
    size_t caret = 0;
    EXPECT_EQ(ui::completion_insert_attribute(c.text, "loop", &caret), c.result) << c.text;
    EXPECT_EQ(caret, c.caret) << c.text;
  }
  // The prefix is the word after the last @, without the @ and with its case kept. Text without an
  // @ is returned whole.
  EXPECT_EQ(ui::completion_attribute_prefix("metro @in 2"), "in");
  EXPECT_EQ(ui::completion_attribute_prefix("metro @a 1 @Lo"), "Lo");
  EXPECT_EQ(ui::completion_attribute_prefix("metro"), "metro");
  EXPECT_TRUE(ui::completion_begins_with("loop", "LO"));
  EXPECT_TRUE(ui::completion_begins_with("loop", ""));
  EXPECT_FALSE(ui::completion_begins_with("loop", "oo"));
}

TEST_F(CompletionLogic, RowDetails) {
  // The third argument is the word shown when the flag is false; a true flag leaves it out. A null
  // type gives an empty detail.
  EXPECT_EQ(ui::completion_argument_detail("int", false, "required"), "(int, required)");
  EXPECT_EQ(ui::completion_argument_detail("int", true, "required"), "(int)");
  EXPECT_EQ(ui::completion_argument_detail(nullptr, false, "required"), "");
  // A count above one is shown and makes the type plural. A null description and the placeholder
  // TEXT_HERE both add nothing after the bracket.
  EXPECT_EQ(ui::completion_attribute_detail("float", 4, nullptr), "(4 floats)");
  EXPECT_EQ(ui::completion_attribute_detail("float", 4, "TEXT_HERE"), "(4 floats)");
  EXPECT_EQ(ui::completion_attribute_detail("int", 1, "Loop on"), "(int) - Loop on");
  EXPECT_EQ(ui::completion_attribute_detail(nullptr, 1, "x"), "");
}

TEST_F(CompletionLogic, ByteOffsetsAndCharacterPositions) {
  // Byte layout: p at 0, é at 1-2, t at 3, the blank at 4, € at 5-7 and ! at 8, nine bytes in all.
  // A hex escape runs on while hex digits follow, so a letter from a to f placed right after one
  // would change the byte.
  const char* text = "p\xc3\xa9t \xe2\x82\xac!";  // p é t blank € !
  struct Case {
    size_t bytes;
    // An offset inside a character does not count that character: 2 falls within é and gives 1, 6
    // falls within € and gives 4. Offsets past the end stop at the full length of 6.
    int chars;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {5, 4}, {6, 4}, {8, 5}, {9, 6}, {40, 6}};
  for (const Case& c : cases)
    EXPECT_EQ(ui::completion_chars_before(text, c.bytes), c.chars) << c.bytes;
  // The way back adds up whole characters: p and é take 1 + 2 = 3 bytes, and a count past the end
  // gives the full 9.
  EXPECT_EQ(ui::completion_bytes_before(text, 2), 3u);
  EXPECT_EQ(ui::completion_bytes_before(text, 5), 8u);
  EXPECT_EQ(ui::completion_bytes_before(text, 99), 9u);
  // A byte that starts no character counts as one.
  EXPECT_EQ(ui::completion_chars_before("a\xff\xc3z", 4), 4);
}

}  // namespace
}  // namespace zub::test
