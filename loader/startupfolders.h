// The start-up folders: at start-up the program runs what lies in its folders "init" and
// "extensions" and in the same-named sub-folders of every enabled package. Message text and
// patcher files there are loaded (lines beginning "//" go to the program object), externals are
// loaded so that their classes register early; a sub-folder named "disabled" is passed over with
// everything below it, and a folder reached twice (through a symbolic link) is loaded once.
//
// Single-file mode: a built application carries its content as one collective named after it in
// its resources folder ("Demo.app" -> "Demo.zbf"); the program then opens that collective and
// loads it once the main loop runs. The application's version word also comes from here.
//
// Main thread, during start-up and when a package is enabled.
#pragma once

#include <cstdint>

#include "kernel/api.h"

struct xpcoll;

// The application folder of that name, loaded with its sub-folders; nothing when there is none.
ZUB_API void startup_load(const char* foldername);
// A folder's items in listing order, sub-folders depth first before the next item.
ZUB_API void startup_doload(int16_t path);
// The enabled packages' folders of that name, without their sub-folders.
ZUB_API void startup_load_from_packages(const char* foldername);
// One item: 'JSON', 'TEXT' and 'zubb' as start-up files, 'iLaX' as an external; others nothing.
ZUB_API void startup_load_one(uint32_t type, const char* name, int16_t path);
// Loads a start-up file with "//" naming the program object: true when an object was made (it
// is sent "front").
ZUB_API long startupfile(const char* name, int16_t path, uint32_t type);
// The application's file name without its suffix, with the collective suffix (".zbf");
// `buffer` holds MAX_FILENAME_CHARS bytes (empty for a program that is no bundle).
ZUB_API void single_filename(char* buffer);
ZUB_API long single_check(void);
ZUB_API void single_open(void);
ZUB_API void single_checkappforfiles(void);
ZUB_API void get_zubversion(void);
ZUB_API void collective_load(void);

namespace zub::loader {

// The version word: major in bits 8-11, minor in bits 4-7, revision in bits 0-3, plus 0x4000 in
// single-file mode; 1845 (7.3.5) when the application's version cannot be read.
int16_t zubversion_word();
// The version word of a version text ("7.3.5" -> 0x735); 0 when it gives none.
int16_t version_word(const char* text);
// Whether the program runs in single-file mode (set by path_init step 8), and the collective
// it opened.
bool single_mode();
xpcoll* single_collective();
// path_init's steps that belong here: 8 (single-file mode) and 12 (the version).
void startup_path_init_step(int step);
// Forgets single-file mode and its collective (tests).
void single_reset();

}  // namespace zub::loader
