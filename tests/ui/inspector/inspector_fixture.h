// What the inspector tests share: the patcher, view and built-in classes (tests/ui), the
// inspector's classes, the document of four object boxes ("int 1", "int 2", "+ 5", "p sub"),
// inspector boxes made as the windows make them, the rows their data views hold, and an
// injected clock for the category pop-up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/dataview/viewstate.h"
#include "ui/inspector/jinspector.h"

namespace zub::test {

class InspectorTest : public ViewTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The fixture document, loaded once per test (freed after it), and its boxes by text.
  t_jpatcher* boxes_patcher();
  t_jbox* box(const std::string& text);
  object* obj(const std::string& text);  // the box's object
  // An inspector box of the objects, in a patcher of its own, with extra box attributes.
  t_jinspector* inspect(const std::vector<object*>& objects, bool boxtarget = false);
  // The names of the rows the data view shows, section by section ("[section] name").
  std::vector<std::string> shown(t_jinspector* x);
  std::vector<std::string> sections(t_jinspector* x);
  std::vector<std::string> rownames(t_jinspector* x);  // the row table's names, sorted
  std::string cell_text(t_jinspector* x, const char* column, const char* attr);

  // A view of the box's data view made of its state alone, as a patcher view would show it.
  zub::dataview::StateView* add_view(t_jinspector* x);

  static int64_t now_ms;
  std::vector<std::unique_ptr<zub::dataview::StateView>> views_;
  t_jpatcher* doc_ = nullptr;
};

}  // namespace zub::test
