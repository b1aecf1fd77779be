#include "kernel/files/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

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

// A new, empty temporary file beside the target: a hidden name never taken for a document, on
// the same file system so that the rename replaces the old file in one step. Made with the mode
// of new files (the process's umask applies by itself); -1 with errno set when none can be made.
int make_temporary(const std::string& folder, const std::string& base, std::string* name) {
  static std::atomic<uint32_t> serial{0};
  for (int attempt = 0; attempt < 64; ++attempt) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.%09ld", int(::getpid()),
                  unsigned(serial.fetch_add(1)), long(now.tv_nsec));
    *name = folder + "/." + base + suffix;
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

AtomicFileCalls& atomicfile_calls() {
  static AtomicFileCalls calls{};
  return calls;
}

int atomicfile_writeall(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = do_write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno ? errno : EIO;
    }
    if (n == 0) return ENOSPC;
    done += size_t(n);
  }
  return 0;
}

int16_t atomicfile_replace_system(const std::string& fullpath,
                                  const std::function<int(int fd)>& fill) {
  if (fullpath.empty() || !fill) return -1;
  const size_t slash = fullpath.rfind('/');
  if (slash == std::string::npos || slash + 1 >= fullpath.size()) return -1;
  const std::string folder = fullpath.substr(0, slash);
  const std::string base = fullpath.substr(slash + 1);
  std::string temp;
  const int fd = make_temporary(folder, base, &temp);
  if (fd < 0) return fail(errno);
  // A file that is replaced keeps its permissions.
  struct stat old;
  if (::stat(fullpath.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

  int err = fill(fd);
  if (!err && do_fsync(fd) != 0) err = errno ? errno : EIO;
  if (::close(fd) != 0 && !err) err = errno ? errno : EIO;
  if (!err && do_rename(temp.c_str(), fullpath.c_str()) != 0) err = errno ? errno : EIO;
  if (err) {
    ::unlink(temp.c_str());
    return fail(err);
  }
  sync_folder(folder);
  return 0;
}

int16_t atomicfile_write_system(const std::string& fullpath, const char* data, size_t size) {
  if (size && !data) return -1;
  return atomicfile_replace_system(fullpath,
                                   [&](int fd) { return atomicfile_writeall(fd, data, size); });
}

int16_t atomicfile_write(int16_t path, const char* name, const char* data, size_t size) {
  if (!name || !*name || std::strchr(name, '/')) return -1;
  char full[SYSTEM_PATH_CHARS];
  if (path_toabsolutesystempath(path, name, full) != 0 || !full[0]) return -1;
  return atomicfile_write_system(full, data, size);
}

}  // namespace zub
