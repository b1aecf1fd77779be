/*
 * Decodes PNG, JPEG and GIF data from memory into toolkit images, and encodes images as PNG or
 * JPEG. decode_image picks a decoder by the leading bytes, and each decoder checks the stated size
 * against a shared pixel budget before it allocates the image. Errors in libpng and libjpeg arrive
 * by long jump, so that work runs in png_run and jpeg_run, while the image and row list live in a
 * job that the caller cleans up on success and failure alike. An empty image means failure.
 */
#include "graphics/imagecodec.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/rounding.h"

namespace zub::gfx {

namespace {

std::atomic<int64_t> g_budget{int64_t(16384) * 16384};

// Each side must fit 31 bits before the product is formed, so the product cannot overflow 64 bits
// and the later casts to int hold. At the starting budget of 2^28 pixels, 30000 by 8000 passes and
// 20000 by 20000 does not.
bool within_budget(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= 0x7fffffff && height <= 0x7fffffff &&
         width * height <= uint64_t(g_budget.load(std::memory_order_relaxed));
}

// Row pointers of a toolkit image, for decoders that write rows in place.
std::vector<uint8_t*> row_pointers(juce::Image& image) {
  // The BitmapData ends with this function, but the pointers stay good as long as the image lives,
  // because a software image keeps its pixels in place.
  juce::Image::BitmapData bd(image, juce::Image::BitmapData::writeOnly);
  std::vector<uint8_t*> rows(size_t(bd.height));
  for (int y = 0; y < bd.height; ++y) rows[size_t(y)] = bd.getLinePointer(y);
  return rows;
}

// ---- PNG -------------------------------------------------------------------------------------
// libpng reports errors by a long jump: the work that may jump keeps nothing with a destructor
// in its own frame; what it builds lives in the job, which belongs to the caller.

struct PngJob {
  const uint8_t* data;
  size_t size;
  size_t pos;
  juce::Image image;
  std::vector<uint8_t*> rows;
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  // Compared by subtraction: pos never passes size, while pos + n could overflow. png_error does
  // not return; it goes through png_fail back to the setjmp in png_run.
  if (n > job->size - job->pos) png_error(png, "truncated");
  std::memcpy(out, job->data + job->pos, n);
  job->pos += n;
}

void png_fail(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void png_quiet(png_structp, png_const_charp) {}

bool png_run(png_structp png, png_infop info, PngJob* job) {
  // A jump lands here and returns false without reading the locals below, whose values may be
  // indeterminate by then.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, job, png_read_bytes);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, ctype = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &ctype, &interlace, nullptr, nullptr);
  if (!within_budget(width, height)) return false;
  png_bytep trans_alpha = nullptr;
  int num_trans = 0;
  png_color_16p trans_colour = nullptr;
  png_get_tRNS(png, info, &trans_alpha, &num_trans, &trans_colour);
  const bool alpha = (ctype & PNG_COLOR_MASK_ALPHA) != 0 || num_trans != 0;
  // The transforms bring the pixels to 8-bit BGR or BGRA: 16-bit samples lose their low byte,
  // palettes and small depths are expanded, grey is tripled and tRNS becomes alpha. A 4-bit
  // palette image 100 pixels wide with tRNS thus has rows of 400 bytes.
  if (depth == 16) png_set_strip_16(png);
  if (ctype == PNG_COLOR_TYPE_PALETTE || depth < 8) png_set_expand(png);
  if (ctype == PNG_COLOR_TYPE_GRAY || ctype == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
  // The toolkit keeps pixels as B, G, R (and A) in memory.
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Rows are written straight into the image, so a row size other than the predicted 4 or 3 bytes
  // per pixel would not fit its lines.
  if (png_get_rowbytes(png, info) != size_t(width) * (alpha ? 4 : 3)) return false;
  job->image = juce::Image(alpha ? juce::Image::ARGB : juce::Image::RGB, int(width), int(height),
                           false, juce::SoftwareImageType());
  job->rows = row_pointers(job->image);
  png_read_image(png, job->rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels still fails.
  png_read_end(png, nullptr);
  return true;
}

juce::Image decode_png(const uint8_t* data, size_t size) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  PngJob job{data, size, 0, {}, {}};
  bool ok = info && png_run(png, info, &job);
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) return {};
  // PNG stores straight alpha, while the toolkit's ARGB images hold premultiplied colours.
  if (job.image.hasAlphaChannel()) {
    juce::Image::BitmapData bd(job.image, juce::Image::BitmapData::readWrite);
    premultiply_rows(bd.data, bd.width, bd.height, bd.lineStride);
  }
  return std::move(job.image);
}

// ---- JPEG ------------------------------------------------------------------------------------

struct JpegJob {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  bool created = false;
  juce::Image image;
  std::vector<uint8_t*> rows;
};

JpegJob* job_of(j_common_ptr c) {
  return static_cast<JpegJob*>(c->client_data);
}

void jpeg_fail(j_common_ptr c) {
  std::longjmp(job_of(c)->jump, 1);
}
void jpeg_quiet_message(j_common_ptr, int) {}
void jpeg_quiet_output(j_common_ptr) {}

// A progressive stream can ask for any number of scans, each a pass over the whole image.
void jpeg_limit_scans(j_common_ptr c) {
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->is_decompressor && d->input_scan_number > 500) jpeg_fail(c);
}

bool jpeg_run(JpegJob* job, const uint8_t* data, size_t size) {
  // Set before the decompressor is created, because creating it can already fail through
  // jpeg_fail. `created` then tells the caller whether there is anything to destroy.
  if (setjmp(job->jump)) return false;
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  job->cinfo.client_data = job;
  // Set after creation, which clears this field.
  job->cinfo.progress = &job->progress;
  jpeg_mem_src(&job->cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&job->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!within_budget(job->cinfo.image_width, job->cinfo.image_height)) return false;
  // Reading the header picks a default output colour space, so this override has to come after it
  // and before decompression starts. It makes the library write the byte order of the toolkit's
  // RGB rows.
  job->cinfo.out_color_space = JCS_EXT_BGR;
  if (!jpeg_start_decompress(&job->cinfo)) return false;
  const JDIMENSION width = job->cinfo.output_width, height = job->cinfo.output_height;
  if (job->cinfo.output_components != 3 || !within_budget(width, height)) return false;
  job->image =
      juce::Image(juce::Image::RGB, int(width), int(height), false, juce::SoftwareImageType());
  job->rows = row_pointers(job->image);
  while (job->cinfo.output_scanline < height) {
    JSAMPROW row = job->rows[job->cinfo.output_scanline];
    if (jpeg_read_scanlines(&job->cinfo, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(&job->cinfo);
  return true;
}

juce::Image decode_jpeg(const uint8_t* data, size_t size) {
  auto job = std::make_unique<JpegJob>();
  job->cinfo.err = jpeg_std_error(&job->err);
  job->err.error_exit = jpeg_fail;
  job->err.emit_message = jpeg_quiet_message;
  job->err.output_message = jpeg_quiet_output;
  // An error raised during creation already finds the job through this pointer.
  job->cinfo.client_data = job.get();
  job->progress.progress_monitor = jpeg_limit_scans;
  bool ok = jpeg_run(job.get(), data, size);
  if (job->created) jpeg_destroy_decompress(&job->cinfo);
  return ok ? std::move(job->image) : juce::Image();
}

// ---- GIF -------------------------------------------------------------------------------------
// The first image of the file, as the toolkit's reader gives it (ARGB when a transparent colour
// is set, RGB otherwise; placed at the top-left corner), with every table and stack bounded.

struct GifInput {
  const uint8_t* d;
  size_t n;
  // pos never passes n, so n - pos cannot wrap. A failed skip leaves pos where it was.
  size_t pos = 0;
  int byte() { return pos < n ? d[pos++] : -1; }
  bool skip(size_t k) {
    if (n - pos < k) return false;
    pos += k;
    return true;
  }
  // Skips data sub-blocks up to the empty one.
  bool skip_blocks() {
    // A length of 0 ends the blocks, and so does the end of the data; the result is then still
    // true, and the caller's next byte() gives -1.
    for (int len; (len = byte()) > 0;)
      if (!skip(size_t(len))) return false;
    return pos <= n;
  }
};

// The bytes of an image's data sub-blocks, one at a time; -1 at their end.
struct GifBlocks {
  GifInput& in;
  size_t left = 0;
  bool done = false;
  // Gives -1 for good once an empty block is met, so the decoder cannot read into whatever follows
  // the image.
  int next() {
    while (left == 0) {
      if (done) return -1;
      const int len = in.byte();
      if (len <= 0) {
        done = true;
        return -1;
      }
      left = size_t(len);
    }
    --left;
    return in.byte();
  }
};

bool read_palette(GifInput& in, int flags, juce::PixelARGB* palette) {
  // The low 3 bits give 2 entries for 0 and 256 for 7. Entries past the count keep what they held.
  const int count = 2 << (flags & 7);
  if (in.n - in.pos < size_t(count) * 3) return false;
  for (int i = 0; i < count; ++i, in.pos += 3) {
    palette[i].setARGB(0xff, in.d[in.pos], in.d[in.pos + 1], in.d[in.pos + 2]);
  }
  return true;
}

juce::Image decode_gif(const uint8_t* data, size_t size) {
  GifInput in{data, size};
  if (size < 13 || std::memcmp(data, "GIF8", 4) != 0) return {};
  if ((data[6] | data[7]) == 0 || (data[8] | data[9]) == 0) return {};  // no screen
  juce::PixelARGB palette[256];
  for (auto& p : palette) p.setARGB(0, 0, 0, 0);
  in.pos = 13;
  if ((data[10] & 0x80) && !read_palette(in, data[10], palette)) return {};
  int transparent = -1;
  int flags = 0;
  uint32_t w = 0, h = 0;
  // Walks the blocks up to the first image descriptor. Meeting the trailer or the end of the data
  // first gives no image; an unknown byte is stepped over.
  for (;;) {
    const int b = in.byte();
    if (b < 0 || b == ';') return {};
    if (b == '!') {
      const int label = in.byte();
      if (label < 0) return {};
      if (label == 0xf9) {  // graphic control: the transparent colour
        const int len = in.byte();
        if (len < 4 || in.n - in.pos < size_t(len)) return {};
        if (in.d[in.pos] & 1) transparent = in.d[in.pos + 3];
        in.skip(size_t(len));
      }
      if (!in.skip_blocks()) return {};
      continue;
    }
    if (b != ',') continue;
    if (in.n - in.pos < 9) return {};
    const uint8_t* desc = in.d + in.pos;
    // Little-endian: bytes 0x2c, 0x01 give 300.
    w = uint32_t(desc[4]) | uint32_t(desc[5]) << 8;
    h = uint32_t(desc[6]) | uint32_t(desc[7]) << 8;
    flags = desc[8];
    in.pos += 9;
    break;
  }
  if (!within_budget(w, h)) return {};
  if ((flags & 0x80) && !read_palette(in, flags, palette)) return {};
  // Comes after both tables are read, since read_palette makes every entry it fills opaque.
  if (transparent >= 0) palette[transparent].setARGB(0, 0, 0, 0);
  for (auto& p : palette) p.premultiply();
  const int min_size = in.byte();
  // With 11 as the limit, codes start at 12 bits or fewer and clear + 2 is at most 2050, inside
  // the 4096-entry tables.
  if (min_size < 1 || min_size > 11) return {};

  const bool alpha = transparent >= 0;
  // Cleared, because a stream that ends early leaves the remaining pixels unwritten.
  juce::Image image(alpha ? juce::Image::ARGB : juce::Image::RGB, int(w), int(h), true,
                    juce::SoftwareImageType());
  juce::Image::BitmapData bd(image, juce::Image::BitmapData::writeOnly);
  const bool interlaced = (flags & 0x40) != 0;
  int x = 0, y = 0, step = 8, pass = 0;
  bool full = false;
  // One pixel of the image, in the toolkit reader's order (interlaced rows by its passes).
  auto put = [&](int index) {
    // A minimum size above 8 allows colour codes past 255, which have no palette entry.
    const juce::PixelARGB c = index < 256 ? palette[index] : juce::PixelARGB(0, 0, 0, 0);
    uint8_t* p = bd.getPixelPointer(x, y);
    if (alpha)
      reinterpret_cast<juce::PixelARGB*>(p)->set(c);
    else
      reinterpret_cast<juce::PixelRGB*>(p)->set(c);
    if (++x < bd.width) return;
    x = 0;
    if (!interlaced) {
      full = ++y >= bd.height;
      return;
    }
    // For a height of 10 the rows come as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. This loops because a low
    // image can have passes without any row. Once `full` is set y is past the last row, so put
    // must not be called again.
    for (y += step; y >= bd.height && !full;) {
      switch (++pass) {
        case 1:
          y = 4, step = 8;
          break;
        case 2:
          y = 2, step = 4;
          break;
        case 3:
          y = 1, step = 2;
          break;
        default:
          full = true;
      }
    }
  };

  GifBlocks blocks{in};
  // For min_size 2, colours are codes 0 to 3, clear is 4, end is 5, the first free code is 6 and
  // codes start at 3 bits.
  const int clear = 1 << min_size, end = clear + 1;
  int code_size = min_size + 1, next = clear + 2, old = -1, first = 0;
  uint32_t acc = 0;
  int bits = 0;
  std::vector<uint16_t> prefix(4096), suffix(4096), stack;
  stack.reserve(4096);
  while (!full) {
    // Codes are packed from the low bit up. At most 11 bits are left over before a byte is added,
    // so acc never holds more than 19.
    while (bits < code_size) {
      const int b = blocks.next();
      if (b < 0) return image;  // the data ends early: what came so far
      acc |= uint32_t(b) << bits;
      bits += 8;
    }
    int code = int(acc & ((1u << code_size) - 1));
    acc >>= code_size;
    bits -= code_size;
    if (code == end) break;
    if (code == clear) {
      code_size = min_size + 1;
      // Resetting `next` is enough, as the tables are never read at or past it.
      next = clear + 2;
      old = -1;
      continue;
    }
    if (old < 0) {  // the first code after a clear is a colour of its own
      if (code > clear) break;
      put(code);
      old = first = code;
      continue;
    }
    if (code > next || (code == next && next >= 4096)) break;  // a code not yet defined
    const int in_code = code;
    stack.clear();
    // The code about to be defined stands for the old string plus that string's first colour. With
    // min_size 2, code 1 followed by code 6 gives 1, then 1, 1.
    if (code == next) {
      stack.push_back(uint16_t(first));
      code = old;
    }
    // Each prefix is a smaller code, so the walk comes down to a plain colour. It collects colours
    // last to first, and the stack turns them round.
    while (code >= clear) {
      if (stack.size() >= 4096) return image;
      stack.push_back(suffix[size_t(code)]);
      code = prefix[size_t(code)];
    }
    first = code;
    stack.push_back(uint16_t(code));
    // With min_size 2, defining code 7 makes `next` 8, and codes grow from 3 to 4 bits. Once the
    // table is full the width stays 12 and nothing is added until a clear.
    if (next < 4096) {
      prefix[size_t(next)] = uint16_t(old);
      suffix[size_t(next)] = uint16_t(first);
      if (++next == 1 << code_size && code_size < 12) ++code_size;
    }
    old = in_code;
    while (!stack.empty() && !full) {
      put(stack.back());
      stack.pop_back();
    }
  }
  return image;
}

}  // namespace

int64_t image_pixel_budget() {
  return g_budget.load(std::memory_order_relaxed);
}

void set_image_pixel_budget(int64_t pixels) {
  // Zero or a negative budget becomes 1, which still lets a single pixel through.
  g_budget.store(pixels > 0 ? pixels : 1, std::memory_order_relaxed);
}

juce::Image decode_image(const void* data, size_t size) {
  const auto* d = static_cast<const uint8_t*>(data);
  if (!d || size < 4) return {};
  // Recognised by the same leading bytes as the toolkit's formats, in the same order.
  if (d[1] == 'P' && d[2] == 'N' && d[3] == 'G') return decode_png(d, size);
  if (d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return decode_jpeg(d, size);
  if (d[0] == 'G' && d[1] == 'I' && d[2] == 'F') return decode_gif(d, size);
  return {};
}

void premultiply_rows(uint8_t* data, long width, long height, long rowbytes) {
  for (long y = 0; y < height; ++y, data += rowbytes) {
    uint8_t* p = data;
    for (long x = 0; x < width; ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      // A colour of 200 at alpha 128 gives (25600 + 127) >> 8 = 100, and the result never exceeds
      // the alpha. Opaque pixels are skipped above because this would turn 255 into 254.
      for (int i = 0; i < 3; ++i) p[i] = a == 0 ? 0 : uint8_t((p[i] * a + 127) >> 8);
    }
  }
}

bool png_insert_phys(juce::MemoryBlock& png, uint32_t ppm) {
  // Signature (8 bytes), then IHDR: length, type, 13 bytes of data, CRC.
  constexpr size_t kAfterIhdr = 8 + 4 + 4 + 13 + 4;
  const auto* d = static_cast<const uint8_t*>(png.getData());
  if (png.getSize() < kAfterIhdr || std::memcmp(d + 12, "IHDR", 4) != 0) return false;
  uint8_t chunk[4 + 4 + 9 + 4] = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
  for (int i = 0; i < 2; ++i) {
    uint8_t* v = chunk + 8 + 4 * i;
    v[0] = uint8_t(ppm >> 24);
    v[1] = uint8_t(ppm >> 16);
    v[2] = uint8_t(ppm >> 8);
    v[3] = uint8_t(ppm);
  }
  chunk[16] = 1;  // the unit is the metre
  // The CRC covers the chunk's type and its 9 data bytes, not the length.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk + 4, 4 + 9);
  chunk[17] = uint8_t(crc >> 24);
  chunk[18] = uint8_t(crc >> 16);
  chunk[19] = uint8_t(crc >> 8);
  chunk[20] = uint8_t(crc);
  // pHYs has to come before the image data, and right after IHDR is a fixed position.
  png.insert(chunk, sizeof chunk, kAfterIhdr);
  return true;
}

bool encode_png(const juce::Image& image, long dpi, juce::MemoryOutputStream& out) {
  // The PNG library refuses sides above a million pixels by aborting the process.
  if (!image.isValid() || image.getWidth() > 1000000 || image.getHeight() > 1000000) return false;
  // The toolkit's writer reads every pixel with alpha as four bytes: a single-channel image
  // goes as white with its alpha.
  const juce::Image src = image.getFormat() == juce::Image::SingleChannel
                              ? image.convertedToFormat(juce::Image::ARGB)
                              : image;
  if (dpi <= 0) return juce::PNGImageFormat().writeImageToStream(src, out);
  juce::MemoryOutputStream plain;
  if (!juce::PNGImageFormat().writeImageToStream(src, plain)) return false;
  juce::MemoryBlock block = plain.getMemoryBlock();
  // A metre is 39.3700787 inches, so 72 dpi is about 2834.6 pixels per metre. The result is held
  // to 31 bits, the range of PNG's integers.
  const long ppm = round_biased(double(dpi) * 39.3700787);
  if (!png_insert_phys(block, uint32_t(ppm > 0x7fffffff ? 0x7fffffff : ppm))) return false;
  return out.write(block.getData(), block.getSize());
}

bool encode_jpeg(const juce::Image& image, float quality, juce::MemoryOutputStream& out) {
  // JPEG sides end at 65500 pixels.
  if (!image.isValid() || image.getWidth() > 65500 || image.getHeight() > 65500) return false;
  juce::JPEGImageFormat jpeg;
  // A negative or NaN quality leaves the toolkit's default.
  if (quality >= 0.0f) jpeg.setQuality(quality);
  return jpeg.writeImageToStream(image, out);
}

}  // namespace zub::gfx
