// Shortcut text from interface files: any bytes give no shortcut, a key or a function key from
// F1 to F35, and a description that names it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/jmenu.h"
#include "app/sysmenu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  t_jshortcut s;
  jmenu_parseshortcut(text.c_str(), &s);
  if (s.kind < 0 || s.kind > 2) std::abort();
  if (s.kind == 2 && (s.fkey < 1 || s.fkey > 35 || s.key != 16)) std::abort();
  if ((s.modifiers & ~7) != 0) std::abort();
  zub::menus::KeyDef k;
  if (zub::menus::keydef_of(s, &k) && zub::menus::key_description(k).empty()) std::abort();
  return 0;
}
