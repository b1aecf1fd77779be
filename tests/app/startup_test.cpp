// Start-up and shutdown as the application runs them, in a process of their own: the steps in
// their order, what start-up leaves in place, the lines it writes, and the lifecycle around it
// (the pump made after start-up and freed after the timer thread stopped; no shutdown of what
// never started).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/hooks.h"
#include "app/lifecycle.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/zubapplication.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "kernel/system/post.h"
#include "tests/app/hook_tables.h"
#include "tests/app/shell_support.h"
#include "tests/support/stdout_capture.h"

namespace zub::test {
namespace {

// The start-up calls in order: the numbered steps and the calls between them.
const std::vector<std::string> kStartupOrder = {
    "setlocale", "detect_safemode", "path_getappfileref", "SetGestaltValue", "CurResFile",
    "machoglue_init", "plug_setoptions", "sysinfo_acquire",
    // 8
    "systhread_init", "mess_init", "utils_init", "defer_init", "obex_init", "charset_init",
    "filepreferences_initclass",
    // 10
    "jsonreader_initclass", "jsonwriter_initclass", "msg_stack_init", "obj2_init",
    "sysinfo_getappname", "fileformat_init", "path_init", "translation_init", "m_obj_init",
    "kyvern_load",
    "preferences_preload", "eventcontext_startup", "eventcontext_begin", "path_initprefs",
    "translation_initpaths", "simpleprefs_init",
    // 18
    "xpcoll_init", "fontinfo_init", "fontmap_init", "zubpcre_init", "zubprivatefonts_init",
    "sched_init", "fileutils_init", "boxcolor_init", "jpatcher_api_init", "preferences_startup",
    "syscrypto_init", "onecopy_init", "key_initclass", "keyup_initclass", "itm_initclass",
    // 23
    "startup_load init", "startup_load_from_packages init", "sched_midiinit", "ad_load",
    "path_buildcache", "proxy_initclass", "packages_startup", "startup_load extensions",
    "db_init", "startup_load_from_packages extensions", "preferences_checkvideoengineqt",
    "snippet_init", "##setplugpath##",
    // 29
    "defaults_startup", "sched_start", "sysmenu_init", "interface_init", "prototype_init5",
    "post_init", "bitwrap_init", "internals_initclass", "globalsymbol_initclass", "standalone",
    // 31
    "path_setdefault", "showclue", "zubdb_new", "zubupdatechecker_init",
    "translation_getpreferredlanguage", "eventreporter_init", "eventcontext_end"};

// The shutdown calls in order; the pump is freed right after the timer thread stopped.
const std::vector<std::string> kShutdownOrder = {
    "obex_shutdown", "unibrowser_communicator_shutdown", "preferences_shutdown",
    "defaults_shutdown", "swatches_shutdown", "fontpanel_shutdown", "fileutils_saveprefs",
    "path_saveprefpaths", "recent_save", "userhistory_save", "sched_close",
    "zubapplication_free", "jwind_close_temporaries", "path_deletetempfiles", "quittask_exec",
    "xpcoll_close", "bitwrap_quit", "fileformat_shutdown", "ad_release", "machoglue_close"};

std::vector<std::string> g_trace;
std::vector<std::string> g_states;  // what the pump looked like at steps of interest
std::atomic<bool> g_host_deleted{false};
int g_toolkit_quits = 0;
RecordingHost* g_host = nullptr;

void observe(const char* step) {
  g_trace.push_back(step);
  const std::string s = step;
  if (s == "sched_close" || s == "jwind_close_temporaries")
    g_states.push_back(s + (zubapplication_get() ? " attached" : " detached") +
                       (g_host_deleted ? " freed" : " alive"));
}

const LifecycleToolkit kToolkit{
    .quit = [] { ++g_toolkit_quits; },
    .make_pump_host =
        []() -> PumpHost* {
          g_host = new RecordingHost();
          g_host->deleted = &g_host_deleted;
          return g_host;
        },
    .dismiss_temporaries = nullptr,
    .display = nullptr};

TEST(Lifecycle, AWebKitSubProcessQuitsAndNeverStartsOrShutsDown) {
  ShellHooks& hooks = shell_hooks();
  hooks.step_observer = &observe;
  hooks.cef_isavailable = [] { return true; };
  hooks.cef_startup = [] { return 0; };
  g_trace.clear();
  g_toolkit_quits = 0;
  ZubLifecycle life(kToolkit);
  life.earlyInitialize();
  EXPECT_TRUE(life.webkit_subprocess());
  life.initialise({"a.zubpat"});
  EXPECT_EQ(g_toolkit_quits, 1);
  life.shutdown();
  EXPECT_FALSE(life.started());
  EXPECT_TRUE(g_trace.empty());
  hooks.cef_isavailable = nullptr;
  hooks.cef_startup = nullptr;
  hooks.step_observer = nullptr;
}

TEST(Lifecycle, StartsAndShutsDownInOrder) {
  ShellHooks& hooks = shell_hooks();
  hooks.step_observer = &observe;
  g_trace.clear();
  ZubLifecycle life(kToolkit);
  life.earlyInitialize();
  StdoutCapture out;
  life.initialise({"/sms", "7400", "x.zubpat"});
  const std::string written = out.finish();
  ASSERT_TRUE(life.started());
  EXPECT_EQ(g_trace, kStartupOrder);
  // Every seam between the subsystems that exist is joined; the others wait for their Parts.
  hooks.step_observer = nullptr;
  expect_every_hook_filled_or_listed();
  hooks.step_observer = &observe;

  // The language was read before "LANG" went; numbers are written the same everywhere.
  EXPECT_EQ(std::getenv("LANG"), nullptr);
  // The test program has no "interfaces" folder beside it: the menus say so and start-up goes on.
  EXPECT_EQ(written,
            "no interfaces folder, you are in serious trouble!\n"
            "code: fr, name French\n");
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  EXPECT_TRUE(locale == "en_US.UTF-8" || locale == "C.UTF-8") << locale;
  EXPECT_STREQ(commandline(), "/sms 7400 x.zubpat");
  int32_t audio = 0, midi = 0, extra = 7;
  plug_getoptions(&audio, &midi, &extra);
  EXPECT_EQ(audio, 1);
  EXPECT_EQ(midi, 1);
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(gensym("zub")->thing, zub_program());
  EXPECT_NE(gensym("kyvern")->thing, nullptr);
  EXPECT_FALSE(safemode());

  // The pump exists once start-up is done, and has been asked to run what start-up queued.
  ASSERT_NE(zubapplication_get(), nullptr);
  EXPECT_EQ(g_host->posts, 1);

  // Start-up's console lines wait in the early list until a console shows them.
  jzubwindow* console = jzubwindow_getinstance();
  RecordingView view;
  console_setview(view.view());
  while (console_pending() > 0) jzubwindow_qfn(console);
  const std::vector<std::string> rows = view.lines();
  EXPECT_NE(std::find(rows.begin(), rows.end(), " | unable to create bundle for audio lib!"),
            rows.end());
  jzubwindow_free();

  g_trace.clear();
  life.shutdown();
  EXPECT_EQ(g_trace, kShutdownOrder);
  // Shutdown saved the preferences.
  EXPECT_TRUE(std::filesystem::exists(std::string(std::getenv("XDG_CONFIG_HOME")) +
                                      "/Brandel/Zub 7/zubpreferences.zubpref"));
  EXPECT_EQ(g_states,
            (std::vector<std::string>{"sched_close detached alive",
                                      "jwind_close_temporaries detached freed"}));
  hooks.step_observer = nullptr;
}

TEST(Startup, SafeModeNeedsShiftOptionAndControl) {
  AppServices& hooks = app_services();
  set_safemode(false);
  StdoutCapture out;
  hooks.modifiers_now = [] { return long(0x200 | 0x800); };
  detect_safemode();
  EXPECT_FALSE(safemode());
  hooks.modifiers_now = [] { return long(0x200 | 0x800 | 0x1000); };
  detect_safemode();
  EXPECT_TRUE(safemode());
  EXPECT_EQ(out.finish(), "Zub: safemode enabled\n");
  hooks.modifiers_now = nullptr;
  set_safemode(false);
}

}  // namespace
}  // namespace zub::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A user who reads French: start-up reads it before it removes "LANG".
  setenv("LANG", "fr_FR.UTF-8", 1);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  // Start-up reads and shutdown writes the preferences: in a settings folder of this run.
  char config[] = "/tmp/zub_startup_config_XXXXXX";
  if (!mkdtemp(config)) return 1;
  setenv("XDG_CONFIG_HOME", config, 1);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(config, ec);
  return result;
}
