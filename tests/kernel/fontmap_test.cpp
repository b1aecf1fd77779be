// The font map: reading mappings replace by font name, saving mappings pile up.
#include "kernel/files/fontmap.h"

#include <gtest/gtest.h>

#include "kernel/runtime/symbol.h"

namespace {

// The map is shared by the whole process, so the test clears it at both ends. In between it checks
// that reading looks a font up by its symbol and falls back to the font itself.
TEST(FontMap, ReadingMappingsReplaceAndUnmappedFontsComeBackUnchanged) {
  fontmap_init();
  // Starts at neither answer, so the 0 below must have been written by the call.
  int32_t mapped = -1;
  EXPECT_EQ(fontmap_getmapping(gensym("Geneva"), &mapped), gensym("Geneva"));
  EXPECT_EQ(mapped, 0);

  fontmap_addgeneric(gensym("Geneva"), gensym("DejaVu Sans"));
  // Takes the place of the generic mapping above: both kinds share one entry per font.
  fontmap_add(gensym("Geneva"), gensym("Liberation Sans"));
  fontmap_add(gensym("Monaco"), gensym("DejaVu Sans Mono"));
  EXPECT_EQ(fontmap_getmapping(gensym("Geneva"), &mapped), gensym("Liberation Sans"));
  EXPECT_EQ(mapped, 1);
  // The flag is optional: null asks for the name alone.
  EXPECT_EQ(fontmap_getmapping(gensym("Monaco"), nullptr), gensym("DejaVu Sans Mono"));
  EXPECT_EQ(fontmap_getmapping(gensym("geneva"), &mapped), gensym("geneva")) << "same symbol only";
  EXPECT_EQ(mapped, 0);

  // Saving mappings keep every message; they do not change what reading answers.
  fontmap_addsave(gensym("Arial"), gensym("A"));
  fontmap_addsavegeneric(gensym("Arial"), gensym("B"));
  long count = 0;
  const zub::FontMapping* list = zub::fontmap_savelist(&count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0].mapped, gensym("A"));
  EXPECT_EQ(list[0].generic, 0);
  EXPECT_EQ(list[1].mapped, gensym("B"));
  EXPECT_EQ(list[1].generic, 1);
  EXPECT_EQ(fontmap_getmapping(gensym("Arial"), &mapped), gensym("Arial"));

  fontmap_add(nullptr, gensym("x"));  // ignored
  // Clears both kinds of mapping; the saving list is then null and its count 0, not the earlier 2.
  fontmap_init();
  EXPECT_EQ(fontmap_getmapping(gensym("Geneva"), &mapped), gensym("Geneva"));
  EXPECT_EQ(zub::fontmap_savelist(&count), nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace
