// The Info.plist reader on outside bytes: never a crash, never an entity expanded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::platform::PlistStrings strings;
  zub::platform::PlistDicts dicts;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (zub::platform::plist_parse(text, &strings, &dicts)) {
    for (const auto& [key, value] : strings) {
      if (key.size() > size || value.size() > size) __builtin_trap();
    }
    for (const auto& [key, inner] : dicts) {
      if (key.size() > size) __builtin_trap();
      for (const auto& [k, v] : inner)
        if (k.size() > size || v.size() > size) __builtin_trap();
    }
    // The strings alone read the same either way.
    zub::platform::PlistStrings alone;
    if (!zub::platform::plist_parse(text, &alone) || alone != strings) __builtin_trap();
  }
  return 0;
}
