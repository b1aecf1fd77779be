// The 2-D transform kernels. Positions are worked out in 16.16 fixed point with 64-bit integers:
// X16, Y16 and W16 start each row from the formula and advance by T0, T1, T2 per column (the
// affine family never forms W16). Sums wrap instead of overflowing, and a division by -1 is a
// negation, so that no entry or offset, however large, is undefined behaviour.
#include <cstring>
#include <type_traits>

#include "mxform2d/mxform2d.h"

namespace {

inline int64_t wadd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t wsub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t wmul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
// Division cut toward zero; b is not 0.
inline int64_t tdiv(int64_t a, int64_t b) { return b == -1 ? int64_t(0 - uint64_t(a)) : a / b; }

constexpr int64_t kOne = 65536;

// One axis of a position: its integer cell and the weights of that cell and the next.
struct Axis {
  int64_t at;
  int64_t w0;
  int64_t w1;
};

// The integer weights from a 16.16 value's fraction; the last cell takes all the weight.
inline Axis split(int64_t f, long n) {
  Axis a{f >> 16, kOne - (f & 0xFFFF), f & 0xFFFF};
  if (a.at == n - 1) {
    a.w0 = kOne;
    a.w1 = 0;
  }
  return a;
}

// Maps an axis that lies (or whose other axis lies) outside the input by the boundary mode;
// n > 0. Modes other than 2, 3 and 4 never come here.
template <bool Bilin>
inline Axis bound(Axis a, long n, int mode) {
  const int64_t v = a.at, r = v % n, q = v / n;
  switch (mode) {
    case 2:  // wrap
      a.at = r < 0 ? r + (Bilin ? n - 1 : n) : r;
      break;
    case 3:  // clip
      if (Bilin) {
        if (v < 0) {
          a = {0, kOne, 0};
        } else {
          a.at = v < n - 1 ? v : n - 1;
          if (v >= n - 1) a.w0 = kOne, a.w1 = 0;
        }
      } else {
        a.at = v < 1 ? 0 : (v < n - 1 ? v : n - 1);
      }
      return a;
    default: {  // fold
      bool swap;
      if (v <= 0) {
        swap = q % 2 == 0;
        a.at = swap ? -r : r + n - 1;
      } else {
        swap = q % 2 != 0;
        a.at = swap ? n - 1 - r : r;
      }
      if (Bilin && swap) std::swap(a.w0, a.w1);
      break;
    }
  }
  if (Bilin && a.at == n - 1) a.w0 = kOne, a.w1 = 0;
  return a;
}

// Plane counts known when compiled (4-plane char) or not (0).
template <class T, int NP>
struct Cells {
  long np;
  long planes() const { return NP ? NP : np; }

  void clear(T* o) const {
    if constexpr (NP == 4 && sizeof(T) == 1) {
      const uint32_t zero = 0;
      std::memcpy(o, &zero, 4);
    } else {
      for (long k = 0; k < planes(); ++k) o[k] = T(0);
    }
  }

  void nearest(T* o, const char* p) const {
    if constexpr (NP == 4 && sizeof(T) == 1) {
      std::memcpy(o, p, 4);  // the cell moves as one word
    } else {
      const T* s = reinterpret_cast<const T*>(p);
      for (long k = 0; k < planes(); ++k) o[k] = s[k];
    }
  }

  // p00 is cell (X, Y); dx and dy reach (X + 1, Y) and (X, Y + 1). Neighbours of weight 0 are
  // not read.
  void bilinear(T* o, const char* p00, long dx, long dy, const Axis& ax, const Axis& ay) const {
    const T* c00 = reinterpret_cast<const T*>(p00);
    const T* c10 = reinterpret_cast<const T*>(p00 + dx);
    const T* c01 = reinterpret_cast<const T*>(p00 + dy);
    const T* c11 = reinterpret_cast<const T*>(p00 + dx + dy);
    if constexpr (std::is_floating_point_v<T>) {
      const T wx1 = ax.w1 == 0 ? T(0) : T(ax.w1) * T(1.0 / 65536.0);
      const T wx0 = ax.w1 == 0 ? T(1) : T(1) - wx1;
      const T wy1 = ay.w1 == 0 ? T(0) : T(ay.w1) * T(1.0 / 65536.0);
      const T wy0 = ay.w1 == 0 ? T(1) : T(1) - wy1;
      const bool rx = ax.w1 != 0, ry = ay.w1 != 0;
      for (long k = 0; k < planes(); ++k) {
        const T p10 = rx ? c10[k] : T(0);
        const T p01 = ry ? c01[k] : T(0);
        const T p11 = rx && ry ? c11[k] : T(0);
        const T top = p10 * wx1 + c00[k] * wx0;
        const T bottom = p11 * wx1 + p01 * wx0;
        o[k] = top * wy0 + bottom * wy1;
      }
    } else {
      using Acc = std::conditional_t<sizeof(T) == 1, uint32_t, int64_t>;
      const Acc a0 = Acc(ax.w0 >> 8), a1 = Acc(ax.w1 >> 8);
      const Acc b0 = Acc(ay.w0 >> 8), b1 = Acc(ay.w1 >> 8);
      // A neighbour of weight 0 is never read: the cell itself stands in for it, weighed 0, so
      // the loop over planes has no branch.
      if (!a1) c10 = c00, c11 = c01;
      if (!b1) c01 = c00, c11 = c10;
      for (long k = 0; k < planes(); ++k) {
        const Acc sum = b0 * (a0 * Acc(c00[k]) + a1 * Acc(c10[k])) +
                        b1 * (a0 * Acc(c01[k]) + a1 * Acc(c11[k]));
        if constexpr (sizeof(T) == 1) {
          o[k] = T(sum >> 16);
        } else {
          o[k] = T(uint32_t(uint64_t(sum >> 16)));
        }
      }
    }
  }
};

struct Fixed {
  int64_t t[9];
};

template <class T, bool Proj, bool Bilin, int NP>
void run(const long* sizes, long planecount, const kyv_mxform2d* x,
         const kyv_matrix_info* in_minfo, const char* bip, const kyv_matrix_info* out_minfo,
         char* bop) {
  const long out_w = sizes[0], out_h = sizes[1];
  if (out_w < 1 || out_h < 1 || planecount < 1) return;
  Fixed f;
  for (int i = 0; i < 9; ++i) f.t[i] = kyv::mxform2d::fixed(x->mxform[i]);
  const long in_w = in_minfo->dim[0], in_h = in_minfo->dim[1];
  const long is0 = in_minfo->dimstride[0], is1 = in_minfo->dimstride[1];
  const long os1 = out_minfo->dimstride[1];
  const int mode = x->boundmode;
  // An input without cells has every position outside: only clearing writes anything.
  const bool no_input = in_w < 1 || in_h < 1;
  const bool writes_outside = mode == 1 || (!no_input && mode >= 2 && mode <= 4);
  const Cells<T, NP> cells{planecount};
  const long np = cells.planes();
  const int64_t u0 = wsub(0, x->offset_x);
  for (long y = 0; y < out_h; ++y) {
    const int64_t v = wsub(y, x->offset_y);
    int64_t x16 = wadd(wadd(wmul(u0, f.t[0]), wmul(v, f.t[3])), f.t[6]);
    int64_t y16 = wadd(wadd(wmul(u0, f.t[1]), wmul(v, f.t[4])), f.t[7]);
    int64_t w16 = Proj ? wadd(wadd(wmul(u0, f.t[2]), wmul(v, f.t[5])), f.t[8]) : 0;
    T* o = reinterpret_cast<T*>(bop + y * os1);
    for (long xo = 0; xo < out_w; ++xo, o += np) {
      Axis ax, ay;
      if constexpr (Bilin) {
        int64_t xf = x16, yf = y16;
        if constexpr (Proj) {
          const int64_t d = w16 >> 8;
          xf = d == 0 ? 0 : wmul(tdiv(wmul(16, x16), d), 16);
          yf = d == 0 ? 0 : wmul(tdiv(wmul(16, y16), d), 16);
        }
        ax = split(xf, in_w);
        ay = split(yf, in_h);
      } else {
        if constexpr (Proj) {
          ax.at = w16 == 0 ? 0 : tdiv(x16, w16);
          ay.at = w16 == 0 ? 0 : tdiv(y16, w16);
        } else {
          ax.at = x16 >> 16;
          ay.at = y16 >> 16;
        }
        ax.w0 = ay.w0 = kOne;
        ax.w1 = ay.w1 = 0;
      }
      x16 = wadd(x16, f.t[0]);
      y16 = wadd(y16, f.t[1]);
      if constexpr (Proj) w16 = wadd(w16, f.t[2]);

      const bool inside = !no_input && ax.at >= 0 && ax.at < in_w && ay.at >= 0 && ay.at < in_h;
      if (!inside) {
        if (!writes_outside) continue;
        if (mode == 1) {
          cells.clear(o);
          continue;
        }
        ax = bound<Bilin>(ax, in_w, mode);
        ay = bound<Bilin>(ay, in_h, mode);
      }
      const char* p = bip + ax.at * is0 + ay.at * is1;
      if constexpr (Bilin) {
        cells.bilinear(o, p, is0, is1, ax, ay);
      } else {
        cells.nearest(o, p);
      }
    }
  }
}

template <class T, bool Proj>
void family(long* sizes, long planecount, kyv_mxform2d* x, kyv_matrix_info* in_minfo, char* bip,
            kyv_matrix_info* out_minfo, char* bop) {
  const bool bilin = x->interp != 0;
  if constexpr (sizeof(T) == 1) {
    if (planecount == 4) {
      (bilin ? run<T, Proj, true, 4> : run<T, Proj, false, 4>)(sizes, planecount, x, in_minfo,
                                                                bip, out_minfo, bop);
      return;
    }
  }
  (bilin ? run<T, Proj, true, 0> : run<T, Proj, false, 0>)(sizes, planecount, x, in_minfo, bip,
                                                            out_minfo, bop);
}

}  // namespace


#define KERNEL(name, T, Proj) \
  KYV_MXFORM2D_KERNEL(name) { family<T, Proj>(sizes, planecount, x, in_minfo, bip, out_minfo, bop); }

KERNEL(kyv_mxform2d_calculate_2d_char, uint8_t, true)
KERNEL(kyv_mxform2d_calculate_2d_long, int32_t, true)
KERNEL(kyv_mxform2d_calculate_2d_float32, float, true)
KERNEL(kyv_mxform2d_calculate_2d_float64, double, true)
KERNEL(kyv_mxform2d_calculate_2d_char_cheap, uint8_t, false)
KERNEL(kyv_mxform2d_calculate_2d_long_cheap, int32_t, false)
KERNEL(kyv_mxform2d_calculate_2d_float32_cheap, float, false)
KERNEL(kyv_mxform2d_calculate_2d_float64_cheap, double, false)

// The file's macros end with it (sources are compiled in batches).
#undef KERNEL
