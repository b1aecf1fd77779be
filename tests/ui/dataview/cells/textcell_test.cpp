// The text cell over the component double: showing values, typing, number drags, the unit and
// value menus, the long press and the set/clear button.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/runtime/atom.h"
#include "kernel/runtime/symbol.h"
#include "kernel/files/filetypes.h"
#include "tests/support/dialog_double.h"
#include "tests/support/temp_paths.h"
#include "tests/ui/dataview/cells/cells_fixture.h"
#include "ui/dataview/textcell.h"

namespace zub::test {
namespace {

using zub::dataview::LabelCustomComponent;
namespace dv = zub::dataview;

class TextCellTest : public CellsTest {
 protected:
  // Types the text into the label as a finished edit would.
  void type(LabelCustomComponent& e, const char* text) {
    // The synchronous notification runs the label's listeners before setText returns, so a test
    // can look at the host on the next line.
    e.boxyLabel().setText(text, juce::sendNotificationSync);
  }
  // Makes a press at a point of the component, by default a single click with the left button.
  juce::MouseEvent at(juce::Component& c, float x, float y, int clicks = 1,
                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) {
    return event(c, {x, y}, clicks, mods);
  }
};

// Where a press on character i of the label's text lands (its middle), as the label measures.
float char_middle(juce::Label& l, int i) {
  const juce::Font f = l.getFont();
  // Text starts after the label's left border, so the widths are added from there.
  float x = float(l.getBorderSize().getLeft());
  const juce::String t = l.getText();
  for (int k = 0; k < i; ++k) x += f.getStringWidthFloat(juce::String::charToString(t[k]));
  return x + f.getStringWidthFloat(juce::String::charToString(t[i])) * 0.5f;
}

TEST_F(TextCellTest, FloatDragIncrementFollowsThePressedDigit) {
  LabelCustomComponent e(host, dv::kTextCellFloatDrag, nullptr);
  host.at().text = "12.345";
  place(e);
  auto& l = e.boxyLabel();
  EXPECT_DOUBLE_EQ(l.determineIncrement(char_middle(l, 0)), 1.0);
  // Character 2 is the point itself, which already counts as the first decimal place. Beyond it
  // the step is 0.1 divided by the place: 0.05 for the second decimal and 1/30 for the third.
  EXPECT_DOUBLE_EQ(l.determineIncrement(char_middle(l, 2)), 0.1);
  EXPECT_DOUBLE_EQ(l.determineIncrement(char_middle(l, 4)), 0.05);
  EXPECT_NEAR(l.determineIncrement(char_middle(l, 5)), 1.0 / 30.0, 1e-12);
  // Past the end of the text there is no digit to follow, and the step is 0.01.
  EXPECT_DOUBLE_EQ(l.determineIncrement(float(l.getWidth() - 1)), 0.01);

  host.at().text = "12";
  e.setState();
  const float border = float(l.getBorderSize().getLeft());
  // Without a point in the text, only a press left of it gives whole steps. From its first pixel
  // onwards the step is 0.01.
  EXPECT_DOUBLE_EQ(l.determineIncrement(border - 1), 1.0);
  EXPECT_DOUBLE_EQ(l.determineIncrement(border + 1), 0.01);
  EXPECT_DOUBLE_EQ(l.determineIncrement(float(l.getWidth() - 1)), 0.01);
}

TEST_F(TextCellTest, IntegerDragAddsThePixelsMovedUpBetweenOneBeginAndEnd) {
  LabelCustomComponent e(host, dv::kTextCellIntDrag, nullptr);
  host.at().values = atoms_of("10");
  place(e);
  auto& l = e.boxyLabel();
  // The press is at y = 10 and the drag ends at y = -20, which is 30 pixels up, so 10 becomes 40.
  l.mouseDown(at(l, 10, 10));
  ASSERT_TRUE(l.dragging());
  // Moves one pixel at a time, so the result is right only if each move adds its own distance and
  // none is counted twice.
  for (int y = 9; y >= -20; --y) l.mouseDrag(at(l, 10, float(y)));
  l.mouseUp(at(l, 10, -20));
  EXPECT_EQ(host.values_text(), "40");
  EXPECT_EQ(host.count("begin"), 1);
  EXPECT_EQ(host.count("end"), 1);
  // The row is selected by the press, before the first move opens the gesture.
  EXPECT_EQ(host.log.front(), "select");
  EXPECT_FALSE(l.dragging());
}

TEST_F(TextCellTest, DragWritesWhatTheClientKeeps) {
  // A client that refuses to go above 12: the drag goes on from 12, not from a runaway value.
  LabelCustomComponent e(host, dv::kTextCellIntDrag, nullptr);
  host.at().values = atoms_of("10");
  place(e);
  auto& l = e.boxyLabel();
  l.mouseDown(at(l, 10, 10));
  l.mouseDrag(at(l, 10, 5));  // 15 asked
  host.at().values = atoms_of("12");
  l.mouseDrag(at(l, 10, 6));  // one down from what was read back: 14
  l.mouseUp(at(l, 10, 6));
  EXPECT_EQ(host.values_text(), "14");
}

TEST_F(TextCellTest, ValueWithUnitShowsSplitsAndKeepsTheUnit) {
  LabelCustomComponent e(host, dv::kTextCellUnit, nullptr);
  // The last atom is the unit and those before it are the number, so the label shows "440" alone.
  host.at().values = atoms_of("440 Hz");
  host.at().units = atoms_of("Hz kHz");
  place(e);
  EXPECT_EQ(e.boxyLabel().getText(), "440");
  // The label leaves room for the unit: min(60 % of 100, 60) wide.
  EXPECT_EQ(e.boxyLabel().getWidth(), 60);
  picture(e);
  ASSERT_FALSE(host.drawn.empty());
  EXPECT_EQ(host.drawn.back(), "Hz");
  EXPECT_EQ(host.drawnareas.back().getX(), 82);

  // Id 2 is "kHz". Only the unit atom is replaced, and the number stays 440.
  answers = {2};
  e.popupMenu();
  ASSERT_EQ(menus.size(), 1u);
  ASSERT_EQ(menus[0].items.size(), 2u);
  EXPECT_TRUE(menus[0].items[0].ticked);
  EXPECT_TRUE(menus[0].flagged);
  EXPECT_FALSE(host.menushowing);
  EXPECT_EQ(host.values_text(), "440 kHz");

  // Typing replaces everything before the unit. Two typed numbers take the place of the one, and
  // the unit chosen above is kept at the end.
  type(e, "2 3");
  EXPECT_EQ(host.values_text(), "2 3 kHz");
}

TEST_F(TextCellTest, TypedValueWithUnitAndNoValuesYetStoresTheTypedAtoms) {
  LabelCustomComponent e(host, dv::kTextCellUnit, nullptr);
  place(e);
  // The cell has no atoms to take a unit from, so the typed ones are stored alone. The last typed
  // atom must not be lost or taken for a unit.
  type(e, "2 3");
  EXPECT_EQ(host.values_text(), "2 3");
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin", "set 2 3", "end"}));
}

TEST_F(TextCellTest, TypedTextIsStoredAsTheOptionsSay) {
  struct Case {
    long options;
    std::string expect;
  } cases[] = {
      {0, "set 1 two"},
      {dv::kTextCellSymbol, "set 1 two"},  // one symbol "1 two", written without quotes
      {dv::kTextCellString | dv::kTextCellSymbol, "set string 1 two"},
  };
  for (const Case& c : cases) {
    // A host of its own gives each case an empty log. The menu runner looks only at the fixture's
    // host, which does not matter here because no menu opens.
    CellHostDouble h;
    LabelCustomComponent e(h, c.options, nullptr);
    place(e);
    e.boxyLabel().setText("1 two", juce::sendNotificationSync);
    ASSERT_EQ(h.log.size(), 3u) << c.options;
    EXPECT_EQ(h.log[1], c.expect) << c.options;
    if (c.options == dv::kTextCellSymbol) {
      // In the log, one symbol with a space reads the same as two atoms, so the number of atoms is
      // what tells the two cases apart.
      ASSERT_EQ(h.at().values.size(), 1u);
      EXPECT_EQ(atom_getsym(&h.at().values[0]), gensym("1 two"));
    }
  }
}

// An announced length from 1 up to 1 << 20 gives a buffer one longer, for the closing zero: 5 asks
// for 6. A length of 0 means there is nothing to fetch. A missing, negative or larger length is
// not used, and the buffer is 2048.
TEST_F(TextCellTest, TextLengthTheClientAnnouncesSizesTheBufferOnlyWhenBelievable) {
  struct Case {
    std::optional<long> length;
    long room;  // 0: no text fetched
  } cases[] = {
      {std::nullopt, 2048}, {5, 6}, {0, 0}, {-1, 2048}, {-1000000, 2048},
      {(1 << 20), (1 << 20) + 1}, {(1 << 20) + 1, 2048}, {0x7fffffffL, 2048},
  };
  for (const Case& c : cases) {
    host.at().text = "hello";
    host.at().textlength = c.length;
    host.textfetches = 0;
    // A new editor for each case, so that placing it makes exactly one fetch, or none.
    LabelCustomComponent e(host, 0, nullptr);
    place(e);
    // The -42 only marks the case with no announced length in a failure message; none of the cases
    // uses it as a length.
    EXPECT_EQ(host.textfetches, c.room ? 1 : 0) << c.length.value_or(-42);
    if (c.room) {
      EXPECT_EQ(host.lastmaxlen, c.room);
    }
    EXPECT_EQ(e.boxyLabel().getText(), c.room ? "hello" : "");
  }
}

TEST_F(TextCellTest, ValueMenuTicksOtherWhenNoItemIsTheValueAndOtherOpensTheEditor) {
  LabelCustomComponent e(host, dv::kTextCellValueMenu, nullptr);
  host.at().values = atoms_of("7");
  host.at().text = "7";
  host.at().menu = atoms_of("1 2");
  place(e);
  now_ms += 50;  // a new editor counts as one whose label just closed
  // The two values have ids 1 and 2, so "Other..." comes next with 3.
  answers = {3};
  // The press goes to the cell itself near its right end and not to the label, which would start
  // an edit or a drag.
  e.mouseDown(at(e, 95, 10));
  ASSERT_EQ(menus.size(), 1u);
  const SeenItem* other = item("Other...");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->ticked);
  EXPECT_EQ(other->id, 3);
  EXPECT_TRUE(e.isEditing());
  EXPECT_EQ(host.count("edit on"), 1);

  // Choosing a value replaces the last atom.
  e.boxyLabel().hideEditor(true);
  answers = {2};
  e.mouseDown(at(e, 95, 10));
  EXPECT_EQ(host.values_text(), "2");
  EXPECT_EQ(e.boxyLabel().getText(), "7");  // the text comes from the client's text again
}

TEST_F(TextCellTest, ClickClosingTheEditorOpensNoMenu) {
  LabelCustomComponent e(host, dv::kTextCellValueMenu, nullptr);
  host.at().menu = atoms_of("1 2");
  place(e);
  now_ms += 100;
  // The toolkit calls this when a click lands outside a modal editor. The same click then reaches
  // the cell as a press, which without the time check would open a menu at once.
  e.boxyLabel().inputAttemptWhenModal();  // the click that closed the editor
  e.mouseDown(at(e, 95, 10));
  EXPECT_TRUE(menus.empty());
  // At 50 ms after the closing the press counts as a new one.
  now_ms += 50;
  e.mouseDown(at(e, 95, 10));
  EXPECT_EQ(menus.size(), 1u);
  // Nor while another cell's menu shows.
  host.menushowing = true;
  e.mouseDown(at(e, 95, 10));
  EXPECT_EQ(menus.size(), 1u);
}

TEST_F(TextCellTest, LongPressOpensTheValueMenuOnceUnlessReleased) {
  LabelCustomComponent e(host, dv::kTextCellValueMenu, nullptr);
  host.at().menu = atoms_of("1 2");
  place(e);
  auto& l = e.boxyLabel();
  l.mouseDown(at(l, 5, 5));
  // The limit is 200 ms: at 199 nothing happens, and one more opens the menu. The timer is called
  // by hand because the clock moves only when the test moves it.
  now_ms += 199;
  l.timerCallback();
  EXPECT_TRUE(menus.empty());
  now_ms += 1;
  l.timerCallback();
  EXPECT_EQ(menus.size(), 1u);
  // The press has already had its menu, so a further tick while the button is still down opens no
  // other.
  l.timerCallback();
  EXPECT_EQ(menus.size(), 1u);

  l.mouseDown(at(l, 5, 5));
  // The release ends the wait. The tick 300 ms after the press is past the limit and still opens
  // nothing.
  l.mouseUp(at(l, 5, 5));
  now_ms += 300;
  l.timerCallback();
  EXPECT_EQ(menus.size(), 1u);
}

TEST_F(TextCellTest, NoTypingStillDragsAndOpensMenus) {
  LabelCustomComponent e(host, dv::kTextCellNoTyping | dv::kTextCellValueMenu |
                                   dv::kTextCellIntDrag, nullptr);
  host.at().values = atoms_of("1");
  host.at().menu = atoms_of("1 2");
  place(e);
  auto& l = e.boxyLabel();
  l.mouseDoubleClick(at(l, 5, 5, 2));
  EXPECT_FALSE(e.isEditing());
  // The key is reported as handled although no editor opens.
  EXPECT_TRUE(e.returnKeyPressed());
  EXPECT_FALSE(e.isEditing());
  l.mouseDown(at(l, 5, 5));
  // Five pixels up from the press takes the value from 1 to 6.
  l.mouseDrag(at(l, 5, 0));
  l.mouseUp(at(l, 5, 0));
  EXPECT_EQ(host.values_text(), "6");
  // Gets past the 50 ms after the editor was made, during which a press on the cell opens no menu.
  now_ms += 50;
  answers = {2};
  e.mouseDown(at(e, 95, 10));
  EXPECT_EQ(host.values_text(), "2");
}

TEST_F(TextCellTest, TypingOpensOnlyForEditableEnabledCells) {
  LabelCustomComponent e(host, 0, nullptr);
  place(e);
  auto& l = e.boxyLabel();
  // Changed after the cell was placed and still obeyed, so the host is asked at the double click
  // and not only when the cell is shown.
  host.at().editable = false;
  l.mouseDoubleClick(at(l, 5, 5, 2));
  EXPECT_FALSE(e.isEditing());
  host.at().editable = true;
  EXPECT_TRUE(e.returnKeyPressed());
  EXPECT_TRUE(e.isEditing());
  EXPECT_FALSE(e.returnKeyPressed());  // already open: the key is the editor's
}

TEST_F(TextCellTest, ClearButtonEmptiesTheCellAndReadsSetAfterRefresh) {
  LabelCustomComponent e(host, dv::kTextCellButton | dv::kTextCellSetClear, nullptr);
  host.at().text = "/tmp/a.txt";
  place(e);
  ASSERT_TRUE(e.button());
  EXPECT_EQ(e.button()->getButtonText(), "clear");
  // The button is 60 wide, and the label starts 2 pixels after it, at 62.
  EXPECT_EQ(e.button()->getWidth(), 60);
  EXPECT_EQ(e.boxyLabel().getX(), 62);
  e.buttonClicked(e.button());
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin", "set ", "end"}));
  // Clearing sends an empty value, but the double keeps its text apart from its values. The test
  // empties the text itself, and setState then reads it again and changes the button's wording.
  host.at().text.clear();
  e.setState();
  EXPECT_EQ(e.button()->getButtonText(), "set");
}

TEST_F(TextCellTest, ButtonTextsAndWidths) {
  struct Case {
    long options;
    const char* text;
    int width;
  } cases[] = {
      {dv::kTextCellChoose, "choose", 60},
      {dv::kTextCellSetClear, "set", 60},
      {dv::kTextCellView, "view", 35},
      {0, "edit", 35},
  };
  for (const Case& c : cases) {
    // No cell is placed here, so there is no text yet and the set/clear button reads "set".
    LabelCustomComponent e(host, dv::kTextCellButton | c.options, nullptr);
    e.setBounds(0, 0, 100, 20);
    ASSERT_TRUE(e.button());
    EXPECT_EQ(e.button()->getButtonText(), c.text);
    EXPECT_EQ(e.button()->getWidth(), c.width);
  }
}

TEST_F(TextCellTest, LabelJustWentAwayDuringTheFirst50Ms) {
  LabelCustomComponent e(host, 0, nullptr);
  // True for an editor that has never been open, because the time of its making counts as the time
  // its label closed.
  EXPECT_TRUE(e.labelJustWentAway());
  now_ms += 49;
  EXPECT_TRUE(e.labelJustWentAway());
  // The limit itself is outside: 49 ms still counts as just closed, 50 ms does not.
  now_ms += 1;
  EXPECT_FALSE(e.labelJustWentAway());
}

TEST_F(TextCellTest, CustomPaintColumnPaintsTheWholeCell) {
  LabelCustomComponent e(host, dv::kTextCellUnit, nullptr);
  host.at().custompaint = gensym("paintme");
  // A unit is present, so the empty drawing list below shows that the unit is left to the client's
  // own painting as well.
  host.at().values = atoms_of("1 Hz");
  place(e);
  picture(e);
  EXPECT_EQ(host.count("custompaint"), 1);
  EXPECT_TRUE(host.drawn.empty());
  EXPECT_TRUE(e.shouldNotPaint());
}

}  // namespace
}  // namespace zub::test

namespace zub::test {
namespace {

TEST_F(CellsTest, MalformedUtf8FromTheClientShowsAsQuestionMarks) {
  zub::dataview::LabelCustomComponent e(host, 0, nullptr);
  host.at().text = "ab\xe2\x82";  // a three-byte character cut short
  place(e);
  // Each of the two stray bytes becomes a question mark of its own, and the good text before them
  // is kept.
  EXPECT_EQ(e.boxyLabel().getText(), "ab??");
  // A complete two-byte character goes through unchanged, so only broken sequences are replaced.
  host.at().text = "caf\xc3\xa9";
  e.setState();
  EXPECT_EQ(e.boxyLabel().getText(), juce::String::fromUTF8("caf\xc3\xa9"));
}

}  // namespace
}  // namespace zub::test


namespace zub::test {
namespace {

// The choose button over the platform's panels: a folder for a cell whose only type is 'fold',
// else a file; the chosen path becomes the label's text and goes to the client. A cancelled
// panel changes nothing.
TEST_F(CellsTest, ChooseButtonTakesTheChosenFileOrFolder) {
  namespace dv = zub::dataview;
  // A real file in a temporary folder, for the panel double to hand back as the choice.
  TempPaths tmp;
  tmp.write("take.txt", "x");
  const uint32_t folders = zub::fourcc("fold");
  struct Case {
    std::vector<uint32_t> types;
    bool cancel;
    const char* ending;  // of the label's text; null: nothing chosen
    char panel;
  } cases[] = {
      {{}, false, "take.txt", 'o'},
      {{folders}, false, nullptr, 'f'},
      {{}, true, nullptr, 'o'},
  };
  for (const Case& c : cases) {
    CellHostDouble h;
    // The types are set before the click, since they decide which of the two panels opens.
    h.at().types = c.types;
    // Has to exist before the click, so that the panel goes to the double and not to the screen. A
    // new one for each case also starts the list of calls from empty.
    DialogDouble dialogs;
    if (c.cancel)
      dialogs.cancel();
    else
      dialogs.choose(c.panel == 'f' ? "" : "take.txt", tmp.id());
    dv::LabelCustomComponent e(h, dv::kTextCellButton | dv::kTextCellChoose, nullptr);
    place(e);
    e.buttonClicked(e.button());
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].kind, c.panel);
    const std::string text = e.boxyLabel().getText().toStdString();
    if (c.cancel) {
      EXPECT_TRUE(text.empty());
      // No begin either: the gesture is opened only once there is a path to store.
      EXPECT_TRUE(h.log.empty());
      continue;
    }
    ASSERT_FALSE(text.empty());
    if (c.ending) {
      // Only the end is compared, because the folder in front of it depends on where the temporary
      // files are kept.
      EXPECT_EQ(text.substr(text.size() - std::strlen(c.ending)), c.ending);
    }
    // Putting the path into the label and sending it to the client make one gesture between them,
    // not two.
    EXPECT_EQ(h.count("begin"), 1);
    EXPECT_EQ(h.count("end"), 1);
  }
}

}  // namespace
}  // namespace zub::test
