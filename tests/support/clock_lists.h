// Checks of clock lists for tests of threads that move clocks between schedulers and holders.
#pragma once

#include <string>
#include <vector>

#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"

namespace zub::test {

// What is wrong with the clock lists of `lists` (scheduler chain targets or clock holders) and
// the given clocks, or "" when nothing is. Each list is read under its mutex. Every level of
// each list must end, be in order, and hold only clocks of the level below whose list word names
// that list; each given clock must be in exactly one of the lists when its list word names one of
// them, and in none when it is not set.
std::string clock_lists_fault(const std::vector<zubscheduler*>& lists,
                              const std::vector<zubclock*>& clocks);

}  // namespace zub::test
