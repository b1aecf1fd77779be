// The data view tests' world: a client object that answers every cell from arrays and records
// what it is told, views made of a view state alone, a listener attached to the data view, the
// recording console and a manual pump for the main thread's queue.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/manual_pump.h"
#include "tests/support/recording_console.h"
#include "ui/dataview/jdataview.h"
#include "ui/dataview/viewstate.h"

namespace zub::test {

// Row references of the tests: 1, 2, 3, ... as pointers; row r answers from index r - 1.
inline void* R(long r) { return reinterpret_cast<void*>(intptr_t(r)); }
inline long row_number(void* r) { return long(reinterpret_cast<intptr_t>(r)); }

// One message the client received: selector, column name (null when none) and row.
struct ClientCall {
  std::string selector;
  symbol* column;
  void* row;
};

// What the client answers and what it heard. Texts and numbers are per column name, indexed by
// row - 1; a missing entry answers nothing.
struct ClientData {
  std::map<symbol*, std::vector<std::string>> text;
  std::map<symbol*, std::vector<double>> number;
  std::vector<ClientCall> calls;
  long textqueries = 0;   // "getcelltext" answered
  long valuequeries = 0;  // "getcellvalue" answered
  long menucapacity = -1;  // the count "getcellmenu" found preset
  long menuitems = 0;      // how many items "getcellmenu" writes (at most the count preset)
  long menuclaims = 0;     // the count it answers (may exceed what it wrote)
  t_jdv_sortrec sortrec{};  // copied at each "sortdata"
  long sortdatas = 0;
  // Counted by the client's comparison "cmprows" (ascending by row number).
  long comparisons = 0;

  std::vector<std::string> heard(const char* selector) const;
  long count(const char* selector) const;
};

struct TestClient {
  object ob;
  ClientData* data;
};

// A client of class "dvtestclient" with its own data; the second form lacks every optional
// method ("selected", "selectedrow", "getcelleditable", the comparison, the change messages).
TestClient* make_client(ClientData* data);
TestClient* make_bare_client(ClientData* data);

// Everything the data view broadcast, as heard by an object attached to it.
struct Listener {
  object ob;
  std::vector<std::string>* heard;
};
Listener* attach_listener(t_jdataview* dv, std::vector<std::string>* heard);

class DataViewTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A view of the data view for that patcher view (any object, or none), as the window layer
  // would make one when the client's box is shown.
  zub::dataview::StateView* add_view(object* patcherview = nullptr);
  // Rows 1..n in the first section, with texts of column "name" given.
  void add_rows(const std::vector<std::string>& names);
  // The rows of a section in position order.
  std::vector<long> order(t_jdv_section* s = nullptr);
  // Frees the data view now (the fixture then frees nothing).
  void free_dataview();

  t_jdataview* dv = nullptr;
  ClientData data;
  TestClient* client = nullptr;
  RecordingConsole console;
  ManualPump pump;
  std::vector<std::unique_ptr<zub::dataview::StateView>> views;
};

// The views the fixture's factory made, owned by the fixture of the running test.
std::vector<std::unique_ptr<zub::dataview::StateView>>*& view_store();

}  // namespace zub::test
