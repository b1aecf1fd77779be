// Bounded copies, length-prefixed strings, quoting and the small in-place text edits.
#include "kernel/system/strutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/system/sysmem.h"
#include "kernel/services.h"

namespace {

// A destination of 8 bytes filled with '#' so that every byte written shows.
struct Canvas {
  char bytes[8];
  Canvas() { std::memset(bytes, '#', sizeof bytes); }
  // The start text may have at most 7 characters, as its terminator is copied too; the bytes after
  // it stay '#'.
  explicit Canvas(const char* start) : Canvas() { std::memcpy(bytes, start, std::strlen(start) + 1); }
  // Built with an explicit length so that embedded zeros and the bytes behind them take part in
  // the comparison.
  std::string all() const { return std::string(bytes, sizeof bytes); }
};

// The size counts the terminator, so at most size - 1 characters are copied: "abcdef" with size 4
// leaves "abc" and a zero.
TEST(StrncpyZero, CopiesWhatFitsAndTerminates) {
  struct Case {
    const char* src;
    long size;
    const char* expected;  // the 8 destination bytes afterwards
  };
  const std::vector<Case> cases = {
      {"abcdef", 4, "abc\0####"},  // cut
      {"abc", 4, "abc\0####"},     // exact fit
      {"abcd", 4, "abc\0####"},    // one too many
      {"ab", 8, "ab\0#####"},      // nothing past the terminator is written
      {"abc", 1, "\0#######"},     // room for the terminator only
      {"", 3, "\0#######"},
  };
  for (const Case& c : cases) {
    Canvas dst;
    EXPECT_EQ(strncpy_zero(dst.bytes, c.src, c.size), dst.bytes) << c.src << " " << c.size;
    // The length 8 is needed because the expected literals contain a zero, where a plain
    // conversion would stop.
    EXPECT_EQ(dst.all(), std::string(c.expected, 8)) << c.src << " " << c.size;
  }
}

// A size below 1 or a null pointer on either side gives null, and the destination is not even
// terminated.
TEST(StrncpyZero, RefusesWhatCannotBeCopied) {
  Canvas dst;
  EXPECT_EQ(strncpy_zero(dst.bytes, "abc", 0), nullptr);
  EXPECT_EQ(strncpy_zero(dst.bytes, "abc", -5), nullptr);
  EXPECT_EQ(strncpy_zero(dst.bytes, nullptr, 4), nullptr);
  EXPECT_EQ(strncpy_zero(nullptr, "abc", 4), nullptr);
  EXPECT_EQ(dst.all(), std::string(8, '#'));
}

// The size is that of the whole destination, not the room left: "ab" with size 4 has space for one
// more character, so "xyz" adds just "x". When the start text already fills or exceeds the size,
// the result is null and nothing changes.
TEST(StrncatZero, AppendsWhatFits) {
  struct Case {
    const char* start;
    const char* src;
    long size;
    bool appended;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"ab", "xyz", 4, true, "abx\0####"},   // cut
      {"ab", "x", 4, true, "abx\0####"},     // exact fit
      {"ab", "", 4, true, "ab\0#####"},
      {"", "xyz", 8, true, "xyz\0####"},
      {"abc", "x", 4, false, "abc\0####"},   // already full
      {"abcdef", "x", 4, false, "abcdef\0#"},  // longer than the size says
      {"ab", "x", 0, false, "ab\0#####"},
  };
  for (const Case& c : cases) {
    Canvas dst(c.start);
    char* r = strncat_zero(dst.bytes, c.src, c.size);
    // Null means that no append was possible; an empty source or a cut one still returns the
    // destination.
    EXPECT_EQ(r, c.appended ? dst.bytes : nullptr) << c.start << "+" << c.src;
    EXPECT_EQ(dst.all(), std::string(c.expected, 8)) << c.start << "+" << c.src;
  }
  Canvas unterminated;  // no terminator within the size: nothing is read past it
  EXPECT_EQ(strncat_zero(unterminated.bytes, "x", 8), nullptr);
  EXPECT_EQ(strncat_zero(nullptr, "x", 8), nullptr);
}

TEST(SnprintfZero, SizesAndCounts) {
  Canvas dst;
  // With size 0 nothing is written and the result is 0, not the length the text would have had.
  EXPECT_EQ(snprintf_zero(dst.bytes, 0, "%s", "abc"), 0);
  EXPECT_EQ(dst.all(), std::string(8, '#'));
  EXPECT_EQ(snprintf_zero(dst.bytes, 4, "%d", 123), 3);  // exact fit
  EXPECT_EQ(dst.all(), std::string("123\0####", 8));
  // The result is the full length of the formatted text, so a value equal to or above the size
  // tells that it was cut: "1234" needs 5 bytes, and "123" is stored.
  EXPECT_EQ(snprintf_zero(dst.bytes, 4, "%d", 1234), 4);  // result of exactly `size`
  EXPECT_EQ(dst.all(), std::string("123\0####", 8));
  EXPECT_EQ(snprintf_zero(dst.bytes, 4, "%s-%s", "abc", "def"), 7);  // the library's count
  EXPECT_EQ(dst.all(), std::string("abc\0####", 8));
}

TEST(PascalStrings, ConvertBothWays) {
  // The first byte holds the length, which limits the text to 255 characters and the whole to 256
  // bytes.
  unsigned char p[256];
  ctopcpy(p, "hello");
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(std::memcmp(p + 1, "hello", 5), 0);
  char c[257];
  // The filler makes a missing terminator show up in the comparison after the conversion.
  std::memset(c, '#', sizeof c);
  ptoccpy(c, p);
  EXPECT_STREQ(c, "hello");

  unsigned char q[256];
  // The source comes first and the destination second, which is also what is returned.
  EXPECT_EQ(pstrcpy(p, q), q);
  // Six bytes are the length byte and the 5 characters.
  EXPECT_EQ(std::memcmp(p, q, 6), 0);

  // 300 characters do not fit the length byte, so the text is cut to 255 instead of the length
  // wrapping around.
  std::string longer(300, 'z');
  ctopcpy(p, longer.c_str());
  EXPECT_EQ(p[0], 255);
  ptoccpy(c, p);
  EXPECT_EQ(std::string(c), std::string(255, 'z'));

  ctopcpy(p, "");
  EXPECT_EQ(p[0], 0);
  ptoccpy(c, p);
  EXPECT_STREQ(c, "");
}

TEST(CaseChanges, AsciiOnly) {
  EXPECT_EQ(char_tolower('A'), 'a');
  EXPECT_EQ(char_tolower('z'), 'z');
  EXPECT_EQ(char_toupper('m'), 'M');
  // '@' and '[' are the ASCII neighbours of 'A' and 'Z', where a range check that is off by one
  // would show.
  EXPECT_EQ(char_toupper('@'), '@');
  EXPECT_EQ(char_toupper('['), '[');
  EXPECT_EQ(char_tolower(char(0xC9)), char(0xC9));  // Latin-1 E acute stays
  // The last two bytes are a UTF-8 letter; both conversions must pass them through unchanged.
  char text[] = "MiXed 123 \xC3\xA9";
  upper_string(text);
  EXPECT_STREQ(text, "MIXED 123 \xC3\xA9");
  lower_string(text);
  EXPECT_STREQ(text, "mixed 123 \xC3\xA9");
}

TEST(InPlaceEdits, DebracketAndTruncateZeros) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Brackets are removed only when the text starts with one, and nested pairs go together: "[[x]]"
  // becomes "x", while "a[b]" stays.
  for (const Case& c : std::vector<Case>{{"[abc]", "abc"}, {"[[x]]", "x"}, {"[", ""}, {"[]", ""},
                                         {"abc", "abc"}, {"a[b]", "a[b]"}, {"", ""}}) {
    char text[16];
    std::strcpy(text, c.in);
    debracket(text);
    EXPECT_STREQ(text, c.out) << "debracket " << c.in;
  }
  // Trailing zeros go whether or not there is a decimal point, so "100" becomes "1" and "1.0"
  // keeps its point as "1.". The first character is kept, which is why "000" ends as "0".
  for (const Case& c : std::vector<Case>{{"1.500", "1.5"}, {"2.50", "2.5"}, {"100", "1"},
                                         {"0", "0"}, {"000", "0"}, {"1.0", "1."}, {"", ""}}) {
    char text[16];
    std::strcpy(text, c.in);
    truncate_zeros(text);
    EXPECT_STREQ(text, c.out) << "truncate_zeros " << c.in;
  }
}

TEST(OSTypeString, HighByteFirst) {
  EXPECT_STREQ(OSTypeString(0x54455854), "TEXT");
  char* first = OSTypeString(0x4A534F4E);
  EXPECT_STREQ(first, "JSON");
  EXPECT_EQ(OSTypeString(0x7A756262), first);  // one shared buffer
  // The earlier pointer now shows the later text, so a caller who needs the old one must copy it
  // before the next call.
  EXPECT_STREQ(first, "zubb");
}

TEST(Quotestring, QuotesTextWithWhiteSpaceOnly) {
  const char* plain = "ab";
  // This compares pointers, not characters: a text that needs no quotes comes back as the very
  // pointer passed in, without a copy.
  EXPECT_EQ(quotestring(plain), plain);
  const char* quoted = "\"a b\"";
  EXPECT_EQ(quotestring(quoted), quoted);
  const char* empty = "";
  EXPECT_EQ(quotestring(empty), empty);
  const char* nbsp = "a\xC2\xA0z";  // bytes of 0x80 and above are never white space
  EXPECT_EQ(quotestring(nbsp), nbsp);
  EXPECT_EQ(quotestring(nullptr), nullptr);

  EXPECT_STREQ(quotestring("a b"), "\"a b\"");
  EXPECT_STREQ(quotestring("tab\there"), "\"tab\there\"");
  EXPECT_STREQ(quotestring("\"open end"), "\"\"open end\"") << "one quote is not yet quoted";
  // Both calls return the same address, so a second call overwrites the first result.
  EXPECT_EQ(quotestring("x y"), quotestring("p q")) << "one shared buffer";
}

TEST(Quotestring, LongTextIsCutAndLateWhiteSpaceIgnored) {
  std::string text(3000, 'a');
  text[10] = ' ';
  // Copied into a std::string at once, since the shared buffer lasts only until the next call.
  std::string result = quotestring(text.c_str());
  // 2045 characters survive between the two quotes, which makes a result of 2047.
  EXPECT_EQ(result, std::string("\"").append(text, 0, 2045).append("\""));

  std::string late(3000, 'a');
  // White space at index 2045 lies outside indexes 0 to 2044, so the text counts as plain and its
  // own pointer is returned.
  late[2045] = ' ';  // the first character past those looked at
  EXPECT_EQ(quotestring(late.c_str()), late.c_str());
}

TEST(QuotestringCopy, PlainAndEscapedQuotes) {
  struct Case {
    const char* src;
    long escape;
    const char* expected;
  };
  // With escape set, the outer quotes are added even to "ab" or an empty text, and white space
  // adds an inner pair written with backslashes. The last literal is split because "b" would
  // otherwise be read as part of the hex escape.
  const std::vector<Case> cases = {
      {"a b", 0, "\"a b\""},
      {"ab", 0, "ab"},
      {"", 0, ""},
      {"a b", 1, "\"\\\"a b\\\"\""},
      {"ab", 1, "\"ab\""},
      {"", 1, "\"\""},
      {"a\xC2\xA0" "b", 0, "a\xC2\xA0" "b"},
  };
  for (const Case& c : cases) {
    char dst[32];
    std::memset(dst, '#', sizeof dst);
    quotestring_copy(c.src, dst, c.escape);
    EXPECT_STREQ(dst, c.expected) << c.src << " escape " << c.escape;
  }
}

TEST(SqlstringEscape, BracketsTheWildcards) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each '%' or '_' grows from one character to three; the single quote in "it's" is passed
  // through as it is.
  for (const Case& c : std::vector<Case>{{"50%_off", "50[%][_]off"},
                                         {"it's", "it's"},
                                         {"", ""},
                                         {"%%__", "[%][%][_][_]"}}) {
    // The result is a block of its own that the caller frees.
    char* escaped = sqlstring_escape(c.in);
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped, c.out);
    sysmem_freeptr(escaped);
  }
  EXPECT_EQ(sqlstring_escape(nullptr), nullptr);
}

TEST(Newstr, CopiesIntoAFreeableBlock) {
  char* copy = newstr("copy me");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "copy me");
  // Seven characters and the terminator.
  EXPECT_EQ(sysmem_ptrsize(copy), 8u);
  freestring(copy);
  EXPECT_EQ(newstr(nullptr), nullptr);
}

TEST(DebugPrintf, SendsAtMost199Characters) {
  // Static because the hook is a lambda without captures, which cannot reach an ordinary local; it
  // is cleared in case the test runs more than once in a process.
  static std::vector<std::string> lines;
  lines.clear();
  auto& slot = zub::app_services().debugoutput;
  auto saved = slot;
  slot = [](const char* text) { lines.emplace_back(text); };
  std::string text(300, 'd');
  debug_printf("%s", text.c_str());
  debug_printf("n=%d", 42);
  // The hook is put back before the checks, since a failing ASSERT leaves the function at once.
  slot = saved;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], text.substr(0, 199));
  EXPECT_EQ(lines[1], "n=42");
}

}  // namespace
