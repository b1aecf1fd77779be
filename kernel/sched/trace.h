// The switch for message tracing. While tracing is on the scheduler runs on the main thread
// (overdrive is locked off) so that the message debugger can follow and stop every send.
#pragma once

#include <atomic>

namespace zub {

// Tracing is on: an atomic flag whose changes also reach the outlet layer, whose quick sends
// read one word for every reason to take the full frame.
class TraceSwitch {
 public:
  bool load(std::memory_order order = std::memory_order_seq_cst) const { return on_.load(order); }
  void store(bool on, std::memory_order order = std::memory_order_seq_cst);

 private:
  std::atomic<bool> on_{false};
};
extern TraceSwitch g_zub_trace;
// Set while the debugger waits to resume a traced chain; switching tracing clears it.
extern std::atomic<bool> g_zub_trace_wait;

}  // namespace zub

// Switches tracing on or off. On: takes an overdrive lock (once, however often it is called).
// Off while the debugger is stopped in stepping mode: the debugger continues past its breaks
// and switches tracing off itself when the traced chain ends. Otherwise the "traceenable"
// menu command shows the new state, the watchpoints are redrawn and switching off releases
// the overdrive lock. Main thread.
void trace_enable(long on);
