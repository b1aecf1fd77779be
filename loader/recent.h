// The file menus of the application: recent documents and recent projects, and the Extras menu
// (patchers of the "extras" folders). This keeps the recent lists (newest first, a file once, 20
// a list) in "recentitems.txt" of the preferences folder, fills the menus when the menu bar asks
// and opens the file behind a chosen entry. The menus themselves are a seam (MenuServices below).
// Main thread only.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct t_recentitem {
  symbol* name;      // the file name
  int16_t path;      // its folder
  uint32_t type;     // its four-character type
  int32_t command;   // the menu command id given when it was last added to a menu
  symbol* fullname;  // the full path name
  int64_t date;      // when it was opened, seconds since 1970
};

// The most items one list keeps.
constexpr int kRecentMost = 20;

// Fill the menu with one entry per item (its file name), recording each entry's command id.
ZUB_API void recent_enumerate(void* menu);
ZUB_API void recent_project_enumerate(void* menu);
// The item of a menu command, or null.
ZUB_API t_recentitem* recent_fromcmd(long command);
ZUB_API t_recentitem* recent_project_fromcmd(long command);
// The item whose full path name is `pathname`, or null.
ZUB_API t_recentitem* recent_fromname(const char* pathname);
ZUB_API t_recentitem* recent_project_fromname(const char* pathname);
// The full path names in list order as a new array of symbol atoms (freed with sysmem_freeptr);
// count 0 and no array when the list is empty.
ZUB_API void recent_getlist(long* count, atom** atoms);
ZUB_API void recent_project_getlist(long* count, atom** atoms);
// Opens the file by its type: projects and project archives, collectives, lessons, else the
// document loader (the result is shown). Type 0 opens nothing.
ZUB_API void recent_openfile(const char* name, int16_t path, uint32_t type);
// A file was opened or saved: it moves to the top of its list (projects to the project list).
ZUB_API void recent_add(const char* name, int16_t path, uint32_t type, long flag);
// A line of "recentitems.txt" ("recentfile", "recentproject"): the item goes to the end of its
// list, as the file lists them newest first. A file that is gone, or a bad type, is dropped.
ZUB_API void recent_recentfile(symbol* type, symbol* pathname, long date);
ZUB_API void recent_recentproject(symbol* type, symbol* pathname, long date);
// Quit: writes both lists to "recentitems.txt".
ZUB_API void recent_save(void);

// The Extras menu: the patchers of the application's "extras" folder and of the enabled
// packages' "extras" folders.
ZUB_API void extras_enumerate(void* menu);
// The folders changed (packages came or went): they are found again and the menu rebuilt.
ZUB_API void extras_update(void);
ZUB_API void extras_fromcmd(long command);
ZUB_API void extras_fromname(const char* name);
ZUB_API void extras_openfile(const char* name, int16_t path);
// Only patcher names (".zubpat") enter the menu: 0 to keep a name, -1 to refuse it.
ZUB_API long extras_filter(int16_t path, const char* name);

// Loads a document once: a second open of the same file brings the first to the front. The
// loaded object, shown.
ZUB_API void* onecopy_fileload(const char* name, int16_t path);

namespace zub::loader {

// The menu layer. Defaults (null): nothing is shown; entries get increasing command ids; a
// folder adds nothing.
struct MenuServices {
  // Removes every entry of the menu.
  void (*menu_clear)(void* menu);
  // Appends an entry: its command id.
  long (*menu_additem)(void* menu, const char* text);
  // Adds the files of the folder (sub-folders as sub-menus, suffixes removed, documents only,
  // files the filter refuses left out); the menu is cleared first unless `flags` has 8. Each
  // entry added is reported with its command id, file name and folder.
  void (*menu_enumerate_path)(void* menu, int16_t folder, long flags,
                              long (*filter)(int16_t path, const char* name),
                              void (*entry)(long command, const char* name, int16_t path));
};
MenuServices& menu_services();

// Forgets both lists and the Extras folders, as a new run starts (tests restart with it).
void recent_reset();
// Parses the text of a "recentitems.txt" into the lists (what start-up reads from the file).
void recent_parse(const char* text, size_t length);

}  // namespace zub::loader

namespace zub {
ZUB_SERVICE_TABLE(loader::MenuServices)
}  // namespace zub
