// The Info.plist reader on outside bytes: never a crash, never an entity expanded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::platform::PlistStrings strings;
  if (zub::platform::plist_parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                 &strings)) {
    for (const auto& [key, value] : strings) {
      if (key.size() > size || value.size() > size) __builtin_trap();
    }
  }
  return 0;
}
