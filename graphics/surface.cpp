/*
 * Makes reference-counted image surfaces from blank images, caller-owned pixels, files, base64
 * text and bundle resources, then lets callers read, change, encode and draw them. The built-in
 * routes end in one wrapper that turns an invalid image into null, so a failed decode needs no
 * separate test and a file load can go on to the next importer. A surface may also carry a toolkit
 * graphics object and one pixel lock, and both must go before the image they refer to. Surfaces
 * loaded by name are also entered in a process-wide table that holds no reference of its own, so
 * destroying the last reference has to remove the entry.
 */
#include "graphics/surface.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/imagecodec.h"
#include "graphics/imagepaths.h"
#include "graphics/missingimage.h"
#include "graphics/rounding.h"
#include "graphics/services.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/syscrypto.h"
#include "kernel/system/sysmem.h"
#include "platform/resources.h"

namespace {

using zub::gfx::round_int;

// Image files larger than this are not read into memory.
constexpr size_t kMaxImageFileBytes = size_t(1) << 30;

// A format other than the two named constants becomes a single-channel image; no value is
// rejected.
juce::Image::PixelFormat pixel_format(int format) {
  return format == JGRAPHICS_FORMAT_ARGB32  ? juce::Image::ARGB
         : format == JGRAPHICS_FORMAT_RGB24 ? juce::Image::RGB
                                            : juce::Image::SingleChannel;
}

// Bytes from one pixel to the next. The check on the caller's row length and the address
// arithmetic of the external image both use this, so they must agree.
int pixel_stride(juce::Image::PixelFormat f) {
  return f == juce::Image::ARGB ? 4 : f == juce::Image::RGB ? 3 : 1;
}

// Pixels that belong to the caller: drawn, read and written in place, copied only when the
// toolkit needs an image of its own.
class ExternalDataImage : public juce::ImagePixelData {
 public:
  ExternalDataImage(juce::Image::PixelFormat format, int w, int h, uint8_t* data, int linestride,
                    t_jsurface_release release, void* arg)
      : ImagePixelData(format, w, h),
        pixel_stride_(pixel_stride(format)),
        line_stride_(linestride),
        data_(data),
        release_(release),
        arg_(arg) {}

  // Runs when the last toolkit handle on these pixels goes. That can be later than the surface's
  // own end, since juce::Image copies share the same pixel data, so the caller's memory must last
  // until the release function is called.
  ~ExternalDataImage() override {
    if (release_) release_(arg_);
  }

  // The renderer holds a new image handle on this object, so the pixels stay alive while it draws,
  // and it draws straight into the caller's memory. The change message goes out first so that
  // listeners drop anything cached from the old pixels.
  std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override {
    sendDataChangeMessage();
    return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(juce::Image(*this));
  }

  void initialiseBitmapData(juce::Image::BitmapData& bd, int x, int y,
                            juce::Image::BitmapData::ReadWriteMode mode) override {
    // Byte position of pixel (x, y), widened before multiplying so large images do not overflow
    // int. With 4-byte pixels and rows 40 bytes apart, (2, 3) is at 2*4 + 3*40 = 128; in an image
    // 10 rows high that leaves 400 - 128 = 272 bytes as the size.
    const size_t offset = size_t(x) * size_t(pixel_stride_) + size_t(y) * size_t(line_stride_);
    bd.data = data_ + offset;
    bd.size = size_t(height) * size_t(line_stride_) - offset;
    bd.pixelFormat = pixelFormat;
    bd.lineStride = line_stride_;
    bd.pixelStride = pixel_stride_;
    // A view opened for writing counts as a change even if nothing is written through it; a
    // read-only view leaves cached copies valid.
    if (mode != juce::Image::BitmapData::readOnly) sendDataChangeMessage();
  }

  // Gives the toolkit an independent copy in its own memory, which does not depend on the caller's
  // buffer or its release.
  juce::ImagePixelData::Ptr clone() override {
    // The new image is not cleared because the loop overwrites each row in full.
    juce::Image copy(pixelFormat, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData dst(copy, juce::Image::BitmapData::writeOnly);
    // Only the pixels of a row are copied, not its padding. The two images may have different row
    // strides, so one copy of the whole block would shift the rows.
    const size_t row = size_t(width) * size_t(pixel_stride_);
    for (int y = 0; y < height; ++y)
      std::memcpy(dst.getLinePointer(y), data_ + size_t(y) * size_t(line_stride_), row);
    return copy.getPixelData();
  }

  // Images the toolkit derives from this one become ordinary software images that own their
  // memory.
  std::unique_ptr<juce::ImageType> createType() const override {
    return std::make_unique<juce::SoftwareImageType>();
  }

 private:
  const int pixel_stride_;
  const int line_stride_;
  uint8_t* const data_;
  // May be null, in which case nothing is called when the pixels are dropped. The pixel memory
  // itself is never freed by this class.
  const t_jsurface_release release_;
  void* const arg_;
};

// Multiplies as doubles, so two huge long values cannot overflow and slip under the budget.
bool budget_allows(long width, long height) {
  return double(width) * double(height) <= double(zub::gfx::image_pixel_budget());
}

juce::Rectangle<int> int_rect(long x, long y, long w, long h) {
  return {zub::gfx::to_int(x), zub::gfx::to_int(y), zub::gfx::to_int(w), zub::gfx::to_int(h)};
}

// ---- the shared-surface table ----------------------------------------------------------------

hashtab* g_shared = nullptr;

// ---- the outside importers -------------------------------------------------------------------

using qt_installed_fn = long (*)(long);
using qt_create_fn = t_jsurface* (*)(const char*, int16_t);

// Set while the movie object is reading a frame. If that work leads back to loading an image file,
// the nested call gets null instead of using the same object again.
bool g_in_kyv_movie = false;
// Made on first need and then kept for later calls; nothing here frees it.
object* g_kyv_movie = nullptr;

}  // namespace

// An invalid image gives null rather than an empty surface, and the decoding functions rely on
// this to report failure.
t_jsurface* jgraphics_image_surface_create_from_juce_image(const juce::Image& image) {
  if (!image.isValid()) return nullptr;
  auto* s = new t_jsurface;
  s->image = image;
  return s;
}

// The returned image is a handle on the same pixels, not a copy: drawing into it changes the
// surface, and it keeps the pixels alive after the surface is destroyed.
juce::Image jgraphics_image_from_surface(t_jsurface* s) {
  return s ? s->image : juce::Image();
}

// Does nothing when a graphics object is already there, so repeated calls are harmless. The
// ownership flag tells destruction to delete this one, while a graphics object set from elsewhere
// without the flag is left alone.
void jgraphics_surface_make_graphics(t_jsurface* s) {
  if (!s || s->graphics || !s->image.isValid()) return;
  s->graphics = new juce::Graphics(s->image);
  s->owns_graphics = true;
}

// Sizes are raised to 1 before the budget test, so 0 by 5 becomes a 1 by 5 image.
t_jsurface* jgraphics_image_surface_create(int format, long width, long height) {
  if (width <= 0) width = 1;
  if (height <= 0) height = 1;
  if (!budget_allows(width, height)) return nullptr;
  return jgraphics_image_surface_create_from_juce_image(
      juce::Image(pixel_format(format), int(width), int(height), true));
}

// When the arguments are refused the result is null and `release` is not called, so the caller
// still owns the memory and must dispose of it.
t_jsurface* jgraphics_image_surface_create_for_data(unsigned char* data, int format, long width,
                                                    long height, long rowbytes,
                                                    t_jsurface_release release, void* arg) {
  const juce::Image::PixelFormat f = pixel_format(format);
  // The toolkit would read and write past the caller's rows otherwise.
  if (!data || width <= 0 || height <= 0 || !budget_allows(width, height) ||
      rowbytes < width * pixel_stride(f) || rowbytes > 0x7fffffff)
    return nullptr;
  // The image handle takes over the new pixel object by reference count; the destructor of that
  // object is what later calls `release`.
  return jgraphics_image_surface_create_from_juce_image(juce::Image(
      new ExternalDataImage(f, int(width), int(height), data, int(rowbytes), release, arg)));
}

t_jsurface* jgraphics_image_surface_create_for_data_premult(unsigned char* data, int format,
                                                            long width, long height, long rowbytes,
                                                            t_jsurface_release release, void* arg) {
  // Only ARGB has alpha to multiply in; other formats pass through unchanged. The caller's buffer
  // itself is altered, so sending the same pixels through here twice would darken translucent ones
  // twice.
  if (data && format == JGRAPHICS_FORMAT_ARGB32 && width > 0 && height > 0 && rowbytes >= width * 4)
    zub::gfx::premultiply_rows(data, width, height, rowbytes);
  return jgraphics_image_surface_create_for_data(data, format, width, height, rowbytes, release,
                                                 arg);
}

// Returns its argument so the call can be used in an assignment or return; null passes through.
// Each reference needs its own destroy call.
t_jsurface* jgraphics_surface_reference(t_jsurface* s) {
  if (s) ++s->refcount;
  return s;
}

// Gives up one reference, and only the last one goes past this test.
void jgraphics_surface_destroy(t_jsurface* s) {
  if (!s || --s->refcount > 0) return;
  if (s->cache_key && g_shared) {
    void* held = nullptr;
    // The entry is removed only if it still points to this surface, so a different surface stored
    // under the same key stays. Left in place, the entry would hand a deleted surface to the next
    // load of that name.
    if (hashtab_lookup(g_shared, s->cache_key, &held) == 0 && held == s)
      hashtab_chuckkey(g_shared, s->cache_key);
  }
  s->cache_key = nullptr;
  // The lock and the graphics object both refer to the image, so they end before the image is
  // released with the surface.
  s->lock.reset();
  if (s->owns_graphics) delete s->graphics;
  delete s;  // releases the image (caller memory goes back through its release function)
}

long jgraphics_image_surface_get_width(t_jsurface* s) {
  return s && s->image.isValid() ? s->image.getWidth() : 0;
}

long jgraphics_image_surface_get_height(t_jsurface* s) {
  return s && s->image.isValid() ? s->image.getHeight() : 0;
}

// Coordinates outside the image are ignored. They are compared as long before the casts, so a
// large value cannot wrap to a valid int.
void jgraphics_image_surface_set_pixel(t_jsurface* s, long x, long y, double r, double g, double b,
                                       double a) {
  if (!s || !s->image.isValid() || x < 0 || y < 0 || x >= s->image.getWidth() ||
      y >= s->image.getHeight())
    return;
  s->image.setPixelAt(int(x), int(y), juce_color_from_doubles(r, g, b, a));
}

void jgraphics_image_surface_get_pixel(t_jsurface* s, long x, long y, t_jrgba* color) {
  if (!s || !s->image.isValid() || !color) return;
  // A position outside the image reads as transparent black. Without an image the output colour is
  // left untouched.
  const bool inside = x >= 0 && y >= 0 && x < s->image.getWidth() && y < s->image.getHeight();
  *color = jrgba_from_juce_color(inside ? s->image.getPixelAt(int(x), int(y))
                                        : juce::Colours::transparentBlack);
}

void jgraphics_image_surface_scroll(t_jsurface* s, long x, long y, long width, long height, long dx,
                                    long dy, t_jpath** path) {
  if (!s || !s->image.isValid()) return;
  const juce::Rectangle<int> from = int_rect(x, y, width, height);
  const juce::Rectangle<int> to = int_rect(x + dx, y + dy, width, height);
  // The stale area is the old rectangle minus the new one. Moving a 100 by 50 rectangle at (0, 0)
  // by dx = 10 leaves the strip from x = 0 to 10, 50 high. The path is made even when that area is
  // empty, and the caller owns it.
  if (path) {
    juce::RectangleList<int> stale(from);
    stale.subtract(to);
    *path = new t_jpath{stale.toPath()};
  }
  s->image.moveImageSection(to.getX(), to.getY(), from.getX(), from.getY(), from.getWidth(),
                            from.getHeight());
}

unsigned char* jgraphics_image_surface_lockpixels_imp(t_jsurface* s, long x, long y, long width,
                                                      long height, long* linestride,
                                                      long* pixelstride, bool readonly) {
  if (!s || !s->image.isValid()) return nullptr;
  // The previous lock ends before the new rectangle is checked, so a refused request also
  // invalidates the earlier pointer. The bounds test subtracts instead of adding, so x + width
  // cannot overflow: in an image 100 wide, a width of 30 allows x up to 70.
  s->lock.reset();
  // The toolkit's view does not check its rectangle: one outside the image gets no pointer.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > s->image.getWidth() - width ||
      y > s->image.getHeight() - height)
    return nullptr;
  // The surface keeps this view, and the returned pointer is good only until the unlock, the next
  // lock or the end of the surface. The strides are those of the whole image, so callers must step
  // rows by the line stride and not by width times pixel size.
  s->lock = std::make_unique<juce::Image::BitmapData>(
      s->image, int(x), int(y), int(width), int(height),
      readonly ? juce::Image::BitmapData::readOnly : juce::Image::BitmapData::readWrite);
  if (linestride) *linestride = s->lock->lineStride;
  if (pixelstride) *pixelstride = s->lock->pixelStride;
  return s->lock->data;
}

void jgraphics_image_surface_unlockpixels_imp(t_jsurface* s) {
  if (s) s->lock.reset();
}

unsigned char* jgraphics_image_surface_lockpixels(t_jsurface* s, long x, long y, long width,
                                                  long height, long* linestride,
                                                  long* pixelstride) {
  return jgraphics_image_surface_lockpixels_imp(s, x, y, width, height, linestride, pixelstride,
                                                false);
}

const unsigned char* jgraphics_image_surface_lockpixels_readonly(t_jsurface* s, long x, long y,
                                                                 long width, long height,
                                                                 long* linestride,
                                                                 long* pixelstride) {
  // The read-only mode matters beyond the const pointer: caller-owned pixels then send no change
  // message.
  return jgraphics_image_surface_lockpixels_imp(s, x, y, width, height, linestride, pixelstride,
                                                true);
}

// The pointer is not looked at, because a surface has at most one lock to release.
void jgraphics_image_surface_unlockpixels(t_jsurface* s, unsigned char*) {
  if (s && s->image.isValid()) jgraphics_image_surface_unlockpixels_imp(s);
}

void jgraphics_image_surface_unlockpixels_readonly(t_jsurface* s, const unsigned char*) {
  jgraphics_image_surface_unlockpixels_imp(s);
}

void jgraphics_image_surface_clear(t_jsurface* s, long x, long y, long width, long height) {
  if (!s || !s->image.isValid()) return;
  s->image.clear(int_rect(x, y, width, height));
}

void jgraphics_surface_set_device_offset(t_jsurface* s, double x, double y) {
  if (!s) return;
  const double oldx = s->device_offset_x, oldy = s->device_offset_y;
  s->device_offset_x = x;
  s->device_offset_y = y;
  // The toolkit's setOrigin is relative to the current origin, so it gets the change and not the
  // new offset: going from 10 to 25 moves it by 15. Without a graphics object the offset is only
  // stored.
  if (s->graphics) s->graphics->setOrigin({round_int(x - oldx), round_int(y - oldy)});
}

void jgraphics_surface_get_device_offset(t_jsurface* s, double* x, double* y) {
  if (!s) return;
  if (x) *x = s->device_offset_x;
  if (y) *y = s->device_offset_y;
}

// ---- decoding --------------------------------------------------------------------------------

t_jsurface* jgraphics_image_surface_create_from_filedata(const void* data, long size) {
  // Sizes of 0 or below must stop here, since a negative one would become a huge size_t in the
  // call below.
  if (!data || size <= 0) return nullptr;
  return jgraphics_image_surface_create_from_juce_image(zub::gfx::decode_image(data, size_t(size)));
}

t_jsurface* jgraphics_image_surface_create_from_base64(const char* text, long length) {
  if (!text || length <= 0) return nullptr;
  char* bytes = nullptr;
  long size = 0;
  if (b64_unencode_nonl(text, length, &bytes, &size) != 0 || !bytes) return nullptr;
  juce::Image image = zub::gfx::decode_image(bytes, size_t(size));
  // The decoded bytes are a block this function owns, and it goes back whether or not they made an
  // image.
  sysmem_freeptr(bytes);
  // Valid base64 always gives a picture: undecodable data shows as a missing image.
  if (!image.isValid()) image = zub::gfx::missing_image();
  return jgraphics_image_surface_create_from_juce_image(image);
}

t_jsurface* jgraphics_image_surface_create_from_qtfile(const char* filename, int16_t path) {
  // The importer publishes its functions in these symbols when it loads.
  static symbol* const installed_sym = gensym("qtimage_qt_installed");
  // The symbols are looked up once, but their values are read on each call, so an importer that
  // loads later is still found.
  static symbol* const create_sym = gensym("qtimage_image_surface_create_from_qtfile");
  auto installed = reinterpret_cast<qt_installed_fn>(installed_sym->thing);
  auto create = reinterpret_cast<qt_create_fn>(create_sym->thing);
  // Both functions must be present, and the importer must answer nonzero, before it is asked for
  // an image.
  if (!installed || !create || !installed(0)) return nullptr;
  return create(filename, path);
}

t_jsurface* jgraphics_image_surface_create_from_kyv_movie(const char* fullpath) {
  if (g_in_kyv_movie || !fullpath) return nullptr;
  // From here to the reset at the end there must be no early return, or the movie route would stay
  // switched off for good.
  g_in_kyv_movie = true;
  t_jsurface* result = nullptr;
  symbol* box = gensym("box");
  symbol* movie = gensym("kyv.movie");
  // The object is made only if its class can be found. Otherwise the pointer stays null and a
  // later call tries again.
  if (!g_kyv_movie && class_findbyname(box, movie))
    g_kyv_movie = static_cast<object*>(object_new_typed(box, movie, 0, nullptr));
  using MS = zub::gfx::MatrixServices;
  if (g_kyv_movie && zub::hook(&MS::kyv_init)()) {
    object* inner = zub::hook(&MS::kyv_box_inner)(g_kyv_movie);
    if (inner) {
      atom args[4];
      atom_setsym(&args[0], gensym(fullpath));
      atom_setfloat(&args[1], 0.0);
      atom_setlong(&args[2], 0);
      atom_setlong(&args[3], 0);
      atom rv;
      atom_setlong(&rv, 0);
      // The surface pointer comes back in the symbol slot of the result atom, hence the cast. It
      // is taken only when the method call reports 0.
      if (object_method_typed(inner, gensym("frameasjsurface"), 4, args, &rv) == 0)
        result = reinterpret_cast<t_jsurface*>(atom_getsym(&rv));
      // Sent whether or not a frame was obtained. The outer object is kept for the next movie.
      object_method_typed(inner, gensym("dispose"), 0, nullptr, nullptr);
    }
  }
  g_in_kyv_movie = false;
  return result;
}

// Tries the built-in decoder, then the image importer, then the movie object, and stops at the
// first surface. Path id 0 is refused before anything is opened.
t_jsurface* jgraphics_image_surface_create_from_file(const char* filename, int16_t path) {
  if (path == 0 || !filename) return nullptr;
  char name[2048];
  // A local copy, because the name may be replaced by that of the temporary file below. Names
  // beyond 2047 characters are cut.
  std::snprintf(name, sizeof name, "%s", filename);
  bool temporary = false;
  if (path > 0) {
    // A file of a collective is read through a copy in the temporary folder.
    char tmpname[2048] = {0};
    int16_t tmppath = 0;
    if (zub::gfx::image_copytotempfile(path, name, &tmppath, tmpname) != 0) {
      error("jgraphics_image_surface_create_from_file: unable to write temp file");
      return nullptr;
    }
    std::snprintf(name, sizeof name, "%s", tmpname);
    // From here on the name and path id both mean the temporary copy, so the readers below need no
    // special case. Negative ids skip this step and are read where they are.
    path = tmppath;
    temporary = true;
  }
  t_jsurface* s = nullptr;
  std::string full;
  // If no full path can be formed, none of the three readers is tried.
  if (zub::gfx::image_path_of_file(name, path, &full)) {
    std::vector<uint8_t> bytes;
    if (zub::gfx::image_read_file(name, path, kMaxImageFileBytes, &bytes)) {
      juce::Image image = zub::gfx::decode_image(bytes.data(), bytes.size());
      // RGB pictures are widened to ARGB here, so callers that lock the pixels see 4 bytes per
      // pixel for them. An invalid image has another format and passes through to become null,
      // which starts the fallbacks.
      if (image.getFormat() == juce::Image::RGB) image = image.convertedToFormat(juce::Image::ARGB);
      s = jgraphics_image_surface_create_from_juce_image(image);
    }
    if (!s) s = jgraphics_image_surface_create_from_qtfile(name, path);
    if (!s) s = jgraphics_image_surface_create_from_kyv_movie(full.c_str());
  }
  // Comes after all the readers, since each opens the file by name, and runs on failure as well so
  // that no copy is left behind.
  if (temporary) zub::gfx::image_deletefile(name, path);
  return s;
}

t_jsurface* jgraphics_image_surface_create_referenced(const char* filename, int16_t path) {
  if (!filename) return nullptr;
  char key[2100];
  // The key joins name and path id: "pic.png" in folder 3 gives "pic.png_3", so equal names in
  // different folders stay apart.
  std::snprintf(key, sizeof key, "%s_%d", filename, int(path));
  symbol* k = gensym(key);
  if (!g_shared) {
    g_shared = hashtab_new(0);
  } else {
    void* held = nullptr;
    // A hit adds a reference, so this caller must destroy the surface just as the first one must.
    if (hashtab_lookup(g_shared, k, &held) == 0 && held)
      return jgraphics_surface_reference(static_cast<t_jsurface*>(held));
  }
  t_jsurface* s = jgraphics_image_surface_create_from_file(filename, path);
  if (s) {
    // The key stored on the surface is what lets its destruction find and remove the entry. A
    // failed load is not stored, so the next request reads the file again.
    s->cache_key = k;
    hashtab_storeflags(g_shared, k, s, HASHTAB_NOMESSAGES);  // a surface, not an object
  }
  return s;
}

// Test the result for nonzero, not for 1: with the importer's function present the answer is 1
// without a look at the file, otherwise it is the flag bit, 2 or 0.
long jgraphics_image_file_supported(const char* filename) {
  if (gensym("qtimage_image_surface_create_from_qtfile")->thing) return 1;
  return zub::gfx::image_fileformat_flags(filename) & 2;
}

// ---- bundle resources ------------------------------------------------------------------------

long jgraphics_get_resource_data(const void* bundle, const char* name, long ntypes, atom* types,
                                 void** data, long* datasize) {
  if (!bundle || !name) return 0;
  const auto* b = static_cast<const zub::platform::ResourceBundle*>(bundle);
  std::string file;
  bool found = false;
  // The first type that matches wins, so the order of the atoms is the order of preference. A null
  // list or a null symbol is passed over.
  for (long i = 0; i < ntypes && types && !found; ++i) {
    symbol* t = atom_getsym(types + i);
    found = t && zub::platform::resource_path(b, name, t->name, &file);
  }
  if (!found && !zub::platform::resource_path(b, name, nullptr, &file)) return 0;
  std::vector<uint8_t> bytes;
  if (!zub::platform::resource_read(file, kMaxImageFileBytes, &bytes)) return 0;
  void* block = sysmem_newptr(bytes.size());
  if (!block) return 0;
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  // Without a data pointer the block is freed at once, so a caller can ask for the size alone.
  if (data)
    *data = block;
  else
    sysmem_freeptr(block);
  if (datasize) *datasize = long(bytes.size());
  // Success and failure both answer 0, and a failure leaves the out-pointers untouched. Callers
  // must set their data pointer to null first and test it afterwards.
  return 0;
}

t_jsurface* jgraphics_image_surface_create_from_resource(const void* bundle, const char* name) {
  atom types[2];
  atom_setsym(&types[0], gensym("png"));
  atom_setsym(&types[1], gensym("jpg"));
  void* data = nullptr;
  long size = 0;
  // With "png" first, a name that exists in both types gives the PNG. The return value says
  // nothing, so the null set above is what shows a failure.
  jgraphics_get_resource_data(bundle, name, 2, types, &data, &size);
  if (!data) return nullptr;
  t_jsurface* s = jgraphics_image_surface_create_from_filedata(data, size);
  sysmem_freeptr(data);
  return s;
}

// ---- encoding --------------------------------------------------------------------------------

namespace {

// Answers false for an unknown type without writing anything; the callers turn that into empty
// output.
bool encode(t_jsurface* s, long type, juce::MemoryOutputStream& out) {
  if (type == JGRAPHICS_FILEFORMAT_PNG) return zub::gfx::encode_png(s->image, 0, out);
  if (type == JGRAPHICS_FILEFORMAT_JPEG) return zub::gfx::encode_jpeg(s->image, -1.0f, out);
  return false;
}

}  // namespace

void jgraphics_write_image_surface_to_filedata(t_jsurface* s, long type, void** data, long* size) {
  // Outputs are cleared before any check, so each early return leaves null and 0 behind.
  if (size) *size = 0;
  if (data) *data = nullptr;
  if (!s || !s->image.isValid() || !data || !size) return;
  juce::MemoryOutputStream out(1024);
  // Discards whatever a failed encoder had already written, so the caller gets an empty block and
  // not part of a picture.
  if (!encode(s, type, out)) out.reset();
  *data = sysmem_newptr(out.getDataSize());
  if (!*data) return;
  if (out.getDataSize()) std::memcpy(*data, out.getData(), out.getDataSize());
  *size = long(out.getDataSize());
}

void jgraphics_write_image_surface_to_base64(t_jsurface* s, long type, char** text, long* length) {
  if (!s || !text || !length) return;
  *text = nullptr;
  *length = 0;
  if (!s->image.isValid()) return;
  juce::MemoryOutputStream out(1024);
  // A failed encoding is still passed on, as zero bytes, to the base64 step. If that step fails,
  // the outputs keep the null and 0 set above.
  if (!encode(s, type, out)) out.reset();
  char* encoded = nullptr;
  long encsize = 0;
  if (b64_encode_nonl(out.getData(), long(out.getDataSize()), &encoded, &encsize) != 0) return;
  *text = encoded;
  *length = long(std::strlen(encoded));  // the text, not its terminator
}

long jgraphics_image_surface_writepng(t_jsurface* s, const char* filename, int16_t path, long dpi) {
  if (!s || !s->image.isValid() || !filename) return -1;
  juce::MemoryOutputStream out(32768);
  // The whole PNG is built in memory before the file is written, so a failed encoding never
  // touches an existing file.
  if (!zub::gfx::encode_png(s->image, dpi, out)) return -1;
  return zub::gfx::image_write_file(filename, path, 0x504e4720 /* "PNG " */, out.getData(),
                                    out.getDataSize())
             ? 0
             : -1;
}

long jgraphics_image_surface_writejpeg(t_jsurface* s, const char* filename, int16_t path) {
  if (!s || !s->image.isValid() || !filename) return -1;
  // JPEG stores no alpha, so other formats are converted first. An RGB image is only shared here,
  // and the surface's own image keeps its format either way.
  const juce::Image rgb = s->image.getFormat() == juce::Image::RGB
                              ? s->image
                              : s->image.convertedToFormat(juce::Image::RGB);
  juce::MemoryOutputStream out(32768);
  if (!zub::gfx::encode_jpeg(rgb, 1.0f, out)) return -1;
  return zub::gfx::image_write_file(filename, path, 0x4a504547 /* "JPEG" */, out.getData(),
                                    out.getDataSize())
             ? 0
             : -1;
}

// ---- drawing into a context ------------------------------------------------------------------

void jgraphics_image_surface_draw(t_jgraphics* g, t_jsurface* s, t_rect src, t_rect dst) {
  if (!g || !s || !s->image.isValid()) return;
  const juce::AffineTransform t = g->state->to_target();
  // Two opposite corners go through the context's transform and their difference gives the target
  // size. At scale 2, a 20 by 20 rectangle at (10, 10) has corners (20, 20) and (60, 60), so it is
  // drawn 40 by 40.
  float x1 = float(dst.x), y1 = float(dst.y);
  float x2 = float(dst.x + dst.width), y2 = float(dst.y + dst.height);
  t.transformPoint(x1, y1);
  t.transformPoint(x2, y2);
  juce::Graphics& gr = g->state->graphics();
  // The toolkit draws images at the alpha of its colour: the source colour's is the opacity.
  gr.setColour(g->state->source_colour);
  // A source side that rounds to 0 or less draws nothing, for instance a width of 0.3.
  const int sw = round_int(src.width), sh = round_int(src.height);
  if (sw <= 0 || sh <= 0) return;
  gr.drawImage(s->image, round_int(x1), round_int(y1), round_int(x2 - x1), round_int(y2 - y1),
               round_int(src.x), round_int(src.y), sw, sh, false);
}

void jgraphics_image_surface_draw_fast(t_jgraphics* g, t_jsurface* s) {
  if (!g || !s || !s->image.isValid()) return;
  // Only the origin point is transformed, so the context's translation places the image while its
  // scale leaves the image size alone.
  float x = 0.0f, y = 0.0f;
  g->state->to_target().transformPoint(x, y);
  juce::Graphics& gr = g->state->graphics();
  // As in the scaled draw, the alpha of this colour sets the opacity of the image.
  gr.setColour(g->state->source_colour);
  gr.drawImageAt(s->image, zub::gfx::to_int(zub::gfx::round_even(x)),
                 zub::gfx::to_int(zub::gfx::round_even(y)));
}
