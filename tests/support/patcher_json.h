// Generated patcher documents for tests and benchmarks of the JSON reader and writer: a
// "patcher" dictionary with the document settings, `boxes` box entries of mixed kinds (object,
// message, comment, number, toggle boxes with their ids, texts, rectangles and outlet types) and
// `cords` cord entries between them (some with midpoints, an order or hidden), in the layout
// the JSON writer produces (tab indentation, "key" : value, arrays on one line). Texts include
// escapes, non-ASCII characters and the special strings of message text ("$1", ";").
//
// The same seed always gives the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zub::test {

std::string patcher_json(int boxes, int cords, uint32_t seed = 1);

// A document of at least `bytes` bytes, with as many cords as boxes.
std::string patcher_json_of_size(size_t bytes, uint32_t seed = 1);

// The box ids the generator uses: "obj-1" for the first box.
std::string patcher_json_box_id(int index);

}  // namespace zub::test
