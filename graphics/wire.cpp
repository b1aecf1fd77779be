#include "graphics/wire.h"

#include "graphics/services.h"
#include "graphics/sketch/sketch.h"
#include "graphics/surface.h"
#include "kernel/runtime/obex.h"
#include "kernel/services.h"

namespace zub::gfx {

void wire() {
  // Icons of file kinds and other images the kernel reads become surfaces of the drawing layer.
  file_services().image_surface_from_file = [](const char* name, int16_t path) -> void* {
    return jgraphics_image_surface_create_from_file(name, path);
  };
  // The movie reader binds the matrix library through the kernel's binding, which answers
  // non-zero once every entry point is found.
  matrix_services().kyv_init = [] { return long(obex_kyv_init()); };
  // The off-screen drawing class starts with the object system.
  object_services().sketch_init = &sketch_init;
}

}  // namespace zub::gfx
