// Menus, commands, toolbars and named colours from the interface file.
//
// The application's menus are not built in: one JSON document, "zubinterface.json", names
// every command (a message sent to a target, with its label, shortcut, flags and icons), the
// menus that list commands and submenus, the menu bar, the toolbars and their controls, the
// command groups and the named interface colours. The loader turns it into records (objects of
// nobox classes), kept in tables for the life of the process; the platform menus (app/sysmenu.h)
// show them. Before a menu shows, every item asks its command's target whether it is enabled
// ("updatecommand"), and the target's enabler may set check marks and labels meanwhile. Choosing
// an item sends its command's message to its target.
//
// Enumerated menus: a command with an "enummsg" fills its menu at run time (from a folder, a
// callback or any object), and is filled again whenever it is invalidated.
//
// Main thread only, except jcolor_getcolor, which only reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/gui/jmenu.h"
#include "graphics/types.h"
#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct dictionary;
struct hashtab;
struct t_jm;

struct t_jcommand {
  object ob;
  symbol* message;  // the selector sent; the command's name in the command table
  symbol* label;
  symbol* target;  // "zub" by default; "owner" and "window" are special
  symbol* invmsg;
  symbol* invlabel;
  symbol* enummsg;  // not empty: an enumerating command
  symbol* enumtarget;
  symbol* icon;
  symbol* downicon;
  symbol* downcaption;
  symbol* caption;
  symbol* extra;  // passed to enumerating targets when set
  symbol* cluename;
  symbol* color;
  long flags;
  t_jshortcut shortcut;
  int32_t state;  // the check state
  char navkey;
  long id;
  std::vector<t_jmenu*>* refs;   // the menus that list the command
  std::vector<t_jmenu*>* enums;  // the menus it enumerates into (enumerating commands)
  std::vector<object*>* watchers;  // made by the first folder watcher
  void* obex;
};

// Command flags.
inline constexpr long JCOMMAND_FLAG_TOGGLE = 1;
inline constexpr long JCOMMAND_FLAG_NOOPTIONSDIRTY = 2;
inline constexpr long JCOMMAND_FLAG_OWNSUBMENU = 8;
inline constexpr long JCOMMAND_FLAG_CHECKED = 16;
inline constexpr long JCOMMAND_FLAG_HEADER = 512;
inline constexpr long JCOMMAND_FLAG_DRAGGABLE = 1024;
// Menu flags.
inline constexpr long JMENU_FLAG_ENUMERATED = 1;
inline constexpr long JMENU_FLAG_FOLDERSUBMENU = 2;
inline constexpr long JMENU_FLAG_NOPOPUP = 8;

struct t_jmenubar {
  object ob;
  symbol* id;
  std::vector<t_jmenu*>* menus;
};

struct t_jcontrol {
  object ob;
  symbol* id;
  symbol* label;
  symbol* classname;
  symbol* updatemessage;
  symbol* target;
  long length;
  long minlength;
  double initial;
  double min;
  double max;
  symbol* enabler;
  t_jcommand* enablercommand;  // looked up on first use and kept
  symbol* color;
  long flags;
};

struct t_jtoolbaritem {
  object ob;
  symbol* name;
  t_jcommand* command;
  t_jmenu* menu;
  symbol* dragrole;
  t_jcontrol* control;
  void* obex;
};

struct t_jtoolbar {
  object ob;
  symbol* id;
  std::vector<t_jtoolbaritem*>* items;
  long flags;
};

struct t_jtoolbargroup {
  object ob;
  symbol* id;
  symbol* toolbar;
  symbol* toptoolbar;
  symbol* lefttoolbar;
  symbol* righttoolbar;
};

struct t_jcommandgroup {
  object ob;
  symbol* id;
  std::vector<symbol*>* commands;
};

struct t_jcolor {
  object ob;
  symbol* id;
  t_jrgba on;
  t_jrgba off;
  long flags;  // 1: no second colour
};

struct t_jenum {
  object ob;
  symbol* filename;
  int16_t path;
  uint32_t type;
  long data;
};

// ---- Exported: set-up and loading ----

ZUB_API void jmenu_init(void);
// -1 when the file is missing; 0 without reading it when its type is neither "TEXT" nor "JSON";
// otherwise the result of jmenu_interface_fromjsonfile.
ZUB_API long jmenu_interface_fromfile(const char* name, int16_t path);
// Reads the document, builds the records of its "interface" dictionary and keeps that
// dictionary: 0, or -1 when it cannot be read or has no "interface".
ZUB_API long jmenu_interface_fromjsonfile(const char* name, int16_t path);
// Builds the records of an interface dictionary (colours, commands, menus, the menu bar,
// controls, command groups, toolbars, toolbar groups, in that order).
ZUB_API void jmenu_interface_fromdictionary(dictionary* d);
ZUB_API dictionary* jmenu_interface_getdictionary(void);

// ---- Exported: lookups (null or 0 for an unknown key) ----

ZUB_API t_jcommand* jcommand_lookup(symbol* message);
ZUB_API t_jcommand* jcommand_fromid(long id);
ZUB_API t_jmenuitem* jmenuitem_fromid(long id);
ZUB_API t_jmenu* jmenu_lookup(symbol* id);
ZUB_API t_jtoolbar* jtoolbar_lookup(symbol* id);
ZUB_API t_jtoolbargroup* jtoolbargroup_lookup(symbol* id);
ZUB_API t_jcontrol* jcontrol_lookup(symbol* id);
ZUB_API t_jcolor* jcolor_lookup(symbol* id);
ZUB_API t_jmenubar* jmenubar_get(void);
// 1 when the group lists the command.
ZUB_API long jcommandgroup_contains(symbol* group, symbol* command);

// ---- Exported: named colours ----

// Copies the colour into `on` and, when the colour has a second one, into `off` (either may be
// null): 0, or -1 for an unknown name, leaving both untouched.
ZUB_API long jcolor_getcolor(symbol* name, t_jrgba* on, t_jrgba* off);
ZUB_API long jcolor_setcolor(symbol* name, t_jrgba* on, t_jrgba* off);

// ---- Exported: building ----

ZUB_API t_jcolor* jcolor_new(symbol* id, t_jrgba* on, t_jrgba* off, long flags);
ZUB_API t_jcommand* jcommand_new(symbol* message, symbol* label, symbol* target, symbol* enummsg,
                                 symbol* enumtarget, long flags);
// An empty text removes the shortcut.
ZUB_API void jcommand_setshortcut(t_jcommand* command, const char* text);
// Gives the command a fixed id (the quit, about and preferences commands); nothing when the
// command is unknown or the id is taken.
ZUB_API void jmenu_command_setid(symbol* message, long id);
ZUB_API t_jmenu* jmenu_new(symbol* id, symbol* label, symbol* enabler, long flags);
ZUB_API void jmenu_add(t_jmenu* menu, t_jcommand* command);
ZUB_API void jmenu_addsubmenu(t_jmenu* menu, t_jmenu* submenu, t_jcommand* command);
ZUB_API void jmenu_addseparator(t_jmenu* menu);
ZUB_API void jmenu_appenditem(t_jmenu* menu, t_jmenuitem* item, const char* text);
ZUB_API void jmenuitem_setshortcut(t_jmenuitem* item);
ZUB_API t_jmenubar* jmenubar_new(symbol* id);
ZUB_API void jmenubar_addmenu(t_jmenubar* bar, t_jmenu* menu, long position);
ZUB_API t_jtoolbar* jtoolbar_new(symbol* id, long flags);
ZUB_API void jtoolbar_appendcommand(t_jtoolbar* toolbar, symbol* name);
ZUB_API t_jtoolbargroup* jtoolbargroup_new(symbol* id);
ZUB_API t_jcontrol* jcontrol_new(symbol* id, symbol* classname);
ZUB_API t_jcommandgroup* jcommandgroup_new(symbol* id);

// Parses shortcut text: "shift", "alt" or "opt" and "ctrl" anywhere are modifiers (command is
// implied); "F" and a number a function key (0, none or above 35: no shortcut); "del" the
// delete key; otherwise the last character.
ZUB_API void jmenu_parseshortcut(const char* text, t_jshortcut* shortcut);

// ---- Exported: running ----

// Runs the item with that command id for the window: 0, or -1 for an unknown id.
ZUB_API long jmenu_process(long id, object* window);
ZUB_API long jmenu_processitem(t_jmenu* menu, long position, object* window);
ZUB_API long jmenuitem_process(t_jcommand* command, t_jmenuitem* item, long id, object* window);
// The window a command is being run for (null outside), and forgetting it when it closes.
ZUB_API object* jmenu_gettargetwind(void);
ZUB_API void jmenu_cleartargetwind(object* window);

// ---- Exported: state ----

ZUB_API void jmenu_update(t_jmenu* menu, object* target);
ZUB_API long jcommand_getenable(t_jcommand* command, object* owner);
// These answer -1 for an unknown message and 0 otherwise.
ZUB_API long jmenu_command_enable(symbol* message, long on);
ZUB_API long jmenu_command_settext(symbol* message, const char* text);
ZUB_API long jmenu_command_setstate(symbol* message, long state);
ZUB_API long jmenu_command_getstate(symbol* message, long* state);
ZUB_API long jmenu_command_invert(symbol* message, long inverse);
ZUB_API void jcommand_enable(t_jcommand* command, long on);
ZUB_API void jmenu_command_enableall_fortarget(symbol* target, long on);
ZUB_API void jmenu_checkitem(t_jmenu* menu, long position, long on);
ZUB_API void jmenu_enableitem(t_jmenu* menu, long position, long on);
ZUB_API void jmenu_markitem(t_jmenu* menu, long position, long mark);

// ---- Exported: toolbars ----

ZUB_API void jtoolbar_funall(t_jtoolbar* toolbar, method fn, void* arg);
ZUB_API symbol* jtoolbaritem_getname(t_jtoolbaritem* item);
ZUB_API symbol* jtoolbaritem_getlabel(t_jtoolbaritem* item);
ZUB_API void jtoolbaritem_processclick(t_jtoolbaritem* item, object* window, object* owner,
                                       long menuclick, long x, long y);
ZUB_API void jtoolbaritem_getstatus(t_jtoolbaritem* item, object* window, long* checked,
                                    long* enabled);

// ---- Exported: clues ----

ZUB_API void jmenu_showcmdclue(long id);
ZUB_API void jcommand_showclue(t_jcommand* command, const char* text);

// ---- Exported: enumerated menus ----

ZUB_API long jmenu_addenum(t_jmenu* menu, t_jcommand* command, const char* text);
ZUB_API long jmenu_addenum2(t_jmenu* menu, t_jcommand* command, const char* text,
                            t_jmenuitem** item);
ZUB_API long jmenu_addenum3(t_jmenu* menu, t_jcommand* command, const char* text,
                            t_jmenuitem** item, long enabled);
// The filter answers non-zero to leave a file out.
typedef long (*jmenu_enumfilter)(uint32_t type, const char* name, int16_t path);
// Fills the menu with the folder's files: flags 1 folders as submenus, 2 names without suffix,
// 4 "..." after names, 8 keep the items already there. `types` the kind mask that
// typelist_make turns into file types (0 any type). Entries made are stored in `table` (may be null) by command id.
ZUB_API void jmenu_enumerate_path(t_jmenu* menu, t_jcommand* command, int16_t path, long flags,
                                  jmenu_enumfilter filter, long types, hashtab* table,
                                  const char* tag);
ZUB_API void jmenu_enumerate_path_db(t_jmenu* menu, t_jcommand* command, int16_t path, long flags,
                                     jmenu_enumfilter filter, long types, hashtab* table,
                                     const char* tag);
// The callback gets the index, the argument, a 512-byte text and a data word; non-zero adds an
// item with the text, 0 ends.
typedef long (*jmenu_enumcallback)(long index, void* arg, char* text, long* data);
ZUB_API void jmenu_enumerate_data(t_jmenu* menu, t_jcommand* command, void* ignored,
                                  jmenu_enumcallback callback, void* arg, hashtab* table);
ZUB_API long jmenu_enumerate_getfile(hashtab* table, long id, uint32_t* type, char* name,
                                     int16_t* path, long* data);
ZUB_API long jmenu_enumerate_getfilebyname(hashtab* table, symbol* name, uint32_t* type,
                                           char* filename, int16_t* path, long* data);
ZUB_API void jcommand_watchpath(t_jcommand* command, int16_t path, long value);
ZUB_API long jcommand_iswatchingpath(t_jcommand* command, int16_t path);
ZUB_API void jmenu_invalidate(t_jmenu* menu, object* owner);
ZUB_API void jmenu_command_invalidate(symbol* message, t_jmenu* menu, object* owner);
ZUB_API void jmenu_clearenums(t_jmenu* menu, t_jcommand* command);
ZUB_API void jmenu_popup(t_jmenu* menu, object* window, long x, long y, symbol* message);
// The index of the chosen name, or -1 (no window, nothing chosen).
ZUB_API long jmenu_proxy_popup(long count, symbol** names, object* obj, long x, long y);

namespace zub::menus {

// The item at a position of a menu (from 1), or null.
t_jmenuitem* item_at(t_jmenu* menu, long position);
// The items of a menu, in order.
std::vector<t_jmenuitem*> items_of(t_jmenu* menu);
// The menu record a platform menu carries, or null.
t_jmenu* record_of(t_jm* sysmenu);
// The text of an item as the platform menu holds it.
std::string item_text(t_jmenuitem* item);
// The key of a shortcut as the menu bar keeps it.
struct KeyDef;
bool keydef_of(const t_jshortcut& s, KeyDef* out);
// The popup target of a running popup (the window's associated object), or null.
object* popup_target();
// Clears every table (tests restart with it): the records stay allocated.
void reset_for_tests();
// Frees every record the tables hold and clears them, and destroys the menu bar (fuzzing).
void free_all();

// Hooks to parts built later: the clue window and its clue file. Defaults (null): no clue
// file (lookups find nothing) and no clue window (nothing shows).
struct MenuClueServices {
  // The text of the clue under that name in the file "commands": true when found (an empty text
  // counts as found), the text in *text (valid until the next call).
  bool (*lookup)(symbol* name, const char** text);
  // Shows the text in the clue window; null clears it.
  void (*show)(const char* text);
};
MenuClueServices& menu_clue_services();

}  // namespace zub::menus

namespace zub {
ZUB_SERVICE_TABLE(menus::MenuClueServices)
}  // namespace zub
