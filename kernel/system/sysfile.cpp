#include "kernel/system/sysfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "kernel/services.h"
#include "kernel/system/liveness.h"
#include "kernel/system/sysmem.h"

namespace {

// Handles made here and not yet closed: a second close, or a call on a closed handle, is
// refused without reading the freed record.
zub::LiveSet& live_files() {
  static zub::LiveSet* set = new zub::LiveSet;  // outlives every static that may close a file
  return *set;
}

bool is_memory(const sysfile_handle* fh) { return fh->memory != nullptr; }
bool is_window(const sysfile_handle* fh) { return !is_memory(fh) && (fh->flags & SYSFILE_SUBFILE); }
bool is_pointer(const sysfile_handle* fh) { return (fh->flags & SYSFILE_POINTER) != 0; }

sysfile_handle* new_record() {
  auto* fh = static_cast<sysfile_handle*>(sysmem_newptrclear(sizeof(sysfile_handle)));
  if (!fh) return nullptr;
  if (!live_files().add(fh)) {
    sysmem_freeptr(fh);
    return nullptr;
  }
  fh->fork = -1;
  return fh;
}

void free_record(sysfile_handle* fh) {
  live_files().remove(fh);
  sysmem_freeptr(fh);
}

// ---- memory ----

char* mem_data(const sysfile_handle* fh) { return *fh->memory; }

// Bytes the memory block really holds.
int64_t mem_size(const sysfile_handle* fh) {
  return is_pointer(fh) ? fh->capacity : int64_t(sysmem_handlesize(fh->memory));
}

// Bytes of data from the window start that may be touched: the data length, cut to what the
// block holds (the caller may have shrunk a handle under an open file).
int64_t mem_avail(const sysfile_handle* fh) {
  int64_t room = mem_size(fh) - fh->window_start;
  if (room < 0) room = 0;
  return std::min(fh->length, room);
}

zub_err mem_read(sysfile_handle* fh, int64_t want, void* buf, int64_t* got) {
  int64_t avail = mem_avail(fh) - fh->position;
  if (avail < 0) avail = 0;
  int64_t n = std::min(want, avail);
  if (n > 0) std::memcpy(buf, mem_data(fh) + fh->window_start + fh->position, size_t(n));
  fh->position += n;
  *got = n;
  return 0;
}

zub_err mem_write(sysfile_handle* fh, int64_t want, const void* buf, int64_t* put) {
  *put = 0;
  if (!(fh->flags & SYSFILE_WRITEABLE)) return -1;
  int64_t n = want;
  if (fh->length - fh->position < n) {
    if ((fh->flags & SYSFILE_GROWABLE) && !is_pointer(fh)) {
      int64_t newlen = fh->position + n;
      int64_t need = fh->window_start + newlen;
      if (need > mem_size(fh)) {
        if (need > INT64_MAX / 2 || sysmem_resizehandle(fh->memory, intptr_t(need * 2)) != 0)
          return -1;
      }
      fh->length = newlen;
    } else {
      n = std::max<int64_t>(0, fh->length - fh->position);
    }
  }
  // Never past what the block holds, whatever the recorded length says.
  n = std::min(n, std::max<int64_t>(0, mem_size(fh) - fh->window_start - fh->position));
  if (n > 0) std::memcpy(mem_data(fh) + fh->window_start + fh->position, buf, size_t(n));
  fh->position += n;
  *put = n;
  return 0;
}

// ---- descriptors ----

zub_err fork_pos(const sysfile_handle* fh, int64_t* pos) {
  off_t p = ::lseek(fh->fork, 0, SEEK_CUR);
  if (p < 0) return zub::sysfile_oserror(errno);
  *pos = int64_t(p);
  return 0;
}

zub_err fork_seek(const sysfile_handle* fh, int64_t abs) {
  if (abs < 0) return SYSFILE_ERR_POSITION;
  if (::lseek(fh->fork, off_t(abs), SEEK_SET) < 0) return zub::sysfile_oserror(errno);
  return 0;
}

// Moves `want` bytes with `io(offset, chunk)` (::read or ::write at that offset of the buffer),
// at most 1 GiB a call, again after an interruption. A call that moves nothing ends it with
// `stalled`. `*moved` is what was moved.
template <class Io>
zub_err transfer(int64_t want, int64_t* moved, zub_err stalled, Io io) {
  int64_t done = 0;
  zub_err err = 0;
  while (done < want) {
    size_t chunk = size_t(std::min<int64_t>(want - done, 1 << 30));
    ssize_t r = io(done, chunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      err = zub::sysfile_oserror(errno);
      break;
    }
    if (r == 0) {
      err = stalled;
      break;
    }
    done += r;
  }
  *moved = done;
  return err;
}

zub_err fork_read(const sysfile_handle* fh, int64_t want, void* buf, int64_t* got) {
  auto* p = static_cast<char*>(buf);
  return transfer(want, got, SYSFILE_ERR_EOF,
                  [fh, p](int64_t at, size_t n) { return ::read(fh->fork, p + at, n); });
}

zub_err fork_write(const sysfile_handle* fh, int64_t want, const void* buf, int64_t* put) {
  auto* p = static_cast<const char*>(buf);
  return transfer(want, put, SYSFILE_ERR_IO,
                  [fh, p](int64_t at, size_t n) { return ::write(fh->fork, p + at, n); });
}

zub_err fork_size(const sysfile_handle* fh, int64_t* size) {
  struct stat st;
  if (::fstat(fh->fork, &st) != 0) return zub::sysfile_oserror(errno);
  *size = int64_t(st.st_size);
  return 0;
}

// ---- the 64-bit cores ----

zub_err read_64(sysfile_handle* fh, int64_t want, void* buf, int64_t* got) {
  *got = 0;
  if (want < 0 || (want > 0 && !buf)) return -1;
  if (is_memory(fh)) return mem_read(fh, want, buf, got);
  if (is_window(fh)) {
    int64_t pos = 0;
    if (zub_err err = fork_pos(fh, &pos)) return err;
    int64_t end = fh->window_start + fh->length;
    if (pos >= end) return SYSFILE_ERR_EOF;
    want = std::min(want, end - pos);
  }
  if (want == 0) return 0;
  return fork_read(fh, want, buf, got);
}

zub_err write_64(sysfile_handle* fh, int64_t want, const void* buf, int64_t* put) {
  *put = 0;
  if (want < 0 || (want > 0 && !buf)) return -1;
  if (is_memory(fh)) return mem_write(fh, want, buf, put);
  if (is_window(fh)) return -1;  // windows are read-only
  if (want == 0) return 0;
  return fork_write(fh, want, buf, put);
}

bool valid(const sysfile_handle* fh) { return fh && live_files().is_live(fh); }

// Keeps a memory handle unlocked while it must grow and puts its lock state back after.
class HandleUnlock {
 public:
  explicit HandleUnlock(char** h) : h_(h), was_locked_(sysmem_lockhandle(h, 0) != 0) {}
  ~HandleUnlock() { sysmem_lockhandle(h_, was_locked_ ? 1 : 0); }
  HandleUnlock(const HandleUnlock&) = delete;
  HandleUnlock& operator=(const HandleUnlock&) = delete;

 private:
  char** h_;
  bool was_locked_;
};

constexpr int64_t kChunk = 4096;

// Grows a handle geometrically so that it holds at least `need` bytes.
bool ensure_size(char** h, int64_t need) {
  int64_t have = sysmem_handlesize(h);
  if (need <= have) return true;
  int64_t want = std::max(need, have > INT64_MAX / 2 ? need : have * 2);
  if (sysmem_resizehandle(h, intptr_t(want)) == 0) return true;
  return want != need && sysmem_resizehandle(h, intptr_t(need)) == 0;
}

// Converts the line ends of n bytes to `eol` into dst, which has room for n * eol_len bytes:
// every CR, and every LF that does not directly follow a CR, becomes `eol`; an LF after a CR
// is dropped. `*after_cr` carries a CR that ended the previous piece of the same text, so that
// a CR LF split between two pieces still makes one line end. Answers the bytes written.
size_t convert_line_ends(const char* src, size_t n, char* dst, const char* eol, size_t eol_len,
                         bool* after_cr) {
  const char* p = src;
  const char* const end = src + n;
  char* d = dst;
  if (*after_cr && p < end && *p == '\n') ++p;
  *after_cr = false;
  // The next CR and the next LF, each found again only once passed: the text is scanned about
  // twice whatever its line ends are.
  auto find = [end](const char* from, char c) {
    const void* at = std::memchr(from, c, size_t(end - from));
    return at ? static_cast<const char*>(at) : end;
  };
  const char* next_cr = find(p, '\r');
  const char* next_lf = find(p, '\n');
  while (p < end) {
    const char* q = std::min(next_cr, next_lf);
    std::memcpy(d, p, size_t(q - p));
    d += q - p;
    if (q == end) break;
    std::memcpy(d, eol, eol_len);
    d += eol_len;
    p = q + 1;
    if (*q == '\r') {
      if (p == end)
        *after_cr = true;
      else if (*p == '\n')
        ++p;
    }
    if (next_cr < p) next_cr = find(p, '\r');
    if (next_lf < p) next_lf = find(p, '\n');
  }
  return size_t(d - dst);
}

// Converts the line ends of the first `len` bytes of the handle in place; `*out` is the new
// length. -1 when the handle cannot grow.
zub_err convert_line_ends_in_handle(char** h, int64_t len, const char* eol, int64_t* out) {
  size_t eol_len = std::strlen(eol);
  auto* copy = static_cast<char*>(sysmem_newptr(size_t(len > 0 ? len : 1)));
  if (!copy) return -1;
  std::memcpy(copy, *h, size_t(len));
  bool after_cr = false;
  zub_err err = -1;
  if (ensure_size(h, len * int64_t(eol_len))) {
    *out = int64_t(convert_line_ends(copy, size_t(len), *h, eol, eol_len, &after_cr));
    err = 0;
  }
  sysmem_freeptr(copy);
  return err;
}

// The line end a set of text flags asks for; null when the text is copied unchanged.
const char* line_end_of(int32_t flags) {
  if (flags & TEXT_LB_LF) return "\n";
  if (flags & TEXT_LB_CR) return "\r";
  if (flags & TEXT_LB_CRLF) return "\r\n";
  if (flags & TEXT_LB_NATIVE) return "\n";
  return nullptr;
}

// Reads the rest of the file into the handle, 4,096 bytes at a time, converting line ends on
// the way when `eol` is set. Answers 0 or -1; `*end` is the length of the text.
zub_err read_chunks(sysfile_handle* fh, char** h, const char* eol, int64_t* end) {
  size_t eol_len = eol ? std::strlen(eol) : 0;
  bool after_cr = false;
  char chunk[kChunk];
  int64_t used = 0;
  for (;;) {
    int64_t got = 0;
    zub_err err = read_64(fh, kChunk, chunk, &got);
    if (err && err != SYSFILE_ERR_EOF) return -1;
    if (got == 0) break;
    // Each input byte may become a whole line end.
    int64_t room = eol ? got * int64_t(std::max<size_t>(eol_len, 1)) : got;
    if (!ensure_size(h, used + room)) return -1;
    if (eol) {
      used += int64_t(convert_line_ends(chunk, size_t(got), *h + used, eol, eol_len, &after_cr));
    } else {
      std::memcpy(*h + used, chunk, size_t(got));
      used += got;
    }
  }
  *end = used;
  return 0;
}

// Settles the character set of the first `len` bytes of the handle and leaves them as UTF-8:
// a UTF-8 text loses its byte-order mark, other character sets are converted; binary data or a
// failed conversion gives -1.
zub_err text_to_utf8(char** h, int64_t* len) {
  if (*len > LONG_MAX) return -1;
  char* text = nullptr;
  long text_len = 0;
  if (zub::hook(&zub::RuntimeServices::sysfile_decodetext)(*h, long(*len), &text, &text_len) != 0)
    return -1;
  zub_err err = -1;
  if (sysmem_resizehandle(h, intptr_t(text_len)) == 0) {
    std::memcpy(*h, text, size_t(text_len));
    *len = text_len;
    err = 0;
  }
  sysmem_freeptr(text);
  return err;
}

// Cuts the handle to the text, with a 0 byte after it when asked.
zub_err finish_text(char** h, int64_t len, bool terminate) {
  if (sysmem_resizehandle(h, intptr_t(len + (terminate ? 1 : 0))) != 0) return -1;
  if (terminate) (*h)[len] = 0;
  return 0;
}

}  // namespace

std::atomic<int16_t> g_zub_file_error{0};

// ---- exported calls ----

zub_err sysfile_read(sysfile_handle* fh, int32_t* count, void* buf) {
  if (!count) return -1;
  if (!valid(fh) || *count < 0) {
    *count = 0;
    return -1;
  }
  int64_t got = 0;
  zub_err err = read_64(fh, *count, buf, &got);
  *count = int32_t(got);
  return err;
}

zub_err sysfile_write(sysfile_handle* fh, int32_t* count, const void* buf) {
  if (!count) return -1;
  if (!valid(fh) || *count < 0) {
    *count = 0;
    return -1;
  }
  int64_t put = 0;
  zub_err err = write_64(fh, *count, buf, &put);
  *count = int32_t(put);
  return err;
}

namespace {

// Tells the system that the bytes just moved at `start` will not be wanted again, so that
// streaming a large file does not push everything else out of the page cache. Advice only:
// a system that ignores it changes nothing.
void drop_cached(const sysfile_handle* fh, int64_t start, int64_t moved) {
  if (moved > 0 && start >= 0) ::posix_fadvise(fh->fork, off_t(start), off_t(moved), POSIX_FADV_DONTNEED);
}

template <class Io>
zub_err nocache(sysfile_handle* fh, int64_t* count, Io io) {
  if (!count) return -1;
  if (!valid(fh) || *count < 0) {
    *count = 0;
    return -1;
  }
  int64_t start = -1;
  const bool file = !is_memory(fh);
  if (file && fork_pos(fh, &start) != 0) start = -1;
  int64_t moved = 0;
  zub_err err = io(*count, &moved);
  if (file) drop_cached(fh, start, moved);
  *count = moved;
  return err;
}

}  // namespace

zub_err sysfile_readnocache_64(sysfile_handle* fh, int64_t* count, void* buf) {
  return nocache(fh, count, [&](int64_t want, int64_t* got) { return read_64(fh, want, buf, got); });
}

zub_err sysfile_writenocache_64(sysfile_handle* fh, int64_t* count, const void* buf) {
  return nocache(fh, count, [&](int64_t want, int64_t* put) { return write_64(fh, want, buf, put); });
}

zub_err sysfile_readnocache(sysfile_handle* fh, int32_t* count, void* buf) {
  if (!count) return -1;
  int64_t n = *count;
  zub_err err = sysfile_readnocache_64(fh, &n, buf);
  *count = int32_t(n);
  return err;
}

zub_err sysfile_writenocache(sysfile_handle* fh, int32_t* count, const void* buf) {
  if (!count) return -1;
  int64_t n = *count;
  zub_err err = sysfile_writenocache_64(fh, &n, buf);
  *count = int32_t(n);
  return err;
}

zub_err sysfile_geteof_64(sysfile_handle* fh, int64_t* size) {
  if (!size) return -1;
  *size = 0;
  if (!valid(fh)) return -1;
  if (is_memory(fh) || is_window(fh)) {
    *size = fh->length;
    return 0;
  }
  return fork_size(fh, size);
}

zub_err sysfile_seteof_64(sysfile_handle* fh, int64_t size) {
  if (!valid(fh) || size < 0) return -1;
  if (is_memory(fh)) {
    if (mem_size(fh) - fh->window_start < size) return -1;
    fh->length = size;
    if (fh->position > size) fh->position = size;
    return 0;
  }
  // A window stands for part of a larger file (an entry of a collective): it is read-only, and
  // cutting the file beneath it would destroy the rest.
  if (is_window(fh)) return -1;
  if (::ftruncate(fh->fork, off_t(size)) != 0) return zub::sysfile_oserror(errno);
  return 0;
}

zub_err sysfile_getpos_64(sysfile_handle* fh, int64_t* pos) {
  if (!pos) return -1;
  *pos = 0;
  if (!valid(fh)) return -1;
  if (is_memory(fh)) {
    *pos = fh->position;
    return 0;
  }
  int64_t p = 0;
  if (zub_err err = fork_pos(fh, &p)) return err;
  *pos = is_window(fh) ? p - fh->window_start : p;
  return 0;
}

zub_err sysfile_setpos_64(sysfile_handle* fh, int32_t mode, int64_t offset) {
  if (!valid(fh)) return -1;
  if (mode != SYSFILE_FROMSTART && mode != SYSFILE_FROMLEOF && mode != SYSFILE_FROMMARK) return 0;
  if (!is_memory(fh) && !is_window(fh)) {
    static const int whence[] = {0, SEEK_SET, SEEK_END, SEEK_CUR};
    if (::lseek(fh->fork, off_t(offset), whence[mode]) < 0) return zub::sysfile_oserror(errno);
    return 0;
  }
  // Memory and windows: absolute positions, kept inside (S, S + L).
  const int64_t s = fh->window_start, l = fh->length;
  int64_t cur = 0;
  if (is_memory(fh)) {
    cur = s + fh->position;
  } else if (zub_err err = fork_pos(fh, &cur)) {
    return err;
  }
  int64_t to;
  switch (mode) {
    case SYSFILE_FROMSTART:
      to = s + std::clamp<int64_t>(offset, 0, l);
      break;
    case SYSFILE_FROMLEOF:
      to = offset < 0 ? s + std::max<int64_t>(0, l + offset) : s + l;
      break;
    default:  // from the mark
      if (cur >= s + l) return 0;
      to = cur + std::clamp<int64_t>(offset, s - cur, s + l - cur);
      break;
  }
  if (is_memory(fh)) {
    fh->position = to - s;
    return 0;
  }
  return fork_seek(fh, to);
}

zub_err sysfile_geteof(sysfile_handle* fh, int32_t* size) {
  if (!size) return -1;
  int64_t v;
  zub_err err = sysfile_geteof_64(fh, &v);
  *size = 0;
  if (err) return err;
  if (v > INT32_MAX) return -1;
  *size = int32_t(v);
  return 0;
}

zub_err sysfile_seteof(sysfile_handle* fh, int32_t size) { return sysfile_seteof_64(fh, size); }

zub_err sysfile_getpos(sysfile_handle* fh, int32_t* pos) {
  if (!pos) return -1;
  int64_t v;
  zub_err err = sysfile_getpos_64(fh, &v);
  *pos = 0;
  if (err) return err;
  if (v > INT32_MAX) return -1;
  *pos = int32_t(v);
  return 0;
}

zub_err sysfile_setpos(sysfile_handle* fh, int32_t mode, int32_t offset) {
  return sysfile_setpos_64(fh, mode, offset);
}

zub_err sysfile_spoolcopy_64(sysfile_handle* src, sysfile_handle* dst, int64_t size) {
  if (!valid(src) || !valid(dst) || size < 0) return -1;
  if (size == 0) {
    if (zub_err err = sysfile_geteof_64(src, &size)) return err;
  }
  char chunk[kChunk];
  int64_t copied = 0;
  while (copied < size) {
    // Never more than was asked: the last chunk stops at the total.
    int64_t got = 0;
    zub_err err = read_64(src, std::min(kChunk, size - copied), chunk, &got);
    if (err && err != SYSFILE_ERR_EOF) return err;
    if (got == 0) break;
    int64_t put = 0;
    if (zub_err werr = write_64(dst, got, chunk, &put)) return werr;
    if (put < got) return -1;  // a memory destination that cannot take more
    copied += got;
  }
  int64_t end;
  if (zub_err err = sysfile_getpos_64(dst, &end)) return err;
  return sysfile_seteof_64(dst, end);
}

zub_err sysfile_spoolcopy(sysfile_handle* src, sysfile_handle* dst, int32_t size) {
  return sysfile_spoolcopy_64(src, dst, size);
}

zub_err sysfile_readtohandle(sysfile_handle* fh, char*** h) {
  if (!h) return -1;
  *h = nullptr;
  int64_t eof, pos;
  if (zub_err err = sysfile_geteof_64(fh, &eof)) return err;
  if (zub_err err = sysfile_getpos_64(fh, &pos)) return err;
  int64_t size = std::max<int64_t>(0, eof - pos);
  if (size > INTPTR_MAX) return -1;
  char** mem = sysmem_newhandle(intptr_t(size));
  if (!mem) return -1;
  sysmem_lockhandle(mem, 1);
  int64_t got = 0;
  zub_err err = read_64(fh, size, *mem, &got);
  sysmem_lockhandle(mem, 0);
  if (err == SYSFILE_ERR_EOF) err = 0;  // the file was shorter than it said: keep what came
  if (err || (got < size && sysmem_resizehandle(mem, intptr_t(got)) != 0)) {
    sysmem_freehandle(mem);
    return err ? err : -1;
  }
  *h = mem;
  return 0;
}

zub_err sysfile_readtoptr(sysfile_handle* fh, char** p) {
  if (!p) return -1;
  *p = nullptr;
  int64_t eof, pos;
  if (zub_err err = sysfile_geteof_64(fh, &eof)) return err;
  if (zub_err err = sysfile_getpos_64(fh, &pos)) return err;
  int64_t size = std::max<int64_t>(0, eof - pos);
  if (uint64_t(size) > SIZE_MAX) return -1;
  // An empty file still gives a block (of one byte), so that success always hands one out.
  auto* mem = static_cast<char*>(sysmem_newptr(size_t(std::max<int64_t>(size, 1))));
  if (!mem) return -1;
  int64_t got = 0;
  zub_err err = read_64(fh, size, mem, &got);
  if (err == SYSFILE_ERR_EOF) err = 0;
  if (err) {
    sysmem_freeptr(mem);
    return err;
  }
  if (got < size && got > 0) {
    char* cut = static_cast<char*>(sysmem_resizeptr(mem, size_t(got)));
    if (cut) mem = cut;
  }
  *p = mem;
  return 0;
}

zub_err sysfile_readtextfile(sysfile_handle* fh, char** h, int32_t maxlen, int32_t flags) {
  if (!fh || !h) return 0;
  if (!valid(fh) || !zub::live_handles().is_live(h)) return -1;
  HandleUnlock unlock(h);
  const bool terminate = (flags & TEXT_NULL_TERMINATE) != 0;
  const bool to_utf8 = (flags & TEXT_ENCODING_UTF8) != 0;
  const char* eol = line_end_of(flags);

  int64_t expect = 0;
  if (sysfile_geteof_64(fh, &expect) != 0 || expect > INT32_MAX) expect = 0;
  if (maxlen > 0 && expect > maxlen) expect = maxlen;
  if (sysmem_resizehandle(h, intptr_t(expect + (terminate ? 1 : 0))) != 0) return -1;

  int64_t len = 0;
  if (!eol || to_utf8) {
    // The raw bytes first: without a line-end bit only as many as expected, else all of them.
    if (!eol) {
      int64_t got = 0;
      zub_err err = read_64(fh, expect, *h, &got);
      if (err && err != SYSFILE_ERR_EOF) return -1;
      len = got;
    } else if (read_chunks(fh, h, nullptr, &len) != 0) {
      return -1;
    }
  }
  if (to_utf8) {
    // The character set is settled on the raw bytes, before line ends are touched: converting
    // the line ends of UTF-16 text byte by byte would break its characters apart.
    if (text_to_utf8(h, &len) != 0) return -1;
    if (eol) {
      int64_t out = 0;
      if (convert_line_ends_in_handle(h, len, eol, &out) != 0) return -1;
      len = out;
    }
  } else if (eol) {
    if (read_chunks(fh, h, eol, &len) != 0) return -1;
  }
  return finish_text(h, len, terminate);
}

zub_err sysfile_writetextfile(sysfile_handle* fh, char** h, int32_t flags) {
  if (!fh || !h) return 0;
  if (!valid(fh) || !zub::live_handles().is_live(h)) return -1;
  int64_t size = sysmem_handlesize(h);
  const char* text = *h;
  if (size > 0 && text[size - 1] == 0) --size;
  const char* eol = line_end_of(flags);
  if (!eol) {
    int64_t put = 0;
    if (write_64(fh, size, text, &put) != 0 || put < size) return -1;
  } else {
    // Converted into a buffer that is written whenever it holds about 4,096 bytes.
    size_t eol_len = std::strlen(eol);
    char out[kChunk + 8];
    size_t used = 0;
    for (int64_t i = 0; i < size; ++i) {
      char c = text[i];
      if (c == '\r' || c == '\n') {
        if (c == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
        std::memcpy(out + used, eol, eol_len);
        used += eol_len;
      } else {
        out[used++] = c;
      }
      if (used >= size_t(kChunk)) {
        int64_t put = 0;
        if (write_64(fh, int64_t(used), out, &put) != 0 || put < int64_t(used)) return -1;
        used = 0;
      }
    }
    if (used > 0) {
      int64_t put = 0;
      if (write_64(fh, int64_t(used), out, &put) != 0 || put < int64_t(used)) return -1;
    }
  }
  // The file ends after the text, also when it was longer before. When the position cannot be
  // told the length is left as it is.
  int64_t end;
  if (zub_err err = sysfile_getpos_64(fh, &end)) return err;
  return sysfile_seteof_64(fh, end);
}

zub_err sysfile_openhandle(char** h, int32_t flags, sysfile_handle** fh) {
  if (!fh) return -1;
  *fh = nullptr;
  if (!h || !zub::live_handles().is_live(h)) return -1;
  sysfile_handle* rec = new_record();
  if (!rec) return -1;
  // Pointer memory has its own constructor: a handle is never read as a pointer block.
  rec->flags = (flags & ~SYSFILE_POINTER) | SYSFILE_EXTERNALMEM;
  rec->memory = h;
  rec->length = sysmem_handlesize(h);
  *fh = rec;
  return 0;
}

zub_err sysfile_openptrsize(char* p, intptr_t size, int32_t flags, sysfile_handle** fh) {
  if (!fh) return -1;
  *fh = nullptr;
  if (flags & SYSFILE_GROWABLE) return -1;  // a plain pointer cannot grow
  if ((!p && size != 0) || size < 0) return -1;
  sysfile_handle* rec = new_record();
  if (!rec) return -1;
  auto** holder = static_cast<char**>(sysmem_newptr(sizeof(char*)));
  if (!holder) {
    free_record(rec);
    return -1;
  }
  *holder = p;
  rec->flags = (flags & ~SYSFILE_EXTERNALMEM) | SYSFILE_POINTER;
  rec->memory = holder;
  rec->length = size;
  rec->capacity = size;
  *fh = rec;
  return 0;
}

zub_err sysfile_subfile_64(sysfile_handle* fh, int64_t start, int64_t length) {
  if (!valid(fh) || start < 0 || length < 0 || start > INT64_MAX - length) return -1;
  fh->flags |= SYSFILE_SUBFILE;
  fh->window_start = start;
  fh->length = length;
  if (is_memory(fh)) {
    fh->position = 0;
    return 0;
  }
  return fork_seek(fh, start);
}

zub_err sysfile_subfile(sysfile_handle* fh, int32_t start, int32_t length) {
  return sysfile_subfile_64(fh, start, length);
}

zub_err sysfile_setobject(sysfile_handle* fh, object* obj) {
  if (!valid(fh)) return -1;
  fh->attached = obj;
  return 0;
}

zub_err sysfile_close(sysfile_handle* fh) {
  if (!valid(fh)) return -1;
  zub_err result = 0;
  if (!is_memory(fh)) {
    // Legacy resource files do not exist here: a descriptor flagged as one is closed as a file.
    if (!(fh->flags & SYSFILE_LEAVEOPEN) && fh->fork >= 0) {
      if (::close(fh->fork) != 0 && errno != EINTR) result = zub::sysfile_oserror(errno);
    }
  } else {
    const int32_t f = fh->flags;
    if (!(f & SYSFILE_UNTOUCHED) && !(f & SYSFILE_RESOURCE)) {
      // Resource memory belongs to a resource map that Linux does not have: it is left alone.
      if (is_pointer(fh)) {
        if (f & SYSFILE_OWNMEM) sysmem_freeptr(mem_data(fh));
      } else {
        if (f & SYSFILE_GROWABLE)
          sysmem_resizehandle(fh->memory, intptr_t(fh->window_start + fh->length));
        if (!(f & SYSFILE_EXTERNALMEM) || (f & SYSFILE_OWNMEM)) sysmem_freehandle(fh->memory);
      }
    }
    // The block that holds a pointer is the handle's own.
    if (is_pointer(fh)) sysmem_freeptr(fh->memory);
  }
  object* attached = fh->attached;
  free_record(fh);
  if (attached) zub::hook(&zub::RuntimeServices::sysfile_closed)(attached);
  return result;
}

// ---- for the path layer ----

zub_err zub::sysfile_openfd(int fd, int32_t flags, sysfile_handle** fh) {
  if (!fh) return -1;
  *fh = nullptr;
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return -1;
  sysfile_handle* rec = new_record();
  if (!rec) return -1;
  rec->fork = fd;
  rec->flags = flags & (SYSFILE_LEAVEOPEN | SYSFILE_RESFILE);
  *fh = rec;
  return 0;
}

bool zub::sysfile_islive(const sysfile_handle* fh) { return valid(fh); }

int16_t zub::sysfile_oserror(int errnum) {
  switch (errnum) {
    case 0:
      return 0;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return SYSFILE_ERR_DISKFULL;
    case ENAMETOOLONG:
    case EILSEQ:
      return SYSFILE_ERR_BADNAME;
    case EINVAL:
    case EISDIR:
      return SYSFILE_ERR_PARAM;
    case EOVERFLOW:
    case ESPIPE:
      return SYSFILE_ERR_POSITION;
    case EMFILE:
    case ENFILE:
      return SYSFILE_ERR_TOOMANYOPEN;
    case ENOENT:
      return SYSFILE_ERR_NOTFOUND;
    case EROFS:
      return SYSFILE_ERR_WRITEPROTECTED;
    case EBUSY:
    case ETXTBSY:
      return SYSFILE_ERR_BUSY;
    case EEXIST:
      return SYSFILE_ERR_DUPLICATE;
    case EBADF:
      return SYSFILE_ERR_BADREF;
    case EACCES:
    case EPERM:
      return SYSFILE_ERR_PERMISSION;
    case ENOMEM:
      return SYSFILE_ERR_MEMFULL;
    case ENOTDIR:
      return SYSFILE_ERR_NOFOLDER;
    default:
      return SYSFILE_ERR_IO;
  }
}
