// Editing a patcher in its patcher component with the keyboard: typing into boxes (the in-box
// text editor, its commit through the editing controller and the undo stack), the canvas keys
// (selecting, nudging, deleting), the edit menu (duplicate, select all, undo) and the
// controller's settings they use. Keys go in through the toolkit's key entry points.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/attrtyped.h"
#include "kernel/runtime/callunit.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"
#include "patcher/accessors.h"
#include "patcher/box.h"
#include "patcher/boxcreate.h"
#include "kernel/containers/attrargs.h"
#include "kernel/runtime/class.h"
#include "patcher/boxgeom.h"
#include "patcher/patcherops.h"
#include "patcher/patchline.h"
#include "patcher/records.h"
#include "patcher/services.h"
#include "patcher/textfield.h"
#include "patcher/undocontroller.h"
#include "tests/ui/ui_fixture.h"
#include "ui/boxcomponent/textfieldcomponent.h"
#include "ui/cordcomponent/patchlinecomponent.h"
#include "ui/patchercomponent/patchercomponent.h"
#include "ui/popups/jclue.h"

namespace zub::test {
namespace {

using ui::BoxComponent;
using ui::PatcherComponent;


// A box with a text field that counts what the editor tells it and swallows the key "q".
struct t_keystextbox {
  // The box is the first member, so one address serves as the t_keystextbox, the t_jbox and the
  // object handed to the kernel. Put new fields after it.
  t_jbox b;
};
struct KeysTextboxLog {
  // One counter per message or filter call. The counters are global rather than per box, so a test
  // that reads them has to reset them first.
  int enter = 0, entertext = 0, menu = 0, filtered = 0;
};
KeysTextboxLog g_ktb;
// Null until ensure_keystextbox has run, and then kept for the rest of the process. ktb_new
// allocates from it, so the class must be registered before a patcher names it.
zubclass* g_ktb_class = nullptr;
constexpr long kKtbFlags = JBOX_TEXTFIELD | JBOX_FONTATTR;

// Builds the box from the dictionary in its arguments and gives up with null when there is none or
// the allocation fails. The order matters: jbox_new sets up the box part, the dictionary's
// attributes are applied to it, and jbox_ready closes the construction.
void* ktb_new(symbol*, long argc, atom* argv) {
  dictionary* d = static_cast<dictionary*>(object_dictionaryarg(argc, argv));
  if (!d) return nullptr;
  auto* x = static_cast<t_keystextbox*>(object_alloc(g_ktb_class));
  if (!x) return nullptr;
  jbox_new(&x->b, kKtbFlags, argc, argv);
  attr_dictionary_process(x, d);
  jbox_ready(&x->b);
  return x;
}
void ktb_free(t_keystextbox* x) { jbox_free(&x->b); }
// Runs for a key on its way to the editor: 0 swallows the key, 1 lets it be typed. The count goes
// up before the decision, so a swallowed key is counted as well.
long ktb_keyfilter(t_keystextbox*, void*, long* key, long*, long* ch) {
  ++g_ktb.filtered;
  // The conditional binds looser than ||, so this reads as (either one is 'q') ? 0 : 1. Both
  // pointers are tested before they are read, and a key given only as a code or only as a
  // character is caught too.
  return (ch && *ch == 'q') || (key && *key == 'q') ? 0 : 1;
}
long ktb_enter(t_keystextbox*) { return ++g_ktb.enter; }
long ktb_entertext(t_keystextbox*) { return ++g_ktb.entertext; }
long ktb_menu(t_keystextbox*) { return ++g_ktb.menu; }

// May be called by any number of tests: the class pointer outlives a test, and a second call
// returns before it could register the same name twice.
void ensure_keystextbox() {
  if (g_ktb_class) return;
  zubclass* c = class_new("keystextbox", zub::to_method(&ktb_new), zub::to_method(&ktb_free),
                          long(sizeof(t_keystextbox)), nullptr, ATYPE_GIMME, 0);
  // Matches ktb_new, which expects its arguments to carry a dictionary.
  c->flags |= CLASSFLAG_NEWDICTIONARY;
  jbox_initclass(c, kKtbFlags);
  zub::add_direct<&ktb_keyfilter>(c, "keyfilter");
  zub::add_direct<&ktb_enter>(c, "enter");
  zub::add_direct<&ktb_entertext>(c, "entertext");
  zub::add_direct<&ktb_menu>(c, "textchangedfrommenu");
  // Registered under "box", the namespace for classes that can stand in a patcher, so that a
  // "zubclass" entry in the test's JSON can name it.
  class_register(gensym("box"), c);
  g_ktb_class = c;
}

class PatcherEditing : public ViewTest {
 protected:
  // Stands in for the application's preferences: "autofixwidth" reads as 1 and every other name as
  // 0, so results don't depend on settings stored on the machine.
  static long prefs(const char* name) {
    return std::strcmp(name, "autofixwidth") == 0 ? 1 : 0;
  }
  // The preference hook and the editing services are process-wide, so both are saved before
  // anything here replaces them. The services are copied ahead of jpatchercontroller_install,
  // which makes the copy the state from before this fixture.
  void SetUp() override {
    ViewTest::SetUp();
    saved_prefs_ = app_services().preference_long;
    app_services().preference_long = &prefs;
    saved_ = zub::patcher::editing_services();
    jpatchercontroller_install();
    ui::install_patchercomponent();
    ui::view_parts().frame_new = service_defaults<ui::ViewParts>().frame_new;
  }
  // The base class tears down first, while the hooks set in SetUp are still in place. The saved
  // services and preference hook go back afterwards, so the next test starts from the state this
  // one found.
  void TearDown() override {
    ViewTest::TearDown();
    zub::patcher::editing_services() = saved_;
    app_services().preference_long = saved_prefs_;
  }

  // An unlocked (or locked) patcher of the boxes (and cords) with its view's patcher component.
  PatcherComponent* open(const std::string& boxes, const std::string& lines = "",
                         bool locked = false) {
    // Both arguments are bare comma-separated lists of JSON objects, since the brackets are added
    // here; an empty string gives an empty array. The grid of 15 is the distance the nudging test
    // expects for a grid step.
    p_ = patcher_from(std::string(R"({"locked": )") + (locked ? "1" : "0") +
                      R"(, "gridsize": [15, 15], "boxes": [)" + boxes + R"(], "lines": [)" +
                      lines + "]}");
    if (!p_) return nullptr;
    v_ = make_view(p_);
    // Null when there is no view or its component is of another type. Tests assert on the result
    // before they go on, because the helpers below use p_ and v_ unchecked.
    auto* pc = v_ ? dynamic_cast<PatcherComponent*>(v_->v_patchercomponent) : nullptr;
    // The qualified name selects the toolkit's own setBounds(x, y, w, h) even where
    // PatcherComponent has members of that name.
    if (pc) pc->juce::Component::setBounds(0, 0, 800, 600);
    // Lets work queued while opening finish, so that a test starts from a settled view.
    run_queue();
    return pc;
  }
  // Reads the controller from p_ at the time of the call, so it can be used only after open() has
  // succeeded.
  t_jpatchercontroller* ctl() { return reinterpret_cast<t_jpatchercontroller*>(p_->p_controller); }
  // Looks the box up by id anew on each call. After a commit, an undo or a redo, use this again
  // instead of a pointer taken earlier.
  t_jbox* box(const char* id) { return jpatcher_getboxfromid(p_, gensym(id)); }
  // A missing box, a box without a text field and a null text all come back as "". A test that
  // expects empty text should therefore check separately that the box exists.
  static std::string text_of(t_jbox* b) {
    object* tf = b ? jbox_get_textfield(b) : nullptr;
    const char* t = tf ? static_cast<const char*>(object_method(tf, gensym("getptr"))) : nullptr;
    return t ? t : "";
  }
  static t_rect rect_of(t_jbox* b) {
    t_rect r{};
    jbox_get_patching_rect(b, &r);
    return r;
  }
  // Sends the key to the canvas content, as opposed to type(), which sends it to a box's open
  // editor. The result tells whether the canvas handled it.
  bool key(PatcherComponent* pc, const juce::KeyPress& k) {
    return pc->getContent()->keyPressed(k);
  }
  // Fills in both the key code and the text character, because a text editor inserts the character
  // while shortcuts are matched by the code.
  static juce::KeyPress ch(char c, int mods = 0) { return juce::KeyPress(c, mods, juce::juce_wchar(c)); }
  // Needs an edit in progress, as the editor is used without a check. Text goes in one byte per
  // key press, so this suits ASCII only.
  static void type(BoxComponent* bc, const std::string& text) {
    for (char c : text) bc->getTextfieldComponent()->editor()->keyPressed(ch(c));
  }
  // A command of the view, as the menus send it.
  void command(const char* name) {
    atom rv;
    object_method_typed(v_, gensym(name), 0, nullptr, &rv);
    run_queue();
  }
  // Reduces the controller's answer to 0 or 1. It says whether there is something to undo, not how
  // many steps; tests show that there was a single step by undoing once and reading 0.
  long undoable() { return jpatchercontroller_canundo(ctl()) ? 1 : 0; }
  std::string topundo() {
    const char* n = jpatchercontroller_topundoname(ctl());
    return n ? n : "";
  }
  // Counts by walking the patcher's own list, so the number reflects the patcher and not the
  // components drawn for it.
  long boxcount() {
    long n = 0;
    for (object* o = jpatcher_get_firstobject(p_); o; o = jbox_get_nextobject(reinterpret_cast<t_jbox*>(o))) ++n;
    return n;
  }
  long linecount() {
    long n = 0;
    for (object* l = jpatcher_get_firstline(p_); l;
         l = reinterpret_cast<object*>(jpatchline_get_nextline(reinterpret_cast<t_jpatchline*>(l))))
      ++n;
    return n;
  }

  // Built with the fixture object and destroyed with it, so the toolkit is up throughout SetUp,
  // the test body and TearDown.
  juce::ScopedJuceInitialiser_GUI toolkit_;
  zub::patcher::EditingServices saved_{};
  long (*saved_prefs_)(const char*) = nullptr;
  t_jpatcher* p_ = nullptr;
  t_patcherview* v_ = nullptr;
};

constexpr const char* kObjBox =
    R"({"box": {"zubclass": "newobj", "id": "obj-1", "text": "t b", "patching_rect": [40, 40, 60, 22]}})";

// Covers both ends of the same path: an edit closed without a change must leave the undo stack
// empty, while a real change must leave one step, however many keys were typed.
TEST_F(PatcherEditing, TypingIntoAnObjectBoxCommitsOneUndoableTextEntry) {
  PatcherComponent* pc = open(kObjBox);
  ASSERT_NE(pc, nullptr);
  BoxComponent* bc = pc->boxComponentOf(box("obj-1"));
  ASSERT_NE(bc, nullptr);
  EXPECT_EQ(undoable(), 0);

  // An edit that changes nothing opens no transaction.
  ASSERT_EQ(bc->beginEdit(nullptr), 1);
  EXPECT_TRUE(bc->isEditing());
  EXPECT_EQ(pc->getCurrentEditBox(), bc);
  bc->getTextfieldComponent()->editor()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
  run_queue();
  EXPECT_EQ(pc->getCurrentEditBox(), nullptr);
  EXPECT_EQ(undoable(), 0);

  // Typing, then Shift+Return: an object box commits as with Return and is selected again.
  bc = pc->boxComponentOf(box("obj-1"));
  ASSERT_EQ(bc->beginEdit(nullptr), 1);
  // The text "t b" has three characters, so position 100 stands for its end, and typing " b" gives
  // "t b b".
  bc->setTextCaretPosition(100);
  type(bc, " b");
  EXPECT_EQ(bc->getTextfieldComponent()->editor()->getText(), "t b b");
  bc->getTextfieldComponent()->editor()->keyPressed(
      juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
  run_queue();
  // The box is fetched by id once the queue has run, not reached through bc, which dates from
  // before the commit.
  t_jbox* now = box("obj-1");
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(text_of(now), "t b b");
  EXPECT_EQ(pc->getCurrentEditBox(), nullptr);
  EXPECT_EQ(pc->selectedBoxSet().size(), 1);
  EXPECT_EQ(undoable(), 1);

  // One undo restores the old text.
  command("undo");
  EXPECT_EQ(text_of(box("obj-1")), "t b");
  EXPECT_EQ(undoable(), 0);
  // The view answers the enabled state of a menu command through "updatecommand". After the one
  // undo there is nothing left, so the answer is 0.
  EXPECT_EQ(long(object_method(v_, gensym("updatecommand"), gensym("undo"))), 0);
}

// A box made empty by a double-click on the canvas keeps what is typed into it, at a width
// that shows the text on one line.
TEST_F(PatcherEditing, ABoxMadeOnTheCanvasKeepsWhatIsTypedIntoIt) {
  PatcherComponent* pc = open("");
  ASSERT_NE(pc, nullptr);
  // The new box is already in edit mode when this returns, which is why typing starts below
  // without a beginEdit.
  t_jbox* made = ui::patcherview_newobjectbox(v_, t_pt{240, 120});
  ASSERT_NE(made, nullptr);
  BoxComponent* bc = pc->boxComponentOf(made);
  ASSERT_NE(bc, nullptr);
  ASSERT_TRUE(bc->isEditing());
  type(bc, "t b b b b");
  bc->getTextfieldComponent()->editor()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
  run_queue();
  ASSERT_EQ(boxcount(), 1);
  // The box count of 1 was asserted just before, so the first object must be the typed box. It is
  // read from the patcher again because made was obtained before the commit.
  auto* now = reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(p_));
  EXPECT_EQ(text_of(now), "t b b b b");
  EXPECT_NE(jbox_get_object(now), nullptr) << "the typed object exists";
  const t_rect r = rect_of(now);
  EXPECT_DOUBLE_EQ(r.x, 240);
  EXPECT_DOUBLE_EQ(r.y, 120);
  // The exact size depends on the font, so only bounds are checked: wider than 40 for nine
  // characters, and lower than 30, which leaves no room for a second line.
  EXPECT_GT(r.width, 40.0) << "wide enough for its text on one line";
  EXPECT_LT(r.height, 30.0) << "one line";
  EXPECT_EQ(pc->getCurrentEditBox(), nullptr);
}

// Copies pasted with the keys land 15 units right and down of the originals, each paste one
// undo step.
TEST_F(PatcherEditing, PastedCopiesLandFifteenUnitsOffTheOriginals) {
  PatcherComponent* pc = open(kObjBox);
  ASSERT_NE(pc, nullptr);
  pc->selectedBoxSet().addToSelection(pc->boxComponentOf(box("obj-1")));
  pc->menu_copy(false);
  pc->menu_paste(false);
  run_queue();
  ASSERT_EQ(boxcount(), 2);
  EXPECT_EQ(undoable(), 1);
  t_jbox* copy = nullptr;
  // Takes the box that is not obj-1. This picks out the copy because exactly two boxes were
  // asserted above; with more, it would end on the last one in the list.
  for (object* o = jpatcher_get_firstobject(p_); o; o = jbox_get_nextobject(reinterpret_cast<t_jbox*>(o)))
    if (reinterpret_cast<t_jbox*>(o) != box("obj-1")) copy = reinterpret_cast<t_jbox*>(o);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(text_of(copy), "t b");
  const t_rect r = rect_of(copy);
  // The original stands at (40, 40), so 40 + 15 = 55 on both axes.
  EXPECT_DOUBLE_EQ(r.x, 55);
  EXPECT_DOUBLE_EQ(r.y, 55);
  command("undo");
  EXPECT_EQ(boxcount(), 1);
}

// For a comment box, Return types a line break exactly when wantsreturn and Shift differ. With
// wantsreturn 0, plain Return ends the edit and Shift+Return breaks the line; with wantsreturn 1
// the two swap.
TEST_F(PatcherEditing, ShiftReturnInvertsWantsReturnOutsideObjectBoxes) {
  ensure_comment_class();
  PatcherComponent* pc = open(
      R"({"box": {"zubclass": "comment", "id": "obj-1", "text": "note", "patching_rect": [40, 40, 100, 20]}})");
  ASSERT_NE(pc, nullptr);
  t_jbox* b = box("obj-1");
  ASSERT_NE(b, nullptr);
  object_attr_setchar(jbox_get_textfield(b), gensym("editwhenunlocked"), 1);
  BoxComponent* bc = pc->boxComponentOf(b);
  ASSERT_NE(bc, nullptr);
  const struct {
    char wantsreturn;
    bool shift;
    bool editing;  // still editing after the key
  } cases[] = {{0, false, false}, {0, true, true}, {1, false, true}, {1, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.wantsreturn) + (c.shift ? " shift" : ""));
    // Both the component and the text field are looked up on every pass, since the pass before
    // ended an edit and ran the queue.
    bc = pc->boxComponentOf(box("obj-1"));
    ASSERT_NE(bc, nullptr);
    object_attr_setchar(jbox_get_textfield(box("obj-1")), gensym("wantsreturn"), c.wantsreturn);
    ASSERT_EQ(bc->beginEdit(nullptr), 1);
    bc->getTextfieldComponent()->editor()->keyPressed(juce::KeyPress(
        juce::KeyPress::returnKey, c.shift ? juce::ModifierKeys::shiftModifier : 0, 0));
    EXPECT_EQ(bc->isEditing(), c.editing);
    // Where Return was typed as a line break the edit is still open, and it has to be closed here
    // or the next pass could not begin its own.
    if (c.editing) {
      EXPECT_TRUE(bc->getTextfieldComponent()->editor()->getText().contains("\n"));
      bc->endEdit();
    }
    run_queue();
  }
}

TEST_F(PatcherEditing, ATypedBoxGrowsButNeverPastTheWidestBox) {
  PatcherComponent* pc = open(kObjBox);
  ASSERT_NE(pc, nullptr);
  BoxComponent* bc = pc->boxComponentOf(box("obj-1"));
  ASSERT_EQ(bc->beginEdit(nullptr), 1);
  bc->setTextCaretPosition(100);
  type(bc, " bang");
  const double grown = rect_of(box("obj-1")).width;
  // At least 60, not more: the longer text may still fit the box's starting width, and the box
  // must not shrink while typing.
  EXPECT_GE(grown, 60.0);
  // Goes in as a single insertion of 400 characters, far more than fits on a line of the widest
  // box. The width has to pass the earlier one and stop at 600 or below.
  bc->insertText(std::string(400, 'x').c_str());
  const t_rect r = rect_of(box("obj-1"));
  EXPECT_TRUE(std::isfinite(r.width) && std::isfinite(r.height));
  EXPECT_GT(r.width, grown);
  EXPECT_LE(r.width, 600.0);
  bc->endEdit();
  run_queue();
}

// The height is zoom * size * scale, held between 1 and 512: 2 * 12 * 1 gives 24, a size of 0 or
// -5 gives 1, and 1e6 gives 512. A product that is not finite also gives 1, so infinity lands at
// the bottom of the range and not at 512.
TEST_F(PatcherEditing, EditFontHeightIsHeldToAUsableRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double zoom, size, scale;
    float expect;
  } cases[] = {{1, 12, 1, 12.f}, {2, 12, 1, 24.f}, {1, 0, 1, 1.f},  {1, -5, 1, 1.f},
               {1, 1e6, 1, 512.f}, {nan, 12, 1, 1.f}, {1, std::numeric_limits<double>::infinity(), 1, 1.f}};
  for (const auto& c : cases)
    EXPECT_EQ(ui::TextfieldComponent::editFontHeight(c.zoom, c.size, c.scale), c.expect)
        << c.zoom << " " << c.size;
}

// Return must be used up by opening the editor. If it were passed on as well, the text would no
// longer read "t b". Entering the edit also empties the box selection.
TEST_F(PatcherEditing, ReturnOnTheOnlySelectedBoxStartsTypingAndTabDeselects) {
  PatcherComponent* pc = open(kObjBox);
  ASSERT_NE(pc, nullptr);
  BoxComponent* bc = pc->boxComponentOf(box("obj-1"));
  pc->selectedBoxSet().addToSelection(bc);
  EXPECT_TRUE(key(pc, juce::KeyPress(juce::KeyPress::returnKey)));
  EXPECT_TRUE(bc->isEditing());
  EXPECT_EQ(pc->selectedBoxSet().size(), 0);
  EXPECT_EQ(bc->getTextfieldComponent()->editor()->getText(), "t b") << "Return typed nothing";
  bc->endEdit();
  run_queue();

  // The box is selected again through a fresh component lookup, as the edit above has ended and
  // the queue has run since bc was fetched.
  pc->selectedBoxSet().addToSelection(pc->boxComponentOf(box("obj-1")));
  EXPECT_TRUE(key(pc, juce::KeyPress(juce::KeyPress::tabKey)));
  EXPECT_EQ(pc->selectedBoxSet().size(), 0);
}

// Lists without outer brackets, ready for open(). obj-2 lies below obj-1 in the same column and
// obj-3 is to the right of obj-1, so the three don't overlap.
constexpr const char* kThreeBoxes =
    R"({"box": {"zubclass": "testbox", "id": "obj-1", "patching_rect": [40, 40, 50, 20]}},
       {"box": {"zubclass": "testbox", "id": "obj-2", "patching_rect": [40, 160, 50, 20]}},
       {"box": {"zubclass": "testbox", "id": "obj-3", "patching_rect": [240, 40, 50, 20]}})";
// Both cords end in the first inlet of obj-2 and each starts at a different box. Removing obj-2
// would take both cords along, removing obj-1 or obj-3 just one; the delete and Option-arrow tests
// rely on this.
constexpr const char* kTwoCords =
    R"({"patchline": {"source": ["obj-1", 0], "destination": ["obj-2", 0]}},
       {"patchline": {"source": ["obj-3", 0], "destination": ["obj-2", 0]}})";

TEST_F(PatcherEditing, CommandArrowsSelectBoxesAndArrowsNudgeThemAsOneUndoStep) {
  PatcherComponent* pc = open(kThreeBoxes);
  ASSERT_NE(pc, nullptr);
  // Nothing is selected yet, so Command+Right starts with the first object in the patcher's list.
  EXPECT_TRUE(key(pc, juce::KeyPress(juce::KeyPress::rightKey, juce::ModifierKeys::commandModifier, 0)));
  ASSERT_EQ(pc->selectedBoxSet().size(), 1);
  auto* first = reinterpret_cast<t_jbox*>(pc->selectedBoxSet().items()[0]->getObject());
  EXPECT_EQ(first, reinterpret_cast<t_jbox*>(jpatcher_get_firstobject(p_)));
  // Another Command key is left to the menus.
  EXPECT_FALSE(key(pc, ch('q', juce::ModifierKeys::commandModifier)));

  const t_rect start = rect_of(first);
  // The step is 15 when exactly one of Shift and grid snapping is on, and 1 otherwise. It is a
  // distance, not a jump to a grid line: a box at x 40 goes to 41 with the first case and to 26
  // with the third, and 26 is not a multiple of 15.
  const struct {
    int code;
    int mods;
    bool gridsnap;
    double dx, dy;
  } cases[] = {
      {juce::KeyPress::rightKey, 0, false, 1, 0},
      {juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, false, 0, 15},
      {juce::KeyPress::leftKey, 0, true, -15, 0},
      {juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, true, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    v_->v_gridsnap = c.gridsnap;
    const t_rect before = rect_of(first);
    EXPECT_TRUE(key(pc, juce::KeyPress(c.code, c.mods, 0)));
    const t_rect after = rect_of(first);
    EXPECT_EQ(after.x - before.x, c.dx);
    EXPECT_EQ(after.y - before.y, c.dy);
  }
  v_->v_gridsnap = 0;
  // Four key presses made four undo steps, so four undos bring the box back to where it started.
  // With one step fewer or more per key this would miss the start or reach past it.
  for (int i = 0; i < 4; ++i) jpatchercontroller_undo(ctl());
  EXPECT_EQ(rect_of(first).x, start.x);
  EXPECT_EQ(rect_of(first).y, start.y);
}

// Tells the two cases apart by the name on top of the undo stack. A cord deleted alone can still
// be undone, but under another name than "delete".
TEST_F(PatcherEditing, DeleteNamesATransactionOnlyForBoxesAndCordsTogether) {
  PatcherComponent* pc = open(kThreeBoxes, kTwoCords);
  ASSERT_NE(pc, nullptr);
  ASSERT_EQ(linecount(), 2);
  // Only a cord: removed, without a "delete" transaction of the view.
  auto* line = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p_));
  pc->selectedLineSet().addToSelection(pc->patchlineComponentOf(line));
  EXPECT_TRUE(key(pc, juce::KeyPress(juce::KeyPress::deleteKey)));
  EXPECT_EQ(linecount(), 1);
  EXPECT_EQ(undoable(), 1);
  EXPECT_NE(topundo(), "delete");
  jpatchercontroller_undo(ctl());
  run_queue();
  ASSERT_EQ(linecount(), 2);

  // A box and a cord that does not touch it: one "delete" step removes both, one undo restores.
  line = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p_));
  // Both cords end in obj-2, so the source box of the other cord is the one this cord doesn't
  // touch: if the line starts at obj-1, the choice is obj-3, and the other way round.
  t_jbox* other = jpatchline_get_box1(line) == box("obj-1") ? box("obj-3") : box("obj-1");
  pc->selectedLineSet().addToSelection(pc->patchlineComponentOf(line));
  pc->selectedBoxSet().addToSelection(pc->boxComponentOf(other));
  EXPECT_TRUE(key(pc, juce::KeyPress(juce::KeyPress::backspaceKey)));
  run_queue();
  // One of three boxes is gone and both cords are: one because it was selected, the other because
  // its source box was deleted. The single undo below has to restore all three items.
  EXPECT_EQ(boxcount(), 2);
  EXPECT_EQ(linecount(), 0);
  EXPECT_EQ(topundo(), "delete");
  jpatchercontroller_undo(ctl());
  run_queue();
  EXPECT_EQ(boxcount(), 3);
  EXPECT_EQ(linecount(), 2);
}

TEST_F(PatcherEditing, OptionArrowsWalkFromABoxToItsCordsAndBack) {
  PatcherComponent* pc = open(kThreeBoxes, kTwoCords);
  ASSERT_NE(pc, nullptr);
  // Starting at obj-2 makes Up find cords, since both of them come in at its inlet.
  pc->selectOnlyBox(box("obj-2"));
  EXPECT_TRUE(key(pc, juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 0)));
  EXPECT_EQ(pc->selectedBoxSet().size(), 0);
  EXPECT_EQ(pc->selectedLineSet().size(), 2) << "both cords enter obj-2";
  // With one cord: Left at the first of the sorted cords keeps it; Up goes to its source.
  auto* line = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p_));
  pc->selectedLineSet().setSelectedComponents({pc->patchlineComponentOf(line)});
  // Pressed twice so that at least the second press happens at the first cord. It must keep that
  // cord selected and still count as handled.
  EXPECT_TRUE(key(pc, juce::KeyPress(juce::KeyPress::leftKey, juce::ModifierKeys::altModifier, 0)));
  EXPECT_TRUE(key(pc, juce::KeyPress(juce::KeyPress::leftKey, juce::ModifierKeys::altModifier, 0)));
  ASSERT_EQ(pc->selectedLineSet().size(), 1);
  // Read from the selection, not taken from line, because Left may have moved to the other cord.
  auto* kept = reinterpret_cast<t_jpatchline*>(pc->selectedLineSet().items()[0]->getObject());
  EXPECT_TRUE(key(pc, juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 0)));
  ASSERT_EQ(pc->selectedBoxSet().size(), 1);
  EXPECT_EQ(pc->selectedBoxSet().items()[0]->getObject(),
            reinterpret_cast<object*>(jpatchline_get_box1(kept)));
}

TEST_F(PatcherEditing, ASecondDuplicateRepeatsTheDisplacementOfTheFirstCopy) {
  PatcherComponent* pc = open(
      R"({"box": {"zubclass": "testbox", "id": "obj-1", "patching_rect": [100, 100, 50, 20]}})");
  ASSERT_NE(pc, nullptr);
  pc->selectOnlyBox(box("obj-1"));
  command("duplicate");
  ASSERT_EQ(boxcount(), 2);
  ASSERT_EQ(pc->selectedBoxSet().size(), 1);
  auto* copy1 = reinterpret_cast<t_jbox*>(pc->selectedBoxSet().items()[0]->getObject());
  ASSERT_NE(copy1, box("obj-1"));
  // Move the copy to (130, 160) with the arrow keys' move, then duplicate again.
  const t_rect c1 = rect_of(copy1);
  // The shift is computed from where the first copy landed, so the test doesn't depend on the
  // offset that "duplicate" uses.
  pc->keysNudgeSelectedBoxes(130 - c1.x, 160 - c1.y);
  command("duplicate");
  ASSERT_EQ(boxcount(), 3);
  auto* copy2 = reinterpret_cast<t_jbox*>(pc->selectedBoxSet().items()[0]->getObject());
  const t_rect c2 = rect_of(copy2);
  // The first copy ended (30, 60) away from the original at (100, 100), so the second goes the
  // same way on from the first: 130 + 30 = 160 and 160 + 60 = 220.
  EXPECT_EQ(c2.x, 160);
  EXPECT_EQ(c2.y, 220);
  // The call answers the flag it replaces, so passing 0 reads the setting and leaves it at 0.
  EXPECT_EQ(jpatchercontroller_disableoffset(ctl(), 0), 0) << "the offset is on again";
}

TEST_F(PatcherEditing, SelectAllAndUndoAreTheViewsCommands) {
  PatcherComponent* pc = open(kThreeBoxes, kTwoCords);
  ASSERT_NE(pc, nullptr);
  // A freshly opened patcher has nothing to undo or redo; building it from JSON leaves no steps
  // behind.
  EXPECT_EQ(long(object_method(v_, gensym("updatecommand"), gensym("undo"))), 0);
  EXPECT_EQ(long(object_method(v_, gensym("updatecommand"), gensym("redo"))), 0);
  command("selectall");
  for (auto* l : pc->patchlineComponents()) EXPECT_TRUE(l->isVisible());
  EXPECT_EQ(pc->patchlineComponents().size(), 2u);
  EXPECT_EQ(pc->selectedBoxSet().size(), 3);
  EXPECT_EQ(pc->selectedLineSet().size(), 2);
  EXPECT_TRUE(key(pc, juce::KeyPress(juce::KeyPress::deleteKey)));
  run_queue();
  EXPECT_EQ(boxcount(), 0);
  EXPECT_EQ(long(object_method(v_, gensym("updatecommand"), gensym("undo"))), 1);
  command("undo");
  EXPECT_EQ(boxcount(), 3);
  // The cords were deleted together with the boxes, and a single undo has to bring both back.
  EXPECT_EQ(linecount(), 2);
  EXPECT_EQ(long(object_method(v_, gensym("updatecommand"), gensym("redo"))), 1);
  command("redo");
  EXPECT_EQ(boxcount(), 0);
}

TEST_F(PatcherEditing, InletHighlightFollowsThePointerUnlessCommandIsHeld) {
  PatcherComponent* pc = open(kThreeBoxes, kTwoCords);
  ASSERT_NE(pc, nullptr);
  BoxComponent* bc = pc->boxComponentOf(box("obj-2"));
  ASSERT_NE(bc, nullptr);
  // Calls the listeners directly, as though the pointer had moved. What they act on is the state
  // set by updateMouseNearParameters, so that call has to come first.
  auto tell_enter = [pc] { pc->tellListeners([pc](auto& l) { l.mouseEnterInletArea(pc); }); };
  auto tell_exit = [pc] { pc->tellListeners([pc](auto& l) { l.mouseExitInletArea(pc); }); };
  pc->updateMouseNearParameters(2, bc, 0);
  tell_enter();
  EXPECT_EQ(bc->getHilitedInlet(), 0);
  EXPECT_EQ(ui::jclue_lastkind(), 0) << "the connect hint";
  tell_exit();
  EXPECT_EQ(bc->getHilitedInlet(), -1);
  // Leaves a hint of kind 1 as a marker. The connect hint is kind 0, so a kind still at 1 after
  // tell_enter shows that no connect hint was written over it.
  jclue_writetext(1, "mine", "a user's hint");
  // The listener inputs are global, so they are copied before Command is faked and put back right
  // after the check.
  const ui::ListenerInputs saved = ui::listener_inputs();
  ui::listener_inputs().commandDown = [] { return true; };
  tell_enter();
  EXPECT_EQ(bc->getHilitedInlet(), -1) << "Command held";
  EXPECT_EQ(ui::jclue_lastkind(), 1) << "no hint with Command held";
  ui::listener_inputs() = saved;
  // A cord freed while hovered leaves no hover behind.
  auto* line = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p_));
  pc->updateMouseNearParameters(5, pc->patchlineComponentOf(line), 0);
  pc->tellListeners([pc](auto& l) { l.mouseEnterLine(pc); });
  // Frees the cord while the pointer counts as being over it, then runs the queue, so that
  // anything still holding on to the hovered cord would show up here.
  object_free(line);
  run_queue();
  EXPECT_EQ(linecount(), 1);
}

TEST_F(PatcherEditing, OverlaysCoverWhatTheyMark) {
  PatcherComponent* pc = open(kThreeBoxes, kTwoCords);
  ASSERT_NE(pc, nullptr);
  double x = 0, y = 0, w = 0, h = 0;
  // A tinge of a 10 by 10 rectangle covers 18 by 18 and fades out by itself.
  auto t = pc->tinge(t_rect{20, 30, 10, 10}, juce::Colours::yellow, false, false);
  ASSERT_NE(t.getComponent(), nullptr);
  t->getBoundsCanvasRelative(&x, &y, &w, &h);
  // The tinge reaches 4 units past the rectangle on every side: 20 - 4 = 16, 30 - 4 = 26 and 10 +
  // 2 * 4 = 18.
  EXPECT_EQ(x, 16);
  EXPECT_EQ(y, 26);
  EXPECT_EQ(w, 18);
  EXPECT_EQ(h, 18);
  // t turns null once the component has deleted itself, which ends the loop; the limit of 100
  // keeps a tinge that doesn't fade from hanging the test.
  int steps = 0;
  while (t.getComponent() && steps < 100) t->step(), ++steps;
  EXPECT_EQ(t.getComponent(), nullptr);
  EXPECT_GE(steps, 10);
  EXPECT_LE(steps, 11);
  // The palette target is the 20-unit square at its point.
  pc->showTarget(100, 50);
  // The last child is the frontmost one in the toolkit, so the target just shown is at the highest
  // index.
  auto* target = dynamic_cast<ui::PaletteTargetComponent*>(
      pc->getOverlayLayer()->getChildComponent(pc->getOverlayLayer()->getNumChildComponents() - 1));
  ASSERT_NE(target, nullptr);
  target->getBoundsCanvasRelative(&x, &y, &w, &h);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(w, 20);
  pc->hideTarget();
  // At zoom 2 the inspector button is 8 units and still 16 pixels.
  pc->ZoomTo(2.0, false, t_pt{});
  ui::InspectorButtonComponent button(pc->boxComponentOf(box("obj-1")));
  pc->getOverlayLayer()->addAndMakeVisible(button);
  // Bounds are computed on request here, after the zoom and the parent are set, as both decide the
  // result: 8 canvas units * 2 = 16 pixels.
  button.updateComponentBounds();
  button.getBoundsCanvasRelative(&x, &y, &w, &h);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(button.getWidth(), 16);
  // The button lives on the stack and the layer was given only a reference, so the layer doesn't
  // own it. It is taken out before the checks on the cord handles.
  pc->getOverlayLayer()->removeChildComponent(&button);
  // Selecting a cord gives it two end handles; a disabled patcher is covered.
  auto* line = reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p_));
  pc->selectedLineSet().addToSelection(pc->patchlineComponentOf(line));
  EXPECT_EQ(pc->patchlineHandles().size(), 2u);
  pc->selectedLineSet().deselectAll();
  EXPECT_EQ(pc->patchlineHandles().size(), 0u);
  pc->setPatcherDisabled(true);
  EXPECT_TRUE(pc->isPatcherDisabled());
  // The cover is the frontmost child of the component itself, not of the overlay layer, so it can
  // also lie over the scroll bars.
  juce::Component* screen = pc->getChildComponent(pc->getNumChildComponents() - 1);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->getBounds(), pc->getLocalBounds());
  EXPECT_EQ(screen->getComponentAt(screen->getWidth() - 2, screen->getHeight() - 2), screen)
      << "the scroll bars' corner is covered too";
  pc->juce::Component::setBounds(0, 0, 500, 400);
  EXPECT_EQ(screen->getBounds(), pc->getLocalBounds()) << "the screen follows a resize";
  pc->setPatcherDisabled(false);
  EXPECT_FALSE(pc->isPatcherDisabled());
}

TEST_F(PatcherEditing, SelectionInfoSumsUpTheSelection) {
  PatcherComponent* pc = open(std::string(kThreeBoxes) +
                                  R"(, {"box": {"zubclass": "newobj", "id": "obj-4", "text": "t b",
                                      "patching_rect": [40, 300, 60, 22]}})",
                              kTwoCords);
  ASSERT_NE(pc, nullptr);
  ui::t_pvselinfo info{};
  // The same struct is filled again for each selection below, so the later zeros also show that
  // counts from an earlier call don't remain.
  pc->menu_selectioninfo(&info);
  EXPECT_EQ(info.boxes + info.lines + info.sameClass, 0) << "nothing selected";
  object_attr_setlong(box("obj-2"), gensym("hidden"), 1);
  pc->selectedBoxSet().addToSelection(pc->boxComponentOf(box("obj-2")));
  pc->selectedBoxSet().addToSelection(pc->boxComponentOf(box("obj-3")));
  pc->menu_selectioninfo(&info);
  EXPECT_EQ(info.boxes, 2);
  // obj-2 was hidden above and counts as hidden, yet it still counts as clickable, which is why
  // clickableBoxes is 2 and not 1.
  EXPECT_EQ(info.hiddenBoxes, 1);
  EXPECT_EQ(info.clickableBoxes, 2);
  EXPECT_EQ(info.sameClass, 1) << "two test boxes";
  pc->selectedBoxSet().addToSelection(pc->boxComponentOf(box("obj-4")));
  pc->menu_selectioninfo(&info);
  EXPECT_EQ(info.sameClass, 0) << "an object box among test boxes";
  // The boxes have to leave the selection first, or the next summary would mix them with the cord.
  pc->selectedBoxSet().setSelectedComponents({});
  // Only cords: the same class.
  pc->selectedLineSet().addToSelection(
      pc->patchlineComponentOf(reinterpret_cast<t_jpatchline*>(jpatcher_get_firstline(p_))));
  pc->menu_selectioninfo(&info);
  EXPECT_EQ(info.lines, 1);
  EXPECT_EQ(info.boxes, 0);
  EXPECT_EQ(info.sameClass, 1);
  EXPECT_EQ(info.bentLines, 0);
  EXPECT_EQ(info.editing, 0);
}

TEST_F(PatcherEditing, TheObjectFiltersKeysAndHearsHowTheEditEnded) {
  ensure_keystextbox();
  // The counters are shared by the whole process, so they start from zero here whatever ran
  // before.
  g_ktb = {};
  // A locked view: the field has no "editwhenunlocked", so the object takes the text itself.
  PatcherComponent* pc = open(
      R"({"box": {"zubclass": "keystextbox", "id": "obj-1", "text": "", "patching_rect": [40, 40, 120, 20]}})",
      "", true);
  ASSERT_NE(pc, nullptr);
  ASSERT_TRUE(pc->getLocked());
  BoxComponent* bc = pc->boxComponentOf(box("obj-1"));
  ASSERT_NE(bc, nullptr);
  // Unchanged: "entertext", and neither "enter" nor a transaction.
  ASSERT_EQ(bc->beginEdit(nullptr), 1);
  bc->endEdit();
  EXPECT_EQ(g_ktb.entertext, 1);
  EXPECT_EQ(g_ktb.enter, 0);
  EXPECT_EQ(undoable(), 0);
  // A swallowed key is not typed and still counts as handled.
  ASSERT_EQ(bc->beginEdit(nullptr), 1);
  auto* ed = bc->getTextfieldComponent()->editor();
  EXPECT_TRUE(ed->keyPressed(ch('a')));
  EXPECT_TRUE(ed->keyPressed(ch('q')));
  EXPECT_TRUE(ed->keyPressed(ch('b')));
  EXPECT_EQ(ed->getText(), "ab");
  // Three keys were pressed and two typed: the filter saw the swallowed 'q' as well.
  EXPECT_EQ(g_ktb.filtered, 3);
  EXPECT_EQ(text_of(box("obj-1")), "ab") << "every change reaches the object as settext";
  // Cut through the editor's own key tells the object.
  ed->selectAll();
  EXPECT_TRUE(ed->keyPressed(ch('x', juce::ModifierKeys::commandModifier)));
  EXPECT_EQ(ed->getText(), "");
  EXPECT_EQ(g_ktb.menu, 1);
  // This is the editor's own undo, which works inside the open edit and leaves the patcher's undo
  // stack alone. It changes the text outside normal typing, so the object hears
  // "textchangedfrommenu" a second time.
  ed->keyPressed(ch('z', juce::ModifierKeys::commandModifier));
  EXPECT_EQ(ed->getText(), "ab") << "undone in the editor";
  EXPECT_EQ(g_ktb.menu, 2);
  bc->endEdit();
  // The text went from "" to "ab", so this edit ends with "enter". The "entertext" count stays at
  // 1 from the unchanged edit, which shows that an edit ends with one message or the other.
  EXPECT_EQ(g_ktb.enter, 1);
  EXPECT_EQ(g_ktb.entertext, 1);
  EXPECT_EQ(undoable(), 0) << "a locked view records nothing";
}

TEST_F(PatcherEditing, ControllerSettingsAnswerWhatTheyReplace) {
  PatcherComponent* pc = open("");
  ASSERT_NE(pc, nullptr);
  // "disableoffset" as a message: 1 answers the old 0, again answers 1.
  const long expect[] = {0, 1, 1};
  // Each call answers the flag from before it: setting 1 over 0 answers 0, 1 over 1 answers 1, and
  // 0 over 1 answers 1. The last call leaves the offset enabled again.
  const long flags[] = {1, 1, 0};
  for (int i = 0; i < 3; ++i) {
    atom a, rv;
    atom_setlong(&a, flags[i]);
    atom_setlong(&rv, -7);
    (void)rv;
    EXPECT_EQ(long(object_method(ctl(), gensym("disableoffset"), flags[i])), expect[i]) << i;
  }
  // Points at the controller's own edit state, so the fields read below show what each setter
  // wrote without fetching it again.
  t_jpatchercontroller_edit* e = jpatchercontroller_edit(ctl());
  jpatchercontroller_setautoeditnextbox(ctl());
  EXPECT_EQ(e->autoedit, 1);
  // Any nonzero value is stored as 1, so 5 reads back as 1.
  jpatchercontroller_setkeepnewobjects(ctl(), 5);
  EXPECT_EQ(e->keepnewobjects, 1);
  jpatchercontroller_setkeepnewobjects(ctl(), 0);
  EXPECT_EQ(e->keepnewobjects, 0);
  // Registered after "duplicate", before "createobject".
  EXPECT_NE(zgetfn(reinterpret_cast<object*>(ctl()), gensym("disableoffset")), nullptr);
  EXPECT_NE(zgetfn(reinterpret_cast<object*>(ctl()), gensym("createobject")), nullptr);
}

}  // namespace
}  // namespace zub::test

namespace zub::test {
namespace {

// The short delay of 200 needs the same box and a recent last hint: less than 2000 ago for an
// inlet, less than 1000 otherwise. The limits themselves already give 750, and so does a different
// box however recent the hint.
TEST(PatcherFeedback, AssistanceComesSoonerAlongTheSameBox) {
  const struct {
    bool same;
    uint32_t since;
    bool inlet;
    int delay;
  } cases[] = {{true, 1999, true, 200},  {true, 2000, true, 750}, {true, 999, false, 200},
               {true, 1000, false, 750}, {false, 10, true, 750},  {false, 10, false, 750}};
  for (const auto& c : cases)
    EXPECT_EQ(ui::assistance_delay(c.same, c.since, c.inlet), c.delay)
        << c.same << " " << c.since << " " << c.inlet;
}

// A full meter is 1.0, and each 3 dB below it turns one segment off: 0.5 is about -6.02 dB, two
// segments down, so 10 of 12 light up. Anything from 1.0 up lights all 12 and sets clip; zero,
// negative and non-finite values light none.
TEST(PatcherFeedback, ProbeMeterLightsThreeDecibelsASegment) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int lit;
    bool clip;
  } cases[] = {{1.0, 12, true},  {2.0, 12, true},  {0.5, 10, false}, {0.0, 0, false},
               {-1.0, 0, false}, {std::numeric_limits<double>::quiet_NaN(), 0, false},
               {inf, 0, false},  {-inf, 0, false}};
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so the check fails if the function leaves
    // clip unwritten.
    bool clip = !c.clip;
    EXPECT_EQ(ui::probe_lit_segments(c.value, 12, &clip), c.lit) << c.value;
    EXPECT_EQ(clip, c.clip) << c.value;
  }
}

TEST(PatcherFeedback, ProbeReadingNeverReadsPastTheAtomsGiven) {
  atom atoms[16];
  for (auto& a : atoms) atom_setfloat(&a, 0.25);
  atom_setlong(&atoms[0], 3);
  // A cord that answers more atoms than it was given room for.
  ui::ProbeReading r = ui::probe_reading(1000, atoms, 16);
  // The text comes from the first atom, with the whole number 3 shown to four decimals, and the
  // value from the atoms after it, all of which hold 0.25. The claimed count of 1000 is limited by
  // the room of 16.
  EXPECT_STREQ(r.text, "3.0000");
  EXPECT_EQ(r.value, 0.25);
  atom_setsym(&atoms[0], gensym("sig"));
  r = ui::probe_reading(1, atoms, 16);
  EXPECT_STREQ(r.text, "sig");
  EXPECT_EQ(r.value, 0.0) << "a single atom has no value";
  // A negative count is taken as no atoms at all, so the text is empty even though the array still
  // holds some.
  r = ui::probe_reading(-4, atoms, 16);
  EXPECT_STREQ(r.text, "");
}

}  // namespace
}  // namespace zub::test

namespace zub::test {
namespace {

// A straight path along x from 0 to the length.
juce::Point<float> overlay_straight(void*, double d) { return {float(d), 0.0f}; }
// Runs toward negative y at a fixed x of 5, so that an offset tied to the cord's direction would
// give other numbers than one tied to the canvas axes.
juce::Point<float> overlay_upward(void*, double d) { return {5.0f, float(-d)}; }

TEST(PatcherOverlays, CordHandlesSitOnTheCordNearItsEnds) {
  using H = ui::PatchlineHandleComponent;
  // Longer cords put the handle 6.6 units along the path from its end: 100 - 6.6 = 93.4 and 17.4 -
  // 6.6 = 10.8. At length 10 it sits at the end itself, shifted by 2 in y: the upward cord ends at
  // (5, -10), which gives (5, -12). At length 2 the source handle gets no shift.
  const struct {
    double length;
    bool source;
    juce::Point<float> (*at)(void*, double);
    float x, y;
  } cases[] = {
      {100, true, overlay_straight, 6.6f, 0},   {100, false, overlay_straight, 93.4f, 0},
      {17.4, true, overlay_straight, 6.6f, 0},  {17.4, false, overlay_straight, 10.8f, 0},
      // Short cords: o = -1, the handles 2 units below the start and above the end, whatever the
      // cord's direction.
      {10, true, overlay_straight, 0, 2},       {10, false, overlay_straight, 10, -2},
      {10, true, overlay_upward, 5, 2},         {10, false, overlay_upward, 5, -12},
      {2, true, overlay_straight, 0, 0},
  };
  for (const auto& c : cases) {
    // The last argument is handed through to the path function; null will do because both
    // functions here ignore it.
    const juce::Point<float> p = H::placeOnPath(c.length, c.source, c.at, nullptr);
    EXPECT_NEAR(p.x, c.x, 1e-4) << c.length << " " << c.source;
    EXPECT_NEAR(p.y, c.y, 1e-4) << c.length << " " << c.source;
  }
}

}  // namespace
}  // namespace zub::test

namespace zub::test {
namespace {

TEST(PatcherTyping, PastedTextKeepsOnlyWholeCharacters) {
  // The three bytes of U+FFFD, the replacement character. Each rejected byte becomes one of these,
  // so a three-byte surrogate gives three of them and the valid "x" after it is kept.
  const juce::String bad = juce::String::fromUTF8("\xef\xbf\xbd", 3);
  // The size is given in bytes, so a sequence can be cut off in the middle. When adding cases,
  // mind that a \x escape takes in all hex digits that follow; the x after \x80 is not one, but a
  // letter from a to f would be.
  const struct {
    const char* bytes;
    int size;
    juce::String expect;
  } cases[] = {
      {"print a", 7, "print a"},
      {"caf\xc3\xa9", 5, juce::String::fromUTF8("caf\xc3\xa9")},
      {"ab\xf0\x9f", 4, "ab" + bad + bad},        // cut short at the end
      {"\xc3(", 2, bad + "("},                     // a lead byte without its follower
      {"\xc0\xaf", 2, bad + bad},                  // an overlong slash
      {"\xed\xa0\x80x", 4, bad + bad + bad + "x"}, // a surrogate
      {"\xff\xfe", 2, bad + bad},
  };
  for (const auto& c : cases) {
    const juce::String in = juce::String::fromUTF8(c.bytes, c.size);
    EXPECT_EQ(ui::textedit_valid_utf8(in), c.expect) << c.bytes;
  }
}

}  // namespace
}  // namespace zub::test
