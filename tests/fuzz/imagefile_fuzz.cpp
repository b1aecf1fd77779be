// Image file data from outside (PNG, JPEG, GIF): decoding stops cleanly on anything, never
// allocates beyond the pixel budget, and what it gives is a whole image that can be drawn,
// read and encoded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/context.h"
#include "graphics/imagecodec.h"
#include "graphics/paint.h"
#include "graphics/surface.h"
#include "kernel/system/sysmem.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Pictures up to 2048 × 2048 keep each run quick; the checks are the same at any budget.
  zub::gfx::set_image_pixel_budget(int64_t(2048) * 2048);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  t_jsurface* s = jgraphics_image_surface_create_from_filedata(data, long(size));
  if (!s) return 0;
  const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
  if (w < 1 || h < 1 || w * h > int64_t(2048) * 2048) abort();
  t_jrgba c;
  jgraphics_image_surface_get_pixel(s, w - 1, h - 1, &c);
  // Drawn into a small context, and written out again when it is small.
  t_jgraphics* g = jgraphics_create(nullptr);
  jgraphics_image_surface_draw(g, s, {0, 0, double(w), double(h)}, {0, 0, 1, 1});
  jgraphics_destroy(g);
  if (w * h <= 4096) {
    void* out = nullptr;
    long outsize = 0;
    jgraphics_write_image_surface_to_filedata(s, 0, &out, &outsize);
    if (!out || outsize <= 0) abort();
    t_jsurface* again = jgraphics_image_surface_create_from_filedata(out, outsize);
    if (!again || jgraphics_image_surface_get_width(again) != w) abort();
    jgraphics_surface_destroy(again);
    sysmem_freeptr(out);
  }
  jgraphics_surface_destroy(s);
  return 0;
}
