// The menu interface of the application: starting the menu system from the interface file,
// enabling and checking commands for the window in front, the Window menu, snippet menus,
// user-defined commands and key commands; and the program object's handlers behind the
// application's commands (new and open, recent items, windows, web pages and documentation,
// snap to grid, the update hooks the menu code calls).
//
// Main thread only; "quit", "launchbrowser" and "htmlref" defer themselves so that any thread
// may send them.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct t_jm;
struct t_jmenu;
struct t_jcommand;
struct hashtab;

// ---- The menu interface ----

// Binds "g_zub_snaptogrid", finds the "interfaces" folder and reads "zubinterface.json" from it
// (giving "quit", "about" and "preferences" their fixed ids), or says in the system log that
// there is no such folder.
void interface_init();
void interface_linkfunctions();
object* interface_gettopwindow();
object* interface_gettopnonfloatingwindow();
long interface_process(long id, object* window);
void interface_setmenus_default();
void interface_setmenus_forwindow(object* window, t_jm* sysmenu);
void interface_listwindows(t_jmenu* menu, t_jcommand* command);
void interface_addwindow(object* window);
void interface_selectwindow_fromcmd(long id);
void interface_menubar_process(long id);
void interface_update_enuerated_menus(t_jmenu* record);
void interface_listclippings_withhashtab_andfilter(t_jmenu* menu, t_jcommand* command,
                                                   hashtab** table, const char* filter,
                                                   symbol* context);
symbol* interface_lookupinsertobj(symbol* classname);
long interface_keycommand_enabled(object* record, symbol* name_space);
void interface_editmenuoverride_enable(long flag);

// Adds the application commands' handlers to the program object's class.
void interface_zubclass(zubclass* c);

namespace zub {

// The snap-to-grid flag, published under "g_zub_snaptogrid".
int32_t interface_snaptogrid();
// Whether the options changed since start ("optionsdirty", which toggles of the menus send).
bool interface_optionsdirty();
// Whether the edit-menu override is on (an open or save panel is showing).
bool interface_editmenuoverride();

// The window side of the menu interface. Defaults (null): no window is on top, no title is
// being set, Option is up, minimising and bringing to front do nothing.
struct InterfaceServices {
  // The window object of the frontmost window (null: none).
  object* (*topwindow)();
  // Whether a window's title is being set right now.
  bool (*inside_titleset)();
  // Whether the Option key (Alt) is held.
  bool (*optiondown)();
  void (*minimizeall)();
  void (*bringalltofront)();
};
InterfaceServices& interface_services();

// Forgets the interface's tables and flags (tests).
void interface_reset_for_tests();

}  // namespace zub

namespace zub {
ZUB_SERVICE_TABLE(InterfaceServices)
}  // namespace zub
