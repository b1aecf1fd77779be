/*
 * Locates and loads the resource files of a bundle. A ResourceBundle is just a folder path, made
 * from a given folder or from the place of the running program; resource_path turns it with a name
 * and type into the path of an existing file, which resource_read can then load whole.
 */
#include "platform/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/folderref.h"

namespace zub::platform {

namespace {

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

ResourceBundle resource_bundle_for_folder(const std::string& folder) {
  return {folder + "/Contents/Resources"};
}

// Worked out at the first call and then shared; the caller does not own the result.
const ResourceBundle* resource_mainbundle() {
  static const ResourceBundle main = [] {
    // Cutting 6 characters removes "/Linux": "/opt/Zub.app/Contents/Linux" becomes
    // "/opt/Zub.app/Contents/Resources".
    std::string dir = executable_folder();
    if (ends_with(dir, "/Contents/Linux"))
      return ResourceBundle{dir.substr(0, dir.size() - 6) + "/Resources"};
    return ResourceBundle{dir + "/Resources"};
  }();
  return &main;
}

bool resource_path(const ResourceBundle* bundle, const char* name, const char* type,
                   std::string* out) {
  if (!bundle || bundle->resources.empty() || !is_plain_name(name)) return false;
  std::string file = bundle->resources + "/" + name;
  if (type) {
    // A null type asks for the bare name, but an empty type finds nothing.
    if (!*type) return false;
    file += ".";
    file += type;
    if (std::strchr(type, '/')) return false;
  }
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *out = file;
  return true;
}

bool resource_read(const std::string& path, size_t limit, std::vector<uint8_t>* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            uint64_t(st.st_size) <= limit;
  if (ok) {
    out->resize(size_t(st.st_size));
    size_t done = 0;
    while (ok && done < out->size()) {
      ssize_t n = ::read(fd, out->data() + done, out->size() - done);
      // An end of file before the measured size counts as failure, and `out` is then emptied
      // rather than left half filled.
      ok = n > 0;
      if (ok) done += size_t(n);
    }
  }
  ::close(fd);
  if (!ok) out->clear();
  return ok;
}

}  // namespace zub::platform
