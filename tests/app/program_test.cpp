// The program object: its record as made, the bindings of start-up, the answers of its "get"
// messages, the relays, the settings, and attributes that message text may not change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/preferences.h"
#include "app/program.h"
#if ZUB_TEST_LOADER
#include "loader/loader.h"
#include "loader/nametab.h"
#include "loader/recent.h"
#endif
#if ZUB_TEST_PATCHER
#include "patcher/boxtext.h"
#endif
#include "kernel/runtime/hashtab.h"
#include "kernel/files/dialogs.h"
#include "kernel/files/fontmap.h"
#include "kernel/files/pathnames.h"
#include "kernel/files/filetypes.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/registry.h"
#include "kernel/runtime/legacywrap.h"
#include "kernel/runtime/symbol.h"
#include "kernel/sched/scheduler.h"
#include "kernel/sched/qelem.h"
#include "kernel/sched/sysqelem.h"
#include "kernel/sched/timer.h"
#include "tests/support/atoms.h"
#include "tests/support/kept_objects.h"
#include "tests/support/dialog_double.h"
#include "tests/support/path_guards.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// An object that records the messages it gets as text ("int 1", "macintosh").
struct Ear {
  // The object header is all the state there is; what an ear hears goes into the shared list
  // below.
  object ob;
};
// Shared by all ears and emptied by the set-up, and again by tests that compare one case at a
// time.
std::vector<std::string> g_program_heard;

// Builds one line from the selector and the arguments, with a blank before each: "hello" with 3
// becomes "hello 3".
void* ear_anything(Ear*, symbol* s, long argc, atom* argv) {
  std::string text = s->name;
  for (long i = 0; i < argc; ++i) {
    char buf[256];
    // The size and the pointer are passed by address. Setting them to the local buffer makes the
    // text go there, so nothing has to be freed.
    long size = sizeof buf;
    char* at = buf;
    atom_gettext(1, &argv[i], &size, &at, ATOM_GETTEXT_NOQUOTE);
    text += " ";
    text += buf;
  }
  g_program_heard.push_back(text);
  return nullptr;
}
// A typed "int" method gets a bare number and not atoms. This wraps it again so that both ways in
// leave the same form of record, such as "int 1".
void* ear_int(Ear* x, long n) {
  atom a = along(int32_t(n));
  return ear_anything(x, S("int"), 1, &a);
}

zubclass* ear_class() {
  // The static makes the class once per process, however many ears the tests allocate.
  static zubclass* c = [] {
    zubclass* k = class_new("test_ear", nullptr, nullptr, long(sizeof(Ear)), nullptr, 0);
    class_addmethod(k, to_method(&ear_int), "int", ATYPE_LONG, 0);
    // Catches every selector without a method of its own, which lets an ear note "macintosh" or
    // "portoffset" without knowing them.
    class_addmethod(k, to_method(&ear_anything), "anything", ATYPE_GIMME, 0);
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zub_m_obj_init();
    // One program object serves all tests, so a test that changes a setting has to put it back.
    program_ = zub_program();
    ASSERT_NE(program_, nullptr);
    g_program_heard.clear();
    ear_ = kept_.keep(object_alloc(ear_class()));
    // The messages name their receiver by symbol, so the ear must be bound to "ear" before
    // anything is sent.
    S("ear")->thing = ear_;
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the name is unbound before the holder of
    // the ear goes.
    S("ear")->thing = nullptr;
    set_mirror_to_console(false);
  }
  // Sends message text ("getruntime ear") to the program object as a message box would.
  void send(const std::vector<atom>& atoms) {
    // The first atom is the selector and the rest are its arguments, so a message needs at least
    // one atom. The cast only fits the parameter type, which isn't const.
    typedmess(program_, atom_getsym(&atoms[0]), long(atoms.size() - 1),
              const_cast<atom*>(atoms.data()) + 1);
  }

  zubprogram* program_ = nullptr;
  void* ear_ = nullptr;
  KeptObjects kept_;
};

TEST_F(ProgramTest, IsMadeWithItsDefaultsAndBoundWithThePlaceholder) {
  EXPECT_EQ(S("zub")->thing, program_);
  EXPECT_EQ(program_->eventinterval, 2);
  EXPECT_EQ(program_->openzubzip, 1);
  EXPECT_EQ(program_->scrollbarmode, 2);
  EXPECT_EQ(program_->isruntime, 1);
  EXPECT_EQ(program_->locked, 1);
  EXPECT_EQ(program_->mixerlatency, 30.0);
  EXPECT_EQ(program_->mixerramptime, 10.0);
  EXPECT_EQ(program_->quitting, 0);
  EXPECT_EQ(program_->buildstatus, S("production"));
  // The matrix library's placeholder answers for "kyvern" and "kyv" until the library loads.
  ASSERT_NE(S("kyvern")->thing, nullptr);
  // One placeholder object answers to both names; they aren't two objects of one class.
  EXPECT_EQ(S("kyv")->thing, S("kyvern")->thing);
  EXPECT_EQ(object_classname(S("kyvern")->thing), S("kyverndummy"));
  // It is registered, so that it can be attached to.
  symbol* space = nullptr;
  symbol* name = nullptr;
  // Looks the object up by its pointer and gets back the namespace and the name it is registered
  // under.
  EXPECT_EQ(object_findregisteredbyptr(&space, &name, program_), ERR_NONE);
  EXPECT_EQ(space, S("nobox"));
}

TEST_F(ProgramTest, GetQueriesAnswerTheBoundReceiverAndNothingElse) {
  struct Case {
    std::vector<atom> message;
    std::vector<std::string> heard;
  };
  // The relays compare their first argument with the program's own state. "runtime 1 getruntime
  // ear" is carried out because isruntime is 1, while the same message with 0 is dropped. A relay
  // that matches but carries no message sends nothing.
  const Case cases[] = {
      {{asym("getruntime"), asym("ear")}, {"int 1"}},
      {{asym("getsystem"), asym("ear")}, {"macintosh"}},
      {{asym("getarch"), asym("ear")}, {"x86"}},
      {{asym("geteventinterval"), asym("ear")}, {"int 2"}},
      {{asym("getmirrortoconsole"), asym("ear")}, {"int 0"}},
      // Relays to the program object itself.
      {{asym("runtime"), along(1), asym("getruntime"), asym("ear")}, {"int 1"}},
      {{asym("runtime"), along(0), asym("getruntime"), asym("ear")}, {}},
      {{asym("system"), asym("macintosh"), asym("getarch"), asym("ear")}, {"x86"}},
      {{asym("system"), asym("windows"), asym("getarch"), asym("ear")}, {}},
      {{asym("system"), asym("macintosh")}, {}},
      // Nothing bound to the receiver's name: nothing is sent, nothing is made.
      {{asym("getruntime"), asym("nobody_listens")}, {}},
  };
  for (const Case& c : cases) {
    // Describes the first two atoms, so each row needs at least two.
    SCOPED_TRACE(describe(c.message[0]) + " " + describe(c.message[1]));
    // Emptied for each row, so that a row expecting silence isn't met with the answers of the row
    // before.
    g_program_heard.clear();
    send(c.message);
    EXPECT_EQ(g_program_heard, c.heard);
  }
  // Naming the receiver may make the symbol, but nothing may be bound to it.
  EXPECT_EQ(S("nobody_listens")->thing, nullptr);
}

TEST_F(ProgramTest, SettingsTakeOnlyValuesInRange) {
  send({asym("seteventinterval"), along(5)});
  EXPECT_EQ(program_->eventinterval, 5);
  // Neither 0 nor -3 is accepted or raised to 1; both leave the 5 in place.
  send({asym("seteventinterval"), along(0)});
  send({asym("seteventinterval"), along(-3)});
  EXPECT_EQ(program_->eventinterval, 5);
  // Puts back the default of 2, which other tests on this shared object expect to read.
  send({asym("seteventinterval"), along(2)});
  EXPECT_EQ(program_->eventinterval, 2);

  // A non-zero number switches the mirror on but isn't kept as given: the query below answers 1,
  // not 7.
  send({asym("setmirrortoconsole"), along(7)});
  EXPECT_TRUE(mirror_to_console());
  send({asym("getmirrortoconsole"), asym("ear")});
  send({asym("setmirrortoconsole"), along(0)});
  EXPECT_FALSE(mirror_to_console());
  EXPECT_EQ(g_program_heard, std::vector<std::string>{"int 1"});
}

TEST_F(ProgramTest, AttributesThatTheUserMayNotSetIgnoreMessageText) {
  // The attribute takes an object, and an ear serves as well as a real window because only the
  // pointer is compared.
  void* window = kept_.keep(object_alloc(ear_class()));
  // From message text: refused.
  send({asym("activewindow"), aobj(window)});
  send({asym("quitting"), along(1)});
  EXPECT_EQ(program_->activewindow, nullptr);
  EXPECT_EQ(program_->quitting, 0);
  // From code: taken.
  EXPECT_EQ(object_attr_setobj(program_, S("activewindow"), window), ERR_NONE);
  EXPECT_EQ(program_->activewindow, window);
  EXPECT_EQ(object_attr_getobj(program_, S("activewindow")), window);
  // Clears the pointer so that the shared program object doesn't keep this test's window after the
  // test has ended.
  object_attr_setobj(program_, S("activewindow"), nullptr);
  EXPECT_EQ(program_->activewindow, nullptr);
  // What the user may set, message text sets.
  send({asym("locked"), along(0)});
  EXPECT_EQ(program_->locked, 0);
  // Back to the 1 that the object was made with.
  send({asym("locked"), along(1)});
}

TEST_F(ProgramTest, FileFormatEntersASuffixAndMidiReachesTheManager) {
  send({asym("fileformat"), asym(".zubtestfmt"), asym("ZTFM")});
  send({asym("fileformat"), asym(".zubtestone")});  // one symbol: nothing
  // The suffix is looked up again as a four-character code. The incomplete message made no entry,
  // and an unknown suffix gives 0.
  EXPECT_EQ(fileformat_suffixtotype(S(".zubtestfmt")), zub::fourcc("ZTFM"));
  EXPECT_EQ(fileformat_suffixtotype(S(".zubtestone")), 0u);

  // "midi" hands its first word as the selector to what "#SM" is bound to.
  void* saved = S("#SM")->thing;
  // Binds the ear in place of whatever "#SM" held, which is kept first and put back after the two
  // messages.
  S("#SM")->thing = ear_;
  send({asym("midi"), asym("portoffset"), asym("innum"), along(16)});
  // The first argument is a number and can't be a selector, so nothing is passed on.
  send({asym("midi"), along(3)});
  S("#SM")->thing = saved;
  EXPECT_EQ(g_program_heard, std::vector<std::string>{"portoffset innum 16"});
}

TEST_F(ProgramTest, OnlyTheDocumentedMessagesAreMarkedDocumented) {
  // The methods hang on the class as a table from selector to method object, and each method
  // object has its own attributes.
  auto* methods = static_cast<hashtab*>(class_extra_lookup(object_class(program_), S("methods")));
  ASSERT_NE(methods, nullptr);
  // Answers -1 for a selector that isn't in the table. That is neither 0 nor 1, so an absent
  // method fails both loops and can't pass as documented.
  auto undocumented = [&](const char* selector) {
    void* mo = nullptr;
    if (hashtab_lookup(methods, S(selector), &mo) != ERR_NONE || !mo) return -1L;
    return long(object_attr_getlong(mo, S("undocumented")));
  };
  for (const char* documented : {"quit", "seteventinterval", "getsystem", "getruntime"})
    EXPECT_EQ(undocumented(documented), 0) << documented;
  // These messages work all the same, as the mirror test shows; they are only marked.
  for (const char* hidden : {"quitnow", "setmirrortoconsole", "getmirrortoconsole"})
    EXPECT_EQ(undocumented(hidden), 1) << hidden;
#if ZUB_TEST_PATCHER
  EXPECT_EQ(undocumented("fixwidthratio"), 0);
  EXPECT_EQ(undocumented("getfixwidthratio"), 0);
  EXPECT_EQ(undocumented("newobj_border"), 1);
#endif
}

#if ZUB_TEST_PATCHER
TEST_F(ProgramTest, FixWidthRatioIsTheFactorOfFittedBoxWidths) {
  // The ratio is a global of the patcher, so it is kept here and put back at the end.
  const double before = g_zub_fixwidthratio;
  // Any value is kept as given, an integer too.
  for (const atom& ratio : {afloat(1.25), afloat(0.0), along(2)}) {
    SCOPED_TRACE(describe(ratio));
    g_program_heard.clear();
    send({asym("fixwidthratio"), ratio});
    // Reads the global directly, so the setter is checked apart from the query that follows.
    EXPECT_EQ(g_zub_fixwidthratio, atom_getfloat(&ratio));
    send({asym("getfixwidthratio"), asym("ear")});
    // An ASSERT, because the next lines index the first entry.
    ASSERT_EQ(g_program_heard.size(), 1u);
    ASSERT_EQ(g_program_heard[0].substr(0, 6), "float ");
    // Compares numbers and not text, because the answer writes floats its own way. The integer 2
    // also has to come back as a float and still read as 2.
    EXPECT_EQ(std::stod(g_program_heard[0].substr(6)), atom_getfloat(&ratio)) << g_program_heard[0];
  }
  g_zub_fixwidthratio = before;
}

TEST_F(ProgramTest, ObjectBoxBorderMessageIsTakenAndChangesNothing) {
  // The old border setting is read and dropped: numbers pass silently (an unknown message would
  // be reported), a word where a number is read gets the usual complaint, only the first two
  // arguments are read, and no setting changes.
  struct Case {
    std::vector<atom> message;
    std::vector<std::string> posted;
  };
  const Case cases[] = {
      {{asym("newobj_border")}, {}},
      {{asym("newobj_border"), along(3), afloat(4.5)}, {}},
      {{asym("newobj_border"), along(1), along(2), asym("thick")}, {}},
      {{asym("newobj_border"), asym("thick"), along(1)}, {"thick: bad number"}},
  };
  // Both settings are read before the rows run and compared after them.
  const double ratio = g_zub_fixwidthratio;
  const long interval = program_->eventinterval;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    // A new console for each row, so that a complaint counts only for the message that caused it.
    RecordingConsole console;
    send(c.message);
    EXPECT_EQ(console.texts(), c.posted);
  }
  // Checked once after all rows, since no row may change either value.
  EXPECT_EQ(g_zub_fixwidthratio, ratio);
  EXPECT_EQ(program_->eventinterval, interval);
}
#endif

#if ZUB_TEST_LOADER
TEST_F(ProgramTest, ObjectFileRegistersTheFileOfAnObjectName) {
  // With two names the first is the object and the second its file; a third, as in the next
  // message, is its help file.
  send({asym("objectfile"), asym("pt_sin"), asym("pt_trig")});
  send({asym("objectfile"), asym("pt_cos"), asym("pt_trig"), asym("pt_trighelp")});
  send({asym("objectfile"), asym("pt_tan")});  // too short: nothing
  char buffer[512];
  // The call fills the buffer and answers 1 when the object has an entry. The 0 for "pt_tan" below
  // shows that the short message made none.
  EXPECT_EQ(nametab_filename(buffer, "pt_sin"), 1);
  EXPECT_STREQ(buffer, "pt_trig");
  EXPECT_EQ(nametab_helpname(buffer, "pt_cos"), 1);
  EXPECT_STREQ(buffer, "pt_trighelp");
  EXPECT_EQ(nametab_filename(buffer, "pt_tan"), 0);
}

TEST_F(ProgramTest, LoadbangSuspendAndResumeHoldTheLoadQueueAsTheyNest) {
  // The steps below expect absolute counts, so the test can only start from 0.
  ASSERT_EQ(loader::loadbang_suspendcount(), 0);
  // Each answers 0 through the result atom, and requests nest: one resume too many does nothing.
  struct Step {
    const char* selector;
    int32_t count;
  };
  // The expected counts are 1, 2, 1, 0 and 0. The last step shows that an extra resume stops at 0
  // and doesn't go to -1, which would swallow the next suspend.
  for (const Step& k : {Step{"loadbangsuspend", 1}, Step{"loadbangsuspend", 2},
                        Step{"loadbangresume", 1}, Step{"loadbangresume", 0},
                        Step{"loadbangresume", 0}}) {
    atom rv;
    // Filled with 7 beforehand, so that the 0 read below must have been written by the method.
    atom_setlong(&rv, 7);
    EXPECT_EQ(object_method_typed(program_, gensym(k.selector), 0, nullptr, &rv), ERR_NONE)
        << k.selector;
    EXPECT_EQ(atom_gettype(&rv), ATYPE_LONG) << k.selector;
    EXPECT_EQ(atom_getlong(&rv), 0) << k.selector;
    EXPECT_EQ(loader::loadbang_suspendcount(), k.count) << k.selector;
  }
}
#endif

// The rows of the file dialogs, the font map and the recent-items file.
TEST_F(ProgramTest, DialogFontMapAndRecentRows) {
  TempPaths root;
  const int16_t folder = folder_id(root.mkdir("f"));
  char name[MAX_PATH_CHARS];
  // The message takes a path as text, so the folder's id is turned into its full name first.
  ASSERT_EQ(path_topathname(folder, "", name), 0);
  // Dialog paths are process-wide. They are forgotten here and again after the check, so this test
  // neither finds nor leaves one.
  fileutils_reset();
  send({asym("setdialogpath"), asym("mopn"), asym(name)});
  int16_t got = 0;
  // The dialog type arrives as the symbol "mopn" and is looked up here as its four-character code.
  // The path comes back as the same folder id that was turned into a name above.
  ASSERT_EQ(fileutils_getdialogpath(fourcc("mopn"), &got), 0);
  EXPECT_EQ(got, folder);
  fileutils_reset();

  // Asks before and after the change. The 3 is read back as 1, so the setting is held as on or
  // off.
  send({asym("getsetdlgtofilepath"), asym("ear")});
  send({asym("setdlgtofilepath"), along(3)});
  send({asym("getsetdlgtofilepath"), asym("ear")});
  send({asym("setdlgtofilepath"), along(0)});
  EXPECT_EQ(g_program_heard, (std::vector<std::string>{"int 0", "int 1"}));

  // Suppressed dialogs answer at once without reaching the panels.
  DialogDouble panels;
  // Prepares an answer, so that the failure below can only come from the suppression and not from
  // a panel with nothing to give.
  panels.choose("x.txt", folder);
  send({asym("testing_dialogsuppress"), along(1)});
  int16_t path = 0;
  EXPECT_NE(getfolder(&path), 0);
  EXPECT_TRUE(panels.calls().empty());
  // Without a number the message switches the suppression off, and the same call then reaches the
  // panel and succeeds.
  send({asym("testing_dialogsuppress")});
  EXPECT_EQ(getfolder(&path), 0);

  // Starts from a fresh map, and the same call below drops what this test entered.
  fontmap_init();
  send({asym("fontmap"), asym("Geneva"), asym("DejaVu Sans")});
  send({asym("genericfontmap"), asym("Monaco"), asym("DejaVu Sans Mono")});
  send({asym("savefontmap"), asym("Arial"), asym("X")});
  send({asym("genericsavefontmap"), asym("Arial"), asym("Y")});
  int32_t mapped = 0;
  // Read back through the same lookup for both messages, so the plain and the generic form fill
  // one map.
  EXPECT_EQ(fontmap_getmapping(S("Geneva"), &mapped), S("DejaVu Sans"));
  EXPECT_EQ(fontmap_getmapping(S("Monaco"), &mapped), S("DejaVu Sans Mono"));
  long count = 0;
  zub::fontmap_savelist(&count);
  EXPECT_EQ(count, 2);
  fontmap_init();

#if ZUB_TEST_LOADER
  // A private settings folder keeps the recent items of this test out of the user's own.
  EnvVar config("XDG_CONFIG_HOME", root.path("config"));
  // Makes a real file in the folder used above, so that the full path built next names something
  // that exists.
  root.write("f/p.zubpat", "{}");
  char file[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(folder, "p.zubpat", file), 0);
  loader::recent_reset();
  send({asym("recentfile"), asym("JSON"), asym(file), along(12)});
  send({asym("recentproject"), asym("mPrj"), asym(file)});
  // An ASSERT, because the next line reads through the pointer.
  ASSERT_NE(recent_fromname(file), nullptr);
  // The trailing 12 of the message is taken as the item's date.
  EXPECT_EQ(recent_fromname(file)->date, 12);
  EXPECT_NE(recent_project_fromname(file), nullptr);
  loader::recent_reset();
#endif
}


// Message text, one message a row, and what the ear heard after the whole sequence.
struct ProgramScript {
  // Shown in the trace when a script fails, since the loop's line number is the same for all of
  // them.
  const char* what;
  std::vector<std::vector<atom>> messages;
  // The setter and relay tests compare this with what the ear heard. The two diagnostics tests
  // compare it with the lines on the console.
  std::vector<std::string> heard;
};

TEST_F(ProgramTest, SettersTakeOnlyValuesInTheirRanges) {
  // These five settings belong to the process and not to the program object. They are read here
  // and put back at the end, so the scheduler runs on as before.
  const double interval = systimer_getinterval();
  // A negative value asks without changing, as with the throttles below. The slop comes as the
  // return value, the throttles through the pointer.
  const double slop = sched_setslop(-1.0, nullptr);
  int32_t poll = 0, queue = 0, sysq = 0;
  sched_setpollthrottle(-1, &poll);
  sched_setqueuethrottle(-1, &queue);
  sysqelem_setthrottle(-1, &sysq);
  // Refused values leave the last accepted one. The interval takes 20 and 1 but not 0.5 or 20.5,
  // and a width of 101 but not 100. Cut to 16 bits, 70000 would be 4464 and look like a good
  // width, so it must be refused before it is narrowed. "autoboxedit" and "autoboxedit_patching"
  // share one value: what one sets, the other reads. "getenablepathcache" answers 0 even after a 1
  // was sent.
  const ProgramScript scripts[] = {
      {"interval",
       {{asym("interval"), afloat(20.0)},
        {asym("interval"), afloat(0.5)},
        {asym("interval"), afloat(20.5)},
        {asym("sendinterval"), asym("ear")},
        {asym("interval"), afloat(1.0)},
        {asym("sendinterval"), asym("ear")}},
       {"float 20.", "float 1."}},
      {"slop",
       {{asym("setslop"), afloat(3.0)},
        {asym("setslop"), afloat(0.5)},
        {asym("getslop"), asym("ear")}},
       {"float 3."}},
      {"throttles",
       {{asym("setpollthrottle"), along(7)},
        {asym("setpollthrottle"), along(0)},
        {asym("setpollthrottle"), along(-1)},
        {asym("getpollthrottle"), asym("ear")},
        {asym("setqueuethrottle"), along(9)},
        {asym("setqueuethrottle"), along(0)},
        {asym("setqueuethrottle"), along(-1)},
        {asym("getqueuethrottle"), asym("ear")},
        {asym("setsysqelemthrottle"), along(11)},
        {asym("setsysqelemthrottle"), along(0)},
        {asym("setsysqelemthrottle"), along(-1)},
        {asym("getsysqelemthrottle"), asym("ear")}},
       {"int 7", "int 9", "int 11"}},
      // Sizes that do not fit 16 bits are ignored, not wrapped.
      {"default patcher size",
       {{asym("setdefaultpatcherwidth"), along(101)},
        {asym("setdefaultpatcherwidth"), along(100)},
        {asym("setdefaultpatcherwidth"), along(70000)},
        {asym("getdefaultpatcherwidth"), asym("ear")},
        {asym("setdefaultpatcherheight"), along(32767)},
        {asym("setdefaultpatcherheight"), along(32768 + 200)},
        {asym("getdefaultpatcherheight"), asym("ear")}},
       {"int 101", "int 32767"}},
      {"refresh rate",
       {{asym("refreshrate"), afloat(50.0)},
        {asym("getrefreshrate"), asym("ear")},
        {asym("refreshrate"), afloat(0.0)},
        {asym("getrefreshrate"), asym("ear")}},
       {"float 50.", "float 50."}},
      {"flags",
       {{asym("enablerefresh"), along(0)},
        {asym("getenablerefresh"), asym("ear")},
        {asym("enablerefresh"), along(5)},
        {asym("getenablerefresh"), asym("ear")},
        {asym("autoboxedit_patching"), along(1)},
        {asym("getautoboxedit"), asym("ear")},
        {asym("autoboxedit"), along(0)},
        {asym("getautoboxedit_patching"), asym("ear")},
        {asym("selecttextonclick_patching"), along(2)},
        {asym("getselecttextonclick_patching"), asym("ear")},
        {asym("selecttextonclick_patching"), along(0)},
        {asym("getenablepathcache"), asym("ear")},
        {asym("enablepathcache"), along(1)},
        {asym("getenablepathcache"), asym("ear")}},
       {"int 0", "int 1", "int 1", "int 0", "int 1", "int 0", "int 0"}},
      // The run-time edition's empty messages take their atoms and answer nothing.
      {"empty",
       {{asym("getfloatzubwindow"), asym("ear")},
        {asym("setzubwindowsize"), along(1), along(2), along(3), along(4)},
        {asym("db.search"), asym("x"), afloat(1.5)},
        {asym("stop")},
        {asym("importfontscale"), afloat(2.0)}},
       {}},
  };
  for (const ProgramScript& script : scripts) {
    SCOPED_TRACE(script.what);
    g_program_heard.clear();
    // Catches complaints as well. A refused value has to be ignored silently, and a message the
    // object didn't know would leave a line here.
    RecordingConsole console;
    for (const auto& message : script.messages) send(message);
    EXPECT_EQ(g_program_heard, script.heard);
    EXPECT_EQ(console.texts(), std::vector<std::string>{});
  }
  // The kept values were in force before, so the setters take them back.
  systimer_setinterval(interval);
  sched_setslop(slop, nullptr);
  sched_setpollthrottle(poll, nullptr);
  sched_setqueuethrottle(queue, nullptr);
  sysqelem_setthrottle(sysq, nullptr);
}

TEST_F(ProgramTest, RelaysAnswerLikeTheMessageTheyCarry) {
  // Built from the running program's number, so the test doesn't change with each version.
  const std::string version = "int " + std::to_string(zubversion());
  // The version is heard twice, once through the matching relay and once when asked directly; the
  // relay for the other system adds nothing. "sendattr" answers with the attribute's name followed
  // by its value, and an unknown attribute sends no message at all. "eventinterval 2" relies on
  // the other tests having put that setting back.
  const ProgramScript scripts[] = {
      {"system",
       {{asym("system"), asym("macintosh"), asym("getversion"), asym("ear")},
        {asym("system"), asym("windows"), asym("getversion"), asym("ear")},
        {asym("getversion"), asym("ear")}},
       {version, version}},
      {"runtime",
       {{asym("runtime"), along(1), asym("getruntime"), asym("ear")},
        {asym("runtime"), along(0), asym("getruntime"), asym("ear")}},
       {"int 1"}},
      // Only a live object gets a named message.
      {"sendtonamed",
       {{asym("sendtonamed"), asym("ear"), asym("hello"), along(3)},
        {asym("sendtonamed"), asym("nobody_listens"), asym("hello")},
        {asym("sendtonamed"), asym("ear")}},
       {"hello 3"}},
      {"sendattr",
       {{asym("sendattr"), asym("eventinterval"), asym("ear")},
        {asym("sendattr"), asym("nosuchattribute"), asym("ear")}},
       {"eventinterval 2"}},
  };
  for (const ProgramScript& script : scripts) {
    SCOPED_TRACE(script.what);
    g_program_heard.clear();
    for (const auto& message : script.messages) send(message);
    EXPECT_EQ(g_program_heard, script.heard);
  }
  // A dead object bound to a name gets nothing.
  void* dead = object_alloc(ear_class());
  // Freed before it is bound, so the name holds a pointer that is no longer an object. The relay
  // must find that out before it sends.
  object_free(dead);
  S("pt_dead")->thing = dead;
  g_program_heard.clear();
  send({asym("sendtonamed"), asym("pt_dead"), asym("hello")});
  EXPECT_TRUE(g_program_heard.empty());
  // Unbinds the stale pointer, which would otherwise stay on the symbol for the rest of the
  // process.
  S("pt_dead")->thing = nullptr;
}

TEST_F(ProgramTest, OverdriveLocksFromCodeHoldAStateAndGiveBackTheOldOne) {
  // Starts from off, the state that the last release has to give back.
  zub_overdrive(program_, 0);
  ASSERT_EQ(pref_overdrive_wanted(), 0);
  // Calls from code pass the state in a pointer-sized argument, hence the cast of a plain number.
  object_method(program_, S("lockoverdrive"), reinterpret_cast<void*>(1));
  EXPECT_EQ(pref_overdrive_wanted(), 1);
  EXPECT_TRUE(sched_overdrive());
  // A second lock asking for off while on keeps it on.
  object_method(program_, S("lockoverdrive"), reinterpret_cast<void*>(0));
  EXPECT_EQ(pref_overdrive_wanted(), 1);
  // Two locks need two releases. The state kept by the first lock was off, so after the second
  // release overdrive is off again.
  object_method(program_, S("unlockoverdrive"), reinterpret_cast<void*>(0));
  object_method(program_, S("unlockoverdrive"), reinterpret_cast<void*>(0));
  EXPECT_EQ(pref_overdrive_wanted(), 0);
  EXPECT_FALSE(sched_overdrive());
  // One release too many changes nothing.
  object_method(program_, S("unlockoverdrive"), reinterpret_cast<void*>(1));
  // The extra release carried a 1, and overdrive still stays off: with no lock left to undo,
  // nothing is switched.
  EXPECT_EQ(pref_overdrive_wanted(), 0);
  g_program_heard.clear();
  // The query answers with the scheduler's state, which is off here.
  send({asym("checkpreempt"), asym("ear")});
  EXPECT_EQ(g_program_heard, std::vector<std::string>{"int 0"});
}

TEST_F(ProgramTest, DiagnosticsPostWhatTheyAreAsked) {
  // The floats are posted with six decimals whatever was sent. "debug" without a number counts as
  // 0 and switches off, which also leaves it off for later tests. "goto 1 1 1904" posts 0, so the
  // count starts at the first day of 1904.
  const ProgramScript scripts[] = {
      {"floats",
       {{asym("test2floats"), afloat(1.5), afloat(2.0)},
        {asym("test3floats"), afloat(1.0), afloat(2.0), afloat(3.0)}},
       {"f1=1.500000, f2=2.000000", "f1=1.000000, f2=2.000000, f3=3.000000"}},
      {"debug",
       {{asym("debug"), along(1)}, {asym("debug")}},
       {"turning on debugging", "turning off debugging"}},
      {"goto", {{asym("goto"), along(1), along(1), along(1904)}}, {"0"}},
  };
  for (const ProgramScript& script : scripts) {
    SCOPED_TRACE(script.what);
    RecordingConsole console;
    for (const auto& message : script.messages) send(message);
    EXPECT_EQ(console.texts(), script.heard);
  }
  RecordingConsole console;
  // Built before the total is read. Making the symbol "size" afterwards could add one to the
  // table, and the posted number would then be one too high.
  const std::vector<atom> size = {asym("size")};
  const int32_t total = symtab_total();
  send(size);
  EXPECT_EQ(console.texts().back(), std::to_string(total) + " symbols in memory");
  send({asym("setasu"), asym("pt_asu")});
  // The name is bound to the symbol itself, not to an object bound to that symbol.
  EXPECT_EQ(S("##asu##")->thing, S("pt_asu"));
}


TEST_F(ProgramTest, DebuggingAidsActOnlyWhileDebugIsOnAndAbsentHelpersDoNothing) {
  // The order in the first script matters: "debug 0" has to come before "crash" and "debugbreak",
  // which would otherwise stop the test process. The jargon is cleared twice to show that clearing
  // an empty list is accepted, and "mempagealign" is taken with and without its number.
  const ProgramScript scripts[] = {
      // "debug" is off: the aids that stop the process do nothing.
      {"aids", {{asym("debug"), along(0)}, {asym("crash")}, {asym("debugbreak")}},
       {"turning off debugging"}},
      // No "workspace" class yet: nothing is revealed and nothing is said.
      {"reveal", {{asym("reveal_resources")}}, {}},
      {"jargon",
       {{asym("definejargon"), asym("pt_word"), asym("an"), asym("explanation")},
        {asym("definejargon"), asym("clear"), asym("nothing")},
        {asym("definejargon"), asym("pt_empty")},
        {asym("killjargon")},
        {asym("killjargon")}},
       {}},
      {"mempagealign", {{asym("mempagealign"), along(1)}, {asym("mempagealign")}}, {}},
  };
  for (const ProgramScript& script : scripts) {
    SCOPED_TRACE(script.what);
    // One console per script. An empty expected list therefore means that the whole sequence was
    // accepted without a complaint.
    RecordingConsole console;
    for (const auto& message : script.messages) send(message);
    EXPECT_EQ(console.texts(), script.heard);
  }
#if ZUB_TEST_PATCHER
  // Help is looked for from the queue; this edition has none to open.
  RecordingConsole console;
  // The message only queues the search, so the console is still empty on the next line.
  send({asym("openhelp"), asym("pt_help")});
  EXPECT_EQ(console.texts(), std::vector<std::string>{});
  // Runs the queued search. It finds no file, and only now is the name reported.
  sched_dequeue();
  EXPECT_EQ(console.texts(), std::vector<std::string>{"no help file found for pt_help"});
#endif
}

}  // namespace
}  // namespace zub::test
