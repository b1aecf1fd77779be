// URLs of files: any path encodes to the unreserved characters, "/" and "%" with two hex
// digits, and decodes back to itself; path_tourl takes any name with any fragment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/files/pathnames.h"
#include "kernel/files/pathtable.h"
#include "kernel/files/potentialnames.h"
#include "kernel/services.h"
#include "tests/fuzz/path_fuzz_world.h"

namespace {

// Ignores the name and the wanted types: whatever is asked for, it answers 0 with the application
// folder's path id.
int16_t found_in_app_folder(char*, int16_t* vol, uint32_t* type, const uint32_t*, int16_t) {
  *vol = path_getapppath();
  if (type) *type = 0;
  return 0;
}

// Takes capitals only, so "%2F" passes the check below while "%2f" gives -1 and aborts.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::fuzz::start_path_world();
  zub::file_services().locatefile_extended = &found_in_app_folder;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  std::string url = zub::url_encode_path(path);
  std::string back;
  for (size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (c == '%') {
      // Both digits must lie inside the text: "%41" at 0 has size 3 and passes, "%4" aborts before
      // a read past the end.
      if (i + 2 >= url.size()) std::abort();
      int hi = hex(url[i + 1]), lo = hex(url[i + 2]);
      if (hi < 0 || lo < 0) std::abort();
      // "%2F" gives 2 * 16 + 15 = 47, which is "/"; the loop's own step then moves past the last
      // digit.
      back.push_back(char(hi * 16 + lo));
      i += 2;
    } else {
      if (!unreserved(c) && c != '/') std::abort();
      back.push_back(char(c));
    }
  }
  // Compares whole strings, so 0 bytes inside the path must survive too.
  if (back != path) std::abort();

  std::string name = path.c_str();
  if (name.size() < size_t(MAX_PATH_CHARS)) {
    char out[MAX_PATH_CHARS];
    // A refusal is accepted; out is never set here, so it is read only after a 0 result.
    if (path_tourl(name.c_str(), out) == 0 && std::strncmp(out, "file://", 7) != 0) std::abort();
  }
  return 0;
}
