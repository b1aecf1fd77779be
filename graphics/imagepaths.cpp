/*
 * Opens, reads, writes and deletes files named by a name and a path id, passing the work to the
 * path and sysfile calls. Reading and writing move data in bounded chunks, and one success flag
 * carries the first error through to the result. No state is kept between calls.
 */
#include "graphics/imagepaths.h"

#include <algorithm>

#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/services.h"
#include "kernel/system/sysfile.h"

namespace zub::gfx {

bool image_path_of_file(const char* name, int16_t path, std::string* out) {
  char buf[MAX_PATH_CHARS];
  buf[0] = 0;
  if (!name || path_topathname(path, name, buf) != 0) return false;
  buf[MAX_PATH_CHARS - 1] = 0;
  *out = buf;
  return !out->empty();
}

bool image_read_file(const char* name, int16_t path, size_t limit, std::vector<uint8_t>* out) {
  sysfile_handle* fh = nullptr;
  if (!name || path_opensysfile(name, path, &fh, 1) != 0 || !fh) return false;
  int64_t size = 0;
  // The limit is checked before the buffer is sized, so an oversized file costs no memory. An
  // empty file succeeds with an empty vector.
  bool ok = sysfile_geteof_64(fh, &size) == 0 && size >= 0 && uint64_t(size) <= limit;
  if (ok) {
    out->resize(size_t(size));
    size_t done = 0;
    while (ok && done < out->size()) {
      int32_t count = int32_t(std::min<size_t>(out->size() - done, 1 << 20));
      // The call puts the number of bytes read in count; zero counts as failure, or a file that
      // ends early would loop forever.
      ok = sysfile_read(fh, &count, out->data() + done) == 0 && count > 0;
      done += size_t(count > 0 ? count : 0);
    }
  }
  sysfile_close(fh);
  if (!ok) out->clear();
  return ok;
}

bool image_write_file(const char* name, int16_t path, uint32_t type, const void* data,
                      size_t size) {
  if (!name) return false;
  path_deletefile(name, path);  // a new file, not the old one rewritten in place
  sysfile_handle* fh = nullptr;
  if (path_createsysfile(name, path, type, &fh) != 0 || !fh) return false;
  bool ok = sysfile_seteof_64(fh, 0) == 0;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (ok && done < size) {
    // Written in buffers of 32 kB.
    int32_t count = int32_t(std::min<size_t>(size - done, 32768));
    ok = sysfile_write(fh, &count, p + done) == 0 && count > 0;
    done += size_t(count > 0 ? count : 0);
  }
  // The close comes first in the condition so that it runs even after a failed write; its own
  // error also makes the result false.
  ok = sysfile_close(fh) == 0 && ok;
  return ok;
}

int16_t image_copytotempfile(int16_t path, const char* name, int16_t* outpath, char* outname) {
  return zub::hook(&zub::FileServices::path_copytotempfile)(path, name, outpath, outname);
}

void image_deletefile(const char* name, int16_t path) {
  path_deletefile(name, path);
}

int32_t image_fileformat_flags(const char* name) {
  return name ? fileformat_getflags(name) : 0;
}

}  // namespace zub::gfx
