// The application's life as the toolkit drives it: the early hook, `initialise` (start-up, the
// pump, the console window with a display, the documents of the command line), `shutdown`,
// another instance's arguments, a quit that the system asks for, and the change between
// foreground and background. The toolkit's application class (app/application.h) forwards to
// it; tests drive it with a stand-in toolkit.
#pragma once

#include <string>
#include <vector>

namespace zub {

class PumpHost;

// What stands in for the C library's heap-error break while the web kit shares the process:
// it says so in the system log and returns. The C library of Linux has no such routine to
// redirect, so nothing calls it but a heap hook that a web kit would bring.
void zub_malloc_error_break();

// What the lifecycle needs of the toolkit.
struct LifecycleToolkit {
  // Ends the toolkit's message loop.
  void (*quit)();
  // Makes the toolkit side of the main-thread pump.
  PumpHost* (*make_pump_host)();
  // Closes the desktop's temporary windows (open menus and pop-ups). May be null.
  void (*dismiss_temporaries)();
  // Whether there is a display: with one, start-up ends by showing the console window when
  // "zubatstartup" asks for it, before the documents open. May be null (no display).
  bool (*display)();
};

class ZubLifecycle {
 public:
  explicit ZubLifecycle(const LifecycleToolkit& toolkit) : toolkit_(toolkit) {}

  // Recognises a sub-process of the web kit (which then only quits).
  void earlyInitialize();
  void initialise(const std::vector<std::string>& args);
  void shutdown();
  void anotherInstanceStarted(const std::vector<std::string>& args);
  // Sends "quit" to the program object: the quit sequence follows.
  void systemRequestedQuit();
  void foregroundChanged(bool foreground);

  bool started() const { return started_; }
  bool in_background() const { return in_background_; }
  bool webkit_subprocess() const { return webkit_subprocess_; }

 private:
  LifecycleToolkit toolkit_;
  bool in_background_ = false;
  bool started_ = false;
  bool webkit_subprocess_ = false;
};

}  // namespace zub
