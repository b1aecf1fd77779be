// Plug-in bundles stored in collectives. A collective stores files, so a bundle is stored as a
// main entry (the bundle's name, type 'iLaX') and companion entries named after its base name:
// "<base>/plist", "<base>/executable", "<base>/resource", "<base>/zipfile" and
// "<base>/resfile/<name>". Before such a plug-in loads, its bundle folder is rebuilt in the
// collectives' shared temporary folder "zbt": from the stored archive through the outside class
// "zubzlib" when there is one, else laid out from the parts as "Contents/Info.plist",
// "Contents/PkgInfo", "Contents/Linux/<base>.so" and "Contents/Resources".
//
// Every name taken from a collective must be one plain file name: a name that would place a
// file outside the target folder is refused.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct xpcoll;
struct xpcentry;

// Loads a plug-in stored in the collective whose volume is the path id: the load's result, or -1.
ZUB_API int32_t xpcoll_extload(const char* name, symbol* classname, int16_t path);
ZUB_API int32_t xpcoll_machoload(xpcoll* x, xpcentry* e, const char* lowername, const char* name,
                                 symbol* classname);
// The version check and the load of a rebuilt bundle (a passing copy on disk wins over a rebuilt
// one that is older than the application).
ZUB_API int32_t xpcoll_external_load(const char* name, int16_t path, symbol* classname);
// Rebuilds the bundle: 0 or -1.
ZUB_API int32_t xpcoll_writemachoextern(xpcoll* x, xpcentry* main, const char* source,
                                        const char* destination, int16_t destpath, long setdate);
// 1 when the stored archive was unpacked into the destination folder, else 0.
ZUB_API int32_t xpcoll_unzipmachoextern(xpcoll* x, const char* destination, int16_t destpath);
// Copies the entry's bundle folder on disk into the folder (backups of a merge): 0 or an error.
ZUB_API int32_t xpcoll_copymachoextern(void* merge, xpcentry* e, int16_t destpath);
