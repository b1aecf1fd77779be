#include "tests/support/kernel_init.h"

#include <mutex>

#include "kernel/startup.h"

namespace zub::test {

void init_kernel() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The application's start-up, less the timer thread: tests that want it start it.
    kernel_startup(false);
  });
}

}  // namespace zub::test
