#include "platform/bundle.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <new>
#include <string>

struct zub_bundle {
  std::atomic<long> references{1};
  std::string path;
};

namespace zub {

std::string bundle_folder_of(const std::string& file) {
  static const std::string component = "/Contents";
  size_t at = file.rfind(component);
  while (at != std::string::npos) {
    size_t end = at + component.size();
    if (end == file.size() || file[end] == '/') return file.substr(0, at);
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
  if (b) b->references.fetch_add(1, std::memory_order_relaxed);
  return b;
}

void bundle_release(zub_bundle* b) {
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
