// The platform utilities: the one layer through which the rest of Zub reaches what a desktop
// offers besides drawing (keys and buttons held, alerts and text entry, the font, colour, open
// and save panels, native popup menus, window order, file-type names, folders, processes).
// The names and contracts are the ones the callers rely on; on Linux each rests on X, the
// toolkit's own components and the kernel's file types.
//
// Everything runs on the main thread unless noted. Without a display nothing here touches the
// toolkit's desktop: keys and buttons read as up, alerts and panels answer as cancelled (an
// alert with its last button), window queries find no window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct linklist;

// ---- System information ----

// Whether the system is an old one that lacks the newer window features: never on Linux.
bool cocoa_utils_runninglion();
// The first day of the week of the user's calendar: 1 Sunday ... 7 Saturday.
long cocoa_utils_getfirstweekday();
// The user's first preferred language (its code, "en", and its name, "English") as new texts
// the caller frees with sysmem_freeptr; both null when memory runs out.
void cocoa_utils_getpreferredlanguage(char** code, char** name);
// The name of a language code ("fr" -> "French"), a new text; the code itself when unknown.
void cocoa_utils_getnameforlanguagecode(const char* code, char** name);
// 1: scroll bars are always shown (Linux has no overlay scrollers to prefer).
long cocoa_utils_getscrollbarpreference();
// Writes the text to the system log.
void cocoa_utils_outputdebugstring(const char* text);

// ---- Keys and mouse (any thread; 0 without a display) ----
// Command is Ctrl, option is Alt, control is the Super key.

long cocoa_utils_optiondown();
long cocoa_utils_shiftdown();
long cocoa_utils_cmddown();
long cocoa_utils_alphalockdown();
long cocoa_utils_ctrldown();
// The key of a virtual key code (0 "a", 36 Return, 47 ".", 55 command ...): 1 when it is held.
long cocoa_utils_keydown(long keycode);
long cocoa_utils_leftmousebuttondown();
// 1 when Zub is the foreground process and command and period are both held.
long cocoa_utils_cmdperioddown();
// The X key symbol of a virtual key code (its left key for a modifier), 0 for a code no key has.
unsigned long cocoa_utils_keysym(long keycode);
// Whether Zub is the foreground process, as the application last heard it (starts true).
void cocoa_utils_setforeground(bool foreground);

// ---- File types and patterns ----

// The first four characters as a four-character code, the first in the high byte; a missing
// first, second or third character gives 0, a missing fourth a blank.
uint32_t cocoa_utils_string_to_ostype(const char* text);
// The wildcard patterns of the types' suffixes: "*.a" for the first suffix of all, ",*.b" for
// each later one, written into `buffer` (`size` bytes, at least 1) up to the last whole pattern
// that fits; empty when no type has a suffix.
void cocoa_utils_typestopatterns(const uint32_t* types, long count, char* buffer, size_t size);
// The document type names of a type: one name, its four characters.
std::vector<std::string> cocoa_utils_ostype_to_cfbundletypes(uint32_t type);
// The first suffix of a document type name (".zubpat"), empty when it has none.
std::string cocoa_utils_cfbundletype_extension(const char* typename_);
// The type a document type name names, 0 when it names none the file-type table knows.
uint32_t cocoa_utils_cfbundletype_to_ostype(const char* typename_);

// ---- Folders ----

// The user's application-support folder ($XDG_CONFIG_HOME, else ~/.config) as a path id;
// `domain` 0 the user's, any other the system's (/etc/xdg). 0 and the id, or -1.
int16_t cocoa_utils_appsupportfolderpath(int16_t* path);
int16_t cocoa_utils_do_appsupportfolderpath(int16_t* path, long domain);
// The shared user-data folder (the first of $XDG_DATA_DIRS, else /usr/local/share) as a path
// id; *path is left unchanged when it does not exist.
void cocoa_utils_usersharedfolderpath(int16_t* path);

// ---- Processes ----

// Running shell text with administrator rights is not offered: answers 0 and runs nothing.
long cocoa_utils_run_as_admin(const char* command);
// Starts the relauncher found in the application's resources ("relaunch") with the bundle's path
// and this process's id, then sends "quit" to the program object: 0, or -1 when there is no
// relauncher or it could not start (Zub then keeps running).
long cocoa_utils_relaunchzub();

// ---- Alerts and text entry (with a display; app/quit.h routes every question here) ----

// An alert with the message, the informative text and up to three buttons: 1 for the first, 3
// for the second, 2 for a third whose title is given and not empty (else 3). `view` is unused
// (the alert is modal to the whole program).
int16_t cocoa_utils_advise_modal(void* view, const char* message, const char* informative,
                                 const char* button1, const char* button2, const char* button3,
                                 bool enabled1, bool enabled2, bool enabled3);
// A text field holding `deftext` under the prompt, with "OK" and "Cancel": 1 and a new text
// (freed with sysmem_freeptr) in *result on OK; 0 on Cancel.
long cocoa_utils_textdialog(const char* prompt, const char* deftext, long ignored, char** result);

// ---- Font panel ----

void cocoa_utils_fontpanel_init();
void cocoa_utils_fontpanel_show(long show);
long cocoa_utils_fontpanel_isvisible();
void cocoa_utils_fontpanel_setselection(const char* fontname, double size, double red,
                                        double green, double blue, double alpha,
                                        long fixedwidthonly, long multiple);
// A font was chosen in the panel: it becomes the selection and the program object's
// "fontpanelfontname" and "fontpanelfontsize" follow (a proportional font is refused while
// fixed-width fonts only are asked for).
void cocoa_utils_fontpanel_handle_change(const char* fontname, double size);

// ---- Colour panel ----

void cocoa_utils_colorpanel_init(object* receiver);
void cocoa_utils_colorpanel_show(const double rgba[4], long showalpha);
void cocoa_utils_colorpanel_setcolor(const double rgba[4]);
long cocoa_utils_colorpanel_isvisible();

// ---- Windows and views: a view is a toolkit component inside a top-level window ----

void cocoa_utils_setproxyicon(void* view, const char* path);
void* cocoa_utils_nextwindow(void* view);
void* cocoa_utils_prevwindow(void* view);
void* cocoa_utils_topwindow();
void* cocoa_utils_bottomwindow();
void cocoa_utils_zoom(void* view);
void cocoa_utils_miniaturizeall();
void cocoa_utils_updatewindowsmenu();
void cocoa_utils_showmenubar(long show);
void cocoa_utils_hidecursor();
void cocoa_utils_showcursor();
void* cocoa_utils_new_autoreleased_nsview();
void cocoa_utils_retain(void* object);
void cocoa_utils_release(void* object);
long cocoa_utils_pasteboardchangenumber();
void cocoa_utils_editmenustatus();

// ---- Open and save panels ----

// 0 with the chosen file's name, folder and type (when `type` is given); 1 when cancelled.
// `choosefolders`: folders instead of files.
int16_t cocoa_utils_openfiledialog(const char* title, int16_t folder, char* name, int16_t* path,
                                   uint32_t* type, const uint32_t* types, long count,
                                   long choosefolders);
// Flags: 1 files, 2 folders, 4 several. 0 with a read-only list of records (path id, name,
// type; "fold" for a folder) in *list; 1 and a null list when cancelled.
int16_t cocoa_utils_openmultiplefiledialog(const char* title, int16_t folder, linklist** list,
                                           long ignored, const uint32_t* types, long count,
                                           long flags);
// 0 with the chosen name, folder and type; -1 when cancelled.
int16_t cocoa_utils_savedialog(void* view, char* name, int16_t* path, uint32_t* type,
                               const uint32_t* types, long count, int16_t folder,
                               const char* defaultname);

// One record of cocoa_utils_openmultiplefiledialog's list.
struct t_cocoa_fileinfo {
  int16_t path;
  char name[514];
  uint32_t type;
};

namespace zub::platform {

// What the panels tell the menus. Default (null): nothing.
struct PanelServices {
  // 1 while an open or save panel is up, 0 after: the edit commands stay enabled meanwhile.
  void (*editmenuoverride)(long on);
};
PanelServices& panel_services();

// The filter list of an open panel: the types' patterns split at ",", ";" and ":", trimmed,
// without empty pieces.
std::vector<std::string> panel_filters(const uint32_t* types, long count);
// Whether a file name matches one of the filters (wildcards, ignoring case); everything matches
// no filter.
bool panel_shows(const std::vector<std::string>& filters, const char* name);

}  // namespace zub::platform

namespace zub {
ZUB_SERVICE_TABLE(platform::PanelServices)
}  // namespace zub
