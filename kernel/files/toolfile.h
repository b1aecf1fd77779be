// The toolfile: a small object that reads or writes a file byte by byte through a 512-byte
// buffer, or reads a block of memory the same way (the old binary patcher form is read and
// written with it). A toolfile is made for reading or for writing, never both; it is freed with
// object_free, which writes what the buffer still holds.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct sysfile_handle;

constexpr int TOOLFILE_BUFSIZE = 512;

// The object (class "toolfile", name space "box").
struct toolfile {
  object ob;
  sysfile_handle* fh;     // null when reading memory
  int16_t eof;            // no more data
  int16_t writing;        // made for writing
  int16_t path;
  char* cursor;           // next byte, in the buffer or the memory
  char* valid_end;        // end of the valid data
  char* buffer_end;       // just past the buffer; null for memory
  char buffer[TOOLFILE_BUFSIZE];
  int32_t error;          // -1 after a failed write
  int16_t read_failed;
  char** memory;          // the memory read, else null
  int16_t saved_lock;     // the memory handle's lock state before the object locked it
  int16_t memory_source;  // 1: the memory is the caller's (toolfile_fromhandle)
  int32_t format;         // recorded by toolfile_check
};

// Opens the file for reading (type 0), or creates it with the four-character type, replacing
// and emptying an existing one, for writing. Null when that fails (g_zub_file_error tells why).
ZUB_API toolfile* toolfile_new(const char* name, int16_t path, uint32_t type);
// The next byte (0-255), or -1 at the end of the data or after a read error.
ZUB_API int32_t toolfile_getc(toolfile* x);
// Reads up to `count` bytes; answers how many came.
ZUB_API intptr_t toolfile_fread(toolfile* x, char* buffer, intptr_t count);
// Writes `count` bytes; answers how many were written (fewer after a failed write).
ZUB_API intptr_t toolfile_fwrite(toolfile* x, const char* buffer, intptr_t count);

// Reads the first `length` bytes of a memory handle (cut to its size), which stays locked
// while the object lives. Null for a bad handle or length.
toolfile* toolfile_fromhandle(char** h, intptr_t length);
// Writes one byte: 0, or -1 when it cannot be written.
int32_t toolfile_putc(toolfile* x, int32_t c);
// Moves to an absolute byte offset (writing what the buffer holds first): 0 or an error.
zub_err toolfile_seek(toolfile* x, int64_t offset);
int32_t toolfile_error(toolfile* x);
// The size of the memory or of the file.
int64_t toolfile_length(toolfile* x);
// Reads the rest of the file from the current position into memory, closes the file and goes
// on reading from the memory (which the object then owns): 0 or an error.
zub_err toolfile_burp(toolfile* x);
// Unlocks and frees the memory read; no data follows.
void toolfile_freedata(toolfile* x);
// Records the format number of an old binary patcher: 0 for the forms read (2 and 3), else 1.
int32_t toolfile_check(toolfile* x, int32_t format);
// The class's free function: writes what the buffer holds, puts back a caller's memory handle
// as it was, and closes the file.
void toolfile_free(toolfile* x);
