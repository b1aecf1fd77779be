// Character sets: conversion through the system converter and its failures, the MacRoman
// helpers, UTF-8 validity, encoding guesses (UTF-16 with and without a byte-order mark),
// counting and stepping through UTF-8, URL encoding, and decoding a text file's bytes.
#include "kernel/runtime/charset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::RecordingConsole;

// The length is passed on its own because many results here hold zero bytes; building the string
// from the pointer alone would stop at the first one. The count must not be negative, since the
// cast would turn it into a huge size.
std::string bytes(const char* b, long n) {
  return std::string(b, size_t(n));
}

// charset_convert into a std::string, or "<failed N>".
std::string convert(const char* from, const std::string& in, const char* to) {
  // The length starts at -1 so that the failure branch can tell a length set to 0 from one left
  // untouched. A null start for the pointer cannot show that, which is why a later test passes a
  // junk pointer instead.
  char* out = nullptr;
  long len = -1;
  zub_err err = charset_convert(gensym(from), in.data(), long(in.size()), gensym(to), &out, &len);
  if (err != ERR_NONE) {
    // EXPECT is needed here, not ASSERT: a failing ASSERT does a plain return, which does not
    // compile in a function that returns a string.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0);
    return "<failed " + std::to_string(err) + ">";
  }
  std::string s = bytes(out, len);
  sysmem_freeptr(out);
  return s;
}

// The same four letters in both encodings: the last one takes two bytes in UTF-8 (C3 A9) and one
// in MacRoman (8E), so the strings are 5 and 4 bytes long.
const std::string kCafeUtf8 = "caf\xC3\xA9";
const std::string kCafeMacRoman = "caf\x8E";

TEST(Charset, ConvertsBetweenNamedEncodings) {
  struct Case {
    const char* from;
    std::string in;
    const char* to;
    std::string out;
  };
  // Worked through: "A" in big-endian UTF-16 is 00 41, which ends in 41, so a zero byte follows
  // and the length is 3. "ab" in little-endian is 61 00 62 00, which already ends in zero, so it
  // stays at 4. The counted literals are needed to keep those zeros in the expected strings.
  const Case cases[] = {
      // The terminator is added only when the text does not already end with a zero byte.
      {"utf-8", "A", "utf-16", std::string("\0A\0", 3)},  // big-endian, no byte-order mark
      {"utf-8", "A", "utf-16be", std::string("\0A\0", 3)},
      {"utf-8", "ab", "utf-16le", std::string("a\0b\0", 4)},
      {"macroman", kCafeMacRoman, "utf-8", kCafeUtf8 + '\0'},
      {"utf-8", kCafeUtf8, "macroman", kCafeMacRoman + '\0'},
      {"utf-8", "\xE2\x82\xAC", "ms-ansi", std::string("\x80\0", 2)},
      {"iso-8859-1", "\xE9", "utf-8", std::string("\xC3\xA9\0", 3)},
      {"shift_jis", "\x82\xA0", "utf-8", std::string("\xE3\x81\x82\0", 4)},
      {"us-ascii", "plain", "utf-8", std::string("plain\0", 6)},
  };
  for (const Case& c : cases) EXPECT_EQ(convert(c.from, c.in, c.to), c.out) << c.from << c.to;
}

TEST(Charset, FailuresAreReportedAndHandOutNothing) {
  RecordingConsole console;
  const char* bad_names =
      "charset: could not create new converter (bad or no character set supplied)";
  EXPECT_EQ(convert("binary", "x", "utf-8"), "<failed -1>");
  EXPECT_EQ(convert("utf-8", "x", "klingon"), "<failed -1>");
  EXPECT_EQ(convert("UTF-8", "x", "utf-8"), "<failed -1>");  // names are exact
  EXPECT_EQ(console.texts(), (std::vector<std::string>{bad_names, bad_names, bad_names}));
  // Without the clear, the next comparison, which looks at the whole list of texts, would still
  // see the three messages above.
  console.clear();

  // A character the destination lacks, and bytes that are not UTF-8.
  EXPECT_EQ(convert("utf-8", "\xE2\x82\xAC", "iso-8859-1"), "<failed -1>");
  // The leading "a" could be converted, yet the bad byte after it fails the whole call: no partial
  // result is handed out, as the null check inside convert confirms.
  EXPECT_EQ(convert("utf-8", "a\xFF", "utf-16le"), "<failed -1>");
  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"charset: error -1 converting character encodings",
                                      "charset: error -1 converting character encodings"}));
  console.clear();

  // Bad arguments answer -1 without a word.
  EXPECT_EQ(convert("utf-8", "", "macroman"), "<failed -1>");
  // Junk start values make the reset visible: the call must overwrite both with null and 0 even
  // though it fails.
  char* out = reinterpret_cast<char*>(1);
  long len = 7;
  EXPECT_EQ(charset_convert(gensym("utf-8"), nullptr, 3, gensym("macroman"), &out, &len),
            ERR_GENERIC);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0);
  // A null character set gets the same message as an unknown name.
  EXPECT_EQ(charset_convert(nullptr, "x", 1, gensym("utf-8"), &out, &len), ERR_GENERIC);
  EXPECT_TRUE(console.has(1, bad_names));

  // The MacRoman helpers answer null for text MacRoman cannot hold, and work again afterwards.
  console.clear();
  // These three bytes are one valid UTF-8 character that MacRoman has no code for. The next call
  // goes through the same helper, so it also proves that a failure leaves nothing behind that
  // spoils a later conversion.
  EXPECT_EQ(charset_utf8tomacroman("\xE3\x81\x82", 3, &len), nullptr);
  EXPECT_EQ(len, 0);
  char* fine = charset_utf8tomacroman(kCafeUtf8.c_str(), -1, &len);
  ASSERT_NE(fine, nullptr);
  EXPECT_EQ(bytes(fine, len), kCafeMacRoman + '\0');  // a negative length includes the terminator
  sysmem_freeptr(fine);
  // One message in total: the failed call posted it, and the successful one added none.
  EXPECT_EQ(console.texts().size(), 1u);
}

TEST(Charset, MacRomanHelpers) {
  long len = 0;
  char* utf8 = charset_macromantoutf8(kCafeMacRoman.data(), long(kCafeMacRoman.size()), &len);
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(bytes(utf8, len), kCafeUtf8);
  sysmem_freeptr(utf8);
  EXPECT_EQ(charset_macromantoutf8(nullptr, 3, &len), nullptr);

  symbol* ascii = gensym("plain name");
  // Plain ASCII is the same in both encodings, so the very same symbol comes back. Symbols can be
  // compared by address because gensym answers one symbol per name.
  EXPECT_EQ(charset_macromantoutf8_sym(ascii), ascii);
  EXPECT_EQ(charset_macromantoutf8_sym(gensym(kCafeMacRoman.c_str())), gensym(kCafeUtf8.c_str()));
  // Any name that is not plain ASCII is read as MacRoman, UTF-8 or not.
  EXPECT_EQ(charset_macromantoutf8_sym(gensym(kCafeUtf8.c_str())),
            gensym("caf\xE2\x88\x9A\xC2\xA9"));
  EXPECT_EQ(charset_macromantoutf8_sym(nullptr), nullptr);
}

TEST(Charset, MacRomanFileReadsAsUtf8) {
  // Binary mode keeps the carriage return and the high bytes as they are on disk.
  std::ifstream file(ZUB_SOURCE_DIR "/tests/kernel/data/charset_macroman.txt", std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that could not be opened also gives an empty string, so the test stops here instead of
  // comparing nothing.
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(charset_whichencoding(raw.data(), long(raw.size()), nullptr), gensym("macroman"));
  char* text = nullptr;
  long len = 0;
  ASSERT_EQ(zub::charset_decodetext(raw.data(), long(raw.size()), &text, &len), ERR_NONE);
  // The literal is split before the last "e" because a hex escape swallows every hex digit after
  // it. The final carriage return of the file survives decoding.
  EXPECT_EQ(bytes(text, len),
            "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
            "e\r");
  // The decoded text is terminated just past its counted length, so it can also be used as a C
  // string.
  EXPECT_EQ(text[len], 0);
  sysmem_freeptr(text);
}

TEST(Charset, DecodingTextDropsTheByteOrderMark) {
  struct Case {
    std::string in;
    std::string out;  // "<binary>" when refused
  };
  // With a mark, FE FF 00 68 00 69 loses its first two bytes and the rest becomes "hi". Without
  // one, the side of each pair that holds the zeros gives the byte order. The last row has pairs
  // of zeros between letters, fits neither order and is refused.
  const Case cases[] = {
      {"\xEF\xBB\xBFhi", "hi"},
      {"hi", "hi"},
      {"", ""},
      {std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {std::string("h\0i\0!\0", 6), "hi!"},  // UTF-16 without a mark
      {std::string("\0h\0i\0!", 6), "hi!"},
      {std::string("ab\0\0cd\0\0", 8), "<binary>"},
  };
  for (const Case& c : cases) {
    char* text = nullptr;
    long len = -1;
    zub_err err = zub::charset_decodetext(c.in.data(), long(c.in.size()), &text, &len);
    std::string got = err == ERR_NONE ? bytes(text, len) : "<binary>";
    // Testing the pointer rather than the error releases a buffer whenever one was handed out.
    if (text) sysmem_freeptr(text);
    EXPECT_EQ(got, c.out) << c.out;
  }
}

TEST(Charset, Utf8Validity) {
  struct Case {
    std::string b;
    long length;  // -2: the string's size; -1: up to the terminator
    int32_t valid;
    int32_t ascii;
  };
  // The ascii flag is 0 in every invalid row, even for "a\0b", whose bytes are all below 80 hex.
  // C0, C1 and F5 are refused as lead bytes, while F4 8F BF BF, the highest code point, passes.
  const Case cases[] = {
      {"", -2, 1, 1},
      {"plain text, long enough for the word loop", -2, 1, 1},
      {"caf\xC3\xA9", -2, 1, 0},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", -2, 1, 0},
      {"\xE0\x80\x80", -2, 1, 0},  // the lead byte decides the length; nothing more is checked
      {"\xC3", -2, 0, 0},
      {"\xC3(", -2, 0, 0},
      {"\xC0\x80", -2, 0, 0},
      {"\xC1\xBF", -2, 0, 0},
      {"\xF5\x80\x80\x80", -2, 0, 0},
      {"\x80", -2, 0, 0},
      {"\xE2\x82", -2, 0, 0},
      {std::string("ab\0", 3), -2, 1, 1},      // a terminator as the last byte
      {std::string("a\0b", 3), -2, 0, 0},      // a zero byte inside the text
      {std::string("ab\0\xFF", 4), -1, 1, 1},  // unbounded: the terminator ends the text
      {std::string("\xC3\0\xA9", 3), -1, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t ascii = -1;
    // The -2 marker exists in this table alone and is replaced by the real size here; -1 is handed
    // on as it is, and c_str() supplies the terminator that such a call relies on.
    long len = c.length == -2 ? long(c.b.size()) : c.length;
    EXPECT_EQ(charset_isvalidutf8(c.b.c_str(), len, &ascii), c.valid) << c.b;
    EXPECT_EQ(ascii, c.ascii) << c.b;
    // Passing null for the flag must not change the verdict.
    EXPECT_EQ(charset_isvalidutf8(c.b.c_str(), len, nullptr), c.valid) << c.b;
  }
  int32_t ascii = -1;
  EXPECT_EQ(charset_isvalidutf8(nullptr, 3, &ascii), 0);
  EXPECT_EQ(ascii, 0);
}

// UTF-16 of an ASCII text, in either byte order.
std::string utf16(const std::string& text, bool little) {
  // A zero high byte is right for ASCII alone, so the text must stay below 80 hex. "hi" becomes 68
  // 00 69 00 when little is set and 00 68 00 69 otherwise.
  std::string out;
  for (char c : text) {
    if (little) {
      out.push_back(c);
      out.push_back('\0');
    } else {
      out.push_back('\0');
      out.push_back(c);
    }
  }
  return out;
}

TEST(Charset, WhichEncoding) {
  const std::string sentence = "Text that is long enough to leave a tail unread by the scan.";
  // The zero byte is appended as a counted string because a plain literal would lose it.
  std::string macroman_with_terminator = "caf\x8E and some more text" + std::string(1, '\0');
  // Zero bytes on both sides of the pairs.
  std::string mixed = std::string("a\0\0b", 4) + sentence;
  struct Case {
    std::string b;
    const char* encoding;
  };
  // The sentence has 60 bytes, so its UTF-16 form has 120 and the row with an added "x" has 121,
  // an odd count that cannot be pairs. In the mixed row the pairs 61 00 and 00 62 point to
  // opposite byte orders, so neither is chosen.
  const Case cases[] = {
      {"", "utf-8"},
      {sentence, "utf-8"},
      {"\xEF\xBB\xBF" + sentence, "utf-8"},
      {kCafeMacRoman, "macroman"},
      {macroman_with_terminator, "macroman"},
      {"\xFE\xFF" + utf16(sentence, false), "utf-16be"},
      {"\xFF\xFE" + utf16(sentence, true), "utf-16le"},
      {utf16(sentence, true), "utf-16le"},
      {utf16(sentence, false), "utf-16be"},
      {utf16("hi", true), "utf-16le"},
      {utf16(sentence, true) + "x", "binary"},  // an odd length is not UTF-16
      {std::string("\x8E\0\0\x8E", 4) + sentence, "binary"},
      {mixed, "binary"},
      {std::string("\0", 1), "utf-8"},  // a lone terminator is empty text
  };
  for (const Case& c : cases) {
    int32_t ascii = -1;
    symbol* s = charset_whichencoding(c.b.data(), long(c.b.size()), &ascii);
    EXPECT_STREQ(s->name, c.encoding) << c.b;
    if (s != gensym("utf-8")) {
      EXPECT_EQ(ascii, 0);
    }
  }
  int32_t ascii = 0;
  // The flag starts at 0 here, so the 1 must come from the call. The loop above does not check the
  // flag for the UTF-8 rows.
  EXPECT_EQ(charset_whichencoding("abc", 3, &ascii), gensym("utf-8"));
  EXPECT_EQ(ascii, 1);
}

TEST(Charset, CountingAndSteppingThroughUtf8) {
  struct Count {
    std::string text;
    long chars;
  };
  // The second row holds characters of 1, 2, 3 and 4 bytes: 10 bytes, 4 characters. In the row
  // after E0, the lead byte C2 claims two bytes and takes the "A" with it, giving 1. The last row
  // is 20 ASCII characters, one of two bytes and three more: 24 characters in 25 bytes.
  const Count counts[] = {
      {"", 0},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 4},
      {"\xE0\x80\x80", 1},
      {"\xC2"
       "A",
       1},              // continuation bytes are not checked
      {"\xE2\x82", 1},  // a cut sequence stops at the terminator
      {"\x80\x80", 2},  // stray continuation bytes count alone
      {"0123456789abcdefghij\xC3\xA9xyz", 24},
  };
  for (const Count& c : counts) {
    long n = -1;
    EXPECT_EQ(charset_utf8_count(c.text.c_str(), &n), c.chars) << c.text;
    // The second answer is the length in bytes, without the terminator.
    EXPECT_EQ(n, long(c.text.size())) << c.text;
  }
  long n = -1;
  EXPECT_EQ(charset_utf8_count(nullptr, &n), 0);
  EXPECT_EQ(n, 0);

  // Byte positions: a at 0, é at 1, € at 3, ! at 6 and the terminator at 7. Two steps from the
  // start therefore land on 3, and three steps back from 7 pass 6 and 3 and land on 1, an offset
  // of -6.
  const char* text = "a\xC3\xA9\xE2\x82\xAC!";  // a é € !
  long off = 0;
  EXPECT_EQ(charset_utf8_offset(text, 2, &off), text + 3);
  EXPECT_EQ(off, 3);
  EXPECT_EQ(charset_utf8_offset(text, 0, &off), text);
  EXPECT_EQ(charset_utf8_offset(text, 99, &off), text + 7);  // stops at the terminator
  EXPECT_EQ(off, 7);
  EXPECT_EQ(charset_utf8_offset(text + 7, -3, &off), text + 1);
  EXPECT_EQ(off, -6);
  const char* cut = "\xE2\x82";
  // The lead byte E2 claims three bytes but two are there, so the step ends on the terminator at 2
  // instead of jumping over it.
  EXPECT_EQ(charset_utf8_offset(cut, 1, &off), cut + 2);
  EXPECT_EQ(charset_utf8_offset(nullptr, 1, &off), nullptr);
  EXPECT_EQ(off, 0);
}

TEST(Charset, UrlEncoding) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"a/b?c=d&e@f+g", "a/b?c=d&e@f+g"},
      {"a b", "a%20b"},
      {"\"#%'():<>[\\]^{|}~", "%22%23%25%27%28%29%3A%3C%3E%5B%5C%5D%5E%7B%7C%7D%7E"},
      {"\x01\x1F\x7F\xC3\xA9", "%01%1F%7F%C3%A9"},
      {"-_.!*$,;", "-_.!*$,;"},
  };
  for (const Case& c : cases) {
    // One input byte can grow to three ("%20" for a space), plus the terminator, and the call is
    // given no buffer size, so the caller must provide the worst case. The 'z' fill means the
    // string ends correctly only if the call writes the terminator itself.
    std::vector<char> dest(c.in.size() * 3 + 1, 'z');
    EXPECT_EQ(charset_urlencode(c.in.c_str(), dest.data()), ERR_NONE);
    EXPECT_EQ(std::string(dest.data()), c.out);
  }
  char dest[4];
  EXPECT_EQ(charset_urlencode(nullptr, dest), ERR_GENERIC);
  EXPECT_EQ(charset_urlencode("x", nullptr), ERR_GENERIC);
}

TEST(Charset, ConverterObjects) {
  RecordingConsole console;
  void* x = charset_converter_new(gensym("macroman"), gensym("utf-8"));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(object_classname(x), gensym("charset_converter"));
  char* out = nullptr;
  long len = 0;
  // A message answers a pointer-sized value, so the error code has to be cast back before it is
  // compared.
  EXPECT_EQ(reinterpret_cast<intptr_t>(object_method(x, gensym("convert"), kCafeMacRoman.data(),
                                                     long(kCafeMacRoman.size()), &out, &len)),
            ERR_NONE);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(bytes(out, len), kCafeUtf8);  // no terminator added by the object
  sysmem_freeptr(out);
  // Bad arguments.
  auto* c = static_cast<t_charset_converter*>(x);
  EXPECT_EQ(charset_converter_convert(c, "x", 0, &out, &len), ERR_GENERIC);
  EXPECT_EQ(charset_converter_convert(c, nullptr, 1, &out, &len), ERR_GENERIC);
  EXPECT_EQ(charset_converter_convert(c, "x", 1, nullptr, &len), ERR_GENERIC);
  EXPECT_EQ(charset_converter_convert(nullptr, "x", 1, &out, &len), ERR_GENERIC);
  EXPECT_EQ(object_free(x), ERR_NONE);
  // Neither the successful conversion nor the four bad calls posted anything.
  EXPECT_TRUE(console.rows().empty());

  // Made by name with two symbols, as other modules make it.
  atom names[2];
  atom_setsym(&names[0], gensym("utf-8"));
  atom_setsym(&names[1], gensym("utf-16le"));
  void* y = object_new_typed(gensym("nobox"), gensym("charset_converter"), 2, names);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(charset_converter_convert(static_cast<t_charset_converter*>(y), "hi", 2, &out, &len),
            ERR_NONE);
  EXPECT_EQ(bytes(out, len), std::string("h\0i\0", 4));
  sysmem_freeptr(out);
  object_free(y);
  EXPECT_TRUE(console.rows().empty());

  // Both refusals, the unusable name and the null one, answer null and post one message apiece,
  // hence the count of 2.
  EXPECT_EQ(charset_converter_new(gensym("binary"), gensym("utf-8")), nullptr);
  EXPECT_EQ(charset_converter_new(gensym("utf-8"), nullptr), nullptr);
  EXPECT_EQ(console.texts().size(), 2u);
}

}  // namespace
