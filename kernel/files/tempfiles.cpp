/*
 * Gives the process a private, locked temporary folder, makes names and copies in it, and keeps
 * the list of files to delete later. pathobject_tempfolder does the work: the first call of a run
 * also sweeps leftovers, then make_own creates and locks a sub-folder whose id later calls hand
 * out again. The naming and copying calls reach it through path_tempfolder. One TempState under
 * one mutex holds the shared state; the mutex is not recursive, so code that holds it must not
 * call a function that takes it.
 */
#include "kernel/files/tempfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/files/appfolders.h"
#include "kernel/files/fileops.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/fileref.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysfile.h"
#include "platform/folderref.h"

namespace {

// A sub-folder without a lock file is being made by a process that has not locked it yet;
// only one older than this is taken for the leftover of a process that ended while making it.
constexpr time_t kUnlockedGrace = 60;

struct TempRecord {
  std::string name;
  int16_t path;
};

struct TempState {
  std::mutex lock;
  bool made = false;  // the first use of this run happened
  int16_t own = 0;    // this process's sub-folder
  std::string own_path;
  // Stays open while the folder is in use: closing it drops the flock, and another instance's
  // sweep could then delete the folder.
  int lockfd = -1;
  std::vector<TempRecord> files;
};

// Never deleted, so a call made while static objects are being destroyed still finds a live mutex
// and list.
TempState& temp() {
  static TempState* t = new TempState;
  return *t;
}

bool folder_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Deletes what earlier runs left in the folder: sub-folders whose lock is free (or that never
// got one and are old), and loose files.
void tempfiles_sweep(int16_t top, const std::string& top_path) {
  DIR* dir = ::opendir(top_path.c_str());
  if (!dir) return;
  std::vector<std::string> gone;
  std::vector<int> held;  // locks taken on folders about to go, let go once they are gone
  while (dirent* e = ::readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    std::string full = top_path + "/" + e->d_name;
    struct stat st;
    // lstat does not follow links, so a link to a folder counts as a loose file and only the link
    // is removed.
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      ::unlink(full.c_str());
      continue;
    }
    std::string lockfile = full + "/" + zub::TEMP_LOCK_NAME;
    // No O_CREAT here: a missing lock file must show as ENOENT, which the age test below relies
    // on.
    int fd = ::open(lockfile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        gone.push_back(e->d_name);
        held.push_back(fd);
      } else {
        ::close(fd);  // another instance runs: its files stay
      }
    } else if (errno == ENOENT && st.st_mtime + kUnlockedGrace < ::time(nullptr)) {
      // A folder changed at second 1000 is taken from 1061 on; at 1060 its maker may still be
      // about to lock it.
      gone.push_back(e->d_name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : gone) path_deletefolder(top, name.c_str());
  for (int fd : held) ::close(fd);
}

// Makes this process's sub-folder and locks it: its id, or 0.
int16_t make_own(TempState& t, const std::string& top_path) {
  // mkdtemp replaces the six X in place, so templ then holds the real path, such as "p812-a1B2c3"
  // for process 812.
  std::string templ = top_path + "/p" + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(templ.data())) return 0;
  std::string lockfile = templ + "/" + zub::TEMP_LOCK_NAME;
  int fd = ::open(lockfile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // The lock can already be taken when another instance's sweep opens the new file first; the
  // folder is then given up.
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    ::unlink(lockfile.c_str());
    ::rmdir(templ.c_str());
    return 0;
  }
  zub::platform::ItemRef ref;
  if (zub::platform::ref_from_path(templ.c_str(), true, &ref) != 0) {
    ::close(fd);
    return 0;
  }
  int16_t id = zub::path_register(ref);
  if (!id) {
    ::close(fd);
    return 0;
  }
  // A descriptor is still open here when the earlier folder vanished during the run. The state
  // changes only from this point, so a failed attempt leaves the old values.
  if (t.lockfd >= 0) ::close(t.lockfd);
  t.lockfd = fd;
  t.own = id;
  t.own_path = templ;
  return id;
}

}  // namespace

int16_t pathobject_tempfolder(pathobject* out) {
  TempState& t = temp();
  std::lock_guard<std::mutex> hold(t.lock);
  const bool fresh = !t.made;
  t.made = true;
  // The folder can be deleted from outside during a run; a new sub-folder is then made below,
  // without another sweep.
  if (t.own && folder_exists(t.own_path)) return zub::path_copy(t.own, out) ? 0 : -1;
  int16_t parent = 0;
  if (int16_t err = preferences_path("", 1, &parent)) return err;
  std::string identifier = zub::composed(zub::main_bundle_identifier().c_str());
  if (identifier.empty()) identifier = "Hubbixorific";
  std::string name = "temp-" + zub::temp_tail(identifier);
  int16_t top = 0;
  if (path_createfolder(parent, name.c_str(), &top) != 0) return -1;
  char top_path[MAX_PATH_CHARS * 2];
  if (!zub::path_syspath(top, top_path, sizeof top_path)) return -1;
  if (fresh) tempfiles_sweep(top, top_path);
  if (!make_own(t, top_path)) return -1;
  return zub::path_copy(t.own, out) ? 0 : -1;
}

int16_t path_tempfolder(void) {
  pathobject folder;
  if (pathobject_tempfolder(&folder) != 0) return 0;
  return folder.id;
}

// Leading dots of the suffix are dropped and one is put back, so "wav" and ".wav" give the same
// ending. Callers must test the folder id for 0, since the result does not show a missing folder.
int16_t path_tempfilename(const char* suffix, char* outname, int16_t* outpath) {
  int16_t folder = path_tempfolder();
  if (outpath) *outpath = folder;
  if (!outname) return 0;
  const char* rest = suffix ? suffix : "";
  while (*rest == '.') ++rest;
  // A file name holds at most 255 bytes: a longer suffix is cut.
  char made[256];
  std::snprintf(made, sizeof made, "%s.%s", symbol_unique()->name, rest);
  std::snprintf(outname, MAX_FILENAME_CHARS, "%s", made);
  return 0;
}

int16_t path_copytotempfile(int16_t path, const char* name, int16_t* outpath, char* outname) {
  if (outpath) *outpath = 0;
  if (outname) *outname = 0;
  if (!name) return -1;
  const char* dot = std::strrchr(name, '.');
  char made[MAX_FILENAME_CHARS];
  int16_t folder = 0;
  path_tempfilename(dot ? dot : "", made, &folder);
  // Both outputs are filled before the copy is tried, so after -1 they may name a file that does
  // not exist.
  if (outpath) *outpath = folder;
  if (outname) std::snprintf(outname, MAX_FILENAME_CHARS, "%s", made);
  if (!folder) return -1;
  uint32_t type = 0;
  getfiletype(name, path, &type);
  sysfile_handle* src = nullptr;
  sysfile_handle* dst = nullptr;
  if (path_opensysfile(name, path, &src, PATH_READ_PERM) != 0 || !src) return -1;
  if (path_createsysfile(made, folder, type, &dst) != 0 || !dst) {
    sysfile_close(src);
    return -1;
  }
  zub_err err = sysfile_spoolcopy(src, dst, 0);
  sysfile_close(src);
  sysfile_close(dst);
  // Registered even when the copying failed, so that a partial file is deleted as well.
  path_appendtempfile(folder, made);
  return err == ERR_NONE ? 0 : -1;
}

void path_appendtempfile(int16_t path, const char* name) {
  if (!name) return;
  TempState& t = temp();
  std::lock_guard<std::mutex> hold(t.lock);
  t.files.push_back(TempRecord{std::string(name, strnlen(name, 255)), path});
}

void path_deletetempfiles(void) {
  std::vector<TempRecord> files;
  {
    TempState& t = temp();
    std::lock_guard<std::mutex> hold(t.lock);
    // The list is taken out under the lock and worked through without it, so slow deletions block
    // no other caller and a second call finds nothing left.
    files.swap(t.files);
  }
  for (const TempRecord& r : files) path_deletefile(r.name.c_str(), r.path);
}

namespace zub {

// "com.example.editor" gives "editor"; without a dot the whole text is the tail. UTF-8
// continuation bytes are not counted, and cut19 is the byte where the 20th character starts, so no
// character is split: 21 two-byte characters are cut from 42 bytes to 38, while 20 characters stay
// whole.
std::string temp_tail(const std::string& identifier) {
  size_t dot = identifier.find_last_of('.');
  std::string tail = dot == std::string::npos ? identifier : identifier.substr(dot + 1);
  // Counted in characters, not bytes.
  size_t chars = 0;
  size_t cut19 = tail.size();
  for (size_t i = 0; i < tail.size(); ++i) {
    if ((static_cast<unsigned char>(tail[i]) & 0xC0) == 0x80) continue;
    if (chars == 19) cut19 = i;
    ++chars;
  }
  if (chars >= 21) tail.resize(cut19);
  return tail;
}

// Closing the descriptor releases the lock, so the next first use may sweep the old sub-folder.
// The files registered for deletion stay on the list.
void tempfolder_reset() {
  TempState& t = temp();
  std::lock_guard<std::mutex> hold(t.lock);
  if (t.lockfd >= 0) ::close(t.lockfd);
  t.lockfd = -1;
  t.made = false;
  t.own = 0;
  t.own_path.clear();
}

int16_t tempfolder_current() {
  TempState& t = temp();
  std::lock_guard<std::mutex> hold(t.lock);
  return t.own;
}

size_t tempfiles_registered() {
  TempState& t = temp();
  std::lock_guard<std::mutex> hold(t.lock);
  return t.files.size();
}

}  // namespace zub
