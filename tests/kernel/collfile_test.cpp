// The collective file format: the writer's bytes, the directory reader, and the reader's
// refusals of damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/linklist.h"
#include "kernel/files/collective.h"
#include "kernel/files/collfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "tests/support/recording_console.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::fourcc;
using zub::test::RecordingConsole;
using zub::test::TempPaths;

// Big-endian byte building for expected files and hand-made damaged ones.
struct CollfileBytes {
  std::string b;
  // Appends exactly four characters and no terminator, so t must hold at least four.
  CollfileBytes& tag(const char* t) {
    b.append(t, 4);
    return *this;
  }
  CollfileBytes& u32(uint32_t v) {
    // Shifts of 24, 16, 8 and 0 put the high byte first whatever the host's byte order: 16 becomes
    // 00 00 00 10.
    for (int s = 24; s >= 0; s -= 8) b.push_back(char(v >> s));
    return *this;
  }
  CollfileBytes& raw(const std::string& s) {
    b += s;
    return *this;
  }
  // The size field counts the whole sub-chunk: 4 bytes of tag, 4 of size and 4 of value make 12.
  CollfileBytes& number(const char* t, uint32_t v) { return tag(t).u32(12).u32(v); }
  CollfileBytes& string(const char* t, const std::string& s) {
    // Pads the text and its terminator to a multiple of four. For "a.txt" that is 5 + 1 = 6 bytes,
    // so pad is 2 and the size written is 8 + 6 + 2 = 16. A length already on the boundary, such
    // as "abc" with its terminator, gets no padding.
    size_t pad = (s.size() + 1) % 4 ? 4 - (s.size() + 1) % 4 : 0;
    tag(t).u32(uint32_t(8 + s.size() + 1 + pad));
    b += s;
    b.append(1 + pad, '\0');
    return *this;
  }
  // A chunk around the bytes already given.
  static std::string chunk(const char* t, const std::string& payload) {
    // The size includes the chunk's own 8-byte header, so an empty payload gives 8. Being static
    // and returning a plain string, it can be nested: a dire chunk becomes the payload of a dlst
    // chunk.
    CollfileBytes x;
    x.tag(t).u32(uint32_t(8 + payload.size())).raw(payload);
    return x.b;
  }
};

uint32_t at32(const std::string& s, size_t i) {
  // Going through unsigned char matters where char is signed: a byte such as 0xff would otherwise
  // widen to 0xffffffff and spoil the bytes above it.
  auto u = [&](size_t k) { return uint32_t(static_cast<unsigned char>(s[k])); };
  return u(i) << 24 | u(i + 1) << 16 | u(i + 2) << 8 | u(i + 3);
}

char** handle_of(const std::string& s) {
  char** h = sysmem_newhandle(intptr_t(s.size()));
  // Empty input still yields a handle, only without a copy, so entries with no data can be tested.
  if (!s.empty()) std::memcpy(*h, s.data(), s.size());
  return h;
}

// A collective record reading the bytes from memory; freed with object_free.
xpcoll* reader_over(const std::string& bytes) {
  char** h = handle_of(bytes);
  sysfile_handle* fh = nullptr;
  // The handle is opened with SYSFILE_OWNMEM and is not freed here. The directory is not read yet
  // either: each test calls xpcoll_loaddirectory itself, so that it can check the error code.
  EXPECT_EQ(sysfile_openhandle(h, SYSFILE_OWNMEM, &fh), 0);
  return xpcoll_new(gensym("mem.zbf"), XPCOLL_MEMORY_FOLDER, fh, 0);
}

// Keeps the list's order, which the tests compare with the order of writing. The pointers are
// borrowed from the collective, so they must not be used after object_free(x).
std::vector<xpcentry*> entries_of(xpcoll* x) {
  std::vector<xpcentry*> out;
  for (int32_t i = 0; i < linklist_getsize(x->entries); ++i)
    out.push_back(static_cast<xpcentry*>(linklist_getindex(x->entries, i)));
  return out;
}

class CollFile : public ::testing::Test {
 protected:
  // Writes a collective of (name, data, type, flags) entries and answers its bytes.
  struct In {
    std::string name;
    std::string data;
    uint32_t type = fourcc("TEXT");
    uint32_t flags = 0;
    uint32_t restype = 0;
    int32_t resid = 0;
  };
  // Runs the full writing sequence: begin, add each entry, end, free, then read the file back as
  // raw bytes. A test that writes twice passes another file name to keep the two apart.
  std::string write(const std::vector<In>& ins, const std::string& file = "c.zbf") {
    xpcoll* x = nullptr;
    EXPECT_EQ(xpcoll_beginwrite(file.c_str(), paths_.id(), &x), 0);
    // EXPECT_EQ does not stop the function, so a failed begin has to leave here before x is used.
    if (!x) return {};
    EXPECT_EQ(x->volume, 0);
    for (const In& in : ins) {
      char** h = handle_of(in.data);
      EXPECT_NE(xpcoll_addhandle(x, h, in.name.c_str(), in.type, in.restype, in.resid, in.flags, 0),
                nullptr);
      // The caller keeps ownership of the handle, and frees it before xpcoll_endwrite, so the
      // entry's data cannot depend on it after the add.
      sysmem_freehandle(h);
    }
    EXPECT_EQ(xpcoll_endwrite(x), 0);
    object_free(x);
    return paths_.read(file);
  }

  TempPaths paths_;
  RecordingConsole console_;
};

TEST_F(CollFile, AnEmptyCollectiveIsAHeaderAndAnEmptyDirectory) {
  CollfileBytes want;
  // The 16-byte header holds the tag, its own size, a zero word and the directory's offset. With
  // no data the directory starts at 16, and a dlst chunk of size 8 is just its header.
  want.tag("zb@c").u32(16).u32(0).u32(16).tag("dlst").u32(8);
  EXPECT_EQ(write({}), want.b);
}

TEST_F(CollFile, OneSmallTextFileIsExactly125Bytes) {
  std::string got = write({{"a.txt", "hello"}});
  CollfileBytes dire;
  // The sub-chunks take 12 + 16 + 5 * 12 = 88 bytes, which makes the dire chunk 96 and the dlst
  // chunk 104. With 16 bytes of header and 5 of data, the file comes to 125.
  dire.number("type", fourcc("TEXT"))
      .string("fnam", "a.txt")
      .number("sz32", 5)
      .number("of32", 16)
      .number("vers", 0)
      .number("flag", 0)
      .number("mdat", 0);
  CollfileBytes want;
  want.tag("zb@c").u32(16).u32(0).u32(21).raw("hello");
  want.raw(CollfileBytes::chunk("dlst", CollfileBytes::chunk("dire", dire.b)));
  ASSERT_EQ(got.size(), 125u);
  EXPECT_EQ(got, want.b);
  // The data ends at 16 + 5 = 21, where dlst begins. Its size is at 25, the dire tag at 29 and the
  // dire size at 33.
  EXPECT_EQ(got.substr(21, 4), "dlst");
  EXPECT_EQ(at32(got, 25), 104u);
  EXPECT_EQ(at32(got, 33), 96u) << "the one dire chunk";
}

TEST_F(CollFile, StringSubChunksArePaddedToFourBytes) {
  struct Case {
    std::string name;
    uint32_t size;
  } cases[] = {{"abc", 12}, {"abcd", 16}, {"ab", 12}, {"abcdefg", 16}, {"abcdefgh", 20}};
  // The sizes sit on both sides of the boundary: "abc" fills 4 bytes with its terminator and gives
  // 12, while "abcd" needs 5, is padded to 8 and gives 16.
  for (const Case& c : cases) {
    std::string got = write({{c.name, "x"}});
    // "fnam" follows the 8-byte dlst header, the 8-byte dire header and the 12-byte "type".
    size_t fnam = 16 + 1 + 8 + 8 + 12;
    ASSERT_EQ(got.substr(fnam, 4), "fnam") << c.name;
    EXPECT_EQ(at32(got, fnam + 4), c.size) << c.name;
    EXPECT_EQ(got.substr(fnam + 8, c.name.size() + 1), c.name + std::string(1, '\0'));
  }
}

TEST_F(CollFile, ResourceFieldsOnlyForResourceEntries) {
  // The entry is given a resource type and id, but its file type is TEXT, so neither field may
  // reach the directory.
  std::string plain = write({{"p.txt", "x", fourcc("TEXT"), 0, fourcc("STR "), 3}});
  EXPECT_EQ(plain.find("rsrc"), std::string::npos);
  EXPECT_EQ(plain.find("rsid"), std::string::npos);

  std::string res = write({{"r", "x", fourcc("rsrc"), 0, 0, 0}}, "r.zbf");
  // Looks for the whole 12-byte sub-chunk, because the bytes "rsrc" also occur as the value of
  // this entry's type field. Both fields have to be written even when they are zero.
  EXPECT_NE(res.find(CollfileBytes().number("rsrc", 0).b), std::string::npos);
  EXPECT_NE(res.find(CollfileBytes().number("rsid", 0).b), std::string::npos);

  // A resource type marks the entry as invisible to names.
  std::string marked = write({{"m", "x", fourcc("rsrc"), 0, fourcc("STR "), -2}}, "m.zbf");
  xpcoll* x = reader_over(marked);
  ASSERT_EQ(xpcoll_loaddirectory(x), 0);
  auto es = entries_of(x);
  ASSERT_EQ(es.size(), 1u);
  // The entry was written with flags 0, so the resource flag comes from its resource type.
  EXPECT_EQ(es[0]->flags, uint32_t(XPCENTRY_FLAG_RESOURCE));
  EXPECT_EQ(es[0]->resid, -2) << "a 16-bit id comes back signed";
  EXPECT_EQ(es[0]->restype, fourcc("STR "));
  object_free(x);
}

TEST_F(CollFile, AThousandEntriesRoundTrip) {
  xpcoll* w = nullptr;
  ASSERT_EQ(xpcoll_beginwrite("big.zbf", paths_.id(), &w), 0);
  for (int i = 0; i < 1000; ++i) {
    // Lengths run from 0 to 36 and start over, so empty entries occur among the others, the first
    // one included.
    std::string data(size_t(i % 37), char('a' + i % 26));
    char** h = handle_of(data);
    std::string name = "File" + std::to_string(i) + ".TXT";
    // The dates lie above 2147483647, so one handled as a signed 32-bit number would show up as a
    // wrong value.
    xpcentry* e = xpcoll_addhandle(w, h, name.c_str(), fourcc("TEXT"), 0, 0, uint32_t(i % 64),
                                   uint32_t(3000000000u + i));
    sysmem_freehandle(h);
    ASSERT_NE(e, nullptr);
    // These fields are set after the entry's data was added and still have to reach the file,
    // because the directory is written by xpcoll_endwrite. The different divisors mix present and
    // absent fields, and entry 0 has all of them.
    if (i % 3 == 0) e->author = gensym("someone");
    if (i % 5 == 0) e->creator = fourcc("Zub ");
    if (i % 7 == 0) e->creatorversion = 7;
    if (i % 11 == 0) e->compression = 0xabcd;
    e->version = uint32_t(i);
  }
  ASSERT_EQ(xpcoll_endwrite(w), 0);
  object_free(w);

  sysfile_handle* fh = nullptr;
  ASSERT_EQ(path_opensysfile("big.zbf", paths_.id(), &fh, PATH_READ_PERM), 0);
  xpcoll* x = xpcoll_new(gensym("big.zbf"), paths_.id(), fh, 0);
  ASSERT_EQ(xpcoll_loaddirectory(x), 0);
  auto es = entries_of(x);
  ASSERT_EQ(es.size(), 1000u);
  // Data starts right after the 16-byte header and is packed without gaps, so each entry begins
  // where the last one ended. Entry 0 is empty, so entries 0 and 1 both start at 16, and entry 2
  // at 17.
  uint32_t offset = 16;
  for (int i = 0; i < 1000; ++i) {
    xpcentry* e = es[size_t(i)];
    std::string name = "File" + std::to_string(i) + ".TXT";
    ASSERT_EQ(std::string(e->name->name), name);
    // The stored name keeps its case, while a lowercased copy is kept beside it as searchname.
    EXPECT_EQ(std::string(e->searchname->name), "file" + std::to_string(i) + ".txt");
    EXPECT_EQ(e->size, uint32_t(i % 37));
    EXPECT_EQ(e->offset, offset);
    EXPECT_EQ(e->flags, uint32_t(i % 64));
    EXPECT_EQ(e->moddate, uint32_t(3000000000u + i));
    EXPECT_EQ(e->version, uint32_t(i));
    EXPECT_EQ(e->author ? std::string(e->author->name) : "", i % 3 == 0 ? "someone" : "");
    EXPECT_EQ(e->creator, i % 5 == 0 ? fourcc("Zub ") : 0u);
    EXPECT_EQ(e->creatorversion, i % 7 == 0 ? 7u : 0u);
    EXPECT_EQ(e->compression, i % 11 == 0 ? 0xabcdu : 0u);
    EXPECT_EQ(e->decipherer, gensym(""));
    EXPECT_EQ(e->mergeaction, 2);
    EXPECT_EQ(e->collective, x);
    offset += e->size;
  }
  object_free(x);
}

TEST_F(CollFile, ReaderSkipsUnknownsAndConformsNames) {
  // NFD "é" (e + combining acute) comes back as NFC "é".
  std::string nfd = "caf\x65\xcc\x81.txt";
  CollfileBytes dire;
  // The unknown "new!" sub-chunk has the odd size 15, and flag follows it with no padding. The
  // reader must therefore step by the stated size and not round it up, or it would lose its place
  // and miss flag and dcpt.
  dire.number("type", fourcc("xcfm"))
      .string("fnam", nfd)
      .number("sz32", 2)
      .number("of32", 16)
      .number("cksm", 77)
      .tag("new!")
      .u32(15)
      .raw("1234567")
      .number("flag", 1)
      .string("dcpt", "cipher");
  // An unknown chunk ahead of the dire one carries a valid sz32 field. It must not produce an
  // entry, which the count of one below checks.
  CollfileBytes other;
  other.number("sz32", 0);
  std::string dlst = CollfileBytes::chunk("dlst", CollfileBytes::chunk("zzzz", other.b) + CollfileBytes::chunk("dire", dire.b));
  CollfileBytes file;
  file.tag("zb@c").u32(16).u32(0xdeadbeef).u32(18).raw("ok").raw(dlst);

  xpcoll* x = reader_over(file.b);
  ASSERT_EQ(xpcoll_loaddirectory(x), 0) << "reserved word, unknown chunks and tags are skipped";
  auto es = entries_of(x);
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(std::string(es[0]->name->name), "caf\xc3\xa9.txt");
  // The type was written as xcfm, so loading also replaces this type code by another.
  EXPECT_EQ(es[0]->type, fourcc("iLaF"));
  EXPECT_EQ(es[0]->checksum, 77u);
  EXPECT_EQ(es[0]->flags, 1u);
  EXPECT_EQ(es[0]->decipherer, gensym("cipher"));
  object_free(x);
}

TEST_F(CollFile, LongTextIsCutTo511Bytes) {
  CollfileBytes dire;
  // The sub-chunk is 8 + 600 + 1 + 3 = 612 bytes long. The reader has to move on by that size and
  // not by the 511 bytes it keeps, or it would take the remaining letters for the next tag and
  // size.
  dire.number("type", fourcc("TEXT")).string("fnam", std::string(600, 'n')).number("sz32", 0);
  CollfileBytes file;
  file.tag("zb@c").u32(16).u32(0).u32(16).raw(CollfileBytes::chunk("dlst", CollfileBytes::chunk("dire", dire.b)));
  xpcoll* x = reader_over(file.b);
  ASSERT_EQ(xpcoll_loaddirectory(x), 0);
  auto es = entries_of(x);
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(std::strlen(es[0]->name->name), 511u);
  object_free(x);
}

// Damaged files: each fails with an error code or leaves the bad entry out, and never reads
// outside what it has.
TEST_F(CollFile, DamagedFilesAreRefused) {
  // Builds a dire chunk with a free choice of size and offset. The extreme values probe 32-bit
  // sums: offset 0xfffffffe plus size 2 wraps to 0, and 16 plus 0xffffffff wraps to 15, both of
  // which would look as if they lay inside the file.
  auto entry = [](uint32_t size, uint32_t offset) {
    CollfileBytes d;
    d.number("type", fourcc("TEXT")).string("fnam", "e").number("sz32", size).number("of32", offset);
    return CollfileBytes::chunk("dire", d.b);
  };
  // A negative diroffset places the directory directly after the data, at 16 + data.size(). Any
  // other value is written as given, which lets a case point past the end.
  auto file = [](const std::string& data, const std::string& dlst, int32_t diroffset = -1) {
    CollfileBytes f;
    f.tag("zb@c").u32(16).u32(0).u32(diroffset < 0 ? uint32_t(16 + data.size()) : uint32_t(diroffset));
    f.raw(data).raw(dlst);
    return f.b;
  };
  // The two outcomes are independent. Damage inside a dire chunk makes the load fail with that
  // entry already listed, hence true with 1. An entry whose data lies outside the file is dropped
  // while the load succeeds, hence false with 0, and good entries beside it stay.
  struct Case {
    const char* what;
    std::string bytes;
    bool fails;
    size_t entries;
  } cases[] = {
      {"good", file("abcd", CollfileBytes::chunk("dlst", entry(4, 16))), false, 1},
      {"too short for a header", "zb@c", true, 0},
      {"header size under 8", CollfileBytes().tag("zb@c").u32(4).u32(0).u32(16).b, true, 0},
      {"header claims more than the file", CollfileBytes().tag("zb@c").u32(4000000000u).u32(0).u32(16).b,
       true, 0},
      {"directory offset past the end", file("", CollfileBytes::chunk("dlst", ""), 1000), true, 0},
      {"directory offset at the end", file("", "", 16), true, 0},
      {"first chunk not dlst", file("", CollfileBytes::chunk("dlsx", "")), true, 0},
      {"dlst size near 4 GB", file("", CollfileBytes().tag("dlst").u32(0xfffffff0u).b), true, 0},
      {"dlst size under 8", file("", CollfileBytes().tag("dlst").u32(7).b), true, 0},
      {"sub-chunk past its parent",
       file("", CollfileBytes::chunk("dlst", CollfileBytes().tag("dire").u32(64).u32(0).b)), true, 0},
      {"sub-chunk under 8", file("", CollfileBytes::chunk("dlst", CollfileBytes().tag("dire").u32(4).b)), true, 0},
      {"runaway sub-sub-chunk",
       file("", CollfileBytes::chunk("dlst", CollfileBytes::chunk("dire", CollfileBytes().tag("fnam").u32(0x7fffffff).b))),
       true, 1},
      {"string without its end",
       file("", CollfileBytes::chunk("dlst", CollfileBytes::chunk("dire", CollfileBytes().tag("fnam").u32(12).raw("abcd").b))),
       true, 1},
      {"short number",
       file("", CollfileBytes::chunk("dlst", CollfileBytes::chunk("dire", CollfileBytes().tag("sz32").u32(10).raw("ab").b))),
       true, 1},
      {"trailing bytes in dlst", file("", CollfileBytes::chunk("dlst", "abc")), true, 0},
      {"data past the end", file("ab", CollfileBytes::chunk("dlst", entry(1000, 16))), false, 0},
      {"data offset near 4 GB", file("ab", CollfileBytes::chunk("dlst", entry(2, 0xfffffffeu))), false, 0},
      {"size near 4 GB", file("ab", CollfileBytes::chunk("dlst", entry(0xffffffffu, 16) + entry(2, 16))),
       false, 1},
  };
  for (const Case& c : cases) {
    xpcoll* x = reader_over(c.bytes);
    zub_err err = xpcoll_loaddirectory(x);
    EXPECT_EQ(err != 0, c.fails) << c.what << " answered " << err;
    // Counted after failed loads too, and object_free then has to cope with a partly loaded
    // collective.
    EXPECT_EQ(size_t(linklist_getsize(x->entries)), c.entries) << c.what;
    object_free(x);
  }
}

TEST_F(CollFile, WriteFailuresAreReported) {
  // A handle that cannot be written: the header write fails.
  char** h = sysmem_newhandleclear(0);
  sysfile_handle* ro = nullptr;
  ASSERT_EQ(sysfile_openhandle(h, SYSFILE_OWNMEM, &ro), 0);
  xpcoll* x = nullptr;
  // On failure x stays null and the file is not taken over, so the test closes ro itself.
  EXPECT_EQ(xpcoll_beginwritetofilehandle("ro.zbf", 0, ro, &x), -1);
  EXPECT_EQ(x, nullptr);
  sysfile_close(ro);
  EXPECT_FALSE(console_.rows().empty());

  // A folder that does not exist.
  console_.clear();
  EXPECT_EQ(xpcoll_beginwrite("x.zbf", -32000, &x), -1);
  // An ASSERT, because the next line indexes the first row. Comparing rfind(..., 0) with 0 tests
  // for a prefix and leaves the rest of the message open.
  ASSERT_FALSE(console_.rows().empty());
  EXPECT_EQ(console_.rows()[0].text.rfind("x.zbf: can't create file error", 0), 0u);
}

TEST_F(CollFile, DataPast4GBIsRefused) {
  xpcoll* x = nullptr;
  ASSERT_EQ(xpcoll_beginwrite("huge.zbf", paths_.id(), &x), 0);
  // A sparse gap takes the write position to just under 4 GB.
  ASSERT_EQ(sysfile_setpos_64(x->file, SYSFILE_FROMSTART, 0xFFFFFFF0ll), 0);
  // From 0xFFFFFFF0 only 16 bytes remain below 4 GB, so 32 bytes would end at 0x100000010.
  char** h = handle_of(std::string(32, 'z'));
  EXPECT_EQ(xpcoll_addhandle(x, h, "late.txt", fourcc("TEXT"), 0, 0, 0, 0), nullptr);
  sysmem_freehandle(h);
  // A refused entry must not stay in the list, or the directory would name data that was never
  // stored.
  EXPECT_EQ(linklist_getsize(x->entries), 0);
  EXPECT_TRUE(console_.has(1, "huge.zbf: late.txt would lie past 4 GB in the collective"));
  // What fits still goes in, and the directory that would end past 4 GB is refused.
  h = handle_of("ab");
  // Two bytes end at 0xFFFFFFF2, which also shows that the refused add did not use up the space.
  EXPECT_NE(xpcoll_addhandle(x, h, "ok.txt", fourcc("TEXT"), 0, 0, 0, 0), nullptr);
  sysmem_freehandle(h);
  // Only 14 bytes are left below 4 GB, and the directory with its one entry needs far more.
  EXPECT_NE(xpcoll_endwrite(x), 0);
  object_free(x);
}

TEST_F(CollFile, AddingAFileCopiesItWhole) {
  paths_.write("src.json", "{\"patcher\":{}}");
  sysfile_handle* src = nullptr;
  ASSERT_EQ(path_opensysfile("src.json", paths_.id(), &src, PATH_READ_PERM), 0);
  xpcoll* w = nullptr;
  ASSERT_EQ(xpcoll_beginwrite("f.zbf", paths_.id(), &w), 0);
  xpcentry* e = xpcoll_addfilehandle(w, "src.json", src, fourcc("JSON"), 123, XPCENTRY_FLAG_MAIN);
  // The source file stays the caller's to close, and it is closed before xpcoll_endwrite, so the
  // copy must be complete when the add returns.
  sysfile_close(src);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->offset, 16u);
  EXPECT_EQ(e->size, 14u);
  ASSERT_EQ(xpcoll_endwrite(w), 0);
  object_free(w);
  std::string got = paths_.read("f.zbf");
  EXPECT_EQ(got.substr(16, 14), "{\"patcher\":{}}");
  // Bytes 12 to 15 of the header hold the directory's offset: 16 of header plus 14 of data gives
  // 30.
  EXPECT_EQ(at32(got, 12), 30u);
}

TEST_F(CollFile, DebugPrintsTheDirectory) {
  std::string bytes = write({{"a.txt", "hello", fourcc("TEXT"), 1}});
  zub::test::StdoutCapture out;
  // The setting is not tied to one collective, so it is turned off again below to keep later tests
  // quiet.
  xpcoll_setdebug(1);
  xpcoll* x = reader_over(bytes);
  EXPECT_EQ(xpcoll_loaddirectory(x), 0);
  xpcoll_setdebug(0);
  std::string text = out.finish();
  object_free(x);
  EXPECT_NE(text.find("reading directory: starts at offset 21"), std::string::npos) << text;
  // The match is one unbroken run of lines, so it also shows what is left out: the version is zero
  // in the file and gets no line, while a zero date is reported in words.
  EXPECT_NE(text.find("--- chunk type dire:\n  filetype: TEXT\n  filename: a.txt\n  size: 5\n"
                      "  offset: 16\n  item flags: 1\n  file mod date is zero\n-------\n"),
            std::string::npos)
      << text;
  EXPECT_STREQ(xpcoll_debugtypestring(0), "<zero>");
}

TEST_F(CollFile, CompanionEntriesOfBundlesAreRecognised) {
  // The part after the first slash decides: executable and zipfile count by themselves, and
  // resfile also with a path below it. A plain name with no slash does not count.
  EXPECT_TRUE(zub::xpcentry_ismachosubfile("thing/executable"));
  EXPECT_TRUE(zub::xpcentry_ismachosubfile("thing/resfile/pic.png"));
  EXPECT_TRUE(zub::xpcentry_ismachosubfile("thing/zipfile"));
  EXPECT_FALSE(zub::xpcentry_ismachosubfile("thing.zbo"));
}

}  // namespace
