// The input conversions: modifier bits both ways (with the X keyboard state the toolkit does not
// report), key codes, characters, edit command ids, rectangles and the rounding of doubles into
// integer geometry.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <set>

#include "graphics/gui/input.h"
#include "kernel/runtime/symbol.h"

namespace {

using namespace zub::gui;
using juce::KeyPress;
using juce::ModifierKeys;

class Input : public ::testing::Test {
 protected:
  // The platform keys are state shared by the whole process; without the reset, Super or caps lock
  // from a last table row would reach the next test.
  void TearDown() override { set_platform_keys(0); }
};

TEST_F(Input, ModifierBitsFromTheToolkitAndTheKeyboardState) {
  // Super stands for two bits, 4 and 128. With the left button's 16 that makes 148, and the right
  // button alone gives 32 + 128 = 160, since it carries the popup bit as well.
  const long super = kModControl | kModPopup;
  struct Case {
    int flags;
    long platform;
    long repeat;
    long bits;
  } cases[] = {
      {ModifierKeys::rightButtonModifier, 0, 0, 160},
      {ModifierKeys::leftButtonModifier, super, 0, 148},
      {ModifierKeys::ctrlModifier | ModifierKeys::shiftModifier, 0, 0, 3},
      {ModifierKeys::altModifier, 0, 0, 8},
      {ModifierKeys::middleButtonModifier, 0, 0, 64},
      {0, kModCapsLock, 0, 256},
      {0, 0, 1, 512},
      {ModifierKeys::shiftModifier, kModCapsLock, 1, 2 + 256 + 512},
  };
  for (const Case& c : cases) {
    set_platform_keys(c.platform);
    EXPECT_EQ(zub_modifiers_from_juce_modifier_keys(ModifierKeys(c.flags), c.repeat), c.bits)
        << "toolkit flags " << c.flags;
  }
}

TEST_F(Input, ModifierBitsBackToTheToolkit) {
  // The popup bit in 160 belongs to the right button and must not come back as a held Ctrl.
  const ModifierKeys right = juce_modifiers_from_zub_modifiers(160);
  EXPECT_TRUE(right.isRightButtonDown());
  EXPECT_FALSE(right.isCtrlDown());
  const ModifierKeys command = juce_modifiers_from_zub_modifiers(1);
  EXPECT_TRUE(command.isCtrlDown());
  // Outside macOS the toolkit's command key is Ctrl, so the single bit 1 answers to both
  // questions.
  EXPECT_TRUE(command.isCommandDown());
  // Comparing raw flags also catches any extra flag, which the single questions above would miss.
  EXPECT_EQ(juce_modifiers_from_zub_modifiers(2 + 8 + 16).getRawFlags(),
            ModifierKeys::shiftModifier | ModifierKeys::altModifier |
                ModifierKeys::leftButtonModifier);
  // The control key (Super), caps lock and repeat have no toolkit flag.
  EXPECT_EQ(juce_modifiers_from_zub_modifiers(4 + 256 + 512).getRawFlags(), 0);
}

// The toolkit's special keys in the order of the program codes -2 .. -54.
const int* special_keys() {
  // Code c sits at index -c - 2: -2 is index 0 and -54 is index 52, the last of 53 entries. The
  // order is therefore part of the test. The table is filled on the first call, when the toolkit's
  // constants have their values.
  static const int keys[] = {
      KeyPress::spaceKey,         KeyPress::escapeKey,         KeyPress::returnKey,
      KeyPress::tabKey,           KeyPress::deleteKey,         KeyPress::backspaceKey,
      KeyPress::insertKey,        KeyPress::upKey,             KeyPress::downKey,
      KeyPress::leftKey,          KeyPress::rightKey,          KeyPress::pageUpKey,
      KeyPress::pageDownKey,      KeyPress::homeKey,           KeyPress::endKey,
      KeyPress::F1Key,            KeyPress::F2Key,             KeyPress::F3Key,
      KeyPress::F4Key,            KeyPress::F5Key,             KeyPress::F6Key,
      KeyPress::F7Key,            KeyPress::F8Key,             KeyPress::F9Key,
      KeyPress::F10Key,           KeyPress::F11Key,            KeyPress::F12Key,
      KeyPress::F13Key,           KeyPress::F14Key,            KeyPress::F15Key,
      KeyPress::F16Key,           KeyPress::numberPad0,        KeyPress::numberPad1,
      KeyPress::numberPad2,       KeyPress::numberPad3,        KeyPress::numberPad4,
      KeyPress::numberPad5,       KeyPress::numberPad6,        KeyPress::numberPad7,
      KeyPress::numberPad8,       KeyPress::numberPad9,        KeyPress::numberPadAdd,
      KeyPress::numberPadSubtract, KeyPress::numberPadMultiply, KeyPress::numberPadDivide,
      KeyPress::numberPadSeparator, KeyPress::numberPadDecimalPoint, KeyPress::numberPadEquals,
      KeyPress::numberPadDelete,  KeyPress::playKey,           KeyPress::stopKey,
      KeyPress::fastForwardKey,   KeyPress::rewindKey,
  };
  return keys;
}

TEST_F(Input, SpecialKeysAreTheToolkitsDistinctConstantsAndRoundTrip) {
  std::set<int> seen;
  for (long code = -2; code >= -54; --code) {
    const int toolkit = special_keys()[-code - 2];
    // Two equal constants would leave the way back from toolkit to program code ambiguous, and the
    // round trip could not hold for both.
    EXPECT_TRUE(seen.insert(toolkit).second) << "two special keys share " << toolkit;
    EXPECT_EQ(juce_keycode_from_zub_keycode(code), toolkit) << code;
    EXPECT_EQ(zub_keycode_from_juce_keycode(juce_keycode_from_zub_keycode(code)), code);
  }
  // Names the last two codes directly, without going through the table above.
  EXPECT_EQ(zub_keycode_from_juce_keycode(KeyPress::rewindKey), -54);
  EXPECT_EQ(zub_keycode_from_juce_keycode(KeyPress::fastForwardKey), -53);
  EXPECT_EQ(juce_keycode_from_zub_keycode(-53), KeyPress::fastForwardKey);
}

TEST_F(Input, LettersAndOtherKeys) {
  // Capital letters become small ones by adding 32, so 65 gives 97 and 90 gives 122, while 97
  // stays. The long codes must be compared before any narrowing: 0x100000020 cut to 32 bits would
  // be 0x20, the space key, and come out as -2.
  struct Case {
    long toolkit, program;
  } cases[] = {{65, 97}, {90, 122}, {97, 97}, {'1', '1'}, {';', ';'}, {-1, -1},
               // Extended codes without a program code, a letter's low byte among them, and
               // codes beyond 32 bits whose low bits name a key: all unchanged.
               {0x10000001, 0x10000001}, {0x10000041, 0x10000041}, {0x100000020L, 0x100000020L},
               {0x100000041L, 0x100000041L}, {0xffeeff00L, 0xffeeff00L}};
  for (const Case& c : cases) EXPECT_EQ(zub_keycode_from_juce_keycode(c.toolkit), c.program);
  // Folding works in one direction only: 65 and 97 both pass to the toolkit unchanged, so a
  // capital does not survive a round trip.
  EXPECT_EQ(juce_keycode_from_zub_keycode(97), 97);
  EXPECT_EQ(juce_keycode_from_zub_keycode(65), 65);
  EXPECT_EQ(juce_keycode_from_zub_keycode(-1), -1);
  // One past the last special key, -54, and therefore passed through like -1.
  EXPECT_EQ(juce_keycode_from_zub_keycode(-55), -55);
}

TEST_F(Input, Characters) {
  const long super = kModControl | kModPopup;
  // Named keys have fixed characters, and F1 and F12 share 16, so the character alone cannot tell
  // function keys apart. Super turns a letter into its place in the alphabet, as C into 3, unless
  // Alt is held too.
  struct Case {
    KeyPress key;
    long platform;
    long character;
  } cases[] = {
      {KeyPress(KeyPress::leftKey), 0, 28},
      {KeyPress(KeyPress::rightKey), 0, 29},
      {KeyPress(KeyPress::upKey), 0, 30},
      {KeyPress(KeyPress::downKey), 0, 31},
      {KeyPress(KeyPress::pageUpKey), 0, 11},
      {KeyPress(KeyPress::pageDownKey), 0, 12},
      {KeyPress(KeyPress::homeKey), 0, 1},
      {KeyPress(KeyPress::endKey), 0, 4},
      {KeyPress(KeyPress::deleteKey), 0, 127},
      {KeyPress(KeyPress::F1Key), 0, 16},
      {KeyPress(KeyPress::F12Key), 0, 16},
      {KeyPress('C', ModifierKeys(), 'c'), super, 3},
      {KeyPress('A', ModifierKeys(), 'a'), super, 1},
      {KeyPress('C', ModifierKeys(ModifierKeys::altModifier), 'c'), super, 'c'},
      // Ctrl is the command key: Ctrl-C keeps its character and stays copy.
      {KeyPress('C', ModifierKeys(ModifierKeys::ctrlModifier), 'c'), 0, 'c'},
      {KeyPress('x', ModifierKeys(), 'x'), 0, 'x'},
  };
  for (const Case& c : cases) {
    // Super is not part of the KeyPress; the conversion takes it from this shared state, so it is
    // set for each row.
    set_platform_keys(c.platform);
    EXPECT_EQ(zub_character_from_juce_keypress(c.key), c.character) << c.key.getTextDescription();
  }
  // Characters that stand for named keys carry no text and give 0. The way back is not exact: Home
  // and Super-A both give 1, and 1 comes back as 0. The 3 of Super-C names no key and is kept.
  for (long nav : {28, 29, 30, 31, 11, 12, 1, 4, 127, 16})
    EXPECT_EQ(juce_textcharacter_from_zub_character(nav), 0) << nav;
  EXPECT_EQ(juce_textcharacter_from_zub_character('a'), 'a');
  EXPECT_EQ(juce_textcharacter_from_zub_character(3), 3);
}

TEST_F(Input, EditCommandIds) {
  // The ids are the toolkit's standard application command ids, and 0 means no command. Names are
  // matched with their case, so "Cut" is not "cut".
  struct Case {
    const char* name;
    long id;
  } cases[] = {{"cut", 4099},  {"copy", 4100}, {"paste", 4101}, {"selectall", 4102},
               {"undo", 4104}, {"redo", 4105}, {"clear", 0},     {"Cut", 0}};
  for (const Case& c : cases) EXPECT_EQ(jmenu_jucecommandid(gensym(c.name)), c.id) << c.name;
  EXPECT_EQ(jmenu_jucecommandid(nullptr), 0);
}

TEST_F(Input, RectangleTests) {
  // Rectangles are x, y, width, height. `right` starts at x = 10, just where `a` ends, and
  // touching is not intersecting. `over` shares the square from 5 to 10 with `a`.
  t_rect a{0, 0, 10, 10}, right{10, 0, 10, 10}, over{5, 5, 10, 10}, below{0, 10, 10, 10};
  t_rect empty{2, 2, 0, 5}, inner{2, 2, 4, 4}, wide{-1, 2, 4, 4};
  EXPECT_EQ(jgraphics_rectintersectsrect(&a, &right), 0);  // a shared edge
  EXPECT_EQ(jgraphics_rectintersectsrect(&a, &below), 0);
  // A true answer is -1, not 1, so callers should test for nonzero.
  EXPECT_EQ(jgraphics_rectintersectsrect(&a, &over), -1);
  // An empty rectangle intersects nothing, even when it lies inside the other one.
  EXPECT_EQ(jgraphics_rectintersectsrect(&empty, &a), 0);
  // Containment includes the edges, so a rectangle contains itself. `wide` fails by the one unit
  // it sticks out on the left.
  EXPECT_EQ(jgraphics_rectcontainsrect(&a, &a), -1);
  EXPECT_EQ(jgraphics_rectcontainsrect(&a, &inner), -1);
  EXPECT_EQ(jgraphics_rectcontainsrect(&a, &wide), 0);
  EXPECT_EQ(jgraphics_rectcontainsrect(&inner, &a), 0);
  EXPECT_EQ(jgraphics_rectintersectsrect(nullptr, &a), 0);
}

TEST_F(Input, DoublesBecomeSoundIntegers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Halves go up, so 10.5 gives 11 and -2.5 gives -2. A value just under the half goes up as well:
  // 2.49999999 gives 3, where floor(x + 0.5) would give 2. NaN becomes 0 and huge values stop at a
  // million either way, because converting a double outside the range of int is undefined.
  struct Case {
    double in;
    int rounded, truncated;
  } cases[] = {{10.5, 11, 10},       {-2.5, -2, -2},           {2.49999999, 3, 2},
               {nan, 0, 0},          {1e300, 1000000, 1000000}, {-1e300, -1000000, -1000000},
               {std::numeric_limits<double>::infinity(), 1000000, 1000000}};
  for (const Case& c : cases) {
    EXPECT_EQ(coord_round(c.in), c.rounded) << c.in;
    EXPECT_EQ(coord_trunc(c.in), c.truncated) << c.in;
  }
  // Rectangles take the truncating conversion in each member: 1.9 gives 1, -1.9 gives -1, NaN
  // gives 0 and 3e12 stops at 1000000.
  const t_rect r{1.9, -1.9, nan, 3e12};
  juce::Rectangle<int> j;
  juce_rectangle_from_rect(&r, &j);
  EXPECT_EQ(j, juce::Rectangle<int>(1, -1, 0, 1000000));
  t_rect back{};
  rect_from_juce_rectangle(&j, &back);
  EXPECT_EQ(back.x, 1.0);
  EXPECT_EQ(back.height, 1000000.0);
  juce_rectangle_from_rect(nullptr, &j);  // nothing happens
  rect_from_juce_rectangle(&j, nullptr);
}

TEST_F(Input, RenderingSettingsAreKept) {
  // The settings outlive the test, so each part ends by setting an ordinary value again for
  // whatever runs next.
  jgraphics_setscrollmultiplier(2.0);
  EXPECT_EQ(scroll_multiplier(), 2.0f);
  // NaN is refused and the previous 2.0 stays, whereas the negative period below is accepted as 0.
  jgraphics_setscrollmultiplier(std::nan(""));
  EXPECT_EQ(scroll_multiplier(), 2.0f);
  jgraphics_setscrollmultiplier(1.0);
  jgraphics_setwindowrefreshperiod(20.0);
  EXPECT_EQ(window_refresh_period(), 20.0);
  jgraphics_setwindowrefreshperiod(-5.0);
  EXPECT_EQ(window_refresh_period(), 0.0);
  jgraphics_setwindowrefreshperiod(33.333333);
}

TEST_F(Input, StandardCursorsAreTheToolkitsShiftedByOne) {
  // Only the types: making a cursor of the platform needs a display (input_display_test.cpp).
  EXPECT_TRUE(standard_cursor(1) == juce::MouseCursor::NormalCursor);
  // The last valid type is 18. Shifted by one, -1 would be the toolkit's ParentCursor, yet it
  // gives the normal cursor.
  EXPECT_TRUE(standard_cursor(19) == juce::MouseCursor::NormalCursor);
  EXPECT_TRUE(standard_cursor(-1) == juce::MouseCursor::NormalCursor);
}

}  // namespace
