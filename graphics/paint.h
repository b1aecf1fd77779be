// What a context paints with and how: the source (a solid colour, through the state's colour
// transform, or a pattern fixed to the user space in force when it was set), filling, stroking
// and painting with an opacity, the rectangular clip, offscreen groups, and the fast integer
// drawing of rectangles and lines with the source colour.
#pragma once

#include "graphics/types.h"

ZUB_API void jgraphics_set_source_rgba(t_jgraphics* g, double r, double gr, double b, double a);
ZUB_API void jgraphics_set_source_rgb(t_jgraphics* g, double r, double gr, double b);
ZUB_API void jgraphics_set_source_jrgba(t_jgraphics* g, const t_jrgba* rgba);
// Multiply the colour transform's scale factors / add to its offsets (red, green, blue,
// alpha); later solid sources pass through it.
ZUB_API void jgraphics_scale_source_rgba(t_jgraphics* g, double r, double gr, double b, double a);
ZUB_API void jgraphics_translate_source_rgba(t_jgraphics* g, double r, double gr, double b,
                                             double a);
ZUB_API void jgraphics_set_source(t_jgraphics* g, t_jpattern* source);
// A surface pattern with the surface's origin at (x, y).
ZUB_API void jgraphics_set_source_surface(t_jgraphics* g, t_jsurface* s, double x, double y);
// Shared pattern 0: an 8 × 8 black-and-white checkerboard, pixel (0, 0) black.
ZUB_API void jgraphics_set_source_shared(t_jgraphics* g, long index);

ZUB_API void jgraphics_fill(t_jgraphics* g);
ZUB_API void jgraphics_fill_preserve(t_jgraphics* g);
ZUB_API void jgraphics_fill_with_alpha(t_jgraphics* g, double alpha);
ZUB_API void jgraphics_fill_preserve_with_alpha(t_jgraphics* g, double alpha);
ZUB_API void jgraphics_stroke(t_jgraphics* g);
ZUB_API void jgraphics_stroke_preserve(t_jgraphics* g);
ZUB_API void jgraphics_stroke_with_alpha(t_jgraphics* g, double alpha);
ZUB_API void jgraphics_stroke_preserve_with_alpha(t_jgraphics* g, double alpha);
// Fills the whole clip area with the source; the path is not touched.
ZUB_API void jgraphics_paint(t_jgraphics* g);
ZUB_API void jgraphics_paint_with_alpha(t_jgraphics* g, double alpha);
// Intersects the clip with the integer rectangle spanned by the two mapped corners, until the
// restore that matches an earlier save.
ZUB_API void jgraphics_clip(t_jgraphics* g, double x, double y, double width, double height);

// Groups: drawing between push and pop goes to an offscreen surface.
ZUB_API t_jpattern* jgraphics_pop_group(t_jgraphics* g);
ZUB_API t_jsurface* jgraphics_pop_group_surface(t_jgraphics* g);
// The surface drawn into now (the group's inside a group); no reference added.
ZUB_API t_jsurface* jgraphics_get_group_target(t_jgraphics* g);

// Fast drawing with the source colour: no path, no pattern, integer target rectangles.
ZUB_API void jgraphics_rectangle_fill_fast(t_jgraphics* g, double x, double y, double width,
                                           double height);
ZUB_API void jgraphics_rectangle_draw_fast(t_jgraphics* g, double x, double y, double width,
                                           double height, double linewidth);
ZUB_API void jgraphics_line_draw_fast(t_jgraphics* g, double x1, double y1, double x2, double y2,
                                      double linewidth);

// Used inside the system.
// Builds the shared patterns (once; start-up calls it before any painting).
void jgraphics_init();
void jgraphics_initpatterns();
void jgraphics_push_group(t_jgraphics* g);
// Sets the context's toolkit fill to its source for an operation at the opacity (nothing
// without a source: the toolkit fill stays as it is).
void jgraphics_apply_source(t_jgraphics* g, double opacity);
void jgraphics_pop_group_to_source(t_jgraphics* g);
