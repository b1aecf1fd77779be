// Editing gestures of the patcher component beside the plain work they stand for:
// - one drag step of a move of 1,000 and 2,000 selected boxes (toolkit drag events on the
//   pressed box component: offsets, the controller's rectangles, snapping, notices), beside
//   1,000 and 2,000 jpatchercontroller_setboxrect calls in one transaction;
// - aiming a cord among 10,000 and 20,000 boxes on each pointer move (the search for the inlet
//   the pointer aims at, the hover state it sets), beside a loop that only intersects the
//   boxes' rectangles with the 200-unit square around the pointer.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "bench/patcher/benchbox.h"
#include "bench/support/smoke.h"
#include "bench/ui/benchview.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/boxedits.h"
#include "patcher/boxgeom.h"
#include "patcher/patcherops.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace {

// Puts the patcher component and the editing controller in place for one benchmark and restores
// the shared tables afterwards. Declare it first, so that it is destroyed last, after the
// benchmark has freed its views and patchers.
struct GestureBench {
  // Both tables are copied before the body below installs anything, so the copies hold the earlier
  // state.
  GestureBench() : saved(zub::ui::view_parts()), editing(zub::patcher::editing_services()) {
    // One toolkit for the whole process; being a plain pointer, it is not torn down between
    // benchmarks.
    static auto* toolkit = new juce::ScopedJuceInitialiser_GUI;
    (void)toolkit;
    // Class registration is done once, however many of these objects are made.
    static bool classes = [] {
      zub::bench::register_benchbox("gbenchbox", 0);
      zub::ui::patcherview_initclass();
      zub::ui::patcherview_install_services();
      return true;
    }();
    (void)classes;
    // Unlike the classes, this is repeated for each object, because the previous destructor put
    // the old parts back.
    zub::ui::install_patchercomponent();
    // Patchers made here get an editing controller, as the program's do.
    jpatchercontroller_install();
  }
  ~GestureBench() {
    zub::ui::view_parts() = saved;
    zub::patcher::editing_services() = editing;
  }
  zub::ui::ViewParts saved;
  zub::patcher::EditingServices editing;
};

// Builds the event that component c would get with the pointer at canvas point (x, y) after a
// press at (dx, dy). Both points go from canvas to world and then to c's own coordinates. That is
// worked out afresh for each event, since a dragged box moves under the pointer.
juce::MouseEvent gb_event(zub::ui::PatcherComponent* pc, juce::Component* c, double x, double y,
                          double dx, double dy, bool down) {
  juce::Point<int> w, d;
  pc->canvasToWorld(x, y, &w.x, &w.y);
  pc->canvasToWorld(dx, dy, &d.x, &d.y);
  const juce::Point<float> at = c->getLocalPoint(pc->getWorldComponent(), w).toFloat();
  const juce::Point<float> from = c->getLocalPoint(pc->getWorldComponent(), d).toFloat();
  const juce::Time now = juce::Time::getCurrentTime();
  // A release is sent with no button held, a press or drag with the left one.
  const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
  return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0, 0, 0,
                          0, 0, c, c, now, from, now, 1, down);
}

// The patcher must have been made after the controller was installed, that is, while a
// GestureBench exists.
t_jpatchercontroller* gb_ctl(t_jpatcher* p) {
  return reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(p));
}

// Clears the view's lock so that the gestures edit, and gives the component a size, since no
// window does so here. A null view is passed on as null.
t_patcherview* gb_unlocked_view(t_jpatcher* p) {
  t_patcherview* v = zub::bench::windowless_view(p);
  if (v) v->v_locked = 0;
  if (v && v->v_patchercomponent) v->v_patchercomponent->setBounds(0, 0, 800, 600);
  return v;
}

void BM_Gesture_MoveStepOfSelectedBoxes(benchmark::State& state) {
  GestureBench real;
  const long n = zub::bench::size(state.range(0), 10);
  t_jpatcher* p = zub::bench::grid_patcher("gbenchbox", n);
  t_patcherview* v = gb_unlocked_view(p);
  auto* pc = dynamic_cast<zub::ui::PatcherComponent*>(v->v_patchercomponent);
  // Selects the boxes to drag; the count check after the first drag confirms that all n of them
  // take part.
  pc->selectWithin(true, false, nullptr, false);
  // The middle of a box (its body, away from its inlets and outlets) that no cord crosses.
  zub::ui::BoxComponent* bc = nullptr;
  double x0 = 0, y0 = 0;
  const auto& cords = pc->patchlineComponents();
  // Stops at the first box whose centre is clear of cords and which has a component. x0 and y0
  // then still hold that centre: a box at x 20 and 50 wide gives 45.
  for (llelem* e = p->p_boxes->head; e && !bc; e = e->next) {
    auto* b = static_cast<t_jbox*>(e->thing);
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    x0 = r.x + r.width / 2;
    y0 = r.y + r.height / 2;
    juce::Point<int> w;
    pc->canvasToWorld(x0, y0, &w.x, &w.y);
    if (!zub::ui::patchline_find_at(cords.data(), cords.size(), w)) bc = pc->boxComponentOf(b);
  }
  bc->mouseDown(gb_event(pc, bc, x0, y0, x0, y0, true));
  // The first drag is made before the clock starts, so the loop measures steps of a move already
  // under way. It also fills currentBoxes, which is checked next.
  bc->mouseDrag(gb_event(pc, bc, x0 + 20, y0 + 10, x0, y0, true));
  if (pc->currentBoxes().size() != size_t(n))
    state.SkipWithError(("the drag moves " + std::to_string(pc->currentBoxes().size()) + " boxes").c_str());
  int step = 0;
  for (auto _ : state) {
    ++step;
    // Offsets cycle through 20, 23 and so on up to 41, then back to 20. Two steps in a row never
    // share one, so each step really moves the boxes. They count from the press point and do not
    // add up.
    const double off = 20 + (step & 7) * 3;
    bc->mouseDrag(gb_event(pc, bc, x0 + off, y0 + off, x0, y0, true));
  }
  // Ends the gesture before the view and patcher are freed.
  bc->mouseUp(gb_event(pc, bc, x0 + 20, y0 + 20, x0, y0, false));
  state.SetItemsProcessed(state.iterations() * n);
  // The view goes before the patcher it shows.
  object_free(v);
  object_free(p);
}
BENCHMARK(BM_Gesture_MoveStepOfSelectedBoxes)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_Controller_SetBoxRectInOneTransaction(benchmark::State& state) {
  GestureBench real;
  const long n = zub::bench::size(state.range(0), 10);
  t_jpatcher* p = zub::bench::grid_patcher("gbenchbox", n);
  t_patcherview* v = gb_unlocked_view(p);
  t_jpatchercontroller* ctl = gb_ctl(p);
  std::vector<atom> boxes;
  std::vector<t_rect> rects;
  // The rectangles are read once, before anything moves. Each step offsets these originals, so the
  // boxes do not drift however many iterations run.
  for (llelem* e = p->p_boxes->head; e; e = e->next) {
    atom a;
    atom_setobj(&a, e->thing);
    boxes.push_back(a);
    t_rect r{};
    jbox_get_patching_rect(static_cast<t_jbox*>(e->thing), &r);
    rects.push_back(r);
  }
  symbol* rectname = gensym("patching_rect");
  // A single transaction spans the whole loop, so opening and closing it is not counted in any
  // step.
  jpatchercontroller_begintransaction(ctl, "Move boxes");
  int step = 0;
  for (auto _ : state) {
    ++step;
    // The same offsets as in the drag benchmark, so both move the boxes by equal amounts.
    const double off = 20 + (step & 7) * 3;
    for (size_t i = 0; i < boxes.size(); ++i) {
      t_rect r{rects[i].x + off, rects[i].y + off, rects[i].width, rects[i].height};
      jpatchercontroller_setboxrect(ctl, 0, &boxes[i], rectname, &r);
    }
  }
  jpatchercontroller_endtransaction(ctl);
  state.SetItemsProcessed(state.iterations() * n);
  object_free(v);
  object_free(p);
}
BENCHMARK(BM_Controller_SetBoxRectInOneTransaction)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

void BM_Gesture_AimCordAmongBoxes(benchmark::State& state) {
  GestureBench real;
  const long n = zub::bench::size(state.range(0), 10);
  t_jpatcher* p = zub::bench::grid_patcher("gbenchbox", n);
  t_patcherview* v = gb_unlocked_view(p);
  auto* pc = dynamic_cast<zub::ui::PatcherComponent*>(v->v_patchercomponent);
  auto* first = reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(p));
  // Starts a cord at the first box; without a pending cord there would be nothing to aim.
  pc->startConnecting(first, 0, true);
  int step = 0;
  for (auto _ : state) {
    ++step;
    // x runs from 300 to 405 in steps of 7 and y from 400 to 477 in steps of 11. The pointer
    // changes place on each call and repeats after 16.
    pc->updateHighlightedInletOrOutlet(300 + (step & 15) * 7, 400 + (step & 7) * 11);
  }
  // Drops the pending cord while its view and box still exist.
  pc->abandonPendingLine(true);
  state.SetItemsProcessed(state.iterations() * n);
  object_free(v);
  object_free(p);
}
BENCHMARK(BM_Gesture_AimCordAmongBoxes)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_Loop_IntersectBoxesWithSquare(benchmark::State& state) {
  GestureBench real;
  const long n = zub::bench::size(state.range(0), 10);
  t_jpatcher* p = zub::bench::grid_patcher("gbenchbox", n);
  int step = 0;
  for (auto _ : state) {
    ++step;
    // Follows the same pointer path as the aiming benchmark; step 1 is (307, 411).
    const double px = 300 + (step & 15) * 7, py = 400 + (step & 7) * 11;
    std::vector<atom> near;
    for (llelem* e = p->p_boxes->head; e; e = e->next) {
      auto* b = static_cast<t_jbox*>(e->thing);
      // Reads the rectangle in place, without an accessor call, to keep the loop as cheap as it
      // can be.
      const t_rect& r = b->b_patching_rect;
      // Strict comparisons, so a box that only touches the square is left out. At px = 307 the
      // square starts at 207, and a box ending exactly there does not count.
      if (r.x < px + 100 && r.x + r.width > px - 100 && r.y < py + 100 && r.y + r.height > py - 100) {
        atom a;
        atom_setobj(&a, b);
        near.push_back(a);
      }
    }
    benchmark::DoNotOptimize(near.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  object_free(p);
}
BENCHMARK(BM_Loop_IntersectBoxesWithSquare)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
