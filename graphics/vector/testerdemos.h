// The thirty drawings of the drawing demonstration box, each a function of a context and a
// width and height: 0 to 19 scale the context to the area and draw in the unit square, 20 to
// 29 draw in pixels. The image and SVG drawings show the file the box read last.
#pragma once

#include "graphics/types.h"

struct t_jsvg;

namespace zub::gfx {

using TesterDemo = void (*)(t_jgraphics* g, double w, double h);

constexpr int kTesterDemoCount = 30;
// The drawing of an index (0..29), or null.
TesterDemo tester_demo(long n);

// What the image and SVG drawings show while a box paints (null otherwise).
struct TesterMedia {
  t_jsurface* image = nullptr;
  t_jsvg* svg = nullptr;
  const char* text = "testing the textlayout stuff";  // of the text layout drawing
};
extern TesterMedia* s_current_graphics_tester;
void tester_image_demo(t_jgraphics* g, double w, double h);
void tester_svg_demo(t_jgraphics* g, double w, double h);

}  // namespace zub::gfx
