// Hooks through which the preferences and the object defaults reach subsystems that are not part
// of Zub yet: the drawing layer's text settings, the projects' default folders, the web layer's
// proxy file, the patcher templates, the undo log's crash recovery, translation, menus of files,
// the text dialog and the package folders. As for the kernel's hooks, a null entry means the
// default noted beside it and code calls an entry through `zub::hook(&PrefServices::entry)`;
// where a setting's owner is missing, the default keeps the value here so that it reads back as
// set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/services.h"

struct object;
struct symbol;
struct hashtab;

namespace zub {

struct PrefServices {
  // Drawing: native text rendering (0 or 1), the largest character height drawn with subpixel
  // antialiasing, and the toolkit's window refresh period in milliseconds. Defaults: kept here
  // (on, 0); the refresh period is not applied anywhere.
  long (*nativetextrendering_get)();
  void (*nativetextrendering_set)(long on);
  double (*maxcharheight_get)();
  void (*maxcharheight_set)(double height);
  void (*windowrefreshperiod_set)(double ms);

  // Projects: the default folder of new projects (which 0) or of device projects (which 1), as a
  // path text of at most 2,048 bytes into `buf`; setting takes the text. Defaults: kept here
  // (empty).
  void (*project_getdefaultfolder)(char* buf, size_t size, long which);
  void (*project_setdefaultfolder)(const char* path, long which);

  // The web layer's proxy file: the proxy address into `buf` (at most `size` bytes, terminated):
  // whether there is one. Default: none.
  bool (*proxy_read)(char* buf, size_t size);

  // Patcher templates of a kind ("box"): the default template's name, setting it, and the names
  // of the template files (a new array of `count` symbols, freed with sysmem_freeptr). Defaults:
  // the name kept here (the empty symbol), no files.
  symbol* (*templates_getdefaultname)(symbol* kind);
  void (*templates_setdefaultname)(symbol* name, symbol* kind);
  void (*templates_getfilenames)(long* count, symbol*** names);

  // The definition of the language preference. Default: no language preference.
  void (*translation_initpreferences)();

  // Menus of files: fills the menu with the files of the folder from command number `base` on,
  // leaving out the names the filter answers -1 for, and records command -> file in `table`;
  // the file of a command (0 when found). Defaults: nothing, not found.
  void (*menu_enumerate_folder)(object* menu, long base, int16_t folder, long options,
                                long (*filter)(int16_t path, const char* name), long flag,
                                hashtab* table);
  int16_t (*menu_enumerate_getfile)(hashtab* table, long command, char* name, int16_t* path);
  // Opens a file once (a second open brings the first to the front). Default: nothing.
  void (*onecopy_fileload)(const char* name, int16_t path);
  // Menus listing a command of the object are rebuilt. Default: nothing.
  void (*menu_invalidate)(object* target, symbol* command);

  // The text dialog: whether the user entered a text (into `out`, at most `size` bytes).
  // Default: cancelled, as every dialog is when no one can answer.
  bool (*textdialog)(const char* title, const char* proposed, char* out, size_t size);
};

PrefServices& pref_services();
ZUB_SERVICE_TABLE(PrefServices)

// Whether the preference "crashrecovery" is "Never": the undo log asks it before it writes or
// reads a crash-recovery log.
bool prefs_crashrecovery_disabled();

// Calls through the hooks, with the defaults above.
long prefs_nativetextrendering_get();
void prefs_nativetextrendering_set(long on);
double prefs_maxcharheight_get();
void prefs_maxcharheight_set(double height);
void prefs_windowrefreshperiod_set(double ms);
void prefs_project_getdefaultfolder(char* buf, size_t size, long which);
void prefs_project_setdefaultfolder(const char* path, long which);
bool prefs_proxy_read(char* buf, size_t size);
symbol* prefs_templates_getdefaultname(symbol* kind);
void prefs_templates_setdefaultname(symbol* name, symbol* kind);
void prefs_templates_getfilenames(long* count, symbol*** names);
void prefs_crashrecovery_setdisabled(bool disabled);
// The translated symbol (the kernel's gensym_tr).
symbol* prefs_symbol_tr(symbol* s);
bool prefs_textdialog(const char* title, const char* proposed, char* out, size_t size);
// The folders of that name in the enabled packages (the kernel's packages_subpaths), preceded
// (flag 1) by the application's own folder of that name: at most `cap` path ids into `out`,
// answering how many; none in safe mode.
long prefs_packages_subpathlist(const char* name, long flag, int16_t* out, long cap);

}  // namespace zub
