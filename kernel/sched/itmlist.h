// The event lists of the time models: clocks in position order, equal positions in the order
// they were set. Internal to the time models and their clocks; every call is made under the one
// event-list lock (zub::itm_events_lock).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kernel/sched/itmclock.h"

namespace zub {

struct ItmEventKey {
  double pos;
  uint64_t seq;
  itmclock* clock;
};

struct ItmEventOrder {
  bool operator()(const ItmEventKey& a, const ItmEventKey& b) const {
    if (a.pos != b.pos) return a.pos < b.pos;
    return a.seq < b.seq;
  }
};

struct ItmEventList {
  using Items = std::set<ItmEventKey, ItmEventOrder>;
  Items items;
  // Nodes of removed clocks, reused by the next insertions.
  std::vector<Items::node_type> spare;
  static constexpr size_t kSpareNodes = 1024;

  // Puts the clock in at its position, after the clocks of equal position. A clock's position
  // that is not a number counts as 0 (it would break the order).
  void insert(itmclock* c);
  // Takes the clock out: whether it was in this list.
  bool remove(itmclock* c);
  itmclock* first() const { return items.empty() ? nullptr : items.begin()->clock; }
  // The first clock at or after the position, or null.
  itmclock* first_from(double pos) const;
  // Takes every clock out (their list and model are cleared), without freeing them.
  void clear();
  int32_t size() const { return int32_t(items.size()); }
};

// The order in which clocks were set: a counter shared by every list.
uint64_t itm_next_seq();

}  // namespace zub
