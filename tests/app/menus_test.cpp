// Menus, commands and named colours from interface dictionaries: colours, shortcut text, check
// states shared by a command's items, toggles, running items, command ids, undefined references,
// enumerated menus from folders and callbacks, the proxy popup, the key presses of the menu bar,
// and the interface file Zub ships.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/interface.h"
#include "app/jmenu.h"
#include "app/jmenu_internal.h"
#include "app/lifecycle.h"
#include "app/program.h"
#include "app/sysmenu.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/files/filetypes.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/services.h"
#include "platform/spawn.h"
#include "tests/support/atoms.h"
#include "tests/support/hook_guard.h"
#include "tests/support/json_doc.h"
#include "tests/support/kept_objects.h"
#include "tests/support/recording_console.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_paths.h"

namespace zub::test {
namespace {

using menus::KeyDef;

// A receiver that records its messages as text ("toggle 1", "optionsdirty") and answers
// "updatecommand" from a table the test sets.
struct Listener {
  // This has to stay the first member. The tests pass one pointer around both as a Listener and,
  // by a plain cast, as an object, which works only while the header sits at offset 0.
  object ob;
};
// Messages in order of arrival. It is a global because the class methods are plain functions with
// no test object at hand; a test clears it before each step whose messages it compares in full.
std::vector<std::string> g_menus_heard;
// Answers for "updatecommand" by command name. A name without an entry is answered with -1, so
// leaving one out is itself a test case.
std::map<std::string, long> g_enable;

// Joins the selector and its arguments with single spaces, so "toggle" with the long 1 becomes
// "toggle 1". Longs are written in decimal, symbols by name, and other atom types as "?". Symbols
// are not quoted, so the symbol "entry 1" reads the same as "entry" followed by the number 1.
std::string text_of(symbol* s, long argc, atom* argv) {
  std::string text = s->name;
  for (long i = 0; i < argc; ++i) {
    text += " ";
    if (argv[i].type == ATYPE_LONG)
      text += std::to_string(argv[i].value.w_long);
    else if (argv[i].type == ATYPE_SYMBOL)
      text += argv[i].value.w_sym->name;
    else
      text += "?";
  }
  return text;
}

// Registered as "anything" with raw atoms, so a command's message needs no method of its own to be
// recorded, and it arrives here with its selector.
void* listener_anything(Listener*, symbol* s, long argc, atom* argv) {
  g_menus_heard.push_back(text_of(s, argc, argv));
  return nullptr;
}

// Returns the table's value, or -1 when the command has no entry. The enable test relies on -1
// leaving an item as it was.
long listener_updatecommand(Listener*, symbol* command, long*) {
  const auto it = g_enable.find(command->name);
  return it == g_enable.end() ? -1 : it->second;
}

// The static local makes the class once per process, at the first call. Later tests get the same
// pointer, so the name is registered a single time however many fixtures are built.
zubclass* listener_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("menus_test_listener", nullptr, nullptr, long(sizeof(Listener)),
                            nullptr, 0);
    class_addmethod(k, to_method(&listener_anything), "anything", ATYPE_GIMME, 0);
    // A method under its own name, so that the query is answered from g_enable rather than
    // recorded by the catch-all above.
    add_direct<&listener_updatecommand>(k, "updatecommand");
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

// Gives each test emptied records and a fresh listener bound to the symbol "menus_test_target".
// Commands name their receivers by symbol, so that binding is what lets a JSON "target" reach the
// listener.
class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zub_m_obj_init();
    jmenu_init();
    // Commands and menus are looked up globally by symbol, so what an earlier test made has to be
    // dropped before this one loads its own.
    menus::reset_for_tests();
    interface_reset_for_tests();
    g_menus_heard.clear();
    g_enable.clear();
    listener_ = kept_.keep(object_alloc(listener_class()));
    S("menus_test_target")->thing = listener_;
  }
  // TearDown runs before the fixture's members are destroyed, so the symbol is unbound while kept_
  // still exists, and no later test can reach this listener through it.
  void TearDown() override { S("menus_test_target")->thing = nullptr; }

  // Builds the records of an interface given as JSON text (the "interface" object's value).
  void load(const std::string& json) {
    // A failed assertion here returns from load only, not from the calling test, which then goes
    // on without its menus. The parsed dictionary goes to kept_ after the build instead of being
    // freed here.
    object* d = parse_json(json);
    ASSERT_NE(d, nullptr) << json;
    jmenu_interface_fromdictionary(reinterpret_cast<dictionary*>(d));
    kept_.keep(d);
  }

  // The texts in menu order with separators as "-". The vector counts from 0 but menus::item_at
  // counts from 1, so texts(m)[0] belongs to item_at(m, 1).
  static std::vector<std::string> texts(t_jmenu* menu) {
    std::vector<std::string> out;
    for (t_jmenuitem* item : menus::items_of(menu))
      out.push_back(item->kind == JMENUITEM_KIND_SEPARATOR ? "-" : menus::item_text(item));
    return out;
  }

  // Reads the mark from the platform item, not from the command's record, which shows that the
  // state has reached the menu itself. An item without a platform item counts as unchecked.
  static bool checked(t_jmenuitem* item) {
    t_jm* p = menus::platform_item(item);
    return p && p->checked;
  }

  void* listener_ = nullptr;
  KeptObjects kept_;
};

// The numbers may be whole or decimal: 255 is read as 1, while 0.5 stays 0.5. No expectation looks
// at the last two entries, one without an "id" and one a bare number; they are there for loading
// to get past.
TEST_F(MenusTest, ColoursReadTheirNumbersAndKeepTheCallersOffColourWhenTheyHaveNone) {
  load(R"({"colors": [
      {"id": "red", "oncolor": [255, 0, 0]},
      {"id": "grey", "oncolor": [0.5, 0.5, 0.5, 0.5], "offcolor": [0, 0, 255, 255, 9]},
      {"id": "single", "oncolor": [0, 255, 0], "offcolor": [1.0, 1.0, 1.0], "flags": 1},
      {"id": "short", "oncolor": [1, 1]},
      {"oncolor": [1, 1, 1]},
      7]})");
  t_jrgba on{}, off{};
  ASSERT_EQ(jcolor_getcolor(S("red"), &on, &off), 0);
  EXPECT_EQ((std::vector<double>{on.red, on.green, on.blue, on.alpha}),
            (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ((std::vector<double>{off.red, off.green, off.blue, off.alpha}),
            (std::vector<double>{1, 0, 0, 1}));  // no "offcolor": the on colour
  ASSERT_EQ(jcolor_getcolor(S("grey"), &on, &off), 0);
  EXPECT_EQ((std::vector<double>{on.red, on.alpha, off.blue, off.alpha}),
            (std::vector<double>{0.5, 0.5, 1, 1}));  // only the first four numbers count
  // A value that no colour in the document has, so an output still holding 0.25 was not written.
  // It is exact in binary, which makes the plain equality checks below sound.
  const t_jrgba mine{0.25, 0.25, 0.25, 0.25};
  off = mine;
  ASSERT_EQ(jcolor_getcolor(S("single"), &on, &off), 0);
  EXPECT_EQ(on.green, 1.0);
  EXPECT_EQ(off.red, mine.red);  // flag 1: the caller's own off colour stays
  ASSERT_EQ(jcolor_getcolor(S("short"), &on, nullptr), 0);
  EXPECT_EQ((std::vector<double>{on.red, on.green, on.blue, on.alpha}),
            (std::vector<double>{0, 0, 0, 1}));  // fewer than three numbers: opaque black
  // A failed lookup must return -1 and leave the caller's colour as it was, so it is set to the
  // marker value first.
  on = mine;
  EXPECT_EQ(jcolor_getcolor(S("nosuchcolour"), &on, &off), -1);
  EXPECT_EQ(on.red, mine.red);
  // Changing a colour in place.
  t_jrgba blue{0, 0, 1, 1};
  EXPECT_EQ(jcolor_setcolor(S("red"), &blue, nullptr), 0);
  jcolor_getcolor(S("red"), &on, nullptr);
  EXPECT_EQ(on.blue, 1.0);
  EXPECT_EQ(jcolor_setcolor(S("nosuchcolour"), &blue, nullptr), -1);
}

// Takes each text through both stages: parsing into a t_jshortcut, then conversion to a key
// definition and its menu text. A mistake in either stage shows up under the text that caused it.
TEST_F(MenusTest, ShortcutTextGivesItsKeyModifiersAndMenuText) {
  struct Case {
    const char* text;
    int kind;
    int32_t key;
    int fkey;
    const char* shown;
  };
  // Kind 0 is no shortcut, 1 a character key and 2 a function key, whose number is in fkey. F35 is
  // accepted while F0 and F36 give nothing, and a lone "F" is the letter. Character keys get Ctrl
  // without asking, so "shift a" shows as "Ctrl+Shift+A"; function keys do not, so "shift F12"
  // stays "Shift+F12".
  const Case cases[] = {
      {"shift a", 1, 'a', 0, "Ctrl+Shift+A"},
      {"opt ctrl F5", 2, 16, 5, "Alt+Super+F5"},
      {"F", 1, 'F', 0, "Ctrl+F"},
      {"F0", 0, 0, 0, ""},
      {"F36", 0, 0, 0, ""},
      {"shift F12", 2, 16, 12, "Shift+F12"},
      {"F35", 2, 16, 35, "F35"},
      {"del", 1, 9, 0, "Ctrl+Backspace"},
      {"alt x", 1, 'x', 0, "Ctrl+Alt+X"},
      {"", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    t_jshortcut s;
    jmenu_parseshortcut(c.text, &s);
    EXPECT_EQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.key, c.key) << c.text;
    EXPECT_EQ(s.fkey, c.fkey) << c.text;
    KeyDef k;
    // No key definition is treated as an empty text, so the rows of kind 0 can be checked through
    // the same column as the others.
    const bool has = menus::keydef_of(s, &k);
    EXPECT_EQ(has ? menus::key_description(k) : std::string(), c.shown) << c.text;
  }
  t_jshortcut del;
  jmenu_parseshortcut("del", &del);
  EXPECT_EQ(del.glyph, 23);
}

TEST_F(MenusTest, ACommandInTwoMenusHasOneCheckStateAndTogglesSendTheirNewState) {
  // The flags are bits: 1 makes a toggle, and 3 is 1 + 2, a toggle that does not report changed
  // options. "toggle" stands in both menus, so its two items share one command.
  load(R"({
    "commands": [
      {"message": "toggle", "label": "Toggle", "target": "menus_test_target", "flags": 1},
      {"message": "quiet", "label": "Quiet", "target": "menus_test_target", "flags": 3},
      {"message": "plain", "label": "Plain", "target": "menus_test_target", "invmsg": "unplain",
       "invlabel": "Unplain"}],
    "menus": [
      {"id": "one", "label": "One", "commands": ["toggle", "quiet", "plain"]},
      {"id": "two", "label": "Two", "commands": ["toggle"]}]})");
  t_jmenuitem* a = menus::item_at(jmenu_lookup(S("one")), 1);
  t_jmenuitem* b = menus::item_at(jmenu_lookup(S("two")), 1);
  ASSERT_TRUE(a && b);
  // The state is set by command name, not by item, which is why the items in both menus must
  // follow from one call.
  EXPECT_EQ(jmenu_command_setstate(S("toggle"), 1), 0);
  EXPECT_TRUE(checked(a));
  EXPECT_TRUE(checked(b));
  long state = 0;
  EXPECT_EQ(jmenu_command_getstate(S("toggle"), &state), 0);
  EXPECT_EQ(state, 1);
  jmenu_command_setstate(S("toggle"), 0);
  EXPECT_FALSE(checked(a) || checked(b));

  // A toggle whose mark is off sends 1, then "optionsdirty" to the program object; the mark
  // only follows when the receiver sets the state, so a second choice sends 1 again.
  g_menus_heard.clear();
  EXPECT_EQ(jmenu_process(a->cmdid, nullptr), 0);
  EXPECT_EQ(jmenu_process(a->cmdid, nullptr), 0);
  // The listener's log holds the toggles alone, because "optionsdirty" goes to the program object
  // and not to the command's target.
  EXPECT_EQ(g_menus_heard, (std::vector<std::string>{"toggle 1", "toggle 1"}));
  // Does what a real receiver would do after "toggle 1". With the mark on, the next choice has to
  // send 0.
  jmenu_command_setstate(S("toggle"), 1);
  g_menus_heard.clear();
  jmenu_process(a->cmdid, nullptr);
  EXPECT_EQ(g_menus_heard, (std::vector<std::string>{"toggle 0"}));

  g_menus_heard.clear();
  t_jmenuitem* quiet = menus::item_at(jmenu_lookup(S("one")), 2);
  jmenu_process(quiet->cmdid, nullptr);
  EXPECT_EQ(g_menus_heard, (std::vector<std::string>{"quiet 1"}));

  // A plain command sends its id; showing its inverse label, it sends the inverse message.
  t_jmenuitem* plain = menus::item_at(jmenu_lookup(S("one")), 3);
  g_menus_heard.clear();
  jmenu_process(plain->cmdid, nullptr);
  // Inverting changes the label and the message but not the id: both messages below carry the same
  // cmdid.
  jmenu_command_invert(S("plain"), 1);
  EXPECT_EQ(menus::item_text(plain), "Unplain");
  jmenu_process(plain->cmdid, nullptr);
  EXPECT_EQ(g_menus_heard, (std::vector<std::string>{"plain " + std::to_string(plain->cmdid),
                                               "unplain " + std::to_string(plain->cmdid)}));
  // The update cycle gives a changed text its label back.
  jmenu_update(jmenu_lookup(S("one")), nullptr);
  EXPECT_EQ(menus::item_text(plain), "Plain");

  // An unknown id or name has to be reported as -1. The id 999999 lies far above the few handed
  // out here.
  EXPECT_EQ(jmenu_process(999999, nullptr), -1);
  EXPECT_EQ(jmenu_command_setstate(S("nosuchcommand"), 1), -1);
  EXPECT_EQ(jmenu_command_enable(S("nosuchcommand"), 1), -1);
  EXPECT_EQ(jmenu_command_settext(S("nosuchcommand"), "x"), -1);
}

// The program object keeps one changed mark for all options, and nothing in this test clears it.
// The quiet toggle must therefore be chosen before the loud one; after "loud2" the mark would be
// set whatever "quiet2" did.
TEST_F(MenusTest, TogglesTellTheProgramObjectTheOptionsChangedUnlessFlagTwoSaysNot) {
  load(R"({"commands": [{"message": "snaptogrid", "label": "Snap to Grid", "flags": 1},
                        {"message": "quiet2", "label": "Quiet", "target": "menus_test_target",
                         "flags": 3},
                        {"message": "loud2", "label": "Loud", "target": "menus_test_target",
                         "flags": 1}],
           "menus": [{"id": "opts", "label": "Options",
                      "commands": ["snaptogrid", "quiet2", "loud2"]}]})");
  t_jmenu* opts = jmenu_lookup(S("opts"));
  EXPECT_EQ(jcommand_lookup(S("snaptogrid"))->target, S("zub"));  // no "target": the program
  EXPECT_FALSE(interface_optionsdirty());
  jmenu_process(menus::item_at(opts, 2)->cmdid, nullptr);
  EXPECT_FALSE(interface_optionsdirty());  // flag 2: not told
  jmenu_process(menus::item_at(opts, 3)->cmdid, nullptr);
  EXPECT_TRUE(interface_optionsdirty());
  EXPECT_EQ(g_menus_heard, (std::vector<std::string>{"quiet2 1", "loud2 1"}));
  // The program object's own toggle: snapping goes on, and its check mark follows.
  RecordingConsole console;
  // Unlike the listener, the program object acts on its toggle and sets the command's state, so
  // here the check mark follows a single choice. The empty console shows that the message was
  // understood.
  EXPECT_EQ(jmenu_process(menus::item_at(opts, 1)->cmdid, nullptr), 0);
  EXPECT_TRUE(console.rows().empty());
  EXPECT_EQ(zub::interface_snaptogrid(), 1);
  EXPECT_TRUE(checked(menus::item_at(opts, 1)));
  // Sent again with the same value, nothing changes.
  atom one = along(1);
  // The argument is the wanted state, not a request to flip: a second 1 leaves snapping on.
  typedmess(&zub_program()->ob, S("snaptogrid"), 1, &one);
  EXPECT_EQ(zub::interface_snaptogrid(), 1);
}

// Covers both ways a receiver is found: "owner" means the object handed to jmenu_update, while
// "menus_test_target" is found through its symbol.
TEST_F(MenusTest, TheEnableCycleAsksTargetsAndKeepsTheirAnswers) {
  load(R"({
    "commands": [
      {"message": "cut", "label": "Cut", "target": "owner"},
      {"message": "redo", "label": "Redo", "target": "owner"},
      {"message": "selectall", "label": "Select All", "target": "owner"},
      {"message": "undo", "label": "Undo", "target": "owner"},
      {"message": "mine", "label": "Mine", "target": "menus_test_target"},
      {"message": "other", "label": "Other", "target": "menus_test_target"}],
    "menus": [
      {"id": "sub", "label": "Sub", "commands": ["other"]},
      {"id": "edit", "label": "Edit",
       "commands": ["undo", "redo", "-", "cut", "selectall", "mine", "sub", "missing"]}]})");
  t_jmenu* edit = jmenu_lookup(S("edit"));
  // The undefined "missing" leaves no item, but the separator takes up a position. So "Cut" is
  // item 4, "Mine" item 6 and the submenu item 7.
  EXPECT_EQ(texts(edit), (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Select All",
                                                   "Mine", "Sub"}));
  // The edit commands carry the toolkit's standard ids; the rest count from 4352 up.
  EXPECT_EQ(menus::item_at(edit, 1)->cmdid, 4104);
  EXPECT_EQ(menus::item_at(edit, 2)->cmdid, 4105);
  EXPECT_EQ(menus::item_at(edit, 4)->cmdid, 4099);
  EXPECT_EQ(menus::item_at(edit, 5)->cmdid, 4102);
  EXPECT_GT(menus::item_at(edit, 6)->cmdid, 4352);
  EXPECT_EQ(jcommand_fromid(4102), jcommand_lookup(S("selectall")));

  // "redo" is left out on purpose: the listener then answers -1, and the item has to keep the
  // enabled state it started with.
  g_enable = {{"mine", 0}, {"other", 0}, {"cut", 1}, {"undo", 0}};
  jmenu_update(edit, &static_cast<Listener*>(listener_)->ob);
  EXPECT_EQ(menus::item_at(edit, 6)->enabled, 0);
  EXPECT_EQ(menus::item_at(edit, 4)->enabled, 1);
  EXPECT_EQ(menus::item_at(edit, 1)->enabled, 0);
  EXPECT_EQ(menus::item_at(edit, 2)->enabled, 1);  // -1: left as it was
  EXPECT_EQ(menus::item_at(jmenu_lookup(S("sub")), 1)->enabled, 0);  // submenus are refreshed
  g_enable["mine"] = 1;
  // With no owner, "Mine" is still asked, since its target comes from the symbol. Its new answer
  // turns the item on.
  jmenu_update(edit, nullptr);
  EXPECT_EQ(menus::item_at(edit, 6)->enabled, 1);
  // "owner" commands without a target are left alone.
  EXPECT_EQ(menus::item_at(edit, 1)->enabled, 0);
  // Sets the commands of a target directly without asking the receiver: "Undo" comes on although
  // g_enable still answers 0 for it.
  jmenu_command_enableall_fortarget(S("owner"), 1);
  EXPECT_EQ(menus::item_at(edit, 1)->enabled, 1);
}

// Menus are built in document order, so a submenu has to stand before the menu that uses it.
// "late" exists in the document, but after "early", and is therefore reported just like "nothing",
// which exists nowhere. The bare 3 leaves no item either.
TEST_F(MenusTest, UndefinedReferencesAreReportedAndSkipped) {
  RecordingConsole console;
  load(R"({"commands": [{"message": "a", "label": "A"}],
           "menus": [{"id": "early", "label": "Early", "commands": ["a", "late", 3, "nothing"]},
                     {"id": "late", "label": "Late", "commands": ["a"]}]})");
  EXPECT_TRUE(console.has(1, "jmenu: late: reference to undefined command or submenu"));
  EXPECT_TRUE(console.has(1, "jmenu: nothing: reference to undefined command or submenu"));
  EXPECT_EQ(texts(jmenu_lookup(S("early"))), (std::vector<std::string>{"A"}));
  // A second command of a message replaces the first in the table, and says so.
  StdoutCapture out;
  t_jcommand* second = jcommand_new(S("a"), S("A2"), nullptr, nullptr, nullptr, 0);
  EXPECT_NE(out.finish().find("jcommand_new: duplicate command for a"), std::string::npos);
  EXPECT_EQ(jcommand_lookup(S("a")), second);
}

TEST_F(MenusTest, TheMenuBarKeepsTheFirstKeyOfACommandAndAtMostAHundredMenus) {
  menus::MenuBar bar;
  bar.define_key(7, KeyDef{1, 'S', 1, 0});
  bar.define_key(7, KeyDef{1, 'x', 0, 0});
  ASSERT_NE(bar.key(7), nullptr);
  EXPECT_EQ(bar.key(7)->key, 's');  // upper case made lower, and the first definition kept
  EXPECT_EQ(menus::key_description(*bar.key(7)), "Ctrl+Shift+S");
  std::vector<t_jm*> made;
  // One more than the bar takes: the first 100 are inserted and the last is refused with a false
  // result.
  for (int i = 0; i < 101; ++i) made.push_back(sysmenu_new(0, ("m" + std::to_string(i)).c_str()));
  int inserted = 0;
  for (t_jm* m : made) inserted += bar.insert(m) ? 1 : 0;
  EXPECT_EQ(inserted, 100);
  t_jm* apple = sysmenu_new(0, "<apple>");
  // The bar is already full at this point, so the application menu must be let in outside the
  // limit of a hundred.
  EXPECT_TRUE(bar.insert(apple));
  EXPECT_EQ(bar.shown().front(), apple);  // the application menu is shown first
  // The test disposes of every menu it made, the refused one included. The bar must not be used
  // after this.
  for (t_jm* m : made) sysmenu_dispose(m);
  sysmenu_dispose(apple);
}

TEST_F(MenusTest, PlatformMenuItemsKeepTheirTextsFlagsAndPositions) {
  t_jm* m = sysmenu_new(1, "Title");
  sysmenu_appenditem(m, "plain");
  sysmenu_appenditem(m, "-dash");
  sysmenu_appenditem(m, "");
  sysmenu_appenditem(m, "ab/c");  // not appended: a key marker
  sysmenu_appenditem(m, "1/b");   // kept: it begins with a digit
  sysmenu_appenditem(m, "abc/");  // kept: the next-to-last character is no "/"
  sysmenu_appendseparator(m);
  // Seven additions less the refused "ab/c" leave six, with the separator counted as an item.
  EXPECT_EQ(sysmenu_itemcount(m), 6);
  char text[512];
  // A text that begins with "-" gets a space put before it, and an empty text becomes a single
  // space. The separator, item 6, is not read here.
  const char* expected[] = {"plain", " -dash", " ", "1/b", "abc/"};
  for (long i = 0; i < 5; ++i) {
    sysmenu_gettext(m, i + 1, text);
    EXPECT_STREQ(text, expected[i]);
  }
  sysmenu_checkitem(m, 2, 1);
  int16_t on = 0;
  sysmenu_getcheck(m, 2, &on);
  EXPECT_EQ(on, 1);
  // The position is past the end. The output still holds 1 from the call before, so reading 0
  // shows that it was written and not just left alone.
  sysmenu_getcheck(m, 99, &on);
  EXPECT_EQ(on, 0);
  // Positions close up after a deletion: the former item 2 answers as item 1.
  sysmenu_deleteitem(m, 1);
  sysmenu_gettext(m, 1, text);
  EXPECT_STREQ(text, " -dash");
  sysmenu_gettitle(m, text);
  EXPECT_STREQ(text, "Title");
  EXPECT_EQ(sysmenu_gethelp(), -1);
  sysmenu_dispose(m);
}

// ---- enumerated menus ----

long g_callback_count = 0;
// Called with an index that counts up from 0 until it returns 0, so it yields "entry 0" to "entry
// 2" and stops at index 3. It writes up to 512 bytes, so the caller's text buffer must be at least
// that large.
long fill_three(long index, void*, char* text, long* data) {
  if (index >= 3) return 0;
  std::snprintf(text, 512, "entry %ld", index);
  *data = 100 + index;
  ++g_callback_count;
  return 1;
}

// Receives the "fill" message that a command names as its "enummsg". It is handed the menu and the
// command to fill and passes them on with the callback that supplies the entries.
void* fill_by_callback(object*, t_jmenu* menu, t_jcommand* command) {
  jmenu_enumerate_data(menu, command, nullptr, &fill_three, nullptr, nullptr);
  return nullptr;
}

zubclass* filler_class() {
  static zubclass* c = [] {
    zubclass* k = class_new("menus_test_filler", nullptr, nullptr, long(sizeof(object)), nullptr,
                            0);
    add_direct<&fill_by_callback>(k, "fill");
    class_register(S("nobox"), k);
    return k;
  }();
  return c;
}

TEST_F(MenusTest, EnumeratingCommandsFillTheirMenusAgainWhenInvalidated) {
  void* filler = kept_.keep(object_alloc(filler_class()));
  S("menus_test_filler")->thing = filler;
  // Three cases: "pick" puts its entries straight into the menu, "own" has flag 8 and gets a
  // submenu for them, and "lonely" names an enumeration target that no object is bound to, which
  // leaves the item "standin".
  load(R"({"commands": [
      {"message": "pick", "label": "Pick", "target": "menus_test_target", "enummsg": "fill",
       "enumtarget": "menus_test_filler"},
      {"message": "own", "label": "Own", "target": "menus_test_target", "enummsg": "fill",
       "enumtarget": "menus_test_filler", "flags": 8},
      {"message": "lonely", "label": "Lonely", "enummsg": "fill", "enumtarget": "nobody_here"}],
    "menus": [{"id": "list", "label": "List", "commands": ["pick", "-", "own", "lonely"]}]})");
  t_jmenu* list = jmenu_lookup(S("list"));
  EXPECT_EQ(texts(list), (std::vector<std::string>{"entry 0", "entry 1", "entry 2", "-", "Own",
                                                   "standin"}));
  t_jmenu* own = jmenu_lookup(S("own_submenu"));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(texts(own), (std::vector<std::string>{"entry 0", "entry 1", "entry 2"}));
  // The three entries are items 1 to 3 and the separator is item 4, which puts the holder of the
  // submenu at 5.
  EXPECT_EQ(menus::item_at(list, 5)->submenu, own);
  // Choosing an item sends its text, its id and its data.
  t_jmenuitem* second = menus::item_at(list, 2);
  g_menus_heard.clear();
  jmenu_process(second->cmdid, nullptr);
  EXPECT_EQ(g_menus_heard, (std::vector<std::string>{"pick entry 1 " + std::to_string(second->cmdid) +
                                               " 0"}));
  // Invalidated, the items are made again, once.
  jmenu_command_invalidate(S("pick"), list, nullptr);
  EXPECT_EQ(texts(list), (std::vector<std::string>{"-", "Own", "standin", "entry 0", "entry 1",
                                                   "entry 2"}));
  jmenu_command_invalidate(S("own"), nullptr, nullptr);
  // Looked up afresh, because the submenu may have been replaced and the earlier pointer may no
  // longer be valid.
  t_jmenu* again = jmenu_lookup(S("own_submenu"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(texts(again).size(), 3u);
  EXPECT_EQ(menus::item_at(list, 2)->submenu, again);  // the holder item is kept
  // TearDown unbinds only the listener's symbol, so the filler's has to be cleared here.
  S("menus_test_filler")->thing = nullptr;
}

TEST_F(MenusTest, FolderMenusFollowNoSymbolicLinkAndEnd) {
  TempPaths temp;
  temp.write("song.txt", "x");
  temp.write(".hidden.txt", "x");
  temp.write("other.zzq", "x");
  temp.mkdir("sub");
  temp.write("sub/inner.txt", "x");
  // The link points back to its own folder. If links were followed, the walk would go round in it
  // without end; the second link, to "sub", is harmless and must be left out all the same.
  ASSERT_EQ(symlink(temp.folder().c_str(), temp.path("loop").c_str()), 0);
  ASSERT_EQ(symlink(temp.path("sub").c_str(), temp.path("sublink").c_str()), 0);
  t_jcommand* c = jcommand_new(S("menus_test_folder"), S("Folder"), S("menus_test_target"),
                               nullptr, nullptr, 0);
  t_jmenu* m = jmenu_new(S("menus_test_foldermenu"), S("Folder"), nullptr, 0);
  hashtab* table = hashtab_new(0);
  // Text files only, folders as submenus.
  jmenu_enumerate_path(m, c, temp.id(), 1, nullptr, 1 /* documents */, table, "t");
  std::vector<std::string> shown = texts(m);
  // Of the six entries, the hidden file, the one with another extension and both links are
  // dropped.
  EXPECT_EQ(shown, (std::vector<std::string>{"song.txt", "sub"}));
  // The texts alone do not tell a folder from a file, so this checks that exactly one item has a
  // submenu.
  int submenus = 0;
  for (t_jmenuitem* item : menus::items_of(m)) submenus += item->submenu ? 1 : 0;
  EXPECT_EQ(submenus, 1);
  // The table knows the file of each item.
  char name[512];
  int16_t path = 0;
  uint32_t type = 0;
  // The table is keyed by the item's command id. Outputs the caller does not need may be null, as
  // the last argument is here.
  ASSERT_EQ(jmenu_enumerate_getfile(table, menus::item_at(m, 1)->cmdid, &type, name, &path, nullptr),
            0);
  EXPECT_STREQ(name, "song.txt");
  EXPECT_EQ(path, temp.id());
  EXPECT_EQ(jmenu_enumerate_getfilebyname(table, S("song.txt"), nullptr, name, nullptr, nullptr), 0);
  EXPECT_EQ(jmenu_enumerate_getfilebyname(table, S("none"), nullptr, name, nullptr, nullptr), -1);
  // Enumerating again without flag 8 leaves one set of items.
  jmenu_enumerate_path(m, c, temp.id(), 1, nullptr, 1 /* documents */, nullptr, "t");
  EXPECT_EQ(texts(m), shown);
  // Without a type list every entry gets an item, the folder as well.
  t_jmenu* all = jmenu_new(S("menus_test_allmenu"), S("All"), nullptr, 0);
  jmenu_enumerate_path(all, c, temp.id(), 2, nullptr, 0, nullptr, "u");
  const std::vector<std::string> every = texts(all);
  EXPECT_NE(std::find(every.begin(), every.end(), "song.txt"), every.end());
  EXPECT_NE(std::find(every.begin(), every.end(), "sub"), every.end());
  EXPECT_EQ(std::find(every.begin(), every.end(), ".hidden"), every.end());
  object_free(table);
}

// The object gives itself as its window. The popup only needs an answer that is not null.
void* windowed_getwind(object* x) { return x; }

TEST_F(MenusTest, AProxyPopupShowsItsNamesAndAnswersTheChosenIndex) {
  // The object asks for its window; the popup picks the item titled "three".
  struct Popup {
    // A local class cannot have static data members, so the log lives in a static inside a
    // function.
    static std::vector<std::string>& log() {
      static std::vector<std::string> v;
      return v;
    }
    // Plays the user's part. It logs each item until it reaches "three", then reports that item's
    // position, counted from 1, and returns its command id; 0 means nothing was chosen. Being
    // static, it can be used as a plain function pointer in the hook.
    static long choose(t_jm* menu, object*, long* position) {
      for (size_t i = 0; i < menu->items->size(); ++i) {
        t_jm* item = (*menu->items)[i];
        log().push_back(item->separator ? "-" : std::string(item->enabled ? "" : "(") +
                                                    item->text->name);
        if (std::string(item->text->name) == "three") {
          *position = long(i + 1);
          return item->cmdid;
        }
      }
      return 0;
    }
  };
  Popup::log().clear();
  HookGuard popup(menus::menu_view_services().popup, &Popup::choose);
  static zubclass* k = [] {
    zubclass* c = class_new("menus_test_windowed", nullptr, nullptr, long(sizeof(object)),
                            nullptr, 0);
    add_direct<&windowed_getwind>(c, "getwind");
    class_register(S("nobox"), c);
    return c;
  }();
  object* owner = static_cast<object*>(kept_.keep(object_alloc(k)));
  symbol* names[] = {S("one"), S("-"), S("(two"), S("three")};
  // The answer is an index into names, counted from 0 with the separator included: "three" is item
  // 4 of the popup and so index 3.
  EXPECT_EQ(jmenu_proxy_popup(4, names, owner, 0, 0), 3);
  EXPECT_EQ(Popup::log(), (std::vector<std::string>{"one", "-", "(two", "three"}));
  // Without a window, nothing shows.
  EXPECT_EQ(jmenu_proxy_popup(4, names, static_cast<object*>(listener_), 0, 0), -1);
  // The proxy leaves no command behind.
  EXPECT_EQ(jcommand_lookup(S("invoke")), nullptr);
}

// ---- the program object's commands ----

TEST_F(MenusTest, UserCommandsAreStoredByGroupAndName) {
  object* program = &zub_program()->ob;
  atom rv{};
  atom two[2] = {asym("paste"), asym("keys")};
  typedmess(program, S("definecommand"), 2, two);  // too few atoms: nothing
  // The name and group are in the opposite order to "definecommand", which takes the name first.
  // An unknown command is answered with the empty symbol, so a caller tells a hit by its object
  // type. The temporary vector lives until the end of this statement, long enough for the call.
  object_method_typed(program, S("lookupcommand"), 2,
                      std::vector<atom>{asym("keys"), asym("paste")}.data(), &rv);
  EXPECT_EQ(rv.type, ATYPE_SYMBOL);
  EXPECT_EQ(rv.value.w_sym, S(""));
  // Name, group, message and the message's argument, in that order.
  atom def[4] = {asym("ins"), asym("keys"), asym("insertobj"), asym("print")};
  typedmess(program, S("definecommand"), 4, def);
  std::vector<atom> key{asym("keys"), asym("ins")};
  object_method_typed(program, S("lookupcommand"), 2, key.data(), &rv);
  EXPECT_EQ(rv.type, ATYPE_OBJECT);
  // The search in the other direction: from the box name given to "insertobj" back to the command
  // that inserts it.
  EXPECT_EQ(interface_lookupinsertobj(S("print")), S("ins"));
  EXPECT_EQ(interface_keycommand_enabled(rv.value.w_obj, S("box")), 1);
  EXPECT_EQ(interface_keycommand_enabled(rv.value.w_obj, S("menus_test_space")), 0);
  // Here the group comes before the name, as in the lookups and unlike "definecommand".
  atom instr[3] = {asym("keys"), asym("ins"), asym("Inserts a print box")};
  typedmess(program, S("definecommandinstructions"), 3, instr);
  object_method_typed(program, S("lookupcommandinstructions"), 2, key.data(), &rv);
  EXPECT_EQ(rv.value.w_sym, S("Inserts a print box"));
}

TEST_F(MenusTest, UpdateCommandAnswersForTheSchedulerAndShowsAttributeStates) {
  object* program = &zub_program()->ob;
  long check = 0;
  auto ask = [&](const char* c) {
    // The result comes back as a pointer, so it goes through intptr_t to recover small numbers
    // such as -1.
    return long(reinterpret_cast<intptr_t>(object_method(program, S("updatecommand"), S(c), &check)));
  };
  {
    // The guard has its own block, so the queries after it run without this override.
    HookGuard off(app_services().disableschedstop, +[] { return true; });
    EXPECT_EQ(ask("stopscheduler"), 0);
  }
  EXPECT_EQ(ask("resume"), 0);
  EXPECT_EQ(ask("quit"), -1);
  EXPECT_EQ(ask("menus_test_nothing"), 0);  // nothing would answer it: shown disabled
  load(R"({"commands": [{"message": "eventinterval", "label": "Interval"}],
           "menus": [{"id": "st", "label": "St", "commands": ["eventinterval"]}]})");
  // The answer is not needed here. Asking is what copies the attribute's present value into the
  // command's state, which is read back below.
  ask("eventinterval");
  long state = 0;
  jmenu_command_getstate(S("eventinterval"), &state);
  EXPECT_EQ(state, zub_program()->eventinterval);
}

TEST_F(MenusTest, LaunchingABrowserStartsXdgOpenWithTheAddressAloneAndRefusesOtherSchemes) {
  // Static, because the hook is a plain function pointer and its lambda cannot capture. It
  // outlives the test, so it is cleared before use.
  static std::vector<std::vector<std::string>> spawned;
  spawned.clear();
  HookGuard spawn(platform::spawn_services().spawn,
                  +[](const std::vector<std::string>& argv) {
                    spawned.push_back(argv);
                    return 0;
                  });
  RecordingConsole console;
  object* program = &zub_program()->ob;
  // The address holds a semicolon and a space, at which a shell would split it. It has to arrive
  // whole as one argument.
  atom url = asym("http://x;rm y");
  typedmess(program, S("launchbrowser"), 1, &url);
  atom ftp = asym("ftp://files.example/a");
  typedmess(program, S("launchbrowser"), 1, &ftp);
  // On the main thread the deferred call ran at once.
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", "http://x;rm y"}));
  EXPECT_TRUE(console.has(1, "zub: launchbrowser: ftp://files.example/a is not an http, https or file address"));
}

// ---- the shipped interface file ----

TEST_F(MenusTest, TheShippedInterfaceFileHoldsTheRunTimeEditionsMenus) {
  // ".json" is a JSON document, as start-up registers it.
  if (!fileformat_built()) fileformat_init();
  fileformat_add(S(".json"), S("JSON"), 0, S(""), S(""));
  RecordingConsole console;
  const std::string folder = std::string(ZUB_SOURCE_DIR) + "/app/interfaces";
  int16_t path = 0;
  char file[512];
  // Splits the full path into a folder id and a bare file name, the two parts the loader takes.
  ASSERT_EQ(path_frompathname((folder + "/zubinterface.json").c_str(), &path, file), 0);
  StdoutCapture out;
  const long loaded = jmenu_interface_fromfile("zubinterface.json", path);
  // The capture ends before the first assertion, so that a failure message reaches the real
  // standard output.
  const std::string said = out.finish();
  ASSERT_EQ(loaded, 0);
  EXPECT_EQ(said.find("duplicate"), std::string::npos) << said;
  EXPECT_TRUE(console.rows().empty());
  ASSERT_NE(jmenu_interface_getdictionary(), nullptr);
  t_jmenubar* bar = jmenubar_get();
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> titles;
  for (t_jmenu* m : *bar->menus) titles.push_back(m->label->name);
  // Only the first title has a fixed place; the others are looked for anywhere in the bar.
  EXPECT_EQ(titles.front(), "Zub");
  for (const char* t : {"File", "Edit", "Window"})
    EXPECT_NE(std::find(titles.begin(), titles.end(), t), titles.end()) << t;
  for (const char* c : {"about", "preferences", "quit", "open", "close", "undo", "redo", "cut",
                        "copy", "paste", "clear", "duplicate", "selectall", "find", "zubwindow",
                        "inspector", "window"})
    EXPECT_NE(jcommand_lookup(S(c)), nullptr) << c;
  // A run-time edition writes no patchers and makes none: no such command is offered.
  for (const char* c : {"save", "saveas", "lock", "newpatcher", "newjpatcher"})
    EXPECT_EQ(jcommand_lookup(S(c)), nullptr) << c;
  EXPECT_EQ(jcommand_lookup(S("close"))->target, S("window"));
  // The window list is not written in the file: the command names a message that fills it in at
  // run time.
  EXPECT_EQ(jcommand_lookup(S("window"))->enummsg, S("listwindows"));
  EXPECT_EQ(jcommand_lookup(S("quit"))->shortcut.kind, 1);
}

TEST_F(MenusTest, TheHeapErrorBreakSaysSoInTheSystemLog) {
  StdoutCapture out;
  zub_malloc_error_break();
  // The call has to return after its message, or the test would never get here.
  EXPECT_EQ(out.finish(), "zub: malloc_error_break detected!\n");
}

TEST_F(MenusTest, WithoutAnInterfacesFolderTheSystemLogSaysSo) {
  // No application folder holds "interfaces" in the test process.
  StdoutCapture out;
  interface_init();
  EXPECT_NE(out.finish().find("no interfaces folder, you are in serious trouble!"),
            std::string::npos);
  // The missing folder is reported but does not end the start-up: the snap-to-grid symbol still
  // has to be bound afterwards.
  EXPECT_EQ(S("g_zub_snaptogrid")->thing != nullptr, true);
}

}  // namespace
}  // namespace zub::test
