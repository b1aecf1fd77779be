// What the tests of the window chrome share: the toolkit started for components off the
// desktop, pumping its message loop, and a recording master object for find bars.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "kernel/runtime/types.h"

namespace zub::test {

// Runs the toolkit's message loop for a while (the text editor tells its listeners later).
void pump_toolkit(int ms = 30);

// An object of the class "findmastertest" that records every find-bar message it is sent, as
// the selector and, for the two result messages, the two doubles ("findresults2clicked 10 40").
struct FindMasterLog {
  std::vector<std::string> heard;
  int count(const std::string& selector) const;
};
object* new_findmaster(FindMasterLog* log);

}  // namespace zub::test
