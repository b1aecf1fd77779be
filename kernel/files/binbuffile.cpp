/*
 * Moves message buffers to and from files, as text or in the binary form, and reads plain text
 * files into handles. Text passes through a handle both ways: a read loads the whole file and then
 * parses it, a write builds the whole text and then creates the file. The binary form is reached
 * through runtime hooks and passes one atom at a time between an open and a close call.
 */
#include "kernel/files/binbuffile.h"

#include <cstdint>
#include <climits>
#include <cstdio>

#include "kernel/files/fileops.h"
#include "kernel/files/toolfile.h"
#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/object.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "kernel/system/sysmem.h"

namespace {

constexpr uint32_t kTypeText = 0x54455854;  // 'TEXT'

const char* file_name(const char* name) {
  return name ? name : "";
}

// The toolfile belongs to this function until bf_openfromtoolfile accepts it; from then on
// bf_closeread frees it. That is why the two refusals before that point free it here and the later
// paths do not.
long read_binary(binbuf* x, const char* nm, int16_t path) {
  // Without the binary form the defaults fail the read as a file that cannot be opened.
  using RS = zub::RuntimeServices;
  int32_t current_form = 0;
  toolfile* tf = zub::hook(&RS::bf_chktype)(nm, path, &current_form);
  if (!tf) return 1;
  if (!current_form) {
    // The oldest binary form is read whole, then refused.
    zub_err err = toolfile_burp(tf);
    if (err == SYSFILE_ERR_MEMFULL)
      error("%s: can't load, out of memory", nm);
    else if (err != 0)
      error("%s: error reading file", nm);
    else
      error("%s: can't read old format files", nm);
    object_free(tf);
    return 1;
  }
  if (zub::hook(&RS::bf_openfromtoolfile)(tf, 1) != 0) {
    error("%s: bad magic number", nm);
    object_free(tf);
    return -1;
  }
  if (sysmem_handlesize(x->storage) < 4096) sysmem_resizehandle(x->storage, 4096);
  zub::g_binbuf_growerror.store(0, std::memory_order_relaxed);
  bool failed = false;
  atom a{};
  while (zub::hook(&RS::bf_getatom)(&a) == 0 && a.type != ATYPE_NOTHING) {
    if (binbuf_insq(x, 1, &a, 1, 1) != 0) {
      failed = true;
      break;
    }
  }
  // Runs whether or not the insertions worked: it frees the toolfile and gives up the claim on the
  // binary form, without which the next open would be refused.
  zub::hook(&RS::bf_closeread)();
  if (failed) {
    binbuf_clear(x);
    return 1;
  }
  return 0;
}

long write_binary(binbuf* x, const char* nm, int16_t path) {
  // Without the binary form the defaults fail the write as a file that cannot be created.
  using RS = zub::RuntimeServices;
  if (zub::hook(&RS::bf_opentowrite)(nm, path, 1) != 0) return 1;  // reported by the writer
  long p1 = 0, p2 = 0;
  atom a;
  while (binbuf_getatom(x, &p1, &p2, &a) == 0) zub::hook(&RS::bf_putatom)(&a);
  // bf_putatom gives no result, so a failed write shows up here, when the file is closed.
  if (int32_t err = zub::hook(&RS::bf_closewrite)()) {
    error("%s: error %d writing file", nm, int(err));
    return 1;
  }
  return 0;
}

// Answers 0 exactly when *fh holds an open file: a success without a handle becomes -1, and a
// handle that comes with an error is closed. Callers need to test the result alone.
int16_t open_for_reading(const char* name, int16_t path, sysfile_handle** fh) {
  *fh = nullptr;
  int16_t err = path_opensysfile(name, path, fh, 1);
  if (err == 0 && !*fh) err = -1;
  if (err != 0 && *fh) {
    sysfile_close(*fh);
    *fh = nullptr;
  }
  return err;
}

}  // namespace

long binbuf_read(binbuf* x, const char* name, int16_t path, long binary) {
  if (!x || !x->storage) return 1;
  const char* nm = file_name(name);
  // Emptied before the file is opened, so a file that cannot be opened leaves an empty buffer
  // rather than the old messages.
  binbuf_clear(x);
  if (binary) return read_binary(x, nm, path);

  sysfile_handle* fh = nullptr;
  if (int16_t err = open_for_reading(nm, path, &fh)) {
    error("%s: can't load, error %d", nm, int(err));
    return -1;
  }
  char** h = nullptr;
  zub_err err = sysfile_readtohandle(fh, &h);
  sysfile_close(fh);
  if (err != 0 || !h) {
    if (h) sysmem_freehandle(h);
    error("%s: can't load, error %d", nm, int(err ? err : -1));
    return -1;
  }
  intptr_t size = sysmem_handlesize(h);
  if (size > INT32_MAX) {
    error("%s: too large for binbuf to handle, truncating", nm);
    size = INT32_MAX;
  }
  long r = zub::binbuf_dotext(x, h, long(size), true);
  sysmem_freehandle(h);
  if (r != 0) {
    error("%s: can't load, out of memory", nm);
    return -1;
  }
  return 0;
}

long binbuf_writefiletype(binbuf* x, const char* name, int16_t path, long binary) {
  if (!x || !x->storage) return 1;
  const char* nm = file_name(name);
  if (binary) return write_binary(x, nm, path);

  // The text is complete before the file is created, so running out of memory here leaves a file
  // of that name untouched.
  char** h = sysmem_newhandle(0);
  long length = 0;
  if (!h || binbuf_totext(x, h, &length) != 0) {
    if (h) sysmem_freehandle(h);
    error("%s: out of memory before writing file", nm);
    return 1;
  }
  sysfile_handle* fh = nullptr;
  int16_t err = path_createsysfile(nm, path, kTypeText, &fh);
  if (err == 0 && !fh) err = -1;
  if (err != 0) {
    if (fh) sysfile_close(fh);
    sysmem_freehandle(h);
    error("%s: error %d creating file", nm, int(err));
    return 1;
  }
  zub_err werr = sysfile_writetextfile(fh, h, TEXT_LB_LF);
  sysfile_close(fh);
  sysmem_freehandle(h);
  if (werr != 0) {
    error("%s: error %d creating file", nm, 1);
    return 1;
  }
  return 0;
}

long binbuf_write(binbuf* x, const char* name, int16_t path, long binary) {
  return binbuf_writefiletype(x, name, path, binary);
}

long readtohandle(const char* name, int16_t path, char*** h, long* size) {
  const char* nm = file_name(name);
  // Cleared first, so that each failure below leaves the caller a null handle and a size of 0.
  if (h) *h = nullptr;
  if (size) *size = 0;
  sysfile_handle* fh = nullptr;
  if (open_for_reading(nm, path, &fh) != 0) {
    error("%s: can't open", nm);
    return 1;
  }
  int64_t eof = 0;
  if (sysfile_geteof_64(fh, &eof) != 0 || eof < 0) eof = 0;
  char** made = eof <= INTPTR_MAX ? sysmem_newhandle(intptr_t(eof)) : nullptr;
  if (!made) {
    char text[POST_BUFFER_SIZE];
    std::snprintf(text, sizeof text, "Not enough memory to open %s", nm);
    zub::hook(&zub::AppServices::ouchstring)(text);
    sysfile_close(fh);
    return 1;
  }
  zub_err err = sysfile_readtextfile(fh, made, 0, TEXT_LB_LF);
  sysfile_close(fh);
  if (err != 0) {
    error("%s: read failed", nm);
    sysmem_freehandle(made);
    return 1;
  }
  // Taken from the handle after the read, not from the file's length, because turning line ends
  // into "\n" can shorten the text: "a\r\nb" is 4 bytes in the file and 3 afterwards.
  intptr_t got = sysmem_handlesize(made);
  if (got > INT32_MAX) {
    error("readtohandle: size is being truncated reading %s", nm);
    got = INT32_MAX;
  }
  // A caller that passes h owns the new handle and must free it; with a null h the handle is freed
  // at once.
  if (h) {
    *h = made;
  } else {
    sysmem_freehandle(made);
  }
  if (size) *size = long(got);
  return 0;
}
