// Colour swatches and the snapshot menu beside plain toolkit work of the same size:
// - 1,000 colour cells (opaque, translucent and gradient fills in turn) painted into an image,
//   beside `fillRoundedRectangle` and `drawRoundedRectangle` of the same shapes in the same
//   colours;
// - a snapshot menu box's menu filled from a snapshot object of 10,000 snapshots and built for
//   showing, beside a `juce::PopupMenu` given the same names.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/smoke.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/ui/dataview/cells/cell_host_double.h"
#include "ui/dataview/controlcells.h"
#include "ui/widgets/snapshotmenu.h"

namespace {

namespace dv = zub::dataview;

// Times painting colour cells and filling a snapshot menu, each beside direct toolkit calls. Every
// benchmark first calls ccb_toolkit, which starts JUCE once and never deletes the initialiser, so
// it lasts for the whole process. The swatch pair shares ccb_colour, and the menu pair shares the
// names that ccb_classes prepares. Two small object classes defined here answer the messages of
// the snapshot menu box, so it runs without a real view or snapshot store.
juce::ScopedJuceInitialiser_GUI& ccb_toolkit() {
  static auto* t = new juce::ScopedJuceInitialiser_GUI;
  return *t;
}

constexpr int kCcbSwatches = 1000;

// The channels cycle with periods 7, 11 and 13, whose product is 1,001, so no red, green and blue
// triple repeats within 1,000 swatches. Odd indices are opaque and even ones half transparent: i =
// 8 gives 1/7, 8/11, 8/13 and alpha 0.5.
juce::Colour ccb_colour(int i) {
  return juce::Colour::fromFloatRGBA(float(i % 7) / 7, float(i % 11) / 11, float(i % 13) / 13,
                                     i % 2 ? 1.0f : 0.5f);
}

void BM_ColorCellsPainted(benchmark::State& state) {
  ccb_toolkit();
  const int n = int(zub::bench::size(kCcbSwatches));
  zub::test::CellHostDouble host;
  std::vector<std::unique_ptr<dv::ColorCustomComponent>> cells;
  for (int i = 0; i < n; ++i) {
    const juce::Colour c = ccb_colour(i);
    // The values are stored under column 1 and row i + 1, the same pair the cell is given below.
    // It must be a reference, or the host would keep its own values unchanged.
    auto& values = host.at(1, i + 1).values;
    values.assign(4, atom{});
    atom_setfloat(&values[0], c.getFloatRed());
    atom_setfloat(&values[1], c.getFloatGreen());
    atom_setfloat(&values[2], c.getFloatBlue());
    atom_setfloat(&values[3], c.getFloatAlpha());
    auto cell = std::make_unique<dv::ColorCustomComponent>(host, 0, nullptr);
    cell->setBounds(0, 0, 120, 20);
    // The pointer carries a row number, not an address. Numbering from 1 keeps the first row from
    // being a null pointer. The row index passed next is 0 for every cell, so this reference is
    // what tells them apart.
    cell->setRowRef(reinterpret_cast<void*>(intptr_t(i + 1)));
    cell->setSectionRowAndColumn(nullptr, 0, 1);
    cells.push_back(std::move(cell));
  }
  // One cell-sized image serves all the cells, each painted over the last. Calling paint directly
  // keeps component placement and clipping out of the time.
  juce::Image image(juce::Image::ARGB, 120, 20, true);
  for (auto _ : state) {
    juce::Graphics g(image);
    for (auto& c : cells) c->paint(g);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PlainRoundedRectangles(benchmark::State& state) {
  ccb_toolkit();
  const int n = int(zub::bench::size(kCcbSwatches));
  juce::Image image(juce::Image::ARGB, 120, 20, true);
  // The corner radius of 7 used below is half the height of 14, so the ends are full half circles.
  const juce::Rectangle<float> r(4, 3, 100, 14);
  for (auto _ : state) {
    juce::Graphics g(image);
    for (int i = 0; i < n; ++i) {
      const juce::Colour c = ccb_colour(i);
      if (c.isOpaque()) {
        g.setColour(juce::Colours::white.overlaidWith(c));
      } else {
        // The gradient runs over about two pixels around the shape's centre (54, 10), which makes
        // it nearly a hard split. The dividing line slants from y = 15 at the left edge to y = 5
        // at the right, with the colour over black above it and over white below.
        g.setGradientFill(juce::ColourGradient(juce::Colours::black.overlaidWith(c), 53.9f, 9.0f,
                                               juce::Colours::white.overlaidWith(c), 54.1f, 11.0f,
                                               false));
      }
      g.fillRoundedRectangle(r, 7);
      g.setColour(juce::Colours::white);
      g.drawRoundedRectangle(r, 7, 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- the snapshot menu ----

struct CcbSnapshots {
  // The object header stays first, since the runtime is handed this same pointer as a plain
  // object.
  object ob;
  long count;
};
struct CcbView {
  object ob;
  juce::Component* contained;
};
zubclass* g_ccb_snap_class = nullptr;
zubclass* g_ccb_view_class = nullptr;
std::vector<symbol*>* g_ccb_names = nullptr;

void* ccb_update(CcbSnapshots*) { return nullptr; }
void* ccb_count(CcbSnapshots* x) { return reinterpret_cast<void*>(intptr_t(x->count)); }
// The plain menu ticks index 5 as well, so both menus have the same current entry.
void* ccb_current(CcbSnapshots*) { return reinterpret_cast<void*>(intptr_t(5)); }
// There is no range check: count must not exceed the number of names, which holds because both
// come from the same n.
void* ccb_name(CcbSnapshots*, long i) { return (*g_ccb_names)[size_t(i)]; }
void ccb_contain(CcbView* x, object*, juce::Component* c) { x->contained = c; }

// Classes are registered on the first call only, while the names grow to n on any call and never
// shrink. Entry i is always "snapshot i".
void ccb_classes(long n) {
  if (!g_ccb_snap_class) {
    zubclass* c = class_new("ccbsnapshots", nullptr, nullptr, long(sizeof(CcbSnapshots)),
                            nullptr, 0);
    zub::add_direct<&ccb_update>(c, "updatefilesnapshots");
    zub::add_direct<&ccb_count>(c, "getnumsnapshots");
    zub::add_direct<&ccb_current>(c, "getcurrentsnapshot");
    zub::add_direct<&ccb_name>(c, "getsnapshotname");
    class_register(gensym("nobox"), c);
    g_ccb_snap_class = c;
    c = class_new("ccbview", nullptr, nullptr, long(sizeof(CcbView)), nullptr, 0);
    zub::add_direct<&ccb_contain>(c, "setcontainedcomponent");
    class_register(gensym("nobox"), c);
    g_ccb_view_class = c;
    g_ccb_names = new std::vector<symbol*>;
  }
  while (long(g_ccb_names->size()) < n)
    g_ccb_names->push_back(gensym(("snapshot " + std::to_string(g_ccb_names->size())).c_str()));
  zub::ui::toolbarsnapshotmenu_initclass();
}

void BM_SnapshotMenuFilled(benchmark::State& state) {
  ccb_toolkit();
  const long n = long(zub::bench::size(10000));
  ccb_classes(n);
  dictionary* d = dictionary_new();
  atom a;
  atom_setobj(&a, d);
  auto* box =
      static_cast<object*>(object_new_typed(gensym("box"), gensym("toolbarsnapshotmenu"), 1, &a));
  object_free(d);
  auto* view = static_cast<CcbView*>(object_alloc(g_ccb_view_class));
  // Set to null first so that the field has a definite value before the box answers
  // "newpatcherview" by way of ccb_contain.
  view->contained = nullptr;
  object_method(box, gensym("newpatcherview"), view);
  // ccb_contain only stores the pointer; ownership of the component is taken here.
  std::unique_ptr<juce::Component> shown(view->contained);
  auto* snaps = static_cast<CcbSnapshots*>(object_alloc(g_ccb_snap_class));
  snaps->count = n;
  atom s;
  atom_setobj(&s, snaps);
  auto* menu = static_cast<zub::ui::ToolbarSnapshotMenuComponent*>(shown.get());
  for (auto _ : state) {
    // The attribute is set again in each iteration, so the refill is timed together with the
    // build.
    object_attr_setvalueof(box, gensym("snapshotobject"), 1, &s);  // fills the menu
    juce::PopupMenu m = menu->buildMenu();
    benchmark::DoNotOptimize(m);
  }
  // The box is told that the view is going while its component still exists. The component goes
  // next, then the box, and only then the snapshot object and the view it was given.
  object_method(box, gensym("freepatcherview"), view);
  shown.reset();
  object_free(box);
  object_free(snaps);
  object_free(view);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PlainPopupMenuFilled(benchmark::State& state) {
  ccb_toolkit();
  const long n = long(zub::bench::size(10000));
  ccb_classes(n);
  for (auto _ : state) {
    juce::PopupMenu m;
    // Ids start at 1 because JUCE keeps 0 for a dismissed menu. Index 5 therefore has id 6, and
    // the closing "New..." item takes n + 1.
    for (long i = 0; i < n; ++i)
      m.addItem(int(i) + 1, juce::String::fromUTF8((*g_ccb_names)[size_t(i)]->name), true,
                i == 5);
    m.addItem(int(n) + 1, "New...");
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_ColorCellsPainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRoundedRectangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotMenuFilled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPopupMenuFilled)->Unit(benchmark::kMillisecond);
