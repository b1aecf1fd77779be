// Message buffers in files: a text or binary message file read into a buffer or written from
// one, and a whole text file read into a handle.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct binbuf;

// Message files. binbuf_read: 0, 1 or -1 (after an error line naming the file); a failed read
// leaves the buffer empty. binbuf_write and binbuf_writefiletype: 0, or 1 after an error line.
ZUB_API long binbuf_read(binbuf* x, const char* name, int16_t path, long binary);
ZUB_API long binbuf_write(binbuf* x, const char* name, int16_t path, long binary);
ZUB_API long binbuf_writefiletype(binbuf* x, const char* name, int16_t path, long binary);
// Reads a whole text file (line ends turned into "\n") into a new handle: 0, or 1 after
// reporting.
ZUB_API long readtohandle(const char* name, int16_t path, char*** h, long* size);
