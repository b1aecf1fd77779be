// Translation tables: the two readers, the choice of a language and its tables at the next
// start, the lookups and the formatting through them, quoting, and the interface strings read
// through the active language.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "content/localize.h"
#include "content/contentfs.h"
#include "content/tables.h"
#include "content/translation.h"
#include "kernel/containers/dictionary.h"
#include "kernel/files/dictfiles.h"
#include "kernel/files/pathlists.h"
#include "kernel/runtime/symbol.h"
#include "kernel/runtime/translated.h"
#include "kernel/services.h"
#include "tests/content/content_fixture.h"
#include "tests/support/hook_guard.h"

namespace zub::test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Checks the path of a translated text from table file to lookup. read_table() runs one of the two
// parsers over a text and collects the pairs in the order the sink receives them. The later tests
// put a French language folder on disk and walk through the life of a choice: translation_set()
// stores it, and restart() reads the tables, after which str_tr(), sprintf_tr() and the interface
// strings answer in that language. A test that skips the second restart() still sees the source
// texts.
Pairs read_table(const std::string& text, bool csv) {
  Pairs out;
  const content::PairSink sink = [&](const std::string& a, const std::string& b) {
    out.emplace_back(a, b);
  };
  if (csv)
    content::parse_csv_table(text.data(), text.size(), sink);
  else
    content::parse_quoted_pairs(text.data(), text.size(), sink);
  return out;
}

TEST(TranslationTables, QuotedPairsSpaceOutPercentSignsAndSkipWhatStandsBetween) {
  struct Case {
    const char* text;
    Pairs want;
  };
  // A percent sign gets a space before it unless one is there, and loses the spaces after it:
  // "a%b" becomes "a %b" and "x%  d" becomes "x %d". One that ends the string, as in "100%", stays
  // as it is. Both halves of a pair are treated alike. Signs and comments between the quoted
  // strings do not matter, and a pair whose second string has no closing quote is dropped.
  const Case cases[] = {
      {R"("a%b" = "x";)", {{"a %b", "x"}}},
      {R"("%s items" "%s Dinge")", {{" %s items", " %s Dinge"}}},
      {R"("x%  d", "y")", {{"x %d", "y"}}},
      {R"("100%" "100 %")", {{"100%", "100 %"}}},
      {R"("a \"b\"" "c" // comment
"last" "one")", {{"a \"b\"", "c"}, {"last", "one"}}},
      {R"("complete" "pair" "incomplete" "no end)", {{"complete", "pair"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_table(c.text, false), c.want);
  }
}

TEST(TranslationTables, QuotedStringsAreCutAtFourThousandCharactersAndReadOnToTheirQuote) {
  std::string long_text;
  for (int i = 0; i < 4100; ++i) long_text += "\xC3\xA9";  // é, two bytes each
  const Pairs got = read_table("\"" + long_text + "\" \"short\" \"next\" \"pair\"", false);
  ASSERT_EQ(got.size(), 2u);
  // The limit counts characters, not bytes: 4000 times the two-byte é gives 8000 bytes, and no
  // character is split.
  EXPECT_EQ(got[0].first, long_text.substr(0, 8000));
  EXPECT_EQ(got[0].second, "short");
  // The 100 characters past the limit must be read over up to the closing quote; otherwise they
  // would shift the pairs that follow.
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"next", "pair"}));
}

TEST(TranslationTables, CsvLinesTakeTheFirstAndLastFields) {
  struct Case {
    const char* text;
    Pairs want;
  };
  // Doubled quotes stand for one, and commas inside quotes do not split. With three fields the
  // middle one is ignored. A carriage return stays in the last field, a lone field gets an empty
  // translation, and a blank line gives an empty pair, but a final line end adds none. A backslash
  // neither protects the comma after it nor remains in the field.
  const Case cases[] = {
      {"\"say \"\"hi\"\"\",\"sag \"\"hallo\"\"\"\n", {{"say \"hi\"", "sag \"hallo\""}}},
      {"\"a, b\",\"c, d\"", {{"a, b", "c, d"}}},
      {"one,eins\ntwo,zwei", {{"one", "eins"}, {"two", "zwei"}}},
      {"a,b,c\n", {{"a", "c"}}},
      {"one,eins\r\n", {{"one", "eins\r"}}},
      {"alone\n\nx,y\n", {{"alone", ""}, {"", ""}, {"x", "y"}}},
      {"a\\,b,c", {{"a", "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_table(c.text, true), c.want);
  }
}

TEST(TranslationTables, LanguageNamesMatchByTheirCodes) {
  // The code in brackets counts in the first name, the leading letters in "fr_FR".
  EXPECT_TRUE(content::translation_same_language("Français (fr)", "fr"));
  EXPECT_TRUE(content::translation_same_language("fr_FR", "fr"));
  EXPECT_FALSE(content::translation_same_language("Deutsch (de)", "fr"));
  // Short names and names ending in "(" compare the characters they have.
  EXPECT_FALSE(content::translation_same_language("f", "fr"));
  EXPECT_TRUE(content::translation_same_language("f", "f"));
  EXPECT_FALSE(content::translation_same_language("Français (", "fr"));
}

// Gives each test a support folder with one language, French, and an interface file for the
// application. SetUp() only writes files; nothing is loaded until a test calls restart().
class TranslationTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    temp_.mkdir("support/translations/Français (fr)/interfaces");
    // One table for each reader. The menu pairs serve the formatting test: swapped conversions, a
    // translation longer than its source, and a percent sign at the start.
    temp_.write("support/translations/Français (fr)/menus.txt",
                "\"Open\" \"Ouvrir\"\n\"%d of %s\" \"%s sur %d\"\n\"Saved %s\" \"Enregistré %s, vraiment\"\n"
                "\"%s items\" \"%s objs\"\n");
    temp_.write("support/translations/Français (fr)/labels.csv", "Move,Déplacer\nNew Object,Nouvel objet\n");
    // An empty copy is enough to show which folder translation_interfacepath() picks.
    temp_.write("support/translations/Français (fr)/interfaces/zubelements.json", "{}");
    temp_.mkdir("support/interfaces");
    // The entry without a label, the number 3 and the string "skip" are there to be passed over
    // without losing "move".
    temp_.write("support/interfaces/zubelements.json",
                R"({"zubelements": [{"class": "transactions", "elements": [
                     {"id": "move", "label": "Move"}, {"id": "nolabel"}, 3]}, "skip"]})");
    support_ = content::folder_id_of(temp_.path("support"));
  }

  // The next start: everything read again from the files.
  void restart() {
    // Both resets come first so that nothing read by an earlier start remains. Interface strings
    // are not loaded again here: a test that needs them calls localize_interface_fromfile()
    // afterwards.
    content::translation_reset();
    content::localize_reset();
    content::translation_init();
    content::translation_initpaths();
  }

  // Static because the hook is a plain function pointer, so its lambda cannot capture the fixture.
  static int16_t support_;
  // Installed when the fixture is constructed, before SetUp() runs. The lambda reads support_ at
  // each call and so follows the id that SetUp() stores last.
  HookGuard<int16_t (*)()> support_hook_{file_services().path_getsupportpath, [] { return support_; }};
};
int16_t TranslationTest::support_ = 0;

TEST_F(TranslationTest, AChoiceIsStoredAndItsTablesAreReadAtTheNextStart) {
  restart();
  EXPECT_STREQ(content::translation_name()->name, "English (en)");
  const char* open = "Open";
  // Compares addresses: without an active language the very pointer passed in comes back.
  EXPECT_EQ(str_tr(open), open);
  content::translation_set(gensym("xx"));
  EXPECT_TRUE(console_.has(1, "xx: no such translation"));
  content::translation_set(gensym("fr"));
  // The name is the new choice at once, in the short form given, while the texts stay as they
  // were.
  EXPECT_STREQ(content::translation_name()->name, "fr");
  dictionary* stored = nullptr;
  ASSERT_EQ(dictionary_read("translation2.zubpref", content::folder_id_of(prefs()), &stored), 0);
  symbol* current = nullptr;
  dictionary_getsym(stored, gensym("current_translation"), &current);
  ASSERT_TRUE(current);
  EXPECT_STREQ(current->name, "fr");
  object_free(stored);
  // Nothing changes before the next start.
  EXPECT_EQ(str_tr(open), open);
  restart();
  ASSERT_TRUE(content::translation_active());
  // The stored "fr" was matched to the folder, whose full name is now the active one.
  EXPECT_STREQ(content::translation_active()->name->name, "Français (fr)");
  // "Open" comes from menus.txt and "Move" from labels.csv, so both kinds of table feed the same
  // lookup.
  EXPECT_STREQ(str_tr("Open"), "Ouvrir");
  EXPECT_STREQ(str_tr("Move"), "Déplacer");
  EXPECT_STREQ(gensym_tr("New Object")->name, "Nouvel objet");
  EXPECT_STREQ(symbol_tr(gensym("Unknown"))->name, "Unknown");
  // The choice list: English first, then each language with its name.
  EXPECT_EQ(content::translation_choices(),
            (std::vector<std::string>{"\"English (en)\"", "\"French (fr)\""}));
  // The interface files of the language answer for themselves, others for the application.
  int16_t folder = 0;
  EXPECT_EQ(content::translation_interfacepath("zubelements.json", &folder), 0);
  EXPECT_EQ(folder, content::folder_id_of(temp_.path("support/translations/Français (fr)/interfaces")));
  content::translation_set(gensym("en"));
  restart();
  // English is the source language and leaves no language active.
  EXPECT_FALSE(content::translation_active());
}

TEST_F(TranslationTest, TranslatedFoldersTakeThePlaceOfTheirNamesakesInTheSearchList) {
  temp_.mkdir("app/help/objects");
  temp_.mkdir("support/translations/Français (fr)/help/objects");
  temp_.mkdir("support/translations/Français (fr)/tours");
  temp_.mkdir("app/tours");
  const int16_t help = content::folder_id_of(temp_.path("app/help"));
  const int16_t objects = content::folder_id_of(temp_.path("app/help/objects"));
  const int16_t tours = content::folder_id_of(temp_.path("app/tours"));
  path_addpath(help, 1, 0);
  path_addpath(tours, 1, 0);
  // The application's folders are in the search list before the start, since they are what the
  // translated ones replace.
  restart();
  content::translation_set(gensym("fr"));
  restart();
  auto in_search = [](int16_t id) {
    int16_t ids[4096];
    const int32_t n = pathlist_ids(PATHLIST_SEARCH, ids, 4096);
    return std::find(ids, ids + n, id) != ids + n;
  };
  const std::string fr = "support/translations/Français (fr)/";
  EXPECT_FALSE(in_search(objects));
  EXPECT_TRUE(in_search(content::folder_id_of(temp_.path(fr + "help/objects"))));
  EXPECT_TRUE(in_search(help));  // a folder of that name only inside the translated help
  EXPECT_FALSE(in_search(tours));
  EXPECT_TRUE(in_search(content::folder_id_of(temp_.path(fr + "tours"))));
  // The search list is not part of the fixture, so "help" is taken out again; "tours" has already
  // gone.
  path_remove(pathlist_head(PATHLIST_SEARCH), help, 1);
}

TEST_F(TranslationTest, ALanguageVersionIsWrittenBesideItsTablesAndReadAgain) {
  // A folder without any tables is enough to count as a language.
  temp_.mkdir("support/translations/Deutsch (de)");
  restart();
  ASSERT_TRUE(content::translation_add("Deutsch (de)", 7));
  EXPECT_FALSE(content::translation_add("Nowhere (nw)", 1));
  // This folder does exist, so the refusal has to come from the name.
  EXPECT_FALSE(content::translation_add("..", 1));
  restart();
  // Starts at a value that was not written, so a language missing from the list fails the check
  // too.
  long version = -1;
  for (const content::Language& l : content::translation_languages())
    if (std::string(l.name->name) == "Deutsch (de)") version = l.version;
  EXPECT_EQ(version, 7);
}

TEST_F(TranslationTest, FormatsTakeATranslationOnlyWithTheSameConversionsAndNoLongerText) {
  restart();
  content::translation_set(gensym("fr"));
  restart();
  char buffer[64];
  // "%s sur %d" reads its arguments in another order: the source is used.
  sprintf_tr(buffer, "%d of %s", 3, "ten");
  // With the translation, "%s" would take the int 3 for a string pointer.
  EXPECT_STREQ(buffer, "3 of ten");
  // Longer than the untranslated text, for which the buffer was sized.
  sprintf_tr(buffer, "Saved %s", "x");
  // "Saved %s" has 8 bytes and its translation 24, so the source is kept.
  EXPECT_STREQ(buffer, "Saved x");
  // The table read " %s items" (a space before the percent sign at the start).
  sprintf_tr(buffer, " %s items", "4");
  // " %s objs" has the same conversion and is one character shorter than its source, so it is
  // used.
  EXPECT_STREQ(buffer, " 4 objs");
  EXPECT_EQ(format_tr("%d of %s", 1, "2"), "1 of 2");
}

TEST_F(TranslationTest, InterfaceStringsFallBackToTheKeyAndTakeTheActiveLanguage) {
  const int16_t interfaces = content::folder_id_of(temp_.path("support/interfaces"));
  EXPECT_EQ(content::localize_interface_fromfile("zubelements.json", interfaces), 0);
  EXPECT_EQ(content::localize_interface_fromfile("missing.json", interfaces), -1);
  const char* text = nullptr;
  EXPECT_EQ(content::localize_lookupstring(gensym("transactions"), gensym("move"), &text), 0);
  EXPECT_STREQ(text, "Move");
  EXPECT_EQ(content::localize_lookupstring(gensym("nosuchclass"), gensym("move"), &text), -1);
  // Even when the lookup fails, text receives the key's name, so a caller has something to show.
  EXPECT_STREQ(text, "move");
  EXPECT_EQ(content::localize_lookupstring(gensym("transactions"), gensym("nolabel"), &text), -1);
  EXPECT_STREQ(text, "nolabel");
  restart();
  content::translation_set(gensym("fr"));
  restart();
  // restart() dropped the strings, so the file is loaded again. The label "Move" then comes out
  // through the pair in labels.csv.
  content::localize_interface_fromfile("zubelements.json", interfaces);
  EXPECT_EQ(content::localize_lookupstring(gensym("transactions"), gensym("move"), &text), 0);
  EXPECT_STREQ(text, "Déplacer");
}

TEST(Mayquote, QuotesTextsWithBlanksWholeAndKeepsOthers) {
  const std::string long_text = "word " + std::string(600, 'x');
  const char* quoted = content::translation_mayquote(long_text.c_str());
  EXPECT_EQ(std::string(quoted), "\"" + long_text + "\"");
  // The answer stays valid after further calls.
  content::translation_mayquote("a b");
  // The call in between would have overwritten a buffer shared by all answers.
  EXPECT_EQ(std::string(quoted), "\"" + long_text + "\"");
  const char* plain = "plain";
  // Compares addresses: a text without blanks, or one already in quotes, comes back uncopied.
  EXPECT_EQ(content::translation_mayquote(plain), plain);
  const char* already = "\"a b\"";
  EXPECT_EQ(content::translation_mayquote(already), already);
}

}  // namespace
}  // namespace zub::test
