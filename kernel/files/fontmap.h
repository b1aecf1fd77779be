// Font substitutions for patchers written on other systems: the program object's "fontmap"
// messages (usually from start-up files) map a font name to one that exists here, and the reader
// of old-format patchers asks for the replacement of the window font it finds. The mappings for
// saving are only collected. Main thread only.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// Start-up: both lists empty.
ZUB_API void fontmap_init(void);
// "fontmap" and "genericfontmap": the reading mapping of the font, replacing an earlier one's
// replacement (the first mapping's generic flag stays).
ZUB_API void fontmap_add(symbol* font, symbol* mapped);
ZUB_API void fontmap_addgeneric(symbol* font, symbol* mapped);
// "savefontmap" and "genericsavefontmap": appended to the saving list, duplicates kept.
ZUB_API void fontmap_addsave(symbol* font, symbol* mapped);
ZUB_API void fontmap_addsavegeneric(symbol* font, symbol* mapped);
// The replacement of the font and *mapped 1, or the font itself and *mapped 0.
ZUB_API symbol* fontmap_getmapping(symbol* font, int32_t* mapped);

namespace zub {

struct FontMapping {
  symbol* font;
  symbol* mapped;
  int32_t generic;
};
// The match test of the lists: the same font name.
bool fontmap_find(const FontMapping& record, symbol* font);
// The saving list, in the order the messages came.
const FontMapping* fontmap_savelist(long* count);

}  // namespace zub
