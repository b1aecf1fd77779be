// Replacing a settings file as one step. The new text goes into a private temporary file in the
// same folder, which is flushed to the disk and then renamed over the old file; on any failure
// the temporary file is removed and the old file stays as it was. A reader (or a later run after
// a crash or a power loss) sees either the whole old file or the whole new one, never a mix.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zub {

// Writes `size` bytes of `data` as the file `name` in the folder with the path id: 0, or a
// negative error code (-1 when the folder or name cannot be resolved, else -errno of the failing
// call). `name` must be one plain file name.
int16_t atomicfile_write(int16_t path, const char* name, const char* data, size_t size);
// The same for a file given by its absolute system path.
int16_t atomicfile_write_system(const std::string& fullpath, const char* data, size_t size);

// The system calls the writer makes, replaceable so that tests can make a write fail half-way or
// stop the process in the middle of one. A null entry is the system's own call.
struct AtomicFileCalls {
  ssize_t (*write)(int fd, const void* buf, size_t count);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
AtomicFileCalls& atomicfile_calls();

}  // namespace zub
