#include "kernel/files/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel/files/potentialnames.h"

namespace zub {

namespace {

ssize_t do_write(int fd, const void* buf, size_t n) {
  auto fn = atomicfile_calls().write;
  return fn ? fn(fd, buf, n) : ::write(fd, buf, n);
}
int do_fsync(int fd) {
  auto fn = atomicfile_calls().fsync;
  return fn ? fn(fd) : ::fsync(fd);
}
int do_rename(const char* from, const char* to) {
  auto fn = atomicfile_calls().rename;
  return fn ? fn(from, to) : ::rename(from, to);
}

int16_t fail(int err) {
  if (err <= 0) err = EIO;
  return int16_t(-(err > 32000 ? 32000 : err));
}

// Makes the folder's entry of the renamed file durable too; a folder that cannot be opened or
// flushed (some file systems refuse) leaves the file written all the same.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  do_fsync(fd);
  ::close(fd);
}

}  // namespace

AtomicFileCalls& atomicfile_calls() {
  static AtomicFileCalls calls{};
  return calls;
}

int16_t atomicfile_write_system(const std::string& fullpath, const char* data, size_t size) {
  if (fullpath.empty() || (size && !data)) return -1;
  const size_t slash = fullpath.rfind('/');
  if (slash == std::string::npos || slash + 1 >= fullpath.size()) return -1;
  const std::string folder = fullpath.substr(0, slash);
  const std::string base = fullpath.substr(slash + 1);
  // A hidden name beside the file: never taken for a settings file, and on the same file system,
  // so that the rename replaces the old file in one step.
  std::string pattern = folder + "/." + base + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);
  // mkostemp makes the file readable by its owner only; a settings file gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  int err = 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = do_write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno ? errno : EIO;
      break;
    }
    if (n == 0) {
      err = ENOSPC;
      break;
    }
    done += size_t(n);
  }
  if (!err && do_fsync(fd) != 0) err = errno ? errno : EIO;
  if (::close(fd) != 0 && !err) err = errno ? errno : EIO;
  if (!err && do_rename(temp.data(), fullpath.c_str()) != 0) err = errno ? errno : EIO;
  if (err) {
    ::unlink(temp.data());
    return fail(err);
  }
  sync_folder(folder);
  return 0;
}

int16_t atomicfile_write(int16_t path, const char* name, const char* data, size_t size) {
  if (!name || !*name || std::strchr(name, '/')) return -1;
  char full[SYSTEM_PATH_CHARS];
  if (path_toabsolutesystempath(path, name, full) != 0 || !full[0]) return -1;
  return atomicfile_write_system(full, data, size);
}

}  // namespace zub
