// The completion popup on the X screen, over a text editor in a window of its own and a query
// object double that answers the completion messages as an object box does (token mode, name
// replacement, names by prefix, argument and attribute records): the queries it asks, inline
// completion, keys, attribute insertion, row texts, sizes kept across popups, closed sections,
// moves and resizes of the window, and names beyond ASCII.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/containers/attrargs.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/sysmem.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/completionrecords.h"
#include "patcher/patcherops.h"
#include "patcher/services.h"
#include "patcher/textfield.h"
#include "patcher/undocontroller.h"
#include "platform/display.h"
#include "tests/support/display/ui_loop.h"
#include "tests/support/hook_guard.h"
#include "tests/support/kernel_init.h"
#include "tests/ui/ui_fixture.h"
#include "ui/boxcomponent/textfieldcomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/widgets/autocompletion.h"
#include "ui/widgets/completionlogic.h"

namespace zub::test {
namespace {

// Runs the real completion popup against a scripted query object and checks the editor's text,
// highlight, caret and list. A test fills g_cd, the cd_ functions answer the popup's messages from
// it, and the name queries are recorded there in turn. In the first fixture popup() has to come
// before type(), key() or at(), which all use the current popup. The second fixture reaches the
// same double through a box's autocompletion method and works on the editor that the box opens.
// Sizes and section states outlive a popup, so each SetUp forgets them.
const bool g_completion_standalone = [] {
  // Runs during static initialisation, before a fixture can construct its toolkit member. The true
  // value gives SetUp something to assert.
  toolkit_as_application();
  return true;
}();

// What the double answers and what it was asked.
struct CompletionDouble {
  // Matches are returned in this order, so a test sets the order the popup receives by the order
  // of this list.
  std::vector<std::string> names;
  std::vector<std::pair<std::string, long>> queries;  // word and mode of each name query
  std::vector<patcher::CompletionArgumentInfo> arguments;
  std::vector<patcher::CompletionAttributeInfo> attributes;
  // Name and date pairs. While this is empty the query hands over no history table at all.
  std::vector<std::pair<std::string, long>> history;
};
// Global because the class methods are plain functions that get no fixture pointer. Each SetUp
// replaces it whole, so no answer or recorded query carries over.
CompletionDouble g_cd;

bool cd_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Token mode as the object box finds it: 0 in the first word, 2 once a later word begins
// with "@", else 1.
long cd_tokenmode(object*, const char* text, long caret, const char** start) {
  const char* p = text;
  while (*p && cd_blank(*p)) ++p;
  *start = p;
  // The start handed back is that of the first word in every mode, not of the word at the caret.
  const char* blank = p;
  while (*blank && !cd_blank(*blank)) ++blank;
  // In "x 1" the blank is at offset 1, so caret 0 is still in the first word while caret 1 already
  // counts as past it. A text of one word stays in mode 0 wherever the caret is.
  if (!*blank || blank - text > caret) return 0;
  for (const char* w = blank; *w;) {
    while (*w && cd_blank(*w)) ++w;
    // The scan covers the whole rest of the text and not just the part before the caret, so a
    // single later word with "@" is enough.
    if (*w == '@') return 2;
    while (*w && !cd_blank(*w)) ++w;
  }
  return 1;
}

// Mode 0 returns the names that begin with the word. Other modes return names that hold it further
// in, and only for words of two characters or more: "tr" finds metro in mode 1, "m" finds nothing.
// Modes 1 and 2 get the same answer, so only the recorded queries tell them apart.
long cd_query(object*, const char* word, long mode, long* count, symbol*** names, symbol*** kinds,
              hashtab** history) {
  // Recorded before the search, so that queries without a match are listed too.
  g_cd.queries.emplace_back(word, mode);
  std::vector<symbol*> found;
  const size_t n = std::strlen(word);
  for (const std::string& s : g_cd.names) {
    const bool prefix = s.compare(0, n, word) == 0;
    if ((mode == 0 && prefix) ||
        (mode != 0 && !prefix && n > 1 && s.find(word) != std::string::npos))
      found.push_back(gensym(s.c_str()));
  }
  if (mode == 0 && !g_cd.history.empty()) {
    *history = hashtab_new(0);
    for (const auto& [name, date] : g_cd.history)
      hashtab_storelong(*history, gensym(name.c_str()), date);
  }
  // With no match the count and both arrays stay as the caller set them, though a history table
  // may already have been handed over.
  if (found.empty()) return 0;
  *names = static_cast<symbol**>(sysmem_newptr(found.size() * sizeof(symbol*)));
  *kinds = static_cast<symbol**>(sysmem_newptr(found.size() * sizeof(symbol*)));
  for (size_t i = 0; i < found.size(); ++i) {
    (*names)[i] = found[i];
    (*kinds)[i] = gensym("object");
  }
  *count = long(found.size());
  return 0;
}

// Only names beginning with "a" have a digest, which gives the tests rows with and without a
// detail text. The literals are not allocated, so there is nothing for the receiver to free.
long cd_nametextandicon(object*, symbol* name, symbol*, const char** digest, void** icon) {
  *digest = name->name[0] == 'a' ? "does a thing" : nullptr;
  *icon = nullptr;
  return 0;
}

long cd_description(object*, symbol*, symbol*, const char** text) {
  *text = "What it does.";
  return 0;
}

// Hands over a newly allocated array, but the records are copied byte for byte, so the strings
// they point to are still those of g_cd. An empty list leaves the count and pointer untouched.
template <class Record>
void cd_records(const std::vector<Record>& from, long* count, Record** out) {
  if (from.empty()) return;
  *out = static_cast<Record*>(sysmem_newptr(from.size() * sizeof(Record)));
  std::memcpy(static_cast<void*>(*out), from.data(), from.size() * sizeof(Record));
  *count = long(from.size());
}

long cd_argumentinfo(object*, symbol*, long* count, patcher::CompletionArgumentInfo** out) {
  cd_records(g_cd.arguments, count, out);
  return 0;
}

long cd_attributeinfo(object*, symbol*, long* count, patcher::CompletionAttributeInfo** out) {
  cd_records(g_cd.attributes, count, out);
  return 0;
}

// The text with its first word replaced by the name; both selection ends after the name.
long cd_replacenametext(object*, const char* name, const char* text, long, char** out, long* start,
                        long* end) {
  const char* p = text;
  while (*p && cd_blank(*p)) ++p;
  while (*p && !cd_blank(*p)) ++p;
  // What follows the first word is kept with its blank, and blanks before that word are dropped:
  // the name abs over " ab 1" gives "abs 1".
  const std::string now = std::string(name) + p;
  *out = static_cast<char*>(sysmem_newptr(now.size() + 1));
  // The extra byte copies the terminating zero. The selection set next is counted in bytes and not
  // in characters, which differ for names beyond ASCII.
  std::memcpy(*out, now.c_str(), now.size() + 1);
  *start = *end = long(std::strlen(name));
  return *end;
}

// Both classes get the same methods, so a popup that behaves differently for "message" can only be
// going by the class name.
zubclass* cd_class(const char* name) {
  zubclass* c = class_new(name, nullptr, nullptr, long(sizeof(object)), nullptr, 0);
  class_addmethod(c, zub::direct_method<&cd_tokenmode>(), "tokenmode", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&cd_query>(), "autocompletion_query", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&cd_nametextandicon>(), "getnametextandicon", ATYPE_CANT,
                  0);
  class_addmethod(c, zub::direct_method<&cd_description>(), "getdescription", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&cd_argumentinfo>(), "getargumentinfo", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&cd_attributeinfo>(), "getattributeinfo", ATYPE_CANT, 0);
  class_addmethod(c, zub::direct_method<&cd_replacenametext>(), "replacenametext", ATYPE_CANT, 0);
  return c;
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_completion_standalone);
    if (!platform::display_exists()) GTEST_SKIP() << "needs an X display";
    // The kernel has to be up before the first class is made. The two statics below are then built
    // once and reused by the later tests in the process.
    init_kernel();
    static zubclass* plain = cd_class("completion_query_double");
    static zubclass* message = cd_class("message");
    plainClass_ = plain;
    messageClass_ = message;
    g_cd = CompletionDouble{};
    g_cd.names = {"abs", "abc", "accum", "append", "metro", "mtof"};
    ui::AutoCompletionComponent::forgetProcessState();
    ui::completion_winners_forget();
    window_ = std::make_unique<juce::Component>("completion test window");
    window_->setBounds(100, 100, 400, 200);
    editor_ = std::make_unique<juce::TextEditor>();
    editor_->setBounds(20, 20, 200, 20);
    editor_->setMultiLine(true, false);
    window_->addAndMakeVisible(*editor_);
    window_->addToDesktop(0);
    window_->setVisible(true);
    // The popup is placed by the editor's position on the screen, so the window has to be showing
    // before a test begins.
    run_until([&] { return window_->isShowing(); }, 3000);
    query_ = static_cast<object*>(object_alloc(plain));
  }
  void TearDown() override {
    // A skipped SetUp stopped before the window and the query object were made.
    if (IsSkipped()) return;
    // The popup holds a reference to the editor and uses the query object, and the editor is a
    // child of the window, so they go in this order.
    popup_.reset();
    editor_.reset();
    window_.reset();
    if (query_) object_free(query_);
  }

  // A new popup, as a new edit of an empty box makes it.
  ui::AutoCompletionComponent& popup(object* query = nullptr) {
    // The old popup goes before the text is cleared, so it can't react to the change, and the new
    // one starts on an empty editor.
    popup_.reset();
    editor_->setText({}, false);
    popup_ = std::make_unique<ui::AutoCompletionComponent>(*editor_, query ? query : query_, 2.0);
    return *popup_;
  }
  static void pump() { run_slice(30); }
  // Typing as the box's editor does it: the editor inserts, then the popup hears of the key;
  // the editor's change notice comes from the message loop.
  void type(const std::string& text) {
    // The text is split into characters and not bytes, so a letter beyond ASCII is one key press.
    for (juce::juce_wchar c : juce::String::fromUTF8(text.c_str())) {
      editor_->insertTextAtCaret(juce::String::charToString(c));
      popup_->notifyKeyPressed(juce::KeyPress(int(c), 0, c));
      pump();
    }
  }
  // A key as the box's editor hands it on: Up, Down and Tab go to the popup instead of the
  // editor while the list shows.
  void key(int code, juce::ModifierKeys mods = {}) {
    const juce::KeyPress k(code, mods, 0);
    const bool toPopup = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey ||
                         code == juce::KeyPress::tabKey;
    // The other keys go to both, the editor first, so that the popup finds the text already
    // changed when it hears of them.
    if (!(toPopup && popup_->listBoxVisible())) editor_->keyPressed(k);
    popup_->notifyKeyPressed(k);
    pump();
  }
  // Sets the text with the caret after the given characters, and completes.
  void at(const std::string& text, int caret) {
    // Setting the text with false sends no change notice, so the completion has to be asked for
    // directly.
    editor_->setText(juce::String::fromUTF8(text.c_str()), false);
    editor_->setCaretPosition(caret);
    popup_->tryToComplete(false);
    pump();
  }
  std::string text() const { return editor_->getText().toStdString(); }
  juce::Range<int> highlight() const { return editor_->getHighlightedRegion(); }
  // Sections are identified by pointer. gensym gives the same symbol for the same name, so the
  // name is enough to find the section again.
  static void* section(const char* name) { return gensym(name); }
  std::pair<std::string, std::string> row(const char* sectionName, int r) {
    juce::Image icon;
    juce::String name, detail;
    popup_->getSectionItem(section(sectionName), r, icon, nullptr, name, detail);
    return {name.toStdString(), detail.toStdString()};
  }
  // A single click made up only to fill the parameter of sectionItemClicked; its position is
  // always the origin.
  juce::MouseEvent click() const {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, window_.get(), window_.get(), juce::Time(), {},
                            juce::Time(), 1, false);
  }
  juce::Rectangle<int> contentSize() const {
    return popup_->getContentComponent() ? popup_->getContentComponent()->getLocalBounds()
                                         : juce::Rectangle<int>();
  }
  void useAttributes() {
    // The last number decides the wording of the row: 0 makes "(int, required)", 1 makes plain
    // "(symbol)".
    g_cd.arguments = {{gensym("interval"), "interval", "int", nullptr, "How often.", 0},
                      {gensym("units"), "units", "symbol", nullptr, "In what.", 1}};
    // The last number is how many values the attribute takes: 1 shows as "(int)", 4 as "(4
    // floats)". The label TEXT_HERE is left out of its row. Two of the three names begin with
    // "lo", which the prefix test counts on.
    g_cd.attributes = {{gensym("active"), "int", "On or off.", "Turns on", 0, 1},
                       {gensym("loop"), "int", "Loops.", "TEXT_HERE", 0, 1},
                       {gensym("lowpoint"), "float", "Four points.", nullptr, 0, 4}};
  }

  // Declared before the components, so the toolkit is constructed before them and destroyed after
  // them.
  juce::ScopedJuceInitialiser_GUI toolkit_;
  zubclass* plainClass_ = nullptr;
  zubclass* messageClass_ = nullptr;
  std::unique_ptr<juce::Component> window_;
  std::unique_ptr<juce::TextEditor> editor_;
  std::unique_ptr<ui::AutoCompletionComponent> popup_;
  object* query_ = nullptr;
};

// Two characters ask with mode 0 and then mode 1, three characters end with mode 2. The popup
// picks the mode, as the double only records it.
TEST_F(Completion, ShortWordsAskTheSecondQueryByNameLongerOnesByDescription) {
  popup();
  type("ab");
  ASSERT_GE(g_cd.queries.size(), 2u);
  EXPECT_EQ(g_cd.queries.front(), (std::pair<std::string, long>{"a", 0}));
  EXPECT_EQ(g_cd.queries.back(), (std::pair<std::string, long>{"ab", 1}));
  // Collapses the highlight that the inline completion left, before the text is replaced.
  editor_->setHighlightedRegion({2, 2});
  editor_->setText("abc", false);
  editor_->setCaretPosition(3);
  popup_->tryToComplete(false);
  EXPECT_EQ(g_cd.queries.back(), (std::pair<std::string, long>{"abc", 2}));
}

TEST_F(Completion, TheBestNameIsWrittenInHighlightedAndTabAcceptsIt) {
  popup();
  type("ab");
  EXPECT_TRUE(popup_->listBoxVisible());
  EXPECT_TRUE(popup_->isOnDesktop());
  EXPECT_EQ(text(), "abs");
  // The two typed characters stay plain; only the added s, from 2 to 3, is highlighted, so the
  // next key would type over it.
  EXPECT_EQ(highlight(), juce::Range<int>(2, 3));
  // The window sits below the editor, the editor's bottom margin further down.
  const juce::Point<int> below = editor_->getScreenPosition() + juce::Point<int>(0, 20 + 2);
  // The offset is the editor's height of 20 plus the 2.0 that popup() gives the constructor.
  EXPECT_EQ(popup_->getScreenPosition(), below);
  key(juce::KeyPress::tabKey);
  EXPECT_EQ(text(), "abs");
  EXPECT_TRUE(highlight().isEmpty());
  EXPECT_EQ(editor_->getCaretPosition(), 3);
}

TEST_F(Completion, ANameNotLongerThanTheTokenInsertsNothingButIsSelected) {
  // The exact match is returned second, yet it has to end up in row 0 and selected.
  g_cd.names = {"abc", "ab"};
  popup();
  type("ab");
  EXPECT_EQ(text(), "ab");
  EXPECT_TRUE(highlight().isEmpty());
  ASSERT_NE(popup_->getListBox(), nullptr);
  EXPECT_EQ(popup_->getListBox()->getSelectedRow(), 0);
  EXPECT_EQ(row("text_completion", 0).first, "ab");
  EXPECT_EQ(row("text_completion", 0).second, "- does a thing");
}

// Backspace removes just the highlighted s. If the popup completed again at once, the s would come
// straight back and could not be deleted.
TEST_F(Completion, AfterBackspaceTheNextChangeInsertsNothing) {
  popup();
  type("ab");
  ASSERT_EQ(text(), "abs");
  key(juce::KeyPress::backspaceKey);
  EXPECT_EQ(text(), "ab");
  type("c");
  EXPECT_EQ(text(), "abc");
  // Typing on completes again.
  editor_->setText("a", false);
  editor_->setCaretPosition(1);
  type("p");
  EXPECT_EQ(text(), "append");
}

TEST_F(Completion, DownAndUpStepThroughTheNamesAndEscapeCloses) {
  // Set before typing, because the double builds its history table when it is asked. Without it
  // abs would lead, as in the tests above.
  g_cd.history = {{"abc", 4}};
  popup();
  type("ab");
  // The recently typed name leads.
  EXPECT_EQ(text(), "abc");
  key(juce::KeyPress::downKey);
  EXPECT_EQ(text(), "abs");
  key(juce::KeyPress::upKey);
  EXPECT_EQ(text(), "abc");
  key(juce::KeyPress::escapeKey);
  EXPECT_FALSE(popup_->listBoxVisible());
  EXPECT_FALSE(popup_->isOnDesktop());
}

TEST_F(Completion, AChosenAttributeReplacesTheTypedOne) {
  useAttributes();
  struct Case {
    std::string text;
    int caret;
    std::string result;
    int caretAfter;
  } cases[] = {{"x @lo 1", 5, "x @loop 1", 7}, {"x @a 1 @lo 2", 10, "x @a 1 @loop 2", 12}};
  for (const Case& c : cases) {
    popup();
    at(c.text, c.caret);
    ASSERT_EQ(popup_->getTokenMode(), 2) << c.text;
    ASSERT_TRUE(popup_->listBoxVisible()) << c.text;
    // The rows are the attributes the typed prefix begins; the header counts all of them.
    EXPECT_EQ(popup_->getNumRowsForSection(section("attributes")), 2) << c.text;
    EXPECT_EQ(popup_->getSectionHeaderName(section("attributes")), "x Attributes (3)");
    EXPECT_FALSE(popup_->isSectionOpen(section("arguments")));
    // The first Down chooses the first matching row, loop, and that alone writes it into the text.
    key(juce::KeyPress::downKey);
    EXPECT_EQ(text(), c.result);
    EXPECT_EQ(editor_->getCaretPosition(), c.caretAfter) << c.text;
    EXPECT_TRUE(highlight().isEmpty());
  }
}

std::vector<std::string> g_cd_descriptions;
void cd_settext(juce::Component*, const char* text) { g_cd_descriptions.emplace_back(text); }

TEST_F(Completion, AnAttributeChosenWithoutAtGoesAtTheEnd) {
  useAttributes();
  g_cd_descriptions.clear();
  // The guard restores the service when the test ends, so later tests don't write into this list.
  HookGuard described(ui::completion_services().description_settext, &cd_settext);
  popup();
  at("x 1", 3);
  ASSERT_EQ(popup_->getTokenMode(), 1);
  // In mode 1 the arguments are open and the attributes closed, the reverse of mode 2 in the test
  // above.
  EXPECT_TRUE(popup_->isSectionOpen(section("arguments")));
  EXPECT_FALSE(popup_->isSectionOpen(section("attributes")));
  EXPECT_TRUE(popup_->getContent()->showsDescription());
  popup_->sectionItemClicked(section("attributes"), 1, click());
  // There is no typed "@" to replace, so the name is added after a blank; the caret ends at 9, the
  // length of the whole text.
  EXPECT_EQ(text(), "x 1 @loop");
  EXPECT_EQ(editor_->getCaretPosition(), 9);
  // The description area tells of the attribute chosen, then of an argument.
  popup_->sectionItemClicked(section("arguments"), 0, click());
  EXPECT_EQ(g_cd_descriptions, (std::vector<std::string>{"Loops.", "How often."}));
}

TEST_F(Completion, ArgumentAndAttributeRows) {
  useAttributes();
  popup();
  at("x 1", 3);
  EXPECT_EQ(popup_->getSectionHeaderName(section("arguments")), "x Arguments (2)");
  EXPECT_EQ(row("arguments", 0),
            (std::pair<std::string, std::string>{"interval", "(int, required)"}));
  EXPECT_EQ(row("arguments", 1), (std::pair<std::string, std::string>{"units", "(symbol)"}));
  EXPECT_EQ(row("attributes", 0),
            (std::pair<std::string, std::string>{"@active", "(int) - Turns on"}));
  EXPECT_EQ(row("attributes", 1), (std::pair<std::string, std::string>{"@loop", "(int)"}));
  EXPECT_EQ(row("attributes", 2), (std::pair<std::string, std::string>{"@lowpoint", "(4 floats)"}));
  // A class without information closes the list.
  g_cd.arguments.clear();
  g_cd.attributes.clear();
  at("y 1", 3);
  EXPECT_FALSE(popup_->listBoxVisible());
}

TEST_F(Completion, TheFirstListIsSizedFromItsRowsLaterOnesKeepTheLastSize) {
  popup();
  type("a");
  // Four of the six names begin with "a", yet the list is seven rows of 20 high, so the height
  // counts more than the names.
  EXPECT_EQ(contentSize(), juce::Rectangle<int>(0, 0, 350, 7 * 20));
  // Now 24 names match, but the size kept from the first list still holds.
  for (int i = 0; i < 20; ++i) g_cd.names.push_back("al" + std::to_string(i));
  popup();
  type("a");
  EXPECT_EQ(contentSize(), juce::Rectangle<int>(0, 0, 350, 7 * 20));
  // The user's size holds for the lists after.
  popup_->setContentComponentSize(420, 260);
  popup();
  type("a");
  EXPECT_EQ(contentSize(), juce::Rectangle<int>(0, 0, 420, 260));
  // A long list in a new run is 10 rows high at most.
  ui::AutoCompletionComponent::forgetProcessState();
  popup();
  type("a");
  EXPECT_EQ(contentSize(), juce::Rectangle<int>(0, 0, 350, 10 * 20));
}

TEST_F(Completion, ASectionClosedByTheUserStaysClosed) {
  useAttributes();
  popup();
  at("x 1", 3);
  // Mode 1 starts with arguments open and attributes closed, so one toggle each reverses both. The
  // new popup must show the reversed states, though its own text is empty.
  popup_->getListBox()->toggleHeaderOpen(section("attributes"));
  popup_->getListBox()->toggleHeaderOpen(section("arguments"));
  popup();
  EXPECT_FALSE(popup_->isSectionOpen(section("arguments")));
  EXPECT_TRUE(popup_->isSectionOpen(section("attributes")));
}

TEST_F(Completion, AMessageQueryHasOneSectionInNameMode) {
  auto* message = static_cast<object*>(object_alloc(messageClass_));
  popup(message);
  EXPECT_EQ(popup_->getNumSections(), 1);
  popup();
  EXPECT_EQ(popup_->getNumSections(), 2);
  popup_.reset();
  // The popup made on this object was replaced earlier, so nothing uses it when it is freed.
  object_free(message);
}

TEST_F(Completion, MovingTheWindowOrTheEditorClosesTheListResizingDoesNot) {
  popup();
  type("a");
  ASSERT_TRUE(popup_->listBoxVisible());
  window_->setSize(500, 260);
  pump();
  EXPECT_TRUE(popup_->listBoxVisible());
  window_->setTopLeftPosition(130, 120);
  pump();
  EXPECT_FALSE(popup_->listBoxVisible());
  type("b");
  ASSERT_TRUE(popup_->listBoxVisible());
  // Checked without running the message loop: the list has to close within the move itself.
  editor_->setTopLeftPosition(30, 20);
  EXPECT_FALSE(popup_->listBoxVisible());
  // The close button closes it too.
  type("s");
  ASSERT_TRUE(popup_->listBoxVisible());
  // triggerClick only posts the click, so the message loop has to run before the list can be
  // closed.
  popup_->getCloseButton().triggerClick();
  pump();
  EXPECT_FALSE(popup_->listBoxVisible());
}

TEST_F(Completion, NamesBeyondAsciiCompleteWithTheRightHighlight) {
  g_cd.names = {"\xc3\xa9metteur", "\xc3\xa9t\xc3\xa9"};
  popup();
  type("\xc3\xa9");
  EXPECT_EQ(text(), "\xc3\xa9metteur");
  // Ranges count characters: the name has eight of them in nine bytes, and the one typed stays
  // outside the highlight.
  EXPECT_EQ(highlight(), juce::Range<int>(1, 8));
  type("t");
  EXPECT_EQ(text(), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(highlight(), juce::Range<int>(2, 3));
}

// ---- Through a box's text editing ----

// A box with a text field whose object offers completion: its answer is the query double.
struct t_completionbox {
  // The box comes first in the struct, so a pointer to the object is also a pointer to its box.
  t_jbox b;
};
zubclass* g_cbox_class = nullptr;
object* g_cbox_query = nullptr;
int g_cbox_enter = 0;

void* cbox_new(symbol*, long argc, atom* argv) {
  auto* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  // Without a dictionary there is nothing to build the box from, so it gives up before allocating.
  if (!d) return nullptr;
  auto* x = static_cast<t_completionbox*>(object_alloc(g_cbox_class));
  if (!x) return nullptr;
  jbox_new(&x->b, JBOX_TEXTFIELD | JBOX_FONTATTR, argc, argv);
  attr_dictionary_process(x, d);
  // Comes last, once the attributes of the dictionary are in place, so the box is complete when it
  // is declared ready.
  jbox_ready(&x->b);
  return x;
}
void cbox_free(t_completionbox* x) {
  jbox_free(&x->b);
}
// Each box gets the same query object. The fixture keeps ownership and frees it in TearDown.
long cbox_autocompletion(t_completionbox*, object** slot) {
  *slot = g_cbox_query;
  return 0;
}
long cbox_enter(t_completionbox*) {
  return ++g_cbox_enter;
}

bool cbox_completion_on() {
  return true;
}

class CompletionInABox : public ViewTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_completion_standalone);
    if (!platform::display_exists()) GTEST_SKIP() << "needs an X display";
    ViewTest::SetUp();
    // The class stays registered for the whole process, so it is made only in the first test that
    // gets here.
    if (!g_cbox_class) {
      zubclass* c =
          class_new("completionbox", zub::to_method(&cbox_new), zub::to_method(&cbox_free),
                    long(sizeof(t_completionbox)), nullptr, ATYPE_GIMME, 0);
      // Makes the class take its arguments as a dictionary, which cbox_new depends on.
      c->flags |= CLASSFLAG_NEWDICTIONARY;
      jbox_initclass(c, JBOX_TEXTFIELD | JBOX_FONTATTR);
      zub::add_direct<&cbox_autocompletion>(c, "autocompletion");
      zub::add_direct<&cbox_enter>(c, "enter");
      class_register(gensym("box"), c);
      g_cbox_class = c;
    }
    static zubclass* query = cd_class("completion_query_double");
    g_cbox_query = static_cast<object*>(object_alloc(query));
    g_cd = CompletionDouble{};
    g_cd.names = {"abs", "abc", "metro"};
    g_cbox_enter = 0;
    ui::AutoCompletionComponent::forgetProcessState();
    // The test changes this switch, so the old value is saved here and put back in TearDown.
    saved_switch_ = patcher::accessor_services().autocompletion;
    jpatchercontroller_install();
    ui::install_patchercomponent();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    // The base tears down its part while the query object is still alive; only then is that object
    // freed.
    ViewTest::TearDown();
    patcher::accessor_services().autocompletion = saved_switch_;
    object_free(g_cbox_query);
    g_cbox_query = nullptr;
  }

  // Gives null as soon as one step fails, so the caller has a single pointer to check. The patcher
  // is kept in p_ because the test looks up the box again after the edit.
  ui::BoxComponent* open() {
    p_ = patcher_from(R"({"locked": 1, "boxes": [ {"box": {"zubclass": "completionbox",
        "id": "obj-1", "text": "", "patching_rect": [40, 40, 120, 20]}} ], "lines": [ ]})");
    if (!p_) return nullptr;
    t_patcherview* v = make_view(p_);
    auto* pc = v ? dynamic_cast<ui::PatcherComponent*>(v->v_patchercomponent) : nullptr;
    if (!pc) return nullptr;
    pc->juce::Component::setBounds(0, 0, 400, 300);
    run_queue();
    return pc->boxComponentOf(jpatcher_getboxfromid(p_, gensym("obj-1")));
  }
  // Carries the character as text as well as key code, since the editor inserts the text
  // character.
  static juce::KeyPress ch(char c) { return juce::KeyPress(c, 0, juce::juce_wchar(c)); }

  juce::ScopedJuceInitialiser_GUI toolkit_;
  bool (*saved_switch_)() = nullptr;
  t_jpatcher* p_ = nullptr;
};

TEST_F(CompletionInABox, TheBoxEditorFeedsThePopupAndItsTextIsCommitted) {
  // With completion off the edit has no popup.
  patcher::accessor_services().autocompletion = nullptr;
  ui::BoxComponent* bc = open();
  ASSERT_NE(bc, nullptr);
  ASSERT_EQ(bc->beginEdit(nullptr), 1);
  EXPECT_EQ(bc->getTextfieldComponent()->completion(), nullptr);
  bc->endEdit();

  patcher::accessor_services().autocompletion = &cbox_completion_on;
  ASSERT_EQ(bc->beginEdit(nullptr), 1);
  ui::TextfieldTextEditor* ed = bc->getTextfieldComponent()->editor();
  ui::AutoCompletionComponent* popup = bc->getTextfieldComponent()->completion();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(ed->keyPressed(ch('a')));
  EXPECT_TRUE(ed->keyPressed(ch('b')));
  // The completion comes from a change notice in the message loop, so the text is waited for
  // instead of read at once.
  run_until([&] { return ed->getText() == "abs"; }, 2000);
  EXPECT_EQ(ed->getText(), "abs");
  EXPECT_EQ(ed->getHighlightedRegion(), juce::Range<int>(2, 3));
  EXPECT_TRUE(popup->listBoxVisible());
  // Down goes to the list instead of the editor; Tab accepts without ending the edit.
  EXPECT_TRUE(ed->keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
  EXPECT_EQ(ed->getText(), "abc");
  EXPECT_TRUE(ed->keyPressed(juce::KeyPress(juce::KeyPress::tabKey)));
  EXPECT_TRUE(bc->isEditing());
  EXPECT_EQ(ed->getCaretPosition(), 3);
  // A space is always typed.
  EXPECT_FALSE(ed->spaceInserted());
  EXPECT_TRUE(ed->keyPressed(ch('1')));
  // The end of the edit deletes the popup; the box has the completed text.
  bc->endEdit();
  run_queue();
  EXPECT_FALSE(bc->isEditing());
  EXPECT_EQ(bc->getTextfieldComponent()->completion(), nullptr);
  // The counter has run since SetUp and so spans both edits, yet only one enter is expected.
  EXPECT_EQ(g_cbox_enter, 1);
  object* tf = jbox_get_textfield(jpatcher_getboxfromid(p_, gensym("obj-1")));
  // Read from the box's text field and not from the editor, to show that the completed text and
  // the typed 1 were committed.
  const char* now = tf ? static_cast<const char*>(object_method(tf, gensym("getptr"))) : nullptr;
  EXPECT_STREQ(now ? now : "", "abc1");
}

}  // namespace
}  // namespace zub::test
