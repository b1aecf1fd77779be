#include "platform/folderref.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/namematch.h"

namespace zub::platform {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on symbolic links in one lookup

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string folderref_parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string_view folderref_last_of(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool read_link(const std::string& path, std::string* target) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (size_t(n) < buf.size()) {
      target->assign(buf.data(), size_t(n));
      return true;
    }
    if (buf.size() >= 65536) return false;
    buf.resize(buf.size() * 2);
  }
}

// Walks an absolute path one component at a time from the root: exact names first, then the
// folder's name table; symbolic links are followed (the last one only with `follow`). Gives the
// canonical path and what the file system tells of the item.
int walk(std::string_view path, bool follow, int depth, std::string* canon, ItemInfo* info) {
  if (path.empty() || path[0] != '/') return EINVAL;
  std::string cur = "/";
  ItemInfo st;
  if (int err = stat_at(AT_FDCWD, "/", true, &st)) return err;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view comp = path.substr(pos, end - pos);
    pos = end + 1;
    size_t more = pos;
    while (more < path.size() && path[more] == '/') ++more;
    bool last = more >= path.size();
    if (comp.empty() || comp == ".") {
      if (last && !st.is_dir()) return ENOTDIR;
      continue;
    }
    if (comp == "..") {
      cur = folderref_parent_of(cur);
      if (int err = stat_at(AT_FDCWD, cur.c_str(), true, &st)) return err;
      continue;
    }
    std::string cand = join(cur, comp);
    int err = stat_at(AT_FDCWD, cand.c_str(), false, &st);
    if (err == ENOENT) {
      std::string actual;
      std::string name(comp);
      if (match_name(cur.c_str(), name.c_str(), &actual) != 0) return ENOENT;
      cand = join(cur, actual);
      err = stat_at(AT_FDCWD, cand.c_str(), false, &st);
    }
    if (err) return err;
    if (st.is_link() && (!last || follow)) {
      if (depth >= kMaxLinks) return ELOOP;
      std::string target;
      if (!read_link(cand, &target)) return errno ? errno : EINVAL;
      if (target.empty() || target[0] != '/') target = join(cur, target);
      std::string resolved;
      if (int e = walk(target, true, depth + 1, &resolved, &st)) return e;
      cur = resolved;
    } else {
      cur = cand;
    }
    if (!last && !st.is_dir()) return ENOTDIR;
  }
  *canon = cur;
  *info = st;
  return 0;
}

ItemRef make_ref(const std::string& canon, const ItemInfo& info) {
  ItemRef ref;
  if (info.is_dir() || canon == "/") {
    ref.folder = intern(canon);
  } else {
    ref.folder = intern(folderref_parent_of(canon));
    ref.leaf = intern(folderref_last_of(canon));
  }
  ref.id = info.id;
  ref.mode = info.mode;
  return ref;
}

}  // namespace

size_t IdentityHash::operator()(const Identity& id) const noexcept {
  uint64_t h = id.ino * 0x9E3779B97F4A7C15ull;
  h ^= id.dev + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  h ^= uint64_t(id.birth_ns) + (h << 6) + (h >> 2);
  return size_t(h);
}

bool ItemInfo::is_dir() const { return S_ISDIR(mode); }
bool ItemInfo::is_link() const { return S_ISLNK(mode); }
bool ItemInfo::is_file() const { return S_ISREG(mode); }
bool ItemRef::is_dir() const { return S_ISDIR(mode); }
bool ItemRef::is_link() const { return S_ISLNK(mode); }

int stat_at(int dirfd, const char* name, bool follow, ItemInfo* out) {
  struct statx sx;
  int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return errno;
  ItemInfo info;
  info.id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  info.id.ino = sx.stx_ino;
  if (sx.stx_mask & STATX_BTIME)
    info.id.birth_ns = int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
  info.mode = sx.stx_mode;
  info.size = int64_t(sx.stx_size);
  info.modified = sx.stx_mtime.tv_sec;
  info.modified_ns = int64_t(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
  info.accessed = sx.stx_atime.tv_sec;
  info.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  *out = info;
  return 0;
}

const char* intern(std::string_view text) {
  static std::mutex* lock = new std::mutex;
  static auto* pool = new std::unordered_set<std::string>;  // nodes never move
  std::lock_guard<std::mutex> hold(*lock);
  return pool->emplace(text).first->c_str();
}

std::string full_path(const ItemRef& ref) {
  if (!ref.folder) return {};
  if (!ref.leaf) return ref.folder;
  return join(ref.folder, ref.leaf);
}

bool full_path(const ItemRef& ref, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!ref.folder) return false;
  size_t flen = std::strlen(ref.folder);
  size_t llen = ref.leaf ? std::strlen(ref.leaf) : 0;
  bool slash = ref.leaf && (flen == 0 || ref.folder[flen - 1] != '/');
  size_t total = flen + (slash ? 1 : 0) + llen;
  if (total + 1 > size) return false;
  std::memcpy(out, ref.folder, flen);
  if (slash) out[flen] = '/';
  if (llen) std::memcpy(out + flen + (slash ? 1 : 0), ref.leaf, llen);
  out[total] = 0;
  return true;
}

const char* leaf_name(const ItemRef& ref) {
  if (ref.leaf) return ref.leaf;
  if (!ref.folder) return "";
  const char* slash = std::strrchr(ref.folder, '/');
  if (!slash || slash[1] == 0) return ref.folder;
  return slash + 1;
}

bool is_plain_name(const char* name, const char* refused) {
  if (!name || !*name) return false;
  if (std::strchr(name, '/') || (refused && std::strpbrk(name, refused))) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

int ref_from_path(const char* path, bool follow, ItemRef* out) {
  if (!path || !out || path[0] != '/') return EINVAL;
  std::string canon;
  ItemInfo info;
  // The usual case: every name is spelt as on disk.
  if (follow) {
    if (char* real = ::realpath(path, nullptr)) {
      canon = real;
      std::free(real);
      if (stat_at(AT_FDCWD, canon.c_str(), true, &info) == 0) {
        *out = make_ref(canon, info);
        return 0;
      }
    }
  } else {
    std::string whole(path);
    std::string_view leaf = folderref_last_of(whole);
    if (!leaf.empty() && leaf != "." && leaf != ".." && whole.size() > leaf.size()) {
      std::string parent = whole.substr(0, whole.size() - leaf.size());
      if (char* real = ::realpath(parent.c_str(), nullptr)) {
        canon = join(real, leaf);
        std::free(real);
        if (stat_at(AT_FDCWD, canon.c_str(), false, &info) == 0) {
          *out = make_ref(canon, info);
          return 0;
        }
      }
    }
  }
  if (int err = walk(path, follow, 0, &canon, &info)) return err;
  *out = make_ref(canon, info);
  return 0;
}

int ref_child(const ItemRef& folder, const char* name, bool follow, ItemRef* out) {
  if (!folder.valid() || !out) return EINVAL;
  if (!is_plain_name(name)) return EINVAL;
  std::string dir = full_path(folder);
  std::string cand = join(dir, name);
  ItemInfo info;
  int err = stat_at(AT_FDCWD, cand.c_str(), false, &info);
  std::string actual;
  if (err == ENOENT) {
    if (match_name(dir.c_str(), name, &actual) != 0) return ENOENT;
    cand = join(dir, actual);
    err = stat_at(AT_FDCWD, cand.c_str(), false, &info);
  }
  if (err) return err;
  if (follow && info.is_link()) return ref_from_path(cand.c_str(), true, out);
  ItemRef ref;
  ref.folder = intern(dir);
  ref.leaf = intern(actual.empty() ? std::string_view(name) : std::string_view(actual));
  ref.id = info.id;
  ref.mode = info.mode;
  *out = ref;
  return 0;
}

int ref_parent(const ItemRef& item, ItemRef* out) {
  if (!item.valid() || !out) return EINVAL;
  std::string parent = item.leaf ? std::string(item.folder) : folderref_parent_of(item.folder);
  ItemInfo info;
  if (int err = stat_at(AT_FDCWD, parent.c_str(), true, &info)) return err;
  ItemRef ref;
  ref.folder = intern(parent);
  ref.id = info.id;
  ref.mode = info.mode;
  *out = ref;
  return 0;
}

int ref_resolve(const ItemRef& item, ItemRef* out, bool* was_link) {
  if (was_link) *was_link = false;
  if (!item.valid() || !out) return EINVAL;
  if (!item.is_link()) {
    *out = item;
    return 0;
  }
  std::string path = full_path(item);
  if (int err = ref_from_path(path.c_str(), true, out)) return err;
  if (was_link) *was_link = true;
  return 0;
}

int ref_stat(const ItemRef& ref, bool follow, ItemInfo* out) {
  if (!ref.valid()) return EINVAL;
  std::string path = full_path(ref);
  return stat_at(AT_FDCWD, path.c_str(), follow, out);
}

int ref_as_folder(const ItemRef& item, ItemRef* out) {
  if (!item.valid() || !out) return EINVAL;
  if (!item.is_dir()) return ENOTDIR;
  if (!item.leaf) {
    *out = item;
    return 0;
  }
  ItemRef ref = item;
  ref.folder = intern(join(item.folder, item.leaf));
  ref.leaf = nullptr;
  *out = ref;
  return 0;
}

bool ref_is_root(const ItemRef& folder) {
  if (!folder.valid()) return true;
  std::string path = full_path(folder);
  if (path == "/") return true;
  ItemInfo self, parent;
  if (stat_at(AT_FDCWD, path.c_str(), true, &self) != 0) return true;
  if (stat_at(AT_FDCWD, folderref_parent_of(path).c_str(), true, &parent) != 0) return true;
  return self.id.dev != parent.id.dev;
}

std::string executable_folder() {
  std::string exe;
  if (!read_link("/proc/self/exe", &exe) || exe.empty()) return {};
  return folderref_parent_of(exe);
}

}  // namespace zub::platform
