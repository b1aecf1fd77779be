// Cord components of a real patcher component (a generated patcher: boxes in a grid, cords in
// a ring) beside the toolkit doing the least the same work needs:
// - a point that misses every one of 10,000 and 20,000 cords, asked of each cord component in
//   turn (as the pointer is over empty canvas), beside testing the point's tolerance square
//   against each component's bounds with Rectangle::intersects;
// - painting 10,000 cords through their components (the view's drawing context, the cord's
//   "paint"), beside the toolkit stroking the same paths, each cord placed at the image's corner
//   and clipped to its bounds in both; and the cords' own painting without the components;
// - the toolkit drawing the cords' own look with the calls the cords make (their outlined band:
//   the band filled, its outline stroked), the floor of that look.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/patcher/benchbox.h"
#include "bench/ui/benchview.h"
#include "graphics/context.h"
#include "graphics/toolkit.h"
#include "patcher/cordgeom.h"
#include "patcher/cordpaint.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/viewparts.h"

namespace {

using zub::ui::PatchlineComponent;

// A view of a generated patcher with its real patcher component, which made one cord component
// per cord in its cord layer.
struct CcbScene {
  explicit CcbScene(long n) : saved(zub::ui::view_parts()) {
    zub::bench::gui_toolkit();
    static bool classes = [] {
      zub::bench::register_benchbox("ccbenchbox", 0);
      zub::ui::patcherview_initclass();
      zub::ui::patcherview_install_services();  // cords paint through the view's context
      return true;
    }();
    (void)classes;
    zub::ui::install_patchercomponent();
    patcher = zub::bench::grid_patcher("ccbenchbox", n);
    view = zub::bench::windowless_view(patcher);
    pc = dynamic_cast<zub::ui::PatcherComponent*>(view->v_patchercomponent);
    for (auto* l = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(patcher)); l;
         l = jpatchline_get_nextline(l)) {
      t_jrgba black{0, 0, 0, 1};
      jpatchline_set_color(l, &black);
      PatchlineComponent* c = pc->patchlineComponentOf(l);
      if (!c) continue;
      c->updateComponentBounds();
      c->setVisible(true);
      cords.push_back(c);
    }
  }
  ~CcbScene() {
    object_free(view);
    object_free(patcher);
    zub::ui::view_parts() = saved;
  }
  zub::ui::ViewParts saved;
  t_jpatcher* patcher = nullptr;
  t_patcherview* view = nullptr;
  zub::ui::PatcherComponent* pc = nullptr;
  std::vector<PatchlineComponent*> cords;
};

// A world point left of every box and cord.
juce::Point<int> ccb_empty_point(CcbScene& s) {
  int x = 0, y = 0;
  s.pc->canvasToWorld(-500.0, -500.0, &x, &y);
  return {x, y};
}

void BM_CordComponent_PointMissesAll(benchmark::State& state) {
  CcbScene s(state.range(0));
  const juce::Point<int> p = ccb_empty_point(s);
  long hits = 0;
  for (auto _ : state) {
    hits += zub::ui::patchline_find_at(s.cords.data(), s.cords.size(), p) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  if (hits) state.SkipWithError("a cord was hit");
  if (s.cords.size() != size_t(state.range(0))) state.SkipWithError("cords missing");
}
BENCHMARK(BM_CordComponent_PointMissesAll)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_CordComponent_PointMissesAll_Floor(benchmark::State& state) {
  CcbScene s(state.range(0));
  const juce::Point<int> p = ccb_empty_point(s);
  const int tolerance = zub::ui::patchline_hit_tolerance(s.pc->getZoomFactor());
  const juce::Rectangle<int> square(p.x - tolerance / 2, p.y - tolerance / 2, tolerance, tolerance);
  long hits = 0;
  for (auto _ : state) {
    for (PatchlineComponent* c : s.cords) hits += square.intersects(c->getBounds()) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  if (hits) state.SkipWithError("a cord was hit");
}
BENCHMARK(BM_CordComponent_PointMissesAll_Floor)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond);

constexpr int kCcbImage = 2400;

// How much of the image the cords inked: both sides of a comparison must draw.
double ccb_inked(const juce::Image& image) {
  long n = 0;
  const juce::Image::BitmapData bits(image, juce::Image::BitmapData::readOnly);
  for (int y = 0; y < std::min(200, image.getHeight()); ++y)
    for (int x = 0; x < std::min(200, image.getWidth()); ++x) n += bits.getPixelColour(x, y).getAlpha() > 0 ? 1 : 0;
  return double(n);
}

void BM_CordComponent_Paint(benchmark::State& state) {
  CcbScene s(state.range(0));
  juce::Image image(juce::Image::ARGB, kCcbImage, kCcbImage, true);
  juce::Graphics g(image);
  for (auto _ : state) {
    for (PatchlineComponent* c : s.cords) {
      g.saveState();
      g.reduceClipRegion(0, 0, c->getWidth(), c->getHeight());
      c->paintEntireComponent(g, true);
      g.restoreState();
    }
  }
  state.counters["inked"] = ccb_inked(image);
}
BENCHMARK(BM_CordComponent_Paint)->Arg(10000)->Unit(benchmark::kMillisecond);

// The cords' own painting without their components: one drawing context over the image, set
// as the view's, and "paint" sent to each cord, moved as each component's paint moves it.
void BM_CordComponent_Paint_CordsAlone(benchmark::State& state) {
  CcbScene s(state.range(0));
  juce::Image image(juce::Image::ARGB, kCcbImage, kCcbImage, true);
  juce::Graphics g(image);
  const zub::ui::ZoomController* zoom = s.pc->getZoomController();
  for (auto _ : state) {
    for (PatchlineComponent* c : s.cords) {
      g.saveState();
      g.reduceClipRegion(0, 0, c->getWidth(), c->getHeight());
      g.setOrigin({zoom->originx - c->getX(), zoom->originy - c->getY()});
      t_jgraphics* jg = jgraphics_create_internal(g, zoom->getTransform(), c->getWidth(),
                                                  c->getHeight());
      patcherview_set_jgraphics(s.view, jg);
      jpatchline_paint(c->getCord(), reinterpret_cast<object*>(s.view), 0, nullptr);
      patcherview_set_jgraphics(s.view, nullptr);
      jgraphics_destroy(jg);
      g.restoreState();
    }
  }
  state.counters["inked"] = ccb_inked(image);
}
BENCHMARK(BM_CordComponent_Paint_CordsAlone)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CordComponent_Paint_Floor(benchmark::State& state) {
  CcbScene s(state.range(0));
  // The same paths in world pixels, moved as each component's paint moves them.
  struct Stroke {
    juce::Path path;
    juce::Point<int> at;
    int width, height;
  };
  std::vector<Stroke> strokes;
  const juce::AffineTransform& t = s.pc->getZoomController()->getTransform();
  const int ox = s.pc->getZoomController()->originx, oy = s.pc->getZoomController()->originy;
  for (PatchlineComponent* c : s.cords) {
    t_jpath* p = jpatchline_getpath(c->getCord());
    if (!p) continue;
    strokes.push_back({jgraphics_juce_path_from_path(p), {ox - c->getX(), oy - c->getY()},
                       c->getWidth(), c->getHeight()});
    strokes.back().path.applyTransform(t);
  }
  juce::Image image(juce::Image::ARGB, kCcbImage, kCcbImage, true);
  juce::Graphics g(image);
  const juce::PathStrokeType stroke(1.0f);
  for (auto _ : state) {
    for (const Stroke& st : strokes) {
      g.saveState();
      g.reduceClipRegion(0, 0, st.width, st.height);
      g.setOrigin(st.at);
      g.setColour(juce::Colours::black);
      g.strokePath(st.path, stroke);
      g.restoreState();
    }
  }
  state.counters["inked"] = ccb_inked(image);
}
BENCHMARK(BM_CordComponent_Paint_Floor)->Arg(10000)->Unit(benchmark::kMillisecond);

// The toolkit drawing the outlined band a cord paints: the band (the cord's width less 1.0, with
// round ends) made from the path, filled in the cord's colour, and its outline stroked at the
// outline width in the contrasting colour, each cord placed and clipped as above.
void BM_CordComponent_Paint_OutlinedBandFloor(benchmark::State& state) {
  CcbScene s(state.range(0));
  struct Band {
    juce::Path path;
    juce::Point<int> at;
    int width, height;
  };
  std::vector<Band> bands;
  const zub::ui::ZoomController* zoom = s.pc->getZoomController();
  const juce::AffineTransform& t = zoom->getTransform();
  const float scale = float(jgraphics_scale_factor_from_transform(t));
  const t_jpatcher* p = s.patcher;
  const float bandWidth = float(p->p_cordwidth > 1.0 ? p->p_cordwidth - 1.0 : p->p_cordwidth);
  const juce::PathStrokeType band(bandWidth, juce::PathStrokeType::mitered,
                                  juce::PathStrokeType::rounded);
  const juce::PathStrokeType outline(float(p->p_cordoutlinewidth) * scale,
                                     juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
  const juce::Colour colour = juce::Colours::black;
  const juce::Colour edge = colour.contrasting(float(p->p_cordoutlinecontrast));
  for (PatchlineComponent* c : s.cords) {
    t_jpath* path = jpatchline_getpath(c->getCord());
    if (!path) continue;
    bands.push_back({jgraphics_juce_path_from_path(path), {zoom->originx - c->getX(),
                     zoom->originy - c->getY()}, c->getWidth(), c->getHeight()});
  }
  juce::Image image(juce::Image::ARGB, kCcbImage, kCcbImage, true);
  juce::Graphics g(image);
  for (auto _ : state) {
    for (const Band& b : bands) {
      g.saveState();
      g.reduceClipRegion(0, 0, b.width, b.height);
      g.setOrigin(b.at);
      juce::Path shape;
      band.createStrokedPath(shape, b.path);
      g.setColour(colour);
      g.fillPath(shape, t);
      g.setColour(edge);
      g.strokePath(shape, outline, t);
      g.restoreState();
    }
  }
  state.counters["inked"] = ccb_inked(image);
}
BENCHMARK(BM_CordComponent_Paint_OutlinedBandFloor)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
