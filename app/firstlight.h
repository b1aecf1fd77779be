// What Zub does with the documents named on its command line while it has no document loader:
// it says that it cannot open them and, instead, runs a short session of the shell (the program
// object's answers, the console on standard output, the main-thread queue) and quits in order.
// Once a loader fills the `dropload` hook, this never runs.
#pragma once

#include <string>
#include <vector>

namespace zub {

// Queues the session when the arguments name a document and no loader exists.
void firstlight_maybe_begin(const std::vector<std::string>& args);

}  // namespace zub
