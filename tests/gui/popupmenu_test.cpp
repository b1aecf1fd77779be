// Popup menus as a model: styles, colours, fonts and items, the look and feel's item sizes and
// the menu's total size, the placements' target areas, and menus made from menu records. Showing
// menus is tested on a display (display/popupmenu_display_test.cpp).
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/gui/jmenu.h"
#include "graphics/gui/lookandfeel.h"
#include "graphics/gui/popupmenu.h"
#include "graphics/gui/services.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/linklist.h"
#include "patcher/accessors.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/hook_guard.h"

namespace {

using zub::gui::JPopupMenuLookAndFeel;
using zub::test::GuiTest;

// Drives menus through the jpopupmenu calls and reads the outcome back from the juce::PopupMenu
// and from its look and feel, with slot() for a colour and rows() for the items. Menus made
// through the fixture are destroyed at teardown, so tests do not free them. The record and hover
// tests use callbacks that reach the test's locals through file-level pointers; each pointer is
// set before the calls that need it and set back to null afterwards. Sizes are checked as sums
// built from the font height, the height factor and the borders.
juce::Colour slot(JPopupMenuLookAndFeel* lf, int id) { return lf->findColour(id); }

// The items of a menu as "id:text" rows, "-" for separators and "#text" for section headers,
// with "!" for disabled and "v" for ticked items.
std::vector<std::string> rows(const juce::PopupMenu& m) {
  std::vector<std::string> out;
  // The iterator stays on the top level unless told to search recursively, so a submenu gives one
  // row for itself and none for its items.
  for (juce::PopupMenu::MenuItemIterator it(m); it.next();) {
    const juce::PopupMenu::Item& i = it.getItem();
    // The two flags are tested before the general case, because separators and headers carry id 0
    // and would otherwise read as "0:" rows.
    if (i.isSeparator) {
      out.push_back("-");
    } else if (i.isSectionHeader) {
      out.push_back("#" + i.text.toStdString());
    } else {
      // Both marks can follow one text, disabled first: item 2 that is disabled and ticked ends in
      // "!v".
      out.push_back(std::to_string(i.itemID) + ":" + i.text.toStdString() +
                    (i.isEnabled ? "" : "!") + (i.isTicked ? "v" : ""));
    }
  }
  return out;
}

// Keeps the menus a test makes and destroys them before the base fixture's teardown, while what
// GuiTest set up still stands. A menu made by another call can be handed over by pushing it onto
// menus_.
class PopupMenus : public GuiTest {
 protected:
  void TearDown() override {
    // Each pointer is destroyed once here, so a test must neither destroy a listed menu itself nor
    // list it twice.
    for (t_jpopupmenu* m : menus_) jpopupmenu_destroy(m);
    GuiTest::TearDown();
  }
  // emplace_back returns a reference to the new element, so the menu is recorded and returned in
  // one step.
  t_jpopupmenu* menu() { return menus_.emplace_back(jpopupmenu_create()); }
  std::vector<t_jpopupmenu*> menus_;
};

TEST_F(PopupMenus, AnUnknownStyleWarnsAndChangesNothing) {
  t_jpopupmenu* m = menu();
  JPopupMenuLookAndFeel* lf = zub::gui::jpopupmenu_lookandfeel(m);
  // Colour and font are read before the call, so the test compares against whatever a new menu
  // starts with and needs no fixed values.
  const juce::Colour bg = slot(lf, juce::PopupMenu::backgroundColourId);
  const juce::Font font = lf->item_font;
  jpopupmenu_setstandardstyle(m, 2, 0, 0);
  EXPECT_TRUE(console_.has(2, "no menu style 2 defined"));
  EXPECT_EQ(slot(lf, juce::PopupMenu::backgroundColourId), bg);
  EXPECT_EQ(lf->item_font, font);
}

TEST_F(PopupMenus, TheDarkStyle) {
  t_jpopupmenu* m = menu();
  JPopupMenuLookAndFeel* lf = zub::gui::jpopupmenu_lookandfeel(m);
  jpopupmenu_setstandardstyle(m, 1, 0, 0);
  EXPECT_EQ(slot(lf, juce::PopupMenu::textColourId), juce_color_from_doubles(0.88, 0.88, 0.88, 1));
  EXPECT_EQ(slot(lf, juce::PopupMenu::backgroundColourId), juce_color_from_doubles(0.3, 0.3, 0.3, 1));
  EXPECT_EQ(slot(lf, juce::PopupMenu::highlightedTextColourId), juce::Colours::white);
  EXPECT_EQ(slot(lf, juce::PopupMenu::highlightedBackgroundColourId),
            juce_color_from_doubles(0.4, 0.4, 0.4, 1));
  // Size 0 is the system font, bold, at 10.5.
  t_jfont* expected = jfont_create(systemfontsym()->name, 0, 1, 10.5);
  EXPECT_EQ(lf->item_font, expected->font);
  EXPECT_TRUE(lf->item_font.isBold());
  jfont_destroy(expected);
  // The height factor depends on the size argument: 1.5 for size 0, and 1.4 for the explicit size
  // 12 below. The last argument ends up as the left border.
  EXPECT_EQ(lf->popup_item_height_factor, 1.5);
  EXPECT_EQ(lf->popup_left_border, 0);
  jpopupmenu_setstandardstyle(m, 1, 12, 6);
  EXPECT_EQ(lf->popup_item_height_factor, 1.4);
  EXPECT_EQ(lf->popup_left_border, 6);
  t_jfont* standard = jfont_create(systemfontsym()->name, 0, 1, 10.5);
  double emw = 0, emh = 0;
  jfont_get_em_dimensions(standard, &emw, &emh);
  jfont_destroy(standard);
  // The cast to long drops the fraction, so the function has to truncate the em height and not
  // round it: 12.7 would have to give 12.
  EXPECT_EQ(jpopupmenu_standardstyle_fontheight(1, 0), long(emh));
}

TEST_F(PopupMenus, ColoursWithAlphaZeroKeepTheirSlot) {
  t_jpopupmenu* m = menu();
  JPopupMenuLookAndFeel* lf = zub::gui::jpopupmenu_lookandfeel(m);
  jpopupmenu_setstandardstyle(m, 1, 0, 0);
  // Read after the style is set, so the value that has to survive setcolors is the style's own.
  const juce::Colour hibg = slot(lf, juce::PopupMenu::highlightedBackgroundColourId);
  // The checks below show the argument order: text, background, highlighted text, highlighted
  // background. Alpha 0 in the last one means leave that slot alone, while the background's 0.5 is
  // stored as part of the colour.
  jpopupmenu_setcolors(m, t_jrgba{1, 0, 0, 1}, t_jrgba{0, 0, 1, 0.5}, t_jrgba{0, 1, 0, 1},
                       t_jrgba{1, 1, 1, 0});
  EXPECT_EQ(slot(lf, juce::PopupMenu::textColourId), juce::Colour(255, 0, 0));
  EXPECT_EQ(slot(lf, juce::PopupMenu::backgroundColourId), juce_color_from_doubles(0, 0, 1, 0.5));
  EXPECT_EQ(slot(lf, juce::PopupMenu::highlightedTextColourId), juce::Colour(0, 255, 0));
  EXPECT_EQ(slot(lf, juce::PopupMenu::highlightedBackgroundColourId), hibg);
  t_jrgba header{0, 0.5, 1, 0};
  jpopupmenu_setheadercolor(m, &header);  // whatever its alpha
  EXPECT_EQ(slot(lf, juce::PopupMenu::headerTextColourId), juce_color_from_doubles(0, 0.5, 1, 0));
}

TEST_F(PopupMenus, ItemsSubmenusHeadersAndSeparators) {
  t_jpopupmenu* m = menu();
  t_jrgba red{1, 0, 0, 1};
  jpopupmenu_additem(m, 1, "plain", nullptr, 0, 0, nullptr);
  // A colour is passed by pointer, with null for none. Both flags are 1 here, which gives an item
  // that is ticked and disabled.
  jpopupmenu_additem(m, 2, "gr\xc3\xbcn", &red, 1, 1, nullptr);
  jpopupmenu_addseperator(m);
  jpopupmenu_addheader(m, "Section");
  // An owner-drawn item leaves no row: the expected list goes straight from the header to the
  // submenu.
  jpopupmenu_addownerdrawitem(m, 5, nullptr);
  t_jpopupmenu* sub = menu();
  jpopupmenu_additem(sub, 7, "inner", nullptr, 0, 0, nullptr);
  // The submenu's own row has id 0; the ids inside it, such as 7, belong to its items.
  jpopupmenu_addsubmenu(m, "More", sub, 0);
  EXPECT_EQ(rows(*jpopupmenu_getjucemenu(m)),
            (std::vector<std::string>{"1:plain", "2:gr\xc3\xbcn!v", "-", "#Section", "0:More"}));
  juce::PopupMenu::MenuItemIterator it(*jpopupmenu_getjucemenu(m));
  // The iterator starts before the first item, so two steps are needed to reach item 2, the red
  // one.
  it.next();
  it.next();
  EXPECT_EQ(it.getItem().colour, juce::Colour(255, 0, 0));
  // The submenu was copied: the caller's menu stays its own.
  jpopupmenu_clear(sub);
  EXPECT_EQ(rows(jpopupmenu_copyjucemenu(m)).size(), 5u);
  jpopupmenu_clear(m);
  EXPECT_EQ(jpopupmenu_getjucemenu(m)->getNumItems(), 0);
  // The handle and the JUCE menu share one address, so the two pointer types can be cast into each
  // other. Code that relies on this breaks if the JUCE menu stops being at offset 0.
  EXPECT_EQ(jpopupmenu_getjucemenu(m), reinterpret_cast<juce::PopupMenu*>(m));
}

TEST_F(PopupMenus, ItemSizesFollowTheTwoMetrics) {
  JPopupMenuLookAndFeel lf(false);
  lf.item_font = juce::Font(14.0f);
  int w = 0, h = 0;
  // A separator's size does not come from the font: it is 50 by 10 with no standard height, and
  // still 10 high with a standard height of 20.
  lf.getIdealPopupMenuItemSize("", true, 0, w, h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 10);
  lf.getIdealPopupMenuItemSize("", true, 20, w, h);
  EXPECT_EQ(h, 10);
  lf.getIdealPopupMenuItemSize("Open", false, 0, w, h);
  // Without a standard height the item is 14 * 1.5 = 21 high, and the width is the text plus twice
  // that height, 42.
  EXPECT_EQ(h, 21);
  EXPECT_EQ(w, juce::Font(14.0f).getStringWidth("Open") + 2 * 21);
  // A standard height of 20 fixes the item's height and shrinks the font to fit, 20 / 1.5 = 13.33,
  // so the text is measured in the smaller font and the padding becomes 2 * 20.
  lf.getIdealPopupMenuItemSize("Open", false, 20, w, h);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(w, juce::Font(20.0f / 1.5f).getStringWidth("Open") + 2 * 20);
  // A left border other than 0 replaces the height-based padding: 2 * 5 = 10 is added to the text.
  // The height is 14 * 1.3 = 18.2, rounded to 18.
  lf.popup_left_border = 5;
  lf.popup_item_height_factor = 1.3;
  lf.getIdealPopupMenuItemSize("Open", false, 0, w, h);
  EXPECT_EQ(h, juce::roundToInt(14.0 * 1.3));
  EXPECT_EQ(w, juce::Font(14.0f).getStringWidth("Open") + 10);
}

TEST_F(PopupMenus, TheProgramLookAndFeelsColours) {
  zub::gui::ZubLookAndFeel lf;
  EXPECT_EQ(lf.findColour(juce::PopupMenu::headerTextColourId), juce::Colours::grey);
  EXPECT_EQ(lf.findColour(juce::PopupMenu::backgroundColourId),
            juce::Colour(198, 198, 198).withAlpha(0.95f));
  EXPECT_EQ(lf.popup_item_height_factor, 1.5);
  EXPECT_FALSE(lf.popup_background_in_toolbar);
  lf.setDrawPopupMenuBackgroundIsInToolbar(true);
  EXPECT_TRUE(lf.popup_background_in_toolbar);
}

TEST_F(PopupMenus, TheMenusSizeAddsItsItemsAndBorder) {
  t_jpopupmenu* m = menu();
  // The font is set by hand so that the sums below start from a known height of 14.
  zub::gui::jpopupmenu_lookandfeel(m)->item_font = juce::Font(14.0f);
  jpopupmenu_additem(m, 1, "Open", nullptr, 0, 0, nullptr);
  jpopupmenu_additem(m, 2, "Close window", nullptr, 0, 0, nullptr);
  jpopupmenu_addseperator(m);
  int w = 0, h = 0;
  zub::gui::jpopupmenu_getsize(m, &w, &h);
  // Two items of 21, a separator of 10 and 4 for the border make 56. The width takes the widest
  // item, not the sum, plus its padding of 42 and the same 4.
  EXPECT_EQ(h, 21 + 21 + 10 + 4);
  EXPECT_EQ(w, juce::Font(14.0f).getStringWidth("Close window") + 42 + 4);
}

TEST_F(PopupMenus, PlacementTargets) {
  int t[4];
  // The target starts at 500 - 120 = 380 and its lower edge is 245 + 15 = 260. A menu of 120 by 81
  // hung from that edge would end at x 500 and span 260 to 341, centred on y 300.
  zub::gui::leftofpt_target(500, 300, 120, 81, t);
  EXPECT_EQ(std::vector<int>(t, t + 4), (std::vector<int>{380, 245, 60, 15}));
  // The fraction of 40.4 is dropped, and the height grows from 10 to 200, which puts the lower
  // edge at 900 = 878 + 22.
  zub::gui::aboverect_target(t_rect{40.4, 700, 10, 10}, 22, 878, t);
  EXPECT_EQ(std::vector<int>(t, t + 4), (std::vector<int>{40, 700, 10, 200}));
  // Converting NaN or 1e300 straight to int is undefined in C++, so the function must replace them
  // first: NaN becomes 0 and the huge value is held at 1000000.
  zub::gui::leftofpt_target(std::nan(""), 1e300, 120, 81, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 1000000);
}

TEST_F(PopupMenus, CompactMenusLeftOfAPointTakeSmallerItems) {
  t_jpopupmenu* m = menu();
  jpopupmenu_additem(m, 1, "one", nullptr, 0, 0, nullptr);
  // The last argument asks for the compact form. The smaller metrics are stored in the menu's look
  // and feel even though nothing is shown, which is why they can be read here.
  EXPECT_EQ(jpopupmenu_popup_leftofpt(m, 500, 300, 0, 1), 0);  // no display: not shown
  EXPECT_EQ(zub::gui::jpopupmenu_lookandfeel(m)->popup_item_height_factor, 1.3);
  EXPECT_EQ(zub::gui::jpopupmenu_lookandfeel(m)->popup_left_border, 5);
}

TEST_F(PopupMenus, ToolkitMenusShareOneLookAndFeelPerStyleSizeAndHeader) {
  // Counted relative to the start, because shared objects from earlier tests may still be alive.
  const int before = JPopupMenuLookAndFeel::instances();
  t_jrgba header{1, 0, 0, 1};
  for (int i = 0; i < 5; ++i) {
    juce::PopupMenu a, b;
    jpopupmenu_setstandardstyle_forjucemenu(&a, 1, 11, nullptr);
    jpopupmenu_setstandardstyle_forjucemenu(&b, 1, 11, &header);
  }
  // Ten styled menus add two objects, one without a header colour and one with it. The menus
  // themselves are gone by now, so the shared objects do not depend on them.
  EXPECT_EQ(JPopupMenuLookAndFeel::instances(), before + 2);
  juce::PopupMenu c;
  // An unknown style warns but still gets a look and feel of its own, hence the third object.
  jpopupmenu_setstandardstyle_forjucemenu(&c, 3, 11, nullptr);
  EXPECT_TRUE(console_.has(2, "no menu style 3 defined"));
  EXPECT_EQ(JPopupMenuLookAndFeel::instances(), before + 3);
}

// Menu records whose platform menu texts and marks come from the hooks.
struct Platform {
  // Both maps are keyed by the item number that the hooks receive.
  std::map<long, std::string> texts;
  std::map<long, int16_t> marks;
};
// The hooks get just an object, an item number and an output pointer, so the test's data reaches
// them through this pointer. It must point to a live Platform whenever a hook can run.
Platform* g_platform = nullptr;

void platform_text(object*, long item, char* text) {
  const std::string t = g_platform->texts[item];
  // The 512 includes the closing zero, so a longer text arrives cut to 511 characters. The
  // caller's buffer must hold at least 512.
  snprintf(text, 512, "%s", t.c_str());
}
// An item without an entry gets mark 0, because operator[] adds a zero value for a missing key.
void platform_check(object*, long item, int16_t* mark) { *mark = g_platform->marks[item]; }

TEST_F(PopupMenus, MenuRecordsConvertInOrder) {
  Platform platform;
  platform.texts = {{1, "Open"}, {3, "Recent"}, {4, "Save"}, {5, std::string(600, 'x')}};
  platform.marks = {{1, 1}};
  g_platform = &platform;
  auto& s = zub::gui::gui_services();
  zub::test::HookGuard text_guard(s.sysmenu_gettext, &platform_text);
  zub::test::HookGuard check_guard(s.sysmenu_getcheck, &platform_check);

  t_jmenu jm{};
  jm.items = linklist_new();
  t_jmenuitem items[5]{};
  const struct {
    long kind;
    int16_t num;
    long flags;
    // The expected rows show what each column does: kind 3 makes a separator, flags 2 makes a
    // section header, and enabled 0 disables the item.
    char enabled;
  } shape[5] = {{0, 1, 0, 1}, {3, 2, 0, 1}, {0, 3, 2, 1}, {0, 4, 0, 0}, {0, 5, 0, 1}};
  for (int i = 0; i < 5; ++i) {
    items[i].kind = shape[i].kind;
    items[i].menu = &jm;
    items[i].itemnum = shape[i].num;
    items[i].flags = shape[i].flags;
    items[i].enabled = shape[i].enabled;
    linklist_append(jm.items, &items[i]);
  }
  t_jrgba text{0, 0, 1, 1}, header{1, 0, 0, 1};
  t_jpopupmenu* m = jpopupmenu_makefromjmenu(&jm, &text, &header);
  menus_.push_back(m);
  // The items are elements of a local array, so the list has to go without freeing them.
  linklist_chuck(jm.items);
  // All texts and marks must have been read by now, since both hooks use this pointer without
  // testing it for null.
  g_platform = nullptr;

  // Records with no text of their own still keep their place: record 2 becomes "-" between items 1
  // and 3. The 600-character text comes back as 511.
  EXPECT_EQ(rows(*jpopupmenu_getjucemenu(m)),
            (std::vector<std::string>{"1:Openv", "-", "#Recent", "4:Save!",
                                      "5:" + std::string(511, 'x')}));
  juce::PopupMenu::MenuItemIterator it(*jpopupmenu_getjucemenu(m));
  it.next();
  // The text colour is put on the item itself, while the header colour goes to the menu's look and
  // feel.
  EXPECT_EQ(it.getItem().colour, juce::Colour(0, 0, 255));
  EXPECT_EQ(zub::gui::jpopupmenu_lookandfeel(m)->findColour(juce::PopupMenu::headerTextColourId),
            juce::Colour(255, 0, 0));
}

// What the shared listener heard: "id ticked enabled submenu text" rows.
std::vector<std::string>* g_hovers = nullptr;
// Writes the three flags as adjacent digits, so "2 111 Beta" is item 2, ticked, enabled and with a
// submenu.
void hovered(void*, const char* text, long id, long ticked, long enabled, long submenu, void*) {
  g_hovers->push_back(std::to_string(id) + " " + std::to_string(ticked) + std::to_string(enabled) +
                      std::to_string(submenu) + " " + text);
}

// Runs what the message queue holds now (the messages posted before this call, in order).
void run_posted() {
  bool done = false;
  // The queue runs in order, so once this message has run, those posted before it have run too.
  // The limit of 1000 turns keeps a stalled queue from hanging the test.
  juce::MessageManager::callAsync([&done] { done = true; });
  for (int i = 0; i < 1000 && !done; ++i)
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

TEST_F(PopupMenus, TheHoverListenerHearsEachChangeOfHighlightOnce) {
  std::vector<std::string> heard;
  g_hovers = &heard;
  jpopupmenu_setitemcallback(&hovered, nullptr);
  // The constructor's argument decides whether painting reports to the listener: lf does, quiet
  // does not.
  JPopupMenuLookAndFeel lf(true), quiet(false);
  juce::PopupMenu::Item a("Alpha"), b("Beta");
  a.itemID = 1;
  b.itemID = 2;
  b.isTicked = true;
  // An empty submenu is enough for the item to be reported as having one.
  b.subMenu = std::make_unique<juce::PopupMenu>();
  juce::Image image(juce::Image::ARGB, 120, 20, true);
  juce::Graphics g(image);
  const juce::PopupMenu::Options options;
  const juce::Rectangle<int> area(0, 0, 120, 20);
  // The hover state is shared and not kept per look and feel, so what earlier paints left has to
  // be cleared first.
  zub::gui::reset_hover();
  lf.drawPopupMenuItemWithOptions(g, area, true, a, options);
  lf.drawPopupMenuItemWithOptions(g, area, true, a, options);  // painted again: no change
  // The highlight moves from one item to the next within one paint.
  lf.drawPopupMenuItemWithOptions(g, area, false, a, options);
  // Alpha loses the highlight and Beta gains it before the queue runs, so no empty "0 000 " row
  // may appear between them. The loss is reported only if no other item takes the highlight.
  lf.drawPopupMenuItemWithOptions(g, area, true, b, options);
  run_posted();
  quiet.drawPopupMenuItemWithOptions(g, area, true, a, options);  // a toolkit menu's: unheard
  // Nothing takes over the highlight this time, so the listener hears id 0 with an empty text.
  lf.drawPopupMenuItemWithOptions(g, area, false, b, options);
  run_posted();
  EXPECT_EQ(heard, (std::vector<std::string>{"1 010 Alpha", "2 111 Beta", "0 000 "}));
  jpopupmenu_setitemcallback(nullptr, nullptr);
  lf.drawPopupMenuItemWithOptions(g, area, true, a, options);
  EXPECT_EQ(heard.size(), 3u);
  g_hovers = nullptr;
}

TEST_F(PopupMenus, NullMenusAreIgnored) {
  jpopupmenu_destroy(nullptr);
  jpopupmenu_clear(nullptr);
  jpopupmenu_setstandardstyle(nullptr, 1, 0, 0);
  jpopupmenu_additem(nullptr, 1, "x", nullptr, 0, 0, nullptr);
  jpopupmenu_addsubmenu(nullptr, "x", nullptr, 0);
  EXPECT_EQ(jpopupmenu_popup(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(jpopupmenu_getjucemenu(nullptr), nullptr);
  EXPECT_EQ(jpopupmenu_copyjucemenu(nullptr).getNumItems(), 0);
  // Both start at -1, so the zeros below prove that the call writes its outputs even without a
  // menu.
  int w = -1, h = -1;
  zub::gui::jpopupmenu_getsize(nullptr, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

}  // namespace
