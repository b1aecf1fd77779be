// The program's popup menus: a toolkit popup menu that carries its own look and feel, with the
// standard dark style, coloured items, section headers, a shared item-hover callback and
// placements relative to a point, a rectangle or a box in a patcher view. Showing a menu is
// modal: each popup function answers the chosen item id, 0 when the menu was dismissed (and at
// once, without a display or off the main thread).
//
// Every call that takes a menu does nothing when it is null.
#pragma once

#include <cstdint>

#include "graphics/types.h"
#include "kernel/api.h"

struct object;
struct t_jbox;
struct t_jfont;
struct t_jmenu;
struct t_jmenuitem;
struct t_jpopupmenu;
struct t_jsurface;

namespace juce {
class PopupMenu;
}

// ---- Exported ----

ZUB_API t_jpopupmenu* jpopupmenu_create(void);
ZUB_API void jpopupmenu_destroy(t_jpopupmenu* menu);
ZUB_API void jpopupmenu_clear(t_jpopupmenu* menu);
// Style 1, the dark style: its colours, the system font bold at `size` (10.5 when 0), and with a
// nonzero `margin` items 1.4 times the font tall with that side margin. Another style warns
// "no menu style %d defined" and changes nothing.
ZUB_API void jpopupmenu_setstandardstyle(t_jpopupmenu* menu, long style, double size,
                                         long margin);
// Each colour whose alpha is not 0 replaces the menu's own.
ZUB_API void jpopupmenu_setcolors(t_jpopupmenu* menu, t_jrgba text, t_jrgba bg,
                                  t_jrgba highlightedtext, t_jrgba highlightedbg);
ZUB_API void jpopupmenu_setfont(t_jpopupmenu* menu, t_jfont* font);
// An item (text in UTF-8; a text colour, an icon, or null for none).
ZUB_API void jpopupmenu_additem(t_jpopupmenu* menu, long itemid, const char* utf8text,
                                t_jrgba* textcolor, long checked, long disabled,
                                t_jsurface* icon);
// A submenu: a copy of `submenu` (the caller still owns it).
ZUB_API void jpopupmenu_addsubmenu(t_jpopupmenu* menu, const char* utf8name,
                                   t_jpopupmenu* submenu, long disabled);
ZUB_API void jpopupmenu_addseperator(t_jpopupmenu* menu);
// Owner-drawn items are not offered: does nothing.
ZUB_API void jpopupmenu_addownerdrawitem(t_jpopupmenu* menu, long itemid, object* owner);

// Placements: at a screen point; below a screen rectangle; at a box of a view; above a point at
// a box (x offset added twice at zoom 1); left of a point, centred on it vertically (`compact`:
// smaller items).
ZUB_API long jpopupmenu_popup(t_jpopupmenu* menu, double x, double y, long defitemid);
ZUB_API long jpopupmenu_popup_belowrect(t_jpopupmenu* menu, t_rect rect, long defitemid);
ZUB_API long jpopupmenu_popup_nearbox(t_jpopupmenu* menu, t_jbox* box, object* view,
                                      long defitemid);
ZUB_API long jpopupmenu_popup_abovebox(t_jpopupmenu* menu, t_jbox* box, object* view,
                                       long offset, long defitemid);
ZUB_API long jpopupmenu_popup_leftofpt(t_jpopupmenu* menu, double x, double y, long defitemid,
                                       long compact);
// Dismisses every open popup menu.
ZUB_API void jpopupmenu_closeall(void);

// ---- For the program's own components ----

// Gives a toolkit menu the look of a standard style through a look and feel of its own; one
// look and feel serves every menu of the same style, size and header colour, for the life of
// the process.
void jpopupmenu_setstandardstyle_forjucemenu(juce::PopupMenu* menu, long style, double size,
                                             t_jrgba* headercolor);
// The em height of the standard style's font at `size` (10.5 when 0), truncated.
long jpopupmenu_standardstyle_fontheight(long style, double size);
// The shared listener's callback: told the text (UTF-8), id, ticked, enabled and has-submenu
// flags of each item that becomes highlighted in a program menu (and "", 0, 0, 0, 0 when none
// is any more). The item's component is not known: it comes as null. Null turns it off.
typedef void (*jpopupmenu_itemcallback)(void* arg, const char* text, long itemid, long ticked,
                                        long enabled, long hassubmenu, void* component);
void jpopupmenu_setitemcallback(jpopupmenu_itemcallback callback, void* arg);
void jpopupmenu_setheadercolor(t_jpopupmenu* menu, t_jrgba* color);
void jpopupmenu_addheader(t_jpopupmenu* menu, const char* utf8text);
// Opens the menu above y: its target reaches from y to the bottom of the work area there.
long jpopupmenu_popup_aboverect(t_jpopupmenu* menu, t_rect rect, long defitemid);
juce::PopupMenu* jpopupmenu_getjucemenu(t_jpopupmenu* menu);
juce::PopupMenu jpopupmenu_copyjucemenu(t_jpopupmenu* menu);
// A menu of a menu record's items (both colours required).
t_jpopupmenu* jpopupmenu_makefromjmenu(t_jmenu* jmenu, t_jrgba* textcolor, t_jrgba* headercolor);
void jpopupmenu_addjmenuitem(t_jmenuitem* item, t_jpopupmenu* menu);

namespace zub::gui {

// The target areas of the placements, as (x, y, width, height): left of a point for a menu of
// the given size, and above a rectangle's top-left with the work area's top and height there.
void leftofpt_target(double x, double y, int menuwidth, int menuheight, int target[4]);
void aboverect_target(const t_rect& rect, double workareatop, double workareaheight,
                      int target[4]);
// The menu's total width and height as the toolkit lays it out.
void jpopupmenu_getsize(t_jpopupmenu* menu, int* width, int* height);
class JPopupMenuLookAndFeel;
// The look and feel the menu owns.
JPopupMenuLookAndFeel* jpopupmenu_lookandfeel(t_jpopupmenu* menu);

}  // namespace zub::gui
