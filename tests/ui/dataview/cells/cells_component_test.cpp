// The shipped text and menu cells inside the real data view component, over a real data view
// and its array-backed test client: what the client answers shows in the cell, and what is
// typed or chosen reaches the client between its begin and end messages.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "kernel/runtime/symbol.h"
#include "tests/ui/dataview/dataview_fixture.h"
#include "ui/dataview/cellwiring.h"
#include "ui/dataview/menucell.h"
#include "ui/dataview/textcell.h"
#include "ui/dataview/view.h"
#include "ui/dataviewcomponent/dataviewcomponent.h"
#include "ui/patcherview/patcherview.h"

namespace zub::test {
namespace {

const bool g_cellscomp_headless = [] {
  ::unsetenv("DISPLAY");
  return true;
}();

using zub::ui::DataViewComponent;
namespace dv = zub::dataview;

class CellsInComponentTest : public DataViewTest {
 protected:
  void SetUp() override {
    (void)g_cellscomp_headless;
    DataViewTest::SetUp();
    dv::install_cell_editors();
    std::memset(&view_, 0, sizeof view_);
    view_.v_active = 1;
  }
  void TearDown() override {
    DataViewComponent::setCellEditorFactory(2, nullptr);
    DataViewComponent::setCellEditorFactory(5, nullptr);
    shown_.reset();
    DataViewTest::TearDown();
  }
  // Column "name" edited by editors of that type, the component showing it.
  DataViewComponent& show(long type) {
    t_jcolumn* col = jdataview_addcolumn(dv, gensym("name"), nullptr);
    col->component = int32_t(type);
    jcolumn_setvaluemsg(col, gensym("setvalue"), gensym("beginedit"), gensym("endedit"));
    shown_ = std::make_unique<DataViewComponent>(dv);
    zub::dataview::jdataview_patchervis_view(dv, reinterpret_cast<object*>(&view_), nullptr,
                                             shown_.get());
    shown_->setSize(200, 120);
    return *shown_;
  }
  template <class Editor>
  Editor* editor_at(DataViewComponent& c, int row) {
    const int id = int(jdataview_colname2id(dv, gensym("name")));
    juce::Component* holder =
        c.refreshComponentForSectionCell(jdataview_getnthsection(dv, 0), row, id, false, nullptr);
    held_.reset(holder);
    if (!holder || holder->getNumChildComponents() < 1) return nullptr;
    holder->setBounds(0, 0, 100, 20);
    return dynamic_cast<Editor*>(holder->getChildComponent(0));
  }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  t_patcherview view_;
  std::unique_ptr<DataViewComponent> shown_;
  std::unique_ptr<juce::Component> held_;
};

TEST_F(CellsInComponentTest, TextCellShowsTheClientsTextAndWritesTypedNumbersBack) {
  add_rows({"alpha", "beta"});
  DataViewComponent& c = show(2);
  auto* e = editor_at<dv::LabelCustomComponent>(c, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->boxyLabel().getText(), "beta");
  data.calls.clear();
  e->boxyLabel().setText("7", juce::sendNotificationSync);
  EXPECT_EQ(data.heard("beginedit").size(), 1u);
  EXPECT_EQ(data.heard("setvalue").size(), 1u);
  EXPECT_EQ(data.heard("endedit").size(), 1u);
  ASSERT_GE(data.number[gensym("name")].size(), 2u);
  EXPECT_EQ(data.number[gensym("name")][1], 7.0);
  // A click on the label selects the row in the component and tells the client.
  e->boxyLabel().mouseDown(juce::MouseEvent(
      juce::Desktop::getInstance().getMainMouseSource(), {5, 5},
      juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &e->boxyLabel(),
      &e->boxyLabel(), juce::Time::getCurrentTime(), {5, 5}, juce::Time::getCurrentTime(), 1,
      false));
  EXPECT_EQ(c.selected_count(), 1);
}

TEST_F(CellsInComponentTest, MenuCellIsMadeForItsType) {
  add_rows({"alpha"});
  DataViewComponent& c = show(5);
  auto* e = editor_at<dv::MenuCustomComponent>(c, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->isEnabled());
}

}  // namespace
}  // namespace zub::test
