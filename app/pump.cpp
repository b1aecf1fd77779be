#include "app/pump.h"

#include "app/hooks.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/sysqelem.h"
#include "kernel/sched/timer.h"

namespace zub {

namespace {

void poll_on_main() { sched_poll(1); }

void first_dispatch() {
  zub::hook(&ShellHooks::jmenu_startup)();
  zub::hook(&ShellHooks::fontpanel_refresh_if_visible)();
}

double timer_now() { return systimer_gettime(); }
bool traceloop_running() { return g_msg_debug_intraceloop.load(std::memory_order_acquire); }
bool overdrive_on() { return sched_overdrive(); }

// Time since a kind last ran; a clock that went back counts as no time.
double elapsed(double now, double last) {
  const double e = now - last;
  return e < 0 ? 0 : e;
}

}  // namespace

PumpWork PumpWork::standard() {
  return PumpWork{.sched_dequeue = &::sched_dequeue,
                  .sysqelem_dequeue = &::sysqelem_dequeue,
                  .sched_poll = &poll_on_main,
                  .first_time_init = &first_dispatch,
                  .now = &timer_now,
                  .traceloop = &traceloop_running,
                  .overdrive = &overdrive_on};
}

MainThreadEventHandler::MainThreadEventHandler(PumpHost& host, const PumpWork& work)
    : host_(host), work_(work) {}

MainThreadEventHandler::~MainThreadEventHandler() = default;

bool MainThreadEventHandler::dequeue_runnable() const { return !work_.traceloop(); }

bool MainThreadEventHandler::poll_runnable() const {
  return !work_.traceloop() && !work_.overdrive();
}

void MainThreadEventHandler::trigger_kind(bool& flag) {
  Dispatch d;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!flag) {
      flag = true;
      d = trigger();
    } else if (!posted_ && !invoking_) {
      // A kind that a dispatch skipped (trace loop, overdrive) waits without dispatching again
      // until somebody asks for it anew, which the end of the trace loop and the timer thread
      // do.
      d = trigger();
    }
  }
  arrange(d);
}

void MainThreadEventHandler::triggerSchedDequeue() { trigger_kind(dequeue_pending_); }
void MainThreadEventHandler::triggerSysqelemDequeue() { trigger_kind(redraw_pending_); }
void MainThreadEventHandler::triggerSchedPoll() { trigger_kind(poll_pending_); }

double MainThreadEventHandler::millisecondsUntilNextMessageisAllowed() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const double now = work_.now();
  const double interval = eventinterval();
  // 0 stands for "no wait found yet": a kind due now does not hide a later kind's wait.
  double w = 0;
  if (dequeue_pending_) {
    const double e = elapsed(now, last_dequeue_);
    w = e < interval ? interval - e : 0;
  }
  if (redraw_pending_) {
    const double e = elapsed(now, last_redraw_);
    if (e < kRedrawLimit) {
      const double d = interval - e;
      w = w == 0 ? d : (d < w ? d : w);
    }
  }
  if (poll_pending_) {
    const double e = elapsed(now, last_poll_);
    if (e < interval) {
      const double d = interval - e;
      w = w == 0 ? d : (d < w ? d : w);
    }
  }
  return w;
}

MainThreadEventHandler::Dispatch MainThreadEventHandler::trigger() {
  if (posted_ || invoking_) return {};
  const double wait = millisecondsUntilNextMessageisAllowed();
  posted_ = true;
  if (wait > 1.0) return {Dispatch::kTimer, int(wait)};
  return {Dispatch::kMessage, 0};
}

void MainThreadEventHandler::arrange(Dispatch d) {
  // Outside the lock: the host's queue and timer take locks and make system calls of their own,
  // and the dispatch cannot run before it is arranged.
  if (d.kind == Dispatch::kTimer)
    host_.start_timer(d.ms);
  else if (d.kind == Dispatch::kMessage)
    host_.post_message();
}

void MainThreadEventHandler::handleMessage() { invoke(); }

void MainThreadEventHandler::timerCallback() {
  host_.stop_timer();
  invoke();
}

void MainThreadEventHandler::invoke() {
  std::unique_lock<std::recursive_mutex> lock(lock_);
  posted_ = false;
  invoking_ = true;
  if (!firsttime_done_) {
    firsttime_done_ = true;
    lock.unlock();
    if (work_.first_time_init) work_.first_time_init();
    lock.lock();
  }
  // The work runs without the lock, so that it may ask for more work itself.
  if (dequeue_pending_ && dequeue_runnable()) {
    dequeue_pending_ = false;
    lock.unlock();
    work_.sched_dequeue();
    const double t = work_.now();
    lock.lock();
    last_dequeue_ = t;
  }
  if (redraw_pending_) {
    redraw_pending_ = false;
    lock.unlock();
    work_.sysqelem_dequeue();
    const double t = work_.now();
    lock.lock();
    last_redraw_ = t;
  }
  if (poll_pending_ && poll_runnable()) {
    poll_pending_ = false;
    lock.unlock();
    work_.sched_poll();
    const double t = work_.now();
    lock.lock();
    last_poll_ = t;
  }
  invoking_ = false;
  // Work asked for meanwhile gets the next dispatch. A kind that was skipped stays pending
  // without one: dispatching it again at once would only skip it again, round after round.
  Dispatch d;
  if ((dequeue_pending_ && dequeue_runnable()) || redraw_pending_ ||
      (poll_pending_ && poll_runnable()))
    d = trigger();
  lock.unlock();
  arrange(d);
}

bool MainThreadEventHandler::dequeue_pending() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return dequeue_pending_;
}

bool MainThreadEventHandler::redraw_pending() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return redraw_pending_;
}

bool MainThreadEventHandler::poll_pending() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return poll_pending_;
}

bool MainThreadEventHandler::dispatch_posted() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return posted_;
}

}  // namespace zub
