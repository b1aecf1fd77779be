// Where the drawing types meet the object system: colour attributes read and written as
// t_jrgba, the setters classes install for their colour attributes, colours as atom lists, the
// font of a box from its font attributes, and the image file types the drawing layer reads.
#pragma once

#include <cstdint>

#include "graphics/types.h"

struct atom;
struct symbol;

// Reads the attribute (four values) into the colour: the read's error code (0 done; the
// colour untouched otherwise). Values the attribute lacks are filled as the setter fills them:
// red, green and blue 0, alpha 1.
ZUB_API long object_attr_getjrgba(void* obj, symbol* name, t_jrgba* color);
ZUB_API long object_attr_setjrgba(void* obj, symbol* name, const t_jrgba* color);
// Four float atoms red, green, blue, alpha. 0. (The way back, atoms_to_jrgba, is the patcher
// library's.)
ZUB_API long jrgba_to_atoms(const t_jrgba* color, atom* atoms);

// The setter of a colour attribute stored as a t_jrgba at the attribute's offset: missing
// components 0, a missing alpha 1. An attribute with an "alias" whose target attribute has a
// "style" sets that attribute instead and answers its result. Redraws nothing; 0.
ZUB_API long jgraphics_attr_setrgba(void* obj, void* attr, long count, atom* atoms);
// The setter of an old three-number colour attribute (0..255): the colour goes to the
// attribute named by its "stylealias", or is stored as jgraphics_attr_setrgba stores it.
ZUB_API long jgraphics_attr_setrgb_alias(void* obj, void* attr, long count, atom* atoms);

// The box's "fontface" (0 regular, 1 bold, 2 italic, 3 bold italic) as weight and slant.
ZUB_API void jbox_fontface_to_weight_slant(void* box, long* weight, long* slant);
ZUB_API long jbox_get_font_weight(void* box);
ZUB_API long jbox_get_font_slant(void* box);
// A new font of the box's font name, size and face; null for a null box.
ZUB_API t_jfont* jbox_createfont(void* box);

// The image file types the drawing layer reads: 34 four-character codes (first character in the
// high byte) in a table the caller does not free (allocated-flag 0).
ZUB_API void jgraphics_getfiletypes(void* obj, long* count, uint32_t** types, char* allocated);
