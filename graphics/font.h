// Fonts (`jfont`): a reference count and a toolkit font. Sizes are character heights (see
// graphics/fontface.h); slant 0 normal, 1 italic; weight 0 normal, 1 bold. Null fonts are
// ignored by the setters and give 0, the empty symbol or a ratio of 1 from the getters. A font
// belongs to the thread that uses it.
//
// Also here: the installed font list, fixed-width queries, and the toolkit's default font names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/types.h"

struct symbol;

// A new font: italic when slant is not 0, bold when weight is not 0. An empty or unknown family
// draws with an installed substitute but keeps its name.
ZUB_API t_jfont* jfont_create(const char* family, int slant, int weight, double size);
// The family of an old font number ("Courier" when the number has no name), normal slant and
// weight.
ZUB_API t_jfont* jfont_create_from_zubfont(int16_t number, int16_t size);
ZUB_API t_jfont* jfont_reference(t_jfont* f);
ZUB_API void jfont_destroy(t_jfont* f);
// 1 when both exist and their toolkit fonts are equal.
ZUB_API long jfont_isequalto(t_jfont* a, t_jfont* b);

// Setters keep the character height: a new family, slant or weight does not change the size.
ZUB_API void jfont_set_family(t_jfont* f, symbol* family);
ZUB_API symbol* jfont_get_family(t_jfont* f);
// Italic exactly when slant is 1 (unlike jfont_create).
ZUB_API void jfont_set_slant(t_jfont* f, int slant);
ZUB_API int jfont_get_slant(t_jfont* f);
// Bold exactly when weight is 1.
ZUB_API void jfont_set_weight(t_jfont* f, int weight);
ZUB_API int jfont_get_weight(t_jfont* f);
ZUB_API void jfont_set_font_size(t_jfont* f, double size);
ZUB_API double jfont_get_font_size(t_jfont* f);
ZUB_API void jfont_set_underline(t_jfont* f, long underline);
ZUB_API long jfont_get_underline(t_jfont* f);
// Toolkit font height / character height of the font's typeface.
ZUB_API double jfont_get_heighttocharheightratio(t_jfont* f);
// height := the font height, width := height × the width-to-height ratio of "M".
ZUB_API void jfont_get_em_dimensions(t_jfont* f, double* width, double* height);
ZUB_API long jfont_extents(t_jfont* f, t_jgraphics_font_extents* extents);
// height := the font height; width := the width of the UTF-8 text on one line.
ZUB_API void jfont_text_measure(t_jfont* f, const char* text, double* width, double* height);
// The text laid out left-justified and wrapped at the width, measured as
// jtextlayout_measuretext measures all characters.
ZUB_API void jfont_text_measuretext_wrapped(t_jfont* f, const char* text, double wrapwidth,
                                            long includewhitespace, double* width, double* height,
                                            long* numlines);

// The installed fonts: one name per face ("Book" and "Regular" faces by the family name alone),
// style variants of a listed family left out. A new array of symbols the caller frees with
// sysmem_freeptr; 0, or -1 for null pointers.
ZUB_API long jfont_getfontlist(long* count, symbol*** list);

// Used inside the system.
// Copies the toolkit's default sans-serif font name (UTF-8, zero-terminated, at most `size`
// bytes, cut between characters).
void jfont_copy_juce_default_fontname(char* buffer, long size);
// With null: remembers the default sans-serif font name (once, when views start); with a
// buffer: copies the remembered name as above.
void jfont_copy_juce_platform_fontname(char* buffer, long size);
// The preference "nativetextrendering" when that is not 0, else 1 exactly for "Arial".
long jgraphics_fontname_hasglyph(const char* name);
// 1 when the font's "i" and "W" advance alike.
uint8_t jfont_isfixedwidth(const char* name);
// The family the toolkit's default monospaced font resolves to; lives until the process ends.
const char* jfont_get_default_fixedwidth_name();
// Start-up hook for the application's own fonts: there are none.
void zubprivatefonts_init();

namespace zub::gfx {

// Leaves out style variants, from the last name to the first: a name ending (ignoring case) in
// " bold", " italic", " bold italic", " bolditalic", " oblique", " bold oblique" or
// " boldoblique" goes when the list holds the name without that ending (exactly), or that
// name followed by " plain" (ignoring case).
void prune_style_variants(std::vector<std::string>& names);

}  // namespace zub::gfx
