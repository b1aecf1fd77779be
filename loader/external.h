// Loading plug-ins ("externals") and making objects of classes that are not registered yet.
//
// A plug-in is a bundle folder with the suffix ".zbo" (type 'iLaX') found on the search path. Its
// code is loaded once; its entry point ("ext_main", else "main") runs inside an install record so
// that the classes it registers take its file name and folder. A bundle that fails to load is
// remembered until the main loop is next idle, so that a patcher with many boxes of one broken
// plug-in reports it once. `newload` is the road of a box whose class is unknown: registered
// classes, the class loader, the object-name table, then the search path (plug-ins first, then
// patchers used as objects), else "No such object".
//
// Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// Loads the plug-in file: 0 on success (also when a collective supplied it), else a path error
// code or -1. `classname` names the class the caller wants (null, or a null symbol: the file's
// name without its suffix).
ZUB_API int32_t external_load(const char* filename, int16_t path, symbol** classname);
// Loads a plug-in bundle: 0 or an error code. A nonzero `memory` only reports that plug-ins are
// not loaded from memory.
ZUB_API int32_t external_bundleload(void* memory, const char* filename, symbol* classname,
                                    int16_t path);
// The failure table: a file that failed since the table was last emptied.
ZUB_API void external_loadfailset(int16_t path, const char* filename);
ZUB_API long external_loadfailcheck(int16_t path, const char* filename);
ZUB_API void external_loadfailclear(void);
// Resource files do not exist on Linux: nothing to close.
ZUB_API void external_close(int16_t resfile);

// A new instance of the "box" class of that name (any case): `handled` is set when such a class
// is registered (or memory is low), and the answer is the instance or null.
ZUB_API void* auxtable_search(long* handled, symbol* classname, long argc, atom* argv);
// A new instance of the class named like the file (any case), or null.
ZUB_API void* auxtable_checkname(const char* filename, long argc, atom* argv);
// The registered name of the class of that name (any case), or null.
ZUB_API symbol* auxtable_checksym(symbol* name);

// Loads the plug-in and makes an instance of the class.
ZUB_API void* extload(const char* filename, int16_t path, symbol* classname, long argc, atom* argv,
                      long ignored);
ZUB_API void* newload(symbol* classname, long argc, atom* argv);
ZUB_API void* newload_internal(symbol* classname, long argc, atom* argv, long setclass);
// Presets the type and folder of the next `newload` (the MIDI driver loader uses it).
ZUB_API void loader_setpath(uint32_t type, int16_t path);
ZUB_API long force_install(void);
ZUB_API void Install(void);
ZUB_API void newobject_reset(void);

namespace zub::loader {

// Fills the hooks through which the kernel and the document loader reach plug-in loading, the
// object-name table and the program's version (external_load, nametab_filename,
// nametab_makealiases, get_zubversion, the loader's nametab_objectname, external_load and
// device_load). Start-up, once the object system is up.
void externals_init();

// How many bundles had their code loaded (tests and benchmarks).
int64_t bundle_loads();

}  // namespace zub::loader
