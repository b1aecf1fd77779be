// Start-up and shutdown of the application: every subsystem brought up in one fixed order and
// down again, each as a named step of a table. A step whose subsystem is not part of the
// system yet calls its hook (app/hooks.h), which does nothing until that subsystem fills it.
//
// Also the small entry points that belong to no other part: the plug-in options, the joined
// command line, the safe mode and the loading of the outside audio framework.
#pragma once

#include <cstdint>
#include <span>

#include "kernel/api.h"

// 0 when start-up is complete; nonzero only when the object system could not start.
ZUB_API int zub_startup(void);
ZUB_API void zub_shutdown(void);

// The plug-in options: audio and MIDI 1, extra 0 after start-up.
ZUB_API void plug_getoptions(int32_t* audio, int32_t* midi, int32_t* extra);
ZUB_API void plug_setoptions(int32_t audio, int32_t midi, int32_t extra);
// Entry points of older hosts; they do nothing.
ZUB_API void plug_init(void);
ZUB_API void plug_free(void);
ZUB_API void zfw_init(void);
ZUB_API void zfw_idle(void);

// Sets safe mode (packages are neither searched nor loaded) when Shift, Option and Control are
// all held, and says so in the system log.
void detect_safemode();
// Loads the outside audio framework from the application's private frameworks folder and calls
// its "z_sysinit" with 0; each failure posts one console line and start-up goes on.
void ad_load();
// Opens the matrix framework "libkyvern.so.1" from the same folder into the global scope, once;
// a missing framework is not reported.
void kyvern_load();

namespace zub {

struct StartupStep {
  int number;        // the step of the sequence it belongs to; 0 for the calls between steps
  const char* name;  // the call it makes
  int (*run)();      // 0 to go on; nonzero stops start-up
};

// The tables, in the order they run.
std::span<const StartupStep> startup_steps();
std::span<const StartupStep> shutdown_steps();

// Safe mode: set by start-up and by the program object's "safemode".
bool safemode();
void set_safemode(bool on);

// The command-line arguments joined with single blanks, kept for the remote-object server; null
// when there were none.
const char* commandline();
void set_commandline(const char* joined);

// The language the environment named at start-up (before "LANG" was removed): its code and
// name, "en" and "English" when it named none.
const char* startup_language_code();
const char* startup_language_name();

// Fills the kernel's hooks with the shell's console sink, main-thread pump triggers, nested run
// loop, quitting flag and warnings. zub_startup does it first; tests that run parts of the shell
// without start-up call it themselves.
void shell_install_services();

}  // namespace zub
