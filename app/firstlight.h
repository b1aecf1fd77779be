// What Zub does with the documents named on its command line while it cannot yet make objects
// from box text (no "newobj" box class): the loader opens them, but their object boxes are not
// made, so nothing in them runs. Instead Zub runs a short session of the shell (the program
// object's answers, the console on standard output, the main-thread queue) and quits in order.
// Once the object box exists, this never runs.
#pragma once

#include <string>
#include <vector>

namespace zub {

// Whether the box class "newobj" (object boxes made from their text) is registered.
bool object_boxes_exist();
// Queues the session when the arguments name a document and there is no loader or no object box.
void firstlight_maybe_begin(const std::vector<std::string>& args);

}  // namespace zub
