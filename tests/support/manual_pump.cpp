/*
 * Swaps three of the kernel's trigger hooks for functions that set atomic flags, so the work waits
 * until the test calls pump. The flags and the saved services are shared by the whole file, so one
 * pump should be installed at a time.
 */
#include "tests/support/manual_pump.h"

#include <atomic>

#include "kernel/services.h"

namespace zub::test {

namespace {
std::atomic<bool> g_dequeue{false}, g_redraw{false}, g_poll{false};
void set_dequeue() { g_dequeue.store(true); }
void set_redraw() { g_redraw.store(true); }
void set_poll() { g_poll.store(true); }
AppServices g_saved;
}  // namespace

ManualPump::ManualPump() {
  g_saved = app_services();
  g_dequeue = g_redraw = g_poll = false;
  app_services().trigger_scheddequeue = set_dequeue;
  app_services().trigger_sysqelemdequeue = set_redraw;
  app_services().trigger_schedpoll = set_poll;
}

ManualPump::~ManualPump() {
  app_services().trigger_scheddequeue = g_saved.trigger_scheddequeue;
  app_services().trigger_sysqelemdequeue = g_saved.trigger_sysqelemdequeue;
  app_services().trigger_schedpoll = g_saved.trigger_schedpoll;
}

bool ManualPump::dequeue_pending() const { return g_dequeue.load(); }
bool ManualPump::redraw_pending() const { return g_redraw.load(); }
bool ManualPump::poll_pending() const { return g_poll.load(); }

int ManualPump::pump() {
  int ran = 0;
  // The flag is cleared before the pass runs, so a trigger fired during the pass is kept for the
  // next pump. A pass that was not registered still counts as run.
  if (g_dequeue.exchange(false)) {
    if (dequeue_) dequeue_();
    ++ran;
  }
  if (g_redraw.exchange(false)) {
    if (redraw_) redraw_();
    ++ran;
  }
  if (g_poll.exchange(false)) {
    if (poll_) poll_();
    ++ran;
  }
  return ran;
}

// The limit stops passes that keep triggering themselves; a result equal to `limit` may mean work
// is still pending.
int ManualPump::pump_until_idle(int limit) {
  int rounds = 0;
  while (rounds < limit && pump() > 0) ++rounds;
  return rounds;
}

}  // namespace zub::test
