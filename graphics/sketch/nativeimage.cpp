/*
 * Creates, fills, copies and converts pixel buffers of four bytes per pixel held in ordinary
 * memory. A caller gets an image from sketch_native_image_new, or from the surface and file
 * readers built on it, and gives it back to sketch_native_image_free, which releases pixels and
 * header together. The pixel operations check that there are pixels, clip or refuse what lies
 * outside, and then reach bytes through one address helper. Blending is integer arithmetic with
 * weights out of 256. The rectangle copy settles all clipping first, then hands the result to one
 * of sixteen specialised loops that check nothing further.
 */
#include "graphics/sketch/nativeimage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/bitwrap.h"
#include "graphics/surface.h"
#include "kernel/files/fileops.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/tempfiles.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

// Makes no range check, so callers clip or test px and py first. With a row stride of 32, pixel
// (3, 2) starts at byte 2 * 32 + 3 * 4 = 76.
inline unsigned char* nativeimage_pixel(const t_sketch_native_image* x, long px, long py) {
  return x->data + static_cast<size_t>(py) * static_cast<size_t>(x->rowstride) +
         static_cast<size_t>(px) * 4;
}

inline bool nativeimage_has_pixels(const t_sketch_native_image* x) {
  return x && x->data && x->width > 0 && x->height > 0;
}

// A rectangle already clipped to both images, in logical pixels: on a supersampled side the copy
// loop doubles the coordinates itself. A is the alpha weight, at most 255 with constant alpha and
// at most 256 without.
struct NativeCopyRect {
  int64_t dx, dy, sx, sy, w, h;
  int A;
};

// One copy kind per flag combination, so that the pixel loop carries no tests of the flags.
template <bool SrcSS, bool DstSS, bool Blend, bool Constant>
void nativeimage_copy(t_sketch_native_image* dst, const t_sketch_native_image* src,
                      const NativeCopyRect& r) {
  const int A = r.A;
  // The strides serve to reach the second row of a 2 x 2 block.
  const size_t sstride = static_cast<size_t>(src->rowstride);
  const size_t dstride = static_cast<size_t>(dst->rowstride);
  for (int64_t row = 0; row < r.h; ++row) {
    const unsigned char* sp = SrcSS ? nativeimage_pixel(src, r.sx * 2, (r.sy + row) * 2)
                                    : nativeimage_pixel(src, r.sx, r.sy + row);
    unsigned char* dp = DstSS ? nativeimage_pixel(dst, r.dx * 2, (r.dy + row) * 2)
                              : nativeimage_pixel(dst, r.dx, r.dy + row);
    for (int64_t col = 0; col < r.w; ++col) {
      // A local copy, so that replacing the alpha below leaves the source image as it was.
      unsigned char s[4];
      if constexpr (SrcSS) {
        const unsigned char* p0 = sp + col * 8;
        const unsigned char* p1 = p0 + sstride;
        // Truncated mean of the four block pixels, alpha included: 10, 11, 11, 11 gives 43 >> 2 =
        // 10. The sum is at most 1020, so it needs the int that the bytes are promoted to.
        for (int c = 0; c < 4; ++c)
          s[c] = static_cast<unsigned char>((p0[c] + p0[c + 4] + p1[c] + p1[c + 4]) >> 2);
      } else {
        std::memcpy(s, sp + col * 4, 4);
      }
      // Without blending, a constant alpha becomes the stored alpha of the destination.
      if constexpr (!Blend && Constant) s[3] = static_cast<unsigned char>(A);
      int weight = 0;
      if constexpr (Blend) {
        // With constant alpha the source's own alpha is ignored; otherwise the two multiply, so a
        // pixel alpha of 200 at A = 128 weighs 100.
        weight = Constant ? A : (s[3] * A) >> 8;
        // Full weight has to be 256, or an opaque pixel would not replace what is under it: white
        // over black at 255 gives 255 * 255 >> 8 = 254.
        if (weight == 255) weight = 256;
      }
      auto put = [&](unsigned char* d) {
        if constexpr (Blend) {
          // Only the three colour bytes are mixed; the destination keeps its alpha. Old 100 and
          // new 200 at weight 128 give (12800 + 25600) >> 8 = 150.
          for (int c = 0; c < 3; ++c)
            d[c] = static_cast<unsigned char>((d[c] * (256 - weight) + s[c] * weight) >> 8);
        } else {
          std::memcpy(d, s, 4);
        }
      };
      if constexpr (DstSS) {
        // One source value goes to all four pixels of the block, but when blending each mixes with
        // its own old value.
        unsigned char* d0 = dp + col * 8;
        put(d0);
        put(d0 + 4);
        put(d0 + dstride);
        put(d0 + dstride + 4);
      } else {
        put(dp + col * 4);
      }
    }
  }
}

}  // namespace

// Width 5 needs 20 bytes and gets 32; width 4 needs 16 and keeps 16. The stride is thus a whole
// number of pixels, which the renderer's row length relies on.
int32_t sketch_native_image_rowstride_for(int32_t width) {
  return static_cast<int32_t>((static_cast<int64_t>(width) * 4 + 15) & ~int64_t{15});
}

unsigned char sketch_native_image_float2byte(double v) {
  if (v > 1.0) return 255;
  // Written as a negated test so that not-a-number, for which every comparison is false, also ends
  // here and never reaches the cast.
  if (!(v > 0.0)) return 0;
  return static_cast<unsigned char>(v * 255.0);
}

long sketch_clamp_long(double v, long lo, long hi) {
  // Not-a-number is replaced before the limits apply, so with lo = 8 the result is 8, not 0.
  if (std::isnan(v)) v = 0.0;
  // The limits are compared as doubles before the cast, because casting a double outside the range
  // of long is undefined. What remains is cut towards zero: -2.7 becomes -2.
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<long>(v);
}

long sketch_native_image_to_bitwrap(const t_sketch_native_image* x, t_bitwrap* out) {
  if (!x || !out) return -1;
  // The description borrows the pixels, so the image must outlive its use.
  out->base = x->data;
  out->width = x->width;
  out->height = x->height;
  out->rowbytes = x->rowstride;
  out->planes = 4;
  out->bits = 8;
  return 0;
}

t_sketch_native_image* sketch_native_image_new(long width, long height) {
  // Tested as long, before the sides are narrowed to 32 bits. The limit also bounds the buffer:
  // 16384 rows of 65536 bytes are 1 GiB.
  if (width < 1 || height < 1 || width > kSketchNativeImageMaxSide ||
      height > kSketchNativeImageMaxSide)
    return nullptr;
  auto* x = static_cast<t_sketch_native_image*>(sysmem_newptrclear(sizeof(t_sketch_native_image)));
  if (!x) return nullptr;
  x->width = static_cast<int32_t>(width);
  x->height = static_cast<int32_t>(height);
  x->rowstride = sketch_native_image_rowstride_for(x->width);
  x->bytesperpixel = 4;
  x->bitsperchannel = 8;
  x->flags = 0;
  const size_t bytes = static_cast<size_t>(x->rowstride) * static_cast<size_t>(x->height);
  x->data = static_cast<unsigned char*>(sysmem_newptr(bytes));
  if (!x->data) {
    // A header without pixels is not handed out, so a non-null result has its buffer.
    sysmem_freeptr(x);
    return nullptr;
  }
  return x;
}

void sketch_native_image_free(t_sketch_native_image* x) {
  if (!x) return;
  // The pixels go first, since their address is held in the header.
  if (x->data) sysmem_freeptr(x->data);
  sysmem_freeptr(x);
}

// A null image answers -1 here and in the next two getters, which no real image can give.
long sketch_native_image_getwidth(const t_sketch_native_image* x) {
  return x ? x->width : -1;
}
long sketch_native_image_getheight(const t_sketch_native_image* x) {
  return x ? x->height : -1;
}
long sketch_native_image_getrowstride(const t_sketch_native_image* x) {
  return x ? x->rowstride : -1;
}
unsigned char* sketch_native_image_getdata(const t_sketch_native_image* x) {
  return x ? x->data : nullptr;
}

long sketch_native_image_getpixelfloat(const t_sketch_native_image* x, long px, long py,
                                       float* rgba) {
  // Coordinates count buffer pixels, so a caller with a supersampled image doubles them first.
  if (!nativeimage_has_pixels(x) || !rgba || px < 0 || py < 0 || px >= x->width || py >= x->height)
    return -1;
  const unsigned char* p = nativeimage_pixel(x, px, py);
  rgba[0] = p[2] / 255.f;
  rgba[1] = p[1] / 255.f;
  rgba[2] = p[0] / 255.f;
  rgba[3] = p[3] / 255.f;
  return 0;
}

long sketch_native_image_setpixelfloat(t_sketch_native_image* x, long px, long py, float r, float g,
                                       float b, float a) {
  // A pixel outside is refused with nothing written, so callers may pass coordinates they have not
  // clipped.
  if (!nativeimage_has_pixels(x) || px < 0 || py < 0 || px >= x->width || py >= x->height)
    return -1;
  unsigned char* p = nativeimage_pixel(x, px, py);
  p[0] = sketch_native_image_float2byte(b);
  p[1] = sketch_native_image_float2byte(g);
  p[2] = sketch_native_image_float2byte(r);
  p[3] = sketch_native_image_float2byte(a);
  return 0;
}

long sketch_native_image_clearchar(t_sketch_native_image* x, unsigned char r, unsigned char g,
                                   unsigned char b, unsigned char a) {
  if (!nativeimage_has_pixels(x)) return -1;
  const unsigned char bytes[4] = {b, g, r, a};
  uint32_t word;
  // The bytes are laid out in memory order and then copied into a word, so the fill writes the
  // right channels whatever the machine's byte order.
  std::memcpy(&word, bytes, 4);
  for (long y = 0; y < x->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(nativeimage_pixel(x, 0, y));
    // Fills the width only; padding bytes at the row's end are left alone.
    std::fill(row, row + x->width, word);
  }
  return 0;
}

long sketch_native_image_clearfloat(t_sketch_native_image* x, float r, float g, float b, float a) {
  return sketch_native_image_clearchar(
      x, sketch_native_image_float2byte(r), sketch_native_image_float2byte(g),
      sketch_native_image_float2byte(b), sketch_native_image_float2byte(a));
}

long sketch_native_image_clearchannelchar(t_sketch_native_image* x, long channel,
                                          unsigned char value) {
  if (!nativeimage_has_pixels(x) || channel < 0 || channel > 3) return -1;
  for (long y = 0; y < x->height; ++y) {
    // The channel number is itself the byte offset within a pixel, and steps of 4 stay on that
    // channel.
    unsigned char* p = nativeimage_pixel(x, 0, y) + channel;
    for (long i = 0; i < x->width; ++i, p += 4) *p = value;
  }
  return 0;
}

long sketch_native_image_clearchannelfloat(t_sketch_native_image* x, long channel, float value) {
  return sketch_native_image_clearchannelchar(x, channel, sketch_native_image_float2byte(value));
}

long sketch_native_image_channel_sym2int(const symbol* s) {
  // The order of the names is the channel numbering. Symbols are unique per name, so comparing
  // pointers is enough.
  static symbol* const names[4] = {gensym("blue"), gensym("green"), gensym("red"), gensym("alpha")};
  for (long i = 0; i < 4; ++i)
    if (s == names[i]) return i;
  return -1;
}

long sketch_native_image_copypixels(t_sketch_native_image* dst, const t_sketch_native_image* src,
                                    long flags, long dstx, long dsty, long dstwidth, long dstheight,
                                    long srcx, long srcy, long srcwidth, long srcheight,
                                    double alpha) {
  // Only missing pixels are an error; a rectangle that misses either image copies nothing and
  // answers 0.
  if (!nativeimage_has_pixels(dst) || !nativeimage_has_pixels(src)) return -1;
  const bool src_ss = flags & SKETCH_COPY_SRC_SUPERSAMPLED;
  const bool dst_ss = flags & SKETCH_COPY_DST_SUPERSAMPLED;
  const bool blend = flags & SKETCH_COPY_BLEND;
  const bool constant = flags & SKETCH_COPY_CONSTANT_ALPHA;
  // All rectangle arithmetic in 64 bits: callers hand message numbers through unchanged.
  const int64_t slw = src->width >> (src_ss ? 1 : 0), slh = src->height >> (src_ss ? 1 : 0);
  // Logical sizes: a supersampled buffer 101 pixels wide counts as 50, so the last odd column is
  // never addressed as half a block.
  const int64_t dlw = dst->width >> (dst_ss ? 1 : 0), dlh = dst->height >> (dst_ss ? 1 : 0);
  // Far beyond any image side, and small enough that sums of two never overflow.
  const auto bound = [](long v) {
    return std::clamp<int64_t>(v, -(int64_t{1} << 40), int64_t{1} << 40);
  };
  int64_t sx = bound(srcx), sy = bound(srcy), sw = bound(srcwidth), sh = bound(srcheight);
  int64_t dx = bound(dstx), dy = bound(dsty), dw = bound(dstwidth), dh = bound(dstheight);
  if (sw <= 0) sw = slw;
  if (sh <= 0) sh = slh;
  if (sy + sh <= 0 || sx + sw < 1) return 0;
  if (sx < 0) sx = 0;
  if (sy < 0) sy = 0;
  // A destination size left open takes the source's logical size, not the destination's.
  if (dw <= 0) dw = slw;
  if (dh <= 0) dh = slh;
  if (dx + dw < 1 || dy + dh < 1) return 0;
  if (sx >= slw || sy >= slh || dx >= dlw || dy >= dlh) return 0;
  // Nothing is scaled: the smaller of the two sizes is copied.
  int64_t w = std::min(dw, sw), h = std::min(dh, sh);
  // What hangs over the left edge is cut from the width and skipped in the source: dx = -3 with w
  // = 10 becomes dx = 0, w = 7 and sx three further on.
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy -= dy;
    dy = 0;
  }
  // Clips the far edges against both images, after the near edges have moved the corners.
  w = std::min({w, dlw - dx, slw - sx});
  h = std::min({h, dlh - dy, slh - sy});
  // The cuts above can use up the whole rectangle, and the loops expect positive sizes.
  if (w <= 0 || h <= 0) return 0;

  const double a = alpha > 1.0 ? 1.0 : (alpha > 0.0 ? alpha : 0.0);
  // An alpha of 0.5 gives 127 on the constant scale, where A may be stored as a byte, and 128 on
  // the other.
  const int A = static_cast<int>(a * (constant ? 255.0 : 256.0));
  const NativeCopyRect r{dx, dy, sx, sy, w, h, A};
  using Copy =
      void (*)(t_sketch_native_image*, const t_sketch_native_image*, const NativeCopyRect&);
  // The table order must match the index below: source supersampling is bit 0, destination
  // supersampling bit 1, blending bit 2, constant alpha bit 3. Destination supersampling with
  // blending is 2 + 4 = 6, the entry <false, true, true, false>.
  static constexpr Copy kinds[16] = {
      &nativeimage_copy<false, false, false, false>, &nativeimage_copy<true, false, false, false>,
      &nativeimage_copy<false, true, false, false>,  &nativeimage_copy<true, true, false, false>,
      &nativeimage_copy<false, false, true, false>,  &nativeimage_copy<true, false, true, false>,
      &nativeimage_copy<false, true, true, false>,   &nativeimage_copy<true, true, true, false>,
      &nativeimage_copy<false, false, false, true>,  &nativeimage_copy<true, false, false, true>,
      &nativeimage_copy<false, true, false, true>,   &nativeimage_copy<true, true, false, true>,
      &nativeimage_copy<false, false, true, true>,   &nativeimage_copy<true, false, true, true>,
      &nativeimage_copy<false, true, true, true>,    &nativeimage_copy<true, true, true, true>};
  kinds[(src_ss ? 1 : 0) | (dst_ss ? 2 : 0) | (blend ? 4 : 0) | (constant ? 8 : 0)](dst, src, r);
  return 0;
}

long sketch_native_image_copychannel(t_sketch_native_image* dst, const t_sketch_native_image* src,
                                     long flags, long dstchannel, long srcchannel, double alpha) {
  if (!nativeimage_has_pixels(dst) || !nativeimage_has_pixels(src) || dstchannel < 0 ||
      dstchannel > 3 || srcchannel < 0 || srcchannel > 3)
    return -1;
  const bool blend = flags & SKETCH_COPY_BLEND, invert = flags & SKETCH_COPY_INVERT;
  // Counts only when blending; at 256 the new value replaces the old exactly.
  const int a = static_cast<int>((alpha > 1.0 ? 1.0 : (alpha > 0.0 ? alpha : 0.0)) * 256.0);
  // Copies the top left area that the two images share, without scaling.
  const long w = std::min(dst->width, src->width), h = std::min(dst->height, src->height);
  for (long y = 0; y < h; ++y) {
    unsigned char* d = nativeimage_pixel(dst, 0, y) + dstchannel;
    const unsigned char* s = nativeimage_pixel(src, 0, y) + srcchannel;
    for (long i = 0; i < w; ++i, d += 4, s += 4) {
      const int v = invert ? 255 - *s : *s;
      *d = blend ? static_cast<unsigned char>((*d * (256 - a) + v * a) >> 8)
                 : static_cast<unsigned char>(v);
    }
  }
  return 0;
}

long sketch_native_image_adjustchannel(t_sketch_native_image* x, long channel, double scale,
                                       double offset) {
  if (!nativeimage_has_pixels(x)) return -1;
  // An unknown channel changes nothing and still answers 0, unlike in the clearing and copying
  // calls.
  if (channel < 0 || channel > 3) return 0;
  // Fixed point with 8 fraction bits. Scale 1.5 and offset 0.1 give k = 384 and o = 25, so 100
  // becomes 150 + 25 = 175. The limits keep the 64-bit product far from overflow.
  const int64_t k = sketch_clamp_long(scale * 256.0, -(1L << 24), 1L << 24);
  const int64_t o = sketch_clamp_long(offset * 255.0, -(1L << 24), 1L << 24);
  for (long y = 0; y < x->height; ++y) {
    unsigned char* p = nativeimage_pixel(x, 0, y) + channel;
    for (long i = 0; i < x->width; ++i, p += 4)
      *p = static_cast<unsigned char>(std::clamp<int64_t>(((*p * k) >> 8) + o, 0, 255));
  }
  return 0;
}

void sketch_native_image_flip(t_sketch_native_image* x, long horizontal, long vertical) {
  if (!nativeimage_has_pixels(x)) return;
  if (horizontal) {
    for (long y = 0; y < x->height; ++y) {
      // Reversing whole 32-bit pixels keeps the channel order within each.
      auto* row = reinterpret_cast<uint32_t*>(nativeimage_pixel(x, 0, y));
      std::reverse(row, row + x->width);
    }
  }
  if (vertical && x->height >= 2) {
    // Stops at half the height, since going on would swap the rows back. With 5 rows, 0 and 4 then
    // 1 and 3 change places and row 2 stays.
    for (long y = 0; y < x->height / 2; ++y)
      std::swap_ranges(nativeimage_pixel(x, 0, y), nativeimage_pixel(x, 0, y) + x->width * 4,
                       nativeimage_pixel(x, 0, x->height - 1 - y));
  }
}

long sketch_native_image_swapxy(t_sketch_native_image* dst, const t_sketch_native_image* src) {
  if (!nativeimage_has_pixels(dst) || !nativeimage_has_pixels(src)) return -1;
  // Destination column and row are source row and column, so each limit pairs one image's width
  // with the other's height. The two images must be distinct, as pixels are written while others
  // are still to be read.
  const long w = std::min(src->height, dst->width), h = std::min(src->width, dst->height);
  for (long y = 0; y < h; ++y)
    for (long xx = 0; xx < w; ++xx)
      std::memcpy(nativeimage_pixel(dst, xx, y), nativeimage_pixel(src, y, xx), 4);
  return 0;
}

t_sketch_native_image* sketch_native_image_newfromjsurface(t_jsurface* s) {
  if (!s) return nullptr;
  // A surface whose sides are outside the native limits gives null here. The caller owns the
  // result.
  t_sketch_native_image* x = sketch_native_image_new(jgraphics_image_surface_get_width(s),
                                                     jgraphics_image_surface_get_height(s));
  if (!x) return nullptr;
  long linestride = 0, pixelstride = 0;
  const unsigned char* pixels = jgraphics_image_surface_lockpixels_readonly(
      s, 0, 0, x->width, x->height, &linestride, &pixelstride);
  if (pixels) {
    for (long y = 0; y < x->height; ++y) {
      const unsigned char* sp = pixels + y * linestride;
      unsigned char* dp = nativeimage_pixel(x, 0, y);
      for (long i = 0; i < x->width; ++i, sp += pixelstride, dp += 4) {
        dp[0] = sp[0];
        dp[1] = sp[1];
        dp[2] = sp[2];
        // A surface without four bytes per pixel supplies no alpha, so its pixels count as opaque.
        dp[3] = pixelstride == 4 ? sp[3] : 255;
      }
    }
    jgraphics_image_surface_unlockpixels_readonly(s, pixels);
  } else {
    // Unreadable surface: an opaque black picture rather than stale memory.
    sketch_native_image_clearchar(x, 0, 0, 0, 255);
  }
  return x;
}

t_sketch_native_image* sketch_native_image_from_file(const char* name, int16_t path) {
  if (!name || std::strlen(name) > 2048) return nullptr;
  char tempname[MAX_PATH_CHARS];
  const char* readname = name;
  int16_t readpath = path;
  bool temp = false;
  // A positive path means the file is first copied out, and the copy is read in its place.
  if (path > 0) {
    int16_t outpath = 0;
    tempname[0] = 0;
    if (path_copytotempfile(path, name, &outpath, tempname) != 0) {
      error("jgraphics_image_surface_create_from_file: unable to write temp file");
      return nullptr;
    }
    readname = tempname;
    readpath = outpath;
    temp = true;
  }
  t_sketch_native_image* x = nullptr;
  char full[MAX_PATH_CHARS];
  // The resolved name is not used further; the call serves to test that the path can be resolved
  // before a read is tried.
  if (path_topathname(readpath, "", full) == 0) {
    if (t_jsurface* s = jgraphics_image_surface_create_from_file(readname, readpath)) {
      x = sketch_native_image_newfromjsurface(s);
      // The pixels were copied, so the surface is no longer needed, even if the copy failed.
      jgraphics_surface_destroy(s);
    }
  }
  // Runs whether or not the read worked, so that no temporary file stays behind.
  if (temp) path_deletefile(readname, readpath);
  return x;
}
