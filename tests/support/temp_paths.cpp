/*
 * Makes a unique temporary folder, registers it in the path table and makes it the default path;
 * the destructor undoes the default and deletes the folder. The file helpers work on absolute
 * system paths and do not go through the path table.
 */
#include "tests/support/temp_paths.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "kernel/files/pathlists.h"
#include "kernel/files/pathtable.h"
#include "platform/folderref.h"

namespace zub::test {

namespace {

// A non-zero answer stops the walk, so the first entry that cannot be removed ends the clean-up.
int remove_entry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

}  // namespace

TempPaths::TempPaths() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zub-paths-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("TempPaths: cannot make a folder");
  // Resolves symbolic links in the temporary directory's own path; if that fails, the unresolved
  // name is used.
  char* real = ::realpath(templ.c_str(), nullptr);
  folder_ = real ? real : templ;
  std::free(real);
  platform::ItemRef ref;
  if (platform::ref_from_path(folder_.c_str(), true, &ref) != 0 || !(id_ = path_fromfsref(&ref)))
    throw std::runtime_error("TempPaths: cannot register the folder");
  previous_ = path_getdefault();
  path_setdefault(id_, 0);
}

TempPaths::~TempPaths() {
  // A negative id is taken as an earlier default folder to put back; otherwise the default list is
  // emptied.
  if (previous_ < 0) path_setdefault(previous_, 0);
  else zub::pathlist_clear(PATHLIST_DEFAULT);
  // Depth first, never following a symbolic link out of the folder.
  ::nftw(folder_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempPaths::path(const std::string& name) const { return folder_ + "/" + name; }

void TempPaths::write(const std::string& name, const std::string& bytes) const {
  FILE* f = std::fopen(path(name).c_str(), "wb");
  if (!f) throw std::runtime_error("TempPaths: cannot write " + name);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A file that cannot be opened reads as empty, so use exists() to tell the two apart.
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
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return ::lstat(path(name).c_str(), &st) == 0;
}

// Makes each step in turn: "a/b" creates "a", then "a/b". Results are ignored, so folders that
// already exist do no harm.
std::string TempPaths::mkdir(const std::string& name) const {
  std::string full = folder_;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t end = name.find('/', pos);
    if (end == std::string::npos) end = name.size();
    full.append("/").append(name, pos, end - pos);
    ::mkdir(full.c_str(), 0777);
    pos = end + 1;
  }
  return full;
}

}  // namespace zub::test
