// The state of a view: flat rows over sections, the selection answered as row references, the
// header's order, and what the data view asks of its first view.
#include <gtest/gtest.h>

#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/support/probe.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/dataview/jdataview.h"

namespace zub::test {
namespace {

using zub::dataview::FlatRow;

class ViewStateTest : public DataViewTest {};

TEST_F(ViewStateTest, FlatRowsCountHeadersAndTheRowsOfOpenSections) {
  jdataview_addrow(dv, R(1));  // "default": no header
  t_jdv_section* closed = jdataview_newsection(dv, "closed", nullptr, nullptr, 0, 1);
  jdataview_addrowtosection(dv, closed, R(2));
  t_jdv_section* bare = jdataview_newsection(dv, "bare", nullptr, nullptr, 0, 0);
  jdataview_addrowtosection(dv, bare, R(3));
  t_jdv_section* open = jdataview_newsection(dv, "open", nullptr, nullptr, 1, 1);
  jdataview_addrowtosection(dv, open, R(4));
  jdataview_addrowtosection(dv, open, R(5));
  auto& st = add_view()->state();
  // row 1 | "closed" header | "open" header, rows 4 and 5
  ASSERT_EQ(st.flat_count(), 5);
  struct Case {
    long flat;
    t_jdv_section* section;
    long row;
  } cases[] = {{0, jdataview_getnthsection(dv, 0), 0}, {1, closed, -1}, {2, open, -1},
               {3, open, 0}, {4, open, 1}, {5, nullptr, -1}, {-1, nullptr, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flat);
    FlatRow r = st.flat_row(c.flat);
    EXPECT_EQ(r.section, c.section);
    EXPECT_EQ(r.row, c.row);
    if (c.section) {
      EXPECT_EQ(st.flat_of(c.section, c.row), c.flat);
    }
  }
  EXPECT_EQ(st.flat_of(closed, 0), -1);
  EXPECT_EQ(st.flat_of(bare, 0), -1);
  EXPECT_EQ(st.flat_of(open, 2), -1);
  EXPECT_EQ(row_number(st.row_ref(4)), 5);
  EXPECT_EQ(st.row_ref(2), nullptr);

  // Opening a section rebuilds the rows at once.
  jdataview_section_setopen(dv, closed, 1);
  EXPECT_EQ(st.flat_count(), 6);
  EXPECT_EQ(st.flat_of(closed, 0), 2);
}

TEST_F(ViewStateTest, TheSelectionIsAnsweredAsRowReferencesAndShrinksWithTheRows) {
  for (long r = 1; r <= 5; ++r) jdataview_addrow(dv, R(r));
  probe_class();
  Probe* pv = probe(1);
  auto* v = add_view(&pv->ob);
  auto& st = v->state();
  t_jdv_section* first = jdataview_getnthsection(dv, 0);

  // Single selection: one row at a time, and the client hears the row selected.
  jdataview_selectcellinview(dv, &pv->ob, nullptr, R(3));
  st.select_flat(4, false);
  EXPECT_EQ(v->selected_rows(), (std::vector<void*>{R(5)}));
  EXPECT_EQ(data.count("selectedrow"), 2);

  jdataview_setcanselectmultiple(dv, 1);
  st.select_flat(1, false);
  st.select_flat(2, false);
  EXPECT_EQ(jdataview_selectedrowcount(dv), 3);
  void** rows = jdataview_getselectedrowsforview(dv, &pv->ob);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(std::vector<void*>(rows, rows + 4), (std::vector<void*>{R(2), R(3), R(5), nullptr}));
  sysmem_freeptr(rows);

  // Deleting the selected rows deletes them from the first section and deselects.
  jdataview_deleteselectedrows(dv);
  EXPECT_EQ(order(first), (std::vector<long>{1, 4}));
  EXPECT_EQ(jdataview_selectedrowcount(dv), 0);
  EXPECT_EQ(jdataview_getselectedrows(dv), nullptr);

  // Rows past the new end leave the selection.
  jdataview_selectallforview(dv, &pv->ob);
  EXPECT_EQ(v->selected_count(), 2);
  jdataview_deleterow(dv, R(4));
  EXPECT_EQ(v->selected_rows(), (std::vector<void*>{R(1)}));
  jdataview_selectnone(dv);
  EXPECT_EQ(v->selected_count(), 0);
  object_free(pv);
}

TEST_F(ViewStateTest, TheHeaderKeepsItsOrderAndTheColumnsAnsweredByIndex) {
  t_jcolumn* a = jdataview_addcolumn(dv, gensym("a"), nullptr);
  t_jcolumn* b = jdataview_addcolumn(dv, gensym("b"), nullptr);
  jcolumn_setinitiallysorted(b, 1);
  t_jcolumn* c = jdataview_addcolumn_hidden(dv, gensym("c"), gensym("a"));
  auto& st = add_view()->state();
  ASSERT_EQ(st.header().size(), 3u);
  EXPECT_EQ(st.column_id_at(0), c->id);  // inserted in front of "a"
  EXPECT_FALSE(st.header()[0].visible);
  EXPECT_EQ(st.sort_column(), b->id);  // shown sorted, not sorted
  EXPECT_EQ(jdataview_getnthcolumn(dv, 0), c);

  // The user drags "b" to the front: the data view's columns follow the header.
  st.move_column(b->id, 0);
  EXPECT_EQ(jdataview_getnthcolumn(dv, 0), b);
  EXPECT_EQ(jdataview_getnthcolumn(dv, 2), a);

  // Widths and flags follow the columns; a deleted column leaves the header and the sort.
  jcolumn_setminwidth(a, 10);
  jcolumn_setmaxwidth(a, 300);
  EXPECT_TRUE(st.header()[2].resizable);
  jcolumn_setvisible(c, 1);
  EXPECT_TRUE(st.header()[1].visible);
  jcolumn_setvisible(a, 0);
  jdataview_show_hidden_columns(dv);
  EXPECT_EQ(jcolumn_getvisible(a), 1);
  EXPECT_TRUE(st.header()[2].visible);
  jdataview_deletecolumn(dv, b);
  EXPECT_EQ(st.header().size(), 2u);
  EXPECT_EQ(st.sort_column(), 0);
}

}  // namespace
}  // namespace zub::test
