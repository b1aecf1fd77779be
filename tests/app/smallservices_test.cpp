// The workspace across a quit, the legacy box palette through the program object's messages and
// its file, and the small services: the modifier word, the unique ticks, the system version and
// the Window menu's titles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/smallservices.h"
#include "app/workspace.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/atomtext.h"
#include "kernel/runtime/attr.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "tests/support/atoms.h"
#include "tests/support/kept_objects.h"
#include "tests/support/path_guards.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

// A file that cannot be opened reads as an empty string, so the tests assert that it exists before
// they search its text.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zub_m_obj_init();
    config_ = std::make_unique<EnvVar>("XDG_CONFIG_HOME", root_.path("config"));
    // The name carries the process id, so the path is worked out at run time. It lies under the
    // temporary folder that the variable above has just been pointed at.
    file_ = std::filesystem::path(root_.path("config")) / "Brandel" / "Zub 7" /
            ("zubworkspace-" + std::to_string(getpid()) + ".txt");
    ws_ = zubworkspace_getglobal();
    ASSERT_NE(ws_, nullptr);
  }
  // Runs before the members are destroyed, so shutdown still finds the temporary folder and the
  // variable that names it.
  void TearDown() override { zubworkspace_shutdown(); }

  // A dictionary holding one long.
  static dictionary* entry(long value) {
    dictionary* d = dictionary_new();
    dictionary_appendlong(d, S("value"), value);
    return d;
  }

  TempPaths root_;
  std::unique_ptr<EnvVar> config_;
  std::filesystem::path file_;
  zubworkspace* ws_ = nullptr;
};

TEST_F(WorkspaceTest, DataIsKeptUnderTheClientsKeyAndRemoved) {
  EXPECT_EQ(zubworkspace_getglobal(), ws_);
  ASSERT_EQ(zubworkspace_adddata(ws_, S("p1"), entry(5)), ERR_NONE);
  dictionary* got = nullptr;
  ASSERT_EQ(zubworkspace_getdata(ws_, S("p1"), &got), ERR_NONE);
  long value = 0;
  dictionary_getlong(got, S("value"), &value);
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(dictionary_hasentry(ws_->data, S("zubworkspacedata-p1")));
  zubworkspace_removedata(ws_, S("p1"));
  // `got` still holds the dictionary of the earlier lookup. A lookup that fails has to set it to
  // null, or the caller would go on with a stale pointer.
  EXPECT_NE(zubworkspace_getdata(ws_, S("p1"), &got), ERR_NONE);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(zubworkspace_getdata(ws_, S("p1"), nullptr), zub_err(-1));
  // A client name too long for a key is cut to 127 characters.
  const std::string longname(300, 'n');
  // The prefix "zubworkspacedata-" takes 17 characters, which leaves 110 of the 300 for the name.
  // Two clients whose names agree in their first 110 characters would therefore share a key.
  zubworkspace_adddata(ws_, gensym(longname.c_str()), entry(1));
  EXPECT_TRUE(dictionary_hasentry(
      ws_->data, gensym(("zubworkspacedata-" + longname).substr(0, 127).c_str())));

  // Starts at 7, a value the calls do not answer here, so that the 0 below shows the argument was
  // really written.
  uint8_t crash = 7;
  EXPECT_FALSE(zubworkspace_inside_restore(ws_, &crash));
  zubworkspace_set_inside_restore(ws_, 1);
  EXPECT_TRUE(zubworkspace_inside_restore(ws_, &crash));
  EXPECT_EQ(crash, 0);
  zubworkspace_set_inside_restore(ws_, 0);
  EXPECT_FALSE(zubworkspace_inside_restore(ws_, nullptr));
}

TEST_F(WorkspaceTest, ACancelledQuitWritesNothingAndAConfirmedOneWritesTheSnapshot) {
  zubworkspace_adddata(ws_, S("p1"), entry(1));
  zubworkspace_notifymightquit(ws_);
  EXPECT_EQ(ws_->quitting, 1);
  ASSERT_NE(ws_->snapshot, nullptr);
  zubworkspace_notifyquitcancelled(ws_);
  EXPECT_EQ(ws_->quitting, 0);
  EXPECT_EQ(ws_->snapshot, nullptr);
  EXPECT_FALSE(std::filesystem::exists(file_));

  // The second quit takes a fresh copy: what is added after it began is not written, and what
  // windows take out while closing still is.
  zubworkspace_adddata(ws_, S("p2"), entry(2));
  // The cancelled quit left the live data alone, so this copy holds both p1 and p2. The two
  // changes that follow reach only the live dictionary.
  zubworkspace_notifymightquit(ws_);
  zubworkspace_adddata(ws_, S("late"), entry(3));
  zubworkspace_removedata(ws_, S("p1"));
  zubworkspace_notifywillquit(ws_);
  EXPECT_EQ(ws_->snapshot, nullptr);
  ASSERT_TRUE(std::filesystem::exists(file_));
  const std::string text = slurp(file_);
  EXPECT_NE(text.find("zubworkspacedata-p1"), std::string::npos) << text;
  EXPECT_NE(text.find("zubworkspacedata-p2"), std::string::npos) << text;
  EXPECT_EQ(text.find("zubworkspacedata-late"), std::string::npos) << text;

  // "Restore Windows on Launch" is off here (no preferences): freeing deletes the file.
  ASSERT_FALSE(workspace_restorewindows());
  // TearDown calls shutdown once more after this, so it has to stand being repeated.
  zubworkspace_shutdown();
  EXPECT_FALSE(std::filesystem::exists(file_));
}

// ---- the box palette ----

struct PaletteEar {
  object ob;
};
std::vector<std::string> g_palette_heard;

// Bound to "anything", so it hears whatever selector the palette answers with. A message is kept
// as its selector followed by its described atoms, for example "list i:170 i:170 i:170".
void* palette_ear_anything(PaletteEar*, symbol* s, long argc, atom* argv) {
  std::string text = s->name;
  for (long i = 0; i < argc; ++i) text += " " + describe(argv[i]);
  g_palette_heard.push_back(text);
  return nullptr;
}

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zub_m_obj_init();
    boxcolor_reset();
    // SetUp runs for each test but a class is registered once per process, hence the static.
    static zubclass* c = [] {
      zubclass* k =
          class_new("test_palette_ear", nullptr, nullptr, long(sizeof(PaletteEar)), nullptr, 0);
      class_addmethod(k, to_method(&palette_ear_anything), "anything", ATYPE_GIMME, 0);
      class_register(S("nobox"), k);
      return k;
    }();
    // The palette is given only a name to answer to; binding the object to that symbol is what
    // lets the answer arrive.
    S("palette_ear")->thing = kept_.keep(object_alloc(c));
    g_palette_heard.clear();
    config_ = std::make_unique<EnvVar>("XDG_CONFIG_HOME", root_.path("config"));
  }
  void TearDown() override {
    // Symbols outlive the fixture, so the name is unbound before kept_ goes and cannot lead a
    // later test to this object.
    S("palette_ear")->thing = nullptr;
    boxcolor_reset();
  }
  // The first atom is the selector and the rest are its arguments, so the list must not be empty.
  void send(std::vector<atom> atoms) {
    typedmess(zub_program(), atom_getsym(&atoms[0]), long(atoms.size() - 1), atoms.data() + 1);
  }
  KeptObjects kept_;
  TempPaths root_;
  std::unique_ptr<EnvVar> config_;
};

TEST_F(PaletteTest, BoxColorSetsEntriesOneToFifteenAndGetBoxColorAnswersZeroToFifteen) {
  // Of these three questions only index 0 is answered; 16 and -1 lie outside the range and add no
  // line to what is heard.
  send({asym("getboxcolor"), along(0), asym("palette_ear")});
  send({asym("getboxcolor"), along(16), asym("palette_ear")});
  send({asym("getboxcolor"), along(-1), asym("palette_ear")});
  // Index 0 and 16 are ignored; components are cut to 8 bits.
  send({asym("boxcolor"), along(0), along(1), along(2), along(3), along(0)});
  send({asym("boxcolor"), along(16), along(1), along(2), along(3), along(0)});
  // 0x1ff is 511, and its low 8 bits are 255; -1 also gives 255, while 7 stays as it is. The last
  // argument, 0, does not ask for the file to be written.
  send({asym("boxcolor"), along(3), along(0x1ff), along(-1), along(7), along(0)});
  send({asym("getboxcolor"), along(3), asym("palette_ear")});
  // Asked again to show that the attempt to set entry 0 left its grey in place.
  send({asym("getboxcolor"), along(0), asym("palette_ear")});
  EXPECT_EQ(g_palette_heard,
            (std::vector<std::string>{"list i:170 i:170 i:170", "list i:255 i:255 i:7",
                                      "list i:170 i:170 i:170"}));
}

TEST_F(PaletteTest, RgbToIndexFindsExactEntriesOnly) {
  const RGBColor five{0xFFFF, 0xE3D6, 0x170A};
  EXPECT_EQ(boxcolor_rgb2index(&five), 5);
  // Differs from entry 5 only in the lowest bit of blue. Both have 0x17 as blue's high byte, so a
  // comparison of 8-bit components would wrongly match.
  const RGBColor other{0xFFFF, 0xE3D6, 0x170B};
  EXPECT_EQ(boxcolor_rgb2index(&other), -1);
  EXPECT_EQ(boxcolor_rgb2index(nullptr), -1);
}

TEST_F(PaletteTest, TheFileIsWrittenWhenAskedAndItsMessagesSetThePaletteAgain) {
  // The final 1 asks for the file to be written at once.
  send({asym("boxcolor"), along(7), along(10), along(20), along(30), along(1)});
  const auto file = std::filesystem::path(root_.path("config")) / "Brandel" / "Zub 7" /
                    "zubboxcolors.txt";
  ASSERT_TRUE(std::filesystem::exists(file));
  const std::string text = slurp(file);
  // The saved line ends in 0 although 1 was sent, so replaying the file does not ask for another
  // write.
  EXPECT_NE(text.find("boxcolor 7 10 20 30 0"), std::string::npos) << text;
  EXPECT_NE(text.find("boxcolor 0 170 170 170 0"), std::string::npos) << text;
  // Back to the built-in colours first, so that the values checked below can only have come from
  // the file.
  boxcolor_reset();
  boxcolor_init();
  RGBColor c{};
  ASSERT_TRUE(boxcolor_getcolor(7, &c));
  // An 8-bit component becomes the high byte of a 16-bit one: 10 is stored as 2560, with a low
  // byte of zero.
  EXPECT_EQ(c.red, 10 << 8);
  EXPECT_EQ(c.blue, 30 << 8);
  // A missing file leaves the built-in palette.
  std::filesystem::remove(file);
  boxcolor_reset();
  boxcolor_init();
  ASSERT_TRUE(boxcolor_getcolor(7, &c));
  EXPECT_EQ(c.red, 0x4A3D);
}

// ---- small services ----

TEST(SmallServices, ModifierWordTicksAndSystemVersion) {
  // The first two flags add up to 2048 + 512 and the other three to 5376. The two sums have no bit
  // in common, so the groups can be told apart in one word.
  EXPECT_EQ(option_keys_word(true, true, false, false, false), 2560);
  EXPECT_EQ(option_keys_word(false, false, true, true, true), 256 + 1024 + 4096);
  EXPECT_EQ(option_keys_word(false, false, false, false, false), 0);

  const int32_t a = UniqueTickCount();
  const int32_t b = UniqueTickCount();
  // Strictly greater, even though the two calls may fall within the same clock tick.
  EXPECT_GT(b, a);

  struct Case {
    const char* release;
    long major, minor, bugfix;
  };
  for (const Case& c : {Case{"6.1.0-18-amd64", 6, 1, 0}, Case{"5.15.153.1-microsoft", 5, 15, 153},
                        Case{"6", 6, 0, 0}, Case{"", 0, 0, 0}, Case{"abc", 0, 0, 0},
                        Case{"4.-3", 4, 0, 0}}) {
    // Starting from -1 shows that absent parts are written as 0 and not merely left untouched.
    long major = -1, minor = -1, bugfix = -1;
    parse_osrelease(c.release, &major, &minor, &bugfix);
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
    EXPECT_EQ(bugfix, c.bugfix) << c.release;
  }
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(std::string(sysinfo_getosversionstring()).rfind("Linux ", 0), 0u);
}

TEST(SmallServices, TheSupportDictionaryIsMadeOnceWithItsFourEntries) {
  zub_m_obj_init();
  zub_initsupportinfo();
  auto* d = reinterpret_cast<dictionary*>(S("#zub:supportinfo")->thing);
  ASSERT_NE(d, nullptr);
  zub_initsupportinfo();
  // The same pointer as before: a second call keeps the dictionary, so holders of the first one
  // stay valid.
  EXPECT_EQ(reinterpret_cast<dictionary*>(S("#zub:supportinfo")->thing), d);
  const char* text = nullptr;
  ASSERT_EQ(dictionary_getstring(d, S("version"), &text), ERR_NONE);
  EXPECT_EQ(std::string(text), sysabout_getversion());
  EXPECT_NE(std::string(text).find("64-bit Linux"), std::string::npos);
  ASSERT_EQ(dictionary_getstring(d, S("osversion"), &text), ERR_NONE);
  EXPECT_EQ(std::string(text), sysinfo_getosversionstring());
  symbol* value = nullptr;
  ASSERT_EQ(dictionary_getsym(d, S("arch"), &value), ERR_NONE);
  EXPECT_EQ(value, S("x86"));
}

TEST(SmallServices, WindowTitlesFitTheBufferOnACharacterBoundary) {
  zub_m_obj_init();
  KeptObjects kept;
  // The extra pointer of room after the object header is the slot of the title symbol; the
  // attribute below is given that offset.
  zubclass* c = class_new("test_titled", nullptr, nullptr, long(sizeof(object) + sizeof(void*)),
                          nullptr, 0);
  class_addattr(c, attr_offset_new("title", S("symbol"), 0, nullptr, nullptr, long(sizeof(object))));
  class_register(S("nobox"), c);
  void* window = kept.keep(object_alloc(c));
  object_attr_setsym(window, S("title"), gensym("caf\xC3\xA9 patcher"));
  t_windowitem* item = windowitem_new(static_cast<object*>(window), 3);
  t_windowitem* untitled = windowitem_new(nullptr, 0);
  ASSERT_NE(item, nullptr);
  kept.keep(item);
  kept.keep(untitled);
  struct Case {
    size_t size;
    std::string title;
  };
  // The accented letter takes two bytes, so "caf" with it needs five and a terminator: size 6 just
  // fits. Size 5 leaves room for four bytes, which would split the letter, so it is dropped whole.
  // Size 1 holds the terminator alone.
  for (const Case& k : {Case{64, "caf\xC3\xA9 patcher"}, Case{6, "caf\xC3\xA9"}, Case{5, "caf"},
                        Case{1, ""}}) {
    char buffer[64];
    // Filled with a nonzero byte, so that the end of the string read below has to come from the
    // call.
    std::memset(buffer, 'x', sizeof buffer);
    windowitem_makemenutitle(item, buffer, k.size);
    EXPECT_EQ(std::string(buffer), k.title) << k.size;
  }
  char buffer[32];
  windowitem_makemenutitle(untitled, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "<untitled>");
  // The first title begins with 'c' (0x63) and the placeholder with '<' (0x3C), so the item with a
  // window sorts after the untitled one.
  EXPECT_GT(windowitem_comparetitles(item, untitled), 0);
  EXPECT_EQ(windowitem_comparetitles(item, item), 0);
}

}  // namespace
}  // namespace zub::test
