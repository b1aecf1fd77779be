// Drawing contexts and their drawing state. A context draws into a surface through the
// surface's toolkit graphics; coordinates come in three spaces: user space (what callers pass),
// device space (user space mapped by the user transform; the current path lives there) and
// target space (device space mapped by the base transform the context was made with). The
// state's line, fill, colour and source settings are pushed and popped by save and restore.
// A context belongs to one thread at a time.
#pragma once

#include "graphics/types.h"

// A context on the surface (base transform identity); with null, on a new 1 × 1 ARGB surface
// that only the context holds.
ZUB_API t_jgraphics* jgraphics_create(t_jsurface* target);
// The same, then a base transform scaling by (zoom, zoom).
ZUB_API t_jgraphics* jgraphics_create_zoomed(t_jsurface* target, double zoom);
ZUB_API t_jgraphics* jgraphics_reference(t_jgraphics* g);
ZUB_API void jgraphics_destroy(t_jgraphics* g);
// The surface the context was made for (not a group surface); no reference added.
ZUB_API t_jsurface* jgraphics_get_target(t_jgraphics* g);

ZUB_API void jgraphics_save(t_jgraphics* g);
// Pops the last saved state; nothing when none is saved.
ZUB_API void jgraphics_restore(t_jgraphics* g);

// Each acts in the current user space: the new transform comes before the user transform.
ZUB_API void jgraphics_translate(t_jgraphics* g, double tx, double ty);
ZUB_API void jgraphics_rotate(t_jgraphics* g, double angle);
ZUB_API void jgraphics_scale(t_jgraphics* g, double sx, double sy);
ZUB_API void jgraphics_transform(t_jgraphics* g, const t_jmatrix* m);
ZUB_API void jgraphics_set_matrix(t_jgraphics* g, const t_jmatrix* m);
ZUB_API void jgraphics_get_matrix(t_jgraphics* g, t_jmatrix* m);
ZUB_API void jgraphics_identity_matrix(t_jgraphics* g);
// Map a point in place between user space and device space.
ZUB_API void jgraphics_user_to_device(t_jgraphics* g, double* x, double* y);
ZUB_API void jgraphics_device_to_user(t_jgraphics* g, double* x, double* y);

ZUB_API void jgraphics_set_line_width(t_jgraphics* g, double width);
ZUB_API double jgraphics_get_line_width(t_jgraphics* g);
ZUB_API void jgraphics_set_line_cap(t_jgraphics* g, int cap);
ZUB_API int jgraphics_get_line_cap(t_jgraphics* g);
ZUB_API void jgraphics_set_line_join(t_jgraphics* g, int join);
ZUB_API int jgraphics_get_line_join(t_jgraphics* g);
ZUB_API void jgraphics_set_fill_rule(t_jgraphics* g, int rule);
ZUB_API int jgraphics_get_fill_rule(t_jgraphics* g);
// Replaces the dash pattern; a count of 0 (or below) means solid lines. The offset is kept but
// does not shift the pattern.
ZUB_API void jgraphics_set_dash(t_jgraphics* g, const double* dashes, long count, double offset);

// The nearest integer to x + 1.5e-8 (exact ties to even).
ZUB_API long jgraphics_round(double x);
