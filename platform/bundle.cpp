/*
 * Finds plug-in bundles, checks and loads their code, and keeps the counted references that name
 * them. A load runs from bundle_loadexecutable, which has bundle_executable choose and check the
 * file, to bundle_entrypoint, which needs both the handle and the resolved path that the load gave
 * back. A reference holds only the folder's path, so releasing it does not unload code; the
 * library handle has a life of its own.
 */
#include "platform/bundle.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/folderref.h"
#include "platform/plist.h"

struct zub_bundle {
  // The starting count of one belongs to whoever created the record.
  std::atomic<long> references{1};
  std::string path;
};

namespace zub {

std::string bundle_folder_of(const std::string& file) {
  static const std::string component = "/Contents";
  size_t at = file.rfind(component);
  // Searches from the end for a whole component: in "/a/Contents/x/ContentsOld/y" the last match
  // is followed by "O" and passed over, and the next gives "/a".
  while (at != std::string::npos) {
    size_t end = at + component.size();
    if (end == file.size() || file[end] == '/') return file.substr(0, at);
    // Without this stop, at - 1 would wrap round to npos and the search would start again from the
    // end.
    if (at == 0) break;
    at = file.rfind(component, at - 1);
  }
  return {};
}

}  // namespace zub

zub_bundle* bundle_create(const char* path) {
  if (!path || !path[0]) return nullptr;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto* b = new (std::nothrow) zub_bundle;
  if (!b) return nullptr;
  b->path = path;
  return b;
}

zub_bundle* bundle_retain(zub_bundle* b) {
  // Relaxed order is enough, since the caller must already hold a reference that keeps the record
  // alive.
  if (b) b->references.fetch_add(1, std::memory_order_relaxed);
  return b;
}

void bundle_release(zub_bundle* b) {
  // fetch_sub answers the count before the drop, so 1 marks the last reference. The acquire and
  // release order makes the other threads' earlier use of the record complete before it is
  // deleted.
  if (b && b->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
}

const char* bundle_getpath(zub_bundle* b) { return b ? b->path.c_str() : ""; }

zub_bundle* GetCurrentlyExecutingBundleOfFunction(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return nullptr;
  std::string folder = zub::bundle_folder_of(info.dli_fname);
  if (folder.empty()) return nullptr;
  return bundle_create(folder.c_str());
}

zub_bundle* GetCurrentlyExecutingBundle(void) {
  return GetCurrentlyExecutingBundleOfFunction(
      reinterpret_cast<const void*>(&GetCurrentlyExecutingBundle));
}

namespace zub::platform {

namespace {

// The real path of an existing item, or an empty text.
std::string real_path(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed here.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out = resolved;
  std::free(resolved);
  return out;
}

// The bundle's name without its suffix ("trig.zbo" -> "trig").
std::string base_name(const std::string& folder) {
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A dot in first place is kept, so ".zbo" does not become an empty name; "a.b.zbo" loses only
  // its last suffix.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Splits the dynamic linker's text into its lines.
void add_lines(const char* text, std::vector<std::string>* out) {
  if (!out) return;
  std::string all = text ? text : "";
  size_t start = 0;
  // Empty lines are dropped: "a\n\nb" gives "a" and "b". After the last line start becomes size +
  // 1, which ends the loop.
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) out->push_back(all.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

bool bundle_info(zub_bundle* b, std::map<std::string, std::string>* strings,
                 std::map<std::string, std::map<std::string, std::string>>* dicts) {
  if (strings) strings->clear();
  if (dicts) dicts->clear();
  if (!b) return false;
  return plist_read(b->path + "/Contents/Info.plist", strings, dicts);
}

bool bundle_executable(zub_bundle* b, std::string* real, std::string* error) {
  if (real) real->clear();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!b) return fail("no bundle");
  PlistStrings info;
  // The result may be ignored: a list that cannot be read yields no executable name, and the
  // bundle's own name is used instead.
  bundle_info(b, &info, nullptr);
  std::string name = plist_string(info, "CFBundleExecutable");
  if (name.empty()) name = base_name(b->path);
  // c_str() shows the name check only the text before an embedded zero, so such zeros are looked
  // for separately.
  if (!is_plain_name(name.c_str()) || name.find('\0') != std::string::npos)
    return fail("executable name \"" + name + "\" is not a plain file name");
  std::string file = b->path + "/Contents/Linux/" + name + ".so";
  std::string resolved = real_path(file);
  if (resolved.empty()) return fail(file + ": " + std::strerror(errno));
  std::string folder = real_path(b->path);
  // The added slash makes the match end at a folder border: "/p/a.zbo" does not accept
  // "/p/a.zbo2/x".
  if (folder.empty() || resolved.compare(0, folder.size() + 1, folder + "/") != 0)
    return fail(file + ": the executable lies outside its bundle");
  if (real) *real = resolved;
  return true;
}

void* bundle_loadexecutable(zub_bundle* b, std::string* real, std::vector<std::string>* errors) {
  std::string resolved, why;
  if (!bundle_executable(b, &resolved, &why)) {
    if (errors) errors->push_back(why);
    return nullptr;
  }
  if (real) *real = resolved;
  // The resolved path is the one opened, so that a link swapped after the check does not count.
  void* handle = ::dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) add_lines(::dlerror(), errors);
  return handle;
}

void* bundle_entrypoint(void* handle, const std::string& real, const char** which) {
  if (which) *which = nullptr;
  if (!handle) return nullptr;
  for (const char* name : {"ext_main", "main"}) {
    ::dlerror();
    void* address = ::dlsym(handle, name);
    if (!address) continue;
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname) continue;
    // dlsym also searches the libraries the handle depends on, so a "main" found there is passed
    // over by comparing the real path of its file.
    if (real_path(info.dli_fname) != real) continue;
    if (which) *which = name;
    return address;
  }
  return nullptr;
}

void bundle_unloadexecutable(void* handle) {
  // Once the library is unmapped, addresses taken from it, the entry point included, must not be
  // used.
  if (handle) ::dlclose(handle);
}

}  // namespace zub::platform
