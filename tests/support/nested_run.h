// The application's nested event loop, run only as far as the test scripts it. While alive it
// stands for the application's "run" and "quit" (and for `g_zub_quit`): each nested run takes
// the next scripted action, runs it and returns once the action has quit the run. A run whose
// action does not quit it (or a run with nothing scripted) is reported as a test failure and
// returns, instead of hanging the test.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "kernel/services.h"

namespace zub::test {

class NestedRun {
 public:
  NestedRun();
  ~NestedRun();
  NestedRun(const NestedRun&) = delete;
  NestedRun& operator=(const NestedRun&) = delete;

  // What the next nested run does (one action per run, in order).
  void then(std::function<void()> action) { script_.push_back(std::move(action)); }
  // Nested runs started so far, and how many are running now.
  int runs() const { return runs_; }
  int depth() const { return int(levels_.size()); }
  // Scripted actions not used yet.
  size_t pending() const { return script_.size(); }
  // The application's quitting flag.
  void set_quitting(bool on) { quitting_ = on; }

 private:
  static void run_nested();
  static void quit_nested();
  static bool quitting();

  static NestedRun* current_;
  AppServices saved_;
  std::deque<std::function<void()>> script_;
  std::vector<bool> levels_;  // per running level: whether it was asked to quit
  int runs_ = 0;
  bool quitting_ = false;
};

}  // namespace zub::test
