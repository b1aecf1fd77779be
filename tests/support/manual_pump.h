// A main-thread pump that runs only when the test says so. The kernel's triggers set pending
// flags; pump() clears each flag and runs the pass registered for it, in the real pump's order
// (queue pass, redraw pass, scheduler poll).
#pragma once

#include <functional>

namespace zub::test {

class ManualPump {
 public:
  ManualPump();
  ~ManualPump();
  ManualPump(const ManualPump&) = delete;
  ManualPump& operator=(const ManualPump&) = delete;

  void on_dequeue(std::function<void()> pass) { dequeue_ = std::move(pass); }
  void on_redraw(std::function<void()> pass) { redraw_ = std::move(pass); }
  void on_poll(std::function<void()> pass) { poll_ = std::move(pass); }

  bool dequeue_pending() const;
  bool redraw_pending() const;
  bool poll_pending() const;

  // Runs the pending passes once; returns how many ran.
  int pump();
  // Pumps until nothing is pending or `limit` rounds ran; returns the rounds.
  int pump_until_idle(int limit = 1000);

 private:
  std::function<void()> dequeue_, redraw_, poll_;
};

}  // namespace zub::test
