/*
 * Opens, creates, copies, moves, renames and deletes files and folders named by a folder id and a
 * name. A call turns the id into a folder reference, opens that folder and works on entries
 * relative to its descriptor. Copies and overwrites are first written under a temporary name in
 * the destination folder and then moved into place, while folder copies go entry by entry through
 * path_copyfile. The calls that open, create or overwrite files also record their result in
 * g_zub_file_error, and folders that are made, moved or removed are reported to the path table.
 */
#include "kernel/files/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kernel/files/filetypes.h"
#include "kernel/files/fileref.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/potentialnames.h"
#include "kernel/files/filehooks.h"
#include "kernel/system/post.h"
#include "kernel/system/sysfile.h"
#include "platform/userfolders.h"

namespace {

namespace platform = zub::platform;
using platform::ItemInfo;
using platform::ItemRef;

constexpr int kDeepest = 512;  // folder levels a copy or a delete walks at most

// Records the result, success included, and passes it on, so a return can do both in one
// expression.
int16_t done(int16_t err) {
  g_zub_file_error.store(err);
  return err;
}

int16_t os_error(int err) { return zub::sysfile_oserror(err); }

// The remembered file whose dates a new file takes.
struct Existing {
  // Guards the name and the path together, so a reader can't pair one file's name with another's
  // folder.
  std::mutex lock;
  std::string name;
  int16_t path = 0;
};
// Allocated once and left alive at exit, so its lock stays usable during shutdown.
Existing& existing() {
  static Existing* e = new Existing;
  return *e;
}

// An open descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice, and the second close could hit a file opened in
  // between under the same number.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives the descriptor up to a new owner such as fdopendir; the destructor then has nothing to
  // close.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

int open_folder_fd(const char* path) {
  return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The descriptor belongs to the caller, or is -1 with errno set by open.
int open_folder_fd(const ItemRef& folder) {
  std::string path = platform::full_path(folder);
  return open_folder_fd(path.c_str());
}

// A name no other entry of the folder has, for a copy being written.
std::string temporary_name(int dirfd, const char* base) {
  static std::atomic<uint32_t> counter{0};
  for (int tries = 0; tries < 100; ++tries) {
    // The longest result fits: 5 characters of prefix, 20 of the base, two dashes, up to 11 for
    // the process id and 10 for the counter make 48, plus the terminator.
    char name[64];
    std::snprintf(name, sizeof name, ".zub-%.20s-%d-%u", base, int(::getpid()),
                  unsigned(counter.fetch_add(1)));
    for (char* p = name; *p; ++p)
      if (*p == '/') *p = '_';
    struct stat st;
    // Only ENOENT shows that the name is free; another error, such as a folder that can't be
    // searched, does not count.
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return name;
  }
  return {};
}

// Removes an entry and everything below it, never following a symbolic link; folders that go
// leave the path table's identity index.
bool remove_tree(int parent, const char* name, int depth) {
  ItemInfo info;
  if (platform::stat_at(parent, name, false, &info) != 0) return errno == ENOENT;
  if (!info.is_dir()) return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
  if (depth > kDeepest) return false;
  // O_NOFOLLOW makes the open fail if the entry has turned into a link since the stat above, so
  // the walk stays inside the tree.
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    // A folder the owner shut: open it up so that its contents can go.
    ::fchmodat(parent, name, (info.mode & 07777) | S_IRWXU, 0);
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  bool ok = true;
  // If the folder can't be opened its contents stay, and the removal below succeeds just when it
  // is empty.
  if (fd >= 0) {
    DIR* d = ::fdopendir(fd);
    // On success the stream owns fd and closedir closes it; on failure it is still ours to close.
    if (!d) {
      ::close(fd);
      return false;
    }
    while (dirent* e = ::readdir(d)) {
      // Following "." or ".." would walk the folder itself or its parent.
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      // The recursive call stands before ok in the expression, so the remaining entries are still
      // removed after one has failed.
      ok = remove_tree(::dirfd(d), e->d_name, depth + 1) && ok;
    }
    ::closedir(d);
  }
  zub::path_forget(info.id);
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
  return ok;
}

bool copy_tree(int srcdir, const char* srcname, int dstdir, const char* dstname, int depth);

// Copies from the current positions of both descriptors to the end of the input, by
// copy_file_range where the system allows it and through a buffer otherwise.
bool copy_bytes(int in, int out) {
  for (;;) {
    // The null offsets make the call move the file positions themselves. If it stops being usable
    // partway, the loop below carries on from the same place.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    // These errors mean that the call does not work for this pair of files, not that the data is
    // bad, so plain reads and writes get a try.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take less than it was given: with 65536 bytes read and 40000 written, the next
    // round sends the remaining 25536.
    for (ssize_t done_bytes = 0; done_bytes < n;) {
      ssize_t w = ::write(out, buf + done_bytes, size_t(n - done_bytes));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done_bytes += w;
    }
  }
}

// Copies one entry (a file, a symbolic link as itself, or a folder with everything in it) to a
// new entry of the destination folder, keeping the permissions and the dates.
bool copy_tree(int srcdir, const char* srcname, int dstdir, const char* dstname, int depth) {
  struct stat st;
  if (::fstatat(srcdir, srcname, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // Read before the source is opened, as reading it can change its access date.
  timespec times[2] = {st.st_atim, st.st_mtim};
  if (S_ISLNK(st.st_mode)) {
    // One byte more than the reported length, so that a full buffer shows a target that has grown:
    // for a length of 12 the buffer holds 13, and a result of 13 is refused because it may be cut.
    // Links that report no length get 256 bytes.
    std::string target(size_t(st.st_size > 0 ? st.st_size : 255) + 1, 0);
    ssize_t n = ::readlinkat(srcdir, srcname, target.data(), target.size());
    if (n < 0 || size_t(n) >= target.size()) return false;
    target.resize(size_t(n));
    if (::symlinkat(target.c_str(), dstdir, dstname) != 0) return false;
    ::utimensat(dstdir, dstname, times, AT_SYMLINK_NOFOLLOW);
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    Fd in(::openat(srcdir, srcname, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.ok()) return false;
    // The mode given here is reduced by the process's umask; the fchmod after the copy sets the
    // exact bits. The dates also come after the data, because writing would change them.
    Fd out(::openat(dstdir, dstname, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    st.st_mode & 07777));
    if (!out.ok()) return false;
    bool ok = copy_bytes(in.get(), out.get());
    ::fchmod(out.get(), st.st_mode & 07777);
    ::futimens(out.get(), times);
    if (!ok) ::unlinkat(dstdir, dstname, 0);
    return ok;
  }
  // Sockets, pipes and devices are not copied and count as a failure, as does a tree that is too
  // deep.
  if (!S_ISDIR(st.st_mode) || depth > kDeepest) return false;
  Fd in(::openat(srcdir, srcname, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.ok()) return false;
  // Made with full owner rights so that it can be filled even when the source folder is read-only.
  // Its real permissions and dates are set after the loop, because adding entries changes the
  // modification date.
  if (::mkdirat(dstdir, dstname, S_IRWXU) != 0) return false;
  Fd out(::openat(dstdir, dstname, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.ok()) return false;
  DIR* d = ::fdopendir(in.release());
  if (!d) return false;
  bool ok = true;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // One failed entry does not stop the others, but it makes the whole result false.
    ok = copy_tree(::dirfd(d), e->d_name, out.get(), e->d_name, depth + 1) && ok;
  }
  ::closedir(d);
  ::fchmod(out.get(), st.st_mode & 07777);
  ::futimens(out.get(), times);
  return ok;
}

// Puts the entry `temp` of the folder in the place of `name`, replacing what is there.
bool put_in_place(int dirfd, const char* temp, const char* name) {
  struct stat there;
  struct stat mine;
  bool exists = ::fstatat(dirfd, name, &there, AT_SYMLINK_NOFOLLOW) == 0;
  if (::fstatat(dirfd, temp, &mine, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // A plain rename replaces a file in one step, so the name is at no moment missing. It can't put
  // a folder over a file or a file over a folder, nor replace a folder that has contents.
  if (!exists || (!S_ISDIR(there.st_mode) && !S_ISDIR(mine.st_mode)))
    return ::renameat(dirfd, temp, dirfd, name) == 0;
  // A folder is replaced by exchanging the two, then removing the old one.
  if (::renameat2(dirfd, temp, dirfd, name, RENAME_EXCHANGE) != 0) return false;
  // After the exchange the old entry sits under the temporary name. The new one is already in
  // place, so trouble in removing the old one does not change the result.
  remove_tree(dirfd, temp, 0);
  return true;
}

// Whether the folder is `ancestor` or lies inside it.
bool fileops_inside(const ItemRef& folder, const platform::Identity& ancestor) {
  ItemRef cur = folder;
  for (int i = 0; i < 4096; ++i) {
    ItemInfo info;
    if (platform::ref_stat(cur, true, &info) != 0) return false;
    if (info.id == ancestor) return true;
    if (platform::full_path(cur) == "/") return false;
    ItemRef up;
    if (platform::ref_parent(cur, &up) != 0) return false;
    cur = up;
  }
  return false;
}

bool folder_of(int16_t path, pathobject* out) { return zub::path_copy(path, out); }

// Copies the entry into the folder under a temporary name, then renames it over `dstname`.
int16_t copy_entry(const ItemRef& src, const pathobject& dst, const char* dstname) {
  if (!platform::is_plain_name(dstname)) return -1;
  std::string srcfolder(src.folder);
  const char* srcleaf = src.leaf;
  std::string own;
  if (!srcleaf) {
    // A folder reference of its own path: its parent holds it.
    own = platform::leaf_name(src);
    srcleaf = own.c_str();
    ItemRef up;
    if (platform::ref_parent(src, &up) != 0) return -1;
    srcfolder = up.folder;
  }
  ItemInfo info;
  // Read without following, so a link to a folder counts as a link and skips the check below.
  if (platform::ref_stat(src, false, &info) != 0) return -1;
  // Copying a folder into its own tree would make the walk meet its own output and copy it again.
  if (info.is_dir() && fileops_inside(dst.ref, info.id)) {
    error("%s: a folder cannot be copied into itself", srcleaf);
    return -1;
  }
  Fd in(open_folder_fd(srcfolder.c_str()));
  Fd out(open_folder_fd(dst.ref));
  if (!in.ok() || !out.ok()) return -1;
  std::string temp = temporary_name(out.get(), dstname);
  if (temp.empty()) return -1;
  // Both steps share one cleanup: whether the copy or the rename failed, what remains under the
  // temporary name goes.
  if (!copy_tree(in.get(), srcleaf, out.get(), temp.c_str(), 0) ||
      !put_in_place(out.get(), temp.c_str(), dstname)) {
    remove_tree(out.get(), temp.c_str(), 0);
    return -1;
  }
  return 0;
}

// With fresh, a folder of that name is deleted with its contents and made anew; without it, the
// existing folder is kept and its id returned. A file or a link in the way is an error in both
// cases.
int16_t do_createfolder(int16_t parent, const char* name, int16_t* id, bool fresh) {
  pathobject folder;
  if (!folder_of(parent, &folder) || !platform::is_plain_name(name)) return -1;
  ItemRef there;
  if (platform::ref_child(folder.ref, name, false, &there) == 0) {
    if (!there.is_dir()) return -1;  // a file (or a link) of that name
    if (fresh) {
      if (path_deletefolder(parent, platform::leaf_name(there)) != 0) return -1;
    } else {
      int16_t existing_id = zub::path_register(there);
      if (!existing_id) return -1;
      if (id) *id = existing_id;
      return 0;
    }
  }
  Fd dir(open_folder_fd(folder.ref));
  if (!dir.ok() || ::mkdirat(dir.get(), name, 0777) != 0) return -1;
  // Looked up again after mkdirat, since registering needs a reference to the folder that now
  // exists.
  ItemRef made;
  if (platform::ref_child(folder.ref, name, false, &made) != 0) return -1;
  int16_t made_id = zub::path_register(made);
  if (!made_id) return -1;
  if (id) *id = made_id;
  return 0;
}

// Copies a folder level by level through path ids. Files go through path_copyfile and folders
// through this function again, or are left out when recursive is 0. An entry that can't be copied
// is passed over, so 0 means that the folder was made and listed, not that its whole contents
// arrived.
int16_t do_copyfolder(int16_t src, int16_t dstparent, const char* name, int16_t recursive,
                      int16_t* id, bool replace, int depth) {
  pathobject source, parent;
  if (!folder_of(src, &source) || !folder_of(dstparent, &parent)) return -1;
  if (depth > kDeepest) return -1;
  // The new folder would otherwise appear inside the tree being listed.
  if (fileops_inside(parent.ref, source.ref.id)) {
    error("%s: a folder cannot be copied into itself", name ? name : "");
    return -1;
  }
  ItemRef there;
  // Must come before do_createfolder: copying "/a/b" into "/a" as "b" with replace would delete
  // the source before anything was read from it.
  if (platform::is_plain_name(name) && platform::ref_child(parent.ref, name, true, &there) == 0 &&
      there.id == source.ref.id) {
    error("%s: a folder cannot be copied onto itself", name);
    return -1;
  }
  int16_t made = 0;
  if (do_createfolder(dstparent, name, &made, replace) != 0) return -1;
  // Packages are copied whole, as files are; links as themselves.
  folderstate* state = path_openfolder_flags(src, FOLDERLIST_NO_ALIASES);
  if (!state) return -1;
  uint32_t type = 0;
  char entry[MAX_FILENAME_CHARS];
  while (path_foldernextfile(state, &type, entry, 0)) {
    if (type != FOLDER_TYPE) {
      path_copyfile(src, entry, made, entry);
    } else if (recursive) {
      // The subfolder needs an id of its own, as this function works on ids and not on names; one
      // that gets none is skipped.
      int16_t sub = 0;
      if (path_getpath(src, entry, &sub) == 0)
        do_copyfolder(sub, made, entry, recursive, nullptr, replace, depth + 1);
    }
  }
  path_closefolder(state);
  if (id) *id = made;
  return 0;
}

bool item(int16_t path, const char* name, bool follow, ItemRef* out) {
  return zub::item_in_folder(path, name, follow, out);
}

// Follows links, so the facts are those of the target.
int16_t stat_item(const char* name, int16_t path, ItemInfo* info) {
  ItemRef ref;
  if (!item(path, name, true, &ref)) return -1;
  return platform::ref_stat(ref, true, info) == 0 ? 0 : -1;
}

// The id of a folder by its system path, made when missing with `create`. Ids of the user's
// folders are kept by their paths: a name keyword asks for them at every conversion.
int16_t register_path(const std::string& path, bool create) {
  if (path.empty()) return 0;
  static std::mutex lock;
  static std::unordered_map<std::string, int16_t> known;
  {
    // The lock is released before the disk is touched. Two threads may both register a new path,
    // and the later one stores its id.
    std::lock_guard<std::mutex> hold(lock);
    auto it = known.find(path);
    if (it != known.end()) return it->second;
  }
  ItemRef ref;
  if (platform::ref_from_path(path.c_str(), true, &ref) != 0) {
    if (!create || ::mkdir(path.c_str(), 0777) != 0) return 0;
    if (platform::ref_from_path(path.c_str(), true, &ref) != 0) return 0;
  }
  if (!ref.is_dir()) return 0;
  int16_t id = zub::path_register(ref);
  // A failure is not remembered, so a folder that appears later is still found.
  if (id) {
    std::lock_guard<std::mutex> hold(lock);
    known[path] = id;
  }
  return id;
}

}  // namespace

// Opens an existing file and does not create one. A positive path is handed to
// hook_xpcoll_openfile, while others stand for folders on disk. On success the caller owns the
// handle in fh; on failure it is null.
int16_t path_opensysfile(const char* name, int16_t path, sysfile_handle** fh, int16_t perm) {
  if (fh) *fh = nullptr;
  if (!fh) return done(-1);
  if (path > 0) {
    int16_t err = zub::hook_xpcoll_openfile(name, path, fh, perm);
    // A handle that comes back along with an error is closed here, so the caller has none to deal
    // with.
    if (err != 0 && *fh) {
      sysfile_close(*fh);
      *fh = nullptr;
    }
    return done(err);
  }
  int mode = perm == PATH_READ_PERM    ? O_RDONLY
             : perm == PATH_WRITE_PERM ? O_WRONLY
             : perm == PATH_RW_PERM    ? O_RDWR
                                       : -1;
  if (mode < 0) return done(SYSFILE_ERR_PARAM);
  pathobject folder;
  if (!folder_of(path, &folder)) return done(-1);
  if (!platform::is_plain_name(name)) return done(SYSFILE_ERR_BADNAME);
  ItemRef file;
  // Links are followed, so a link to a folder is caught by the next check as well.
  if (int err = platform::ref_child(folder.ref, name, true, &file)) return done(os_error(err));
  if (file.is_dir()) return done(os_error(EISDIR));
  std::string full = platform::full_path(file);
  int fd = ::open(full.c_str(), mode | O_CLOEXEC);
  if (fd < 0) return done(os_error(errno));
  // Once this succeeds the handle owns the descriptor; until then it has to be closed by hand.
  if (zub::sysfile_openfd(fd, 0, fh) != 0) {
    ::close(fd);
    return done(SYSFILE_ERR_MEMFULL);
  }
  return done(0);
}

// Opens the named file for reading and writing, and makes it when it is missing. An existing file
// keeps its contents and length, so a caller that writes less than before must set the end itself.
int16_t path_createsysfile(const char* name, int16_t path, uint32_t, sysfile_handle** fh) {
  if (fh) *fh = nullptr;
  if (!fh || !name) return done(-1);
  char whole[MAX_PATH_CHARS];
  if (path == 0 || path == path_getdefault()) {
    // A whole path name names its own folder.
    int16_t folder = 0;
    // Both the folder and the name are replaced together; if the name does not resolve to a
    // folder, the pair stays as it was given.
    if (path_frompotentialpathname(name, &folder, whole) == 0 && whole[0] && folder != 0) {
      path = folder;
      name = whole;
    }
  }
  pathobject folder;
  if (!folder_of(path, &folder)) return done(-1);
  if (!platform::is_plain_name(name)) return done(SYSFILE_ERR_BADNAME);
  ItemRef file;
  int err = platform::ref_child(folder.ref, name, true, &file);
  int fd = -1;
  if (err == 0) {
    // An existing file is opened as it is: the writer sets its end.
    if (file.is_dir()) return done(os_error(EISDIR));
    std::string full = platform::full_path(file);
    fd = ::open(full.c_str(), O_RDWR | O_CLOEXEC);
  } else if (err == ENOENT) {
    Fd dir(open_folder_fd(folder.ref));
    if (!dir.ok()) return done(os_error(errno));
    // O_EXCL makes the call fail if the file has appeared since the lookup, instead of opening one
    // that was not checked.
    fd = ::openat(dir.get(), name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // A file that replaces a remembered one takes its dates.
      Existing& e = existing();
      std::string was;
      int16_t was_path = 0;
      {
        // The pair is copied out so that the lock is not held during the stat below.
        std::lock_guard<std::mutex> hold(e.lock);
        was = e.name;
        was_path = e.path;
      }
      ItemInfo info;
      if (!was.empty() && stat_item(was.c_str(), was_path, &info) == 0) {
        // The dates carry whole seconds. The remembered file is not cleared, so later new files
        // take its dates too until path_setexistingfile is called again.
        timespec times[2] = {{time_t(info.accessed), 0}, {time_t(info.modified), 0}};
        ::futimens(fd, times);
      }
    }
  } else {
    return done(os_error(err));
  }
  if (fd < 0) return done(os_error(errno));
  if (zub::sysfile_openfd(fd, 0, fh) != 0) {
    ::close(fd);
    return done(SYSFILE_ERR_MEMFULL);
  }
  return done(0);
}

// Fails for whatever arguments it gets, with ref set to -1 so that no stale number is used. The
// two functions below fail likewise with a null handle.
int16_t path_openresfile(const char*, int16_t, int16_t* ref, int16_t) {
  if (ref) *ref = -1;
  return -1;
}

int16_t path_openressysfile(const char*, int16_t, sysfile_handle** fh, int16_t) {
  if (fh) *fh = nullptr;
  return -1;
}

int16_t path_createressysfile(const char*, int16_t, uint32_t, sysfile_handle** fh) {
  if (fh) *fh = nullptr;
  return -1;
}

// Finds the folder and name of an open file by asking the system where its descriptor points. On
// failure the name is empty and path is left alone; on success both are set together.
int16_t path_infoforopensysfile(sysfile_handle* fh, char* name, int16_t* path) {
  if (name) name[0] = 0;
  if (!fh || !zub::sysfile_islive(fh) || fh->fork < 0) return -1;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", int(fh->fork));
  char target[PATH_MAX];
  // readlink does not terminate its result, so one byte is kept back for the terminator.
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  // Pipes and sockets give a text such as "pipe:[123]" that does not start with a slash, and they
  // have no folder.
  if (n <= 0 || target[0] != '/') return -1;
  target[n] = 0;
  ItemRef ref;
  if (platform::ref_from_path(target, false, &ref) != 0 || !ref.leaf) return -1;
  ItemRef folder;
  if (platform::ref_parent(ref, &folder) != 0) return -1;
  int16_t id = zub::path_register(folder);
  if (!id) return -1;
  std::string leaf = zub::composed(ref.leaf);
  // Checked before copying: a name that does not fit with its terminator is refused, not cut.
  if (leaf.size() >= size_t(MAX_FILENAME_CHARS)) return -1;
  if (name) std::memcpy(name, leaf.c_str(), leaf.size() + 1);
  if (path) *path = id;
  return 0;
}

// Remembers the file whose dates path_createsysfile gives to new files. A null name forgets it.
int16_t path_setexistingfile(const char* name, int16_t path) {
  Existing& e = existing();
  std::lock_guard<std::mutex> hold(e.lock);
  e.name = name ? name : "";
  e.path = name ? path : 0;
  return 0;
}

// Stores nothing; the result only tells whether the entry exists and info was given.
int16_t path_setfileinfo(const char* name, int16_t path, const t_fileinfo* info) {
  // Types, creators and alias marks are not kept by this file system.
  ItemRef ref;
  return info && item(path, name, false, &ref) ? 0 : -1;
}

// Unlike most calls here it returns a positive errno value on failure, not -1. With a list of
// types, info->type stays 0 unless the file matches; without one it is the type the file itself
// has.
int16_t pathobject_getfileinfo(const pathobject* folder, const char* name, t_fileinfo* info,
                               const uint32_t* types, int16_t count, int16_t sniff) {
  if (!folder || !info) return EINVAL;
  *info = t_fileinfo{};
  ItemRef itself;
  bool alias = false;
  if (name && *name) {
    // Looked up without following, because the reference made below no longer shows that the name
    // was a link.
    if (int err = platform::ref_child(folder->ref, name, false, &itself)) return int16_t(err);
    alias = itself.is_link();
  }
  fileref ref;
  if (pathobject_getfileref_name_doit(folder, &ref, name, 1) != 0) return ENOENT;
  bool package = (ref.flags & FILEREF_FOLDER) && fileref_ispackage(&ref);
  if (types && count > 0) {
    // pathobject_genpath_dir takes a pathobject it may write to, while the caller's folder is
    // const, so it works on a copy.
    pathobject holder = *folder;
    int16_t id = pathobject_genpath_dir(&holder);
    uint32_t type = 0;
    if (id && fileformat_filetype(name, id, &type, types, count, sniff)) info->type = type;
  } else {
    info->type = fileref_getfiletype(&ref, sniff);
  }
  // A link to a folder is reported as a folder, without the alias flag.
  if (ref.flags & FILEREF_FOLDER) {
    info->flags = package ? uint32_t(FILEINFO_FOLDER | FILEINFO_PACKAGE) : uint32_t(FILEINFO_FOLDER);
  } else {
    info->flags = alias ? uint32_t(FILEINFO_ALIAS) : 0u;
  }
  return 0;
}

int16_t path_getzubfiletype(const char* name, int16_t path, uint32_t* type) {
  if (type) *type = 0;
  pathobject folder;
  if (!folder_of(path, &folder)) return -1;
  const uint32_t types[] = {zub::fourcc("zubb"), zub::fourcc("TEXT"), zub::fourcc("SlvX")};
  t_fileinfo info;
  if (pathobject_getfileinfo(&folder, name, &info, types, 3, 1) != 0) return -1;
  if (type) *type = info.type;
  return 0;
}

// Returns 1 for a folder or a link to one. With notpackage set, a folder that is a package counts
// as a file and gives 0.
int16_t path_namesfolder(int16_t path, const char* name, int16_t notpackage) {
  ItemRef ref;
  if (!item(path, name, true, &ref) || !ref.is_dir()) return 0;
  if (!notpackage) return 1;
  return fileformat_ispackage(&ref, nullptr, nullptr) ? 0 : 1;
}

int16_t path_exists(int16_t path, const char* name) {
  fileref ref;
  return fileref_frompath(&ref, path, name) == 0 ? 1 : 0;
}

int16_t path_tofsref(int16_t path, const char* name, ItemRef* ref) {
  if (!ref) return -1;
  return item(path, name, true, ref) ? 0 : -1;
}

// The source is not followed, so a link is copied as a link. An existing destination is replaced
// once the copy is complete.
int16_t path_copyfile(int16_t srcpath, const char* srcname, int16_t dstpath, const char* dstname) {
  ItemRef src;
  pathobject dst;
  if (!item(srcpath, srcname, false, &src) || !folder_of(dstpath, &dst)) return -1;
  return copy_entry(src, dst, dstname);
}

// Renames where possible and falls back to copying between file systems. The source must be an
// entry in a folder, not a folder referred to by its own path, since the rename needs a name to
// work on.
int16_t path_movefile(int16_t srcpath, const char* srcname, int16_t dstpath, const char* dstname) {
  ItemRef src;
  pathobject dst;
  if (!item(srcpath, srcname, false, &src) || !src.leaf || !folder_of(dstpath, &dst) ||
      !platform::is_plain_name(dstname))
    return -1;
  Fd from(open_folder_fd(src.folder));
  Fd to(open_folder_fd(dst.ref));
  if (!from.ok() || !to.ok()) return -1;
  struct stat there;
  bool exists = ::fstatat(to.get(), dstname, &there, AT_SYMLINK_NOFOLLOW) == 0;
  bool moved = false;
  // With no folder on either side a plain rename does. Otherwise the two entries are exchanged, as
  // a rename would not replace a folder that has contents.
  if (!exists || !(S_ISDIR(there.st_mode) || src.is_dir())) {
    moved = ::renameat(from.get(), src.leaf, to.get(), dstname) == 0;
  } else if (::renameat2(from.get(), src.leaf, to.get(), dstname, RENAME_EXCHANGE) == 0) {
    remove_tree(from.get(), src.leaf, 0);  // what was in the way went to the source's place
    moved = true;
  }
  // errno still holds the error of the failed rename, so no other call may come between.
  if (!moved && errno == EXDEV) {
    // Another file system: copy, then delete the source.
    if (copy_entry(src, dst, dstname) != 0) return -1;
    // If the source can't be removed completely the result is -1, although the copy is already in
    // place.
    return remove_tree(from.get(), src.leaf, 0) ? 0 : -1;
  }
  if (moved && src.is_dir()) {
    ItemRef now;
    // The folder is registered from its new place, so that the path table learns where it went.
    if (platform::ref_child(dst.ref, dstname, false, &now) == 0) zub::path_register(now);
  }
  return moved ? 0 : -1;
}

// Follows links, so it is the target that gets the new name, in the target's own folder.
int16_t path_renamefile(const char* name, int16_t path, const char* newname) {
  ItemRef target;
  if (!item(path, name, true, &target) || !platform::is_plain_name(newname)) return -1;
  std::string folder = target.leaf ? std::string(target.folder) : std::string();
  std::string leaf;
  // A folder referred to by its own path has no leaf; its name and containing folder come from its
  // parent.
  if (!target.leaf) {
    ItemRef up;
    if (platform::ref_parent(target, &up) != 0) return -1;
    folder = up.folder;
    leaf = platform::leaf_name(target);
  } else {
    leaf = target.leaf;
  }
  Fd dir(open_folder_fd(folder.c_str()));
  if (!dir.ok()) return -1;
  // RENAME_NOREPLACE reports EEXIST when the new name is taken, where a plain rename would replace
  // the entry silently.
  if (::renameat2(dir.get(), leaf.c_str(), dir.get(), newname, RENAME_NOREPLACE) != 0) {
    // A change of letter case only is the same entry on a case-insensitive reading.
    if (errno != EEXIST || strcasecmp(leaf.c_str(), newname) != 0 ||
        ::renameat(dir.get(), leaf.c_str(), dir.get(), newname) != 0)
      return -1;
  }
  if (target.is_dir()) {
    ItemRef now;
    if (platform::ref_from_path((folder + "/" + newname).c_str(), false, &now) == 0)
      zub::path_register(now);
  }
  return 0;
}

// Removes a link itself, not its target. A folder goes only when it is empty; path_deletefolder
// removes one with its contents.
int16_t path_deletefile(const char* name, int16_t path) {
  ItemRef it;
  if (!item(path, name, false, &it) || !it.leaf) return -1;
  Fd dir(open_folder_fd(it.folder));
  if (!dir.ok()) return -1;
  if (it.is_dir()) {
    if (::unlinkat(dir.get(), it.leaf, AT_REMOVEDIR) != 0) return -1;
    // Done after the removal, so a folder that could not be deleted keeps its place in the path
    // table.
    zub::path_forget(it.id);
    return 0;
  }
  return ::unlinkat(dir.get(), it.leaf, 0) == 0 ? 0 : -1;
}

// Copies the contents of one file over another in the same folder; the source stays. Equal names
// count as done without looking at the disk.
int16_t path_overwritefile(const char* srcname, int16_t path, const char* dstname, uint32_t) {
  if (srcname && dstname && std::strcmp(srcname, dstname) == 0) return done(0);
  sysfile_handle* src = nullptr;
  if (int16_t err = path_opensysfile(srcname, path, &src, PATH_READ_PERM)) {
    error("%s: error %d renaming file", srcname ? srcname : "", int(err));
    // path_opensysfile has already recorded this error, so done is not needed here.
    return err;
  }
  // The new contents are written beside the destination and renamed over it, so that a
  // failure leaves the destination as it was. A destination that is an alias stands for its
  // target.
  pathobject folder;
  folder_of(path, &folder);
  ItemRef target;
  std::string where = platform::full_path(folder.ref);
  std::string leaf = dstname ? dstname : "";
  mode_t mode = 0666;
  if (platform::is_plain_name(dstname) && platform::ref_child(folder.ref, dstname, true, &target) == 0 &&
      target.leaf) {
    where = target.folder;
    leaf = target.leaf;
    ItemInfo info;
    // The replacement is a new file, so it has to be given the old one's permissions.
    if (platform::ref_stat(target, true, &info) == 0) mode = info.mode & 07777;
  }
  Fd dir(open_folder_fd(where.c_str()));
  std::string temp = dir.ok() && platform::is_plain_name(leaf.c_str())
                         ? temporary_name(dir.get(), leaf.c_str())
                         : std::string();
  int fd = temp.empty() ? -1
                        : ::openat(dir.get(), temp.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    // An empty temporary name means that openat was not called, so errno says nothing about this
    // failure.
    int16_t err = temp.empty() ? int16_t(-1) : os_error(errno);
    error("%s: error %d creating file", dstname ? dstname : "", int(err));
    sysfile_close(src);
    return done(err);
  }
  sysfile_handle* dst = nullptr;
  if (zub::sysfile_openfd(fd, 0, &dst) != 0) {
    ::close(fd);
    ::unlinkat(dir.get(), temp.c_str(), 0);
    sysfile_close(src);
    return done(SYSFILE_ERR_MEMFULL);
  }
  bool copied = sysfile_spoolcopy_64(src, dst, 0) == 0;
  ::fchmod(fd, mode);
  // dst owns fd by now, so the permissions had to be set before these closes. Both files are
  // closed before the rename puts the new contents in place.
  sysfile_close(src);
  sysfile_close(dst);
  if (!copied || ::renameat(dir.get(), temp.c_str(), dir.get(), leaf.c_str()) != 0) {
    error("%s: error %d renaming file", srcname, -1);
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return done(-1);
  }
  return done(0);
}

int16_t path_createfolder(int16_t parent, const char* name, int16_t* id) {
  return do_createfolder(parent, name, id, false);
}

int16_t path_createnewfolder(int16_t parent, const char* name, int16_t* id) {
  return do_createfolder(parent, name, id, true);
}

// An existing folder of that name is deleted first, whereas path_mergefolder keeps it and adds to
// it, replacing files of the same name.
int16_t path_copyfolder(int16_t src, int16_t dstparent, const char* name, int16_t recursive,
                        int16_t* id) {
  return do_copyfolder(src, dstparent, name, recursive, id, true, 0);
}

int16_t path_mergefolder(int16_t src, int16_t dstparent, const char* name, int16_t recursive,
                         int16_t* id) {
  return do_copyfolder(src, dstparent, name, recursive, id, false, 0);
}

// Deletes a folder with its contents: the entry called name, or the folder behind path itself when
// name is null or empty.
int16_t path_deletefolder(int16_t path, const char* name) {
  pathobject folder;
  if (!folder_of(path, &folder)) return -1;
  std::string parent;
  std::string leaf;
  if (name && *name) {
    if (!platform::is_plain_name(name)) return -1;
    ItemRef sub;
    if (platform::ref_child(folder.ref, name, false, &sub) != 0) return -1;
    parent = sub.folder;
    leaf = sub.leaf;
  } else {
    // The root has no parent to be removed from.
    if (platform::ref_is_root(folder.ref)) return -1;
    ItemRef up;
    if (platform::ref_parent(folder.ref, &up) != 0) return -1;
    parent = up.folder;
    leaf = platform::leaf_name(folder.ref);
  }
  Fd dir(open_folder_fd(parent.c_str()));
  if (!dir.ok()) return -1;
  return remove_tree(dir.get(), leaf.c_str(), 0) ? 0 : -1;
}

// Gives the dates with FILE_DATE_OFFSET added to the system's seconds. Folders report a size of 0,
// and on failure each value asked for is set to 0.
int16_t path_getfiledatesandsize(const char* name, int16_t path, int64_t* created,
                                 int64_t* modified, int64_t* accessed, int64_t* size) {
  ItemInfo info;
  bool ok = stat_item(name, path, &info) == 0;
  if (created) *created = ok ? info.created + FILE_DATE_OFFSET : 0;
  if (modified) *modified = ok ? info.modified + FILE_DATE_OFFSET : 0;
  if (accessed) *accessed = ok ? info.accessed + FILE_DATE_OFFSET : 0;
  if (size) *size = ok ? (info.is_dir() ? 0 : info.size) : 0;
  return ok ? 0 : -1;
}

int16_t path_getfilemoddate(const char* name, int16_t path, uint32_t* date) {
  if (date) *date = 0;
  int64_t modified = 0;
  if (path_getfiledatesandsize(name, path, nullptr, &modified, nullptr, nullptr) != 0) return -1;
  // A date that does not fit 32 bits becomes the largest value instead of wrapping round:
  // 4294967296 gives 4294967295, not 0.
  if (date) *date = (modified >= 0 && modified <= int64_t(UINT32_MAX)) ? uint32_t(modified) : 0xFFFFFFFFu;
  return 0;
}

int16_t path_setfilemoddate(const char* name, int16_t path, uint32_t date) {
  ItemRef ref;
  if (!item(path, name, true, &ref)) return -1;
  std::string full = platform::full_path(ref);
  // UTIME_OMIT leaves the access date alone. Taking the offset off reverses what
  // path_getfiledatesandsize adds, so a date read there can be set again here.
  timespec times[2] = {{0, UTIME_OMIT}, {time_t(int64_t(date) - FILE_DATE_OFFSET), 0}};
  return ::utimensat(AT_FDCWD, full.c_str(), times, 0) == 0 ? 0 : -1;
}

int16_t path_getfilecreationdate(const char* name, int16_t path, uint32_t* date) {
  if (date) *date = 0;
  int64_t created = 0;
  if (path_getfiledatesandsize(name, path, &created, nullptr, nullptr, nullptr) != 0) return -1;
  // Keeps the low 32 bits of the date.
  if (date) *date = uint32_t(uint64_t(created));
  return 0;
}

int16_t path_getfilesize(const char* name, int16_t path, uint32_t* size) {
  if (size) *size = 0;
  int64_t bytes = 0;
  if (path_getfiledatesandsize(name, path, nullptr, nullptr, nullptr, &bytes) != 0) return -1;
  // A size that does not fit is an error and not a cut number: a file of 4294967296 bytes returns
  // -1 with size 0.
  if (bytes > int64_t(UINT32_MAX)) return -1;
  if (size) *size = uint32_t(bytes);
  return 0;
}

int16_t path_getmoddate(int16_t path, uint32_t* date) {
  if (date) *date = 0;
  int64_t modified = 0;
  // An empty name stands for the folder itself.
  if (path_getfiledatesandsize("", path, nullptr, &modified, nullptr, nullptr) != 0) return -1;
  if (date) *date = uint32_t(uint64_t(modified));
  return 0;
}

// The home folder is looked up and not made, so 0 comes back when it is missing; the desktop
// folder below is created if needed.
int16_t path_userfolder(void) { return register_path(platform::home_folder(), false); }

int16_t path_desktopfolder(void) { return register_path(platform::desktop_folder(), true); }
