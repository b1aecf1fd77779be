// Hooks through which the kernel reaches subsystems that sit above it (the application shell,
// files and paths, patchers, ...). The application fills each table with the real functions
// at start-up; tests fill them with doubles (tests/support). A table entry that is null falls
// back to the default noted beside it.
#pragma once

#include <cstdint>

struct object;

namespace zub {

// Application shell: the console sink, the system log and the main-thread pump.
struct AppServices {
  // Stores one console row (kind 0 post, 1 error, 2 warning, 3 bug report).
  // Default: the row goes to the system log.
  void (*poststring)(object* obj, int kind, int flags, const char* text);
  // Called when an object that left console rows is freed. Default: nothing.
  void (*consolepurge)(object* obj);
  // The debug output (start-up failures, "hate"). Default: standard error.
  void (*debugoutput)(const char* text);
  // The main-thread pump's pending flags; callable from any thread. Default: nothing.
  void (*trigger_scheddequeue)();
  void (*trigger_sysqelemdequeue)();
  void (*trigger_schedpoll)();
};

// Time source of the scheduler and the timers, in milliseconds since an arbitrary origin.
// Default: the monotonic clock. Tests inject a manual clock.
struct TimeServices {
  double (*now_ms)();
};

AppServices& app_services();
TimeServices& time_services();

// The system log: the process's standard output, one write per line.
void syslog_line(const char* text);

}  // namespace zub
