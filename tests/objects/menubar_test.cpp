// The menubar box's script: its outlets, the item markers, the reading state and its errors,
// and the script written back as old-form lines.
#include "objects/menubar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/runtime/binbuf.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/outlet.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "tests/objects/objects_fixture.h"

namespace zub::test {
namespace {

// Drives a menubar box through text messages and checks what can be seen of it: outlets, parsed
// items, console errors and saved text. A test makes the box, sends script lines in order, then
// reads the result through the object's accessors, errors() or saved(). The box keeps its reading
// state between messages: "about" with a title opens a script and "end" closes it, so the order of
// the sends matters. Console rows pile up within a test, hence the clears between phases.
class MenubarTest : public ObjectsTest {
 protected:
  t_menubar* menubar(const std::string& args) {
    return reinterpret_cast<t_menubar*>(make("menubar", args));
  }
  // rfind with position 0 matches only at the start of a row, so a row that merely contains "err "
  // further on is left out.
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const std::string& r : rows(console_))
      if (r.rfind("err ", 0) == 0) out.push_back(r);
    return out;
  }
  // The box writes its script into a binbuf, which is then turned into text. The string is built
  // from the length n, so no terminator is relied on, and it is copied before the handle is freed.
  static std::string saved(t_menubar* x) {
    binbuf* b = binbuf_new();
    object_method(x, gensym("save"), b);
    char** h = sysmem_newhandle(0);
    long n = 0;
    binbuf_totext(b, h, &n);
    std::string text(*h, size_t(n));
    sysmem_freehandle(h);
    // The text form ends its lines with carriage returns.
    for (char& c : text)
      if (c == '\r') c = '\n';
    object_free(b);
    return text;
  }
};

TEST_F(MenubarTest, OneOutletPerMenuBetweenFourAndSixtyFour) {
  struct Case {
    const char* args;
    long menus;
  };
  // The argument is clamped to 4..64: 2 is raised to 4, 6 is kept, 100 is lowered to 64, and no
  // argument gives 4.
  for (const Case& c : {Case{"", 4}, Case{"2", 4}, Case{"6", 6}, Case{"100", 64}}) {
    t_menubar* x = menubar(c.args);
    ASSERT_NE(x, nullptr) << c.args;
    EXPECT_EQ(outlet_count(x), c.menus) << c.args;
    EXPECT_EQ(zub::objects::menubar_count(x), c.menus) << c.args;
  }
}

TEST_F(MenubarTest, ItemMarkersGiveShortcutsAndDisabledItems) {
  struct Case {
    const char* text;
    const char* plain;
    int shortcut;
    bool enabled;
  };
  // A leading "(" disables the item, and a slash before the last character makes that character
  // the shortcut, even a space. "/R" has no text before the slash and "a/" nothing after it, so
  // both stay plain text.
  for (const Case& c : {Case{"Run/R", "Run", 'R', true}, Case{"(Stop", "Stop", 0, false},
                        Case{"(Go/G", "Go", 'G', false}, Case{"/R", "/R", 0, true},
                        Case{"a/", "a/", 0, true}, Case{"Half/ ", "Half", ' ', true}}) {
    const zub::objects::MenubarItem it = zub::objects::menubar_parse(1, c.text);
    EXPECT_EQ(it.text, c.plain) << c.text;
    EXPECT_EQ(it.shortcut, c.shortcut) << c.text;
    EXPECT_EQ(it.enabled, c.enabled) << c.text;
    // Formatting must rebuild the marked text exactly, since the saved script depends on it.
    EXPECT_EQ(zub::objects::menubar_format(it), c.text) << c.text;
  }
}

TEST_F(MenubarTest, AScriptDefinesMenusAndReportsWhatItCannotTake) {
  t_menubar* x = menubar("6");
  // Outside a script the script messages are refused.
  send(x, "file 1 Open");
  EXPECT_EQ(errors(), (std::vector<std::string>{"err menubar | file: not reading a script"}));
  console_.clear();
  send(x, "about My About");
  send(x, "item 6 1 Early");
  // With six menus, menutitle takes only 5 and 6, so 4 and 7 fall just outside either end.
  send(x, "menutitle 4 Four");
  send(x, "menutitle 7 Seven");
  send(x, "menutitle Tools");
  send(x, "item 9 1 Far");
  send(x, "menutitle 5 Tools");
  send(x, "item 5 1 Run/R");
  send(x, "item 5 2 (Stop");
  // The float menu number is truncated, so 5.7 adds this item to menu 5 as its third.
  send(x, "item 5.7 3 Floats");
  send(x, "end");
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          "err menubar | item: menu 6 not initialized with menutitle message",
                          "err menubar | menutitle: index must be >= 5 (was 4)",
                          "err menubar | menutitle: index must be <= 6 (was 7)",
                          "err menubar | menutitle: bad or missing arguments",
                          "err menubar | item: 9 illegal as item number"}));
  EXPECT_TRUE(zub::objects::menubar_defined(x, 5));
  // Menu 6 got only an item before any title; that item was refused and leaves no trace.
  EXPECT_FALSE(zub::objects::menubar_defined(x, 6));
  EXPECT_EQ(zub::objects::menubar_title(x, 5), "Tools");
  const auto items = zub::objects::menubar_items(x, 5);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "Run");
  EXPECT_EQ(items[0].shortcut, 'R');
  EXPECT_FALSE(items[1].enabled);
  EXPECT_EQ(items[2].number, 3);
  EXPECT_TRUE(zub::objects::menubar_items(x, 6).empty());
  console_.clear();
  send(x, "about");
  EXPECT_EQ(errors(), (std::vector<std::string>{"err menubar | about: bad or missing arguments"}));
}

TEST_F(MenubarTest, TheScriptIsWrittenBackAsOldFormLines) {
  t_menubar* x = menubar("6");
  send(x, "about Custom About");
  send(x, "saveas 4");
  send(x, "file 1 Export/E");
  send(x, "edit 2 (Tidy");
  send(x, "menutitle 5 Tools");
  send(x, "item 5 1 Run/R");
  send(x, "item 5 2 (Stop");
  send(x, "end");
  // "closeitem" was never sent, yet it is written after "saveas 4", and the two-word title comes
  // back in quotes.
  EXPECT_EQ(saved(x),
            "#N menubar 6 0;\n"
            "#X about \"Custom About\";\n"
            "#X saveas 4;\n"
            "#X closeitem;\n"
            "#X file 1 Export/E;\n"
            "#X edit 2 (Tidy;\n"
            "#X menutitle 5 Tools;\n"
            "#X item 5 1 Run/R;\n"
            "#X item 5 2 (Stop;\n"
            "#X end;\n");
  // The "#X" lines sent to a new box give the same script.
  const std::string text = saved(x);
  t_menubar* y = menubar("6");
  // Starts after the first newline, as the "#N" line describes the box itself, which already
  // exists here.
  size_t at = text.find('\n') + 1;
  while (at < text.size()) {
    const size_t eol = text.find(";\n", at);
    // Skips the three characters of "#X " and stops before the semicolon: for "#X end;" eol is at
    // + 6, so three characters, "end", are sent.
    send(y, text.substr(at + 3, eol - at - 3));
    at = eol + 2;
  }
  EXPECT_EQ(saved(y), text);
  EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
}

}  // namespace
}  // namespace zub::test
