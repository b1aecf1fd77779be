/*
 * Switches message tracing by moving three things together: the trace flag, the bit in g_send_slow
 * that steers the outlet layer's sends, and the overdrive lock, which is taken before the flag
 * goes on and released after it goes off.
 */
#include "kernel/sched/trace.h"

#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/outletoverflow.h"
#include "kernel/services.h"

namespace zub {

TraceSwitch g_zub_trace;

void TraceSwitch::store(bool on, std::memory_order order) {
  on_.store(on, order);
  if (on)
    g_send_slow.fetch_or(SEND_SLOW_TRACE, std::memory_order_acq_rel);
  else
    g_send_slow.fetch_and(~SEND_SLOW_TRACE, std::memory_order_acq_rel);
}
std::atomic<bool> g_zub_trace_wait{false};

}  // namespace zub

void trace_enable(long on) {
  const bool want = on != 0;
  // A second "on" takes no second lock: one "off" must be enough to give overdrive back.
  if (want == zub::g_zub_trace.load()) return;
  if (want) zub::hook(&zub::AppServices::lockoverdrive)();
  zub::g_zub_trace_wait.store(false);
  // This return leaves the flag on and the overdrive lock held, so a later "off" still gets past
  // the test above and releases the lock.
  if (!want && msg_debug_canstep()) {
    msg_debug_autocontinue();
    return;
  }
  zub::g_zub_trace.store(want);
  zub::hook(&zub::AppServices::menu_command_setstate)("traceenable", want ? 1 : 0);
  zub::hook(&zub::PatcherServices::wiretap_redraw)();
  if (!want) zub::hook(&zub::AppServices::unlockoverdrive)();
}
