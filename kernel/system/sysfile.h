// File handles: the one layer through which every document, preference, dictionary and
// collective is read and written. A handle is an open file (a POSIX descriptor), a window
// (start, length) on an open file, or a block of memory (a sysmem handle or a plain pointer)
// that reads and writes like a file. Offsets and sizes are 64-bit inside; the 32-bit calls
// answer -1 when a value does not fit.
//
// Results are 0, a negative file-system code (SYSFILE_ERR_*; -39 at the end of a file) or -1 for
// an operation that is refused. A handle is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// Handle flags.
enum : int32_t {
  SYSFILE_SUBFILE = 0x1,       // a window on its file: (window start, length)
  SYSFILE_RESOURCE = 0x4,      // the memory belongs to a legacy resource map (none on Linux)
  SYSFILE_RESFILE = 0x8,       // the descriptor is a legacy resource file (none on Linux)
  SYSFILE_LEAVEOPEN = 0x10,    // closing leaves the file alone
  SYSFILE_EXTERNALMEM = 0x20,  // the caller's memory: not freed on close unless SYSFILE_OWNMEM
  SYSFILE_POINTER = 0x40,      // pointer memory
  SYSFILE_WRITEABLE = 0x80,    // memory may be written
  SYSFILE_GROWABLE = 0x100,    // memory grows on writes; closing cuts it to the data length
  SYSFILE_OWNMEM = 0x200,      // the caller hands the memory over: freed on close
  SYSFILE_UNTOUCHED = 0x400,   // closing does not touch the memory at all
};

// Text flags of sysfile_readtextfile and sysfile_writetextfile. The first of the four line-end
// bits that is set decides; with none the text is copied unchanged.
enum : int32_t {
  TEXT_LB_LF = 0x1,
  TEXT_LB_CR = 0x2,
  TEXT_LB_CRLF = 0x4,
  TEXT_LB_NATIVE = 0x8,  // "\n" on Linux
  TEXT_ENCODING_UTF8 = 0x100,    // reading: convert the text to UTF-8
  TEXT_NULL_TERMINATE = 0x200,   // reading: a 0 byte follows the text
};

// Positioning modes.
enum : int32_t {
  SYSFILE_FROMSTART = 1,
  SYSFILE_FROMLEOF = 2,
  SYSFILE_FROMMARK = 3,
};

// File-system codes (signed 16-bit values).
enum : int16_t {
  SYSFILE_ERR_DISKFULL = -34,
  SYSFILE_ERR_IO = -36,
  SYSFILE_ERR_BADNAME = -37,
  SYSFILE_ERR_EOF = -39,
  SYSFILE_ERR_POSITION = -40,
  SYSFILE_ERR_TOOMANYOPEN = -42,
  SYSFILE_ERR_NOTFOUND = -43,
  SYSFILE_ERR_WRITEPROTECTED = -44,
  SYSFILE_ERR_BUSY = -47,
  SYSFILE_ERR_DUPLICATE = -48,
  SYSFILE_ERR_PARAM = -50,
  SYSFILE_ERR_BADREF = -51,
  SYSFILE_ERR_PERMISSION = -54,
  SYSFILE_ERR_MEMFULL = -108,
  SYSFILE_ERR_NOFOLDER = -120,
};

// The handle record. Made only by the calls below (and zub::sysfile_openfd for the path layer);
// freed by sysfile_close.
struct sysfile_handle {
  int32_t fork;          // the POSIX descriptor; -1 for memory
  int32_t flags;
  int64_t window_start;  // byte offset of the window in the file or of the data in the memory
  int64_t length;        // memory and windows: the data size; unused for whole files
  int64_t position;      // memory only, relative to the window start; files keep theirs
  char** memory;         // the memory handle; for pointer memory a block holding the pointer
  object* attached;      // told "fclose" when the handle closes
  int64_t capacity;      // pointer memory: the size of the caller's block
};

ZUB_API zub_err sysfile_read(sysfile_handle* fh, int32_t* count, void* buf);
ZUB_API zub_err sysfile_write(sysfile_handle* fh, int32_t* count, const void* buf);
// The rest of the file from the position into a new handle or pointer block (the caller's).
ZUB_API zub_err sysfile_readtohandle(sysfile_handle* fh, char*** h);
ZUB_API zub_err sysfile_readtoptr(sysfile_handle* fh, char** p);
ZUB_API zub_err sysfile_geteof(sysfile_handle* fh, int32_t* size);
ZUB_API zub_err sysfile_seteof(sysfile_handle* fh, int32_t size);
ZUB_API zub_err sysfile_getpos(sysfile_handle* fh, int32_t* pos);
ZUB_API zub_err sysfile_setpos(sysfile_handle* fh, int32_t mode, int32_t offset);
// Copies `size` bytes (0: up to the source's end) from the source's position to the
// destination's, then ends the destination where the copy ends.
ZUB_API zub_err sysfile_spoolcopy(sysfile_handle* src, sysfile_handle* dst, int32_t size);
// Reads the whole text into the handle `h` (at most `maxlen` bytes without a line-end bit; 0:
// no maximum), converting line ends and character set by the TEXT_* flags.
ZUB_API zub_err sysfile_readtextfile(sysfile_handle* fh, char** h, int32_t maxlen, int32_t flags);
// Writes the text of `h` (less a final 0 byte) with the line ends the flags ask for, and ends
// the file after it.
ZUB_API zub_err sysfile_writetextfile(sysfile_handle* fh, char** h, int32_t flags);
ZUB_API zub_err sysfile_openhandle(char** h, int32_t flags, sysfile_handle** fh);
ZUB_API zub_err sysfile_openptrsize(char* p, intptr_t size, int32_t flags, sysfile_handle** fh);
// Restricts the handle to (start, length) of its file or memory and moves to the start.
ZUB_API zub_err sysfile_subfile(sysfile_handle* fh, int32_t start, int32_t length);
ZUB_API zub_err sysfile_setobject(sysfile_handle* fh, object* obj);
ZUB_API zub_err sysfile_close(sysfile_handle* fh);

// 64-bit forms, for the kernel.
zub_err sysfile_geteof_64(sysfile_handle* fh, int64_t* size);
zub_err sysfile_seteof_64(sysfile_handle* fh, int64_t size);
zub_err sysfile_getpos_64(sysfile_handle* fh, int64_t* pos);
zub_err sysfile_setpos_64(sysfile_handle* fh, int32_t mode, int64_t offset);
zub_err sysfile_spoolcopy_64(sysfile_handle* src, sysfile_handle* dst, int64_t size);
zub_err sysfile_subfile_64(sysfile_handle* fh, int64_t start, int64_t length);
// Reads and writes for the asynchronous file thread: as sysfile_read/write, and for files the
// system is then advised to drop the bytes moved from its page cache (posix_fadvise), so that
// streaming does not evict everything else. Memory handles behave as with sysfile_read/write.
zub_err sysfile_readnocache(sysfile_handle* fh, int32_t* count, void* buf);
zub_err sysfile_writenocache(sysfile_handle* fh, int32_t* count, const void* buf);
zub_err sysfile_readnocache_64(sysfile_handle* fh, int64_t* count, void* buf);
zub_err sysfile_writenocache_64(sysfile_handle* fh, int64_t* count, const void* buf);

// The last file error of the path layer's opening, creating and replacing of files (0 when the
// last one succeeded); read by the message-file readers and writers for their error lines.
extern std::atomic<int16_t> g_zub_file_error;

namespace zub {

// Wraps an open descriptor into a new handle (the path layer's way to hand files out); the
// handle owns the descriptor unless the flags hold SYSFILE_LEAVEOPEN. -1 for a bad descriptor
// or when no record can be had (the descriptor is then left open).
zub_err sysfile_openfd(int fd, int32_t flags, sysfile_handle** fh);

// The file-system code of an errno value (SYSFILE_ERR_IO for the ones without a closer code).
int16_t sysfile_oserror(int errnum);

// Whether the address is a handle made here and not yet closed.
bool sysfile_islive(const sysfile_handle* fh);

}  // namespace zub
