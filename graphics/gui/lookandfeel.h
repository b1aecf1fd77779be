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

  // A separator is 50 wide and half the standard height (10 without one). Another item is the
  // standard height tall (its font reduced to standard height / 1.5 when taller), or without
  // one the menu font's height times the item-height factor, rounded; its width is the text's
  // width plus the side margin on both sides (the item height when the margin is 0).
  void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                 int standardMenuItemHeight, int& idealWidth,
                                 int& idealHeight) override;

  // The patcher toolbar draws its overflow menu's background in the toolbar's style.
  void setDrawPopupMenuBackgroundIsInToolbar(bool inToolbar) { popup_background_in_toolbar = inToolbar; }

  double popup_item_height_factor = 1.5;  // an item's height relative to the menu font's
  int popup_left_border = 0;              // the item side margin; 0: the item's height
  bool popup_background_in_toolbar = false;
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
