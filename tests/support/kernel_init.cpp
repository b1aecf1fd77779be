#include "tests/support/kernel_init.h"

#include <mutex>

namespace zub::test {

void init_kernel() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Start-up calls of the kernel's modules, in the application's order.
  });
}

}  // namespace zub::test
