/*
 * Builds juce popup menus that own their look and feel, styles and fills them, and runs them
 * modally. A menu comes from jpopupmenu_create, or from a menu record through
 * jpopupmenu_makefromjmenu, and is released by jpopupmenu_destroy. The popup functions differ in
 * how they compute a target rectangle, and all of them end in show, which returns 0 off the main
 * thread or without a display. Menus share two pieces of state: the hover listener, and the text
 * colour that record items take when they are added.
 */
#include "graphics/gui/popupmenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "graphics/font.h"
#include "graphics/gui/input.h"
#include "graphics/gui/jmenu.h"
#include "graphics/gui/lookandfeel.h"
#include "graphics/gui/services.h"
#include "graphics/toolkit.h"
#include "kernel/runtime/linklist.h"
#include "kernel/runtime/callunit.h"
#include "kernel/system/post.h"
#include "kernel/system/systhread.h"
#include "patcher/accessors.h"
#include "patcher/boxgeom.h"
#include "platform/display.h"

// A toolkit popup menu followed by the look and feel it owns.
struct t_jpopupmenu : juce::PopupMenu {
  zub::gui::JPopupMenuLookAndFeel* lookandfeel = nullptr;
};

namespace {

using zub::gui::JPopupMenuLookAndFeel;

// The dark style's colours.
constexpr t_jrgba kDarkText{0.88, 0.88, 0.88, 1.0};
constexpr t_jrgba kDarkBackground{0.3, 0.3, 0.3, 1.0};
constexpr t_jrgba kDarkHighlightedText{1.0, 1.0, 1.0, 1.0};
constexpr t_jrgba kDarkHighlightedBackground{0.4, 0.4, 0.4, 1.0};

// The text colour that menus made from menu records give their items.
t_jrgba g_ctextcolor{0.0, 0.0, 0.0, 1.0};

// The shared listener: its callback and argument (main thread).
struct Listener {
  jpopupmenu_itemcallback callback = nullptr;
  void* arg = nullptr;
};
Listener g_listener;

juce::Colour colour(const t_jrgba& c) { return juce_color_from_jrgba(&c); }

// The standard style's font: the system font, bold, at the size (10.5 for 0).
t_jfont* standard_font(double size) {
  // NaN and 0 both select 10.5 before the clamp, which would let NaN through. A size of 0.3 or -4
  // becomes 1, and 5000 becomes 1000.
  if (!(size == size) || size == 0.0) size = 10.5;
  size = std::clamp(size, 1.0, 1000.0);
  return jfont_create(systemfontsym()->name, JGRAPHICS_FONT_SLANT_NORMAL,
                      JGRAPHICS_FONT_WEIGHT_BOLD, size);
}

// The t_jfont is only a carrier: its toolkit font goes to the look and feel, then it is destroyed.
// If no font can be made, the look and feel keeps the one it had.
void set_standard_font(JPopupMenuLookAndFeel* lf, double size) {
  if (t_jfont* f = standard_font(size)) {
    lf->item_font = f->font;
    jfont_destroy(f);
  }
}

juce::String text_of(const char* utf8) { return juce::String::fromUTF8(utf8 ? utf8 : ""); }

// Whether a menu can be shown: on the main thread, with a display.
bool can_show() { return systhread_ismainthread() && zub::platform::display_exists(); }

// Shows the menu modally at the target area: the chosen id, 0 when dismissed. Without a display
// or off the main thread the menu is not shown and the toolkit is not touched.
long show(t_jpopupmenu* menu, const int target[4], long defitemid) {
  if (!menu || !can_show()) return 0;
  // `long` can be wider than the toolkit's int, so an id out of range is pinned to the nearest end
  // instead of wrapping to another item's id.
  const int def = int(std::clamp<long>(defitemid, INT32_MIN, INT32_MAX));
  zub::gui::reset_hover();
  // With a null callback showAt blocks in a modal loop, so the second reset runs once the menu has
  // closed. The three zeros leave minimum width, column count and item height to the toolkit;
  // `def` is the item it keeps visible.
  const int chosen =
      menu->showAt(juce::Rectangle<int>(target[0], target[1], juce::jmax(0, target[2]),
                                        juce::jmax(0, target[3])),
                   def, 0, 0, 0, nullptr);
  zub::gui::reset_hover();
  return chosen;
}

long show_rect(t_jpopupmenu* menu, const t_rect& r, long defitemid) {
  const int target[4] = {zub::gui::coord_round(r.x), zub::gui::coord_round(r.y),
                         zub::gui::coord_round(r.width), zub::gui::coord_round(r.height)};
  return show(menu, target, defitemid);
}

}  // namespace

namespace zub::gui {

// The text pointer belongs to h.text, so a callback that needs the text later must copy it.
void report_hover(const MenuItemHover& h) {
  if (!g_listener.callback) return;
  g_listener.callback(g_listener.arg, h.text.toRawUTF8(), h.id, h.ticked, h.enabled,
                      h.has_submenu, nullptr);
}

// The target is a strip whose bottom edge lies half a menu above y, so a menu dropping below it is
// centred on y. For the point (500, 300) and a menu of 200 by 101 it is x 300, y 300 - 50 - 15 =
// 235, width 100, height 15, with its bottom at 250.
void leftofpt_target(double x, double y, int menuwidth, int menuheight, int target[4]) {
  target[0] = coord_round(x - menuwidth);
  target[1] = coord_round(y - double(menuheight / 2) - 15.0);
  target[2] = menuwidth / 2;
  target[3] = 15;
}

// With rect.y at 700 and a work area from 0 to 1000, the target is 300 tall and ends at 1000. That
// leaves no room underneath, so the toolkit opens the menu upwards. rect.height is not used.
void aboverect_target(const t_rect& rect, double workareatop, double workareaheight,
                      int target[4]) {
  target[0] = coord_round(rect.x);
  target[1] = coord_round(rect.y);
  target[2] = coord_round(rect.width);
  target[3] = coord_round(workareatop + workareaheight - rect.y);
}

void jpopupmenu_getsize(t_jpopupmenu* menu, int* width, int* height) {
  int w = 0, h = 0;
  if (menu && menu->lookandfeel) menu->lookandfeel->menuSize(*menu, w, h);
  if (width) *width = w;
  if (height) *height = h;
}

JPopupMenuLookAndFeel* jpopupmenu_lookandfeel(t_jpopupmenu* menu) {
  return menu ? menu->lookandfeel : nullptr;
}

}  // namespace zub::gui

// ---- Making and styling ----

t_jpopupmenu* jpopupmenu_create(void) {
  auto* menu = new t_jpopupmenu();
  menu->lookandfeel = new JPopupMenuLookAndFeel(true);
  menu->setLookAndFeel(menu->lookandfeel);
  return menu;
}

void jpopupmenu_destroy(t_jpopupmenu* menu) {
  if (!menu) return;
  // Read before the menu goes and deleted after it, so the menu never outlives the look and feel
  // it points to.
  JPopupMenuLookAndFeel* lf = menu->lookandfeel;
  delete menu;
  delete lf;
}

void jpopupmenu_clear(t_jpopupmenu* menu) {
  if (menu) menu->clear();
}

void jpopupmenu_setcolors(t_jpopupmenu* menu, t_jrgba text, t_jrgba bg, t_jrgba highlightedtext,
                          t_jrgba highlightedbg) {
  if (!menu || !menu->lookandfeel) return;
  JPopupMenuLookAndFeel* lf = menu->lookandfeel;
  // An alpha of exactly 0 keeps the slot (a NaN alpha does not).
  if (text.alpha != 0.0) lf->setColour(juce::PopupMenu::textColourId, colour(text));
  if (bg.alpha != 0.0) lf->setColour(juce::PopupMenu::backgroundColourId, colour(bg));
  if (highlightedtext.alpha != 0.0)
    lf->setColour(juce::PopupMenu::highlightedTextColourId, colour(highlightedtext));
  if (highlightedbg.alpha != 0.0)
    lf->setColour(juce::PopupMenu::highlightedBackgroundColourId, colour(highlightedbg));
}

void jpopupmenu_setstandardstyle(t_jpopupmenu* menu, long style, double size, long margin) {
  if (!menu || !menu->lookandfeel) return;
  if (style != 1) {
    warn("no menu style %ld defined", style);
    return;
  }
  jpopupmenu_setcolors(menu, kDarkText, kDarkBackground, kDarkHighlightedText,
                       kDarkHighlightedBackground);
  set_standard_font(menu->lookandfeel, size);
  // A margin of 0 leaves the height factor and border as they are, so it does not undo an earlier
  // call that set them.
  if (margin != 0) {
    menu->lookandfeel->popup_item_height_factor = 1.4;
    menu->lookandfeel->popup_left_border = int(std::clamp<long>(margin, -100000, 100000));
  }
}

void jpopupmenu_setstandardstyle_forjucemenu(juce::PopupMenu* menu, long style, double size,
                                             t_jrgba* headercolor) {
  if (!menu) return;
  // One look and feel per style, size and header colour, kept for the life of the process: the
  // menus that use it are copied freely and may outlive any one caller.
  using Key = std::tuple<long, double, bool, juce::uint32>;
  static std::map<Key, JPopupMenuLookAndFeel*> made;
  // NaN compares false with everything, itself included, which would break the ordering the map
  // depends on, so it is stored as 0.
  const double sz = size == size ? size : 0.0;
  // The flag tells a missing header colour from a given one whose ARGB value is 0.
  const Key key{style, sz, headercolor != nullptr,
                headercolor ? colour(*headercolor).getARGB() : 0u};
  // A new key inserts a null pointer, and the reference lets the assignment below fill that same
  // entry.
  JPopupMenuLookAndFeel*& lf = made[key];
  if (!lf) {
    lf = new JPopupMenuLookAndFeel(false);
    if (style == 1) {
      lf->setColour(juce::PopupMenu::backgroundColourId, colour(kDarkBackground));
      lf->setColour(juce::PopupMenu::textColourId, colour(kDarkText));
      lf->setColour(juce::PopupMenu::headerTextColourId,
                    colour(headercolor ? *headercolor : kDarkText));
      lf->setColour(juce::PopupMenu::highlightedBackgroundColourId,
                    colour(kDarkHighlightedBackground));
      lf->setColour(juce::PopupMenu::highlightedTextColourId, colour(kDarkHighlightedText));
      set_standard_font(lf, sz);
    }
  }
  // An undefined style still gets a cached look and feel, left as constructed, and the menu is
  // switched to it. The warning comes on every such call, not just the first.
  if (style != 1) warn("no menu style %ld defined", style);
  menu->setLookAndFeel(lf);
}

// The style is ignored. The size goes through standard_font, so 5000 is measured as 1000.
long jpopupmenu_standardstyle_fontheight(long, double size) {
  t_jfont* f = standard_font(size);
  double w = 0.0, h = 0.0;
  jfont_get_em_dimensions(f, &w, &h);
  jfont_destroy(f);
  return long(h);
}

void jpopupmenu_setfont(t_jpopupmenu* menu, t_jfont* font) {
  if (!menu || !menu->lookandfeel || !font) return;
  menu->lookandfeel->item_font = font->font;
}

void jpopupmenu_setheadercolor(t_jpopupmenu* menu, t_jrgba* color) {
  if (!menu || !menu->lookandfeel || !color) return;
  menu->lookandfeel->setColour(juce::PopupMenu::headerTextColourId, colour(*color));
}

void jpopupmenu_setitemcallback(jpopupmenu_itemcallback callback, void* arg) {
  g_listener.callback = callback;
  // Turning the listener off drops its argument too, so no stale pointer is kept.
  g_listener.arg = callback ? arg : nullptr;
}

// ---- Items ----

void jpopupmenu_additem(t_jpopupmenu* menu, long itemid, const char* utf8text,
                        t_jrgba* textcolor, long checked, long disabled, t_jsurface* icon) {
  if (!menu) return;
  // An id of 0 could not be told from a dismissal in the popup functions' result.
  const int id = int(std::clamp<long>(itemid, INT32_MIN, INT32_MAX));
  const juce::Image image = icon ? jgraphics_image_from_surface(icon) : juce::Image();
  if (textcolor)
    menu->addColouredItem(id, text_of(utf8text), colour(*textcolor), disabled == 0, checked != 0,
                          image);
  else
    menu->addItem(id, text_of(utf8text), disabled == 0, checked != 0, image);
}

void jpopupmenu_addsubmenu(t_jpopupmenu* menu, const char* utf8name, t_jpopupmenu* submenu,
                           long disabled) {
  // Items added to `submenu` after this call do not appear in `menu`, so the submenu has to be
  // filled first.
  if (!menu || !submenu) return;
  menu->addSubMenu(text_of(utf8name), *submenu, disabled == 0, juce::Image(), false);
}

void jpopupmenu_addseperator(t_jpopupmenu* menu) {
  if (menu) menu->addSeparator();
}

void jpopupmenu_addownerdrawitem(t_jpopupmenu*, long, object*) {}

void jpopupmenu_addheader(t_jpopupmenu* menu, const char* utf8text) {
  if (menu) menu->addSectionHeader(text_of(utf8text));
}

juce::PopupMenu* jpopupmenu_getjucemenu(t_jpopupmenu* menu) { return menu; }

// The copy holds only the toolkit part. It still refers to the look and feel that `menu` owns, so
// its appearance depends on `menu` staying alive.
juce::PopupMenu jpopupmenu_copyjucemenu(t_jpopupmenu* menu) {
  return menu ? juce::PopupMenu(*menu) : juce::PopupMenu();
}

// ---- Menu records ----

namespace {

void add_jmenuitem_fn(t_jmenuitem* item, t_jpopupmenu* menu) { jpopupmenu_addjmenuitem(item, menu); }

}  // namespace

t_jpopupmenu* jpopupmenu_makefromjmenu(t_jmenu* jmenu, t_jrgba* textcolor, t_jrgba* headercolor) {
  t_jpopupmenu* menu = jpopupmenu_create();
  // Stored before the items are added, because each one reads it at that moment. It stays in force
  // afterwards: a null colour reuses the last one given.
  if (textcolor) g_ctextcolor = *textcolor;
  if (headercolor) jpopupmenu_setheadercolor(menu, headercolor);
  if (jmenu && jmenu->items)
    linklist_funall(jmenu->items, zub::to_method(&add_jmenuitem_fn), menu);
  return menu;
}

void jpopupmenu_addjmenuitem(t_jmenuitem* item, t_jpopupmenu* menu) {
  if (!item || !menu) return;
  if (item->kind == JMENUITEM_KIND_SEPARATOR) {
    jpopupmenu_addseperator(menu);
    return;
  }
  // The sysmenu_gettext hook is promised 512 bytes. The text starts empty in case the hook writes
  // nothing, and the last byte is set to 0 afterwards in case it fills the buffer.
  char text[512];
  text[0] = '\0';
  int16_t mark = 0;
  object* sysmenu = item->menu ? item->menu->sysmenu : nullptr;
  zub::hook(&zub::gui::GuiServices::sysmenu_gettext)(sysmenu, item->itemnum, text);
  text[sizeof text - 1] = '\0';
  zub::hook(&zub::gui::GuiServices::sysmenu_getcheck)(sysmenu, item->itemnum, &mark);
  // A header needs the text but takes neither the mark, the enabled state nor an id.
  if (item->flags & JMENUITEM_FLAG_HEADER) {
    jpopupmenu_addheader(menu, text);
    return;
  }
  // The item number doubles as the menu id, so the popup functions return it when this item is
  // chosen.
  jpopupmenu_additem(menu, item->itemnum, text, &g_ctextcolor, mark, item->enabled == 0, nullptr);
}

// ---- Showing ----

long jpopupmenu_popup(t_jpopupmenu* menu, double x, double y, long defitemid) {
  const int target[4] = {zub::gui::coord_round(x), zub::gui::coord_round(y), 1, 1};
  return show(menu, target, defitemid);
}

long jpopupmenu_popup_belowrect(t_jpopupmenu* menu, t_rect rect, long defitemid) {
  return show_rect(menu, rect, defitemid);
}

long jpopupmenu_popup_nearbox(t_jpopupmenu* menu, t_jbox* box, object* view, long defitemid) {
  if (!menu || !box || !view) return 0;
  t_rect r{};
  jbox_get_rect_for_view(box, view, &r);
  long sx = 0, sy = 0;
  // Only the top-left corner is converted to the screen; width and height are used as
  // jbox_get_rect_for_view gives them. All four values are truncated, where show_rect rounds.
  patcherview_canvas_to_screen(view, r.x, r.y, &sx, &sy);
  const int target[4] = {zub::gui::coord_trunc(double(sx)), zub::gui::coord_trunc(double(sy)),
                         zub::gui::coord_trunc(r.width), zub::gui::coord_trunc(r.height)};
  return show(menu, target, defitemid);
}

long jpopupmenu_popup_aboverect(t_jpopupmenu* menu, t_rect rect, long defitemid) {
  if (!menu || !can_show()) return 0;
  t_rect work{};
  jmonitor_getdisplayrect_forpoint(1, rect.x, rect.y, &work);
  int target[4];
  zub::gui::aboverect_target(rect, work.y, work.height, target);
  return show(menu, target, defitemid);
}

long jpopupmenu_popup_abovebox(t_jpopupmenu* menu, t_jbox* box, object* view, long offset,
                               long defitemid) {
  if (!menu || !box || !view) return 0;
  t_rect r{};
  jbox_get_rect_for_view(box, view, &r);
  const double off = double(std::clamp<long>(offset, -1000000, 1000000));
  long sx = 0, sy = 0;
  // The offset is added once before the conversion, in canvas units, and once after it, in screen
  // units: with r.x at 100 and an offset of 10, 110 is converted and 10 more is added to the
  // result.
  patcherview_canvas_to_screen(view, r.x + off, r.y, &sx, &sy);
  const t_rect at{double(sx) + off, double(sy), 1.0, 1.0};
  return jpopupmenu_popup_aboverect(menu, at, defitemid);
}

long jpopupmenu_popup_leftofpt(t_jpopupmenu* menu, double x, double y, long defitemid,
                               long compact) {
  if (!menu) return 0;
  // Set before the measuring below, which goes through the same look and feel, so that the target
  // fits the smaller items. The values stay on the menu for later popups.
  if (compact && menu->lookandfeel) {
    menu->lookandfeel->popup_item_height_factor = 1.3;
    menu->lookandfeel->popup_left_border = 5;
  }
  // Measuring the menu's text reaches the toolkit's desktop.
  if (!can_show()) return 0;
  int w = 0, h = 0;
  zub::gui::jpopupmenu_getsize(menu, &w, &h);
  int target[4];
  zub::gui::leftofpt_target(x, y, w, h, target);
  return show(menu, target, defitemid);
}

void jpopupmenu_closeall(void) {
  if (!zub::platform::display_exists()) return;
  // The menus belong to the main thread: from elsewhere, they are closed there.
  if (!systhread_ismainthread()) {
    // This returns before the menus are closed. The lambda captures nothing, so nothing has to
    // stay alive until it runs.
    juce::MessageManager::callAsync([] { juce::PopupMenu::dismissAllActiveMenus(); });
    return;
  }
  juce::PopupMenu::dismissAllActiveMenus();
}
