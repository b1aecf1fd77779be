// Hooks through which the drawing layer reaches parts of the system built after it: the fill
// specifications of styles, and the matrix library behind the movie-object image reader. The
// owners fill them at start-up; tests fill them with doubles. As for the kernel's hooks, a null
// entry means the default noted beside it, and code calls an entry through `zub::hook`.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/services.h"

struct dictionary;
struct object;

// A fill as drawing code works from it: a solid colour, or a two-colour linear gradient between
// two points given as fractions of the filled rectangle's width and height.
struct _fillspec {
  uint8_t is_gradient;  // the fill's "type" is not "color"
  uint8_t uses_points;  // the points were given rather than derived from the angle
  double pt1x, pt1y;
  double pt2x, pt2y;
  double angle;       // degrees
  double proportion;  // where the two colours blend half and half (0.5 neutral)
  t_jrgba color1;
  t_jrgba color2;
  t_jrgba color;
  double autogradient;  // when not 0, color2 is color1 times this (color1's alpha)
};
typedef _fillspec t_fillspec;

namespace zub::gfx {

struct StyleServices {
  // Fills the record from a fill dictionary. Default: the record as for a missing dictionary
  // (a solid fill, no points, the three colours opaque black; other fields unchanged).
  void (*fillspec_fromdictionary)(dictionary* d, _fillspec* fs);
};

struct MatrixServices {
  // Binds the matrix library: nonzero when it is there. Default (null): it is not.
  long (*kyv_init)();
  // The inner matrix object of one of the library's box objects. Default (null): none.
  object* (*kyv_box_inner)(object* box);
};

StyleServices& style_services();
MatrixServices& matrix_services();

}  // namespace zub::gfx

namespace zub {
ZUB_SERVICE_TABLE(gfx::StyleServices)
ZUB_SERVICE_TABLE(gfx::MatrixServices)
}  // namespace zub
