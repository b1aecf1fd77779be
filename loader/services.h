// Hooks through which the document loader reaches the subsystems that come after it or beside
// it: windows, the text editor, lessons, projects, packages, the documentation
// window, device files, externals, the patcher model's loading flags and the old binary form's
// fast reader. Each entry is filled by its owner at start-up and by doubles in tests. As for the
// kernel's hooks, a null entry means the default noted beside it, which is what a program without
// that subsystem (or without a display) does, and code calls an entry through
// `zub::hook(&Services::entry)`.
#pragma once

#include <cstdint>

#include "kernel/runtime/types.h"
#include "kernel/services.h"

struct binbuf;
struct hashtab;

namespace zub::loader {

struct Services {
  // The loadbang pass over a patcher, and emptying or running the loadbang queue. Defaults: the
  // built-in objects' loadbang_patcher, loadbang_clearqueue and loadbang_dequeue.
  void (*loadbang_patcher)(object* patcher);
  void (*loadbang_clearqueue)();
  void (*loadbang_dequeue)();
  // Tells the "opened" objects about a file the loader did not open: true when one took it.
  // Default: the built-in objects' opened_load.
  bool (*opened_load)(const char* name, int16_t path, uint32_t type);
  // The patcher of the open document window whose "filepath" is the path name (the file name
  // for a file of a collective), or null. Default: none, as without windows.
  object* (*window_patcher)(symbol* filepath);
  // The text editor: a file, or the text of a message buffer. Defaults: nothing.
  void (*jed_openfile)(const char* name, int16_t path);
  void (*jed_binbuf)(binbuf* b);
  // Lessons, package archives, projects and project archives. Defaults: nothing.
  void (*lesson_open)(const char* name, int16_t path, long flag);
  void (*package_unpack)(const char* name, int16_t path);
  void (*project_load)(const char* name, int16_t path);
  void (*project_unpack)(const char* name, int16_t path);
  // Shows a documentation page. Default: the program object (the thing of "zub") is sent
  // "showdoc" with the path name, when it answers it.
  void (*showdoc)(symbol* pathname);
  // The patcher model's flags: patchers made while "no unlock" is set open locked; "hide" hides
  // the object being made. Defaults: nothing.
  void (*set_nounlock)(bool on);
  void (*set_hidethisobject)(bool on);
  // Hands the attribute prototype of the next patcher made to the patcher model. Default: the
  // table is bound to "##nextobexprototype##".
  void (*setobexprototype)(hashtab* table);
  // Device files: the device reader. Default: none (null).
  void* (*device_load)(const char* name, int16_t path, long argc, atom* argv);
  // Externals: the object name registered for a bundle (default: its name less the suffix), and
  // loading it (default: the file services' external_load).
  symbol* (*nametab_objectname)(const char* name, int16_t path);
  int32_t (*external_load)(const char* name, int16_t path, symbol* objectname);
  // The old binary form's fast reader: -1 when the file cannot be opened (it reported why), 1
  // when the file is in the new binary format, 0 otherwise; and the loader of that format.
  // Defaults: not the new format (0); nothing loaded.
  int32_t (*bf_newformat)(const char* name, int16_t path);
  void* (*bf_fastload)(const char* name, int16_t path, long flag, long argc, atom* argv);
  // The package of the package list that provides a plug-in of that name (its "filelist"
  // "externals"), for the hint after "No such object". Default: none (null).
  symbol* (*package_for_external)(symbol* classname);
  // The enabled packages' sub-folders of that name ("init", "extensions"), at most `most` path
  // ids written, in package order: how many there are. Default: none (as in safe mode).
  long (*packages_subpaths)(const char* foldername, int16_t* paths, long most);
};

Services& services();

}  // namespace zub::loader

namespace zub {
ZUB_SERVICE_TABLE(loader::Services)
}  // namespace zub
