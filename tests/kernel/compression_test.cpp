/*
 * Checks that JSON text and binary data survive being packed into printable characters, six bits
 * to each, and that bad input is refused. Text goes through zlib and comes out either framed by
 * marker lines or headless as a byte count, a point and the characters; small helpers wrap both
 * directions so that a test compares plain strings. Some tests rebuild or forge the packed form
 * with the bit functions instead of trusting the round trip alone. The binary tests store bytes in
 * a dictionary as an array of count, kind and text, then decode that array again.
 */
#include "kernel/containers/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/containers/atomarray.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/string.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/patcher_json.h"
#include "tests/support/recording_console.h"

namespace {

using zub::test::RecordingConsole;

// A handle that frees itself.
struct Handle {
  // One instance must own the handle alone: a copy would free the same handle a second time when
  // it is destroyed.
  char** h = sysmem_newhandle(0);
  ~Handle() { sysmem_freehandle(h); }
  // Reads up to the first NUL, and gives an empty string while the handle still has no block.
  std::string text() const { return *h ? std::string(*h) : std::string(); }
  intptr_t size() const { return sysmem_handlesize(h); }
};

// A failed call is reported but does not stop the test, so the caller may go on with an empty or
// partial text.
std::string compress(const std::string& text, bool framed) {
  Handle h;
  const long rc = framed ? compression_compressjson(text.data(), long(text.size()), h.h)
                         : compression_compressjson_headless(text.data(), long(text.size()), h.h);
  EXPECT_EQ(rc, 0);
  return h.text();
}

// 0 and the inflated text, or the error.
std::pair<long, std::string> decompress(const std::string& text, bool framed) {
  Handle h;
  const long rc = framed ? compression_decompressjson(text.data(), long(text.size()), h.h)
                         : compression_decompressjson_headless(text.data(), long(text.size()), h.h);
  std::string out;
  // The handle's size counts the closing NUL, so one byte is taken off: a handle of 6 bytes yields
  // 5 characters. Copying by length rather than to the first NUL lets a stray zero byte show up in
  // a comparison. A handle of size 0 gives an empty string.
  if (*h.h) out.assign(*h.h, size_t(h.size() > 0 ? h.size() - 1 : 0));
  return {rc, out};
}

// Keeps empty pieces, so n separators always give n + 1 pieces. A text that ends with the
// separator has an empty last piece, which the layout test uses to see the final line end.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep)
      out.emplace_back();
    else
      out.back().push_back(c);
  }
  return out;
}

std::string doc() { return zub::test::patcher_json(40, 30); }

TEST(CompressedJson, FramedTextHasTheExactLayoutAndReadsBack) {
  const std::string json = doc();
  const std::string text = compress(json, true);
  const std::vector<std::string> lines = split(text, '\r');
  // Six is the least possible: two opening lines, one data line, two closing lines and the empty
  // piece after the last line end.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "<pre><code>");
  EXPECT_EQ(lines[1], "----------begin_zub5_patcher----------");
  const size_t n = lines.size();
  EXPECT_EQ(lines[n - 3], "-----------end_zub5_patcher-----------");
  EXPECT_EQ(lines[n - 2], "</code></pre>");
  EXPECT_EQ(lines[n - 1], "");  // the text ends with a line end
  std::string counted;
  // Data runs from index 2 up to, but not including, the end marker at n - 3. Only the last data
  // line may be shorter than 60 characters.
  for (size_t i = 2; i < n - 3; ++i) {
    if (i + 1 < n - 3) {
      EXPECT_EQ(lines[i].size(), 60u) << i;
    }
    EXPECT_LE(lines[i].size(), 60u);
    counted += lines[i];
  }
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(counted, compress(json, false));  // the headless form is the same counted form

  EXPECT_EQ(decompress(text, true), std::make_pair(0L, json));
  EXPECT_EQ(decompress(counted, false), std::make_pair(0L, json));
  // Empty text is valid input and gives 0 with an empty result, not an error.
  EXPECT_EQ(decompress(compress("", true), true), std::make_pair(0L, std::string()));
}

TEST(CompressedJson, SurvivesChangedLineEndsBlanksAndRecutLines) {
  const std::string json = doc();
  const std::string text = compress(json, true);
  std::string lf = text;
  for (char& c : lf) {
    if (c == '\r') c = '\n';
  }
  std::string blanks;
  for (char c : text) {
    blanks.push_back(c);
    if (c == '\r') blanks += "  \t ";
  }
  // Re-cut the data lines to 17 characters, with text before the frame.
  const std::vector<std::string> lines = split(text, '\r');
  std::string data;
  // Stops before the last three pieces: the end marker, the closing tags and the empty piece.
  for (size_t i = 2; i + 3 < lines.size(); ++i) data += lines[i];
  std::string recut = "Here is my patch:\n" + lines[0] + "\n" + lines[1] + "\n";
  // 60 is not a multiple of 17, so the new breaks fall where the writer never puts them, even
  // inside the leading count. The last substr simply returns what is left.
  for (size_t at = 0; at < data.size(); at += 17) recut += data.substr(at, 17) + "\r\n";
  recut += std::string(COMPRESSION_END_MARKER) + "\n</code></pre>\n";
  for (const std::string& t : {lf, blanks, recut}) {
    EXPECT_EQ(compression_istextcompressedjson(t.data(), long(t.size())), 1);
    EXPECT_EQ(decompress(t, true), std::make_pair(0L, json));
  }
}

TEST(CompressedJson, TheStreamIsPlainZlibAtLevelNine) {
  const std::string json = doc();
  const std::string headless = compress(json, false);
  const size_t point = headless.find('.');
  ASSERT_NE(point, std::string::npos);
  // The number before the point counts the compressed bytes, not the characters that follow it.
  const long count = std::stol(headless.substr(0, point));
  const std::string chars = headless.substr(point + 1);
  // Eight bits a byte, six a character, rounded up: 1 byte needs 2 characters, 2 bytes need 3 and
  // 3 bytes need 4.
  ASSERT_EQ(chars.size(), size_t((8 * count + 5) / 6));
  std::vector<uint8_t> z(static_cast<size_t>(count));
  // Character k supplies the six bits from 6 * k on. The last character can reach past the final
  // byte; setBitRange drops those bits.
  for (size_t k = 0; k < chars.size(); ++k)
    setBitRange(z.data(), count, long(6 * k), 6, zub::compression_value(uint8_t(chars[k])));
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(z[1], 0xDA);  // the header of level 9
  // The 16 spare bytes let a result that is slightly too long be inflated and then fail the
  // comparison, instead of filling the buffer exactly.
  std::vector<char> out(json.size() + 16);
  uLongf outlen = uLongf(out.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outlen, z.data(), uLong(z.size())),
            Z_OK);
  EXPECT_EQ(std::string(out.data(), outlen), json);
}

TEST(CompressedJson, MarkerSearch) {
  const std::string marker = COMPRESSION_BEGIN_MARKER;
  struct Case {
    std::string text;
    long length;
    long expected;
  };
  // The marker is 38 bytes long and the search does not accept a start within the last 38. One
  // more character is thus enough to make it found: length 38 gives 0, length 39 gives 1. The last
  // case passes the same text with its length cut by one, which shows that the given length
  // decides and not the string's end.
  const std::string tail = marker + "x";
  const Case cases[] = {
      {"", 0, 0},
      {marker, long(marker.size()), 0},  // only in the last 38 bytes
      {tail, long(tail.size()), 1},
      {"abc" + tail, long(tail.size() + 3), 1},
      {"ab" + std::string(1, '\0') + tail, long(tail.size() + 3), 0},  // after a NUL
      {tail, long(tail.size()) - 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compression_istextcompressedjson(c.text.data(), c.length), c.expected) << c.text;
  EXPECT_EQ(compression_istextcompressedjson(nullptr, 100), 0);
}

TEST(CompressedJson, BadTextsFailWithoutTouchingTheHandle) {
  Handle h;
  // Four bytes hold "old" and its NUL. Each refused text below must leave them as they are.
  ASSERT_EQ(sysmem_resizehandle(h.h, 4), 0);
  std::memcpy(*h.h, "old", 4);
  const std::string nomarker = "just some text that is long enough to hold a marker if it had one";
  EXPECT_EQ(compression_decompressjson(nomarker.data(), long(nomarker.size()), h.h), -1);
  EXPECT_EQ(compression_decompressjson("", 0, h.h), -1);
  EXPECT_EQ(compression_decompressjson_headless("12", 2, h.h), -1);  // no point
  EXPECT_EQ(compression_decompressjson_headless("ab.CD", 5, h.h), -1);  // no count
  EXPECT_EQ(h.text(), "old");
}

TEST(CompressedJson, DamagedOrShortStreamsKeepWhatInflated) {
  // A run of one letter makes any inflated part easy to check: whatever comes out must be a prefix
  // of the input.
  const std::string json(20000, 'a');
  std::string headless = compress(json, false);
  // A huge claimed count changes nothing: the block is what the characters carry.
  const std::string bigcount = "99999999999999" + headless.substr(headless.find('.'));
  EXPECT_EQ(decompress(bigcount, false), std::make_pair(0L, json));
  // The stream cut short.
  auto [rc, out] = decompress(headless.substr(0, headless.size() / 2), false);
  EXPECT_EQ(rc, -1);
  EXPECT_LE(out.size(), json.size());
  EXPECT_EQ(out, json.substr(0, out.size()));
  // A word that only looks like a count.
  EXPECT_EQ(decompress("123.4", false).first, -1);
}

// A zlib stream that inflates to `gigabytes` GB of zeros, made without deflating them all:
// one flushed block of 1 MB of zeros repeated.
std::vector<uint8_t> bomb(int megabytes) {
  // Raw deflate (window bits -15) writes no header or check, so the block can be repeated freely.
  // The full flush ends it on a byte boundary and resets the history, which makes each copy
  // decodable without the one before it.
  std::vector<uint8_t> zeros(1 << 20, 0), block(1 << 16);
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  s.next_in = zeros.data();
  s.avail_in = uInt(zeros.size());
  s.next_out = block.data();
  s.avail_out = uInt(block.size());
  EXPECT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);
  block.resize(block.size() - s.avail_out);
  deflateEnd(&s);
  // The two header bytes that raw deflate left out; without them the result would not be read as a
  // zlib stream.
  std::vector<uint8_t> out = {0x78, 0xDA};
  for (int i = 0; i < megabytes; ++i) out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), {0x03, 0x00, 0, 0, 0, 1});  // final empty block, some check
  return out;
}

TEST(CompressedJson, AnInflationBombStopsAtTheCap) {
  RecordingConsole console;
  // 1024 blocks of 1 MB inflate to 1 GB, four times the cap of 256 MB, so the cap is reached long
  // before the stream's end and its check bytes.
  const std::vector<uint8_t> z = bomb(1024);
  std::string text = std::to_string(z.size()) + ".";
  // The text grows to its full length first, because the encoder writes straight into it, starting
  // right after the point.
  text.resize(text.size() + (8 * z.size() + 5) / 6);
  zub::compression_encode6(z.data(), z.size(), text.data() + text.find('.') + 1);
  Handle h;
  EXPECT_EQ(compression_decompressjson_headless(text.data(), long(text.size()), h.h), -1);
  EXPECT_EQ(h.text(), "");
  // The partial output must be gone, unlike after a damaged stream. A size of 1 leaves room for a
  // lone NUL.
  EXPECT_LE(h.size(), 1);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{
                                 "compression: the compressed text inflates beyond 256 MB; "
                                 "nothing was read"}));
}

TEST(BinaryData, AlphabetAndBitOrder) {
  const uint8_t ff = 0xFF;
  char out[3] = {};
  // Bits are taken lowest first. The first six bits of 0xFF give 63, which is '+'; the two left
  // over give 3, which is 'C'. The zeroed buffer ends the string.
  zub::compression_encode6(&ff, 1, out);
  EXPECT_STREQ(out, "+C");
  EXPECT_EQ(zub::compression_alphabet(0), '.');
  EXPECT_EQ(zub::compression_alphabet(1), 'A');
  EXPECT_EQ(zub::compression_alphabet(27), 'a');
  EXPECT_EQ(zub::compression_alphabet(53), '0');
  EXPECT_EQ(zub::compression_alphabet(63), '+');
  // 255 marks a character outside the alphabet; real values stop at 63.
  EXPECT_EQ(zub::compression_value('/'), 255);

  const uint8_t bytes[2] = {0xA5, 0x3C};
  // 0xA5 is 10100101 in binary and its low six bits, 100101, are 0x25. The next range puts the
  // remaining 10 below 1100 from 0x3C, giving 110010 or 0x32.
  EXPECT_EQ(getBitRange(bytes, 2, 0, 6), 0x25u);
  EXPECT_EQ(getBitRange(bytes, 2, 6, 6), 0x32u);  // 2 bits of 0xA5, then 4 of 0x3C
  EXPECT_EQ(getBitRange(bytes, 2, 12, 6), 0x3u);  // bits past the end count as 0
  uint8_t dst[2] = {0, 0};
  // Bits 12 to 15 are the upper half of the second byte, so four of the six ones land there.
  setBitRange(dst, 2, 12, 6, 0x3F);
  EXPECT_EQ(dst[1], 0xF0);  // the two bits past the end are dropped
}

TEST(BinaryData, RoundTripsThroughADictionary) {
  dictionary* d = dictionary_new();
  std::mt19937 rng(7);
  // The fixed seed repeats the same bytes on every run. The short lengths cover each remainder of
  // three bytes to four characters, where the padding of the last character differs.
  for (long n : {1L, 2L, 3L, 4L, 5L, 31L, 1000L}) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (auto& b : bytes) b = uint8_t(rng());
    ASSERT_EQ(binarydata_appendtodictionary(bytes.data(), n, gensym("img"), gensym("png"), d), 0);
    object* a = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, gensym("img"), &a), 0);
    atom av[3];
    // The stored order is count, kind, text, and the decoder depends on it.
    for (long i = 0; i < 3; ++i) atomarray_getindex(reinterpret_cast<atomarray*>(a), i, &av[i]);
    EXPECT_EQ(av[0].value.w_long, n);
    EXPECT_EQ(av[1].value.w_sym, gensym("png"));
    const char* t = string_getptr(reinterpret_cast<_string*>(av[2].value.w_obj));
    EXPECT_EQ(std::strlen(t), size_t((8 * n + 5) / 6));
    char* out = nullptr;
    long count = 0;
    symbol* kind = nullptr;
    ASSERT_EQ(atomarray_decodebinarydata(reinterpret_cast<atomarray*>(a), &out, &count, &kind), 0);
    EXPECT_EQ(count, n);
    EXPECT_EQ(kind, gensym("png"));
    EXPECT_EQ(std::memcmp(out, bytes.data(), size_t(n)), 0);
    // The decoded bytes are a new block that the caller has to free; the array stays with the
    // dictionary.
    sysmem_freeptr(out);
  }
  // Zero bytes from a null pointer can be stored and give an empty text, although decoding refuses
  // a count of 0.
  ASSERT_EQ(binarydata_appendtodictionary(nullptr, 0, gensym("none"), gensym("raw"), d), 0);
  object* a = nullptr;
  ASSERT_EQ(dictionary_getatomarray(d, gensym("none"), &a), 0);
  atom text;
  ASSERT_EQ(atomarray_getindex(reinterpret_cast<atomarray*>(a), 2, &text), 0);
  ASSERT_TRUE(atomisstring(&text));
  EXPECT_STREQ(string_getptr(reinterpret_cast<_string*>(text.value.w_obj)), "");
  object_free(d);
}

TEST(BinaryData, MalformedArraysAreRefused) {
  auto array = [](long count, const char* text, int atoms = 3) {
    atom av[3];
    atom_setlong(&av[0], int32_t(count));
    atom_setsym(&av[1], gensym("raw"));
    atom_setobj(&av[2], string_new(text));
    atomarray* a = atomarray_new(atoms, av);
    atomarray_flags(a, ATOMARRAY_OWNS_OBJECTS);
    // The flag makes the array free the string it holds. With fewer than three atoms the string
    // never gets into the array, so it has to be freed here.
    if (atoms < 3) object_free(av[2].value.w_obj);
    return a;
  };
  struct Case {
    long count;
    const char* text;
    int atoms;
  };
  const Case cases[] = {
      {0, "", 3},         // a count of 0
      {1, "+C", 2},       // too few atoms
      {1, "+/", 3},       // a character outside the alphabet
      {1, "+ C", 3},      // a blank
      {100000, "+C", 3},  // more bytes than the text carries
      {-5, "+C", 3},
  };
  // Apart from the named defect the rows are kept plausible: "+C" is the correct text for one
  // byte, so the row with two atoms fails on the number of atoms alone. A count of 100000 would
  // need 133334 characters.
  for (const Case& c : cases) {
    atomarray* a = array(c.count, c.text, c.atoms);
    // The outputs start with values that are not empty, which proves that a refused call resets
    // all three.
    char* out = reinterpret_cast<char*>(1);
    long count = 9;
    symbol* kind = gensym("x");
    EXPECT_EQ(atomarray_decodebinarydata(a, &out, &count, &kind), -1) << c.text;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(kind, nullptr);
    object_free(a);
  }
}

}  // namespace
