#include "kernel/files/toolfile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"
#include "kernel/files/fileops.h"

namespace {

zubclass* g_toolfile_class = nullptr;

zubclass* toolfile_class() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Made only by the calls below, never from a box's typed arguments.
    zubclass* c = class_new("toolfile", zub::to_method(&toolfile_new),
                            zub::to_method(&toolfile_free), long(sizeof(toolfile)), nullptr,
                            ATYPE_CANT, 0);
    if (!c) return;
    class_register(gensym("box"), c);
    g_toolfile_class = c;
  });
  return g_toolfile_class;
}

toolfile* alloc_toolfile() {
  zubclass* c = toolfile_class();
  return c ? static_cast<toolfile*>(object_alloc(c)) : nullptr;
}

bool reads_memory(const toolfile* x) { return x->memory != nullptr; }

// Writes what the buffer holds to the file: 0, or -1 (also kept as the error) when it fails.
int32_t flush(toolfile* x) {
  if (!x->writing || !x->fh) return 0;
  int32_t n = int32_t(x->cursor - x->buffer);
  x->cursor = x->buffer;
  if (n == 0) return 0;
  int32_t count = n;
  if (sysfile_write(x->fh, &count, x->buffer) != 0 || count != n) {
    x->error = -1;
    return -1;
  }
  return 0;
}

// Refills the buffer from the file; false at the end of the data.
bool refill(toolfile* x) {
  if (reads_memory(x) || !x->fh || x->eof || x->read_failed) {
    x->eof = 1;
    return false;
  }
  int32_t count = TOOLFILE_BUFSIZE;
  // A short read at the end of the file reports -39 with the bytes that came: those are served
  // first, and the next refill ends the data.
  if (sysfile_read(x->fh, &count, x->buffer) != 0) x->read_failed = 1;
  if (count <= 0) {
    x->eof = 1;
    return false;
  }
  x->cursor = x->buffer;
  x->valid_end = x->buffer + count;
  return true;
}

}  // namespace

toolfile* toolfile_new(const char* name, int16_t path, uint32_t type) {
  if (!name) return nullptr;
  sysfile_handle* fh = nullptr;
  int16_t err;
  if (type) {
    err = path_createsysfile(name, path, type, &fh);
    // Creating opens an existing file as it is: empty it so that nothing old is left behind.
    if (!err && fh && sysfile_seteof(fh, 0) != 0) err = -1;
  } else {
    err = path_opensysfile(name, path, &fh, 1);
  }
  if (err || !fh) {
    g_zub_file_error.store(err ? err : int16_t(-1));
    if (fh) sysfile_close(fh);
    return nullptr;
  }
  toolfile* x = alloc_toolfile();
  if (!x) {
    sysfile_close(fh);
    return nullptr;
  }
  x->fh = fh;
  x->writing = type ? 1 : 0;
  x->path = path;
  x->cursor = x->buffer;
  x->valid_end = x->buffer;
  x->buffer_end = x->buffer + TOOLFILE_BUFSIZE;
  return x;
}

toolfile* toolfile_fromhandle(char** h, intptr_t length) {
  if (!h || length < 0 || !zub::live_handles().is_live(h)) return nullptr;
  toolfile* x = alloc_toolfile();
  if (!x) return nullptr;
  length = std::min<intptr_t>(length, sysmem_handlesize(h));
  x->memory = h;
  x->memory_source = 1;
  x->saved_lock = sysmem_lockhandle(h, 1) ? 1 : 0;
  x->cursor = *h;
  x->valid_end = *h + length;
  return x;
}

int32_t toolfile_getc(toolfile* x) {
  if (!x || x->writing) return -1;
  if (x->cursor == x->valid_end && !refill(x)) return -1;
  if (!x->cursor || x->cursor >= x->valid_end) return -1;
  return static_cast<unsigned char>(*x->cursor++);
}

intptr_t toolfile_fread(toolfile* x, char* buffer, intptr_t count) {
  if (!x || !buffer || count <= 0 || x->writing) return 0;
  intptr_t done = 0;
  while (done < count) {
    if (x->cursor == x->valid_end && !refill(x)) break;
    if (!x->cursor) break;
    intptr_t n = std::min<intptr_t>(count - done, x->valid_end - x->cursor);
    std::memcpy(buffer + done, x->cursor, size_t(n));
    x->cursor += n;
    done += n;
  }
  return done;
}

int32_t toolfile_putc(toolfile* x, int32_t c) {
  if (!x || !x->writing || !x->fh) return -1;
  *x->cursor++ = char(c);
  if (x->cursor == x->buffer_end && flush(x) != 0) return -1;
  return 0;
}

intptr_t toolfile_fwrite(toolfile* x, const char* buffer, intptr_t count) {
  if (!x || !buffer || count <= 0 || !x->writing || !x->fh) return 0;
  intptr_t done = 0;
  while (done < count) {
    intptr_t before = x->cursor - x->buffer;  // bytes of earlier calls in the buffer
    intptr_t n = std::min<intptr_t>(count - done, x->buffer_end - x->cursor);
    std::memcpy(x->cursor, buffer + done, size_t(n));
    x->cursor += n;
    done += n;
    if (x->cursor == x->buffer_end && flush(x) != 0) {
      // This call's bytes in the lost buffer were not written.
      intptr_t lost = TOOLFILE_BUFSIZE - before;
      return std::max<intptr_t>(0, done - lost);
    }
  }
  return done;
}

zub_err toolfile_seek(toolfile* x, int64_t offset) {
  if (!x || offset < 0) return -1;
  if (flush(x) != 0) return -1;
  x->eof = 0;
  x->read_failed = 0;
  if (reads_memory(x)) {
    char* base = *x->memory;
    x->cursor = base + std::min<int64_t>(offset, x->valid_end - base);
    return 0;
  }
  if (!x->fh) return -1;
  // The buffer no longer follows the position.
  x->cursor = x->buffer;
  x->valid_end = x->buffer;
  return sysfile_setpos_64(x->fh, SYSFILE_FROMSTART, offset);
}

int32_t toolfile_error(toolfile* x) { return x ? x->error : -1; }

int64_t toolfile_length(toolfile* x) {
  if (!x) return 0;
  if (reads_memory(x)) return x->valid_end - *x->memory;
  if (!x->fh) return 0;
  flush(x);  // what the buffer holds belongs to the file
  int64_t size = 0;
  sysfile_geteof_64(x->fh, &size);
  return size;
}

zub_err toolfile_burp(toolfile* x) {
  if (!x || x->writing) return -1;
  if (reads_memory(x)) return 0;
  if (!x->fh) return -1;
  // What is buffered but not read yet comes first, then the rest of the file.
  intptr_t buffered = x->cursor ? x->valid_end - x->cursor : 0;
  int64_t eof = 0, pos = 0;
  if (zub_err err = sysfile_geteof_64(x->fh, &eof)) return err;
  if (zub_err err = sysfile_getpos_64(x->fh, &pos)) return err;
  int64_t rest = std::max<int64_t>(0, eof - pos);
  if (rest > INTPTR_MAX - buffered) return -1;
  char** h = sysmem_newhandle(intptr_t(buffered + rest));
  if (!h) return -1;
  if (buffered > 0) std::memcpy(*h, x->cursor, size_t(buffered));
  int64_t got = 0;
  while (got < rest) {
    int32_t count = int32_t(std::min<int64_t>(rest - got, 1 << 30));
    zub_err err = sysfile_read(x->fh, &count, *h + buffered + got);
    got += count;
    if (err || count == 0) break;
  }
  if (got < rest && sysmem_resizehandle(h, intptr_t(buffered + got)) != 0) {
    sysmem_freehandle(h);
    return -1;
  }
  sysfile_close(x->fh);
  x->fh = nullptr;
  x->memory = h;
  x->memory_source = 0;
  x->saved_lock = 0;
  sysmem_lockhandle(h, 1);
  x->cursor = *h;
  x->valid_end = *h + buffered + got;
  x->buffer_end = nullptr;
  x->eof = 0;
  x->read_failed = 0;
  return 0;
}

void toolfile_freedata(toolfile* x) {
  if (!x || !x->memory) return;
  sysmem_lockhandle(x->memory, 0);
  sysmem_freehandle(x->memory);
  x->memory = nullptr;
  x->memory_source = 0;
  x->cursor = nullptr;
  x->valid_end = nullptr;
  x->eof = 1;
}

int32_t toolfile_check(toolfile* x, int32_t format) {
  if (x) x->format = format;
  return (format == 2 || format == 3) ? 0 : 1;
}

void toolfile_free(toolfile* x) {
  if (!x) return;
  if (x->writing) flush(x);
  if (x->memory) {
    if (x->memory_source) {
      sysmem_lockhandle(x->memory, x->saved_lock);
    } else {
      // Memory of toolfile_burp: the object's own.
      sysmem_lockhandle(x->memory, 0);
      sysmem_freehandle(x->memory);
    }
    x->memory = nullptr;
  }
  if (x->fh && !x->memory_source) sysfile_close(x->fh);
  x->fh = nullptr;
}
