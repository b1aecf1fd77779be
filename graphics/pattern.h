// Patterns: what a context paints with when it does not paint one plain colour: a surface
// (tiled), a linear or radial gradient, or a solid colour wrapped as a pattern. Also the fill
// descriptions of styles, turned into context sources.
#pragma once

#include "graphics/types.h"

struct _fillspec;

ZUB_API t_jpattern* jgraphics_pattern_create_rgba(double r, double g, double b, double a);
// Holds a reference to the surface; the image tiles.
ZUB_API t_jpattern* jgraphics_pattern_create_for_surface(t_jsurface* s);
// Gradients start without colour stops (and paint nothing until they have one).
ZUB_API t_jpattern* jgraphics_pattern_create_linear(double x1, double y1, double x2, double y2);
// Centred on (x1, y1), reaching its last stop at the distance of (x2, y2); the radii are kept
// but play no part in drawing.
ZUB_API t_jpattern* jgraphics_pattern_create_radial(double x1, double y1, double r1, double x2,
                                                    double y2, double r2);
// Adds a colour stop to a gradient (offsets 0..1); nothing for other patterns.
ZUB_API void jgraphics_pattern_add_color_stop_rgba(t_jpattern* p, double offset, double r, double g,
                                                   double b, double a);
ZUB_API t_jpattern* jgraphics_pattern_reference(t_jpattern* p);
ZUB_API void jgraphics_pattern_destroy(t_jpattern* p);
ZUB_API int jgraphics_pattern_get_type(t_jpattern* p);
// Extend modes are kept and reported only: gradients pad, surfaces repeat.
ZUB_API void jgraphics_pattern_set_extend(t_jpattern* p, int extend);
ZUB_API int jgraphics_pattern_get_extend(t_jpattern* p);
// The matrix maps user space to pattern space.
ZUB_API void jgraphics_pattern_set_matrix(t_jpattern* p, const t_jmatrix* m);
ZUB_API void jgraphics_pattern_get_matrix(t_jpattern* p, t_jmatrix* m);
ZUB_API void jgraphics_pattern_translate(t_jpattern* p, double tx, double ty);
ZUB_API void jgraphics_pattern_scale(t_jpattern* p, double sx, double sy);
ZUB_API void jgraphics_pattern_rotate(t_jpattern* p, double angle);
// A surface pattern's surface (no reference added); null for other patterns.
ZUB_API t_jsurface* jgraphics_pattern_get_surface(t_jpattern* p);

// Used inside the system.
void jgraphics_pattern_identity_matrix(t_jpattern* p);
// Adds a stop at the proportion with the gradient's colour at 0.5.
void jgraphics_pattern_add_color_for_proportion(t_jpattern* p, double proportion);
// The gradient's colour at a position (0..1).
void jgraphics_pattern_get_color_at(t_jpattern* p, double position, t_jrgba* color);
// Sets the context's source from a fill description for the rectangle: null for a solid
// fill, else the gradient pattern, which the caller releases after painting.
t_jpattern* jgraphics_setfill_fromfillspec(t_jgraphics* g, const _fillspec* fs, const t_rect* r);
// A linear gradient in a rectangle at the user-space origin, between two points given as
// fractions of the rectangle's size, color1 at the start and color2 at the end.
void jgraphics_gradient_with_points(const t_jrgba* color1, const t_jrgba* color2, double x1,
                                    double y1, double x2, double y2, double proportion,
                                    const t_rect* r, t_jpattern** pattern);
// The same with the direction from an angle in degrees (0 left to right, 270 top to bottom).
void jgraphics_gradient_setup(const t_jrgba* color1, const t_jrgba* color2, double proportion,
                              double angle, const t_rect* r, t_jpattern** pattern);
