// Text layouts: UTF-8 text placed in a rectangle with justification, wrapping and an ellipsis,
// measured, drawn and asked for the box of each character (one per code point) for editing and
// hit testing. Ill-formed UTF-8 is laid out with U+FFFD in its place. A layout belongs to the
// thread that uses it.
#pragma once

#include "graphics/types.h"

// An empty layout; its text colour is opaque black.
ZUB_API t_jtextlayout* jtextlayout_create();
// The same as jtextlayout_create; the context and background are not used.
ZUB_API t_jtextlayout* jtextlayout_withbgcolor(t_jgraphics* g, const t_jrgba* bgcolor);
ZUB_API void jtextlayout_destroy(t_jtextlayout* l);

// Lays the text out in the rectangle: justification flags as e_jgraphics_text_justification,
// layout flags as e_jgraphics_textlayout_flags. A width or height of 0 leaves the layout empty,
// and so does a rectangle that is not finite. Text taller than the rectangle is not cut off.
ZUB_API void jtextlayout_set(t_jtextlayout* l, const char* text, t_jfont* f, double x, double y,
                             double width, double height, long justification, long flags);
// One line of text with its baseline at (0, 0).
ZUB_API void jtextlayout_settext(t_jtextlayout* l, const char* text, t_jfont* f);
ZUB_API void jtextlayout_settextcolor(t_jtextlayout* l, const t_jrgba* color);

// The bounding box of `count` characters from `first` (count -1: to the end), trailing
// whitespace counted when asked, and the number of lines they lie on; each written when its
// pointer is given.
ZUB_API void jtextlayout_measuretext(t_jtextlayout* l, long first, long count,
                                     long includewhitespace, double* width, double* height,
                                     long* numlines);
// Draws the layout in its text colour (through the context's colour transform).
ZUB_API void jtextlayout_draw(t_jtextlayout* l, t_jgraphics* g);
// The number of laid-out characters.
ZUB_API long jtextlayout_getnumchars(t_jtextlayout* l);
// The character's box: its left, its baseline minus its font's ascent, its width, its font's
// height. 0, or -1 for a null layout or rectangle or an index outside the layout.
ZUB_API long jtextlayout_getcharbox(t_jtextlayout* l, long index, t_rect* rect);
// The character's code point; 0, or -1 as for jtextlayout_getcharbox.
ZUB_API long jtextlayout_getchar(t_jtextlayout* l, long index, long* pch);
// A new path of all glyph outlines (empty for a null layout); the caller destroys it.
ZUB_API t_jpath* jtextlayout_createpath(t_jtextlayout* l);
