// The user's own search-path folders, kept as numbered records (folder name, label, flags; flag
// 1: with sub-folders) beside the search list, with the help-path and start-up path names. The
// preferences window reads and edits the records; the program object's "setsearchpath",
// "setsearchpath_nonrecursive", "sethelppath" and "setactionpath" add folders and record them.
// Records are numbered from 1; there are at most SEARCHPREFS_MOST of them.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// The most search-path records: a larger record number is refused with an error.
constexpr long SEARCHPREFS_MOST = 1024;

// The messages: [index] [path symbol] [label symbol]; a path symbol.
ZUB_API void path_setsearchpath(long argc, atom* argv);
ZUB_API void path_setsearchpath_nonrecursive(long argc, atom* argv);
ZUB_API void path_sethelppath(symbol* path);
ZUB_API void path_setactionpath(symbol* path);

// Which: 0 the start-up path, 1 the search-path records, 3 the help path.
ZUB_API void path_setprefstring(long which, long index, symbol* path, long flags, symbol* label);
// 1 when the answer is "<none>", else 0.
ZUB_API int16_t path_getprefstring(long which, long index, symbol** out);
ZUB_API void path_getpreflabel(long which, long index, symbol** out);
ZUB_API void path_getprefflags(long which, long index, long* out);
ZUB_API long path_getprefsize(long which);
// The record number for a request (see the implementation); 0 when it is refused.
ZUB_API long path_expandsearchnames(long index, long automatic, long flags);
// Builds the folder of an existing path name into the list of the code (0 and 2 start-up, 1
// search, 3 help).
ZUB_API void path_makefromsymbol(long which, symbol* path, long recursive);
// Saving and permanence are the preferences' business: both do nothing.
ZUB_API void path_saveprefpaths(void);
ZUB_API void path_setpermanent(long which, long index, long on);

namespace zub {
// The number of records (tests), and back to no records and no names.
long searchprefs_count();
void searchprefs_reset();
}  // namespace zub
