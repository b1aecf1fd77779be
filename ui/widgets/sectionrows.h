// The flat rows of a sectioned list: sections follow each other in index order, each with a
// header row when its header is visible and, when open, its item rows (only the first
// "default showing count" of them until it shows all). The model knows everything; the index
// keeps the prefix sums of the sections' row counts so that a flat row is found by a binary
// search instead of a walk over all sections. The boxes rebuild it whenever their content is
// rebuilt (`updateContent`) and whenever the model's number of sections has changed.
//
// Also the stepping rules of the boxes' selection (next and previous acceptable row, wrapping
// around once, passing the top).
#pragma once

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace zub::ui::sectionrows {

// Where a flat row is: its section (null past the last one), the row in the section (-1 for
// the header) and whether it is the header.
struct RowAddress {
  void* section = nullptr;
  int row = 0;
  bool header = false;
};

// The rows a section contributes, after the model's answers. Works for both sectioned models.
template <class Model>
int sectionRowCount(Model& m, void* section) {
  int count = m.isSectionHeaderVisible(section) ? 1 : 0;
  if (m.isSectionOpen(section)) {
    int n = std::max(0, m.getNumRowsForSection(section));
    const int d = m.getSectionDefaultShowingItemCount(section);
    if (d > 0 && !m.sectionShowsAll(section)) n = std::min(n, d);
    count += n;
  }
  return count;
}

template <class Model>
class Index {
 public:
  void invalidate() {
    built_ = false;
    by_handle_.clear();
  }

  int total(Model& m) {
    ensure(m);
    return starts_.empty() ? 0 : starts_.back();
  }

  RowAddress locate(Model& m, int row) {
    ensure(m);
    RowAddress a;
    if (row < 0 || starts_.empty() || row >= starts_.back()) return a;
    // The last section that starts at or before the row: empty sections start where the next
    // one does, so the one found holds the row.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), row);
    const size_t k = size_t(it - starts_.begin()) - 1;
    a.section = m.getSectionAtIndex(int(k));
    const int start = starts_[k];
    const bool visible = headers_[k] != 0;
    a.header = visible && row == start;
    a.row = row - start - (visible ? 1 : 0);
    return a;
  }

  // The flat row of a row of the section (-1: its header); 0 when the section is not found.
  int flatRow(Model& m, void* section, int row) {
    ensure(m);
    const int k = indexOf(m, section);
    if (k < 0) return 0;
    return starts_[size_t(k)] + row + (headers_[size_t(k)] ? 1 : 0);
  }

  int numSections(Model& m) {
    ensure(m);
    return int(headers_.size());
  }

 private:
  void ensure(Model& m) {
    const int n = std::max(0, m.getNumSections());
    if (built_ && size_t(n) == headers_.size()) return;
    starts_.assign(size_t(n) + 1, 0);
    headers_.assign(size_t(n), 0);
    by_handle_.clear();
    int start = 0;
    for (int k = 0; k < n; ++k) {
      void* s = m.getSectionAtIndex(k);
      starts_[size_t(k)] = start;
      headers_[size_t(k)] = m.isSectionHeaderVisible(s) ? 1 : 0;
      start += sectionRowCount(m, s);
    }
    starts_[size_t(n)] = start;
    built_ = true;
  }

  int indexOf(Model& m, void* section) {
    if (section == nullptr) return -1;
    if (by_handle_.empty())
      for (int k = 0; k < int(headers_.size()); ++k) by_handle_.emplace(m.getSectionAtIndex(k), k);
    const auto it = by_handle_.find(section);
    if (it != by_handle_.end() && m.getSectionAtIndex(it->second) == section) return it->second;
    // The model reordered its sections without a rebuild: look for it the slow way.
    for (int k = 0; k < int(headers_.size()); ++k)
      if (m.getSectionAtIndex(k) == section) return k;
    return -1;
  }

  bool built_ = false;
  std::vector<int> starts_;    // first flat row of each section; the total at the end
  std::vector<char> headers_;  // whether each section shows its header
  std::unordered_map<void*, int> by_handle_;
};

// ---- Stepping the selection ----

struct StepRules {
  bool circular = true;
  bool topSelectable = false;
  // Row 0 is the unselectable header of the first section: reaching it passes the top.
  bool firstRowPassesTop = false;
};

// What a step chose: a row to select, nothing, or the place above the first row.
struct Step {
  enum Kind { none, row, top } kind = none;
  int target = -1;
};

// Down from the row after `current` (-1: none selected) over `n` rows.
template <class Acceptable>
Step stepNext(int current, int n, const StepRules& rules, Acceptable&& acceptable) {
  if (n <= 0) return {};
  bool wrapped = false;
  int i = current + 1;
  const int start = i;
  for (;;) {
    if (i >= n) {
      if (!rules.circular) return {};
      if (rules.topSelectable) return {Step::top, -1};
      if (wrapped) return {};
      wrapped = true;
      i = 0;
    }
    if (i == current || (wrapped && i == start)) return {};
    if (acceptable(i)) return {Step::row, i};
    ++i;
  }
}

// Up from the row before `current`; with none selected, from the last row when the selection
// is circular.
template <class Acceptable>
Step stepPrevious(int current, int n, const StepRules& rules, Acceptable&& acceptable) {
  if (n <= 0) return {};
  int i;
  if (current < 0) {
    if (!rules.circular) return {};
    i = n - 1;
  } else {
    i = current - 1;
  }
  const int start = i;
  bool wrapped = false;
  for (;;) {
    if (i < 0 || (i == 0 && rules.firstRowPassesTop)) {
      if (rules.topSelectable) return {Step::top, -1};
      if (wrapped || !rules.circular) return {};
      wrapped = true;
      i = n - 1;
    }
    if (i == current || (wrapped && i == start)) return {};
    if (acceptable(i)) return {Step::row, i};
    --i;
  }
}

}  // namespace zub::ui::sectionrows
