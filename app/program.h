// The program object: the single object of the class "zub", bound to the symbol "zub". Message
// text addressed to zub, menu commands and code that wants an application-wide service reach
// it by message. Its attributes hold application-wide state; the preferences add theirs to the
// same class.
//
// Building it also makes the placeholder of the outside matrix library (bound to "kyvern" and
// "kyv") and binds "#N" to the legacy creator object.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct zubprogram {
  object ob;
  object* activewindow;             // the frontmost document window, set by the window system
  object* activenonfloatingwindow;  // the frontmost window that is not a floating palette
  int32_t eventinterval;            // the pump's minimum spacing of passes, milliseconds
  symbol* fontpanelfontname;
  float fontpanelfontsize;
  double mixerlatency;   // audio mixer cross-fade latency, milliseconds
  double mixerramptime;  // audio mixer cross-fade ramp time, milliseconds
  double fontpanelfontcolor[4];
  int32_t locked;
  uint8_t fontpanelfontface;
  uint8_t mixerparallel;
  uint8_t mixerasyncmode;
  uint8_t mixergbitmode;  // 0 off, 1 on, 2 automatic
  uint8_t openzubzip;     // open the project of an unpacked project archive
  uint8_t scrollbarmode;  // 0 dynamically, 1 always, 2 as the system does
  uint8_t quitting;       // set by the quit sequence while the application quits
  uint8_t isruntime;
  uint8_t islib;
  symbol* zuburlproxy;
  symbol* buildstatus;  // "production" or "development"
  void* obex;
};

// The start-up step "m_obj_init": binds "#N" and "g_zub_newest", builds the class, makes the
// program object and binds it to "zub", registers it in "nobox" under a unique name, sets the
// preferences to their defaults, and makes the matrix library's placeholder ("kyvern", "kyv").
// Later calls do nothing.
void zub_m_obj_init();
// Builds the classes "zub" and "kyverndummy" (once).
void zub_initclass();

// The program object, or null before start-up made it.
zubprogram* zub_program();

// The event serial number: advanced once per pass of the queue and of the redraw queue.
ZUB_API int32_t serialno(void);

namespace zub {

// The mirror to the system console ("setmirrortoconsole"): every console line is also written to
// standard output. Read on every thread, by every post.
extern std::atomic<bool> g_mirror_to_console;
inline bool mirror_to_console() { return g_mirror_to_console.load(std::memory_order_relaxed); }
inline void set_mirror_to_console(bool on) {
  g_mirror_to_console.store(on, std::memory_order_relaxed);
}

// Whether the application is quitting: the program object's "quitting".
bool program_quitting();

// The selectors of the program object's own table, in the order they are registered (the menu
// commands' follow them).
std::vector<const char*> program_selectors();

}  // namespace zub
