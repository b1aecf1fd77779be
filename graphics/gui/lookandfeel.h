// The program's look and feel, and the popup menus' own look and feel built on it.
//
// ZubLookAndFeel stands on the toolkit's old-school look and feel and changes what is listed
// here; everything else is the base class's. Its two popup-menu metrics size menu items.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zub::gui {

class ZubLookAndFeel : public juce::LookAndFeel_V1 {
 public:
  ZubLookAndFeel();
  ~ZubLookAndFeel() override;

  // The property of a scroll bar (`ScrollBar::getProperties()`) that asks for the classic look
  // whatever the scroll-bar mode: a true value draws the bar with its background and the
  // classic thumb.
  static const juce::Identifier classicScrollbarProperty;
  static void setClassicLook(juce::ScrollBar& bar, bool classic);
  static bool hasClassicLook(const juce::ScrollBar& bar);

  // The program's fonts: the system font at a toolkit height and style.
  static juce::Font systemFont(float height, int styleFlags);

  // "Sans Serif" stands for the toolkit's default sans-serif family; every font then resolves
  // through the program's font map.
  juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

  // Buttons: a rounded shape, square on connected sides, in a light gradient that the toggle
  // state, a press and an inactive window change.
  void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                            bool isMouseOver, bool isButtonDown) override;
  juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
  void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isMouseOver,
                      bool isButtonDown) override;

  // Scroll bars have no arrow buttons. Their look is classic (a background and a grey thumb)
  // or an overlay (a translucent thumb alone), after the scroll-bar mode.
  void drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                           int direction, bool vertical, bool isMouseOver,
                           bool isButtonDown) override;
  void drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                     bool vertical, int thumbStart, int thumbSize, bool isMouseOver,
                     bool isMouseDown) override;
  int getDefaultScrollbarWidth() override;
  int getScrollbarButtonSize(juce::ScrollBar& bar) override;
  // Whether scroll bars are thin overlays: the preference "setscrollbarmode" is 0 (1 always
  // shows classic bars; 2 lets the system's setting decide, which on Linux is 1).
  virtual bool getViewportMouseoverScrollMode();
  // The square where a viewport's two classic bars meet, in their background.
  void drawViewportCorner(juce::Graphics& g, int x, int y, int width, int height);

  // Popup menus.
  void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
  // A menu opened from a child of a component whose property `toolbarMenuProperty` is true (the
  // overflow menu of a patcher toolbar) has the toolbar's background.
  static const juce::Identifier toolbarMenuProperty;
  void drawPopupMenuBackgroundWithOptions(juce::Graphics& g, int width, int height,
                                          const juce::PopupMenu::Options& options) override;
  void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                         bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                         const juce::String& text, const juce::String& shortcutKeyText,
                         const juce::Drawable* icon, const juce::Colour* textColour) override;
  juce::Font getPopupMenuFont() override;
  // A separator is 50 wide and half the standard height (10 without one). Another item is the
  // standard height tall (its font reduced to standard height / 1.5 when taller), or without
  // one the menu font's height times the item-height factor, rounded; its width is the text's
  // width plus the side margin on both sides (the item height when the margin is 0).
  void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                 int standardMenuItemHeight, int& idealWidth,
                                 int& idealHeight) override;
  // The font an item of a menu with this standard item height (0: none) is measured in.
  juce::Font popupItemFont(int standardMenuItemHeight);
  int getMenuWindowFlags() override;

  juce::Label* createSliderTextBox(juce::Slider& slider) override;

  // Tooltips: the text in the system font at 13, at most 400 wide with balanced lines, and a
  // margin of 4 across and 2 down on each side.
  static juce::Point<int> tooltipSize(const juce::String& text);
  juce::Rectangle<int> getTooltipBounds(const juce::String& text, juce::Point<int> screenPos,
                                        juce::Rectangle<int> parentArea) override;
  void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

  void drawResizableWindowBorder(juce::Graphics& g, int width, int height,
                                 const juce::BorderSize<int>& border,
                                 juce::ResizableWindow& window) override;

  // Tabs: flat rectangles in the patcher's tab colours, without overlap.
  void createTabButtonShape(juce::TabBarButton& button, juce::Path& path, bool isMouseOver,
                            bool isMouseDown) override;
  void fillTabButtonShape(juce::TabBarButton& button, juce::Graphics& g, const juce::Path& path,
                          bool isMouseOver, bool isMouseDown) override;
  void drawTabButtonText(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                         bool isMouseDown) override;
  int getTabButtonOverlap(int tabDepth) override;
  int getTabButtonSpaceAroundImage() override;
  int getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth) override;
  void drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                     bool isMouseDown) override;
  void drawTabAreaBehindFrontButton(juce::TabbedButtonBar& bar, juce::Graphics& g, int width,
                                    int height) override;
  juce::Button* createTabBarExtrasButton() override;

  // Table headers: the toolbar's background, column lines and a sort triangle.
  void drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header) override;
  void drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header,
                             const juce::String& columnName, int columnId, int width, int height,
                             bool isMouseOver, bool isMouseDown, int columnFlags) override;

  void paintToolbarBackground(juce::Graphics& g, int width, int height,
                              juce::Toolbar& toolbar) override;
  void paintToolbarButtonBackground(juce::Graphics& g, int width, int height, bool isMouseOver,
                                    bool isMouseDown, juce::ToolbarItemComponent& item) override;

  // The background of the program's bars (toolbars, find bar): the inactive tab's gradient
  // between two lines. The two flags are not used.
  void paintBarBackground(juce::Graphics& g, int width, int height, bool vertical, bool active);

  // Rows and section headers of the sectioned lists.
  void fillHeaderBackground(juce::Graphics& g, int width, int height, bool selected,
                            bool bottomLine);
  void drawDisclosureTriangle(juce::Graphics& g, juce::Colour colour, int height, bool open);
  void paintSectionHeader(juce::Graphics& g, int width, int height, bool selected,
                          const juce::String& title, bool hasTriangle, bool open,
                          const juce::Font& font, const juce::String& countText, bool bottomLine);
  // The row is filled with the graphics' current colour; icons and texts go on top.
  void paintRowItem(juce::Graphics& g, int width, int height, bool flag1, bool flag2,
                    const juce::Font& font, const juce::Image& icon, const juce::Image* secondIcon,
                    const juce::String& text, const juce::String& detailText, bool separator);

  // The patcher toolbar draws its overflow menu's background in the toolbar's style.
  void setDrawPopupMenuBackgroundIsInToolbar(bool inToolbar) {
    popup_background_in_toolbar = inToolbar;
  }

  double popup_item_height_factor = 1.5;  // an item's height relative to the menu font's
  int popup_left_border = 0;              // the item side margin; 0: the item's height
  bool popup_background_in_toolbar = false;

 protected:
  // Whether the component's top-level window is the active one (buttons are lighter in other
  // windows).
  virtual bool isInActiveWindow(const juce::Component& component);
};

// What a popup menu reports of the item under the pointer: its text, id and three flags
// (ticked, enabled, has a submenu); empty, 0 and no flags when no item is highlighted any more.
struct MenuItemHover {
  juce::String text;
  int id = 0;
  bool ticked = false;
  bool enabled = false;
  bool has_submenu = false;
};

// The look and feel a popup menu carries: the item font it returns as the menu font, and, for
// the program's own menus, the report of every change of highlighted item to the menus' shared
// listener (`report_hover`, popupmenu.cpp).
class JPopupMenuLookAndFeel : public ZubLookAndFeel {
 public:
  explicit JPopupMenuLookAndFeel(bool reportsHover);
  ~JPopupMenuLookAndFeel() override;

  juce::Font getPopupMenuFont() override { return item_font; }
  void drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area,
                                    bool isHighlighted, const juce::PopupMenu::Item& item,
                                    const juce::PopupMenu::Options& options) override;

  // The menu's total size as the toolkit lays it out in one column: the items' ideal sizes
  // (section headers half as tall and a quarter as wide again) and the border around them.
  void menuSize(const juce::PopupMenu& menu, int& width, int& height);

  // How many exist (the menus' look and feel is made once per style for toolkit menus).
  static int instances();

  juce::Font item_font;

 private:
  bool reports_hover_;
};

// Called by JPopupMenuLookAndFeel once per change of highlighted item of a program menu.
void report_hover(const MenuItemHover& hover);
// Forgets the item last reported: a menu is about to open, or has closed.
void reset_hover();

}  // namespace zub::gui
