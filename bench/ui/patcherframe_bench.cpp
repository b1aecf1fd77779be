// The patcher frame and the scaling frame beside the plain work they stand for:
// - `layout` of a frame holding four toolbar stand-ins and three shown bars, beside setting the
//   same bounds on the same components directly;
// - one drag step of the scaling frame's right-middle handle over 1,000 and 2,000 selected boxes
//   (compare with BM_Controller_SetBoxRectInOneTransaction of gestures_bench.cpp, same sizes);
// - a zoom change of a view holding 100 boxes that each show a contained view, beside 100
//   ZoomTo calls on the contained views' zoom controllers alone.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/patcher/benchbox.h"
#include "bench/support/smoke.h"
#include "bench/ui/benchview.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/bpatcher.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "patcher/undocontroller.h"
#include "ui/boxview/jboxview.h"
#include "ui/patchercomponent/boxscaling.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherframe/patcherframe.h"
#include "ui/patcherview/patcherview.h"

namespace {

// Puts the real patcher component and patcher controller in place for one benchmark and restores
// the saved service tables afterwards. Each benchmark here declares it ahead of its fixture.
// Locals are destroyed in reverse order, so the fixture's views and patchers are freed while the
// real parts are still installed.
struct FrameBench {
  FrameBench() : saved(zub::ui::view_parts()), editing(zub::patcher::editing_services()) {
    zub::bench::gui_toolkit();
    // Class registration runs once per process, on the first construction. The two installs
    // further down stay outside this block because each destructor puts the old tables back, so
    // the next benchmark has to install them again.
    static bool classes = [] {
      zub::bench::register_benchbox("fbenchbox", 0);
      zub::ui::patcherview_initclass();
      zub::ui::patcherview_install_services();
      return true;
    }();
    (void)classes;
    zub::ui::install_patchercomponent();
    jpatchercontroller_install();
  }
  ~FrameBench() {
    zub::ui::view_parts() = saved;
    zub::patcher::editing_services() = editing;
  }
  zub::ui::ViewParts saved;
  zub::patcher::EditingServices editing;
};

// A component with one visible child that stands in for a toolbar or a bar. A 0 in one dimension
// leaves that extent for the frame to set: {0, 24} is a strip 24 high of open width.
struct FrameStandIn : juce::Component {
  FrameStandIn(int w, int h) {
    setSize(w, h);
    addAndMakeVisible(item);
  }
  juce::Component item;
};

struct FrameFixture {
  FrameFixture() {
    p = zub::bench::grid_patcher("fbenchbox", 4);
    v = zub::bench::windowless_view(p);
    frame = std::make_unique<zub::ui::PatcherFrameComponent>(v);
    frame->setToolbarMode(1, false);
    for (int pos = 0; pos < 4; ++pos) frame->setToolbarComponent(pos, &toolbars[pos]);
    for (int i = 0; i < 3; ++i) {
      frame->setBarComponent(zub::ui::PatcherFrameComponent::Bar(i), &bars[i]);
      frame->barContainer(zub::ui::PatcherFrameComponent::Bar(i)).animateBar(true, 0);
    }
    // Bounds are set last, once the toolbars and bars are in, so the timed loops start from a
    // complete 800 by 600 layout.
    frame->setBounds(0, 0, 800, 600);
  }
  ~FrameFixture() {
    for (int pos = 0; pos < 4; ++pos) frame->setToolbarComponent(pos, nullptr);
    for (int i = 0; i < 3; ++i)
      frame->setBarComponent(zub::ui::PatcherFrameComponent::Bar(i), nullptr);
    frame.reset();
    object_free(v);
    object_free(p);
  }
  t_jpatcher* p = nullptr;
  t_patcherview* v = nullptr;
  FrameStandIn toolbars[4] = {{0, 24}, {0, 30}, {20, 0}, {26, 0}};
  FrameStandIn bars[3] = {{0, 22}, {0, 24}, {0, 26}};
  std::unique_ptr<zub::ui::PatcherFrameComponent> frame;
};

void BM_Frame_Layout(benchmark::State& state) {
  FrameBench real;
  FrameFixture f;
  int step = 0;
  for (auto _ : state) {
    // A new size each time, so that every component really moves.
    ++step;
    // Width cycles through 800 to 807 and height through 600 to 603. Two steps in a row always
    // differ, even at the wrap: step 7 gives 807 by 603 and step 8 gives 800 by 600.
    f.frame->setSize(800 + (step & 7), 600 + (step & 3));
  }
}
BENCHMARK(BM_Frame_Layout);

void BM_Frame_SameBoundsDirectly(benchmark::State& state) {
  FrameBench real;
  FrameFixture f;
  juce::Component* main = f.frame->getMainComponent();
  auto& fc = f.frame->focusContainer();
  int step = 0;
  for (auto _ : state) {
    ++step;
    const int W = 800 + (step & 7), H = 600 + (step & 3);
    // What the layout works out for these stand-ins, set without working it out.
    f.frame->juce::Component::setBounds(0, 0, W, H);
    fc.setBounds(0, 0, W, H);
    const int L = 20, R = 26, T = 30, B = 24, TB = 22 + 24 + 26;
    // For W 801 and H 601 this gives x 20, y 102, width 755 and height 475. The bottom toolbar
    // then starts at 577 and ends at 601, and the right one starts at 775 and ends at 801.
    const juce::Rectangle<int> M(L, T + TB, W - L - R, H - T - TB - B);
    main->setBounds(M);
    f.toolbars[0].setBounds(0, M.getBottom(), W, B);
    f.toolbars[1].setBounds(0, 0, W, T);
    f.toolbars[2].setBounds(0, 0, L, H);
    f.toolbars[3].setBounds(M.getRight(), 0, R, H);
    // The bars stack downwards from the top toolbar. With heights 22, 24 and 26 they start at 30,
    // 52 and 76 and end at 102, the top of the main area.
    int above = T;
    for (int i = 0; i < 3; ++i) {
      auto& c = f.frame->barContainer(zub::ui::PatcherFrameComponent::Bar(i));
      c.setBounds(L, above, M.getWidth(), c.getHeight());
      above += c.getHeight();
    }
  }
}
BENCHMARK(BM_Frame_SameBoundsDirectly);

void BM_Scaling_StepOfSelectedBoxes(benchmark::State& state) {
  FrameBench real;
  const long n = zub::bench::size(state.range(0), 10);
  t_jpatcher* p = zub::bench::grid_patcher("fbenchbox", n);
  t_patcherview* v = zub::bench::windowless_view(p);
  // The view is unlocked before boxes are selected and the scaling frame is asked for.
  v->v_locked = 0;
  auto* pc = dynamic_cast<zub::ui::PatcherComponent*>(v->v_patchercomponent);
  pc->setBounds(0, 0, 800, 600);
  pc->selectWithin(true, false, nullptr, false);
  pc->menu_scale();
  zub::ui::BoxScalingComponent* c = pc->getBoxScalingComponent();
  // The reported item count is n per step, so the run is abandoned unless the frame exists and
  // exactly n boxes are selected.
  if (!c || pc->selectedBoxSet().size() != n) {
    state.SkipWithError("the scaling frame is not over every box");
    object_free(v);
    object_free(p);
    return;
  }
  const juce::Rectangle<float> part = c->partRect(3);
  // Builds a left-button event dx pixels to the right of one fixed press point. The press position
  // is passed separately, so a drag reports its distance from the press and not from the previous
  // step.
  auto ev = [&](float dx) {
    const juce::Point<float> at(float(part.getCentreX() + 6), float(part.getCentreY() + 6));
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(),
                            at + juce::Point<float>(dx, 0),
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0, 0, 0, 0,
                            0, c, c, now, at, now, 1, false);
  };
  // The press and a first drag of 10 pixels come before the loop, which keeps the work of starting
  // the gesture out of the timing.
  c->mouseDown(ev(0));
  c->mouseDrag(ev(10));
  int step = 0;
  for (auto _ : state) {
    ++step;
    // The distance runs from 20 to 41 in steps of 3: step 1 gives 23, step 7 gives 41, step 8 is
    // back at 20. It differs from the step before and stays bounded however many iterations run.
    c->mouseDrag(ev(float(20 + (step & 7) * 3)));
  }
  c->mouseUp(ev(20));
  state.SetItemsProcessed(state.iterations() * n);
  object_free(v);
  object_free(p);
}
BENCHMARK(BM_Scaling_StepOfSelectedBoxes)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- contained views ----

namespace {

// A patcher of 100 embedded-patcher boxes, each showing its patcher (one box inside) in the view.
std::string fb_embedded_document(long n) {
  std::string boxes;
  for (long i = 0; i < n; ++i) {
    if (i) boxes += ",";
    // Ten boxes to a row: box 23 lands in column 3 of row 2, at 390, 200. Boxes of 120 by 90 on a
    // pitch of 130 by 100 leave gaps of 10, so none overlap.
    const long x = (i % 10) * 130, y = (i / 10) * 100;
    boxes += R"({"box": {"id": "bp)" + std::to_string(i) +
             R"(", "zubclass": "bpatcher", "embed": 1, "patching_rect": [)" + std::to_string(x) +
             ", " + std::to_string(y) + R"(, 120, 90], "patcher": {"fileversion": 1, "boxes": [
               {"box": {"id": "in", "zubclass": "fbenchbox", "patching_rect": [5, 5, 40, 20]}}]}}})";
  }
  return R"({"patcher": {"fileversion": 1, "boxes": [)" + boxes + "]}}";
}

// Builds the patcher from the JSON text, opens a view on it and collects the zoom controller of
// each contained view found. Both zoom benchmarks use it, so they work on the same set of objects.
struct ContainedFixture {
  explicit ContainedFixture(long n) {
    jbpatcher_initclass();
    zub::ui::install_jboxview();
    dictionary* d = zub::bench::parse_json_text(fb_embedded_document(n));
    atom a;
    atom_setobj(&a, d);
    p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
    // The dictionary is still owned here after the patcher has been made from it, so it is freed
    // at this point.
    object_free(d);
    v = zub::bench::windowless_view(p);
    // Large enough for 100 boxes at zoom 1, whose far corner is at 1290, 990.
    if (v && v->v_patchercomponent) v->v_patchercomponent->setBounds(0, 0, 1400, 1100);
    // A box without a contained view, or whose view has another kind of component, is skipped. The
    // list can therefore be shorter than the box count, and a missing patcher leaves it empty.
    for (llelem* e = p && p->p_boxes ? p->p_boxes->head : nullptr; e; e = e->next) {
      object* inner =
          zub::ui::jboxview_find_containedview(static_cast<t_jbox*>(e->thing), &v->v_ob);
      auto* iv = reinterpret_cast<t_patcherview*>(inner);
      if (auto* pc =
              iv ? dynamic_cast<zub::ui::PatcherComponent*>(iv->v_patchercomponent) : nullptr)
        inner_zooms.push_back(pc->getZoomController());
    }
  }
  ~ContainedFixture() {
    if (v) object_free(v);
    if (p) object_free(p);
  }
  t_jpatcher* p = nullptr;
  t_patcherview* v = nullptr;
  // Borrowed pointers, obtained from the contained views' components; this struct does not free
  // them.
  std::vector<zub::ui::ZoomController*> inner_zooms;
};

}  // namespace

void BM_Zoom_OuterViewWithContainedViews(benchmark::State& state) {
  FrameBench real;
  const long n = zub::bench::size(state.range(0), 2);
  ContainedFixture f(n);
  if (long(f.inner_zooms.size()) != n) {
    state.SkipWithError("not every box shows its contained view");
    return;
  }
  int step = 0;
  // Odd steps set 1.5 and even steps 1.0, so each iteration is a real change of the zoom and not a
  // repeat of the current value.
  for (auto _ : state) object_attr_setfloat(f.v, gensym("zoomfactor"), (++step & 1) ? 1.5f : 1.0f);
}
BENCHMARK(BM_Zoom_OuterViewWithContainedViews)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_Zoom_PlainControllers(benchmark::State& state) {
  FrameBench real;
  const long n = zub::bench::size(state.range(0), 2);
  ContainedFixture f(n);
  int step = 0;
  for (auto _ : state) {
    const double z = (++step & 1) ? 1.5 : 1.0;
    // Same alternation as the outer benchmark, but the controllers are called directly and the
    // outer view's zoom is left alone.
    for (zub::ui::ZoomController* c : f.inner_zooms) c->ZoomTo(z);
  }
}
BENCHMARK(BM_Zoom_PlainControllers)->Arg(100)->Unit(benchmark::kMillisecond);
