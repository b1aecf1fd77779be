// The cell editor tests' world: the toolkit with no display, the component double, one clock
// for the editors' timers and a menu runner that records each menu and answers from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "tests/ui/dataview/cells/cell_host_double.h"
#include "tests/ui/widgets/widgets_fixture.h"
#include "ui/dataview/celleditor.h"

namespace zub::test {

// One item of a menu as the runner saw it.
struct SeenItem {
  int id;
  std::string text;
  bool ticked, enabled, separator, header;
};

struct SeenMenu {
  std::vector<SeenItem> items;
  juce::Rectangle<int> target;
  bool flagged;  // the column-menu-showing flag was set while it ran
};

class CellsTest : public WidgetsTest {
 protected:
  CellsTest();
  ~CellsTest() override;

  // Places the editor in a 100 x 20 cell of column 1, row 1 and shows its value.
  template <class Editor>
  Editor& place(Editor& e, int width = 100, int height = 20) {
    e.setBounds(0, 0, width, height);
    e.setRowRef(reinterpret_cast<void*>(intptr_t(1)));
    e.setSectionRowAndColumn(nullptr, 0, 1);
    return e;
  }
  const SeenItem* item(const std::string& text) const;

  static uint32_t now_ms;
  static std::deque<int> answers;  // the next menu's choice (0 dismissed when none)
  static std::vector<SeenMenu> menus;
  static CellHostDouble* current_host;
  CellHostDouble host;

 private:
  static uint32_t clock();
  static int runner(juce::PopupMenu& m, const juce::PopupMenu::Options& o);
  zub::dataview::CellClock oldclock_;
  zub::dataview::CellMenuRunner oldrunner_;
};

}  // namespace zub::test
