// The program's look and feel with no display: its measures (menu items, tabs, scroll bars,
// tooltips) and golden pictures of what it draws, on components off the desktop.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

#include "tests/support/display/golden.h"
#include "tests/ui/widgets/widgets_fixture.h"

namespace zub::test {
namespace {

// Checks the program's look and feel in two ways: by asking it for sizes, fonts and colours, and
// by painting components into images that are compared with golden files. The look is the
// fixture's lf_, set on a component before it is measured or painted and removed before that
// component goes away. Scroll bar tests also write the global g_widgets_scroll_mode, which the
// look reads when it is asked, so the mode has to be set before the call that depends on it. Where
// a state would need a real window or pointer, the drawing methods are called directly.
class LookAndFeelTest : public WidgetsTest {};

TEST_F(LookAndFeelTest, PopupMenuItemsFollowTheStandardHeightOrTheMenuFont) {
  EXPECT_FLOAT_EQ(lf_.getPopupMenuFont().getHeight(), 14.0f);
  EXPECT_TRUE(lf_.getPopupMenuFont().isBold());
  // A standard height of 20 makes the 14-point font 13.3 points.
  EXPECT_NEAR(lf_.popupItemFont(20).getHeight(), 13.33, 0.01);
  // The standard height can only shrink the font. 13.33 is two thirds of 20, while two thirds of
  // 40 would be about 26.7, above the menu font's 14, so 14 stays.
  EXPECT_FLOAT_EQ(lf_.popupItemFont(40).getHeight(), 14.0f);
  int w = 0, h = 0;
  // A standard height of 0 means none is given. The height then follows the 14-point font, one and
  // a half times 14 being 21, and the width is the text with 21 pixels on each side.
  lf_.getIdealPopupMenuItemSize("Open", false, 0, w, h);
  EXPECT_EQ(h, 21);
  EXPECT_EQ(w, lf_.getPopupMenuFont().getStringWidth("Open") + 2 * 21);
  lf_.getIdealPopupMenuItemSize("Open", false, 20, w, h);
  EXPECT_EQ(h, 20);
  // A separator has a fixed size of 50 by 10, whatever the text.
  lf_.getIdealPopupMenuItemSize("", true, 0, w, h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(lf_.getMenuWindowFlags(), juce::ComponentPeer::windowHasDropShadow |
                                          juce::ComponentPeer::windowIsSemiTransparent);
}

TEST_F(LookAndFeelTest, ScrollBarWidthAndLookFollowTheScrollBarMode) {
  struct Case {
    long mode;
    bool overlay;
    int width;
  };
  // Mode 0 lays thin bars over the content; both other modes take 15 pixels and do not overlay.
  for (const Case c : {Case{0, true, 11}, Case{1, false, 15}, Case{2, false, 15}}) {
    // The same lf_ answers for all three modes, so the mode must be read at each call and not kept
    // from construction.
    g_widgets_scroll_mode = c.mode;
    EXPECT_EQ(lf_.getViewportMouseoverScrollMode(), c.overlay) << c.mode;
    EXPECT_EQ(lf_.getDefaultScrollbarWidth(), c.width) << c.mode;
  }
  juce::ScrollBar bar(true);
  // A size of 0 leaves the bar without arrow buttons.
  EXPECT_EQ(lf_.getScrollbarButtonSize(bar), 0);
  // The classic look is a mark on the single bar. The loop left the global mode at 2, and the bar
  // still counts as not classic until it is marked.
  EXPECT_FALSE(zub::gui::ZubLookAndFeel::hasClassicLook(bar));
  zub::gui::ZubLookAndFeel::setClassicLook(bar, true);
  EXPECT_TRUE(zub::gui::ZubLookAndFeel::hasClassicLook(bar));
}

TEST_F(LookAndFeelTest, TabWidthsGiveLongerNamesAtLeastSixty) {
  juce::TabbedButtonBar bar(juce::TabbedButtonBar::TabsAtTop);
  bar.setLookAndFeel(&lf_);
  bar.addTab("?", juce::Colours::grey, -1);
  bar.addTab("ab", juce::Colours::grey, -1);
  bar.addTab("A much longer tab name", juce::Colours::grey, -1);
  // Has to match the font the look uses for tabs, since the expected width is measured with it.
  const juce::Font font("Lucida Grande", 13.6f, juce::Font::bold);
  juce::TabBarButton* one = bar.getTabButton(0);
  // A one-character name gets its own width, rounded up, plus 30, and may stay below 60.
  EXPECT_EQ(lf_.getTabButtonBestWidth(*one, 20),
            int(std::ceil(font.getStringWidthFloat("?"))) + 30);
  EXPECT_LT(lf_.getTabButtonBestWidth(*one, 20), 60);
  // From two characters on, 60 is the least width; the longer name after it grows past that.
  EXPECT_EQ(lf_.getTabButtonBestWidth(*bar.getTabButton(1), 20), 60);
  EXPECT_GT(lf_.getTabButtonBestWidth(*bar.getTabButton(2), 20), 60);
  EXPECT_EQ(lf_.getTabButtonOverlap(20), 0);
  bar.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, TooltipsAreTheirTextAndAMarginPlacedBesideThePointer) {
  const juce::Point<int> size = zub::gui::ZubLookAndFeel::tooltipSize("Opens the patcher");
  const juce::Font font = zub::gui::ZubLookAndFeel::systemFont(13.0f, juce::Font::plain);
  // The margin is 4 pixels left and right and 2 above and below. The tolerance leaves room for
  // rounding the text's size to whole pixels.
  EXPECT_NEAR(size.x, font.getStringWidthFloat("Opens the patcher") + 8, 2.0);
  EXPECT_NEAR(size.y, font.getHeight() + 4, 2.0);
  // A long text wraps at 400 pixels.
  const juce::String longer = juce::String::repeatedString("many words ", 80);
  const juce::Point<int> wrapped = zub::gui::ZubLookAndFeel::tooltipSize(longer);
  // 400 pixels of text and the 8 of margin.
  EXPECT_LE(wrapped.x, 408);
  EXPECT_GT(wrapped.y, 4 * int(font.getHeight()));
  const juce::Rectangle<int> area(0, 0, 1280, 1024);
  const juce::Rectangle<int> near = lf_.getTooltipBounds("tip", {100, 100}, area);
  // With room to spare the tooltip sits 24 right of the pointer and 6 below it: 100 + 24 and 100 +
  // 6.
  EXPECT_EQ(near.getPosition(), juce::Point<int>(124, 106));
  // At 1270 the usual offset would start the tooltip at 1294, outside the 1280-wide area. It goes
  // to the other side instead, and both its right and bottom edges end before the pointer, so it
  // does not cover it.
  const juce::Rectangle<int> far = lf_.getTooltipBounds("tip", {1270, 1014}, area);
  EXPECT_TRUE(area.contains(far));
  EXPECT_LT(far.getRight(), 1270);
  EXPECT_LT(far.getBottom(), 1014);
}

TEST_F(LookAndFeelTest, SansSerifResolvesToTheDefaultFamily) {
  const juce::Font sans("Sans Serif", 12.0f, juce::Font::plain);
  juce::Typeface::Ptr face = lf_.getTypefaceForFont(sans);
  ASSERT_NE(face, nullptr);
  // Rests on DejaVu being the default sans-serif family where the tests run.
  EXPECT_TRUE(face->getName().startsWith("DejaVu")) << face->getName();
}

TEST_F(LookAndFeelTest, SliderTextBoxesTakeTheSlidersColours) {
  // A bar slider draws its value over the bar itself, so its label background must be clear; the
  // horizontal slider keeps the background colour it was given.
  for (const bool bar : {false, true}) {
    juce::Slider slider(bar ? juce::Slider::LinearBar : juce::Slider::LinearHorizontal,
                        juce::Slider::TextBoxLeft);
    slider.setColour(juce::Slider::textBoxTextColourId, juce::Colours::red);
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::green);
    slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::blue.withAlpha(0.5f));
    // The look hands over a new label that the caller must delete, hence the unique_ptr.
    std::unique_ptr<juce::Label> label(lf_.createSliderTextBox(slider));
    EXPECT_EQ(label->getName(), "n");
    EXPECT_EQ(label->getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 14.0f);
    EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colours::red);
    EXPECT_EQ(label->findColour(juce::TextEditor::outlineColourId), juce::Colours::green);
    EXPECT_EQ(label->findColour(juce::Label::backgroundColourId),
              bar ? juce::Colours::transparentBlack : juce::Colours::blue.withAlpha(0.5f));
    // The editor shown while typing replaces the slider's own alpha of 0.5: 0.7 over a bar, so it
    // shows through a little, and fully opaque otherwise.
    EXPECT_EQ(label->findColour(juce::TextEditor::backgroundColourId),
              juce::Colours::blue.withAlpha(bar ? 0.7f : 1.0f));
  }
}

TEST_F(LookAndFeelTest, ToolbarMenusTakeTheToolbarsGradient) {
  juce::Image image(juce::Image::RGB, 40, 100, true);
  {
    juce::Graphics g(image);
    // Black beneath makes an unpainted corner show up as red 0 instead of 202.
    g.fillAll(juce::Colours::black);
    // The draw call has no argument for this, so the look has to be told beforehand.
    lf_.setDrawPopupMenuBackgroundIsInToolbar(true);
    lf_.drawPopupMenuBackground(g, 40, 100);
  }
  // Filled to the corners, from the toolbar's grey down to it darkened.
  EXPECT_NEAR(image.getPixelAt(0, 0).getRed(), 202, 1);
  // JUCE's darker(0.3) divides each channel by 1.3, so 202 becomes about 155 in the bottom corner.
  EXPECT_NEAR(image.getPixelAt(39, 99).getRed(), juce::Colour(202, 202, 202).darker(0.3f).getRed(),
              1);
  std::unique_ptr<juce::Button> extras(lf_.createTabBarExtrasButton());
  auto* drawable = dynamic_cast<juce::DrawableButton*>(extras.get());
  ASSERT_NE(drawable, nullptr);
  EXPECT_EQ(drawable->getName(), "tabs");
  EXPECT_NE(drawable->getNormalImage(), nullptr);
  EXPECT_NE(drawable->getOverImage(), nullptr);
}

// ---- Golden pictures ----

TEST_F(LookAndFeelTest, ButtonsOffAndOnInActiveAndInactiveWindows) {
  // The top row holds four buttons 82 apart, at x 4, 86, 168 and 250: off and on in an active
  // window, then the same in an inactive one.
  juce::Image image(juce::Image::RGB, 340, 70, true);
  juce::Graphics g(image);
  g.fillAll(juce::Colour(232, 232, 232));
  int x = 4;
  for (const bool active : {true, false}) {
    for (const bool on : {false, true}) {
      // Whether the window is active is a field of the look, as these buttons are in no window. It
      // is read while painting, so it must be set before that.
      lf_.active = active;
      juce::TextButton button(on ? "On" : "Off");
      button.setLookAndFeel(&lf_);
      button.setClickingTogglesState(true);
      button.setToggleState(on, juce::dontSendNotification);
      button.setBounds(0, 0, 76, 26);
      // Restores the origin at the end of each pass. Without it setOrigin would add up, and the
      // second button would land at 4 + 86.
      juce::Graphics::ScopedSaveState state(g);
      g.setOrigin(x, 6);
      button.paintEntireComponent(g, true);
      x += 82;
      button.setLookAndFeel(nullptr);
    }
  }
  // Two buttons joined to each other, the right one pressed.
  lf_.active = true;
  juce::TextButton left("Left"), right("Right");
  left.setConnectedEdges(juce::Button::ConnectedOnRight);
  right.setConnectedEdges(juce::Button::ConnectedOnLeft);
  x = 4;
  for (juce::TextButton* b : {&left, &right}) {
    b->setLookAndFeel(&lf_);
    b->setBounds(0, 0, 70, 26);
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(x, 38);
    // The pressed state is passed as an argument here, since painting the component would show it
    // unpressed without a real mouse press.
    if (b == &right) {
      lf_.drawButtonBackground(g, *b, juce::Colours::grey, false, true);
      lf_.drawButtonText(g, *b, false, true);
    } else {
      b->paintEntireComponent(g, true);
    }
    b->setLookAndFeel(nullptr);
    // The step equals the button's width, so the joined edges touch at x 74.
    x += 70;
  }
  EXPECT_TRUE(matches_golden(image, "laf_buttons.png"));
}

TEST_F(LookAndFeelTest, ClassicAndOverlayScrollBars) {
  juce::Image image(juce::Image::RGB, 180, 130, true);
  juce::Graphics g(image);
  g.fillAll(juce::Colours::white);
  int x = 4;
  for (const long mode : {1L, 0L}) {
    g_widgets_scroll_mode = mode;
    // A bar with something to scroll and one whose whole range is visible (no thumb).
    for (const bool all_visible : {false, true}) {
      juce::ScrollBar bar(true);
      bar.setLookAndFeel(&lf_);
      // The width comes from the current mode, 15 for the first pair of bars and 11 for the
      // second, so the mode is set before the bars are made.
      bar.setBounds(0, 0, lf_.getDefaultScrollbarWidth(), 100);
      bar.setRangeLimits(0.0, 100.0);
      // The second argument is a length, not an end: 20 and 30 show 20 to 50 of 100.
      bar.setCurrentRange(all_visible ? 0.0 : 20.0, all_visible ? 100.0 : 30.0);
      // An auto-hiding bar disappears when its whole range is visible, which would leave the case
      // without a thumb undrawn.
      bar.setAutoHide(false);
      juce::Graphics::ScopedSaveState state(g);
      g.setOrigin(x, 4);
      bar.paintEntireComponent(g, true);
      bar.setLookAndFeel(nullptr);
      x += 24;
    }
  }
  // A horizontal classic bar and the viewport corner beside it.
  g_widgets_scroll_mode = 1;
  juce::ScrollBar across(false);
  across.setLookAndFeel(&lf_);
  across.setBounds(0, 0, 150, 15);
  across.setRangeLimits(0.0, 10.0);
  // Shows 5 to 9 of a range of 10, so the thumb stops short of the right end.
  across.setCurrentRange(5.0, 4.0);
  {
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(4, 110);
    across.paintEntireComponent(g, true);
  }
  // Starts at 4 + 150, right where the horizontal bar ends, and has the bar's thickness of 15.
  lf_.drawViewportCorner(g, 154, 110, 15, 15);
  across.setLookAndFeel(nullptr);
  EXPECT_TRUE(matches_golden(image, "laf_scrollbars.png"));
}

TEST_F(LookAndFeelTest, AMenuWithSeparatorTickShortcutSubMenuAndInactiveItem) {
  const int w = 200, h = 21;
  // Room for six rows of 21 and 10 more, 136 in all. The items use 5 above them, five rows of 21
  // and one separator of 10, so they end at 120.
  juce::Image image(juce::Image::RGB, w, 6 * h + 10, true);
  juce::Graphics g(image);
  g.fillAll(juce::Colours::white);
  lf_.drawPopupMenuBackground(g, w, image.getHeight());
  struct Item {
    const char* text;
    const char* shortcut;
    bool separator, active, highlighted, ticked, sub;
  };
  const Item items[] = {
      {"New", "Ctrl+N", false, true, false, false, false},
      {"Open Recent", "", false, true, false, false, true},
      {"", "", true, true, false, false, false},
      {"Show Grid", "", false, true, true, true, false},
      {"Unavailable", "", false, false, false, false, false},
      {"Close", "Ctrl+W", false, true, false, false, false},
  };
  int y = 5;
  for (const Item& item : items) {
    // The same heights that getIdealPopupMenuItemSize gives for a separator and for a normal item.
    const int ih = item.separator ? 10 : h;
    lf_.drawPopupMenuItem(g, {0, y, w, ih}, item.separator, item.active, item.highlighted,
                          item.ticked, item.sub, item.text, item.shortcut, nullptr, nullptr);
    y += ih;
  }
  EXPECT_TRUE(matches_golden(image, "laf_menu.png"));
}

TEST_F(LookAndFeelTest, TabsAndABar) {
  juce::TabbedButtonBar bar(juce::TabbedButtonBar::TabsAtTop);
  bar.setLookAndFeel(&lf_);
  bar.addTab("Main", juce::Colours::grey, -1);
  bar.addTab("Mixer", juce::Colours::grey, -1);
  bar.addTab("?", juce::Colours::grey, -1);
  // The middle tab is in front, so the picture has a back tab on either side of it. The false
  // keeps the bar from sending a change message.
  bar.setCurrentTabIndex(1, false);
  bar.setBounds(0, 0, 260, 24);
  juce::Image image(juce::Image::RGB, 260, 56, true);
  juce::Graphics g(image);
  g.fillAll(juce::Colours::white);
  bar.paintEntireComponent(g, true);
  {
    juce::Graphics::ScopedSaveState state(g);
    // The tabs take the top 24 pixels; after a gap of 6 the bar background fills the rest, 30 + 26
    // = 56.
    g.setOrigin(0, 30);
    lf_.paintBarBackground(g, 260, 26, false, true);
  }
  bar.setLookAndFeel(nullptr);
  EXPECT_TRUE(matches_golden(image, "laf_tabs_bar.png"));
}

TEST_F(LookAndFeelTest, TableHeadersSortedBothWays) {
  juce::Image image(juce::Image::RGB, 240, 48, true);
  juce::Graphics g(image);
  g.fillAll(juce::Colours::white);
  for (const bool forwards : {true, false}) {
    juce::TableHeaderComponent header;
    header.setLookAndFeel(&lf_);
    // The columns cover 220 of the header's 240 pixels, so the picture also shows the stretch
    // after the last column.
    header.addColumn("Name", 1, 120);
    header.addColumn("Value", 2, 100);
    header.setSortColumnId(1, forwards);
    header.setBounds(0, 0, 240, 22);
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(0, forwards ? 0 : 24);
    // A parent would clip the header to its bounds. Painted directly it has none, so the clip is
    // set here to keep it out of the other header's strip.
    g.reduceClipRegion(header.getLocalBounds());
    header.paintEntireComponent(g, true);
    header.setLookAndFeel(nullptr);
  }
  EXPECT_TRUE(matches_golden(image, "laf_table_header.png"));
}

TEST_F(LookAndFeelTest, ATooltip) {
  const juce::String text = "Opens the patcher in a new window";
  // The image has exactly the measured size, so text that did not fit its own measure would be cut
  // off in the picture.
  const juce::Point<int> size = zub::gui::ZubLookAndFeel::tooltipSize(text);
  juce::Image image(juce::Image::RGB, size.x, size.y, true);
  juce::Graphics g(image);
  // Set on the look itself, because drawTooltip is given no tooltip window whose colours it could
  // ask for.
  lf_.setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(255, 255, 210));
  lf_.setColour(juce::TooltipWindow::textColourId, juce::Colours::black);
  lf_.drawTooltip(g, text, size.x, size.y);
  EXPECT_TRUE(matches_golden(image, "laf_tooltip.png"));
}

TEST_F(LookAndFeelTest, RowsAndSectionHeaders) {
  const int w = 260, h = 22;
  // Five strips of 22 pixels, each drawn at its own origin: two section headers around two rows,
  // and a last header with too little space.
  juce::Image image(juce::Image::RGB, w, 5 * h, true);
  juce::Graphics g(image);
  g.fillAll(juce::Colours::white);
  const juce::Font font = zub::gui::ZubLookAndFeel::systemFont(13.0f, juce::Font::plain);
  // Cleared and with an alpha channel, so the corners around the circle let the row show through.
  juce::Image icon(juce::Image::ARGB, 14, 14, true);
  {
    juce::Graphics ig(icon);
    ig.setColour(juce::Colours::orange);
    ig.fillEllipse(1.0f, 1.0f, 12.0f, 12.0f);
  }
  lf_.paintSectionHeader(g, w, h, false, "Objects", true, true, font, "12 items", true);
  {
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(0, h);
    // paintRowItem takes no colour argument, so the colour is set on the graphics context
    // beforehand, and differently for the two rows.
    g.setColour(juce::Colour(60, 60, 64));
    lf_.paintRowItem(g, w, h, false, false, font, icon, nullptr, "metro", "Output bangs", true);
  }
  {
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(0, 2 * h);
    g.setColour(juce::Colour(40, 80, 140));
    lf_.paintRowItem(g, w, h, false, false, font, icon, &icon, "print", "Console", false);
  }
  {
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(0, 3 * h);
    lf_.paintSectionHeader(g, w, h, true, "Selected and closed", true, false, font, "3", false);
  }
  {
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(0, 4 * h);
    // Title and count together are wider than the 260 pixels, which pins down how the header
    // shares out the space.
    lf_.paintSectionHeader(g, w, h, false, "A header whose count does not fit", false, true, font,
                           "1234 items", true);
  }
  EXPECT_TRUE(matches_golden(image, "laf_rows.png"));
}

}  // namespace
}  // namespace zub::test
