// Box texts from the editor, as any bytes (invalid UTF-8 too): a chosen attribute goes into the
// text without reading past its end, the caret lands right after the inserted name, and byte
// offsets and character positions convert back and forth consistently.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ui/widgets/completionlogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte splits the rest into the text and the attribute name.
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = std::min<size_t>(data[0], rest.size());
  std::string text = rest.substr(0, cut);
  std::string name = rest.substr(cut);
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
  size_t caret = 0;
  const std::string out = zub::ui::completion_insert_attribute(text, name.c_str(), &caret);
  const std::string at = "@" + name;
  if (caret > out.size() || caret < at.size() || out.compare(caret - at.size(), at.size(), at) != 0)
    __builtin_trap();
  (void)zub::ui::completion_attribute_prefix(text);
  const int total = zub::ui::completion_chars_before(out.c_str(), out.size());
  int last = 0;
  for (size_t b = 0; b <= out.size() + 1; ++b) {
    const int c = zub::ui::completion_chars_before(out.c_str(), b);
    if (c < last || c > total) __builtin_trap();
    last = c;
    const size_t back = zub::ui::completion_bytes_before(out.c_str(), c);
    if (back > b || back > out.size()) __builtin_trap();
    if (zub::ui::completion_chars_before(out.c_str(), back) != c) __builtin_trap();
  }
  if (zub::ui::completion_bytes_before(out.c_str(), total + 5) != out.size()) __builtin_trap();
  return 0;
}
