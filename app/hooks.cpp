#include "app/hooks.h"

#include <cstring>

#include "app/startup.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

#if ZUB_APP_GRAPHICS
#include "graphics/fontinfo.h"
#include "graphics/paint.h"
#endif

namespace zub {

namespace {

// One function serves every step without parameters; entries with another signature need a default
// of their own.
void default_nothing() {}
void default_of_folder(const char*) {}
bool default_no() { return false; }
// Must stay negative: 0 or more would tell the caller that this process is a web kit sub-process
// whose work is done.
int default_cef_startup() { return -1; }

// Of all the patcher API's classes, the drawing layer's set-up is the part that exists.
void default_jpatcher_api_init() {
#if ZUB_APP_GRAPHICS
  // Without ZUB_APP_GRAPHICS the body is empty and the step does nothing.
  jgraphics_init();
#endif
}

void default_fontinfo_init() {
#if ZUB_APP_GRAPHICS
  fontinfo_init();
#endif
}

// Copies the terminating zero too, so "en" takes 3 bytes. The text must not be null; the result is
// null when the allocation fails, and otherwise belongs to the caller.
char* heap_copy(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(sysmem_newptr(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// The language the environment named when the program started.
void default_translation_getpreferredlanguage(char** code, char** name) {
  *code = heap_copy(startup_language_code());
  *name = heap_copy(startup_language_name());
}

void default_preferences_zubclass(zubclass*, const char*) {}
void default_preferences_defaults(object*) {}

// Returns 0, the answer for a file that was not found, after logging the name; a null name is
// logged as empty.
long default_dropload(const char* name, int16_t) {
  cpost("Zub: unable to open %s\n", name ? name : "");
  return 0;
}

void default_jwind_notifyprocessactive(long) {}

bool given(const char* text) { return text && text[0]; }

// Nobody can answer: say what was asked and take the last button, without waiting.
int16_t default_advise(void*, const char* message, const char* informative, const char*,
                       const char* button2, const char* button3, bool, bool, bool) {
  // The answer numbers do not follow the button order. With three titled buttons the result is 2,
  // with two it is 3, with one it is 1. An empty third title counts as no third button, whereas
  // the second is tested for null alone.
  if (given(message)) cpost("%s", message);
  if (given(informative)) cpost("%s", informative);
  if (given(button3)) return 2;
  if (button2) return 3;
  return 1;
}


}  // namespace

// The initializers must keep the order in which ShellHooks declares its members, as C++ requires.
// A new member left out here would become a null entry.
template <>
const ShellHooks& service_defaults<ShellHooks>() {
  static const ShellHooks s{
      .path_getappfileref = default_nothing,
      .machoglue_init = default_nothing,
      .sysinfo_acquire = default_nothing,
      .filepreferences_initclass = default_nothing,
      .sysinfo_getappname = default_nothing,
      .translation_init = default_nothing,
      .preferences_preload = default_nothing,
      .path_initprefs = default_nothing,
      .translation_initpaths = default_nothing,
      .simpleprefs_init = default_nothing,
      .xpcoll_init = default_nothing,
      .fontinfo_init = default_fontinfo_init,
      .fontmap_init = default_nothing,
      .fileutils_init = default_nothing,
      .boxcolor_init = default_nothing,
      .jpatcher_api_init = default_jpatcher_api_init,
      .preferences_startup = default_nothing,
      .onecopy_init = default_nothing,
      .itm_initclass = default_nothing,
      .startup_load = default_of_folder,
      .startup_load_from_packages = default_of_folder,
      .path_buildcache = default_nothing,
      .packages_startup = default_nothing,
      .db_init = default_nothing,
      .defaults_startup = default_nothing,
      .interface_init = default_nothing,
      .prototype_init5 = default_nothing,
      .bitwrap_init = default_nothing,
      .single_open = default_nothing,
      .single_checkappforfiles = default_nothing,
      .cluewindow_startup = default_no,
      .translation_getpreferredlanguage = default_translation_getpreferredlanguage,
      .preferences_shutdown = default_nothing,
      .defaults_shutdown = default_nothing,
      .swatches_shutdown = default_nothing,
      .fontpanel_shutdown = default_nothing,
      .fileutils_saveprefs = default_nothing,
      .recent_save = default_nothing,
      .userhistory_save = default_nothing,
      .jwind_close_temporaries = default_nothing,
      .path_deletetempfiles = default_nothing,
      .bitwrap_quit = default_nothing,
      .machoglue_close = default_nothing,
      .preferences_zubclass = default_preferences_zubclass,
      .preferences_defaults = default_preferences_defaults,
      .zub_initsupportinfo = default_nothing,
      .cef_isavailable = default_no,
      .cef_make_nsapp = default_nothing,
      .cef_startup = default_cef_startup,
      .cef_shutdown = default_nothing,
      .dropload = default_dropload,
      .jmenu_startup = default_nothing,
      .fontpanel_refresh_if_visible = default_nothing,
      .jwind_notifyprocessactive = default_jwind_notifyprocessactive,
      .workspace_notifymightquit = default_nothing,
      .workspace_notifywillquit = default_nothing,
      .workspace_notifyquitcancelled = default_nothing,
      .advise = default_advise,
      .step_observer = default_of_folder};
  return s;
}

// The copy is made on the first call and shared from then on, so an entry filled by one subsystem
// is seen by all callers.
ShellHooks& shell_hooks() {
  static ShellHooks hooks = service_defaults<ShellHooks>();
  return hooks;
}

// Returns the same object as shell_hooks, not a second table, so a change made through either is
// visible through both.
template <>
ShellHooks& service_table<ShellHooks>() {
  return shell_hooks();
}

}  // namespace zub
