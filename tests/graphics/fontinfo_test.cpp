// Old font numbers and text encodings: the built-in table, sizes, encodings of fonts, and the
// conversion of old text to UTF-8.
#include "graphics/fontinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/runtime/charset.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/recording_console.h"

namespace {

// GoogleTest builds a new fixture for each test, so fontinfo_init runs ahead of every one. The
// tests may still share one process, so a test that changes a setting puts it back itself.
class FontInfo : public ::testing::Test {
 protected:
  void SetUp() override { fontinfo_init(); }
};

// The conversion's status and text ("<none>" when it gave none).
struct Converted {
  long status;
  std::string text;
};

Converted convert(const std::string& bytes, long encoding) {
  char* out = nullptr;
  const long status = fontinfo_convert(nullptr, bytes.data(), long(bytes.size()), encoding, &out);
  Converted c{status, out ? std::string(out) : "<none>"};
  if (out) sysmem_freeptr(out);
  return c;
}

// U+FFFD in UTF-8, joined into expected texts wherever the input had no mapping.
const std::string R = "\xEF\xBF\xBD";

TEST_F(FontInfo, NamesOfNumbers) {
  struct Case {
    int16_t number;
    const char* name;
  } cases[] = {
      {3, "Geneva"},  // added after the table: the last row of a number wins
      {0, "Arial"},           {1, "Arial"},
      {2, "Times New Roman"}, {4, "Courier New"},
      {11, "Wingdings"},      {12, "Baskerville Old Face"},
      {23, "Symbol"},         {127, "Arial"},
      {128, "MS Serif"},      {134, "Courier"},
      {139, "Arial"},         {143, "@MS Mincho"},
      {315, "WST_Span"},      {12077, "Arial Black"},
      {316, "Arial"},  // not in the table: Linux has no system fonts by number
      {-7, "Arial"},
  };
  // Streaming the number names the failing row, since all rows share this one line.
  for (const Case& c : cases) EXPECT_STREQ(fontinfo_getname(c.number)->name, c.name) << c.number;
  // The table lookup answers an unknown number with an empty name, while fontinfo_getname falls
  // back to Arial for the same 316.
  EXPECT_STREQ(fontinfo_getname_from_table(316)->name, "");
}

TEST_F(FontInfo, NumbersOfNames) {
  struct Case {
    const char* name;
    int16_t number;
  } cases[] = {
      {"ARIAL", 139},
      {"Arial", 139},
      {"times new roman", 140},
      {"Courier New", 141},
      {"arial black", 12077},
      {"Baskerville Old Face", 152},
      {"Geneva", 3},
      {"MS Mincho", 253},
      {"DejaVu Sans", -1},
      {"", -1},
  };
  // Case does not matter, and where several rows carry a name one number is chosen: 0, 1, 127 and
  // 139 are all Arial, yet the answer is 139. An unknown or empty name gives -1.
  for (const Case& c : cases) EXPECT_EQ(fontinfo_getnumber(gensym(c.name)), c.number) << c.name;
  EXPECT_EQ(fontinfo_getnumber(nullptr), -1);
  // A round trip restores the table's spelling: "ms mincho" finds 253, and 253 gives "MS Mincho".
  EXPECT_STREQ(fontinfo_getname(fontinfo_getnumber(gensym("ms mincho")))->name, "MS Mincho");
  // Only ASCII letters are lowered: the two bytes C3 89 (a capital E with acute) come back
  // unchanged.
  EXPECT_STREQ(fontinfo_lowersym(gensym("AbC d\xC3\x89"))->name, "abc d\xC3\x89");

  // This number and name occur in no other test here, so the added rows cannot upset the other
  // expectations.
  fontinfo_add(nullptr, 30000, gensym("Zub Test Face"));
  EXPECT_STREQ(fontinfo_getname(30000)->name, "Zub Test Face");
  EXPECT_EQ(fontinfo_getnumber(gensym("ZUB TEST FACE")), 30000);
  fontinfo_add(nullptr, 30001, gensym("Zub Test Face"));  // the last row of a name wins
  EXPECT_EQ(fontinfo_getnumber(gensym("zub test face")), 30001);
  EXPECT_EQ(fontinfo_makefile(), 0);
  EXPECT_EQ(fontinfo_makecode(), 0);
}

TEST_F(FontInfo, SizesEncodingsAndPreferences) {
  EXPECT_EQ(fontinfo_getsize(12), 12.0);
  fontinfo_setimportfontscale(1.333);
  // 12 * 1.333 is 15.996, compared with a tolerance because 1.333 has no exact binary form.
  EXPECT_NEAR(fontinfo_getsize(12), 15.996, 1e-9);
  // The scale outlasts the call that sets it, so it goes back to 1.0 for whatever runs next.
  fontinfo_setimportfontscale(1.0);

  EXPECT_EQ(fontinfo_getencoding(0), 0);
  EXPECT_EQ(fontinfo_getencoding(1), FONTINFO_ENCODING_MACROMAN);
  // Goes from name to number (253) to encoding, the path for a font known only by name.
  EXPECT_EQ(fontinfo_getencoding(fontinfo_getnumber(gensym("MS Mincho"))),
            FONTINFO_ENCODING_MACJAPANESE);
  EXPECT_EQ(fontinfo_getencoding(143), FONTINFO_ENCODING_MACJAPANESE);  // "@MS Mincho"

  EXPECT_EQ(fontinfo_prefcheckencoding(), 1);
  fontinfo_setprefcheckencoding(0);
  EXPECT_EQ(fontinfo_prefcheckencoding(), 0);
  // Restores the value that the first check of this preference expects to find.
  fontinfo_setprefcheckencoding(1);
}

// The literal "a\x81" "b" is split because a hex escape swallows every hex digit after it, so
// "\x81b" would be one escape. The UNICODE row passes its length because it holds zero bytes: 00
// 41 is a big-endian "A", and the lone 00 left over is half a unit, hence the replacement
// character.
TEST_F(FontInfo, ConvertsOldTextToUtf8) {
  struct Case {
    std::string bytes;
    long encoding;
    long status;
    std::string text;
  } cases[] = {
      {"caf\x8E", FONTINFO_ENCODING_MACROMAN, 0, "caf\xC3\xA9"},
      {"\xA5 \xD2x\xD3", FONTINFO_ENCODING_MACROMAN, 0, "\xE2\x80\xA2 \xE2\x80\x9Cx\xE2\x80\x9D"},
      {"\x93\xFA\x96\x7B", FONTINFO_ENCODING_MACJAPANESE, 0, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\x93\xFA\x96\x7B", FONTINFO_ENCODING_SHIFTJIS, 0, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xE9t\xE9", FONTINFO_ENCODING_ISOLATIN1, 0, "\xC3\xA9t\xC3\xA9"},
      {"\x80", FONTINFO_ENCODING_WINDOWSLATIN1, 0, "\xE2\x82\xAC"},
      {"", FONTINFO_ENCODING_MACROMAN, 0, ""},
      // What the encoding cannot map becomes U+FFFD, and the answer says fallbacks were used.
      {"a\x81"
       "b",
       FONTINFO_ENCODING_WINDOWSLATIN1, FONTINFO_USEDFALLBACKS, "a" + R + "b"},
      {"\x93\xFA\x93", FONTINFO_ENCODING_MACJAPANESE, FONTINFO_USEDFALLBACKS,
       "\xE6\x97\xA5" + R},  // cut off at the end
      {"x\xFFy", FONTINFO_ENCODING_UTF8, FONTINFO_USEDFALLBACKS, "x" + R + "y"},
      {std::string("\x00\x41\x00", 3), FONTINFO_ENCODING_UNICODE, FONTINFO_USEDFALLBACKS, "A" + R},
  };
  for (const Case& c : cases) {
    const Converted got = convert(c.bytes, c.encoding);
    EXPECT_EQ(got.status, c.status) << c.bytes;
    EXPECT_EQ(got.text, c.text) << c.bytes;
  }
}

TEST_F(FontInfo, ConvertsLengthBytesWhateverTheTextsTerminator) {
  // The result is sized by the length, not by where a zero byte ends the C string.
  const char bytes[] = "ab\0\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E";
  // sizeof counts the literal's own terminator, so this is 12 - 1 = 11: "ab", the zero, and eight
  // 8E bytes. Each 8E grows to two bytes, which makes the result 3 + 16 = 19 bytes long.
  const long length = long(sizeof bytes - 1);
  char* out = nullptr;
  // An assertion that stops the test, because the lines below read through out.
  ASSERT_EQ(fontinfo_convert(nullptr, bytes, length, FONTINFO_ENCODING_MACROMAN, &out), 0);
  const std::string expected = std::string("ab\0", 3) + [] {
    std::string e;
    for (int i = 0; i < 8; ++i) e += "\xC3\xA9";
    return e;
  }();
  // The explicit size is needed: a plain C string copy would end after "ab" and miss the sixteen
  // bytes behind the zero.
  EXPECT_EQ(std::string(out, expected.size()), expected);
  EXPECT_EQ(out[expected.size()], 0);
  sysmem_freeptr(out);
}

TEST_F(FontInfo, ConversionErrorsAreReportedWithoutAResult) {
  zub::test::RecordingConsole console;
  // An address that is never read through; finding it unchanged shows that the failed call did not
  // write to out.
  char* out = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(fontinfo_convert(nullptr, "abc", 3, 12345, &out), FONTINFO_UNSUPPORTED);
  EXPECT_EQ(out, reinterpret_cast<char*>(0x1));
  EXPECT_EQ(fontinfo_convert(nullptr, nullptr, 3, 0, &out), FONTINFO_PARAMERR);
  EXPECT_EQ(fontinfo_convert(nullptr, "abc", -1, 0, &out), FONTINFO_PARAMERR);
  EXPECT_EQ(fontinfo_convert(nullptr, "abc", 3, 0, nullptr), FONTINFO_PARAMERR);
  // One message for each failed call, in call order: the unknown encoding first, then the null
  // text, the negative length and the null result pointer.
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"error -8738 converting text", "error -50 converting text",
                                      "error -50 converting text", "error -50 converting text"}));
}

// The handle's text as it was read: Shift JIS bytes taken for MacRoman.
char** misread(const std::string& sjis) {
  long n = 0;
  char* utf8 = charset_macromantoutf8(sjis.data(), long(sjis.size()), &n);
  // One byte more than the text, for the terminator that charset_macromantoutf8's length n leaves
  // out.
  char** h = sysmem_newhandle(n + 1);
  std::memcpy(*h, utf8, size_t(n));
  (*h)[n] = 0;
  sysmem_freeptr(utf8);
  return h;
}

TEST_F(FontInfo, ReconvertingAHandle) {
  char** h = misread("\x93\xFA\x96\x7B");
  // Undoes misread: the UTF-8 goes back to its MacRoman bytes, which are then read as Shift JIS.
  fontinfo_reconverthandle(nullptr, h, FONTINFO_ENCODING_MACJAPANESE);
  EXPECT_STREQ(*h, "\xE6\x97\xA5\xE6\x9C\xAC");
  // Six bytes of UTF-8 and the terminator. The misread text took 2 + 2 + 2 + 1 = 7 bytes and its
  // terminator, so the handle was resized from 8.
  EXPECT_EQ(sysmem_handlesize(h), 7);
  sysmem_freehandle(h);

  // Fallbacks needed (-8783): the handle stays as it was.
  h = misread("\x93\xFA\x93");
  const std::string before = *h;
  char* out = nullptr;
  // The pointer form still hands over the text with its replacement character, and the caller must
  // free it; only the handle form below discards such a result.
  EXPECT_EQ(
      fontinfo_reconvert(nullptr, *h, long(before.size()), FONTINFO_ENCODING_MACJAPANESE, &out),
      FONTINFO_USEDFALLBACKS);
  EXPECT_EQ(std::string(out), "\xE6\x97\xA5" + R);
  sysmem_freeptr(out);
  fontinfo_reconverthandle(nullptr, h, FONTINFO_ENCODING_MACJAPANESE);
  EXPECT_EQ(std::string(*h), before);
  sysmem_freehandle(h);

  // Text without a MacRoman form (-1) stays too; so do empty and null handles.
  zub::test::RecordingConsole console;  // the MacRoman conversion reports its failure
  h = sysmem_newhandle(4);
  // Four bytes: the three of one Japanese character, and the literal's terminator.
  std::memcpy(*h, "\xE6\x97\xA5", 4);
  EXPECT_EQ(fontinfo_reconvert(nullptr, *h, 3, FONTINFO_ENCODING_MACJAPANESE, &out), -1);
  fontinfo_reconverthandle(nullptr, h, FONTINFO_ENCODING_MACJAPANESE);
  EXPECT_STREQ(*h, "\xE6\x97\xA5");
  sysmem_freehandle(h);
  h = sysmem_newhandle(0);
  fontinfo_reconverthandle(nullptr, h, FONTINFO_ENCODING_MACJAPANESE);
  sysmem_freehandle(h);
  fontinfo_reconverthandle(nullptr, nullptr, FONTINFO_ENCODING_MACJAPANESE);
}

}  // namespace
