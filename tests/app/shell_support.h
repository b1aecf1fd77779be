// Doubles for the shell's tests: a pump host that records what the pump asks of the toolkit
// (the test plays the main thread and delivers the dispatches), the pump's work counted under a
// test clock, and a console data view that keeps the rows it is handed.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/pump.h"

namespace zub::test {

class RecordingHost : public PumpHost {
 public:
  ~RecordingHost() override;

  void post_message() override;
  void start_timer(int ms) override;
  void stop_timer() override;
  void run_for(int ms) override;
  void call_pending_timers() override {}
  bool quitting() override { return quitting_.load(); }
  void quit() override {
    quits.fetch_add(1);
    quitting_.store(true);
  }

  // Delivers one outstanding dispatch, a message before the timer: whether there was one.
  bool deliver();
  // Delivers until nothing is outstanding (at most `limit` dispatches); answers how many.
  int deliver_all(int limit = 1000);

  std::atomic<int> posts{0};
  std::atomic<int> timers{0};
  std::atomic<int> quits{0};
  std::atomic<int> last_timer_ms{-1};
  // Dispatches asked for and not delivered yet, and the most there ever were at once.
  std::atomic<int> outstanding{0};
  std::atomic<int> most_outstanding{0};
  std::atomic<bool> quitting_{false};
  // What a nested run loop's round does (run_for).
  std::function<void()> on_run;
  // Set when the host is deleted.
  std::atomic<bool>* deleted = nullptr;

 private:
  void count_outstanding();
  std::atomic<int> messages_{0};
  std::atomic<bool> timer_armed_{false};
};

// The pump's work, counted; the clock, trace loop and overdrive as the test sets them.
struct WorkLog {
  std::atomic<int> dequeues{0};
  std::atomic<int> redraws{0};
  std::atomic<int> polls{0};
  std::atomic<int> firsts{0};
  std::atomic<double> now{0};
  std::atomic<bool> trace{false};
  std::atomic<bool> overdrive{false};
  std::function<void()> during_dequeue;

  void reset();
};
extern WorkLog g_work;
PumpWork test_work();

// A console data view that keeps the rows it is handed (rows stay the console's).
class RecordingView {
 public:
  ConsoleDataView view();
  // "name | text" per row handed over, errors as "err name | text"; the texts as they stand now.
  std::vector<std::string> lines() const;
  const std::vector<postrow*>& rows() const { return rows_; }
  int batches = 0;
  long largest_batch = 0;
  int redraws = 0;

 private:
  static void addrows(void* context, postrow** rows, long count);
  static void redrawrow(void* context, postrow* row);
  std::vector<postrow*> rows_;
};

}  // namespace zub::test
