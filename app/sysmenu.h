// The platform menus: the menus and items that the interface's menu records show through, and
// the one menu bar that every document window carries (Linux has no global menu bar). A platform
// menu is an object of the class "_jm" holding its items, each a record of the same layout
// (owned by its menu, not an object) with a text, flags, a command id and perhaps a submenu;
// items are addressed by position, counted from 1.
//
// This part needs no toolkit. The toolkit side (the bar on the windows, the menus built for the
// toolkit, popups) is reached through MenuViewServices below, which the application fills.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct t_jm {
  object ob;
  std::vector<t_jm*>* items;  // the items of a menu, in order
  symbol* text;               // a menu's title, an item's text
  char separator;
  char enabled;  // starts at 1
  char checked;
  char header;
  int32_t cmdid;    // 0 when none
  t_jm* submenu;    // an item's submenu, or null
  void* reference;  // a pointer stored by the owner (the menu record)
  t_jm* parent;     // the menu that holds an item
};

// ---- Exported ----

ZUB_API t_jm* sysmenu_new(long id, const char* title);
ZUB_API void sysmenu_dispose(t_jm* menu);
ZUB_API void sysmenu_appendrawitem(t_jm* menu, const char* text);
// A text of two or more characters whose next-to-last character is "/" and whose first is no
// digit is not appended; otherwise the item gets the text as sysmenu_processitemtext sets it.
ZUB_API void sysmenu_appenditem(t_jm* menu, const char* text);
// A text of two or more characters beginning with "-" gets a blank in front; an empty text
// becomes " ".
ZUB_API void sysmenu_processitemtext(t_jm* menu, long position, const char* text);
ZUB_API void sysmenu_appendseparator(t_jm* menu);
ZUB_API long sysmenu_itemcount(t_jm* menu);
ZUB_API void sysmenu_settext(t_jm* menu, long position, const char* text);
// Copies the item's text into `text` (512 bytes, cut on a whole UTF-8 character); empty for a
// missing item.
ZUB_API void sysmenu_gettext(t_jm* menu, long position, char* text);
ZUB_API void sysmenu_gettitle(t_jm* menu, char* text);
ZUB_API void sysmenu_setitem(t_jm* menu, long position, long on);
ZUB_API void sysmenu_checkitem(t_jm* menu, long position, long on);
ZUB_API void sysmenu_getcheck(t_jm* menu, long position, int16_t* on);
ZUB_API void sysmenu_setheader(t_jm* menu, long position, long on);
ZUB_API void sysmenu_cmdid_set(t_jm* menu, long position, long id);
ZUB_API long sysmenu_getid(t_jm* menu);
ZUB_API void sysmenu_assignsubmenu(t_jm* menu, long position, t_jm* submenu);
ZUB_API void sysmenu_deleteitem(t_jm* menu, long position);
ZUB_API void sysmenu_deleteallitems(t_jm* menu);
ZUB_API void sysmenu_setreference(t_jm* menu, long key, void* reference);
ZUB_API void* sysmenu_getreference(t_jm* menu, long key);
// For kinds 1 (a key) and 2 (a function key) defines the key of the command id on the menu bar;
// other kinds do nothing.
ZUB_API void sysmenu_setshortcut(t_jm* menu, long id, long position, long kind, long key,
                                 long modifiers, long fkey, long glyph);
// Adds the menu to the menu bar (any position but -1).
ZUB_API void sysmenu_insert(t_jm* menu, long position);
ZUB_API void sysmenu_insertsubmenu(t_jm* menu);
ZUB_API void sysmenu_setbar(void* bar);
ZUB_API void sysmenu_clearbar(void);
ZUB_API void* sysmenu_getbar(void);
ZUB_API void sysmenu_destroybar(void);
// Pops the menu up in the front window: the chosen position, or command id; 0 for none.
ZUB_API long sysmenu_popup(t_jm* menu, long x, long y, long item);
ZUB_API long sysmenu_cmdid_popup(t_jm* menu, long x, long y, long item);
ZUB_API long sysmenu_gethelp(void);
ZUB_API void* sysmenu_menufromid(long id);
ZUB_API void sysmenu_setfont(t_jm* menu, long font, long size);
// These do nothing.
ZUB_API void sysmenu_init(void);
ZUB_API void sysmenu_setcmd(t_jm* menu, long position, long cmd);
ZUB_API void sysmenu_delete(t_jm* menu);
ZUB_API void sysmenu_deletemh(t_jm* menu);
ZUB_API void sysmenu_setmark(t_jm* menu, long position, long mark);
ZUB_API void sysmenu_cmdid_settext(long id, const char* text);
ZUB_API void sysmenu_cmdid_check(long id, long on);
ZUB_API long sysmenu_cmdid_getcheck(long id);
ZUB_API void sysmenu_cmdid_seticonindex(long id, long index);
ZUB_API void sysmenu_copyitems(t_jm* from, t_jm* to);

// The one menu bar model: installs the current bar on the windows; the pump calls it once, on
// its first run.
ZUB_API void jmenu_startup(void);

// ---- For the menu code ----

// The class "_jm" (once).
void jm_initclass();
// The item at a position (from 1), or null.
t_jm* jm_item(t_jm* menu, long position);
// Appends an item with the text as it is ("-" appends a separator): the new item.
t_jm* jm_appenditem(t_jm* menu, const char* text);
t_jm* jm_appenditem_symbol(t_jm* menu, symbol* text);
// A new platform menu with that title.
t_jm* jm_newmenu(symbol* title);
t_jm* jm_appendseparator(t_jm* menu);
// Pops the menu up for the window (null: the front window) after the program object has
// updated it ("updatemenu"): the chosen command id (0 for none) and its position.
long jm_popup(t_jm* menu, object* window, long* position);
// Destroys the current bar at shutdown.
void jm_shutdown();

namespace zub::menus {

// A key press of the menu bar: kind 1 a key (`key` the lower-case character, 9 delete), kind 2 a
// function key (`fkey` its number). Modifiers: 1 shift, 2 option (Alt), 4 control (Super); a
// plain key also takes the command modifier (Ctrl).
struct KeyDef {
  int kind = 0;
  int32_t key = 0;
  int modifiers = 0;
  int fkey = 0;
};

// The text a menu shows for a key press: "Ctrl+Shift+A", "Alt+Super+F5", "Ctrl+Backspace".
std::string key_description(const KeyDef& k);

// The menu bar model: the bar's menus (at most 100, in insertion order), the application menu
// (the menu titled "<apple>", shown first under the application's name), the command ids of
// every item, and the key presses by command id (the first definition of an id counts).
class MenuBar {
 public:
  static constexpr size_t kMostMenus = 100;

  // Inserts a menu; false when the bar is full.
  bool insert(t_jm* menu);
  // A menu that is freed leaves the bar.
  void forget(t_jm* menu);
  // Adds the command ids of the menu's items (inside the submenus of items without an id).
  void register_commands(t_jm* menu);
  void define_key(long id, const KeyDef& key);
  const KeyDef* key(long id) const;

  // The menus as the bar shows them: the application menu first, then the others.
  std::vector<t_jm*> shown() const;
  const std::vector<long>& commands() const { return commands_; }
  const std::unordered_map<long, KeyDef>& keys() const { return keys_; }
  t_jm* application_menu() const { return apple_; }
  // Changes of menus and keys, counted, so the toolkit side knows when to rebuild.
  uint64_t generation() const { return generation_; }

 private:
  std::vector<t_jm*> menus_;
  t_jm* apple_ = nullptr;
  std::vector<long> commands_;
  std::unordered_set<long> known_;
  std::unordered_map<long, KeyDef> keys_;
  uint64_t generation_ = 0;
};

// The current bar (made on first use), and whether one exists.
MenuBar& current_bar();
MenuBar* current_bar_if_any();

// The toolkit side of the menus. Defaults (null): no bar is shown; a popup chooses nothing.
struct MenuViewServices {
  // The bar became the main menu: every document window carries it.
  void (*bar_installed)(MenuBar* bar);
  // The bar is going away: no window may show it any more.
  void (*bar_removed)(MenuBar* bar);
  // Pops the menu up at the mouse for the window (null: the front window): the chosen command
  // id, 0 for none; `position` gets the chosen item's position (0 for none).
  long (*popup)(t_jm* menu, object* window, long* position);
};
MenuViewServices& menu_view_services();

}  // namespace zub::menus

namespace zub {
ZUB_SERVICE_TABLE(menus::MenuViewServices)
}  // namespace zub
