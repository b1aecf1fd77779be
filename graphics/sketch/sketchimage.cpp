/*
 * Implements a scriptable pixel image: an object that owns one native buffer of 4-byte pixels and
 * answers messages that load, edit, scale and copy it. sketch_image_init registers the class and
 * must run before an object can be made; the constructor then fills the image from an object, a
 * file or a plain size. Bytes lie in the order blue, green, red, alpha, and the matrix transfers
 * reverse them. The width and height fields repeat the native image's size, so code that replaces
 * the image must update them too. A drawing surface is built from a copy of the pixels when first
 * asked for, then kept with the object.
 */
#include "graphics/sketch/sketchimage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "graphics/bitwrap.h"
#include "graphics/sketch/sketch.h"
#include "graphics/sketch/sketchgl.h"
#include "graphics/surface.h"
#include "kernel/containers/atomarray.h"
#include "kernel/files/locatefile.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atombuf.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

namespace {

// Null until sketch_image_init has registered the class, which makes it the guard against
// registering twice. The constructor allocates from it.
zubclass* g_sketch_image_class = nullptr;

// Setting the pointer to null is what lets sketchimage_surface build a new surface, since it
// returns an existing one at once. It also makes a second call harmless.
void sketchimage_drop_surface(t_sketch_image* x) {
  if (x->surface) {
    jgraphics_surface_destroy(x->surface);
    x->surface = nullptr;
  }
}

// Allocates from x->width and x->height, so callers set both fields first. The old pixels are
// discarded, not carried over, and x->image is null afterwards if the allocation fails.
void sketchimage_rebuild(t_sketch_image* x) {
  sketchimage_drop_surface(x);
  sketch_native_image_free(x->image);
  x->image = sketch_native_image_new(x->width, x->height);
  if (!x->image) {
    object_error(x, "sketch_image: could not create image");
    return;
  }
  sketch_native_image_clearchar(x->image, 0, 0, 0, 255);
}

// Brings a requested side into the range an image can have: 0 or -5 becomes 1, and a huge value
// becomes kSketchNativeImageMaxSide.
long sketchimage_side(double v) {
  return sketch_clamp_long(v, 1, kSketchNativeImageMaxSide);
}

// Returns 0 once the file's pixels and size have replaced the current ones. Every -1 return comes
// before x is touched, so a failed load keeps the old image.
long sketchimage_fromfile(t_sketch_image* x, symbol* name) {
  if (!name || std::strlen(name->name) > 2048) return -1;
  char found[MAX_PATH_CHARS];
  // strncpy writes no terminator when the name fills the buffer, so the last byte is set by hand.
  // The lookup and the loader work on this copy, while the error message prints the name as given.
  std::strncpy(found, name->name, sizeof found - 1);
  found[sizeof found - 1] = 0;
  int16_t vol = 0;
  uint32_t type = 0;
  if (locatefile_extended(found, &vol, &type, nullptr, 0) != 0) {
    object_error(x, "sketch_image: can't find file %s", name->name);
    return -1;
  }
  t_sketch_native_image* img = sketch_native_image_from_file(found, vol);
  if (!img) return -1;
  // The old image is released only after the new one has loaded.
  sketch_native_image_free(x->image);
  x->image = img;
  x->width = img->width;
  x->height = img->height;
  return 0;
}

// The pointer is borrowed: a sketch image answers "getnative" with the buffer it goes on owning,
// so callers here read from it and do not free it.
t_sketch_native_image* sketchimage_native_of(void* obj) {
  return static_cast<t_sketch_native_image*>(object_method(obj, gensym("getnative")));
}

// Chooses the copy by the class of src. An object of another class, or a sketch or image without
// pixel data, ends in a blank image of the current size and -1.
long sketchimage_fromobject(t_sketch_image* x, void* src) {
  if (sketch_image_is(src)) {
    t_sketch_native_image* s = sketchimage_native_of(src);
    if (s && s->data) {
      x->width = s->width;
      x->height = s->height;
      sketchimage_rebuild(x);
      sketch_native_image_copypixels(x->image, s, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0);
      return 0;
    }
  } else if (sketch_is(src)) {
    t_sketch_native_image* s = sketchimage_native_of(src);
    if (s && s->data) {
      // A sketch with fsaa equal to 1 is taken at half its native size per side, and the copy is
      // told so through the low flag bit. A width of 641 becomes 320; a side of 1 stays 1, because
      // halving would give 0.
      const bool aa = object_attr_getlong(src, gensym("fsaa")) == 1;
      x->width = aa ? std::max(1, s->width / 2) : s->width;
      x->height = aa ? std::max(1, s->height / 2) : s->height;
      sketchimage_rebuild(x);
      // Alpha 1 with constant alpha: the colours, fully opaque.
      sketch_native_image_copypixels(x->image, s, SKETCH_COPY_CONSTANT_ALPHA | (aa ? 1 : 0), 0, 0,
                                     0, 0, 0, 0, 0, 0, 1.0);
      return 0;
    }
  } else if (src && (object_classname(src) == gensym("mgraphics") ||
                     object_classname(src) == gensym("mgraphics_pattern"))) {
    auto* s = static_cast<t_jsurface*>(object_method(src, gensym("get_surface_private")));
    if (s) {
      long linestride = 0, pixelstride = 0;
      const long w = jgraphics_image_surface_get_width(s);
      const long h = jgraphics_image_surface_get_height(s);
      const unsigned char* p =
          jgraphics_image_surface_lockpixels_readonly(s, 0, 0, w, h, &linestride, &pixelstride);
      if (p && pixelstride == 4) {
        // A surface larger than the side limit is cropped, not scaled, because the loops below run
        // to the clamped size while reading the source one to one.
        x->width = static_cast<int32_t>(sketchimage_side(w));
        x->height = static_cast<int32_t>(sketchimage_side(h));
        sketchimage_rebuild(x);
        if (x->image)
          for (long y = 0; y < x->height; ++y)
            for (long i = 0; i < x->width; ++i) {
              const unsigned char* sp = p + y * linestride + i * 4;
              unsigned char* dp = x->image->data + y * x->image->rowstride + i * 4;
              // Surface colours are multiplied by alpha, so they are divided back here. With alpha
              // 128, 65536 / 128 is 512, and a stored 64 becomes (64 * 512) >> 8 = 128. Alpha 0
              // would divide by zero and 255 needs no change, so both copy the colour as it is. A
              // colour above its alpha could pass 255, hence the min.
              const int a = sp[3];
              for (int c = 0; c < 3; ++c)
                dp[c] = (a != 0 && a != 255)
                            ? static_cast<unsigned char>(std::min(255, (sp[c] * (65536 / a)) >> 8))
                            : sp[c];
              dp[3] = sp[3];
            }
      }
      // Each successful lock is paired with an unlock, also when the pixel stride was unsuitable
      // or the rebuild gave no image.
      if (p) jgraphics_image_surface_unlockpixels_readonly(s, p);
    }
    return 0;
  }
  sketchimage_rebuild(x);
  return -1;
}

// Takes an optional object or file name, then an optional width and height. A lone 320 gives 320
// by 320, and no numbers give 32 by 32. A source that loads overrides these sizes.
void* sketchimage_new(symbol*, long argc, atom* argv) {
  auto* x = static_cast<t_sketch_image*>(object_alloc(g_sketch_image_class));
  if (!x) return nullptr;
  x->width = x->height = 32;
  void* src = nullptr;
  symbol* file = nullptr;
  // Index of the first size argument: 0 without a source, 1 when a source occupies the first atom.
  long first = 0;
  if (argc >= 1 && atom_gettype(argv) == ATYPE_OBJECT) {
    src = atom_getobj(argv);
    first = 1;
  } else if (argc >= 1 && atom_gettype(argv) == ATYPE_SYMBOL) {
    file = atom_getsym(argv);
    first = 1;
  }
  if (argc > first) {
    x->width = static_cast<int32_t>(sketchimage_side(sketch_arg(argc, argv, first, 1)));
    x->height = argc > first + 1
                    ? static_cast<int32_t>(sketchimage_side(sketch_arg(argc, argv, first + 1, 1)))
                    : x->width;
  }
  if (src) {
    sketchimage_fromobject(x, src);
  } else if (file) {
    // A file that can't be loaded does not fail construction: the object gets a blank image of the
    // requested or default size.
    if (sketchimage_fromfile(x, file) != 0 || !x->image) sketchimage_rebuild(x);
  } else {
    sketchimage_rebuild(x);
  }
  return x;
}

void sketchimage_free(t_sketch_image* x) {
  sketchimage_drop_surface(x);
  sketch_native_image_free(x->image);
  x->image = nullptr;
}

// Answers from the fields, not from x->image, so the size can be read even after an allocation
// failed.
long sketchimage_size_get(t_sketch_image* x, void*, long* ac, atom** av) {
  char alloc = 0;
  if (atom_alloc_array(2, ac, av, &alloc) != ERR_NONE) return ERR_OUT_OF_MEMORY;
  *ac = 2;
  atom_setlong(*av, x->width);
  atom_setlong(*av + 1, x->height);
  return ERR_NONE;
}

// Setting the size clears the image, even to the same size, because it goes through
// sketchimage_rebuild; sketchimage_scale is the way to keep the picture. One value makes a square,
// and no value changes nothing.
long sketchimage_size_set(t_sketch_image* x, void*, long ac, atom* av) {
  if (ac < 1 || !av) return ERR_NONE;
  x->width = static_cast<int32_t>(sketchimage_side(sketch_arg(ac, av, 0, 1)));
  x->height = ac >= 2 ? static_cast<int32_t>(sketchimage_side(sketch_arg(ac, av, 1, 1))) : x->width;
  sketchimage_rebuild(x);
  return ERR_NONE;
}

// Reads a channel name at index i. A missing argument selects red, which is byte 2 of a pixel,
// while an atom that is not a symbol gives -1.
long sketchimage_channel(long argc, const atom* argv, long i) {
  if (i >= argc) return 2;  // "red"
  if (atom_gettype(argv + i) != ATYPE_SYMBOL) return -1;
  return sketch_native_image_channel_sym2int(atom_getsym(argv + i));
}

// The load result is dropped: on failure the image stays as it was and the message still returns
// normally.
void* sketchimage_read(t_sketch_image* x, symbol*, long argc, atom* argv) {
  if (argc >= 1 && atom_gettype(argv) == ATYPE_SYMBOL) sketchimage_fromfile(x, atom_getsym(argv));
  return nullptr;
}

// Limits a coordinate or extent to plus or minus 1048576, so that adding a few of them cannot
// overflow 32 bits. It does not check against the image's own size, and a missing argument counts
// as 0.
long sketchimage_coord(long argc, const atom* argv, long i) {
  return sketch_clamp_long(sketch_arg(argc, argv, i, 0), -(1L << 20), 1L << 20);
}

void* sketchimage_setpixel(t_sketch_image* x, symbol*, long argc, atom* argv) {
  sketch_native_image_setpixelfloat(
      x->image, sketchimage_coord(argc, argv, 0), sketchimage_coord(argc, argv, 1),
      float(sketch_arg(argc, argv, 2, 0)), float(sketch_arg(argc, argv, 3, 0)),
      float(sketch_arg(argc, argv, 4, 0)), float(sketch_arg(argc, argv, 5, 1)));
  return nullptr;
}

// The preset 0, 0, 0, 1 is the answer if the read leaves c untouched. The four values go back as
// an atomarray through rv; without rv the result is dropped.
void* sketchimage_getpixel(t_sketch_image* x, symbol*, long argc, atom* argv, atom* rv) {
  float c[4] = {0, 0, 0, 1};
  sketch_native_image_getpixelfloat(x->image, sketchimage_coord(argc, argv, 0),
                                    sketchimage_coord(argc, argv, 1), c);
  if (rv) {
    atom a[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(a + i, c[i]);
    atom_setobj(rv, atomarray_new(4, a));
  }
  return nullptr;
}

void* sketchimage_clear(t_sketch_image* x, symbol*, long argc, atom* argv) {
  sketch_native_image_clearfloat(
      x->image, float(sketch_arg(argc, argv, 0, 0)), float(sketch_arg(argc, argv, 1, 0)),
      float(sketch_arg(argc, argv, 2, 0)), float(sketch_arg(argc, argv, 3, 1)));
  return nullptr;
}

// Without arguments this sets the red channel to 1.0, as the channel and the value each have a
// default.
void* sketchimage_clearchannel(t_sketch_image* x, symbol*, long argc, atom* argv) {
  sketch_native_image_clearchannelfloat(x->image, sketchimage_channel(argc, argv, 0),
                                        float(sketch_arg(argc, argv, 1, 1.0)));
  return nullptr;
}

// The defaults form a plain key: with no arguments, tolerance and fade are 0, lo is 0 and hi is 1,
// so pure black turns transparent and other colours opaque.
void* sketchimage_alphachroma_mess(t_sketch_image* x, symbol*, long argc, atom* argv) {
  sketch_image_alphachroma(x->image, sketch_arg(argc, argv, 0, 0), sketch_arg(argc, argv, 1, 0),
                           sketch_arg(argc, argv, 2, 0), sketch_arg(argc, argv, 3, 0),
                           sketch_arg(argc, argv, 4, 0), sketch_arg(argc, argv, 5, 0),
                           sketch_arg(argc, argv, 6, 1));
  return nullptr;
}

// Serves both "copypixels" and "blendpixels" and tells them apart by the selector s. The source
// must be a sketch image or a sketch; other objects are ignored.
void* sketchimage_copypixels(t_sketch_image* x, symbol* s, long argc, atom* argv) {
  if (argc < 1 || atom_gettype(argv) != ATYPE_OBJECT) return nullptr;
  void* src = atom_getobj(argv);
  const bool blend = s == gensym("blendpixels");
  long flags = 0;
  if (sketch_is(src))
    flags = SKETCH_COPY_CONSTANT_ALPHA | (object_attr_getlong(src, gensym("fsaa")) == 1 ? 1 : 0);
  else if (!sketch_image_is(src))
    return nullptr;
  if (blend) flags |= SKETCH_COPY_BLEND;
  // "blendpixels" has an alpha right after the object, which moves the later arguments up by one.
  // The width, n(4), is therefore argument 5 for "copypixels" and 6 for "blendpixels".
  const long k = blend ? 2 : 1;
  const double alpha = blend ? sketch_arg(argc, argv, 1, 1.0) : 1.0;
  auto n = [&](long i) { return sketchimage_coord(argc, argv, k + i); };
  // One width and height serve both rectangles passed to the copy.
  const long w = n(4), h = n(5);
  sketch_native_image_copypixels(x->image, sketchimage_native_of(src), flags, n(0), n(1), w, h,
                                 n(2), n(3), w, h, alpha);
  return nullptr;
}

// Serves "copychannel" and "blendchannel" with the same one-place shift as sketchimage_copypixels,
// but accepts only sketch images as source.
void* sketchimage_copychannel(t_sketch_image* x, symbol* s, long argc, atom* argv) {
  if (argc < 1 || atom_gettype(argv) != ATYPE_OBJECT || !sketch_image_is(atom_getobj(argv)))
    return nullptr;
  const bool blend = s == gensym("blendchannel");
  const long k = blend ? 2 : 1;
  const double alpha = blend ? sketch_arg(argc, argv, 1, 1.0) : 1.0;
  // A nonzero value after the two channel names asks for inversion: argument 3 for "copychannel",
  // 4 for "blendchannel". The channel names themselves are passed on in the reverse of their
  // message order.
  const long flags = (blend ? long{SKETCH_COPY_BLEND} : 0L) |
                     (sketch_arg(argc, argv, k + 2, 0) != 0 ? long{SKETCH_COPY_INVERT} : 0L);
  sketch_native_image_copychannel(x->image, sketchimage_native_of(atom_getobj(argv)), flags,
                                  sketchimage_channel(argc, argv, k + 1),
                                  sketchimage_channel(argc, argv, k), alpha);
  return nullptr;
}

// Each missing flag counts as 1, so a bare "flip" turns on both.
void* sketchimage_flip(t_sketch_image* x, symbol*, long argc, atom* argv) {
  sketch_native_image_flip(x->image, sketch_arg(argc, argv, 0, 1) != 0,
                           sketch_arg(argc, argv, 1, 1) != 0);
  return nullptr;
}

void* sketchimage_adjustchannel(t_sketch_image* x, symbol*, long argc, atom* argv) {
  sketch_native_image_adjustchannel(x->image, sketchimage_channel(argc, argv, 0),
                                    sketch_arg(argc, argv, 1, 1.0), sketch_arg(argc, argv, 2, 0));
  return nullptr;
}

// The target is allocated with the sides exchanged, so 320 by 200 becomes 200 by 320. If that
// allocation fails the image stays as it is, and the fields are swapped only once the new image is
// in place.
void* sketchimage_swapxy(t_sketch_image* x, symbol*, long, atom*) {
  if (!x->image) return nullptr;
  t_sketch_native_image* t = sketch_native_image_new(x->image->height, x->image->width);
  if (!t) return nullptr;
  sketch_native_image_swapxy(t, x->image);
  sketch_native_image_free(x->image);
  x->image = t;
  std::swap(x->width, x->height);
  return nullptr;
}

// "scale" width [height]: resamples the pixels into an image of the new size (sides of 4 at
// least) with the resampler's default filter. The cached surface stays as it was.
void* sketchimage_scale(t_sketch_image* x, symbol*, long argc, atom* argv) {
  if (argc < 1 || !x->image) return nullptr;
  // With one argument the height equals the width, so "scale 100" turns a 320 by 200 image into
  // 100 by 100 and does not keep its proportions.
  const long w = sketch_clamp_long(sketch_arg(argc, argv, 0, 4), 4, kSketchNativeImageMaxSide);
  const long h =
      argc >= 2 ? sketch_clamp_long(sketch_arg(argc, argv, 1, 4), 4, kSketchNativeImageMaxSide) : w;
  t_sketch_native_image* to = sketch_native_image_new(w, h);
  if (!to) {
    object_error(x, "sketch_image: could not create image");
    return nullptr;
  }
  t_bitwrap from_desc{}, to_desc{};
  sketch_native_image_to_bitwrap(x->image, &from_desc);
  sketch_native_image_to_bitwrap(to, &to_desc);
  if (bitwrap_interp(&from_desc, &to_desc, bitwrap_filter_default(), 0) != 0) {
    // Nothing resampled: the image stays as it was.
    sketch_native_image_free(to);
    return nullptr;
  }
  // The old image was the source of the resampling, so it is freed only now that the result is
  // complete.
  sketch_native_image_free(x->image);
  x->image = to;
  x->width = static_cast<int32_t>(w);
  x->height = static_cast<int32_t>(h);
  return nullptr;
}

// ---- matrices of the outside matrix library ----

// The matrix registered under `name`, found through the library; null when the library is not
// bound or has none by that name.
void* sketchimage_matrix_find(symbol* name) {
  if (!name || !obex_kyv_init()) return nullptr;
  const method find = zub::kyv_entry(zub::KYV_OBJECT_FINDREGISTERED);
  if (!find) return nullptr;
  // The library function is called with its arguments packed as machine words: the one word is the
  // symbol's address, and the returned word is the matrix pointer.
  const intptr_t w[1] = {reinterpret_cast<intptr_t>(name)};
  return reinterpret_cast<void*>(zub::call_words(find, 1, w));
}

// Returns what the matrix answers to "lock". Callers keep it as the earlier state and pass it back
// when done, so a matrix that was already locked is not unlocked under its other user.
long sketchimage_matrix_lock(void* m, long state) {
  return long(reinterpret_cast<intptr_t>(object_method(m, gensym("lock"), state)));
}

// The matrix's cells when they can be read as 4 x 8-bit pixels: char cells, 4 planes, at least
// one cell, neighbours 4 bytes apart, rows of at least a row of cells, sides an image can have
// and the data long enough for them. Null otherwise: the library's strides are not trusted.
unsigned char* sketchimage_matrix_cells(void* m, t_sketch_matrix_info* info) {
  *info = {};
  object_method(m, gensym("getinfo"), info);
  char* data = nullptr;
  // "getdata" writes through the pointer, so data starts as null and stays null if the matrix does
  // not fill it in.
  object_method(m, gensym("getdata"), &data);
  if (!data || info->type != gensym("char") || info->planecount != 4) return nullptr;
  if (info->dimcount < 1 || info->dimcount > kSketchMatrixMaxDims) return nullptr;
  const long w = info->dim[0];
  // A 1-D matrix counts as a single row, and its second dimension and stride are not read because
  // they need not be meaningful.
  const long h = info->dimcount >= 2 ? info->dim[1] : 1;
  if (w < 1 || h < 1 || w > kSketchNativeImageMaxSide || h > kSketchNativeImageMaxSide)
    return nullptr;
  const long rowstride = info->dimcount >= 2 ? info->dimstride[1] : 4 * w;
  if (info->dimstride[0] != 4 || rowstride < 4 * w) return nullptr;
  // The last row needs only its cells, not a full stride: 10 by 3 cells with a stride of 48 need
  // 48 * 2 + 40 = 136 bytes. The sum is done in 64 bits so that a large stride cannot wrap and
  // pass the test.
  if (info->size < 0 || int64_t(rowstride) * (h - 1) + 4 * int64_t(w) > int64_t(info->size))
    return nullptr;
  // Fills in the second dimension for a 1-D matrix, so callers can loop over rows without a
  // special case.
  if (info->dimcount < 2) {
    info->dim[1] = 1;
    info->dimstride[1] = rowstride;
  }
  return reinterpret_cast<unsigned char*>(data);
}

long sketchimage_matrix_name(long argc, const atom* argv, symbol** name) {
  *name = argc >= 1 && atom_gettype(argv) == ATYPE_SYMBOL ? atom_getsym(argv) : nullptr;
  return *name ? 0 : -1;
}

// "fromnamedmatrix" name: the image takes the size of a 4-plane char matrix and its cells
// (planes alpha, red, green, blue). -1 (the image unchanged) for anything else.
long sketchimage_fromnamedmatrix(t_sketch_image* x, symbol*, long argc, atom* argv) {
  symbol* name = nullptr;
  if (sketchimage_matrix_name(argc, argv, &name) != 0) return -1;
  void* m = sketchimage_matrix_find(name);
  if (!m) return -1;
  // The lock is taken before the cell pointer is fetched and held until the copy is finished.
  // There is no return between here and the call that restores the saved state.
  const long saved = sketchimage_matrix_lock(m, 1);
  long result = -1;
  t_sketch_matrix_info info;
  if (const unsigned char* cells = sketchimage_matrix_cells(m, &info)) {
    x->width = static_cast<int32_t>(info.dim[0]);
    x->height = static_cast<int32_t>(info.dim[1]);
    sketchimage_rebuild(x);
    if (x->image) {
      for (long y = 0; y < x->height; ++y) {
        const unsigned char* s = cells + y * info.dimstride[1];
        unsigned char* d = x->image->data + y * x->image->rowstride;
        for (long i = 0; i < x->width; ++i, s += 4, d += 4) {
          // The two byte orders are exact reverses: a cell of 255, 10, 20, 30 becomes the pixel
          // 30, 20, 10, 255.
          d[0] = s[3];
          d[1] = s[2];
          d[2] = s[1];
          d[3] = s[0];
        }
      }
      result = 0;
    }
  }
  sketchimage_matrix_lock(m, saved);
  return result;
}

// "tonamedmatrix" name: the matrix is made 2-D char of the image's size (its other fields kept),
// then receives the pixels as alpha, red, green, blue planes when it has 4 planes; -1 otherwise.
long sketchimage_tonamedmatrix(t_sketch_image* x, symbol*, long argc, atom* argv) {
  symbol* name = nullptr;
  if (sketchimage_matrix_name(argc, argv, &name) != 0 || !x->image || !x->image->data) return -1;
  void* m = sketchimage_matrix_find(name);
  if (!m) return -1;
  const long saved = sketchimage_matrix_lock(m, 1);
  t_sketch_matrix_info info{};
  object_method(m, gensym("getinfo"), &info);
  info.dimcount = 2;
  info.dim[0] = x->image->width;
  info.dim[1] = x->image->height;
  info.type = gensym("char");
  object_method(m, gensym("setinfo"), &info);
  long result = -1;
  // The info is read again after "setinfo", because the matrix decides its own row stride and may
  // not have taken the requested size or type.
  unsigned char* cells = sketchimage_matrix_cells(m, &info);
  // The loops run over the image's sides, so the matrix must have exactly those sides or the
  // writes could leave its data.
  if (cells && info.dim[0] == x->image->width && info.dim[1] == x->image->height) {
    for (long y = 0; y < x->image->height; ++y) {
      unsigned char* d = cells + y * info.dimstride[1];
      const unsigned char* s = x->image->data + y * x->image->rowstride;
      for (long i = 0; i < x->image->width; ++i, s += 4, d += 4) {
        d[0] = s[3];
        d[1] = s[2];
        d[2] = s[1];
        d[3] = s[0];
      }
    }
    result = 0;
  }
  sketchimage_matrix_lock(m, saved);
  return result;
}

// The pointer is valid only until the image is next replaced, for instance by a read, a resize, a
// scale or a swap, so users should ask again and not store it.
void* sketchimage_getnative(t_sketch_image* x) {
  return x->image;
}

// Frees the pixel copy made by sketchimage_surface with the matching sysmem call, once the surface
// gives up its data.
void sketchimage_release_buffer(void* data) {
  sysmem_freeptr(data);
}

// Returns the kept surface if there is one. Otherwise it copies the pixels into a separate buffer,
// so the native image can be freed or replaced without taking memory away from the surface.
t_jsurface* sketchimage_surface(t_sketch_image* x, bool premultiply) {
  if (x->surface) return x->surface;
  t_sketch_native_image* img = x->image;
  if (!img || !img->data) return nullptr;
  const size_t bytes = size_t(std::abs(img->rowstride)) * size_t(img->height);
  auto* buf = static_cast<unsigned char*>(sysmem_newptr(bytes));
  if (!buf) return nullptr;
  for (long y = 0; y < img->height; ++y) {
    const unsigned char* s = img->data + y * img->rowstride;
    unsigned char* d = buf + y * img->rowstride;
    if (!premultiply) {
      std::memcpy(d, s, size_t(img->width) * 4);
      continue;
    }
    for (long i = 0; i < img->width; ++i, s += 4, d += 4) {
      // Multiplies each colour by alpha: with alpha 128, a colour of 200 becomes (128 * 200) >> 8
      // = 100. The shift rounds down, so no colour ends above its alpha.
      const int a = s[3];
      d[0] = static_cast<unsigned char>((a * s[0]) >> 8);
      d[1] = static_cast<unsigned char>((a * s[1]) >> 8);
      d[2] = static_cast<unsigned char>((a * s[2]) >> 8);
      d[3] = s[3];
    }
  }
  x->surface = jgraphics_image_surface_create_for_data(
      buf, 0, img->width, img->height, img->rowstride,
      [](void* data) { sketchimage_release_buffer(data); }, buf);
  // On success the surface owns buf and frees it through the callback. On failure nothing has
  // taken it over, so it is freed here.
  if (!x->surface) sysmem_freeptr(buf);
  return x->surface;
}

void* sketchimage_get_image_surface(t_sketch_image* x) {
  return sketchimage_surface(x, true);
}
void* sketchimage_get_image_surface_np(t_sketch_image* x) {
  return sketchimage_surface(x, false);
}

}  // namespace

// Rewrites only the alpha byte, from each pixel's colour distance to the key: the sum of three
// absolute differences, 0 to 765. Up to the tolerance alpha is lo, from tolerance plus fade it is
// hi, and between them it ramps.
void sketch_image_alphachroma(t_sketch_native_image* img, double r, double g, double b,
                              double tolerance, double fade, double lo, double hi) {
  if (!img || !img->data) return;
  // NaN fails both comparisons and becomes 0, so the conversions to int below stay defined.
  const auto unit = [](double v) { return v > 1 ? 1.0 : (v > 0 ? v : 0.0); };
  // Drops the sign, turns NaN into 0 and caps at a million, which keeps the value times 256 well
  // within a long.
  const auto mag = [](double v) { return std::isnan(v) ? 0.0 : std::min(std::fabs(v), 1e6); };
  const int kr = int(unit(r) * 255), kg = int(unit(g) * 255), kb = int(unit(b) * 255);
  const long T = long(mag(tolerance) * 256), F = long(mag(fade) * 256);
  const long L = long(unit(lo) * 255), H = long(unit(hi) * 255);
  for (long y = 0; y < img->height; ++y) {
    unsigned char* p = img->data + y * img->rowstride;
    for (long i = 0; i < img->width; ++i, p += 4) {
      const long d = std::abs(p[2] - kr) + std::abs(p[1] - kg) + std::abs(p[0] - kb);
      long a;
      // With fade 0, any distance above T already meets the second test, so the ramp never divides
      // by zero. For T = 25, F = 51, L = 0, H = 255 and d = 50, the fraction is 25 * 256 / 51 =
      // 125 and alpha is (125 * 255) >> 8 = 124.
      if (d <= T)
        a = L;
      else if (d >= T + F)
        a = H;
      else
        a = L + (((((d - T) * 256) / F) * (H - L)) >> 8);
      p[3] = static_cast<unsigned char>(std::clamp(a, 0L, 255L));
    }
  }
}

// Creates the object by class name, so sketch_image_init must have run. It starts as a blank
// default image that the file then replaces; if loading fails the object is freed and null
// returned. The caller owns the result.
t_sketch_image* sketch_image_new_fromfile(symbol* name) {
  if (!name) return nullptr;
  auto* x = static_cast<t_sketch_image*>(
      object_new_typed(gensym("nobox"), gensym("sketch_image"), 0, nullptr));
  if (!x) return nullptr;
  if (sketchimage_fromfile(x, name) != 0 || !x->image) {
    object_free(x);
    return nullptr;
  }
  return x;
}

// Compares the class name exactly. Equal names share one symbol, so comparing pointers is enough,
// and null gives false.
bool sketch_image_is(void* x) {
  return x && object_classname(x) == gensym("sketch_image");
}
bool sketch_is(void* x) {
  return x && object_classname(x) == gensym("sketch");
}

// Repeated calls do nothing. The global is set last, after the methods are added and the class is
// registered.
void sketch_image_init() {
  if (g_sketch_image_class) return;
  zubclass* c =
      class_new("sketch_image", zub::to_method(&sketchimage_new), zub::to_method(&sketchimage_free),
                sizeof(t_sketch_image), nullptr, ATYPE_GIMME, 0);
  // Tells the runtime where the obex field lies inside the struct, so it must follow the field if
  // the layout changes.
  class_obexoffset_set(c, offsetof(t_sketch_image, obex));
  if (void* a = attribute_new("size", gensym("long"), 0, zub::to_method(&sketchimage_size_get),
                              zub::to_method(&sketchimage_size_set)))
    class_addattr(c, a);
  const auto add = [c](auto fn, const char* name) {
    class_addmethod(c, zub::to_method(fn), name, ATYPE_GIMME, 0);
  };
  add(&sketchimage_read, "read");
  add(&sketchimage_setpixel, "setpixel");
  // Registered apart from the others because its handler takes the extra rv argument for a result.
  class_addmethod(c, zub::to_method(&sketchimage_getpixel), "getpixel", ATYPE_GIMMEBACK, 0);
  add(&sketchimage_clear, "clear");
  add(&sketchimage_clearchannel, "clearchannel");
  add(&sketchimage_alphachroma_mess, "alphachroma");
  // Each pair of blend and copy names shares one handler, which compares the selector with the
  // blend name, so these strings must match the ones tested there.
  add(&sketchimage_copypixels, "blendpixels");
  add(&sketchimage_copypixels, "copypixels");
  add(&sketchimage_copychannel, "blendchannel");
  add(&sketchimage_copychannel, "copychannel");
  add(&sketchimage_flip, "flip");
  add(&sketchimage_adjustchannel, "adjustchannel");
  add(&sketchimage_swapxy, "swapxy");
  add(&sketchimage_scale, "scale");
  add(&sketchimage_fromnamedmatrix, "fromnamedmatrix");
  add(&sketchimage_tonamedmatrix, "tonamedmatrix");
  // These three take only the object and return a pointer, so they are added directly and not with
  // an argument list.
  zub::add_direct<&sketchimage_getnative>(c, "getnative");
  zub::add_direct<&sketchimage_get_image_surface>(c, "get_image_surface");
  zub::add_direct<&sketchimage_get_image_surface_np>(c, "get_image_surface_no_premultiply");
  // "nobox" is the namespace in which sketch_image_new_fromfile looks the class up.
  class_register(gensym("nobox"), c);
  g_sketch_image_class = c;
}
