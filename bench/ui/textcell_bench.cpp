// A column of text cells beside a column of plain `juce::Label`s: 1,000 pages of a 100,000-row
// table (three columns, the middle one edited in place) painted into an image, one page per
// iteration, scrolled a page further each time. The text cells read their text from a client
// double as the data view's cells do (length first, then the text); the labels are given it.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/support/smoke.h"
#include "tests/ui/dataview/cells/cell_host_double.h"
#include "ui/dataview/textcell.h"

namespace {

namespace dv = zub::dataview;

// The initialiser is made on the first call and not deleted, so the toolkit is not shut down by
// static destruction at exit.
juce::ScopedJuceInitialiser_GUI& tcb_toolkit() {
  static auto* t = new juce::ScopedJuceInitialiser_GUI;
  return *t;
}

constexpr int kTcbWidth = 600;
constexpr int kTcbHeight = 600;
constexpr int kTcbPages = 1000;

std::string tcb_text(long row, int column) {
  return "row " + std::to_string(row) + " col " + std::to_string(column);
}

// Serves the text of column 2 for the text cells. The row reference is no real pointer: it carries
// the row number plus one, as refreshComponentForCell packs it.
class TcbHost : public zub::test::CellHostDouble {
 public:
  // The length leaves out the terminating zero, so a buffer for the whole text needs one byte
  // more.
  long getSectionCellTextLength(const CellAddress& c, long* length) override {
    *length = long(tcb_text(long(reinterpret_cast<intptr_t>(c.rowref)), 2).size());
    return 0;
  }
  long getSectionCellText(const CellAddress& c, char* text, long maxlen) override {
    const std::string t = tcb_text(long(reinterpret_cast<intptr_t>(c.rowref)), 2);
    std::strncpy(text, t.c_str(), size_t(maxlen));
    // strncpy writes no terminator when the text fills the buffer. With maxlen 5, "row 7 col 2"
    // becomes "row " and a zero; maxlen must be at least 1.
    text[maxlen - 1] = '\0';
    return 0;
  }
};

class TcbModel : public juce::TableListBoxModel {
 public:
  TcbModel(int rows, bool cells) : rows_(rows), cells_(cells) {}
  int getNumRows() override { return rows_; }
  void paintRowBackground(juce::Graphics& g, int row, int, int, bool) override {
    g.fillAll(row % 2 ? juce::Colours::white : juce::Colour(242, 242, 242));
  }
  void paintCell(juce::Graphics& g, int row, int column, int w, int h, bool) override {
    g.setColour(juce::Colours::black);
    g.drawText(juce::String(tcb_text(row + 1, column)), 4, 0, w - 8, h,
               juce::Justification::centredLeft, true);
  }
  // The table hands over the existing component, which must be either returned for reuse or
  // deleted here. Columns 1 and 3 have no component and are drawn by paintCell.
  juce::Component* refreshComponentForCell(int row, int column, bool,
                                           juce::Component* existing) override {
    if (column != 2) {
      delete existing;
      return nullptr;
    }
    // Counting from one keeps row 0 from becoming a null reference, and matches the row + 1 used
    // for the painted and label texts.
    void* ref = reinterpret_cast<void*>(intptr_t(row + 1));
    if (cells_) {
      auto* e = dynamic_cast<dv::LabelCustomComponent*>(existing);
      if (!e) {
        delete existing;
        e = new dv::LabelCustomComponent(host_, 0, nullptr);
      }
      e->setRowRef(ref);
      e->setSectionRowAndColumn(nullptr, row, column);
      return e;
    }
    auto* l = dynamic_cast<juce::Label*>(existing);
    if (!l) {
      delete existing;
      l = new juce::Label();
      // Editing starts on a double click, not on a single one.
      l->setEditable(false, true, false);
    }
    l->setText(juce::String(tcb_text(row + 1, column)), juce::dontSendNotification);
    return l;
  }

 private:
  int rows_;
  bool cells_;
  TcbHost host_;
};

void tcb_pages(benchmark::State& state, bool cells) {
  tcb_toolkit();
  const int rows = int(zub::bench::size(state.range(0), 2000));
  // Declared ahead of the table, which keeps a pointer to it, so the model and its host are
  // destroyed after the table.
  TcbModel model(rows, cells);
  juce::TableListBox table({}, &model);
  for (int c = 1; c <= 3; ++c) table.getHeader().addColumn("col " + juce::String(c), c, 190);
  table.setBounds(0, 0, kTcbWidth, kTcbHeight);
  table.setRowHeight(20);
  juce::Image image(juce::Image::RGB, kTcbWidth, kTcbHeight, true);
  const int page = kTcbHeight / 20;
  int top = 0;
  for (auto _ : state) {
    table.scrollToEnsureRowIsOnscreen(top);
    table.getViewport()->setViewPosition(0, top * 20);
    table.updateContent();
    juce::Graphics g(image);
    table.paintEntireComponent(g, true);
    // Moves on 30 rows and wraps before the last page. With 2,000 rows, 1950 is followed by 1980 %
    // 1970 = 10. The row count must be greater than one page.
    top = (top + page) % (rows - page);
  }
  state.counters["pages"] = double(state.iterations());
}

void BM_TextCellColumnPages(benchmark::State& s) { tcb_pages(s, true); }
void BM_LabelColumnPages(benchmark::State& s) { tcb_pages(s, false); }

// Both benchmarks get the same fixed iteration count, so they scroll through the same pages.
BENCHMARK(BM_TextCellColumnPages)->Arg(100000)->Iterations(zub::bench::iterations(kTcbPages))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelColumnPages)->Arg(100000)->Iterations(zub::bench::iterations(kTcbPages))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
