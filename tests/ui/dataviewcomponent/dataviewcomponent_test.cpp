// The data view's component over real data views, with no display: the "jdatatest" box shown
// through the data views' view maker, a client answering from arrays, pictures of the list
// probed pixel by pixel, the model's answers to the list, keys with an injected clock, and cell
// editors made by factories registered for the test (the shipped editors come later).
#include "ui/dataviewcomponent/dataviewcomponent.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/datatest.h"
#include "graphics/toolkit.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/display/golden.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/services.h"
#include "ui/patcherview/patcherview.h"
#include "ui/popups/jdrag.h"

namespace zub::test {
namespace {

// Pictures are drawn by the toolkit alone, the same with or without an X screen.
const bool g_dvct_headless = [] {
  ::unsetenv("DISPLAY");
  return true;
}();

using zub::ui::DataCellEditor;
using zub::ui::DataViewComponent;

// An editor of the test: it shows nothing and says what it was asked.
struct ProbeEditor : DataCellEditor {
  ProbeEditor(DataViewComponent& o, long options, symbol* label)
      : DataCellEditor(o, options, label) {
    ++made;
    alive.insert(this);
  }
  ~ProbeEditor() override {
    ++deleted;
    alive.erase(this);
  }
  void setState() override { ++states; }
  void edit() override { editing = true; }
  bool isEditing() override { return editing; }
  bool returnKeyPressed() override {
    ++returns;
    return true;
  }
  void ownerClosing(bool) override { ++closings; }
  bool editing = false;
  int states = 0;
  static inline int made = 0, deleted = 0, returns = 0, closings = 0;
  static inline std::set<const ProbeEditor*> alive;
};

DataCellEditor* make_probe(DataViewComponent& o, long options, symbol* label) {
  return new ProbeEditor(o, options, label);
}

double g_dvct_now = 0;
double dvct_clock() {
  return g_dvct_now;
}

DataViewComponent* g_made = nullptr;
zub::dataview::View* dvct_make_view(t_jdataview* dv, object*, object*) {
  g_made = new DataViewComponent(dv);
  return g_made;
}

class DataViewComponentTest : public DataViewTest {
 protected:
  void SetUp() override {
    DataViewTest::SetUp();
    indexmap_initclass();
    jdatatest_initclass();
    zub::dataview::services().make_view = &dvct_make_view;
    DataViewComponent::setClock(&dvct_clock);
    for (long t = 1; t <= 5; ++t) DataViewComponent::setCellEditorFactory(t, &make_probe);
    ProbeEditor::made = ProbeEditor::deleted = ProbeEditor::returns = 0;
    std::memset(&view_, 0, sizeof view_);
    view_.v_active = 1;
  }
  void TearDown() override {
    for (long t = 1; t <= 5; ++t) DataViewComponent::setCellEditorFactory(t, nullptr);
    DataViewComponent::setClock(nullptr);
    shown_.reset();
    if (box_) object_free(box_);
    box_ = nullptr;
    DataViewTest::TearDown();
  }

  object* pv() { return reinterpret_cast<object*>(&view_); }

  // A component showing the fixture's data view (rows of column "name").
  DataViewComponent& show(int width = 200, int height = 120) {
    jdataview_addcolumn(dv, gensym("name"), nullptr);
    shown_ = std::make_unique<DataViewComponent>(dv);
    zub::dataview::jdataview_patchervis_view(dv, pv(), nullptr, shown_.get());
    shown_->setSize(width, height);
    return *shown_;
  }

  // A "jdatatest" box shown in the view: the box's own data view and its component.
  DataViewComponent& show_datatest() {
    dictionary* d = dictionary_new();
    atom a;
    atom_setobj(&a, d);
    box_ = static_cast<object*>(object_new_typed(gensym("box"), gensym("jdatatest"), 1, &a));
    object_free(d);
    g_made = nullptr;
    object_method(box_, gensym("newpatcherview"), pv());
    shown_.reset(g_made);
    shown_->setSize(320, 240);
    return *shown_;
  }

  static juce::Image picture(juce::Component& c) {
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff102030));
    c.paintEntireComponent(g, true);
    return image;
  }
  // The row's background alone, painted into a picture of its size on a dark ground.
  // (The first section is the data view's own, where rows go when no section is named.)
  juce::Image row_picture(DataViewComponent& c, int row, int width, int height, bool selected,
                          int section = 0) {
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff102030));
    c.paintSectionRowBackground(g, jdataview_getnthsection(c.dataview(), section), row, width,
                                height, selected);
    return image;
  }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  t_patcherview view_;
  std::unique_ptr<DataViewComponent> shown_;
  object* box_ = nullptr;
};

// ---- Painting ----

TEST_F(DataViewComponentTest, SelectedRowOfAnInactiveViewLosesAFifthOfItsAlpha) {
  add_rows({"a", "b"});
  t_jrgba red{1, 0, 0, 1};
  jdataview_setselectcolor(dv, &red);
  DataViewComponent& c = show();
  const juce::Colour ground(0xff102030);
  for (char active : {1, 0}) {
    view_.v_active = active;
    const juce::Colour expected =
        ground.overlaidWith(juce::Colours::red.withMultipliedAlpha(active ? 1.0f : 0.8f));
    const juce::Colour p = row_picture(c, 0, 50, 18, true).getPixelAt(10, 9);
    EXPECT_NEAR(p.getRed(), expected.getRed(), 1) << int(active);
    EXPECT_NEAR(p.getGreen(), expected.getGreen(), 1) << int(active);
  }
}

TEST_F(DataViewComponentTest, RowInsetLeavesUnpaintedBandsAndWhiteLines) {
  add_rows({"a"});
  t_jrgba grey{0.5, 0.5, 0.5, 1};
  jdataview_setrowcolor1(dv, &grey);
  jdataview_setrowinset(dv, 2);
  DataViewComponent& c = show();
  const juce::Image img = row_picture(c, 0, 40, 20, false);
  EXPECT_EQ(img.getPixelAt(5, 0), juce::Colours::white);      // line at the top
  EXPECT_EQ(img.getPixelAt(5, 1), juce::Colour(0xff102030));  // inset: unpainted
  EXPECT_EQ(img.getPixelAt(5, 2).getRed(), 0x80);             // the row colour
  EXPECT_EQ(img.getPixelAt(5, 17).getRed(), 0x80);
  EXPECT_EQ(img.getPixelAt(5, 18), juce::Colour(0xff102030));
  EXPECT_EQ(img.getPixelAt(5, 19), juce::Colours::white);  // line at the bottom
}

TEST_F(DataViewComponentTest, PerCellBackgroundsLeaveTheRemainderInTheRowColour) {
  DataViewComponent& c = show_datatest();
  c.setSize(800, 240);
  // jdatatest's columns are 5 x 100 wide by default: the remainder runs to the component's edge.
  const juce::Image img = row_picture(c, 0, 800, 20, false, 1);
  // Column "one": grey 198 on the even row.
  EXPECT_EQ(img.getPixelAt(10, 10).getRed(), 198);
  juce::TableHeaderComponent& h = c.list()->getHeader();
  const int two = int(jdataview_colname2id(c.dataview(), gensym("two")));
  const int at = h.getColumnPosition(h.getIndexOfColumnId(two, true)).getX() + 10;
  EXPECT_EQ(img.getPixelAt(at, 10), juce::Colour(215, 232, 137));
  const int right = c.list()->getHeader().getColumnPosition(4).getRight();
  ASSERT_LT(right, 790);
  t_jrgba rc{};
  jdataview_getrowcolor(dv, nullptr, 0, &rc);
  EXPECT_EQ(img.getPixelAt(795, 10), juce_color_from_jrgba(&rc));
  // The odd row: nine tenths of each component.
  EXPECT_EQ(row_picture(c, 1, 800, 20, false, 1).getPixelAt(10, 10).getRed(),
            juce::uint8(198 * 0.9 + 0.5));
}

TEST_F(DataViewComponentTest, CellTextGridAndSeparatorLines) {
  add_rows({"", "a long text that cannot fit the cell at all, not even half of it"});
  jdataview_setdrawgrid(dv, 1);
  jdataview_setpaintcellseparator(dv, 1);
  DataViewComponent& c = show();
  t_jdv_section* s = jdataview_getnthsection(dv, 0);
  const int id = int(jdataview_colname2id(dv, gensym("name")));
  auto cell = [&](int row) {
    juce::Image image(juce::Image::ARGB, 100, 20, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::grey);
    c.paintSectionCell(g, s, row, id, 100, 20, false);
    return image;
  };
  // Empty text: the grey ground, the grid's white line at the right, the black one below.
  const juce::Image empty = cell(0);
  for (int x = 0; x < 99; x += 7)
    for (int y = 0; y < 19; y += 3)
      ASSERT_EQ(empty.getPixelAt(x, y), juce::Colours::grey) << x << "," << y;
  const juce::Colour grid = juce::Colours::grey.overlaidWith(juce::Colours::white.withAlpha(0.2f));
  const juce::Colour sep = juce::Colours::grey.overlaidWith(juce::Colours::black.withAlpha(0.2f));
  EXPECT_EQ(empty.getPixelAt(99, 5), grid);
  EXPECT_EQ(empty.getPixelAt(40, 19), sep);
  // A text that does not fit ends at the width, or 17 pixels short of it for the info button.
  juce::Image reserved(juce::Image::ARGB, 100, 20, true);
  {
    juce::Graphics g(reserved);
    g.fillAll(juce::Colours::white);
    const int w =
        c.drawCellText(g, "WWWWWWWWWWWWWWWWWWWWWWWW", juce::Colours::black, 0, 0, 100, 20, true);
    EXPECT_GT(w, 100);
  }
  int last = -1;
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 20; ++y)
      if (reserved.getPixelAt(x, y).getBrightness() < 0.5f) last = std::max(last, x);
  EXPECT_GT(last, 60);
  EXPECT_LT(last, 83);
  EXPECT_EQ(c.getSectionCellInfoButtonRect(s, 1, id, 100, 20), juce::Rectangle<int>(86, 4, 10, 10));
}

TEST_F(DataViewComponentTest, BackgroundBelowRowsEndsForAnyRowHeight) {
  add_rows({"a"});
  DataViewComponent& c = show();
  for (long h : {0L, -5L, 1L, 18L}) {
    jdataview_setheight(dv, h);
    juce::Image image(juce::Image::ARGB, 50, 60, true);
    juce::Graphics g(image);
    c.paintBackground(g, 0, 0, 50, 60);  // returns: a zero height counts as one
    EXPECT_TRUE(image.getPixelAt(10, 59).isOpaque()) << h;
  }
}

TEST_F(DataViewComponentTest, DatatestPicture) {
  // As the program shows it while no cell editors are built: plain cells everywhere.
  for (long t = 1; t <= 5; ++t) DataViewComponent::setCellEditorFactory(t, nullptr);
  DataViewComponent& c = show_datatest();
  const juce::Image img = picture(c);
  // Section one's header, then rows 1 and 2, section two's header and row 3.
  EXPECT_EQ(c.list()->getNumRows(), 5);
  EXPECT_EQ(c.getNumSections(), 3);
  EXPECT_EQ(c.list()->getHeaderHeight(), 40);
  EXPECT_TRUE(matches_golden(img, "dataview_jdatatest.png"));
}

// ---- The model and the data view ----

TEST_F(DataViewComponentTest, DatatestRowsSortAndTexts) {
  DataViewComponent& c = show_datatest();
  t_jdv_section* one = jdataview_getnthsection(c.dataview(), 1);
  const int two = int(jdataview_colname2id(c.dataview(), gensym("two")));
  const int first = int(jdataview_colname2id(c.dataview(), gensym("one")));
  EXPECT_EQ(c.getSectionCellText(one, 1, two), "4");
  EXPECT_EQ(c.getSectionCellText(one, 0, first), "1--1");
  // A click on the header's "two" sorts descending: section one reads 4, 2.
  c.list()->getHeader().setSortColumnId(two, false);
  c.sortOrderChanged(two, false);
  EXPECT_EQ(c.getSectionCellText(one, 0, two), "4");
  EXPECT_EQ(c.getSectionCellText(one, 1, two), "2");
  EXPECT_EQ(c.list()->getHeader().getNumColumns(true), 5);
}

TEST_F(DataViewComponentTest, EditorsFollowRowComponentsAndRowReferences) {
  DataViewComponent& c = show_datatest();
  t_jdataview* d = c.dataview();
  t_jdv_section* one = jdataview_getnthsection(d, 1);
  const int five = int(jdataview_colname2id(d, gensym("five")));
  // Rows 1..4 get editor types 1..4; a fifth row gets none.
  auto* e =
      dynamic_cast<ProbeEditor*>(c.refreshComponentForSectionCell(one, 0, five, false, nullptr));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getRowRef(), reinterpret_cast<void*>(intptr_t(1)));
  EXPECT_GE(e->states, 1);
  // The same row keeps its editor.
  EXPECT_EQ(c.refreshComponentForSectionCell(one, 0, five, false, e), e);
  // Another row reference replaces it, and an open edit carries on in the new one.
  e->edit();
  const int deleted = ProbeEditor::deleted;
  auto* f = dynamic_cast<ProbeEditor*>(c.refreshComponentForSectionCell(one, 1, five, false, e));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ProbeEditor::deleted, deleted + 1);
  EXPECT_TRUE(f->isEditing());
  // A row whose type turns 0 loses its editor.
  object_method_typed(box_, gensym("addrow"), 0, nullptr, nullptr);
  object_method_typed(box_, gensym("addrow"), 0, nullptr, nullptr);
  // New rows go to the data view's own first section.
  t_jdv_section* first = jdataview_getnthsection(d, 0);
  const long last = jdataview_section_getnumrows(first) - 1;
  ASSERT_EQ(c.rowRef(first, int(last)), reinterpret_cast<void*>(intptr_t(5)));
  ASSERT_EQ(c.rowRef(first, int(last) - 1), reinterpret_cast<void*>(intptr_t(4)));
  EXPECT_NE(c.refreshComponentForSectionCell(first, int(last) - 1, five, false, nullptr), nullptr);
  EXPECT_EQ(c.refreshComponentForSectionCell(first, int(last), five, false, f), nullptr);
  EXPECT_EQ(ProbeEditor::alive.count(f), 0u);
  // Obscuring the view closes the pop-ups of the editors in the rows on screen.
  c.list()->updateContent();
  ProbeEditor::closings = 0;
  c.obscuring(pv(), false);
  EXPECT_GT(ProbeEditor::closings, 0);
  // No factory for a type: no editor.
  DataViewComponent::setCellEditorFactory(1, nullptr);
  EXPECT_EQ(c.refreshComponentForSectionCell(one, 0, five, false, nullptr), nullptr);
}

TEST_F(DataViewComponentTest, KeysTypeAheadWithPausesAndTakeSpaceAndTab) {
  add_rows({"apple", "banana", "Berry"});
  DataViewComponent& c = show();
  t_jdv_section* s = jdataview_getnthsection(dv, 0);
  g_dvct_now = 10000;
  EXPECT_FALSE(c.otherKeyPressedInSection(juce::KeyPress('a', 0, 'a'), s, 0));
  g_dvct_now += 1500;
  EXPECT_FALSE(c.otherKeyPressedInSection(juce::KeyPress('b', 0, 'b'), s, 0));
  EXPECT_EQ(c.state().typed_text(), "b");
  g_dvct_now += 200;
  EXPECT_FALSE(c.otherKeyPressedInSection(juce::KeyPress('e', 0, 'e'), s, 0));
  EXPECT_EQ(c.state().typed_text(), "be");
  // Space on a row and tab are taken without a search.
  EXPECT_TRUE(c.otherKeyPressedInSection(juce::KeyPress(juce::KeyPress::spaceKey, 0, ' '), s, 0));
  EXPECT_TRUE(c.otherKeyPressedInSection(juce::KeyPress(juce::KeyPress::tabKey, 0, '\t'), s, 0));
  EXPECT_EQ(c.state().typed_text(), "be");
  // With nothing selected, return is not taken; another key is typed ahead.
  EXPECT_FALSE(c.keyPressedWhenNothingSelected(juce::KeyPress(juce::KeyPress::returnKey)));
}

TEST_F(DataViewComponentTest, ReturnKeyReachesEditorsOfSelectedRowsOnly) {
  DataViewComponent& c = show_datatest();
  c.list()->updateContent();
  t_jdv_section* one = jdataview_getnthsection(c.dataview(), 1);
  c.returnKeyPressedInSection(one, 0);
  EXPECT_EQ(ProbeEditor::returns, 0);
  c.select_row(one, 0);
  EXPECT_TRUE(c.list()->isRowSelectedInSection(one, 0));
  EXPECT_EQ(c.selected_rows(), std::vector<void*>{reinterpret_cast<void*>(intptr_t(1))});
  // The row's editors in header order until one takes the key: the first one does.
  c.returnKeyPressedInSection(one, 0);
  EXPECT_EQ(ProbeEditor::returns, 1);
}

TEST_F(DataViewComponentTest, ListSelectionReachesTheStateAndTheClient) {
  add_rows({"a", "b", "c"});
  DataViewComponent& c = show();
  c.list()->selectRow(1);
  EXPECT_EQ(c.selected_rows(), std::vector<void*>{R(2)});
  EXPECT_EQ(data.count("selectedrow"), 1);
  c.deselect_all();
  EXPECT_EQ(c.list()->getNumSelectedRows(), 0);
}

TEST_F(DataViewComponentTest, AutosizedRightColumnStopsAtItsMinimum) {
  add_rows({"a"});
  jdataview_setautosizerightcolumn(dv, 1);
  DataViewComponent& c = show(400, 100);
  t_jcolumn* last = jdataview_addcolumn(dv, gensym("last"), nullptr);
  jcolumn_setminwidth(last, 60);
  jcolumn_setmaxwidth(last, 300);
  t_jcolumn* name = jdataview_getnamedcolumn(dv, gensym("name"));
  jcolumn_setwidth(name, 100);
  const int id = int(last->id);
  int expected = c.list()->getHeader().getColumnWidth(id);
  for (int width : {600, 300, 200, 150, 120}) {
    c.setSize(width, 100);
    c.autoSizeRightColumn();
    const int spare = c.list()->getVisibleContentWidth() - 101;
    if (spare >= 300)
      expected = 300;
    else if (spare >= 60)
      expected = spare;
    EXPECT_EQ(c.list()->getHeader().getColumnWidth(id), expected) << width;
    EXPECT_GE(c.list()->getHeader().getColumnWidth(id), 60) << width;
  }
}

TEST_F(DataViewComponentTest, ColumnsTheUserMovesAndWidensStaySoAndAreSaved) {
  add_rows({"a"});
  DataViewComponent& c = show(500, 100);
  jdataview_addcolumn(dv, gensym("second"), nullptr);
  jcolumn_setmaxwidth(jdataview_getnamedcolumn(dv, gensym("name")), 400);
  juce::TableHeaderComponent& h = c.list()->getHeader();
  const int first = int(jdataview_colname2id(dv, gensym("name")));
  const int second = int(jdataview_colname2id(dv, gensym("second")));
  // What the header tells its listeners at once when the user drags (the toolkit does so later).
  h.moveColumn(second, 0);
  c.tableColumnsChanged(&h);
  h.setColumnWidth(first, 140);
  c.tableColumnsResized(&h);
  // Another column's change syncs the header again: the user's order and width stay.
  jcolumn_setlabel(jdataview_getnamedcolumn(dv, gensym("second")), gensym("Second"));
  jcolumn_update(jdataview_getnamedcolumn(dv, gensym("second")), gensym("label"));
  EXPECT_EQ(h.getColumnIdOfIndex(0, false), second);
  EXPECT_EQ(h.getColumnWidth(first), 140);
  dictionary* d = nullptr;
  jdataview_savecolumnwidths(dv, &d);
  ASSERT_NE(d, nullptr);
  long saved = 0;
  EXPECT_EQ(dictionary_getlong(d, gensym("name"), &saved), 0);
  EXPECT_EQ(saved, 140);
  object_free(d);
}

// A row's object for drags: it answers "candrag" as told.
struct DvctRowObject {
  object ob;
  long candrag;
};
long dvct_candrag(DvctRowObject* x) {
  return x->candrag;
}
struct DvctDragClient {
  object ob;
  DvctRowObject* row;
};
object* dvct_getrowobject(DvctDragClient* x, void*) {
  return &x->row->ob;
}

TEST_F(DataViewComponentTest, DragsStartOnlyForRowsWhoseObjectMayBeDragged) {
  jdrag_initclass();
  static zubclass* row_class = [] {
    zubclass* c =
        class_new("dvctrowobject", nullptr, nullptr, long(sizeof(DvctRowObject)), nullptr, 0);
    zub::add_direct<&dvct_candrag>(c, "candrag");
    class_register(gensym("nobox"), c);
    return c;
  }();
  static zubclass* client_class = [] {
    zubclass* c =
        class_new("dvctdragclient", nullptr, nullptr, long(sizeof(DvctDragClient)), nullptr, 0);
    zub::add_direct<&dvct_getrowobject>(c, "getrowobject");
    class_register(gensym("nobox"), c);
    return c;
  }();
  auto* row = static_cast<DvctRowObject*>(object_alloc(row_class));
  auto* dragger = static_cast<DvctDragClient*>(object_alloc(client_class));
  dragger->row = row;
  add_rows({"a", "b"});
  jdataview_setclient(dv, &dragger->ob);
  DataViewComponent& c = show();
  t_jdv_section* s = jdataview_getnthsection(dv, 0);
  juce::SparseSet<int> first;
  first.addRange({0, 1});
  struct Case {
    long drag_enabled;
    long candrag;
    bool selected;
    bool drags;
  } cases[] = {{1, 1, true, true}, {1, 0, true, false}, {0, 1, true, false}, {1, 1, false, false}};
  for (const Case& k : cases) {
    jdataview_setdragenabled(dv, k.drag_enabled);
    row->candrag = k.candrag;
    const juce::String d =
        c.getSectionDragSourceDescription(s, k.selected ? first : juce::SparseSet<int>());
    EXPECT_EQ(d.isNotEmpty(), k.drags) << k.drag_enabled << k.candrag << k.selected;
    if (k.drags) {
      EXPECT_NE(jdrag_fromstring(d.toRawUTF8()), nullptr);
    }
  }
  jdataview_setclient(dv, &client->ob);
  object_free(dragger);
  object_free(row);
}

// What "jdatatest" posts: scroll values start at 0 when no view answers, pointers in hex.
TEST_F(DataViewComponentTest, DatatestPostsItsMessagesAnswers) {
  dictionary* d = dictionary_new();
  atom a;
  atom_setobj(&a, d);
  box_ = static_cast<object*>(object_new_typed(gensym("box"), gensym("jdatatest"), 1, &a));
  object_free(d);
  ASSERT_NE(box_, nullptr);
  auto posts = [&](const char* selector, void* view) {
    console.clear();
    if (view)
      object_method(box_, gensym(selector), nullptr, view);
    else
      object_method_typed(box_, gensym(selector), 0, nullptr, nullptr);
    std::string all;
    for (const ConsoleRow& r : console.rows()) all += r.text + "|";
    return all;
  };
  EXPECT_EQ(posts("scrollstuff", nullptr), "horiz 0.00 0.00 0.00 0.00|vert 0.00 0.00 0.00 0.00|");
  EXPECT_EQ(posts("bang", nullptr), "test|");
  EXPECT_EQ(posts("key", nullptr), "key!|");
  void* view = reinterpret_cast<void*>(uintptr_t(0xabc0));
  EXPECT_EQ(posts("boxmouseenter", view), "boxmouseenter abc0|");
  EXPECT_EQ(posts("boxmouseleave", view), "boxmouseleave abc0|");
  // Values of rows 1 and 3 are kept; another row's is only reported.
  atom v;
  atom_setlong(&v, 7);
  for (long row : {1L, 3L, 2L}) {
    console.clear();
    object_method(box_, gensym("value5"), gensym("five"), reinterpret_cast<void*>(intptr_t(row)),
                  reinterpret_cast<void*>(intptr_t(1)), &v);
    ASSERT_EQ(console.rows().size(), 1u);
    EXPECT_EQ(console.rows()[0].text, row == 1   ? "row one value5"
                                      : row == 3 ? "row three value5"
                                                 : "some other value row 2");
  }
}

// The grid box: cells set and read, and cells out of the grid refused with an error.
TEST_F(DataViewComponentTest, FcbGridSetsReadsAndRefusesCellsOutsideIt) {
  dictionary* d = dictionary_new();
  atom a;
  atom_setobj(&a, d);
  object* fcb = static_cast<object*>(object_new_typed(gensym("box"), gensym("fcb"), 1, &a));
  object_free(d);
  ASSERT_NE(fcb, nullptr);
  auto text = [&](const char* col, long row) {
    char t[32] = "unset";
    object_method(fcb, gensym("getcelltext"), gensym(col), reinterpret_cast<void*>(intptr_t(row)),
                  t, reinterpret_cast<void*>(intptr_t(sizeof t)));
    return std::string(t);
  };
  EXPECT_EQ(text("c 3", 3), "26.00");  // row 2 (reference 3), column 3: 2 x 3 + 20
  struct Send {
    const char* selector;
    std::vector<double> args;
    bool refused;
  } sends[] = {{"setcell", {2, 3, 7.5}, false},
               {"setcell", {10, 0, 1}, true},
               {"setcell", {-1, 2, 1}, true},
               {"setcell", {0, 10, 1}, true},
               {"list", {9, 9}, false},
               {"list", {3, 99}, true},
               {"list", {1}, true}};
  for (const Send& k : sends) {
    std::vector<atom> args(k.args.size());
    for (size_t i = 0; i < args.size(); ++i) atom_setlong(&args[i], long(k.args[i]));
    if (k.args.size() == 3) atom_setfloat(&args[2], k.args[2]);
    console.clear();
    object_method_typed(fcb, gensym(k.selector), long(args.size()), args.data(), nullptr);
    bool error = false;
    for (const ConsoleRow& r : console.rows()) error = error || r.kind != 0;
    EXPECT_EQ(error, k.refused) << k.selector << " " << k.args.size();
  }
  EXPECT_EQ(text("c 3", 3), "7.50");
  EXPECT_EQ(text("c 10", 1), "");  // no such column
  object_free(fcb);
}

}  // namespace
}  // namespace zub::test
