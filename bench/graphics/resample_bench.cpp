// The resampler next to a plain separable loop written here (contributors per column and row
// made once, double arithmetic, no mirroring subtleties beyond clamping), both with the
// Mitchell filter from 1024 x 768 and from 2048 x 1536 to 640 x 480; and the pen drawing calls
// next to the drawing calls they make, 100,000 lines each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/support/smoke.h"
#include "graphics/bitwrap.h"
#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/qd.h"
#include "graphics/surface.h"
#include "kernel/runtime/object.h"

namespace {

// Two Mitchell resamplers run over the same generated pixels, and two ways of drawing pen lines
// run over the same points. ResampleImage owns four bytes per pixel, and record lends them to the
// library as a t_bitwrap, so the image must outlive the record. On the plain side, plain_taps
// lists the weighted sources of each destination index, and plain_resample applies them first
// across columns, then across rows. The line pair differs in who keeps the pen: the t_qd object or
// local variables.
struct ResampleImage {
  long w, h;
  std::vector<unsigned char> px;
  ResampleImage(long width, long height) : w(width), h(height), px(size_t(width * height * 4)) {
    // A multiplicative hash gives repeatable, uneven bytes: index 1 gives 158 and index 2 gives
    // 60.
    for (size_t i = 0; i < px.size(); ++i) px[i] = (unsigned char)((i * 2654435761u) >> 24);
  }
  t_bitwrap record() { return {px.data(), int32_t(w), int32_t(h), int32_t(w * 4), 4, 8}; }
};

// The plain loop: for each axis, per destination index, the weights of the source indices.
struct PlainTaps {
  std::vector<std::vector<std::pair<long, double>>> taps;
};

// First and last samples of both axes coincide, so src and dst must both exceed 1. From 1024 to
// 640, scale is 639 / 1023 and the reach w grows from 2 to about 3.2 source pixels. Destination 1
// then centres at 1.6 and takes j from -1 to 4.
PlainTaps plain_taps(long src, long dst) {
  double scale = double(dst - 1) / double(src - 1);
  double w = scale < 1 ? 2.0 / scale : 2.0;
  PlainTaps t;
  t.taps.resize(size_t(dst));
  for (long i = 0; i < dst; ++i) {
    double c = double(i) / scale;
    for (long j = long(std::ceil(c - w)); j <= long(std::floor(c + w)); ++j) {
      double d = scale < 1 ? (c - double(j)) * scale : c - double(j);
      // When shrinking, more sources fall under the widened filter, so the weights are scaled down
      // to keep their sum near 1.
      double wt = bitwrap_mitchell_filter(d) * (scale < 1 ? scale : 1.0);
      // Indices past an edge fall back on the edge pixel, which may therefore appear several times
      // with separate weights.
      t.taps[size_t(i)].push_back({std::clamp(j, 0L, src - 1), wt});
    }
  }
  return t;
}

void plain_resample(ResampleImage& src, ResampleImage& dst) {
  PlainTaps cols = plain_taps(src.w, dst.w), rows = plain_taps(src.h, dst.h);
  // The intermediate has the source's height and the destination's width. Doubles keep the first
  // pass unrounded and unclamped.
  std::vector<double> tmp(size_t(src.h * dst.w * 4));
  for (long y = 0; y < src.h; ++y)
    for (long x = 0; x < dst.w; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (auto& [n, wt] : cols.taps[size_t(x)]) sum += src.px[size_t((y * src.w + n) * 4 + c)] * wt;
        tmp[size_t((y * dst.w + x) * 4 + c)] = sum;
      }
  for (long y = 0; y < dst.h; ++y)
    for (long x = 0; x < dst.w; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (auto& [n, wt] : rows.taps[size_t(y)]) sum += tmp[size_t((n * dst.w + x) * 4 + c)] * wt;
        // The Mitchell filter has negative lobes, so a sum can leave the byte range. Adding 0.5
        // makes the cast round: 99.7 becomes 100.2, then 100.
        double v = std::clamp(sum + 0.5, 0.0, 255.0);
        dst.px[size_t((y * dst.w + x) * 4 + c)] = (unsigned char)v;
      }
}

void BM_BitwrapMitchell(benchmark::State& state) {
  bitwrap_init();
  ResampleImage src(state.range(0), state.range(1)), dst(640, 480);
  // The records point into the two pixel vectors, which keep their size throughout the loop.
  t_bitwrap s = src.record(), d = dst.record();
  for (auto _ : state) benchmark::DoNotOptimize(bitwrap_interp(&s, &d, &bitwrap_mitchell_filter, 0));
  bitwrap_quit();
}
BENCHMARK(BM_BitwrapMitchell)
    ->Args({zub::bench::size(1024, 64), zub::bench::size(768, 48)})
    ->Args({zub::bench::size(2048, 128), zub::bench::size(1536, 96)})
    ->Unit(benchmark::kMillisecond);

void BM_PlainSeparableMitchell(benchmark::State& state) {
  ResampleImage src(state.range(0), state.range(1)), dst(640, 480);
  for (auto _ : state) {
    plain_resample(src, dst);
    benchmark::DoNotOptimize(dst.px.data());
  }
}
BENCHMARK(BM_PlainSeparableMitchell)
    ->Args({zub::bench::size(1024, 64), zub::bench::size(768, 48)})
    ->Args({zub::bench::size(2048, 128), zub::bench::size(1536, 96)})
    ->Unit(benchmark::kMillisecond);

const long kPenLines = long(zub::bench::size(100000, 10));

void BM_QdLineTo(benchmark::State& state) {
  t_jsurface* s = jgraphics_image_surface_create(0, 256, 256);
  t_jgraphics* g = jgraphics_create(s);
  t_qd* qd = qd_new(g);
  for (auto _ : state)
    for (long i = 0; i < kPenLines; ++i) qd_LineTo(qd, double(i & 255), double((i * 7) & 255));
  object_free(qd);
  jgraphics_destroy(g);
  jgraphics_surface_destroy(s);
}
BENCHMARK(BM_QdLineTo)->Unit(benchmark::kMillisecond);

// The same strokes made with the calls qd_LineTo makes.
void BM_QdLineToDirect(benchmark::State& state) {
  t_jsurface* s = jgraphics_image_surface_create(0, 256, 256);
  t_jgraphics* g = jgraphics_create(s);
  for (auto _ : state) {
    double px = 0, py = 0;
    for (long i = 0; i < kPenLines; ++i) {
      double x = double(i & 255), y = double((i * 7) & 255);
      // Without a new path, earlier lines could be stroked again.
      jgraphics_new_path(g);
      jgraphics_move_to(g, px + 0.5, py + 0.5);
      jgraphics_line_to(g, x + 0.5, y + 0.5);
      jgraphics_set_line_width(g, 1.0);
      // Lines along an axis get cap 2 and others cap 1. With these points, only the first line of
      // a pass, from (0, 0) to itself, gets 2.
      jgraphics_set_line_cap(g, (px == x || py == y) ? 2 : 1);
      jgraphics_stroke(g);
      px = x;
      py = y;
    }
  }
  jgraphics_destroy(g);
  jgraphics_surface_destroy(s);
}
BENCHMARK(BM_QdLineToDirect)->Unit(benchmark::kMillisecond);

}  // namespace
