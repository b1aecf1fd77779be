// The edge-detection kernels. Each walks the rows once; the neighbour rows are chosen once per
// row (the centre row stands in above the first and below the last), and the first column, the
// middle stretch and the last column are separate loops, so that the edge rules cost nothing
// per cell. Across the middle stretch every element has its left and right neighbours one cell
// (planecount elements) away, so one flat loop serves any plane count.
#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "sobel/sobel.h"

namespace {

// The threshold of the integer kernels: the integer part of thresh x 255, 0 when negative or
// not a number, the largest value when it does not fit.
int64_t int_threshold(double thresh) {
  const double t = thresh * 255.0;
  if (!(t > 0)) return 0;
  if (t >= 9.2233720368547758e18) return INT64_MAX;
  return int64_t(t);
}

struct CharK {
  using T = uint8_t;
  // A magnitude of char cells stays below 2048: a larger threshold keeps nothing either way,
  // and a 32-bit comparison lets the loop run on vectors.
  using Thr = int32_t;
  static Thr threshold(double t) { return int32_t(std::min<int64_t>(int_threshold(t), 1 << 20)); }
  template <int A>
  static T cell(T ul, T u, T ur, T l, T r, T dl, T d, T dr, Thr thr) {
    const int32_t gx = (ur + A * r + dr) - (ul + A * l + dl);
    const int32_t gy = (ul + A * u + ur) - (dl + A * d + dr);
    const int32_t m = (gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy);
    if (m <= thr) return 0;
    return T(m > 255 ? 255 : m);
  }
};

struct LongK {
  using T = int32_t;
  using Thr = int64_t;
  static Thr threshold(double t) { return int_threshold(t); }
  // Each side's three weighted cells are summed in 32 bits (wrapping); the difference, the
  // absolute values, the magnitude and the comparison are 64-bit; the low 32 bits are stored.
  static int64_t side(T a, T b, T c, int w) {
    return int32_t(uint32_t(a) + uint32_t(w) * uint32_t(b) + uint32_t(c));
  }
  template <int A>
  static T cell(T ul, T u, T ur, T l, T r, T dl, T d, T dr, Thr thr) {
    const int64_t gx = side(ur, r, dr, A) - side(ul, l, dl, A);
    const int64_t gy = side(ul, u, ur, A) - side(dl, d, dr, A);
    const int64_t m = (gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy);
    return m > thr ? T(uint32_t(uint64_t(m))) : 0;
  }
};

template <class F>
struct FloatK {
  using T = F;
  using Thr = F;
  static Thr threshold(double t) {
    const double v = t * 255.0;
    if (!(v > 0)) return 0;
    if (v > double(std::numeric_limits<F>::max())) return std::numeric_limits<F>::infinity();
    return F(v);
  }
  template <int A>
  static T cell(T ul, T u, T ur, T l, T r, T dl, T d, T dr, Thr thr) {
    const F gx = (ur + F(A) * r + dr) - (ul + F(A) * l + dl);
    const F gy = (ul + F(A) * u + ur) - (dl + F(A) * d + dr);
    const F m = std::fabs(gx) + std::fabs(gy);
    // A magnitude that is not a number compares false: 0.
    return thr < m ? m : F(0);
  }
};

template <class K, int A>
void sobel_kernels_run(const kyv_sobel* x, const long* sizes, long planecount, const kyv_matrix_info* in_minfo,
         const char* bip, const kyv_matrix_info* out_minfo, char* bop) {
  using T = typename K::T;
  const long w = sizes[0], h = sizes[1], np = planecount;
  if (w < 1 || h < 1 || np < 1) return;
  const typename K::Thr thr = K::threshold(x->thresh);
  const long is = in_minfo->dimstride[1], os = out_minfo->dimstride[1];
  const long last = (w - 1) * np;
  for (long y = 0; y < h; ++y) {
    const T* c = reinterpret_cast<const T*>(bip + y * is);
    const T* u = y > 0 ? reinterpret_cast<const T*>(bip + (y - 1) * is) : c;
    const T* d = y < h - 1 ? reinterpret_cast<const T*>(bip + (y + 1) * is) : c;
    T* __restrict o = reinterpret_cast<T*>(bop + y * os);
    if (w == 1) {
      for (long k = 0; k < np; ++k)
        o[k] = K::template cell<A>(u[k], u[k], u[k], c[k], c[k], d[k], d[k], d[k], thr);
      continue;
    }
    for (long k = 0; k < np; ++k)
      o[k] = K::template cell<A>(u[k], u[k], u[np + k], c[k], c[np + k], d[k], d[k], d[np + k],
                                 thr);
    for (long i = np; i < last; ++i)
      o[i] = K::template cell<A>(u[i - np], u[i], u[i + np], c[i - np], c[i + np], d[i - np], d[i],
                                 d[i + np], thr);
    for (long i = last; i < last + np; ++i)
      o[i] = K::template cell<A>(u[i - np], u[i], u[i], c[i - np], c[i], d[i - np], d[i], d[i],
                                 thr);
  }
}

}  // namespace

#define KERNEL(name, K, A) \
  KYV_SOBEL_KERNEL(name) { sobel_kernels_run<K, A>(x, sizes, planecount, in_minfo, bip, out_minfo, bop); }

KERNEL(kyv_sobel_calculate_2d_char, CharK, 2)
KERNEL(kyv_sobel_calculate_2d_long, LongK, 2)
KERNEL(kyv_sobel_calculate_2d_float32, FloatK<float>, 2)
KERNEL(kyv_sobel_calculate_2d_float64, FloatK<double>, 2)
KERNEL(kyv_sobel_calculate_2d_char_p, CharK, 1)
KERNEL(kyv_sobel_calculate_2d_long_p, LongK, 1)
KERNEL(kyv_sobel_calculate_2d_float32_p, FloatK<float>, 1)
KERNEL(kyv_sobel_calculate_2d_float64_p, FloatK<double>, 1)

// The file's macros end with it (sources are compiled in batches).
#undef KERNEL
