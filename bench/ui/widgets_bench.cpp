// The sectioned table and the program's look and feel beside plain toolkit drawing:
// - 1,000 pages of a table painted into an image (one page per iteration, the table scrolled a
//   page further each time): the sectioned table of 100,000 rows in 10 and in 10,000 sections,
//   and of 200,000 rows in 10 sections, beside a plain `juce::TableListBox` showing the same
//   texts in the same flat rows (a header row's cell shows its section's name);
// - 10,000 popup-menu items (plain, ticked, with shortcut, with sub-menu, inactive), 10,000 bar
//   backgrounds and 10,000 scroll bars drawn by the program's look and feel beside the toolkit's
//   old-school look and feel drawing the same.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/smoke.h"
#include "graphics/gui/lookandfeel.h"
#include "ui/widgets/hierarchicaltablelistbox.h"

namespace {

// Made on the first call and deliberately never deleted, so the toolkit isn't shut down among the
// other statics at exit. Each benchmark body reaches this before it makes its components.
juce::ScopedJuceInitialiser_GUI& wb_toolkit() {
  static auto* t = new juce::ScopedJuceInitialiser_GUI;
  return *t;
}

constexpr int kWbWidth = 600;
constexpr int kWbHeight = 600;
constexpr int kWbPages = 1000;

// The text of a flat row's cell, the same in both tables.
juce::String wb_cell_text(int section, int row, int column) {
  return "Section " + juce::String(section) + " row " + juce::String(row) + " col " +
         juce::String(column);
}

// The stripe follows the row's number within its section, not its flat position. Both models
// therefore pass the section row, and row 0 of every section is grey in both tables.
void wb_row_background(juce::Graphics& g, int row, bool selected) {
  g.fillAll(selected ? juce::Colour(180, 200, 240)
                     : (row % 2 ? juce::Colours::white : juce::Colour(242, 242, 242)));
}

// Sections of equal size, every one open with its header shown.
class WbSectionModel : public zub::ui::HierarchicalTableListBoxModel {
 public:
  // Whole-number division: 100,000 rows in 10,000 sections gives 10 rows each. A remainder would
  // be dropped, so the row count should be a multiple of the section count.
  WbSectionModel(int rows, int sections) : per_(rows / sections), sections_(sections) {
    ids_.resize(size_t(sections));
    for (int i = 0; i < sections; ++i) ids_[size_t(i)] = i;
  }
  // A section handle is the address of its entry in ids_, and the entry holds the section's own
  // index, so reading through the handle gives the index back.
  int index(Section s) const { return *static_cast<const int*>(s); }

  int getNumSections() override { return sections_; }
  // The handles point into ids_, so the vector must keep its size after the constructor; growing
  // it could move the entries and leave the table with dangling handles.
  Section getSectionAtIndex(int i) override { return &ids_[size_t(i)]; }
  bool isSectionOpen(Section) override { return true; }
  // Requests to open or close are ignored, which keeps the flat row count the same for the whole
  // run.
  void sectionSetOpen(Section, bool) override {}
  bool sectionShowsAll(Section) override { return true; }
  bool isSectionHeaderVisible(Section) override { return true; }
  bool sectionHeaderDrawsGradient(Section) override { return false; }
  // Counts only the section's own rows. Its header comes on top of these, which is why
  // WbPlainModel adds one to each section.
  int getNumRowsForSection(Section) override { return per_; }
  juce::String getSectionHeaderName(Section s) override {
    return "Section " + juce::String(index(s));
  }
  int getSectionDefaultShowingItemCount(Section) override { return 0; }
  juce::Image getSectionHeaderIcon(Section) override { return {}; }
  juce::Font getSectionHeaderFont(Section) override { return juce::Font(15.0f, juce::Font::bold); }
  void paintSectionCell(juce::Graphics& g, Section s, int row, int column, int w, int h,
                        bool) override {
    g.setColour(juce::Colours::black);
    g.drawText(wb_cell_text(index(s), row, column), 4, 0, w - 4, h,
               juce::Justification::centredLeft, true);
  }
  void paintSectionRowBackground(juce::Graphics& g, Section, int row, int, int,
                                 bool selected) override {
    wb_row_background(g, row, selected);
  }
  juce::Component* refreshComponentForSectionCell(Section, int, int, bool,
                                                  juce::Component* existing) override {
    // Follows the toolkit's rule for cell components: one that is passed in and not returned has
    // to be deleted. Deleting null does nothing. Returning null leaves the cell to
    // paintSectionCell.
    delete existing;
    return nullptr;
  }
  // The benchmark only scrolls and paints, so the callbacks for clicks, keys, drags and selection
  // are empty or answer that nothing was handled.
  void sectionCellClicked(Section, int, int, const juce::MouseEvent&) override {}
  void sectionCellDoubleClicked(Section, int, int, const juce::MouseEvent&) override {}
  void backgroundClicked() override {}
  void sortOrderChanged(int, bool) override {}
  juce::String getSectionCellTooltip(Section, int, int) override { return {}; }
  juce::String getSectionDragSourceDescription(Section, const juce::SparseSet<int>&) override {
    return {};
  }
  void mouseEnteredSectionCell(Section, int, int, const juce::MouseEvent&) override {}
  void mouseExitedSectionCell(Section, int, int, const juce::MouseEvent&) override {}
  void mouseMovedInSectionCell(Section, int, int, const juce::MouseEvent&) override {}
  void paintBackground(juce::Graphics&, int, int, int, int) override {}
  void returnKeyPressedInSection(Section, int) override {}
  void deleteKeyPressedInSection(Section, int) override {}
  bool otherKeyPressedInSection(const juce::KeyPress&, Section, int) override { return false; }
  bool keyPressedWhenNothingSelected(const juce::KeyPress&) override { return false; }
  bool ignoreAllKeyPresses() override { return false; }
  // The same colour that WbPlainModel fills its header rows with; changing one alone would make
  // the two tables draw different pictures.
  juce::Colour getSectionHeaderBackgroundColour(Section, bool) override {
    return juce::Colour(200, 204, 214);
  }
  juce::Colour getSectionHeaderTextColour(Section, bool) override { return juce::Colours::black; }
  juce::Colour getSectionItemBackgroundColour(Section, int, bool) override {
    return juce::Colours::white;
  }
  void getSectionHeaderOutline(bool& top, bool& bottom) override {
    top = false;
    bottom = true;
  }
  void selectedRowsChangedInSection(Section, int) override {}
  int getColumnAutoSizeWidthForSection(Section, int) override { return 0; }

 private:
  int per_;
  int sections_;
  std::vector<int> ids_;
};

// The same flat rows in a plain table: each section's header row, then its rows.
class WbPlainModel : public juce::TableListBoxModel {
 public:
  WbPlainModel(int rows, int sections) : per_(rows / sections), sections_(sections) {}
  // The extra one is the header row. 100,000 rows in 10 sections make 10 * 10,001 = 100,010 flat
  // rows, and in 10,000 sections 10,000 * 11 = 110,000.
  int getNumRows() override { return sections_ * (per_ + 1); }
  void paintRowBackground(juce::Graphics& g, int row, int, int, bool selected) override {
    // Remainder 0 is a section's header row; the rows after it are one higher than their number in
    // the section, hence r - 1 below.
    const int r = row % (per_ + 1);
    if (r == 0)
      g.fillAll(juce::Colour(200, 204, 214));
    else
      wb_row_background(g, r - 1, selected);
  }
  void paintCell(juce::Graphics& g, int row, int column, int w, int h, bool) override {
    // Splits a flat row into section and place within it. With 10 rows per section, flat row 23
    // gives s = 23 / 11 = 2 and r = 23 % 11 = 1, which is row 0 of section 2.
    const int s = row / (per_ + 1), r = row % (per_ + 1);
    g.setColour(juce::Colours::black);
    if (r == 0) {
      // Column ids start at 1 (see wb_columns), so the section's name is drawn once, in the first
      // column, and the header's other cells stay blank.
      if (column == 1) {
        g.setFont(juce::Font(15.0f, juce::Font::bold));
        g.drawText("Section " + juce::String(s), 26, 0, w - 26, h, juce::Justification::centredLeft,
                   true);
      }
      return;
    }
    g.setFont(juce::Font(14.0f));
    g.drawText(wb_cell_text(s, r - 1, column), 4, 0, w - 4, h, juce::Justification::centredLeft,
               true);
  }

 private:
  int per_;
  int sections_;
};

// Sets up either table the same way. The columns take 240 + 200 + 140 = 580 of the 600 pixels. The
// content is updated last, once columns and size are known, so that the rows exist before
// wb_paint_pages counts those on screen.
void wb_columns(juce::TableListBox& table) {
  table.getHeader().addColumn("Name", 1, 240);
  table.getHeader().addColumn("Value", 2, 200);
  table.getHeader().addColumn("Kind", 3, 140);
  table.setBounds(0, 0, kWbWidth, kWbHeight);
  table.setVisible(true);
  table.updateContent();
}

// One page per iteration, the table a page further down each time (round when at the end).
void wb_paint_pages(benchmark::State& state, juce::TableListBox& table) {
  juce::Image image(juce::Image::RGB, kWbWidth, kWbHeight, true);
  const int rows = table.getNumRowsOnScreen();
  const int total = table.getNumRows();
  int first = 0;
  for (auto _ : state) {
    // The viewport is placed in pixels, so the row number is multiplied by the row height.
    // Scrolling is inside the timed loop, so refreshing the rows for the new page counts along
    // with painting them.
    table.getViewport()->setViewPosition(0, first * table.getRowHeight());
    {
      // The inner block ends the graphics context before the table is scrolled again.
      juce::Graphics g(image);
      table.paintEntireComponent(g, true);
    }
    first += rows;
    // Goes back to the top when the next page would reach the end. With 20 rows on screen and 100
    // in all, the first rows are 0, 20, 40, 60 and then 0 again, so the very last page isn't
    // painted.
    if (first + rows >= total) first = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Table_Plain(benchmark::State& state) {
  wb_toolkit();
  // The model is declared before the table that keeps a pointer to it, so it is destroyed after
  // the table. BM_Table_Sectioned keeps the same order.
  WbPlainModel model(int(state.range(0)), int(state.range(1)));
  juce::TableListBox table("plain", &model);
  wb_columns(table);
  wb_paint_pages(state, table);
}

void BM_Table_Sectioned(benchmark::State& state) {
  wb_toolkit();
  WbSectionModel model(int(state.range(0)), int(state.range(1)));
  zub::ui::HierarchicalTableListBox table("sectioned", &model);
  wb_columns(table);
  wb_paint_pages(state, table);
}

// Each pair is the number of rows, then the number of sections. The iteration count is fixed
// instead of left to the library, so both tables go through the same pages and a faster one
// doesn't scroll further down.
void wb_table_sizes(benchmark::internal::Benchmark* b) {
  b->Args({zub::bench::size(100000, 100), 10})
      ->Args({zub::bench::size(100000, 100), zub::bench::size(10000, 10)})
      ->Args({zub::bench::size(200000, 200), 10})
      ->Iterations(zub::bench::iterations(kWbPages))
      ->Unit(benchmark::kMicrosecond);
}
// Both tables get their sizes from the same function, so each result of one has its counterpart in
// the other.
BENCHMARK(BM_Table_Plain)->Apply(wb_table_sizes);
BENCHMARK(BM_Table_Sectioned)->Apply(wb_table_sizes);

// ---- Menu items, bars and scroll bars ----

constexpr int kWbItems = 10000;

void wb_menu_items(benchmark::State& state, juce::LookAndFeel& lf) {
  wb_toolkit();
  const int n = int(zub::bench::size(kWbItems, 10));
  juce::Image image(juce::Image::RGB, 240, 24, true);
  const juce::Rectangle<int> area(0, 0, 240, 22);
  for (auto _ : state) {
    juce::Graphics g(image);
    for (int i = 0; i < n; ++i) {
      // Kinds 0 to 4 are plain, ticked, with shortcut, with sub-menu and inactive. Every seventh
      // item is highlighted; as 5 and 7 share no factor, each kind gets its turn within 35 items.
      // Item 7, for example, is of kind 2 and highlighted.
      const int kind = i % 5;
      lf.drawPopupMenuItem(g, area, false, kind != 4, i % 7 == 0, kind == 1, kind == 3,
                           "Menu item " + juce::String(i), kind == 2 ? "Ctrl+S" : "", nullptr,
                           nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_MenuItems_V1(benchmark::State& state) {
  juce::LookAndFeel_V1 lf;
  wb_menu_items(state, lf);
}
BENCHMARK(BM_MenuItems_V1)->Unit(benchmark::kMillisecond);

void BM_MenuItems_Zub(benchmark::State& state) {
  zub::gui::ZubLookAndFeel lf;
  wb_menu_items(state, lf);
}
BENCHMARK(BM_MenuItems_Zub)->Unit(benchmark::kMillisecond);

void wb_bars(benchmark::State& state, juce::LookAndFeel& lf) {
  wb_toolkit();
  const int n = int(zub::bench::size(kWbItems, 10));
  juce::Toolbar toolbar;
  toolbar.setBounds(0, 0, 400, 30);
  juce::Image image(juce::Image::RGB, 400, 30, true);
  for (auto _ : state) {
    juce::Graphics g(image);
    // The toolbar is only an argument to the drawing call and is never painted itself, so its size
    // matches the image but no items are needed.
    for (int i = 0; i < n; ++i) lf.paintToolbarBackground(g, 400, 30, toolbar);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Bars_V1(benchmark::State& state) {
  juce::LookAndFeel_V1 lf;
  wb_bars(state, lf);
}
BENCHMARK(BM_Bars_V1)->Unit(benchmark::kMillisecond);

void BM_Bars_Zub(benchmark::State& state) {
  zub::gui::ZubLookAndFeel lf;
  wb_bars(state, lf);
}
BENCHMARK(BM_Bars_Zub)->Unit(benchmark::kMillisecond);

void wb_scrollbars(benchmark::State& state, juce::LookAndFeel& lf) {
  wb_toolkit();
  const int n = int(zub::bench::size(kWbItems, 10));
  juce::ScrollBar bar(true);
  bar.setBounds(0, 0, 15, 300);
  bar.setRangeLimits(0.0, 100.0);
  // The second argument is a size, not an end, so the bar shows 10 to 40 of its 0 to 100 range.
  bar.setCurrentRange(10.0, 30.0);
  juce::Image image(juce::Image::RGB, 15, 300, true);
  for (auto _ : state) {
    juce::Graphics g(image);
    // The thumb is given directly in pixels, not taken from the bar's range. Its start moves
    // through 30 to 79 and its length is 90, so it ends at 169 at most, well inside the 300-pixel
    // track.
    for (int i = 0; i < n; ++i)
      lf.drawScrollbar(g, bar, 0, 0, 15, 300, true, 30 + i % 50, 90, false, false);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ScrollBars_V1(benchmark::State& state) {
  juce::LookAndFeel_V1 lf;
  wb_scrollbars(state, lf);
}
BENCHMARK(BM_ScrollBars_V1)->Unit(benchmark::kMillisecond);

void BM_ScrollBars_Zub(benchmark::State& state) {
  zub::gui::ZubLookAndFeel lf;
  wb_scrollbars(state, lf);
}
BENCHMARK(BM_ScrollBars_Zub)->Unit(benchmark::kMillisecond);

}  // namespace
