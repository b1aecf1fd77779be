/*
 * Checks the binary form of atoms in both directions: atoms written to a file must give the exact
 * bytes of a table, and bytes in memory must decode to the expected atoms or error messages.
 * written() opens, fills and closes a real file and hands back its records, while read_back()
 * decodes a string and turns each atom into text. The writer keeps its open file in state shared
 * by all calls, so a successful open needs its bf_closewrite() before the next open or read can
 * work.
 */
#include "kernel/files/binform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/files/binbuffile.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/files/toolfile.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::adollsym;
using zub::test::afloat;
using zub::test::along;
using zub::test::asym;
using zub::test::atyped;
using zub::test::describe;
using zub::test::RecordingConsole;
using zub::test::TempPaths;

using Bytes = std::vector<unsigned char>;

// The records written for the atoms (the 4-byte header left out).
Bytes written(TempPaths& paths, const std::vector<atom>& atoms) {
  EXPECT_EQ(bf_opentowrite("out.zubb", 0, 1), 0);
  for (const atom& a : atoms) bf_putatom(&a);
  EXPECT_EQ(bf_closewrite(), 0);
  const std::string file = paths.read("out.zubb");
  // The length 4 must be given: built from the literal alone, the string would end at the first
  // zero byte and hold just 0x02.
  EXPECT_EQ(file.substr(0, 4), std::string("\x02\x00\x00\x00", 4));
  return Bytes(file.begin() + 4, file.end());
}

// The result code is not looked at, so for damaged input the caller gets the atoms decoded before
// the error.
std::vector<std::string> read_back(const std::string& bytes) {
  std::vector<atom> atoms;
  zub::bf_readatoms(bytes.data(), long(bytes.size()), atoms);
  std::vector<std::string> out;
  for (const atom& a : atoms) out.push_back(describe(a));
  return out;
}

std::string header() { return std::string("\x02\x00\x00\x00", 4); }

TEST(BinaryForm, IntegersTakeTheShortestRecord) {
  TempPaths paths;
  struct Case {
    int32_t value;
    Bytes bytes;
  };
  // The high half of the first byte is the kind. Kind 5 holds 0 to 15 in its low half, so 7 is
  // 0x57; kind 1 gives the count of bytes that follow, lowest byte first, so 70000 (0x11170) is 70
  // 11 01 00. A single byte is unsigned, which is why 200 fits in it but -1 needs two.
  const Case cases[] = {
      {7, {0x57}},
      {0, {0x50}},
      {15, {0x5F}},
      {16, {0x11, 0x10}},
      {200, {0x11, 0xC8}},
      {-1, {0x12, 0xFF, 0xFF}},
      {-32768, {0x12, 0x00, 0x80}},
      {70000, {0x14, 0x70, 0x11, 0x01, 0x00}},
      {INT32_MIN, {0x14, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(paths, {along(c.value)}), c.bytes) << c.value;
    const std::string file = header() + std::string(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(read_back(file), (std::vector<std::string>{describe(along(c.value))})) << c.value;
  }
}

TEST(BinaryForm, SymbolsAreNumberedInTheOrderTheyFirstOccur) {
  TempPaths paths;
  // abc takes number 0 and s1 to s16 take 1 to 16. Numbers up to 15 fit in the low half of the
  // record byte; 16 is the first that needs a byte of its own, hence 0x31 0x10.
  std::vector<atom> atoms = {asym("abc"), asym("abc")};
  for (int i = 1; i < 17; ++i) atoms.push_back(asym(("s" + std::to_string(i)).c_str()));
  atoms.push_back(asym("s16"));
  const Bytes b = written(paths, atoms);
  const Bytes first = {0x70, 'a', 'b', 'c', 0x00, 0x70};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), b.begin()));
  // The seventeenth distinct symbol (number 16) and its second occurrence.
  const Bytes tail = {0x31, 0x10, 's', '1', '6', 0x00, 0x31, 0x10};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), b.end() - long(tail.size())));
}

TEST(BinaryForm, EveryOtherKindOfRecord) {
  TempPaths paths;
  RecordingConsole console;
  const Bytes b = written(paths, {afloat(1.5), atyped(ATYPE_SEMICOLON), atyped(ATYPE_COMMA),
                                  atyped(ATYPE_DOLLAR, 3), adollsym("1-x"), atyped(ATYPE_DOLLAR, 16),
                                  zub::test::aobj(nullptr)});
  // 1.5 is 0x3FC00000, stored lowest byte first. Dollar 3 sits in the low half of 0xC3, but 16
  // does not fit there, and an object has no record, so the last two atoms add no bytes and post
  // one row each.
  EXPECT_EQ(b, (Bytes{0x24, 0x00, 0x00, 0xC0, 0x3F, 0xA0, 0xB0, 0xC3, 0x90, '1', '-', 'x', 0x00}));
  EXPECT_EQ(console.rows(), (std::vector<zub::test::ConsoleRow>{{3, nullptr, "bf_putatom"},
                                                                {3, nullptr, "bf_putatom"}}));
}

TEST(BinaryForm, MessageBuffersRoundTripThroughFiles) {
  TempPaths paths;
  binbuf* b = binbuf_new();
  std::string text = "#N vpatcher 10 20 ; #X obj 5 5 metro 2.5 , foo \\$1 bar$2 ; x 70000 -3";
  char* p = text.data();
  binbuf_text(b, &p, long(text.size()));
  ASSERT_EQ(binbuf_write(b, "doc.zubb", 0, 1), 0);
  EXPECT_FALSE(paths.exists("doc.zubb61"));  // the temporary file went
  binbuf* back = binbuf_new();
  ASSERT_EQ(binbuf_read(back, "doc.zubb", 0, 1), 0);
  long p1 = 0, p2 = 0, q1 = 0, q2 = 0;
  atom a, c;
  int count = 0;
  while (binbuf_getatom(b, &p1, &p2, &a) == 0) {
    ASSERT_EQ(binbuf_getatom(back, &q1, &q2, &c), 0);
    EXPECT_EQ(describe(a), describe(c));
    ++count;
  }
  EXPECT_EQ(binbuf_getatom(back, &q1, &q2, &c), 1);
  // Guards against two empty buffers, which would pass the loop without one comparison.
  EXPECT_GT(count, 15);
  object_free(b);
  object_free(back);
}

TEST(BinaryForm, HeadersAndLongNames) {
  RecordingConsole console;
  EXPECT_TRUE(read_back(header()).empty());
  std::vector<atom> atoms;
  // A first byte of 2 or 3 is accepted here, while 4 gives -1, no atoms and, as the end of the
  // test checks, no console message.
  EXPECT_EQ(zub::bf_readatoms("\x04\x00\x00\x00\x57", 5, atoms), -1);  // refused
  EXPECT_TRUE(atoms.empty());
  EXPECT_EQ(read_back(std::string("\x03\x00\x00\x00\x57", 5)), (std::vector<std::string>{"i:7"}));
  const std::string name(5000, 'n');
  // The name is cut to 4095 characters, yet the rest must be skipped up to its zero byte: a
  // left-over 'n' (0x6E) would otherwise be taken for a record. The final 0x70 shows that number 0
  // still names the cut symbol.
  EXPECT_EQ(read_back(header() + "\x70" + name + std::string(1, '\0') + "\x70"),
            (std::vector<std::string>{"s:" + name.substr(0, 4095), "s:" + name.substr(0, 4095)}));
  EXPECT_TRUE(console.rows().empty());
}

TEST(BinaryForm, DamagedFilesEndTheAtomsWithAnError) {
  RecordingConsole console;
  struct Case {
    std::string records;
    std::vector<std::string> atoms;
    std::string error;
  };
  // Symbol number 1 fails while number 0 is still unused. The case that goes on is 0x13: a size of
  // 3 posts an error but yields 0, and reading continues with the 7 behind it.
  const Case cases[] = {
      {std::string("\x57\x71", 2), {"i:7"}, "bad symbol number 1"},  // no symbol 1 yet
      {std::string("\x57\x00\x58", 3), {"i:7"}, "bad file byte 0"},
      {std::string("\x57\xF3", 2), {"i:7"}, "bad file byte 243"},
      {std::string("\x57\x14\x01", 3), {"i:7"}, "the binary file ends inside a record"},
      {std::string("\x13\x57", 2), {"i:0", "i:7"}, "bf_getlong: data size error 3"},
      {std::string("\x34\x05\x00\x00\x00", 5), {}, "bad symbol number 5"},
  };
  for (const Case& c : cases) {
    console.clear();
    EXPECT_EQ(read_back(header() + c.records), c.atoms);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{c.error}));
  }
}

TEST(BinaryForm, OneFileAtATime) {
  TempPaths paths;
  RecordingConsole console;
  ASSERT_EQ(bf_opentowrite("one.zubb", 0, 1), 0);
  EXPECT_EQ(bf_opentowrite("two.zubb", 0, 1), 1);
  std::vector<atom> atoms;
  // The header is valid, so the -1 comes from the file still open for writing.
  EXPECT_EQ(zub::bf_readatoms("\x02\x00\x00\x00", 4, atoms), -1);
  EXPECT_EQ(bf_closewrite(), 0);
  EXPECT_TRUE(console.has(1, "two.zubb: a file of the binary form is already open"));
  EXPECT_TRUE(paths.exists("one.zubb"));
  EXPECT_FALSE(paths.exists("two.zubb"));
  ASSERT_EQ(bf_opentowrite("two.zubb", 0, 1), 0);  // free again once closed
  EXPECT_EQ(bf_closewrite(), 0);
}

TEST(BinaryForm, LookingAtFilesAndLoadingThem) {
  TempPaths paths;
  RecordingConsole console;
  // The first header byte differs: 2 sets the flag to 1, 0 sets it to 0, and 9 is refused; the
  // file named short has too few bytes for a header.
  paths.write("new.zubb", header() + "\x57");
  paths.write("old.zubb", std::string("\x00\x00\x00\x01", 4));
  paths.write("bad.zubb", std::string("\x09\x00\x00\x00\x57", 5));
  paths.write("short", "ab");
  int32_t flag = -1;
  toolfile* tf = bf_chktype("new.zubb", 0, &flag);
  ASSERT_NE(tf, nullptr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(toolfile_getc(tf), 2);  // back at the start
  object_free(tf);
  EXPECT_EQ(bf_newformat("old.zubb", 0, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(bf_chktype("short", 0, &flag), nullptr);
  EXPECT_EQ(bf_newformat("absent", 0, &flag), 1);

  console.clear();
  EXPECT_EQ(bf_fastload("bad.zubb", 0, 1, 0, nullptr), nullptr);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"bad.zubb: can't open, bad header."}));
  EXPECT_EQ(bf_fastload("new.zubb", 0, 1, 0, nullptr), nullptr);  // evaluated: makes nothing
  char** h = sysmem_newhandle(5);
  std::memcpy(*h, "\x09\x00\x00\x00\x57", 5);
  console.clear();
  EXPECT_EQ(bf_singlefast(h, 5, 0, nullptr), nullptr);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"bf_singlefast: can't read, bad header."}));
  sysmem_freehandle(h);
  // Nothing stays open after either.
  ASSERT_EQ(bf_opentowrite("after.zubb", 0, 1), 0);
  EXPECT_EQ(bf_closewrite(), 0);
}

}  // namespace
