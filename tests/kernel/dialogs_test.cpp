// The file dialogs: presets, the folders remembered per dialog key and their file across a
// restart, suppression, and the translated symbols plug-ins reach by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/files/dialogs.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "kernel/runtime/translated.h"
#include "kernel/sched/qelem.h"
#include "kernel/services.h"
#include "tests/support/dialog_double.h"
#include "tests/support/hook_guard.h"
#include "tests/support/path_guards.h"
#include "tests/support/service_defaults.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// The key open() uses unless a test names another. dialog_setkey ties the next dialog to the
// folder remembered under that key; the panel double supplies the answer, and the tests check both
// what the dialog returned and what the panel was handed. To carry the memory into a new run, a
// test calls fileutils_saveprefs and then restart().
constexpr uint32_t kOpen = fourcc("mopn");

// A private preferences folder and a clean dialog memory, as at the start of a run.
class Dialogs : public ::testing::Test {
 protected:
  // The variable has to point into the temporary folder before restart() in the body reads the
  // preferences; otherwise the run would start from whatever file the user's own configuration
  // holds.
  Dialogs() : config_("XDG_CONFIG_HOME", root_.path("config")) {
    root_.mkdir("config");
    restart();
  }
  ~Dialogs() override {
    // This body runs before the members are destroyed, so the reset still happens with the
    // variable pointing into the temporary folder. Suppression and the file path flag are
    // process-wide and would otherwise leak into the next test.
    fileutils_reset();
    dialog_setsuppress(0);
    dialog_setdlgtofilepath(false);
  }
  // A new run: everything in memory is forgotten and the file read again.
  void restart() {
    fileutils_reset();
    fileutils_init();
  }
  int16_t folder(const std::string& name) { return folder_id(root_.mkdir(name)); }
  std::string prefs_file() {
    return root_.read("config/Brandel/Zub 7/zubdialogpaths.txt");
  }
  // Returns 0 for a choice and nonzero for a cancel, and drops the chosen name, folder and type.
  // The key is set on each call because one dialog uses it up.
  int16_t open(uint32_t key = kOpen) {
    char name[MAX_PATH_CHARS] = {};
    int16_t path = 0;
    uint32_t type = 0;
    dialog_setkey(key);
    return open_dialog(name, &path, &type, nullptr, 0);
  }

  // Must stay declared above config_, whose initialiser calls root_.path(). Members are also
  // destroyed in reverse, so the variable is restored before the folder goes.
  TempPaths root_;
  EnvVar config_;
  DialogDouble panels_;
};

TEST_F(Dialogs, TheOpenDialogStartsWhereTheLastOneEndedAlsoAfterARestart) {
  const int16_t a = folder("docs/a");
  // One choose() answers one dialog; without a further one the double cancels the next.
  panels_.choose("x.zubpat", a, fourcc("JSON"));
  char name[MAX_PATH_CHARS] = {};
  int16_t path = 0;
  uint32_t type = 0;
  const uint32_t types[] = {fourcc("JSON"), fourcc("TEXT")};
  dialog_setkey(kOpen);
  ASSERT_EQ(open_dialog(name, &path, &type, types, 2), 0);
  EXPECT_STREQ(name, "x.zubpat");
  EXPECT_EQ(path, a);
  EXPECT_EQ(type, fourcc("JSON"));
  ASSERT_EQ(panels_.calls().size(), 1u);
  // 0 means no starting folder: nothing has been remembered under the key yet.
  EXPECT_EQ(panels_.calls()[0].folder, 0);
  EXPECT_EQ(panels_.calls()[0].count, 2);

  EXPECT_NE(open(), 0);  // cancelled by the double
  EXPECT_EQ(panels_.calls().back().folder, a);
  EXPECT_EQ(panels_.calls().back().count, -1) << "no type list offers every type";

  // Without a key nothing is remembered or preset.
  EXPECT_NE(open(0), 0);
  EXPECT_EQ(panels_.calls().back().folder, 0);

  // Needed before saving: a key whose last dialog was cancelled is left out of the file, so
  // without this success the restart below would find no folder.
  panels_.choose("y.zubpat", a);
  ASSERT_EQ(open(), 0);  // the cancel is forgotten by a later success
  fileutils_saveprefs();
  restart();
  EXPECT_NE(open(), 0);
  EXPECT_EQ(panels_.calls().back().folder, a);
  // A preset starting folder wins over the key's, once.
  int16_t preset = 0;
  ASSERT_EQ(fileutils_getdialogpath(kOpen, &preset), 0);
  EXPECT_EQ(preset, a);
  EXPECT_EQ(fileutils_getdialogpath(fourcc("none"), &preset), -1);
}

TEST_F(Dialogs, ACancelledKeyIsLeftOutOfTheFileUntilItSucceedsAgain) {
  const int16_t a = folder("a"), b = folder("b");
  panels_.choose("pic.png", a);
  ASSERT_EQ(open(fourcc("expi")), 0);
  panels_.choose("x.txt", b);
  ASSERT_EQ(open(fourcc("otxt")), 0);
  // The double has no answer left, so this cancels "expi" after it had succeeded. "otxt" last
  // ended in a choice and stays in the file.
  EXPECT_NE(open(fourcc("expi")), 0);
  fileutils_saveprefs();
  std::string text = prefs_file();
  EXPECT_EQ(text.find("expi"), std::string::npos) << text;
  EXPECT_NE(text.find("otxt"), std::string::npos) << "[" << text << "]";
  // The folder stays for this run.
  EXPECT_NE(open(fourcc("expi")), 0);
  // Still a, although "otxt" was given b in between: folders are kept per key, and a cancel only
  // keeps the key out of the file.
  EXPECT_EQ(panels_.calls().back().folder, a);

  panels_.choose("pic.png", b);
  ASSERT_EQ(open(fourcc("expi")), 0);
  fileutils_saveprefs();
  EXPECT_NE(prefs_file().find("expi"), std::string::npos);
}

TEST_F(Dialogs, KeysAndFoldersSurviveTheFileWhole) {
  // Folder names with the characters of message text read back whole; keys keep four characters.
  const int16_t odd = folder("a;b c");
  const int16_t quoted = folder("say \"hi\", then");
  const int16_t plain = folder("plain");
  char odd_name[MAX_PATH_CHARS], quoted_name[MAX_PATH_CHARS], plain_name[MAX_PATH_CHARS];
  ASSERT_EQ(path_topathname(odd, "", odd_name), 0);
  ASSERT_EQ(path_topathname(quoted, "", quoted_name), 0);
  ASSERT_EQ(path_topathname(plain, "", plain_name), 0);
  // The key as the message spells it, and the code it is looked up by. "ab" is padded with blanks
  // to four characters and "toolong" is cut to "tool".
  struct Case {
    const char* key;
    uint32_t code;
    const char* folder;
    int16_t id;
  } cases[] = {
      {"ab", fourcc("ab  "), odd_name, odd},
      {"zb@s", fourcc("zb@s"), quoted_name, quoted},
      {"toolong", fourcc("tool"), plain_name, plain},
  };
  for (const Case& c : cases) fileutils_setdialogpath(gensym(c.key), gensym(c.folder));
  // Neither this missing folder nor the plain file below may be stored, so both keys must be
  // unknown after the restart.
  fileutils_setdialogpath(gensym("gone"), gensym("/no/such/folder"));
  root_.write("f.txt", "x");
  fileutils_setdialogpath(gensym("file"), gensym(root_.path("f.txt").c_str()));
  fileutils_saveprefs();
  const std::string text = prefs_file();
  EXPECT_NE(text.find("zub setdialogpath ab "), std::string::npos) << text;
  EXPECT_EQ(text.find("toolong"), std::string::npos) << text;
  EXPECT_EQ(text.find("gone"), std::string::npos) << text;

  restart();
  for (const Case& c : cases) {
    int16_t got = 0;
    EXPECT_EQ(fileutils_getdialogpath(c.code, &got), 0) << c.key;
    EXPECT_EQ(got, c.id) << c.key;
  }
  int16_t got = 0;
  EXPECT_EQ(fileutils_getdialogpath(fourcc("gone"), &got), -1);
  EXPECT_EQ(fileutils_getdialogpath(fourcc("file"), &got), -1) << "a file is no folder";

  // A damaged file loses what cannot be read and nothing else.
  root_.write("config/Brandel/Zub 7/zubdialogpaths.txt",
              std::string("zub quit; zub setdialogpath; zub setdialogpath 5 6;\n") +
                  "zub setdialogpath ab \"" + plain_name + "\"; \"unterminated");
  // The intact message now gives "ab" the folder plain, where the saved file had odd, so the check
  // below shows that this file was read. The messages with missing or numeric arguments and the
  // unclosed quote must not stop it.
  restart();
  EXPECT_EQ(fileutils_getdialogpath(fourcc("ab  "), &got), 0);
  EXPECT_EQ(got, plain);
}

TEST_F(Dialogs, SavePresetsAreOneShotAndTextsStay) {
  const int16_t a = folder("a"), b = folder("b");
  const uint32_t types[] = {fourcc("TEXT"), fourcc("JSON")};
  char name[MAX_PATH_CHARS] = "untitled.txt";
  int16_t path = 0;
  // A value that is not in the type list. It must not reach the panel: the first dialog starts at
  // the selected JSON, the second at 0.
  uint32_t type = fourcc("junk");
  saveas_setselectedtype(fourcc("JSON"));
  // Any nonzero value turns the flag on; the panel is handed 1.
  saveas_autoextension(5);
  saveas_promptset("Save As");
  saveas_messageset("Where?");
  // The 1 asks for the dialog to start in this folder. With 0, as further down, the folder is
  // ignored unless dialog_setdlgtofilepath forces it.
  saveasdialog_pathset(a, 1);
  dialog_setkey(fourcc("msav"));
  panels_.choose("kept.json", b);
  ASSERT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 0);
  EXPECT_STREQ(name, "kept.json");
  EXPECT_EQ(path, b);
  const DialogDouble::Call first = panels_.calls().back();
  EXPECT_EQ(first.kind, 's');
  EXPECT_EQ(first.type, fourcc("JSON"));
  EXPECT_EQ(first.folder, a);
  EXPECT_EQ(first.name, "untitled.txt");
  EXPECT_EQ(first.defaultname, "untitled.txt");
  EXPECT_EQ(first.prompt, "Save As");
  EXPECT_EQ(first.message, "Where?");
  EXPECT_EQ(first.addextension, 1) << "normalised to 1";
  int16_t remembered = 0;
  ASSERT_EQ(fileutils_getdialogpath(fourcc("msav"), &remembered), 0);
  // The folder the user ended in is remembered, not the preset a the dialog started from.
  EXPECT_EQ(remembered, b);

  // The next dialog: no selected type or folder, the texts and the suffix flag stay.
  type = fourcc("junk");
  // No key is set for this call, so the folder b remembered under "msav" does not show up as a
  // start either.
  EXPECT_NE(saveasdialog_extended(name, &path, &type, types, 2), 0);
  EXPECT_EQ(panels_.calls().back().type, 0u);
  EXPECT_EQ(panels_.calls().back().folder, 0);
  EXPECT_EQ(panels_.calls().back().prompt, "Save As");
  EXPECT_EQ(panels_.calls().back().addextension, 1);
  // A type pointing into the list is the caller's own choice of where to start.
  uint32_t* inlist = const_cast<uint32_t*>(types);
  // The pointer addresses the first list element, so the dialog starts at TEXT.
  EXPECT_NE(saveasdialog_extended(name, &path, inlist, types, 2), 0);
  EXPECT_EQ(panels_.calls().back().type, fourcc("TEXT"));
  saveas_autoextension(0);
  EXPECT_NE(saveasdialog_extended(name, &path, &type, types, 2), 0);
  EXPECT_EQ(panels_.calls().back().addextension, 0);

  // The file's folder starts the dialog only when asked to or forced.
  saveasdialog_pathset(a, 0);
  EXPECT_NE(saveasdialog_extended(name, &path, &type, types, 2), 0);
  EXPECT_EQ(panels_.calls().back().folder, 0);
  dialog_setdlgtofilepath(true);
  saveasdialog_pathset(a, 0);
  EXPECT_NE(saveasdialog_extended(name, &path, &type, types, 2), 0);
  EXPECT_EQ(panels_.calls().back().folder, a);
}

TEST_F(Dialogs, TheOldSaveDialogOffersBinaryPatchersWhenAsked) {
  const int16_t a = folder("a");
  char name[MAX_PATH_CHARS] = "p";
  int16_t path = 0;
  // Goes in as a request and comes back as the answer: nonzero offers the binary type first, then
  // 2 reports that it was chosen and 0 that text was.
  int16_t binary = 1;
  panels_.choose("p.zubb", a, fourcc("zubb"));
  ASSERT_EQ(saveas_dialog(name, &path, &binary), 0);
  EXPECT_EQ(panels_.calls().back().types, (std::vector<uint32_t>{fourcc("zubb"), fourcc("TEXT")}));
  EXPECT_EQ(panels_.calls().back().type, fourcc("zubb"));
  EXPECT_EQ(binary, 2);
  panels_.choose("p.txt", a, fourcc("TEXT"));
  ASSERT_EQ(saveas_dialog(name, &path, &binary), 0);
  // binary still holds 2 from the previous call, which counts as a request just as 1 did.
  EXPECT_EQ(panels_.calls().back().type, fourcc("zubb"));
  EXPECT_EQ(binary, 0);
  // No binary flag, or an empty type list in the extended dialog: text files only.
  EXPECT_NE(saveas_dialog(name, &path, nullptr), 0);
  EXPECT_EQ(panels_.calls().back().types, std::vector<uint32_t>{fourcc("TEXT")});
  uint32_t type = 0;
  EXPECT_NE(saveasdialog_extended(name, &path, &type, nullptr, 0), 0);
  EXPECT_EQ(panels_.calls().back().types, std::vector<uint32_t>{fourcc("TEXT")});
}

TEST_F(Dialogs, ChoosingAFolderRemembersIt) {
  const int16_t a = folder("a");
  int16_t path = 0;
  panels_.choose("", a);
  ASSERT_EQ(getfolder(&path), 0);
  EXPECT_EQ(path, a);
  EXPECT_EQ(panels_.calls().back().folder, 0);
  // No key was set for either call: the folder chooser remembers its last folder by itself and
  // offers it here, even though this call is cancelled.
  EXPECT_NE(getfolder(&path), 0);
  EXPECT_EQ(panels_.calls().back().kind, 'f');
  EXPECT_EQ(panels_.calls().back().folder, a);
}

TEST_F(Dialogs, SuppressedDialogsAnswerAtOnceAndConsumeTheirPresets) {
  const int16_t a = folder("a");
  // This answer has to survive all the suppressed calls below, since none of them may reach the
  // panel; the first unsuppressed dialog then receives it.
  panels_.choose("never.txt", a);
  dialog_setsuppress(1);
  char name[MAX_PATH_CHARS] = "n";
  int16_t path = 0;
  uint32_t type = 0;
  const uint32_t text = fourcc("TEXT");
  dialog_setkey(fourcc("otxt"));
  // The older calls answer 1 when suppressed, the jdialog ones -1.
  EXPECT_EQ(open_dialog(name, &path, &type, &text, 1), 1);
  saveas_setselectedtype(fourcc("JSON"));
  EXPECT_EQ(saveasdialog_extended(name, &path, &type, &text, 1), 1);
  EXPECT_EQ(saveas_dialog(name, &path, nullptr), 1);
  EXPECT_EQ(getfolder(&path), 1);
  EXPECT_EQ(jdialog_getfile(name, &path, &type, nullptr, -1, 0, nullptr, nullptr), -1);
  EXPECT_EQ(jdialog_savefile(name, &path, &type, nullptr, -1, 0, "n", nullptr, nullptr, 0), -1);
  EXPECT_EQ(jdialog_choosefolder(&path, 0), -1);
  EXPECT_TRUE(panels_.calls().empty());
  EXPECT_EQ(fileutils_getdialogpath(fourcc("otxt"), &path), -1);

  dialog_setsuppress(0);
  type = 0;
  // Succeeds with the answer queued at the top. Had the "otxt" key outlived the suppressed dialog,
  // folder a would now be remembered under it.
  ASSERT_EQ(saveasdialog_extended(name, &path, &type, &text, 1), 0);
  EXPECT_EQ(panels_.calls().back().type, 0u) << "the selected type went with the suppressed one";
  EXPECT_EQ(fileutils_getdialogpath(fourcc("otxt"), &path), -1) << "and so did the key";
}

TEST_F(Dialogs, CommandPeriodIsIgnoredWhileAPanelIsUp) {
  // Static so that the lambda can use it without a capture; a capturing lambda would not convert
  // to the plain function pointer the hook holds.
  static bool ignored_inside = false;
  HookGuard<decltype(DialogServices::choosefolder)> panel(
      dialog_services().choosefolder, [](int16_t*, int16_t) -> int16_t {
        ignored_inside = sched_cancelignored();
        return 1;
      });
  int16_t path = 0;
  EXPECT_NE(getfolder(&path), 0);
  EXPECT_TRUE(ignored_inside);
  sched_resetcancel();
}

TEST(PluginDialogs, CancelledWithoutAnAnswererAndEveryEntryHasADefault) {
  EXPECT_TRUE(entries_without_default<DialogServices>().empty());
  // With a null hook there is no panel to ask, so the dialogs must report a cancel and leave the
  // caller's name as it was.
  HookGuard<decltype(DialogServices::getfile)> no_open(dialog_services().getfile, nullptr);
  HookGuard<decltype(DialogServices::savefile)> no_save(dialog_services().savefile, nullptr);
  char name[MAX_PATH_CHARS] = "matrixfprint.txt";
  int16_t path = 0;
  uint32_t type = 0;
  const uint32_t text = fourcc("TEXT");
  EXPECT_NE(open_dialog(name, &path, &type, &text, 1), 0);
  EXPECT_NE(saveasdialog_extended(name, &path, &type, &text, 1), 0);
  EXPECT_STREQ(name, "matrixfprint.txt");
  EXPECT_NE(saveasdialog_extended(nullptr, &path, &type, &text, 1), 0);
  // Plug-ins find the key setter by name.
  fileutils_init();
  // The symbol's thing carries the function's address once fileutils_init has run.
  EXPECT_EQ(gensym("dialog_setkey")->thing, reinterpret_cast<void*>(&dialog_setkey));
  fileutils_reset();
  sched_resetcancel();
}

// What the text dialog's panel answers next, and whether it was asked.
struct TextPanelScript {
  long confirm = 1;
  std::string text;
  int asked = 0;
};
TextPanelScript g_textpanel;

long scripted_textpanel(const char*, const char* deftext, char** out) {
  ++g_textpanel.asked;
  EXPECT_STREQ(deftext, "untitled");
  *out = static_cast<char*>(sysmem_newptr(long(g_textpanel.text.size() + 1)));
  // Copies the terminator too, which the block was sized for. The block is handed over through
  // out; no pointer to it is kept here.
  std::memcpy(*out, g_textpanel.text.c_str(), g_textpanel.text.size() + 1);
  return g_textpanel.confirm;
}

TEST(PluginDialogs, TheTextDialogFillsAtMostItsBufferAndCutsBetweenCharacters) {
  HookGuard<decltype(DialogServices::textdialog)> panel(dialog_services().textdialog,
                                                        &scripted_textpanel);
  const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac";
  // The buffer takes 511 bytes of text and a terminator. After 510 letters the two-byte character
  // would end at 512, so it is dropped whole; after 509 it ends at 511 and fits. The three-byte
  // one fits after 508 but not after 509.
  struct Case {
    long confirm;
    std::string entered;
    long result;
    std::string kept;  // what the buffer holds afterwards ("~" : untouched)
  } cases[] = {
      {1, "settings", 1, "settings"},
      {1, "", 1, ""},
      {1, std::string(600, 'a'), 1, std::string(511, 'a')},
      {1, std::string(510, 'a') + e_acute, 1, std::string(510, 'a')},
      {1, std::string(509, 'a') + e_acute, 1, std::string(509, 'a') + e_acute},
      {1, std::string(509, 'a') + euro, 1, std::string(509, 'a')},
      {1, std::string(508, 'a') + euro + "b", 1, std::string(508, 'a') + euro},
      {0, "never", 0, "~"},
  };
  for (const Case& c : cases) {
    g_textpanel = {c.confirm, c.entered, 0};
    // The 8 spare bytes are there to catch a write past the size the dialog may use.
    char buffer[JDIALOG_TEXT_SIZE + 8];
    std::memset(buffer, '~', sizeof buffer);
    // Makes the untouched buffer read as the one-character string "~", which is what the cancelled
    // case expects to find.
    buffer[1] = '\0';
    EXPECT_EQ(jdialog_showtext("Settings Filename", "untitled", 0, buffer), c.result);
    EXPECT_EQ(std::string(buffer), c.kept) << c.entered.size();
    EXPECT_EQ(buffer[JDIALOG_TEXT_SIZE], '~') << "wrote past the buffer";
  }
  // Suppressed: no panel, 0 at once, the buffer untouched.
  g_textpanel = {1, "never", 0};
  dialog_setsuppress(1);
  char buffer[JDIALOG_TEXT_SIZE] = "kept";
  EXPECT_EQ(jdialog_showtext("Settings Filename", "untitled", 0, buffer), 0);
  dialog_setsuppress(0);
  EXPECT_EQ(g_textpanel.asked, 0);
  EXPECT_STREQ(buffer, "kept");
}

// A panel that chose two files, or was cancelled after leaving a list behind.
int g_multipanel_asked = 0;
int16_t g_multipanel_result = 0;
int16_t scripted_multipanel(int16_t, linklist** list) {
  ++g_multipanel_asked;
  *list = linklist_new();
  // The entries are plain memory blocks, not objects, so the list has to be told before it is
  // filled how to free them.
  linklist_flags(*list, LINKLIST_FREEPTR);
  for (int i = 0; i < 2; ++i) linklist_append(*list, sysmem_newptrclear(16));
  return g_multipanel_result;
}

TEST(PluginDialogs, ChoosingFilesAndFoldersAlwaysGivesAListAndHonoursSuppression) {
  HookGuard<decltype(DialogServices::choosefilesandfolders)> panel(
      dialog_services().choosefilesandfolders, &scripted_multipanel);
  // The second case is the telling one: the panel reports a cancel but leaves two entries behind,
  // and the caller must still see an empty list. In the third the panel is not asked at all.
  struct Case {
    int32_t suppress;
    int16_t panel;
    bool chosen;
    long size;
    int asked;
  } cases[] = {{0, 0, true, 2, 1}, {0, 1, false, 0, 1}, {1, 0, false, 0, 0}};
  for (const Case& c : cases) {
    g_multipanel_asked = 0;
    g_multipanel_result = c.panel;
    dialog_setsuppress(c.suppress);
    linklist* list = nullptr;
    const int16_t result = jdialog_choosefilesandfolders(&list, 0);
    // Lifted before the checks, because a failing ASSERT returns from the test and would leave
    // suppression on for later ones.
    dialog_setsuppress(0);
    EXPECT_EQ(result == 0, c.chosen);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(linklist_getsize(list), c.size);
    EXPECT_EQ(g_multipanel_asked, c.asked);
    object_free(list);
  }
  // No panel at all (no display): cancelled with an empty list.
  HookGuard<decltype(DialogServices::choosefilesandfolders)> none(
      dialog_services().choosefilesandfolders, nullptr);
  linklist* list = nullptr;
  EXPECT_NE(jdialog_choosefilesandfolders(&list, 0), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(linklist_getsize(list), 0);
  object_free(list);
  // With nowhere to put a list the call is refused with -1.
  EXPECT_EQ(jdialog_choosefilesandfolders(nullptr, 0), -1);
}

TEST(PluginDialogs, TranslatedSymbols) {
  // Without a translator the text comes back as its own symbol.
  HookGuard<decltype(ContentServices::gensym_tr)> none(content_services().gensym_tr, nullptr);
  EXPECT_EQ(::gensym_tr("Write Mode"), gensym("Write Mode"));
  HookGuard<decltype(ContentServices::gensym_tr)> tr(
      content_services().gensym_tr, [](const char* t) {
        return std::strcmp(t, "Write Mode") == 0 ? gensym("Schreibmodus") : gensym(t);
      });
  EXPECT_EQ(::gensym_tr("Write Mode"), gensym("Schreibmodus"));
  // The hook passes its argument straight to strcmp, so a null text must not reach it as null; the
  // answer is the empty symbol.
  EXPECT_EQ(::gensym_tr(nullptr), gensym(""));
}

}  // namespace
}  // namespace zub::test
