// The toolkit side of the main-thread pump: a message listener and a timer of the toolkit's
// message loop, and the loop's nested run and quit.
#pragma once

namespace zub {

class PumpHost;

// A new host over the toolkit's message loop (which must exist).
PumpHost* make_juce_pump_host();

// Watches the file descriptor from the message loop: `on_readable` runs on the main thread
// whenever it can be read. Answers false when the loop cannot watch it.
bool juce_watch_fd(int fd, void (*on_readable)(int fd));
void juce_unwatch_fd(int fd);

}  // namespace zub
