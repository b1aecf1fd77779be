// Sorting by a column: numbers, texts with and without case, the client's own comparison, and
// the order of ties, which must be the list sort's for the same comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <strings.h>

#include "kernel/runtime/linklist.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/dataview/jdataview.h"

namespace zub::test {
namespace {

class Sorting : public DataViewTest {
 protected:
  // Rows 1..n with texts in column "name" and numbers in column "num".
  void rows_with(const std::vector<std::string>& texts, const std::vector<double>& numbers) {
    data.text[gensym("name")] = texts;
    data.number[gensym("num")] = numbers;
    size_t n = std::max(texts.size(), numbers.size());
    for (size_t i = 1; i <= n; ++i) jdataview_addrow(dv, R(long(i)));
  }
  std::vector<std::string> texts_in_order() {
    std::vector<std::string> out;
    for (long r : order()) out.push_back(data.text[gensym("name")][size_t(r - 1)]);
    return out;
  }
};

TEST_F(Sorting, NumbersTextsAndCaseSortAsTheirColumnsSay) {
  t_jcolumn* num = jdataview_addcolumn(dv, gensym("num"), nullptr);
  t_jcolumn* name = jdataview_addcolumn(dv, gensym("name"), nullptr);
  jcolumn_setnumeric(num, 1);
  rows_with({"2", "10", "b", "A"}, {10, 2, 33, 2});
  jdataview_sort(dv, gensym("num"), 1);
  EXPECT_EQ(order(), (std::vector<long>{4, 2, 1, 3}));  // 2 2 10 33: the tie as the list sort puts it
  jdataview_sort(dv, gensym("num"), 0);
  EXPECT_EQ(order(), (std::vector<long>{3, 1, 4, 2}));
  EXPECT_EQ(num->sortdirection, 0);

  jdataview_sort(dv, gensym("name"), 1);
  EXPECT_EQ(texts_in_order(), (std::vector<std::string>{"10", "2", "A", "b"}));
  jdataview_sort(dv, gensym("name"), 0);
  EXPECT_EQ(texts_in_order(), (std::vector<std::string>{"b", "A", "2", "10"}));

  name->casesensitive = 1;
  data.text[gensym("name")] = {"b", "a", "A", "B"};
  jdataview_sort(dv, gensym("name"), 1);
  EXPECT_EQ(texts_in_order(), (std::vector<std::string>{"A", "B", "a", "b"}));
  EXPECT_EQ(data.textqueries, 4 * 3);  // every row asked once per sort
  EXPECT_EQ(data.valuequeries, 4 * 2);
}

TEST_F(Sorting, AnUnsortableOrUnknownColumnChangesNothing) {
  t_jcolumn* name = jdataview_addcolumn(dv, gensym("name"), nullptr);
  rows_with({"b", "a"}, {});
  jcolumn_setsortable(name, 0);
  jdataview_sort(dv, gensym("name"), 0);
  jdataview_sort(dv, gensym("nosuch"), 1);
  EXPECT_EQ(order(), (std::vector<long>{1, 2}));
  EXPECT_EQ(name->sortdirection, 1);
  EXPECT_EQ(data.textqueries, 0);
}

TEST_F(Sorting, TheClientsComparisonIsAskedPerPairAfterItsSortData) {
  t_jcolumn* c = jdataview_addcolumn(dv, gensym("name"), nullptr);
  jcolumn_setcustomsort(c, gensym("cmprows"));
  t_jdv_section* s2 = jdataview_newsection(dv, "second", nullptr, nullptr, 1, 0);
  for (long r : {3, 1, 2}) jdataview_addrow(dv, R(r));
  for (long r : {6, 4, 5}) jdataview_addrowtosection(dv, s2, R(r));
  jdataview_sort(dv, gensym("name"), 0);
  EXPECT_EQ(data.sortdatas, 2);  // once per section
  EXPECT_EQ(data.sortrec.column, c);
  EXPECT_EQ(data.sortrec.direction, 0);
  EXPECT_EQ(data.sortrec.dataview, dv);
  EXPECT_EQ(order(), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(order(s2), (std::vector<long>{4, 5, 6}));
  EXPECT_GT(data.comparisons, 0);

  // Overriding: the client hears "sortdata" and sorts itself; the rows stay as they are.
  jdataview_clear(dv);
  s2 = jdataview_newsection(dv, "second", nullptr, nullptr, 1, 0);
  for (long r : {3, 1, 2}) jdataview_addrow(dv, R(r));
  jdataview_addrowtosection(dv, s2, R(9));
  jcolumn_setoverridesort(c, 1);
  data.sortdatas = 0;
  jdataview_sort(dv, gensym("name"), 1);
  EXPECT_EQ(data.sortdatas, 2);
  EXPECT_EQ(order(), (std::vector<long>{3, 1, 2}));

  // A client without the comparison is not asked, and its rows stay.
  ClientData bare_data;
  TestClient* bare = make_bare_client(&bare_data);
  jdataview_setclient(dv, &bare->ob);
  jdataview_sort(dv, gensym("name"), 1);
  EXPECT_EQ(bare_data.count("sortdata"), 0);
  EXPECT_EQ(order(), (std::vector<long>{3, 1, 2}));
  jdataview_setclient(dv, &client->ob);
  object_free(bare);
}

// The list sort with the comparisons that ask for the keys on every call (read here from the
// client's arrays, as the client answers them: numbers as single floats).
struct ByCall {
  bool ascending;
  bool numeric;
  const std::vector<std::string>* texts;
  const std::vector<double>* numbers;
};
ByCall g_by_call;

int32_t compare_by_call(void* a, void* b) {
  size_t i = size_t(row_number(a) - 1), j = size_t(row_number(b) - 1);
  if (g_by_call.numeric) {
    float x = float((*g_by_call.numbers)[i]), y = float((*g_by_call.numbers)[j]);
    return g_by_call.ascending ? (y > x) : (x >= y);
  }
  int c = strcasecmp((*g_by_call.texts)[i].c_str(), (*g_by_call.texts)[j].c_str());
  return g_by_call.ascending ? (c <= 0) : (c >= 0);
}

TEST_F(Sorting, KeysFetchedOnceGiveTheListSortsOrderForManyTies) {
  jdataview_addcolumn(dv, gensym("name"), nullptr);
  jcolumn_setnumeric(jdataview_addcolumn(dv, gensym("num"), nullptr), 1);
  const long n = 10000;
  std::vector<std::string> texts;
  std::vector<double> numbers;
  const char* words[] = {"apple", "Apple", "pear", "PEAR", "fig", "kiwi", "Kiwi", "lime", "", "date"};
  for (long i = 0; i < n; ++i) {
    long k = (i * 7919 + 13) % 10;
    texts.push_back(words[k]);
    // Ties, and a number that compares false with every other.
    numbers.push_back(k == 3 ? std::numeric_limits<double>::quiet_NaN() : double(k % 5));
  }
  rows_with(texts, numbers);
  for (bool numeric : {false, true}) {
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(std::string(numeric ? "numeric " : "text ") + (ascending ? "up" : "down"));
      // Start both from the same scrambled order.
      jdataview_clear(dv);
      linklist* list = linklist_new();
      linklist_flags(list, LINKLIST_NOMESSAGES);
      for (long i = 0; i < n; ++i) {
        long r = (i * 4513) % n + 1;
        jdataview_addrow(dv, R(r));
        linklist_append(list, R(r));
      }
      symbol* col = gensym(numeric ? "num" : "name");
      g_by_call = ByCall{ascending, numeric, &data.text[gensym("name")], &data.number[gensym("num")]};
      linklist_sort(list, &compare_by_call);
      long before = numeric ? data.valuequeries : data.textqueries;
      jdataview_sort(dv, col, ascending ? 1 : 0);
      long asked = (numeric ? data.valuequeries : data.textqueries) - before;
      EXPECT_EQ(asked, n);
      std::vector<void*> sorted(size_t(n), nullptr);
      ASSERT_EQ(linklist_makearray(list, sorted.data(), int32_t(n)), n);
      std::vector<long> expected;
      for (void* r : sorted) expected.push_back(row_number(r));
      EXPECT_EQ(order(), expected);
      object_free(list);
    }
  }
}

TEST_F(Sorting, SortingThroughTheViewFollowsTheHeader) {
  t_jcolumn* name = jdataview_addcolumn(dv, gensym("name"), nullptr);
  rows_with({"b", "c", "a"}, {});
  auto* v = add_view();
  jdataview_sortcolumn(dv, gensym("name"), 0);
  EXPECT_EQ(jdataview_getsortcolumn(dv), name->id);
  EXPECT_FALSE(v->state().sort_forwards());
  EXPECT_EQ(order(), (std::vector<long>{2, 1, 3}));
  // New rows, then "resort": the same column and direction again.
  data.text[gensym("name")].push_back("d");
  jdataview_addrow(dv, R(4));
  jdataview_resort(dv);
  EXPECT_EQ(order(), (std::vector<long>{4, 2, 1, 3}));
}

}  // namespace
}  // namespace zub::test
