// Native image operations with rectangles, channels, flags and numbers from the input: copies,
// channel copies, adjustments, flips and transpositions stay inside both images whatever the
// numbers (extremes, negatives, not-a-number alphas).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "graphics/sketch/nativeimage.h"

namespace {

// Turns the input into a run of operations on two images, a and b. The reader hands out bytes from
// one advancing position, and each step of the loop takes a target, a source and an operation from
// it before the operation's own numbers. Target and source may be the same image. Past the end
// byte() gives 0, so a step begun on the last bytes still completes: number() then returns the
// largest long and real() a NaN.
struct NativeFuzzReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  // Small values mostly, extremes sometimes.
  long number() {
    const uint8_t kind = byte();
    switch (kind & 7) {
      case 0:
        return std::numeric_limits<long>::max();
      case 1:
        return std::numeric_limits<long>::min();
      // Four bytes, high byte first: FF FF FF FE gives -2. The shift is done unsigned because a
      // signed one could overflow.
      case 2: {
        int32_t v = 0;
        for (int i = 0; i < 4; ++i)
          v = static_cast<int32_t>((static_cast<uint32_t>(v) << 8) | byte());
        return v;
      }
      default:
        return static_cast<int8_t>(byte());
    }
  }
  double real() {
    switch (byte() & 3) {
      case 0:
        return std::nan("");
      case 1:
        return static_cast<int8_t>(byte()) * 1e30;
      // A signed byte in sixty-fourths, from -2.0 to 1.984375, so 64 gives exactly 1.0.
      default:
        return static_cast<int8_t>(byte()) / 64.0;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NativeFuzzReader in{data, size};
  t_sketch_native_image* a = sketch_native_image_new(1 + in.byte() % 70, 1 + in.byte() % 70);
  t_sketch_native_image* b = sketch_native_image_new(1 + in.byte() % 70, 1 + in.byte() % 70);
  sketch_native_image_clearchar(a, 1, 2, 3, 4);
  sketch_native_image_clearchar(b, 5, 6, 7, 8);
  while (in.pos < in.size) {
    t_sketch_native_image* dst = (in.byte() & 1) ? a : b;
    t_sketch_native_image* src = (in.byte() & 1) ? a : b;
    switch (in.byte() % 7) {
      case 0: {
        long r[9];
        for (long& v : r) v = in.number();
        // The mask keeps 0 to 15 of the first number, so -1 becomes 15; the other eight go in
        // unbounded.
        sketch_native_image_copypixels(dst, src, r[0] & 15, r[1], r[2], r[3], r[4], r[5], r[6],
                                       r[7], r[8], in.real());
        break;
      }
      case 1: {
        const long flags = in.number(), dc = in.number(), sc = in.number();
        sketch_native_image_copychannel(dst, src, flags, dc, sc, in.real());
        break;
      }
      case 2: {
        const long ch = in.number();
        // Held in a variable so that its bytes are taken before those of the last argument.
        const double scale = in.real();
        sketch_native_image_adjustchannel(dst, ch, scale, in.real());
        break;
      }
      case 3:
        sketch_native_image_flip(dst, in.byte() & 1, in.byte() & 2);
        break;
      case 4:
        sketch_native_image_swapxy(dst, src);
        break;
      case 5: {
        const long x = in.number(), y = in.number();
        float rgba[4];
        sketch_native_image_setpixelfloat(dst, x, y, in.real(), in.real(), in.real(), in.real());
        sketch_native_image_getpixelfloat(dst, x, y, rgba);
        break;
      }
      default:
        sketch_native_image_clearchannelfloat(dst, in.number(), in.real());
        break;
    }
  }
  sketch_native_image_free(a);
  sketch_native_image_free(b);
  return 0;
}
