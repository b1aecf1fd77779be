/*
 * Keeps one table of mounted volumes for the whole process and translates both ways, from a path
 * to its volume and from a volume name to its mount point. Queries that need the table call
 * refresh under the lock first; it looks at the system at most once per kRecheck and reads the
 * mount table again only after a reported change. An injected table switches refresh off until
 * reset_volumes. Callers that cache names compare volumes_generation to learn when to drop them.
 */
#include "platform/volumes.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace zub::platform {

namespace {

// Folders under which a mounted file system is a volume of its own.
constexpr std::string_view kMountRoots[] = {"/media/", "/run/media/", "/mnt/"};

// How often the mount table is asked whether it changed.
constexpr auto kRecheck = std::chrono::milliseconds(250);

// The lock guards every other field here.
struct State {
  std::mutex lock;
  std::string boot = "Linux";
  std::vector<Volume> table;
  bool injected = false;
  // While false, the next refresh reads the table whatever the clock and poll say.
  bool loaded = false;
  // Stays open between refreshes, because poll reports the changes made since this descriptor was
  // opened or last reported one.
  int mountinfo = -1;
  std::chrono::steady_clock::time_point checked;
};

// Counts every change of the table or of the boot volume's name.
std::atomic<uint64_t> s_generation{1};

State& state() {
  static State* s = new State;  // asked by file operations during static destruction
  return *s;
}

// Mount points in the mount table escape blanks, tabs, new lines and back-slashes as octal.
std::string unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    // The length test keeps all three digits inside the field. "\040" gives 0*64 + 4*8 + 0 = 32, a
    // blank; a back-slash without three octal digits is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(char(v));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

bool under_mount_root(std::string_view mount) {
  for (std::string_view root : kMountRoots)
    if (mount.size() > root.size() && mount.substr(0, root.size()) == root) return true;
  return false;
}

}  // namespace

std::vector<Volume> volumes_from_mountinfo(const std::string& text) {
  std::vector<Volume> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + pos, eol - pos);
    pos = eol + 1;
    // The fifth field is the mount point.
    size_t start = 0;
    // Steps past four blanks; a line with fewer leaves start at npos and is skipped.
    for (int field = 0; field < 4 && start != std::string_view::npos; ++field) {
      start = line.find(' ', start);
      if (start != std::string_view::npos) ++start;
    }
    if (start == std::string_view::npos) continue;
    size_t end = line.find(' ', start);
    std::string mount = unescape(line.substr(start, end == std::string_view::npos
                                                        ? std::string_view::npos
                                                        : end - start));
    while (mount.size() > 1 && mount.back() == '/') mount.pop_back();
    if (!under_mount_root(mount)) continue;
    std::string name = mount.substr(mount.find_last_of('/') + 1);
    // A name with a colon could not be told from the volume's own form.
    if (name.empty() || name.find(':') != std::string::npos) continue;
    bool taken = false;
    // When two mount points end in the same name, such as "/media/a/Data" and "/mnt/Data", the
    // first in the table keeps it. The comparison is exact, so "data" and "Data" both stay.
    for (const Volume& v : out) taken = taken || v.name == name;
    if (!taken) out.push_back(Volume{name, mount});
  }
  return out;
}

namespace {

// Rewinds first, since the same descriptor is read again after each change.
bool read_all(int fd, std::string* text) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return false;
  text->clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buf, size_t(n));
  }
}

// Brings the table up to date with the system's mount table; the caller holds the lock.
void refresh(State& s) {
  if (s.injected) return;
  auto now = std::chrono::steady_clock::now();
  if (s.loaded && now - s.checked < kRecheck) return;
  s.checked = now;
  if (s.mountinfo < 0) {
    s.mountinfo = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    s.loaded = false;
    if (s.mountinfo < 0) {
      s.table.clear();
      // Marking the empty table as loaded makes the next attempt to open wait for the interval
      // too.
      s.loaded = true;
      return;
    }
  }
  bool changed = !s.loaded;
  if (!changed) {
    // A timeout of 0 makes poll answer at once, so the lock is not held waiting. The kernel
    // signals a changed mount table as POLLPRI with POLLERR.
    pollfd p{s.mountinfo, POLLPRI, 0};
    changed = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR));
  }
  if (!changed) return;
  std::string text;
  if (read_all(s.mountinfo, &text)) {
    s.table = volumes_from_mountinfo(text);
    s_generation.fetch_add(1, std::memory_order_release);
  }
  s.loaded = true;
}

}  // namespace

std::string boot_volume_name() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.boot;
}

void set_boot_volume_name(std::string_view name) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The name ends at the first separator, as a volume name must.
  size_t end = name.find_first_of(":/\\");
  // "Data:/x" is stored as "Data"; with no separator, end is npos and the whole name is kept.
  s.boot = std::string(name.substr(0, end));
  s_generation.fetch_add(1, std::memory_order_release);
}

std::vector<Volume> volumes() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  refresh(s);
  return s.table;
}

void inject_volumes(std::vector<Volume> table) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // volume_of looks for the "/" right after the mount point, so a trailing one must go.
  for (Volume& v : table)
    while (v.mount.size() > 1 && v.mount.back() == '/') v.mount.pop_back();
  s.table = std::move(table);
  s.injected = true;
  s_generation.fetch_add(1, std::memory_order_release);
}

void reset_volumes() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.injected = false;
  // The descriptor stays open, so loaded has to be cleared to make the next query read the
  // system's table.
  s.loaded = false;
  s.table.clear();
  s_generation.fetch_add(1, std::memory_order_release);
}

uint64_t volumes_generation() {
  State& s = state();
  {
    // Refreshing first lets a mount change raise the number even when nobody else has asked for
    // the table.
    std::lock_guard<std::mutex> hold(s.lock);
    refresh(s);
  }
  return s_generation.load(std::memory_order_acquire);
}

VolumePlace volume_of(std::string_view path) {
  VolumePlace place;
  place.rest = (!path.empty() && path[0] == '/') ? 1 : 0;
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  refresh(s);
  // The longest matching mount point wins. With "/media/a" and "/media/a/b" mounted,
  // "/media/a/b/c" belongs to the second, and rest is 10 + 1 = 11, the position of "c".
  size_t best = 0;
  for (const Volume& v : s.table) {
    const std::string& m = v.mount;
    if (m.size() <= best || m == "/" || path.size() < m.size()) continue;
    if (path.compare(0, m.size(), m) != 0) continue;
    // Matches end at a whole component: "/media/ab" is not on "/media/a".
    if (path.size() > m.size() && path[m.size()] != '/') continue;
    best = m.size();
    place.name = v.name;
    place.boot = false;
    // A path that is the mount point itself gets rest equal to its length, which leaves an empty
    // remainder.
    place.rest = path.size() > m.size() ? m.size() + 1 : m.size();
  }
  if (place.boot) place.name = s.boot;
  return place;
}

bool volume_mount(std::string_view name, std::string* mount) {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  // The order decides between similar names. With boot volume "Linux" and a mounted "linux",
  // "Linux" means "/", while "linux" and "LINUX" both find the mounted one. A null `mount` asks
  // only whether the name exists.
  if (name == s.boot) {
    if (mount) mount->assign(1, '/');
    return true;
  }
  refresh(s);
  for (const Volume& v : s.table) {
    if (v.name == name) {
      if (mount) *mount = v.mount;
      return true;
    }
  }
  for (const Volume& v : s.table) {
    // Sizes are compared first because a string_view need not end in a zero byte, and strncasecmp
    // alone would accept a mere prefix.
    if (v.name.size() == name.size() && strncasecmp(v.name.data(), name.data(), name.size()) == 0) {
      if (mount) *mount = v.mount;
      return true;
    }
  }
  if (name.size() == s.boot.size() && strncasecmp(s.boot.data(), name.data(), name.size()) == 0) {
    if (mount) mount->assign(1, '/');
    return true;
  }
  return false;
}

}  // namespace zub::platform
