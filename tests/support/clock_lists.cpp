/*
 * Looks for faults in the layered linked lists of clocks and reports them as one text. Each list
 * is walked level by level under its own mutex, which also counts in how many lists each clock
 * turns up. Those counts are then held against the list word of each given clock, which catches a
 * clock that is lost or held twice.
 */
#include "tests/support/clock_lists.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <set>

namespace zub::test {
namespace {

// Level 0 has its own field and the higher levels are stored from index 0, so level 2 is up[1];
// after() follows the same rule.
zubclock* head_of(zubscheduler* t, int level) {
  return level == 0 ? t->clocks : t->up[level - 1];
}
zubclock* after(zubclock* c, int level) {
  return level == 0 ? c->next : c->up[level - 1];
}
// Clocks due at the same time are ordered by `seq`. Two neighbours equal in both count as out of
// order, since neither comes before the other.
bool before(const zubclock* a, const zubclock* b) {
  return a->due < b->due || (a->due == b->due && a->seq < b->seq);
}

std::string name_of(const std::vector<zubscheduler*>& lists, zubscheduler* t) {
  for (size_t i = 0; i < lists.size(); ++i)
    if (lists[i] == t) return "list " + std::to_string(i);
  return "another list";
}

// Walks one list; adds what it finds wrong to `fault` and the clocks of level 0 to `seen`.
void check_list(const std::vector<zubscheduler*>& lists, zubscheduler* t,
                std::map<zubclock*, int>& seen, std::string& fault) {
  const std::string name = name_of(lists, t);
  // Filled while level 0 is walked, which is why the levels must be taken from the bottom up.
  std::set<zubclock*> bottom;
  for (int level = 0; level < CLOCK_LIST_LEVELS; ++level) {
    std::set<zubclock*> visited;
    zubclock* prev = nullptr;
    for (zubclock* c = head_of(t, level); c; c = after(c, level)) {
      // A clock met twice on one level ends the walk; otherwise a circular list would hold the
      // mutex and loop for ever.
      if (!visited.insert(c).second) {
        fault += name + ": level " + std::to_string(level) + " runs in a circle; ";
        break;
      }
      if (prev && !before(prev, c))
        fault += name + ": level " + std::to_string(level) + " out of order; ";
      prev = c;
      if (level == 0) {
        bottom.insert(c);
        ++seen[c];
        if (std::atomic_ref<zubclock**>(c->list).load() != &t->clocks)
          fault += name + ": holds a clock whose list word names " +
                   (c->list ? "another list" : "no list") + "; ";
      } else {
        if (!bottom.count(c))
          fault += name + ": level " + std::to_string(level) + " has a clock not in level 0; ";
        // A clock with `levels` 2 may stand on levels 0 and 1; on level 2 the test 2 <= 2 reports
        // it.
        if (c->levels <= level)
          fault += name + ": level " + std::to_string(level) + " has a clock of fewer levels; ";
      }
    }
  }
}

}  // namespace

std::string clock_lists_fault(const std::vector<zubscheduler*>& lists,
                              const std::vector<zubclock*>& clocks) {
  std::string fault;
  std::map<zubclock*, int> seen;
  for (zubscheduler* t : lists) {
    // One mutex is held at a time, so a clock that moves between lists during the check can be
    // counted twice or missed.
    systhread_mutex_lock(t->mutex);
    check_list(lists, t, seen, fault);
    systhread_mutex_unlock(t->mutex);
  }
  for (size_t i = 0; i < clocks.size(); ++i) {
    zubclock* c = clocks[i];
    zubclock** word = std::atomic_ref<zubclock**>(c->list).load();
    bool named = false;
    for (zubscheduler* t : lists) named = named || word == &t->clocks;
    const int times = seen.count(c) ? seen[c] : 0;
    // A repeat within one list stops that walk before it is counted, so `times` is a number of
    // lists. A word that is null or names a list outside `lists` requires 0.
    if (times != (named ? 1 : 0))
      fault += "clock " + std::to_string(i) + " is in " + std::to_string(times) +
               " lists, its word naming " + (word ? (named ? "one of them" : "another") : "none") +
               "; ";
  }
  return fault;
}

}  // namespace zub::test
