// The window chrome beside the toolkit's plain operations of the same size:
// - 10,000 "findnextclicked" over the 10,000 results of a search (each selects one found box)
//   beside 10,000 one-box selections made straight through the view's "selectedboxes";
// - rebuilding 200 and 400 window tabs (every record kept: the tab data and views are reused)
//   beside a plain `juce::TabbedComponent` clearing and adding as many tabs of plain pages.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/patcher/benchbox.h"
#include "bench/support/jsontext.h"
#include "bench/support/smoke.h"
#include "bench/ui/benchview.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/navigation.h"
#include "patcher/records.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/patcherview/patcherview.h"
#include "ui/patcherview/tabs.h"
#include "ui/patcherview/viewfind.h"

namespace {

// Times two window operations against plainer equivalents, with each scene built before its timing
// loop. cb_classes starts the toolkit on every call but registers the box class and the view
// services once per process, through a function-local static. The find and tab rebuild benchmarks
// first declare a CbComponents, so that the real patcher component is installed when their views
// are made and the earlier parts come back when the scope ends. The plain tab benchmark needs no
// view and calls cb_classes alone.
void cb_classes() {
  zub::bench::gui_toolkit();
  static bool classes = [] {
    zub::bench::register_benchbox("chromebenchbox", 0);
    zub::ui::patcherview_initclass();
    zub::ui::patcherview_install_services();
    return true;
  }();
  (void)classes;
}

struct CbComponents {
  // The parts are copied in the initialiser list, before the body installs the patcher component;
  // a later copy could no longer restore the earlier state.
  CbComponents() : saved(zub::ui::view_parts()) {
    cb_classes();
    zub::ui::install_patchercomponent();
  }
  // Locals die in reverse order, so a CbFound declared after this is freed while the installed
  // parts are still in place.
  ~CbComponents() { zub::ui::view_parts() = saved; }
  zub::ui::ViewParts saved;
};

// A view of 10,000 boxes whose results are every box, as the search leaves them.
struct CbFound {
  CbFound() {
    p = zub::bench::grid_patcher("chromebenchbox", zub::bench::size(10000, 10));
    v = zub::bench::windowless_view(p);
    // The counts and results go straight into the view's own fields, where "findnextclicked" finds
    // them without a search dialog.
    jpatcher_find(p, "chromebenchbox", JPATCHER_FIND_CLASS, &v->v_findcount, &v->v_findresults,
                  &v->v_findsubcount, &v->v_findsubresults);
  }
  ~CbFound() { object_free(p); }
  t_jpatcher* p;
  t_patcherview* v;
};

void BM_Find_NextClicked(benchmark::State& state) {
  CbComponents real;
  CbFound f;
  symbol* next = gensym("findnextclicked");
  // The count comes from the search, not from the requested size, so one iteration sends one click
  // per result.
  const long n = f.v->v_findcount;
  for (auto _ : state)
    for (long i = 0; i < n; ++i) object_method(f.v, next);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Find_NextClicked)->Unit(benchmark::kMillisecond);

void BM_Find_OneBoxSelections(benchmark::State& state) {
  CbComponents real;
  CbFound f;
  symbol* selectedboxes = gensym("selectedboxes");
  std::vector<atom> boxes;
  // The atoms are made ahead of the loop, leaving only the attribute calls in the time.
  for (llelem* e = f.p->p_boxes->head; e; e = e->next) {
    atom a;
    atom_setobj(&a, e->thing);
    boxes.push_back(a);
  }
  for (auto _ : state)
    for (atom& a : boxes) object_attr_setvalueof(f.v, selectedboxes, 1, &a);
  state.SetItemsProcessed(state.iterations() * long(boxes.size()));
}
BENCHMARK(BM_Find_OneBoxSelections)->Unit(benchmark::kMillisecond);

// A top patcher with n subpatchers shown on its tabs.
t_jpatcher* cb_tabbed_patcher(long n) {
  std::string boxes;
  for (long i = 0; i < n; ++i) {
    // A comma goes before every box but the first, so n = 0 still gives a valid empty array. With
    // n = 2 the texts are "p t0" and "p t1", at left edges 0 and 40.
    if (i) boxes += ",";
    boxes += R"({"box":{"id":"obj-)" + std::to_string(i + 1) +
             R"(","zubclass":"newobj","text":"p t)" + std::to_string(i) +
             R"(","numinlets":0,"numoutlets":0,"patching_rect":[)" + std::to_string(40 * i) +
             R"(,30,60,22],"patcher":{"fileversion":1,"rect":[0,0,200,100],"showontab":1,)"
             R"("boxes":[],"lines":[]}}})";
  }
  const std::string text =
      R"({"patcher":{"fileversion":1,"rect":[0,0,400,300],"boxes":[)" + boxes + R"(],"lines":[]}})";
  dictionary* d = zub::bench::parse_json_text(text);
  atom a;
  atom_setobj(&a, d);
  auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
  // The dictionary is needed only while the patcher is made; the caller has just the patcher to
  // free.
  object_free(d);
  return p;
}

void BM_Tabs_Rebuild(benchmark::State& state) {
  CbComponents real;
  t_jpatcher* p = cb_tabbed_patcher(state.range(0));
  t_patcherview* v = zub::bench::windowless_view(p);
  {
    // The inner block destroys the tabs before the patcher behind their view is freed.
    zub::ui::PatcherTabbedComponent tabs(v);
    tabs.setSize(800, 400);
    tabs.updateTabs();  // the views are made once
    for (auto _ : state) tabs.updateTabs();
    state.counters["tabs"] = double(tabs.getNumTabs());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  object_free(p);
}
BENCHMARK(BM_Tabs_Rebuild)
    ->Arg(zub::bench::size(200, 2))
    ->Arg(zub::bench::size(400, 4))
    ->Unit(benchmark::kMillisecond);

void BM_PlainTabs_ClearAndAdd(benchmark::State& state) {
  cb_classes();
  const int n = int(state.range(0));
  juce::TabbedComponent tabs(juce::TabbedButtonBar::TabsAtTop);
  tabs.setSize(800, 400);
  // The pages stay owned here: addTab gets false for deleting them, so clearTabs leaves them alive
  // for the next iteration.
  std::vector<std::unique_ptr<juce::Component>> pages;
  for (int i = 0; i < n; ++i) pages.push_back(std::make_unique<juce::Component>());
  for (auto _ : state) {
    tabs.clearTabs();
    for (int i = 0; i < n; ++i)
      tabs.addTab("t" + juce::String(i), juce::Colours::white, pages[size_t(i)].get(), false, i);
  }
  // The pages are declared after the tabs and so are destroyed first; clearing here lets go of
  // them before that.
  tabs.clearTabs();
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainTabs_ClearAndAdd)
    ->Arg(zub::bench::size(200, 2))
    ->Arg(zub::bench::size(400, 4))
    ->Unit(benchmark::kMillisecond);

}  // namespace
