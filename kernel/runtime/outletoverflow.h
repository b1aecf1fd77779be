// The state every send of the outlet layer consults: each thread's send record, the overflow of
// the stack guard and the top patchers whose outlets it disabled. Internal to the outlet layer
// (outlet.cpp, outletsend.cpp, outletsubst.cpp); the public calls are in outlet.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/runtime/types.h"

struct dll;

namespace zub {

// One running send on this thread: the connection it serves and the one it serves next. A
// connection removed while a send walks past it moves these on, so that no send reads a freed
// record.
struct SendFrame {
  SendFrame* up;
  dll* current;
  dll* next;
};

// The thread's send record: made at the first send (the stack limit is taken then).
struct SendRecord {
  int32_t depth = 0;          // full sends running (quick sends are marked by `quick` instead)
  int32_t overflow = 0;       // 1 while an overflow unwinds on this thread
  uintptr_t stack_limit = 0;  // 0 until the first send
  object* overflow_owner = nullptr;  // the owner of the outlet at which the overflow was detected
  SendFrame* frames = nullptr;
  // The quick sends' bound: the stack limit once the record is made, and until then the highest
  // address, so that the first send of a thread takes the full frame, which makes the record.
  uintptr_t quick_limit = UINTPTR_MAX;
  // Set by a quick send that found it clear, and cleared by that send when it ends: while it is
  // set, quick sends nested inside know they are not the outermost without counting, so that a
  // chain of sends writes nothing per hop that the next hop must read back.
  int32_t quick = 0;
};

// Initial-exec: the record is reached without a call into the dynamic linker on every send;
// constant-initialised, so that no other file calls an initialisation wrapper to reach it.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local SendRecord t_send;

// Whether any send runs on the thread.
inline bool sends_running(const SendRecord& r) {
  return r.depth != 0 || r.quick != 0;
}
void send_record_make(SendRecord& r);

// Why sends must take the full frame, in one word that the quick paths read once: the number of
// overflows unwinding and top patchers disabled (from bit 2 up), tracing (bit 1, kept by
// g_zub_trace) and the switch that forces the full frame for every send (bit 0).
extern std::atomic<uint32_t> g_send_slow;
constexpr uint32_t SEND_SLOW_FULL_FRAME = 1;
constexpr uint32_t SEND_SLOW_TRACE = 2;
constexpr uint32_t SEND_SLOW_OVERFLOW_UNIT = 4;

inline bool overflow_pending() {
  return g_send_slow.load(std::memory_order_relaxed) >= SEND_SLOW_OVERFLOW_UNIT;
}
void overflow_count_add(int32_t delta);

// The overflow on this thread: detected (the send is dropped) and finished by the outermost
// send, which disables the outlets of the top patcher concerned.
void overflow_detected(SendRecord& r, object* owner);
void finish_overflow(SendRecord& r);

// Whether the outlets of the object's top patcher (with fallback) are disabled.
bool owner_disabled(object* owner);

// The running sends of this thread step over a connection that is being removed.
void frames_forget(dll* c);

// Whether sends on this thread are traced by the message debugger now.
bool tracing_now();

// The class of the listener that re-enables a top patcher's outlets (made on first use).
zubclass* outlet_error_listener_class();

}  // namespace zub
