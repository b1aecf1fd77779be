#include "tests/support/kernel_init.h"

#include <cstdlib>
#include <mutex>

#include "kernel/runtime/outlet.h"
#include "kernel/startup.h"

namespace zub::test {

void pin_font_world() {
  // The toolkit reads its font folders once, on first use: set them before anything draws.
  // A test that wants another world of fonts runs a child process with ZUB_TEST_FONT_WORLD.
  const char* world = std::getenv("ZUB_TEST_FONT_WORLD");
  ::setenv("JUCE_FONT_PATH", world && *world ? world : ZUB_TEST_FONT_DIR, 1);
}

void init_kernel() {
  static std::once_flag once;
  std::call_once(once, [] {
    pin_font_world();
    // The application's start-up, less the timer thread: tests that want it start it.
    kernel_startup(false);
    // ZUB_FULL_SEND_FRAME=1 runs every send through the full frame: CI runs the suites of
    // sending both ways.
    if (const char* full = std::getenv("ZUB_FULL_SEND_FRAME"); full && *full && *full != '0')
      zub::outlet_force_full_frame(true);
  });
}

}  // namespace zub::test
