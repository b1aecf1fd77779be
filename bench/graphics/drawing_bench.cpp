// The drawing interface next to the same drawing done directly with the toolkit, on a
// 1024 × 768 ARGB image: fast rectangles, stroked cord curves, filled rounded rectangles,
// making a context over a toolkit graphics, and PNG writing and reading. Each pair draws the
// same shapes in the same order.
#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/surface.h"
#include "graphics/toolkit.h"
#include "kernel/system/sysmem.h"

namespace {

// Each benchmark prepares its image or context before the timed loop and repeats a fixed batch of
// drawing calls inside it, except where making the context is itself the thing timed. Walk
// supplies the positions, so a toolkit function and its counterpart cover the same places in the
// same order. Target owns the surface and context on the interface side. The PNG pairs share
// test_picture, and the decoders also share bytes encoded by test_png. A change to a shape, count
// or colour has to be made on both sides of a pair to keep the ratio meaningful.
constexpr int kWidth = 1024, kHeight = 768;

// A context on a surface of the image's size, released at the end of the benchmark.
struct Target {
  // Members are initialised in order of declaration, so the surface must stay above the context
  // that is made from it.
  t_jsurface* s = jgraphics_image_surface_create(0, kWidth, kHeight);
  t_jgraphics* g = jgraphics_create(s);
  ~Target() {
    // Released in the reverse order of creation: the context goes while its surface still exists.
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
  }
};

// Positions that wander over the image, the same for both sides of a pair.
struct Walk {
  int i = 0;
  // x stays within 0 to 943 and y within 0 to 687, which leaves 80 pixels for a shape to the right
  // and below. At i = 26, 962 % 944 gives 18 and 1378 % 688 gives 2. The pair of positions repeats
  // after 40,592 steps.
  float x() const { return float((i * 37) % (kWidth - 80)); }
  float y() const { return float((i * 53) % (kHeight - 80)); }
};

// ---- 100,000 fast rectangles -----------------------------------------------------------------

constexpr int kRects = 100000;

void BM_FillRect_Toolkit(benchmark::State& state) {
  juce::Image img(juce::Image::ARGB, kWidth, kHeight, true);
  juce::Graphics g(img);
  g.setColour(juce::Colours::red);
  for (auto _ : state) {
    // Walk yields whole numbers, so the casts lose nothing and the integer rectangle call covers
    // the same pixels as the float positions name.
    for (Walk w; w.i < kRects; ++w.i) g.fillRect(int(w.x()), int(w.y()), 10, 10);
  }
  state.SetItemsProcessed(state.iterations() * kRects);
}
BENCHMARK(BM_FillRect_Toolkit)->Unit(benchmark::kMillisecond);

void BM_FillRect_Jgraphics(benchmark::State& state) {
  Target t;
  t_jgraphics* g = t.g;
  jgraphics_set_source_rgb(g, 1, 0, 0);
  for (auto _ : state) {
    for (Walk w; w.i < kRects; ++w.i) jgraphics_rectangle_fill_fast(g, w.x(), w.y(), 10, 10);
  }
  state.SetItemsProcessed(state.iterations() * kRects);
}
BENCHMARK(BM_FillRect_Jgraphics)->Unit(benchmark::kMillisecond);

// ---- 10,000 stroked cubic cords, width 2 -----------------------------------------------------

constexpr int kCords = 10000;

void BM_StrokeCord_Toolkit(benchmark::State& state) {
  juce::Image img(juce::Image::ARGB, kWidth, kHeight, true);
  juce::Graphics g(img);
  g.setColour(juce::Colours::black);
  // The stroke type is made once, like the line width that the other side sets before its loop.
  const juce::PathStrokeType stroke(2.0f);
  for (auto _ : state) {
    for (Walk w; w.i < kCords; ++w.i) {
      // A new path for each cord keeps earlier curves out of the stroke, and its construction is
      // part of the measured cost.
      juce::Path p;
      p.startNewSubPath(w.x(), w.y());
      p.cubicTo(w.x() + 10, w.y() + 40, w.x() + 60, w.y() + 20, w.x() + 70, w.y() + 70);
      g.strokePath(p, stroke);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCords);
}
BENCHMARK(BM_StrokeCord_Toolkit)->Unit(benchmark::kMillisecond);

void BM_StrokeCord_Jgraphics(benchmark::State& state) {
  Target t;
  t_jgraphics* g = t.g;
  jgraphics_set_line_width(g, 2);
  for (auto _ : state) {
    for (Walk w; w.i < kCords; ++w.i) {
      // The curve starts from the current point, so the move has to come first. The offsets reach
      // at most 70 pixels, inside Walk's margin of 80.
      jgraphics_move_to(g, w.x(), w.y());
      jgraphics_curve_to(g, w.x() + 10, w.y() + 40, w.x() + 60, w.y() + 20, w.x() + 70, w.y() + 70);
      jgraphics_stroke(g);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCords);
}
BENCHMARK(BM_StrokeCord_Jgraphics)->Unit(benchmark::kMillisecond);

// ---- 10,000 filled rounded rectangles --------------------------------------------------------

void BM_RoundedRect_Toolkit(benchmark::State& state) {
  juce::Image img(juce::Image::ARGB, kWidth, kHeight, true);
  juce::Graphics g(img);
  g.setColour(juce::Colours::grey);
  for (auto _ : state) {
    for (Walk w; w.i < kCords; ++w.i) {
      juce::Path p;
      // The last argument is the corner radius, 4. The counterpart passes 8 and 8 as its corner
      // sizes, so the two change together.
      p.addRoundedRectangle(w.x(), w.y(), 60.0f, 20.0f, 4.0f);
      g.fillPath(p);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCords);
}
BENCHMARK(BM_RoundedRect_Toolkit)->Unit(benchmark::kMillisecond);

void BM_RoundedRect_Jgraphics(benchmark::State& state) {
  Target t;
  t_jgraphics* g = t.g;
  jgraphics_set_source_rgb(g, 0.5, 0.5, 0.5);
  for (auto _ : state) {
    for (Walk w; w.i < kCords; ++w.i) {
      jgraphics_rectangle_rounded(g, w.x(), w.y(), 60, 20, 8, 8);
      jgraphics_fill(g);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCords);
}
BENCHMARK(BM_RoundedRect_Jgraphics)->Unit(benchmark::kMillisecond);

// ---- a context per paint ---------------------------------------------------------------------

void BM_MakeGraphics_Toolkit(benchmark::State& state) {
  juce::Image img(juce::Image::ARGB, kWidth, kHeight, true);
  for (auto _ : state) {
    juce::Graphics g(img);
    // Letting the address escape keeps the compiler from dropping a context that nothing draws
    // with.
    benchmark::DoNotOptimize(&g);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeGraphics_Toolkit);

void BM_CreateInternal_Jgraphics(benchmark::State& state) {
  juce::Image img(juce::Image::ARGB, kWidth, kHeight, true);
  juce::Graphics gr(img);
  const juce::AffineTransform t = juce::AffineTransform::translation(4, 4);
  for (auto _ : state) {
    // The toolkit graphics is made once outside the loop, so a pass costs one wrapping context and
    // its release.
    t_jgraphics* g = jgraphics_create_internal(gr, t, 200, 100);
    benchmark::DoNotOptimize(g);
    jgraphics_destroy(g);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateInternal_Jgraphics);

// ---- PNG -------------------------------------------------------------------------------------

// A picture with some structure, so the encoder has real work.
juce::Image test_picture() {
  juce::Image img(juce::Image::ARGB, kWidth, kHeight, true);
  juce::Graphics g(img);
  for (Walk w; w.i < 400; ++w.i) {
    // The shift binds tighter than the |, so the hash fills the 24 colour bits and the constant
    // sets alpha to 0x80. For i = 1 the hash 0x9E3779B1 gives 0x809E3779. Half-transparent
    // ellipses blend where they overlap, which varies the pixels further.
    g.setColour(juce::Colour(uint32_t(0x80000000u | uint32_t(w.i * 2654435761u) >> 8)));
    g.fillEllipse(w.x(), w.y(), 60, 40);
  }
  return img;
}

void BM_PngWrite_Toolkit(benchmark::State& state) {
  const juce::Image img = test_picture();
  for (auto _ : state) {
    // A new stream in each pass starts empty, so buffer growth is timed along with encoding.
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(img, out);
    benchmark::DoNotOptimize(out.getData());
  }
}
BENCHMARK(BM_PngWrite_Toolkit)->Unit(benchmark::kMillisecond);

void BM_PngWrite_Jgraphics(benchmark::State& state) {
  t_jsurface* s = jgraphics_image_surface_create_from_juce_image(test_picture());
  for (auto _ : state) {
    void* data = nullptr;
    long size = 0;
    jgraphics_write_image_surface_to_filedata(s, 0, &data, &size);
    benchmark::DoNotOptimize(data);
    // The encoded block is handed to the caller, and without this release each pass would add
    // another one.
    sysmem_freeptr(data);
  }
  jgraphics_surface_destroy(s);
}
BENCHMARK(BM_PngWrite_Jgraphics)->Unit(benchmark::kMillisecond);

juce::MemoryBlock test_png() {
  juce::MemoryOutputStream out;
  juce::PNGImageFormat().writeImageToStream(test_picture(), out);
  return out.getMemoryBlock();
}

void BM_PngDecode_Toolkit(benchmark::State& state) {
  // Encoding happens before the loop, so the passes time decoding alone.
  const juce::MemoryBlock png = test_png();
  for (auto _ : state) {
    juce::Image img = juce::ImageFileFormat::loadFrom(png.getData(), png.getSize());
    benchmark::DoNotOptimize(img.getPixelData());
  }
}
BENCHMARK(BM_PngDecode_Toolkit)->Unit(benchmark::kMillisecond);

void BM_PngDecode_Jgraphics(benchmark::State& state) {
  const juce::MemoryBlock png = test_png();
  for (auto _ : state) {
    t_jsurface* s =
        jgraphics_image_surface_create_from_filedata(png.getData(), long(png.getSize()));
    // A failed decode marks the run as an error, so a quick failure can't pass for a fast time.
    if (!s) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(s);
    jgraphics_surface_destroy(s);
  }
}
BENCHMARK(BM_PngDecode_Jgraphics)->Unit(benchmark::kMillisecond);

}  // namespace
