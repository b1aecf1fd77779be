// Redraws and deferred edits: full refreshes coalesced, cells resolved when the redraw runs on
// the main thread, the edit 300 ms later, and nothing left to run for a data view freed meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/sched_time.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/services.h"

namespace zub::test {
namespace {

using zub::dataview::StateView;

// A view that reads the section of every cell it is told about (a freed one would show).
class CellReadingView : public StateView {
 public:
  using StateView::StateView;
  // The section's name is copied out here, during the call, so the recorded cells stay readable
  // after the section is gone. A cell with no section is recorded as "-".
  void handleNotification(t_jdataview* dv, symbol* s, void* data) override {
    const char* n = s->name;
    if (!std::strcmp(n, "1cellchanged") || !std::strcmp(n, "rowchanged") ||
        !std::strcmp(n, "columnchanged") || !std::strcmp(n, "editcell")) {
      auto* d = static_cast<t_celldesc*>(data);
      cells.push_back({n, d->row, d->col, d->section ? d->section->name->name : "-"});
    }
    StateView::handleNotification(dv, s, data);
  }
  struct Cell {
    std::string what;
    long row;
    long col;
    std::string section;
  };
  std::vector<Cell> cells;
};

class Redraw : public DataViewTest {
 protected:
  // The view is built here but is not yet the data view's view; a test calls show() for that once
  // the column and the two rows are in place.
  void SetUp() override {
    DataViewTest::SetUp();
    view = new CellReadingView(dv);
    jdataview_addcolumn(dv, gensym("name"), nullptr);
    add_rows({"a", "b"});
    listener = attach_listener(dv, &heard);
  }
  // The listener and the view go before the base fixture is torn down. Deleting the view here
  // means it outlives a data view that a test frees itself.
  void TearDown() override {
    if (listener) object_free(listener);
    delete view;
    DataViewTest::TearDown();
  }
  // The reading view, shown as the data view's only view.
  void show() {
    // A lambda without captures can still use a static local, which is how the hook reaches this
    // view. The assignment is separate because a static's initialiser would run only for the first
    // test.
    static CellReadingView* pending;
    pending = view;
    zub::dataview::services().make_view = [](t_jdataview*, object*, object*) -> zub::dataview::View* {
      return pending;
    };
    jdataview_patchervis(dv, nullptr, nullptr);
    // Making a view replays the stored settings as broadcasts; dropping them lets a test count
    // only what it causes.
    heard.clear();
  }
  long heard_count(const char* what) {
    return long(std::count(heard.begin(), heard.end(), std::string(what)));
  }

  CellReadingView* view = nullptr;
  std::vector<std::string> heard;
  Listener* listener = nullptr;
};

// Thirteen requests of three kinds all mean a full refresh. None is broadcast before the pump, and
// then one "cellschanged" stands for them all.
TEST_F(Redraw, FullRefreshesCoalesceIntoOneAtTheNextQueuePass) {
  show();
  for (int i = 0; i < 10; ++i) jdataview_redrawrow(dv, nullptr);
  jdataview_redrawcell(dv, gensym(""), R(1));
  jdataview_redrawcell(dv, nullptr, R(1));
  jdataview_redrawcolumn(dv, gensym(""));
  EXPECT_TRUE(heard.empty());
  pump.pump_until_idle();
  EXPECT_EQ(heard, (std::vector<std::string>{"cellschanged"}));
}

// Rows are reported by zero-based position, so R(2) arrives as row 1. A whole row has column -1
// and a whole column has row -1.
TEST_F(Redraw, OnTheMainThreadACellIsRedrawnAtOnceUnlessItsSectionIsClosed) {
  show();
  jdataview_redrawcell(dv, gensym("name"), R(2));
  jdataview_redrawrow(dv, R(1));
  jdataview_redrawcolumn(dv, gensym("name"));
  ASSERT_EQ(view->cells.size(), 3u);
  EXPECT_EQ(view->cells[0].what, "1cellchanged");
  EXPECT_EQ(view->cells[0].row, 1);
  EXPECT_EQ(view->cells[0].col, jdataview_colname2id(dv, gensym("name")));
  EXPECT_EQ(view->cells[1].what, "rowchanged");
  EXPECT_EQ(view->cells[1].col, -1);
  EXPECT_EQ(view->cells[2].what, "columnchanged");
  EXPECT_EQ(view->cells[2].row, -1);

  // An unknown column: the whole list. A closed section: nothing.
  heard.clear();
  jdataview_redrawcell(dv, gensym("nosuch"), R(1));
  EXPECT_EQ(heard, (std::vector<std::string>{"cellschanged"}));
  jdataview_section_setopen(dv, jdataview_getnthsection(dv, 0), 0);
  // Closing the section may broadcast by itself, so the list is emptied before the redraw under
  // test. The pump further down shows that the redraw was not merely postponed.
  heard.clear();
  jdataview_redrawcell(dv, gensym("name"), R(1));
  EXPECT_EQ(heard, (std::vector<std::string>{}));
  pump.pump_until_idle();
  EXPECT_EQ(heard_count("cellschanged"), 0);
}

TEST_F(Redraw, RedrawsFromAnotherThreadReachTheViewsOnlyAtThePump) {
  show();
  // Joining at once means all three requests are made before the first check, so silence there
  // shows they are waiting for the pump.
  std::thread([&] {
    jdataview_redrawcell(dv, gensym("name"), R(2));
    jdataview_redrawrow(dv, nullptr);
    jdataview_addrow(dv, R(3));
  }).join();
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(view->cells.empty());
  pump.pump_until_idle();
  EXPECT_EQ(heard_count("1cellchanged"), 1);
  EXPECT_EQ(heard_count("cellschanged"), 1);  // the refresh and the new row: one
  // A row added off the main thread is announced through the shared refresh, not by
  // "numrowschanged", yet the view's count already includes it.
  EXPECT_EQ(heard_count("numrowschanged"), 0);
  EXPECT_EQ(view->state().flat_count(), 3);
}

TEST_F(Redraw, AQueuedRedrawFindsItsRowWhenItRunsNotWhenItWasAsked) {
  t_jdv_section* s2 = jdataview_newsection(dv, "second", nullptr, nullptr, 1, 1);
  jdataview_addrowtosection(dv, s2, R(7));
  show();
  std::thread([&] { jdataview_redrawcell(dv, gensym("name"), R(7)); }).join();
  // Before the queue runs, the section that held the row goes.
  jdataview_clear(dv);
  // The same reference now sits at position 0 of the default section, and the queued redraw must
  // report that place, not the one in "second".
  jdataview_addrow(dv, R(7));
  pump.pump_until_idle();
  ASSERT_EQ(view->cells.size(), 1u);
  EXPECT_EQ(view->cells[0].section, "default");
  EXPECT_EQ(view->cells[0].row, 0);
}

// Both sides of the limit are checked: no edit at 299, exactly one at 300. R(2) is the second row,
// hence row 1 in the request.
TEST_F(Redraw, TheEditStartsThreeHundredMillisecondsLater) {
  SchedTime time;
  show();
  jdataview_editcell(dv, gensym("name"), R(2));
  time.poll_at(299);
  pump.pump_until_idle();
  EXPECT_EQ(heard_count("editcell"), 0);
  time.poll_at(300);
  pump.pump_until_idle();
  ASSERT_EQ(heard_count("editcell"), 1);
  EXPECT_EQ(view->state().edit_request().row, 1);
  EXPECT_EQ(view->state().edit_request().col, jdataview_colname2id(dv, gensym("name")));
}

TEST_F(Redraw, NothingQueuedRunsForADataViewFreedMeanwhile) {
  SchedTime time;
  show();
  jdataview_editcell(dv, gensym("name"), R(1));
  std::thread([&] {
    jdataview_redrawcell(dv, gensym("name"), R(1));
    jdataview_redrawrow(dv, nullptr);
    jdataview_addrow(dv, R(3));
  }).join();
  // One delayed edit and three requests from the other thread are outstanding here. The clock then
  // goes well past 300 and the queue is drained, so whatever survived the free would run and be
  // recorded.
  free_dataview();
  time.poll_at(1000);
  pump.pump_until_idle();
  EXPECT_TRUE(view->cells.empty());
  // Only these three names are counted, because the listener also hears the free itself and its
  // list is not empty.
  EXPECT_EQ(heard_count("cellschanged") + heard_count("1cellchanged") + heard_count("editcell"), 0);
}

}  // namespace
}  // namespace zub::test
