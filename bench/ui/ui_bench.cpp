// The patcher view and the popups next to what they stand on:
// - canvas points to world pixels beside the toolkit's transformPoint and lrint (10^6 points);
// - zooming 10,000 and 20,000 zoomable components beside setBounds on as many plain ones, with
//   the same rectangles;
// - a box notice of the first row of the view's table beside one of the last;
// - the first build of a view's components over 10,000 and 20,000 boxes and cords beside a walk
//   of the same boxes and cords calling an empty function;
// - a file drag of 1,000 files asked about the first time (its items made) and again.
// The view's components are a component that does nothing (quiet_part.h), so that the view's own
// work is what is timed.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/patcher/benchbox.h"
#include "bench/patcher/benchdoc.h"
#include "bench/support/jsontext.h"
#include "bench/ui/benchview.h"
#include "bench/ui/quiet_part.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/box.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "tests/ui/drop_host.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/zoom.h"
#include "ui/popups/droptarget.h"
#include "ui/popups/jdrag.h"

namespace {

using zub::ui::ZoomableComponent;
using zub::ui::ZoomController;

// ---- canvas to world ----

constexpr int kPoints = 1000000;

// The fixed seed gives both point benchmarks the same 4,096 points, so their times differ by the
// conversion and not by the input.
std::vector<std::pair<double, double>> canvas_points() {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> d(-5000, 5000);
  std::vector<std::pair<double, double>> p(4096);
  for (auto& q : p) q = {d(gen), d(gen)};
  return p;
}

// Kept out of line so that each point costs a real call and the compiler can't fold the transform
// into the timing loop. The origin is added after rounding, as a whole number of pixels.
__attribute__((noinline)) void transform_and_round(const juce::AffineTransform& t, double x,
                                                   double y, int* wx, int* wy) {
  // transformPoint writes its result back into its arguments. x and y are copies here, so the
  // shared points stay as they were for the next pass.
  t.transformPoint(x, y);
  *wx = int(std::lrint(x)) + ZoomController::kOrigin;
  *wy = int(std::lrint(y)) + ZoomController::kOrigin;
}

void BM_Zoom_TransformPointLrint(benchmark::State& state) {
  const auto points = canvas_points();
  const juce::AffineTransform t = juce::AffineTransform::scale(1.37f, 1.37f);
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < kPoints; ++i) {
      // The mask stands in for a modulo and works because the table holds 4,096 entries, a power
      // of two: i = 4097 reads point 1. Changing the table's size in canvas_points means changing
      // the mask here and in BM_Zoom_CanvasToWorld.
      const auto& p = points[size_t(i) & 4095];
      int x = 0, y = 0;
      transform_and_round(t, p.first, p.second, &x, &y);
      sum += x + y;
    }
    // The sum is handed over as used; otherwise the conversions would have no visible result and
    // the loop could be dropped.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Zoom_TransformPointLrint)->Unit(benchmark::kMillisecond);

void BM_Zoom_CanvasToWorld(benchmark::State& state) {
  const auto points = canvas_points();
  // The controller gets no components, since only its arithmetic is timed. The factor is set once
  // before the loop and matches the 1.37 scale of BM_Zoom_TransformPointLrint.
  ZoomController zoom(nullptr, nullptr);
  zoom.ZoomTo(1.37);
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < kPoints; ++i) {
      const auto& p = points[size_t(i) & 4095];
      int x = 0, y = 0;
      zoom.canvasToWorld(p.first, p.second, &x, &y);
      sum += x + y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Zoom_CanvasToWorld)->Unit(benchmark::kMillisecond);

// ---- zooming components ----

class CanvasBox : public ZoomableComponent {
 public:
  CanvasBox(ZoomController* z, double x, double y) : ZoomableComponent(z), x_(x), y_(y) {}
  // Answers in canvas units, whatever the zoom. BM_Zoom_SetBoundsPlain repeats the 40 by 20 size
  // by hand, so the two have to change together for the rectangles to stay equal.
  void getBoundsCanvasRelative(double* x, double* y, double* w, double* h) override {
    *x = x_;
    *y = y_;
    *w = 40;
    *h = 20;
  }

 private:
  double x_, y_;
};

// Boxes lie in rows of 100, with columns 50 apart and rows 30 apart. Box 250 has column 50 and row
// 2, so it sits at x 2500, y 60. As a box is 40 by 20, neighbours keep a gap of 10 both ways.
double grid_x(long i) { return 50.0 * double(i % 100); }
// The division is done on whole numbers before the conversion, so boxes 200 to 299 all get row 2.
double grid_y(long i) { return 30.0 * double(i / 100); }

void BM_Zoom_ZoomToComponents(benchmark::State& state) {
  zub::bench::gui_toolkit();
  const long n = state.range(0);
  juce::Component world;
  ZoomController zoom(&world, &world);
  // addChildComponent leaves the boxes invisible, so no painting gets mixed into the zoom times.
  for (long i = 0; i < n; ++i) world.addChildComponent(new CanvasBox(&zoom, grid_x(i), grid_y(i)));
  bool flip = false;
  for (auto _ : state) {
    // The factor goes 1.5, 1.0, 1.5 and so on, so no pass after the first asks for the factor
    // already set.
    zoom.ZoomTo(flip ? 1.0 : 1.5);
    flip = !flip;
  }
  // A juce::Component doesn't delete its children when it is destroyed, so they are deleted here,
  // while the controller they were given still exists.
  world.deleteAllChildren();
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Zoom_ZoomToComponents)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_Zoom_SetBoundsPlain(benchmark::State& state) {
  zub::bench::gui_toolkit();
  const long n = state.range(0);
  juce::Component world;
  // The rectangles the zoomable boxes take at the two factors.
  ZoomController one(nullptr, nullptr), half(nullptr, nullptr);
  one.ZoomTo(1.0);
  half.ZoomTo(1.5);
  std::vector<juce::Rectangle<int>> at1, at15;
  for (long i = 0; i < n; ++i) {
    world.addChildComponent(new juce::Component());
    int x0, y0, x1, y1;
    // Both corners are converted and the size is taken as their difference, so any constant offset
    // cancels out. For box 1 at factor 1.5, canvas x 50 and 90 become 75 and 135 plus the offset,
    // a width of 60.
    one.canvasToWorld(grid_x(i), grid_y(i), &x0, &y0);
    one.canvasToWorld(grid_x(i) + 40, grid_y(i) + 20, &x1, &y1);
    at1.emplace_back(x0, y0, x1 - x0, y1 - y0);
    half.canvasToWorld(grid_x(i), grid_y(i), &x0, &y0);
    half.canvasToWorld(grid_x(i) + 40, grid_y(i) + 20, &x1, &y1);
    at15.emplace_back(x0, y0, x1 - x0, y1 - y0);
  }
  bool flip = false;
  for (auto _ : state) {
    // Starts with the 1.5 rectangles, in the same order as BM_Zoom_ZoomToComponents. Alternating
    // matters because setBounds does little when nothing changes; even box 0, whose corner stays
    // put, goes from 40 by 20 to 60 by 30.
    const auto& r = flip ? at1 : at15;
    // Children were added in index order, so child i is the one that rectangle i was computed for.
    for (long i = 0; i < n; ++i) world.getChildComponent(int(i))->setBounds(r[size_t(i)]);
    flip = !flip;
  }
  world.deleteAllChildren();
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Zoom_SetBoundsPlain)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// ---- views over quiet components ----

zub::bench::QuietPart* g_last_part = nullptr;

// Each benchmark that needs views calls this first, and the flag makes the class registration run
// once per process. The replaced component factory stays in place afterwards.
void init_views() {
  static bool done = false;
  if (done) return;
  done = true;
  zub::bench::register_benchbox("uibenchbox", 0);
  zub::ui::patcherview_initclass();
  zub::ui::view_parts().patchercomponent_new = [](t_jpatcher*, t_patcherview*) -> zub::ui::PatcherPart* {
    g_last_part = new zub::bench::QuietPart();
    return g_last_part;
  };
}

t_jpatcher* patcher_of(long n) { return zub::bench::grid_patcher("uibenchbox", n); }
t_patcherview* view_of(t_jpatcher* p) { return zub::bench::windowless_view(p); }

constexpr int kNotices = 1000;

void box_notices(benchmark::State& state, const char* change) {
  init_views();
  t_jpatcher* p = patcher_of(1);
  t_patcherview* v = view_of(p);
  atom a[2];
  // The notice carries two arguments: the name of what changed, then the box it changed on. They
  // and the message symbol are made before the loop, so symbol lookup by string isn't timed.
  atom_setsym(&a[0], gensym(change));
  atom_setobj(&a[1], jpatcher_get_firstobject(p));
  symbol* boxnotify = gensym("boxnotify");
  for (auto _ : state)
    for (int i = 0; i < kNotices; ++i) object_method_typed(v, boxnotify, 2, a, nullptr);
  state.SetItemsProcessed(state.iterations() * kNotices);
  object_free(p);
}

// This and the next benchmark differ only in the attribute name. If the rows of the view's table
// are reordered, the names here must follow, or first and last no longer hold.
void BM_Notice_BoxFirstRow(benchmark::State& state) { box_notices(state, "patching_rect"); }
BENCHMARK(BM_Notice_BoxFirstRow)->Unit(benchmark::kMicrosecond);
void BM_Notice_BoxLastRow(benchmark::State& state) { box_notices(state, "editonclick"); }
BENCHMARK(BM_Notice_BoxLastRow)->Unit(benchmark::kMicrosecond);

// Out of line and marked as using its argument, so the walk below really loads each element and
// makes each call.
__attribute__((noinline)) void visit(void* thing) { benchmark::DoNotOptimize(thing); }

void BM_View_FirstBuild(benchmark::State& state) {
  init_views();
  t_jpatcher* p = patcher_of(state.range(0));
  t_patcherview* v = view_of(p);
  for (auto _ : state) zub::ui::patcherview_init(v);
  // The factor 2 counts a cord for each box: an argument of 10,000 is reported as 20,000 items per
  // iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
  object_free(p);
}
BENCHMARK(BM_View_FirstBuild)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Follows the patcher's box list and then its cord list, with one call per element. No view is
// made, which leaves only the cost of reaching the elements.
void BM_View_WalkWithEmptyCall(benchmark::State& state) {
  init_views();
  t_jpatcher* p = patcher_of(state.range(0));
  for (auto _ : state) {
    for (llelem* e = p->p_boxes->head; e; e = e->next) visit(e->thing);
    for (llelem* e = p->p_lines->head; e; e = e->next) visit(e->thing);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
  object_free(p);
}
BENCHMARK(BM_View_WalkWithEmptyCall)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// ---- file drags ----

struct t_benchreceiver {
  object ob;
};
// Accepts whatever is dragged and adds one "take" entry without looking at the files, so the
// receiver itself adds little to the time.
long br_accepts(t_benchreceiver*, t_jdrag* d, void*) {
  jdrag_add(d, nullptr, gensym("take"), "Take %s", nullptr);
  return 1;
}

// 1,000 files that exist, in a folder of their own (removed at exit).
struct DroppedFiles {
  DroppedFiles() {
    char pattern[] = "/tmp/zub-uibench-XXXXXX";
    // mkdtemp fills in the X's in place, which is why the pattern is a writable array. On failure
    // it returns null, the folder stays empty, the loop below doesn't run and the file list is
    // empty.
    if (const char* made = mkdtemp(pattern)) folder = made;
    for (int i = 0; !folder.empty() && i < 1000; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/file%04d.txt", i);
      files.push_back(folder + name);
      // The temporary stream is closed at the end of the statement, so each file is on disk with
      // its one byte before the next is made.
      std::ofstream(files.back()) << "x";
    }
  }
  ~DroppedFiles() {
    // With an error code passed, remove_all reports a failure instead of throwing, which a
    // destructor must not do.
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  std::vector<std::string> files;
};

const std::vector<std::string>& dropped_files() {
  // Made on the first call and shared by both drag benchmarks, so creating the files is paid for
  // once. Its destructor runs at process exit.
  static const DroppedFiles dropped;
  return dropped.files;
}

object* bench_receiver() {
  // The class and its single object are made on the first call and kept for the process, so both
  // benchmarks ask the same receiver.
  static object* r = [] {
    jdrag_initclass();
    zubclass* c =
        class_new("benchreceiver", nullptr, nullptr, long(sizeof(t_benchreceiver)), nullptr, 0);
    zub::add_direct<&br_accepts>(c, "acceptsdrag");
    return static_cast<object*>(object_alloc(c));
  }();
  return r;
}

void BM_FileDrag_FirstInterest(benchmark::State& state) {
  const auto& files = dropped_files();
  zub::test::DropHostDouble host;
  host.receiver = bench_receiver();
  zub::ui::DropTargetCore core(host);
  for (auto _ : state) {
    jdrag_new();  // a new drag: the files' record is made again
    benchmark::DoNotOptimize(core.isInterestedInFileDrag(files));
  }
  // Begins another drag so that the record of these files isn't left for the benchmark that runs
  // next.
  jdrag_new();
}
BENCHMARK(BM_FileDrag_FirstInterest)->Unit(benchmark::kMicrosecond);

void BM_FileDrag_RepeatedInterest(benchmark::State& state) {
  const auto& files = dropped_files();
  zub::test::DropHostDouble host;
  host.receiver = bench_receiver();
  zub::ui::DropTargetCore core(host);
  jdrag_new();
  // One ask outside the timing makes the record. The loop then starts no new drag, so it times
  // only the repeated asks.
  core.isInterestedInFileDrag(files);
  for (auto _ : state) benchmark::DoNotOptimize(core.isInterestedInFileDrag(files));
  jdrag_new();
}
BENCHMARK(BM_FileDrag_RepeatedInterest)->Unit(benchmark::kMicrosecond);

}  // namespace
