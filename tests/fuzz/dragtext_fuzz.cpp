// Drag descriptions and the texts of drags from outside: any text offered as a description names
// the drag record only when it is the record's own; URL texts become one item whose name and role
// follow from the text; colours (any bits, NaN and infinities too) become one item and a key; the
// drop menu puts an outside name into an action's text without ever reading it as a format.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/runtime/symbol.h"
#include "tests/fuzz/fuzz_patcher.h"
#include "ui/popups/jdrag.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_patcher_start();
  jdrag_initclass();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 4;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (mode) {
    case 0: {
      // A description: only the live record's own text names it.
      t_jdrag* d = jdrag_new();
      const std::string mine = jdrag_tostring(d);
      t_jdrag* found = jdrag_fromstring(text.c_str());
      if (found && found != d) __builtin_trap();
      if (text == mine && found != d) __builtin_trap();
      break;
    }
    case 1: {
      t_jdrag* d = jdrag_fromstring(jdrag_url_tostring(text.c_str()));
      if (!d || jdrag_itemcount(d) != 1) __builtin_trap();
      for (long q = 0; q < 2; ++q)
        for (long e = 0; e < 2; ++e)
          if (std::strlen(jdrag_getitemstring(d, 0, q, e)) >= 2048) __builtin_trap();
      const bool object = text.rfind("object:", 0) == 0;
      if (jdrag_matchdragrole(d, gensym(object ? "object" : "url"), 0) != 1) __builtin_trap();
      jdrag_getitemsymbol(d, 0);
      break;
    }
    case 2: {
      double c[4] = {0, 0, 0, 0};
      const size_t n = std::min(sizeof c, text.size());
      std::memcpy(c, text.data(), n);
      const std::string label = text.size() > sizeof c ? text.substr(sizeof c) : std::string();
      t_jdrag* d = jdrag_fromstring(jdrag_color_tostring(gensym(label.c_str()), c[0], c[1], c[2], c[3]));
      if (!d || jdrag_itemcount(d) != 1 || !d->d_key || std::strlen(d->d_key->name) != 8)
        __builtin_trap();
      break;
    }
    default: {
      // An action's text with an outside name in its first "%s".
      const size_t cut = text.find('\n');
      const std::string description = text.substr(0, cut);
      const std::string name = cut == std::string::npos ? std::string() : text.substr(cut + 1);
      char out[512];
      zub::ui::drop_menu_text(description.c_str(), name.c_str(), out, sizeof out);
      if (std::strlen(out) >= sizeof out) __builtin_trap();
      break;
    }
  }
  jdrag_new();
  return 0;
}
