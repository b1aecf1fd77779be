/*
 * Resamples four-channel byte images. bitwrap_interp checks both buffers, has bitwrap_contributors
 * list the weighted source pixels of each destination column and row, then sums along rows into
 * floats and down columns back to bytes. The filters are plain functions of distance, and one
 * shared array ties each built-in filter to its support and to a kernel table that bitwrap_init
 * makes and bitwrap_quit frees. With a built-in filter, bitwrap_interp returns -1 until
 * bitwrap_init has made that table.
 */
#include "graphics/bitwrap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "graphics/surface.h"

namespace {

constexpr double kBitwrapPi = 3.14159265358979323846;
constexpr long kBitwrapSteps = 16384;
// A support beyond this makes contributor lists of a size no image needs; refused.
constexpr double kBitwrapMaxSupport = 256.0;

double bitwrap_sinc(double x) {
  // The limit at zero; the division below would give 0 / 0, a NaN that spreads into every pixel
  // using the weight.
  if (x == 0.0) return 1.0;
  x *= kBitwrapPi;
  return std::sin(x) / x;
}

struct BitwrapBuiltin {
  t_bitwrap_filter filter;
  double support;
  double* table;
};

// Each support is the distance beyond which its function returns 0. Change the two together: the
// resampler samples only inside the support, so a smaller value would cut off part of the filter.
BitwrapBuiltin g_bitwrap_filters[] = {
    {&bitwrap_filter_filter, 1.0, nullptr},   {&bitwrap_box_filter, 0.5, nullptr},
    {&bitwrap_triangle_filter, 1.0, nullptr}, {&bitwrap_bell_filter, 1.5, nullptr},
    {&bitwrap_bspline_filter, 2.0, nullptr},  {&bitwrap_mitchell_filter, 2.0, nullptr},
    {&bitwrap_lanczos3_filter, 3.0, nullptr},
};

// One axis: for every destination index the contributing source indices and their weights,
// flattened (entries first[i] .. first[i + 1] - 1).
struct BitwrapContributors {
  // Has one entry more than there are destination indices, the last being the total, so first[i +
  // 1] also ends the last list.
  std::vector<int32_t> first;
  std::vector<int32_t> index;
  std::vector<float> weight;
};

bool bitwrap_contributors(long srcsize, long dstsize, t_bitwrap_filter filter, double support,
                          BitwrapContributors* out) {
  // A size of 1 on either side would make the usual scale 0 (an unbounded support) or divide by
  // zero: such an axis scales by the plain ratio.
  double scale = (srcsize > 1 && dstsize > 1) ? double(dstsize - 1) / double(srcsize - 1)
                                              : double(dstsize) / double(srcsize);
  bool shrink = scale < 1.0;
  // Shrinking stretches the filter over more source pixels and scales its weights down to match.
  // From 5 to 3 pixels scale is 0.5, so a triangle reaches w = 2; for i = 1 the centre is 2 and
  // source pixels 1, 2 and 3 get 0.25, 0.5 and 0.25.
  double w = shrink ? support / scale : support;
  out->first.assign(size_t(dstsize) + 1, 0);
  out->index.clear();
  out->weight.clear();
  try {
    // A closed window of width 2w holds at most floor(2w) + 1 integers, 5 for w = 2, so the
    // reserve is sized for all the pushes below, which stand outside the try.
    out->index.reserve(size_t(dstsize) * size_t(2.0 * w + 1.0));
    out->weight.reserve(out->index.capacity());
  } catch (const std::exception&) {
    return false;
  }
  for (long i = 0; i < dstsize; ++i) {
    out->first[size_t(i)] = int32_t(out->index.size());
    // Destination position in source coordinates. From 3 to 5 pixels scale is 2, so i = 1 lies at
    // 0.5, and a triangle gives source pixels 0 and 1 a weight of 0.5 each.
    double centre = double(i) / scale;
    long lo = long(std::ceil(centre - w));
    long hi = long(std::floor(centre + w));
    for (long j = lo; j <= hi; ++j) {
      double weight = shrink ? filter((centre - double(j)) * scale) * scale
                             : filter(centre - double(j));
      // The weight belongs to the unmirrored j; only the pixel read is moved. With srcsize 10, j =
      // -2 reads pixel 2 and j = 11 reads pixel 8.
      long n = j;
      if (j < 0) n = -j;
      else if (j >= srcsize) n = 2 * srcsize - j - 1;
      // One mirror step does not reach back into the image when the support is wider than the
      // image: the index is then held at the nearest edge.
      n = std::clamp(n, 0L, srcsize - 1);
      out->index.push_back(int32_t(n));
      out->weight.push_back(float(weight));
    }
  }
  out->first[size_t(dstsize)] = int32_t(out->index.size());
  return true;
}

// Adding a half and truncating rounds to nearest: 127.6 becomes 128. The clamp comes before the
// cast because filters with negative lobes can push a sum outside 0..255, where the float
// conversion is undefined.
unsigned char bitwrap_to_byte(float r) {
  float v = r + 0.5f;
  if (v <= 0.0f) return 0;
  return static_cast<unsigned char>(std::min(v, 255.0f));
}

}  // namespace

double bitwrap_filter_filter(double t) {
  double a = std::fabs(t);
  return a < 1.0 ? (2.0 * a - 3.0) * a * a + 1.0 : 0.0;
}

// Open at one end so that a point exactly between two source pixels takes one of them, not both.
double bitwrap_box_filter(double t) { return (t > -0.5 && t <= 0.5) ? 1.0 : 0.0; }

double bitwrap_triangle_filter(double t) {
  double a = std::fabs(t);
  return a < 1.0 ? 1.0 - a : 0.0;
}

double bitwrap_bell_filter(double t) {
  double a = std::fabs(t);
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0.0;
}

double bitwrap_bspline_filter(double t) {
  double a = std::fabs(t);
  // At whole distances the weights are 1/6, 2/3 and 1/6, so this filter softens an image even when
  // its size does not change.
  if (a < 1.0) return 0.5 * a * a * a - a * a + 2.0 / 3.0;
  if (a < 2.0) {
    double b = 2.0 - a;
    return b * b * b / 6.0;
  }
  return 0.0;
}

double bitwrap_mitchell_filter(double t) {
  double a = std::fabs(t);
  // Both pieces give 1/18 at a = 1, so the curve has no step there. The outer piece dips below
  // zero, to about -0.035 at 1.5.
  if (a < 1.0) return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
  if (a < 2.0) return (-(7.0 / 3.0) * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0;
  return 0.0;
}

double bitwrap_lanczos3_filter(double t) {
  double a = std::fabs(t);
  return a < 3.0 ? bitwrap_sinc(a) * bitwrap_sinc(a / 3.0) : 0.0;
}

t_bitwrap_filter bitwrap_filter_default(void) { return &bitwrap_mitchell_filter; }

namespace zub::gfx {

double* bitwrap_kernelgen(t_bitwrap_filter filter, double support) {
  // The finiteness test is needed for NaN, which would pass both comparisons after it.
  if (!filter || !std::isfinite(support) || support <= 0.0 || support > kBitwrapMaxSupport)
    return nullptr;
  // The extra entry holds the support itself: 0.5 gives 8193 entries, the last for t = 0.5.
  long count = long(double(kBitwrapSteps) * support) + 1;
  double* table = new (std::nothrow) double[size_t(count)];
  if (!table) return nullptr;
  for (long i = 0; i < count; ++i) table[i] = filter(double(i) / double(kBitwrapSteps));
  return table;
}

bool bitwrap_filter_support(t_bitwrap_filter filter, double* support, const double** table,
                            bool* owned) {
  *owned = false;
  // Built-in filters are recognised by function address. For them the caller's support is
  // overwritten.
  for (const BitwrapBuiltin& b : g_bitwrap_filters) {
    if (b.filter == filter) {
      *support = b.support;
      *table = b.table;
      return b.table != nullptr;
    }
  }
  // Only here is the incoming support used, so it must be set before the call for a filter that is
  // not built in.
  double* made = bitwrap_kernelgen(filter, *support);
  *table = made;
  *owned = made != nullptr;
  return made != nullptr;
}

}  // namespace zub::gfx

void bitwrap_init() {
  // Fills only the missing tables, so a repeated call keeps those in use and retries one whose
  // allocation failed.
  for (BitwrapBuiltin& b : g_bitwrap_filters)
    if (!b.table) b.table = zub::gfx::bitwrap_kernelgen(b.filter, b.support);
}

void bitwrap_quit() {
  for (BitwrapBuiltin& b : g_bitwrap_filters) {
    delete[] b.table;
    // Null lets a later bitwrap_init build the table again and makes a second quit do nothing.
    b.table = nullptr;
  }
}

long bitwrap_interp(t_bitwrap* src, t_bitwrap* dst, t_bitwrap_filter filter, double support) {
  if (!src || !dst || !filter) return -1;
  if (src->planes != 4 || dst->planes != 4 || src->bits != dst->bits || src->bits != 8) return -1;
  if (!src->base || !dst->base || src->width < 1 || src->height < 1 || dst->width < 1 ||
      dst->height < 1)
    return -1;
  // The size of the stride is tested without its sign: a negative stride describes rows that run
  // towards lower addresses, with base at row 0.
  if (std::abs(long(src->rowbytes)) < 4L * src->width ||
      std::abs(long(dst->rowbytes)) < 4L * dst->width)
    return -1;
  const double* table = nullptr;
  bool owned = false;
  // Passes support by address, so the contributor lists below use the value that belongs to the
  // filter.
  if (!zub::gfx::bitwrap_filter_support(filter, &support, &table, &owned)) return -1;
  // The resampler evaluates the filter itself; the table only had to be there.
  if (owned) delete[] table;

  const long sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
  BitwrapContributors cols, rows;
  if (!bitwrap_contributors(sw, dw, filter, support, &cols) ||
      !bitwrap_contributors(sh, dh, filter, support, &rows))
    return -1;

  std::vector<float> tmp, acc;
  try {
    // Source height by destination width: 100 x 50 scaled to 20 x 30 needs 50 * 20 * 4 = 4000
    // floats. Keeping floats between the passes means rounding happens just once, at the end.
    tmp.assign(size_t(sh) * size_t(dw) * 4, 0.0f);
    acc.assign(size_t(dw) * 4, 0.0f);
  } catch (const std::exception&) {
    return -1;
  }

  // Horizontal: every source row into dw pixels of four floats.
  for (long y = 0; y < sh; ++y) {
    const unsigned char* in = src->base + y * long(src->rowbytes);
    float* out = tmp.data() + size_t(y) * size_t(dw) * 4;
    for (long i = 0; i < dw; ++i) {
      float c0 = 0.0f, c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;
      for (int32_t k = cols.first[size_t(i)], e = cols.first[size_t(i) + 1]; k < e; ++k) {
        const unsigned char* p = in + size_t(cols.index[size_t(k)]) * 4;
        float wgt = cols.weight[size_t(k)];
        c0 += float(p[0]) * wgt;
        c1 += float(p[1]) * wgt;
        c2 += float(p[2]) * wgt;
        c3 += float(p[3]) * wgt;
      }
      out[i * 4 + 0] = c0;
      out[i * 4 + 1] = c1;
      out[i * 4 + 2] = c2;
      out[i * 4 + 3] = c3;
    }
  }

  // Vertical: every destination row as a weighted sum of whole rows of the float buffer.
  const size_t rowfloats = size_t(dw) * 4;
  // The first pass has read the whole source by now, so writing dst cannot disturb pixels still to
  // be read, even if the buffers overlap.
  for (long y = 0; y < dh; ++y) {
    float* a = acc.data();
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int32_t k = rows.first[size_t(y)], e = rows.first[size_t(y) + 1]; k < e; ++k) {
      const float* in = tmp.data() + size_t(rows.index[size_t(k)]) * rowfloats;
      const float wgt = rows.weight[size_t(k)];
      for (size_t n = 0; n < rowfloats; ++n) a[n] += in[n] * wgt;
    }
    unsigned char* out = dst->base + y * long(dst->rowbytes);
    for (size_t n = 0; n < rowfloats; ++n) out[n] = bitwrap_to_byte(a[n]);
  }
  return 0;
}

long bitwrap_wrap_gworld(t_bitwrap* record, t_jsurface* surface, Rect* rect) {
  if (!record || !surface || !rect) return 1;
  long width = long(rect->right) - long(rect->left);
  long height = long(rect->bottom) - long(rect->top);
  long linestride = 0, pixelstride = 0;
  unsigned char* base = jgraphics_image_surface_lockpixels(surface, rect->left, rect->top, width,
                                                           height, &linestride, &pixelstride);
  if (!base || pixelstride != 4) return 1;
  // The record is filled only after the checks, so it keeps its old contents when the call returns
  // 1.
  record->base = base;
  record->width = int32_t(width);
  record->height = int32_t(height);
  record->rowbytes = int32_t(linestride);
  record->planes = 4;
  record->bits = 8;
  return 0;
}
