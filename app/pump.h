// The main-thread pump: the bridge between the object system's queues and the toolkit's message
// loop. Any thread asks for one of three kinds of main-thread work (run the queue, run the
// redraw queue, poll the scheduler); the pump keeps one pending flag per kind and arranges
// exactly one dispatch on the main thread at a time, at once or after a timer when a kind ran
// less than its interval ago.
//
// The toolkit side (a message listener and a timer) is behind `PumpHost`, so that the pump's
// logic runs with a recording host in tests and with the toolkit in the application.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

namespace zub {

class MainThreadEventHandler;

// What the pump and the application-loop object ask of the toolkit's message loop.
class PumpHost {
 public:
  virtual ~PumpHost() = default;
  // From any thread: one later call of the pump's `handleMessage` on the main thread.
  virtual void post_message() = 0;
  // From any thread: one call of the pump's `timerCallback` on the main thread after `ms`
  // milliseconds (a running timer is restarted).
  virtual void start_timer(int ms) = 0;
  virtual void stop_timer() = 0;
  // The nested run loop: dispatch messages for `ms` milliseconds; call every due timer at once;
  // whether the application is quitting; end the application's message loop.
  virtual void run_for(int ms) = 0;
  virtual void call_pending_timers() = 0;
  virtual bool quitting() = 0;
  virtual void quit() = 0;

  // The pump that this host's messages and timer reach; null while there is none.
  MainThreadEventHandler* pump = nullptr;
};

// The work the pump runs and the conditions it reads. `standard()` gives the system's own:
// the kernel's queue pass, redraw pass and main-thread poll, its timer time, the message
// debugger's trace-loop flag and the overdrive flag.
struct PumpWork {
  void (*sched_dequeue)();
  void (*sysqelem_dequeue)();
  void (*sched_poll)();
  // Run once, by the first dispatch: installs the menu bar and refreshes the font panel.
  void (*first_time_init)();
  double (*now)();
  bool (*traceloop)();
  bool (*overdrive)();

  static PumpWork standard();
};

class MainThreadEventHandler {
 public:
  explicit MainThreadEventHandler(PumpHost& host, const PumpWork& work = PumpWork::standard());
  ~MainThreadEventHandler();
  MainThreadEventHandler(const MainThreadEventHandler&) = delete;
  MainThreadEventHandler& operator=(const MainThreadEventHandler&) = delete;

  // Any thread: marks the kind pending and arranges a dispatch when none is outstanding.
  void triggerSchedDequeue();
  void triggerSysqelemDequeue();
  void triggerSchedPoll();

  // Main thread: what the host's message and timer call.
  void handleMessage();
  void timerCallback();
  // Main thread: runs the pending work.
  void invoke();

  // The wait in milliseconds before the pending work may run (0: at once).
  double millisecondsUntilNextMessageisAllowed();

  // The program object's "eventinterval", in milliseconds.
  void set_eventinterval(double ms) { eventinterval_.store(ms, std::memory_order_relaxed); }
  double eventinterval() const { return eventinterval_.load(std::memory_order_relaxed); }
  static constexpr double kRedrawLimit = 33.3333;

  // For tests: the flags as they stand.
  bool dequeue_pending() const;
  bool redraw_pending() const;
  bool poll_pending() const;
  bool dispatch_posted() const;

 private:
  // What a trigger arranges: nothing, a message, or a timer of `ms` milliseconds.
  struct Dispatch {
    enum Kind { kNone, kMessage, kTimer } kind = kNone;
    int ms = 0;
  };
  // With the lock held: decides one dispatch unless one is outstanding or `invoke` runs, and
  // marks it outstanding; the caller asks the host for it once the lock is released.
  Dispatch trigger();
  void arrange(Dispatch d);
  void trigger_kind(bool& flag);
  // Whether the kind may run now (the trace loop and overdrive park some kinds).
  bool dequeue_runnable() const;
  bool poll_runnable() const;

  PumpHost& host_;
  PumpWork work_;
  mutable std::recursive_mutex lock_;
  bool dequeue_pending_ = false;
  bool redraw_pending_ = false;
  bool poll_pending_ = false;
  bool posted_ = false;
  bool invoking_ = false;
  bool firsttime_done_ = false;
  std::atomic<double> eventinterval_{2.0};
  // A kind that never ran has nothing to wait out: its first dispatch comes at once, however
  // soon after the clock started it is asked for.
  double last_dequeue_ = -std::numeric_limits<double>::infinity();
  double last_redraw_ = -std::numeric_limits<double>::infinity();
  double last_poll_ = -std::numeric_limits<double>::infinity();
};

}  // namespace zub
