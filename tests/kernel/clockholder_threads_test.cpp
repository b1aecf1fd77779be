// Clock holders under real threads: clocks moved between two holders and the global scheduler's
// list from several threads, while the holders' owner fires and re-times their clocks, and the
// callbacks set and unset clocks in turn.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "kernel/runtime/callunit.h"
#include "kernel/sched/clock.h"
#include "kernel/sched/scheduler.h"
#include "tests/support/clock_lists.h"
#include "tests/support/sched_time.h"
#include "tests/support/threads.h"

namespace {

constexpr size_t kClocks = 24;

struct Holders {
  zubscheduler one;
  zubscheduler two;
  std::vector<zubclock*> clocks;
};

// The argument of each clock: its holders and its place among the clocks.
struct Slot {
  Holders* holders;
  size_t index;
};

// Fired from a holder's list: unsets the next clock and sets the one after on the other holder,
// as a settable clock's callbacks do.
void fired(void* arg) {
  auto* s = static_cast<Slot*>(arg);
  std::vector<zubclock*>& clocks = s->holders->clocks;
  clock_unset(clocks[(s->index + 1) % kClocks]);
  zub::clockholder_set(&s->holders->two, clocks[(s->index + 2) % kClocks], 3.0);
}

// Pops the first clock of the holder and runs it, as its owner does when the clock is due.
void fire_first(zubscheduler* h) {
  systhread_mutex_lock(h->mutex);
  zubclock* c = zub::clocklist_pophead(h);
  systhread_mutex_unlock(h->mutex);
  if (c) clock_execute(c);
}

// Moves every clock of the holder one millisecond later, as an owner whose time jumped does.
void retime(zubscheduler* h) {
  systhread_mutex_lock(h->mutex);
  std::vector<zubclock*> moving;
  for (zubclock* c = h->clocks; c; c = c->next) moving.push_back(c);
  for (zubclock* c : moving) zub::clocklist_detach(h, c);
  for (zubclock* c : moving) {
    c->due += 1.0;
    c->time = c->due;
    zub::clocklist_insert(h, c);
  }
  systhread_mutex_unlock(h->mutex);
}

class ClockholderThreads : public ::testing::Test {
 protected:
  ClockholderThreads() { zub::test::clear_global_clocks(); }
  ~ClockholderThreads() override { zub::test::clear_global_clocks(); }
};

TEST_F(ClockholderThreads, ClocksMovedBetweenHoldersAndTheSchedulerAreAlwaysInOneList) {
  Holders holders;
  ASSERT_TRUE(zub::clockholder_init(&holders.one));
  ASSERT_TRUE(zub::clockholder_init(&holders.two));
  std::vector<Slot> slots(kClocks);
  for (size_t i = 0; i < kClocks; ++i) {
    slots[i] = {&holders, i};
    holders.clocks.push_back(clock_new(&slots[i], zub::to_method(&fired)));
  }
  std::vector<zubclock*>& clocks = holders.clocks;
  zubscheduler* global = zub::scheduler_chaintarget(clocks[0]->scheduler);
  const std::vector<zubscheduler*> lists = {&holders.one, &holders.two, global};
  constexpr int kRounds = 4000;
  zub::test::run_together(4, [&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      zubclock* c = clocks[size_t(i * (t + 1) + t) % kClocks];
      switch (t) {
        case 0:
          zub::clockholder_set(&holders.one, c, double(i % 7));
          break;
        case 1:
          zub::clockholder_set(&holders.two, c, double(i % 5));
          break;
        case 2:
          if (i % 2)
            clock_unset(c);
          else
            clock_fdelay(c, 1.0e9);  // never due while the test runs
          break;
        default:
          if (i % 3 == 0) {
            retime(i % 2 ? &holders.one : &holders.two);
          } else {
            fire_first(&holders.one);
            fire_first(&holders.two);
          }
          break;
      }
    }
  });
  EXPECT_EQ(zub::test::clock_lists_fault(lists, clocks), "");
  // The owner fires every clock a holder still holds; then none is left in it.
  while (holders.one.clocks) fire_first(&holders.one);
  EXPECT_EQ(zub::test::clock_lists_fault(lists, clocks), "");
  for (zubclock* c : clocks) EXPECT_NE(zub::clockholder_of(c), &holders.one);
  // Freeing a holder unsets the clocks it holds, and only those.
  std::vector<zubclock*> on_scheduler;
  for (zubclock* c : clocks)
    if (clock_isset_nolock(c) && !zub::clockholder_of(c)) on_scheduler.push_back(c);
  zub::clockholder_free(&holders.two);
  for (zubclock* c : clocks) EXPECT_EQ(zub::clockholder_of(c), nullptr);
  for (zubclock* c : on_scheduler) EXPECT_EQ(clock_isset_nolock(c), 1);
  EXPECT_EQ(zub::test::clock_lists_fault({global}, clocks), "");
  zub::clockholder_free(&holders.one);
  for (zubclock* c : clocks) clock_free(c);
}

}  // namespace
