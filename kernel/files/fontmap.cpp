/*
 * Keeps two lists of font substitutions, one searched on reading and one that only grows for
 * saving. Nothing here locks them, and fontmap_init empties both.
 */
#include "kernel/files/fontmap.h"

#include <vector>

namespace {

std::vector<zub::FontMapping>& reading() {
  static std::vector<zub::FontMapping> list;
  return list;
}

std::vector<zub::FontMapping>& saving() {
  static std::vector<zub::FontMapping> list;
  return list;
}

// A repeated font is overwritten in place, so A to B followed by A to C leaves one record, A to C.
void add_reading(symbol* font, symbol* mapped, int32_t generic) {
  if (!font || !mapped) return;
  for (zub::FontMapping& m : reading()) {
    if (!zub::fontmap_find(m, font)) continue;
    m.mapped = mapped;
    return;
  }
  reading().push_back({font, mapped, generic});
}

void add_saving(symbol* font, symbol* mapped, int32_t generic) {
  if (font && mapped) saving().push_back({font, mapped, generic});
}

}  // namespace

void fontmap_init(void) {
  reading().clear();
  saving().clear();
}

void fontmap_add(symbol* font, symbol* mapped) { add_reading(font, mapped, 0); }
void fontmap_addgeneric(symbol* font, symbol* mapped) { add_reading(font, mapped, 1); }
void fontmap_addsave(symbol* font, symbol* mapped) { add_saving(font, mapped, 0); }
void fontmap_addsavegeneric(symbol* font, symbol* mapped) { add_saving(font, mapped, 1); }

// One step only: with A to B and B to C, asking for A gives B.
symbol* fontmap_getmapping(symbol* font, int32_t* mapped) {
  for (const zub::FontMapping& m : reading()) {
    if (!zub::fontmap_find(m, font)) continue;
    if (mapped) *mapped = 1;
    return m.mapped;
  }
  if (mapped) *mapped = 0;
  return font;
}

namespace zub {

// Comparing pointers is enough because gensym gives one symbol per name.
bool fontmap_find(const FontMapping& record, symbol* font) { return record.font == font; }

// The pointer leads into the vector's own storage, so a later addition or fontmap_init can
// invalidate it.
const FontMapping* fontmap_savelist(long* count) {
  if (count) *count = long(saving().size());
  return saving().empty() ? nullptr : saving().data();
}

}  // namespace zub
