// Folders found in the path lists by their last name (the folders of styles, MIDI drivers,
// interface files and translations), the lists printed, exported, counted and walked, tests of
// whether a folder lies inside another, inside a known location or inside a project, and single
// files outside the search path kept findable through the path cache.
//
// List arguments are the addresses of list heads, as the published symbols hold them.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct pathlink;
struct atomarray;

// 0 and the first search-list folder whose own name is `name` (exactly), else -1.
ZUB_API int16_t nameinpath(const char* name, int16_t* outpath);
// The same among the search-list folders that are `path` or were added as its sub-folders.
ZUB_API int16_t path_nameinpath(const char* name, int16_t path, int16_t* outpath);
// The application's own folder of that name: in the support folder, in the application folder,
// under the support folder's "support", then anywhere in the search list.
ZUB_API int16_t path_sysnameinpath(const char* name, int16_t* outpath);
ZUB_API int16_t path_getpath_pack(int16_t folder, const char* name, int16_t* outpath,
                                  int16_t package);

ZUB_API void path_printlist(pathlink** list);
// A new handle of the folders' names, one a line, then a zero byte; the caller frees it.
ZUB_API char** path_tobuffer(pathlink** list);
ZUB_API void path_printnamed(const char* name);
ZUB_API long path_listcount(pathlink** list);
// 0 and the id after `inout` (0: the first), -1 at the end or when the id is not in the list.
ZUB_API int16_t path_getnext(pathlink** list, int16_t* inout);
ZUB_API void path_restoredefault(int16_t id);

// Whether `a` is `b` or lies inside it.
ZUB_API int16_t path_inpath(int16_t a, int16_t b);
ZUB_API int16_t path_isknownlocation(int16_t id);
ZUB_API int16_t path_inprojectfolder(int16_t id);
// Whether the folder holds nothing but hidden files, at any depth (a folder that cannot be read
// counts as empty; a link back up is looked at once).
ZUB_API int16_t path_folder_is_essentially_empty(int16_t id);
// 0 when the file is still found where it was, else the id where it is found now (0 when it is
// found nowhere).
ZUB_API int16_t updatepath_pathhaschanged(const char* name, int16_t path);
// The file behind a collective's volume: 0, or -1 when no open collective has the id.
ZUB_API int16_t path_collpathnamefrompath(int16_t vol, int16_t* outpath, char* outname);

// Single files kept findable through the path cache without their folders joining the search
// list.
ZUB_API int16_t path_addfile(const char* pathname);
ZUB_API int16_t path_removefile(const char* pathname);
ZUB_API long path_addfiles(atomarray* names);
ZUB_API long path_removefiles(atomarray* names);
ZUB_API long path_addfolders(atomarray* names);
// Whether a file's folder may join the cache by itself: not when the cache covers it already,
// nor inside the user's or the shared "Zub 7" folder, nor inside a project.
ZUB_API int16_t path_canaddpath(int16_t id);
