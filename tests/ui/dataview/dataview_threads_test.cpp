// Rows added on another thread while the main thread reads, sorts and searches them.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/dataview/jdataview.h"

namespace zub::test {
namespace {

class DataViewThreads : public DataViewTest {};

TEST_F(DataViewThreads, AppendsOnAnotherThreadMeetQueriesAndSortsOnTheMainThread) {
  const long n = 100000;
  t_jcolumn* num = jdataview_addcolumn(dv, gensym("num"), nullptr);
  jcolumn_setnumeric(num, 1);
  t_jcolumn* name = jdataview_addcolumn(dv, gensym("name"), nullptr);
  jdataview_setsearchcolumn(dv, name);
  // The client's answers exist before any row does: the appending thread never touches them.
  std::vector<double>& numbers = data.number[gensym("num")];
  std::vector<std::string>& texts = data.text[gensym("name")];
  for (long r = 1; r <= n; ++r) {
    numbers.push_back(double((r * 7919) % 1000));
    texts.push_back("row" + std::to_string(r % 977));
  }
  auto* v = add_view();
  std::atomic<bool> done{false};
  std::thread appender([&] {
    for (long r = 1; r <= n; ++r) {
      if (r % 1000 == 0) {
        void* batch[] = {R(r)};
        jdataview_addrows(dv, 1, batch);
      } else {
        jdataview_addrow(dv, R(r));
      }
      if (r % 5000 == 0) jdataview_redrawrow(dv, R(r));
    }
    done.store(true);
  });
  long rounds = 0;
  while (!done.load() || rounds < 3) {
    long count = jdataview_getnumrows(dv);
    t_jdv_section* s = nullptr;
    long pos = jdataview_row2id(dv, R(count > 0 ? count : 1), &s);
    (void)jdataview_id2row(dv, s, pos);
    if (rounds % 4 == 0) jdataview_sort(dv, gensym("num"), rounds % 8 == 0);
    if (rounds % 4 == 2) jdataview_keynavigate(dv, "row5");
    void** all = jdataview_getallrows(dv);
    sysmem_freeptr(all);
    pump.pump();
    ++rounds;
  }
  appender.join();
  pump.pump_until_idle();

  // Every row is there once, at the position the store says.
  t_jdv_section* first = jdataview_getnthsection(dv, 0);
  ASSERT_EQ(jdataview_getnumrows(dv), n);
  std::set<long> seen;
  for (long i = 0; i < n; ++i) {
    void* r = jdataview_id2row(dv, first, i);
    seen.insert(row_number(r));
    t_jdv_section* s = nullptr;
    ASSERT_EQ(jdataview_row2id(dv, r, &s), i);
  }
  EXPECT_EQ(long(seen.size()), n);
  EXPECT_EQ(v->state().flat_count(), n);
  // A last sort orders all of them.
  jdataview_sort(dv, gensym("num"), 1);
  double last = -1;
  for (long i = 0; i < n; ++i) {
    double k = numbers[size_t(row_number(jdataview_id2row(dv, first, i)) - 1)];
    ASSERT_LE(last, k);
    last = k;
  }
}

}  // namespace
}  // namespace zub::test
