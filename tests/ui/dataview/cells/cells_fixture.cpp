/*
 * Swaps in a hand-set clock and a scripted menu runner for the life of each test and puts the
 * previous ones back afterwards. Both hooks are static functions, so what they use is static too
 * and the constructor resets it before each test. The runner copies the menu's items and target,
 * then answers with the front of the queue.
 */
#include "tests/ui/dataview/cells/cells_fixture.h"

namespace zub::test {

uint32_t CellsTest::now_ms = 0;
std::deque<int> CellsTest::answers;
std::vector<SeenMenu> CellsTest::menus;
CellHostDouble* CellsTest::current_host = nullptr;

CellsTest::CellsTest() {
  now_ms = 1000;
  answers.clear();
  menus.clear();
  current_host = &host;
  oldclock_ = zub::dataview::set_cell_clock(&CellsTest::clock);
  oldrunner_ = zub::dataview::set_cell_menu_runner(&CellsTest::runner);
}

CellsTest::~CellsTest() {
  zub::dataview::set_cell_clock(oldclock_);
  zub::dataview::set_cell_menu_runner(oldrunner_);
  current_host = nullptr;
}

uint32_t CellsTest::clock() { return now_ms; }

int CellsTest::runner(juce::PopupMenu& m, const juce::PopupMenu::Options& o) {
  SeenMenu seen;
  seen.target = o.getTargetScreenArea();
  // Read while the menu is up, since the flag is cleared again before a test can look.
  seen.flagged = current_host && current_host->menushowing;
  for (juce::PopupMenu::MenuItemIterator it(m); it.next();) {
    const auto& i = it.getItem();
    seen.items.push_back({i.itemID, i.text.toStdString(), i.isTicked, i.isEnabled,
                          i.isSeparator, i.isSectionHeader});
  }
  menus.push_back(seen);
  if (answers.empty()) return 0;
  const int a = answers.front();
  answers.pop_front();
  return a;
}

const SeenItem* CellsTest::item(const std::string& text) const {
  if (menus.empty()) return nullptr;
  for (const auto& i : menus.back().items)
    if (i.text == text) return &i;
  return nullptr;
}

}  // namespace zub::test
