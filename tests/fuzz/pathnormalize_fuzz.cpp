// Normalising names: any bytes with any of the three separators give a name no longer than
// what went in, and normalising that again changes nothing (the result is written in place).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/files/pathnames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > size_t(MAX_PATH_CHARS)) return 0;
  static const char seps[] = {'/', ':', '\\'};
  char sep = seps[data[0] % 3];
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  name = name.c_str();
  char buf[MAX_PATH_CHARS + 1];
  std::memcpy(buf, name.c_str(), name.size() + 1);
  path_normalize(buf, sep);
  size_t once = std::strlen(buf);
  if (once > name.size()) std::abort();
  std::string first(buf);
  path_normalize(buf, sep);
  if (first != buf) std::abort();
  return 0;
}
