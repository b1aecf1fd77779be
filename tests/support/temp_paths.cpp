#include "tests/support/temp_paths.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "kernel/system/sysfile.h"

namespace zub::test {

namespace {

std::atomic<TempPaths*> g_current{nullptr};

int16_t done(int16_t err) {
  g_zub_file_error.store(err);
  return err;
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

}  // namespace

TempPaths::TempPaths() : previous_(file_services()) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zub-paths-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("TempPaths: cannot make a folder");
  folder_ = templ;
  FileServices& s = file_services();
  s.path_opensysfile = &TempPaths::opensysfile;
  s.path_createsysfile = &TempPaths::createsysfile;
  s.path_setexistingfile = &TempPaths::setexistingfile;
  s.path_overwritefile = &TempPaths::overwritefile;
  s.path_deletefile = &TempPaths::deletefile;
  s.path_topathname = &TempPaths::topathname;
  s.path_toabsolutesystempath = &TempPaths::toabsolutesystempath;
  s.path_getdefault = &TempPaths::getdefault;
  g_current.store(this);
}

TempPaths::~TempPaths() {
  file_services() = previous_;
  g_current.store(nullptr);
  // Depth first, never following a symbolic link out of the folder.
  ::nftw(folder_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

TempPaths* TempPaths::current() { return g_current.load(); }

std::string TempPaths::path(const std::string& name) const { return folder_ + "/" + name; }

void TempPaths::write(const std::string& name, const std::string& bytes) const {
  FILE* f = std::fopen(path(name).c_str(), "wb");
  if (!f) throw std::runtime_error("TempPaths: cannot write " + name);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string TempPaths::read(const std::string& name) const {
  FILE* f = std::fopen(path(name).c_str(), "rb");
  if (!f) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

bool TempPaths::exists(const std::string& name) const {
  struct stat st;
  return ::lstat(path(name).c_str(), &st) == 0;
}

int16_t TempPaths::resolve(const char* name, int16_t path, std::string* out) const {
  if (path != 0 && path != kFolderId) return -1;  // only the one folder exists here
  if (!name || !*name || name[0] == '/') return SYSFILE_ERR_BADNAME;
  // No step may climb out of the folder.
  for (const char* p = name; *p;) {
    const char* slash = std::strchr(p, '/');
    size_t len = slash ? size_t(slash - p) : std::strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return SYSFILE_ERR_BADNAME;
    p += len;
    if (*p == '/') ++p;
  }
  *out = folder_ + "/" + name;
  return 0;
}

int16_t TempPaths::opensysfile(const char* name, int16_t path, sysfile_handle** fh,
                               int16_t perm) {
  if (fh) *fh = nullptr;
  TempPaths* self = current();
  if (!self || !fh) return done(-1);
  std::string full;
  if (int16_t err = self->resolve(name, path, &full)) return done(err);
  int mode = perm == 1 ? O_RDONLY : perm == 2 ? O_WRONLY : perm == 3 ? O_RDWR : -1;
  if (mode < 0) return done(SYSFILE_ERR_PARAM);
  int fd = ::open(full.c_str(), mode | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return done(sysfile_oserror(errno));
  if (sysfile_openfd(fd, 0, fh) != 0) {
    ::close(fd);
    return done(SYSFILE_ERR_MEMFULL);
  }
  return done(0);
}

int16_t TempPaths::createsysfile(const char* name, int16_t path, uint32_t type,
                                 sysfile_handle** fh) {
  if (fh) *fh = nullptr;
  TempPaths* self = current();
  if (!self || !fh) return done(-1);
  std::string full;
  if (int16_t err = self->resolve(name, path, &full)) return done(err);
  // An existing file is opened as it is: the writer sets its end.
  int fd = ::open(full.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return done(sysfile_oserror(errno));
  if (sysfile_openfd(fd, 0, fh) != 0) {
    ::close(fd);
    return done(SYSFILE_ERR_MEMFULL);
  }
  self->last_type_ = type;
  return done(0);
}

int16_t TempPaths::setexistingfile(const char* name, int16_t) {
  TempPaths* self = current();
  if (self) self->existing_ = name ? name : "";
  return 0;
}

int16_t TempPaths::overwritefile(const char* tmpname, int16_t path, const char* dstname,
                                 uint32_t type) {
  if (tmpname && dstname && std::strcmp(tmpname, dstname) == 0) return done(0);
  sysfile_handle* src = nullptr;
  sysfile_handle* dst = nullptr;
  if (int16_t err = opensysfile(tmpname, path, &src, 1)) return err;
  int16_t err = createsysfile(dstname, path, type, &dst);
  if (!err) err = int16_t(sysfile_seteof(dst, 0));
  if (!err) err = int16_t(sysfile_spoolcopy(src, dst, 0));
  sysfile_close(src);
  if (dst) sysfile_close(dst);
  return done(err);
}

int16_t TempPaths::deletefile(const char* name, int16_t path) {
  TempPaths* self = current();
  if (!self) return done(-1);
  std::string full;
  if (int16_t err = self->resolve(name, path, &full)) return done(err);
  if (::unlink(full.c_str()) == 0) return done(0);
  if ((errno == EISDIR || errno == EPERM) && ::rmdir(full.c_str()) == 0) return done(0);
  return done(sysfile_oserror(errno));
}

int16_t TempPaths::full_path(int16_t path, const char* name, char* out, bool must_exist) {
  if (out) *out = 0;
  TempPaths* self = current();
  if (!self || !out) return -1;
  std::string full = self->folder_;
  if (name && *name) {
    if (self->resolve(name, path, &full) != 0) return -1;
  } else if (path != 0 && path != kFolderId) {
    return -1;
  }
  struct stat st;
  if (must_exist && ::lstat(full.c_str(), &st) != 0) return -1;
  if (full.size() >= kPathChars) return -1;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return 0;
}

int16_t TempPaths::topathname(int16_t path, const char* name, char* out) {
  return full_path(path, name, out, true);  // names only what exists
}

int16_t TempPaths::toabsolutesystempath(int16_t path, const char* name, char* out) {
  return full_path(path, name, out, false);
}

int16_t TempPaths::getdefault() { return 0; }

}  // namespace zub::test
