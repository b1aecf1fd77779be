/*
 * Swaps the kernel's time for a fake line in the constructor, and in the destructor puts the
 * timer, overdrive and the global scheduler's times back from the saved values.
 */
#include "tests/support/sched_time.h"

#include <atomic>

#include "kernel/sched/scheduler.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"

namespace zub::test {

namespace {
// fetch_add answers the old value: the first time line starts at 1000000, the second at 2000000.
std::atomic<double> g_next_base{1.0e6};
}  // namespace

SchedTime::SchedTime()
    : real_timer_(systimer_gettime()),
      real_source_(time_services().now_ms()),
      global_time_(0.0),
      global_published_(zub::scheduler_getpublished(scheduler_getglobal())),
      base_(g_next_base.fetch_add(1.0e6)),
      overdrive_(zub::sched_overdrive()) {
  scheduler_gettime_nocache(nullptr, &global_time_);
  clock_.emplace(base_);
  clear_global_clocks();
  zub::sched_setoverdrive(false);
  systimer_settime(base_);
  poll(base_);
}

SchedTime::~SchedTime() {
  clear_global_clocks();
  zub::sched_setoverdrive(overdrive_);
  // The fake clock must go first, so that now_ms() below reads the real source again. With the
  // timer at 500 and the source at 2000 before, a source now at 2300 sets the timer to 800.
  clock_.reset();
  systimer_settime(real_timer_ + (time_services().now_ms() - real_source_));
  scheduler_settime(scheduler_getglobal(), global_time_);
  zub::scheduler_setpublished(scheduler_getglobal(), global_published_);
}

int32_t SchedTime::poll(double ms) {
  clock_->set(ms);
  return zub::sched_takepoll_count(1, ms);
}

void clear_global_clocks() {
  zubscheduler* g = scheduler_getglobal();
  if (!g) return;
  systhread_mutex_lock(g->mutex);
  zub::clocklist_clear(g);
  systhread_mutex_unlock(g->mutex);
}

}  // namespace zub::test
