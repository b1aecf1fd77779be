// Strokes of a sketch: smooth paths built point by point and drawn in one go when they end.
// "sketch_stroke_line" draws a 3-D line strip; "sketch_stroke_basic2d" a 2-D ribbon of varying
// width, colour and texture, optionally outlined. Both smooth their points with a B-spline.
#pragma once

#include <cstdint>

#include "graphics/sketch/spline.h"
#include "kernel/runtime/types.h"

enum : uint32_t { SKETCH_STROKE_CLOSED = 1, SKETCH_STROKE_OUTLINE = 2, SKETCH_STROKE_OUTCOLOR = 4 };

struct t_sketch_stroke {
  object ob;
  uint32_t flags;
  int32_t npoints;
  int32_t segments;
  t_spline_curve* curve;
  t_spline_curve_point* tmpl;
};

void sketch_stroke_line_init();
void sketch_stroke_basic2d_init();
// The sketch's "beginstroke", "endstroke", "strokepoint" and "strokeparam".
void sketch_stroke_addmethods(zubclass* c);
