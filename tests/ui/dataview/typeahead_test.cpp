// Type-ahead: the row typed text leads to, the fallbacks when no entry matches, the typed text a
// view collects, and a search cache that never outlives the rows it was built from.
#include <gtest/gtest.h>

#include <thread>

#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/dataview/jdataview.h"

namespace zub::test {
namespace {

class TypeAhead : public DataViewTest {
 protected:
  void with_names(const std::vector<std::string>& names) {
    t_jcolumn* c = jdataview_addcolumn(dv, gensym("name"), nullptr);
    jdataview_setsearchcolumn(dv, c);
    add_rows(names);
  }
  // The row "selected" was last sent with (0 when it was not sent since the last call).
  long typed(const char* text) {
    size_t before = data.calls.size();
    jdataview_keynavigate(dv, text);
    long row = 0;
    for (size_t i = before; i < data.calls.size(); ++i)
      if (data.calls[i].selector == "selected") row = row_number(data.calls[i].row);
    return row;
  }
};

TEST_F(TypeAhead, TypedTextLeadsToTheBestPrefixOrTheNearestEntry) {
  with_names({"Alpha", "Beta", "Bell"});
  struct Case {
    const char* text;
    long row;
  } cases[] = {
      {"b", 3},    // the sorted cache holds BELL before BETA
      {"be", 3},   // still BELL
      {"bet", 2},  // BETA matches further
      {"BET", 2},  // typed case does not matter
      {"c", 2},    // after every entry: the last one
      {"0", 1},    // before every entry: the first one
      {"al", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(typed(c.text), c.row);
  }
  EXPECT_EQ(data.heard("selected"), std::vector<std::string>(7, "name"));
}

TEST_F(TypeAhead, ATypedFirstLetterBetweenEntriesLeadsToTheNextOne) {
  with_names({"Alpha", "Delta"});
  EXPECT_EQ(typed("c"), 2);
  EXPECT_EQ(typed("z"), 2);
}

TEST_F(TypeAhead, NoSearchColumnOrNoRowsSelectNothing) {
  jdataview_addcolumn(dv, gensym("name"), nullptr);
  add_rows({"Alpha"});
  EXPECT_EQ(typed("a"), 0);
  jdataview_setsearchcolumn(dv, jdataview_getnamedcolumn(dv, gensym("name")));
  jdataview_clear(dv);
  EXPECT_EQ(typed("a"), 0);
  EXPECT_EQ(dv->navcache, nullptr);
}

TEST_F(TypeAhead, TheCacheIsNeverUsedAfterTheRowsChanged) {
  with_names({"Alpha", "Beta"});
  EXPECT_EQ(typed("b"), 2);
  ASSERT_NE(dv->navcache, nullptr);
  // The client rebuilds its rows (an inspector after a change): the old references are gone.
  jdataview_clear(dv);
  EXPECT_EQ(dv->navcache, nullptr);
  data.text[gensym("name")] = {"", "", "Bravo", "Charlie"};
  jdataview_addrow(dv, R(3));
  jdataview_addrow(dv, R(4));
  EXPECT_EQ(typed("b"), 3);
  // A row appended on another thread: the cache, built before, is known to be stale at once.
  data.text[gensym("name")].push_back("Beluga");
  std::thread([&] { jdataview_addrow(dv, R(5)); }).join();
  EXPECT_EQ(typed("bel"), 5);
  // Sorting and opening or closing a section make it stale too.
  jdataview_sort(dv, gensym("name"), 1);
  EXPECT_EQ(dv->navcache, nullptr);
  EXPECT_EQ(typed("c"), 4);
  jdataview_section_setopen(dv, jdataview_getnthsection(dv, 0), 0);
  EXPECT_EQ(typed("c"), 0);
  pump.pump_until_idle();
}

TEST_F(TypeAhead, AViewCollectsTypedKeysUntilAPauseOfASecond) {
  with_names({"Apple", "Banana", "Abacus"});
  auto* v = add_view();
  auto& st = v->state();
  EXPECT_FALSE(st.key_typed('a', true, 10000));
  EXPECT_FALSE(st.key_typed('b', true, 10500));
  EXPECT_EQ(st.typed_text(), "ab");
  EXPECT_EQ(row_number(data.calls.back().row), 3);
  // A pause of more than a second: the text starts again.
  EXPECT_FALSE(st.key_typed('b', true, 12000));
  EXPECT_EQ(st.typed_text(), "b");
  EXPECT_EQ(row_number(data.calls.back().row), 2);
  // Space on a row and tab are handled without a search; other white space is ignored.
  size_t calls = data.calls.size();
  EXPECT_TRUE(st.key_typed(' ', true, 12100));
  EXPECT_TRUE(st.key_typed('\t', false, 12200));
  EXPECT_FALSE(st.key_typed(' ', false, 12300));
  EXPECT_EQ(st.typed_text(), "b");
  EXPECT_EQ(data.calls.size(), calls);
  // The search scrolled the cell into view and selected the row in the view.
  EXPECT_EQ(st.scrolled_row(), 1);
  EXPECT_EQ(v->selected_rows(), (std::vector<void*>{R(2)}));
}

}  // namespace
}  // namespace zub::test
