// Message buffers: the packed layout and its growth, the insertion rules, text parsing and
// printing, the reading cursors, deletion, tables, and message files read and written through
// a temporary folder.
#include "kernel/files/filetypes.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/files/binbuffile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "kernel/files/toolfile.h"
#include "kernel/services.h"
#include "tests/support/atoms.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::numbered;

using zub::test::afloat;
using zub::test::along;
using zub::test::aobj;
using zub::test::asym;
using zub::test::atyped;
using zub::test::ConsoleRow;
using zub::test::describe;
using zub::test::RecordingConsole;
using zub::test::TempPaths;

using BinbufAtoms = std::vector<std::string>;

// Walks the buffer with the two reading cursors: p1 counts atoms and p2 is the byte offset into
// the value region. Both start at 0, and the walk ends at the first non-zero answer. Each atom
// becomes a short text such as "i:5" or "s:x", so whole buffers can be compared as lists.
BinbufAtoms binbuf_atoms_of(binbuf* b) {
  BinbufAtoms out;
  long p1 = 0, p2 = 0;
  atom a;
  while (binbuf_getatom(b, &p1, &p2, &a) == 0) out.push_back(describe(a));
  return out;
}

// A buffer freed at the end of the test.
struct Buf {
  // The buffer belongs to this struct, so a Buf must not be copied: both copies would free the
  // same object. The conversions below let it stand in for a binbuf pointer in calls.
  binbuf* b = binbuf_new();
  ~Buf() { object_free(b); }
  binbuf* operator->() const { return b; }
  operator binbuf*() const { return b; }
};

// Works on a copy because the parser takes the address of a writable char pointer. The length is
// passed separately and does not count the closing zero. With replace false the atoms are added
// behind those already there.
long parse(binbuf* b, const std::string& text, bool replace = true) {
  std::string copy = text;
  char* p = copy.data();
  return replace ? binbuf_text(b, &p, long(copy.size())) : binbuf_addtext(b, &p, long(copy.size()));
}

std::string binbuf_print(binbuf* b) {
  char** h = sysmem_newhandle(0);
  long len = -1;
  EXPECT_EQ(binbuf_totext(b, h, &len), 0);
  // The handle starts with no bytes and an empty buffer leaves it so; its pointer may then be
  // null, which std::string must not be given.
  std::string out(*h ? *h : "", size_t(len));
  sysmem_freehandle(h);
  return out;
}

// Checks the record's invariants: values fill exactly the bytes between the type region and the
// used size, the type region holds the atoms and the closing 0, the storage is large enough.
void expect_consistent(binbuf* b) {
  // Stops here if the type region is too short, since the loop and the check of the closing 0
  // would then read value bytes as types.
  ASSERT_GE(b->type_size, long(b->count) + 1);
  long values = 0;
  for (int32_t i = 0; i < b->count; ++i) values += zub::binbuf_valuesize(uint8_t((*b->storage)[i]));
  EXPECT_EQ(b->used_size, b->type_size + values);
  EXPECT_EQ((*b->storage)[b->count], 0);
  EXPECT_GE(sysmem_handlesize(b->storage), b->used_size);
}

TEST(Binbuf, NewBufferIsEmptyWithRoomForTheClosingByte) {
  Buf b;
  ASSERT_NE(b.b, nullptr);
  EXPECT_EQ(b->count, 0);
  // No atoms give (0 rounded down to 4) + 4 = 4 bytes, and with no values the used size is the
  // same.
  EXPECT_EQ(b->type_size, 4);
  EXPECT_EQ(b->used_size, 4);
  EXPECT_EQ(sysmem_handlesize(b->storage), 4);
  EXPECT_EQ((*b->storage)[0], 0);
  EXPECT_EQ(object_classname(b.b), gensym("binbuf"));
  EXPECT_EQ(binbuf_countatoms(b), 0);
}

// The type region grows to ((count + n) rounded down to 4) + 4, a quarter more with grow-extra;
// every value stays readable after the value region moves up.
TEST(Binbuf, InsertionSizesTheTypeRegionAndMovesTheValues) {
  struct Case {
    int first, second;  // atoms inserted in two calls
    long grow;
    long type_size;  // after both
  };
  // With grow-extra the result is again rounded down to 4: 40 atoms need 44, a quarter more is 55,
  // stored as 52. A region that still has room is left alone: 12 atoms make it 20, and 4 more need
  // only 17 bytes, so {12, 4, 1} stays at 20. With 9 more it must grow: 24 plus a quarter is 30,
  // which gives 28.
  const Case cases[] = {
      {3, 0, 0, 4},   {4, 0, 0, 8},  {4, 0, 1, 8},   {12, 0, 1, 20},
      {3, 1, 0, 8},   {3, 1, 1, 8},  {12, 4, 1, 20}, {12, 9, 1, 28},
      {40, 0, 1, 52}, {7, 5, 0, 16}, {0, 16, 1, 24}, {100, 100, 1, 252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "+" << c.second << " grow " << c.grow);
    Buf b;
    std::vector<atom> atoms;
    BinbufAtoms expected;
    for (int i = 0; i < c.first + c.second; ++i) {
      // Every kind of value size: 4, 8 (double), 8 (pointer), 0.
      switch (i % 4) {
        case 0:
          atoms.push_back(along(i));
          break;
        case 1:
          atoms.push_back(afloat(i + 0.5));
          break;
        case 2:
          atoms.push_back(asym(numbered("w", i).c_str()));
          break;
        case 3:
          atoms.push_back(atyped(ATYPE_COMMA));
          break;
      }
      expected.push_back(describe(atoms.back()));
    }
    ASSERT_EQ(binbuf_insq(b, c.first, atoms.data(), c.grow, 0), 0);
    // Where this second call enlarges the type region, the values stored by the first call have to
    // move up; the comparison below would show any that were left behind.
    ASSERT_EQ(binbuf_insq(b, c.second, atoms.data() + c.first, c.grow, 0), 0);
    EXPECT_EQ(b->type_size, c.type_size);
    EXPECT_EQ(binbuf_atoms_of(b), expected);
    expect_consistent(b);
    // The last argument was 0 in both calls, so the storage is fitted exactly to the used bytes.
    EXPECT_EQ(sysmem_handlesize(b->storage), b->used_size);
  }
}

TEST(Binbuf, KeepLargerLeavesALargerStorageAlone) {
  Buf b;
  ASSERT_EQ(sysmem_resizehandle(b->storage, 1000), 0);
  atom a = along(5);
  ASSERT_EQ(binbuf_insq(b, 1, &a, 1, 1), 0);
  EXPECT_EQ(sysmem_handlesize(b->storage), 1000);
  // Four bytes of type region and four for one long, although the handle itself still has 1000.
  EXPECT_EQ(b->used_size, 8);
  ASSERT_EQ(binbuf_insq(b, 1, &a, 1, 0), 0);
  // Without the keep flag the same kind of insertion cuts the handle back to the used size.
  EXPECT_EQ(sysmem_handlesize(b->storage), b->used_size);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"i:5", "i:5"}));
}

TEST(Binbuf, AtomsABufferCannotKeepAreLeftOut) {
  Buf b;
  // The atom that cannot be stored sits between two good ones, so the test also shows that the
  // values behind it still line up with their types.
  atom odd[3] = {along(1), atyped(ATYPE_NOTHING), along(2)};
  ASSERT_EQ(binbuf_insq(b, 3, odd, 0, 0), 0);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"i:1", "i:2"}));
  expect_consistent(b);
}

TEST(Binbuf, FloatsReadBackAsTheSame32BitValue) {
  Buf b;
  const float values[] = {0.5f, 0.1f, 1234.57f, -3.4e38f, 1e-30f};
  for (float v : values) {
    atom a = afloat(v);
    binbuf_insq(b, 1, &a, 1, 0);
  }
  long p1 = 0, p2 = 0;
  atom a;
  for (float v : values) {
    ASSERT_EQ(binbuf_getatom(b, &p1, &p2, &a), 0);
    ASSERT_EQ(a.type, ATYPE_FLOAT);
    // An exact comparison is intended: the float has to survive the trip through the wider stored
    // value without any rounding.
    EXPECT_EQ(a.value.w_float, v);
  }
}

TEST(Binbuf, GetatomAtTheEndKeepsTheCursors) {
  Buf b;
  atom in[2] = {asym("x"), along(3)};
  binbuf_insq(b, 2, in, 0, 0);
  // The cursors stand just behind both atoms: index 2, and byte 12 from 8 for the symbol and 4 for
  // the long.
  long p1 = 2, p2 = 12;
  atom a = along(99);
  EXPECT_EQ(binbuf_getatom(b, &p1, &p2, &a), 1);
  EXPECT_EQ(a.type, ATYPE_NOTHING);
  EXPECT_EQ(p1, 2);
  EXPECT_EQ(p2, 12);
  // Cursors that point nowhere read as the end too.
  long bad1 = -1, bad2 = 0;
  EXPECT_EQ(binbuf_getatom(b, &bad1, &bad2, &a), 1);
  // The atom index is valid here but the byte offset lies far outside the values, so both cursors
  // have to be checked.
  bad1 = 1;
  bad2 = 1000;
  EXPECT_EQ(binbuf_getatom(b, &bad1, &bad2, &a), 1);

  p1 = p2 = 0;
  int32_t v = 0;
  EXPECT_EQ(binbuf_getint32(b, &p1, &p2, &v), 1);  // a symbol: refused, but the cursors move
  EXPECT_EQ(binbuf_getint32(b, &p1, &p2, &v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(binbuf_getsemi(b, &p1, &p2), 1);
}

// The pound rule of binbuf_insert, and the closing semicolon.
TEST(Binbuf, InsertAppendsAMessageWithThePoundRule) {
  struct Case {
    const char* name;
    std::string stored;
  };
  // One digit right after a leading # gives a dollar number. If other text follows that digit, the
  // result is a dollar symbol that keeps everything after the #, so "#1-x" is stored as "1-x". Two
  // digits, no digit, or a # further inside leave a plain symbol.
  const Case cases[] = {
      {"#1", "$1"},     {"#0", "$0"},   {"#9", "$9"}, {"#1-x", "$s:1-x"}, {"#3foo", "$s:3foo"},
      {"#12", "s:#12"}, {"#x", "s:#x"}, {"#", "s:#"}, {"a#1", "s:a#1"},   {"$1", "s:$1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buf b;
    atom in[2] = {asym(c.name), along(7)};
    binbuf_insert(b, nullptr, 2, in);
    EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{c.stored, "i:7", ";"}));
    // Other receivers of the same atoms see them as they were.
    EXPECT_EQ(describe(in[0]), std::string("s:") + c.name);
  }
}

TEST(Binbuf, InsertCutsLongMessagesAndIgnoresEmptyOnes) {
  RecordingConsole console;
  Buf b;
  binbuf_insert(b, nullptr, 0, nullptr);
  atom one = along(1);
  // A count of zero or less stores nothing, not even a closing semicolon, whether or not an atom
  // pointer is given.
  binbuf_insert(b, nullptr, 0, &one);
  binbuf_insert(b, nullptr, -3, &one);
  EXPECT_EQ(b->count, 0);
  EXPECT_TRUE(console.rows().empty());

  // Of the 5000 atoms 4096 are kept, and the semicolon makes 4097. Index 4095 is the last one
  // kept, so the 42 placed there shows that the cut falls exactly behind it.
  std::vector<atom> many(5000, along(1));
  many[4095] = along(42);
  binbuf_insert(b, nullptr, long(many.size()), many.data());
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{2, nullptr, "message too long"}}));
  ASSERT_EQ(b->count, 4097);
  BinbufAtoms got = binbuf_atoms_of(b);
  EXPECT_EQ(got[4095], "i:42");
  EXPECT_EQ(got[4096], ";");
  expect_consistent(b);
}

TEST(Binbuf, VinsertBuildsOneMessageFromTypeLetters) {
  Buf b;
  object* o = reinterpret_cast<object*>(b.b);
  // Five letters but four arguments: "-" takes no argument and adds no atom. The arguments must
  // match their letters in type, hence the cast for "l" and the double for "f". The symbol goes
  // through the pound rule here too, so "#2" comes out as "$2".
  binbuf_vinsert(b, "lfs-o", int32_t(-3), 2.5, gensym("#2"), o);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"i:-3", "f:2.5", "$2", "o", ";"}));
  long p1 = 3, p2 = 4 + 8 + 4;  // long, float, dollar
  atom a;
  // The object is read back through cursors set by hand, which checks that the pointer itself was
  // stored and that the value offsets add up to 16.
  ASSERT_EQ(binbuf_getatom(b, &p1, &p2, &a), 0);
  EXPECT_EQ(a.value.w_obj, o);

  Buf many;
  std::string fmt(40, 'l');
  binbuf_vinsert(many, fmt.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                 40);
  EXPECT_EQ(many->count, 33);  // 32 atoms and the semicolon
}

TEST(Binbuf, InshandleAppendsTheHandlesWords) {
  Buf b;
  const int n = 300;
  char** h = sysmem_newhandle(n * 4);
  // Copied byte by byte in the machine's own order, since the handle is raw memory; each group of
  // four bytes becomes one long atom.
  for (int32_t i = 0; i < n; ++i) std::memcpy(*h + i * 4, &i, 4);
  binbuf_inshandle(b, h, n + 50);  // more words than the handle holds: only what it has
  ASSERT_EQ(b->count, n);
  BinbufAtoms got = binbuf_atoms_of(b);
  EXPECT_EQ(got.front(), "i:0");
  EXPECT_EQ(got.back(), "i:299");
  expect_consistent(b);
  sysmem_freehandle(h);
}

// binbuf_set and binbuf_append rewrite symbols by their first character.
TEST(Binbuf, SetAndAppendRewriteSymbols) {
  struct Case {
    const char* name;
    std::string stored;
  };
  // For a comma or a semicolon the first character decides alone, so ",x" is stored as a bare
  // comma. A backslash before a special character is dropped and the character stays in the
  // symbol. "$0" and "#1" stay plain symbols here, whereas binbuf_insert turns "#1" into "$1".
  const Case cases[] = {
      {"$1", "$1"},
      {"$9", "$9"},
      {"$0", "s:$0"},
      {"$12", "s:$12"},
      {"$10", "$s:10"},
      {"$1-x", "$s:1-x"},
      {"$2a\\;b", "$s:2a;b"},
      {"$x", "s:$x"},
      {",x", ","},
      {";", ";"},
      {";;", ";"},
      {"a\\;b", "s:a;b"},
      {"a\\\\b", "s:a\\b"},
      {"plain", "s:plain"},
      {"#1", "s:#1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buf b;
    atom in[2] = {asym(c.name), afloat(1.5)};
    ASSERT_EQ(binbuf_set(b, nullptr, 2, in), 0);
    EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{c.stored, "f:1.5"}));
    EXPECT_EQ(describe(in[0]), std::string("s:") + c.name);
  }

  Buf b;
  atom first[1] = {asym("a")};
  atom second[2] = {asym("$2"), asym(";")};
  binbuf_append(b, nullptr, 1, first);
  // Unlike binbuf_insert, appending adds no closing semicolon: the one in the result is the second
  // atom passed in.
  binbuf_append(b, nullptr, 2, second);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"s:a", "$2", ";"}));
  binbuf_set(b, nullptr, 1, first);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"s:a"}));
  // Setting no atoms is the way to empty the buffer, and the null pointer is not an error.
  binbuf_set(b, nullptr, 0, nullptr);
  EXPECT_EQ(b->count, 0);
}

// The buffer answers "set" and "append" as messages; the message's atoms stay as they were for
// whoever else receives them.
TEST(Binbuf, AnswersSetAndAppendMessages) {
  Buf b;
  atom in[3] = {asym("x"), asym("$1"), asym(",")};
  // The "$1" and "," are rewritten on their way into the buffer only; the checks below look at the
  // caller's array, which must still hold the plain symbols.
  typedmess(b.b, gensym("set"), 3, in);
  typedmess(b.b, gensym("append"), 1, in);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"s:x", "$1", ",", "s:x"}));
  EXPECT_EQ(describe(in[1]), "s:$1");
  EXPECT_EQ(describe(in[2]), "s:,");
}

TEST(Binbuf, TextParsesMessagesAndAddtextKeepsSeparatorsAsSymbols) {
  Buf b;
  EXPECT_EQ(parse(b, "a, b; c"), 0);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"s:a", ",", "s:b", ";", "s:c"}));
  // The added atoms follow "c" directly, with no separator put in between.
  EXPECT_EQ(parse(b, "d 1", false), 0);
  EXPECT_EQ(parse(b, "a, b; c", false), 0);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"s:a", ",", "s:b", ";", "s:c", "s:d", "i:1", "s:a", "s:,", "s:b",
                                "s:;", "s:c"}));
  // Replacing empties the buffer first; empty text and blanks give an empty buffer.
  for (const char* empty : {"", "   \t\r\n  "}) {
    EXPECT_EQ(parse(b, empty), 0);
    EXPECT_EQ(b->count, 0);
  }
  EXPECT_EQ(binbuf_text(b, nullptr, 10), 0);
  EXPECT_EQ(b->count, 0);
}

TEST(Binbuf, LongTextIsReadInBlocks) {
  // The counts lie just below, at and just above 4096, and well past two such blocks, so an atom
  // lost or doubled at a block border would change the number found.
  for (int n : {4095, 4096, 4097, 9000}) {
    SCOPED_TRACE(n);
    std::string text;
    for (int i = 0; i < n; ++i) text += std::to_string(i) + (i % 10 == 9 ? ";\n" : " ");
    Buf b;
    ASSERT_EQ(parse(b, text), 0);
    BinbufAtoms got = binbuf_atoms_of(b);
    int numbers = 0;
    for (const std::string& s : got) numbers += s[0] == 'i';
    EXPECT_EQ(numbers, n);
    // Every tenth number is followed by a semicolon. A count of 9000 therefore ends in one, while
    // 4096 ends in the number 4095.
    EXPECT_EQ(got.back(), n % 10 == 0 ? ";" : "i:" + std::to_string(n - 1));
    expect_consistent(b);
  }
}

// Text that is not UTF-8 is read as Mac Roman, its curly single quotes as '"'.
TEST(Binbuf, TextEncodings) {
  struct Case {
    std::string text;
    BinbufAtoms atoms;
  };
  // In UTF-8 text the single curly quotes are ordinary characters, so the space splits "a b" into
  // two symbols. The same quotes as Mac Roman bytes D4 and D5 act as '"' and keep it in one. The
  // literals are split after "\x98" and "\xD4" because the "a" would otherwise be read as another
  // hex digit.
  const Case cases[] = {
      {"\xE2\x80\x98"
       "a b\xE2\x80\x99",
       {"s:\xE2\x80\x98"
        "a",
        "s:b\xE2\x80\x99"}},
      {"caf\xC3\xA9 1", {"s:caf\xC3\xA9", "i:1"}},
      {"\xD4"
       "a b\xD5 x",
       {"s:a b", "s:x"}},
      {"caf\x8E 1", {"s:caf\xC3\xA9", "i:1"}},
      {"\xD2"
       "q\xD3 \xD5",
       {"s:\xE2\x80\x9Cq\xE2\x80\x9D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Buf b;
    ASSERT_EQ(parse(b, c.text), 0);
    EXPECT_EQ(binbuf_atoms_of(b), c.atoms);
  }
}

TEST(Binbuf, SmartQuotesBecomeDoubleQuotesInPlace) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\xE2\x80\x98x\xE2\x80\x99", "\"x\""},
      {"\xE2\x80\x9Cx", "\xE2\x80\x9Cx"},  // double curly quotes stay
      {"a\xC3\xA9\xF0\x9F\x98\x80z", "a\xC3\xA9\xF0\x9F\x98\x80z"},
      {"ab\xE2\x80", "ab\xE2\x80"},  // cut sequence at the end: copied as it is
      {std::string("a\0b", 3), "a"},
  };
  for (const Case& c : cases) {
    std::string buf = c.in;
    // Each quote shrinks from three bytes to one, so the text can be rewritten where it stands.
    // Seven bytes become three in the first case, and the result is read up to its new closing
    // zero. A zero inside the text ends the work early.
    binbuf_smartquotestoquotes(buf.data(), long(buf.size()));
    EXPECT_EQ(std::string(buf.c_str()), c.out);
  }
}

// Text read into a buffer prints back as the same text.
TEST(Binbuf, TextRoundTrips) {
  const char* texts[] = {
      "set 1 2, bang;\rzub hello",
      "1.5 100.1 1. -0.25 0.1 1234.57",
      "$1 $2-x \\$1 \"a b\" \"12\" a\\;b a\\,b",
      ";\r;\r, , x",
      "-5 0x10 1e3 0x1F.8",
      "\xC3\xA9t\xC3\xA9 \"\xE2\x80\x98q\xE2\x80\x99\"",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Buf b;
    ASSERT_EQ(parse(b, text), 0);
    // The printed text is compared with its own second printing, not with the source, because
    // blanks and number forms may change the first time. The atoms must be equal in both buffers.
    const std::string printed = binbuf_print(b);
    Buf again;
    ASSERT_EQ(parse(again, printed), 0);
    EXPECT_EQ(binbuf_atoms_of(again), binbuf_atoms_of(b));
    EXPECT_EQ(binbuf_print(again), printed);
  }
  Buf b;
  ASSERT_EQ(parse(b, "set 1 2, bang; zub hello"), 0);
  // A semicolon is followed by a carriage return and a comma by a space, whatever stood there in
  // the source.
  EXPECT_EQ(binbuf_print(b), "set 1 2, bang;\rzub hello");
  ASSERT_EQ(parse(b, "\"a b\" \"12\" a\\;b $1 $1-x \\$1"), 0);
  // The quotes around "12" have to come back, or the next reading would make a number of it. In
  // the same way the backslash keeps "$1" a symbol.
  EXPECT_EQ(binbuf_print(b), "\"a b\" \"12\" a\\;b $1 $1-x \\$1");
}

TEST(Binbuf, TotextOfAnEmptyBufferLeavesTheHandleAlone) {
  Buf b;
  char** h = sysmem_newhandle(5);
  // The bytes are there to show that nothing is written; a caller has to go by the length of 0 and
  // not by what the handle holds.
  std::memcpy(*h, "keep!", 5);
  long len = 77;
  EXPECT_EQ(binbuf_totext(b, h, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(sysmem_handlesize(h), 5);
  EXPECT_EQ(std::string(*h, 5), "keep!");
  sysmem_freehandle(h);

  // An object prints as its class name in parentheses.
  atom o = aobj(b.b);
  binbuf_insq(b, 1, &o, 0, 0);
  EXPECT_EQ(binbuf_print(b), "(binbuf)");
}

// Deleting a run of atoms keeps every other atom under its own type.
TEST(Binbuf, DeleteRemovesARangeOfAtoms) {
  struct Case {
    long t0, t1;
    BinbufAtoms left;
  };
  // s:a i:1 f:2.5 ; s:b , $3 $s:4x i:9
  const Case cases[] = {
      {0, 1, {"i:1", "f:2.5", ";", "s:b", ",", "$3", "$s:4x", "i:9"}},
      {1, 3, {"s:a", ";", "s:b", ",", "$3", "$s:4x", "i:9"}},
      {3, 6, {"s:a", "i:1", "f:2.5", "$3", "$s:4x", "i:9"}},
      {8, 9, {"s:a", "i:1", "f:2.5", ";", "s:b", ",", "$3", "$s:4x"}},
      {0, 9, {}},
      {4, 4, {"s:a", "i:1", "f:2.5", ";", "s:b", ",", "$3", "$s:4x", "i:9"}},
      {5, 20, {"s:a", "i:1", "f:2.5", ";", "s:b", ",", "$3", "$s:4x", "i:9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t0 << ".." << c.t1);
    Buf b;
    ASSERT_EQ(parse(b, "a 1 2.5; b, $3 $4x 9"), 0);
    // The value range as the cursors find it.
    long p1 = 0, p2 = 0, o0 = 0, o1 = 0;
    atom a;
    // Reads up to t1 and notes the byte offset on reaching t0. For {1, 3} the symbol ends at 8,
    // which becomes o0; the long and the float add 4 and 8, so o1 is 20.
    while (p1 < c.t1 && binbuf_getatom(b, &p1, &p2, &a) == 0)
      if (p1 == c.t0) o0 = p2;
    o1 = p2;
    // The comparison in the loop happens after a read, when p1 is at least 1, so a range from the
    // first atom is never matched there and starts at byte 0.
    if (c.t0 == 0) o0 = 0;
    binbuf_delete(b, c.t0, c.t1, o0, o1);
    EXPECT_EQ(binbuf_atoms_of(b), c.left);
    expect_consistent(b);
    EXPECT_EQ(sysmem_handlesize(b->storage), b->used_size);
    // The buffer goes on working.
    atom more[2] = {asym("z"), afloat(0.5)};
    binbuf_insq(b, 2, more, 1, 0);
    BinbufAtoms expected = c.left;
    expected.push_back("s:z");
    expected.push_back("f:0.5");
    EXPECT_EQ(binbuf_atoms_of(b), expected);
    expect_consistent(b);
  }
}

// A short buffer emptied by a delete stays usable: its type region never shrinks below four
// bytes, so later values are not read from the wrong place.
TEST(Binbuf, DeletingEveryAtomOfAShortBuffer) {
  Buf b;
  atom in[3] = {along(1), along(2), along(3)};
  binbuf_insq(b, 3, in, 0, 0);
  ASSERT_EQ(b->type_size, 4);
  // Three longs fill bytes 0 to 12 of the value region, and their types with the closing 0 just
  // fill the four type bytes.
  binbuf_delete(b, 0, 3, 0, 12);
  EXPECT_EQ(b->count, 0);
  EXPECT_EQ((*b->storage)[0], 0);
  EXPECT_GE(b->used_size, 4);
  expect_consistent(b);
  atom x[2] = {asym("x"), along(5)};
  binbuf_insq(b, 2, x, 1, 0);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"s:x", "i:5"}));
}

TEST(Binbuf, DeleteTakesTheValueRangeFromTheAtoms) {
  Buf b;
  ASSERT_EQ(parse(b, "a 1 2.5 b"), 0);
  // The symbol takes 8 bytes, so the long at index 1 really lies at 8 to 12, not at 0 to 3.
  binbuf_delete(b, 1, 2, 0, 3);  // a wrong value range: the atom's own is used
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"s:a", "f:2.5", "s:b"}));
  expect_consistent(b);
}

TEST(Binbuf, ChkloadKnowsLoadableDocuments) {
  struct Case {
    const char* text;
    bool loadable;
  };
  // The first atom decides, and it must be a symbol: "1 zub" fails although the word is there.
  // Quotes make no difference, since "table" in quotes is read as the same symbol.
  const Case cases[] = {{"zub v2", true},    {"#N vpatcher", true}, {"new 1", true},
                        {"table 1 2", true}, {"#X foo", false},     {"1 zub", false},
                        {"", false},         {"\"table\"", true}};
  for (const Case& c : cases) {
    Buf b;
    parse(b, c.text);
    EXPECT_EQ(binbuf_chkload(b) != 0, c.loadable) << c.text;
  }
}

TEST(Binbuf, TablesComeOutAsHandlesOfNumbers) {
  struct Case {
    const char* text;
    long result;
    std::vector<int32_t> numbers;
    bool baggage;
  };
  // The name must be the whole first atom, so "tables" is refused. The numbers end at the first
  // atom that is not one; what follows is dropped with a console message, and the call still
  // answers 0 with the numbers found so far.
  const Case cases[] = {
      {"table 1 -2 300", 0, {1, -2, 300}, false},
      {"table", 0, {}, false},
      {"table 4 5; 6", 0, {4, 5}, true},
      {"table 4 x 6", 0, {4}, true},
      {"tables 1", 1, {}, false},
      {"1 table", 1, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingConsole console;
    Buf b;
    parse(b, c.text);
    char** h = nullptr;
    long n = -1;
    ASSERT_EQ(binbuf_gethandle(b, &h, &n, gensym("table")), c.result);
    EXPECT_EQ(console.has(2, "extra baggage after table"), c.baggage);
    if (c.result != 0) {
      // A refused buffer leaves the caller's handle null, so there is nothing to free in this
      // branch.
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_EQ(n, long(c.numbers.size()));
    // Each number takes four bytes, so an empty table gives a handle of size 0.
    ASSERT_EQ(sysmem_handlesize(h), intptr_t(n * 4));
    for (long i = 0; i < n; ++i) {
      int32_t v;
      std::memcpy(&v, *h + i * 4, 4);
      EXPECT_EQ(v, c.numbers[size_t(i)]);
    }
    sysmem_freehandle(h);
  }
}

// Objects for the loading test: "make" answers a new object through the new-object receiver.
struct BinbufMade {
  object ob;
};
zubclass* binbuf_made_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("binbuf_test_made", nullptr, nullptr, sizeof(BinbufMade), nullptr, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}
void* g_made = nullptr;
// Sets g_zub_newest as well as returning the object, since that global is where loadeval's answer
// comes from. The copy in g_made lets the test compare the two.
void* target_make(object*, symbol*, long, atom*) {
  g_made = object_alloc(binbuf_made_class());
  g_zub_newest = g_made;
  return g_made;
}
// Returns a pointer that is not null but leaves g_zub_newest alone. The null answer expected from
// loadeval shows that a method's return value is not taken for a new object.
void* target_other(object*, symbol*, long, atom*) {
  return reinterpret_cast<void*>(0x1234);
}

TEST(Binbuf, LoadevalAnswersTheNewestObjectOrATable) {
  zubclass* c = class_new("binbuf_test_target", nullptr, nullptr, sizeof(object), nullptr, 0);
  class_addmethod(c, zub::to_method(&target_make), "make", ATYPE_GIMME, 0);
  class_addmethod(c, zub::to_method(&target_other), "other", ATYPE_GIMME, 0);
  class_register(gensym("nobox"), c);
  void* target = object_alloc(c);
  symbol* name = gensym("binbuf_test_loader");
  // Binding the target to the symbol lets the text "binbuf_test_loader make" reach it as a
  // message.
  name->thing = target;

  Buf b;
  parse(b, "binbuf_test_loader make");
  void* got = binbuf_loadeval(b, 0, nullptr, nullptr);
  EXPECT_NE(got, nullptr);
  EXPECT_EQ(got, g_made);
  object_free(g_made);
  // The object was just freed, so the global must not go on pointing at it; the next load also has
  // to start without a newest object.
  g_zub_newest = nullptr;

  parse(b, "binbuf_test_loader other");
  EXPECT_EQ(binbuf_loadeval(b, 0, nullptr, nullptr), nullptr);

  // A table document has no table object in this system: nothing is made and nothing leaks.
  parse(b, "table 1 2 3");
  // Counted before and after the load, so a handle made for the numbers and not released would
  // show as a difference.
  const size_t handles = zub::live_handles().size();
  EXPECT_EQ(binbuf_loadeval(b, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(zub::live_handles().size(), handles);

  // The symbol outlives the test, so it is unbound before the target is freed and cannot lead to a
  // dead object.
  name->thing = nullptr;
  g_zub_newest = nullptr;
  object_free(target);
}

// ---------------------------------------------------------------------------------------------
// Message files

TEST(BinbufFiles, WrittenTextReadsBackAsTheSameAtoms) {
  TempPaths paths;
  RecordingConsole console;
  Buf b;
  ASSERT_EQ(parse(b, "#N vpatcher 10 20; #P button 5 -6 1.5 \"a b\"; $1 x"), 0);
  ASSERT_EQ(binbuf_write(b, "doc.txt", 0, 0), 0);
  // Files get line feeds after semicolons, where binbuf_totext gives carriage returns. The last
  // message has no semicolon, so the file does not end with a line end.
  EXPECT_EQ(paths.read("doc.txt"), "#N vpatcher 10 20;\n#P button 5 -6 1.5 \"a b\";\n$1 x");
  uint32_t type = 0;
  EXPECT_EQ(getfiletype("doc.txt", 0, &type), 0);
  EXPECT_EQ(type, 0x54455854u);  // "TEXT"

  Buf back;
  ASSERT_EQ(binbuf_read(back, "doc.txt", 0, 0), 0);
  EXPECT_EQ(binbuf_atoms_of(back), binbuf_atoms_of(b));

  // Writing again replaces the longer file completely.
  parse(b, "short");
  ASSERT_EQ(binbuf_writefiletype(b, "doc.txt", 0, 0), 0);
  EXPECT_EQ(paths.read("doc.txt"), "short");
  // An empty buffer makes an empty file.
  binbuf_clear(b);
  ASSERT_EQ(binbuf_write(b, "empty.txt", 0, 0), 0);
  EXPECT_TRUE(paths.exists("empty.txt"));
  EXPECT_EQ(paths.read("empty.txt"), "");
  EXPECT_TRUE(console.rows().empty());
}

TEST(BinbufFiles, ReadHandlesLineEndsAndOtherEncodings) {
  TempPaths paths;
  paths.write("crlf.txt", "a 1;\r\nb 2;\r\n");
  // The bytes 8E, D4 and D5 are not valid UTF-8 here, so the file is taken as Mac Roman: an
  // accented e, and a quoted pair that keeps "x y" together.
  paths.write("roman.txt", "caf\x8E \xD4x y\xD5;");
  Buf b;
  ASSERT_EQ(binbuf_read(b, "crlf.txt", 0, 0), 0);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"s:a", "i:1", ";", "s:b", "i:2", ";"}));
  ASSERT_EQ(binbuf_read(b, "roman.txt", 0, 0), 0);
  EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"s:caf\xC3\xA9", "s:x y", ";"}));
}

TEST(BinbufFiles, FailuresAreReportedAndLeaveTheBufferEmpty) {
  TempPaths paths;
  RecordingConsole console;
  Buf b;
  // The buffer is filled first to show that a failed read empties it and does not keep the old
  // atoms.
  parse(b, "was here");
  EXPECT_EQ(binbuf_read(b, "missing.txt", 0, 0), -1);
  EXPECT_EQ(b->count, 0);
  EXPECT_EQ(console.rows(),
            (std::vector<ConsoleRow>{{1, nullptr, "missing.txt: can't load, error -43"}}));

  console.clear();
  parse(b, "x");
  EXPECT_EQ(binbuf_write(b, "no/such/folder.txt", 0, 0), 1);
  ASSERT_EQ(console.rows().size(), 1u);
  EXPECT_EQ(console.rows()[0].kind, 1);
  // Only the start and the end of the message are compared, so the test does not depend on the
  // error number for a missing folder.
  EXPECT_EQ(console.rows()[0].text.rfind("no/such/folder.txt: error ", 0), 0u);
  EXPECT_NE(console.rows()[0].text.find(" creating file"), std::string::npos);
}

TEST(BinbufFiles, ReadtohandleReadsTextWithUnixLineEnds) {
  TempPaths paths;
  RecordingConsole console;
  // One line for each kind of line end. The CR LF pair must become a single line feed, not two.
  paths.write("t.txt", "one\r\ntwo\rthree\n");
  char** h = nullptr;
  long size = -1;
  ASSERT_EQ(readtohandle("t.txt", 0, &h, &size), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(*h, size_t(size)), "one\ntwo\nthree\n");
  sysmem_freehandle(h);

  h = nullptr;
  EXPECT_EQ(readtohandle("nope.txt", 0, &h, &size), 1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(console.rows(), (std::vector<ConsoleRow>{{1, nullptr, "nope.txt: can't open"}}));
}

// The binary form through its hooks: doubles that read four header bytes with a toolfile and
// hand out atoms from a list.
struct BinaryForm {
  // The hooks are lambdas without captures, so they can reach only static state. The constructor
  // resets all of it, which means that a test fills to_read after creating the form.
  static inline std::vector<atom> to_read;
  static inline size_t next = 0;
  static inline int32_t accept = 1;
  static inline bool closed = false;
  static inline std::vector<atom> written;
  static inline int32_t close_error = 0;

  // Copied before the constructor's body replaces the hooks, so the destructor can put the earlier
  // ones back.
  zub::RuntimeServices saved = zub::runtime_services();
  BinaryForm() {
    to_read.clear();
    next = 0;
    accept = 1;
    closed = false;
    written.clear();
    close_error = 0;
    zub::RuntimeServices& rs = zub::runtime_services();
    rs.bf_chktype = [](const char* name, int16_t path, int32_t* binary) -> toolfile* {
      toolfile* tf = toolfile_new(name, path, 0);
      if (!tf) {
        error("%s: error %d opening file", name, int(g_zub_file_error.load()));
        return nullptr;
      }
      // The fourth byte tells the two test files apart: 1 marks the old format and clears the
      // binary flag, any other value sets it. The file is then wound back so that the next reader
      // starts at its first byte.
      char head[4] = {};
      toolfile_fread(tf, head, 4);
      toolfile_seek(tf, 0);
      *binary = head[3] != 1;
      return tf;
    };
    rs.bf_openfromtoolfile = [](toolfile* tf, int32_t) -> int32_t {
      // On refusal the toolfile is not freed here, so it stays with the caller.
      if (!accept) return 1;
      object_free(tf);  // the reader owns it from here on
      return 0;
    };
    rs.bf_getatom = [](atom* a) -> int32_t {
      // A non-zero answer with type 0 marks the end of the list.
      if (next >= to_read.size()) {
        a->type = 0;
        return -1;
      }
      *a = to_read[next++];
      return 0;
    };
    rs.bf_closeread = [] { closed = true; };
    rs.bf_opentowrite = [](const char*, int16_t, int32_t) -> int32_t { return 0; };
    rs.bf_putatom = [](const atom* a) { written.push_back(*a); };
    rs.bf_closewrite = []() -> int32_t { return close_error; };
  }
  ~BinaryForm() { zub::runtime_services() = saved; }
};

TEST(BinbufFiles, BinaryReadingAndWritingGoThroughTheBinaryForm) {
  TempPaths paths;
  RecordingConsole console;
  // The lengths are given because both contents hold zero bytes, at which a plain string literal
  // would be cut.
  paths.write("new.zubb", std::string("\x02\x00\x00\x00", 4));
  paths.write("old.zubb", std::string("\x00\x00\x00\x01rest", 8));
  {
    BinaryForm form;
    BinaryForm::to_read = {asym("a"), along(1), atyped(ATYPE_SEMICOLON)};
    Buf b;
    ASSERT_EQ(binbuf_read(b, "new.zubb", 0, 1), 0);
    EXPECT_EQ(binbuf_atoms_of(b), (BinbufAtoms{"s:a", "i:1", ";"}));
    EXPECT_TRUE(BinaryForm::closed);
    EXPECT_TRUE(console.rows().empty());

    // The old format is refused with 1 before any atom is asked for, and the atoms of the earlier
    // read are gone.
    EXPECT_EQ(binbuf_read(b, "old.zubb", 0, 1), 1);
    EXPECT_EQ(b->count, 0);
    EXPECT_TRUE(console.has(1, "old.zubb: can't read old format files"));

    console.clear();
    BinaryForm::accept = 0;
    // A form that refuses the header answers -1, unlike the 1 for an old or absent file.
    EXPECT_EQ(binbuf_read(b, "new.zubb", 0, 1), -1);
    EXPECT_EQ(console.rows(),
              (std::vector<ConsoleRow>{{1, nullptr, "new.zubb: bad magic number"}}));

    console.clear();
    EXPECT_EQ(binbuf_read(b, "absent.zubb", 0, 1), 1);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"absent.zubb: error -43 opening file"}));

    parse(b, "x 1.5, y");
    console.clear();
    ASSERT_EQ(binbuf_write(b, "out.zubb", 0, 1), 0);
    // The comma counts as an atom of its own: x, 1.5, comma, y.
    ASSERT_EQ(BinaryForm::written.size(), 4u);
    EXPECT_EQ(describe(BinaryForm::written[1]), "f:1.5");
    // The atoms have all been handed over when closing fails, yet the whole write must count as
    // failed and report that number.
    BinaryForm::close_error = -34;
    EXPECT_EQ(binbuf_write(b, "out.zubb", 0, 1), 1);
    EXPECT_EQ(console.texts(), (std::vector<std::string>{"out.zubb: error -34 writing file"}));
  }
  // A form that can open nothing: nothing is read or written, and its reports are all there is.
  console.clear();
  // The BinaryForm above has already put its hooks back, so this part saves the services by hand.
  zub::RuntimeServices saved = zub::runtime_services();
  zub::runtime_services().bf_chktype = [](const char* name, int16_t, int32_t*) -> toolfile* {
    error("%s: error %d opening file", name, -1);
    return nullptr;
  };
  zub::runtime_services().bf_opentowrite = [](const char* name, int16_t, int32_t) -> int32_t {
    error("%s: error %d creating file", name, -1);
    return 1;
  };
  Buf b;
  EXPECT_EQ(binbuf_read(b, "new.zubb", 0, 1), 1);
  EXPECT_EQ(binbuf_write(b, "out2.zubb", 0, 1), 1);
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"new.zubb: error -1 opening file",
                                                       "out2.zubb: error -1 creating file"}));
  EXPECT_FALSE(paths.exists("out2.zubb"));
  // The checks above are EXPECTs, which do not leave the test, so the hooks are put back even when
  // one of them fails.
  zub::runtime_services() = saved;
}

}  // namespace
