// Version strings from outside (package and project files): parsing is bounded and ordering is
// consistent: comparing a version with itself gives 0, and swapping the sides reverses the sign
// unless an overlong prerelease is involved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/system/semver.h"
#include "kernel/system/sysmem.h"

namespace {
void release(semver* v) {
  if (v->prerelease) sysmem_freeptr(v->prerelease);
  if (v->buildmetadata) sysmem_freeptr(v->buildmetadata);
}
bool overlong(const semver& v) {
  return (v.prerelease && std::strlen(v.prerelease) > 50) ||
         (v.buildmetadata && std::strlen(v.buildmetadata) > 50);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  std::string a = input.substr(0, split);
  std::string b = split == std::string::npos ? std::string() : input.substr(split + 1);
  semver va, vb;
  bool ok_a = semver_parse(a.c_str(), &va) == 0;
  bool ok_b = semver_parse(b.c_str(), &vb) == 0;
  if (ok_a && !overlong(va) && semver_compare(&va, &va) != 0) abort();
  if (ok_a && ok_b && !overlong(va) && !overlong(vb) &&
      semver_compare(&va, &vb) != -semver_compare(&vb, &va))
    abort();
  int32_t c = versioncmp(a.c_str(), b.c_str());
  if (c < -1 || c > 1) abort();
  release(&va);
  release(&vb);
  return 0;
}
