// Hooks through which the application shell reaches subsystems that come after it (the loader,
// preferences, windows, the web kit, the stub framework ...). The table starts as its defaults
// and the subsystem that owns an entry fills it at start-up. As for the kernel's hooks, a null
// entry means the default noted beside it (for a start-up or shutdown step: nothing), and code
// calls an entry through `zub::hook(&ShellHooks::entry)`. Tests fill entries with doubles
// (tests/support/hook_guard.h).
#pragma once

#include <cstdint>

#include "kernel/services.h"

struct object;
struct zubclass;

namespace zub {

struct ShellHooks {
  // ---- Start-up steps (zub_startup), in their order. Default: nothing. ----
  void (*path_getappfileref)();
  void (*machoglue_init)();
  void (*sysinfo_acquire)();
  void (*filepreferences_initclass)();
  void (*sysinfo_getappname)();
  void (*translation_init)();
  void (*preferences_preload)();
  void (*path_initprefs)();
  void (*translation_initpaths)();
  void (*simpleprefs_init)();
  void (*xpcoll_init)();
  // Default: the drawing layer's fontinfo_init, when it is built.
  void (*fontinfo_init)();
  void (*fontmap_init)();
  void (*fileutils_init)();
  void (*boxcolor_init)();
  // Every drawing, patcher, box, cord, view, window and tool class, and the patcher file
  // formats. Default: the drawing layer's own set-up, the one part of it that exists.
  void (*jpatcher_api_init)();
  void (*preferences_startup)();
  void (*onecopy_init)();
  void (*itm_initclass)();
  // Runs the start-up folders of that name ("init", "extensions") found in the search path, or
  // in every content package.
  void (*startup_load)(const char* folder);
  void (*startup_load_from_packages)(const char* folder);
  void (*path_buildcache)();
  void (*packages_startup)();
  void (*db_init)();
  void (*defaults_startup)();
  void (*interface_init)();
  void (*prototype_init5)();
  void (*bitwrap_init)();
  // Stand-alone mode (the application's own collective, on when the kernel's
  // FileServices::standalone says so): the opening and the deferred loading of that collective.
  void (*single_open)();
  void (*single_checkappforfiles)();
  // The preference "cluewindow_startup". Default: off.
  bool (*cluewindow_startup)();
  // The user's first preferred language: heap copies (sysmem_newptr) of its code and its name,
  // freed by the caller. Default: the language the environment named when the program started.
  void (*translation_getpreferredlanguage)(char** code, char** name);

  // ---- Shutdown steps (zub_shutdown). Default: nothing. ----
  void (*preferences_shutdown)();
  void (*defaults_shutdown)();
  void (*swatches_shutdown)();
  void (*fontpanel_shutdown)();
  void (*fileutils_saveprefs)();
  void (*recent_save)();
  void (*userhistory_save)();
  void (*jwind_close_temporaries)();
  void (*path_deletetempfiles)();
  void (*bitwrap_quit)();
  void (*machoglue_close)();

  // ---- The program object's class. Defaults: nothing. ----
  // Adds the preference attributes to the class.
  void (*preferences_zubclass)(zubclass* c, const char* version);
  // Sets every preference attribute of the program object to its default.
  void (*preferences_defaults)(object* program);
  // Builds the support-information dictionary bound to "#zub:supportinfo".
  void (*zub_initsupportinfo)();

  // ---- The web kit. Defaults: not available. ----
  bool (*cef_isavailable)();
  void (*cef_make_nsapp)();
  // 0 or more: this process is a sub-process of the web kit whose work is done. Default: -1.
  int (*cef_startup)();
  void (*cef_shutdown)();

  // ---- Documents. ----
  // Opens a file by its type: nonzero when the file was found. Default: no document can be
  // opened ("Zub: unable to open %s" in the system log).
  long (*dropload)(const char* name, int16_t path);

  // ---- The pump's first dispatch. Defaults: nothing. ----
  // Installs the application's menu bar.
  void (*jmenu_startup)();
  // Refreshes the system font panel when it is visible.
  void (*fontpanel_refresh_if_visible)();

  // ---- Windows and the workspace. Defaults: nothing. ----
  // Tells the window layer whether the process is the foreground process.
  void (*jwind_notifyprocessactive)(long active);
  void (*workspace_notifymightquit)();
  void (*workspace_notifywillquit)();
  void (*workspace_notifyquitcancelled)();

  // ---- Alerts. ----
  // Shows a modal question (as a sheet on the view's window when the view is given): answers 1
  // for the first button, 3 for the second, 2 for a third button with a non-empty title.
  // Default: nothing is shown; the question goes to the system log and the answer is the last
  // button, so that nothing waits for a user who cannot answer.
  int16_t (*advise)(void* view, const char* message, const char* informative, const char* button1,
                    const char* button2, const char* button3, bool enabled1, bool enabled2,
                    bool enabled3);

  // ---- Observation. ----
  // Called with each start-up and shutdown step's name before the step runs. Default: nothing.
  void (*step_observer)(const char* step);
};

ShellHooks& shell_hooks();
ZUB_SERVICE_TABLE(ShellHooks)

}  // namespace zub
