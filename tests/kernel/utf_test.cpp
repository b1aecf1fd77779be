// UTF-8 and UTF-16 conversions and canonical composition (normalization form C).
#include "kernel/system/utf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/system/nfc.h"
#include "kernel/system/sysmem.h"
#include "tests/support/recording_console.h"

namespace {

// Reads hexadecimal numbers separated by blanks: "0065 0301" gives two code points. An empty list
// gives an empty string, and a word that is not hexadecimal makes stoul throw, which fails the
// test.
std::u32string code_points(const std::string& hex_list) {
  std::u32string out;
  std::istringstream in(hex_list);
  std::string word;
  while (in >> word) out.push_back(char32_t(std::stoul(word, nullptr, 16)));
  return out;
}

// The reverse of code_points, with at least four digits each, so results compare directly with the
// tables below. The buffer has room for a blank, eight digits and the closing zero.
std::string utf_hex(const std::u32string& s) {
  std::string out;
  char buf[16];
  for (char32_t c : s) {
    std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", unsigned(c));
    out += buf;
  }
  return out;
}

// Every case of the Unicode conformance file: form C of the source, of form C itself and of
// form D is form C.
TEST(Nfc, UnicodeConformanceCases) {
  // The path is built from the source directory, so the test does not depend on where it is
  // started.
  std::ifstream file(ZUB_SOURCE_DIR "/tests/kernel/data/nfc_cases.txt");
  ASSERT_TRUE(file) << "missing tests/kernel/data/nfc_cases.txt";
  std::string line;
  size_t cases = 0, failures = 0;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The first three fields between semicolons are the source, form C and form D; whatever
    // follows them on the line is not read.
    std::istringstream fields(line);
    std::string source, composed, decomposed;
    std::getline(fields, source, ';');
    std::getline(fields, composed, ';');
    std::getline(fields, decomposed, ';');
    const std::u32string c2 = code_points(composed);
    ++cases;
    for (const std::string* column : {&source, &composed, &decomposed}) {
      std::u32string got = zub::nfc(code_points(*column));
      // The count rises only on a mismatch, because && skips its right side otherwise. Only the
      // first ten are reported in full, but all are counted, so a broken table does not flood the
      // log.
      if (got != c2 && ++failures <= 10)
        ADD_FAILURE() << "NFC(" << *column << ") = " << utf_hex(got) << ", expected " << composed;
    }
  }
  // Guards against an empty or shortened data file, with which the loop would pass without testing
  // much.
  EXPECT_GT(cases, 19000u);
  EXPECT_EQ(failures, 0u);
  EXPECT_STREQ(zub::nfc_unicode_version(), "15.0.0");
}

// Small cases that show which rule broke when the big file fails. Example: in 0061 0302 0323 the
// dot below is first sorted before the circumflex, then a joins the dot and the result joins the
// circumflex, giving 1EAD. For Hangul, the first L and V give AC00 and the first T adds 1.
TEST(Nfc, ComposesDecomposesAndOrders) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"0065 0301", "00E9"},                // e + acute
      {"00E9", "00E9"},                     // already composed
      {"0041 030A", "00C5"},                // A + ring
      {"212B", "00C5"},                     // the angstrom sign is a singleton
      {"1100 1161 11A8", "AC01"},           // Hangul jamo L V T
      {"AC00 11A8", "AC01"},                // LV syllable + T
      {"0071 0307 0323", "0071 0323 0307"},  // marks put in canonical order, nothing composes
      {"0061 0323 0302", "1EAD"},            // a + dot below + circumflex in two steps
      {"0061 0302 0323", "1EAD"},            // the same in the other order
      {"0301 0065", "0301 0065"},            // a leading mark has no starter to join
      {"0065 0301 0301", "00E9 0301"},       // the second acute is blocked by the first
      {"0958", "0915 093C"},                 // excluded from composition
      {"1F600", "1F600"},                    // outside the BMP, unaffected
      {"D800 0301", "D800 0301"},            // not characters: unchanged
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf_hex(zub::nfc(code_points(c.in))), c.out) << c.in;
}

// Runs one conversion and owns the text it returns. Members are initialised in the order they are
// declared, so `result` must stay last: moved up, the defaults of `text` and `size` would
// overwrite what the call stored.
struct Conformed {
  char* text = nullptr;  // before `result`, which fills them
  long size = -1;
  int32_t result;
  // The length is given apart from the bytes, so a case can pass less than the whole string.
  Conformed(const std::string& bytes, long length)
      : result(zubstring_conform(bytes.data(), length, &text, &size)) {}
  ~Conformed() {
    if (text) sysmem_freeptr(text);
  }
};

TEST(ZubstringConform, NonAsciiTextBecomesComposedUtf8) {
  // Nine bytes become six UTF-16 units after composing. The size is the room allocated, 19, and
  // not the text's own length of 8 bytes.
  Conformed e("e\xCC\x81 caf\xC3\xA9", 9);
  ASSERT_EQ(e.result, 1);
  EXPECT_STREQ(e.text, "\xC3\xA9 caf\xC3\xA9");
  EXPECT_EQ(e.size, 6 * 3 + 1) << "3 bytes per UTF-16 unit plus 1";
  EXPECT_EQ(sysmem_ptrsize(e.text), size_t(e.size));

  // Three code points of three bytes each shrink to one syllable of three bytes.
  Conformed hangul("\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 9);  // U+1100 U+1161 U+11A8
  ASSERT_EQ(hangul.result, 1);
  EXPECT_STREQ(hangul.text, "\xEA\xB0\x81");  // U+AC01

  Conformed emoji("\xF0\x9F\x98\x80", 4);  // two UTF-16 units
  ASSERT_EQ(emoji.result, 1);
  EXPECT_STREQ(emoji.text, "\xF0\x9F\x98\x80");
  // The size formula counts units and not characters: 2 * 3 + 1.
  EXPECT_EQ(emoji.size, 7);

  // The three bytes looked at are plain ASCII, so there is nothing to convert.
  Conformed prefix("abc\xC3\xA9", 3);  // only the first `length` bytes count
  EXPECT_EQ(prefix.result, 0);
}

// ASCII, empty and ill-formed input all answer 0 and leave both outputs as they were, so the
// caller goes on with its own text. The literal "a\xFF" "b" is split because a hexadecimal escape
// would otherwise take in the b as a digit.
TEST(ZubstringConform, NothingToDo) {
  for (Conformed* c : {new Conformed("plain ascii", 11), new Conformed("x", 0),
                       new Conformed("a\xFF" "b", 3),        // not UTF-8
                       new Conformed("\xC0\xAF", 2),          // overlong
                       new Conformed("\xED\xA0\x80", 3)}) {   // encoded surrogate
    EXPECT_EQ(c->result, 0);
    EXPECT_EQ(c->text, nullptr);
    EXPECT_EQ(c->size, -1);
    delete c;
  }
  char* out = nullptr;
  // A missing input and a missing place for the text are both refused; the size pointer is null in
  // both calls.
  EXPECT_EQ(zubstring_conform(nullptr, 3, &out, nullptr), 0);
  EXPECT_EQ(zubstring_conform("\xC3\xA9", 2, nullptr, nullptr), 0);
}

// The same work from UTF-16 units with their count. Composing leaves two units, hence 2 * 3 + 1 =
// 7; pure ASCII again answers 0.
TEST(ZubstringConform, PlatformStringForm) {
  const uint16_t text[] = {'e', 0x0301, 'x'};
  char* out = nullptr;
  long size = 0;
  ASSERT_EQ(zubstring_conform_cfstring(text, 3, &out, &size), 1);
  EXPECT_STREQ(out, "\xC3\xA9x");
  EXPECT_EQ(size, 7);
  sysmem_freeptr(out);
  const uint16_t ascii[] = {'o', 'k'};
  EXPECT_EQ(zubstring_conform_cfstring(ascii, 2, &out, &size), 0);
}

// Turns the allocated answer into a string and frees it. "(null)" keeps a null answer apart from
// an empty text.
std::string to_utf8(const std::vector<uint16_t>& units, long length, long* size = nullptr) {
  char* text = UnicodeToUTF8(units.data(), length, size);
  if (!text) return "(null)";
  std::string out = text;
  sysmem_freeptr(text);
  return out;
}

// A length of 0 means reading up to the zero unit. The size counts bytes without the closing zero:
// 1 + 3 + 4 = 8 in the first case. Each surrogate without its partner becomes U+FFFD, and the
// units around it are kept.
TEST(UnicodeToUTF8, ConvertsAndComposes) {
  long size = -1;
  EXPECT_EQ(to_utf8({'a', 0x20AC, 0xD83D, 0xDE00, 0}, 0, &size), "a\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(size, 8);
  EXPECT_EQ(to_utf8({'a', 'b', 'c', 0}, 2), "ab") << "an explicit length";
  EXPECT_EQ(to_utf8({'e', 0x0301, 0}, 0, &size), "\xC3\xA9");
  EXPECT_EQ(size, 2);
  EXPECT_EQ(to_utf8({'x', 0xD83D, 'y', 0}, 0), "x\xEF\xBF\xBDy") << "lone high surrogate";
  EXPECT_EQ(to_utf8({0xDE00, 0}, 0), "\xEF\xBF\xBD") << "lone low surrogate";
  EXPECT_EQ(to_utf8({0xD83D}, 1), "\xEF\xBF\xBD") << "cut pair at the end";
  EXPECT_EQ(to_utf8({0}, 0, &size), "");
  EXPECT_EQ(size, 0);
  EXPECT_EQ(UnicodeToUTF8(nullptr, 3, &size), nullptr);
}

// Collects the units up to the closing zero. A null answer becomes the single unit FFFF, which no
// expected result contains, so it cannot pass for an empty text.
std::vector<uint16_t> to_utf16(const char* text, long* length = nullptr) {
  uint16_t* units = UTF8ToUnicode(text, length);
  if (!units) return {0xFFFF};
  std::vector<uint16_t> out;
  for (const uint16_t* p = units; *p; ++p) out.push_back(*p);
  sysmem_freeptr(units);
  return out;
}

TEST(UTF8ToUnicode, ConvertsValidText) {
  zub::test::RecordingConsole console;
  long length = -1;
  // The length counts UTF-16 units, not characters: the emoji takes two, which makes four.
  EXPECT_EQ(to_utf16("a\xE2\x82\xAC\xF0\x9F\x98\x80", &length),
            (std::vector<uint16_t>{'a', 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(length, 4);
  EXPECT_EQ(to_utf16("", &length), std::vector<uint16_t>{});
  EXPECT_EQ(length, 0);
  EXPECT_EQ(to_utf16("e\xCC\x81"), (std::vector<uint16_t>{'e', 0x0301})) << "no composition";
  EXPECT_TRUE(console.rows().empty());
}

// One bad sequence spoils the whole text: every byte outside ASCII turns into a star, and ASCII is
// kept. The result then has one unit per input byte, e.g. "ok" plus a cut sequence of two bytes
// gives four.
TEST(UTF8ToUnicode, InvalidTextIsReportedAndStarred) {
  struct Case {
    const char* text;
    std::vector<uint16_t> expected;
  };
  const std::vector<Case> cases = {
      {"a\xFF" "b", {'a', '*', 'b'}},
      {"\xC0\xAF", {'*', '*'}},                            // overlong "/"
      {"\xED\xA0\x80", {'*', '*', '*'}},                   // encoded surrogate
      {"\xF4\x90\x80\x80", {'*', '*', '*', '*'}},          // past U+10FFFF
      {"ok\xE2\x82", {'o', 'k', '*', '*'}},                // cut sequence
      {"\xC3\xA9\xFF", {'*', '*', '*'}},                   // valid bytes are starred too
  };
  for (const Case& c : cases) {
    // A new console for each case, so that the rows compared below hold exactly one message,
    // however many bytes were bad.
    zub::test::RecordingConsole console;
    long length = -1;
    EXPECT_EQ(to_utf16(c.text, &length), c.expected);
    EXPECT_EQ(length, long(c.expected.size()));
    EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{
                                  {1, nullptr, "Attempting to convert non UTF-8 characters"}}));
  }
  zub::test::RecordingConsole console;
  long length = -1;
  // A null text is reported like bad input, yet the answer is an empty text and not null, since
  // to_utf16 would show null as FFFF.
  EXPECT_EQ(to_utf16(nullptr, &length), std::vector<uint16_t>{});
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(console.has(1, "Attempting to convert non UTF-8 characters"));
}

// The texts are already in composed form. The way back composes, so a decomposed text would return
// changed and fail the comparison.
TEST(UtfRoundTrip, Utf8ToUtf16AndBack) {
  for (const char* text : {"plain", "caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x90\x8D\x88 gothic",
                           "\xEA\xB0\x81\xF0\x9F\x98\x80\xC3\xB1"}) {
    long length = 0;
    uint16_t* units = UTF8ToUnicode(text, &length);
    ASSERT_NE(units, nullptr);
    long size = 0;
    char* back = UnicodeToUTF8(units, length, &size);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, text);
    EXPECT_EQ(size, long(std::string(text).size()));
    sysmem_freeptr(back);
    sysmem_freeptr(units);
  }
}

// Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subpart, and well-formed text
// passes unchanged.
TEST(Utf8DecodeReplacing, ReplacesEachMaximalIllFormedSubpart) {
  // U+FFFD in UTF-8, repeated below once per expected replacement.
  const std::string R = "\xEF\xBF\xBD";
  // `replaced` is the number of U+FFFD written, and `valid_prefix` the count of bytes before the
  // first bad one. In "x\xE2\x82y" the two middle bytes are a proper start of a longer sequence
  // and so share one replacement, while C0 can never start one and AF stands alone, which makes
  // two.
  struct Case {
    std::string in, out;
    size_t replaced;
    size_t valid_prefix;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9", 0, 5},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 0, 4},
      {"a\xFF" "b", "a" + R + "b", 1, 1},
      {"\xC0\xAF", R + R, 2, 0},                      // overlong lead: two lone bytes
      {"\xE0\x80\xAF", R + R + R, 3, 0},             // E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R, 3, 0},             // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R, 4, 0},    // past U+10FFFF
      {"\xE2\x82", R, 1, 0},                         // cut short at the end
      {"x\xE2\x82y", "x" + R + "y", 1, 1},           // cut short in the middle
      {"\xF0\x9F\x98", R, 1, 0},
      {"\x80\x80", R + R, 2, 0},                      // lone continuation bytes
  };
  for (const Case& c : cases) {
    // Text already in the string must survive: the function appends its output.
    std::string out = "<";
    EXPECT_EQ(zub::utf8_decode_replacing(c.in, out), c.replaced) << c.in;
    EXPECT_EQ(out, "<" + c.out) << c.in;
    EXPECT_EQ(zub::utf8_valid_prefix(c.in), c.valid_prefix) << c.in;
    std::u32string decoded;
    // The strict decoder must accept the repaired text, which shows that nothing ill-formed is
    // left in it.
    EXPECT_TRUE(zub::utf8_decode(c.out, decoded)) << c.in;
  }
}

}  // namespace
