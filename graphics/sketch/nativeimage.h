// Native images: the 32-bit BGRA pixel buffers under every sketch and sketch image. Row 0 is the
// top row; a pixel holds blue, green, red, alpha in memory order; rows start on 16-byte
// boundaries. The off-screen GL renderer and the text renderer draw straight into this memory.
#pragma once

#include <cstdint>

#include "graphics/types.h"

struct symbol;
struct t_bitwrap;

struct t_sketch_native_image {
  unsigned char* data;  // owned
  int32_t width;
  int32_t height;
  int32_t rowstride;       // bytes per row
  int32_t bytesperpixel;   // 4
  int32_t bitsperchannel;  // 8
  int32_t flags;           // 0
};

// Copy flags.
enum : long {
  SKETCH_COPY_SRC_SUPERSAMPLED = 1,  // each logical source pixel is a 2 x 2 block
  SKETCH_COPY_DST_SUPERSAMPLED = 2,  // each logical pixel is written to a 2 x 2 block
  SKETCH_COPY_BLEND = 4,
  SKETCH_COPY_CONSTANT_ALPHA = 8,
  SKETCH_COPY_INVERT = 16,  // channel copy only
};

// The largest side a native image may have.
constexpr int32_t kSketchNativeImageMaxSide = 16384;

// Rows of `width` pixels rounded to 16 bytes.
int32_t sketch_native_image_rowstride_for(int32_t width);

// A new image (pixels not cleared); null for a side below 1 or above 16384, or without memory.
t_sketch_native_image* sketch_native_image_new(long width, long height);
void sketch_native_image_free(t_sketch_native_image* x);
long sketch_native_image_getwidth(const t_sketch_native_image* x);
long sketch_native_image_getheight(const t_sketch_native_image* x);
long sketch_native_image_getrowstride(const t_sketch_native_image* x);
unsigned char* sketch_native_image_getdata(const t_sketch_native_image* x);

// Red, green, blue, alpha (0..1) of a pixel; -1 (out unchanged) outside the image.
long sketch_native_image_getpixelfloat(const t_sketch_native_image* x, long px, long py,
                                       float* rgba);
long sketch_native_image_setpixelfloat(t_sketch_native_image* x, long px, long py, float r, float g,
                                       float b, float a);
long sketch_native_image_clearchar(t_sketch_native_image* x, unsigned char r, unsigned char g,
                                   unsigned char b, unsigned char a);
long sketch_native_image_clearfloat(t_sketch_native_image* x, float r, float g, float b, float a);
// Channels are byte offsets: 0 blue, 1 green, 2 red, 3 alpha.
long sketch_native_image_clearchannelchar(t_sketch_native_image* x, long channel,
                                          unsigned char value);
long sketch_native_image_clearchannelfloat(t_sketch_native_image* x, long channel, float value);
// "red" 2, "green" 1, "blue" 0, "alpha" 3, anything else -1.
long sketch_native_image_channel_sym2int(const symbol* s);

// Rectangle copy with the flags above; sizes of 0 or below take the whole source.
long sketch_native_image_copypixels(t_sketch_native_image* dst, const t_sketch_native_image* src,
                                    long flags, long dstx, long dsty, long dstwidth, long dstheight,
                                    long srcx, long srcy, long srcwidth, long srcheight,
                                    double alpha);
long sketch_native_image_copychannel(t_sketch_native_image* dst, const t_sketch_native_image* src,
                                     long flags, long dstchannel, long srcchannel, double alpha);
long sketch_native_image_adjustchannel(t_sketch_native_image* x, long channel, double scale,
                                       double offset);
void sketch_native_image_flip(t_sketch_native_image* x, long horizontal, long vertical);
long sketch_native_image_swapxy(t_sketch_native_image* dst, const t_sketch_native_image* src);
// A copy of an image surface's pixels; null for a null surface.
t_sketch_native_image* sketch_native_image_newfromjsurface(t_jsurface* s);
// Reads an image file (a file inside a collective goes through a temporary copy).
t_sketch_native_image* sketch_native_image_from_file(const char* name, int16_t path);

// Describes the image to the resampler (pixels, size, row stride, 4 planes of 8 bits): 0, or -1
// for a missing image or description.
long sketch_native_image_to_bitwrap(const t_sketch_native_image* x, t_bitwrap* out);

// Float component (0..1) to byte: above 1 is 255, below 0 (or not a number) 0, else
// trunc(v * 255).
unsigned char sketch_native_image_float2byte(double v);
// A message number to an int: not a number becomes 0, the rest is limited to lo..hi.
long sketch_clamp_long(double v, long lo, long hi);
