// The command line and the keys: which arguments are opened (relative names from the folder
// the program started in), which end the list or are skipped, and how keys reach the shared
// outlets of the key objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/hooks.h"
#include "app/keyboard.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/inherit.h"
#include "kernel/runtime/inlet.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "objects/events.h"
#include "objects/internals.h"
#include "tests/support/hook_guard.h"
#include "tests/support/kept_objects.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

std::vector<std::string> g_opened;

// Takes the place of the document loader: it turns the folder number and name into a full path,
// then into slash style, so the result compares equal to files_.path(). A failed conversion
// records an empty string, which makes the case fail instead of losing the call.
long record_dropload(const char* name, int16_t path) {
  char full[MAX_PATH_CHARS], native[MAX_PATH_CHARS];
  if (path_topathname(path, name, full) != 0 ||
      path_nameconform(full, native, PATH_STYLE_SLASH, PATH_TYPE_BOOT) != 0)
    native[0] = 0;
  g_opened.push_back(native);
  return 1;
}

// The work folder is process-wide, so the old one is saved before it is replaced and put back
// after each test. Relative arguments then resolve against the temporary folder.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_opened.clear();
    files_.write("a.zubpat", "{}");
    files_.write("b.zubpat", "{}");
    files_.write("zfw_ab", "{}");
    files_.mkdir("sub");
    saved_ = cmdline_workfolder();
    cmdline_set_workfolder(files_.folder());
  }
  void TearDown() override { cmdline_set_workfolder(saved_); }

  TempPaths files_;
  std::string saved_;
};

TEST_F(CommandLineTest, OpensTheDocumentsThatTheArgumentsName) {
  HookGuard guard(shell_hooks().dropload, &record_dropload);
  const std::string a = files_.path("a.zubpat"), b = files_.path("b.zubpat");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> opened;
    std::string log;
  };
  // "/sms" ends the list silently, so the "a.zubpat" after it stays closed. "zfw_12" does the same
  // to "b.zubpat", while "zfw_ab", which has letters after the underscore, is opened as an
  // ordinary file. An argument starting with a dash is skipped alone: the "YES" behind one is
  // still tried as a document and reported. Quotes and surrounding blanks are stripped, "sub/.."
  // is resolved, a file named twice is opened twice, and a missing file does not stop the ones
  // after it.
  const Case cases[] = {
      {{"a.zubpat"}, {a}, ""},
      {{"-psn_0_12345", "a.zubpat"}, {a}, ""},
      {{"-NSDocumentRevisionsDebugMode", "YES"}, {}, "Zub: unable to open YES\n"},
      {{"/sms", "7400", "a.zubpat"}, {}, ""},
      {{"a.zubpat", "zfw_12", "b.zubpat"}, {a}, ""},
      {{"zfw_ab"}, {files_.path("zfw_ab")}, ""},
      {{"\"a.zubpat\"", "  b.zubpat\t"}, {a, b}, ""},
      {{"sub/../b.zubpat", b}, {b, b}, ""},
      {{"missing.zubpat", "a.zubpat"}, {a}, "Zub: unable to open missing.zubpat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    g_opened.clear();
    StdoutCapture out;
    processCommandLine(c.args);
    EXPECT_EQ(out.finish(), c.log);
    EXPECT_EQ(g_opened, c.opened);
  }
}

// SetUp has created a.zubpat, so the message comes from the absent dropload hook and not from a
// missing file.
TEST_F(CommandLineTest, WithoutALoaderNoDocumentCanBeOpened) {
  StdoutCapture out;
  processCommandLine({"a.zubpat"});
  EXPECT_EQ(out.finish(), "Zub: unable to open a.zubpat\n");
}

TEST(CommandLine, ArgumentsJoinWithBlanks) {
  // Nothing is quoted, so a name with a blank can't be told from two arguments in the joined text.
  EXPECT_EQ(cmdline_join({"/sms", "7400", "a b.zubpat"}), "/sms 7400 a b.zubpat");
  EXPECT_EQ(cmdline_join({}), "");
}

// ---- keys ----

std::vector<std::string> g_sent;

// The object header must come first; index tells which outlet the catcher hangs on.
struct Catcher {
  object ob;
  long index;
};
// Appends "index:value", so the order of g_sent is the order in which the outlets fired.
void* catcher_int(Catcher* x, long n) {
  g_sent.push_back(std::to_string(x->index) + ":" + std::to_string(n));
  return nullptr;
}
// The static initializer builds and registers the class once, however many catchers are made.
zubclass* catcher_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("test_catcher", nullptr, nullptr, long(sizeof(Catcher)), nullptr, 0);
    class_addmethod(k, to_method(&catcher_int), "int", ATYPE_LONG, 0);
    class_register(gensym("nobox"), k);
    return k;
  }();
  return c;
}

std::vector<std::string> g_listened;
void listener(long key, long code, long modifiers, long picode) {
  g_listened.push_back(std::to_string(key) + " " + std::to_string(code) + " " +
                       std::to_string(modifiers) + " " + std::to_string(picode));
}

// The low four bits move up by eight places: 9 is 1 + 8 and gives 256 + 2048 = 2304. Bit 256
// becomes 4096, and 16, 32 and 512 are dropped.
TEST(Keys, ModifiersBecomeTheClassicWord) {
  EXPECT_EQ(classic_modifiers(2), 512);
  EXPECT_EQ(classic_modifiers(9), 2304);
  EXPECT_EQ(classic_modifiers(1 | 2 | 4 | 8 | 256), 256 | 512 | 1024 | 2048 | 4096);
  EXPECT_EQ(classic_modifiers(16 | 32 | 512), 0);
}

TEST(Keys, SentRightToLeftThroughTheOutletsThatExist) {
  KeptObjects kept;
  outlet* outs[4];
  Catcher* catchers[4];
  for (long i = 0; i < 4; ++i) outs[i] = kept.keep(c_outlet_new(nullptr, nullptr));
  for (long i = 0; i < 4; ++i) {
    catchers[i] = kept.keep(static_cast<Catcher*>(object_alloc(catcher_class())));
    catchers[i]->index = i;
    outlet_add(outs[i], catchers[i]);
  }
  struct Case {
    long key, code, modifiers, picode;
    outlet* chars;
    std::vector<std::string> sent;
  };
  // In the second case key 0 and code -1 send nothing, yet modifiers 0 still goes out as "2:0". In
  // the last one a null character outlet is passed over and the other three still fire.
  const Case cases[] = {
      {97, 12, 2, 65, outs[0], {"3:65", "2:512", "1:12", "0:97"}},
      {0, -1, 0, 5, outs[0], {"3:5", "2:0"}},
      {97, 12, 0x200, 65, outs[0], {}},  // an auto-repeated key sends nothing
      {97, 12, 8, 65, nullptr, {"3:65", "2:2048", "1:12"}},
  };
  for (const Case& c : cases) {
    g_sent.clear();
    zub_dounicodekey(c.chars, outs[1], outs[2], outs[3], c.key, c.code, c.modifiers, c.picode);
    EXPECT_EQ(g_sent, c.sent) << c.key << " " << c.modifiers;
  }
}

TEST(Keys, ListenersHearEveryKeyAndKeyObjectsOnlyWhenThereAreAny) {
  internals_initclass();
  g_listened.clear();
  gensym("##keylistener##")->thing = reinterpret_cast<void*>(&listener);
  outlet* shared[4];
  // Asked before the key goes down, because key objects made earlier in the process would change
  // the expected answer.
  const bool any = key_sharedoutlets(false, shared);
  EXPECT_EQ(zub_unicodekeydown(97, 12, 0, 65), any ? 1 : 0);
  EXPECT_EQ(g_listened, std::vector<std::string>{"97 12 0 65"});
  // Symbols live as long as the process, so a binding left here would reach later tests. The
  // unchanged count at the end shows that the listener is no longer called.
  gensym("##keylistener##")->thing = nullptr;
  KeptObjects kept;
  kept.keep(object_new(gensym("box"), gensym("key")));
  EXPECT_EQ(zub_unicodekeydown(97, 12, 0, 65), 1);
  EXPECT_EQ(g_listened.size(), 1u);
}

}  // namespace
}  // namespace zub::test
