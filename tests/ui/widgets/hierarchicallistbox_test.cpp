// The sectioned list box over a model double, with no display: flat rows, painting, presses on
// headers through the list's own row components, keys through the box's key entry point,
// stepping the selection, refused rows and drag descriptions.
#include "ui/widgets/hierarchicallistbox.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "tests/support/display/golden.h"
#include "tests/ui/widgets/widgets_fixture.h"

namespace zub::test {
namespace {

// The settings of one section in the double. Tests fill it with brace lists in field order, so a
// field inserted or moved here silently changes what those lists mean; {"b", 1, true, true, false,
// true} reaches as far as `selectable`.
struct ListSection {
  std::string name;
  int rows = 3;
  bool header = true;
  bool open = true;
  bool all = false;
  bool selectable = false;
  int default_count = 20;
};

// Sections are the addresses of the double's records. Every call that changes something or
// tells something is heard as a line.
class ListModel : public zub::ui::HierarchicalListBoxModel {
 public:
  explicit ListModel(std::vector<ListSection> s) : sections(std::move(s)) {}

  // The handle must be a non-null address of an element of `sections`; the cast checks nothing.
  // Calls that may come without a section test for null before using it.
  ListSection& at(Section s) { return *static_cast<ListSection*>(s); }
  // The address stays good only while the vector does not reallocate, so a handle must be taken
  // again after sections are added.
  Section handle(size_t i) { return &sections[i]; }

  int getNumSections() override { return int(sections.size()); }
  // An index outside the sections gives null, not an address past the vector.
  Section getSectionAtIndex(int i) override {
    return i >= 0 && i < int(sections.size()) ? &sections[size_t(i)] : nullptr;
  }
  bool sectionHeaderIsSelectable(Section s) override { return at(s).selectable; }
  bool isSectionOpen(Section s) override { return at(s).open; }
  void sectionSetOpen(Section s, bool open) override { at(s).open = open; }
  bool sectionShowsAll(Section s) override { return at(s).all; }
  void sectionSetShowsAll(Section s, bool all) override { at(s).all = all; }
  bool isSectionHeaderVisible(Section s) override { return at(s).header; }
  void topWasSelected() override { heard.push_back("top"); }
  int getNumRowsForSection(Section s) override { return at(s).rows; }
  juce::String getSectionHeaderName(Section s) override { return at(s).name; }
  int getSectionDefaultShowingItemCount(Section s) override { return at(s).default_count; }
  // The result tells the box whether the click has been dealt with: true keeps it from closing the
  // section or switching between some and all rows.
  bool sectionHeaderClicked(Section s, const juce::MouseEvent&) override {
    heard.push_back("headerclicked " + at(s).name);
    return handles_header_clicks;
  }
  void sectionItemClicked(Section s, int row, const juce::MouseEvent&) override {
    heard.push_back("clicked " + at(s).name + " " + std::to_string(row));
  }
  void getSectionItem(Section s, int row, juce::Image&, juce::Image*, juce::String& name,
                      juce::String& description) override {
    name = juce::String(at(s).name) + " " + juce::String(row);
    // Only odd rows get a description, so painting meets rows with and without one.
    description = row % 2 ? "odd" : "";
  }
  void selectedRowsChangedInSection(Section s, int row) override {
    heard.push_back("selected " + at(s).name + " " + std::to_string(row));
  }
  // Returning true claims the key, which keeps the list from acting on it as well. `last` is a
  // flat row, unlike the row given to deleteKeyPressed, which counts within its section.
  bool otherKeyPressed(const juce::KeyPress& key, int last) override {
    heard.push_back("key " + key.getTextDescription().toStdString() + " " + std::to_string(last));
    return true;
  }
  void deleteKeyPressed(Section s, int row) override {
    heard.push_back("delete " + std::string(s ? at(s).name : "none") + " " + std::to_string(row));
  }
  bool getSelectionIsCircular() override { return circular; }
  bool getTopIsSelectable() override { return top_selectable; }
  juce::String getSectionDragSourceDescription(Section s,
                                               const juce::SparseSet<int>& rows) override {
    // Indexing a SparseSet gives its n-th contained value, not a range, so the text lists each row
    // number in ascending order.
    juce::String d = juce::String(s ? at(s).name : "none") + ":";
    for (int i = 0; i < rows.size(); ++i) d << " " << rows[i];
    return d;
  }
  void paintBackground(juce::Graphics&, int, int, int w, int h) override {
    heard.push_back("background " + std::to_string(w) + "x" + std::to_string(h));
  }

  std::vector<ListSection> sections;
  // Lines are kept in call order and include selection changes and painting. Tests clear it before
  // an action when they check the first line or the exact contents.
  std::vector<std::string> heard;
  bool handles_header_clicks = false;
  bool circular = true;
  bool top_selectable = false;
};

// A box that refuses to keep odd rows selected.
class OddRefusingListBox : public zub::ui::HierarchicalListBox {
 public:
  using HierarchicalListBox::HierarchicalListBox;
  // Takes flat rows, so the header in row 0 counts as even and is accepted.
  bool rowCanBeSelected(int row) override { return row % 2 == 0; }
};

class SectionedList : public WidgetsTest {
 protected:
  // The size is set before updateContent so that the list has an area to fill with row components.
  // At 20 pixels a row, a height of 200 shows ten rows.
  void show(zub::ui::HierarchicalListBox& box) {
    box.setBounds(0, 0, 300, 200);
    box.setVisible(true);
    box.updateContent();
  }
  // A press and release on a flat row at x (the row's own coordinates), on the list's row
  // component there (the list is not scrolled).
  void press(zub::ui::HierarchicalListBox& box, int row, float x) {
    // Aims at the middle of a 20 pixel row: row 3 gives y = 70. Only rows within the visible 200
    // pixels can be reached this way.
    juce::Component* c = box.getComponentAt(juce::roundToInt(x), row * 20 + 10);
    ASSERT_NE(c, nullptr) << row;
    // getComponentAt returns the box itself when no child lies at the point, which would mean that
    // no row component was hit. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(c, &box) << row;
    c->mouseDown(event(*c, {x, 10.0f}));
    c->mouseUp(event(*c, {x, 10.0f}));
  }
};

TEST_F(SectionedList, SectionsMakeFlatRows) {
  struct Case {
    ListSection section;
    int rows;
  };
  // A visible header adds one row, and an open section adds its items up to the default count: 1 +
  // 20 = 21 for 25 items. Showing all, or a default count of 0, lifts the limit and gives 1 + 25 =
  // 26.
  const Case cases[] = {
      {{"open", 3, true, true}, 4},
      {{"closed", 3, true, false}, 1},
      {{"closed, no header", 3, false, false}, 0},
      {{"open, no header", 3, false, true}, 3},
      {{"first 20 of 25", 25, true, true}, 21},
      {{"all 25", 25, true, true, true}, 26},
      {{"no default count", 25, true, true, false, false, 0}, 26},
  };
  for (const Case& c : cases) {
    // The model is declared before the box, which keeps a pointer to it, so the box is destroyed
    // first.
    ListModel model({c.section});
    zub::ui::HierarchicalListBox box("list", &model);
    EXPECT_EQ(box.getNumRows(), c.rows) << c.section.name;
  }
  ListModel none({});
  zub::ui::HierarchicalListBox empty("list", &none);
  EXPECT_EQ(empty.getNumRows(), 0);
  // Stepping through no rows must return and leave -1, the value for no selection.
  empty.selectNext();
  empty.selectPrevious();
  EXPECT_EQ(empty.getLastRowSelected(), -1);
  // Without a model the box is an empty list that takes keys and paints.
  zub::ui::HierarchicalListBox bare("list", nullptr);
  show(bare);
  EXPECT_EQ(bare.getNumRows(), 0);
  bare.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
  bare.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
  (void)picture(bare);
}

TEST_F(SectionedList, FlatRowsMapToSectionRowsAndBack) {
  // Flat rows: header a at 0 with items 1 and 2, header b alone at 3, the two items without a
  // header at 4 and 5, header c at 6 with its item at 7.
  ListModel model({{"a", 2}, {"b", 0}, {"hidden", 2, false}, {"c", 1}});
  zub::ui::HierarchicalListBox box("list", &model);
  ASSERT_EQ(box.getNumRows(), 3 + 1 + 2 + 2);
  struct Expect {
    int row;
    size_t section;
    int in_section;
    bool header;
  };
  for (const Expect e : {Expect{0, 0, -1, true}, Expect{2, 0, 1, false}, Expect{3, 1, -1, true},
                         Expect{4, 2, 0, false}, Expect{5, 2, 1, false}, Expect{6, 3, -1, true},
                         Expect{7, 3, 0, false}}) {
    void* s = nullptr;
    int r = 0;
    bool header = false;
    box.rowToSectionAndRow(e.row, s, r, header);
    EXPECT_EQ(s, model.handle(e.section)) << e.row;
    EXPECT_EQ(r, e.in_section) << e.row;
    EXPECT_EQ(header, e.header) << e.row;
    // The mapping must work both ways: row -1 of a section leads back to its header, so header b
    // gives (b, -1) and then 3 again.
    EXPECT_EQ(box.sectionAndRowToRow(s, r), e.row) << e.row;
  }
  // The outputs start with wrong values so that the check shows the box resets them for row 8, one
  // past the last.
  void* s = &model;
  int r = 5;
  bool header = true;
  box.rowToSectionAndRow(8, s, r, header);
  EXPECT_EQ(s, nullptr);
  EXPECT_FALSE(header);
  EXPECT_EQ(box.sectionAndRowToRow(&model, 1), 0);  // not a section of the model
  // A section added to the model counts once the content is rebuilt.
  model.sections.reserve(8);
  // Growing the vector may move the records and so change their handles. updateContent makes the
  // box read the sections again before it is asked anything: 8 rows plus a header and two items
  // make 11.
  model.sections.push_back({"d", 2});
  box.updateContent();
  EXPECT_EQ(box.getNumRows(), 11);
}

TEST_F(SectionedList, PressesOnAHeaderCloseReopenAndShowAll) {
  ListModel model({{"many", 25}});
  zub::ui::HierarchicalListBox box("list", &model);
  show(box);
  EXPECT_EQ(model.getSectionHeaderShowMoreText(model.handle(0)), "Show More");
  // The press at x = 10 hits the triangle, which closes the section and leaves only the header
  // row.
  press(box, 0, 10.0f);
  EXPECT_FALSE(model.sections[0].open);
  EXPECT_EQ(box.getNumRows(), 1);
  // 17 is the last whole pixel tried that still belongs to the triangle; 18, pressed next, already
  // works the Show More switch.
  press(box, 0, 17.0f);
  EXPECT_TRUE(model.sections[0].open);
  EXPECT_EQ(box.getNumRows(), 21);
  press(box, 0, 18.0f);
  EXPECT_TRUE(model.sections[0].all);
  EXPECT_EQ(box.getNumRows(), 26);
  EXPECT_EQ(model.getSectionHeaderShowMoreText(model.handle(0)), "Show Less");
  // An item row goes to the model.
  press(box, 3, 40.0f);
  // Flat row 3 is item 2, because the header takes row 0.
  EXPECT_EQ(model.heard.back(), "clicked many 2");
}

TEST_F(SectionedList, TheSwitchTogglesWhereverRightOfTheTriangleEvenWhenNotDrawn) {
  // Two hundred wide letters fill the 300 pixel header and leave no room for the switch, yet a
  // press at x = 30 still toggles it.
  ListModel model({{std::string(200, 'W'), 25}});
  zub::ui::HierarchicalListBox box("list", &model);
  show(box);
  press(box, 0, 30.0f);
  EXPECT_TRUE(model.sections[0].all);
  // A section without more rows than its count has no switch.
  ListModel few({{"few", 5}});
  zub::ui::HierarchicalListBox small("list", &few);
  show(small);
  // Five items are within the default count of 20, so a press right of the triangle changes
  // neither the open state nor the show-all state.
  press(small, 0, 30.0f);
  EXPECT_FALSE(few.sections[0].all);
  EXPECT_TRUE(few.sections[0].open);
}

TEST_F(SectionedList, AHeaderClickTheModelHandlesChangesNothing) {
  ListModel model({{"many", 25}});
  model.handles_header_clicks = true;
  zub::ui::HierarchicalListBox box("list", &model);
  show(box);
  // One press on the triangle and one on the switch area, so both ways of changing the section are
  // shown to be held back by the model's answer.
  press(box, 0, 10.0f);
  press(box, 0, 30.0f);
  EXPECT_TRUE(model.sections[0].open);
  EXPECT_FALSE(model.sections[0].all);
  EXPECT_EQ(model.heard.front(), "headerclicked many");
}

TEST_F(SectionedList, SteppingSkipsHeadersWrapsAndPassesTheTop) {
  // Rows: 0 header a, 1 a0, 2 a1, 3 header b (selectable), 4 b0.
  ListModel model({{"a", 2}, {"b", 1, true, true, false, true}});
  zub::ui::HierarchicalListBox box("list", &model);
  show(box);
  // With nothing selected the step starts from the top and passes over row 0, an unselectable
  // header.
  box.selectNext();
  EXPECT_EQ(box.getLastRowSelected(), 1);
  box.selectRow(4);
  box.selectNext();  // past the end: wraps to the first acceptable row
  EXPECT_EQ(box.getLastRowSelected(), 1);
  box.selectPrevious();  // row 0 is the first section's unselectable header: the top, wrap
  EXPECT_EQ(box.getLastRowSelected(), 4);
  box.selectPrevious();
  EXPECT_EQ(box.getLastRowSelected(), 3);  // a selectable header

  // With a selectable top, stepping up from the first item clears the selection and tells the
  // model, where before it wrapped to row 4.
  model.top_selectable = true;
  box.selectRow(1);
  box.selectPrevious();
  EXPECT_EQ(box.getLastRowSelected(), -1);
  EXPECT_EQ(model.heard.back(), "top");
  box.selectRow(4);
  // Cleared so that the comparison below covers this one step: leaving the last row downwards
  // reports the top once and no "selected" line besides.
  model.heard.clear();
  box.selectNext();
  EXPECT_EQ(box.getLastRowSelected(), -1);
  EXPECT_EQ(model.heard, std::vector<std::string>{"top"});

  // With neither a top nor wrapping, a step past the end keeps the current row.
  model.top_selectable = false;
  model.circular = false;
  box.selectRow(4);
  box.selectNext();
  EXPECT_EQ(box.getLastRowSelected(), 4);
  box.deselectAllRows();
  box.selectPrevious();  // nothing selected and not circular: nothing
  EXPECT_EQ(box.getLastRowSelected(), -1);
}

TEST_F(SectionedList, RowsOfUnselectableHeadersOnlyStopAfterOneWrap) {
  // Two empty sections and a closed one leave three header rows, none selectable. The model wraps
  // by default, so the search has to end after one round instead of circling forever.
  ListModel model({{"a", 0}, {"b", 0}, {"c", 2, true, false}});
  zub::ui::HierarchicalListBox box("list", &model);
  show(box);
  ASSERT_EQ(box.getNumRows(), 3);
  box.selectNext();
  EXPECT_EQ(box.getLastRowSelected(), -1);
  box.selectPrevious();
  EXPECT_EQ(box.getLastRowSelected(), -1);
  // selectRow takes an unselectable header; only stepping avoids such rows. Finding no other row,
  // both steps leave the selection at 1.
  box.selectRow(1);
  box.selectNext();
  EXPECT_EQ(box.getLastRowSelected(), 1);
  box.selectPrevious();
  EXPECT_EQ(box.getLastRowSelected(), 1);
}

TEST_F(SectionedList, KeysStepOrGoToTheModel) {
  ListModel model({{"a", 3}});
  zub::ui::HierarchicalListBox box("list", &model);
  show(box);
  EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
  EXPECT_EQ(box.getLastRowSelected(), 1);
  // Down moves from row 1 to 2 and up moves back to 1, so the pair checks both directions.
  EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
  EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
  EXPECT_EQ(box.getLastRowSelected(), 1);
  // Page and end keys reach the model first; it handles them, so the list does not move.
  model.heard.clear();
  EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::endKey)));
  EXPECT_EQ(box.getLastRowSelected(), 1);
  // Exactly one line shows that the key reached the model once and that no selection change
  // followed.
  ASSERT_EQ(model.heard.size(), 1u);
  // rfind from position 0 tests whether the line begins with "key ". The rest is JUCE's own name
  // for the key and is left open.
  EXPECT_EQ(model.heard[0].rfind("key ", 0), 0u);
  EXPECT_TRUE(box.keyPressed(juce::KeyPress('x')));
  // JUCE describes a letter key in upper case, hence X for 'x'. The 1 is the selected flat row.
  EXPECT_EQ(model.heard.back(), "key X 1");
  EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
  // The delete key has its own callback with a section and its item: flat row 1 becomes item 0 of
  // a.
  EXPECT_EQ(model.heard.back(), "delete a 0");
}

TEST_F(SectionedList, RefusedRowsLeaveTheSelectionBeforeTheModelHears) {
  ListModel model({{"a", 6}});
  OddRefusingListBox box("list", &model);
  // Without this the list would not keep a range of several rows.
  box.setMultipleSelectionEnabled(true);
  show(box);
  box.selectRangeOfRows(1, 5);
  EXPECT_EQ(box.getNumSelectedRows(), 2);  // rows 2 and 4
  EXPECT_TRUE(box.isRowSelected(2));
  EXPECT_FALSE(box.isRowSelected(3));
  // Item 1 is flat row 2, a row that was kept; the model is not left with a refused row as the
  // last one reported.
  EXPECT_EQ(model.heard.back(), "selected a 1");
  // Selecting row 3 first drops rows 2 and 4, then row 3 itself is refused, so nothing stays
  // selected.
  box.selectRow(3);
  EXPECT_EQ(box.getNumSelectedRows(), 0);
}

TEST_F(SectionedList, DraggedRowsAreRowsOfTheirSection) {
  ListModel model({{"a", 5}, {"b", 3}});
  zub::ui::HierarchicalListBox box("list", &model);
  juce::SparseSet<int> rows;
  // The end of a range is exclusive: flat rows 2 to 4 become items 1 to 3 once the header in row 0
  // is taken off.
  rows.addRange({2, 5});
  EXPECT_EQ(box.getDragSourceDescription(rows).toString(), "a: 1 2 3");
  // Section a fills flat rows 0 to 5 and header b is row 6, so 7 and 8 are items 0 and 1. Item
  // numbers of both sections go into one set, where the shared 1 appears once: 1 2 3 and 0 1 give
  // 0 1 2 3.
  rows.addRange({7, 9});  // rows 0 and 1 of b: the last range's section is reported
  EXPECT_EQ(box.getDragSourceDescription(rows).toString(), "b: 0 1 2 3");
}

TEST_F(SectionedList, ScrollingToASectionAndPaintingTheBackground) {
  std::vector<ListSection> many;
  for (int i = 0; i < 10; ++i) many.push_back({"s" + std::to_string(i), 9});
  // The model works on its own copy of the list, so handles must come from the model and not from
  // `many`.
  ListModel model(many);
  zub::ui::HierarchicalListBox box("list", &model);
  show(box);
  box.scrollToSectionHeader(model.handle(5));
  // Each section has a header and nine items, ten rows in all, so header 5 is flat row 50 at y =
  // 1000. The content is 2000 pixels high, which lets the header reach the top of the view.
  EXPECT_EQ(box.getViewport()->getViewPositionY(), 50 * 20);
  box.scrollToSectionHeader(model.handle(0));
  EXPECT_EQ(box.getViewport()->getViewPositionY(), 0);
  model.heard.clear();
  (void)picture(box);
  // The background is the first thing painted, and at the size of the box, not that of the 2000
  // pixel content.
  EXPECT_EQ(model.heard.front(), "background 300x200");
}

TEST_F(SectionedList, APictureOfHeadersAndRows) {
  ListModel model({{"Objects", 25}, {"Closed", 4, true, false}, {"Messages", 3}});
  // Only two of the three messages show, so this header gets a switch too. The rows add up to 21 +
  // 1 + 3 = 25.
  model.sections[2].default_count = 2;
  zub::ui::HierarchicalListBox box("list", &model);
  box.setLookAndFeel(&lf_);
  box.setBounds(0, 0, 260, 160);
  box.setVisible(true);
  box.updateContent();
  box.selectRow(2);
  // The last rows of the first section, then the closed section and the short one.
  box.scrollToEnsureRowIsOnscreen(box.getNumRows() - 1);
  // A height of 160 holds eight rows, here 17 to 24: the last four shown items of Objects, the
  // Closed header, then the Messages header with its two items.
  const juce::Image image = picture(box);
  // The picture is already taken, so going back to the default look does not affect the
  // comparison.
  box.setLookAndFeel(nullptr);
  EXPECT_TRUE(matches_golden(image, "hierarchicallistbox_rows.png"));
}

}  // namespace
}  // namespace zub::test
