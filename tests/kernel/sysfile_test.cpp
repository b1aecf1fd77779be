// File handles over memory, files and windows; text reads and writes; copying; the buffered
// toolfile; the temporary-folder path layer the tests open files through.
#include "kernel/system/sysfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"
#include "kernel/files/toolfile.h"
#include "kernel/files/fileops.h"
#include "kernel/files/pathnames.h"
#include "tests/support/temp_paths.h"

namespace {

using zub::test::TempPaths;

// Drives the sysfile calls over memory handles, plain pointers and disk files, then the text
// conversion, the copying and the buffered toolfile built on top. Tests that need disk files make
// a TempPaths first, because names opened with path id 0 are looked up in its folder. A count goes
// into a read or write as the amount wanted and comes back as the amount done, so the tests check
// it along with the error. Many tests also check who owns the memory after a close: the caller,
// unless SYSFILE_OWNMEM handed it over.
constexpr uint32_t kTypeText = 0x54455854;  // "TEXT"
constexpr uint32_t kTypeBinary = 0x7A756262;  // "zubb"

// Makes a handle exactly as long as the bytes, with no terminator. The caller must free it unless
// it is opened with SYSFILE_OWNMEM, where closing frees it.
char** sysfile_handle_of(const std::string& bytes) {
  char** h = sysmem_newhandle(intptr_t(bytes.size()));
  if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// Takes the length from the handle, so zero bytes inside or at the end of the data are kept.
std::string bytes_of(char** h) { return std::string(*h, size_t(sysmem_handlesize(h))); }

// Reads from the current position in small pieces, so the default of 7 makes even short data take
// several calls. The loop ends on an error or on an empty read, because files report the end with
// an error and memory with a zero count.
std::string sysfile_read_all(sysfile_handle* fh, int32_t chunk = 7) {
  std::string out;
  std::vector<char> buf(static_cast<size_t>(chunk));
  for (;;) {
    int32_t n = chunk;
    zub_err err = sysfile_read(fh, &n, buf.data());
    // Appended before the error is looked at: a file read that meets the end returns an error
    // together with the last bytes.
    out.append(buf.data(), size_t(n));
    if (err || n == 0) break;
  }
  return out;
}

// A failed open is recorded as a test failure but does not stop the test, and null is returned, so
// many callers assert on the result. The tests pass 1 to read and 3 where they also write.
sysfile_handle* open_file(const char* name, int16_t perm = 3) {
  sysfile_handle* fh = nullptr;
  EXPECT_EQ(path_opensysfile(name, 0, &fh, perm), 0) << name;
  return fh;
}

sysfile_handle* create_file(const char* name) {
  sysfile_handle* fh = nullptr;
  EXPECT_EQ(path_createsysfile(name, 0, kTypeText, &fh), 0) << name;
  return fh;
}

// Starts at -1, which is no valid position, so a call that left the value unset could not pass for
// a real answer.
int64_t pos_of(sysfile_handle* fh) {
  int64_t pos = -1;
  EXPECT_EQ(sysfile_getpos_64(fh, &pos), 0);
  return pos;
}

// ---- memory handles ----

TEST(SysfileMemory, ReadsStopAtTheDataEndWithoutError) {
  char** h = sysfile_handle_of("hello world");
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(sysfile_openhandle(h, 0, &fh), 0);
  EXPECT_EQ(fh->flags & SYSFILE_EXTERNALMEM, SYSFILE_EXTERNALMEM);

  char buf[32] = {};
  int32_t n = 5;
  EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
  EXPECT_EQ(std::string(buf, size_t(n)), "hello");
  // Asks for 32 with 6 left: the count comes back as 6 and the call still succeeds.
  n = 32;
  EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
  EXPECT_EQ(std::string(buf, size_t(n)), " world");
  n = 4;
  EXPECT_EQ(sysfile_read(fh, &n, buf), 0) << "memory has no end-of-file error";
  EXPECT_EQ(n, 0);
  int32_t eof = 0;
  EXPECT_EQ(sysfile_geteof(fh, &eof), 0);
  EXPECT_EQ(eof, 11);

  EXPECT_EQ(sysfile_close(fh), 0);
  EXPECT_TRUE(zub::live_handles().is_live(h)) << "the caller's handle stays theirs";
  sysmem_freehandle(h);
}

TEST(SysfileMemory, WritesNeedTheWriteFlagAndStopAtTheLengthUnlessGrowable) {
  std::string hundred(100, '.');
  char data[10];
  std::memset(data, 'w', sizeof data);

  char** ro = sysfile_handle_of(hundred);
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(sysfile_openhandle(ro, 0, &fh), 0);
  int32_t n = 10;
  // Without the write flag the call fails, and the count must drop from 10 to 0 so that a caller
  // does not believe anything was stored.
  EXPECT_EQ(sysfile_write(fh, &n, data), -1);
  EXPECT_EQ(n, 0);
  sysfile_close(fh);
  sysmem_freehandle(ro);

  // Fixed size: 10 bytes at 95 put only 5.
  char** fixed = sysfile_handle_of(hundred);
  ASSERT_EQ(sysfile_openhandle(fixed, SYSFILE_WRITEABLE, &fh), 0);
  ASSERT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, 95), 0);
  n = 10;
  EXPECT_EQ(sysfile_write(fh, &n, data), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(sysmem_handlesize(fixed), 100);
  // Offsets 90 to 94 keep their dots and 95 to 99 take the five bytes that fitted.
  EXPECT_EQ(bytes_of(fixed).substr(90), ".....wwwww");
  sysfile_close(fh);
  sysmem_freehandle(fixed);

  // Growable: the data becomes 105 bytes, the handle twice that; closing cuts it to the data.
  char** grow = sysfile_handle_of(hundred);
  ASSERT_EQ(sysfile_openhandle(grow, SYSFILE_WRITEABLE | SYSFILE_GROWABLE, &fh), 0);
  ASSERT_EQ(sysfile_setpos(fh, SYSFILE_FROMSTART, 95), 0);
  n = 10;
  EXPECT_EQ(sysfile_write(fh, &n, data), 0);
  EXPECT_EQ(n, 10);
  EXPECT_EQ(sysmem_handlesize(grow), 210);
  int32_t eof = 0;
  // The end counts the data, 95 + 10 = 105, and not the 210 bytes the handle holds while it is
  // open.
  sysfile_geteof(fh, &eof);
  EXPECT_EQ(eof, 105);
  sysfile_close(fh);
  EXPECT_EQ(bytes_of(grow), std::string(95, '.') + std::string(10, 'w'));
  sysmem_freehandle(grow);
}

TEST(SysfileMemory, PositioningStaysInsideTheData) {
  struct Case {
    int64_t from;
    int32_t mode;
    int64_t offset;
    int64_t expect;
  };
  const Case cases[] = {
      {50, SYSFILE_FROMLEOF, 10, 100},    // past the end: the end
      {50, SYSFILE_FROMSTART, -5, 0},     // before the start: the start
      {50, SYSFILE_FROMSTART, 250, 100},  //
      {0, SYSFILE_FROMLEOF, -3, 97},      //
      {50, SYSFILE_FROMLEOF, -1000, 0},   //
      {10, SYSFILE_FROMMARK, 5, 15},      //
      {10, SYSFILE_FROMMARK, -100, 0},    //
      {10, SYSFILE_FROMMARK, 1000, 100},  //
      {100, SYSFILE_FROMMARK, -10, 100},  // at the end the mark does not move
      {40, 7, 3, 40},                     // unknown mode: nothing, and no error
  };
  char** h = sysfile_handle_of(std::string(100, 'x'));
  for (const Case& c : cases) {
    // Each case opens the handle afresh and first moves to its own start, so no position carries
    // over from the case before.
    sysfile_handle* fh = nullptr;
    ASSERT_EQ(sysfile_openhandle(h, 0, &fh), 0);
    ASSERT_EQ(sysfile_setpos_64(fh, SYSFILE_FROMSTART, c.from), 0);
    // Out-of-range targets are clamped without an error: 10 - 100 gives 0, and 10 + 1000 gives
    // 100, the length.
    EXPECT_EQ(sysfile_setpos_64(fh, c.mode, c.offset), 0);
    EXPECT_EQ(pos_of(fh), c.expect) << "from " << c.from << " mode " << c.mode << " offset "
                                    << c.offset;
    sysfile_close(fh);
  }
  sysmem_freehandle(h);
}

TEST(SysfileMemory, SetEofIsBoundByTheHandleAndPullsThePositionBack) {
  char** h = sysfile_handle_of(std::string(64, 'x'));
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(sysfile_openhandle(h, 0, &fh), 0);
  // Position 60 lies past the new end of 20 set below, so it has to be pulled back to 20.
  sysfile_setpos(fh, SYSFILE_FROMSTART, 60);
  // The bound is the 64 bytes of the handle, not the current end: 65 is refused, yet after cutting
  // to 20 the end may return to 64.
  EXPECT_EQ(sysfile_seteof(fh, 65), -1);
  EXPECT_EQ(sysfile_seteof(fh, 20), 0);
  EXPECT_EQ(pos_of(fh), 20);
  EXPECT_EQ(sysfile_seteof(fh, 64), 0) << "back up to what the handle holds";
  EXPECT_EQ(sysfile_seteof(fh, -1), -1);
  sysfile_close(fh);
  sysmem_freehandle(h);
}

TEST(SysfileMemory, ClosingFreesOnlyMemoryHandedOver) {
  char** given = sysfile_handle_of("abc");
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(sysfile_openhandle(given, SYSFILE_OWNMEM, &fh), 0);
  EXPECT_EQ(sysfile_close(fh), 0);
  EXPECT_FALSE(zub::live_handles().is_live(given));

  char** untouched = sysfile_handle_of("abc");
  // SYSFILE_UNTOUCHED overrides SYSFILE_OWNMEM: closing leaves the memory alone, so the test has
  // to free it.
  ASSERT_EQ(sysfile_openhandle(untouched, SYSFILE_OWNMEM | SYSFILE_UNTOUCHED, &fh), 0);
  EXPECT_EQ(sysfile_close(fh), 0);
  EXPECT_TRUE(zub::live_handles().is_live(untouched));
  sysmem_freehandle(untouched);

  // A second close of the same handle is refused, not a second free.
  char** h = sysfile_handle_of("abc");
  ASSERT_EQ(sysfile_openhandle(h, SYSFILE_OWNMEM, &fh), 0);
  EXPECT_EQ(sysfile_close(fh), 0);
  EXPECT_EQ(sysfile_close(fh), -1);
  int32_t n = 1;
  char c;
  EXPECT_EQ(sysfile_read(fh, &n, &c), -1);
  // The first close already freed this memory, since it was opened with SYSFILE_OWNMEM. The failed
  // open must also reset the caller's variable to null, so the old value is not mistaken for an
  // open file.
  EXPECT_EQ(sysfile_openhandle(h, 0, &fh), -1) << "a freed handle cannot be opened";
  EXPECT_EQ(fh, nullptr);
}

TEST(SysfilePointer, ReadsWritesAndOwnership) {
  sysfile_handle* fh = nullptr;
  char* block = static_cast<char*>(sysmem_newptr(8));
  std::memcpy(block, "ABCDEFGH", 8);
  EXPECT_EQ(sysfile_openptrsize(block, 8, SYSFILE_GROWABLE, &fh), -1) << "pointers cannot grow";
  EXPECT_EQ(fh, nullptr);

  ASSERT_EQ(sysfile_openptrsize(block, 8, SYSFILE_WRITEABLE, &fh), 0);
  EXPECT_EQ(fh->flags & SYSFILE_POINTER, SYSFILE_POINTER);
  // From position 6 of 8 only two of the four bytes fit, so the block becomes "ABCDEFxy" and
  // reading from 2 gives "CDEFxy".
  sysfile_setpos(fh, SYSFILE_FROMSTART, 6);
  int32_t n = 4;
  EXPECT_EQ(sysfile_write(fh, &n, "xyzw"), 0);
  EXPECT_EQ(n, 2);
  sysfile_setpos(fh, SYSFILE_FROMSTART, 2);
  EXPECT_EQ(sysfile_read_all(fh), "CDEFxy");
  EXPECT_EQ(sysfile_close(fh), 0);
  EXPECT_TRUE(zub::live_blocks().is_live(block)) << "the caller's pointer stays theirs";

  // The same block is opened again, this time handed over, so the close frees it and the test must
  // not.
  ASSERT_EQ(sysfile_openptrsize(block, 8, SYSFILE_OWNMEM, &fh), 0);
  EXPECT_EQ(sysfile_close(fh), 0);
  EXPECT_FALSE(zub::live_blocks().is_live(block)) << "handed over: freed on close";
}

// ---- files ----

TEST(SysfileFile, EndOfFileIsMinus39WithTheBytesThatCame) {
  TempPaths paths;
  paths.write("f", "0123456789");
  sysfile_handle* fh = open_file("f", 1);
  ASSERT_NE(fh, nullptr);
  char buf[16];
  int32_t n = 4;
  EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
  EXPECT_EQ(n, 4);
  // The first read took 4 of the 10 bytes, so these 6 reach the end exactly. Reaching the end is
  // no error; asking for more is.
  n = 6;
  EXPECT_EQ(sysfile_read(fh, &n, buf), 0) << "exactly to the end";
  n = 3;
  EXPECT_EQ(sysfile_read(fh, &n, buf), SYSFILE_ERR_EOF);
  EXPECT_EQ(n, 0);
  // Two before the end is position 8. Asking for 16 there gives the error and the two remaining
  // bytes at once, so a caller must use the count even when the read fails.
  sysfile_setpos(fh, SYSFILE_FROMLEOF, -2);
  n = 16;
  EXPECT_EQ(sysfile_read(fh, &n, buf), SYSFILE_ERR_EOF);
  EXPECT_EQ(std::string(buf, size_t(n)), "89");
  n = 1;
  EXPECT_EQ(sysfile_write(fh, &n, "x"), SYSFILE_ERR_BADREF) << "opened for reading only";
  EXPECT_EQ(sysfile_close(fh), 0);
}

TEST(SysfileFile, WindowsReadOnlyTheirBytesAndCannotBeWritten) {
  TempPaths paths;
  paths.write("coll", "0123456789ABCDEF");
  sysfile_handle* fh = open_file("coll", 1);
  ASSERT_NE(fh, nullptr);
  // The window covers file bytes 4 to 9. From here on positions and the end count from the
  // window's start, so the position is 0 and the end is 6.
  ASSERT_EQ(sysfile_subfile(fh, 4, 6), 0);
  EXPECT_EQ(pos_of(fh), 0);
  int32_t eof = 0;
  sysfile_geteof(fh, &eof);
  EXPECT_EQ(eof, 6);

  char buf[32];
  // Unlike a plain file, a window shortens this read from 32 to 6 without an error; the
  // end-of-file error comes with the next read, which has nothing left.
  int32_t n = 32;
  EXPECT_EQ(sysfile_read(fh, &n, buf), 0) << "cut to the window, not an error yet";
  EXPECT_EQ(std::string(buf, size_t(n)), "456789");
  n = 1;
  EXPECT_EQ(sysfile_read(fh, &n, buf), SYSFILE_ERR_EOF);
  EXPECT_EQ(n, 0);

  // Window position 6 - 2 = 4 is file offset 8, so the read that follows gives "89" and stops
  // before the "A" that comes next in the file.
  sysfile_setpos(fh, SYSFILE_FROMLEOF, -2);
  EXPECT_EQ(pos_of(fh), 4);
  EXPECT_EQ(sysfile_read_all(fh), "89");
  sysfile_setpos(fh, SYSFILE_FROMSTART, -3);
  EXPECT_EQ(pos_of(fh), 0);
  sysfile_setpos(fh, SYSFILE_FROMMARK, 100);
  EXPECT_EQ(pos_of(fh), 6);

  n = 1;
  EXPECT_EQ(sysfile_write(fh, &n, "x"), -1);
  EXPECT_EQ(sysfile_seteof(fh, 2), -1) << "cutting the file under a window would lose the rest";
  sysfile_close(fh);
  EXPECT_EQ(paths.read("coll"), "0123456789ABCDEF");
}

TEST(SysfileFile, WindowOnMemoryIsRelativeToItsStart) {
  char** h = sysfile_handle_of("0123456789");
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(sysfile_openhandle(h, 0, &fh), 0);
  // Starts at byte 3 and runs for 4, which gives "3456".
  ASSERT_EQ(sysfile_subfile(fh, 3, 4), 0);
  EXPECT_EQ(sysfile_read_all(fh), "3456");
  // A window reaching past the block reads only what the block holds.
  ASSERT_EQ(sysfile_subfile(fh, 8, 50), 0);
  // The start of a second window counts from the block and not from the first window: offset 8
  // holds "89", whereas 3 + 8 = 11 would lie past the ten bytes.
  EXPECT_EQ(sysfile_read_all(fh), "89");
  EXPECT_EQ(sysfile_subfile(fh, -1, 2), -1);
  sysfile_close(fh);
  sysmem_freehandle(h);
}

// A file of 3 GB made sparse by setting its end: the 64-bit forms see it whole, the 32-bit forms
// answer -1 and 0 for what does not fit.
TEST(SysfileFile, PastTwoGigabytesThe32BitFormsRefuse) {
  TempPaths paths;
  sysfile_handle* fh = create_file("big");
  ASSERT_NE(fh, nullptr);
  // 3,221,225,472 bytes, above the 2,147,483,647 a signed 32-bit value can hold. The cast comes
  // before the shift because shifting a plain int that far would overflow.
  const int64_t three_gb = int64_t(3) << 30;
  ASSERT_EQ(sysfile_seteof_64(fh, three_gb), 0);

  int64_t eof64 = 0;
  EXPECT_EQ(sysfile_geteof_64(fh, &eof64), 0);
  EXPECT_EQ(eof64, three_gb);
  // Preset to 77, so that the 0 checked below must have been written by the failing call.
  int32_t eof32 = 77;
  EXPECT_EQ(sysfile_geteof(fh, &eof32), -1);
  EXPECT_EQ(eof32, 0);

  // A hundred bytes before the end, so the later move of -100 from the end lands on the same place
  // and reads "tail!" back.
  const int64_t far = three_gb - 100;
  ASSERT_EQ(sysfile_setpos_64(fh, SYSFILE_FROMSTART, far), 0);
  int32_t n = 5;
  ASSERT_EQ(sysfile_write(fh, &n, "tail!"), 0);
  int32_t pos32 = 77;
  EXPECT_EQ(sysfile_getpos(fh, &pos32), -1);
  EXPECT_EQ(pos32, 0);
  EXPECT_EQ(pos_of(fh), far + 5);

  // The 32-bit offset moves relative to the end of a large file all the same.
  ASSERT_EQ(sysfile_setpos(fh, SYSFILE_FROMLEOF, -100), 0);
  char buf[5];
  n = 5;
  EXPECT_EQ(sysfile_read(fh, &n, buf), 0);
  EXPECT_EQ(std::string(buf, 5), "tail!");

  // A window far into the file.
  ASSERT_EQ(sysfile_subfile_64(fh, far, 5), 0);
  EXPECT_EQ(sysfile_read_all(fh), "tail!");
  // The real offset is beyond 32 bits, but the position counts from the window's start and is 5
  // after its five bytes are read.
  EXPECT_EQ(sysfile_getpos(fh, &pos32), 0) << "window positions are small again";
  EXPECT_EQ(pos32, 5);
  sysfile_close(fh);
}

TEST(SysfileFile, WholeFileReadsTakeTheRestFromThePosition) {
  TempPaths paths;
  paths.write("f", "abcdefghij");
  sysfile_handle* fh = open_file("f", 1);
  ASSERT_NE(fh, nullptr);
  char** h = nullptr;
  ASSERT_EQ(sysfile_readtohandle(fh, &h), 0);
  EXPECT_EQ(bytes_of(h), "abcdefghij");
  sysmem_freehandle(h);

  sysfile_setpos(fh, SYSFILE_FROMSTART, 6);
  char* p = nullptr;
  // Reads the four bytes from position 6 and leaves the position at the end, which the next step
  // relies on for its empty result.
  ASSERT_EQ(sysfile_readtoptr(fh, &p), 0);
  EXPECT_EQ(std::string(p, 4), "ghij");
  sysmem_freeptr(p);

  // At the end: an empty result, still handed out.
  ASSERT_EQ(sysfile_readtohandle(fh, &h), 0);
  EXPECT_EQ(sysmem_handlesize(h), 0);
  sysmem_freehandle(h);
  sysfile_close(fh);
}

// ---- copying ----

TEST(SysfileCopy, CopiesFromThePositionAndEndsTheDestination) {
  TempPaths paths;
  std::string src_bytes;
  for (int i = 0; i < 10000; ++i) src_bytes.push_back(char('a' + i % 26));
  paths.write("src", src_bytes);
  paths.write("dst", std::string(20000, '#'));

  sysfile_handle* src = open_file("src", 1);
  sysfile_handle* dst = open_file("dst", 3);
  // A count of 0 copies everything up to the end of the source. The destination held 20,000 bytes
  // and must end with 10,000, so the copy also has to set its end.
  ASSERT_EQ(sysfile_spoolcopy(src, dst, 0), 0);
  sysfile_close(dst);
  EXPECT_EQ(paths.read("dst"), src_bytes) << "the longer old file is cut where the copy ends";

  // A count copies exactly that many bytes, also when it ends inside a 4,096-byte chunk.
  sysfile_setpos(src, SYSFILE_FROMSTART, 3);
  dst = create_file("part");
  // 5000 bytes are one full chunk of 4,096 and 904 of the next, taken from offset 3 because the
  // copy starts at the source's position.
  ASSERT_EQ(sysfile_spoolcopy(src, dst, 5000), 0);
  sysfile_close(dst);
  EXPECT_EQ(paths.read("part"), src_bytes.substr(3, 5000));

  // Into growable memory.
  sysfile_setpos(src, SYSFILE_FROMSTART, 0);
  char** h = sysmem_newhandle(0);
  sysfile_handle* mem = nullptr;
  ASSERT_EQ(sysfile_openhandle(h, SYSFILE_WRITEABLE | SYSFILE_GROWABLE, &mem), 0);
  ASSERT_EQ(sysfile_spoolcopy(src, mem, 0), 0);
  sysfile_close(mem);
  EXPECT_EQ(bytes_of(h), src_bytes);
  sysmem_freehandle(h);
  sysfile_close(src);
}

TEST(SysfileCopy, AFullDestinationIsAnError) {
  char** from = sysfile_handle_of(std::string(100, 'x'));
  char** to = sysfile_handle_of(std::string(10, '.'));
  sysfile_handle *src = nullptr, *dst = nullptr;
  ASSERT_EQ(sysfile_openhandle(from, 0, &src), 0);
  ASSERT_EQ(sysfile_openhandle(to, SYSFILE_WRITEABLE, &dst), 0);
  // Only 10 of the 100 bytes fit. A single sysfile_write to fixed memory reports such a short
  // write as success with a smaller count, but the copy has to turn it into an error.
  EXPECT_EQ(sysfile_spoolcopy(src, dst, 0), -1);
  sysfile_close(src);
  sysfile_close(dst);
  sysmem_freehandle(from);
  sysmem_freehandle(to);
}

// ---- text ----

std::string read_text(const std::string& content, int32_t flags, int32_t maxlen = 0) {
  TempPaths paths;
  paths.write("t", content);
  sysfile_handle* fh = open_file("t", 1);
  // The handle starts empty and the read has to grow it. It stays with this helper, which frees it
  // after copying the bytes out.
  char** h = sysmem_newhandle(0);
  zub_err err = sysfile_readtextfile(fh, h, maxlen, flags);
  sysfile_close(fh);
  // A failed read gives a marker text, so tests can expect a failure with the same string
  // comparison they use for contents.
  std::string out = err ? "<error>" : bytes_of(h);
  sysmem_freehandle(h);
  return out;
}

TEST(SysfileText, LineEndsAreConvertedByTheFirstFlagSet) {
  // Holds the three kinds of line end in one text: CR LF, a lone CR and a lone LF. With no flag it
  // must come back unchanged.
  const std::string mixed("a\r\nb\rc\n", 7);
  struct Case {
    int32_t flags;
    std::string expect;
  };
  // When two line-end flags are set, CR wins over CRLF. The terminator is added after conversion
  // and counts in the handle's size: nine converted bytes plus the 0 make 10.
  const Case cases[] = {
      {0, mixed},
      {TEXT_LB_LF, "a\nb\nc\n"},
      {TEXT_LB_CR, "a\rb\rc\r"},
      {TEXT_LB_CRLF, "a\r\nb\r\nc\r\n"},
      {TEXT_LB_NATIVE, "a\nb\nc\n"},
      {TEXT_LB_CR | TEXT_LB_CRLF, "a\rb\rc\r"},
      {TEXT_NULL_TERMINATE, mixed + std::string(1, '\0')},
      {TEXT_LB_CRLF | TEXT_NULL_TERMINATE, std::string("a\r\nb\r\nc\r\n\0", 10)},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text(mixed, c.flags), c.expect) << c.flags;

  // "\r\r\n" is two line ends, "\n\r" two as well.
  EXPECT_EQ(read_text("x\r\r\ny\n\rz", TEXT_LB_LF), "x\n\ny\n\nz");
  // An empty text still gets its terminator, so the handle holds one byte.
  EXPECT_EQ(read_text("", TEXT_LB_LF | TEXT_NULL_TERMINATE), std::string(1, '\0'));
}

TEST(SysfileText, AMaximumCutsOnlyUnconvertedText) {
  EXPECT_EQ(read_text("0123456789", 0, 4), "0123");
  // The terminator comes on top of the maximum, so a limit of 4 gives 5 bytes.
  EXPECT_EQ(read_text("0123456789", TEXT_NULL_TERMINATE, 4), std::string("0123\0", 5));
  // With a line-end flag set the maximum of 4 is not applied, and all ten bytes come back.
  EXPECT_EQ(read_text("0123456789", TEXT_LB_LF, 4), "0123456789");
}

// The file is read 4,096 bytes at a time: a CR LF whose halves land in two reads is still one
// line end, and a CR that ends a read is still a line end when no LF follows.
TEST(SysfileText, LineEndSplitAcrossReadsIsConvertedOnce) {
  // With 4,095 bytes in front, the CR is the last byte of the first read and what follows opens
  // the second. The conversion therefore has to carry the CR over before it can tell CR LF from a
  // lone CR.
  const std::string head(4095, 'x');
  EXPECT_EQ(read_text(head + "\r\nyz", TEXT_LB_LF), head + "\nyz");
  EXPECT_EQ(read_text(head + "\r\nyz", TEXT_LB_CRLF), head + "\r\nyz");
  EXPECT_EQ(read_text(head + "\rz", TEXT_LB_LF), head + "\nz");
  EXPECT_EQ(read_text(head + "\r\r\n", TEXT_LB_LF), head + "\n\n");
  // Puts the CR at the end of the second read instead, so the carrying over must work beyond the
  // first boundary.
  const std::string at_8191(8191, 'q');
  EXPECT_EQ(read_text(at_8191 + "\r\n!", TEXT_LB_CR), at_8191 + "\r!");
}

// Every byte of a read may become a two-byte line end.
TEST(SysfileText, LineEndsThatDoubleTheTextFit) {
  // 9,000 single bytes become 18,000, and one full read of 4,096 becomes 8,192, so room sized to
  // the input would be too small.
  std::string lfs(9000, '\n');
  std::string expect;
  for (int i = 0; i < 9000; ++i) expect += "\r\n";
  EXPECT_EQ(read_text(lfs, TEXT_LB_CRLF), expect);
  EXPECT_EQ(read_text(std::string(9000, '\r'), TEXT_LB_CRLF | TEXT_NULL_TERMINATE),
            expect + std::string(1, '\0'));
}

// Texts made mostly of line-end bytes, long enough to cross several 4,096-byte reads at every
// kind of place, against a byte-by-byte reference.
TEST(SysfileText, ChunkedReadsMatchAByteByByteReference) {
  // Sees the whole text at once, so it has no read boundaries to get wrong. A CR gives one line
  // end and swallows an LF right after it; an LF that remains gives its own.
  auto reference = [](const std::string& in, const std::string& eol) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] == '\r') {
        out += eol;
        if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
      } else if (in[i] == '\n') {
        out += eol;
      } else {
        out.push_back(in[i]);
      }
    }
    return out;
  };
  // A fixed seed makes the texts the same on every run, so a failing round can be repeated.
  uint32_t seed = 7;
  for (int round = 0; round < 12; ++round) {
    std::string text;
    // The length grows by 37 each round, from 9,000 to 9,407 bytes, so each text spans three
    // reads.
    for (int i = 0; i < 9000 + round * 37; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Picks one of four characters, two of them line-end bytes. The shift uses higher bits
      // because the low bits of such a generator repeat after very few steps.
      text.push_back("\r\nab"[(seed >> 16) % 4]);
    }
    EXPECT_EQ(read_text(text, TEXT_LB_LF), reference(text, "\n")) << round;
    EXPECT_EQ(read_text(text, TEXT_LB_CRLF), reference(text, "\r\n")) << round;
    EXPECT_EQ(read_text(text, TEXT_LB_CR), reference(text, "\r")) << round;
  }
}

TEST(SysfileText, Utf8ByteOrderMarkGoesOnlyWhenConverting) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(read_text(bom + "caf\xC3\xA9\r\n", TEXT_ENCODING_UTF8 | TEXT_LB_LF), "caf\xC3\xA9\n");
  // The mark is dropped even though no line-end flag is set: asking for UTF-8 is enough. Without
  // that flag, as in the last check, its three bytes stay in the text.
  EXPECT_EQ(read_text(bom + "abc", TEXT_ENCODING_UTF8 | TEXT_NULL_TERMINATE),
            std::string("abc\0", 4));
  EXPECT_EQ(read_text(bom + "abc", TEXT_LB_LF), bom + "abc");
}

// The character set is settled before line ends are touched: UTF-16 text keeps one line end
// per CR LF, where converting its bytes first would make two.
TEST(SysfileText, OtherCharacterSetsBecomeUtf8) {
  // The length is given because the text is full of zero bytes, where a plain literal would end:
  // two bytes of mark and five characters of two bytes make 12.
  const std::string utf16le("\xFF\xFEh\0i\0\r\0\n\0!\0", 12);
  EXPECT_EQ(read_text(utf16le, TEXT_ENCODING_UTF8 | TEXT_LB_LF), "hi\n!");
  EXPECT_EQ(read_text(utf16le, TEXT_ENCODING_UTF8 | TEXT_LB_CRLF), "hi\r\n!");
  // Big-endian form of "h" and U+00E9. The second becomes the two bytes C3 A9, so the result with
  // its terminator has 4 bytes.
  const std::string utf16be("\xFE\xFF\0h\0\xE9", 6);
  EXPECT_EQ(read_text(utf16be, TEXT_ENCODING_UTF8 | TEXT_NULL_TERMINATE),
            std::string("h\xC3\xA9\0", 4));
  EXPECT_EQ(read_text("caf\x8E\r", TEXT_ENCODING_UTF8 | TEXT_LB_LF), "caf\xC3\xA9\n")
      << "MacRoman";
  // Four leading zero bytes make the call fail instead of passing the data on as text.
  EXPECT_EQ(read_text(std::string("\0\0\0\0binary", 10), TEXT_ENCODING_UTF8), "<error>");
}

TEST(SysfileText, ReadingKeepsTheHandlesLockState) {
  TempPaths paths;
  paths.write("t", std::string(10000, 'a'));
  sysfile_handle* fh = open_file("t", 1);
  char** h = sysmem_newhandle(4);
  sysmem_lockhandle(h, 1);
  EXPECT_EQ(sysfile_readtextfile(fh, h, 0, TEXT_LB_LF), 0) << "a locked handle still fills";
  EXPECT_EQ(sysmem_handlesize(h), 10000);
  // sysmem_lockhandle returns the state from before the call, 128 for locked, so this one call
  // both checks the lock and releases it.
  EXPECT_EQ(sysmem_lockhandle(h, 0), 128) << "locked again afterwards";
  sysfile_close(fh);
  sysmem_freehandle(h);

  EXPECT_EQ(sysfile_readtextfile(nullptr, h, 0, 0), 0) << "nothing to do is not an error";
}

TEST(SysfileText, WritingConvertsLineEndsAndEndsTheFile) {
  TempPaths paths;
  struct Case {
    std::string text;
    int32_t flags;
    std::string expect;
  };
  std::string long_text, long_expect;
  // Grows input and expected text together: 12,000 bytes go in and 9,000 must come out, far more
  // than one 4,096-byte piece.
  for (int i = 0; i < 3000; ++i) long_text += "ab\r\n", long_expect += "ab\n";
  const Case cases[] = {
      {"a\nb", TEXT_LB_CRLF, "a\r\nb"},
      {std::string("a\nb\0", 4), TEXT_LB_CRLF, "a\r\nb"},  // a final 0 byte is not text
      {"a\r\nb\rc\n", TEXT_LB_LF, "a\nb\nc\n"},
      {"a\r\nb\rc\n", TEXT_LB_CR, "a\rb\rc\r"},
      {"a\r\nb", 0, "a\r\nb"},
      {long_text, TEXT_LB_NATIVE, long_expect},
  };
  for (const Case& c : cases) {
    // The old contents are 27 bytes, longer than the short results, so leftovers would show if the
    // write did not also move the end of the file.
    paths.write("w", "this file was longer before");
    sysfile_handle* fh = open_file("w", 3);
    char** h = sysfile_handle_of(c.text);
    EXPECT_EQ(sysfile_writetextfile(fh, h, c.flags), 0);
    sysfile_close(fh);
    sysmem_freehandle(h);
    EXPECT_EQ(paths.read("w"), c.expect) << c.flags;
  }
}

TEST(SysfileText, WritingToReadOnlyTargetsFails) {
  TempPaths paths;
  paths.write("r", "keep");
  sysfile_handle* fh = open_file("r", 1);
  char** h = sysfile_handle_of("new\n");
  // The error code is left open here, but the file must keep its contents, so a refused write may
  // not cut it either.
  EXPECT_NE(sysfile_writetextfile(fh, h, TEXT_LB_CRLF), 0);
  sysfile_close(fh);
  EXPECT_EQ(paths.read("r"), "keep");

  char** target = sysfile_handle_of("....");
  sysfile_handle* mem = nullptr;
  ASSERT_EQ(sysfile_openhandle(target, 0, &mem), 0);
  EXPECT_EQ(sysfile_writetextfile(mem, h, 0), -1);
  sysfile_close(mem);
  sysmem_freehandle(target);
  sysmem_freehandle(h);
}

// ---- the folder behind path id 0 ----

TEST(TempPathsFolder, NamesNeverLeaveTheFolder) {
  TempPaths paths;
  paths.write("inside", "x");
  // Covers climbing out at once, an absolute path, climbing out after entering a folder, the
  // parent itself and an empty name.
  const char* refused[] = {"../inside", "/etc/passwd", "a/../../inside", "..", ""};
  for (const char* name : refused) {
    // Starts as a non-null value that is not a real file, so the null check proves that a refused
    // open resets it.
    sysfile_handle* fh = reinterpret_cast<sysfile_handle*>(1);
    EXPECT_NE(path_opensysfile(name, 0, &fh, 1), 0) << name;
    EXPECT_EQ(fh, nullptr);
    EXPECT_NE(g_zub_file_error.load(), 0);
  }
  sysfile_handle* fh = nullptr;
  EXPECT_EQ(path_opensysfile("missing", 0, &fh, 1), SYSFILE_ERR_NOTFOUND);
  // A volume that no collective has: the name is looked for the ordinary way instead.
  EXPECT_EQ(path_opensysfile("missing", 5, &fh, 1), -1) << "no collective, no file";
  EXPECT_EQ(path_opensysfile("inside", 0, &fh, 1), 0);
  // The error variable is non-zero after the failures above, so a successful open must clear it.
  EXPECT_EQ(g_zub_file_error.load(), 0);
  sysfile_close(fh);

  char out[MAX_PATH_CHARS];
  EXPECT_EQ(path_topathname(0, "inside", out), 0);
  char back[MAX_PATH_CHARS];
  // The path is brought into native form before the comparison, since path_topathname may write it
  // in another style than the folder helper.
  ASSERT_EQ(path_nameconform(out, back, PATH_STYLE_NATIVE, PATH_TYPE_BOOT), 0);
  EXPECT_EQ(std::string(back), paths.path("inside"));
  EXPECT_EQ(path_topathname(0, "missing", out), -1);
  EXPECT_EQ(path_deletefile("inside", 0), 0);
  EXPECT_FALSE(paths.exists("inside"));
}

TEST(TempPathsFolder, CreateKeepsAnExistingFileAndOverwriteReplacesTheDestination) {
  TempPaths paths;
  paths.write("doc", "old contents");
  sysfile_handle* fh = create_file("doc");
  // Creating over an existing file does not empty it: the 12 bytes of "old contents" are still
  // there.
  int64_t eof = 0;
  sysfile_geteof_64(fh, &eof);
  EXPECT_EQ(eof, 12) << "the writer sets the end itself";
  sysfile_close(fh);

  paths.write("doc.tmp", "new");
  // The first name is the source and the later one the destination, whose longer old contents must
  // be gone entirely.
  EXPECT_EQ(path_overwritefile("doc.tmp", 0, "doc", kTypeText), 0);
  EXPECT_EQ(paths.read("doc"), "new");
}

// ---- telling an attached object ----

struct Listener {
  // Has to stay the first member: the address given to sysfile_setobject is then also the address
  // of the whole Listener, which listener_fclose receives.
  object ob;
  // The test expects 0 before the close without setting it, so it relies on object_alloc giving
  // zeroed memory.
  long closed;
};

void* listener_fclose(Listener* x) {
  ++x->closed;
  return nullptr;
}

// The class is made on the first call and kept in a static, so later calls get the same class
// instead of registering the name again. The method name "fclose" is the message that closing a
// file sends to its attached object.
zubclass* sysfile_listener_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("sysfile_test_listener", nullptr, nullptr, long(sizeof(Listener)),
                            nullptr, 0);
    class_addmethod(k, zub::direct_method<&listener_fclose>(), "fclose", ATYPE_CANT, 0);
    return k;
  }();
  return c;
}

TEST(SysfileClose, TellsTheAttachedObjectAfterClosing) {
  auto* x = static_cast<Listener*>(object_alloc(sysfile_listener_class()));
  ASSERT_NE(x, nullptr);
  char** h = sysfile_handle_of("entry");
  sysfile_handle* fh = nullptr;
  ASSERT_EQ(sysfile_openhandle(h, SYSFILE_OWNMEM, &fh), 0);
  ASSERT_EQ(sysfile_setobject(fh, &x->ob), 0);
  // Attaching the object sends nothing by itself; the count may rise only when the file is closed,
  // and then by exactly one.
  EXPECT_EQ(x->closed, 0);
  EXPECT_EQ(sysfile_close(fh), 0);
  EXPECT_EQ(x->closed, 1);
  object_free(x);
}

// ---- toolfile ----

std::string pattern(size_t n) {
  std::string s;
  // The i / 255 term keeps 512-byte stretches from being equal: byte 0 is 0 and byte 512 is 2,
  // where i * 7 alone would give 0 for both. A buffer written twice or out of order would
  // therefore show.
  for (size_t i = 0; i < n; ++i) s.push_back(char((i * 7 + i / 255) & 0xFF));
  return s;
}

// The result is kept in an int because a byte of 255 must stay distinct from the -1 that marks the
// end; stored in a char first, the two could look alike and stop the loop early.
std::string drain(toolfile* x) {
  std::string out;
  for (int c; (c = toolfile_getc(x)) != -1;) out.push_back(char(c));
  return out;
}

// Bytes written one by one and in runs that cross the 512-byte buffer come back the same, in a
// file that was emptied first.
TEST(Toolfile, BufferedRoundTrip) {
  TempPaths paths;
  paths.write("doc", std::string(5000, '#'));
  const std::string data = pattern(1500);

  toolfile* w = toolfile_new("doc", 0, kTypeBinary);
  ASSERT_NE(w, nullptr);
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(toolfile_putc(w, data[i]), 0);
  // Bytes 300 to 1,299 go in one call, joining a partly filled buffer and crossing the 512-byte
  // marks at 512 and 1,024.
  EXPECT_EQ(toolfile_fwrite(w, data.data() + 300, 1000), 1000);
  for (size_t i = 1300; i < data.size(); ++i) ASSERT_EQ(toolfile_putc(w, data[i]), 0);
  EXPECT_EQ(toolfile_getc(w), -1) << "a writing toolfile does not read";
  EXPECT_EQ(toolfile_error(w), 0);
  object_free(w);
  EXPECT_EQ(paths.read("doc"), data) << "freeing writes the rest; the old bytes are gone";

  // A type of 0 opens an existing file for reading, while a real type opens it for writing and
  // empties it.
  toolfile* r = toolfile_new("doc", 0, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(toolfile_length(r), 1500);
  std::string back;
  // One single byte first, so the 1,000-byte read starts in the middle of the buffer; the
  // remaining 499 come through drain.
  back.push_back(char(toolfile_getc(r)));
  char buf[1000];
  EXPECT_EQ(toolfile_fread(r, buf, 1000), 1000);
  back.append(buf, 1000);
  back += drain(r);
  EXPECT_EQ(back, data);
  EXPECT_EQ(toolfile_getc(r), -1) << "the end stays the end";
  EXPECT_EQ(toolfile_fread(r, buf, 10), 0);
  EXPECT_EQ(toolfile_putc(r, 'x'), -1) << "a reading toolfile does not write";

  ASSERT_EQ(toolfile_seek(r, 600), 0);
  EXPECT_EQ(toolfile_getc(r), static_cast<unsigned char>(data[600])) << "seeking clears the end";
  object_free(r);

  // Cleared first, so the not-found error checked below must come from this open.
  g_zub_file_error.store(0);
  EXPECT_EQ(toolfile_new("missing", 0, 0), nullptr);
  EXPECT_EQ(g_zub_file_error.load(), SYSFILE_ERR_NOTFOUND);
}

TEST(Toolfile, SeekingWhileWritingWritesTheBufferFirst) {
  TempPaths paths;
  toolfile* w = toolfile_new("w", 0, kTypeBinary);
  ASSERT_NE(w, nullptr);
  const std::string data(1000, 'a');
  EXPECT_EQ(toolfile_fwrite(w, data.data(), 1000), 1000);
  // Part of the 1,000 bytes is still in the buffer. If it were not written before the move, it
  // would land at offset 10 instead of its own place.
  ASSERT_EQ(toolfile_seek(w, 10), 0);
  // Overwrites two bytes in the middle; 10 + 2 + 988 is still 1,000, so closing must not cut the
  // file at the last position written.
  EXPECT_EQ(toolfile_fwrite(w, "XY", 2), 2);
  object_free(w);
  EXPECT_EQ(paths.read("w"), std::string(10, 'a') + "XY" + std::string(988, 'a'));
}

TEST(Toolfile, AFailedWriteIsKeptAsTheError) {
  TempPaths paths;
  toolfile* w = toolfile_new("full", 0, kTypeBinary);
  ASSERT_NE(w, nullptr);
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  // Puts the full device behind the descriptor the toolfile already uses. The file is opened
  // normally and only later writes fail, and the copy stays valid after the original descriptor is
  // closed.
  ASSERT_GE(::dup2(full, w->fh->fork), 0);  // every write now fails: the disk is full
  ::close(full);
  const std::string data(600, 'z');
  // 600 bytes exceed the 512-byte buffer, so the failing write happens inside this call and not
  // only when the object is freed.
  EXPECT_EQ(toolfile_fwrite(w, data.data(), 600), 0) << "the first 512 bytes were lost";
  EXPECT_EQ(toolfile_error(w), -1);
  object_free(w);
}

TEST(Toolfile, BurpReadsTheRestIntoMemory) {
  TempPaths paths;
  const std::string data = pattern(3000);
  paths.write("b", data);
  toolfile* r = toolfile_new("b", 0, 0);
  ASSERT_NE(r, nullptr);
  char buf[100];
  ASSERT_EQ(toolfile_fread(r, buf, 100), 100);
  ASSERT_EQ(toolfile_burp(r), 0);
  EXPECT_EQ(r->fh, nullptr) << "the file is closed";
  // The length now counts the memory only: 3,000 less the 100 bytes already read.
  EXPECT_EQ(toolfile_length(r), 2900);
  EXPECT_EQ(drain(r), data.substr(100));
  ASSERT_EQ(toolfile_seek(r, 0), 0);
  // Offset 0 is now the start of the memory, which is byte 100 of the file. The cast matters here:
  // that byte is 188, which a signed char would hold as -68 while toolfile_getc returns 188.
  EXPECT_EQ(toolfile_getc(r), static_cast<unsigned char>(data[100]));
  object_free(r);  // frees the memory it read (the leak checker would see it otherwise)
}

TEST(Toolfile, MemoryIsReadUpToTheLengthAndGivenBackAsItWas) {
  for (bool locked : {false, true}) {
    char** h = sysfile_handle_of("ABCDEF");
    if (locked) sysmem_lockhandle(h, 1);
    toolfile* x = toolfile_fromhandle(h, 4);
    ASSERT_NE(x, nullptr);
    // The returned 128 is the earlier state, so it proves that the toolfile had locked the handle
    // itself, also in the round where the caller had not.
    EXPECT_EQ(sysmem_lockhandle(h, 1), 128) << "locked while read";
    EXPECT_EQ(toolfile_length(x), 4);
    EXPECT_EQ(drain(x), "ABCD");
    ASSERT_EQ(toolfile_seek(x, 2), 0);
    char buf[8];
    // Four bytes are readable and the position is 2, so two arrive although the handle holds six.
    EXPECT_EQ(toolfile_fread(x, buf, 8), 2);
    object_free(x);
    EXPECT_TRUE(zub::live_handles().is_live(h)) << "the caller's handle stays theirs";
    // Unlocks and reports the earlier state in one call; it must match what the caller had set
    // before the toolfile took the handle.
    EXPECT_EQ(sysmem_lockhandle(h, 0) != 0, locked) << "its lock state is put back";
    sysmem_freehandle(h);
  }

  char** h = sysfile_handle_of("ABC");
  toolfile* x = toolfile_fromhandle(h, 100);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(drain(x), "ABC") << "a length past the handle is cut to it";
  // Frees the caller's handle but not the toolfile, which then reads as ended and still has to be
  // freed itself.
  toolfile_freedata(x);
  EXPECT_FALSE(zub::live_handles().is_live(h));
  EXPECT_EQ(toolfile_getc(x), -1);
  object_free(x);
  EXPECT_EQ(toolfile_fromhandle(h, 3), nullptr) << "a freed handle";
}

TEST(Toolfile, CheckAcceptsFormatsTwoAndThree) {
  // Pairs of a format number and the expected answer: 0 accepts and 1 refuses, with zero and
  // negative numbers among the refused.
  const int32_t cases[][2] = {{2, 0}, {3, 0}, {4, 1}, {5, 1}, {9, 1}, {0, 1}, {-2, 1}};
  char** h = sysfile_handle_of("x");
  toolfile* x = toolfile_fromhandle(h, 1);
  ASSERT_NE(x, nullptr);
  for (const auto& c : cases) {
    EXPECT_EQ(toolfile_check(x, c[0]), c[1]) << c[0];
    // The number is stored even when it is refused, so a stored format does not mean that the
    // check passed.
    EXPECT_EQ(x->format, c[0]);
  }
  object_free(x);
  sysmem_freehandle(h);
}

}  // namespace
