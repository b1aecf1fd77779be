// Sketch costs beside their plain equivalents (read as ratios within one run): lines sent as
// messages against the same GL calls made straight through the renderer, a sphere against a
// plain loop of its vertices, blended pixel copies against a plain byte loop, clears against
// std::fill; strokes of 20,000 points against 10,000 (the cost should grow linearly).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/smoke.h"
#include "graphics/sketch/nativeimage.h"
#include "graphics/sketch/sketch.h"
#include "graphics/sketch/sketchgl.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

// A 256 x 256 sketch object is the common ground for the line, sphere and stroke benchmarks: some
// send it messages, others call the GL table directly once it exists. The pixel benchmarks need no
// sketch and work on native images or plain vectors of the same side length. Objects and images
// are made before the timed loop and released after it, so the caller of bench_sketch must free
// what it returns. State carries over from pass to pass, since neither the sketch nor the blend
// target is reset.
t_sketch* bench_sketch() {
  // Set ahead of sketch_init, because Mesa's software renderer reads its thread count at start-up;
  // zero turns its threading off. The last argument leaves a value already in the environment
  // alone.
  setenv("LP_NUM_THREADS", "0", 0);
  sketch_init();
  atom dims[2];
  atom_setlong(dims, 256);
  atom_setlong(dims + 1, 256);
  return static_cast<t_sketch*>(object_new_typed(gensym("nobox"), gensym("sketch"), 2, dims));
}

const long kBenchLines = zub::bench::size(10000, 10);

void BM_SketchLinetoMessages(benchmark::State& state) {
  t_sketch* x = bench_sketch();
  // Looked up once, so the loop measures sending the message and not finding its name.
  symbol* lineto = gensym("lineto");
  atom p[3];
  for (auto _ : state) {
    for (long i = 0; i < kBenchLines; ++i) {
      // Sine and cosine at slightly different rates keep the points within -1 to 1 while the
      // direction of the lines keeps changing.
      atom_setfloat(p, std::sin(i * 0.01));
      atom_setfloat(p + 1, std::cos(i * 0.013));
      atom_setfloat(p + 2, 0);
      object_method_typed(x, lineto, 3, p, nullptr);
    }
  }
  object_free(x);
}
BENCHMARK(BM_SketchLinetoMessages)->Unit(benchmark::kMillisecond);

void BM_SketchLinetoRawGL(benchmark::State& state) {
  t_sketch* x = bench_sketch();
  // Fetched after bench_sketch, which has run sketch_init by then.
  const SketchGL* gl = sketch_gl();
  for (auto _ : state) {
    float px = 0, py = 0;
    for (long i = 0; i < kBenchLines; ++i) {
      const float nx = static_cast<float>(std::sin(i * 0.01)),
                  ny = static_cast<float>(std::cos(i * 0.013));
      // Finishing before each line, not once per pass, belongs to the cost being matched.
      gl->Finish();
      gl->Begin(sketchgl::LINES);
      gl->Vertex3f(px, py, 0);
      gl->Vertex3f(nx, ny, 0);
      gl->End();
      px = nx, py = ny;
    }
  }
  object_free(x);
}
BENCHMARK(BM_SketchLinetoRawGL)->Unit(benchmark::kMillisecond);

void BM_SketchSphereMessage(benchmark::State& state) {
  t_sketch* x = bench_sketch();
  object_method_typed(x, gensym("default3d"), 0, nullptr, nullptr);
  for (auto _ : state) {
    object_method_typed(x, gensym("sphere"), 0, nullptr, nullptr);
    // GL may queue work, so the finish makes the pass wait until the sphere is drawn.
    object_method_typed(x, gensym("glfinish"), 0, nullptr, nullptr);
  }
  object_free(x);
}
BENCHMARK(BM_SketchSphereMessage)->Unit(benchmark::kMillisecond);

void BM_SketchSpherePlainLoop(benchmark::State& state) {
  t_sketch* x = bench_sketch();
  object_method_typed(x, gensym("default3d"), 0, nullptr, nullptr);
  const SketchGL* gl = sketch_gl();
  for (auto _ : state) {
    gl->Finish();
    for (int j = 0; j < 40; ++j) {
      gl->Begin(sketchgl::QUAD_STRIP);
      // Step 40 repeats the position of step 0 to close the ring, but with texture coordinate 1 in
      // place of 0. Each strip thus has 82 vertices, and the 40 strips 3,280.
      for (int i = 0; i <= 40; ++i) {
        const double t = i * 2 * M_PI / 40;
        for (int e = 0; e < 2; ++e) {
          // The two values of e give the upper and lower ring of the strip, 4.5 degrees apart. For
          // j = 0 the upper ring collapses into the pole (0, 0, 1).
          const double p = (j + e) * M_PI / 40;
          const float nx = float(std::sin(p) * std::cos(t)), ny = float(std::sin(p) * std::sin(t)),
                      nz = float(std::cos(p));
          gl->TexCoord2f(float(i) / 40, float(j + e) / 40);
          // On a sphere of radius 1 around the origin, the normal equals the position.
          gl->Normal3f(nx, ny, nz);
          gl->Vertex3f(nx, ny, nz);
        }
      }
      gl->End();
    }
    gl->Finish();
  }
  object_free(x);
}
BENCHMARK(BM_SketchSpherePlainLoop)->Unit(benchmark::kMillisecond);

const long kBenchSide = zub::bench::size(2048, 16);

void BM_NativeCopyBlend(benchmark::State& state) {
  t_sketch_native_image* a = sketch_native_image_new(kBenchSide, kBenchSide);
  t_sketch_native_image* b = sketch_native_image_new(kBenchSide, kBenchSide);
  // The 128 is matched by the alpha bytes of the plain loop's source, so both blend at half
  // weight.
  sketch_native_image_clearchar(a, 200, 100, 50, 128);
  sketch_native_image_clearchar(b, 10, 20, 30, 255);
  for (auto _ : state) {
    sketch_native_image_copypixels(b, a, SKETCH_COPY_BLEND, 0, 0, 0, 0, 0, 0, 0, 0, 1.0);
    benchmark::DoNotOptimize(b->data);
  }
  sketch_native_image_free(a);
  sketch_native_image_free(b);
}
BENCHMARK(BM_NativeCopyBlend)->Unit(benchmark::kMillisecond);

void BM_NativeCopyBlendPlainLoop(benchmark::State& state) {
  const size_t stride = size_t(kBenchSide) * 4;
  std::vector<unsigned char> a(stride * kBenchSide, 128), b(stride * kBenchSide, 30);
  for (auto _ : state) {
    for (long y = 0; y < kBenchSide; ++y) {
      const unsigned char* s = a.data() + y * stride;
      unsigned char* d = b.data() + y * stride;
      for (long i = 0; i < kBenchSide; ++i, s += 4, d += 4) {
        int w = s[3];
        // Raising 255 to 256 makes an opaque source replace the target exactly. With 255, a source
        // of 255 over 0 would give 254.
        if (w == 255) w = 256;
        // The target's fourth byte stays as it is. With the values here, the first pass gives (30
        // * 128 + 128 * 128) >> 8 = 79, and later passes settle at 127 at the same cost.
        for (int c = 0; c < 3; ++c) d[c] = (d[c] * (256 - w) + s[c] * w) >> 8;
      }
    }
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_NativeCopyBlendPlainLoop)->Unit(benchmark::kMillisecond);

void BM_NativeClear(benchmark::State& state) {
  t_sketch_native_image* a = sketch_native_image_new(kBenchSide, kBenchSide);
  for (auto _ : state) {
    sketch_native_image_clearchar(a, 1, 2, 3, 4);
    benchmark::DoNotOptimize(a->data);
  }
  sketch_native_image_free(a);
}
BENCHMARK(BM_NativeClear)->Unit(benchmark::kMillisecond);

void BM_NativeClearStdFill(benchmark::State& state) {
  std::vector<uint32_t> a(size_t(kBenchSide) * kBenchSide);
  for (auto _ : state) {
    // One 32-bit word per pixel holds the same four values as BM_NativeClear, with the 4 in the
    // top byte.
    std::fill(a.begin(), a.end(), 0x04010203u);
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_NativeClearStdFill)->Unit(benchmark::kMillisecond);

// A ribbon stroke through `points` points, built with messages and drawn at its end.
void BM_SketchStrokePoints(benchmark::State& state) {
  t_sketch* x = bench_sketch();
  const long points = zub::bench::size(state.range(0), 10);
  symbol* point = gensym("strokepoint");
  atom a[2], style, scale[2];
  atom_setsym(&style, gensym("basic2d"));
  atom_setsym(scale, gensym("scale"));
  atom_setfloat(scale + 1, 0.01);
  for (auto _ : state) {
    // The order matters: the stroke is opened with its style, then takes its parameter and points,
    // and is drawn by endstroke inside the timed pass.
    object_method_typed(x, gensym("beginstroke"), 1, &style, nullptr);
    object_method_typed(x, gensym("strokeparam"), 2, scale, nullptr);
    for (long i = 0; i < points; ++i) {
      atom_setfloat(a, std::sin(i * 0.01));
      atom_setfloat(a + 1, std::cos(i * 0.013));
      object_method_typed(x, point, 2, a, nullptr);
    }
    object_method_typed(x, gensym("endstroke"), 0, nullptr, nullptr);
  }
  object_free(x);
}
BENCHMARK(BM_SketchStrokePoints)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
