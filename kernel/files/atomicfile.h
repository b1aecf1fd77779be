// Replacing a file as one step: the one writer every document, preference, log and other file
// Zub replaces goes through. The new bytes go into a private temporary file in the same folder,
// which is flushed to the disk and then renamed over the old file; on any failure the temporary
// file is removed and the old file stays as it was. A reader (or a later run after a crash or a
// power loss) sees either the whole old file or the whole new one, never a mix, and never the
// tail of a longer old file behind a shorter new one.
//
// A replaced file keeps its permissions; a new one gets the usual mode of new files (0666 less
// the process's umask, which is never changed, so files made by other threads meanwhile keep
// theirs).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zub {

// Writes `size` bytes of `data` as the file `name` in the folder with the path id: 0, or a
// negative error code (-1 when the folder or name cannot be resolved, else -errno of the failing
// call). `name` must be one plain file name.
int16_t atomicfile_write(int16_t path, const char* name, const char* data, size_t size);
// The same for a file given by its absolute system path.
int16_t atomicfile_write_system(const std::string& fullpath, const char* data, size_t size);
// The same with the bytes written by `fill` into the temporary file's descriptor (positioned at
// its start): `fill` answers 0, or the errno of what failed. It may also set the file's mode and
// dates.
int16_t atomicfile_replace_system(const std::string& fullpath, const std::function<int(int fd)>& fill);
// Writes all `size` bytes to the descriptor through the replaceable write call: 0 or an errno.
int atomicfile_writeall(int fd, const char* data, size_t size);

// The system calls the writer makes, replaceable so that tests can make a write fail half-way or
// stop the process in the middle of one. A null entry is the system's own call.
struct AtomicFileCalls {
  ssize_t (*write)(int fd, const void* buf, size_t count);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
AtomicFileCalls& atomicfile_calls();

}  // namespace zub
