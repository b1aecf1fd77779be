// The document loader: turns a request (a file name and folder, a name to look for, a file
// dropped on the application, a choice in the open dialog) into a loaded object, usually a
// patcher. It picks the road by the file's four-character type, reuses a window that already
// shows the file, refuses a patcher that contains itself, supplies the patcher's arguments
// ("#0" to "#9"), reads JSON patchers (parsing each nested file once per outermost load) and the
// two older forms, and runs the loadbang pass once the outermost load is complete.
//
// Everything here runs on the main thread; loads nest through object creation (abstractions) on
// that thread, and the loader's state is not locked.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct dictionary;
struct hashtab;

// How many JSON patcher file loads are in progress (nested); object boxes consult it.
ZUB_API int32_t g_jpatcher_loaddepth;

// Entry points; each answers the loaded object or null.
ZUB_API void* fileload(const char* name, int16_t path);
ZUB_API void* fileload_type(const char* name, int16_t path, uint32_t type);
ZUB_API void* fileload_unique(const char* name, int16_t path, uint32_t type, long unique);
// Names of MAX_PATH_CHARS bytes or longer are refused. `flag` is set to 0.
ZUB_API void* fileload_extended(const char* name, int16_t path, uint32_t type, long argc,
                                atom* argv, long* flag);
ZUB_API void* primload(const char* name, int16_t path);
ZUB_API void* primload_type(const char* name, int16_t path, uint32_t type);
ZUB_API void* stringload(const char* name);
ZUB_API void* stringload_unique(const char* name, long unique);
ZUB_API void* nameload(const char* name, long argc, atom* argv, long vis);
ZUB_API void* nameload_unique(const char* name, long argc, atom* argv, long vis, long unique);
// The document found in the folder by type: an open top-level window of it is brought to the
// front when `unique` is set (and answered), else it is loaded and shown (vis); a collective is
// opened (null answered).
ZUB_API void* nameload_unique_internal(const char* name, int16_t path, uint32_t type, long argc,
                                       atom* argv, long vis, long unique);
ZUB_API void* intload(const char* name, int16_t path, uint32_t type, long argc, atom* argv,
                      long astext);
ZUB_API void* intload_type(const char* name, int16_t path, uint32_t type, long ignored, long argc,
                           atom* argv, long astext);
ZUB_API void* lowload_type(const char* name, int16_t path, uint32_t type, long argc, atom* argv,
                           long astext);
ZUB_API void menuload(void);
// True when the file was handled.
ZUB_API long dropload(const char* name, int16_t path);
ZUB_API void dropload_markready(void);

// JSON patchers.
ZUB_API void* jpatcher_load(const char* name, int16_t path, long argc, atom* argv);
ZUB_API void* jpatcher_load_namespace(const char* name, int16_t path, long argc, atom* argv,
                                      symbol* name_space);
ZUB_API void* jpatcher_load_frombuffer(const char* name, int16_t path, const char* text,
                                       long length, long argc, atom* argv);
ZUB_API void* jpatcher_load_frombuffer_namespace(const char* name, int16_t path, const char* text,
                                                 long length, long argc, atom* argv,
                                                 symbol* name_space);
ZUB_API void* jpatcher_load_fromdictionary(const char* name, int16_t path, dictionary* d,
                                           long argc, atom* argv);
ZUB_API void* jpatcher_load_fromdictionary_namespace(const char* name, int16_t path,
                                                     dictionary* d, long argc, atom* argv,
                                                     symbol* name_space);
ZUB_API void* lowload_jpatcher_frombuffer(const char* text, long length);
ZUB_API void* lowload_jpatcher_frombuffer_withobexprototype(const char* text, long length,
                                                            hashtab* prototype);
// Whether the file's first 256 bytes hold "\"patcher\"".
ZUB_API long jpatcher_dictionaryfile_isjpatcher(const char* name, int16_t path);

ZUB_API void* loader_findtoplevelwindow(const char* name, int16_t path);
ZUB_API void loadbang_suspend(void);
ZUB_API void loadbang_resume(void);
// Ten symbol atoms "#0" to "#9".
ZUB_API void crosshatch(atom* atoms);
// Answers the previous setting.
ZUB_API long loader_setdisablesetoldreadatom(long flag);

namespace zub::loader {

// Fills the hooks through which the kernel and the built-in objects reach the loader (collective
// entries, text preference files, the "opened" object). Start-up, once the object system is up.
void loader_init();

// The recursion list: emptied at the start of each top-level road.
void loader_startrecursecheck();
// How many "loadbangsuspend" requests are open, and whether an outermost load is running.
int32_t loadbang_suspendcount();
bool loader_inlowload();
// Whether memory ran low during a load: the object made is then freed. Set by the memory layer.
void loader_setlowmemory(bool on);
// How many JSON patcher files were read from disk and how many texts were parsed (tests and
// benchmarks).
int64_t jsonfile_reads();
int64_t jsontext_parses();

}  // namespace zub::loader
