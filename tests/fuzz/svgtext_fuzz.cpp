// Random SVG text (mostly grown from the seeds: small drawings, deep groups, <image> elements,
// references and document types) through the checked SVG reader, measuring, drawing fitted
// and at natural size, and the colour remapper's copy: nothing crashes, loops or reads a file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/context.h"
#include "graphics/surface.h"
#include "graphics/vector/drawableremapper.h"
#include "graphics/vector/jsvg.h"
#include "kernel/services.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::app_services().poststring = [](object*, int, int, const char*) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  t_jsvg* svg = jsvg_create_from_xmlstring(text.c_str());
  if (!svg) return 0;
  double w = 0, h = 0;
  jsvg_get_size(svg, &w, &h);
  t_jsurface* s = jgraphics_image_surface_create(0, 32, 32);
  t_jgraphics* g = jgraphics_create(s);
  t_rect r{0, 0, 32, 32};
  jgraphics_draw_jsvg(g, svg, &r, 0, 1.0);
  jsvg_render(svg, g);
  t_jsvg_remap* remap = jsvg_remap_create(svg);
  t_jrgba black{0, 0, 0, 1}, red{1, 0, 0, 1};
  jsvg_remap_addcolor(remap, &black, &red);
  t_jsvg* copy = nullptr;
  jsvg_remap_perform(remap, &copy);
  if (copy) jgraphics_draw_jsvg(g, copy, &r, 0, 0.5);
  jsvg_destroy(copy);
  jsvg_remap_destroy(remap);
  jgraphics_destroy(g);
  jgraphics_surface_destroy(s);
  jsvg_destroy(svg);
  return 0;
}
