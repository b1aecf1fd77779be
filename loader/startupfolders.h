// The start-up folders: at start-up the program runs what lies in its folders "init" and
// "extensions" and in the same-named sub-folders of every enabled package. Message text and
// patcher files there are loaded (lines beginning "//" go to the program object), externals are
// loaded so that their classes register early; a sub-folder named "disabled" is passed over with
// everything below it. Main thread, during start-up and when a package is enabled.
#pragma once

#include <cstdint>

#include "kernel/api.h"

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
