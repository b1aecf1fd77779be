// Base64 image text from outside (documents carry pictures this way): text that is not base64
// gives nothing, anything else a picture: the decoded image, or the built-in missing image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/imagecodec.h"
#include "graphics/surface.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zub::gfx::set_image_pixel_budget(int64_t(2048) * 2048);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  t_jsurface* s =
      jgraphics_image_surface_create_from_base64(reinterpret_cast<const char*>(data), long(size));
  if (!s) return 0;
  if (jgraphics_image_surface_get_width(s) < 1 || jgraphics_image_surface_get_height(s) < 1)
    abort();
  jgraphics_surface_destroy(s);
  return 0;
}
