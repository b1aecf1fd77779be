// A fake time line for scheduler tests. While alive, the kernel's time source is a FakeClock,
// the timer reads the fake time, overdrive is off (the main thread polls) and the global clock
// list is empty. Each instance starts a million milliseconds after the previous one (the time
// that schedulers publish outside a poll never runs backwards), and afterwards the timer and
// the global scheduler's times are put back as if the fake line had never been.
#pragma once

#include <cstdint>
#include <optional>

#include "tests/support/fake_clock.h"

namespace zub::test {

class SchedTime {
 public:
  SchedTime();
  ~SchedTime();
  SchedTime(const SchedTime&) = delete;
  SchedTime& operator=(const SchedTime&) = delete;

  // Where this time line starts; tests state their times relative to it.
  double base() const { return base_; }
  double now() const { return clock_->now(); }
  void set(double ms) { clock_->set(ms); }
  // Moves the fake clock to `ms` and polls the global scheduler up to it from this thread, as
  // the main thread does: the number of clocks and packets handled, -1 when the region was busy.
  int32_t poll(double ms);
  int32_t poll_at(double offset) { return poll(base_ + offset); }

 private:
  // The real timer's reading and the real time source's when the fake one took over: the
  // timer goes on from there afterwards, as if it had never been faked.
  double real_timer_;
  double real_source_;
  // The global scheduler's times, put back afterwards.
  double global_time_;
  double global_published_;
  std::optional<FakeClock> clock_;
  double base_;
  bool overdrive_;
};

// Empties the global scheduler's clock list (clocks a failed test left behind).
void clear_global_clocks();

}  // namespace zub::test
