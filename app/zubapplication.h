// The application-loop object "zubapplication" (name space "nobox", bound to the symbol of that
// name): it owns the main-thread pump, offers the nested run loop ("run" and "quit") and keeps
// the pump's event interval equal to the program object's "eventinterval".
//
// The trigger functions are how the kernel asks for main-thread work (they fill its hooks);
// they do nothing while the object does not exist. At shutdown the object is first detached, so
// that no trigger reaches the pump any more (a trigger already under way is waited for), and
// freed only once the timer thread has stopped.
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"

namespace zub {
class MainThreadEventHandler;
class PumpHost;
struct PumpWork;
}  // namespace zub

struct zubapplication {
  object ob;
  int32_t rundepth;  // nested "run" loops running
  zub::MainThreadEventHandler* pump;
  zub::PumpHost* host;  // the toolkit side of the pump, owned
};

// Builds the class, makes the object with its pump over the host (which it takes), keeps it as
// the application-loop object, copies the program object's "eventinterval" into the pump, and
// triggers the redraw queue and the queue once, so that work queued during start-up runs.
// `work` replaces the pump's standard work (tests).
void zubapplication_init(zub::PumpHost* host);
void zubapplication_init_with(zub::PumpHost* host, const zub::PumpWork& work);
// The application-loop object; null before start-up ends and once shutdown detached it.
zubapplication* zubapplication_get();
// Shutdown: from now on the triggers do nothing; a trigger that is running is waited for.
void zubapplication_detach();
// Frees a detached application-loop object (nothing when there is none).
void zubapplication_release();

// Any thread: ask for a queue pass, a redraw pass or a scheduler poll on the main thread.
void zubapplication_triggerscheddequeue();
void zubapplication_triggersysqelemdequeue();
void zubapplication_triggerschedpoll();

// "run": a nested message loop until the matching "quit" or the application quits.
long zubapplication_run(zubapplication* x);
// "quit": ends the innermost "run"; outside any, a nonzero flag quits the application.
long zubapplication_quit(zubapplication* x, long flag);
