/*
 * Runs the application's start-up and shutdown as two tables of small steps, each a function with
 * a name. zub_startup first installs the kernel services and wires the subsystem hooks, then walks
 * kStartup from top to bottom until a step fails or declares start-up complete; zub_shutdown walks
 * the whole of kShutdown. Steps call functions directly or go through ShellHooks to reach other
 * subsystems. They share process-wide state kept here, such as the safemode flag, the language,
 * the plug-in options and the handles of the two frameworks.
 */
#include "app/startup.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/console.h"
#include "app/hooks.h"
#include "app/program.h"
#include "app/quit.h"
#include "app/wiring.h"
#include "app/zubapplication.h"
#include "kernel/runtime/charset.h"
#include "kernel/containers/jsonreader.h"
#include "kernel/containers/jsonwriter.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathlists.h"
#include "kernel/files/pathtable.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/globalsymbol.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/msgstack.h"
#include "kernel/runtime/obex.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/defer.h"
#include "kernel/sched/eventcontext.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"
#include "kernel/startup.h"
#include "kernel/system/post.h"
#include "kernel/system/quittask.h"
#include "kernel/system/syscrypto.h"
#include "kernel/system/sysmem.h"
#include "kernel/system/systhread.h"
#include "kernel/system/unibrowser.h"
#include "kernel/containers/zubpcre.h"
#include "objects/binop.h"
#include "objects/events.h"
#include "objects/internals.h"
#include "platform/bundle.h"
#include "platform/folderref.h"
#include "platform/language.h"

#if ZUB_APP_GRAPHICS
#include "graphics/font.h"
#include "graphics/fontinfo.h"
#include "graphics/paint.h"
#endif

namespace {

using zub::shell_hooks;
using zub::ShellHooks;

// Results of a step.
constexpr int kGoOn = 0;
constexpr int kStopComplete = 2;  // start-up is complete without the steps after this one

// ---- process-wide state ----

std::atomic<int32_t> g_plug_audio{0}, g_plug_midi{0}, g_plug_extra{0};
std::atomic<bool> g_safemode{false};
std::string g_commandline;  // empty when there were no arguments
std::string g_language_code = "en";
std::string g_language_name = "English";

// The audio framework: its bundle and its code, held from start-up to shutdown.
zub_bundle* g_audio_bundle = nullptr;
void* g_audio_code = nullptr;

// The matrix framework, held for the life of the process (its classes outlive any shutdown step).
void* g_kyvern = nullptr;

// ---- step helpers ----

int nothing() { return kGoOn; }

// Turns a function that returns nothing into a step that always goes on, so a failure inside it,
// as in ad_load, does not stop start-up.
template <void (*F)()>
int call() {
  F();
  return kGoOn;
}

// A step of a subsystem that comes later: its hook, when filled.
template <auto Member>
int hook() {
  zub::hook(Member)();
  return kGoOn;
}

// The same hook serves twice, with "init" here and "extensions" below; the table places the two
// passes on either side of ad_load.
template <auto Member>
int load_folder_init() {
  zub::hook(Member)("init");
  return kGoOn;
}

template <auto Member>
int load_folder_extensions() {
  zub::hook(Member)("extensions");
  return kGoOn;
}

// ---- the language of the environment ----

// The language the environment names, for the interface's translation.
void read_language() {
  g_language_code = zub::platform::environment_language();
  g_language_name = zub::platform::language_name(g_language_code.c_str());
}

// ---- start-up steps of this part ----

// Message text and numbers never depend on the user's locale; the user's language is read
// first, for the interface's translation.
int step_locale() {
  read_language();
  unsetenv("LANG");
  // setlocale answers null when en_US.UTF-8 is not installed; C.UTF-8 also uses a point for
  // decimals, so 7.5 reads the same under both.
  if (!std::setlocale(LC_ALL, "en_US.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
  return kGoOn;
}

int step_plug_options() {
  plug_setoptions(1, 1, 0);
  return kGoOn;
}

// The one start-up step that can fail: its 1 makes zub_startup return 1 at once, and the steps
// below it do not run.
int step_obex_init() { return obex_init() == 0 ? kGoOn : 1; }

// Opens the context that step_eventcontext_end closes in the last line of the table; the steps
// between the two run inside it.
int step_eventcontext_begin() {
  eventcontext_begin(EVENTCONTEXT_CLASS_STARTUP, 0, 0, nullptr);
  return kGoOn;
}

int step_jpatcher_api_init() {
  zub::hook(&ShellHooks::jpatcher_api_init)();
  return kGoOn;
}

// The font-number tables of old documents, and the application's own fonts (there are none).
int step_fontinfo_init() {
  zub::hook(&ShellHooks::fontinfo_init)();
  return kGoOn;
}

int step_zubprivatefonts_init() {
#if ZUB_APP_GRAPHICS
  zubprivatefonts_init();
#endif
  return kGoOn;
}

int step_setplugpath() {
  // The symbol's thing holds a bare function address, so the function behind it must take one long
  // and return nothing. Null means that none was set, and the step passes.
  if (void* fn = gensym("##setplugpath##")->thing) reinterpret_cast<void (*)(long)>(fn)(0);
  return kGoOn;
}

void checkappforfiles(void*, symbol*, long, atom*) {
  zub::hook(&ShellHooks::single_checkappforfiles)();
}

int step_standalone() {
  if (!zub::hook(&ShellHooks::standalone)()) return kGoOn;
  zub::hook(&ShellHooks::single_open)();
  // Set here as well as in step_path_setdefault, which a standalone never reaches.
  path_setdefault(path_getapppath(), 0);
  // Queued rather than called, so the check for files does not run in the middle of start-up.
  defer_low(nullptr, zub::to_method(&checkappforfiles), nullptr, 0, nullptr);
  // The application is its collective: start-up ends here, inside its event context.
  return kStopComplete;
}

int step_path_setdefault() {
  path_setdefault(path_getapppath(), 0);
  return kGoOn;
}

int step_showclue() {
  if (zub::hook(&ShellHooks::cluewindow_startup)())
    if (void* program = zub_program()) typedmess(program, gensym("showclue"), 0, nullptr);
  return kGoOn;
}

int step_language() {
  // Both start as null, so an unset one prints as empty text; strings that come back belong to
  // this step, which frees them.
  char* code = nullptr;
  char* name = nullptr;
  zub::hook(&ShellHooks::translation_getpreferredlanguage)(&code, &name);
  cpost("code: %s, name %s\n", code ? code : "", name ? name : "");
  if (code) sysmem_freeptr(code);
  if (name) sysmem_freeptr(name);
  return kGoOn;
}

int step_eventcontext_end() {
  eventcontext_end();
  return kGoOn;
}

int step_internals() {
  internals_initclass();
  return kGoOn;
}

// ---- shutdown steps of this part ----

void ad_release() {
  // ad_load may have ended with a bundle and no code, so the code is tested on its own. Clearing
  // the pointer keeps a second call from closing the code twice.
  if (g_audio_code) dlclose(g_audio_code);
  g_audio_code = nullptr;
  bundle_release(g_audio_bundle);
  g_audio_bundle = nullptr;
}

// Turns a ShellHooks member name into the address of its step function, so a table line need not
// spell out the template.
#define HOOK(member) &hook<&ShellHooks::member>

// The order of the lines is the order of the run; zub_startup does not read the numbers. An entry
// must stay below what it relies on: eventcontext_startup comes before eventcontext_begin, and
// kyvern_load before the folder loads, since matrix plug-ins expect the framework in memory.
// Entries with &nothing do no work, but the observer still gets their names.
constexpr zub::StartupStep kStartup[] = {
    {1, "setlocale", &step_locale},
    {2, "detect_safemode", &call<&detect_safemode>},
    {3, "path_getappfileref", HOOK(path_getappfileref)},
    // Linux has no system information selectors and no resource files.
    {4, "SetGestaltValue", &nothing},
    {4, "CurResFile", &nothing},
    {5, "machoglue_init", HOOK(machoglue_init)},
    {6, "plug_setoptions", &step_plug_options},
    {7, "sysinfo_acquire", HOOK(sysinfo_acquire)},
    {8, "systhread_init", &call<&systhread_init>},
    {8, "mess_init", &call<&mess_init>},
    {8, "utils_init", &call<&utils_init>},
    {8, "defer_init", &call<&defer_init>},
    {8, "obex_init", &step_obex_init},
    {8, "charset_init", &call<&charset_init>},
    {9, "filepreferences_initclass", HOOK(filepreferences_initclass)},
    {10, "jsonreader_initclass", &call<&jsonreader_initclass>},
    {10, "jsonwriter_initclass", &call<&jsonwriter_initclass>},
    {10, "msg_stack_init", &call<&msg_stack_init>},
    {10, "obj2_init", &call<&obj2_init>},
    {11, "sysinfo_getappname", HOOK(sysinfo_getappname)},
    {12, "fileformat_init", &call<&fileformat_init>},
    {12, "path_init", &call<&path_init>},
    {12, "translation_init", HOOK(translation_init)},
    {13, "m_obj_init", &call<&zub_m_obj_init>},
    {13, "kyvern_load", &call<&kyvern_load>},
    {14, "preferences_preload", HOOK(preferences_preload)},
    {15, "eventcontext_startup", &call<&eventcontext_startup>},
    {15, "eventcontext_begin", &step_eventcontext_begin},
    {16, "path_initprefs", HOOK(path_initprefs)},
    {16, "translation_initpaths", HOOK(translation_initpaths)},
    {17, "simpleprefs_init", HOOK(simpleprefs_init)},
    {18, "xpcoll_init", HOOK(xpcoll_init)},
    {18, "fontinfo_init", &step_fontinfo_init},
    {18, "fontmap_init", HOOK(fontmap_init)},
    {18, "zubpcre_init", &call<&zubpcre_init>},
    {18, "zubprivatefonts_init", &step_zubprivatefonts_init},
    {18, "sched_init", &call<&sched_init>},
    {18, "fileutils_init", HOOK(fileutils_init)},
    {18, "boxcolor_init", HOOK(boxcolor_init)},
    {19, "jpatcher_api_init", &step_jpatcher_api_init},
    {20, "preferences_startup", HOOK(preferences_startup)},
    {21, "syscrypto_init", &call<&syscrypto_init>},
    {22, "onecopy_init", HOOK(onecopy_init)},
    {22, "key_initclass", &call<&key_initclass>},
    {22, "keyup_initclass", &call<&keyup_initclass>},
    {22, "itm_initclass", HOOK(itm_initclass)},
    {23, "startup_load init", &load_folder_init<&ShellHooks::startup_load>},
    {23, "startup_load_from_packages init",
     &load_folder_init<&ShellHooks::startup_load_from_packages>},
    {24, "sched_midiinit", &call<&sched_midiinit>},
    {25, "ad_load", &call<&ad_load>},
    {26, "path_buildcache", HOOK(path_buildcache)},
    {26, "proxy_initclass", &call<&proxy_initclass>},
    {26, "packages_startup", HOOK(packages_startup)},
    {27, "startup_load extensions", &load_folder_extensions<&ShellHooks::startup_load>},
    {27, "db_init", HOOK(db_init)},
    {27, "startup_load_from_packages extensions",
     &load_folder_extensions<&ShellHooks::startup_load_from_packages>},
    {0, "preferences_checkvideoengineqt", &nothing},
    {0, "snippet_init", &nothing},
    {28, "##setplugpath##", &step_setplugpath},
    {29, "defaults_startup", HOOK(defaults_startup)},
    {29, "sched_start", &call<&sched_start>},
    {0, "sysmenu_init", &nothing},
    {29, "interface_init", HOOK(interface_init)},
    {29, "prototype_init5", HOOK(prototype_init5)},
    {0, "post_init", &call<&post_init>},
    {29, "bitwrap_init", HOOK(bitwrap_init)},
    {29, "internals_initclass", &step_internals},
    {29, "globalsymbol_initclass", &call<&globalsymbol_initclass>},
    {30, "standalone", &step_standalone},
    {31, "path_setdefault", &step_path_setdefault},
    {31, "showclue", &step_showclue},
    {0, "zubdb_new", &nothing},
    {0, "zubupdatechecker_init", &nothing},
    {31, "translation_getpreferredlanguage", &step_language},
    {31, "eventreporter_init", &call<&eventreporter_init>},
    {31, "eventcontext_end", &step_eventcontext_end},
};

// Run from top to bottom, like the table above. ad_release stands near the end because dlclose may
// unmap the audio framework's code: a step placed after it must not call into that framework.
constexpr zub::StartupStep kShutdown[] = {
    {1, "obex_shutdown", &call<&obex_shutdown>},
    {2, "unibrowser_communicator_shutdown", &call<&unibrowser_communicator_shutdown>},
    {3, "preferences_shutdown", HOOK(preferences_shutdown)},
    {4, "defaults_shutdown", HOOK(defaults_shutdown)},
    {4, "swatches_shutdown", HOOK(swatches_shutdown)},
    {4, "fontpanel_shutdown", HOOK(fontpanel_shutdown)},
    {5, "fileutils_saveprefs", HOOK(fileutils_saveprefs)},
    {5, "path_saveprefpaths", &nothing},
    {5, "recent_save", HOOK(recent_save)},
    {6, "userhistory_save", HOOK(userhistory_save)},
    {7, "sched_close", &call<&sched_close>},
    // The pump may be reached by the timer thread until it stopped: it goes only now.
    {7, "zubapplication_free", &call<&zubapplication_release>},
    {8, "jwind_close_temporaries", HOOK(jwind_close_temporaries)},
    {9, "path_deletetempfiles", HOOK(path_deletetempfiles)},
    {10, "quittask_exec", &call<&quittask_exec>},
    {11, "xpcoll_close", &nothing},
    {11, "bitwrap_quit", HOOK(bitwrap_quit)},
    {11, "fileformat_shutdown", &call<&fileformat_shutdown>},
    {12, "ad_release", &call<&ad_release>},
    {13, "machoglue_close", HOOK(machoglue_close)},
};

#undef HOOK

void observe(const char* name) {
  // Called before the step runs, so when a step hangs or crashes its name is the last one the
  // observer got.
  zub::hook(&ShellHooks::step_observer)(name);
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test comes first: for a shorter s the unsigned subtraction would wrap round and
  // compare would throw std::out_of_range.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Bits of the key-modifier word.
constexpr long kShiftKey = 0x200;
constexpr long kOptionKey = 0x800;
constexpr long kControlKey = 0x1000;

}  // namespace

int zub_startup(void) {
  // Services and hooks must be in place before the first step, because many steps only call
  // through a hook.
  zub::shell_install_services();
  zub::shell_wire_subsystems();
  for (const zub::StartupStep& step : kStartup) {
    observe(step.name);
    const int result = step.run();
    // A standalone's kStopComplete (2) is success and becomes 0; another nonzero result goes back
    // to the caller as it is.
    if (result == kStopComplete) return 0;
    if (result != kGoOn) return result;
  }
  return 0;
}

void zub_shutdown(void) {
  for (const zub::StartupStep& step : kShutdown) {
    observe(step.name);
    // The answer is dropped: a step's result cannot keep the later ones from running.
    step.run();
  }
}

void plug_getoptions(int32_t* audio, int32_t* midi, int32_t* extra) {
  // A null pointer skips its value. The three are loaded one by one, so a call that overlaps
  // plug_setoptions may get a mix of old and new.
  if (audio) *audio = g_plug_audio.load(std::memory_order_relaxed);
  if (midi) *midi = g_plug_midi.load(std::memory_order_relaxed);
  if (extra) *extra = g_plug_extra.load(std::memory_order_relaxed);
}

void plug_setoptions(int32_t audio, int32_t midi, int32_t extra) {
  g_plug_audio.store(audio, std::memory_order_relaxed);
  g_plug_midi.store(midi, std::memory_order_relaxed);
  g_plug_extra.store(extra, std::memory_order_relaxed);
}

void plug_init(void) {}
void plug_free(void) {}
void zfw_init(void) {}
void zfw_idle(void) {}

void detect_safemode() {
  const long held = zub::hook(&ShellHooks::modifiers_now)();
  const long all = kShiftKey | kOptionKey | kControlKey;
  // The three keys must be down together, and others may be held too: the mask is 0x200 + 0x800 +
  // 0x1000 = 0x1A00, so 0x1B00 passes and 0xA00 does not. Without them the flag is left as it was.
  if ((held & all) != all) return;
  zub::set_safemode(true);
  cpost("Zub: safemode enabled\n");
}

namespace {

// The application's private frameworks folder: "Contents/Frameworks" of its bundle, or
// "Frameworks" beside a program that is no bundle; empty when the program's folder is unknown.
std::string frameworks_folder() {
  const std::string exe = zub::platform::executable_folder();
  if (exe.empty()) return {};
  // "/opt/app/Contents/Linux" loses its last "/Linux" and becomes "/opt/app/Contents/Frameworks";
  // "/opt/app" becomes "/opt/app/Frameworks".
  if (ends_with(exe, "/Contents/Linux"))
    return exe.substr(0, exe.size() - std::strlen("/Linux")) + "/Frameworks";
  return exe + "/Frameworks";
}

}  // namespace

void kyvern_load() {
  // The matrix framework, for the matrix plug-ins, which name it by its soname: loaded into the
  // global scope, so that their loads find it already there. A program without it runs on;
  // only those plug-ins then fail to load.
  const std::string frameworks = frameworks_folder();
  if (frameworks.empty()) return;
  const std::string path = frameworks + "/libkyvern.so.1";
  // A call after a successful load keeps the handle and does not run kyv_init again; after a
  // failed load the pointer is null, so a later call tries anew.
  if (g_kyvern) return;
  g_kyvern = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  // Its symbols and classes are made now, before any plug-in reads them.
  if (void* init = g_kyvern ? dlsym(g_kyvern, "kyv_init") : nullptr)
    reinterpret_cast<long (*)()>(init)();
}

void ad_load() {
  const std::string frameworks = frameworks_folder();
  if (frameworks.empty()) {
    post("unable to get frameworks URL to load audio lib!");
    return;
  }
  const std::string path = frameworks + "/ZubAudioAPI.framework";
  if (path.size() >= 4096) {
    post("unable to get URL for audio lib bundle!");
    return;
  }
  // Kept in the global at once, so ad_release can release it even when a check below returns
  // early.
  g_audio_bundle = bundle_create(path.c_str());
  if (!g_audio_bundle) {
    post("unable to create bundle for audio lib!");
    return;
  }
  const std::string code = path + "/Contents/Linux/ZubAudioAPI.so";
  // RTLD_LOCAL keeps the framework's symbols out of other libraries' look-ups, unlike the load in
  // kyvern_load; its entry point is found through the handle.
  g_audio_code = dlopen(code.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* init = g_audio_code ? dlsym(g_audio_code, "z_sysinit") : nullptr;
  if (!init) {
    // The bundle stays held; it is released at shutdown.
    post("unable to get init function from audio lib!");
    return;
  }
  reinterpret_cast<void (*)(long)>(init)(0);
}

namespace zub {

// Both tables are static constants, so the spans stay valid for the whole process.
std::span<const StartupStep> startup_steps() { return kStartup; }
std::span<const StartupStep> shutdown_steps() { return kShutdown; }

bool safemode() { return g_safemode.load(std::memory_order_relaxed); }
void set_safemode(bool on) { g_safemode.store(on, std::memory_order_relaxed); }

// Null when there are no arguments. The pointer is into g_commandline, so the next set_commandline
// may make it invalid.
const char* commandline() { return g_commandline.empty() ? nullptr : g_commandline.c_str(); }

void set_commandline(const char* joined) { g_commandline = joined ? joined : ""; }

const char* startup_language_code() { return g_language_code.c_str(); }
const char* startup_language_name() { return g_language_name.c_str(); }

void shell_install_services() {
  // Fills the kernel's table of callbacks, so that the kernel can post text, wake the event loop
  // and ask about quitting without naming the application's code.
  AppServices& app = app_services();
  app.poststring = &console_sink_hook;
  app.consolepurge = &console_purge_hook;
  app.trigger_scheddequeue = &zubapplication_triggerscheddequeue;
  app.trigger_sysqelemdequeue = &zubapplication_triggersysqelemdequeue;
  app.trigger_schedpoll = &zubapplication_triggerschedpoll;
  // The application object is looked up at each call; while there is none, the call does nothing.
  app.run_nested = [] {
    if (zubapplication* x = zubapplication_get()) zubapplication_run(x);
  };
  app.quit_nested = [] {
    if (zubapplication* x = zubapplication_get()) zubapplication_quit(x, 0);
  };
  app.quitting = &program_quitting;
  app.ouchstring = &ouchstring_text;
}

}  // namespace zub
