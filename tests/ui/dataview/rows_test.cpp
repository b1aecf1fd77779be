// Row stores, sections and rows: positions kept through appends, deletes and sorts, references
// stored once, sections opened and closed, rows listed and turned into text.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/dataview/indexmap.h"
#include "ui/dataview/jdataview.h"

namespace zub::test {
namespace {

// Reads the store from index 0 upwards, so the result is the current order as row numbers.
std::vector<long> store_rows(t_indexmap* m) {
  std::vector<long> out;
  for (long i = 0; i < indexmap_getsize(m); ++i) out.push_back(row_number(indexmap_datafromindex(m, i)));
  return out;
}

// Every reference's position is its index.
void expect_positions(t_indexmap* m) {
  for (long i = 0; i < indexmap_getsize(m); ++i) {
    // Starting from -1 makes a lookup that reports success without writing a position fail, even
    // at index 0.
    long pos = -1;
    ASSERT_EQ(indexmap_indexfromdata(m, indexmap_datafromindex(m, i), &pos), 0);
    EXPECT_EQ(pos, i);
  }
}

// A nonzero answer puts the first argument in front. Giving it for every pair makes all rows ties,
// so a sort with it has to leave the order alone.
long always_first(void*, void*) { return 1; }

// Covers both directions of the store, index to reference and reference to index, which must agree
// after every change.
TEST(RowStore, PositionsFollowAppendsDeletesAndSorts) {
  indexmap_initclass();
  t_indexmap* m = indexmap_new();
  for (long r = 1; r <= 101; ++r) EXPECT_EQ(indexmap_append(m, R(r)), 0);
  EXPECT_EQ(indexmap_getsize(m), 101);
  EXPECT_GE(m->capacity, 101);
  expect_positions(m);
  // With 101 rows the last valid index is 100; 101 and -1 are both out of range and answer null.
  EXPECT_EQ(row_number(indexmap_datafromindex(m, 100)), 101);
  EXPECT_EQ(indexmap_datafromindex(m, 101), nullptr);
  EXPECT_EQ(indexmap_datafromindex(m, -1), nullptr);
  // The 77 shows that a failed lookup leaves the caller's variable untouched.
  long pos = 77;
  EXPECT_NE(indexmap_indexfromdata(m, R(500), &pos), 0);
  EXPECT_EQ(pos, 77);

  indexmap_clear(m);
  for (long r = 1; r <= 3; ++r) indexmap_append(m, R(r));
  // Deleting closes the gap: row 3 moves from position 2 to 1. Deleting row 2 again finds nothing
  // and answers -1.
  EXPECT_EQ(indexmap_delete(m, R(2)), 0);
  EXPECT_EQ(store_rows(m), (std::vector<long>{1, 3}));
  EXPECT_EQ(indexmap_indexfromdata(m, R(3), &pos), 0);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(indexmap_delete(m, R(2)), -1);

  indexmap_clear(m);
  for (long r = 1; r <= 4; ++r) indexmap_append(m, R(r));
  void* batch[] = {R(1), R(3), R(3), R(9)};  // a repeat and an absent one change nothing more
  indexmap_delete_multi(m, 4, batch);
  EXPECT_EQ(store_rows(m), (std::vector<long>{2, 4}));
  expect_positions(m);

  indexmap_sort(m, &always_first);
  EXPECT_EQ(store_rows(m), (std::vector<long>{2, 4}));
  object_free(m);
}

// Refused appends answer -1 and leave the size at 2. The sort and the two deletes that follow
// would expose a hidden second entry for row 1.
TEST(RowStore, AReferenceIsStoredOnceAndNeverZero) {
  indexmap_initclass();
  t_indexmap* m = indexmap_new();
  indexmap_append(m, R(1));
  indexmap_append(m, R(2));
  // A second entry for one reference would be written twice by a sort (losing the other row) and
  // freed twice by a delete.
  EXPECT_EQ(indexmap_append(m, R(1)), -1);
  EXPECT_EQ(indexmap_append(m, nullptr), -1);
  EXPECT_EQ(indexmap_getsize(m), 2);
  // This comparison puts the larger row number first, so 1, 2 becomes 2, 1.
  zub::dataview::indexmap_sortwith(m, [](void* a, void* b) { return row_number(a) >= row_number(b); });
  EXPECT_EQ(store_rows(m), (std::vector<long>{2, 1}));
  EXPECT_EQ(indexmap_delete(m, R(1)), 0);
  EXPECT_EQ(indexmap_delete(m, R(1)), -1);
  EXPECT_EQ(store_rows(m), (std::vector<long>{2}));
  object_free(m);
}

TEST(RowStore, ASortThatRacedAChangeKeepsTheNewRowsAndDropsTheDeletedOnes) {
  indexmap_initclass();
  t_indexmap* m = indexmap_new();
  for (long r = 1; r <= 5; ++r) indexmap_append(m, R(r));
  zub::dataview::IndexmapOrder taken;
  // The order is taken before the changes and put back after them, which replays on one thread
  // what a sort does while another thread edits the store.
  zub::dataview::indexmap_takeorder(m, taken);
  // Meanwhile another thread deletes row 2 and appends rows 6 and 7.
  indexmap_delete(m, R(2));
  indexmap_append(m, R(6));
  indexmap_append(m, R(7));
  // These are indices into the order taken, not row numbers: 4, 3, 2, 1, 0 asks for rows 5, 4, 3,
  // 2, 1. Row 2 is skipped because it has been deleted, and rows 6 and 7, unknown to the sort,
  // follow in the order they were appended.
  std::vector<uint32_t> reversed{4, 3, 2, 1, 0};
  zub::dataview::indexmap_putorder(m, taken, reversed);
  EXPECT_EQ(store_rows(m), (std::vector<long>{5, 4, 3, 1, 6, 7}));
  expect_positions(m);
  object_free(m);
}

class Rows : public DataViewTest {};

TEST_F(Rows, SectionsHoldRowsAndClearingLeavesTheFirstOneEmpty) {
  jdataview_addrow(dv, R(1));
  jdataview_addrow(dv, R(2));
  t_jdv_section* s2 = jdataview_newsection(dv, "more", nullptr, nullptr, 1, 1);
  jdataview_addrowtosection(dv, s2, R(3));
  void* two[] = {R(4)};
  jdataview_addrowstosection(dv, s2, 1, two);
  EXPECT_EQ(jdataview_numsections(dv), 2);
  EXPECT_EQ(jdataview_getnumrows(dv), 4);
  EXPECT_EQ(jdataview_getnthsection(dv, 2), nullptr);

  t_jdv_section* s = nullptr;
  // Positions count within a section: row 4 is the fourth row overall but second in its own
  // section, hence 1.
  EXPECT_EQ(jdataview_row2id(dv, R(4), &s), 1);
  EXPECT_EQ(s, s2);
  // An absent row answers position 0 in the first section, the same answer a row really stored
  // there gets, so the result alone does not prove that the row exists.
  EXPECT_EQ(jdataview_row2id(dv, R(99), &s), 0);
  EXPECT_EQ(s, jdataview_getnthsection(dv, 0));

  // Listing all rows needs a view; without one the answer is null.
  add_view();
  void** all = jdataview_getallrows(dv);
  ASSERT_NE(all, nullptr);
  std::vector<long> got;
  // The array ends with a null entry and belongs to the caller, who frees it.
  for (void** p = all; *p; ++p) got.push_back(row_number(*p));
  EXPECT_EQ(got, (std::vector<long>{1, 2, 3, 4}));
  sysmem_freeptr(all);

  // The added section goes with its rows, so s2 must not be used after this.
  jdataview_clear(dv);
  EXPECT_EQ(jdataview_numsections(dv), 1);
  EXPECT_EQ(jdataview_getnumrows(dv), 0);
  EXPECT_EQ(jdataview_section_getname(jdataview_getnthsection(dv, 0)), gensym("default"));
}

// Each call broadcasts once however many rows it carries: three added, one absent and two deleted
// make three notifications, not six.
TEST_F(Rows, RowChangesReachTheViewsAndDeletingAnAbsentRowStillTellsThem) {
  add_view();
  std::vector<std::string> heard;
  Listener* l = attach_listener(dv, &heard);
  void* rows[] = {R(1), R(2), R(3)};
  jdataview_addrows(dv, 3, rows);
  jdataview_deleterow(dv, R(9));
  void* gone[] = {R(1), R(3)};
  jdataview_deleterows(dv, 2, gone);
  EXPECT_EQ(heard, (std::vector<std::string>(3, "numrowschanged")));
  EXPECT_EQ(order(), (std::vector<long>{2}));
  EXPECT_EQ(views[0]->state().flat_count(), 1);
  object_free(l);
}

TEST_F(Rows, OpennessIsReadAndSetWithinTheArrayGiven) {
  t_jdv_section* s2 = jdataview_newsection(dv, "b", nullptr, nullptr, 0, 1);
  t_jdv_section* s3 = jdataview_newsection(dv, "c", nullptr, nullptr, 1, 1);
  char* state = nullptr;
  jdataview_getsectionopenness(dv, &state);
  ASSERT_NE(state, nullptr);
  // Three sections give three flags followed by a closing 0, so four chars are read. The caller
  // frees the array.
  EXPECT_EQ(std::vector<char>(state, state + 4), (std::vector<char>{1, 0, 1, 0}));
  sysmem_freeptr(state);

  // An array read before two sections were added covers the first sections only.
  t_jdv_section* s4 = jdataview_newsection(dv, "d", nullptr, nullptr, 1, 1);
  t_jdv_section* s5 = jdataview_newsection(dv, "e", nullptr, nullptr, 0, 1);
  char earlier[] = {0, 1, 0};
  // The count limits what is written: the first three sections take 0, 1, 0, while "d" stays open
  // and "e" stays closed.
  jdataview_setsectionopenness(dv, earlier, 3);
  EXPECT_EQ(jdataview_section_isopen(jdataview_getnthsection(dv, 0)), 0);
  EXPECT_EQ(jdataview_section_isopen(s2), 1);
  EXPECT_EQ(jdataview_section_isopen(s3), 0);
  EXPECT_EQ(jdataview_section_isopen(s4), 1);
  EXPECT_EQ(jdataview_section_isopen(s5), 0);

  // Opening an open section tells nobody.
  add_view();
  std::vector<std::string> heard;
  Listener* l = attach_listener(dv, &heard);
  // Section "d" is already open, so the single broadcast heard comes from opening "e".
  jdataview_section_setopen(dv, s4, 1);
  jdataview_section_setopen(dv, s5, 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"numrowschanged"}));
  object_free(l);
}

TEST_F(Rows, TextOfRowsJoinsTheNonEmptyCellsOfEachRow) {
  jdataview_addcolumn(dv, gensym("a"), nullptr);
  jdataview_addcolumn(dv, gensym("b"), nullptr);
  // Row 1 gives "a: b". Row 2 has no text in either column and adds nothing, not even a line end.
  // Row 3 gives "x" with no separator, since its second cell is empty. Each row written ends in a
  // carriage return.
  data.text[gensym("a")] = {"a", "", "x"};
  data.text[gensym("b")] = {"b", "", ""};
  void* rows[] = {R(1), R(2), R(3), nullptr};
  char* text = nullptr;
  jdataview_gettextinrows(dv, rows, ": ", &text);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "a: b\rx\r");
  sysmem_freeptr(text);

  char keep[] = "kept";
  // When no row yields text the caller's pointer is not written. It points at a local array here,
  // so it is compared by address and not freed.
  text = keep;
  void* empty[] = {R(2), nullptr};
  jdataview_gettextinrows(dv, empty, ": ", &text);
  EXPECT_EQ(text, keep);
}

}  // namespace
}  // namespace zub::test
