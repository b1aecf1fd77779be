// Affine matrices of the plug-in API. Every operation that combines or changes a matrix goes
// through the toolkit's transform, whose coefficients are single-precision floats, so results
// carry float precision. Unlike the context's transform calls, the in-place modifiers here
// apply the new transform after the matrix.
#pragma once

#include "graphics/types.h"

// Stores the six values as they are (no float rounding).
ZUB_API void jgraphics_matrix_init(t_jmatrix* m, double xx, double yx, double xy, double yy,
                                   double x0, double y0);
ZUB_API void jgraphics_matrix_init_identity(t_jmatrix* m);
ZUB_API void jgraphics_matrix_init_translate(t_jmatrix* m, double tx, double ty);
ZUB_API void jgraphics_matrix_init_scale(t_jmatrix* m, double sx, double sy);
ZUB_API void jgraphics_matrix_init_rotate(t_jmatrix* m, double angle);
// m := m followed by the translation, scaling or rotation.
ZUB_API void jgraphics_matrix_translate(t_jmatrix* m, double tx, double ty);
ZUB_API void jgraphics_matrix_scale(t_jmatrix* m, double sx, double sy);
ZUB_API void jgraphics_matrix_rotate(t_jmatrix* m, double angle);
// m := its inverse; a singular matrix stays as it is (up to float rounding).
ZUB_API void jgraphics_matrix_invert(t_jmatrix* m);
// m := a followed by b.
ZUB_API void jgraphics_matrix_multiply(t_jmatrix* m, const t_jmatrix* a, const t_jmatrix* b);
// Maps the point in place, in single precision.
ZUB_API void jgraphics_matrix_transform_point(const t_jmatrix* m, double* x, double* y);
