// The "sketch_image" class (name space "nobox"): one native image, loaded from a file, taken
// from a sketch, another image or a drawing surface, edited by pixel or channel, and handed out
// as an image surface.
#pragma once

#include <cstdint>

#include "graphics/sketch/nativeimage.h"
#include "kernel/runtime/types.h"

struct t_sketch_image {
  object ob;
  void* obex;
  int32_t width, height;
  t_sketch_native_image* image;
  t_jsurface* surface;  // cached, owned
};

// The information record of a matrix of the outside matrix library, laid out as the library
// lays it out: dimensions past `dimcount` read 1, `dimstride[i]` is the bytes between
// neighbours along dimension i, `size` the bytes of data.
constexpr long kSketchMatrixMaxDims = 32;
struct t_sketch_matrix_info {
  long size;
  symbol* type;
  long flags;
  long dimcount;
  long dim[kSketchMatrixMaxDims];
  long dimstride[kSketchMatrixMaxDims];
  long planecount;
};

// Registers the class (called by sketch_init).
void sketch_image_init();
// A "sketch_image" holding the image file `name` found along the search path, as one made with
// the name as its argument; null (nothing made) when the file cannot be found or read, which
// the console tells as the image would.
t_sketch_image* sketch_image_new_fromfile(symbol* name);
// Whether `x` is an object of class "sketch_image" / "sketch".
bool sketch_image_is(void* x);
bool sketch_is(void* x);
// Colour keying into alpha; out of line for the tests.
void sketch_image_alphachroma(t_sketch_native_image* img, double r, double g, double b,
                              double tolerance, double fade, double lo, double hi);
