// Preferences: the file of a first start (golden, in two fresh processes), the restore of known,
// unknown, obsolete and bad keys, the flags of the define calls, the rows held by the scheduler
// and the pump, options and their notifiers, one save per pass of changes, late definitions, the
// clients, and files that a failed or killed write leaves whole.
#include "app/preferences.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/prefeditors.h"
#include "app/prefservices.h"
#include "app/program.h"
#include "app/pump.h"
#include "app/zubapplication.h"
#if ZUB_TEST_GUI
#include "graphics/gui/input.h"
#endif
#include "kernel/containers/dictionary.h"
#include "kernel/files/appfolders.h"
#include "kernel/files/atomicfile.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/attrattr.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/timer.h"
#include "kernel/services.h"
#include "kernel/system/sysmem.h"
#include "tests/app/prefs_fixture.h"
#include "tests/app/shell_support.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/service_defaults.h"

namespace zub::test {
namespace {

// Reads in binary, so the comparison with the golden file is byte for byte. A file that can't be
// opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- the first start, in processes of their own ----

// Run only as a child of FirstStartWritesTheGoldenFileOnQuit: start-up and shutdown of the
// preferences in a fresh process, the settings folder given by the parent.
TEST(PrefsChild, DISABLED_FirstStart) {
  // Wires the subsystems and makes the program object, which the start-up calls below work on.
  init_prefs();
  // A failed ASSERT returns from the test at once, so running the disabled tests by hand stops
  // here, before the shutdown below could write into the user's own settings folder.
  ASSERT_NE(std::getenv("ZUB_PREFS_CHILD"), nullptr);
  preferences_preload();
  preferences_startup();
  int16_t folder = 0;
  ASSERT_EQ(preferences_path("", 0, &folder), 0);
  const std::string dir = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Brandel/Zub 7";
  // F_OK asks only whether the file exists. The pair of checks around the shutdown shows that it
  // is the shutdown which writes the file.
  EXPECT_NE(::access((dir + "/zubpreferences.zubpref").c_str(), F_OK), 0)
      << "nothing is written before the first change or quit";
  // Both values come from the definitions, since the folder holds no file to restore from. The
  // parent looks for the same 72 and 350 in the text written on quit.
  EXPECT_EQ(preferences_getlong("export_dpi"), 72);
  EXPECT_EQ(preferences_getlong("wiggletime"), 350);
  preferences_shutdown();
  EXPECT_EQ(::access((dir + "/zubpreferences.zubpref").c_str(), F_OK), 0);
}

// Runs the child test with its own settings folder; answers the file it left.
std::string run_first_start(const std::string& config) {
  // A fork alone would copy the state that the parent's tests already built up. The exec that
  // follows replaces it with a new image of the same program, so the child truly starts from
  // nothing.
  const pid_t pid = fork();
  if (pid == 0) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("ZUB_PREFS_CHILD", "1", 1);
    // Drops the child's own test report, which would otherwise mix with the parent's. If the
    // device can't be opened the output stays where it was and the run still counts.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    // The child runs the one test it names, whichever shard of cases the parent runs in.
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
    // The path names the running test binary itself. The first flag is needed because the filter
    // alone doesn't run a test whose name begins with DISABLED_.
    execl("/proc/self/exe", "prefs_tests", "--gtest_also_run_disabled_tests",
          "--gtest_filter=PrefsChild.DISABLED_FirstStart", static_cast<char*>(nullptr));
    // Reached only when the exec failed. _exit skips the exit handlers and the stdio buffers
    // copied from the parent, which would otherwise run or print twice.
    _exit(127);
  }
  // The start value doesn't decode as a normal exit, so a waitpid that fails and leaves it alone
  // is reported as a failed child too.
  int status = -1;
  waitpid(pid, &status, 0);
  // A child ended by a signal and one with a failed check both end here. The answer is a text that
  // can't equal the golden file, so the caller's comparison fails and shows the reason.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return slurp(config + "/Brandel/Zub 7/zubpreferences.zubpref");
}

// Two runs in separate folders must both match, so output that depends on the process, such as an
// order taken from addresses, shows up as a difference.
TEST_F(PrefsTest, FirstStartWritesTheGoldenFileOnQuit) {
  const std::string golden = slurp(std::string(ZUB_SOURCE_DIR) + "/tests/app/data/first.zubpref");
  // slurp answers an empty string for a file it can't open, so this tells a lost golden file apart
  // from a wrong result.
  ASSERT_FALSE(golden.empty());
  const std::string one = run_first_start(root_.path("run1"));
  const std::string two = run_first_start(root_.path("run2"));
  EXPECT_EQ(one, golden);
  EXPECT_EQ(two, golden);
  EXPECT_EQ(member_text(one, "export_dpi"), "72");
  EXPECT_EQ(member_text(one, "wiggletime"), "350");
  // One top-level key.
  EXPECT_EQ(one.rfind("{\n\t\"preferences\" : \t{\n", 0), 0u);
  // The last five characters close the preferences object, leave a blank line and close the file's
  // outer object.
  EXPECT_EQ(one.substr(one.size() - 5), "}\n\n}\n");
}

// ---- restoring ----

TEST_F(PrefsTest, RestoreAppliesKnownKeysKeepsUnknownOnesAndSkipsTheRest) {
  // The file has to be there before the start-up, which is what reads it. Each key stands for one
  // case: unknown, obsolete, wrong type, good number, array with an object inside, good symbol,
  // and two attributes closed to message text.
  write_pref_file("zubpreferences.zubpref", R"({
    "preferences" : {
      "prefs_mystery" : 5,
      "fallback_fontname" : "Helvetica",
      "politeautocompletion" : 1,
      "export_dpi" : "lots",
      "wiggletime" : 500,
      "setpollthrottle" : [ 1, { "a" : 2 } ],
      "videoengine" : "qt",
      "quitting" : 1,
      "activewindow" : { "x" : 1 }
    }
  })");
  preferences_startup();
  object* x = prefs_program();
  // Known keys apply; a bad value keeps what was there.
  EXPECT_EQ(preferences_getlong("wiggletime"), 500);
  // A symbol value is restored as readily as a number.
  EXPECT_EQ(preferences_getsym("videoengine"), S("qt"));
  EXPECT_EQ(preferences_getlong("export_dpi"), 72);
  // The array is refused as a whole: its leading 1 isn't taken either, and the value stays 20.
  EXPECT_EQ(preferences_getlong("setpollthrottle"), 20);
  // What message text may not change, a file may not either.
  EXPECT_EQ(object_attr_getchar(x, S("quitting")), 0);
  // The file gives an object where the attribute holds a pointer, and the pointer stays null.
  EXPECT_EQ(object_attr_getobj(x, S("activewindow")), nullptr);
  // An unknown key becomes an invisible, saved preference of its own.
  EXPECT_EQ(preferences_getlong("prefs_mystery"), 5);
  // Invisible and saved together let a value this program doesn't know survive a load and a save
  // without being shown.
  EXPECT_EQ(object_attr_attr_getlong(x, S("prefs_mystery"), S("invisible")), 1);
  EXPECT_EQ(object_attr_attr_getlong(x, S("prefs_mystery"), S("save")), 1);
  // Obsolete keys are not even made.
  EXPECT_EQ(object_attr_get(x, S("politeautocompletion")), nullptr);
  atom a;
  // Answers 0 for a key that the restore brought in. Before a restore the same call answers -1, as
  // the next test checks.
  EXPECT_EQ(preferences_getatomforkey(S("prefs_mystery"), &a), 0);
  EXPECT_EQ(atom_getlong(&a), 5);

  // Saves at once, without waiting for the queue, so the text can be read back on the next line.
  preferences_savenow();
  const std::string text = read_pref_file();
  EXPECT_EQ(member_text(text, "prefs_mystery"), "5");
  EXPECT_EQ(member_text(text, "wiggletime"), "500");
  // The obsolete and the closed keys were in the file that was read, so their absence here shows
  // that the save writes from the attributes and doesn't copy the old text.
  EXPECT_EQ(text.find("fallback_fontname"), std::string::npos);
  EXPECT_EQ(text.find("politeautocompletion"), std::string::npos);
  EXPECT_EQ(text.find("quitting"), std::string::npos);
}

TEST_F(PrefsTest, AFileWithoutThePreferencesKeyOrNoneAtAllGivesTheDefaults) {
  atom a;
  // Has to come before the loop, whose start-ups restore.
  EXPECT_EQ(preferences_getatomforkey(S("export_dpi"), &a), -1) << "nothing restored yet";
  // The three texts are valid JSON without the expected key, text that isn't JSON, and an empty
  // file.
  for (const char* text : {R"({ "settings" : { "export_dpi" : 300 } })", "not json at all", ""}) {
    SCOPED_TRACE(text);
    // Forgets the previous round, so that each text meets a first start-up.
    preferences_reset_for_tests();
    // Moves both values away from their defaults first. Without this the checks for 72 and 350
    // would pass even if the start-up did nothing.
    preferences_setlong("export_dpi", 150);
    preferences_setlong("wiggletime", 10);
    write_pref_file("zubpreferences.zubpref", text);
    preferences_startup();
    EXPECT_EQ(preferences_getlong("export_dpi"), 72);
    EXPECT_EQ(preferences_getlong("wiggletime"), 350);
  }
}

// ---- defining ----

TEST_F(PrefsTest, TheFlagsDecideWhatIsShownAndWhatIsSaved) {
  // The three definitions differ in their last argument, the flags: none, invisible, not saved.
  // Only the first passes a style.
  preferences_define("prefs_shown", "long", "Shown One", "onoff", "Testing", 0, nullptr, nullptr,
                     0);
  preferences_define("prefs_hidden", "long", "Hidden", nullptr, "Testing", 0, nullptr, nullptr,
                     PREFERENCES_FLAG_INVISIBLE);
  preferences_define("prefs_unsaved", "long", "Unsaved", nullptr, "Testing", 0, nullptr, nullptr,
                     PREFERENCES_FLAG_DONTSAVE);
  for (const char* name : {"prefs_shown", "prefs_hidden", "prefs_unsaved"})
    preferences_setlong(name, 3);
  object* x = prefs_program();
  // A visible preference has no "invisible" attribute at all, which is why the pointer is checked
  // here and not a value of 0.
  EXPECT_EQ(object_attr_attr_get(x, S("prefs_shown"), S("invisible")), nullptr);
  EXPECT_EQ(object_attr_attr_getlong(x, S("prefs_hidden"), S("invisible")), 1);
  // Being left out of the file is recorded as "save" 0 on the attribute, where the shown
  // preference has 1.
  EXPECT_EQ(object_attr_attr_getlong(x, S("prefs_unsaved"), S("save")), 0);
  // The label is quoted because it holds a blank; the category is a symbol.
  long ac = 0;
  // Starts null so that the call below supplies the memory for the atoms, which the test then has
  // to free.
  atom* av = nullptr;
  ASSERT_EQ(object_attr_attr_getvalueof(x, S("prefs_shown"), S("label"), &ac, &av), 0);
  EXPECT_STREQ(atom_getsym(av)->name, "\"Shown One\"");
  sysmem_freeptr(av);
  EXPECT_EQ(object_attr_attr_getlong(x, S("prefs_shown"), S("save")), 1);

  preferences_savenow();
  // The hidden preference is in the file with its value 3: invisible concerns what is shown, not
  // what is saved.
  const std::string text = read_pref_file();
  EXPECT_EQ(member_text(text, "prefs_shown"), "3");
  EXPECT_EQ(member_text(text, "prefs_hidden"), "3");
  EXPECT_EQ(text.find("prefs_unsaved"), std::string::npos);

  // Defining again without flag 1 shows it; with flag 2 a restored key stays out of the file.
  preferences_define("prefs_hidden", "long", nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0);
  // After the second definition the value reads 0, whether the attribute was cleared or removed.
  EXPECT_EQ(object_attr_attr_getlong(x, S("prefs_hidden"), S("invisible")), 0);
}

// The start value -1 can't be mistaken for the 7 in the file, so it marks a setter that wasn't
// called.
long g_late_seen = -1;
// A custom setter replaces the storing of the value, so after noting it this one hands the call on
// to attribute_method_set. With no atoms the note is left as it was.
long late_set(void* x, void* attr, long ac, atom* av) {
  if (ac > 0) g_late_seen = atom_getlong(av);
  return attribute_method_set(x, static_cast<_attribute*>(attr), ac, av);
}

TEST_F(PrefsTest, APreferenceDefinedAfterTheRestoreTakesTheFileValue) {
  write_pref_file("zubpreferences.zubpref",
                  R"({ "preferences" : { "prefs_late" : 7, "prefs_lateoption" : 1,
                       "prefs_nolonger" : 4 } })");
  // Restores while the three names are still undefined, so their values are held as unknown keys
  // until the definitions below claim them.
  preferences_startup();
  g_late_seen = -1;
  // The definition itself runs the setter with the waiting 7, so nobody has to set the value
  // again.
  preferences_define("prefs_late", "long", "Late", nullptr, "Testing", 0, nullptr,
                     to_method(&late_set), 0);
  EXPECT_EQ(g_late_seen, 7);
  // Static because the attribute goes on reading and writing this byte after the test has
  // returned; a local would leave it pointing into a dead stack frame.
  static char late_flag = 0;
  preferences_defineoption("prefs_lateoption", "Late Option", "Testing", &late_flag, nullptr, 0);
  EXPECT_EQ(late_flag, 1) << "the flag takes the restored value";
  preferences_setlong("prefs_lateoption", 0);
  EXPECT_EQ(late_flag, 0) << "and from now on the attribute is the flag";
  // A restored key defined as never saved stays out of the file.
  preferences_define("prefs_nolonger", "long", nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                     PREFERENCES_FLAG_DONTSAVE);
  preferences_savenow();
  EXPECT_EQ(read_pref_file().find("prefs_nolonger"), std::string::npos);
}

// ---- rows and options ----

TEST_F(PrefsTest, TheEventIntervalIsAtLeastOneAndThePumpFollows) {
  auto* host = new RecordingHost;
  zubapplication_init_with(host, test_work());
  ASSERT_NE(zubapplication_get(), nullptr);
  // The preference raises 0 to 1. The "seteventinterval" message to the program object differs: it
  // ignores 0 and keeps the old value.
  preferences_setlong("seteventinterval", 0);
  EXPECT_EQ(preferences_getlong("seteventinterval"), 1);
  // The preference and the program object's "eventinterval" attribute have different names but
  // show the same value.
  EXPECT_EQ(object_attr_getlong(prefs_program(), S("eventinterval")), 1);
  EXPECT_EQ(zubapplication_get()->pump->eventinterval(), 1.0);
  preferences_setlong("seteventinterval", 5);
  // The running pump takes the new interval without being made again.
  EXPECT_EQ(zubapplication_get()->pump->eventinterval(), 5.0);
  zubapplication_detach();
  zubapplication_release();
}

TEST_F(PrefsTest, RowsHeldByTheSchedulerReadAndWriteItsValues) {
  preferences_setlong("setqueuethrottle", 7);
  // A negative argument only asks: it changes nothing and answers the value in force, here the 7
  // just set.
  EXPECT_EQ(sched_setqueuethrottle(-1, nullptr), 7);
  preferences_setlong("setpollthrottle", 30);
  EXPECT_EQ(preferences_getlong("setpollthrottle"), 30);
  atom a;
  atom_setfloat(&a, 12.5);
  // Passes the value as an atom so that the fraction of 12.5 is kept, which a long couldn't carry.
  preferences_setatoms("setslop", 1, &a);
  double slop = 0;
  sched_setslop(-1, &slop);
  EXPECT_DOUBLE_EQ(slop, 12.5);
  // Setting an unknown name fails and makes nothing, unlike an unknown key in the file, which
  // becomes a preference of its own.
  EXPECT_EQ(preferences_setlong("no_such_preference", 1), -1);
  EXPECT_EQ(object_attr_get(prefs_program(), S("no_such_preference")), nullptr);
  EXPECT_EQ(preferences_getsym("no_such_preference"), S(""));
}

#if ZUB_TEST_GUI
TEST_F(PrefsTest, TheRefreshRateIsTheWindowsRefreshPeriod) {
  atom a;
  atom_setfloat(&a, 20.0);
  preferences_setatoms("refreshrate", 1, &a);
  EXPECT_DOUBLE_EQ(zub::gui::window_refresh_period(), 20.0);
  // Moves the period on from 20 before the test ends.
  atom_setfloat(&a, 33.333333);
  preferences_setatoms("refreshrate", 1, &a);
}
#endif

// Both recorders below append to this one list, so it also shows the order in which they were
// called.
std::vector<std::string> g_notes;
// The last number is the overdrive flag, not the flag of the option that changed. A note for
// "prefs_noted" set to 1 therefore still ends in "flag 0" while overdrive is off.
void note_option(void* attr, long value) {
  g_notes.push_back(std::string(attr_getname(static_cast<_attr*>(attr))->name) + " " +
                    std::to_string(value) + " flag " +
                    std::to_string(int(pref_overdrive_wanted())));
}
// Notes the scheduler's state and the stored flag as they are at the moment the menu is told,
// which is how the test sees what was done before that.
int32_t note_menu(const char* command, int32_t state) {
  g_notes.push_back(std::string("menu ") + command + " " + std::to_string(state) +
                    (zub::sched_overdrive() ? " on" : " off") + " flag " +
                    std::to_string(int(pref_overdrive_wanted())));
  return 0;
}

TEST_F(PrefsTest, OverdriveStoresTheFlagThenSwitchesTheScheduler) {
  g_notes.clear();
  HookGuard menu(app_services().menu_command_setstate, &note_menu);
  preferences_setlong("overdrive", 1);
  EXPECT_EQ(pref_overdrive_wanted(), 1);
  EXPECT_TRUE(zub::sched_overdrive());
  preferences_setlong("overdrive", 0);
  EXPECT_FALSE(zub::sched_overdrive());
  // In both notes the scheduler and the flag already have the new state, so the menu is told last.
  EXPECT_EQ(g_notes, (std::vector<std::string>{"menu overdrive 1 on flag 1",
                                               "menu overdrive 0 off flag 0"}));
  // Any option: the flag first, then its notifier with (attribute, value).
  g_notes.clear();
  // Static for the same reason as the flag of the late option: the attribute keeps pointing at it.
  static char flag = 0;
  preferences_defineoption("prefs_noted", "Noted", "Testing", &flag, &note_option, 0);
  preferences_setlong("prefs_noted", 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(g_notes, std::vector<std::string>{"prefs_noted 1 flag 0"});
  EXPECT_EQ(preferences_getchar("prefs_noted"), 1);
  // The kernel's hooks read the option flags.
  preferences_setlong("disableschedstop", 1);
  // The hook is called straight after the set, with no pass of the queue in between, so it sees
  // the new flag at once.
  EXPECT_TRUE(app_services().disableschedstop());
  preferences_setlong("zubatstartup", 0);
  EXPECT_FALSE(app_services().console_at_startup());
}

TEST_F(PrefsTest, CrashRecoveryNeverDisablesItAndAskEnablesIt) {
  EXPECT_EQ(preferences_getsym("crashrecovery"), S("Ask"));
  preferences_setsym("crashrecovery", S("Never"));
  // "Never" is stored as the symbol and also turned into the recovery's own switch; the two are
  // checked apart.
  EXPECT_TRUE(crashrecovery_disabled_standin());
  EXPECT_EQ(preferences_getsym("crashrecovery"), S("Never"));
  preferences_setsym("crashrecovery", S("Ask"));
  EXPECT_FALSE(crashrecovery_disabled_standin());
}

// ---- saving ----

int g_renames = 0;
// Passes on to the real call, so the save still lands. A finished save ends in one rename, which
// makes the count the number of saves.
int counting_rename(const char* from, const char* to) {
  ++g_renames;
  return ::rename(from, to);
}

std::vector<std::string> g_client_calls;
// Notes what happened and whether a folder id came with it: 1 is sent at start-up and 2 at a save.
void client(long what, int16_t folder) {
  g_client_calls.push_back(std::to_string(what) + (folder ? " folder" : " none"));
}

TEST_F(PrefsTest, ChangesInOnePassMakeOneSaveAndTellTheClients) {
  g_client_calls.clear();
  // Added before the start-up so that it gets the first call as well.
  preferences_addclient(&client);
  preferences_startup();
  EXPECT_EQ(g_client_calls, std::vector<std::string>{"1 folder"});
  // Counted from here, so nothing the start-up may do is included.
  g_renames = 0;
  HookGuard rename(atomicfile_calls().rename, &counting_rename);
  // Sets 100 up to 149. All fifty fall between two passes of the queue, and the file must hold
  // only the last.
  for (int i = 0; i < 50; ++i) preferences_setlong("wiggletime", 100 + i);
  // Changes of what is not saved queue nothing.
  object_attr_setlong(prefs_program(), S("locked"), 0);
  EXPECT_EQ(g_renames, 0) << "the save waits for the main thread";
  EXPECT_FALSE(has_pref_file());
  // Runs the queued save, the step the main thread would otherwise take.
  sched_dequeue();
  EXPECT_EQ(g_renames, 1);
  EXPECT_EQ(member_text(read_pref_file(), "wiggletime"), "149");
  EXPECT_EQ(g_client_calls, (std::vector<std::string>{"1 folder", "2 folder"}));
  // A second pass finds nothing queued, so the save didn't queue another one.
  sched_dequeue();
  EXPECT_EQ(g_renames, 1);
}

// ---- files left whole ----

int g_writes = 0;
// The first call takes at most 100 bytes, a short write that the writer has to continue from. The
// second fails, so part of the new text is already on disk when the error comes.
ssize_t fail_second_write(int fd, const void* buf, size_t n) {
  if (++g_writes == 1) return ::write(fd, buf, n > 100 ? 100 : n);
  errno = EIO;
  return -1;
}

TEST_F(PrefsTest, AWriteFailingHalfWayLeavesTheOldFileWhole) {
  const std::string old = R"({ "preferences" : { "wiggletime" : 222 } })";
  write_pref_file("zubpreferences.zubpref", old);
  g_writes = 0;
  {
    // The guard lives only in this block. The real write has to be back before the second save
    // below.
    HookGuard write(atomicfile_calls().write, &fail_second_write);
    preferences_savenow();
  }
  EXPECT_EQ(read_pref_file(), old);
  EXPECT_EQ(pref_folder_names(), std::vector<std::string>{"zubpreferences.zubpref"})
      << "no temporary file is left";
  // The -5 is the negated errno: EIO is 5 on Linux.
  EXPECT_TRUE(console_.has(1, "error -5 writing zubpreferences.zubpref"));
  // The next save works.
  preferences_savenow();
  EXPECT_EQ(member_text(read_pref_file(), "export_dpi"), "72");
}

int g_report_fd = -1;
// Writes half the data, reports through the pipe and then waits for the signal. The return is
// never reached; it only completes the function.
ssize_t stop_half_way(int fd, const void* buf, size_t n) {
  const ssize_t done = ::write(fd, buf, n / 2);
  const char c = 'x';
  if (::write(g_report_fd, &c, 1) != 1) _exit(3);
  for (;;) ::pause();
  return done;
}

TEST_F(PrefsTest, AProcessKilledInTheMiddleOfASaveLeavesTheOldFileWhole) {
  const std::string old = R"({ "preferences" : { "wiggletime" : 333 } })";
  write_pref_file("zubpreferences.zubpref", old);
  // Makes the folder before the fork, so the child has nothing left to do but save.
  const int16_t folder = prefs_folder();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    g_report_fd = fds[1];
    // Needs no guard to put it back: after the fork the child changes only its own copy of the
    // table.
    atomicfile_calls().write = &stop_half_way;
    preferences_savefile(prefs_program(), S("preferences"), "zubpreferences.zubpref", folder, 0);
    // Reached only if the save returns, which it can't while the write waits. The parent would
    // then see a normal exit and not a signal.
    _exit(4);
  }
  char c = 0;
  // Blocks until the child's byte comes, so the kill can't arrive before half of the data is
  // written.
  ASSERT_EQ(read(fds[0], &c, 1), 1) << "the child reached the middle of its write";
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  close(fds[1]);
  // Shows that the child died of the signal, in the middle of the write, and didn't end by one of
  // its own exits.
  EXPECT_TRUE(WIFSIGNALED(status));
  // The half that was written went somewhere other than the old file, which is replaced only when
  // a save completes.
  EXPECT_EQ(read_pref_file(), old);
}

// ---- dictionary files and editors ----

TEST_F(PrefsTest, DictionaryFilesStayInsideThePreferencesFolder) {
  dictionary* d = dictionary_new();
  dictionary_appendlong(d, S("n"), 4);
  EXPECT_EQ(preferences_writedictionary(d, "extra.zubpref"), 0);
  // A step up, a subfolder, the parent folder itself and an empty name are all refused, and the
  // list of names below shows that none of them left a file.
  for (const char* bad : {"../x.zubpref", "a/b", "..", ""})
    EXPECT_NE(preferences_writedictionary(d, bad), 0) << bad;
  object_free(d);
  EXPECT_EQ(pref_folder_names(), std::vector<std::string>{"extra.zubpref"});
  // The read makes a new dictionary and hands it over, so the test frees it.
  dictionary* back = nullptr;
  ASSERT_EQ(preferences_readdictionary("extra.zubpref", &back), 0);
  long n = 0;
  dictionary_getlong(back, S("n"), &n);
  EXPECT_EQ(n, 4);
  object_free(back);
}

TEST(PrefEditors, AudioStatusFilesAreLeftOut) {
  // The answer -1 leaves a file out and 0 keeps it. The second name shows that the words count
  // anywhere in it, not only at the start.
  EXPECT_EQ(prefeditors_filter(0, "Audio Status.zubpat"), -1);
  EXPECT_EQ(prefeditors_filter(0, "My Audio Status Editor"), -1);
  EXPECT_EQ(prefeditors_filter(0, "MIDI Setup.zubpat"), 0);
}

}  // namespace
}  // namespace zub::test

// A null hook means its default: every entry of the preferences' table has one.
TEST(PrefServicesTable, EveryEntryHasADefault) {
  // The answer lists the positions of entries that have no default, so a failure names the entry
  // to look at.
  EXPECT_EQ(zub::test::entries_without_default<zub::PrefServices>(), std::vector<size_t>{});
}
