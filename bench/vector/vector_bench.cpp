// Vector drawings and drawing by message next to the toolkit or drawing calls they stand on:
// a 200-path SVG fitted into a rectangle through the context against the toolkit's own
// drawWithin on the same graphics, and 100,000 "line_to" messages against 100,000 direct
// jgraphics_line_to calls on the same kind of context; and the colour remapper's recoloured copy of
// 10,000 and 20,000 shapes against the toolkit's plain copy.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/smoke.h"
#include "graphics/context.h"
#include "graphics/path.h"
#include "graphics/surface.h"
#include "graphics/toolkit.h"
#include "graphics/vector/drawableremapper.h"
#include "graphics/vector/jsvg.h"
#include "graphics/vector/mgraphics.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

// The same count gives the same text, so both drawing benchmarks parse identical shapes. The
// multipliers and remainders scatter the start points: shape 11 starts at 407 % 380 = 27 across
// and 583 % 280 = 23 down.
std::string vector_bench_svg(int paths) {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">";
  for (int i = 0; i < paths; ++i) {
    char buf[256];
    int x = (i * 37) % 380, y = (i * 53) % 280;
    std::snprintf(buf, sizeof buf,
                  "<path d=\"M%d %d L%d %d Q%d %d %d %d Z\" fill=\"#%02x%02x80\" stroke=\"#000\"/>",
                  x, y, x + 20, y + 5, x + 25, y + 25, x + 3, y + 18, (i * 7) & 255,
                  (i * 13) & 255);
    s += buf;
  }
  return s + "</svg>";
}

// Members are initialised in declaration order, so the surface must stay above the context that
// draws on it; the destructor releases them in reverse.
struct VectorBenchTarget {
  t_jsurface* s = jgraphics_image_surface_create(0, 800, 600);
  t_jgraphics* g = jgraphics_create(s);
  ~VectorBenchTarget() {
    jgraphics_destroy(g);
    jgraphics_surface_destroy(s);
  }
};

// Parsing and target set-up stay outside the loop over state, which is the timed part, so the
// figure covers drawing alone.
void BM_JsvgDrawFitted(benchmark::State& state) {
  const std::string text = vector_bench_svg(200);
  t_jsvg* svg = jsvg_create_from_xmlstring(text.c_str());
  VectorBenchTarget t;
  t_rect r{10, 10, 780, 580};
  for (auto _ : state) jgraphics_draw_jsvg(t.g, svg, &r, 0, 1.0);
  jsvg_destroy(svg);
}
BENCHMARK(BM_JsvgDrawFitted)->Unit(benchmark::kMicrosecond);

void BM_ToolkitDrawWithin(benchmark::State& state) {
  const std::string text = vector_bench_svg(200);
  t_jsvg* svg = jsvg_create_from_xmlstring(text.c_str());
  // d is used only while svg is alive and is not freed here; svg is destroyed after the last draw.
  juce::Drawable* d = zub::gfx::jsvg_drawable(svg);
  VectorBenchTarget t;
  juce::Graphics& graphics = t.g->state->graphics();
  for (auto _ : state)
    d->drawWithin(graphics, {10.0f, 10.0f, 780.0f, 580.0f}, juce::RectanglePlacement(36), 1.0f);
  jsvg_destroy(svg);
}
BENCHMARK(BM_ToolkitDrawWithin)->Unit(benchmark::kMicrosecond);

const long kVectorBenchLines = long(zub::bench::size(100000, 10));

void BM_LineToMessages(benchmark::State& state) {
  // The class has to be registered before object_new_typed looks it up by name.
  mgraphics_initclass();
  atom size;
  atom_setlong(&size, 256);
  void* x = object_new_typed(gensym("nobox"), gensym("mgraphics"), 1, &size);
  // Symbols are looked up once, outside the timed loop, so a message pays for dispatch and not for
  // gensym.
  symbol* line_to = gensym("line_to");
  symbol* new_path = gensym("new_path");
  atom xy[2];
  for (auto _ : state) {
    object_method_typed(x, new_path, 0, nullptr, nullptr);
    for (long i = 0; i < kVectorBenchLines; ++i) {
      // Masking keeps both coordinates within 0 to 255: i = 300 gives 44 and 2100 & 255 = 52.
      atom_setfloat(&xy[0], double(i & 255));
      atom_setfloat(&xy[1], double((i * 7) & 255));
      object_method_typed(x, line_to, 2, xy, nullptr);
    }
  }
  object_free(x);
}
BENCHMARK(BM_LineToMessages)->Unit(benchmark::kMillisecond);

void BM_LineToDirect(benchmark::State& state) {
  t_jsurface* s = jgraphics_image_surface_create(0, 256, 256);
  t_jgraphics* g = jgraphics_create(s);
  for (auto _ : state) {
    jgraphics_new_path(g);
    // Adds the same points in the same order as BM_LineToMessages, so the gap between the two is
    // the cost of filling atoms and dispatching.
    for (long i = 0; i < kVectorBenchLines; ++i)
      jgraphics_line_to(g, double(i & 255), double((i * 7) & 255));
  }
  jgraphics_destroy(g);
  jgraphics_surface_destroy(s);
}
BENCHMARK(BM_LineToDirect)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A group of n filled and stroked paths, half of them in the colour the remapper replaces.
std::unique_ptr<juce::DrawableComposite> remap_bench_drawing(int n) {
  auto root = std::make_unique<juce::DrawableComposite>();
  for (int i = 0; i < n; ++i) {
    auto* p = new juce::DrawablePath();
    juce::Path path;
    // Squares 5 wide sit on a grid 1 apart, 100 to a row, so neighbours overlap: shape 250 lies at
    // 50, 2.
    path.addRectangle(float(i % 100), float(i / 100), 5.0f, 5.0f);
    p->setPath(path);
    // Odd shapes get the black fill that is remapped, but the stroke is black on all of them, so
    // even shapes hold a mapped colour too.
    p->setFill(i % 2 ? juce::Colours::black : juce::Colours::green);
    p->setStrokeFill(juce::Colours::black);
    // The composite deletes its children when it is destroyed, so the raw pointer needs no delete
    // here.
    root->addAndMakeVisible(p);
  }
  return root;
}

void BM_RemapperCopyAndRemap(benchmark::State& state) {
  auto d = remap_bench_drawing(int(state.range(0)));
  // The remapper gets a bare pointer; d is declared first and so outlives it.
  DrawableRemapper remapper(d.get());
  remapper.setMapColor(juce::Colours::black, juce::Colours::red);
  for (auto _ : state) benchmark::DoNotOptimize(remapper.copyAndRemap());
}
BENCHMARK(BM_RemapperCopyAndRemap)
    ->Arg(zub::bench::size(10000, 10))
    ->Arg(zub::bench::size(20000, 20))
    ->Unit(benchmark::kMillisecond);

void BM_DrawableCreateCopy(benchmark::State& state) {
  auto d = remap_bench_drawing(int(state.range(0)));
  // createCopy returns a unique_ptr that dies at the end of the statement, so the time includes
  // freeing the copy.
  for (auto _ : state) benchmark::DoNotOptimize(d->createCopy());
}
BENCHMARK(BM_DrawableCreateCopy)
    ->Arg(zub::bench::size(10000, 10))
    ->Arg(zub::bench::size(20000, 20))
    ->Unit(benchmark::kMillisecond);

}  // namespace
