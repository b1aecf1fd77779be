// The kernel's start-up: every module's start-up call in the one order they depend on. The
// application runs it with the timer thread; tests and benchmarks run it without, starting the
// thread themselves where they want it.
#pragma once

// Makes the two small-block heaps and interns "willfree"; later calls do nothing.
void utils_init();

namespace zub {

// 0 when every module started; 1 when the object system could not.
int kernel_startup(bool start_timer);

}  // namespace zub
