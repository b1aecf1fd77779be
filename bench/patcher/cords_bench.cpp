// Cords at scale, each beside the plain work it is measured against:
// - building 10,000 cord paths (curves, and polylines with rounded corners) against the same
//   paths built through the drawing calls directly from known points;
// - painting 10,000 cords into an image surface against the same band fill and outline stroke;
// - routing a cord across a grid of 1,000 and 2,000 boxes against a plain A* search (a
//   std::priority_queue, a dense table of cell costs) with the same costs;
// - snapping a point to the edges of 10,000 and 20,000 boxes against a plain loop over their
//   rectangles;
// - one animator tick over 1,000 moving cords against telling those cords they changed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchbox.h"
#include "graphics/color.h"
#include "graphics/context.h"
#include "graphics/paint.h"
#include "graphics/path.h"
#include "graphics/surface.h"
#include "kernel/containers/dictionary.h"
#include "kernel/containers/dictutils.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/boxgeom.h"
#include "patcher/cordanim.h"
#include "patcher/cordgeom.h"
#include "patcher/cordpaint.h"
#include "patcher/cordroute.h"
#include "patcher/patcher.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/services.h"
#include "patcher/snapping.h"
#include "bench/support/smoke.h"

namespace {

// The class has to be registered before add_box names it; for later patchers the registration
// returns at once. The caller frees the patcher.
t_jpatcher* cords_new_patcher() {
  zub::bench::register_benchbox("cordbenchbox", 0);
  return static_cast<t_jpatcher*>(
      object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
}

// Makes the box through the patcher's own "newobject" call: the attribute text becomes a
// dictionary, which goes under the key "box" of a wrapper, and the new box comes back in rv. %g
// keeps six significant digits, enough for the whole-number positions used here.
t_jbox* add_box(t_jpatcher* p, double x, double y, double w = 50, double h = 20) {
  char text[160];
  std::snprintf(text, sizeof text, "@zubclass cordbenchbox @patching_rect %g %g %g %g", x, y, w, h);
  dictionary* box = dictionary_sprintf("%s", text);
  dictionary* e = dictionary_new();
  dictionary_appenddictionary(e, gensym("box"), reinterpret_cast<object*>(box));
  atom a, rv;
  atom_setobj(&a, e);
  jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
  object_free(e);
  return static_cast<t_jbox*>(atom_getobj(&rv));
}

// n cords in a field of box pairs, each with `mids` midpoints (0 or 2).
struct CordField {
  t_jpatcher* p;
  std::vector<t_jpatchline*> cords;
  // Lays out 100 pairs a row. Cord 250 starts from a box at (6000, 400) and ends at one at (6040,
  // 550); its two midpoints, if asked for, are (6003, 480) and (6060, 480). With 10,000 cords the
  // field ends at 11970 × 19970, just inside the 12000 × 20000 area that Canvas scales to its
  // surface, so a wider spacing needs a new scale there.
  CordField(long n, int mids) : p(cords_new_patcher()) {
    for (long i = 0; i < n; ++i) {
      const double x = double(i % 100) * 120, y = double(i / 100) * 200;
      t_jbox* a = add_box(p, x, y);
      t_jbox* b = add_box(p, x + 40, y + 150);
      t_jpatchline* c = jpatcher_doconnectobj(p, a, 0, b, 0);
      if (mids == 2) {
        atom m[4];
        atom_setfloat(&m[0], x + 3);
        atom_setfloat(&m[1], y + 80);
        atom_setfloat(&m[2], x + 60);
        atom_setfloat(&m[3], y + 80);
        jpatchline_settrail(c, 4, m);
      }
      cords.push_back(c);
    }
  }
  // Frees the patcher alone; the pointers in cords are only borrowed from it.
  ~CordField() { object_free(p); }
};

// Puts a coordinate on the middle of its pixel: 40.2 and 40.9 both give 40.5. Truncation goes
// towards zero, so -3.2 gives -2.5.
double snap(double v) {
  return std::trunc(v) + 0.5;
}

// ---- paths ----

void BM_CordUpdatePath(benchmark::State& state) {
  CordField f(10000, int(state.range(0)));
  for (auto _ : state)
    for (t_jpatchline* c : f.cords) jpatchline_updatepath(c);
  state.SetItemsProcessed(state.iterations() * long(f.cords.size()));
}
BENCHMARK(BM_CordUpdatePath)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// The same paths from their known points: a move, a curve or lines, rounded corners, the
// extents and a copy kept in place of the last one.
void BM_CordPathDirect(benchmark::State& state) {
  const int mids = int(state.range(0));
  CordField f(10000, mids);
  // pts holds x, y pairs: the start in 0 and 1, the two midpoints in 2 to 5, the end in 6 and 7.
  // Without midpoints, 2 to 5 stay zero and curve is used instead.
  struct Known {
    double pts[8];
    double curve[6];
  };
  std::vector<Known> known;
  for (t_jpatchline* c : f.cords) {
    Known k{};
    double sx, sy, ex, ey;
    jpatchline_getstartpoint(c, &sx, &sy);
    jpatchline_getendpoint(c, &ex, &ey);
    k.pts[0] = snap(sx), k.pts[1] = snap(sy), k.pts[6] = snap(ex), k.pts[7] = snap(ey);
    if (mids) {
      for (int i = 0; i < 2; ++i) {
        k.pts[2 + 2 * i] = snap(c->trail->points[i].x);
        k.pts[3 + 2 * i] = snap(c->trail->points[i].y);
      }
    } else {
      t_jgraphics_pathelem* e = nullptr;
      // The curve is read back from the path the cord built, as element 1 with its two control
      // points and its end, so that both benchmarks draw the same shape. The element array belongs
      // to this code and is freed below.
      long n = jgraphics_path_getpathelems(jpatchline_getpath(c), &e);
      if (n >= 2) {
        const float v[6] = {e[1].x1, e[1].y1, e[1].x2, e[1].y2, e[1].x3, e[1].y3};
        std::copy(v, v + 6, k.curve);
      }
      sysmem_freeptr(e);
    }
    known.push_back(k);
  }
  t_jgraphics* g = jgraphics_create(nullptr);
  // Holds one live copy for each cord: every round destroys the copy of the round before and
  // stores the new one, and the loop after the timing destroys the last set.
  std::vector<t_jpath*> kept(known.size(), nullptr);
  double sink = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < known.size(); ++i) {
      const Known& k = known[i];
      jgraphics_new_path(g);
      jgraphics_move_to(g, k.pts[0], k.pts[1]);
      if (mids) {
        for (int j = 1; j < 4; ++j) jgraphics_line_to(g, k.pts[2 * j], k.pts[2 * j + 1]);
      } else {
        jgraphics_curve_to(g, k.curve[0], k.curve[1], k.curve[2], k.curve[3], k.curve[4],
                           k.curve[5]);
      }
      jgraphics_path_roundcorners(g, 15.0);
      double x1, y1, x2, y2;
      jgraphics_fill_extents(g, &x1, &y1, &x2, &y2);
      sink += x2 - x1;
      jgraphics_path_destroy(kept[i]);
      kept[i] = jgraphics_copy_path(g);
    }
  }
  benchmark::DoNotOptimize(sink);
  for (t_jpath* p : kept) jgraphics_path_destroy(p);
  jgraphics_destroy(g);
  state.SetItemsProcessed(state.iterations() * long(known.size()));
}
BENCHMARK(BM_CordPathDirect)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- painting ----

object* g_view = nullptr;
// The view_graphics service is a bare function pointer with no room for state, so the view and its
// context are kept in globals that Canvas sets and clears.
t_jgraphics* g_view_context = nullptr;
t_jgraphics* view_graphics(object* v) {
  return v == g_view ? g_view_context : nullptr;
}

// The members are initialised in the order they are declared: g needs the surface, and saved must
// read the service before the constructor body replaces it. Keep one Canvas alive at a time, since
// the destructor clears the shared context.
struct Canvas {
  t_jsurface* surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 1024, 1024);
  t_jgraphics* g = jgraphics_create(surface);
  t_jgraphics* (*saved)(object*) = zub::patcher::view_services().view_graphics;
  Canvas() {
    // The view object is made by the first Canvas and reused by the later ones, so its class is
    // registered once.
    if (!g_view) {
      zubclass* c = class_new("cordbenchview", nullptr, nullptr, long(sizeof(object)), nullptr, 0);
      class_register(gensym("nobox"), c);
      g_view = static_cast<object*>(object_alloc(c));
    }
    g_view_context = g;
    zub::patcher::view_services().view_graphics = &view_graphics;
    // Every cord of the field lies on the surface.
    jgraphics_scale(g, 1024.0 / 12000.0, 1024.0 / 20000.0);
  }
  ~Canvas() {
    // Put back before the context is destroyed, so that the service no longer leads to it.
    zub::patcher::view_services().view_graphics = saved;
    g_view_context = nullptr;
    jgraphics_destroy(g);
    jgraphics_surface_destroy(surface);
  }
};

void BM_CordPaint(benchmark::State& state) {
  CordField f(10000, 0);
  Canvas canvas;
  // Asks for each path ahead of the timing, so that building it is not counted as painting.
  for (t_jpatchline* c : f.cords) jpatchline_getpath(c);
  for (auto _ : state)
    for (t_jpatchline* c : f.cords) jpatchline_paint(c, g_view, 0, nullptr);
  state.SetItemsProcessed(state.iterations() * long(f.cords.size()));
}
BENCHMARK(BM_CordPaint)->Unit(benchmark::kMillisecond);

// The band of each path filled and its edge stroked, with the cords' colours and widths.
void BM_CordPaintDirect(benchmark::State& state) {
  CordField f(10000, 0);
  Canvas canvas;
  std::vector<t_jpath*> paths;
  for (t_jpatchline* c : f.cords) paths.push_back(jpatchline_getpath(c));
  const t_jrgba color = zub::patcher::cord_stylecolor(f.p);
  const t_jrgba edge = jgraphics_jrgba_contrasting(&color, 0.3);
  t_jgraphics* g = canvas.g;
  for (auto _ : state) {
    for (t_jpath* path : paths) {
      jgraphics_set_line_width(g, 1.0);
      // The band is a new path, made and destroyed for each cord in each round, as part of the
      // measured work. The paths it is made from stay with their cords and are not destroyed here.
      t_jpath* band = jgraphics_path_createstroked(path, 2.0, 0, 1);
      jgraphics_new_path(g);
      jgraphics_append_path(g, band);
      jgraphics_set_source_jrgba(g, &color);
      // Keeps the band as the current path, which the stroke below then outlines; a plain fill
      // would clear it.
      jgraphics_fill_preserve(g);
      jgraphics_set_source_jrgba(g, &edge);
      jgraphics_set_line_width(g, 0.5);
      jgraphics_stroke(g);
      jgraphics_path_destroy(band);
    }
  }
  state.SetItemsProcessed(state.iterations() * long(paths.size()));
}
BENCHMARK(BM_CordPaintDirect)->Unit(benchmark::kMillisecond);

// ---- routing ----

// Boxes 50 × 20 every 100 × 60, 40 columns; the cord runs from the first box to the last.
struct Grid {
  t_jpatcher* p;
  std::vector<t_jbox*> boxes;
  t_jpatchline* cord;
  // With 1,000 boxes the last one is at (39 * 100, 24 * 60) = (3900, 1440), with 2,000 at (3900,
  // 2940), so the cord has to cross the whole grid diagonally.
  explicit Grid(long n) : p(cords_new_patcher()) {
    for (long i = 0; i < n; ++i)
      boxes.push_back(add_box(p, double(i % 40) * 100, double(i / 40) * 60));
    cord = jpatcher_doconnectobj(p, boxes.front(), 0, boxes.back(), 0);
  }
  ~Grid() { object_free(p); }
};

void BM_RouteGrid(benchmark::State& state) {
  Grid grid(state.range(0));
  long failed = 0;
  // The fallbacks counter adds up the nonzero results of all the rounds, whereas midpoints
  // describes only the trail left by the last round.
  for (auto _ : state) failed += jpatchline_route(grid.cord) != 0 ? 1 : 0;
  state.counters["fallbacks"] = double(failed);
  state.counters["midpoints"] = double(grid.cord->trail ? grid.cord->trail->count : 0);
}
BENCHMARK(BM_RouteGrid)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// A plain A* search over the same cells and costs: a dense table of each cell's cost factor
// (50 on a box, 2 beside one, 10 off the canvas), a priority queue of (f, newest first), and
// tables of path costs and closed cells.
long plain_route(const std::vector<t_jbox*>& boxes, t_jbox* src, t_jbox* dst, double sx, double sy,
                 double ex, double ey) {
  int32_t minx = 0, miny = 0, maxx = 0, maxy = 0;
  for (t_jbox* b : boxes) {
    const t_rect& r = b->b_patching_rect;
    maxx = std::max(maxx, int32_t(r.x + r.width) + 40);
    maxy = std::max(maxy, int32_t(r.y + r.height) + 40);
  }
  // Cells are 3 units wide and high, from the origin to 40 units past the furthest box edges. For
  // 1,000 boxes maxx is 3990 and maxy 1500, giving 1331 columns and 501 rows.
  const int32_t cols = (maxx - minx) / 3 + 1, rows = (maxy - miny) / 3 + 1;
  std::vector<uint8_t> factor(size_t(cols) * size_t(rows), 1);
  // Raises the cells that overlap the rectangle to at least f. The index range is slightly
  // generous and the inner test trims it: for x = 100, w = 50 it runs from 32 to 49, and cell 32,
  // covering 96 to 99, is dropped.
  auto stamp = [&](int32_t x, int32_t y, int32_t w, int32_t h, uint8_t f) {
    if (w <= 0 || h <= 0) return;
    const int32_t c0 = std::max(0, (x - 2) / 3), c1 = std::min(cols - 1, (x + w - 1) / 3);
    const int32_t r0 = std::max(0, (y - 2) / 3), r1 = std::min(rows - 1, (y + h - 1) / 3);
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c) {
        const int64_t px = int64_t(c) * 3, py = int64_t(r) * 3;
        if (x < px + 3 && px < x + w && y < py + 3 && py < y + h)
          factor[size_t(r) * size_t(cols) + size_t(c)] =
              std::max(factor[size_t(r) * size_t(cols) + size_t(c)], f);
      }
  };
  for (t_jbox* b : boxes) {
    const t_rect& r = b->b_patching_rect;
    const int32_t x = int32_t(r.x), y = int32_t(r.y), w = int32_t(r.width), h = int32_t(r.height);
    // A margin of 10 on each side turns a 50 × 20 box into a 70 × 40 area. Between the grid's
    // boxes this leaves lanes of factor 1, 30 units wide and 20 high. As stamp keeps the larger
    // factor, a neighbour's margin can't lower a box's 50.
    stamp(x - 10, y - 10, w + 20, h + 20, 2);
  }
  for (t_jbox* b : boxes) {
    const t_rect& r = b->b_patching_rect;
    stamp(int32_t(r.x), int32_t(r.y), int32_t(r.width), int32_t(r.height), 50);
  }
  (void)src;
  (void)dst;
  // The search isn't confined to the table, so the bounds are tested before indexing. Cells left
  // of or above the canvas cost 10, those past its right or bottom edge 1.
  auto cost_factor = [&](int32_t x, int32_t y) -> long {
    if (x < 0 || y < 0) return 10;
    if (x >= cols || y >= rows) return 1;
    return factor[size_t(y) * size_t(cols) + size_t(x)];
  };
  // The goal is one cell above the cord's end, as the start below is one cell under its beginning:
  // an end at y = 1440 gives row 480 - 1 = 479.
  const int32_t gx = int32_t(ex) / 3, gy = int32_t(ey) / 3 - 1;
  struct Entry {
    int32_t f;
    uint64_t serial;
    int32_t x, y, g, dir;
    // std::priority_queue pops its largest entry, so the order of f is reversed: 40 ranks above 60
    // and comes out first. On equal f the higher serial wins.
    bool operator<(const Entry& o) const { return f != o.f ? f > o.f : serial < o.serial; }
  };
  // The casts through uint32_t keep a negative x from spilling into the half that holds y: cell
  // (-1, 2) becomes 0x00000002FFFFFFFF. Negative cells do occur, since the search may leave the
  // canvas.
  auto key = [](int32_t x, int32_t y) { return (uint64_t(uint32_t(y)) << 32) | uint32_t(x); };
  std::priority_queue<Entry> open;
  std::unordered_map<uint64_t, int32_t> best;
  std::unordered_map<uint64_t, int32_t> closed;  // cell: direction reached by
  uint64_t serial = 0;
  const int32_t sxc = int32_t(sx) / 3, syc = int32_t(sy) / 3 + 1;
  // Grid distance times 10, the price of a straight step over free cells.
  auto h = [&](int32_t x, int32_t y) { return (std::abs(x - gx) + std::abs(y - gy)) * 10; };
  // Direction 0 equals none of the four in dirs, so the first step is charged as a turn whichever
  // way it goes.
  open.push({h(sxc, syc), ++serial, sxc, syc, 0, 0});
  const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0}, dirs[4] = {1, 3, 5, 7};
  while (!open.empty()) {
    const Entry e = open.top();
    open.pop();
    // A cell is pushed again whenever a cheaper way to it is found, so it may be queued several
    // times. The first pop closes it and the later ones are skipped here.
    if (!closed.emplace(key(e.x, e.y), e.dir).second) continue;
    if (e.x == gx && e.y == gy) return long(closed.size());
    for (int d = 0; d < 4; ++d) {
      const int32_t x = e.x + dx[d], y = e.y + dy[d];
      const uint64_t k = key(x, y);
      if (closed.count(k)) continue;
      int32_t g = e.g;
      // A straight step over free cells costs 10 and a turn 20; a turn beside a box costs 10 * 2 *
      // 2 = 40, a straight step on a box 500. Entering the goal is free, whatever its factor,
      // which matters because it lies close to the target box.
      if (!(x == gx && y == gy)) g += int32_t(10 * (dirs[d] != e.dir ? 2 : 1) * cost_factor(x, y));
      auto it = best.find(k);
      if (it != best.end() && g >= it->second) continue;
      best[k] = g;
      open.push({g + h(x, y), ++serial, x, y, g, dirs[d]});
    }
  }
  return -1;
}

void BM_RoutePlainAStar(benchmark::State& state) {
  Grid grid(state.range(0));
  double sx, sy, ex, ey;
  jpatchline_getstartpoint(grid.cord, &sx, &sy);
  jpatchline_getendpoint(grid.cord, &ex, &ey);
  long closed = 0;
  // Every call builds the cost table anew, so the stamping is part of the measured time. The end
  // points are read once, before it.
  for (auto _ : state)
    closed = plain_route(grid.boxes, grid.boxes.front(), grid.boxes.back(), sx, sy, ex, ey);
  state.counters["closed"] = double(closed);
}
BENCHMARK(BM_RoutePlainAStar)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- snapping ----

struct t_snapview {
  object ob;
};
// Shows an area larger than any BoxField used here: 20,000 boxes reach 8966 × 7980, so no box is
// dropped as invisible. plain_snap repeats this rectangle, and the two must stay equal for the
// comparison to hold.
void* snapview_visible(t_snapview*, t_rect* r) {
  if (r) *r = t_rect{0, 0, 30000, 30000};
  return nullptr;
}
object* snap_view() {
  // The initialiser of a static runs once, so the class is registered a single time and all
  // callers share one view.
  static object* v = [] {
    zubclass* c =
        class_new("cordbenchsnapview", nullptr, nullptr, long(sizeof(t_snapview)), nullptr, 0);
    class_addmethod(c, zub::direct_method<&snapview_visible>(), "getvisiblecanvasrect", ATYPE_CANT,
                    0);
    class_register(gensym("nobox"), c);
    return static_cast<object*>(object_alloc(c));
  }();
  return v;
}

struct BoxField {
  t_jpatcher* p = cords_new_patcher();
  std::vector<t_rect> rects;
  explicit BoxField(long n) {
    for (long i = 0; i < n; ++i) {
      t_jbox* b = add_box(p, double(i % 100) * 90, double(i / 100) * 40, 50 + double(i % 7), 20);
      // A copy taken at creation, which would not follow a box moved later.
      rects.push_back(b->b_patching_rect);
    }
  }
  ~BoxField() { object_free(p); }
};

// One field of each size, shared by the snapping benchmarks: they compare over the same boxes.
BoxField& box_field(long n) {
  static std::unordered_map<long, std::unique_ptr<BoxField>> fields;
  // The library may call a benchmark function several times while it settles the iteration count,
  // and keeping the fields spares rebuilding thousands of boxes each time. A new size gets an
  // empty entry, filled on the next line.
  std::unique_ptr<BoxField>& f = fields[n];
  if (!f) f = std::make_unique<BoxField>(n);
  return *f;
}

void BM_SnapToObject(benchmark::State& state) {
  BoxField& f = box_field(state.range(0));
  object* view = snap_view();
  long found = 0;
  for (auto _ : state) {
    // Set again in every round, because the call takes both by address and could change them.
    double x = 4503, y = 2010;
    found += jpatcher_snappointtoobject(f.p, view, &x, &y, 0, nullptr, 0, nullptr,
                                        JPATCHER_SNAP_RIGHT, 5) != nullptr;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SnapToObject)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMicrosecond);

// The same selection written as one plain loop: visible, right edge within 5 of x, the nearest
// of those. Over the boxes' own rectangles (the patcher's box list, as the snapping reads
// them), and over a packed copy of the rectangles, which no patcher keeps.
template <class Next>
long plain_snap(Next next) {
  const t_rect canvas{0, 0, 30000, 30000};
  const double x = 4503, y = 2010;
  long best = -1, i = 0;
  double bestd = 1e10;
  // next hands out one rectangle at a time and null at the end. i moves on after a skipped box
  // too, so best is a position in the full sequence.
  for (const t_rect* rp = next(); rp; rp = next(), ++i) {
    const t_rect& r = *rp;
    if (!(r.x < canvas.x + canvas.width && canvas.x < r.x + r.width &&
          r.y < canvas.y + canvas.height && canvas.y < r.y + r.height))
      continue;
    const double edge = r.x + r.width;
    // Tested before the distances, so most of the work ends here: a box at 4410 with width 56 has
    // its edge at 4466, outside 4498 to 4508.
    if (!(x - 5 <= edge && edge <= x + 5)) continue;
    // Each axis counts 0 while the point is within the box's span, otherwise the distance to the
    // nearer edge. A box from 4440 to 4500 and from 2040 to 2060 gives dx = 3, dy = 30 and a
    // squared distance of 909.
    const double dx = x >= r.x && x < edge ? 0 : std::min(std::fabs(x - r.x), std::fabs(x - edge));
    const double dy = y >= r.y && y < r.y + r.height
                          ? 0
                          : std::min(std::fabs(y - r.y), std::fabs(y - r.y - r.height));
    // The strict comparison keeps the earlier box when two are equally near.
    if (dx * dx + dy * dy < bestd) {
      bestd = dx * dx + dy * dy;
      best = i;
    }
  }
  return best;
}

void BM_SnapPlainLoop(benchmark::State& state) {
  BoxField& f = box_field(state.range(0));
  long found = 0;
  for (auto _ : state) {
    // Starts at the head again in each round; the lambda holds e by reference and advances it
    // after taking the rectangle.
    llelem* e = f.p->p_boxes->head;
    found += plain_snap([&e]() -> const t_rect* {
               if (!e) return nullptr;
               const t_rect* r = &static_cast<t_jbox*>(e->thing)->b_patching_rect;
               e = e->next;
               return r;
             }) >= 0;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SnapPlainLoop)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMicrosecond);

void BM_SnapPackedRects(benchmark::State& state) {
  BoxField& f = box_field(state.range(0));
  long found = 0;
  for (auto _ : state) {
    // The same rectangles in the same order, but side by side in memory, so the gap to
    // BM_SnapPlainLoop is the price of following the list and box pointers.
    size_t i = 0;
    found += plain_snap([&]() -> const t_rect* {
               return i < f.rects.size() ? &f.rects[i++] : nullptr;
             }) >= 0;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SnapPackedRects)->Arg(zub::bench::size(10000))->Arg(zub::bench::size(20000))->Unit(benchmark::kMicrosecond);

// ---- animation ----

void BM_AnimatorTick(benchmark::State& state) {
  CordField f(1000, 0);
  // The cords are set moving and the animator is fetched ahead of the timing, which leaves the
  // tick alone in the loop.
  for (t_jpatchline* c : f.cords) jpatchline_wiggle(c, 1.0e12);
  t_jpatcheranimator* a = jpatcheranimator_get(f.p);
  for (auto _ : state) jpatcheranimator_tick(a);
  state.SetItemsProcessed(state.iterations() * long(f.cords.size()));
}
BENCHMARK(BM_AnimatorTick)->Unit(benchmark::kMicrosecond);

void BM_NotifyChanged(benchmark::State& state) {
  // The same field size as in BM_AnimatorTick, with cords that aren't set moving, so the two rates
  // per cord can be set side by side.
  CordField f(1000, 0);
  for (auto _ : state)
    for (t_jpatchline* c : f.cords) jpatchline_notifychanged(c);
  state.SetItemsProcessed(state.iterations() * long(f.cords.size()));
}
BENCHMARK(BM_NotifyChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
