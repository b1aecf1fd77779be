/*
 * Puts a time kept in one process-wide atomic behind the kernel's now_ms hook, and gives the hook
 * back its previous function on destruction.
 */
#include "tests/support/fake_clock.h"

#include <atomic>

#include "kernel/services.h"

namespace zub::test {

namespace {
std::atomic<double> g_now{0.0};
double fake_now() { return g_now.load(); }
}  // namespace

FakeClock::FakeClock(double start_ms) : previous_(time_services().now_ms) {
  // Stored before the hook is set, so its first reader sees start_ms.
  g_now.store(start_ms);
  time_services().now_ms = fake_now;
}

FakeClock::~FakeClock() { time_services().now_ms = previous_; }

double FakeClock::now() const { return g_now.load(); }
void FakeClock::set(double ms) { g_now.store(ms); }
void FakeClock::advance(double ms) { g_now.store(g_now.load() + ms); }

}  // namespace zub::test
