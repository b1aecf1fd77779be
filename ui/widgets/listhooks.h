// What the program's list boxes add to the toolkit's list box, as one thin layer used by the
// sectioned list and table boxes:
// - key presses: a model may ignore every key; the navigation keys (up, down, page up, page
//   down, home, end) go to the model's `otherKeyPressed` first, and the toolkit's own handling
//   runs only when it answers false; any key the toolkit does not handle goes there too;
// - rows a box refuses to select (`rowCanBeSelected`) are taken out of the selection before the
//   model hears of a change.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zub::ui::listhooks {

inline bool isNavigationKey(const juce::KeyPress& key) {
  return key.isKeyCode(juce::KeyPress::upKey) || key.isKeyCode(juce::KeyPress::downKey) ||
         key.isKeyCode(juce::KeyPress::pageUpKey) || key.isKeyCode(juce::KeyPress::pageDownKey) ||
         key.isKeyCode(juce::KeyPress::homeKey) || key.isKeyCode(juce::KeyPress::endKey);
}

// `ignore()` and `other(key, lastRow)` are the model's hooks; `own(key)` the toolkit's handling.
template <class Ignore, class Other, class Own>
bool keyPressed(juce::ListBox& box, const juce::KeyPress& key, Ignore&& ignore, Other&& other,
                Own&& own) {
  if (ignore()) return false;
  const int last = box.getLastRowSelected();
  if (isNavigationKey(key)) return other(key, last) || own(key);
  return own(key) || other(key, last);
}

// Takes the refused rows out of the box's selection (without telling anyone) and answers the
// last selected row that remains.
template <class CanSelect>
int trimRefusedRows(juce::ListBox& box, int lastRow, CanSelect&& canSelect) {
  const juce::SparseSet<int> selected = box.getSelectedRows();
  juce::SparseSet<int> kept;
  bool refused = false;
  for (int r = 0; r < selected.getNumRanges(); ++r) {
    const juce::Range<int> range = selected.getRange(r);
    for (int row = range.getStart(); row < range.getEnd(); ++row) {
      if (canSelect(row))
        kept.addRange({row, row + 1});
      else
        refused = true;
    }
  }
  if (!refused) return lastRow;
  box.setSelectedRows(kept, juce::dontSendNotification);
  return box.getLastRowSelected();
}

}  // namespace zub::ui::listhooks
