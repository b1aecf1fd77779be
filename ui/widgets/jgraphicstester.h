// The drawing demonstration box "jgraphics_tester": paints one of thirty built-in drawings, an
// image or SVG file read on request, or a pattern (solid, linear or radial gradient) under a
// user transform that messages change.
#pragma once

#include "graphics/types.h"

struct t_jbox;

namespace zub::ui {

void jgraphics_tester_initclass();
// Paints the box's pattern and drawing into a context for a box of that size (what "paint"
// does with the view's context).
void jgraphics_tester_draw(t_jbox* box, t_jgraphics* g, double width, double height);

}  // namespace zub::ui
