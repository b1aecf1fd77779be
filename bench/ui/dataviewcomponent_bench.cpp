// The data view's component beside what it is measured against:
// - 1,000 pages of a data view of 100,000 rows in 3 sections with 3 columns, painted into an
//   image (one page per iteration, scrolled a page further each time), beside a plain
//   `juce::TableListBox` painting the same texts in the same flat rows;
// - a header click's sort of 100,000 and 200,000 rows by a numeric column (the component's
//   sortOrderChanged: the data view's sort, then the list's content) beside `jdataview_sort`
//   alone on the same rows.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/support/smoke.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataviewcomponent/dataviewcomponent.h"

namespace {

constexpr int kDvbWidth = 600;
constexpr int kDvbHeight = 600;
constexpr int kDvbPages = 1000;
constexpr int kDvbRowHeight = 18;

juce::ScopedJuceInitialiser_GUI& dvb_toolkit() {
  static auto* t = new juce::ScopedJuceInitialiser_GUI;
  return *t;
}

// Row references 1..n; the text of a cell is made from the row and the column, as both tables
// paint it.
long dvb_row(void* r) {
  return long(reinterpret_cast<intptr_t>(r));
}

void dvb_text(long row, int column, char* out, size_t size) {
  std::snprintf(out, size, "Row %ld col %d", row, column);
}

struct DvbClient {
  object ob;
};

void* dvb_getcelltext(DvbClient*, symbol* col, void* row, char* text, long maxlen) {
  dvb_text(dvb_row(row), col && col->name[0] ? col->name[1] - '0' : 0, text, size_t(maxlen));
  return nullptr;
}

// Numbers out of the rows' order, so that a sort moves them.
void* dvb_getcellvalue(DvbClient*, symbol*, void* row, long* argc, atom* argv) {
  const uint64_t v = uint64_t(dvb_row(row)) * 0x9e3779b97f4a7c15ull;
  atom_setlong(argv, long(v >> 40));
  *argc = 1;
  return nullptr;
}

DvbClient* dvb_client() {
  static DvbClient* x = [] {
    zubclass* c =
        class_new("dvcbenchclient", nullptr, nullptr, long(sizeof(DvbClient)), nullptr, 0);
    zub::add_direct<&dvb_getcelltext>(c, "getcelltext");
    zub::add_direct<&dvb_getcellvalue>(c, "getcellvalue");
    class_register(gensym("nobox"), c);
    return static_cast<DvbClient*>(object_alloc(c));
  }();
  return x;
}

// A data view of `rows` rows in three sections, columns c1..c3 (c2 numeric).
t_jdataview* dvb_dataview(long rows) {
  indexmap_initclass();
  jdataview_initclass();
  t_jdataview* dv = jdataview_new();
  jdataview_setclient(dv, &dvb_client()->ob);
  jdataview_setheight(dv, kDvbRowHeight);
  const int widths[] = {240, 200, 140};
  for (int c = 1; c <= 3; ++c) {
    char name[4] = {'c', char('0' + c), 0, 0};
    t_jcolumn* col = jdataview_addcolumn(dv, gensym(name), nullptr);
    jcolumn_setwidth(col, widths[c - 1]);
    jcolumn_setmaxwidth(col, 1000);
    if (c == 2) jcolumn_setnumeric(col, 1);
  }
  const long per = rows / 3;
  long next = 1;
  for (int s = 0; s < 3; ++s) {
    char name[16];
    std::snprintf(name, sizeof name, "Section %d", s);
    t_jdv_section* sec = jdataview_newsection(dv, name, nullptr, nullptr, 1, 1);
    std::vector<void*> refs;
    for (long i = 0; i < (s == 2 ? rows - 2 * per : per); ++i)
      refs.push_back(reinterpret_cast<void*>(intptr_t(next++)));
    jdataview_addrowstosection(dv, sec, long(refs.size()), refs.data());
  }
  return dv;
}

// The same flat rows in a plain table: the data view's own (empty) first section, then each
// section's header row and its rows.
class DvbPlainModel : public juce::TableListBoxModel {
 public:
  explicit DvbPlainModel(long rows) : rows_(rows), per_(rows / 3) {}
  int getNumRows() override { return int(rows_ + 3); }
  void paintRowBackground(juce::Graphics& g, int row, int, int, bool) override {
    g.fillAll(row % 2 ? juce::Colours::white : juce::Colour(242, 242, 242));
  }
  void paintCell(juce::Graphics& g, int row, int column, int w, int h, bool) override {
    const long s = std::min(2L, long(row) / (per_ + 1));
    const long r = long(row) - s * (per_ + 1);
    g.setColour(juce::Colours::black);
    if (r == 0) {
      if (column == 1) {
        g.setFont(juce::Font(15.0f));
        g.drawText("Section " + juce::String(s), 26, 0, w - 26, h, juce::Justification::centredLeft,
                   true);
      }
      return;
    }
    char text[64];
    dvb_text(s * per_ + r, column, text, sizeof text);
    g.setFont(font_);
    g.drawText(text, 4, 0, w - 4, h, juce::Justification::centredLeft, true);
  }

 private:
  long rows_;
  long per_;
  juce::Font font_{juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::plain};
};

void dvb_paint_pages(benchmark::State& state, juce::TableListBox& table) {
  juce::Image image(juce::Image::RGB, kDvbWidth, kDvbHeight, true);
  const int rows = std::max(1, table.getNumRowsOnScreen());
  const int total = table.getNumRows();
  int first = 0;
  for (auto _ : state) {
    table.getViewport()->setViewPosition(0, first * table.getRowHeight());
    {
      juce::Graphics g(image);
      table.paintEntireComponent(g, true);
    }
    first += rows;
    if (first + rows >= total) first = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DataViewPages_PlainTable(benchmark::State& state) {
  dvb_toolkit();
  DvbPlainModel model(state.range(0));
  juce::TableListBox table("plain", &model);
  table.setRowHeight(kDvbRowHeight);
  table.getHeader().addColumn("c1", 1, 240);
  table.getHeader().addColumn("c2", 2, 200);
  table.getHeader().addColumn("c3", 3, 140);
  table.setBounds(0, 0, kDvbWidth, kDvbHeight);
  table.updateContent();
  dvb_paint_pages(state, table);
}

void BM_DataViewPages_Component(benchmark::State& state) {
  dvb_toolkit();
  t_jdataview* dv = dvb_dataview(state.range(0));
  {
    zub::ui::DataViewComponent c(dv);
    zub::dataview::jdataview_patchervis_view(dv, nullptr, nullptr, &c);
    c.setBounds(0, 0, kDvbWidth, kDvbHeight);
    dvb_paint_pages(state, *c.list());
    jdataview_patcherinvis(dv, nullptr);
  }
  object_free(dv);
}

BENCHMARK(BM_DataViewPages_PlainTable)
    ->Arg(zub::bench::size(100000, 300))
    ->Iterations(zub::bench::iterations(kDvbPages))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataViewPages_Component)
    ->Arg(zub::bench::size(100000, 300))
    ->Iterations(zub::bench::iterations(kDvbPages))
    ->Unit(benchmark::kMicrosecond);

// ---- Sorting ----

// Each iteration sorts the other way round, so that every sort moves the rows.
void BM_DataViewSort_Direct(benchmark::State& state) {
  dvb_toolkit();
  t_jdataview* dv = dvb_dataview(state.range(0));
  bool forwards = false;
  for (auto _ : state) {
    jdataview_sort(dv, gensym("c2"), forwards);
    forwards = !forwards;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  object_free(dv);
}

void BM_DataViewSort_HeaderClick(benchmark::State& state) {
  dvb_toolkit();
  t_jdataview* dv = dvb_dataview(state.range(0));
  {
    zub::ui::DataViewComponent c(dv);
    zub::dataview::jdataview_patchervis_view(dv, nullptr, nullptr, &c);
    c.setBounds(0, 0, kDvbWidth, kDvbHeight);
    const int id = int(jdataview_colname2id(dv, gensym("c2")));
    bool forwards = false;
    for (auto _ : state) {
      c.sortOrderChanged(id, forwards);
      forwards = !forwards;
    }
    jdataview_patcherinvis(dv, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  object_free(dv);
}

void dvb_sort_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(zub::bench::size(100000, 300))
      ->Arg(zub::bench::size(200000, 600))
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DataViewSort_Direct)->Apply(dvb_sort_sizes);
BENCHMARK(BM_DataViewSort_HeaderClick)->Apply(dvb_sort_sizes);

}  // namespace
