// The snapshot menu box "toolbarsnapshotmenu": an invisible click area whose pop-up menu lists
// the snapshots of one object (its "snapshotobject"), ticks the current one, restores the one
// picked and offers "New..." to take a new snapshot under a proposed name. The box speaks to the
// snapshot object by messages only ("updatefilesnapshots", "getnumsnapshots",
// "getcurrentsnapshot", "getsnapshotname", "proposename", "addsnapshot", "restore") and hears
// its "snapshotlistchanged".
//
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#include "patcher/records.h"

namespace zub::ui {

// The value of the "New..." entry, and the most snapshots listed.
constexpr long kSnapshotMenuNew = -99;
constexpr long kSnapshotMenuMaxEntries = 10000;

class ToolbarSnapshotMenuComponent;

struct _toolbarsnapshotmenu {
  t_jbox b;
  ToolbarSnapshotMenuComponent* component;  // the view owns it
  object* view;                              // attached
  char visible;
  object* snapshotobject;  // attached
};
typedef _toolbarsnapshotmenu t_toolbarsnapshotmenu;

// The value menu of the box's component: entries of a label and a value, one selected.
class ToolbarSnapshotMenuComponent : public juce::Component {
 public:
  struct Entry {
    juce::String label;
    long value;
  };
  ToolbarSnapshotMenuComponent(t_toolbarsnapshotmenu* box, object* view);

  void mouseDown(const juce::MouseEvent& e) override;
  void paint(juce::Graphics&) override {}
  // A choice from the menu: the box is sent "itemselected" with the entry's value.
  void itemSelected(long value);

  void clear();
  void addEntry(const juce::String& label, long value);
  // Selects the entry of that value (none when no entry has it).
  void selectValue(long value);
  const std::vector<Entry>& entries() const { return entries_; }
  int selectedIndex() const { return selected_; }
  // The menu as it pops up: ids are entry indices + 1, the selected entry ticked.
  juce::PopupMenu buildMenu() const;

 private:
  t_toolbarsnapshotmenu* box_;
  object* view_;
  std::vector<Entry> entries_;
  int selected_ = -1;
  float fontheight_;
};

// Shows a menu and reports the chosen id (0 dismissed). The default pops it up asynchronously;
// tests answer at once. Null restores it; answers the previous runner.
using SnapshotMenuRunner = void (*)(juce::PopupMenu& menu, const juce::PopupMenu::Options& o,
                                    std::function<void(int)> done);
SnapshotMenuRunner set_snapshotmenu_runner(SnapshotMenuRunner runner);

// Registers the "toolbarsnapshotmenu" box class (once).
void toolbarsnapshotmenu_initclass();

}  // namespace zub::ui
