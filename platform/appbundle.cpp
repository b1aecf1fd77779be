/*
 * Works out where the running program lies by taking its executable path apart, folder by folder.
 * executable_path supplies the path, app_location_of derives the location from it, and app_info
 * reads the list found there. Nothing derived is kept, so a newly injected path counts from the
 * next call on. That injected path is the only shared state, and a mutex guards it.
 */
#include "platform/appbundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace zub::platform {

namespace {

std::mutex& lock() {
  // Never deleted, so the mutex stays usable while other static objects are destroyed at exit.
  static std::mutex* m = new std::mutex;
  return *m;
}

std::string& injected() {
  static std::string* s = new std::string;
  return *s;
}

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string last_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ends_with(const std::string& text, const char* tail) {
  std::string t(tail);
  // The strict comparison demands something before the tail: "Zub.app" matches ".app", a bare
  // ".app" does not.
  return text.size() > t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string executable_path() {
  {
    std::lock_guard<std::mutex> hold(lock());
    if (!injected().empty()) return injected();
  }
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  // readlink writes no terminator; its count alone sets the length.
  buf.resize(size_t(n));
  return buf;
}

void inject_executable_path(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock());
  injected() = path;
}

AppLocation app_location_of(const std::string& executable) {
  AppLocation out;
  if (executable.empty() || executable[0] != '/') return out;
  // "/opt/Zub.app/Contents/Linux/Zub" gives "/opt/Zub.app/Contents/Linux", "/opt/Zub.app/Contents"
  // and "/opt/Zub.app".
  std::string linux_dir = parent_of(executable);
  std::string contents = parent_of(linux_dir);
  std::string bundle = parent_of(contents);
  if (last_of(linux_dir) == "Linux" && last_of(contents) == "Contents" &&
      ends_with(last_of(bundle), ".app") && is_dir(bundle)) {
    out.bundle = true;
    out.app_file = bundle;
    out.folder = parent_of(bundle);
    out.resources = contents + "/Resources";
    out.info_plist = contents + "/Info.plist";
    return out;
  }
  out.app_file = executable;
  out.folder = linux_dir;
  return out;
}

AppLocation app_location() { return app_location_of(executable_path()); }

PlistStrings app_info() {
  PlistStrings strings;
  AppLocation where = app_location();
  if (where.bundle) plist_read(where.info_plist, &strings);
  return strings;
}

std::string enclosing_app_bundle(const std::string& path) {
  std::string at = path;
  // A relative path ends the walk too: "a/b" shortens to "a", then to an empty text.
  while (!at.empty() && at != "/") {
    if (ends_with(last_of(at), ".app") && is_file(at + "/Contents/Info.plist")) return at;
    at = parent_of(at);
  }
  return {};
}

}  // namespace zub::platform
