// The toolkit's message loop in display tests that put components on the screen of the test
// process itself.
#pragma once

#include <functional>

namespace zub::test {

// Makes the test process count as a toolkit application, so that the toolkit installs its X
// error handlers (without them a request about a window-manager atom that no window manager
// made, as under a bare Xvfb, ends the process). Call before the toolkit starts.
void toolkit_as_application();

// Runs the message loop until `done` answers true (true) or `timeout_ms` passed (false).
bool run_until(const std::function<bool()>& done, int timeout_ms);
// One slice of the message loop, between two looks at something outside the process.
void run_slice(int ms = 20);

// On a thread other than the toolkit's (a driver of real input): looks at `done` every 10 ms
// until it answers true (true) or `timeout_ms` passed (false).
bool poll_until(const std::function<bool()>& done, int timeout_ms);

}  // namespace zub::test
