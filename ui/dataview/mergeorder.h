// The order in which the program's list sort (linklist_sort) compares and merges, on an array:
// a bottom-up merge sort whose passes merge neighbouring runs of 1, 2, 4, ... items from the
// front, the last run of a pass possibly shorter, and which takes the left item whenever
// `left_first(left, right)` is true. Sorting an array this way gives exactly the order the list
// sort gives for the same comparison, ties and inconsistent comparisons included, so that keys
// fetched once and compared here stand in for a comparison that fetches them on every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zub::dataview {

// Sorts `items` in place; T is cheap to copy (indices, pointers).
template <class T, class LeftFirst>
void merge_order(std::vector<T>& items, LeftFirst&& left_first) {
  const size_t n = items.size();
  if (n < 2) return;
  std::vector<T> scratch(n);
  T* from = items.data();
  T* to = scratch.data();
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = lo + width < n ? lo + width : n;
      const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      // Without a branch on the comparison: the data decides it, so a branch would be
      // mispredicted half the time.
      while (i < mid && j < hi) {
        const bool left = left_first(from[i], from[j]);
        to[k++] = left ? from[i] : from[j];
        i += left;
        j += !left;
      }
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  if (from != items.data()) items.swap(scratch);
}

}  // namespace zub::dataview
