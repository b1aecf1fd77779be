// Generated patcher documents for the patcher benchmarks: n boxes in a grid ("fileversion" 1)
// and n cords, as JSON text.
#pragma once

#include <string>

namespace zub::bench {

// How the boxes and cords of a generated document look.
struct DocumentShape {
  const char* zubclass;  // the box class of every box
  // The box text, its "%ld" standing for the box number; null: the boxes have no text.
  const char* text;
  long width;            // box width
  long column_step;      // horizontal step between the boxes of a row (100 boxes a row)
  bool outlettypes;      // the boxes name their two outlets' types (both untyped)
  // Cords: false, a ring (box i's outlet 0 to box i+1, alternating inlets, the last back to the
  // first); true, a chain over the first half then random pairs (a fixed seed), alternating
  // outlets and inlets.
  bool random_cords;
};

std::string generate_document(long n, const DocumentShape& shape);

}  // namespace zub::bench
