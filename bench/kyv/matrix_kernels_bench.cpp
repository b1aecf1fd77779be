// The matrix plug-ins' kernels on a 1920 x 1080 4-plane char picture, each beside a plain C++
// loop doing the same work: edge detection, and the 2-D transform as a rotation (nearest and
// bilinear) and as a projective warp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kyv-externs/mxform2d/mxform2d.h"
#include "kyv-externs/sobel/sobel.h"

namespace {

constexpr long kW = 1920, kH = 1080, kPlanes = 4;

// A picture laid out as a matrix: 16-byte padded rows.
struct Picture {
  kyv_matrix_info info{};
  std::vector<uint8_t> bytes;
  Picture() {
    info.planecount = kPlanes;
    info.dimcount = 2;
    info.dim[0] = kW;
    info.dim[1] = kH;
    info.dimstride[0] = kPlanes;
    // Rounds the row up to a multiple of 16: 1920 * 4 = 7680 bytes is one already, so (7680 + 15)
    // / 16 * 16 gives 7680 again. Code that steps rows must still use this stride, since another
    // width may add padding.
    info.dimstride[1] = (kW * kPlanes + 15) / 16 * 16;
    // Dimensions past the second have no extent here, so their stride is the size of the whole
    // picture.
    for (int i = 2; i < KYV_MATRIX_MAX_DIMCOUNT; ++i) info.dimstride[i] = info.dimstride[1] * kH;
    info.size = info.dimstride[1] * kH;
    bytes.resize(size_t(info.size));
    uint32_t seed = 12345;
    for (auto& b : bytes) {
      // A linear congruential generator that relies on unsigned wraparound. The top byte is taken
      // because the low bits of such a generator repeat after short periods.
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
  }
  char* data() { return reinterpret_cast<char*>(bytes.data()); }
};

Picture& input() {
  static Picture p;
  return p;
}

// ---- edge detection ----

void BM_SobelKernel(benchmark::State& state) {
  Picture& in = input();
  // The output picture is filled with the same noise when it is built, so its memory has been
  // written to before timing starts.
  Picture out;
  kyv_sobel x{};
  x.thresh = 0.1;
  long sizes[2] = {kW, kH};
  for (auto _ : state) {
    kyv_sobel_calculate_2d_char(&x, sizes, kPlanes, &in.info, in.data(), &out.info, out.data());
    benchmark::DoNotOptimize(out.bytes.data());
  }
  // An item is one cell of four planes, not one byte, in all the benchmarks of this picture.
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_SobelKernel)->Unit(benchmark::kMillisecond);

void BM_SobelPlainLoop(benchmark::State& state) {
  Picture& in = input();
  Picture out;
  const long stride = in.info.dimstride[1];
  // 0.1 * 255 = 25.5 is cut to 25, so a magnitude of 25 gives 0 and 26 is kept.
  const int thr = int(0.1 * 255.0);
  for (auto _ : state) {
    for (long y = 0; y < kH; ++y) {
      // Rows beyond the picture repeat the edge row: for y = 0 the row above is row 0 itself.
      // Columns are clamped in the same way below, so no read leaves the picture.
      const uint8_t* u = in.bytes.data() + std::max(y - 1, 0L) * stride;
      const uint8_t* c = in.bytes.data() + y * stride;
      const uint8_t* d = in.bytes.data() + std::min(y + 1, kH - 1) * stride;
      uint8_t* o = out.bytes.data() + y * stride;
      for (long x = 0; x < kW; ++x) {
        const long l = std::max(x - 1, 0L) * kPlanes, m = x * kPlanes,
                   r = std::min(x + 1, kW - 1) * kPlanes;
        for (long k = 0; k < kPlanes; ++k) {
          // The weights 1, 2, 1 give each gradient a range of -1020 to 1020. With 0 on the left
          // and 255 on the right, gx is 4 * 255 = 1020, which is why the sum of the absolute
          // values is capped at 255 before it is stored.
          const int gx = (u[r + k] + 2 * c[r + k] + d[r + k]) - (u[l + k] + 2 * c[l + k] + d[l + k]);
          const int gy = (u[l + k] + 2 * u[m + k] + u[r + k]) - (d[l + k] + 2 * d[m + k] + d[r + k]);
          const int mag = std::abs(gx) + std::abs(gy);
          o[m + k] = uint8_t(mag <= thr ? 0 : std::min(mag, 255));
        }
      }
    }
    benchmark::DoNotOptimize(out.bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_SobelPlainLoop)->Unit(benchmark::kMillisecond);

// ---- the 2-D transform ----

// A rotation by 0.3 radians about the picture's centre (or a projective warp), clearing outside.
kyv_mxform2d transform(bool bilinear, bool projective) {
  kyv_mxform2d x{};
  const double c = std::cos(0.3), s = std::sin(0.3);
  const double cx = kW / 2.0, cy = kH / 2.0;
  // Used with row vectors: x' = x*m[0] + y*m[3] + m[6], and likewise for y' and w. The last row
  // keeps the centre in place under rotation. In the projective case w at the centre is 0.192 +
  // 0.054 + 1 = 1.246, so the centre reads from about x = 960 / 1.246 = 770.
  const double m[9] = {c, s, projective ? 0.0002 : 0.0, -s, c, projective ? 0.0001 : 0.0,
                       cx - c * cx + s * cy, cy - s * cx - c * cy, 1.0};
  for (int i = 0; i < 9; ++i) x.mxform[i] = m[i];
  x.boundmode = 1;
  x.interp = bilinear ? 1 : 0;
  return x;
}

// Nearest and bilinear, affine and projective: the four mappings both loops are timed on.
void each_mapping(benchmark::internal::Benchmark* b) {
  // The order matters: both benchmarks read range(0) as bilinear and range(1) as projective.
  b->ArgNames({"bilinear", "projective"})
      ->Args({0, 0})
      ->Args({1, 0})
      ->Args({0, 1})
      ->Args({1, 1})
      ->Unit(benchmark::kMillisecond);
}

void BM_MxformKernel(benchmark::State& state) {
  const bool bilinear = state.range(0) != 0, projective = state.range(1) != 0;
  Picture& in = input();
  Picture out;
  kyv_mxform2d x = transform(bilinear, projective);
  long sizes[2] = {kW, kH};
  // The cheap function is chosen only for affine mappings, where the third column is 0, 0, 1 and w
  // is therefore 1 at every cell.
  auto kernel =
      projective ? kyv_mxform2d_calculate_2d_char : kyv_mxform2d_calculate_2d_char_cheap;
  for (auto _ : state) {
    kernel(sizes, kPlanes, &x, &in.info, in.data(), &out.info, out.data());
    benchmark::DoNotOptimize(out.bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_MxformKernel)->Apply(each_mapping);

// The same mapping written plainly: the position per cell in 16.16 fixed point from the
// formula, a division per cell for the projective warp, the cell copied, or four cells
// weighted in 256ths.
void BM_MxformPlainLoop(benchmark::State& state) {
  const bool bilinear = state.range(0) != 0, projective = state.range(1) != 0;
  Picture& in = input();
  Picture out;
  kyv_mxform2d x = transform(bilinear, projective);
  int64_t t[9];
  // Truncated to 16.16 fixed point: 0.0002 becomes 13, for instance. 64-bit values leave room for
  // the products with the position and the factor 16 used below.
  for (int i = 0; i < 9; ++i) t[i] = int64_t(x.mxform[i] * 65536.0);
  const long stride = in.info.dimstride[1];
  const uint8_t* src = in.bytes.data();
  for (auto _ : state) {
    for (long y = 0; y < kH; ++y) {
      uint8_t* o = out.bytes.data() + y * stride;
      // The output pointer moves in the loop header so that the continue statements below still
      // advance it.
      for (long xo = 0; xo < kW; ++xo, o += 4) {
        const int64_t x16 = xo * t[0] + y * t[3] + t[6];
        const int64_t y16 = xo * t[1] + y * t[4] + t[7];
        int64_t xf = x16, yf = y16;
        if (projective) {
          const int64_t w16 = xo * t[2] + y * t[5] + t[8];
          // Dropping 8 bits of w is made up for by the two factors of 16. For w = 1, dv is 256 and
          // the result is x16 with its low 4 bits cleared. A dv of 0 would divide by zero, so such
          // a cell reads from position 0, 0.
          const int64_t dv = w16 >> 8;
          xf = dv ? (16 * x16) / dv * 16 : 0;
          yf = dv ? (16 * y16) / dv * 16 : 0;
        }
        // The shift rounds down, so a position just left of the picture becomes -1 and is
        // rejected; a division would round it to column 0.
        const long px = long(xf >> 16), py = long(yf >> 16);
        if (px < 0 || px >= kW || py < 0 || py >= kH) {
          std::memset(o, 0, 4);
          continue;
        }
        const uint8_t* p = src + py * stride + px * 4;
        if (!bilinear) {
          std::memcpy(o, p, 4);
          continue;
        }
        // The weights are the top 8 bits of the fraction and their complement, so each pair sums
        // to 256: a fraction of one half gives 128 and 128. In the last column or row the far
        // weight is 0.
        const uint32_t a1 = px < kW - 1 ? uint32_t(xf & 0xFFFF) >> 8 : 0, a0 = 256 - a1;
        const uint32_t b1 = py < kH - 1 ? uint32_t(yf & 0xFFFF) >> 8 : 0, b0 = 256 - b1;
        // A neighbour with no weight is replaced by the cell itself, which keeps reads inside the
        // picture at its right and bottom edges. The weighted sum is at most 256 * 256 * 255,
        // which fits 32 bits and shifts back to 255.
        const long dx = a1 ? 4 : 0, dy = b1 ? stride : 0;
        for (int k = 0; k < 4; ++k)
          o[k] = uint8_t((b0 * (a0 * p[k] + a1 * p[dx + k]) + b1 * (a0 * p[dy + k] + a1 * p[dx + dy + k])) >> 16);
      }
    }
    benchmark::DoNotOptimize(out.bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_MxformPlainLoop)->Apply(each_mapping);

}  // namespace
