// Image resampling: scales an 8-bit, four-channel pixel buffer into another of a different size
// with a reconstruction filter, in two separable passes (horizontal, then vertical) through one
// float buffer. For every destination column (row) a list of contributing source columns (rows)
// and weights is built once from the filter and its support; edges mirror, and results are
// rounded and clamped to bytes. Channels are kept in their order and are not premultiplied.
#pragma once

#include <cstdint>

#include "graphics/types.h"

// A pixel buffer: the first byte of the area, its size, the bytes from one row to the next,
// the bytes per pixel (4 for resampling) and the bits per channel (8).
struct t_bitwrap {
  unsigned char* base;
  int32_t width;
  int32_t height;
  int32_t rowbytes;
  int32_t planes;
  int32_t bits;
};

// A short rectangle of the pen drawing calls: top, left, bottom, right.
struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// A filter: the weight at a distance.
typedef double (*t_bitwrap_filter)(double t);

// Resamples src into dst: 0, or -1 when refused (not 4 planes of 8 bits each, bit depths that
// differ, no filter, an empty or missing buffer, or an unusable support for a filter of the
// caller's own). The built-in filters use their own support whatever `support` says.
ZUB_API long bitwrap_interp(t_bitwrap* src, t_bitwrap* dst, t_bitwrap_filter filter,
                            double support);
// The default filter (Mitchell).
ZUB_API t_bitwrap_filter bitwrap_filter_default(void);
// The built-in filters: cubic Hermite (support 1), box (0.5), triangle (1), bell (1.5),
// B-spline (2), Mitchell-Netravali with B = C = 1/3 (2) and Lanczos3 (3).
ZUB_API double bitwrap_filter_filter(double t);
ZUB_API double bitwrap_box_filter(double t);
ZUB_API double bitwrap_triangle_filter(double t);
ZUB_API double bitwrap_bell_filter(double t);
ZUB_API double bitwrap_bspline_filter(double t);
ZUB_API double bitwrap_mitchell_filter(double t);
ZUB_API double bitwrap_lanczos3_filter(double t);
// Describes the rectangle of an image surface (there are no off-screen worlds here: the image
// surface is the nearest thing): 0, or 1 when an argument is missing or the rectangle is not
// inside the image. The surface's pixels stay locked for the caller.
ZUB_API long bitwrap_wrap_gworld(t_bitwrap* record, t_jsurface* surface, Rect* rect);

// Start-up and shutdown: the kernel tables of the built-in filters.
void bitwrap_init();
void bitwrap_quit();

namespace zub::gfx {
// The support of a filter and its kernel table: for a built-in filter its own (the table null
// before bitwrap_init), else the given support and a table made for it (`*owned` true: the
// caller frees it with delete[]). False when no table can be had.
bool bitwrap_filter_support(t_bitwrap_filter filter, double* support, const double** table,
                            bool* owned);
// A table of the filter at 16384 steps per unit, from 0 to the support inclusive; null when the
// support is unusable or the allocation fails.
double* bitwrap_kernelgen(t_bitwrap_filter filter, double support);
}  // namespace zub::gfx
