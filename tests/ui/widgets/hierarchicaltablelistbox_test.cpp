// The sectioned table over a model double, with no display: header components spanning the
// table, presses on them, keys with and without a selection, the pointer over cells through
// the viewport, tooltips, automatic column widths, and a picture.
#include "ui/widgets/hierarchicaltablelistbox.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "tests/support/display/golden.h"
#include "tests/ui/widgets/widgets_fixture.h"

namespace zub::test {
namespace {

// Drives a sectioned table through a model that serves sections from a vector and writes clicks,
// keys, pointer moves and selection changes as strings into one list, so a test can compare what
// was heard and in what order. The box writes open and show-all states back into the same vector,
// and tests read them there. Two row numberings meet here: the box counts flat rows, headers
// included, while the model is told a section and a row counted from 0 below its header. The
// fixture adds two columns, sizes the box and fills it, then hands events straight to components.
struct TableSection {
  std::string name;
  int rows = 3;
  // Without a header a closed section takes up no flat row, so a table of only such sections has 0
  // rows.
  bool header = true;
  bool open = true;
  // Set by a press on the header's switch. It matters where default_count holds rows back: 25 rows
  // with a default of 20 take 21 flat rows, and 26 once this is true.
  bool all = false;
  // Zero means no limit: a section of 3 rows then shows all 3 below its header, which makes 4 flat
  // rows.
  int default_count = 0;
  // The column id is added to this, so a width of 70 asked for column 2 comes back as 72.
  int auto_width = 0;
};

// A Section handle is the address of an element of the sections vector, so that vector must not
// grow or be reordered while a box holds handles. Tests change the elements in place and then call
// updateContent.
class TableModel : public zub::ui::HierarchicalTableListBoxModel {
 public:
  explicit TableModel(std::vector<TableSection> s) : sections(std::move(s)) {}

  // Casts the handle back without a check, so it must be non-null and come from this model. Only
  // name() accepts a null section.
  TableSection& at(Section s) { return *static_cast<TableSection*>(s); }
  std::string name(Section s) { return s ? at(s).name : "none"; }
  // Column 0 stands for no column and is left out, which works because the fixture's column ids
  // start at 1. A click gives "clicked a 2 2" and the return key gives "return b 0".
  void hear(const std::string& what, Section s, int row, int column = 0) {
    heard.push_back(what + " " + name(s) + " " + std::to_string(row) +
                    (column ? " " + std::to_string(column) : ""));
  }

  int getNumSections() override { return int(sections.size()); }
  // An index outside the vector gives null instead of an address past its end.
  Section getSectionAtIndex(int i) override {
    return i >= 0 && i < int(sections.size()) ? &sections[size_t(i)] : nullptr;
  }
  bool isSectionOpen(Section s) override { return at(s).open; }
  void sectionSetOpen(Section s, bool open) override { at(s).open = open; }
  bool sectionShowsAll(Section s) override { return at(s).all; }
  void sectionSetShowsAll(Section s, bool all) override { at(s).all = all; }
  bool isSectionHeaderVisible(Section s) override { return at(s).header; }
  void topWasSelected() override { heard.push_back("top"); }
  bool sectionHeaderDrawsGradient(Section) override { return gradient; }
  int getNumRowsForSection(Section s) override { return at(s).rows; }
  juce::String getSectionHeaderName(Section s) override { return at(s).name; }
  int getSectionDefaultShowingItemCount(Section s) override { return at(s).default_count; }
  juce::Image getSectionHeaderIcon(Section) override { return {}; }
  juce::Font getSectionHeaderFont(Section) override { return juce::Font(15.0f); }
  void paintSectionCell(juce::Graphics& g, Section s, int row, int column, int w, int h,
                        bool) override {
    // Counts only the cells the box hands to the model, so header rows show up as a missing count.
    ++painted_cells;
    g.setColour(juce::Colours::black);
    g.drawText(juce::String(at(s).name) + " " + juce::String(row) + "." + juce::String(column), 4,
               0, w - 4, h, juce::Justification::centredLeft, true);
  }
  void paintSectionRowBackground(juce::Graphics& g, Section, int row, int, int,
                                 bool selected) override {
    g.fillAll(selected ? juce::Colour(180, 200, 240)
                       : (row % 2 ? juce::Colours::white : juce::Colour(242, 242, 242)));
  }
  // The callee owns the existing component, as in JUCE's own table model, so it is deleted here.
  // Returning null leaves the cell to paintSectionCell.
  juce::Component* refreshComponentForSectionCell(Section, int, int, bool,
                                                  juce::Component* existing) override {
    delete existing;
    return nullptr;
  }
  void sectionCellClicked(Section s, int row, int column, const juce::MouseEvent&) override {
    hear("clicked", s, row, column);
  }
  void sectionCellDoubleClicked(Section s, int row, int column, const juce::MouseEvent&) override {
    hear("doubleclicked", s, row, column);
  }
  void backgroundClicked() override { heard.push_back("background"); }
  void sortOrderChanged(int column, bool forwards) override {
    heard.push_back("sort " + std::to_string(column) + (forwards ? " up" : " down"));
  }
  juce::String getSectionCellTooltip(Section s, int row, int column) override {
    return juce::String(name(s)) + " tip " + juce::String(row) + "." + juce::String(column);
  }
  // The rows arrive already counted within the section, so the text shows how the box translated
  // its flat rows.
  juce::String getSectionDragSourceDescription(Section s,
                                               const juce::SparseSet<int>& rows) override {
    juce::String d = juce::String(name(s)) + ":";
    for (int i = 0; i < rows.size(); ++i) d << " " << rows[i];
    return d;
  }
  void mouseEnteredSectionCell(Section s, int row, int column, const juce::MouseEvent&) override {
    hear("enter", s, row, column);
  }
  void mouseExitedSectionCell(Section s, int row, int column, const juce::MouseEvent&) override {
    hear("exit", s, row, column);
  }
  void mouseMovedInSectionCell(Section s, int row, int column, const juce::MouseEvent&) override {
    hear("move", s, row, column);
  }
  void paintBackground(juce::Graphics&, int, int, int, int) override {}
  void returnKeyPressedInSection(Section s, int row) override { hear("return", s, row); }
  void deleteKeyPressedInSection(Section s, int row) override { hear("delete", s, row); }
  bool otherKeyPressedInSection(const juce::KeyPress& key, Section s, int row) override {
    hear("key " + key.getTextDescription().toStdString(), s, row);
    return true;
  }
  bool keyPressedWhenNothingSelected(const juce::KeyPress& key) override {
    heard.push_back("nothing selected " + key.getTextDescription().toStdString());
    return true;
  }
  bool ignoreAllKeyPresses() override { return ignore_keys; }
  juce::Colour getSectionHeaderBackgroundColour(Section, bool selected) override {
    return selected ? juce::Colour(90, 110, 160) : juce::Colour(200, 204, 214);
  }
  juce::Colour getSectionHeaderTextColour(Section, bool selected) override {
    return selected ? juce::Colours::white : juce::Colour(40, 40, 40);
  }
  juce::Colour getSectionItemBackgroundColour(Section, int row, bool) override {
    return row % 2 ? juce::Colour(220, 226, 240) : juce::Colour(200, 208, 228);
  }
  void getSectionHeaderOutline(bool& top, bool& bottom) override {
    top = true;
    bottom = true;
  }
  void selectedRowsChangedInSection(Section s, int row) override { hear("selected", s, row); }
  // Adding the column id shows in the result which column the box asked about.
  int getColumnAutoSizeWidthForSection(Section s, int column) override {
    return at(s).auto_width + column;
  }

  std::vector<TableSection> sections;
  std::vector<std::string> heard;
  bool ignore_keys = false;
  bool gradient = false;
  int painted_cells = 0;
};

class SectionedTable : public WidgetsTest {
 protected:
  // The columns come before updateContent because a header component is made for the first visible
  // column. They cover 120 + 100 = 220 of the default 300 pixels, so a header as wide as the box
  // reaches past them.
  void show(zub::ui::HierarchicalTableListBox& box, int width = 300, int height = 200) {
    box.getHeader().addColumn("Name", 1, 120);
    box.getHeader().addColumn("Value", 2, 100);
    box.setBounds(0, 0, width, height);
    box.setVisible(true);
    box.updateContent();
  }
  // Gives null for an item row, as the cast then fails. The column is looked up by its visible
  // position, so this still works after columns are moved. Tests ask again after a change of
  // content, since the table may then use another component for the row.
  static zub::ui::HTLBSectionHeaderComponent* header(zub::ui::HierarchicalTableListBox& box,
                                                     int row) {
    return dynamic_cast<zub::ui::HTLBSectionHeaderComponent*>(
        box.getCellComponent(box.getHeader().getColumnIdOfIndex(0, true), row));
  }
  // Down and up go to the same reference, so the component has to survive whatever its own
  // mouseDown sets off.
  void press(juce::Component& c, float x) {
    c.mouseDown(event(c, {x, 10.0f}));
    c.mouseUp(event(c, {x, 10.0f}));
  }
};

TEST_F(SectionedTable, HeaderRowsAreOneComponentAcrossTheTable) {
  TableModel model({{"a", 3}});
  zub::ui::HierarchicalTableListBox box("table", &model);
  show(box);
  // One header and three items.
  ASSERT_EQ(box.getNumRows(), 4);
  zub::ui::HTLBSectionHeaderComponent* h = header(box, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->getWidth(), box.getWidth());
  EXPECT_EQ(dynamic_cast<zub::ui::HTLBSectionHeaderComponent*>(box.getCellComponent(2, 0)),
            nullptr);
  EXPECT_EQ(header(box, 1), nullptr);
  // Header cells paint nothing; item cells go to the model.
  (void)picture(box);
  // Three item rows by two columns make 6; a header cell that reached the model would raise the
  // count.
  EXPECT_EQ(model.painted_cells, 3 * 2);
  // Whatever the column order, the header is made for the first visible column.
  box.getHeader().moveColumn(2, 0);
  // Moving a column does not by itself settle which cell holds the header, so the content is
  // refreshed before looking. Column 2 now comes first and column 1 must hold no header.
  box.updateContent();
  h = header(box, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(box.getCellComponent(2, 0), h);
  EXPECT_EQ(h->getWidth(), box.getWidth());
  EXPECT_EQ(dynamic_cast<zub::ui::HTLBSectionHeaderComponent*>(box.getCellComponent(1, 0)),
            nullptr);

  model.sections[0].open = false;
  box.updateContent();
  EXPECT_EQ(box.getNumRows(), 1);
  // The section is still closed here, so hiding its header takes away the last flat row.
  model.sections[0].header = false;
  box.updateContent();
  EXPECT_EQ(box.getNumRows(), 0);
}

TEST_F(SectionedTable, PressesOnTheHeaderToggleTheSectionAndTheSwitch) {
  TableModel model({{"many", 25, true, true, false, 20}});
  zub::ui::HierarchicalTableListBox box("table", &model);
  show(box);
  zub::ui::HierarchicalTableListBoxModel::Section s = &model.sections[0];
  // 25 rows less the 20 shown by default leave 5. The flat count below is those 20 and the header.
  EXPECT_EQ(model.getSectionHeaderShowMoreText(s), "Show 5 More");
  ASSERT_EQ(box.getNumRows(), 21);
  zub::ui::HTLBSectionHeaderComponent* h = header(box, 0);
  ASSERT_NE(h, nullptr);
  // Until the header was painted, the switch starts at 0.
  EXPECT_EQ(h->getShowMoreStart(), 0);
  (void)picture(box);
  // Kept for the later presses: the position is known only after painting, and it is where the
  // switch begins, measured from the header's left edge.
  const int start = h->getShowMoreStart();
  EXPECT_GT(start, 100);
  press(*h, 10.0f);
  EXPECT_FALSE(model.sections[0].open);
  EXPECT_EQ(box.getNumRows(), 1);
  press(*header(box, 0), 17.0f);
  EXPECT_TRUE(model.sections[0].open);
  // Opening the section changed the content, so the header is fetched again and then painted to
  // give it a switch position before it is pressed near there.
  h = header(box, 0);
  (void)picture(box);
  press(*h, float(start - 20));  // right of the triangle, left of the switch
  EXPECT_FALSE(model.sections[0].all);
  press(*h, float(start + 5));
  EXPECT_TRUE(model.sections[0].all);
  // 25 rows and the header. The count also shows that the press between triangle and switch left
  // the section open, as a closed one would give 1.
  EXPECT_EQ(box.getNumRows(), 26);
  EXPECT_EQ(model.getSectionHeaderShowMoreText(s), "Show First 20 Results");
  h = header(box, 0);
  // The double click closes the section by itself; no mouseDown or mouseUp is sent with it.
  h->mouseDoubleClick(event(*h, {100.0f, 10.0f}, 2));
  EXPECT_FALSE(model.sections[0].open);
}

TEST_F(SectionedTable, ClosingASectionScrolledToTheEndKeepsThePressedHeaderWorking) {
  // Closing the last section of a table scrolled to its end scrolls the table back while the
  // header's own press is being handled.
  TableModel model({{"a", 30}, {"b", 3}});
  zub::ui::HierarchicalTableListBox box("table", &model);
  show(box);
  box.scrollToEnsureRowIsOnscreen(box.getNumRows() - 1);
  // Row -1 of a section is its header. Section a takes flat rows 0 to 30, so b's header is flat
  // row 31 of 35.
  const int row = box.sectionAndRowToRow(&model.sections[1], -1);
  zub::ui::HTLBSectionHeaderComponent* h = header(box, row);
  ASSERT_NE(h, nullptr);
  press(*h, 10.0f);
  EXPECT_FALSE(model.sections[1].open);
  // The 31 rows of a and b's header remain. Nothing above that header changed, so it is still flat
  // row 31 and the same row number finds it again below.
  EXPECT_EQ(box.getNumRows(), 32);
  (void)picture(box);
  box.updateContent();
  h = header(box, row);
  ASSERT_NE(h, nullptr);
  press(*h, 10.0f);
  EXPECT_TRUE(model.sections[1].open);
  EXPECT_EQ(box.getNumRows(), 35);
}

// Flat rows here: 0 is a's header, 1 to 3 its items, 4 is b's header, 5 and 6 its items.
TEST_F(SectionedTable, KeysWithoutASelectionGoToTheModel) {
  TableModel model({{"a", 3}, {"b", 2}});
  zub::ui::HierarchicalTableListBox box("table", &model);
  show(box);
  for (const int key : {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::deleteKey})
    EXPECT_TRUE(box.keyPressed(juce::KeyPress(key)));
  ASSERT_EQ(model.heard.size(), 3u);
  // Finding the prefix at position 0 checks the start of the entry and leaves the key's own
  // description open.
  for (const std::string& h : model.heard) EXPECT_EQ(h.rfind("nothing selected", 0), 0u) << h;
  EXPECT_EQ(box.getLastRowSelected(), -1);

  model.heard.clear();
  box.selectRow(1);
  EXPECT_EQ(model.heard.back(), "selected a 0");
  // Three steps down from flat row 1 go to 2, 3 and then 5, because row 4 is a header and cannot
  // be selected.
  box.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
  box.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
  box.keyPressed(juce::KeyPress(juce::KeyPress::downKey));  // skips b's header
  EXPECT_EQ(box.getLastRowSelected(), 5);
  box.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
  EXPECT_EQ(model.heard.back(), "return b 0");
  box.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
  EXPECT_EQ(model.heard.back(), "delete b 0");
  box.keyPressed(juce::KeyPress('k'));
  EXPECT_EQ(model.heard.back().rfind("key ", 0), 0u);
  // The data view's setting: no wrapping at the end.
  model.selectionIsCircular = false;
  box.selectRow(6);
  box.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
  EXPECT_EQ(box.getLastRowSelected(), 6);
  // With wrapping on, down from the last row passes over a's header at 0 and lands on row 1.
  model.selectionIsCircular = true;
  box.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
  EXPECT_EQ(box.getLastRowSelected(), 1);
  // With the top selectable, up from the first item clears the selection and tells the model "top"
  // instead of wrapping to the end.
  model.topIsSelectable = true;
  box.keyPressed(juce::KeyPress(juce::KeyPress::upKey));
  EXPECT_EQ(box.getLastRowSelected(), -1);
  EXPECT_EQ(model.heard.back(), "top");

  model.ignore_keys = true;
  model.heard.clear();
  // False tells JUCE the key was not used, so it can travel on to a parent. The model must hear
  // nothing, not even a selection change.
  EXPECT_FALSE(box.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
  EXPECT_TRUE(model.heard.empty());
}

TEST_F(SectionedTable, ThePointerEntersMovesInAndLeavesCells) {
  TableModel model({{"a", 3}});
  zub::ui::HierarchicalTableListBox box("table", &model);
  // Column 1 spans x 0 to 120 and column 2 spans 120 to 220, so x 130 is in the second column and
  // x 10, 20 and 50 are in the first.
  show(box);
  // The listener the box put on its viewport, fed the events a row's cells send up.
  juce::MouseListener& cells = box.getCellListener();
  juce::Component* row1 = box.getComponentForRowNumber(1);
  juce::Component* row2 = box.getComponentForRowNumber(2);
  ASSERT_NE(row1, nullptr);
  ASSERT_NE(row2, nullptr);
  auto at = [&](juce::Component& c, float x) { return event(c, {x, 5.0f}, 0, {}); };
  cells.mouseEnter(at(*row1, 10.0f));
  cells.mouseMove(at(*row1, 20.0f));
  cells.mouseMove(at(*row1, 130.0f));  // the second column
  cells.mouseExit(at(*row1, 130.0f));  // to the next row: still inside the viewport
  cells.mouseEnter(at(*row2, 130.0f));
  juce::Component* h = header(box, 0);
  ASSERT_NE(h, nullptr);
  // Reaching the header ends the visit to the cell before it, "exit a 1 2", and starts none. The
  // next move onto row 2 is therefore heard as an enter, although no mouseEnter is sent.
  cells.mouseMove(at(*h, 50.0f));  // the section header is no cell of the model
  cells.mouseMove(at(*row2, 50.0f));
  cells.mouseExit(event(*row2, {50.0f, -400.0f}, 0, {}));  // out of the table
  // A move that crosses into another cell is heard as an exit and an enter, without a "move".
  // Leaving row 1 and entering row 2 must give one "exit a 0 2" between them, not two.
  const std::vector<std::string> expected{"enter a 0 1", "move a 0 1",  "exit a 0 1",
                                          "enter a 0 2", "exit a 0 2",  "enter a 1 2",
                                          "exit a 1 2",  "enter a 1 1", "exit a 1 1"};
  EXPECT_EQ(model.heard, expected);
}

// Flat rows here: 0 is a's header, 1 to 5 its items, 6 is b's header, 7 to 9 its items.
TEST_F(SectionedTable, DragsTooltipsAndAutomaticWidths) {
  TableModel model({{"a", 5, true, true, false, 0, 40}, {"b", 3, true, true, false, 0, 70}});
  zub::ui::HierarchicalTableListBox box("table", &model);
  show(box);
  juce::SparseSet<int> rows;
  // The range leaves out its end, so it holds flat rows 2, 3 and 4, which are rows 1, 2 and 3 of
  // a.
  rows.addRange({2, 5});
  EXPECT_EQ(box.getDragSourceDescription(rows).toString(), "a: 1 2 3");
  EXPECT_EQ(box.getCellTooltip(2, 1), "a tip 1.1");
  // A header row has no cell tooltip, and neither has row 40, past the table's 10 rows.
  EXPECT_EQ(box.getCellTooltip(0, 1), "");
  EXPECT_EQ(box.getCellTooltip(40, 1), "");
  // The widest section decides: a gives 40 + 2 and b gives 70 + 2.
  EXPECT_EQ(box.getColumnAutoSizeWidth(2), 72);
  TableModel none({});
  zub::ui::HierarchicalTableListBox empty("table", &none);
  EXPECT_EQ(empty.getColumnAutoSizeWidth(1), 0);
  // A box without a model must still lay out, paint and take keys, with no rows and no key used.
  zub::ui::HierarchicalTableListBox bare("table", nullptr);
  show(bare);
  EXPECT_EQ(bare.getNumRows(), 0);
  EXPECT_FALSE(bare.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
  (void)picture(bare);

  box.selectRowInSection(&model.sections[1], 2, true, true);
  // Row 2 of b comes after its header at flat row 6, so it is 6 + 1 + 2 = 9.
  EXPECT_EQ(box.getLastRowSelected(), 9);
  EXPECT_TRUE(box.isRowSelectedInSection(&model.sections[1], 2));
  juce::SparseSet<int> selected;
  void* section = nullptr;
  // Both arguments are filled in by the call. The rows come back counted within the section, so
  // flat row 9 reads as 2.
  box.getSelectedRowsAndSection(selected, section);
  EXPECT_EQ(section, &model.sections[1]);
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected[0], 2);
  EXPECT_EQ(box.getSectionRowComponent(&model.sections[1], 2), box.getComponentForRowNumber(9));
  // A section row that is not found is flat row 0.
  EXPECT_EQ(box.sectionAndRowToRow(&none, 1), 0);
  box.cellClicked(0, 1, event(box, {1.0f, 1.0f}));
  box.cellClicked(3, 2, event(box, {1.0f, 1.0f}));
  box.backgroundClicked(event(box, {1.0f, 1.0f}));
  box.sortOrderChanged(2, false);
  EXPECT_EQ(model.heard.back(), "sort 2 down");
  // The last three entries are the click, the background and the sort. Flat row 3 is row 2 of a.
  EXPECT_EQ(model.heard[model.heard.size() - 3], "clicked a 2 2");
}

TEST_F(SectionedTable, APictureOfSectionHeadersAndRows) {
  // Eight flat rows: a header with 3 items, a closed header alone, and a header with only 2 of its
  // 25 items, so the last one also shows its switch.
  TableModel model(
      {{"Attributes", 3}, {"Closed", 2, true, false}, {"Many", 25, true, true, false, 2}});
  model.gradient = false;
  zub::ui::HierarchicalTableListBox box("table", &model);
  box.setLookAndFeel(&lf_);
  show(box, 260, 200);
  box.selectRow(2);
  // Taken while the look and feel is still set, since painting the headers and rows depends on it.
  const juce::Image image = picture(box);
  box.setLookAndFeel(nullptr);
  EXPECT_TRUE(matches_golden(image, "hierarchicaltablelistbox_rows.png"));
}

}  // namespace
}  // namespace zub::test
