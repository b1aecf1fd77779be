// The history of typed object names: entering, moving to the front, searching, the limit per
// class, and the file in the preferences folder, read at the first use and written at shutdown
// (only when used) through the shared writer.
#include "ui/widgets/userhistory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/kernel_init.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// An entry copied out into plain strings, so that whole result lists can be compared by value.
struct Seen {
  std::string text;
  long date;
  std::string othertext;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> search(const char* cls, const char* text) {
  // These starting values matter: for a class without history the search writes to neither, so the
  // loop runs no turn and nothing is freed.
  long count = -1;
  ui::UserHistoryEntry* e = nullptr;
  ui::userhistory_search(gensym(cls), text, &count, &e);
  std::vector<Seen> out;
  for (long i = 0; i < count; ++i)
    out.push_back({e[i].text->name, long(e[i].date), e[i].othertext->name});
  // The caller frees the block; the texts have been copied by now.
  if (e) sysmem_freeptr(e);
  return out;
}

void add(const char* text, const char* cls = "newobj") {
  ui::userhistory_add(gensym(cls), gensym(text), gensym("object"), gensym(""));
}

class UserHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    init_kernel();
    // The variable has to point into the temporary folder before the history is first used, since
    // that use reads the file. Forgetting then drops whatever an earlier test left in memory.
    config_ = std::make_unique<EnvVar>("XDG_CONFIG_HOME", root_.path("config"));
    ui::userhistory_forget();
  }
  void TearDown() override { ui::userhistory_forget(); }

  std::filesystem::path file() const {
    return std::filesystem::path(root_.path("config")) / "Brandel" / "Zub 7" /
           "userhistory.zubpref";
  }
  // The folders do not exist in a new temporary root, and binary mode keeps the bytes exactly as
  // given.
  void write_file(const std::string& text) const {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string read_file() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Declared before config_ and so destroyed after it: the variable's guard goes before the folder
  // it names.
  TempPaths root_;
  std::unique_ptr<EnvVar> config_;
  RecordingConsole console_;
};

TEST_F(UserHistory, EnteringAgainMovesToTheFrontWithANewerDate) {
  add("metro");
  add("trigger");
  add("metro");
  // The three calls took dates 1, 2 and 3. The entry of date 1 is gone, not kept beside the new
  // one.
  EXPECT_EQ(search("newobj", ""), (std::vector<Seen>{{"metro", 3, ""}, {"trigger", 2, ""}}));
  // Classes count their dates apart.
  add("metro", "message");
  EXPECT_EQ(search("message", ""), (std::vector<Seen>{{"metro", 1, ""}}));
}

TEST_F(UserHistory, SearchIsACaseSensitiveSubstringNewestFirst) {
  // Dates 1, 2 and 3 in this order. "tr" is found at the start of trigger and inside metro, and
  // metro comes first as the newer.
  for (const char* t : {"trigger", "metro", "print"}) add(t);
  struct Case {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {{"tr", {"metro", "trigger"}},
               {"Tr", {}},
               {"", {"print", "metro", "trigger"}},
               {"metro", {"metro"}},
               {"metrox", {}}};
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const Seen& s : search("newobj", c.text)) got.push_back(s.text);
    EXPECT_EQ(got, c.found) << c.text;
  }
  // A class without history writes neither count nor block.
  long count = -7;
  ui::UserHistoryEntry* e = reinterpret_cast<ui::UserHistoryEntry*>(&count);
  ui::userhistory_search(gensym("nothing"), "", &count, &e);
  EXPECT_EQ(count, -7);
}

TEST_F(UserHistory, AClassKeepsItsNewestThousandEntries) {
  // n0 to n1004 are 1005 entries, so the five oldest, n0 to n4, fall out and n5 is the last one
  // left.
  for (int i = 0; i < 1005; ++i) add(("n" + std::to_string(i)).c_str());
  const std::vector<Seen> all = search("newobj", "");
  ASSERT_EQ(all.size(), ui::kUserHistoryMax);
  EXPECT_EQ(all.front().text, "n1004");
  EXPECT_EQ(all.back().text, "n5");
  // A dropped text comes back as a new entry.
  add("n0");
  // Dates go on counting past dropped entries: 1005 were given out, so this one is 1006 although
  // only 1000 are kept.
  EXPECT_EQ(search("newobj", "n0").front(), (Seen{"n0", 1006, ""}));
  EXPECT_EQ(search("newobj", "").size(), ui::kUserHistoryMax);
}

TEST_F(UserHistory, AFileIsReadAtTheFirstUseWithFreshDates) {
  // The file's order decides, not its dates 90, 12 and 5: the three usable entries get 3, 2 and 1.
  // The second metro is dropped as a duplicate, as are items with no text, with a number as text,
  // or that are no dictionary.
  write_file(R"({ "newobj" : [
      { "kind" : "object", "date" : 90, "text" : "metro" },
      { "kind" : "object", "othertext" : "o", "date" : 12, "text" : "trigger" },
      { "date" : 5, "text" : "print" },
      { "kind" : "object", "date" : 4, "text" : "metro" },
      { "kind" : "object", "date" : 3 },
      { "kind" : "object", "text" : 12 },
      "loose", 7, [ 1 ] ],
    "empty" : [ ], "number" : 3 })");
  EXPECT_EQ(search("newobj", ""),
            (std::vector<Seen>{{"metro", 3, ""}, {"trigger", 2, "o"}, {"print", 1, ""}}));
  // Continues from the highest date given while reading, 3.
  add("new");
  EXPECT_EQ(search("newobj", "new").front().date, 4);
  // No kind read is the empty symbol.
  long count = 0;
  ui::UserHistoryEntry* e = nullptr;
  ui::userhistory_search(gensym("newobj"), "print", &count, &e);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(e[0].kind, gensym(""));
  sysmem_freeptr(e);
  // A value that is not a list counts as no history.
  EXPECT_EQ(search("number", ""), std::vector<Seen>{});
}

TEST_F(UserHistory, AFileOverTheLimitKeepsItsFirstEntries) {
  std::string text = R"({ "newobj" : [ )";
  for (int i = 0; i < 1200; ++i)
    text += (i ? ", " : "") + std::string(R"({ "kind" : "object", "text" : "t)") +
            std::to_string(i) + "\" }";
  write_file(text + " ] }");
  const std::vector<Seen> all = search("newobj", "");
  ASSERT_EQ(all.size(), ui::kUserHistoryMax);
  // The file lists the newest first, so over the limit its tail is cut: t0 gets date 1000 and t999
  // gets 1.
  EXPECT_EQ(all.front(), (Seen{"t0", 1000, ""}));
  EXPECT_EQ(all.back(), (Seen{"t999", 1, ""}));
}

TEST_F(UserHistory, TheSavedFileHoldsKeysInTheirOrder) {
  add("trigger");
  ui::userhistory_add(gensym("newobj"), gensym("metro"), gensym("object"), gensym("fast"));
  add("pack", "message");
  ui::userhistory_save();
  // Compared byte for byte, so the tabs and line breaks in this literal are part of the
  // expectation. Entries come newest first, and only metro has an "othertext" line.
  EXPECT_EQ(read_file(), R"({
	"newobj" : [ 		{
			"kind" : "object",
			"othertext" : "fast",
			"date" : 2,
			"text" : "metro"
		}
, 		{
			"kind" : "object",
			"date" : 1,
			"text" : "trigger"
		}
 ],
	"message" : [ 		{
			"kind" : "object",
			"date" : 1,
			"text" : "pack"
		}
 ]
}
)");
  // Read back in a new run, the entries and other texts are the same.
  ui::userhistory_forget();
  // After the forget, this search has to read the file just written.
  EXPECT_EQ(search("newobj", ""), (std::vector<Seen>{{"metro", 2, "fast"}, {"trigger", 1, ""}}));
  EXPECT_TRUE(console_.rows().empty());
}

TEST_F(UserHistory, AnUnusedHistoryLeavesTheFileAlone) {
  // The two spaces at the end would be lost if the file were written anew, so the comparison below
  // shows any rewrite.
  write_file("{ \"newobj\" : [ { \"text\" : \"metro\" } ] }  ");
  ui::userhistory_save();
  EXPECT_FALSE(ui::userhistory_used());
  EXPECT_EQ(read_file(), "{ \"newobj\" : [ { \"text\" : \"metro\" } ] }  ");
  // Without a file and without entries nothing is written either.
  std::filesystem::remove(file());
  // This is a use of the history, but it leaves no entries to write.
  search("newobj", "");
  ui::userhistory_save();
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace zub::test
