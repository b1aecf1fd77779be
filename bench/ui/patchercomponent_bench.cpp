// The patcher component beside plain toolkit components:
// - a view of 1,000 and 2,000 boxes made with its real patcher component (one box component per
//   box, placed on the canvas, bounds and visibility brought up) and freed, beside making,
//   adding, placing and deleting as many plain juce::Components with the same rectangles;
// - 10,000 rectangle notices of one pass of the main loop and their one bounds update.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/patcher/benchbox.h"
#include "bench/ui/benchview.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "patcher/box.h"
#include "patcher/patcherops.h"
#include "patcher/boxgeom.h"
#include "patcher/records.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"

namespace {

// The toolkit, the box class and the view class, once for the process.
void pcb_classes() {
  zub::bench::gui_toolkit();
  static bool classes = [] {
    zub::bench::register_benchbox("pcbenchbox", 0);
    zub::ui::patcherview_initclass();
    // The view's answers to the patcher library, as the program has them.
    zub::ui::patcherview_install_services();
    return true;
  }();
  (void)classes;
}

// The real patcher component in the view's seam for the scope of one benchmark.
struct RealComponents {
  RealComponents() : saved(zub::ui::view_parts()) {
    pcb_classes();
    zub::ui::install_patchercomponent();
  }
  ~RealComponents() { zub::ui::view_parts() = saved; }
  zub::ui::ViewParts saved;
};

t_jpatcher* pcb_patcher(long n) { return zub::bench::grid_patcher("pcbenchbox", n); }
t_patcherview* pcb_view(t_jpatcher* p) { return zub::bench::windowless_view(p); }

void BM_PatcherView_MakeAndFree(benchmark::State& state) {
  RealComponents real;
  t_jpatcher* p = pcb_patcher(state.range(0));
  for (auto _ : state) {
    t_patcherview* v = pcb_view(p);
    benchmark::DoNotOptimize(v);
    object_free(v);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  object_free(p);
}
BENCHMARK(BM_PatcherView_MakeAndFree)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PlainComponents_MakePlaceAndFree(benchmark::State& state) {
  pcb_classes();  // also when this benchmark runs alone
  const long n = state.range(0);
  // The rectangles of the boxes of the view, with their margins, in world pixels.
  t_jpatcher* p = pcb_patcher(n);
  if (!p) return state.SkipWithError("no patcher");
  std::vector<juce::Rectangle<int>> rects;
  for (llelem* e = p->p_boxes->head; e; e = e->next) {
    t_rect r{};
    jbox_get_patching_rect(static_cast<t_jbox*>(e->thing), &r);
    rects.emplace_back(int(r.x) + 32768 - 7, int(r.y) + 32768 - 7, int(r.width) + 14,
                       int(r.height) + 14);
  }
  object_free(p);
  juce::Component layer;
  layer.setBounds(0, 0, 65536, 65536);
  for (auto _ : state) {
    for (const auto& r : rects) {
      auto* c = new juce::Component();
      layer.addChildComponent(c);
      c->setBounds(r);
      c->setVisible(true);
    }
    layer.deleteAllChildren();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainComponents_MakePlaceAndFree)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_PatcherView_TenThousandRectNotices(benchmark::State& state) {
  RealComponents real;
  t_jpatcher* p = pcb_patcher(1000);
  t_patcherview* v = pcb_view(p);
  auto* pc = dynamic_cast<zub::ui::PatcherComponent*>(v->v_patchercomponent);
  atom a[2];
  atom_setsym(&a[0], gensym("patching_rect"));
  atom_setobj(&a[1], jpatcher_get_firstobject(p));
  symbol* boxnotify = gensym("boxnotify");
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) object_method_typed(v, boxnotify, 2, a, nullptr);
    // The one update the queue element would run on the next pass.
    if (pc) pc->doUpdateBounds();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  object_free(p);
}
BENCHMARK(BM_PatcherView_TenThousandRectNotices)->Unit(benchmark::kMillisecond);

}  // namespace
